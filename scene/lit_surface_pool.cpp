// LitSurfacePool: lit-surface images given back by light maps and handed out again by size.
#include "scene/lit_surface_pool.h"

#include <cstring>
#include <new>

#include "core/image.h"
#include "core/palette.h"

LitSurfacePool::LitSurfacePool(int64_t byteLimit) : byteLimit(byteLimit) {
  slots = new (std::nothrow) Slot[kSlots];
  buckets = new (std::nothrow) int32_t[kBuckets];
  if (slots == nullptr || buckets == nullptr) {
    delete[] slots;
    delete[] buckets;
    slots = nullptr;
    buckets = nullptr;
    return;
  }
  for (int32_t b = 0; b < kBuckets; ++b) buckets[b] = kNone;
  for (int32_t s = 0; s < kSlots; ++s) slots[s].next = s + 1 < kSlots ? s + 1 : kNone;
  freeSlots = 0;
}

LitSurfacePool::~LitSurfacePool() {
  Clear();
  delete[] slots;
  delete[] buckets;
}

uint64_t LitSurfacePool::ClassKey(int64_t size, int32_t type, bool palette) {
  return (static_cast<uint64_t>(size) << 8) |
         (static_cast<uint64_t>(static_cast<uint32_t>(type) & 0x7Fu) << 1) | (palette ? 1u : 0u);
}

int32_t LitSurfacePool::BucketOf(uint64_t key) {
  // Class sizes are round numbers: mix the bits before masking.
  const uint64_t mixed = key * 0x9E3779B97F4A7C15ull;
  return static_cast<int32_t>(mixed >> 32) & (kBuckets - 1);
}

Image* LitSurfacePool::Remove(int32_t s, int32_t* link) {
  Slot& slot = slots[s];
  *link = slot.next;
  if (slot.bytes > 0) {
    (slot.older != kNone ? slots[slot.older].newer : oldest) = slot.newer;
    (slot.newer != kNone ? slots[slot.newer].older : newest) = slot.older;
    heldBytes -= slot.bytes;
  }
  Image* image = slot.image;
  slot.image = nullptr;
  slot.next = freeSlots;
  freeSlots = s;
  --heldCount;
  return image;
}

bool LitSurfacePool::MakeRoom(int64_t bytes) {
  if (bytes > byteLimit) return false;
  while (oldest != kNone && (heldBytes + bytes > byteLimit || freeSlots == kNone)) {
    const int32_t s = oldest;
    delete Remove(s, LinkTo(s));
  }
  return heldBytes + bytes <= byteLimit && freeSlots != kNone;
}

int32_t* LitSurfacePool::LinkTo(int32_t s) {
  int32_t* link = &buckets[BucketOf(slots[s].key)];
  while (*link != s) link = &slots[*link].next;
  return link;
}

int32_t* LitSurfacePool::Find(uint64_t key) {
  int32_t* link = &buckets[BucketOf(key)];
  while (*link != kNone && slots[*link].key != key) link = &slots[*link].next;
  return link;
}

int64_t LitSurfacePool::ClassBytes(int64_t bytes, bool up) {
  if (bytes <= kSmallestClass) return kSmallestClass;
  // The octave's lowest size, then steps of a kClassSteps-th of it.
  int64_t base = kSmallestClass;
  while (base * 2 <= bytes) base *= 2;
  const int64_t step = base / kClassSteps;
  const int64_t steps = (bytes - base + (up ? step - 1 : 0)) / step;
  return base + steps * step;
}

Image* LitSurfacePool::Take(int32_t width, int32_t height, int32_t type, const Palette* palette) {
  const int64_t needed = Image::BlockBytesFor(width, height, type);
  if (needed < 0) return nullptr;
  const int64_t size = ClassBytes(needed, true);
  if (slots != nullptr) {
    const uint64_t key = ClassKey(size, type, palette != nullptr);
    int32_t* link = Find(key);
    if (*link != kNone) {
      Image* image = Remove(*link, link);
      // Its block holds at least its class: the fit cannot fail.
      image->FitInBlock(width, height);
      if (palette != nullptr) {
        image->palette->SetColours(palette->colours, 0, Palette::kColourCount);
      }
      // The blenders write each row's pixels; the bytes that round a row up to 4 are zero in
      // a new image and must be so here.
      const int32_t used = width * ((image->bitsPerPixel + 7) / 8);
      if (used < image->stride) {
        for (int32_t y = 0; y < height; ++y) {
          std::memset(image->firstRow + static_cast<size_t>(y) * image->stride + used, 0,
                      static_cast<size_t>(image->stride - used));
        }
      }
      return image;
    }
  }
  // A new image gets spare rows that round its block up to the size class, so that it can
  // serve any later format of that class; Image copies the palette it is given (only read).
  const int64_t stride = Image::StrideFor(width, Image::BitsPerPixelOf(type));
  const int64_t spareRows =
      slots != nullptr && stride > 0 ? (size - needed + stride - 1) / stride : 0;
  if (int64_t{height} + spareRows > INT32_MAX) return nullptr;
  Image* made = new (std::nothrow)
      Image(width, static_cast<int32_t>(height + spareRows), type, const_cast<Palette*>(palette));
  if (made == nullptr || made->firstRow == nullptr ||
      (palette != nullptr && made->palette == nullptr) || made->FitInBlock(width, height) == 0) {
    delete made;
    return nullptr;
  }
  return made;
}

Image* LitSurfacePool::TakeEmpty() {
  if (slots != nullptr && emptyChain != kNone) return Remove(emptyChain, &emptyChain);
  return new (std::nothrow) Image();
}

void LitSurfacePool::Give(Image* image) {
  if (image == nullptr) return;
  if (slots == nullptr || !image->name.IsNull()) {
    delete image;
    return;
  }
  if (image->block == nullptr && image->pixels == nullptr && image->palette == nullptr &&
      image->width == 0 && image->height == 0) {
    // An empty object: kept while a slot is free.
    if (freeSlots == kNone) {
      delete image;
      return;
    }
    const int32_t s = freeSlots;
    freeSlots = slots[s].next;
    slots[s] = Slot{image, 0, 0, emptyChain, kNone, kNone};
    emptyChain = s;
    ++heldCount;
    return;
  }
  // Only what Image (width, height, type, palette) would make can be handed out again as such.
  const Palette* palette = image->palette;
  const bool servable =
      image->ownsPixels && image->block != nullptr && image->bitmapHeader != nullptr &&
      image->firstRow == image->pixels && image->totalBytes > 0 &&
      image->colourTableMode == Image::kColourTableIndices &&
      image->totalBytes >= Image::BlockBytesFor(image->width, image->height, image->pixelType) &&
      (palette == nullptr || (image->ownsPalette && palette->gdiPalette == nullptr &&
                              palette->inverseTable == nullptr));
  const int64_t bytes = image->totalBytes;
  if (!servable || !MakeRoom(bytes)) {
    delete image;
    return;
  }
  // Held for the largest class its block holds.
  const uint64_t key =
      ClassKey(ClassBytes(bytes, false), image->pixelType, palette != nullptr);
  int32_t& head = buckets[BucketOf(key)];
  const int32_t s = freeSlots;
  freeSlots = slots[s].next;
  slots[s] = Slot{image, bytes, key, head, newest, kNone};
  head = s;
  (newest != kNone ? slots[newest].newer : oldest) = s;
  newest = s;
  heldBytes += bytes;
  ++heldCount;
}

void LitSurfacePool::Clear() {
  if (slots == nullptr) return;
  while (emptyChain != kNone) delete Remove(emptyChain, &emptyChain);
  for (int32_t b = 0; b < kBuckets; ++b) {
    while (buckets[b] != kNone) delete Remove(buckets[b], &buckets[b]);
  }
}
