// In-memory window service: windows whose messages a test scripts, and a presenter keeping frames.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "platform/window.h"
#include "platform/window_canvas.h"

struct MemoryWindow : PlatformWindow {
    std::string title;
    int32_t width = 0, height = 0;
    int32_t x = 0, y = 0;
    int32_t flags = 0;
    bool shown = false;
    bool cursorShown = true;
    bool relativeMouse = false;
    int32_t warpX = -1, warpY = -1;
    std::deque<WindowMessage> queue;
    std::vector<uint32_t> lastFrame;  // the last picture presented in the window
    int32_t frameWidth = 0, frameHeight = 0;
    int32_t presents = 0;
};

// Windows that exist only here. Messages come from Script (as the system would send them) and
// PostMessage; GetMessage with wait on an empty queue answers a close request instead of
// blocking, so a test never hangs.
class MemoryWindowSystem : public WindowSystem, public CanvasPresenter {
public:
    ~MemoryWindowSystem() override;

    PlatformWindow* Create(const char* title, int32_t width, int32_t height, int32_t flags) override;
    void Destroy(PlatformWindow* window) override;
    const char* LastError() override { return "refused by the test"; }
    void Show(PlatformWindow* window, int show) override;
    int GetClientSize(PlatformWindow* window, int32_t out[2]) override;
    void SetClientRect(PlatformWindow* window, int32_t x, int32_t y, int32_t width,
                       int32_t height) override;
    int PeekMessage(PlatformWindow* window) override;
    int GetMessage(PlatformWindow* window, WindowMessage* out, int wait) override;
    void PostMessage(PlatformWindow* window, const WindowMessage& message) override;
    void ShowCursor(PlatformWindow* window, int show) override;
    void SetRelativeMouse(PlatformWindow* window, int on) override;
    void WarpMouse(PlatformWindow* window, int32_t x, int32_t y) override;
    int KeyHeld(int32_t virtualKey) override { return heldKeys.count(virtualKey) ? 1 : 0; }

    void Present(PlatformWindow* window, const uint32_t* xrgb, int32_t width, int32_t height) override;

    // A message as the system would send it, and a resize of the client area.
    void Script(PlatformWindow* window, const WindowMessage& message);
    void Resize(PlatformWindow* window, int32_t width, int32_t height);
    static MemoryWindow* Of(PlatformWindow* window) { return static_cast<MemoryWindow*>(window); }

    bool refuseCreate = false;
    std::set<int32_t> heldKeys;
    int32_t liveWindows = 0;
    MemoryWindow* lastCreated = nullptr;
};
