// InteractionMode::SwitchDisplayMode: choosing and setting a display mode for a screen.
#include "game/screens/interaction_mode.h"

#include "game/screens/shell_context.h"
#include "render/display.h"
#include "render/render_wrappers.h"

namespace {

bool KindFits(int32_t kind, int32_t pixelType) {
  if (kind == InteractionMode::kAnyPixelKind || kind == pixelType) return true;
  // The two 16-bit layouts stand in for each other.
  return (kind == InteractionMode::kPixelKind565 && pixelType == InteractionMode::kPixelKind1555) ||
         (kind == InteractionMode::kPixelKind1555 && pixelType == InteractionMode::kPixelKind565);
}

}  // namespace

int InteractionMode::SwitchDisplayMode(int32_t width, int32_t height, int32_t kind) {
  ModelView* view = context != nullptr ? context->view : nullptr;
  Display* display = view != nullptr ? ViewSystem::GetDisplay(view) : nullptr;
  if (display == nullptr) return 0;

  // Already there: no switch, so the screen keeps its contents and palette.
  int32_t size[2] = {0, 0};
  DisplayMode* current = DisplaySystem::GetMode(display, DisplaySystem::GetModeIndex(display));
  if (current != nullptr && DisplaySystem::GetSize(display, size) != 0 && size[0] == width &&
      size[1] == height && (kind == kAnyPixelKind || kind == current->pixelType)) {
    return 1;
  }

  // The first fitting hardware mode wins at once; of the others the last one is kept.
  int32_t chosen = -1;
  int32_t fallback = -1;
  const int32_t count = DisplaySystem::GetModeCount(display);
  for (int32_t i = 0; i < count; ++i) {
    DisplayMode* mode = DisplaySystem::GetMode(display, i);
    if (mode == nullptr || mode->width != width || mode->height != height ||
        !KindFits(kind, mode->pixelType)) {
      continue;
    }
    if ((mode->flags & DisplayModeFlagHardware) != 0) {
      chosen = i;
      break;
    }
    fallback = i;
  }
  if (chosen < 0) chosen = fallback;
  if (chosen < 0) return 0;
  DisplayMode* mode = DisplaySystem::GetMode(display, chosen);
  if (hardwareModesOnly && (mode->flags & DisplayModeFlagHardware) == 0) return 0;

  if (DisplaySystem::SetMode(display, chosen) == 0) return 0;

  Render3D* renderer = ViewSystem::GetRenderer(view);
  if (renderer == nullptr || DisplaySystem::GetSize(display, size) == 0) return 0;
  if (RenderSystem::SetScreenSize(renderer, size[0], size[1]) == 0) return 0;
  RenderSystem::SetAspect(renderer, mode->aspect);
  return 1;
}
