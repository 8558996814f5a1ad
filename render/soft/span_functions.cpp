// Triangle span functions: the rasteriser state and the per-row kernels.
#include "render/soft/span_functions.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "core/image.h"
#include "scene/light_map.h"

RasterState rasterState;

void SetRasterTarget(int32_t width, int32_t height, uint8_t* colour, uint8_t* depth,
                     int32_t colourPitch, int32_t depthPitch, int32_t pixelType) {
  rasterState.width = width;
  rasterState.height = height;
  rasterState.colour = colour;
  rasterState.depth = depth;
  rasterState.colourPitch = colourPitch;
  rasterState.depthPitch = depthPitch;
  rasterState.pixelType = pixelType;
}

void SetRasterBlend(int32_t mode, const uint8_t* translucencyTable, int32_t twoSided) {
  rasterState.blendMode = mode;
  rasterState.translucencyTable = translucencyTable;
  rasterState.twoSided = twoSided;
}

namespace {

constexpr int32_t kSegment = 16;             // perspective 8-bit: one division per 16 pixels
constexpr float kDepthScale = 16711680.0f;   // 0xFF0000: objects lose ties to the world
constexpr float kFixedOne = 65536.0f;
// Float to integer conversions are held to this magnitude (NaN gives 0).
constexpr float kConvertLimit = 1099511627776.0f;  // 2^40

inline int64_t RoundToInt64(float value) {
  if (!(value == value)) return 0;
  if (value > kConvertLimit) value = kConvertLimit;
  if (value < -kConvertLimit) value = -kConvertLimit;
  return static_cast<int64_t>(std::nearbyint(value));
}

// Walks texel offsets across a row without multiplying: the integer parts of the steps are
// added at once and the 16-bit fractions carry one more texel or row when they overflow. The
// walk is an offset, not a pointer, so the step after a row's last pixel points nowhere.
struct TexelWalk {
  intptr_t at;
  intptr_t step;
  intptr_t pitch;
  intptr_t bytesPerTexel;
  uint32_t uFraction, vFraction;
  uint32_t duFraction, dvFraction;

  TexelWalk(int32_t rowPitch, uint32_t u, uint32_t v, int32_t du, int32_t dv, intptr_t texelBytes)
      : pitch(rowPitch), bytesPerTexel(texelBytes) {
    at = static_cast<intptr_t>(v >> 16) * pitch + static_cast<intptr_t>(u >> 16) * bytesPerTexel;
    step = static_cast<intptr_t>(dv >> 16) * pitch + static_cast<intptr_t>(du >> 16) * bytesPerTexel;
    uFraction = u & 0xFFFF;
    vFraction = v & 0xFFFF;
    duFraction = static_cast<uint32_t>(du) & 0xFFFF;
    dvFraction = static_cast<uint32_t>(dv) & 0xFFFF;
  }
  void Step() {
    uFraction += duFraction;
    vFraction += dvFraction;
    at += step + static_cast<intptr_t>(uFraction >> 16) * bytesPerTexel +
          static_cast<intptr_t>(vFraction >> 16) * pitch;
    uFraction &= 0xFFFF;
    vFraction &= 0xFFFF;
  }
};

// Runs pixel() count times: the remainder first, then blocks of 16 unrolled.
template <class PixelFn>
inline void Unrolled16(int32_t count, PixelFn&& pixel) {
  for (int32_t r = count & 15; r > 0; --r) pixel();
  for (int32_t blocks = count >> 4; blocks > 0; --blocks) {
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) pixel();
  }
}

// Input: one row's span record (8-bit target). Output: the covered pixels that pass the depth
// test are written with their shaded (or table-blended) texel and their depth.
template <bool kKeyed, bool kTranslucent>
inline void AffineSpan8Kernel(const AffineSpanArgs& s) {
  int32_t x0 = s.x0, x1 = s.x1;
  if (x0 > x1) std::swap(x0, x1);
  if (x0 == x1) return;
  const uint32_t first = static_cast<uint32_t>(x0);
  uint32_t depth = s.depth + first * static_cast<uint32_t>(s.depthStep);
  uint32_t shade = s.shade[0] + first * static_cast<uint32_t>(s.shadeStep[0]);
  const uint32_t depthStep = static_cast<uint32_t>(s.depthStep);
  const uint32_t shadeStep = static_cast<uint32_t>(s.shadeStep[0]);
  TexelWalk walk(s.pitch, s.u + first * static_cast<uint32_t>(s.du),
                 s.v + first * static_cast<uint32_t>(s.dv), s.du, s.dv, 1);
  const uint8_t* texels = s.texels;
  const uint8_t* shades = shadeTable;
  const uint8_t* table = rasterState.translucencyTable;
  uint8_t* colour = s.colourRow + x0;
  uint16_t* z = s.depthRow + x0;
  Unrolled16(x1 - x0, [&]() {
    const uint32_t texel = texels[walk.at];
    const uint16_t d = static_cast<uint16_t>(depth >> 16);
    // Hidden or keyed pixels still step every value, so the pixels after them keep their levels.
    if ((!kKeyed || texel != 0) && d >= *z) {
      *z = d;
      if constexpr (kTranslucent) {
        *colour = table[texel * kPaletteSize + *colour];
      } else {
        *colour = shades[((shade >> 16) & kShadeLevelMask) * kPaletteSize + texel];
      }
    }
    ++colour;
    ++z;
    depth += depthStep;
    shade += shadeStep;
    walk.Step();
  });
}

inline uint32_t Read16(const uint8_t* at) { return *reinterpret_cast<const uint16_t*>(at); }
inline uint32_t Read32(const uint8_t* at) { return *reinterpret_cast<const uint32_t*>(at); }

// Texel coordinate of a perspective value pair in 16.16, modulo 2^32.
inline uint32_t PerspFixed(float numerator, float invZ) {
  return static_cast<uint32_t>(RoundToInt64(numerator * kFixedOne / invZ));
}

// Input: one row of a perspective triangle on an 8-bit target with a square power-of-two
// texture. Output: covered pixels passing the depth test, texture wrapped; u and v are exact at
// every 16th pixel and stepped linearly between.
template <int kSizeShift, bool kKeyed, bool kTranslucent>
inline void PerspSpan8Kernel(const PerspSpanArgs& s) {
  int32_t x0 = s.x0, x1 = s.x1;
  if (x0 > x1) std::swap(x0, x1);
  if (x0 == x1) return;
  constexpr uint32_t kMask = (1u << kSizeShift) - 1;
  const float fx0 = static_cast<float>(x0);
  const float iz0 = s.invZ + fx0 * s.dInvZ;
  const float uz0 = s.uz + fx0 * s.dUz;
  const float vz0 = s.vz + fx0 * s.dVz;
  uint32_t depth = static_cast<uint32_t>(RoundToInt64(iz0 * kDepthScale)) << 8;
  const uint32_t depthStep = static_cast<uint32_t>(RoundToInt64(s.dInvZ * kDepthScale) * 256);
  uint32_t shade = (static_cast<uint32_t>(s.shade) +
                    static_cast<uint32_t>(x0) * static_cast<uint32_t>(s.shadeStep)) >> 8;
  const uint32_t shadeStep = static_cast<uint32_t>((s.shadeStep + 128) >> 8);
  const uint8_t* shades = shadeTable;
  const uint8_t* table = rasterState.translucencyTable;
  const uint8_t* texels = s.texels;
  const intptr_t pitch = s.texPitch;
  uint8_t* colour = s.colourRow + x0;
  uint16_t* z = s.depthRow + x0;
  uint32_t u = PerspFixed(uz0, iz0), v = PerspFixed(vz0, iz0);
  const int32_t total = x1 - x0;
  int32_t done = 0;
  int32_t segment = ((total - 1) & (kSegment - 1)) + 1;
  while (done < total) {
    const float k = static_cast<float>(done + segment);
    const float izEnd = iz0 + k * s.dInvZ;
    const uint32_t uEnd = PerspFixed(uz0 + k * s.dUz, izEnd);
    const uint32_t vEnd = PerspFixed(vz0 + k * s.dVz, izEnd);
    const uint32_t du = static_cast<uint32_t>(static_cast<int32_t>(uEnd - u) / segment);
    const uint32_t dv = static_cast<uint32_t>(static_cast<int32_t>(vEnd - v) / segment);
#pragma GCC unroll 16
    for (int32_t i = 0; i < segment; ++i) {
      const uint32_t texel =
          texels[static_cast<intptr_t>((v >> 16) & kMask) * pitch + ((u >> 16) & kMask)];
      const uint16_t d = static_cast<uint16_t>(depth >> 16);
      if ((!kKeyed || texel != 0) && d >= *z) {
        *z = d;
        if constexpr (kTranslucent) {
          *colour = table[texel * kPaletteSize + *colour];
        } else {
          *colour = shades[((shade >> 8) & kShadeLevelMask) * kPaletteSize + texel];
        }
      }
      ++colour;
      ++z;
      depth += depthStep;
      shade += shadeStep;
      u += du;
      v += dv;
    }
    u = uEnd;
    v = vEnd;
    done += segment;
    segment = kSegment;
  }
}

enum class Persp16Kind { kShaded, kAlphaARGB, kAlpha4444 };

inline int32_t Wrap(int64_t value, int32_t size) {
  int64_t r = value % size;
  if (r < 0) r += size;
  return static_cast<int32_t>(r);
}

// Input: one row of a perspective triangle on a 16-bit 5-6-5 target, one division per pixel.
// Output: shaded texels (depth written) or alpha-blended texels (depth tested, not written).
template <Persp16Kind kKind>
inline void PerspSpan16Kernel(const PerspSpanArgs& s) {
  int32_t x0 = s.x0, x1 = s.x1;
  if (x0 > x1) std::swap(x0, x1);
  if (x0 == x1) return;
  if (s.texWidth < 1 || s.texHeight < 1) return;
  const float fx0 = static_cast<float>(x0);
  float iz = s.invZ + fx0 * s.dInvZ;
  float uz = s.uz + fx0 * s.dUz;
  float vz = s.vz + fx0 * s.dVz;
  uint32_t shade = static_cast<uint32_t>(s.shade) +
                   static_cast<uint32_t>(x0) * static_cast<uint32_t>(s.shadeStep);
  const uint32_t shadeStep = static_cast<uint32_t>(s.shadeStep);
  uint16_t* colour = reinterpret_cast<uint16_t*>(s.colourRow) + x0;
  uint16_t* z = s.depthRow + x0;
  for (int32_t x = x0; x < x1; ++x, ++colour, ++z) {
    const int64_t stored = RoundToInt64(iz * kDepthScale) + 128;
    const uint16_t d = static_cast<uint16_t>(static_cast<uint32_t>(stored << 8) >> 16);
    if (d >= *z) {
      const int32_t column = Wrap(RoundToInt64(uz / iz), s.texWidth);
      const int32_t row = Wrap(RoundToInt64(vz / iz), s.texHeight);
      const uint8_t* at = s.texels + static_cast<intptr_t>(row) * s.texPitch;
      // The shade in 8.8 (the colour byte x 256), held to its range.
      int32_t level = static_cast<int32_t>(shade) >> 8;
      level = level < 0 ? 0 : (level > 0xFFFF ? 0xFFFF : level);
      const uint32_t sh = static_cast<uint32_t>(level);
      if constexpr (kKind == Persp16Kind::kShaded) {
        const uint32_t t = Read16(at + column * 2);
        const uint32_t r = (((t >> 11) << 3) * sh) >> 16;
        const uint32_t g = ((((t >> 5) & 0x3F) << 2) * sh) >> 16;
        const uint32_t b = (((t & 0x1F) << 3) * sh) >> 16;
        *colour = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        *z = d;
      } else {
        uint32_t a, tr, tg, tb;
        if constexpr (kKind == Persp16Kind::kAlphaARGB) {
          const uint32_t t = Read32(at + column * 4);
          a = t >> 24;
          tr = (t >> 16) & 0xFF;
          tg = (t >> 8) & 0xFF;
          tb = t & 0xFF;
        } else {
          const uint32_t t = Read16(at + column * 2);
          a = ((t >> 12) & 0xF) * 16;
          tr = ((t >> 8) & 0xF) * 16;
          tg = ((t >> 4) & 0xF) * 16;
          tb = (t & 0xF) * 16;
        }
        // A transparent texel leaves the pixel as it is (the blend would darken it by 1/256).
        if (a != 0) {
          const uint32_t dst = *colour;
          const uint32_t dr = (dst >> 11) << 3, dg = ((dst >> 5) & 0x3F) << 2, db = (dst & 0x1F) << 3;
          const uint32_t r = (((tr * sh) >> 16) * a + dr * (255 - a)) / 256;
          const uint32_t g = (((tg * sh) >> 16) * a + dg * (255 - a)) / 256;
          const uint32_t b = (((tb * sh) >> 16) * a + db * (255 - a)) / 256;
          *colour = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        }
      }
    }
    iz += s.dInvZ;
    uz += s.dUz;
    vz += s.dVz;
    shade += shadeStep;
  }
}

}  // namespace

void AffineSpan8Opaque(const AffineSpanArgs& span) { AffineSpan8Kernel<false, false>(span); }
void AffineSpan8Translucent(const AffineSpanArgs& span) { AffineSpan8Kernel<false, true>(span); }
void AffineSpan8Keyed(const AffineSpanArgs& span) { AffineSpan8Kernel<true, false>(span); }
void AffineSpan8TranslucentKeyed(const AffineSpanArgs& span) {
  AffineSpan8Kernel<true, true>(span);
}

// Input: one row's span record (16-bit 5-6-5 target, 5-6-5 texels). Output: pixels strictly in
// front of the stored depth get the texel with each channel scaled by its own shade.
void AffineSpan16(const AffineSpanArgs& s) {
  int32_t x0 = s.x0, x1 = s.x1;
  if (x0 > x1) std::swap(x0, x1);
  if (x0 == x1) return;
  const uint32_t first = static_cast<uint32_t>(x0);
  uint32_t depth = s.depth + first * static_cast<uint32_t>(s.depthStep);
  uint32_t red = s.shade[0] + first * static_cast<uint32_t>(s.shadeStep[0]);
  uint32_t green = s.shade[1] + first * static_cast<uint32_t>(s.shadeStep[1]);
  uint32_t blue = s.shade[2] + first * static_cast<uint32_t>(s.shadeStep[2]);
  const uint32_t depthStep = static_cast<uint32_t>(s.depthStep);
  const uint32_t redStep = static_cast<uint32_t>(s.shadeStep[0]);
  const uint32_t greenStep = static_cast<uint32_t>(s.shadeStep[1]);
  const uint32_t blueStep = static_cast<uint32_t>(s.shadeStep[2]);
  TexelWalk walk(s.pitch, s.u + first * static_cast<uint32_t>(s.du),
                 s.v + first * static_cast<uint32_t>(s.dv), s.du, s.dv, 2);
  const uint8_t* texels = s.texels;
  uint16_t* colour = reinterpret_cast<uint16_t*>(s.colourRow) + x0;
  uint16_t* z = s.depthRow + x0;
  Unrolled16(x1 - x0, [&]() {
    const uint16_t d = static_cast<uint16_t>(depth >> 16);
    if (d > *z) {
      const uint32_t t = Read16(texels + walk.at);
      *z = d;
      // Shades above 255 x 65536 (set-up rounding) must not spill into the next channel.
      const uint32_t r = ((((t >> 11) & 0x1F) * (red & 0xFFFFFF)) >> 24) & 0x1F;
      const uint32_t g = (((t >> 5) & 0x3E) * (green & 0xFFFFFF) >> 24) & 0x3E;
      const uint32_t b = (((t & 0x1F) * (blue & 0xFFFFFF)) >> 24) & 0x1F;
      *colour = static_cast<uint16_t>((r << 11) | (g << 5) | b);
    }
    ++colour;
    ++z;
    depth += depthStep;
    red += redStep;
    green += greenStep;
    blue += blueStep;
    walk.Step();
  });
}

void PerspSpan8Tex64(const PerspSpanArgs& span) { PerspSpan8Kernel<6, false, false>(span); }
void PerspSpan8Tex64Keyed(const PerspSpanArgs& span) { PerspSpan8Kernel<6, true, false>(span); }
void PerspSpan8Tex64Translucent(const PerspSpanArgs& span) {
  PerspSpan8Kernel<6, false, true>(span);
}
void PerspSpan8Tex64TranslucentKeyed(const PerspSpanArgs& span) {
  PerspSpan8Kernel<6, true, true>(span);
}
void PerspSpan8Tex128(const PerspSpanArgs& span) { PerspSpan8Kernel<7, false, false>(span); }
void PerspSpan8Tex256(const PerspSpanArgs& span) { PerspSpan8Kernel<8, false, false>(span); }
void PerspSpan16(const PerspSpanArgs& span) { PerspSpan16Kernel<Persp16Kind::kShaded>(span); }
void PerspSpan16AlphaARGB(const PerspSpanArgs& span) {
  PerspSpan16Kernel<Persp16Kind::kAlphaARGB>(span);
}
void PerspSpan16Alpha4444(const PerspSpanArgs& span) {
  PerspSpan16Kernel<Persp16Kind::kAlpha4444>(span);
}

AffineSpanFunction SelectAffineSpan8(int32_t mode, const uint8_t* translucencyTable) {
  switch (mode) {
    case kBlendTranslucent:
      return translucencyTable != nullptr ? AffineSpan8Translucent : AffineSpan8Opaque;
    case kBlendColourKey:
    case kBlendAlpha:
      return AffineSpan8Keyed;
    case kBlendTranslucentKeyed:
      return translucencyTable != nullptr ? AffineSpan8TranslucentKeyed : AffineSpan8Keyed;
    default:
      return AffineSpan8Opaque;
  }
}

namespace {
constexpr int32_t kTex64 = 64, kTex128 = 128, kTex256 = 256;
}

PerspSpanFunction SelectPerspSpan(int32_t targetType, int32_t mode,
                                  const uint8_t* translucencyTable, const Image* texture) {
  if (texture == nullptr || texture->pixels == nullptr || texture->width < 1 ||
      texture->height < 1)
    return nullptr;
  if (targetType == IPF_8_I) {
    if (texture->bitsPerPixel != 8 || texture->width != texture->height) return nullptr;
    if (texture->width == kTex128) return PerspSpan8Tex128;
    if (texture->width == kTex256) return PerspSpan8Tex256;
    if (texture->width != kTex64) return nullptr;
    switch (mode) {
      case kBlendTranslucent:
        return translucencyTable != nullptr ? PerspSpan8Tex64Translucent : PerspSpan8Tex64;
      case kBlendColourKey:
      case kBlendAlpha:
        return PerspSpan8Tex64Keyed;
      case kBlendTranslucentKeyed:
        return translucencyTable != nullptr ? PerspSpan8Tex64TranslucentKeyed
                                            : PerspSpan8Tex64Keyed;
      default:
        return PerspSpan8Tex64;
    }
  }
  if (mode == kBlendAlpha && texture->pixelType == IPF_8888_ARGB) return PerspSpan16AlphaARGB;
  if (mode == kBlendAlpha && texture->pixelType == IPF_4444_ARGB) return PerspSpan16Alpha4444;
  // The shaded span reads two bytes per texel.
  if (texture->bitsPerPixel < 15) return nullptr;
  return PerspSpan16;
}
