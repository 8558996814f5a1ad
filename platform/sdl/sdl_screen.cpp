// SDL full-screen surfaces: the window taken full screen at a display mode SDL reports.
#include <algorithm>
#include <utility>

#include "platform/paged_screen.h"
#include "platform/window_canvas.h"
#include "platform/sdl/sdl_backends.h"
#include "platform/sdl/sdl_init.h"
#include "platform/sdl/sdl_window.h"

namespace {

class SdlScreen : public PagedScreen {
protected:
    int OpenScreen(PlatformWindow* window) override {
        return Sdl(window)->window != nullptr && SdlAcquire(kSdlVideo);
    }

    void CloseScreen(PlatformWindow* window) override {
        if (SdlIsUp(kSdlVideo) && Sdl(window)->window) SDL_SetWindowFullscreen(Sdl(window)->window, 0);
        SdlRelease(kSdlVideo);
    }

    void ListModes(PlatformWindow* window, std::vector<ScreenModeReport>& out) override {
        const int display = std::max(0, SDL_GetWindowDisplayIndex(Sdl(window)->window));
        std::vector<std::pair<int, int>> sizes;
        const int count = SDL_GetNumDisplayModes(display);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(display, i, &mode) != 0) continue;
            // Some drivers report a single 0 x 0 mode of unknown format: no mode at all.
            if (mode.w < 1 || mode.h < 1) continue;
            const std::pair<int, int> size{mode.w, mode.h};
            if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
        }
        // Every size is offered in both forms: the pages live in memory and are converted at flip.
        for (const auto& [w, h] : sizes) {
            out.push_back({w, h, 8, 1, 0, 0, 0});
            out.push_back({w, h, 16, 0, 0xF800, 0x07E0, 0x001F});
        }
    }

    int ApplyMode(PlatformWindow* window, int32_t width, int32_t height, int32_t) override {
        const int display = std::max(0, SDL_GetWindowDisplayIndex(Sdl(window)->window));
        SDL_DisplayMode wanted{}, closest{};
        wanted.w = width;
        wanted.h = height;
        if (SDL_GetClosestDisplayMode(display, &wanted, &closest) == nullptr) return SCREEN_FAILED;
        if (closest.w != width || closest.h != height) return SCREEN_FAILED;
        if (SDL_SetWindowDisplayMode(Sdl(window)->window, &closest) != 0) return SCREEN_FAILED;
        // Without a window manager nothing moves a full-screen window to the screen's corner.
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(display, &bounds) == 0)
            SDL_SetWindowPosition(Sdl(window)->window, bounds.x, bounds.y);
        SDL_SetWindowSize(Sdl(window)->window, width, height);
        if (SDL_SetWindowFullscreen(Sdl(window)->window, SDL_WINDOW_FULLSCREEN) != 0) return SCREEN_FAILED;
        return SCREEN_OK;
    }

    uint32_t LossMark(PlatformWindow* window) override {
        SdlPump();
        return Sdl(window)->lossMark;
    }

    int AllowRestore(PlatformWindow* window) override {
        return (SDL_GetWindowFlags(Sdl(window)->window) & SDL_WINDOW_MINIMIZED) ? SCREEN_FAILED : SCREEN_OK;
    }

    void Present(PlatformWindow* window, const uint32_t* xrgb, int32_t width, int32_t height) override {
        SdlPresentXrgb(window, xrgb, width, height);
    }
};

class SdlCanvasPresenter : public CanvasPresenter {
public:
    void Present(PlatformWindow* window, const uint32_t* xrgb, int32_t width, int32_t height) override {
        if (SdlIsUp(kSdlVideo)) SdlPresentXrgb(window, xrgb, width, height);
    }
};

}  // namespace

FullscreenSurfaces* SdlFullscreenSurfacesInstance() {
    // Never destroyed: displays left to the exit-time registries may still call it.
    static SdlScreen* screen = new SdlScreen;
    return screen;
}

CanvasPresenter* SdlCanvasPresenterInstance() {
    // Never destroyed: displays left to the exit-time registries may still call it.
    static SdlCanvasPresenter* presenter = new SdlCanvasPresenter;
    return presenter;
}
