// SoftwareView: a software renderer drawing a model view through a memory display that offers
// one mode, as the benchmarks and the data tool draw worlds.
#pragma once

#include <cstdint>

#include "render/memory_display.h"
#include "render/model_view.h"
#include "render/soft/render_swiftmesh.h"
#include "scene/model3d.h"

struct SoftwareView {
  // width x height of pixelType in perspective, solid faces; the model (none: set later) is
  // bound before the display and the renderer.
  SoftwareView(int32_t width, int32_t height, int32_t pixelType, Model3D* model = nullptr) {
    display.OfferMode(width, height, pixelType);
    display.EnumerateModes(1, 1, 1, kModeLimit, kModeLimit, 32);
    display.SetMode(0);
    renderer.SetPixelType(pixelType);
    renderer.SetScreenSize(width, height);
    renderer.SetProjectionKind(ViewTransform::kPerspective);
    view.options.modeFlags = ModelOptions::kModeSolid;
    if (model != nullptr) view.SetModel(model);
    view.SetDisplay(&display);
    view.SetRenderer(&renderer);
  }
  ~SoftwareView() {
    view.SetRenderer(nullptr);
    view.SetDisplay(nullptr);
    view.SetModel(nullptr);
  }
  SoftwareView(const SoftwareView&) = delete;
  SoftwareView& operator=(const SoftwareView&) = delete;

  // The largest mode size the display enumerates.
  static constexpr int32_t kModeLimit = 8192;
  MemoryDisplay display;
  RenderSwiftmesh renderer;
  ModelView view;
};
