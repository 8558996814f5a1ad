// SDL message boxes, with standard error where no display can show one.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/message_box.h"
#include "platform/sdl/sdl_backends.h"
#include "platform/sdl/sdl_window.h"

namespace {

// Drivers that have no screen to show a box on.
bool Headless() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0))
        return true;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x == nullptr || *x == 0) && (wayland == nullptr || *wayland == 0);
}

class SdlMessageBoxSink : public MessageBoxSink {
public:
    void Show(PlatformWindow* window, const char* text, const char* caption, int32_t icon) override {
        const Uint32 flags = icon == MESSAGE_BOX_WARNING       ? SDL_MESSAGEBOX_WARNING
                             : icon == MESSAGE_BOX_INFORMATION ? SDL_MESSAGEBOX_INFORMATION
                                                               : SDL_MESSAGEBOX_ERROR;
        if (!Headless() &&
            SDL_ShowSimpleMessageBox(flags, caption, text, SdlWindowHandle(window)) == 0)
            return;
        std::fprintf(stderr, "%s: %s\n", caption, text);
    }
};

}  // namespace

MessageBoxSink* SdlMessageBoxSinkInstance() {
    // Never destroyed: displays left to the exit-time registries may still call it.
    static SdlMessageBoxSink* sink = new SdlMessageBoxSink;
    return sink;
}
