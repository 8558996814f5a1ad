// KeyBindings: the nine control actions, each bound to a key, a mouse code and a joystick code;
// their defaults, display names, capture rule and the file "CRF.KEY".
#pragma once

#include <cstdint>

// Actions (rows of the bindings).
constexpr int kActionPedal = 0;
constexpr int kActionBrake = 1;
constexpr int kActionTurnLeft = 2;
constexpr int kActionTurnRight = 3;
constexpr int kActionLeanForward = 4;
constexpr int kActionLeanBack = 5;
constexpr int kActionBunnyHop = 6;
constexpr int kActionDoTrick = 7;
constexpr int kActionBoost = 8;

// Devices a code belongs to.
constexpr int kDeviceKeyboard = 0;
constexpr int kDeviceMouse = 1;
constexpr int kDeviceJoystick = 2;
constexpr int kDeviceCount = 3;

// Codes. Keyboard codes are virtual-key codes below kKeyCodeLimit; mouse codes name its two
// buttons, joystick codes its four buttons; both share the axis codes.
constexpr int32_t kCodeUnbound = -1;
constexpr int32_t kCodeAxisPlusX = -2;
constexpr int32_t kCodeAxisMinusX = -3;
constexpr int32_t kCodeAxisPlusY = -4;
constexpr int32_t kCodeAxisMinusY = -5;
constexpr int32_t kKeyCodeLimit = 256;
constexpr int32_t kMouseLeftButton = 0;
constexpr int32_t kMouseRightButton = 1;
constexpr int32_t kJoystickButtonCount = 4;  // codes 0..3, buttons 1 to 4

// The bindings file in the current folder.
inline constexpr const char* kKeyBindingsFileName = "CRF.KEY";

class KeyBindings {
public:
  static constexpr int kActionCount = 9;

  // Starts at the defaults.
  KeyBindings();

  // Every action gets its default key, mouse and joystick code.
  void DefaultKeys();

  // Reads "CRF.KEY": for each action in order its keyboard, mouse and joystick code, as
  // whitespace-separated decimal integers. A code that is not one of its device's codes reads as
  // kCodeUnbound. When the file cannot be opened every action gets its defaults; when it ends
  // early or holds something other than an integer, the codes from there on get their defaults.
  // 1 when all 27 codes came from the file, else 0.
  int LoadKeys(const char* fileName = kKeyBindingsFileName);
  // Writes one line "%i %i %i\n" per action. 1 when the whole file was written, 0 when it could
  // not be opened or the write failed (no message either way).
  int SaveKeys(const char* fileName = kKeyBindingsFileName) const;

  // Binds a captured code of device (kDeviceKeyboard, kDeviceMouse or kDeviceJoystick) to the
  // action row. Nothing changes when the row's current code is an axis or already the code, or
  // when the row, the device or the code is not a valid one. Otherwise every action holding the
  // code on that device becomes unbound, then the row takes it.
  void Bind(int device, int32_t code, int row);

  // The codes of a device, indexed by action; null for an unknown device.
  int32_t* Codes(int device);
  const int32_t* Codes(int device) const;

  // 1 when code is one of the device's codes (kCodeUnbound included).
  static int IsDeviceCode(int device, int32_t code);

  // Display names; "--" for codes without one.
  static const char* KeyName(int32_t code);
  static const char* MouseCodeName(int32_t code);
  static const char* JoystickCodeName(int32_t code);
  // "Pedal" ... "Boost"; "" for a row outside 0..8.
  static const char* ActionName(int action);

  int32_t keyboard[kActionCount];
  int32_t mouse[kActionCount];
  int32_t joystick[kActionCount];
};

// The one set of bindings the game reads.
extern KeyBindings keyBindings;
