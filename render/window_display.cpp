// DCDisplay: the window pseudo-mode, canvas drawing with its rules, image scaling and palette selection.
#include "render/window_display.h"

#include <cstring>
#include <new>

#include "core/image.h"
#include "core/palette.h"
#include "platform/palette_handle.h"
#include "platform/window.h"
#include "platform/window_canvas.h"

// Draws 2-D primitives and images onto a window's canvas and selects a palette into it. Image
// output runs from PresentAll through PresentRect and Blit to SourceOf, which describes the pixels
// as a CanvasBits, and ends in the canvas's StretchBits and Present. SourceOf fills a colour table
// kept in the object, so one CanvasBits must be used up before the next is asked for. Clear and
// PresentAll depend on GetSize, which needs a current mode besides the window and canvas, so a
// mode has to be set before they can cover the window.
CRF_REGISTER_TYPE(DCDisplay, "DCDisplay", nullptr, Display::ClassRecord());

namespace {

// The canvas holds 24-bit colour in 32-bit words.
constexpr int32_t kCanvasPixelType = IPF_8888_ARGB;

// Swaps red and blue and drops the top byte: 0x00FF8040 becomes 0x004080FF.
uint32_t ColourRefOf(uint32_t word) {
  return (word >> 16 & 0xFF) | (word & 0xFF00) | (word & 0xFF) << 16;
}

}  // namespace

DCDisplay::DCDisplay(PlatformWindow* window, WindowCanvas* canvas, bool ownsCanvas)
    : attachedImage(nullptr), window(window), dc(canvas), gdiPalette(nullptr),
      previousPalette(nullptr), ownsCanvas_(ownsCanvas), colours_{} {
  pixelType = window != nullptr && canvas != nullptr ? kCanvasPixelType : 0;
  // Comes last because BeginPalette reads dc and gdiPalette. During construction the call reaches
  // DCDisplay's own version, even when a derived display is being built.
  if (palette != nullptr) BeginPalette();
}

DCDisplay::~DCDisplay() {
  if (ownsCanvas_) delete dc;
}

void DCDisplay::SetWindow(PlatformWindow* newWindow, WindowCanvas* newCanvas) {
  window = newWindow;
  dc = newCanvas;
  pixelType = window != nullptr && dc != nullptr ? kCanvasPixelType : 0;
}

int DCDisplay::GetSize(int32_t out[2]) {
  if (modeIndex == -1 || window == nullptr || dc == nullptr) return 0;
  return dc->GetSize(out);
}

int DCDisplay::SetMode(int32_t index) {
  // A negative index is turned away before ItemAt sees it, and modeIndex changes only once an
  // entry is found, so a failed call keeps the current mode.
  DisplayMode* mode = index >= 0 ? modes.ItemAt(index) : nullptr;
  if (mode == nullptr) return 0;
  modeIndex = index;
  // The 0 x 0 pseudo-mode from EnumerateModes skips the resize, so selecting it keeps the window
  // at whatever size it has.
  if (window != nullptr && mode->width != 0 && mode->height != 0)
    WindowSetClientRect(window, 0, 0, mode->width, mode->height);
  return 1;
}

// The size and depth limits are ignored. Nothing checks for an entry already listed, so a second
// call adds a second pseudo-mode.
int DCDisplay::EnumerateModes(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  DisplayMode* mode = new (std::nothrow) DisplayMode(0, 0, 0, 1.0f, 0);
  if (mode != nullptr) {
    mode->name = kModeName;
    modes.Append(mode);
  }
  return 1;
}

int DCDisplay::Clear(uint32_t colour) {
  // The window's own size, never a derived display's mode size: a display built on this one
  // without a canvas (the Direct3D display) has nothing to clear here.
  int32_t size[2];
  if (dc == nullptr || !DCDisplay::GetSize(size)) return 0;
  dc->Rectangle(0, 0, size[0], size[1], colour, 1, colour);
  dc->Present();
  return 1;
}

int DCDisplay::AttachImage(Image* image) {
  attachedImage = image;
  return 1;
}

// The right and bottom edges are exclusive: (10, 20, 110, 70) copies 100 x 50 pixels from (10, 20)
// in the image to (10, 20) on the canvas.
int DCDisplay::PresentRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (attachedImage == nullptr) return 0;
  Blit(x0, y0, x1 - x0, y1 - y0, attachedImage, x0, y0);
  return 1;
}

int DCDisplay::PresentAll() {
  // Starts at zero because GetSize can return 0 without writing; the rectangle passed on is then
  // empty rather than undefined.
  int32_t size[2] = {0, 0};
  GetSize(size);
  PresentRect(0, 0, size[0], size[1]);
  return 1;
}

uint32_t DCDisplay::ColourToPixel(uint32_t colour) {
  const uint32_t ref = ColourRefOf(colour);
  return dc != nullptr ? dc->NearestColour(ref) : ref;
}

// Like the line and rectangle calls below, this draws without calling Present, whereas Clear and
// the blits present after each call.
void DCDisplay::SetPixel(int32_t x, int32_t y, uint32_t colour) {
  if (dc != nullptr) dc->SetPixel(x, y, colour);
}

uint32_t DCDisplay::GetPixel(int32_t x, int32_t y) {
  return dc != nullptr ? dc->GetPixel(x, y) : CANVAS_INVALID_COLOUR;
}

void DCDisplay::DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  if (dc != nullptr) dc->Line(x0, y0, x1, y1, colour);
}

// The zero after the colour turns filling off, so only the outline is drawn; FillRect passes 1 and
// repeats the colour as the fill.
void DCDisplay::FrameRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour) {
  if (dc != nullptr) dc->Rectangle(left, top, right, bottom, colour, 0, 0);
}

void DCDisplay::FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour) {
  if (dc != nullptr) dc->Rectangle(left, top, right, bottom, colour, 1, colour);
}

// Needs a non-null dc for 8-bit images, whose palette lookup goes through it; both blits test dc
// first. The result only borrows: pixels still belong to the image, and colours points at
// colours_, which the next 8-bit image overwrites.
bool DCDisplay::SourceOf(Image* image, CanvasBits& bits) {
  if (image == nullptr || image->bitmapHeader == nullptr || image->pixels == nullptr) return false;
  bits.width = image->width;
  bits.height = image->height;
  bits.stride = image->stride;
  bits.format = image->pixelType;
  bits.pixels = image->pixels;
  bits.colours = nullptr;
  // The canvas takes 8-bit pixels with 256 colours as 0x00RRGGBB words, built here from the table
  // that directly follows the bitmap header. Alpha-only images take the four-byte branch whatever
  // their colourTableMode says.
  if (image->pixelType == IPF_8_I || image->pixelType == IPF_8_A) {
    bits.format = CANVAS_BITS_INDEXED;
    const uint8_t* table = reinterpret_cast<const uint8_t*>(image->bitmapHeader) + Image::kBitmapHeaderSize;
    PaletteHandle* selected = dc->SelectedPalette();
    for (int32_t i = 0; i < 256; ++i) {
      if (image->pixelType == IPF_8_I && image->colourTableMode == Image::kColourTableIndices) {
        // The table holds indices into the selected palette.
        uint16_t index;
        // Entries in this mode are 16 bits wide, so entry i sits at byte 2 * i, not 4 * i. Masking
        // to 8 bits keeps the index within 0 to 255.
        std::memcpy(&index, table + 2 * i, sizeof(index));
        index &= 0xFF;
        // The selected palette wins, as the indices refer to it. An index past its end, or no
        // selected palette, falls back to the image's own palette, and without that to a grey ramp
        // where index 0x80 gives 0x808080.
        if (selected != nullptr && index < selected->entryCount) {
          const PaletteHandleEntry& e = selected->entries[index];
          colours_[i] = uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue;
        } else if (image->palette != nullptr) {
          colours_[i] = image->palette->ColourAt(index) & 0xFFFFFF;
        } else {
          colours_[i] = index * 0x010101u;
        }
      } else {
        const uint8_t* c = table + 4 * i;  // blue, green, red, 0
        colours_[i] = uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0];
      }
    }
    bits.colours = colours_;
  }
  return true;
}

void DCDisplay::StretchBlit(int32_t dx, int32_t dy, int32_t dw, int32_t dh, Image* image,
                            int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  CanvasBits bits;
  if (dc == nullptr || !SourceOf(image, bits)) return;
  dc->StretchBits(dx, dy, dw, dh, bits, sx, sy, sw, sh);
  dc->Present();
}

// Passes w and h for both source and destination, which makes this the unscaled case of
// StretchBlit.
void DCDisplay::Blit(int32_t dx, int32_t dy, int32_t w, int32_t h, Image* image, int32_t sx,
                     int32_t sy) {
  CanvasBits bits;
  if (dc == nullptr || !SourceOf(image, bits)) return;
  dc->StretchBits(dx, dy, w, h, bits, sx, sy, w, h);
  dc->Present();
}

void DCDisplay::BlitFromDC(int32_t x, int32_t y, int32_t w, int32_t h, WindowCanvas* source,
                           int32_t sx, int32_t sy) {
  if (dc == nullptr || source == nullptr) return;
  dc->CopyFrom(x, y, w, h, *source, sx, sy);
  dc->Present();
}

int DCDisplay::BeginPalette() {
  if (palette == nullptr || dc == nullptr) return 0;
  Display::BeginPalette();
  if (gdiPalette == nullptr) gdiPalette = palette->Handle();
  if (gdiPalette == nullptr) return 0;
  // Puts the earlier palette back before recording the selection, so that a repeated call does not
  // record ours as the previous one. With P0 selected at first, the second call selects P0,
  // records P0 again and then selects ours.
  if (previousPalette != nullptr) dc->SelectPalette(previousPalette);
  previousPalette = dc->SelectedPalette();
  dc->SelectPalette(gdiPalette);
  if (window != nullptr) dc->Present();
  return 1;
}

int DCDisplay::EndPalette() {
  Display::EndPalette();
  if (gdiPalette == nullptr && palette != nullptr) gdiPalette = palette->Handle();
  if (gdiPalette == nullptr || dc == nullptr) return 0;
  if (previousPalette != nullptr) dc->SelectPalette(previousPalette);
  dc->SelectPalette(gdiPalette);
  gdiPalette = nullptr;
  if (window != nullptr) dc->Present();
  return 1;
}
