// CRF-D3D: the game drawn by the Direct3D renderer on a hardware 3D device (OpenGL here).
#include "d3d/crf_d3d_factory.h"
#include "game/programs/program_main.h"
#include "game/screens/interaction_mode.h"
#include "game/shell/main_window.h"
#include "platform/window.h"

int main(int argc, char** argv) {
  SetDisplayFactoryVariant(CrfD3DFactoryVariant());
  // Only hardware modes will do, at start-up and in every later mode switch.
  InteractionMode::hardwareModesOnly = true;
  // The 3D device draws into the main window through an OpenGL context.
  mainWindowExtraFlags = WINDOW_GL;
  StartupVariant variant;
  variant.requireHardwareMode = 1;
  return RunProgram(argc, argv, variant);
}
