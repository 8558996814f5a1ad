// Buffered keyboard and mouse input: the devices, the scan-code table and the per-pass poll that feeds the top screen.
#pragma once

#include <cstdint>

// Virtual-key code of each set-1 scan code; 0 for none. Codes from the table's size on have no key.
constexpr int32_t kScanCodeCount = 222;
extern const uint8_t dikToVirtualKey[kScanCodeCount];
// The virtual key of a scan code, 0 for none (also outside the table).
int32_t VirtualKeyOfScanCode(int32_t scanCode);

// The mouse of the buffered path: position, the last event kind (1 move, 2/3 left down/up, 5/6
// right down/up).
struct DirectInputMouse {
  int32_t x = 0, y = 0;
  int32_t kind = 0;
};
extern DirectInputMouse directInputMouse;

// The size MouseMove reports on the buffered path, and the screen assumed without a display size.
constexpr int32_t kMouseReportSize = 45;
constexpr int32_t kFallbackScreenWidth = 640;
constexpr int32_t kFallbackScreenHeight = 480;
// Race mouse scaling: 1 + kMouseSensitivityStep x setting 21.
constexpr float kMouseSensitivityStep = 0.2f;

// Opens and acquires the keyboard and the mouse for the main window: null or an "Input:" text.
const char* InitDirectInput();
// Releases both devices: null.
const char* ShutdownDirectInput();
// Reads both devices' buffers and sends their events to the top screen (once per main-loop pass).
void PollDirectInput();
// Drains the mouse buffer and puts the position at (0, 0); without buffered input the cursor goes
// to the window's centre.
void ResetMouse();
// Drains the mouse buffer.
void FlushMouse();
// Acquire both devices (activation) or one (kReacquireMouse / kReacquireKeyboard); unacquire both.
void AcquireDirectInput();
void AcquireDirectInputDevice(int32_t which);
void UnacquireDirectInput();
// The buffered path's screenshot counter (next number tried), for tests.
int32_t& DirectInputScreenshotCounter();
