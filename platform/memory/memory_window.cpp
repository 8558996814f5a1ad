// In-memory window service: scripted messages, recorded cursor and mouse calls, kept frames.
#include "platform/memory/memory_window.h"

#include <new>

// Keeps windows as plain records and turns calls on them into field changes that a test can read
// back. Script, PostMessage and Resize append to one queue per window, and GetMessage takes from
// its front, so messages come out in the order they were added whatever their source. Of casts the
// caller's handle to the record without checking it, so handles must come from Create and not be
// used after Destroy.
MemoryWindowSystem::~MemoryWindowSystem() = default;

PlatformWindow* MemoryWindowSystem::Create(const char* title, int32_t width, int32_t height,
                                           int32_t flags) {
    if (refuseCreate) return nullptr;
    MemoryWindow* w = new (std::nothrow) MemoryWindow;
    if (w == nullptr) return nullptr;
    w->title = title;
    w->width = width;
    w->height = height;
    w->flags = flags;
    // The flag is inverted: a window counts as shown unless WINDOW_HIDDEN is set. A hidden one
    // starts with an empty queue, and a later Show changes the field without queueing an
    // activation.
    w->shown = !(flags & WINDOW_HIDDEN);
    // A new shown window is the active one at once, as the system tells the program.
    if (w->shown) {
        WindowMessage active;
        active.kind = WINDOW_MSG_ACTIVATE;
        active.value = 1;
        w->queue.push_back(active);
    }
    ++liveWindows;
    lastCreated = w;
    return w;
}

void MemoryWindowSystem::Destroy(PlatformWindow* window) {
    // Cleared before the delete so that lastCreated does not point at a freed window. It does not
    // fall back to an earlier window that is still alive.
    if (lastCreated == window) lastCreated = nullptr;
    delete Of(window);
    --liveWindows;
}

void MemoryWindowSystem::Show(PlatformWindow* window, int show) { Of(window)->shown = show != 0; }

int MemoryWindowSystem::GetClientSize(PlatformWindow* window, int32_t out[2]) {
    out[0] = Of(window)->width;
    out[1] = Of(window)->height;
    return 1;
}

void MemoryWindowSystem::SetClientRect(PlatformWindow* window, int32_t x, int32_t y,
                                       int32_t width, int32_t height) {
    MemoryWindow* w = Of(window);
    w->x = x;
    w->y = y;
    // The position is stored in either case, but a width or height of 0 or less keeps the old size
    // and queues no size message.
    if (width > 0 && height > 0) Resize(window, width, height);
}

int MemoryWindowSystem::PeekMessage(PlatformWindow* window) { return Of(window)->queue.empty() ? 0 : 1; }

int MemoryWindowSystem::GetMessage(PlatformWindow* window, WindowMessage* out, int wait) {
    MemoryWindow* w = Of(window);
    if (w->queue.empty()) {
        if (!wait) return 0;
        // The close request is made up on the spot and not queued, so each further waiting call on
        // an empty queue gets another one.
        WindowMessage close;
        close.kind = WINDOW_MSG_CLOSE;
        *out = close;
        return 1;
    }
    *out = w->queue.front();
    w->queue.pop_front();
    return 1;
}

void MemoryWindowSystem::PostMessage(PlatformWindow* window, const WindowMessage& message) {
    Of(window)->queue.push_back(message);
}

void MemoryWindowSystem::ShowCursor(PlatformWindow* window, int show) { Of(window)->cursorShown = show != 0; }

void MemoryWindowSystem::SetRelativeMouse(PlatformWindow* window, int on) {
    Of(window)->relativeMouse = on != 0;
}

void MemoryWindowSystem::WarpMouse(PlatformWindow* window, int32_t x, int32_t y) {
    Of(window)->warpX = x;
    Of(window)->warpY = y;
}

void MemoryWindowSystem::Present(PlatformWindow* window, const uint32_t* xrgb, int32_t width,
                                 int32_t height) {
    MemoryWindow* w = Of(window);
    // Copies the pixels, so the caller may reuse its buffer afterwards. Rows must follow each
    // other without padding: a 4 by 3 frame reads 12 values. The cast makes the product a size_t
    // instead of a 32-bit int.
    w->lastFrame.assign(xrgb, xrgb + static_cast<size_t>(width) * height);
    w->frameWidth = width;
    w->frameHeight = height;
    ++w->presents;
}

void MemoryWindowSystem::Script(PlatformWindow* window, const WindowMessage& message) {
    Of(window)->queue.push_back(message);
}

void MemoryWindowSystem::Resize(PlatformWindow* window, int32_t width, int32_t height) {
    MemoryWindow* w = Of(window);
    w->width = width;
    w->height = height;
    WindowMessage m;
    m.kind = WINDOW_MSG_SIZE;
    m.x = width;
    m.y = height;
    w->queue.push_back(m);
}
