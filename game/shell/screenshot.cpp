// Screenshots: the display's picture copied into an image and written as "screen %d.tga".
#include <cstdio>

#include "core/image.h"
#include "core/palette.h"
#include "game/screens/shell_context.h"
#include "game/shell/main_window.h"
#include "platform/files.h"
#include "render/display.h"
#include "render/render_wrappers.h"

namespace {
// Numbers tried before giving up on finding a free file name.
constexpr int32_t kScreenshotNumbers = 100000;
}

int TakeScreenshot(int32_t& counter) {
  Display* display = shellContext.view != nullptr ? ViewSystem::GetDisplay(shellContext.view) : nullptr;
  int32_t size[2];
  if (display == nullptr || !DisplaySystem::GetSize(display, size)) return 0;
  DisplayMode* mode = DisplaySystem::GetMode(display, DisplaySystem::GetModeIndex(display));
  const int32_t type = mode != nullptr && mode->pixelType != 0 ? mode->pixelType : IPF_8_I;
  Image shot(size[0], size[1], type, defaultPalette);
  if (shot.pixels == nullptr) return 0;
  DisplaySystem::CopyToImage(display, &shot, 0, 0, size[0], size[1], 0, 0);
  // An earlier run's screenshots are kept: the next number without a file is taken.
  char name[32];
  for (int32_t tries = 0; tries < kScreenshotNumbers; ++tries) {
    std::snprintf(name, sizeof(name), "screen %d.tga", counter++);
    if (!FileExists(name)) return shot.Save(name);
  }
  return 0;
}
