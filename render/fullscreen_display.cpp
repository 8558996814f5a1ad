// DirectDrawDisplay: mode list, flip chain, palette and back-buffer drawing on the full-screen service.
#include "render/fullscreen_display.h"

#include <cstdio>
#include <new>

#include "core/palette.h"
#include "platform/message_box.h"

// Runs a full-screen display on the platform's screen service. EnumerateModes or SetMode takes the
// screen, SetMode builds the primary surface, back buffer and palette, and Close gives it all
// back. Drawing goes through Lock, which views the back buffer as backImage, then Unlock, and Flip
// shows the result. lockDepth, modeActive and the surface pointers tie these steps together: no
// drawing reaches the buffer without an active mode. The type has no default factory, as
// construction needs a window.
CRF_REGISTER_TYPE(DirectDrawDisplay, "DirectDrawDisplay", nullptr, Display::ClassRecord());

namespace {

// Mode records carry a pixel type and no depth, so SetMode gets the depth for the screen service
// here: IPF_565_RGB gives 16. Unlisted types give 0.
int32_t BitsOfType(int32_t type) {
  switch (type) {
    case IPF_8_I:
    case IPF_8_A: return 8;
    case IPF_1555_ARGB:
    case IPF_565_RGB:
    case IPF_4444_ARGB: return 16;
    case IPF_888_RGB: return 24;
    case IPF_8888_ARGB: return 32;
    default: return 0;
  }
}

}  // namespace

DirectDrawDisplay::DirectDrawDisplay(PlatformWindow* window)
    : modeActive(0), exclusive(0), directDraw(nullptr), primary(nullptr), backBuffer(nullptr),
      ddPalette(nullptr), paletteEntries{}, window(window), lockDepth(0), minWidth(0),
      minHeight(0), minBits(0), maxWidth(0), maxHeight(0), maxBits(0) {}

DirectDrawDisplay::~DirectDrawDisplay() {
  if (lockDepth > 0) {
    // Nested locks collapse to one, so that a single Unlock frees the back buffer however deep the
    // nesting was.
    lockDepth = 1;
    Unlock();
  }
  Close();
}

// The screen is taken once: later calls find exclusive set and reuse directDraw until Close clears
// both.
int DirectDrawDisplay::BringUp() {
  if (exclusive) return 1;
  directDraw = ScreenOpen(window);
  if (directDraw == nullptr) return 0;
  exclusive = 1;
  return 1;
}

// Ends any lock first, while backBuffer still points to the locked surface. The back buffer came
// from the primary surface, so its pointer is only cleared. The screen itself stays held, which
// lets SetMode build a new chain straight away.
void DirectDrawDisplay::ReleaseChain() {
  if (lockDepth > 0) {
    lockDepth = 1;
    Unlock();
  }
  if (ddPalette != nullptr) {
    ScreenReleasePalette(ddPalette);
    ddPalette = nullptr;
  }
  if (primary != nullptr) {
    ScreenReleasePrimary(primary);
    primary = nullptr;
  }
  backBuffer = nullptr;
  modeActive = 0;
}

// Returning 1 moves on to the next report, also when this one is skipped; 0 ends the enumeration.
int DirectDrawDisplay::OnMode(const ScreenModeReport& report, void* context) {
  DirectDrawDisplay* self = static_cast<DirectDrawDisplay*>(context);
  if (report.width < 1 || report.height < 1) return 1;
  int32_t type;
  // A green mask of 0x7E0 covers bits 5 to 10, the six-bit green field of 565; any other 16-bit
  // mask is taken as 1555.
  if (report.palettised && report.bits == 8) type = IPF_8_I;
  else if (report.bits == 16) type = report.greenMask == 0x7E0 ? IPF_565_RGB : IPF_1555_ARGB;
  else return 1;
  const int32_t bits = type == IPF_8_I ? 8 : 16;
  if (report.width < self->minWidth || report.width > self->maxWidth ||
      report.height < self->minHeight || report.height > self->maxHeight || bits < self->minBits ||
      bits > self->maxBits)
    return 1;
  DisplayMode* mode = new (std::nothrow)
      DisplayMode(report.width, report.height, type, DisplayMode::AspectFor(report.width, report.height), 0);
  if (mode == nullptr) return 0;
  mode->name = kModeName;
  // Palettised modes lead; each run rises in width, and in height for equal widths.
  int32_t place = 0;
  const int32_t count = self->modes.Count();
  if (type != IPF_8_I)
    while (place < count && self->modes.ItemAt(place)->pixelType == IPF_8_I) ++place;
  while (place < count && self->modes.ItemAt(place)->width <= report.width &&
         self->modes.ItemAt(place)->height < report.height)
    ++place;
  // A refused insert has destroyed the mode; the enumeration stops as for a failed allocation.
  return self->modes.InsertAt(mode, place) ? 1 : 0;
}

int DirectDrawDisplay::EnumerateModes(int32_t minW, int32_t minH, int32_t minB, int32_t maxW,
                                      int32_t maxH, int32_t maxB) {
  if (!BringUp()) return 0;
  // OnMode is static and gets only this object as its context, so the limits travel in members and
  // must be set before the enumeration starts.
  minWidth = minW;
  minHeight = minH;
  minBits = minB;
  maxWidth = maxW;
  maxHeight = maxH;
  maxBits = maxB;
  ScreenEnumerateModes(directDraw, &DirectDrawDisplay::OnMode, this);
  return modes.Count();
}

int DirectDrawDisplay::SetMode(int32_t index) {
  DisplayMode* mode = index >= 0 ? modes.ItemAt(index) : nullptr;
  if (mode == nullptr) return 0;
  if (!BringUp()) return 0;
  if (modeActive || primary != nullptr) ReleaseChain();
  if (ScreenSetMode(directDraw, mode->width, mode->height, BitsOfType(mode->pixelType)) != SCREEN_OK)
    return 0;
  // BeginPalette tests pixelType and primary, so both must be set before it is called below.
  pixelType = mode->pixelType;
  int error = SCREEN_OK;
  primary = ScreenCreatePrimary(directDraw, &error);
  if (primary == nullptr) {
    char text[64];
    std::snprintf(text, sizeof(text), "CreateSurface failed: %d", error);
    MessageBoxShow(window, text, "Error", MESSAGE_BOX_WARNING);
    return 0;
  }
  backBuffer = ScreenGetBackBuffer(primary);
  if (backBuffer == nullptr) {
    MessageBoxShow(window, "GetAttachedSurface failed.", "Error", MESSAGE_BOX_WARNING);
    ReleaseChain();
    return 0;
  }
  // With no palette set yet, BeginPalette reports success and the mode still starts; a later
  // SetPalette then supplies the colours.
  if (pixelType == IPF_8_I && !BeginPalette()) {
    MessageBoxShow(window, "GetAttachedSurface failed.", "Error", MESSAGE_BOX_WARNING);
    ReleaseChain();
    return 0;
  }
  // Set only once the chain is complete, because Lock and Flip take modeActive as proof that they
  // can use it.
  modeActive = 1;
  modeIndex = index;
  return 1;
}

int DirectDrawDisplay::Close() {
  // With nothing held there is nothing to release, so a repeated Close, such as the destructor's,
  // just returns 1.
  if (!modeActive && !exclusive && primary == nullptr) return 1;
  ReleaseChain();
  if (directDraw != nullptr) ScreenClose(directDraw);
  directDraw = nullptr;
  exclusive = 0;
  return 1;
}

int DirectDrawDisplay::BeginPalette() {
  if (pixelType != IPF_8_I || palette == nullptr || primary == nullptr) return 1;
  // The three bytes of each colour are taken in reverse: entry 5 is filled from bytes 17, 16 and
  // 15.
  for (int32_t i = 0; i < SCREEN_PALETTE_ENTRIES; ++i)
    paletteEntries[i] = {palette->colours[3 * i + 2], palette->colours[3 * i + 1],
                         palette->colours[3 * i], SCREEN_PALETTE_NO_COLLAPSE};
  // The palette object is made once per chain, and later calls only rewrite its entries. If
  // attaching fails it is released and cleared, so the next call tries again from the start.
  if (ddPalette == nullptr) {
    ddPalette = ScreenCreatePalette(directDraw, paletteEntries);
    if (ddPalette == nullptr) return 0;
    if (ScreenAttachPalette(primary, ddPalette) != SCREEN_OK) {
      ScreenReleasePalette(ddPalette);
      ddPalette = nullptr;
      return 0;
    }
  }
  return ScreenSetPaletteEntries(ddPalette, 0, SCREEN_PALETTE_ENTRIES, paletteEntries) == SCREEN_OK;
}

int DirectDrawDisplay::EndPalette() {
  if (pixelType == IPF_8_I) return Display::EndPalette();
  return 1;
}

// Only the outermost call locks the surface; nested ones just raise lockDepth and share backImage.
// A failed call leaves lockDepth alone, so it must not be paired with Unlock.
int DirectDrawDisplay::Lock() {
  if (lockDepth == 0) {
    if (backBuffer == nullptr || !modeActive) return 0;
    void* memory = nullptr;
    int32_t pitch = 0;
    int result = SCREEN_STILL_DRAWING;
    // With kBusyRetries at 64 this makes up to 65 attempts, and any answer other than busy ends
    // the loop.
    for (int32_t tries = 0; tries <= kBusyRetries && result == SCREEN_STILL_DRAWING; ++tries)
      result = ScreenLock(backBuffer, &memory, &pitch);
    if (result != SCREEN_OK) return 0;
    if (memory == nullptr) {
      ScreenUnlock(backBuffer);
      return 0;
    }
    const DisplayMode* mode = modes.ItemAt(modeIndex);
    // The row length counts pixels, not bytes: a pitch of 1280 bytes is 640 pixels in a 16-bit
    // mode and 1280 in an 8-bit one.
    const int32_t rowLength =
        pixelType == IPF_1555_ARGB || pixelType == IPF_565_RGB ? pitch / 2 : pitch;
    backImage.Attach(mode->width, mode->height, pixelType, memory, rowLength, defaultPalette);
  }
  ++lockDepth;
  return 1;
}

void DirectDrawDisplay::Unlock() {
  if (lockDepth <= 0) return;
  if (--lockDepth > 0) return;
  if (backBuffer != nullptr) ScreenUnlock(backBuffer);
  backImage.Release();
}

void DirectDrawDisplay::Blit(int32_t dx, int32_t dy, int32_t w, int32_t h, Image* image,
                             int32_t sx, int32_t sy) {
  if (image == nullptr || !Lock()) return;
  backImage.Blit(dx, dy, w, h, image, sx, sy);
  Unlock();
}

void DirectDrawDisplay::StretchBlit(int32_t dx, int32_t dy, int32_t dw, int32_t dh, Image* image,
                                    int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  if (image == nullptr || !Lock()) return;
  backImage.StretchBlit(dx, dy, dw, dh, image, sx, sy, sw, sh);
  Unlock();
}

void DirectDrawDisplay::CopyToImage(Image* image, int32_t dx, int32_t dy, int32_t w, int32_t h,
                                    int32_t sx, int32_t sy) {
  if (image == nullptr || !Lock()) return;
  // The roles are swapped here: the caller's image is the target and the locked back buffer the
  // source.
  image->Blit(dx, dy, w, h, &backImage, sx, sy);
  Unlock();
}

void DirectDrawDisplay::FillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel) {
  if (!Lock()) return;
  // Clipping keeps the writes below inside the buffer. On a 640 x 480 mode, (-10, 470) to (20,
  // 500) becomes (0, 470) to (20, 480), or 200 pixels. An empty or outside rectangle draws nothing
  // but still reaches Unlock.
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x0 < backImage.width && y0 < backImage.height) {
    if (x1 > backImage.width) x1 = backImage.width;
    if (y1 > backImage.height) y1 = backImage.height;
    if (x0 < x1 && y0 < y1) {
      const int32_t bytes = backImage.bitsPerPixel == 8 ? 1 : 2;
      for (int32_t y = y0; y < y1; ++y) {
        uint8_t* row = backImage.PixelAddress(x0, y);
        for (int32_t x = x0; x < x1; ++x, row += bytes) {
          if (bytes == 1) {
            *row = static_cast<uint8_t>(pixel);
          } else {
            // The low byte goes first: 0x8218 is stored as 0x18, 0x82.
            row[0] = static_cast<uint8_t>(pixel);
            row[1] = static_cast<uint8_t>(pixel >> 8);
          }
        }
      }
    }
  }
  Unlock();
}

int DirectDrawDisplay::Clear(uint32_t pixel) {
  int shown = 0;
  for (int page = 0; page < 2; ++page) {
    if (Lock()) {
      backImage.Clear(pixel);
      Unlock();
    }
    // The flip brings the other page to the back for the second pass. It runs even if the lock
    // failed, and the last flip's result is returned.
    shown = Flip(1);
  }
  return shown;
}

int DirectDrawDisplay::FlipOnce(int wait) {
  int result = SCREEN_STILL_DRAWING;
  for (int32_t tries = 0; tries <= kBusyRetries && result == SCREEN_STILL_DRAWING; ++tries)
    result = ScreenFlip(primary, wait);
  return result;
}

void DirectDrawDisplay::ClearPages(uint32_t pixel) {
  for (int page = 0; page < 2; ++page) {
    if (Lock()) {
      backImage.Clear(pixel);
      Unlock();
    }
    // A page lost again here stays lost until the next frame's flip restores it.
    if (FlipOnce(1) != SCREEN_OK) return;
  }
}

int DirectDrawDisplay::Flip(int wait) {
  if (primary == nullptr || !modeActive) return 0;
  const int result = FlipOnce(wait);
  if (result == SCREEN_OK) return 1;
  if (result == SCREEN_LOST) {
    // Lost surfaces must be restored before they can be drawn to again. Both pages are then
    // cleared, and 0 is returned because the frame was not shown.
    if (ScreenRestore(primary) != SCREEN_OK) return 0;
    ClearPages(kLostClearColour);
  }
  // The frame is dropped.
  return 0;
}
