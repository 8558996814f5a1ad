// Triangle span functions: the rasteriser state and the per-row kernels.
#include "render/soft/span_functions.h"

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

void AffineSpan8Opaque(const AffineSpanArgs&) {}
void AffineSpan8Translucent(const AffineSpanArgs&) {}
void AffineSpan8Keyed(const AffineSpanArgs&) {}
void AffineSpan8TranslucentKeyed(const AffineSpanArgs&) {}
void AffineSpan16(const AffineSpanArgs&) {}
void PerspSpan8Tex64(const PerspSpanArgs&) {}
void PerspSpan8Tex64Keyed(const PerspSpanArgs&) {}
void PerspSpan8Tex64Translucent(const PerspSpanArgs&) {}
void PerspSpan8Tex64TranslucentKeyed(const PerspSpanArgs&) {}
void PerspSpan8Tex128(const PerspSpanArgs&) {}
void PerspSpan8Tex256(const PerspSpanArgs&) {}
void PerspSpan16(const PerspSpanArgs&) {}
void PerspSpan16AlphaARGB(const PerspSpanArgs&) {}
void PerspSpan16Alpha4444(const PerspSpanArgs&) {}
AffineSpanFunction SelectAffineSpan8(int32_t, const uint8_t*) { return nullptr; }
PerspSpanFunction SelectPerspSpan(int32_t, int32_t, const uint8_t*, const Image*) { return nullptr; }
