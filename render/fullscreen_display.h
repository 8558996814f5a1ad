// DirectDrawDisplay: the full-screen display with a two-page flip chain, drawn through a view of the locked back buffer.
#pragma once

#include <cstdint>

#include "core/image.h"
#include "platform/fullscreen_surface.h"
#include "render/display.h"

struct PlatformWindow;

// Takes the window's screen exclusively, offers 8-bit palettised and 16-bit modes, and lets the
// renderer and the game draw into the back buffer while it is locked. Flip shows the back
// buffer and restores lost pages.
class DirectDrawDisplay : public Display {
public:
  static constexpr const char* kModeName = "Swiftmesh II Software Rendering";
  // Busy answers a lock or a flip waits out before the frame is dropped.
  static constexpr int32_t kBusyRetries = 64;
  static constexpr uint32_t kLostClearColour = 0xFF000000;

  explicit DirectDrawDisplay(PlatformWindow* window);
  // Gives the screen back when it still holds it, then drops the view and the modes.
  ~DirectDrawDisplay() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // 0 for an index outside the list. Releases the old chain, switches the screen, makes the
  // chain and, in 8-bit modes, the palette; any failure releases what was made and returns 0.
  int SetMode(int32_t index) override;
  // Releases the chain and gives the screen back whenever the display holds it; 1.
  int Close() override;
  // Appends the 8- and 16-bit modes inside the limits in their sorted places; the list's count.
  int EnumerateModes(int32_t minWidth, int32_t minHeight, int32_t minBits, int32_t maxWidth,
                     int32_t maxHeight, int32_t maxBits) override;
  // Clears both pages: lock, clear, unlock and flip, twice.
  int Clear(uint32_t pixel) override;
  // 1 shown; 0 when dropped (lost and restored, still busy after the retries, or refused).
  int Flip(int wait) override;
  int BeginPalette() override;
  int EndPalette() override;
  uint32_t ColourToPixel(uint32_t colour) override { return Display::ColourToPixel(colour); }
  void FillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel) override;
  void StretchBlit(int32_t dx, int32_t dy, int32_t dw, int32_t dh, Image* image, int32_t sx,
                   int32_t sy, int32_t sw, int32_t sh) override;
  void CopyToImage(Image* image, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t sx,
                   int32_t sy) override;
  void Blit(int32_t dx, int32_t dy, int32_t w, int32_t h, Image* image, int32_t sx,
            int32_t sy) override;

  // Locks the back buffer (once for nested calls) and views it as backImage; 1, or 0 when the
  // lock fails.
  int Lock();
  // Ends one Lock; the outermost unlocks the back buffer.
  void Unlock();

  int32_t modeActive;
  int32_t exclusive;
  ScreenDevice* directDraw;
  ScreenSurface* primary;
  ScreenSurface* backBuffer;
  ScreenPalette* ddPalette;
  ScreenPaletteEntry paletteEntries[SCREEN_PALETTE_ENTRIES];
  PlatformWindow* window;
  Image backImage;
  int32_t lockDepth;
  int32_t minWidth, minHeight, minBits, maxWidth, maxHeight, maxBits;

private:
  int BringUp();
  void ReleaseChain();
  // One flip with the busy retries and no loss handling.
  int FlipOnce(int wait);
  // Clears both pages after a restore without entering the loss path again.
  void ClearPages(uint32_t pixel);
  static int OnMode(const ScreenModeReport& mode, void* context);
};
