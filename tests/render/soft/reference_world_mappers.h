// Reference world span mappers for tests: every pixel addressed on its own, wrapping by
// remainders, as the world pass first drew them. Pictures drawn with the engine's mappers must
// match pictures drawn with these byte for byte.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "render/soft/texture_mappers.h"
#include "render/soft/world_surfaces.h"

namespace reference {

// This is 2^29, or 8192 texels in 16.16 fixed point. With both ends of a segment held to it, uEnd
// - u stays near 2^30 at most and fits int32_t.
constexpr float kFixedLimit = 536870912.0f;
constexpr float kFixedOne = 65536.0f;
constexpr int32_t kHalfTexel = 0x8000;

// Divides by z and scales to 16.16: s = 3, z = 2 gives 1.5 texels, or 98304.
template <bool kNearest>
int32_t ToFixed(float s, float z) {
  float v = s * kFixedOne / z;
  if (kNearest) v = std::nearbyint(v);
  // Written as a negated test so that NaN (0 / 0) enters too and becomes 0. It must come before
  // the cast, which is undefined for values out of range.
  if (!(v > -kFixedLimit)) return v != v ? 0 : -static_cast<int32_t>(kFixedLimit);
  if (v > kFixedLimit) return static_cast<int32_t>(kFixedLimit);
  // The half texel makes the later >> 16 round to the nearest texel: 1.5 becomes 2.0, column 2.
  return static_cast<int32_t>(v) + (kNearest ? kHalfTexel : 0);
}

// The masks wrap correctly only when kSize is a power of two; column -1 & 63 is 63.
template <class Texel, int32_t kSize>
struct RepeatSquare {
  static int32_t Offset(int32_t u, int32_t v, int32_t pitch, const SpanTextureSize&) {
    return ((v >> 16) & (kSize - 1)) * pitch + ((u >> 16) & (kSize - 1)) * int32_t{sizeof(Texel)};
  }
};

template <class Texel>
struct WrapBySize {
  static int32_t Offset(int32_t u, int32_t v, int32_t pitch, const SpanTextureSize& size) {
    int32_t column = (u >> 16) % size.width;
    // The remainder keeps the sign of the dividend: at width 48, column -1 stays -1 and becomes 47
    // here.
    if (column < 0) column += size.width;
    int32_t row = (v >> 16) % size.height;
    if (row < 0) row += size.height;
    return row * pitch + column * int32_t{sizeof(Texel)};
  }
};

template <class Texel>
struct ClampToSize {
  static int32_t Offset(int32_t u, int32_t v, int32_t pitch, const SpanTextureSize& size) {
    int32_t column = u >> 16;
    column = column < 0 ? 0 : column >= size.width ? size.width - 1 : column;
    int32_t row = v >> 16;
    row = row < 0 ? 0 : row >= size.height ? size.height - 1 : row;
    return row * pitch + column * int32_t{sizeof(Texel)};
  }
};

// Divides by z only at segment ends and steps u and v linearly between them.
template <class Texel, class Address, bool kNearest>
int Map(const SpanTextureSize& size, int32_t x, int32_t length, uint8_t* destination,
        const uint8_t* texels, const float* g, int32_t pitch) {
  if (length <= 0) return 1;
  const float fx = static_cast<float>(x);
  float s = g[Surface::kS0] + fx * g[Surface::kDsDx];
  float t = g[Surface::kT0] + fx * g[Surface::kDtDx];
  float z = g[Surface::kZ0] + fx * g[Surface::kDzDx];
  int32_t u = ToFixed<kNearest>(s, z);
  int32_t v = ToFixed<kNearest>(t, z);
  Texel* out = reinterpret_cast<Texel*>(destination);
  // The odd-sized segment comes first: length 37 is drawn as 5, 16, 16, and length 16 as one full
  // segment.
  int32_t segment = ((length - 1) & 15) + 1;
  int32_t left = length;
  while (left > 0) {
    if (segment == 16) {
      s += g[Surface::kDsDx16];
      t += g[Surface::kDtDx16];
      z += g[Surface::kDzDx16];
    } else {
      const float n = static_cast<float>(segment);
      s += n * g[Surface::kDsDx];
      t += n * g[Surface::kDtDx];
      z += n * g[Surface::kDzDx];
    }
    const int32_t uEnd = ToFixed<kNearest>(s, z);
    const int32_t vEnd = ToFixed<kNearest>(t, z);
    // The two forms round negative differences differently: -1 >> 4 is -1, but -1 / 5 is 0.
    // Byte-for-byte matching depends on keeping both.
    const int32_t du = segment == 16 ? (uEnd - u) >> 4 : (uEnd - u) / segment;
    const int32_t dv = segment == 16 ? (vEnd - v) >> 4 : (vEnd - v) / segment;
    for (int32_t k = 0; k < segment; ++k) {
      std::memcpy(out++, texels + Address::Offset(u, v, pitch, size), sizeof(Texel));
      u += du;
      v += dv;
    }
    // Restarting from the divided end drops the rounding error gathered by adding du.
    u = uEnd;
    v = vEnd;
    left -= segment;
    segment = 16;
  }
  return 1;
}

// The entries fill the set by position: four 8-bit mappers, then three 16-bit ones.
const WorldMapperSet mappers = {
    Map<uint8_t, ClampToSize<uint8_t>, true>,
    Map<uint8_t, RepeatSquare<uint8_t, 64>, false>,
    Map<uint8_t, RepeatSquare<uint8_t, 256>, false>,
    Map<uint8_t, WrapBySize<uint8_t>, false>,
    Map<uint16_t, WrapBySize<uint16_t>, false>,
    Map<uint16_t, RepeatSquare<uint16_t, 64>, false>,
    Map<uint16_t, WrapBySize<uint16_t>, false>,
};

}  // namespace reference
