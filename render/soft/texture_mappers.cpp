// World span mappers: one perspective kernel, instantiated per texel size, addressing and rounding.
#include "render/soft/texture_mappers.h"

#include <cstring>

#include "render/soft/world_surfaces.h"

namespace {

// The size the wrapping and clamping mappers address; set per span by the world pass.
struct SpanTextureSize {
  int32_t width = 1;
  int32_t height = 1;
};
SpanTextureSize spanTexture;

// 16.16 texel positions are held within +-2^29 so that the differences and linear steps of a
// segment cannot overflow (a surface seen edge-on, or a lost 1/z plane, divides by almost 0).
constexpr float kFixedLimit = 536870912.0f;
constexpr float kFixedOne = 65536.0f;
constexpr int32_t kHalfTexel = 0x8000;

template <bool kNearest>
int32_t ToFixed(float s, float z) {
  float v = s * kFixedOne / z;
  if (kNearest) v = __builtin_nearbyintf(v);
  if (!(v > -kFixedLimit)) return v != v ? 0 : -static_cast<int32_t>(kFixedLimit);
  if (v > kFixedLimit) return static_cast<int32_t>(kFixedLimit);
  return static_cast<int32_t>(v) + (kNearest ? kHalfTexel : 0);
}

// Addressing policies: the byte offset of texel (u >> 16, v >> 16).
template <class Texel, int32_t kSize>
struct RepeatSquare {
  static int32_t Offset(int32_t u, int32_t v, int32_t pitch) {
    return ((v >> 16) & (kSize - 1)) * pitch + ((u >> 16) & (kSize - 1)) * int32_t{sizeof(Texel)};
  }
};

template <class Texel>
struct WrapBySize {
  static int32_t Offset(int32_t u, int32_t v, int32_t pitch) {
    int32_t column = (u >> 16) % spanTexture.width;
    if (column < 0) column += spanTexture.width;
    int32_t row = (v >> 16) % spanTexture.height;
    if (row < 0) row += spanTexture.height;
    return row * pitch + column * int32_t{sizeof(Texel)};
  }
};

// A lit surface does not repeat; positions a rounding step outside it at the polygon's border
// take the border texel instead of memory beside the surface.
template <class Texel>
struct ClampToSize {
  static int32_t Offset(int32_t u, int32_t v, int32_t pitch) {
    int32_t column = u >> 16;
    column = column < 0 ? 0 : column >= spanTexture.width ? spanTexture.width - 1 : column;
    int32_t row = v >> 16;
    row = row < 0 ? 0 : row >= spanTexture.height ? spanTexture.height - 1 : row;
    return row * pitch + column * int32_t{sizeof(Texel)};
  }
};

// Input: the span's start column and length, its first destination pixel, the texels and the
// surface's prepared gradients for the current line.
// Output: the span's pixels, u and v exact at every 16th pixel and linear in between.
template <class Texel, class Address, bool kNearest>
int MapSpanKernel(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
                  const float* g, int32_t pitch) {
  if (length <= 0) return 1;
  const float fx = static_cast<float>(x);
  float s = g[Surface::kS0] + fx * g[Surface::kDsDx];
  float t = g[Surface::kT0] + fx * g[Surface::kDtDx];
  float z = g[Surface::kZ0] + fx * g[Surface::kDzDx];
  int32_t u = ToFixed<kNearest>(s, z);
  int32_t v = ToFixed<kNearest>(t, z);
  Texel* out = reinterpret_cast<Texel*>(destination);
  // The short segment comes first so that every later one divides its steps by a shift.
  int32_t segment = ((length - 1) & (kMapperSegment - 1)) + 1;
  int32_t left = length;
  while (left > 0) {
    if (segment == kMapperSegment) {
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
    const int32_t du = segment == kMapperSegment ? (uEnd - u) >> kMapperSegmentShift
                                                 : (uEnd - u) / segment;
    const int32_t dv = segment == kMapperSegment ? (vEnd - v) >> kMapperSegmentShift
                                                 : (vEnd - v) / segment;
    for (int32_t k = 0; k < segment; ++k) {
      std::memcpy(out++, texels + Address::Offset(u, v, pitch), sizeof(Texel));
      u += du;
      v += dv;
    }
    u = uEnd;
    v = vEnd;
    left -= segment;
    segment = kMapperSegment;
  }
  return 1;
}

}  // namespace

int MapSpan8Lit(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
                const float* gradients, int32_t pitch) {
  return MapSpanKernel<uint8_t, ClampToSize<uint8_t>, true>(x, length, destination, texels,
                                                            gradients, pitch);
}

int MapSpan8Tex64(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
                  const float* gradients, int32_t pitch) {
  return MapSpanKernel<uint8_t, RepeatSquare<uint8_t, kSmallTextureSize>, false>(
      x, length, destination, texels, gradients, pitch);
}

int MapSpan8Tex256(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
                   const float* gradients, int32_t pitch) {
  return MapSpanKernel<uint8_t, RepeatSquare<uint8_t, kLargeTextureSize>, false>(
      x, length, destination, texels, gradients, pitch);
}

int MapSpan8(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
             const float* gradients, int32_t pitch) {
  return MapSpanKernel<uint8_t, WrapBySize<uint8_t>, false>(x, length, destination, texels,
                                                            gradients, pitch);
}

int MapSpan16Tex64(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
                   const float* gradients, int32_t pitch) {
  return MapSpanKernel<uint16_t, RepeatSquare<uint16_t, kSmallTextureSize>, false>(
      x, length, destination, texels, gradients, pitch);
}

int MapSpan16(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
              const float* gradients, int32_t pitch) {
  return MapSpanKernel<uint16_t, WrapBySize<uint16_t>, false>(x, length, destination, texels,
                                                              gradients, pitch);
}

void SetSpanTextureSize(int32_t width, int32_t height) {
  spanTexture.width = width < 1 ? 1 : width;
  spanTexture.height = height < 1 ? 1 : height;
}

void FillSpan8(uint8_t* address, int32_t n, uint32_t value) {
  const uint32_t word = (value & 0xFF) * 0x01010101u;
  for (; n >= 4; n -= 4, address += 4) std::memcpy(address, &word, 4);
  for (; n > 0; --n) *address++ = static_cast<uint8_t>(value);
}

void FillSpan16(uint8_t* address, int32_t n, uint32_t value) {
  const uint16_t pixel = static_cast<uint16_t>(value);
  if (n > 0 && (reinterpret_cast<uintptr_t>(address) & 2) != 0) {
    std::memcpy(address, &pixel, 2);
    address += 2;
    --n;
  }
  const uint32_t pair = uint32_t{pixel} * 0x00010001u;
  for (; n >= 2; n -= 2, address += 4) std::memcpy(address, &pair, 4);
  if (n > 0) std::memcpy(address, &pixel, 2);
}
