// SDL window service: the window, its message queue fed from SDL events, the cursor and key state.
#include "platform/sdl/sdl_window.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sdl/sdl_backends.h"
#include "platform/sdl/sdl_init.h"
#include "platform/sdl/sdl_keys.h"

namespace {

// Turns SDL's single event stream into one message queue per window and shows finished frames on
// those windows. SdlPump takes events from SDL and Translate routes each to its window's queue,
// feeding key and mouse input to the buffered devices on the way; PeekMessage and GetMessage pump
// before they look at the queue. Each window holds one reference on the video subsystem from
// Create to Destroy. The window list and the error text are shared without a lock.
std::vector<SdlWindow*>& Windows() {
    static std::vector<SdlWindow*> windows;
    return windows;
}

std::string& ErrorText() {
    static std::string text;
    return text;
}

// An id that matches no window falls back to the oldest one still open, so the result is null only
// when there are no windows.
SdlWindow* FindWindow(uint32_t id) {
    for (SdlWindow* w : Windows())
        if (w->id == id) return w;
    return Windows().empty() ? nullptr : Windows().front();
}

void Queue(SdlWindow* window, const WindowMessage& message) {
    if (window != nullptr) window->queue.push_back(message);
}

void Translate(const SDL_Event& e) {
    WindowMessage m;
    switch (e.type) {
        case SDL_WINDOWEVENT: {
            SdlWindow* w = FindWindow(e.window.windowID);
            if (w == nullptr) return;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    m.kind = WINDOW_MSG_ACTIVATE;
                    m.value = 1;
                    Queue(w, m);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // A full-screen screen is taken away with the focus: its pages are lost.
                    if (SDL_GetWindowFlags(w->window) & SDL_WINDOW_FULLSCREEN) ++w->lossMark;
                    m.kind = WINDOW_MSG_ACTIVATE;
                    m.value = 0;
                    Queue(w, m);
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    m.kind = WINDOW_MSG_SIZE;
                    m.x = e.window.data1;
                    m.y = e.window.data2;
                    Queue(w, m);
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    m.kind = WINDOW_MSG_CLOSE;
                    Queue(w, m);
                    break;
                default: break;
            }
            break;
        }
        case SDL_QUIT:
            // The system asks the program to end: a close request like the window's own.
            m.kind = WINDOW_MSG_CLOSE;
            Queue(Windows().empty() ? nullptr : Windows().front(), m);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int32_t scan = SdlScanCodeToSet1(e.key.keysym.scancode);
            const int down = e.type == SDL_KEYDOWN;
            // Auto-repeats are kept from the devices, which see just the real press and release.
            // The window message is still queued for them, with the repeat mark in value.
            if (!e.key.repeat) SdlInputFeedKey(scan, down);
            m.kind = down ? WINDOW_MSG_KEY_DOWN : WINDOW_MSG_KEY_UP;
            m.virtualKey = SdlKeyCodeToVirtualKey(e.key.keysym.sym);
            m.scanCode = scan;
            // Alt itself counts as a system key by its code, because on its release the modifier
            // state may already be clear.
            m.system = (e.key.keysym.mod & KMOD_ALT) != 0 || m.virtualKey == 18;
            m.value = e.key.repeat;
            Queue(FindWindow(e.key.windowID), m);
            break;
        }
        case SDL_MOUSEMOTION:
            // Devices get relative motion, one event per axis that moved, while the message
            // carries the position in the window.
            if (e.motion.xrel != 0) SdlInputFeedMouse(0, e.motion.xrel);
            if (e.motion.yrel != 0) SdlInputFeedMouse(4, e.motion.yrel);
            m.kind = WINDOW_MSG_MOUSE_MOVE;
            m.x = e.motion.x;
            m.y = e.motion.y;
            Queue(FindWindow(e.motion.windowID), m);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // Other buttons produce neither device input nor a message.
            if (e.button.button != SDL_BUTTON_LEFT && e.button.button != SDL_BUTTON_RIGHT) break;
            const int down = e.type == SDL_MOUSEBUTTONDOWN;
            const int right = e.button.button == SDL_BUTTON_RIGHT;
            SdlInputFeedMouse(right ? 13 : 12, down ? 0x80 : 0);
            m.kind = down ? WINDOW_MSG_BUTTON_DOWN : WINDOW_MSG_BUTTON_UP;
            m.button = right ? WINDOW_BUTTON_RIGHT : WINDOW_BUTTON_LEFT;
            m.clicks = e.button.clicks;
            m.x = e.button.x;
            m.y = e.button.y;
            Queue(FindWindow(e.button.windowID), m);
            break;
        }
        case SDL_MOUSEWHEEL:
            // One wheel step counts 120, so two steps back give -240. Only the devices hear of it;
            // no window message is queued.
            SdlInputFeedMouse(8, e.wheel.y * 120);
            break;
        default: break;
    }
}

class SdlWindowSystem : public WindowSystem {
public:
    PlatformWindow* Create(const char* title, int32_t width, int32_t height, int32_t flags) override {
        // From here on each failure path must release the video reference again; on success it
        // stays held until Destroy.
        if (!SdlAcquire(kSdlVideo)) {
            ErrorText() = SdlLastError();
            return nullptr;
        }
        Uint32 sdlFlags = 0;
        if (flags & WINDOW_FULLSCREEN) sdlFlags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (flags & WINDOW_RESIZABLE) sdlFlags |= SDL_WINDOW_RESIZABLE;
        if (flags & WINDOW_GL) sdlFlags |= SDL_WINDOW_OPENGL;
        sdlFlags |= (flags & WINDOW_HIDDEN) ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
        SdlWindow* w = new (std::nothrow) SdlWindow;
        if (w == nullptr) {
            SdlRelease(kSdlVideo);
            ErrorText() = "out of memory";
            return nullptr;
        }
        const int position = (flags & WINDOW_FULLSCREEN) ? 0 : SDL_WINDOWPOS_CENTERED;
        // A width or height below 1 is raised to 1, so SDL is not asked for an empty window.
        w->window = SDL_CreateWindow(title, position, position,
                                     std::max(width, 1), std::max(height, 1), sdlFlags);
        if (w->window == nullptr) {
            ErrorText() = SDL_GetError();
            delete w;
            SdlRelease(kSdlVideo);
            return nullptr;
        }
        w->id = SDL_GetWindowID(w->window);
        w->flags = flags;
        Windows().push_back(w);
        // A new shown window is the active one at once, as the system tells the program; without
        // a window manager (a bare X server) no focus event would ever come.
        if (!(flags & WINDOW_HIDDEN)) {
            WindowMessage active;
            active.kind = WINDOW_MSG_ACTIVATE;
            active.value = 1;
            Queue(w, active);
        }
        return w;
    }

    // The window leaves the list first, so no later event can be routed to freed memory. The SDL
    // window is destroyed before the release, since the last release shuts the subsystem down.
    void Destroy(PlatformWindow* base) override {
        SdlWindow* window = Sdl(base);
        auto& all = Windows();
        all.erase(std::remove(all.begin(), all.end(), window), all.end());
        if (window->staging) SDL_FreeSurface(window->staging);
        if (window->relativeMouse) SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_DestroyWindow(window->window);
        delete window;
        SdlRelease(kSdlVideo);
    }

    // The pointer is good only until the next failed Create changes the text.
    const char* LastError() override { return ErrorText().c_str(); }

    void Show(PlatformWindow* base, int show) override {
        SdlWindow* window = Sdl(base);
        if (show) SDL_ShowWindow(window->window);
        else SDL_HideWindow(window->window);
    }

    int GetClientSize(PlatformWindow* base, int32_t out[2]) override {
        SdlWindow* window = Sdl(base);
        int w = 0, h = 0;
        SDL_GetWindowSize(window->window, &w, &h);
        out[0] = w;
        out[1] = h;
        return 1;
    }

    void SetClientRect(PlatformWindow* base, int32_t x, int32_t y, int32_t width,
                       int32_t height) override {
        SdlWindow* window = Sdl(base);
        // A zero or negative size leaves the current size alone and still lets the window move.
        if (width > 0 && height > 0) SDL_SetWindowSize(window->window, width, height);
        // Desktop full screen includes this flag bit too, so neither full-screen form is moved.
        if (!(SDL_GetWindowFlags(window->window) & SDL_WINDOW_FULLSCREEN))
            SDL_SetWindowPosition(window->window, x, y);
    }

    int PeekMessage(PlatformWindow* base) override {
        SdlWindow* window = Sdl(base);
        SdlPump();
        return window->queue.empty() ? 0 : 1;
    }

    // Takes the oldest message. With wait zero and nothing queued it returns 0 and leaves out
    // untouched; otherwise it blocks until this window has a message.
    int GetMessage(PlatformWindow* base, WindowMessage* out, int wait) override {
        SdlWindow* window = Sdl(base);
        SdlPump();
        while (window->queue.empty()) {
            if (!wait) return 0;
            SDL_Event e;
            // The wait removes the event from SDL's queue, so it must be translated here or it
            // would be lost. It may belong to another window or yield no message, which is why the
            // loop checks the queue again.
            if (SDL_WaitEventTimeout(&e, 100)) Translate(e);
            SdlPump();
        }
        *out = window->queue.front();
        window->queue.pop_front();
        return 1;
    }

    // The message goes behind those already queued and does not pass through SDL.
    void PostMessage(PlatformWindow* base, const WindowMessage& message) override {
        SdlWindow* window = Sdl(base);
        window->queue.push_back(message);
    }

    void ShowCursor(PlatformWindow*, int show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

    void SetRelativeMouse(PlatformWindow* base, int on) override {
        SdlWindow* window = Sdl(base);
        // Relative mode is global in SDL, so the window remembers having set it and Destroy can
        // switch it off.
        window->relativeMouse = on != 0;
        SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
    }

    void WarpMouse(PlatformWindow* base, int32_t x, int32_t y) override {
        SdlWindow* window = Sdl(base);
        SDL_WarpMouseInWindow(window->window, x, y);
    }

    // Returns 0 with out untouched while the mouse focus is not on this window.
    int GetCursorPosition(PlatformWindow* base, int32_t out[2]) override {
        SdlWindow* window = Sdl(base);
        if (SDL_GetMouseFocus() != window->window) return 0;
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        out[0] = x;
        out[1] = y;
        return 1;
    }

    // Does not pump, so the answer is as fresh as the last events SDL processed. Shift, Ctrl and
    // Alt (16, 17, 18) come from the modifier state, where either the left or the right key
    // counts.
    int KeyHeld(int32_t virtualKey) override {
        if (!SdlIsUp(kSdlVideo)) return 0;
        const SDL_Keymod mod = SDL_GetModState();
        if (virtualKey == 16) return (mod & KMOD_SHIFT) ? 1 : 0;
        if (virtualKey == 17) return (mod & KMOD_CTRL) ? 1 : 0;
        if (virtualKey == 18) return (mod & KMOD_ALT) ? 1 : 0;
        int count = 0;
        const Uint8* keys = SDL_GetKeyboardState(&count);
        // Several physical keys can map to one virtual key, so the held keys are searched instead
        // of looking up a single scan code. SDL's current layout decides which key code each one
        // has.
        for (int s = 0; s < count; ++s)
            if (keys[s] && SdlKeyCodeToVirtualKey(SDL_GetKeyFromScancode(SDL_Scancode(s))) == virtualKey)
                return 1;
        return 0;
    }
};

}  // namespace

WindowSystem* SdlWindowSystemInstance() {
    // Never destroyed: displays left to the exit-time registries may still call it.
    static SdlWindowSystem* system = new SdlWindowSystem;
    return system;
}

// Drains all of SDL's pending events, for every window and not just the caller's. Without the
// video subsystem it does nothing.
void SdlPump() {
    if (!SdlIsUp(kSdlVideo)) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) Translate(e);
}

SDL_Window* SdlWindowHandle(PlatformWindow* window) { return window ? Sdl(window)->window : nullptr; }

// Copies the frame straight into the window surface when size and pixel layout agree, else lets
// SDL convert and stretch it. The rows of xrgb must be packed, width pixels each with no padding.
void SdlPresentXrgb(PlatformWindow* base, const uint32_t* xrgb, int32_t width, int32_t height) {
    SdlWindow* window = Sdl(base);
    if (window == nullptr || xrgb == nullptr || width < 1 || height < 1) return;
    SDL_Surface* target = SDL_GetWindowSurface(window->window);
    if (target == nullptr) return;
    // Both formats keep red, green and blue in the same bits as the source; they differ only in
    // the top byte.
    const bool direct = target->w == width && target->h == height &&
                        (target->format->format == SDL_PIXELFORMAT_RGB888 ||
                         target->format->format == SDL_PIXELFORMAT_ARGB8888);
    if (direct) {
        if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
        // Copied row by row because the surface's pitch may be larger than width * 4.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(target->pixels) + static_cast<intptr_t>(y) * target->pitch,
                        xrgb + static_cast<size_t>(y) * width, sizeof(uint32_t) * width);
        if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    } else {
        // The frame surface borrows the caller's pixels without copying them. It is only read
        // from, which makes the const_cast harmless, and freeing it leaves the pixels alone.
        SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<uint32_t*>(xrgb), width, height, 32, width * 4, SDL_PIXELFORMAT_RGB888);
        if (frame == nullptr) return;
        // Null rectangles stretch the whole frame over the whole window, whatever its proportions.
        SDL_BlitScaled(frame, nullptr, target, nullptr);
        SDL_FreeSurface(frame);
    }
    // Nothing drawn to the window surface shows until this call.
    SDL_UpdateWindowSurface(window->window);
}

int SdlReadWindowPixel(PlatformWindow* base, int x, int y, unsigned* xrgb) {
    if (base == nullptr || xrgb == nullptr) return 0;
    SDL_Surface* s = SDL_GetWindowSurface(Sdl(base)->window);
    if (s == nullptr || x < 0 || y < 0 || x >= s->w || y >= s->h) return 0;
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + static_cast<intptr_t>(y) * s->pitch +
                       x * s->format->BytesPerPixel;
    Uint32 value = 0;
    // The copy needs no alignment, which 3-byte pixels do not have, and is capped at the 4 bytes
    // value can hold.
    std::memcpy(&value, p, s->format->BytesPerPixel > 4 ? 4 : s->format->BytesPerPixel);
    Uint8 r, g, b;
    // The surface's own format decodes the pixel, so 16-bit and 32-bit windows both come out as 8
    // bits per channel.
    SDL_GetRGB(value, s->format, &r, &g, &b);
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    *xrgb = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    return 1;
}

// The event waits in SDL's queue until the next pump and then takes the same path as a real one. A
// loss therefore raises lossMark only if the window is full screen at that time.
void SdlPushFocusChange(PlatformWindow* base, int gained) {
    if (base == nullptr) return;
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = Sdl(base)->id;
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
}

void SdlPushKey(PlatformWindow* base, int scanCode, int keyCode, int down) {
    if (base == nullptr) return;
    // Zeroing leaves the repeat mark and the modifiers empty, so the key counts as a first press
    // without Alt.
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = Sdl(base)->id;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scanCode);
    e.key.keysym.sym = keyCode;
    SDL_PushEvent(&e);
}

// Only the deltas are set: the devices receive dx and dy, but the window message reports position
// 0, 0.
void SdlPushMouseMotion(PlatformWindow* base, int dx, int dy) {
    if (base == nullptr) return;
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = Sdl(base)->id;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    SDL_PushEvent(&e);
}

// Any nonzero button means right. The click is reported as a single one at position 0, 0.
void SdlPushMouseButton(PlatformWindow* base, int button, int down) {
    if (base == nullptr) return;
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = Sdl(base)->id;
    e.button.button = button ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    SDL_PushEvent(&e);
}
