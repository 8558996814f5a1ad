// Window and messages: the free functions, routed to the installed back-end (SDL by default).
#include "platform/window.h"

#include <atomic>

#include "platform/sdl/sdl_backends.h"

namespace {
// Window calls look up the installed back-end each time and forward to it; for a null window,
// actions do nothing and queries return 0. A window record holds no owner, so it must be used only
// while the back-end that created it is installed. The message queue is the back-end's: posting,
// peeking and taking must all reach the same one.
std::atomic<WindowSystem*> installed{nullptr};
}

void SetWindowSystem(WindowSystem* backend) { installed.store(backend); }

WindowSystem* GetWindowSystem() {
    // A single load keeps the null test and the returned pointer consistent if the back-end is
    // switched concurrently.
    WindowSystem* b = installed.load();
    return b ? b : SdlWindowSystemInstance();
}

PlatformWindow* WindowCreate(const char* title, int32_t width, int32_t height, int32_t flags) {
    // Back-ends get a real string even when the caller passes a null title.
    return GetWindowSystem()->Create(title ? title : "", width, height, flags);
}

void WindowDestroy(PlatformWindow* window) {
    if (window) GetWindowSystem()->Destroy(window);
}

const char* WindowLastError() { return GetWindowSystem()->LastError(); }

void WindowShow(PlatformWindow* window, int show) {
    if (window) GetWindowSystem()->Show(window, show);
}

int WindowGetClientSize(PlatformWindow* window, int32_t out[2]) {
    return window && out ? GetWindowSystem()->GetClientSize(window, out) : 0;
}

void WindowSetClientRect(PlatformWindow* window, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (window) GetWindowSystem()->SetClientRect(window, x, y, width, height);
}

int WindowPeekMessage(PlatformWindow* window) { return window ? GetWindowSystem()->PeekMessage(window) : 0; }

int WindowGetMessage(PlatformWindow* window, WindowMessage* out, int wait) {
    // A null argument gives 0 at once even with wait set, and takes no message from the queue.
    return window && out ? GetWindowSystem()->GetMessage(window, out, wait) : 0;
}

void WindowPostMessage(PlatformWindow* window, const WindowMessage& message) {
    if (window) GetWindowSystem()->PostMessage(window, message);
}

void WindowShowCursor(PlatformWindow* window, int show) {
    if (window) GetWindowSystem()->ShowCursor(window, show);
}

void WindowSetRelativeMouse(PlatformWindow* window, int on) {
    if (window) GetWindowSystem()->SetRelativeMouse(window, on);
}

void WindowWarpMouse(PlatformWindow* window, int32_t x, int32_t y) {
    if (window) GetWindowSystem()->WarpMouse(window, x, y);
}

// Takes no window, so the answer comes from whichever back-end is installed now.
int WindowKeyHeld(int32_t virtualKey) { return GetWindowSystem()->KeyHeld(virtualKey); }

int WindowGetCursorPosition(PlatformWindow* window, int32_t out[2]) {
    // A back-end that does not override GetCursorPosition answers 0 through the base class.
    return window != nullptr ? GetWindowSystem()->GetCursorPosition(window, out) : 0;
}
