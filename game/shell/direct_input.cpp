// Buffered keyboard and mouse input: set-1 scan codes to virtual keys, mouse deltas scaled in a race.
#include "game/shell/direct_input.h"

#include <cstdio>

#include "game/screens/interaction_mode.h"
#include "game/screens/shell_context.h"
#include "game/settings/game_settings.h"
#include "game/shell/main_window.h"
#include "game/shell/program_flags.h"
#include "platform/buffered_input.h"
#include "render/display.h"
#include "render/render_wrappers.h"

// Punctuation keys give their character codes, so the comma key (51) gives 44, the screenshot key.
const uint8_t dikToVirtualKey[kScanCodeCount] = {
    0,   27,  49,  50,  51,  52,  53,  54,  55,  56,  57,  48,  45,  61,  8,   9,    // 0-15
    81,  87,  69,  82,  84,  89,  85,  73,  79,  80,  91,  93,  13,  17,  65,  83,   // 16-31
    68,  70,  71,  72,  74,  75,  76,  59,  39,  96,  16,  92,  90,  88,  67,  86,   // 32-47
    66,  78,  77,  44,  46,  47,  16,  42,  18,  32,  20,  112, 113, 114, 115, 116,  // 48-63
    117, 118, 119, 120, 121, 144, 145, 36,  38,  33,  109, 37,  53,  39,  107, 35,   // 64-79
    40,  34,  45,  46,  0,   0,   0,   122, 123, 0,   0,   0,   0,   0,   0,   0,    // 80-95
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 96-111
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 112-127
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   13,  0,   0,    // 128-143
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   17,  0,   0,    // 144-159
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 160-175
    0,   0,   0,   0,   0,   111, 0,   44,  18,  0,   0,   0,   0,   0,   0,   0,    // 176-191
    0,   0,   0,   0,   0,   0,   0,   36,  38,  33,  0,   37,  0,   39,  0,   35,   // 192-207
    40,  34,  45,  46,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,               // 208-221
};

// In the menus x and y are a screen position; in a race they hold the latest scaled motion of each
// axis. Both outlive a poll, so an event that changes one axis is reported with the other's stored
// value.
DirectInputMouse directInputMouse;

namespace {

InputDevice* keyboard = nullptr;
InputDevice* mouse = nullptr;
// TakeScreenshot moves this past each number it tries, so the next search starts where the last
// one ended.
int32_t bufferedScreenshots = 0;
// The cursor mode last given to the window, compared with inRace so that the window is told only
// when the mode changes.
int relativeMouse = 0;

// Scan codes 51 and 183 both map to this value in the table, so on this path both take a
// screenshot and neither reaches a screen.
constexpr int32_t kVirtualKeySnapshot = 44;

// Reads and discards until a batch comes back less than full. A full batch may have left more
// behind, so it is read again; a failed read also ends the loop. The count is set anew each time
// because InputRead overwrites it.
void Drain(InputDevice* device) {
  InputEvent events[INPUT_BUFFER_EVENTS];
  for (;;) {
    int32_t count = INPUT_BUFFER_EVENTS;
    if (InputRead(device, events, &count) != INPUT_OK || count < INPUT_BUFFER_EVENTS) return;
  }
}

// The message comes back through MainWindowProc, which calls AcquireDirectInputDevice with the
// same value. The device is thus taken again from the message step and not in the middle of a
// poll.
void PostReacquire(int32_t which) {
  WindowMessage m;
  m.kind = WINDOW_MSG_USER;
  m.value = which;
  WindowPostMessage(mainWindow, m);
}

int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

// Turns one batch of mouse events into screen calls. Each handled event updates directInputMouse
// and reports the position or motion through MouseMove; a button event then adds MouseButton.
void PollMouse() {
  // The race holds the cursor and reads bare motion; the menus show where it is.
  if (relativeMouse != inRace) {
    relativeMouse = inRace;
    WindowSetRelativeMouse(mainWindow, relativeMouse);
  }
  InputEvent events[INPUT_BUFFER_EVENTS];
  int32_t count = INPUT_BUFFER_EVENTS;
  const int result = InputRead(mouse, events, &count);
  if (result == INPUT_LOST) {
    PostReacquire(kReacquireMouse);
    return;
  }
  InteractionMode* top = TopScreen();
  // The batch has already been read here, so events that arrive while no screen is up are dropped.
  if (result != INPUT_OK || count == 0 || top == nullptr) return;
  // With the sensitivity setting at 4 the scale is 1 + 0.2 x 4 = 1.8, so a race delta of 3 becomes
  // 5.4 and is cut to 5. The menus use the delta unscaled.
  const float scale =
      inRace ? 1.0f + kMouseSensitivityStep * static_cast<float>(gameSettings.GetSetting(kSettingMouseSensitivity))
             : 1.0f;
  int32_t size[2] = {kFallbackScreenWidth, kFallbackScreenHeight};
  Display* display = shellContext.view != nullptr ? ViewSystem::GetDisplay(shellContext.view) : nullptr;
  if (display == nullptr || !DisplaySystem::GetSize(display, size)) {
    // Replaces whatever a failed GetSize may have left in the array.
    size[0] = kFallbackScreenWidth;
    size[1] = kFallbackScreenHeight;
  }
  DirectInputMouse& m = directInputMouse;
  // In the menus the cursor stands where the pointer is over the window (scaled from the client
  // area to the screen), so the picture's cursor and the system's never part; deltas move it
  // when the system cannot tell.
  int32_t pointer[2] = {0, 0};
  int32_t client[2] = {0, 0};
  // The client size must be above zero because both sides are divisors below.
  const bool absolute = !inRace && WindowGetCursorPosition(mainWindow, pointer) != 0 &&
                        WindowGetClientSize(mainWindow, client) != 0 && client[0] > 0 && client[1] > 0;
  for (int32_t i = 0; i < count; ++i) {
    const InputEvent& e = events[i];
    const int32_t delta = static_cast<int32_t>(static_cast<float>(e.data) * scale);
    bool button = false;
    if (e.what == INPUT_MOUSE_X) {
      m.kind = InteractionMode::kMouseMove;
      // Pointer 400 in a client area 800 wide, on a 640 wide screen, gives 400 x 640 / 800 = 320.
      // The product is formed in 64 bits so that it cannot overflow before the division.
      m.x = inRace     ? delta
            : absolute ? Clamp(static_cast<int32_t>(int64_t{pointer[0]} * size[0] / client[0]), 0, size[0])
                       : Clamp(m.x + delta, 0, size[0]);
    } else if (e.what == INPUT_MOUSE_Y) {
      if (inRace) {
        m.y = delta;
      } else {
        m.kind = InteractionMode::kMouseMove;
        m.y = absolute ? Clamp(static_cast<int32_t>(int64_t{pointer[1]} * size[1] / client[1]), 0, size[1])
                       : Clamp(m.y + delta, 0, size[1]);
      }
    } else if (e.what == INPUT_MOUSE_BUTTON0) {
      m.kind = (e.data & INPUT_PRESSED) ? InteractionMode::kMouseLeftDown : InteractionMode::kMouseLeftUp;
      button = true;
    } else if (e.what == INPUT_MOUSE_BUTTON1) {
      m.kind = (e.data & INPUT_PRESSED) ? InteractionMode::kMouseRightDown : InteractionMode::kMouseRightUp;
      button = true;
    } else {
      continue;
    }
    // The position goes first, so a screen knows where the pointer is before it hears of the
    // button.
    top->MouseMove(m.x, m.y, kMouseReportSize, kMouseReportSize);
    // Only a button event is a button: a motion after one must not press it again.
    if (button) top->MouseButton(m.kind);
  }
}

void PollKeyboard() {
  InputEvent events[INPUT_BUFFER_EVENTS];
  int32_t count = INPUT_BUFFER_EVENTS;
  const int result = InputRead(keyboard, events, &count);
  if (result == INPUT_LOST) {
    PostReacquire(kReacquireKeyboard);
    return;
  }
  if (result != INPUT_OK) return;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t vk = VirtualKeyOfScanCode(events[i].what);
    if (vk == 0) continue;
    if (vk == kVirtualKeySnapshot) {
      // One on the press and one on the release.
      TakeScreenshot(bufferedScreenshots);
      continue;
    }
    // Looked up again for each event, since the key handled before it may have changed the screen
    // stack.
    InteractionMode* top = TopScreen();
    if (top != nullptr)
      top->KeyEvent((events[i].data & INPUT_PRESSED) ? InteractionMode::kKeyDown : InteractionMode::kKeyUp, vk);
  }
}

}  // namespace

// The range check comes before the table read, so a device may report any code: 57 gives 32, while
// -1 and 222 give 0.
int32_t VirtualKeyOfScanCode(int32_t scanCode) {
  return scanCode >= 0 && scanCode < kScanCodeCount ? dikToVirtualKey[scanCode] : 0;
}

// Needs mainWindow to exist. Either both devices are open on return or neither is: RunGame sets
// directInputUp only after a null answer, so teardown does not call ShutdownDirectInput for a
// failed start.
const char* InitDirectInput() {
  keyboard = InputOpen(mainWindow, INPUT_KEYBOARD);
  if (keyboard == nullptr) return "Input: could not initialize DirectInput keyboard device.";
  const int acquired = InputAcquire(keyboard);
  if (acquired != INPUT_OK) {
    // Static because the caller keeps the pointer after the return and GameMain shows the text
    // later.
    static char text[64];
    std::snprintf(text, sizeof(text), "Input: could not acquire keyboard input: %d.", acquired);
    InputClose(keyboard);
    keyboard = nullptr;
    return text;
  }
  mouse = InputOpen(mainWindow, INPUT_MOUSE);
  if (mouse == nullptr) {
    InputClose(keyboard);
    keyboard = nullptr;
    return "Input: could not initialize DirectInput mouse device.";
  }
  InputAcquire(mouse);  // a refusal is mended by the next poll's re-acquire
  directInputMouse = DirectInputMouse();
  bufferedScreenshots = 0;
  relativeMouse = 0;
  return nullptr;
}

// Must run before DestroyMainWindow, since leaving relative mode still uses the window. The
// pointers are cleared, so polls and acquires afterwards do nothing.
const char* ShutdownDirectInput() {
  if (keyboard != nullptr) {
    InputUnacquire(keyboard);
    InputClose(keyboard);
    keyboard = nullptr;
  }
  if (mouse != nullptr) {
    InputUnacquire(mouse);
    InputClose(mouse);
    mouse = nullptr;
  }
  if (relativeMouse) WindowSetRelativeMouse(mainWindow, 0);
  relativeMouse = 0;
  return nullptr;
}

void PollDirectInput() {
  // Acquiring on each active pass regains a device lost since the last one before its buffer is
  // read.
  if (appActive) AcquireDirectInput();
  if (mouse != nullptr) PollMouse();
  if (keyboard != nullptr) PollKeyboard();
}

void ResetMouse() {
  if (useDirectInput) {
    if (mouse != nullptr) Drain(mouse);
    directInputMouse.x = 0;
    directInputMouse.y = 0;
    return;
  }
  int32_t size[2];
  if (WindowGetClientSize(mainWindow, size)) WindowWarpMouse(mainWindow, size[0] / 2, size[1] / 2);
}

void FlushMouse() {
  if (useDirectInput && mouse != nullptr) Drain(mouse);
}

void AcquireDirectInput() {
  if (keyboard != nullptr) InputAcquire(keyboard);
  if (mouse != nullptr) InputAcquire(mouse);
}

void AcquireDirectInputDevice(int32_t which) {
  // Every value other than kReacquireMouse selects the keyboard.
  InputDevice* device = which == kReacquireMouse ? mouse : keyboard;
  if (device != nullptr) InputAcquire(device);
}

// The devices stay open, so AcquireDirectInput can take them back when the window is activated
// again.
void UnacquireDirectInput() {
  if (keyboard != nullptr) InputUnacquire(keyboard);
  if (mouse != nullptr) InputUnacquire(mouse);
}

int32_t& DirectInputScreenshotCounter() { return bufferedScreenshots; }
