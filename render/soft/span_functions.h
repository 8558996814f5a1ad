// Triangle span functions: the rasteriser's target and blend state, the span records and the
// per-row kernels of the affine and perspective triangle rasterisers.
#pragma once

#include <cstdint>

class Image;

// Blend modes of the triangle rasterisers.
constexpr int32_t kBlendOpaque = 0;            // texel, shaded
constexpr int32_t kBlendTranslucent = 1;       // translucency table of texel and destination
constexpr int32_t kBlendColourKey = 2;         // texel 0 not drawn, the others opaque
constexpr int32_t kBlendTranslucentKeyed = 3;  // translucent with colour key
constexpr int32_t kBlendAlpha = 4;             // texture alpha (16-bit perspective), else keyed
constexpr int32_t kBlendModeCount = 5;

// Light levels of the 8-bit shade table, 256 palette indices each.
constexpr int32_t kShadeLevels = 32;
constexpr int32_t kShadeLevelMask = kShadeLevels - 1;
constexpr int32_t kPaletteSize = 256;

// Where triangles go and how they blend: one program-wide record, set by the renderer's
// viewport and frame set-up (SetRasterTarget) and by the blend-mode choice (SetRasterBlend).
// Every rasteriser and span function reads it; it serves one triangle at a time.
struct RasterState {
  int32_t width = 0, height = 0;  // viewport size in pixels
  uint8_t* colour = nullptr;      // the viewport's top-left pixel in the colour buffer
  uint8_t* depth = nullptr;       // the same pixel in the 16-bit depth buffer
  int32_t colourPitch = 0;        // bytes from one row to the next
  int32_t depthPitch = 0;
  int32_t pixelType = 0;          // of the colour buffer (1, 3 or 4)
  int32_t blendMode = kBlendOpaque;
  const uint8_t* translucencyTable = nullptr;  // 64 KB, row = source texel; may be null
  int32_t twoSided = 0;           // non-zero: both windings are drawn
};
extern RasterState rasterState;

void SetRasterTarget(int32_t width, int32_t height, uint8_t* colour, uint8_t* depth,
                     int32_t colourPitch, int32_t depthPitch, int32_t pixelType);
void SetRasterBlend(int32_t mode, const uint8_t* translucencyTable, int32_t twoSided);

// One row of an affine triangle: pixels [x0, x1) (either order), values given at column 0 of
// the row and stepped per pixel. All accumulators wrap modulo 2^32: the set-up may hand over
// column-0 values outside the range as long as the drawn pixels' values lie inside it.
struct AffineSpanArgs {
  int32_t x0 = 0, x1 = 0;
  uint8_t* colourRow = nullptr;
  uint16_t* depthRow = nullptr;
  const uint8_t* texels = nullptr;  // texel (0, 0)
  int32_t pitch = 0;                // texture row pitch in bytes
  uint32_t u = 0, v = 0;            // 16.16 texel coordinates
  int32_t du = 0, dv = 0;
  uint32_t depth = 0;               // stored depth in bits 16..31
  int32_t depthStep = 0;
  // 8-bit targets use shade[0]: light level in bits 16..20. AffineSpan16 uses all three:
  // red, green, blue factors in 16.16 (255 x 65536 leaves a channel almost unchanged).
  uint32_t shade[3] = {0, 0, 0};
  int32_t shadeStep[3] = {0, 0, 0};
};

// One row of a perspective triangle: values at the centre of column 0 of the row.
struct PerspSpanArgs {
  int32_t x0 = 0, x1 = 0;
  uint8_t* colourRow = nullptr;
  uint16_t* depthRow = nullptr;
  float invZ = 0.0f, uz = 0.0f, vz = 0.0f;  // u/z and v/z in texels
  float dInvZ = 0.0f, dUz = 0.0f, dVz = 0.0f;
  int32_t shade = 0, shadeStep = 0;  // 16.16: light level (8-bit) or colour byte (16-bit)
  int32_t texWidth = 0, texHeight = 0;
  int32_t texPitch = 0;              // bytes from one texture row to the next
  const uint8_t* texels = nullptr;
};

using AffineSpanFunction = void (*)(const AffineSpanArgs& span);
using PerspSpanFunction = void (*)(const PerspSpanArgs& span);

// Affine family.
void AffineSpan8Opaque(const AffineSpanArgs& span);
void AffineSpan8Translucent(const AffineSpanArgs& span);
void AffineSpan8Keyed(const AffineSpanArgs& span);
void AffineSpan8TranslucentKeyed(const AffineSpanArgs& span);
void AffineSpan16(const AffineSpanArgs& span);

// Perspective family.
void PerspSpan8Tex64(const PerspSpanArgs& span);
void PerspSpan8Tex64Keyed(const PerspSpanArgs& span);
void PerspSpan8Tex64Translucent(const PerspSpanArgs& span);
void PerspSpan8Tex64TranslucentKeyed(const PerspSpanArgs& span);
void PerspSpan8Tex128(const PerspSpanArgs& span);
void PerspSpan8Tex256(const PerspSpanArgs& span);
void PerspSpan16(const PerspSpanArgs& span);
void PerspSpan16AlphaARGB(const PerspSpanArgs& span);
void PerspSpan16Alpha4444(const PerspSpanArgs& span);

// The 8-bit affine span of a blend mode. A translucent mode without a table draws as its
// untranslucent counterpart (opaque or keyed).
AffineSpanFunction SelectAffineSpan8(int32_t mode, const uint8_t* translucencyTable);
// The perspective span for a target pixel type, blend mode and texture; null when none fits
// (an 8-bit target with a texture other than 64, 128 or 256 square, or a texture whose texels
// are narrower than the span reads).
PerspSpanFunction SelectPerspSpan(int32_t targetType, int32_t mode,
                                  const uint8_t* translucencyTable, const Image* texture);
