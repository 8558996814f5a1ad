// MemoryDisplay: the in-memory test display; its screen image, mode list and call log.
#include "render/memory_display.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Stands in for a real display by drawing into an image in memory and recording the requests it
// gets. A test offers modes, has them enumerated into the inherited mode list and picks one by
// index; SetMode then gives the screen its format, which the drawing calls rely on. Overrides log
// first and act second, so refused or failed requests are in the log too. Drawing goes through
// Store, which clips and encodes single pixels, or through the image's own Blit and Clear. No
// factory is registered for the type.
CRF_REGISTER_TYPE(MemoryDisplay, "MemoryDisplay", nullptr, Display::ClassRecord());

namespace {

// Bits a mode of the type is counted with against the enumeration limits.
int32_t ModeBits(int32_t type) {
  const int32_t bits = Image::BitsPerPixelOf(type);
  // 15-bit pixels occupy two bytes, so they are counted as 16; a request limited to exactly 16
  // bits accepts such a mode.
  return bits == 15 ? 16 : bits;
}

}  // namespace

MemoryDisplay::MemoryDisplay()
    : screen(), attachedImage(nullptr), calls(), flips(0), refuseModes(false), failFlips(false),
      offered() {}

MemoryDisplay::~MemoryDisplay() = default;

// Only remembers the mode; it gets an index for SetMode once EnumerateModes has put it into the
// mode list.
void MemoryDisplay::OfferMode(int32_t width, int32_t height, int32_t pixelType) {
  offered.push_back({width, height, pixelType});
}

// The image is kept as a bare pointer, so a log entry does not keep it alive and should only be
// compared, not followed, once the image may be gone.
void MemoryDisplay::Log(int32_t kind, std::vector<int32_t> args, uint32_t pixel, Image* image) {
  calls.push_back({kind, std::move(args), pixel, image});
}

int32_t MemoryDisplay::CountCalls(int32_t kind) const {
  return static_cast<int32_t>(
      std::count_if(calls.begin(), calls.end(), [kind](const Call& c) { return c.kind == kind; }));
}

int MemoryDisplay::EnumerateModes(int32_t minWidth, int32_t minHeight, int32_t minBits,
                                  int32_t maxWidth, int32_t maxHeight, int32_t maxBits) {
  Log(kCallEnumerateModes, {minWidth, minHeight, minBits, maxWidth, maxHeight, maxBits});
  for (const OfferedMode& m : offered) {
    const int32_t bits = ModeBits(m.pixelType);
    // Both ends of each range are inclusive: a 640 by 480 mode passes when the minimum and the
    // maximum are both 640 by 480.
    if (m.width < minWidth || m.width > maxWidth || m.height < minHeight || m.height > maxHeight ||
        bits < minBits || bits > maxBits)
      continue;
    DisplayMode* mode = new (std::nothrow)
        DisplayMode(m.width, m.height, m.pixelType, DisplayMode::AspectFor(m.width, m.height), 0);
    if (mode == nullptr) break;
    mode->name.Assign(kModeName);
    if (!modes.Append(mode)) break;
  }
  // This is the length of the whole list, not the number added by this call; modes already in it
  // are counted as well.
  return modes.Count();
}

int MemoryDisplay::SetMode(int32_t index) {
  Log(kCallSetMode, {index});
  DisplayMode* mode = modes.ItemAt(index);
  // Tested before the screen is released, so a bad index or a refused mode leaves the current
  // screen as it was.
  if (mode == nullptr || refuseModes) return 0;
  screen.Release();
  if (!screen.SetFormat(mode->width, mode->height, mode->pixelType, 1)) return 0;
  modeIndex = index;
  pixelType = mode->pixelType;
  // The new screen needs the display's current palette. For IPF_8_I the virtual BeginPalette
  // follows, so setting such a mode logs kCallSetMode and then kCallBeginPalette.
  screen.SetPalette(palette, 0);
  if (pixelType == IPF_8_I) BeginPalette();
  return 1;
}

int MemoryDisplay::Close() {
  Log(kCallClose, {});
  screen.Release();
  Display::Close();
  return 1;
}

int MemoryDisplay::Clear(uint32_t pixel) {
  Log(kCallClear, {}, pixel);
  // Without a screen there is nothing to clear, but the request has already been logged.
  if (screen.pixels == nullptr) return 0;
  screen.Clear(pixel);
  return 1;
}

int MemoryDisplay::Flip(int wait) {
  Log(kCallFlip, {wait});
  // A failed flip is logged but not counted, so comparing CountCalls(kCallFlip) with flips shows
  // how many were refused.
  if (failFlips) return 0;
  ++flips;
  return 1;
}

int MemoryDisplay::AttachImage(Image* image) {
  Log(kCallAttachImage, {}, 0, image);
  // Null is accepted and detaches the image, after which PresentRect returns 0. An attached image
  // has to outlive its use here, since only the pointer is held.
  attachedImage = image;
  return 1;
}

int MemoryDisplay::PresentRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  Log(kCallPresentRect, {x0, y0, x1, y1});
  if (attachedImage == nullptr) return 0;
  // x1 and y1 are exclusive: (10, 20, 50, 40) copies 40 by 20 pixels from (10, 20) to the same
  // position.
  screen.Blit(x0, y0, x1 - x0, y1 - y0, attachedImage, x0, y0);
  return 1;
}

int MemoryDisplay::BeginPalette() {
  Log(kCallBeginPalette, {});
  screen.SetPalette(palette, 0);
  return Display::BeginPalette();
}

int MemoryDisplay::EndPalette() {
  Log(kCallEndPalette, {});
  return Display::EndPalette();
}

void MemoryDisplay::Store(int32_t x, int32_t y, uint32_t pixel) {
  // The one clipping test for pixels, lines and frames; their callers may pass coordinates outside
  // the screen.
  if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) return;
  uint8_t* p = screen.PixelAddress(x, y);
  if (p == nullptr) return;
  switch (screen.bitsPerPixel) {
    case 8: *p = static_cast<uint8_t>(pixel); break;
    case 15:
    case 16: {
      const uint16_t v = static_cast<uint16_t>(pixel);
      // Copied bytewise so that the write makes no assumption about the alignment of the pixel
      // address.
      std::memcpy(p, &v, sizeof(v));
      break;
    }
    case 24:
      // Three bytes, lowest first: 0x112233 is stored as 33 22 11. GetPixel puts them together in
      // the same order, so the two must change together.
      p[0] = static_cast<uint8_t>(pixel);
      p[1] = static_cast<uint8_t>(pixel >> 8);
      p[2] = static_cast<uint8_t>(pixel >> 16);
      break;
    default: std::memcpy(p, &pixel, sizeof(pixel)); break;
  }
}

void MemoryDisplay::SetPixel(int32_t x, int32_t y, uint32_t pixel) {
  Log(kCallSetPixel, {x, y}, pixel);
  // The drawing methods call Store rather than SetPixel, so a line or frame adds one log entry
  // instead of one per pixel.
  Store(x, y, pixel);
}

uint32_t MemoryDisplay::GetPixel(int32_t x, int32_t y) {
  // Reads are not logged, so a test can inspect the screen without disturbing the calls it is
  // checking.
  if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) return 0;
  const uint8_t* p = screen.PixelAddress(x, y);
  if (p == nullptr) return 0;
  switch (screen.bitsPerPixel) {
    case 8: return *p;
    case 15:
    case 16: {
      uint16_t v;
      std::memcpy(&v, p, sizeof(v));
      return v;
    }
    case 24: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    default: {
      uint32_t v;
      std::memcpy(&v, p, sizeof(v));
      return v;
    }
  }
}

void MemoryDisplay::DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel) {
  Log(kCallDrawLine, {x0, y0, x1, y1}, pixel);
  // Both ends drawn, stepping along the major axis.
  const int32_t dx = x1 - x0, dy = y1 - y0;
  const int32_t stepX = dx < 0 ? -1 : 1, stepY = dy < 0 ? -1 : 1;
  const int32_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  int32_t x = x0, y = y0;
  if (ady < adx) {
    // Starting at half the major length centres the minor steps. From (0, 0) to (4, 2) err starts
    // at 2 and the pixels are (0, 0), (1, 0), (2, 1), (3, 1) and finally (4, 2).
    int32_t err = adx >> 1;
    for (; x != x1; x += stepX) {
      Store(x, y, pixel);
      err += ady;
      if (err > adx) y += stepY, err -= adx;
    }
  } else {
    int32_t err = ady >> 1;
    for (; y != y1; y += stepY) {
      Store(x, y, pixel);
      err += adx;
      if (err > ady) x += stepX, err -= ady;
    }
  }
  // Both loops stop before the end point, so it is drawn here; this also makes a line of zero
  // length a single pixel.
  Store(x1, y1, pixel);
}

void MemoryDisplay::FrameRect(int32_t left, int32_t top, int32_t right, int32_t bottom,
                              uint32_t pixel) {
  Log(kCallFrameRect, {left, top, right, bottom}, pixel);
  if (right <= left || bottom <= top) return;
  // right and bottom are exclusive, hence the - 1: a frame (0, 0, 4, 3) covers columns 0 to 3 and
  // rows 0 to 2. Corners are stored twice with the same value.
  for (int32_t x = left; x < right; ++x) Store(x, top, pixel), Store(x, bottom - 1, pixel);
  for (int32_t y = top; y < bottom; ++y) Store(left, y, pixel), Store(right - 1, y, pixel);
}

void MemoryDisplay::FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom,
                             uint32_t pixel) {
  Log(kCallFillRect, {left, top, right, bottom}, pixel);
  // Clipped before looping, so a huge rectangle costs no more than the screen's area, and an empty
  // or reversed one runs no iterations.
  const int32_t x0 = std::max(left, 0), y0 = std::max(top, 0);
  const int32_t x1 = std::min(right, screen.width), y1 = std::min(bottom, screen.height);
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) Store(x, y, pixel);
}

void MemoryDisplay::StretchBlit(int32_t dx, int32_t dy, int32_t dw, int32_t dh, Image* image,
                                int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  Log(kCallStretchBlit, {dx, dy, dw, dh, sx, sy, sw, sh}, 0, image);
}

void MemoryDisplay::CopyToImage(Image* image, int32_t dx, int32_t dy, int32_t w, int32_t h,
                                int32_t sx, int32_t sy) {
  Log(kCallCopyToImage, {dx, dy, w, h, sx, sy}, 0, image);
  // A null image is logged but nothing is copied.
  if (image != nullptr) image->Blit(dx, dy, w, h, &screen, sx, sy);
}

void MemoryDisplay::Blit(int32_t dx, int32_t dy, int32_t w, int32_t h, Image* image, int32_t sx,
                         int32_t sy) {
  Log(kCallBlit, {dx, dy, w, h, sx, sy}, 0, image);
  screen.Blit(dx, dy, w, h, image, sx, sy);
}
