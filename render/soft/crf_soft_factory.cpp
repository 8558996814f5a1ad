// crf-soft's factory variant: the full-screen or window display and the software renderer.
#include <new>

#include "platform/window_canvas.h"
#include "render/display_factory.h"
#include "render/fullscreen_display.h"
#include "render/soft/render_swiftmesh.h"
#include "render/window_display.h"

namespace {

Display* MakeDisplay(PlatformWindow* window, int windowed) {
  if (!windowed) return new (std::nothrow) DirectDrawDisplay(window);
  // The display keeps the window's canvas for its life.
  WindowCanvas* canvas = new (std::nothrow) WindowCanvas(window);
  if (canvas == nullptr) return nullptr;
  DCDisplay* display = new (std::nothrow) DCDisplay(window, canvas, true);
  if (display == nullptr) delete canvas;
  return display;
}

Render3D* MakeRenderSystem() { return new (std::nothrow) RenderSwiftmesh(); }

constexpr DisplayFactoryVariant kCrfSoft{"crf-soft", MakeDisplay, MakeRenderSystem};

}  // namespace

const DisplayFactoryVariant* CrfSoftFactoryVariant() { return &kCrfSoft; }
