// HashBytes: the byte hash of the image caches' pointer map.
#include "d3d/pointer_hash_map.h"

uint32_t HashBytes(const void* bytes, size_t length) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  uint32_t h = 0;
  for (size_t i = 0; i < length; ++i) {
    h = (h << 4) + p[i];
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}
