// Race input: the tables built from the key bindings and the race screen's key, mouse and
// joystick operations that send rider commands to the player's rider.
#include "game/screens/race_input.h"

#include <cstring>

#include "game/rider/crf_exec.h"
#include "game/screens/race_screen.h"
#include "game/screens/shell_context.h"
#include "game/settings/key_bindings.h"
#include "game/shell/program_flags.h"
#include "render/model_view.h"
#include "render/render_wrappers.h"
#include "scene/smart_solid.h"

const uint8_t kActionCommand[KeyBindings::kActionCount] = {
    Pedal, Brake, SteerLeft, SteerRight, LeanForward, LeanBack, BunnyHop, TrickModifier, Stand};

namespace {

// The order in which actions fill the tables: a later one wins a code shared with an earlier.
constexpr int kFillOrder[KeyBindings::kActionCount] = {
    kActionPedal,    kActionBrake,     kActionDoTrick,     kActionBoost,   kActionTurnLeft,
    kActionTurnRight, kActionLeanBack, kActionLeanForward, kActionBunnyHop};

// Virtual keys with a meaning of their own in a race.
constexpr int32_t kKeyEscape = 27;
constexpr int32_t kKeyF1 = 112;
constexpr int32_t kKeyF4 = 115;
constexpr int32_t kKeyF5 = 116;
constexpr int32_t kKeyF9 = 120;
// F1..F4 give these camera modes.
constexpr int32_t kCameraOfKey[4] = {
    CRFInteractionMode::kCameraFollow, CRFInteractionMode::kCameraFixedPoint,
    CRFInteractionMode::kCameraAhead, CRFInteractionMode::kCameraRiderEye};

// The trick keys while the modifier is held: Home, Up, Page Up, Left, Right, End, Down, Page Down.
constexpr int32_t kTrickKeys[8] = {36, 38, 33, 37, 39, 35, 40, 34};
constexpr uint8_t kGrid[RaceInputTables::kGridCells] = {
    SteerLeft, LeanBack,         SteerRight,   // top row
    SteerLeft, ReleaseSteerLeft, SteerRight,   // middle row
    SteerLeft, LeanForward,      SteerRight};  // bottom row

// Steering units of a full deflection (a scaled position of 32768).
constexpr int64_t kSteerRange = 45;
constexpr int64_t kHalfScale = 32768;
constexpr int64_t kFullScale = 65536;
constexpr int64_t kStickScale = 32767;

// The row or column (0..2) of a scaled position; a position past the ends is held at them.
int32_t Cell(int64_t scaled) {
  const int64_t cell = ((scaled + kHalfScale) * 3) / kFullScale;
  return cell < 0 ? 0 : (cell > 2 ? 2 : static_cast<int32_t>(cell));
}

void Store(uint8_t* table, int32_t size, int32_t code, uint8_t command) {
  if (code >= 0 && code < size) table[code] = command;
}

}  // namespace

void RaceInputTables::Build(const KeyBindings& bindings) {
  std::memset(keyCommand, 0, sizeof keyCommand);
  std::memset(keyTrick, 0, sizeof keyTrick);
  std::memset(mouseCommand, 0, sizeof mouseCommand);
  std::memset(joystickCommand, 0, sizeof joystickCommand);
  std::memset(joystickGrid, 0, sizeof joystickGrid);
  trickHeld = 0;
  joystickLean = 0;
  for (int action : kFillOrder) {
    const uint8_t command = kActionCommand[action];
    Store(keyCommand, kKeyCount, bindings.keyboard[action], command);
    Store(mouseCommand, kMouseButtonCount, bindings.mouse[action], command);
    Store(joystickCommand, kJoystickButtonCount, bindings.joystick[action], command);
  }
  keyCommand[kKeypadPlus] = BunnyHop;
  for (int i = 0; i < 8; ++i) keyTrick[kTrickKeys[i]] = static_cast<uint8_t>(i + 1);
  std::memcpy(joystickGrid, kGrid, sizeof kGrid);
  for (int i = 0; i < kGridCells; ++i) trickCell[i] = static_cast<uint8_t>(i + 1);
}

void CRFInteractionMode::Send(CRFExec& rider, int32_t code) { SendBehaviourMessage(&rider, code); }

void CRFInteractionMode::SendValue(CRFExec& rider, int32_t code, int32_t value) {
  SendBehaviourMessageData(&rider, code, &value);
}

int CRFInteractionMode::KeyEvent(int32_t state, int32_t key) {
  CRFExec* rider = PlayerRider();
  if (rider == nullptr) return 0;
  // The finished screen ignores keys; they only take back an Escape.
  if (endCountdown > 0.0f) {
    leaveRequested = 0;
    return 1;
  }
  const bool down = state == kKeyDown;
  if (key == kKeyEscape) {
    if (down) leaveRequested = 1;
  } else if (key >= kKeyF1 && key <= kKeyF4) {
    cameraMode = kCameraOfKey[key - kKeyF1];
    if (cameraMode == kCameraFixedPoint) fixedCameraPoint = Vec();
    return 1;
  } else if (key == kKeyF5) {
    if (state == kKeyUp) {
      Render3D* renderer = ViewSystem::GetRenderer(context->view);
      uint32_t colour = 0;
      RenderSystem::GetFogColour(renderer, &colour);
      RenderSystem::SetFog(renderer, RenderSystem::IsFogOn(renderer) != 0 ? 0 : 1,
                           RenderSystem::GetFogStart(renderer), RenderSystem::GetFogEnd(renderer),
                           colour);
    }
  } else if (key == kKeyF9) {
    return 1;
  }
  if (key < 0 || key >= RaceInputTables::kKeyCount) return 0;

  const int32_t c = input.keyCommand[key];
  if (c == TrickModifier) {
    input.trickHeld = down ? 1 : 0;
    return 1;
  }
  if (input.trickHeld != 0) {
    // Presses choose tricks; releases still reach the rider, so nothing stays held.
    if (down) {
      if (input.keyTrick[key] != 0) SendValue(*rider, Trick, input.keyTrick[key]);
    } else if (c != 0) {
      Send(*rider, c + 1);
    }
    return 1;
  }
  if (c == 0) return 0;
  Send(*rider, down ? c : c + 1);
  return 1;
}

int CRFInteractionMode::MouseButton(int32_t kind) {
  CRFExec* rider = PlayerRider();
  if (rider == nullptr) return 0;
  if (kind < kMouseLeftDown || kind > kMouseRightDoubleClick) return 0;
  const int32_t button = (kind - kMouseLeftDown) / 3;
  const bool down = kind == kMouseLeftDown || kind == kMouseRightDown;
  const int32_t c = input.mouseCommand[button];
  if (c == TrickModifier) {
    input.trickHeld = down ? 1 : 0;
    return 1;
  }
  if (c == 0) return 0;
  // A double click counts as a release.
  Send(*rider, down ? c : c + 1);
  return 1;
}

int CRFInteractionMode::MouseMove(int32_t x, int32_t y, int32_t width, int32_t height) {
  CRFExec* rider = PlayerRider();
  if (rider == nullptr) return 0;
  // A minimised window reports no size: no position can be scaled.
  if (width <= 0 || height <= 0) return 0;
  int64_t px = x;
  int64_t py = y;
  if (useDirectInput == 0) {
    // Window positions run from the client area's corner; steering is about its centre.
    px -= width / 2;
    py -= height / 2;
  }
  const int64_t bx = px * kFullScale / width;
  const int64_t by = py * kFullScale / height;
  if (input.trickHeld != 0) {
    SendValue(*rider, Trick, input.trickCell[Cell(by) * 3 + Cell(bx)]);
  } else {
    SendValue(*rider, SteerTo, static_cast<int32_t>(bx * kSteerRange / kHalfScale));
  }
  return 1;
}

int CRFInteractionMode::JoystickButton(int32_t state, int32_t button) {
  CRFExec* rider = PlayerRider();
  if (rider == nullptr) return 0;
  if (state != kJoystickButtonDown && state != kJoystickButtonUp) return 0;
  if (button < 0 || button >= RaceInputTables::kJoystickButtonCount) return 0;
  const int32_t c = input.joystickCommand[button];
  if (c == TrickModifier) {
    input.trickHeld = state == kJoystickButtonDown ? 1 : 0;
    return 1;
  }
  if (c == 0) return 0;
  Send(*rider, state == kJoystickButtonDown ? c : c + 1);
  return 1;
}

int CRFInteractionMode::JoystickAxes(int32_t x, int32_t y, int32_t rangeX, int32_t rangeY) {
  CRFExec* rider = PlayerRider();
  if (rider == nullptr) return 0;
  if (rangeX <= 0 || rangeY <= 0) return 0;
  const int64_t bx = (static_cast<int64_t>(x) - rangeX / 2) * kStickScale / rangeX;
  const int64_t by = (static_cast<int64_t>(y) - rangeY / 2) * kStickScale / rangeY;
  const int32_t cell = Cell(by) * 3 + Cell(bx);
  if (input.trickHeld != 0) {
    SendValue(*rider, Trick, input.trickCell[cell]);
    return 1;
  }
  const int32_t c = input.joystickGrid[cell];
  if (c == 0) return 0;
  SendValue(*rider, c, static_cast<int32_t>(bx * kSteerRange / kHalfScale));
  if (c == LeanBack || c == LeanForward) input.joystickLean = c;
  // Back in the centre the stick lets go of the lean it chose, as a key release does.
  if (cell == RaceInputTables::kCentreCell && input.joystickLean != 0) {
    Send(*rider, input.joystickLean + 1);
    input.joystickLean = 0;
  }
  return 1;
}
