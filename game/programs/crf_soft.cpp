// crf-soft: the game drawn by the software renderer, full screen or (with -windowed) in a window.
#include "game/programs/program_main.h"
#include "render/display_factory.h"

int main(int argc, char** argv) {
  SetDisplayFactoryVariant(CrfSoftFactoryVariant());
  return RunProgram(argc, argv, StartupVariant{});
}
