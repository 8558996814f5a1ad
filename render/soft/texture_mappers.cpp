// World span mappers: one perspective kernel, instantiated per texel size, addressing and rounding.
#include "render/soft/texture_mappers.h"

#include <climits>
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

// Segments whose columns and rows fit 15 bits, and pitches that do, form their texel offsets
// four at a time: column and row go into the two halves of a 32-bit lane, and one multiply-add
// by (texel size, pitch) gives row x pitch + column x texel size exactly.
constexpr int32_t kPairedLimit = 32768;

inline bool PairedOffsetsFit(int32_t pitch, int32_t width, int32_t height) {
  return pitch >= 0 && pitch < kPairedLimit && width <= kPairedLimit && height <= kPairedLimit;
}

inline int32_t FloorMod(int32_t a, int32_t m) {
  const int32_t r = a % m;
  return r < 0 ? r + m : r;
}

// Addressing policies: Segment<kCount> draws n pixels (kCount when it is not 0) from (u, v)
// stepping by (du, dv) per pixel, each the texel (u >> 16, v >> 16) as the policy addresses it.
// With SSE2 most segments are drawn in vectors instead (SegmentVector below): PairedFits tells
// whether a span's texels allow it, Hold keeps the 16-bit columns and rows in range with the
// terms from HoldTerms, and a kChecked policy takes the vectors only for segments inside.

// Square power-of-two textures repeat by masking.
template <class Texel, int32_t kSize>
struct RepeatSquare {
#if defined(CRF_MAPPER_SSE2)
  // Segments in vectors: every position is masked, so none needs checking.
  static constexpr bool kChecked = false;
  static bool PairedFits(int32_t pitch, const SpanTextureSize&) {
    return pitch >= 0 && pitch < kPairedLimit;
  }
  static __m128i HoldTerms(const SpanTextureSize&) { return _mm_set1_epi16(kSize - 1); }
  static __m128i Hold(__m128i columnsRows, __m128i mask) {
    return _mm_and_si128(columnsRows, mask);
  }
#endif
  template <int32_t kCount>
  static void Segment(Texel* out, int32_t n, int32_t u, int32_t v, int32_t du, int32_t dv,
                      const uint8_t* texels, int32_t pitch, const SpanTextureSize&) {
    if (kCount > 0) n = kCount;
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
#if defined(CRF_MAPPER_SSE2)
  // Segments in vectors only when inside the texels; others wrap below.
  static constexpr bool kChecked = true;
  static bool PairedFits(int32_t pitch, const SpanTextureSize& size) {
    return PairedOffsetsFit(pitch, size.width, size.height);
  }
  static __m128i HoldTerms(const SpanTextureSize&) { return _mm_setzero_si128(); }
  static __m128i Hold(__m128i columnsRows, __m128i) { return columnsRows; }
#endif
  template <int32_t kCount>
  static void Segment(Texel* out, int32_t n, int32_t u, int32_t v, int32_t du, int32_t dv,
                      const uint8_t* texels, int32_t pitch, const SpanTextureSize& size) {
    if (kCount > 0) n = kCount;
    const int32_t width = size.width;
    const int32_t height = size.height;
    if (SegmentInside(u, du, n, width) && SegmentInside(v, dv, n, height)) {
      SegmentDirect<Texel, kCount>(out, n, u, v, du, dv, texels, pitch);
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
#if defined(CRF_MAPPER_SSE2)
  // Segments in vectors: columns and rows are clamped in 16-bit lanes, as exact as the scalar
  // clamp since the whole part of a 16.16 value fits 16 bits.
  static constexpr bool kChecked = false;
  static bool PairedFits(int32_t pitch, const SpanTextureSize& size) {
    return PairedOffsetsFit(pitch, size.width, size.height);
  }
  static __m128i HoldTerms(const SpanTextureSize& size) {
    return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(size.height - 1) << 16) |
                                               static_cast<uint32_t>(size.width - 1)));
  }
  static __m128i Hold(__m128i columnsRows, __m128i last) {
    return _mm_min_epi16(_mm_max_epi16(columnsRows, _mm_setzero_si128()), last);
  }
#endif
  template <int32_t kCount>
  static void Segment(Texel* out, int32_t n, int32_t u, int32_t v, int32_t du, int32_t dv,
                      const uint8_t* texels, int32_t pitch, const SpanTextureSize& size) {
    if (kCount > 0) n = kCount;
    const int32_t width = size.width;
    const int32_t height = size.height;
    if (SegmentInside(u, du, n, width) && SegmentInside(v, dv, n, height)) {
      SegmentDirect<Texel, kCount>(out, n, u, v, du, dv, texels, pitch);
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

#if defined(CRF_MAPPER_SSE2)
// Whether the whole parts of the 16.16 lanes (u, v, u', v') all lie inside (width, height).
inline bool ColumnsRowsInside(__m128i positions, __m128i biasedLimits) {
  const __m128i sign = _mm_set1_epi32(INT32_MIN);
  const __m128i whole = _mm_xor_si128(_mm_srai_epi32(positions, 16), sign);
  return _mm_movemask_epi8(_mm_cmplt_epi32(whole, biasedLimits)) == 0xFFFF;
}

// The terms of a span's vector segments: (texel size, pitch) for the multiply-add, the
// policy's terms to hold columns and rows, and the texels' size for the inside check.
struct PairedTerms {
  PairedTerms(int32_t pitch, const SpanTextureSize& size, int32_t texelSize, __m128i hold)
      : factors(_mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(pitch) << 16) |
                                                    static_cast<uint32_t>(texelSize)))),
        holdTerms(hold),
        biasedLimits(_mm_xor_si128(
            _mm_setr_epi32(size.width, size.height, size.width, size.height),
            _mm_set1_epi32(INT32_MIN))) {}
  __m128i factors;
  __m128i holdTerms;
  __m128i biasedLimits;
};

// n pixels (kCount when it is not 0) from the lanes (u, v, u, v) of start, stepping by the
// lanes (du, dv, du, dv) of step per pixel. Each register holds (u, v) of two pixels; the whole
// parts of two registers pack into the 16-bit (column, row) of four pixels, which the policy
// holds inside the texels, and one multiply-add by (texel size, pitch) gives their offsets.
template <class Texel, class Address, int32_t kCount>
inline void SegmentVector(Texel* out, int32_t n, __m128i start, __m128i step,
                          const uint8_t* texels, const PairedTerms& terms) {
  if (kCount > 0) n = kCount;
  __m128i even = _mm_add_epi32(start, _mm_and_si128(step, _mm_setr_epi32(0, 0, -1, -1)));
  const __m128i step2 = _mm_add_epi32(step, step);
  __m128i odd = _mm_add_epi32(even, step2);
  const __m128i step4 = _mm_add_epi32(step2, step2);
  int32_t q = 0;
  uint64_t low = 0, high = 0;
#pragma GCC unroll 4
  for (; q < n; q += 4) {
    const __m128i columnsRows = Address::Hold(
        _mm_packs_epi32(_mm_srai_epi32(even, 16), _mm_srai_epi32(odd, 16)), terms.holdTerms);
    const __m128i offsets = _mm_madd_epi16(columnsRows, terms.factors);
    low = static_cast<uint64_t>(_mm_cvtsi128_si64(offsets));
    high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(offsets, offsets)));
    if (kCount == 0 && q + 4 > n) break;
    // Each texel stored on its own: fewer operations than gathering four into one store.
    CopyTexel(out + q, texels, static_cast<uint32_t>(low));
    CopyTexel(out + q + 1, texels, static_cast<uint32_t>(low >> 32));
    CopyTexel(out + q + 2, texels, static_cast<uint32_t>(high));
    CopyTexel(out + q + 3, texels, static_cast<uint32_t>(high >> 32));
    even = _mm_add_epi32(even, step4);
    odd = _mm_add_epi32(odd, step4);
  }
  if (kCount == 0) {
    // The last one to three pixels of a short segment.
    const int32_t rest = n - q;
    if (rest > 0) CopyTexel(out + q, texels, static_cast<uint32_t>(low));
    if (rest > 1) CopyTexel(out + q + 1, texels, static_cast<uint32_t>(low >> 32));
    if (rest > 2) CopyTexel(out + q + 2, texels, static_cast<uint32_t>(high));
  }
}

// Whether the policy may draw the segment from (u, v) by (du, dv) in vectors: always when it
// holds every position itself, else when the segment lies inside the texels.
template <class Address>
inline bool VectorSegmentFits(__m128i start, __m128i last, const PairedTerms& terms) {
  return !Address::kChecked ||
         ColumnsRowsInside(_mm_unpacklo_epi64(start, last), terms.biasedLimits);
}

// count full segments from the boundaries uv (u, v of each, count + 1 of them).
template <class Texel, class Address>
inline void FullSegmentsPaired(Texel* out, const int32_t* uv, int32_t count,
                               const uint8_t* texels, int32_t pitch,
                               const SpanTextureSize& size, const PairedTerms& terms) {
  for (int32_t k = 0; k < count; ++k, out += kMapperSegment, uv += 2) {
    const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(uv));
    const __m128i start = _mm_shuffle_epi32(ends, _MM_SHUFFLE(1, 0, 1, 0));
    const __m128i step = _mm_srai_epi32(
        _mm_sub_epi32(_mm_shuffle_epi32(ends, _MM_SHUFFLE(3, 2, 3, 2)), start),
        kMapperSegmentShift);
    // The first and the last pixel tell (positions are linear in the pixel).
    const __m128i last = Address::kChecked
        ? _mm_add_epi32(start, _mm_sub_epi32(_mm_slli_epi32(step, kMapperSegmentShift), step))
        : start;
    if (VectorSegmentFits<Address>(start, last, terms)) {
      SegmentVector<Texel, Address, kMapperSegment>(out, kMapperSegment, start, step, texels,
                                                    terms);
    } else {
      Address::template Segment<kMapperSegment>(
          out, kMapperSegment, uv[0], uv[1], _mm_cvtsi128_si32(step),
          _mm_cvtsi128_si32(_mm_shuffle_epi32(step, _MM_SHUFFLE(1, 1, 1, 1))), texels, pitch,
          size);
    }
  }
}
#endif

// A span's segments are converted in chunks of at most this many: the boundaries of one chunk
// (its segments' ends and its start) are all formed and divided before any of its texels are
// fetched, so the divisions run side by side instead of one after another.
constexpr int32_t kChunkSegments = 32;
// Boundaries are converted in pairs: a chunk's buffer holds one spare.
constexpr int32_t kChunkBoundaries = kChunkSegments + 2;

#if defined(CRF_MAPPER_SSE2)
// A span position (s, t, z, z): z twice so that one packed division takes s / z and t / z of
// two positions. The lanes step by the same additions as scalar s, t and z would, and packed
// additions, multiplications and divisions round each lane as the scalar ones do.
using SpanPosition = __m128;

inline SpanPosition LoadPosition(const float* g) {
  const __m128 a = _mm_loadu_ps(g);  // the block holds at least one float past any triple
  return _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 2, 1, 0));
}
// The same from values just stored one by one (the line's s0, t0, z0, advanced by the caller):
// one wide load of them would wait for the stores to reach the cache, three narrow loads take
// the stored values at once.
inline SpanPosition LoadStoredPosition(const float* g) {
  const __m128 s = _mm_load_ss(g);
  const __m128 t = _mm_load_ss(g + 1);
  const __m128 z = _mm_load_ss(g + 2);
  return _mm_movelh_ps(_mm_unpacklo_ps(s, t), _mm_unpacklo_ps(z, z));
}
inline SpanPosition AddPosition(SpanPosition a, SpanPosition b) { return _mm_add_ps(a, b); }
inline SpanPosition ScalePosition(float n, SpanPosition a) {
  return _mm_mul_ps(_mm_set1_ps(n), a);
}

// ToFixed of four quotients at once, lane for lane the same results: the quotient is held
// within the limits before it is rounded (which keeps the conversion in range), a NaN lane
// gives 0 and only quotients strictly inside the limits get the half texel of the nearest
// texel (the rounded value equals a limit only when the quotient does: floats there are whole).
template <bool kNearest>
inline __m128i ToFixed4(__m128 q) {
  const __m128 limit = _mm_set1_ps(kFixedLimit);
  const __m128 negativeLimit = _mm_set1_ps(-kFixedLimit);
  const __m128 held = _mm_min_ps(_mm_max_ps(q, negativeLimit), limit);
  const __m128i ordered = _mm_castps_si128(_mm_cmpord_ps(q, q));
  if (kNearest) {
    const __m128i inside = _mm_castps_si128(
        _mm_and_ps(_mm_cmpgt_ps(q, negativeLimit), _mm_cmple_ps(q, limit)));
    const __m128i rounded = _mm_cvtps_epi32(held);  // to nearest, as _mm_cvtss_si32
    return _mm_and_si128(
        _mm_add_epi32(rounded, _mm_and_si128(inside, _mm_set1_epi32(kHalfTexel))), ordered);
  }
  return _mm_and_si128(_mm_cvttps_epi32(held), ordered);
}

// The 16.16 (u, v) of positions a and b, stored as u(a), v(a), u(b), v(b).
template <bool kNearest>
inline void StoreFixedPair(int32_t* uv, SpanPosition a, SpanPosition b) {
  const __m128 scaled = _mm_mul_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0)),
                                   _mm_set1_ps(kFixedOne));
  const __m128 quotients = _mm_div_ps(scaled, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(uv), ToFixed4<kNearest>(quotients));
}
#else
struct SpanPosition {
  float s, t, z;
};

inline SpanPosition LoadPosition(const float* g) { return {g[0], g[1], g[2]}; }
inline SpanPosition LoadStoredPosition(const float* g) { return LoadPosition(g); }
inline SpanPosition AddPosition(SpanPosition a, SpanPosition b) {
  return {a.s + b.s, a.t + b.t, a.z + b.z};
}
inline SpanPosition ScalePosition(float n, SpanPosition a) { return {n * a.s, n * a.t, n * a.z}; }

template <bool kNearest>
inline void StoreFixedPair(int32_t* uv, SpanPosition a, SpanPosition b) {
  uv[0] = ToFixed<kNearest>(a.s, a.z);
  uv[1] = ToFixed<kNearest>(a.t, a.z);
  uv[2] = ToFixed<kNearest>(b.s, b.z);
  uv[3] = ToFixed<kNearest>(b.t, b.z);
}
#endif

// Input: the position at a chunk's start, the step to its first boundary and the step after.
// Output: uv holds the 16.16 (u, v) of boundaries 0 to count (and perhaps one more); returns
// the position at boundary count, where the next chunk starts.
template <bool kNearest>
inline SpanPosition ConvertBoundaries(int32_t* uv, int32_t count, SpanPosition start,
                                      SpanPosition firstStep, SpanPosition step) {
  SpanPosition a = start;
  SpanPosition b = AddPosition(a, firstStep);
  StoreFixedPair<kNearest>(uv, a, b);
  for (int32_t k = 2; k <= count; k += 2) {
    a = AddPosition(b, step);
    b = AddPosition(a, step);
    StoreFixedPair<kNearest>(uv + 2 * k, a, b);
  }
  return (count & 1) != 0 ? b : a;
}

// The texels a span of the same surface one line down will start from are asked for while
// this span is drawn: the first texel of a span is otherwise a cache miss that nothing hides.
// The position only needs to be near, so an approximate reciprocal serves; a position outside
// the texels only wastes the request (a prefetch never faults).
template <class Texel>
inline void PrefetchNextLine(const uint8_t* texels, const float* g, SpanPosition start,
                             int32_t pitch) {
#if defined(CRF_MAPPER_SSE2)
  const __m128 below = _mm_add_ps(start, LoadPosition(g + Surface::kDsDy));
  const __m128 r = _mm_rcp_ps(_mm_shuffle_ps(below, below, _MM_SHUFFLE(2, 2, 2, 2)));
  // Held within [0, limit]; a NaN gives 0.
  const __m128 held = _mm_min_ps(_mm_max_ps(_mm_mul_ps(below, r), _mm_setzero_ps()),
                                 _mm_set1_ps(kPrefetchLimit));
  const __m128i whole = _mm_cvttps_epi32(held);
  const int64_t u = _mm_cvtsi128_si32(whole);
  const int64_t v = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, _MM_SHUFFLE(1, 1, 1, 1)));
  const uintptr_t at = reinterpret_cast<uintptr_t>(texels) +
                       static_cast<uintptr_t>(v * pitch + u * int64_t{sizeof(Texel)});
  __builtin_prefetch(reinterpret_cast<const void*>(at));
#else
  (void)texels, (void)g, (void)start, (void)pitch;
#endif
}

// Input: the span's start column and length, its first destination pixel, the texels, their
// size and the surface's prepared gradients for the current line.
// Output: the span's pixels, u and v exact at every 16th pixel and linear in between.
template <class Texel, class Address, bool kNearest>
int MapSpanKernel(const SpanTextureSize& size, int32_t x, int32_t length, uint8_t* destination,
                  const uint8_t* texels, const float* g, int32_t pitch) {
  if (length <= 0) return 1;
  SpanPosition position =
      AddPosition(LoadStoredPosition(g + Surface::kS0),
                  ScalePosition(static_cast<float>(x), LoadPosition(g + Surface::kDsDx)));
  const SpanPosition spanStart = position;
  const SpanPosition step = LoadPosition(g + Surface::kDsDx16);
  Texel* out = reinterpret_cast<Texel*>(destination);
  // The short segment comes first so that every later one divides its steps by a shift.
  const int32_t first = ((length - 1) & (kMapperSegment - 1)) + 1;
  int32_t segmentsLeft = ((length - first) >> kMapperSegmentShift) + 1;
  SpanPosition firstStep =
      first == kMapperSegment
          ? step
          : ScalePosition(static_cast<float>(first), LoadPosition(g + Surface::kDsDx));
  bool shortSegment = first != kMapperSegment;
  alignas(16) int32_t uv[2 * kChunkBoundaries];
#if defined(CRF_MAPPER_SSE2)
  const bool paired = Address::PairedFits(pitch, size);
  const PairedTerms terms(pitch, size, int32_t{sizeof(Texel)}, Address::HoldTerms(size));
#endif
  while (segmentsLeft > 0) {
    const int32_t count = segmentsLeft < kChunkSegments ? segmentsLeft : kChunkSegments;
    segmentsLeft -= count;
    position = ConvertBoundaries<kNearest>(uv, count, position, firstStep, step);
    firstStep = step;
    int32_t k = 0;
    if (shortSegment) {
      shortSegment = false;
      const int32_t du = DivideBySmall(uv[2] - uv[0], first);
      const int32_t dv = DivideBySmall(uv[3] - uv[1], first);
#if defined(CRF_MAPPER_SSE2)
      const __m128i start = _mm_setr_epi32(uv[0], uv[1], uv[0], uv[1]);
      const __m128i lastPixel =
          _mm_setr_epi32(uv[0] + du * (first - 1), uv[1] + dv * (first - 1), 0, 0);
      if (paired && VectorSegmentFits<Address>(start, lastPixel, terms)) {
        SegmentVector<Texel, Address, 0>(out, first, start, _mm_setr_epi32(du, dv, du, dv),
                                         texels, terms);
      } else {
        Address::template Segment<0>(out, first, uv[0], uv[1], du, dv, texels, pitch, size);
      }
#else
      Address::template Segment<0>(out, first, uv[0], uv[1], du, dv, texels, pitch, size);
#endif
      out += first;
      k = 1;
    }
#if defined(CRF_MAPPER_SSE2)
    if (paired) {
      FullSegmentsPaired<Texel, Address>(out, uv + 2 * k, count - k, texels, pitch, size, terms);
      out += kMapperSegment * (count - k);
      continue;
    }
#endif
    for (; k < count; ++k) {
      const int32_t u = uv[2 * k];
      const int32_t v = uv[2 * k + 1];
      const int32_t du = (uv[2 * k + 2] - u) >> kMapperSegmentShift;
      const int32_t dv = (uv[2 * k + 3] - v) >> kMapperSegmentShift;
      Address::template Segment<kMapperSegment>(out, kMapperSegment, u, v, du, dv, texels, pitch,
                                                size);
      out += kMapperSegment;
    }
  }
  PrefetchNextLine<Texel>(texels, g, spanStart, pitch);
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
