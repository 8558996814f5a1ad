// Window and messages: the program's one window, its message queue, the cursor and the key state.
#pragma once

#include <cstdint>

// The back-end's record of one window; each back-end derives its own, callers only hold the pointer.
struct PlatformWindow {
    virtual ~PlatformWindow() = default;
};

// Window flags.
constexpr int32_t WINDOW_FULLSCREEN = 1;  // covers the screen; the size is the screen's
constexpr int32_t WINDOW_RESIZABLE = 2;   // the user may size the window
constexpr int32_t WINDOW_GL = 4;          // the window will carry an OpenGL context
constexpr int32_t WINDOW_HIDDEN = 8;      // made without being shown

// What a message is.
enum WindowMessageKind : int32_t {
    WINDOW_MSG_NONE = 0,
    WINDOW_MSG_ACTIVATE = 1,      // value 1 the program became active (focus), 0 it lost it
    WINDOW_MSG_SIZE = 2,          // x, y: the new client width and height
    WINDOW_MSG_CLOSE = 3,         // the user (or the program) asks to close the window
    WINDOW_MSG_KEY_DOWN = 4,      // virtualKey, scanCode (set 1), system (Alt held or the Alt key)
    WINDOW_MSG_KEY_UP = 5,
    WINDOW_MSG_MOUSE_MOVE = 6,    // x, y in the client area
    WINDOW_MSG_BUTTON_DOWN = 7,   // button (WINDOW_BUTTON_...), clicks (2 for a double click), x, y
    WINDOW_MSG_BUTTON_UP = 8,
    WINDOW_MSG_QUIT = 9,          // posted by the program to end its message loop
    WINDOW_MSG_USER = 10,         // a private message of the program, value its parameter
};

constexpr int32_t WINDOW_BUTTON_LEFT = 0;
constexpr int32_t WINDOW_BUTTON_RIGHT = 1;

struct WindowMessage {
    int32_t kind = WINDOW_MSG_NONE;
    int32_t value = 0;
    int32_t x = 0, y = 0;
    int32_t virtualKey = 0;  // the game's virtual-key code; 0 for a key that has none
    int32_t scanCode = 0;    // set-1 scan code, extended keys + 0x80; 0 when unknown
    int32_t system = 0;
    int32_t button = 0;
    int32_t clicks = 0;
};

// A new window with the title and client size, shown unless WINDOW_HIDDEN; null when the
// system has no display or refuses the window.
PlatformWindow* WindowCreate(const char* title, int32_t width, int32_t height, int32_t flags);
// Destroys a window (null is ignored); its waiting messages go with it.
void WindowDestroy(PlatformWindow* window);
// The text of the last refusal of WindowCreate (never null).
const char* WindowLastError();
void WindowShow(PlatformWindow* window, int show);
// Width and height of the client area; 0 (out untouched) for a null window.
int WindowGetClientSize(PlatformWindow* window, int32_t out[2]);
// Moves and sizes the client area (a full-screen window only takes the size).
void WindowSetClientRect(PlatformWindow* window, int32_t x, int32_t y, int32_t width, int32_t height);
// 1 when a message waits (it stays queued), else 0.
int WindowPeekMessage(PlatformWindow* window);
// Takes the oldest message into out: 1. Without a message: 0 at once, or with wait set blocks
// until one comes.
int WindowGetMessage(PlatformWindow* window, WindowMessage* out, int wait);
// Appends a message to the window's queue (close requests, the quit message, private ones).
void WindowPostMessage(PlatformWindow* window, const WindowMessage& message);
// Hides or shows the mouse cursor over the window.
void WindowShowCursor(PlatformWindow* window, int show);
// Relative mouse mode: the cursor is held and only motion is reported.
void WindowSetRelativeMouse(PlatformWindow* window, int on);
// Puts the cursor at a client position.
void WindowWarpMouse(PlatformWindow* window, int32_t x, int32_t y);
// 1 while the key with that virtual-key code is held, else 0.
int WindowKeyHeld(int32_t virtualKey);
// The pointer's position in the window's client area into out: 1, or 0 (out untouched) when the
// pointer is not over the window or the back-end cannot tell.
int WindowGetCursorPosition(PlatformWindow* window, int32_t out[2]);

// A window back-end; the free functions route to the installed one.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    virtual PlatformWindow* Create(const char* title, int32_t width, int32_t height, int32_t flags) = 0;
    virtual void Destroy(PlatformWindow* window) = 0;
    virtual const char* LastError() = 0;
    virtual void Show(PlatformWindow* window, int show) = 0;
    virtual int GetClientSize(PlatformWindow* window, int32_t out[2]) = 0;
    virtual void SetClientRect(PlatformWindow* window, int32_t x, int32_t y, int32_t width,
                               int32_t height) = 0;
    virtual int PeekMessage(PlatformWindow* window) = 0;
    virtual int GetMessage(PlatformWindow* window, WindowMessage* out, int wait) = 0;
    virtual void PostMessage(PlatformWindow* window, const WindowMessage& message) = 0;
    virtual void ShowCursor(PlatformWindow* window, int show) = 0;
    virtual void SetRelativeMouse(PlatformWindow* window, int on) = 0;
    virtual void WarpMouse(PlatformWindow* window, int32_t x, int32_t y) = 0;
    virtual int KeyHeld(int32_t virtualKey) = 0;
    virtual int GetCursorPosition(PlatformWindow*, int32_t[2]) { return 0; }
};

// Installs a back-end (not owned); null restores the SDL one.
void SetWindowSystem(WindowSystem* system);
WindowSystem* GetWindowSystem();
