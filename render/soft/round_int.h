// Float-to-integer rounding of the software renderer's set-up code without a library call.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// nearbyint(v) (to nearest, ties to even, in the default rounding mode) held within
// [-limit, limit] and 0 for NaN, as an integer. limit is a whole number below 2^31. The same
// as clamping the rounded value, since rounding keeps the order with whole numbers.
inline int32_t RoundClamped32(float v, float limit) {
  if (v != v) return 0;
  if (v > limit) v = limit;
  if (v < -limit) v = -limit;
#if defined(__SSE2__)
  return _mm_cvtss_si32(_mm_set_ss(v));
#else
  return static_cast<int32_t>(std::nearbyint(v));
#endif
}

// The same for limits below 2^63.
inline int64_t RoundClamped64(float v, float limit) {
  if (v != v) return 0;
  if (v > limit) v = limit;
  if (v < -limit) v = -limit;
#if defined(__SSE2__) && defined(__x86_64__)
  return _mm_cvtss_si64(_mm_set_ss(v));
#else
  return static_cast<int64_t>(std::nearbyint(v));
#endif
}
