// World span drawing: texture preparation with the lit-surface cache, mapping and depths.
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/soft/render_swiftmesh.h"
#include "render/soft/round_int.h"
#include "render/soft/texture_mappers.h"
#include "render/soft/world_surfaces.h"
#include "scene/light_map.h"
#include "scene/material.h"
#include "scene/model3d.h"

namespace {

// Finest and coarsest level a world surface is drawn at.
constexpr int32_t kMaxWorldMip = 4;
// Texel scales: a plain texture repeats every 256 coordinate units, a lit surface spans the
// light map's 0..32768.
constexpr float kPlainCoordScale = 1.0f / 256.0f;
constexpr float kLitCoordScale = 1.0f / 32768.0f;
// Depth-buffer terms are 1/z in 8.24; a depth pixel is bits 16..31 of those times 256.
constexpr float kDepthTermScale = 16777216.0f;
constexpr int64_t kDepthStepScale = 256;
constexpr int64_t kDepthMax = 0xFFFF;
constexpr float kDepthTermLimit = 4.0e18f;
// Spans ahead of the one being drawn whose surface record is fetched early.
constexpr int32_t kSurfaceLookahead = 4;
// Depth accumulators whose every value on a span lies below this fit 32 bits unsigned.
constexpr int64_t kDepthWordRange = int64_t{1} << 32;

using SpanFill = void (*)(uint8_t* address, int32_t n, uint32_t value);

// The mappers and fill of one colour buffer type.
struct SpanKit {
  SpanFill fill;
  SizedSpanMapper lit;
  int32_t bytesPerPixel;
  bool eightBit;
};

int64_t RoundDepthTerm(float v) { return RoundClamped64(v, kDepthTermLimit); }

// n depths from a 32-bit accumulator d stepping by step; the depth is d's top 16 bits.
void WriteDepthWords(uint16_t* out, int32_t n, uint32_t d, uint32_t step) {
  int32_t k = 0;
#if defined(__SSE2__)
  // Eight at a time: the accumulators are biased into the signed range so that a signed pack
  // keeps their top halves, and unbiased after.
  const __m128i bias32 = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
  const __m128i bias16 = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  __m128i low = _mm_setr_epi32(static_cast<int32_t>(d), static_cast<int32_t>(d + step),
                               static_cast<int32_t>(d + 2 * step),
                               static_cast<int32_t>(d + 3 * step));
  __m128i high = _mm_add_epi32(low, _mm_set1_epi32(static_cast<int32_t>(4 * step)));
  const __m128i step8 = _mm_set1_epi32(static_cast<int32_t>(8 * step));
  for (; k + 8 <= n; k += 8) {
    const __m128i a = _mm_srai_epi32(_mm_xor_si128(low, bias32), 16);
    const __m128i b = _mm_srai_epi32(_mm_xor_si128(high, bias32), 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                     _mm_xor_si128(_mm_packs_epi32(a, b), bias16));
    low = _mm_add_epi32(low, step8);
    high = _mm_add_epi32(high, step8);
  }
  d += static_cast<uint32_t>(k) * step;
#endif
  for (; k < n; ++k) {
    out[k] = static_cast<uint16_t>(d >> 16);
    d += step;
  }
}

// 65536 x 1/z along the span. A surface at the near plane (1/z = 1) would need 65536: the
// depth is held at the largest value the buffer holds instead of wrapping to "nothing drawn".
void WriteSpanDepths(uint16_t* depth, int32_t x, int32_t n, const float* g) {
  if (n <= 0) return;
  int64_t d = RoundDepthTerm(g[Surface::kDepth0] + static_cast<float>(x) * g[Surface::kDepthDx]) *
              kDepthStepScale;
  const int64_t step = RoundDepthTerm(g[Surface::kDepthDx]) * kDepthStepScale;
  // The accumulator is linear along the span: when its ends need no holding, no value does,
  // and every value fits 32 bits.
  const int64_t last = d + step * (n - 1);
  if (d >= 0 && d < kDepthWordRange && last >= 0 && last < kDepthWordRange) {
    WriteDepthWords(depth + x, n, static_cast<uint32_t>(d), static_cast<uint32_t>(step));
    return;
  }
  for (int32_t k = 0; k < n; ++k) {
    const int64_t value = d >> 16;
    depth[x + k] = static_cast<uint16_t>(value < 0 ? 0 : value > kDepthMax ? kDepthMax : value);
    d += step;
  }
}

// The plain mapper for a texture: the square repeating mappers only for textures that are
// exactly their size, the wrapping mapper for any other.
SizedSpanMapper PlainMapper(const WorldMapperSet& set, const SpanKit& kit, int32_t width,
                            int32_t height) {
  if (width == kSmallTextureSize && height == kSmallTextureSize) {
    return kit.eightBit ? set.plain8Small : set.plain16Small;
  }
  if (kit.eightBit && width == kLargeTextureSize && height == kLargeTextureSize) {
    return set.plain8Large;
  }
  return kit.eightBit ? set.plain8 : set.plain16;
}

// Builds or refreshes the lit surface of the surface's light map at mip, keeping the cache
// count; null when it cannot be built.
Image* PrepareLitSurface(RenderSwiftmesh* renderer, Surface* surface, int32_t mip) {
  LightMap* map = surface->lightMap;
  if (surface->flags & Surface::kRebuildLightMap) map->flags |= LightMap::kStale | LightMap::kAddDynamic;
  LightList* lights = &renderer->model->GetDynamicLights();
  if (map->surface != nullptr && map->surfaceMip == mip && (map->flags & LightMap::kStale) == 0) {
    return map->surface;
  }
  renderer->surfaceCacheUsed -= map->SurfaceBytes();
  map->BuildSurface(surface->material, mip, lights, &renderer->litSurfacePool);
  renderer->surfaceCacheUsed += map->SurfaceBytes();
  if (renderer->surfaceCacheUsed < 0) renderer->surfaceCacheUsed = 0;
  return map->surface;
}

// Input: a surface met for the first time this frame. Output: its texel image chosen (built
// when lit), its gradient block prepared, mipLevel / key / texels / pitch holding the image's
// width, height, pixels and row pitch (texels null when there is nothing to draw from).
void PrepareSurface(RenderSwiftmesh* renderer, Surface* surface, const SpanKit& kit) {
  surface->flags |= Surface::kPrepared;
  Material* material = surface->material;
  const int32_t imageCount = material != nullptr ? material->images.Count() : 0;
  int32_t mip = surface->mipLevel;
  if (mip > kMaxWorldMip) mip = kMaxWorldMip;
  if (mip > imageCount - 1) mip = imageCount - 1;
  if (mip < 0) mip = 0;
  Image* image = nullptr;
  if (imageCount > 0) {
    image = surface->lightMap != nullptr ? PrepareLitSurface(renderer, surface, mip)
                                         : material->images.ItemAt(mip);
  }
  const bool lit = (surface->flags & Surface::kPlainTexture) == 0;
  const float k = lit ? kLitCoordScale : kPlainCoordScale;
  const int32_t width = image != nullptr ? image->width : 1;
  const int32_t height = image != nullptr ? image->height : 1;
  ComputeSurfaceTextureGradients(surface, k * static_cast<float>(width - 1),
                                 k * static_cast<float>(height - 1));
  surface->mipLevel = width;
  surface->key = height;
  surface->texels = nullptr;
  surface->pitch = 0;
  // The mappers read texels of the colour buffer's size: an image with smaller pixels (not
  // converted to the buffer's type) would be read beyond its rows.
  if (image != nullptr && image->pixels != nullptr && width > 0 && height > 0 &&
      (image->bitsPerPixel + 7) / 8 >= kit.bytesPerPixel) {
    surface->texels = image->pixels;
    surface->pitch = image->stride;
  }
}

}  // namespace

void ComputeSurfaceTextureGradients(Surface* surface, float uScale, float vScale) {
  if (!(surface->flags & Surface::kDepthPlane)) ComputeSurfaceDepthGradients(surface);
  float* g = surface->gradients;
  const float dxC = g[Surface::kRefXC], dyC = g[Surface::kRefYC];
  const float dxB = g[Surface::kRefXB], dyB = g[Surface::kRefYB];
  const float duC = g[Surface::kRefUC], duB = g[Surface::kRefUB];
  const float dvC = g[Surface::kRefVC], dvB = g[Surface::kRefVB];
  const float uA = g[Surface::kRefUA], vA = g[Surface::kRefVA];
  const float h = g[Surface::kRefH];
  const float xA = g[Surface::kRefXA] - 0.5f;
  const float yA = g[Surface::kRefYA] - 0.5f;
  const float dsdx = uScale * h * (duB * dyC - duC * dyB);
  const float dsdy = uScale * h * (duC * dxB - duB * dxC);
  const float s0 = uScale * uA - dsdx * xA - dsdy * yA;
  const float dtdx = vScale * h * (dvB * dyC - dvC * dyB);
  const float dtdy = vScale * h * (dvC * dxB - dvB * dxC);
  const float t0 = vScale * vA - dtdx * xA - dtdy * yA;
  const float z0 = surface->depthPlane[0];
  const float dzdx = surface->depthPlane[1];
  const float dzdy = surface->depthPlane[2];
  g[Surface::kS0] = s0;
  g[Surface::kT0] = t0;
  g[Surface::kZ0] = z0;
  g[Surface::kDsDx] = dsdx;
  g[Surface::kDtDx] = dtdx;
  g[Surface::kDzDx] = dzdx;
  g[Surface::kDsDx16] = 16.0f * dsdx;
  g[Surface::kDtDx16] = 16.0f * dtdx;
  g[Surface::kDzDx16] = 16.0f * dzdx;
  g[Surface::kDsDy] = dsdy;
  g[Surface::kDtDy] = dtdy;
  g[Surface::kDzDy] = dzdy;
  g[Surface::kDepth0] = z0 * kDepthTermScale;
  g[Surface::kDepthDx] = dzdx * kDepthTermScale;
  g[Surface::kDepthDy] = dzdy * kDepthTermScale;
  g[Surface::kPlaneH] = h;
}

// Input: the frame's entered surfaces and edges. Output: every pixel of the viewport written
// once, in span order, from its surface's texels (background spans with the background
// pixel), and the world's depths in the depth buffer for the objects drawn after it. Returns
// how many viewport pixels were written, counted in raster order (the spans stop early only
// when the span buffer ran full).
int32_t DrawWorldSpans(RenderSwiftmesh* renderer) {
  if (renderer == nullptr || renderer->surfaces.count <= 0) return 0;
  Surface* background = &renderer->surfaces.data[0];
  background->key = Surface::kBackgroundKey;
  if (renderer->model != nullptr && renderer->model->GetBSPTree() != nullptr) {
    background->flags = 0;
  } else {
    // A 1/z plane of 0: any unsorted surface in front of it wins the depth comparison.
    background->flags = Surface::kUnsorted | Surface::kDepthPlane;
    background->depthPlane[0] = background->depthPlane[1] = background->depthPlane[2] = 0.0f;
  }

  const int32_t width = renderer->viewportWidth;
  const int32_t height = renderer->viewportHeight;
  const int32_t spanCount = ScanEdges(width, height, renderer->surfaces);

  Image& colour = renderer->colourBuffer;
  Image& depth = renderer->depthBuffer;
  const WorldMapperSet& mappers =
      renderer->worldMappers != nullptr ? *renderer->worldMappers : worldSpanMappers;
  SpanKit kit;
  if (colour.pixelType == IPF_8_I) {
    kit = {FillSpan8, mappers.lit8, 1, true};
  } else if (colour.pixelType == IPF_1555_ARGB || colour.pixelType == IPF_565_RGB) {
    kit = {FillSpan16, mappers.lit16, 2, false};
  } else {
    return 0;
  }
  // The buffers must hold the viewport (they follow the screen size, the viewport lies in it).
  const int32_t x0 = renderer->viewportX;
  const int32_t y0 = renderer->viewportY;
  if (x0 < 0 || y0 < 0 || width <= 0 || height <= 0 || x0 + width > colour.width ||
      y0 + height > colour.height || x0 + width > depth.width || y0 + height > depth.height ||
      depth.bitsPerPixel != 16) {
    return 0;
  }
  uint8_t* colourRow = colour.PixelAddress(x0, y0);
  uint8_t* depthRow = depth.PixelAddress(x0, y0);
  if (colourRow == nullptr || depthRow == nullptr) return 0;
  SpanTextureSize& textureSize = renderer->spanTexture;

  int32_t x = 0;
  int32_t line = 0;
  for (int32_t i = 0; i < spanCount && line < height; ++i) {
    const Span& span = edgeScanTables.spanBuffer[i];
    Surface* surface = span.surface;
    // Surfaces are met in screen order, not memory order: ask for a coming span's record
    // while this one is drawn.
    if (i + kSurfaceLookahead < spanCount) {
      __builtin_prefetch(edgeScanTables.spanBuffer[i + kSurfaceLookahead].surface);
    }
    int32_t n = span.length;
    if (n > width - x) n = width - x;  // spans of a line add up to its width
    uint8_t* pixel = colourRow + x * kit.bytesPerPixel;
    uint16_t* depths = reinterpret_cast<uint16_t*>(depthRow);

    if (surface->key == Surface::kBackgroundKey && surface == background) {
      kit.fill(pixel, n, renderer->backgroundPixel);
      if (n > 0) std::memset(depths + x, 0, static_cast<size_t>(n) * sizeof(uint16_t));
    } else {
      if (!(surface->flags & Surface::kPrepared)) PrepareSurface(renderer, surface, kit);
      float* g = surface->gradients;
      if (surface->lineStamp != line) {
        // Gradients follow the surface down the screen only when it is met again.
        const float d = static_cast<float>(line - surface->lineStamp);
        g[Surface::kS0] += d * g[Surface::kDsDy];
        g[Surface::kT0] += d * g[Surface::kDtDy];
        g[Surface::kZ0] += d * g[Surface::kDzDy];
        g[Surface::kDepth0] += d * g[Surface::kDepthDy];
        surface->lineStamp = line;
      }
      if (surface->texels != nullptr) {
        SetSpanTextureSize(textureSize, surface->mipLevel, surface->key);
        const SizedSpanMapper mapper =
            (surface->flags & Surface::kPlainTexture)
                ? PlainMapper(mappers, kit, surface->mipLevel, surface->key)
                : kit.lit;
        mapper(textureSize, x, n, pixel, surface->texels, g, surface->pitch);
      } else {
        // Nothing to draw from (no image, or one the buffer cannot read): the background
        // shows through, but the pixels are still written once and the depths kept.
        kit.fill(pixel, n, renderer->backgroundPixel);
      }
      WriteSpanDepths(depths, x, n, g);
    }

    if (x + n >= width) {
      ++line;
      colourRow += colour.stride;
      depthRow += depth.stride;
      x = 0;
    } else {
      x += n;
    }
  }
  return line * width + x;
}
