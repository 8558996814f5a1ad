// LitSurfacePool: lit surfaces that light maps have given back, kept for the next surfaces of
// their size so that a renderer moving through a world rebuilds them without new memory.
#pragma once

#include <cstdint>

class Image;
class Palette;

// A renderer's store of lit-surface images (with their pixel blocks and palettes) and of empty
// image objects. A light map building a surface takes an image for it from here before it
// allocates one, and gives back what it releases. The pool holds at most
// byteLimit bytes of pixel blocks and kSlots images: a surface given back beyond that pushes the
// oldest held ones out, which are freed. Single-threaded: each renderer owns its own.
class LitSurfacePool {
public:
  // Images (with or without pixels) held at most.
  static constexpr int32_t kSlots = 1024;
  // Chains of the size-class lookup (a power of two).
  static constexpr int32_t kBuckets = 512;
  // Images are held and made by size class: each octave of block bytes is cut into
  // kClassSteps classes (a new block is at most an eighth larger than it needs), and any held
  // image of a class serves any format of that class, fitted into its block.
  static constexpr int64_t kClassSteps = 8;
  static constexpr int64_t kSmallestClass = 256;

  // Empty; byteLimit bytes of pixel blocks at most. Without memory for its slots the pool
  // holds nothing: Take allocates and Give frees.
  explicit LitSurfacePool(int64_t byteLimit);
  ~LitSurfacePool();  // frees every held image
  LitSurfacePool(const LitSurfacePool&) = delete;
  LitSurfacePool& operator=(const LitSurfacePool&) = delete;

  // An image of width x height pixels of type, with a palette it owns holding palette's colours
  // when palette is given (none otherwise): what Image (width, height, type, palette) makes,
  // its rows' fill bytes zero, except that its rows hold old pixels (to be overwritten) and its
  // block may be larger (totalBytes). Taken from the pool when one of the format's size class
  // is held, else made with the class's block size. Null without memory.
  Image* Take(int32_t width, int32_t height, int32_t type, const Palette* palette);
  // An empty image object (no format, no pixels), held or made; null without memory.
  Image* TakeEmpty();
  // Holds an image for a later Take or TakeEmpty, or frees it when it cannot serve one (pixels
  // it does not own, a palette it does not own or that carries derived tables, a name, more
  // bytes than the limit). Null does nothing.
  void Give(Image* image);
  // Frees every held image.
  void Clear();

  int64_t HeldBytes() const { return heldBytes; }
  int32_t HeldCount() const { return heldCount; }
  int64_t ByteLimit() const { return byteLimit; }

private:
  static constexpr int32_t kNone = -1;
  // One held image: in its class's chain (or the empty images' chain) and in the age list.
  struct Slot {
    Image* image;
    int64_t bytes;       // pixel block bytes counted against the limit
    uint64_t key;        // size class, type and palette presence
    int32_t next;        // next in the chain, or the next free slot
    int32_t older, newer;  // age list of images with pixels
  };

  // The class size at or above bytes (up), or at or below it.
  static int64_t ClassBytes(int64_t bytes, bool up);
  static uint64_t ClassKey(int64_t size, int32_t type, bool palette);
  static int32_t BucketOf(uint64_t key);
  // Unlinks slot s from its chain, whose link to it is *link, and from the age list; frees it.
  Image* Remove(int32_t s, int32_t* link);
  // The chain link that leads to a held image of the key, or the chain's end.
  int32_t* Find(uint64_t key);
  // The chain link that leads to held image s (which has pixels).
  int32_t* LinkTo(int32_t s);
  // Frees the oldest held images until bytes more fit under the limit; false when they cannot.
  bool MakeRoom(int64_t bytes);

  int64_t byteLimit;
  int64_t heldBytes = 0;
  int32_t heldCount = 0;
  Slot* slots = nullptr;
  int32_t* buckets = nullptr;  // kBuckets chain heads
  int32_t emptyChain = kNone;  // images without pixels
  int32_t freeSlots = kNone;
  int32_t oldest = kNone, newest = kNone;
};
