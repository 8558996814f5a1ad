// SplashScreenMode: the splash picture, its time and the hand-over to the main menu.
#include "game/screens/splash_screen.h"

#include <new>

#include "core/image.h"
#include "core/library.h"
#include "core/palette.h"
#include "game/screens/interaction_mode_list.h"
#include "game/screens/main_menu.h"
#include "game/screens/shell_context.h"
#include "render/display.h"
#include "render/model_view.h"
#include "render/render_wrappers.h"
#include "scene/engine_models.h"
#include "scene/model3d.h"

// Shows one centred picture until its time runs out or Enter or Escape is pressed, then puts the
// main menu in its own place on the screen stack. Activate picks the display mode, Frame fetches
// the picture's box from the archive when it holds none and draws the picture, and Deactivate
// gives the box back. The box and the picture taken from it form one shared state, so they must be
// dropped together.
CRF_REGISTER_TYPE(SplashScreenMode, "SplashScreenMode", nullptr, InteractionMode::ClassRecord());

SplashScreenMode::SplashScreenMode(ShellContext* shell) : InteractionMode(shell) {}

SplashScreenMode::~SplashScreenMode() {
  // Deactivate clears splashBox after releasing it, so this runs only while a share is still held
  // and the share is not given back twice.
  if (splashBox != nullptr && context != nullptr && context->library != nullptr) {
    context->library->Release(splashBox);
  }
  splashBox = nullptr;
  delete mainMenu;
}

TypeRecord* SplashScreenMode::GetType() { return ClassRecord(); }

int SplashScreenMode::Activate() {
  Render3D* renderer = context != nullptr && context->view != nullptr
                           ? ViewSystem::GetRenderer(context->view)
                           : nullptr;
  // The requests run from most to least wanted, and the first that succeeds returns 1. 0 means
  // that even the last one, without a size, failed.
  const int32_t first = RenderSystem::IsAccelerated(renderer) != 0 ? IPF_565_RGB : IPF_8_I;
  if (SwitchDisplayMode(kWidth, kHeight, first) != 0) return 1;
  if (SwitchDisplayMode(kWidth, kHeight, IPF_8_I) != 0) return 1;
  if (SwitchDisplayMode(kWidth, kHeight, 0) != 0) return 1;
  return SwitchDisplayMode(0, 0, 0) != 0 ? 1 : 0;
}

int SplashScreenMode::Deactivate() {
  if (splashBox != nullptr && context != nullptr && context->library != nullptr) {
    context->library->Release(splashBox);
  }
  // The picture came from a material of this box, so its pointer goes too. A later Frame finds
  // splashBox null and fetches both again; remaining is not refilled.
  splashBox = nullptr;
  splashImage = nullptr;
  return 1;
}

int SplashScreenMode::KeyEvent(int32_t state, int32_t code) {
  if (code != kKeyEnter && code != kKeyEscape) return 0;
  // Only the press ends the wait, though other states of these two keys also return 1. The
  // hand-over itself is left to Frame.
  if (state == kKeyDown) remaining = 0.0f;
  return 1;
}

int SplashScreenMode::Frame(float seconds) {
  if (context == nullptr || context->view == nullptr || context->library == nullptr) {
    return kFramePop;
  }
  Display* display = ViewSystem::GetDisplay(context->view);
  Render3D* renderer = ViewSystem::GetRenderer(context->view);
  int32_t size[2] = {0, 0};
  DisplaySystem::GetSize(display, size);
  if (splashBox == nullptr) {
    Type* shared = context->library->Get(nullptr, kBoxName, 1);
    if (shared == nullptr) return kFramePop;
    // The cast below needs exactly this type. On a mismatch the share just taken is handed back
    // first.
    if (shared->GetType() != Model3D::ClassRecord()) {
      context->library->Release(shared);
      return kFramePop;
    }
    splashBox = static_cast<Model3D*>(shared);
    RenderSystem::PrepareModel(renderer, splashBox);
    Material* material = FindMaterial(splashBox, -1, kMaterialName);
    splashImage = material != nullptr ? GetMaterialImage(material, 0) : nullptr;
    if (splashImage == nullptr) return kFramePop;
    // An 8-bit picture brings its palette (a true-colour one has none to give). The display
    // gets the default palette holding its colours, which outlives the released box.
    if (RenderSystem::IsAccelerated(renderer) == 0 && splashImage->palette != nullptr &&
        SetDefaultPalette(splashImage->palette) == kApiOk) {
      DisplaySystem::SetPalette(display, defaultPalette);
    }
  }
  RenderSystem::FillRect2D(renderer, 0, 0, size[0], size[1], 0);
  // Half the spare space goes on each side: a 640 x 480 picture on an 800 x 600 display starts at
  // (80, 60).
  RenderSystem::DrawImage(renderer, (size[0] - splashImage->width) / 2,
                          (size[1] - splashImage->height) / 2, splashImage->width,
                          splashImage->height, splashImage, 0, 0, 0, 1.0f);
  RenderSystem::Present(renderer);
  DisplaySystem::Flip(display, 1);
  // Time is taken off after drawing, so even a skipped splash is drawn once more. With 0.01 left,
  // a frame of 0.02 seconds gives -0.01 and the menu takes over.
  remaining -= seconds;
  if (remaining >= 0.0f) return kFrameKeep;
  // The member keeps the menu for reuse by a later pass. The destructor deletes it, so this object
  // must outlive the menu's use on the stack.
  if (mainMenu == nullptr) mainMenu = new (std::nothrow) MainMenuMode(context);
  if (mainMenu == nullptr || context->modes == nullptr) return kFramePop;
  return context->modes->Replace(mainMenu) != 0 ? kFrameKeep : kFramePop;
}
