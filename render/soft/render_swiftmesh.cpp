// RenderSwiftmesh: construction, buffers, viewport, clears and presenting (the frame itself is
// in frame.cpp, every drawing stage in its own file).
#include "render/soft/render_swiftmesh.h"

#include <cstring>

#include "core/palette.h"
#include "render/display.h"
#include "render/model_view.h"
#include "scene/material.h"
#include "scene/model3d.h"

CRF_REGISTER_TYPE(RenderSwiftmesh, "RenderSwiftmesh", DefaultFactory<RenderSwiftmesh>,
                  Render3D::ClassRecord());

RenderSwiftmesh::RenderSwiftmesh()
    : Render3D(),
      fogTableBuilt(0),
      colourBuffer(0, 0, IPF_8_I, defaultPalette),
      depthBuffer(0, 0, IPF_565_RGB, nullptr),
      lineMode(0),
      cullingOff(0),
      mipScale(0.0f),
      backgroundPixel(0),
      currentTexture(nullptr),
      currentMaterial(nullptr),
      tintPassOn(0),
      surfaceCursor(nullptr),
      materialCache(nullptr),
      triangleRasteriser(&RenderSwiftmesh::RasterTriangleAffine8),
      blendMode(0),
      drawNesting(0) {
  // An empty image keeps no pixel type of its own: store the types the buffers are made in.
  colourBuffer.SetFormat(0, 0, IPF_8_I, 0);
  depthBuffer.SetFormat(0, 0, IPF_565_RGB, 0);
  objectWorldMatrix.MakeIdentity();
  capabilities |= kCapabilities;
  extraCapabilities |= kExtraCapabilities;
  kindFlags |= kKindFlags;
  Render3D::ModelChanged(-1, -1, 1);
  // A renderer without its surface records keeps size 0; the frame then skips the world pass.
  if (surfaces.SetCapacity(kSurfaceCount) != 0) {
    surfaces.count = kSurfaceCount;
    surfaces.data[0].flags = kBackgroundSurfaceFlags;
  }
  std::memset(clipIndexA, 0, sizeof(clipIndexA));
  std::memset(clipIndexB, 0, sizeof(clipIndexB));
  std::memset(tintRemap, 0, sizeof(tintRemap));
}

// Members are destroyed in reverse order: surfaces, depthBuffer, colourBuffer, then the base.
RenderSwiftmesh::~RenderSwiftmesh() = default;

void RenderSwiftmesh::ApplyRasterTarget() {
  // Input: the viewport and both buffers. Output: the triangle rasterisers draw into the
  // viewport's top-left pixel of each buffer, or nowhere while a buffer has no pixels.
  uint8_t* colour = nullptr;
  uint8_t* depth = nullptr;
  if (BuffersCoverViewport()) {
    colour = colourBuffer.PixelAddress(viewportX, viewportY);
    depth = depthBuffer.PixelAddress(viewportX, viewportY);
  }
  if (colour == nullptr || depth == nullptr) {
    SetRasterTarget(0, 0, nullptr, nullptr, 0, 0, colourBuffer.pixelType);
    return;
  }
  SetRasterTarget(viewportWidth, viewportHeight, colour, depth, colourBuffer.stride,
                  depthBuffer.stride, colourBuffer.pixelType);
}

bool RenderSwiftmesh::BuffersCoverViewport() const {
  if (colourBuffer.pixels == nullptr || depthBuffer.pixels == nullptr) return false;
  if (viewportWidth <= 0 || viewportHeight <= 0 || viewportX < 0 || viewportY < 0) return false;
  const int64_t right = int64_t{viewportX} + viewportWidth;
  const int64_t bottom = int64_t{viewportY} + viewportHeight;
  return right <= colourBuffer.width && bottom <= colourBuffer.height &&
         right <= depthBuffer.width && bottom <= depthBuffer.height;
}

int RenderSwiftmesh::GetPixelType() { return colourBuffer.pixelType; }

int RenderSwiftmesh::SetPixelType(int type) {
  const int32_t oldWidth = colourBuffer.width;
  // Lit surfaces of the old type can serve no surface of the new one.
  if (type != colourBuffer.pixelType) litSurfacePool.Clear();
  colourBuffer.SetFormat(colourBuffer.width, colourBuffer.height, type, 1);
  triangleRasteriser = type == IPF_8_I ? &RenderSwiftmesh::RasterTriangleAffine8
                                       : &RenderSwiftmesh::RasterTriangleAffine16;
  // The buffer moved: the rasterisers must not keep drawing into the old block.
  ApplyRasterTarget();
  // A tint set while the buffer had another type has no remap for this one yet.
  RebuildTintRemap();
  // A buffer that kept its size but lost its pixels is a failure, not a success.
  const bool hasPixels = colourBuffer.width <= 0 || colourBuffer.height <= 0 ||
                         colourBuffer.pixels != nullptr;
  return colourBuffer.width == oldWidth && hasPixels ? 1 : 0;
}

int RenderSwiftmesh::PrepareModel(Model3D* preparedModel) {
  // Input: a model's material library. Output: every image in the colour buffer's type (32-bit
  // ARGB textures kept for alpha blending); 8-bit buffers get translucency tables.
  if (preparedModel == nullptr) return 1;
  MaterialList* library = preparedModel->GetMaterials();
  if (library == nullptr) return 1;
  const int32_t type = colourBuffer.pixelType;
  for (int32_t i = 0; i < library->Count(); ++i) {
    Material* material = library->ItemAt(i);
    if (material == nullptr) continue;
    ImageList& images = material->images;
    Image* first = images.Count() > 0 ? images.ItemAt(0) : nullptr;
    if (first != nullptr && first->pixelType == IPF_8888_ARGB) continue;
    for (int32_t k = 0; k < images.Count(); ++k) {
      Image* image = images.ItemAt(k);
      if (image != nullptr) image->ConvertTo(type);
    }
  }
  if (type != IPF_8_I) return 1;
  for (int32_t i = 0; i < library->Count(); ++i) {
    Material* material = library->ItemAt(i);
    if (material == nullptr) continue;
    if ((material->flags & kMaterialTranslucent) == 0 || (material->flags & kMaterialAlpha) != 0)
      continue;
    if (material->opacity >= 1.0f) {
      material->SetTranslucent(0);
    } else {
      material->BuildTranslucencyTable();
    }
  }
  return 1;
}

int RenderSwiftmesh::SetModel(Model3D* newModel) {
  const int result = Render3D::SetModel(newModel);
  if (newModel != nullptr && (options & kAutoPrepare) != 0) PrepareModel(newModel);
  return result;
}

void RenderSwiftmesh::ModelChanged(int32_t index, int32_t kind, int32_t operation) {
  Render3D::ModelChanged(index, kind, operation);
}

int RenderSwiftmesh::SetScreenSize(int32_t width, int32_t height) {
  int ok = Render3D::SetScreenSize(width, height);
  if (depthBuffer.SetFormat(width, height, IPF_565_RGB, 1) == 0) ok = 0;
  if (colourBuffer.SetFormat(width, height, colourBuffer.pixelType, 1) == 0) ok = 0;
  // The base set the viewport (and the raster target) before the buffers had their new size.
  ApplyRasterTarget();
  return ok;
}

int RenderSwiftmesh::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  const int result = Render3D::SetViewport(x, y, width, height);
  // Projected positions are relative to the viewport's corner; the buffer addresses add it.
  camera.SetViewportOrigin(0, 0);
  if (result != 0) ApplyRasterTarget();
  return result;
}

void RenderSwiftmesh::ClearViewport(int32_t clearFlags, uint32_t colour, float depth) {
  const int32_t x1 = viewportX + viewportWidth;
  const int32_t y1 = viewportY + viewportHeight;
  if ((clearFlags & kClearColour) != 0) {
    colourBuffer.FillRect(viewportX, viewportY, x1, y1, colourBuffer.ColourToPixel(colour));
  }
  if ((clearFlags & kClearDepth) != 0) {
    depthBuffer.FillRect(viewportX, viewportY, x1, y1, DepthClearValue(depth));
  }
}

uint32_t RenderSwiftmesh::DepthClearValue(float depth) {
  // NaN and out-of-range depths must not reach the integer conversion.
  const float scaled = depth * kDepthClearScale;
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 65535.0f) return 0xFFFF;
  return static_cast<uint32_t>(scaled);
}

int RenderSwiftmesh::RenderView(int32_t clear, uint32_t background) {
  // Input: the viewport and the view's options. Output: drawnRect covers the viewport; in line
  // mode the viewport is cleared before the outlines are drawn; then the frame.
  const int32_t x1 = viewportX + viewportWidth;
  const int32_t y1 = viewportY + viewportHeight;
  if (viewportX < drawnRect[0]) drawnRect[0] = viewportX;
  if (viewportY < drawnRect[1]) drawnRect[1] = viewportY;
  if (x1 > drawnRect[2]) drawnRect[2] = x1;
  if (y1 > drawnRect[3]) drawnRect[3] = y1;
  if (view != nullptr && (view->options.modeFlags & ModelOptions::kModeLines) != 0) {
    const uint32_t backgroundWord = view->options.backgroundColour;
    const bool wholeScreen = viewportX == 0 && viewportY == 0 && viewportWidth == screenWidth &&
                             viewportHeight == screenHeight;
    if (!wholeScreen) {
      colourBuffer.FillRect(viewportX, viewportY, x1, y1, backgroundWord);
    } else if (colourBuffer.pixelType == IPF_565_RGB) {
      colourBuffer.Clear(PackColour565(backgroundWord));
    } else {
      colourBuffer.Clear(kLineModeClearPixel);
    }
    depthBuffer.Clear(0);
  }
  RenderFrame(clear, background);
  return 1;
}

void RenderSwiftmesh::PresentRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  Display* display = view != nullptr ? view->display : nullptr;
  if (display != nullptr) display->Blit(x0, y0, x1 - x0, y1 - y0, &colourBuffer, x0, y0);
  Render3D::PresentRect(x0, y0, x1, y1);
}

void RenderSwiftmesh::Present() {
  Display* display = view != nullptr ? view->display : nullptr;
  if (display != nullptr) display->Blit(0, 0, screenWidth, screenHeight, &colourBuffer, 0, 0);
  Render3D::Present();
  bufferIndex = 0;
}

uint32_t RenderSwiftmesh::ColourToPixel(uint32_t colour) {
  return colourBuffer.ColourToPixel(colour);
}

uint32_t PackColour565(uint32_t c) {
  return (((c >> 19) << 11) | (((c >> 10) << 5) & 0x7E0) | ((c >> 3) & 0x1F)) & 0xFFFF;
}

uint32_t PackColour555(uint32_t c) {
  uint32_t pixel = (((c >> 11) << 5) & 0x3E0) | ((c >> 3) & 0x1F) | (((c >> 19) << 10) & 0x7C00);
  if ((c & 0x80000000u) != 0) pixel |= 0x8000;
  return pixel;
}
