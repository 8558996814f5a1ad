// Fog and tint: the software renderer's fog tables and tint remap, and the two whole-viewport
// passes that end a frame.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/palette.h"
#include "render/soft/render_swiftmesh.h"

namespace {

// One level-table entry covers this many depth-buffer values (65536 / 1024).
constexpr int32_t kFogLevelShift = 6;
constexpr int32_t kFogLevelEntries = 1024;
// The last fade row: the palette entry itself.
constexpr int32_t kFogClearLevel = Palette::kFadeSteps - 1;
// 16-bit depth scales of the fog distances (the end truncates from 65536, the start from just
// below it, as the depth buffer's own clear does).
constexpr float kFogEndScale = 65536.0f;
constexpr float kFogStartScale = 65535.99f;
// The 16-bit depths are kept below this: a fog distance at or inside the near plane (or 0,
// which divides by zero) must not reach an integer conversion out of range.
constexpr float kFogDepthLimit = 16777216.0f;
// Blend weight of a fully fogged 16-bit pixel.
constexpr int32_t kFogFull = 255;

// The fog state of the program: one renderer draws at a time.
struct FogTables {
  uint8_t fade[Palette::kFadeSteps * Palette::kColourCount];  // level x 256 + palette index
  uint32_t fadeColour;       // the colour fade was built for
  uint8_t level[kFogLevelEntries];  // fade level per 64 depth values
  int32_t fogEnd16;          // depth-buffer value at the fog's end distance
  int32_t fogStart16;        // depth-buffer value at the fog's start distance
};
FogTables fogTables;

// trunc (near / distance x scale), kept inside 0 .. kFogDepthLimit (NaN gives 0).
int32_t FogDepth(float nearValue, float distance, float scale) {
  const float q = nearValue / distance * scale;
  if (!(q > 0.0f)) return 0;
  if (q >= kFogDepthLimit) return static_cast<int32_t>(kFogDepthLimit);
  return static_cast<int32_t>(q);
}

// trunc (channel x factor) kept to a byte: factors above 1 saturate, negative ones give 0.
uint32_t ScaleChannel(uint32_t channel, float factor) {
  const float q = static_cast<float>(channel) * factor;
  if (!(q > 0.0f)) return 0;
  if (q >= 255.0f) return 255;
  return static_cast<uint32_t>(q);
}

// The rows and columns of the viewport that both buffers hold.
struct PassArea {
  int32_t x0, y0, x1, y1;
};
PassArea ViewportArea(RenderSwiftmesh* r, bool withDepth) {
  PassArea a{r->viewportX, r->viewportY, r->viewportX + r->viewportWidth,
             r->viewportY + r->viewportHeight};
  if (a.x0 < 0) a.x0 = 0;
  if (a.y0 < 0) a.y0 = 0;
  int32_t w = r->colourBuffer.width, h = r->colourBuffer.height;
  if (withDepth) {
    if (r->depthBuffer.width < w) w = r->depthBuffer.width;
    if (r->depthBuffer.height < h) h = r->depthBuffer.height;
  }
  if (a.x1 > w) a.x1 = w;
  if (a.y1 > h) a.y1 = h;
  if (r->colourBuffer.firstRow == nullptr || (withDepth && r->depthBuffer.firstRow == nullptr)) {
    a.x1 = a.x0;
  }
  return a;
}

// Fogs the 8-bit viewport through the level and fade tables.
void ApplyFog8(RenderSwiftmesh* r, const PassArea& a) {
  for (int32_t y = a.y0; y < a.y1; ++y) {
    uint8_t* p = r->colourBuffer.firstRow + int64_t{y} * r->colourBuffer.stride;
    const uint16_t* d = reinterpret_cast<const uint16_t*>(r->depthBuffer.firstRow +
                                                          int64_t{y} * r->depthBuffer.stride);
    for (int32_t x = a.x0; x < a.x1; ++x) {
      const int32_t level = fogTables.level[d[x] >> kFogLevelShift];
      p[x] = fogTables.fade[p[x] + level * Palette::kColourCount];
    }
  }
}

// Fogs the 5-6-5 viewport directly: pixels beyond the fog start move toward the fog colour.
void ApplyFog565(RenderSwiftmesh* r, const PassArea& a) {
  const int32_t start = fogTables.fogStart16;
  const int32_t range = start - fogTables.fogEnd16;
  const uint32_t colour = r->fogColour;
  const int32_t fogR = (colour >> 16) & 0xFF, fogG = (colour >> 8) & 0xFF, fogB = colour & 0xFF;
  for (int32_t y = a.y0; y < a.y1; ++y) {
    uint16_t* p = reinterpret_cast<uint16_t*>(r->colourBuffer.firstRow +
                                              int64_t{y} * r->colourBuffer.stride);
    const uint16_t* d = reinterpret_cast<const uint16_t*>(r->depthBuffer.firstRow +
                                                          int64_t{y} * r->depthBuffer.stride);
    for (int32_t x = a.x0; x < a.x1; ++x) {
      const int32_t depth = d[x];
      if (depth >= start) continue;  // at or nearer than the fog start
      // A start and end on the same depth (or reversed) has no ramp: everything beyond the
      // start is fully fogged rather than divided by zero.
      int64_t m = kFogFull;
      if (range > 0) {
        m = (int64_t{start - depth} << 8) / range;
        if (m > kFogFull) m = kFogFull;
      }
      const int32_t mi = static_cast<int32_t>(m);
      const uint32_t c = p[x];
      const int32_t r8 = static_cast<int32_t>((c >> 11) & 0x1F) * 8;
      const int32_t g8 = static_cast<int32_t>((c >> 5) & 0x3F) * 4;
      const int32_t b8 = static_cast<int32_t>(c & 0x1F) * 8;
      const int32_t nr = (fogR * mi + r8 * (kFogFull - mi)) / 256;
      const int32_t ng = (fogG * mi + g8 * (kFogFull - mi)) / 256;
      const int32_t nb = (fogB * mi + b8 * (kFogFull - mi)) / 256;
      p[x] = static_cast<uint16_t>(((nr >> 3) << 11) | ((ng >> 2) << 5) | (nb >> 3));
    }
  }
}

}  // namespace

int RenderSwiftmesh::SetupFog(int on, float start, float end, uint32_t colour) {
  const float nearValue = camera.near;
  fogTables.fogEnd16 = FogDepth(nearValue, end, kFogEndScale);
  fogTables.fogStart16 = FogDepth(nearValue, start, kFogStartScale);

  if (fogTableBuilt == 0 || colour != fogTables.fadeColour) {
    if (defaultPalette != nullptr) {
      defaultPalette->FadeTable(fogTables.fade, colour);
      fogTables.fadeColour = colour;
      fogTableBuilt = 1;
    }
  }

  if (colourBuffer.pixelType == IPF_8_I && on == 1) {
    // Entries at or beyond the end are fully fogged, entries from the start on are clear;
    // the ramp between them spans at least the 31 levels. Both bounds are kept to the table:
    // a fog end at or inside the near plane would otherwise run past it.
    int32_t e = fogTables.fogEnd16 >> kFogLevelShift;
    int32_t l = fogTables.fogStart16 >> kFogLevelShift;
    if (l < e + kFogClearLevel) l = e + kFogClearLevel;
    const int32_t eStop = e < kFogLevelEntries ? e : kFogLevelEntries;
    const int32_t lStop = l < kFogLevelEntries ? l : kFogLevelEntries;
    int32_t i = 0;
    for (; i < eStop; ++i) fogTables.level[i] = 0;
    for (; i < lStop; ++i) {
      fogTables.level[i] = static_cast<uint8_t>((kFogClearLevel * i - kFogClearLevel * e) / (l - e));
    }
    for (; i < kFogLevelEntries; ++i) fogTables.level[i] = kFogClearLevel;
  }
  return 1;
}

void ApplyFog(RenderSwiftmesh* renderer) {
  if (renderer == nullptr || !renderer->IsFogOn() || renderer->lineMode != 0) return;
  const PassArea a = ViewportArea(renderer, true);
  if (a.x1 <= a.x0 || a.y1 <= a.y0) return;
  if (renderer->colourBuffer.pixelType == IPF_8_I) {
    if (renderer->fogTableBuilt != 0) ApplyFog8(renderer, a);
  } else if (renderer->colourBuffer.pixelType == IPF_565_RGB) {
    ApplyFog565(renderer, a);
  }
}

void RenderSwiftmesh::SetTint(float red, float green, float blue) {
  if (red == tint[0] && green == tint[1] && blue == tint[2]) return;
  tint[0] = red;
  tint[1] = green;
  tint[2] = blue;
  tintPassOn = (red >= 1.0f && green >= 1.0f && blue >= 1.0f) ? 0 : 1;
  RebuildTintRemap();
}

void RenderSwiftmesh::RebuildTintRemap() {
  // Only an 8-bit buffer is tinted through the remap; SetPixelType calls this again when the
  // buffer becomes 8-bit, so a tint set meanwhile is not lost.
  if (colourBuffer.pixelType != IPF_8_I) return;
  const Palette* palette = colourBuffer.palette;
  for (int32_t i = 0; i < kTintRemapSize; ++i) {
    if (palette == nullptr) {
      tintRemap[i] = static_cast<uint8_t>(i);  // no colours to tint
      continue;
    }
    const uint32_t c = palette->ColourAt(i);
    const uint32_t tinted = 0xFF000000u | ScaleChannel((c >> 16) & 0xFF, tint[0]) << 16 |
                            ScaleChannel((c >> 8) & 0xFF, tint[1]) << 8 |
                            ScaleChannel(c & 0xFF, tint[2]);
    tintRemap[i] = static_cast<uint8_t>(palette->NearestIndex(tinted));
  }
}

void ApplyTint(RenderSwiftmesh* renderer) {
  if (renderer == nullptr || renderer->colourBuffer.pixelType != IPF_8_I) return;
  const PassArea a = ViewportArea(renderer, false);
  for (int32_t y = a.y0; y < a.y1; ++y) {
    uint8_t* p = renderer->colourBuffer.firstRow + int64_t{y} * renderer->colourBuffer.stride;
    for (int32_t x = a.x0; x < a.x1; ++x) p[x] = renderer->tintRemap[p[x]];
  }
}
