// Fog and tint: the software renderer's fog tables and tint remap, and the two whole-viewport
// passes that end a frame.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/palette.h"
#include "render/soft/render_swiftmesh.h"

namespace {

// One ramp entry per depth-buffer value. The buffer holds 65536 near / d, so a race's fog
// (hundreds of units out) spans only a few hundred values: coarser entries would band.
constexpr int32_t kFogDepthValues = 65536;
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
  uint8_t level[kFogDepthValues];   // 8-bit: fade level per depth value
  uint8_t weight[kFogDepthValues];  // 16-bit: fog weight 0..255 per depth value
  int32_t fogEnd16;          // depth-buffer value at the fog's end distance
  int32_t fogStart16;        // depth-buffer value at the fog's start distance
  // What the ramps were built for: a frame whose camera near or fog distances differ has them
  // rebuilt, so that a near plane moved after the fog was set cannot shift the fog.
  int32_t rampBuilt;
  float rampNear, rampStart, rampEnd;
};
FogTables fogTables;

// trunc (near / distance x scale), kept inside 0 .. kFogDepthLimit (NaN gives 0).
int32_t FogDepth(float nearValue, float distance, float scale) {
  const float q = nearValue / distance * scale;
  if (!(q > 0.0f)) return 0;
  if (q >= kFogDepthLimit) return static_cast<int32_t>(kFogDepthLimit);
  return static_cast<int32_t>(q);
}

// The fog of every depth value, as both pixel types read it. Fog runs linear in the depth value
// (1/z) from the start's depth, where it is clear, to the end's, where it is the fog colour:
// the 16-bit weight is ((start16 - d) << 8) / (start16 - end16), at most 255, and the 8-bit
// level follows the same line in 31 steps. One entry per depth value: a race's fog spans a few
// hundred values, so coarser entries would band or, stretched to a minimum length, move the
// fog's start. 0 (never drawn) lies beyond the end; a start and end on one depth (or reversed)
// leave no ramp, everything beyond the start being fully fogged.
void BuildFogRamps(float nearValue, float start, float end) {
  fogTables.fogEnd16 = FogDepth(nearValue, end, kFogEndScale);
  fogTables.fogStart16 = FogDepth(nearValue, start, kFogStartScale);
  const int32_t start16 = fogTables.fogStart16;
  const int32_t end16 = fogTables.fogEnd16;
  const int32_t clear = std::min(start16, kFogDepthValues);
  const int64_t range = int64_t{start16} - end16;
  // Beyond the end (and everything, without a ramp): the fog colour.
  const int32_t fogged = range > 0 ? std::clamp(end16, 0, clear) : clear;
  std::memset(fogTables.level, 0, static_cast<size_t>(fogged));
  std::memset(fogTables.weight, kFogFull, static_cast<size_t>(fogged));
  std::memset(fogTables.level + clear, kFogClearLevel, static_cast<size_t>(kFogDepthValues - clear));
  std::memset(fogTables.weight + clear, 0, static_cast<size_t>(kFogDepthValues - clear));
  for (int32_t v = fogged; v < clear; ++v) {
    const int64_t weight = ((start16 - int64_t{v}) << 8) / range;
    fogTables.weight[v] = static_cast<uint8_t>(std::min<int64_t>(weight, kFogFull));
    fogTables.level[v] = static_cast<uint8_t>(kFogClearLevel * (int64_t{v} - end16) / range);
  }
  fogTables.rampNear = nearValue;
  fogTables.rampStart = start;
  fogTables.rampEnd = end;
  fogTables.rampBuilt = 1;
}

bool FogRampsCurrent(float nearValue, float start, float end) {
  return fogTables.rampBuilt != 0 && fogTables.rampNear == nearValue &&
         fogTables.rampStart == start && fogTables.rampEnd == end;
}

// The fade table toward the colour, its last row the palette itself.
void BuildFadeTable(const Palette& palette, uint32_t colour) {
  palette.FadeTable(fogTables.fade, colour);
  uint8_t* clear = fogTables.fade + kFogClearLevel * Palette::kColourCount;
  for (int32_t i = 0; i < Palette::kColourCount; ++i) clear[i] = static_cast<uint8_t>(i);
  fogTables.fadeColour = colour;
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
      p[x] = fogTables.fade[p[x] + fogTables.level[d[x]] * Palette::kColourCount];
    }
  }
}

// Fogs the 5-6-5 viewport: pixels beyond the fog start move toward the fog colour by their
// depth's weight.
void ApplyFog565(RenderSwiftmesh* r, const PassArea& a) {
  const int32_t start = fogTables.fogStart16;
  const uint32_t colour = r->fogColour;
  const int32_t fogR = (colour >> 16) & 0xFF, fogG = (colour >> 8) & 0xFF, fogB = colour & 0xFF;
  for (int32_t y = a.y0; y < a.y1; ++y) {
    uint16_t* p = reinterpret_cast<uint16_t*>(r->colourBuffer.firstRow +
                                              int64_t{y} * r->colourBuffer.stride);
    const uint16_t* d = reinterpret_cast<const uint16_t*>(r->depthBuffer.firstRow +
                                                          int64_t{y} * r->depthBuffer.stride);
    for (int32_t x = a.x0; x < a.x1; ++x) {
      if (d[x] >= start) continue;  // at or nearer than the fog start
      const int32_t mi = fogTables.weight[d[x]];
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
  if (fogTableBuilt == 0 || colour != fogTables.fadeColour) {
    if (defaultPalette != nullptr) {
      BuildFadeTable(*defaultPalette, colour);
      fogTableBuilt = 1;
    }
  }

  // Both pixel types' ramps, so that a buffer changing type keeps its fog. A start and end on
  // one depth (or reversed) have no ramp: everything beyond the start is fully fogged.
  const float nearValue = camera.near;
  if (on == 1 && !FogRampsCurrent(nearValue, start, end)) BuildFogRamps(nearValue, start, end);
  return 1;
}

void ApplyFog(RenderSwiftmesh* renderer) {
  if (renderer == nullptr || !renderer->IsFogOn() || renderer->lineMode != 0) return;
  const PassArea a = ViewportArea(renderer, true);
  if (a.x1 <= a.x0 || a.y1 <= a.y0) return;
  // The ramps follow the depth buffer of this frame: its near plane and the renderer's fog.
  const float nearValue = renderer->camera.near;
  if (!FogRampsCurrent(nearValue, renderer->fogStart, renderer->fogEnd)) {
    BuildFogRamps(nearValue, renderer->fogStart, renderer->fogEnd);
  }
  if (renderer->colourBuffer.pixelType == IPF_8_I) {
    if (renderer->fogTableBuilt != 0 && fogTables.fadeColour != renderer->fogColour &&
        defaultPalette != nullptr) {
      BuildFadeTable(*defaultPalette, renderer->fogColour);
    }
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
