// Pixel codec: the per-pixel reads, writes and conversions shared by the blits and the stretch blit.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/image.h"
#include "core/palette.h"

namespace pixel_codec {

inline uint32_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

inline void Store16(uint8_t* p, uint32_t v) {
  const uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(p, &w, sizeof(w));
}

inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof(v)); }

// A source pixel as a 0xAARRGGBB word. Every channel is widened by a plain shift, so that a
// 16-bit value taken to 32 bits and back comes out unchanged.
template <int32_t Source>
uint32_t Decode(const uint8_t* p) {
  if constexpr (Source == IPF_1555_ARGB) {
    const uint32_t s = Load16(p);
    return ((s & 0x8000) ? 0x80000000u : 0u) | ((s >> 10) & 0x1F) << 19 | ((s >> 5) & 0x1F) << 11 |
           (s & 0x1F) << 3;
  } else if constexpr (Source == IPF_565_RGB) {
    const uint32_t s = Load16(p);
    return 0xFF000000u | ((s >> 11) & 0x1F) << 19 | ((s >> 5) & 0x3F) << 10 | (s & 0x1F) << 3;
  } else if constexpr (Source == IPF_888_RGB) {
    return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  } else if constexpr (Source == IPF_8888_ARGB) {
    return Load32(p);
  } else {
    static_assert(Source == IPF_4444_ARGB);
    const uint32_t s = Load16(p);
    return ((s >> 12) & 0xF) << 28 | ((s >> 8) & 0xF) << 20 | ((s >> 4) & 0xF) << 12 |
           (s & 0xF) << 4;
  }
}

// The destination value of a colour word (8-bit destinations search the palette).
template <int32_t Destination>
uint32_t Encode(uint32_t c, const Palette* palette) {
  const uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  if constexpr (Destination == IPF_8_I || Destination == IPF_8_A) {
    return static_cast<uint32_t>(palette->NearestIndex(c));
  } else if constexpr (Destination == IPF_1555_ARGB) {
    return (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
  } else if constexpr (Destination == IPF_565_RGB) {
    return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
  } else if constexpr (Destination == IPF_888_RGB) {
    return c & 0xFFFFFF;
  } else if constexpr (Destination == IPF_8888_ARGB) {
    return c;
  } else {
    static_assert(Destination == IPF_4444_ARGB);
    return (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4);
  }
}

// Stores a destination value of 1, 2, 3 (blue, green, red) or 4 bytes.
template <int32_t Bytes>
void Store(uint8_t* p, uint32_t v) {
  if constexpr (Bytes == 1) {
    *p = static_cast<uint8_t>(v);
  } else if constexpr (Bytes == 2) {
    Store16(p, v);
  } else if constexpr (Bytes == 3) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
  } else {
    Store32(p, v);
  }
}

// Entry i is grey level i: the colours of an 8-bit source that has no palette.
struct GreyRamp {
  uint8_t colours[Palette::kColourBytes];
  constexpr GreyRamp() : colours{} {
    for (int32_t i = 0; i < Palette::kColourBytes; ++i) colours[i] = static_cast<uint8_t>(i / 3);
  }
};
inline constexpr GreyRamp kGreyRamp;

// The destination value of each of 256 blue, green, red colours.
inline void BuildTable(const uint8_t* colours, int32_t destination, uint32_t* table) {
  for (int32_t i = 0; i < Palette::kColourCount; ++i) {
    const uint32_t word = 0xFF000000u | uint32_t(colours[3 * i + 2]) << 16 |
                          uint32_t(colours[3 * i + 1]) << 8 | colours[3 * i];
    switch (destination) {
      case IPF_1555_ARGB: table[i] = Encode<IPF_1555_ARGB>(word, nullptr); break;
      case IPF_565_RGB: table[i] = Encode<IPF_565_RGB>(word, nullptr); break;
      case IPF_888_RGB: table[i] = Encode<IPF_888_RGB>(word, nullptr); break;
      case IPF_8888_ARGB: table[i] = Encode<IPF_8888_ARGB>(word, nullptr); break;
      default: table[i] = Encode<IPF_4444_ARGB>(word, nullptr); break;
    }
  }
}

}  // namespace pixel_codec
