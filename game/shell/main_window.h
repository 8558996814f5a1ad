// Main window: the program's one window and the window procedure that turns its messages into screen events.
#pragma once

#include <cstdint>

#include "platform/window.h"

class InteractionMode;

// Client size of the windowed window and where it is placed.
constexpr int32_t kWindowedWidth = 640;
constexpr int32_t kWindowedHeight = 480;
constexpr int32_t kWindowedX = 60;
constexpr int32_t kWindowedY = 60;
inline constexpr const char* kMainWindowTitle = "Crestfall";

// The private message that re-acquires a buffered device: value kReacquireMouse or
// kReacquireKeyboard.
constexpr int32_t kReacquireMouse = 0;
constexpr int32_t kReacquireKeyboard = 1;

// Window flags a program adds to its main window (CRF-D3D: WINDOW_GL, for its 3D device).
extern int32_t mainWindowExtraFlags;

// The window (null before CreateMainWindow and after DestroyMainWindow).
extern PlatformWindow* mainWindow;

// Makes the window: windowed, a resizable 640 x 480 client area; else full screen. Shown, with
// the cursor hidden. Null, or "Window: CreateWindowEx failed." when it cannot be made.
const char* CreateMainWindow(const char* title, int windowed);
// Hides and destroys the window.
void DestroyMainWindow();

// The screen that input goes to: the top of shellContext's stack, or null.
InteractionMode* TopScreen();

// Handles one message of the window. Returns 1 when the message was the quit message (the main
// loop ends), else 0.
int MainWindowProc(const WindowMessage& message);

// Asks the window to close (the main loop's request once the stack is empty).
void RequestMainWindowClose();

// Screenshots: the display's current picture into "screen %d.tga" with the next free number from
// counter (which advances past it). 1 when a file was written.
int TakeScreenshot(int32_t& counter);
