// Joystick input: joystick 1's limits read at start-up and its buttons and axes sent to the top screen.
#pragma once

#include <cstdint>

inline constexpr const char* kNoJoystickText = "There are no joystick devices installed.";
inline constexpr const char* kJoystickInfoFile = "joy info.txt";

// The limits InitJoystick read and the window's client centre.
struct JoystickLimits {
  int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
  int32_t centreX = 0, centreY = 0;
};
extern JoystickLimits joystickLimits;

// 1 when joystick 1 is usable. Without joysticks a warning box says so and the answer is 0; limits
// that cannot be read or span nothing also give 0. Writes "joy info.txt" with the four limits.
int InitJoystick();
// Reads joystick 1 (the main loop, when joystickPresent): button changes as JoystickButton (2 down,
// 3 up), then JoystickAxes relative to the limits.
void PollJoystick();
