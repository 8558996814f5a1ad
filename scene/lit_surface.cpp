// Lit surfaces of the software renderer: a face's texture multiplied by its light map, the span
// blenders that do it in fixed point, the dynamic relighting pass and the 8-bit shade table.
#include <cmath>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/image.h"
#include "core/palette.h"
#include "scene/light.h"
#include "scene/light_map.h"
#include "scene/lit_surface_pool.h"
#include "scene/material.h"

namespace {

// Light values in the blenders carry 8 fractional bits: a texel value times the vertical weights
// e + f = kOne.
constexpr int32_t kWeightBits = 8;
// A texel spans 2^k surface pixels per side; the weights need k <= kWeightBits.
constexpr int32_t kMaxTexelShift = kWeightBits;
// Largest texel size, as a power of two of texture pixels, that a surface is made for.
constexpr int32_t kMaxTexelSizeShift = 30;
// 8-bit surfaces: a light value (texel x 256) to a shade-table row.
constexpr int32_t kShadeRowShift = 11;
static_assert(Palette::kColourCount == 1 << 8, "a shade-table row is 256 entries");
constexpr int32_t kShadeRows = Palette::kFadeSteps;
constexpr int32_t kShadeColumns = Palette::kColourCount;
// 16-bit surfaces: a light value to a multiplier 0..63 applied to each field, then >> 6.
constexpr int32_t kLevelDivisor = 1024;
constexpr int32_t kLevelBits = 6;
constexpr int32_t kMaxLevel = (1 << kLevelBits) - 1;

constexpr uint32_t kBlack = 0xFF000000u;
constexpr int32_t kChannelMax = 255;

// Red, green and blue fields of the 16-bit surface types.
struct Fields {
  uint32_t red, green, blue;
};
constexpr Fields kFields565 = {0xF800u, 0x07E0u, 0x001Fu};
constexpr Fields kFields1555 = {0x7C00u, 0x03E0u, 0x001Fu};

uint8_t shadeStorage[kShadeRows * kShadeColumns];

// The dynamic pass writes relit texels here; one buffer serves every map and grows when a map
// holds more texel bytes than it has.
std::unique_ptr<uint8_t[]> dynamicScratch;
size_t dynamicScratchBytes = 0;

uint8_t* DynamicScratch(size_t bytes) {
  if (bytes > dynamicScratchBytes || dynamicScratch == nullptr) {
    size_t size = dynamicScratchBytes > 0 ? dynamicScratchBytes
                                          : static_cast<size_t>(LightMap::kDynamicScratchBytes);
    while (size < bytes) size *= 2;
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[size]);
    if (grown == nullptr) return nullptr;
    dynamicScratch = std::move(grown);
    dynamicScratchBytes = size;
  }
  return dynamicScratch.get();
}

uint32_t ReadWord(const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8); }
void WriteWord(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w & 0xFFu);
  p[1] = static_cast<uint8_t>((w >> 8) & 0xFFu);
}

int32_t ClampChannel(int32_t v) { return v < 0 ? 0 : (v > kChannelMax ? kChannelMax : v); }

// Truncation towards zero, held inside the channel range (NaN gives 0).
int32_t TruncChannel(float x) {
  if (!(x > 0.0f)) return 0;
  if (x >= static_cast<float>(kChannelMax)) return kChannelMax;
  return static_cast<int32_t>(x);
}

// trunc(size x phase), or 0 when that lies outside 0 .. size - 1 (or is not a number).
int32_t StartIndex(int32_t size, float phase) {
  const float at = static_cast<float>(size) * phase;
  if (!(at >= 0.0f && at < static_cast<float>(size))) return 0;
  const int32_t index = static_cast<int32_t>(at);
  return index < size ? index : size - 1;
}

// One surface row's worth of blending. Input: the light-map row and the row below it, the
// vertical weights, the texture row with its start column, and n output pixels. Output: n lit
// pixels.
struct Span {
  const uint8_t* row;       // light-map row M
  const uint8_t* below;     // light-map row M', one map row further
  int32_t e, f;             // weights of M and M' (e + f = kOne)
  int32_t k;                // log2 of the surface pixels per texel
  int32_t w;                // surface pixels per texel
  int32_t columns;          // texels in a map row
  const uint8_t* texture;   // the texture row
  int32_t textureWidth;
  int32_t textureStart;     // first texture column used
  uint8_t* out;
  int32_t count;            // pixels in the surface row
};

// Runs the interpolation of N light channels along a span, texel column by texel column.
// fetch (j, v) gives channel values f·M'[j] + e·M[j] of map column j; emit (i, t, n, g, h)
// writes output pixels i .. i + n - 1 from texture pixels t .. t + n - 1 (no wrap between)
// with the light g + p·h at pixel i + p. Each column steps from the light reached so far
// towards the next column's value; no column beyond the map's last is read.
template <int N, class Fetch, class Emit>
void BlendSpan(const Span& s, Fetch fetch, Emit emit) {
  int32_t g[N], h[N] = {}, v[N];
  fetch(0, g);
  int32_t t = s.textureStart;
  for (int32_t i = 0, j = 0; i < s.count; ++j) {
    if (j + 1 < s.columns) {
      fetch(j + 1, v);
      for (int c = 0; c < N; ++c) h[c] = (v[c] - g[c]) >> s.k;
    }
    int32_t left = s.w < s.count - i ? s.w : s.count - i;
    while (left > 0) {
      const int32_t n = left < s.textureWidth - t ? left : s.textureWidth - t;
      emit(i, t, n, g, h);
      for (int c = 0; c < N; ++c) g[c] += n * h[c];
      i += n;
      left -= n;
      t += n;
      if (t == s.textureWidth) t = 0;
    }
  }
}

// Light values of a map read as bytes (8-bit maps; 8-bit surfaces read either format so).
auto ByteFetch(const Span& s) {
  return [&s](int32_t j, int32_t* v) { v[0] = s.f * s.below[j] + s.e * s.row[j]; };
}

// The three channels of an RGB565 map.
auto RGBFetch(const Span& s) {
  return [&s](int32_t j, int32_t* v) {
    const uint32_t m = ReadWord(s.row + 2 * j);
    const uint32_t n = ReadWord(s.below + 2 * j);
    v[0] = s.f * static_cast<int32_t>((n >> 8) & 0xF8u) +
           s.e * static_cast<int32_t>((m >> 8) & 0xF8u);
    v[1] = s.f * static_cast<int32_t>((n >> 3) & 0xFCu) +
           s.e * static_cast<int32_t>((m >> 3) & 0xFCu);
    v[2] = s.f * static_cast<int32_t>((n & 0x1Fu) << 3) +
           s.e * static_cast<int32_t>((m & 0x1Fu) << 3);
  };
}

// A light value to a 16-bit field multiplier 0..63.
int32_t LevelOf(int32_t g) {
  const int32_t m = g / kLevelDivisor;
  return m < 0 ? 0 : (m > kMaxLevel ? kMaxLevel : m);
}

uint32_t ScaleField(uint32_t pixel, uint32_t field, int32_t m) {
  return (((pixel & field) * static_cast<uint32_t>(m)) >> kLevelBits) & field;
}

const uint16_t* Texture16(const Span& s) { return reinterpret_cast<const uint16_t*>(s.texture); }
uint16_t* Out16(const Span& s) { return reinterpret_cast<uint16_t*>(s.out); }

#if defined(__SSE2__)
// The lights of eight pixels p .. p + 7 (light + (0..7) x step) in two vectors of four, stepped
// eight pixels at a time.
struct EightLights {
  __m128i low, high, eight;
  EightLights(int32_t light, int32_t step)
      : low(_mm_add_epi32(_mm_set1_epi32(light), _mm_set_epi32(3 * step, 2 * step, step, 0))),
        high(_mm_add_epi32(low, _mm_set1_epi32(4 * step))),
        eight(_mm_set1_epi32(8 * step)) {}
  void Next() {
    low = _mm_add_epi32(low, eight);
    high = _mm_add_epi32(high, eight);
  }
};
#endif

// 8-bit surface: one shade-table lookup per pixel.
void BlendIndexed(const Span& s) {
  const uint8_t* shade = shadeTable;
  BlendSpan<1>(s, ByteFetch(s),
               [&](int32_t i, int32_t t, int32_t n, const int32_t* g, const int32_t* h) {
    const uint8_t* texture = s.texture + t;
    uint8_t* out = s.out + i;
    int32_t light = g[0];
    int32_t p = 0;
#if defined(__SSE2__)
    // Eight table positions (shade row x 256 + texel) at a time in 16-bit lanes, then eight
    // lookups; the lights of pixels p .. p + 7 are light + (0..7) x h.
    if (n >= 8) {
      EightLights lights(light, h[0]);
      const __m128i zero = _mm_setzero_si128();
      const __m128i top = _mm_set1_epi16(kShadeRows - 1);
      for (; p + 8 <= n; p += 8) {
        __m128i row = _mm_packs_epi32(_mm_srai_epi32(lights.low, kShadeRowShift),
                                      _mm_srai_epi32(lights.high, kShadeRowShift));
        row = _mm_min_epi16(_mm_max_epi16(row, zero), top);
        const __m128i x =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(texture + p)), zero);
        const __m128i at = _mm_or_si128(_mm_slli_epi16(row, 8), x);
        out[p] = shade[_mm_extract_epi16(at, 0)];
        out[p + 1] = shade[_mm_extract_epi16(at, 1)];
        out[p + 2] = shade[_mm_extract_epi16(at, 2)];
        out[p + 3] = shade[_mm_extract_epi16(at, 3)];
        out[p + 4] = shade[_mm_extract_epi16(at, 4)];
        out[p + 5] = shade[_mm_extract_epi16(at, 5)];
        out[p + 6] = shade[_mm_extract_epi16(at, 6)];
        out[p + 7] = shade[_mm_extract_epi16(at, 7)];
        lights.Next();
      }
      light += p * h[0];
    }
#endif
    for (; p < n; ++p, light += h[0]) {
      int32_t row = light >> kShadeRowShift;
      row = row < 0 ? 0 : (row >= kShadeRows ? kShadeRows - 1 : row);
      out[p] = shade[row * kShadeColumns + texture[p]];
    }
  });
}

// The 16-bit fields by the position of red: 11 for 5-6-5, 10 for 1-5-5-5.
template <int kRedShift>
const Fields& FieldsFor() {
  static_assert(kRedShift == 11 || kRedShift == 10, "5-6-5 or 1-5-5-5");
  return kRedShift == 11 ? kFields565 : kFields1555;
}

uint16_t LitPixel16(uint32_t x, const Fields& fields, int32_t red, int32_t green, int32_t blue) {
  return static_cast<uint16_t>(ScaleField(x, fields.red, red) | ScaleField(x, fields.green, green) |
                               ScaleField(x, fields.blue, blue));
}

#if defined(__SSE2__)
// Eight pixels of a 16-bit surface lit by one level each (0..63 in 16-bit lanes). A field
// (x & mask) x m >> 6, masked back, is the same as ((x >> shift) & (mask >> shift)) x m >> 6
// put back at shift: every product fits in 16 bits (at most 63 x 63).
template <int kRedShift>
__m128i LitPixels16(__m128i x, __m128i m) {
  const Fields& fields = FieldsFor<kRedShift>();
  const __m128i five = _mm_set1_epi16(0x1F);
  const __m128i red = _mm_and_si128(_mm_srli_epi16(x, kRedShift),
                                    _mm_set1_epi16(static_cast<int16_t>(fields.red >> kRedShift)));
  const __m128i green = _mm_and_si128(
      _mm_srli_epi16(x, 5), _mm_set1_epi16(static_cast<int16_t>(fields.green >> 5)));
  const __m128i blue = _mm_and_si128(x, five);
  const __m128i r =
      _mm_slli_epi16(_mm_srli_epi16(_mm_mullo_epi16(red, m), kLevelBits), kRedShift);
  const __m128i gr = _mm_slli_epi16(_mm_srli_epi16(_mm_mullo_epi16(green, m), kLevelBits), 5);
  const __m128i b = _mm_srli_epi16(_mm_mullo_epi16(blue, m), kLevelBits);
  return _mm_or_si128(_mm_or_si128(r, gr), b);
}

// LevelOf for four light values: the quotient by 1024 rounded towards zero, then held in
// 0..63 (by the caller, after packing to 16 bits, which saturation does not change).
__m128i LevelQuotients(__m128i g) {
  const __m128i bias = _mm_and_si128(_mm_srai_epi32(g, 31), _mm_set1_epi32(kLevelDivisor - 1));
  return _mm_srai_epi32(_mm_add_epi32(g, bias), 10);
}
static_assert(kLevelDivisor == 1 << 10, "the level is a shift by 10");
#endif

// 16-bit surface with an 8-bit map: one multiplier for the three fields.
template <int kRedShift>
void BlendGrey16(const Span& s) {
  const Fields& fields = FieldsFor<kRedShift>();
  BlendSpan<1>(s, ByteFetch(s),
               [&](int32_t i, int32_t t, int32_t n, const int32_t* g, const int32_t* h) {
    const uint16_t* texture = Texture16(s) + t;
    uint16_t* out = Out16(s) + i;
    int32_t light = g[0];
    int32_t p = 0;
#if defined(__SSE2__)
    // Eight pixels at a time: the lights of pixels p .. p + 7 are light + (0..7) x h.
    if (n >= 8) {
      EightLights lights(light, h[0]);
      const __m128i zero = _mm_setzero_si128();
      const __m128i top = _mm_set1_epi16(kMaxLevel);
      for (; p + 8 <= n; p += 8) {
        __m128i m = _mm_packs_epi32(LevelQuotients(lights.low), LevelQuotients(lights.high));
        m = _mm_min_epi16(_mm_max_epi16(m, zero), top);
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(texture + p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + p), LitPixels16<kRedShift>(x, m));
        lights.Next();
      }
      light += p * h[0];
    }
#endif
    for (; p < n; ++p, light += h[0]) {
      const int32_t m = LevelOf(light);
      out[p] = LitPixel16(texture[p], fields, m, m, m);
    }
  });
}

// 16-bit surface with an RGB565 map: each channel scales its own field.
void BlendRGB16(const Span& s, const Fields& fields) {
  BlendSpan<3>(s, RGBFetch(s),
               [&](int32_t i, int32_t t, int32_t n, const int32_t* g, const int32_t* h) {
    const uint16_t* texture = Texture16(s) + t;
    uint16_t* out = Out16(s) + i;
    int32_t r = g[0], gr = g[1], b = g[2];
    for (int32_t p = 0; p < n; ++p, r += h[0], gr += h[1], b += h[2]) {
      out[p] = LitPixel16(texture[p], fields, LevelOf(r), LevelOf(gr), LevelOf(b));
    }
  });
}

void Blend565Grey(const Span& s) { BlendGrey16<11>(s); }
void Blend1555Grey(const Span& s) { BlendGrey16<10>(s); }
void Blend565RGB(const Span& s) { BlendRGB16(s, kFields565); }
void Blend1555RGB(const Span& s) { BlendRGB16(s, kFields1555); }

using Blender = void (*)(const Span&);

// The blender for a surface pixel type and map format; null for a pixel type without one.
Blender BlenderFor(int32_t pixelType, int32_t format) {
  const bool rgb = format == LightMap::kFormatRGB565;
  switch (pixelType) {
    case IPF_8_I:
      return &BlendIndexed;
    case IPF_565_RGB:
      return rgb ? &Blend565RGB : &Blend565Grey;
    case IPF_1555_ARGB:
      return rgb ? &Blend1555RGB : &Blend1555Grey;
    default:
      return nullptr;
  }
}

}  // namespace

uint8_t* shadeTable = nullptr;

int BuildShadeTable(int force) {
  if (shadeTable != nullptr && force == 0) return 1;
  if (defaultPalette == nullptr) return 0;
  const int result = defaultPalette->FadeTable(shadeStorage, kBlack);
  shadeTable = shadeStorage;
  return result;
}

uint32_t LightMap::UnpackRGB565(uint32_t texel) {
  int32_t r = 0, g = 0, b = 0;
  UnpackRGB565(texel, r, g, b);
  return 0xFF000000u | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
         static_cast<uint32_t>(b);
}

int LightMap::BuildSurface(Material* material, int32_t mip, LightList* lights,
                           LitSurfacePool* pool) {
  // Images the map lets go of serve later surfaces when there is a pool.
  auto discard = [pool](Image*& image) {
    if (pool != nullptr) {
      pool->Give(image);
    } else {
      delete image;
    }
    image = nullptr;
  };
  auto dropKept = [&]() {
    for (Image*& kept : keptSurfaces) discard(kept);
  };
  auto dropSurface = [&]() {
    discard(surface);
    dropKept();
    surfaceMip = 0;
    flags &= ~kSurfaceBuilt;
  };
  if (material == nullptr) {
    dropSurface();
    return 1;
  }

  // What the surface is made from, checked before anything is touched.
  Image* first = material->images.ItemAt(0);
  const int32_t shift = material->lightMapShift;
  const int32_t k = shift < 0 || shift > kMaxTexelSizeShift - kShiftBase ? -1
                                                                         : shift + kShiftBase - mip;
  if (first == nullptr || mip < 0 || k < 0 || k > kMaxTexelShift || !HasTexels() || width < 2 ||
      height < 2) {
    dropSurface();
    return 0;
  }
  const int32_t type = first->pixelType;
  const Blender blend = BlenderFor(type, format);
  Image* texture = material->images.ItemAt(mip);
  if (blend == nullptr || texture == nullptr || texture->pixelType != type ||
      texture->firstRow == nullptr || texture->width < 1 || texture->height < 1 ||
      (type == IPF_8_I && BuildShadeTable(0) == 0)) {
    dropSurface();
    return 0;
  }

  // 1. Size: (width - 1) texels of 2^k pixels per side, at this mip level.
  const int32_t w = 1 << k;
  const int64_t texelPixels = int64_t{16} << shift;
  const int64_t mipRound = (int64_t{1} << mip) - 1;
  const int64_t surfaceWidth = ((int64_t{width} - 1) * texelPixels + mipRound) >> mip;
  const int64_t surfaceHeight = ((int64_t{height} - 1) * texelPixels + mipRound) >> mip;
  if (surfaceWidth > INT32_MAX || surfaceHeight > INT32_MAX) {
    dropSurface();
    return 0;
  }
  // Another mip level: the surface's pixels are kept for their own level, and those kept for
  // this level, if any, come back into the same image; resized, none of them serves any more.
  bool otherLevel = mip != surfaceMip;
  if ((flags & kResized) != 0) {
    dropKept();
  } else if (surface != nullptr && otherLevel && mip < kKeptMipLevels && surfaceMip >= 0 &&
             surfaceMip < kKeptMipLevels) {
    Image* keeper = keptSurfaces[mip];
    keptSurfaces[mip] = nullptr;
    if (keeper != nullptr) {
      Image held;
      held.TakeFrom(*surface);
      surface->TakeFrom(*keeper);
      keeper->TakeFrom(held);
      otherLevel = false;
    } else {
      keeper = pool != nullptr ? pool->TakeEmpty() : new (std::nothrow) Image();
      if (keeper != nullptr) keeper->TakeFrom(*surface);
    }
    discard(keptSurfaces[surfaceMip]);
    keptSurfaces[surfaceMip] = keeper;
  }
  // A surface of another size or type than the blenders will write is made again too.
  if (surface == nullptr || otherLevel || (flags & kResized) != 0 ||
      surface->width != surfaceWidth || surface->height != surfaceHeight ||
      surface->pixelType != type || surface->firstRow == nullptr) {
    const int32_t madeWidth = static_cast<int32_t>(surfaceWidth);
    const int32_t madeHeight = static_cast<int32_t>(surfaceHeight);
    Palette* palette = type == IPF_8_I ? first->palette : nullptr;
    // A pooled image comes with old pixels: the blenders below write every one of them.
    Image* made = pool != nullptr
                      ? pool->Take(madeWidth, madeHeight, type, palette)
                      : new (std::nothrow) Image(madeWidth, madeHeight, type, palette);
    if (made == nullptr || made->firstRow == nullptr) {
      delete made;
      dropSurface();
      return 0;
    }
    if (surface != nullptr) {
      // The surface object stays; its old pixels (if any) leave in made's object.
      Image held;
      held.TakeFrom(*surface);
      surface->TakeFrom(*made);
      made->TakeFrom(held);
      discard(made);
    } else {
      surface = made;
    }
    flags &= ~kResized;
  }

  // 2.
  surfaceMip = mip;
  flags |= kSurfaceBuilt;

  // 3. The dynamic pass relights every texel into the scratch buffer, which then stands in for
  // the stored texels.
  const int32_t bpt = BytesPerTexel();
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bpt);
  const uint8_t* source = texels.data;
  if ((flags & kAddDynamic) != 0) {
    flags &= ~kAddDynamic;
    uint8_t* scratch = DynamicScratch(rowBytes * static_cast<size_t>(height));
    if (scratch != nullptr) {
      Vec normal = vStep;
      normal.Cross(uStep);
      const float length = normal.Length();
      if (length > 0.0f) normal.Scale(1.0f / length);
      for (int32_t row = 0; row < height; ++row) {
        for (int32_t col = 0; col < width; ++col) {
          const size_t at = static_cast<size_t>(row) * rowBytes + static_cast<size_t>(col) * bpt;
          const float fc = static_cast<float>(col);
          const float fr = static_cast<float>(row);
          const Vec p(origin.x + fc * uStep.x + fr * vStep.x,
                      origin.y + fc * uStep.y + fr * vStep.y,
                      origin.z + fc * uStep.z + fr * vStep.z);
          if (bpt == 1) {
            const float add = 255.0f * LightList::DynamicIntensityAt(lights, p, normal);
            const int32_t value = static_cast<int32_t>(std::lround(add)) + texels.data[at];
            scratch[at] = static_cast<uint8_t>(ClampChannel(value));
          } else {
            Vec add;
            LightList::DynamicColorAt(lights, p, normal, add);
            int32_t r = 0, g = 0, b = 0;
            UnpackRGB565(ReadWord(texels.data + at), r, g, b);
            WriteWord(scratch + at, PackRGB565(ClampChannel(r + TruncChannel(add.x)),
                                               ClampChannel(g + TruncChannel(add.y)),
                                               ClampChannel(b + TruncChannel(add.z))));
          }
        }
      }
      source = scratch;
    }
  } else {
    flags &= ~(kStale | kAddDynamic);
  }

  // Static path: each surface row blends one texture row with the light between two map rows.
  const int32_t textureWidth = texture->width;
  const int32_t textureHeight = texture->height;
  const int32_t startColumn = StartIndex(textureWidth, uPhase);
  int32_t textureRow = StartIndex(textureHeight, vPhase);

  Span span{};
  span.k = k;
  span.w = w;
  span.columns = width;
  span.textureWidth = textureWidth;
  span.textureStart = startColumn;
  span.count = surface->width;
  const int32_t weightShift = kWeightBits - k;
  for (int32_t y = 0; y < surface->height; ++y) {
    const int32_t mapRow = y >> k;
    const int32_t left = w - (y & (w - 1));  // surface rows left for this map row, w .. 1
    span.row = source + static_cast<size_t>(mapRow) * rowBytes;
    span.below = span.row + rowBytes;
    span.e = left << weightShift;
    span.f = (w - left) << weightShift;
    span.texture = texture->firstRow + static_cast<size_t>(textureRow) * texture->stride;
    span.out = surface->firstRow + static_cast<size_t>(y) * surface->stride;
    blend(span);
    if (++textureRow == textureHeight) textureRow = 0;
  }
  return 1;
}
