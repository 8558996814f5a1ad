// Program flags: the state start-up, the main loop, the window procedure and the screens share.
#pragma once

#include <cstdint>

// 1 when the option "windowed" was given; start-up clears it before reading the options.
extern int windowedMode;
// Starts as 1; the option "noDirectInput" clears it (input then comes from window messages).
extern int useDirectInput;
// The window's last activation state, set by the window procedure.
extern int appActive;
// Set by the main loop once the last screen has gone; only then is a close request honoured.
extern int quitRequested;
// Set while the race screen is on top: mouse motion is relative and scaled, the joystick only
// read when its setting is on.
extern int inRace;
// What InitJoystick answered: 1 when joystick 1 is usable.
extern int joystickPresent;

// Folder prefix of the track worlds: empty for the local "library\" folder, else the drive
// letter, a colon and "\install\data\max\library\".
constexpr int32_t kDataPrefixSize = 260;
extern char dataPrefix[kDataPrefixSize];

// Back to the values at program start (for tests and a second start-up).
void ResetProgramFlags();
