// World span mappers: one perspective kernel, instantiated per texel size, addressing and rounding.
#include "render/soft/texture_mappers.h"

#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define CRF_MAPPER_SSE2 1
#endif

#include "render/soft/round_int.h"
#include "render/soft/world_surfaces.h"

namespace {

// The size the mappers called without one wrap by, per thread.
thread_local SpanTextureSize standaloneSize;

// 16.16 texel positions are held within +-2^29 so that the differences and linear steps of a
// segment cannot overflow (a surface seen edge-on, or a lost 1/z plane, divides by almost 0).
constexpr float kFixedLimit = 536870912.0f;
constexpr int32_t kFixedLimitInt = 536870912;
// Quotients are rounded after being held here, which keeps the conversion in range and gives
// the same result as holding the rounded value.
constexpr float kRoundLimit = 1073741824.0f;
constexpr float kFixedOne = 65536.0f;
constexpr int32_t kHalfTexel = 0x8000;
constexpr int32_t kFractionMask = 0xFFFF;
// Texel positions a prefetch is held within.
constexpr float kPrefetchLimit = 32768.0f;

template <bool kNearest>
inline int32_t ToFixed(float s, float z) {
  float v = s * kFixedOne / z;
  if (kNearest) {
    const int32_t r = RoundClamped32(v, kRoundLimit);
    if (v != v) return 0;
    if (r <= -kFixedLimitInt) return -kFixedLimitInt;
    if (r > kFixedLimitInt) return kFixedLimitInt;
    return r + kHalfTexel;
  }
  if (!(v > -kFixedLimit)) return v != v ? 0 : -kFixedLimitInt;
  if (v > kFixedLimit) return kFixedLimitInt;
  return static_cast<int32_t>(v);
}

// The texel at byte offset from the texels, copied to out.
template <class Texel>
inline void CopyTexel(Texel* out, const uint8_t* texels, intptr_t offset) {
  std::memcpy(out, texels + offset, sizeof(Texel));
}

// Whether the whole parts of u, u + du, ... u + (n - 1) du all lie in [0, limit): they are
// linear in the pixel, so the first and the last tell. The last position lies between the
// segment's ends (within +-2^29), so 32 bits hold it.
inline bool SegmentInside(int32_t u, int32_t du, int32_t n, int32_t limit) {
  const int32_t first = u >> 16;
  const int32_t last = (u + du * (n - 1)) >> 16;
  return static_cast<uint32_t>(first) < static_cast<uint32_t>(limit) &&
         static_cast<uint32_t>(last) < static_cast<uint32_t>(limit);
}

// A segment that stays inside the texels: row (v >> 16), column (u >> 16), no wrap needed.
// kCount > 0 fixes the pixel count (a full segment, unrolled); 0 takes n.
template <class Texel, int32_t kCount>
inline void SegmentDirect(Texel* out, int32_t n, int32_t u, int32_t v, int32_t du, int32_t dv,
                          const uint8_t* texels, int32_t pitch) {
  if (kCount > 0) n = kCount;
  // Positions stay within +-2^30 along a segment (ToFixed's limit plus one step), so the
  // 64-bit forms step exactly as 32-bit ones would.
  int64_t u64 = u, v64 = v;
  const int64_t pitch64 = pitch;
#pragma GCC unroll 16
  for (int32_t k = 0; k < n; ++k) {
    CopyTexel(out + k, texels, (v64 >> 16) * pitch64 + (u64 >> 16) * int64_t{sizeof(Texel)});
    u64 += du;
    v64 += dv;
  }
}

// Full segments whose columns and rows fit 15 bits, and pitches that do, form their sixteen
// texel offsets four at a time: column and row go into the two halves of a 32-bit lane, and
// one multiply-add by (texel size, pitch) gives row x pitch + column x texel size exactly.
constexpr int32_t kPairedLimit = 32768;

inline bool PairedOffsetsFit(int32_t pitch, int32_t width, int32_t height) {
  return pitch >= 0 && pitch < kPairedLimit && width <= kPairedLimit && height <= kPairedLimit;
}

#if defined(CRF_MAPPER_SSE2)
// A full segment: the texel of column (u >> 16) & columnMask and row (v >> 16) & rowMask for
// each pixel (masks of at most 15 bits; positions that are not masked must already lie inside
// the texels and be non-negative).
template <class Texel>
inline void SegmentPaired(Texel* out, int32_t u, int32_t v, int32_t du, int32_t dv,
                          const uint8_t* texels, int32_t pitch, int32_t columnMask,
                          int32_t rowMask) {
  __m128i uq = _mm_setr_epi32(u, u + du, u + 2 * du, u + 3 * du);
  __m128i vq = _mm_setr_epi32(v, v + dv, v + 2 * dv, v + 3 * dv);
  const __m128i du4 = _mm_set1_epi32(4 * du);
  const __m128i dv4 = _mm_set1_epi32(4 * dv);
  const __m128i columns = _mm_set1_epi32(columnMask);
  const __m128i rows = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(rowMask) << 16));
  const __m128i factors = _mm_set1_epi32(static_cast<int32_t>(
      (static_cast<uint32_t>(pitch) << 16) | static_cast<uint32_t>(sizeof(Texel))));
  for (int32_t q = 0; q < kMapperSegment; q += 4) {
    const __m128i paired = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(uq, 16), columns),
                                        _mm_and_si128(vq, rows));
    const __m128i offsets = _mm_madd_epi16(paired, factors);
    const uint64_t low = static_cast<uint64_t>(_mm_cvtsi128_si64(offsets));
    const uint64_t high =
        static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(offsets, offsets)));
    // The four texels are stored together: one store instead of four.
    Texel four[4];
    CopyTexel(four, texels, static_cast<uint32_t>(low));
    CopyTexel(four + 1, texels, static_cast<uint32_t>(low >> 32));
    CopyTexel(four + 2, texels, static_cast<uint32_t>(high));
    CopyTexel(four + 3, texels, static_cast<uint32_t>(high >> 32));
    std::memcpy(out + q, four, sizeof four);
    uq = _mm_add_epi32(uq, du4);
    vq = _mm_add_epi32(vq, dv4);
  }
}
#endif

// A full segment inside the texels, paired when the sizes allow.
template <class Texel, int32_t kCount>
inline void SegmentInsideTexels(Texel* out, int32_t n, int32_t u, int32_t v, int32_t du,
                                int32_t dv, const uint8_t* texels, int32_t pitch,
                                const SpanTextureSize& size) {
#if defined(CRF_MAPPER_SSE2)
  if (kCount == kMapperSegment && PairedOffsetsFit(pitch, size.width, size.height)) {
    SegmentPaired(out, u, v, du, dv, texels, pitch, kPairedLimit - 1, kPairedLimit - 1);
    return;
  }
#endif
  SegmentDirect<Texel, kCount>(out, n, u, v, du, dv, texels, pitch);
}

inline int32_t FloorMod(int32_t a, int32_t m) {
  const int32_t r = a % m;
  return r < 0 ? r + m : r;
}

// Addressing policies: Segment<kCount> draws n pixels (kCount when it is not 0) from (u, v)
// stepping by (du, dv) per pixel, each the texel (u >> 16, v >> 16) as the policy addresses it.

// Square power-of-two textures repeat by masking.
template <class Texel, int32_t kSize>
struct RepeatSquare {
  template <int32_t kCount>
  static void Segment(Texel* out, int32_t n, int32_t u, int32_t v, int32_t du, int32_t dv,
                      const uint8_t* texels, int32_t pitch, const SpanTextureSize&) {
    if (kCount > 0) n = kCount;
#if defined(CRF_MAPPER_SSE2)
    if (kCount == kMapperSegment && pitch >= 0 && pitch < kPairedLimit) {
      SegmentPaired(out, u, v, du, dv, texels, pitch, kSize - 1, kSize - 1);
      return;
    }
#endif
#pragma GCC unroll 16
    for (int32_t k = 0; k < n; ++k) {
      CopyTexel(out + k, texels,
                intptr_t{((v >> 16) & (kSize - 1)) * pitch} +
                    intptr_t{((u >> 16) & (kSize - 1)) * int32_t{sizeof(Texel)}});
      u += du;
      v += dv;
    }
  }
};

// Any other size repeats by the remainder of the column and row. A segment inside the texels
// (nearly every one of a lit surface) needs none; any other steps the remainders themselves:
// one remainder per segment for the start and the step, then per pixel the fraction's carry
// and one subtraction keep column and row in range.
template <class Texel>
struct WrapBySize {
  template <int32_t kCount>
  static void Segment(Texel* out, int32_t n, int32_t u, int32_t v, int32_t du, int32_t dv,
                      const uint8_t* texels, int32_t pitch, const SpanTextureSize& size) {
    if (kCount > 0) n = kCount;
    const int32_t width = size.width;
    const int32_t height = size.height;
    if (SegmentInside(u, du, n, width) && SegmentInside(v, dv, n, height)) {
      SegmentInsideTexels<Texel, kCount>(out, n, u, v, du, dv, texels, pitch, size);
      return;
    }
    int32_t column = FloorMod(u >> 16, width);
    int32_t row = FloorMod(v >> 16, height);
    const int32_t columnStep = FloorMod(du >> 16, width);
    const int32_t rowStep = FloorMod(dv >> 16, height);
    int32_t uFraction = u & kFractionMask;
    int32_t vFraction = v & kFractionMask;
    const int32_t uFractionStep = du & kFractionMask;
    const int32_t vFractionStep = dv & kFractionMask;
    for (int32_t k = 0; k < n; ++k) {
      CopyTexel(out + k, texels, intptr_t{row * pitch} + intptr_t{column * int32_t{sizeof(Texel)}});
      uFraction += uFractionStep;
      vFraction += vFractionStep;
      column += columnStep + (uFraction >> 16);
      row += rowStep + (vFraction >> 16);
      uFraction &= kFractionMask;
      vFraction &= kFractionMask;
      if (column >= width) column -= width;
      if (row >= height) row -= height;
    }
  }
};

// A lit surface does not repeat; positions a rounding step outside it at the polygon's border
// take the border texel instead of memory beside the surface.
template <class Texel>
struct ClampToSize {
  template <int32_t kCount>
  static void Segment(Texel* out, int32_t n, int32_t u, int32_t v, int32_t du, int32_t dv,
                      const uint8_t* texels, int32_t pitch, const SpanTextureSize& size) {
    if (kCount > 0) n = kCount;
    const int32_t width = size.width;
    const int32_t height = size.height;
    if (SegmentInside(u, du, n, width) && SegmentInside(v, dv, n, height)) {
      SegmentInsideTexels<Texel, kCount>(out, n, u, v, du, dv, texels, pitch, size);
      return;
    }
    for (int32_t k = 0; k < n; ++k) {
      int32_t column = u >> 16;
      column = column < 0 ? 0 : column >= width ? width - 1 : column;
      int32_t row = v >> 16;
      row = row < 0 ? 0 : row >= height ? height - 1 : row;
      CopyTexel(out + k, texels, intptr_t{row * pitch} + intptr_t{column * int32_t{sizeof(Texel)}});
      u += du;
      v += dv;
    }
  }
};

// The texels a span of the same surface one line down will start from are asked for while
// this span is drawn: the first texel of a span is otherwise a cache miss that nothing hides.
// The position only needs to be near, so an approximate reciprocal serves; a position outside
// the texels only wastes the request (a prefetch never faults).
template <class Texel>
inline void PrefetchNextLine(const uint8_t* texels, const float* g, float s, float t, float z,
                             int32_t pitch) {
#if defined(CRF_MAPPER_SSE2)
  const float sy = s + g[Surface::kDsDy];
  const float ty = t + g[Surface::kDtDy];
  const float zy = z + g[Surface::kDzDy];
  const float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(zy)));
  float u = sy * r;
  float v = ty * r;
  if (!(u > 0.0f)) u = 0.0f;  // also NaN
  if (!(v > 0.0f)) v = 0.0f;
  if (u > kPrefetchLimit) u = kPrefetchLimit;
  if (v > kPrefetchLimit) v = kPrefetchLimit;
  const uintptr_t at = reinterpret_cast<uintptr_t>(texels) +
                       static_cast<uintptr_t>(static_cast<int64_t>(v) * pitch +
                                              static_cast<int64_t>(u) * int64_t{sizeof(Texel)});
  __builtin_prefetch(reinterpret_cast<const void*>(at));
#else
  (void)texels, (void)g, (void)s, (void)t, (void)z, (void)pitch;
#endif
}

// Input: the span's start column and length, its first destination pixel, the texels, their
// size and the surface's prepared gradients for the current line.
// Output: the span's pixels, u and v exact at every 16th pixel and linear in between.
// Each segment's end is computed before the texels of the segment before it are fetched, so
// that its division runs while they are.
template <class Texel, class Address, bool kNearest>
int MapSpanKernel(const SpanTextureSize& size, int32_t x, int32_t length, uint8_t* destination,
                  const uint8_t* texels, const float* g, int32_t pitch) {
  if (length <= 0) return 1;
  const float fx = static_cast<float>(x);
  float s = g[Surface::kS0] + fx * g[Surface::kDsDx];
  float t = g[Surface::kT0] + fx * g[Surface::kDtDx];
  float z = g[Surface::kZ0] + fx * g[Surface::kDzDx];
  int32_t u = ToFixed<kNearest>(s, z);
  int32_t v = ToFixed<kNearest>(t, z);
  PrefetchNextLine<Texel>(texels, g, s, t, z, pitch);
  Texel* out = reinterpret_cast<Texel*>(destination);
  // The short segment comes first so that every later one divides its steps by a shift.
  const int32_t first = ((length - 1) & (kMapperSegment - 1)) + 1;
  {
    const float n = static_cast<float>(first);
    if (first == kMapperSegment) {
      s += g[Surface::kDsDx16];
      t += g[Surface::kDtDx16];
      z += g[Surface::kDzDx16];
    } else {
      s += n * g[Surface::kDsDx];
      t += n * g[Surface::kDtDx];
      z += n * g[Surface::kDzDx];
    }
  }
  int32_t uEnd = ToFixed<kNearest>(s, z);
  int32_t vEnd = ToFixed<kNearest>(t, z);
  int32_t left = length - first;
  if (first != kMapperSegment) {
    const int32_t du = (uEnd - u) / first;
    const int32_t dv = (vEnd - v) / first;
    if (left > 0) {
      s += g[Surface::kDsDx16];
      t += g[Surface::kDtDx16];
      z += g[Surface::kDzDx16];
    }
    const int32_t uNext = left > 0 ? ToFixed<kNearest>(s, z) : 0;
    const int32_t vNext = left > 0 ? ToFixed<kNearest>(t, z) : 0;
    Address::template Segment<0>(out, first, u, v, du, dv, texels, pitch, size);
    out += first;
    u = uEnd;
    v = vEnd;
    uEnd = uNext;
    vEnd = vNext;
  } else {
    left += kMapperSegment;
  }
  // Full segments.
  while (left > 0) {
    const int32_t du = (uEnd - u) >> kMapperSegmentShift;
    const int32_t dv = (vEnd - v) >> kMapperSegmentShift;
    left -= kMapperSegment;
    int32_t uNext = 0, vNext = 0;
    if (left > 0) {
      s += g[Surface::kDsDx16];
      t += g[Surface::kDtDx16];
      z += g[Surface::kDzDx16];
      uNext = ToFixed<kNearest>(s, z);
      vNext = ToFixed<kNearest>(t, z);
    }
    Address::template Segment<kMapperSegment>(out, kMapperSegment, u, v, du, dv, texels, pitch,
                                              size);
    out += kMapperSegment;
    u = uEnd;
    v = vEnd;
    uEnd = uNext;
    vEnd = vNext;
  }
  return 1;
}

using Lit8 = ClampToSize<uint8_t>;
using Small8 = RepeatSquare<uint8_t, kSmallTextureSize>;
using Large8 = RepeatSquare<uint8_t, kLargeTextureSize>;
using Wrap8 = WrapBySize<uint8_t>;
using Small16 = RepeatSquare<uint16_t, kSmallTextureSize>;
using Wrap16 = WrapBySize<uint16_t>;

}  // namespace

int MapSpan8Lit(const SpanTextureSize& size, int32_t x, int32_t length, uint8_t* destination,
                const uint8_t* texels, const float* gradients, int32_t pitch) {
  return MapSpanKernel<uint8_t, Lit8, true>(size, x, length, destination, texels, gradients,
                                            pitch);
}
int MapSpan8Lit(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
                const float* gradients, int32_t pitch) {
  return MapSpan8Lit(standaloneSize, x, length, destination, texels, gradients, pitch);
}

int MapSpan8Tex64(const SpanTextureSize& size, int32_t x, int32_t length, uint8_t* destination,
                  const uint8_t* texels, const float* gradients, int32_t pitch) {
  return MapSpanKernel<uint8_t, Small8, false>(size, x, length, destination, texels, gradients,
                                               pitch);
}
int MapSpan8Tex64(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
                  const float* gradients, int32_t pitch) {
  return MapSpan8Tex64(standaloneSize, x, length, destination, texels, gradients, pitch);
}

int MapSpan8Tex256(const SpanTextureSize& size, int32_t x, int32_t length, uint8_t* destination,
                   const uint8_t* texels, const float* gradients, int32_t pitch) {
  return MapSpanKernel<uint8_t, Large8, false>(size, x, length, destination, texels, gradients,
                                               pitch);
}
int MapSpan8Tex256(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
                   const float* gradients, int32_t pitch) {
  return MapSpan8Tex256(standaloneSize, x, length, destination, texels, gradients, pitch);
}

int MapSpan8(const SpanTextureSize& size, int32_t x, int32_t length, uint8_t* destination,
             const uint8_t* texels, const float* gradients, int32_t pitch) {
  return MapSpanKernel<uint8_t, Wrap8, false>(size, x, length, destination, texels, gradients,
                                              pitch);
}
int MapSpan8(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
             const float* gradients, int32_t pitch) {
  return MapSpan8(standaloneSize, x, length, destination, texels, gradients, pitch);
}

int MapSpan16Tex64(const SpanTextureSize& size, int32_t x, int32_t length, uint8_t* destination,
                   const uint8_t* texels, const float* gradients, int32_t pitch) {
  return MapSpanKernel<uint16_t, Small16, false>(size, x, length, destination, texels, gradients,
                                                 pitch);
}
int MapSpan16Tex64(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
                   const float* gradients, int32_t pitch) {
  return MapSpan16Tex64(standaloneSize, x, length, destination, texels, gradients, pitch);
}

int MapSpan16(const SpanTextureSize& size, int32_t x, int32_t length, uint8_t* destination,
              const uint8_t* texels, const float* gradients, int32_t pitch) {
  return MapSpanKernel<uint16_t, Wrap16, false>(size, x, length, destination, texels, gradients,
                                                pitch);
}
int MapSpan16(int32_t x, int32_t length, uint8_t* destination, const uint8_t* texels,
              const float* gradients, int32_t pitch) {
  return MapSpan16(standaloneSize, x, length, destination, texels, gradients, pitch);
}

const WorldMapperSet worldSpanMappers = {
    MapSpan8Lit, MapSpan8Tex64, MapSpan8Tex256, MapSpan8, MapSpan16, MapSpan16Tex64, MapSpan16,
};

void SetSpanTextureSize(SpanTextureSize& size, int32_t width, int32_t height) {
  size.width = width < 1 ? 1 : width;
  size.height = height < 1 ? 1 : height;
}

void SetSpanTextureSize(int32_t width, int32_t height) {
  SetSpanTextureSize(standaloneSize, width, height);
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
