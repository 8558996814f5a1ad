// Full-screen surfaces: the exclusive full-screen screen with a two-page flip chain and a palette.
#pragma once

#include <cstdint>

struct PlatformWindow;

// Back-end records; callers only hold the pointers.
struct ScreenDevice;   // the screen taken over for one window
struct ScreenSurface;  // the primary (front) page or its back buffer
struct ScreenPalette;  // 256 colours shown in 8-bit modes

// Results.
constexpr int SCREEN_OK = 0;
constexpr int SCREEN_FAILED = -1;         // refused
constexpr int SCREEN_LOST = -2;           // the surface memory was taken away: restore it
constexpr int SCREEN_STILL_DRAWING = -3;  // busy: ask again

// One mode as the screen reports it.
struct ScreenModeReport {
    int32_t width, height;
    int32_t bits;         // 8, 16, 24 or 32
    int32_t palettised;   // 1 for 8-bit palette-indexed
    uint32_t redMask, greenMask, blueMask;  // 0 for palettised modes
};

// Called for each mode; return 1 for more, 0 to stop.
using ScreenModeCallback = int (*)(const ScreenModeReport& mode, void* context);

// One palette entry as the screen takes it.
struct ScreenPaletteEntry {
    uint8_t red, green, blue, flags;
};
constexpr uint8_t SCREEN_PALETTE_NO_COLLAPSE = 0x04;
constexpr int32_t SCREEN_PALETTE_ENTRIES = 256;

// Takes the screen for the window (exclusive, full screen); null when refused.
ScreenDevice* ScreenOpen(PlatformWindow* window);
// Gives the screen back (surfaces and palettes still made on it become unusable; release them
// first).
void ScreenClose(ScreenDevice* device);
// Reports every mode, each size in 8-bit palettised and 16-bit 5-6-5 form; SCREEN_OK.
int ScreenEnumerateModes(ScreenDevice* device, ScreenModeCallback callback, void* context);
// Switches the screen: SCREEN_OK or SCREEN_FAILED.
int ScreenSetMode(ScreenDevice* device, int32_t width, int32_t height, int32_t bits);
// Makes the primary page with one back buffer for the current mode; null with *error set when
// refused.
ScreenSurface* ScreenCreatePrimary(ScreenDevice* device, int* error);
// The primary's back buffer; null when it has none.
ScreenSurface* ScreenGetBackBuffer(ScreenSurface* primary);
// Releases the primary and its back buffer (null is ignored).
void ScreenReleasePrimary(ScreenSurface* primary);
// Locks the back buffer for drawing: SCREEN_OK with *memory the first row and *pitch the bytes
// from one row to the next; SCREEN_STILL_DRAWING, SCREEN_LOST or SCREEN_FAILED otherwise.
int ScreenLock(ScreenSurface* surface, void** memory, int32_t* pitch);
void ScreenUnlock(ScreenSurface* surface);
// Shows the back buffer; afterwards the back buffer holds the page shown before. wait non-zero
// waits until the flip is accepted. SCREEN_OK, SCREEN_LOST, SCREEN_STILL_DRAWING, SCREEN_FAILED.
int ScreenFlip(ScreenSurface* primary, int wait);
// Gives a lost primary its memory back (contents undefined): SCREEN_OK or SCREEN_FAILED.
int ScreenRestore(ScreenSurface* primary);
// A palette of 256 entries; null when refused.
ScreenPalette* ScreenCreatePalette(ScreenDevice* device, const ScreenPaletteEntry* entries);
// Shows the primary through the palette: SCREEN_OK or SCREEN_FAILED.
int ScreenAttachPalette(ScreenSurface* primary, ScreenPalette* palette);
// Replaces entries first..first + count - 1: SCREEN_OK or SCREEN_FAILED (bad range).
int ScreenSetPaletteEntries(ScreenPalette* palette, int32_t first, int32_t count,
                            const ScreenPaletteEntry* entries);
void ScreenReleasePalette(ScreenPalette* palette);

// A full-screen back-end; the free functions route to the installed one.
class FullscreenSurfaces {
public:
    virtual ~FullscreenSurfaces() = default;
    virtual ScreenDevice* Open(PlatformWindow* window) = 0;
    virtual void Close(ScreenDevice* device) = 0;
    virtual int EnumerateModes(ScreenDevice* device, ScreenModeCallback callback, void* context) = 0;
    virtual int SetMode(ScreenDevice* device, int32_t width, int32_t height, int32_t bits) = 0;
    virtual ScreenSurface* CreatePrimary(ScreenDevice* device, int* error) = 0;
    virtual ScreenSurface* GetBackBuffer(ScreenSurface* primary) = 0;
    virtual void ReleasePrimary(ScreenSurface* primary) = 0;
    virtual int Lock(ScreenSurface* surface, void** memory, int32_t* pitch) = 0;
    virtual void Unlock(ScreenSurface* surface) = 0;
    virtual int Flip(ScreenSurface* primary, int wait) = 0;
    virtual int Restore(ScreenSurface* primary) = 0;
    virtual ScreenPalette* CreatePalette(ScreenDevice* device, const ScreenPaletteEntry* entries) = 0;
    virtual int AttachPalette(ScreenSurface* primary, ScreenPalette* palette) = 0;
    virtual int SetPaletteEntries(ScreenPalette* palette, int32_t first, int32_t count,
                                  const ScreenPaletteEntry* entries) = 0;
    virtual void ReleasePalette(ScreenPalette* palette) = 0;
};

// Installs a back-end (not owned); null restores the SDL one.
void SetFullscreenSurfaces(FullscreenSurfaces* surfaces);
FullscreenSurfaces* GetFullscreenSurfaces();
