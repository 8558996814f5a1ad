// Full-screen surfaces: the free functions, routed to the installed back-end (SDL by default).
#include "platform/fullscreen_surface.h"

#include <atomic>

#include "platform/sdl/sdl_backends.h"

namespace {
// Null stands for the SDL back-end, so nothing has to be installed before the first call. The
// pointer is atomic because one thread may install a back-end while another is calling.
std::atomic<FullscreenSurfaces*> installed{nullptr};
}

void SetFullscreenSurfaces(FullscreenSurfaces* backend) { installed.store(backend); }

// Loads the pointer once into a local, so the test and the returned value agree even if another
// thread installs a back-end in between. The functions below ask again on each call, so a handle
// must go back to the back-end that made it: swap back-ends only while no handles are held.
FullscreenSurfaces* GetFullscreenSurfaces() {
    FullscreenSurfaces* b = installed.load();
    return b ? b : SdlFullscreenSurfacesInstance();
}

ScreenDevice* ScreenOpen(PlatformWindow* window) { return GetFullscreenSurfaces()->Open(window); }

void ScreenClose(ScreenDevice* device) {
    if (device) GetFullscreenSurfaces()->Close(device);
}

int ScreenEnumerateModes(ScreenDevice* device, ScreenModeCallback callback, void* context) {
    return device && callback ? GetFullscreenSurfaces()->EnumerateModes(device, callback, context) : SCREEN_FAILED;
}

int ScreenSetMode(ScreenDevice* device, int32_t width, int32_t height, int32_t bits) {
    return device ? GetFullscreenSurfaces()->SetMode(device, width, height, bits) : SCREEN_FAILED;
}

ScreenSurface* ScreenCreatePrimary(ScreenDevice* device, int* error) {
    // Gives the back-end a place to write its error when the caller passed null, so it need not
    // test the pointer.
    int ignored = 0;
    int* e = error ? error : &ignored;
    if (device == nullptr) {
        *e = SCREEN_FAILED;
        return nullptr;
    }
    return GetFullscreenSurfaces()->CreatePrimary(device, e);
}

ScreenSurface* ScreenGetBackBuffer(ScreenSurface* primary) {
    return primary ? GetFullscreenSurfaces()->GetBackBuffer(primary) : nullptr;
}

void ScreenReleasePrimary(ScreenSurface* primary) {
    if (primary) GetFullscreenSurfaces()->ReleasePrimary(primary);
}

// Requires all three pointers before routing, so a back-end can write both results without checks.
int ScreenLock(ScreenSurface* surface, void** memory, int32_t* pitch) {
    return surface && memory && pitch ? GetFullscreenSurfaces()->Lock(surface, memory, pitch) : SCREEN_FAILED;
}

void ScreenUnlock(ScreenSurface* surface) {
    if (surface) GetFullscreenSurfaces()->Unlock(surface);
}

int ScreenFlip(ScreenSurface* primary, int wait) { return primary ? GetFullscreenSurfaces()->Flip(primary, wait) : SCREEN_FAILED; }

int ScreenRestore(ScreenSurface* primary) { return primary ? GetFullscreenSurfaces()->Restore(primary) : SCREEN_FAILED; }

ScreenPalette* ScreenCreatePalette(ScreenDevice* device, const ScreenPaletteEntry* entries) {
    return device && entries ? GetFullscreenSurfaces()->CreatePalette(device, entries) : nullptr;
}

int ScreenAttachPalette(ScreenSurface* primary, ScreenPalette* palette) {
    return primary && palette ? GetFullscreenSurfaces()->AttachPalette(primary, palette) : SCREEN_FAILED;
}

int ScreenSetPaletteEntries(ScreenPalette* palette, int32_t first, int32_t count,
                            const ScreenPaletteEntry* entries) {
    // The range may end exactly at the last entry: first 250 with count 6 passes, count 7 is
    // refused. A count of 0 passes and reaches the back-end.
    if (palette == nullptr || entries == nullptr || first < 0 || count < 0 ||
        first + count > SCREEN_PALETTE_ENTRIES)
        return SCREEN_FAILED;
    return GetFullscreenSurfaces()->SetPaletteEntries(palette, first, count, entries);
}

void ScreenReleasePalette(ScreenPalette* palette) {
    if (palette) GetFullscreenSurfaces()->ReleasePalette(palette);
}
