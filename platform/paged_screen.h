// PagedScreen: the full-screen service's flip chain kept in memory, shared by the SDL and memory back-ends.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/fullscreen_surface.h"

struct ScreenChain;

// Two pages in memory per primary; a flip swaps them and hands the new front page, turned into
// XRGB words, to the back-end's Present. The back-ends only say which modes exist, how a mode is
// set, when surfaces are lost and where a frame goes.
class PagedScreen : public FullscreenSurfaces {
public:
    ~PagedScreen() override = default;

    ScreenDevice* Open(PlatformWindow* window) override;
    void Close(ScreenDevice* device) override;
    int EnumerateModes(ScreenDevice* device, ScreenModeCallback callback, void* context) override;
    int SetMode(ScreenDevice* device, int32_t width, int32_t height, int32_t bits) override;
    ScreenSurface* CreatePrimary(ScreenDevice* device, int* error) override;
    ScreenSurface* GetBackBuffer(ScreenSurface* primary) override;
    void ReleasePrimary(ScreenSurface* primary) override;
    int Lock(ScreenSurface* surface, void** memory, int32_t* pitch) override;
    void Unlock(ScreenSurface* surface) override;
    int Flip(ScreenSurface* primary, int wait) override;
    int Restore(ScreenSurface* primary) override;
    ScreenPalette* CreatePalette(ScreenDevice* device, const ScreenPaletteEntry* entries) override;
    int AttachPalette(ScreenSurface* primary, ScreenPalette* palette) override;
    int SetPaletteEntries(ScreenPalette* palette, int32_t first, int32_t count,
                          const ScreenPaletteEntry* entries) override;
    void ReleasePalette(ScreenPalette* palette) override;

    // Live objects, for leak checks.
    int32_t OpenDevices() const { return openDevices_; }
    int32_t LivePrimaries() const { return livePrimaries_; }
    int32_t LivePalettes() const { return livePalettes_; }

protected:
    // Hooks of a back-end. Open returns 0 to refuse the screen; Close undoes it.
    virtual int OpenScreen(PlatformWindow* window) = 0;
    virtual void CloseScreen(PlatformWindow* window) = 0;
    virtual void ListModes(PlatformWindow* window, std::vector<ScreenModeReport>& out) = 0;
    // SCREEN_OK or SCREEN_FAILED.
    virtual int ApplyMode(PlatformWindow* window, int32_t width, int32_t height, int32_t bits) = 0;
    // SCREEN_OK, or an error code the creation reports.
    virtual int AllowPrimary() { return SCREEN_OK; }
    virtual int AllowBackBuffer() { return 1; }
    virtual int AllowPalette() { return 1; }
    // A mark that changes whenever the screen is taken away (focus loss); pages made under
    // another mark are lost.
    virtual uint32_t LossMark(PlatformWindow* window) = 0;
    // SCREEN_OK when a lost primary may have its memory back.
    virtual int AllowRestore(PlatformWindow* window) = 0;
    // SCREEN_OK, or SCREEN_STILL_DRAWING for a busy lock or flip.
    virtual int LockBusy() { return SCREEN_OK; }
    virtual int FlipBusy() { return SCREEN_OK; }
    // Shows a frame of XRGB words.
    virtual void Present(PlatformWindow* window, const uint32_t* xrgb, int32_t width,
                         int32_t height) = 0;

private:
    int32_t openDevices_ = 0, livePrimaries_ = 0, livePalettes_ = 0;
    std::vector<uint32_t> frame_;
    std::vector<ScreenChain*> chains_;  // live primaries, so a released palette leaves them
};
