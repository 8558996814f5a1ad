// RaceInputTables: the race screen's tables that turn keys, mouse buttons and the joystick
// into rider commands, built from the key bindings.
#pragma once

#include <cstdint>

class KeyBindings;

// 0 in a table means "nothing". Codes are the rider command codes (RiderCommand); a binding to
// "Do Trick" stores TrickModifier, which is never sent.
struct RaceInputTables {
  static constexpr int32_t kKeyCount = 256;
  static constexpr int32_t kMouseButtonCount = 2;     // binding codes 0 (left) and 1 (right)
  static constexpr int32_t kJoystickButtonCount = 4;  // binding codes 0..3, buttons 1 to 4
  static constexpr int32_t kGridCells = 9;            // the stick's 3 x 3 cells, row-major
  static constexpr int32_t kCentreCell = 4;

  // The numeric keypad's plus key: always a bunny hop.
  static constexpr int32_t kKeypadPlus = 107;

  // Clears every table and the modifier, then fills them from the bindings: the press code of
  // each action at its bound code of each device, in the order Pedal, Brake, Do Trick, Boost,
  // Turn Left, Turn Right, Lean Back, Lean Forward, Bunny Hop (a later action wins a shared
  // code). Codes outside a device's table (axis codes, unbound, or out of range in a damaged
  // bindings file) are left out. Then the keypad plus key, the trick keys and the stick grid.
  void Build(const KeyBindings& bindings);

  uint8_t keyCommand[kKeyCount];
  uint8_t keyTrick[kKeyCount];
  uint8_t mouseCommand[kMouseButtonCount];
  uint8_t joystickCommand[kJoystickButtonCount];
  uint8_t joystickGrid[kGridCells];
  uint8_t trickCell[kGridCells];
  int32_t trickHeld;
  // The lean the stick sent last and has not released (0, LeanBack or LeanForward).
  int32_t joystickLean;
};

// The press code each binding action sends, by action (TrickModifier for "Do Trick").
extern const uint8_t kActionCommand[9];
