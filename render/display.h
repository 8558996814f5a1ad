// Display, DisplayMode, DisplayModeList and DisplaySystem: the engine's output surface and its modes.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/str.h"
#include "core/type.h"

class Image;
class Palette;
class TypeIO;

// Flag bits of a display mode.
constexpr int32_t DisplayModeFlagClearedOnRead = 1;  // never survives a read from a stream
constexpr int32_t DisplayModeFlagHardware = 2;       // preferred mode (a hardware 3D device)

// One video mode a display offers. Persisted as int32 width, height, pixel type, flags and a
// float32 aspect; the reserved value and the name are not stored.
class DisplayMode : public Type {
public:
  static constexpr int32_t kReservedDefault = -1;

  // Width and height 0, reserved -1, pixel type 0, flags 0, aspect 1.0, empty name.
  DisplayMode();
  // Flags 0, empty name.
  DisplayMode(int32_t width, int32_t height, int32_t pixelType, float aspect, int32_t reserved);
  ~DisplayMode() override;
  DisplayMode(const DisplayMode&) = delete;
  DisplayMode& operator=(const DisplayMode&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Writes the four integers, checks the stream, then the float; 1 only when both succeed.
  int Write(TypeIO& stream) override;
  // Reads the four integers (0 on a stream error), then the float (0 on failure); clears
  // DisplayModeFlagClearedOnRead; 1.
  int Read(TypeIO& stream) override;

  // Aspect correction for the camera: 1.0 when height / floor(3 x width / 4) is exactly 1 (the
  // 4:3 modes and 5:4 ones such as 1280 x 1024), else height / (width x 0.75) in single
  // precision. Modes less than two pixels wide (the window pseudo-mode) get 1.0.
  static float AspectFor(int32_t width, int32_t height);

  int32_t width;
  int32_t height;
  int32_t reserved;   // -1 by default; the enumerations store 0; read by no display operation
  int32_t pixelType;  // ImagePixelType; 0 for the window pseudo-mode
  int32_t flags;      // DisplayModeFlag... bits
  float aspect;
  Str name;           // display name set by the enumerating display
};

// Typed list of display modes, read item by item as default modes that read themselves.
class DisplayModeList : public ListOf<DisplayMode> {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
};

// The abstract output surface: a screen with a list of modes, a current mode, an optional palette
// for 8-bit modes and a few 2-D operations. Drawing takes display pixel values made by
// ColourToPixel from 0xAARRGGBB words. The base class does nothing: its operations return 0
// where they return anything (GetSize, Close, BeginPalette, EndPalette and ColourToPixel excepted).
class Display : public Type {
public:
  Display();
  ~Display() override;  // destroys the mode list
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
  // Displays do not persist: both return 0.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // Width and height of the current output into out; 0 (out untouched) when no mode is current.
  virtual int GetSize(int32_t out[2]);
  // Makes mode index of modes current.
  virtual int SetMode(int32_t index);
  // Leaves the current mode: modeIndex -1, then EndPalette; 0.
  virtual int Close();
  // Appends the modes inside the limits to modes; the number of modes in the list (callers only
  // test it for zero).
  virtual int EnumerateModes(int32_t minWidth, int32_t minHeight, int32_t minBits,
                             int32_t maxWidth, int32_t maxHeight, int32_t maxBits);
  // Fills the whole output.
  virtual int Clear(uint32_t pixel);
  // Shows the back buffer; a non-zero wait waits until the flip is accepted.
  virtual int Flip(int wait);
  // The image PresentRect copies from (not owned).
  virtual int AttachImage(Image* image);
  // Shows [x0, x1) x [y0, y1) of the attached image at the same place.
  virtual int PresentRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  // Selects palette as the output palette: paletteActive 1, 0.
  virtual int BeginPalette();
  // Releases the output palette: paletteActive 0, 0.
  virtual int EndPalette();
  // Display pixel value of a 0xAARRGGBB colour for the current pixel type.
  virtual uint32_t ColourToPixel(uint32_t colour);
  virtual void SetPixel(int32_t x, int32_t y, uint32_t pixel);
  virtual uint32_t GetPixel(int32_t x, int32_t y);
  virtual void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel);
  // Rectangle outline.
  virtual void FrameRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t pixel);
  // Filled rectangle, right and bottom exclusive.
  virtual void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t pixel);
  // Kept for its place in the table; nothing implements or calls it.
  virtual void Reserved(int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5,
                        int32_t a6, int32_t a7, int32_t a8);
  // Scaled copy of the image rectangle (sx, sy, sw, sh) to the output rectangle (dx, dy, dw, dh).
  virtual void StretchBlit(int32_t dx, int32_t dy, int32_t dw, int32_t dh, Image* image,
                           int32_t sx, int32_t sy, int32_t sw, int32_t sh);
  // Copies the output rectangle at (sx, sy) of size w x h into the image at (dx, dy).
  virtual void CopyToImage(Image* image, int32_t dx, int32_t dy, int32_t w, int32_t h,
                           int32_t sx, int32_t sy);
  // 1:1 copy of the image rectangle at (sx, sy) of size w x h to the output at (dx, dy).
  virtual void Blit(int32_t dx, int32_t dy, int32_t w, int32_t h, Image* image, int32_t sx,
                    int32_t sy);

  // EndPalette, store the palette (not owned), then BeginPalette's result.
  int SetPalette(Palette* newPalette);

  Palette* palette;       // used in 8-bit modes; not owned; null at construction
  int32_t paletteActive;  // 1 between the base BeginPalette and EndPalette
  int32_t pixelType;      // ImagePixelType of the current mode; 0 when unknown
  int32_t modeIndex;      // index of the current mode in modes; -1 when none is set
  DisplayModeList modes;  // owned
};

// The flat functions through which the game uses a display. A null display does nothing and
// reports 0 (null for GetMode, -1 for GetModeIndex).
namespace DisplaySystem {
// Display::EnumerateModes; its count.
int EnumerateModes(Display* display, int32_t minWidth, int32_t minHeight, int32_t minBits,
                   int32_t maxWidth, int32_t maxHeight, int32_t maxBits);
// Number of modes in the display's list.
int32_t GetModeCount(Display* display);
// The mode at index; null outside 0 .. count-1.
DisplayMode* GetMode(Display* display, int32_t index);
// Index -1 closes the display, any other index sets that mode; that call's result.
int SetMode(Display* display, int32_t index);
// The current mode's index, -1 when none.
int32_t GetModeIndex(Display* display);
// Display::GetSize and its result.
int GetSize(Display* display, int32_t out[2]);
// Display::SetPalette; 1 whatever it reported (palette failures are not acted upon).
int SetPalette(Display* display, Palette* palette);
// Display::Flip; 1 whatever it reported (a dropped frame is not acted upon).
int Flip(Display* display, int wait);
// Display::CopyToImage.
void CopyToImage(Display* display, Image* image, int32_t dx, int32_t dy, int32_t w, int32_t h,
                 int32_t sx, int32_t sy);
}  // namespace DisplaySystem
