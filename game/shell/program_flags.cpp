// Program flags: one definition of each shared flag.
#include "game/shell/program_flags.h"

int windowedMode = 0;
int useDirectInput = 1;
int appActive = 0;
int quitRequested = 0;
int inRace = 0;
int joystickPresent = 0;
char dataPrefix[kDataPrefixSize] = {};

void ResetProgramFlags() {
  windowedMode = 0;
  useDirectInput = 1;
  appActive = 0;
  quitRequested = 0;
  inRace = 0;
  joystickPresent = 0;
  dataPrefix[0] = '\0';
}
