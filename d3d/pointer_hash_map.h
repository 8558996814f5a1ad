// PointerHashMap and HashBytes: the image caches' map from an engine object's address to its
// cache entry, with nodes kept on a free list shared by every map of the same value kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

// h = (h << 4) + byte; the top nibble folded back into bits 4-7 and cleared. 0 for no bytes.
uint32_t HashBytes(const void* bytes, size_t length);

// Key -> value, both pointers, neither owned. The map has no buckets until first used (then
// kBuckets). Nodes come from and go back to a free list shared by the maps of one value kind,
// freed when the last such map goes. Every operation that may allocate reports failure.
template <class Key, class Value>
class PointerHashMap {
public:
  static constexpr int32_t kBuckets = 61;

  PointerHashMap() { ++Pool().liveMaps; }
  ~PointerHashMap() {
    Clear();
    delete[] buckets_;
    if (--Pool().liveMaps == 0) Pool().FreeAll();
  }
  PointerHashMap(const PointerHashMap&) = delete;
  PointerHashMap& operator=(const PointerHashMap&) = delete;

  // The buckets; 1, or 0 when they cannot be made.
  int MakeBuckets() {
    if (buckets_ != nullptr) return 1;
    buckets_ = new (std::nothrow) Node*[kBuckets];
    if (buckets_ == nullptr) return 0;
    for (int32_t i = 0; i < kBuckets; ++i) buckets_[i] = nullptr;
    return 1;
  }
  int32_t BucketCount() const { return buckets_ != nullptr ? kBuckets : 0; }
  int32_t Count() const { return count_; }

  // The value of key, or null.
  Value* Find(const Key* key) const {
    if (buckets_ == nullptr) return nullptr;
    for (Node* n = buckets_[BucketOf(key)]; n != nullptr; n = n->next) {
      if (n->key == key) return n->value;
    }
    return nullptr;
  }
  // Links a new key at the head of its bucket, or replaces the value of a present one; 1, or 0
  // when no node can be had.
  int Insert(const Key* key, Value* value) {
    if (!MakeBuckets()) return 0;
    Node*& head = buckets_[BucketOf(key)];
    for (Node* n = head; n != nullptr; n = n->next) {
      if (n->key == key) {
        n->value = value;
        return 1;
      }
    }
    Node* node = Pool().Take();
    if (node == nullptr) return 0;
    node->key = key;
    node->value = value;
    node->previous = nullptr;
    node->next = head;
    if (head != nullptr) head->previous = node;
    head = node;
    ++count_;
    return 1;
  }
  // Unlinks key's node onto the free list; 1 when it was there.
  int Remove(const Key* key) {
    if (buckets_ == nullptr) return 0;
    Node*& head = buckets_[BucketOf(key)];
    for (Node* n = head; n != nullptr; n = n->next) {
      if (n->key != key) continue;
      if (n->previous != nullptr) n->previous->next = n->next; else head = n->next;
      if (n->next != nullptr) n->next->previous = n->previous;
      Pool().Give(n);
      --count_;
      return 1;
    }
    return 0;
  }
  // Every node back to the free list; the buckets stay.
  void Clear() {
    if (buckets_ == nullptr) return;
    for (int32_t i = 0; i < kBuckets; ++i) {
      while (buckets_[i] != nullptr) {
        Node* n = buckets_[i];
        buckets_[i] = n->next;
        Pool().Give(n);
      }
    }
    count_ = 0;
  }

  // Nodes waiting on the free list of this value kind (for tests).
  static int32_t FreeNodes() { return Pool().freeCount; }

private:
  struct Node {
    Node* previous;
    Node* next;
    const Key* key;
    Value* value;
  };
  struct NodePool {
    Node* free = nullptr;
    int32_t freeCount = 0;
    int32_t liveMaps = 0;
    Node* Take() {
      if (free == nullptr) return new (std::nothrow) Node{};
      Node* n = free;
      free = n->next;
      --freeCount;
      return n;
    }
    void Give(Node* n) {
      n->next = free;
      free = n;
      ++freeCount;
    }
    void FreeAll() {
      while (free != nullptr) {
        Node* n = free;
        free = n->next;
        delete n;
      }
      freeCount = 0;
    }
  };
  static NodePool& Pool() {
    static NodePool pool;
    return pool;
  }
  static int32_t BucketOf(const Key* key) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(key);
    const uint32_t low = static_cast<uint32_t>(address);
    return static_cast<int32_t>(HashBytes(&low, sizeof(low)) % kBuckets);
  }

  Node** buckets_ = nullptr;
  int32_t count_ = 0;
};
