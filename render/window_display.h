// DCDisplay: the display drawing into a window through its canvas, with one pseudo-mode for the window.
#pragma once

#include <cstdint>
#include <vector>

#include "render/display.h"

class PaletteHandle;
struct CanvasBits;
class WindowCanvas;
struct PlatformWindow;

// Shows the engine's output in an ordinary window: a single pseudo-mode standing for the window
// at its current size, 2-D primitives on the window's canvas, images scaled onto it, and the
// palette selected into it. Without a canvas (the 3D build's window) every drawing call does
// nothing. Colours are canvas colour references 0x00BBGGRR.
class DCDisplay : public Display {
public:
  static constexpr const char* kModeName = "Swiftmesh II Software Rendering";

  // Without a window or a canvas the pixel type is 0; otherwise the canvas's 32-bit depth (6).
  // ownsCanvas: the canvas is deleted with the display.
  DCDisplay(PlatformWindow* window, WindowCanvas* canvas, bool ownsCanvas = false);
  ~DCDisplay() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Stores both; with both the pixel type follows the canvas (6), else it becomes 0.
  void SetWindow(PlatformWindow* newWindow, WindowCanvas* newCanvas);

  // 0 without a current mode, a window or a canvas; else the client size, 1.
  int GetSize(int32_t out[2]) override;
  // 0 outside the list; makes the mode current and, for a mode with a size, sizes the window.
  int SetMode(int32_t index) override;
  // Appends the window pseudo-mode (0 x 0, type 0, aspect 1.0); 1.
  int EnumerateModes(int32_t minWidth, int32_t minHeight, int32_t minBits, int32_t maxWidth,
                     int32_t maxHeight, int32_t maxBits) override;
  // Fills the client area; 0 when the size cannot be had.
  int Clear(uint32_t colour) override;
  int AttachImage(Image* image) override;
  // 0 without an attached image; else the image's rectangle at the same place (clipped to the
  // image), 1.
  int PresentRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
  int BeginPalette() override;
  int EndPalette() override;
  // The colour reference of the word's red, green and blue, as the canvas shows it.
  uint32_t ColourToPixel(uint32_t colour) override;
  void SetPixel(int32_t x, int32_t y, uint32_t colour) override;
  uint32_t GetPixel(int32_t x, int32_t y) override;
  void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) override;
  void FrameRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour) override;
  void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour) override;
  // Nothing for an image without a bitmap header.
  void StretchBlit(int32_t dx, int32_t dy, int32_t dw, int32_t dh, Image* image, int32_t sx,
                   int32_t sy, int32_t sw, int32_t sh) override;
  // Source row sy lands on row dy; nothing for an image without a bitmap header.
  void Blit(int32_t dx, int32_t dy, int32_t w, int32_t h, Image* image, int32_t sx,
            int32_t sy) override;

  // GetSize, then PresentRect of the whole client area; 1.
  virtual int PresentAll();
  // 1:1 copy from another canvas.
  virtual void BlitFromDC(int32_t x, int32_t y, int32_t w, int32_t h, WindowCanvas* source,
                          int32_t sx, int32_t sy);

  Image* attachedImage;            // not owned
  PlatformWindow* window;
  WindowCanvas* dc;                // the window's canvas, kept for the display's life
  PaletteHandle* gdiPalette;       // the palette's handle while selected (owned by the palette)
  PaletteHandle* previousPalette;  // selected before ours

private:
  // The image's pixels as canvas source bits; false for an image that has none.
  bool SourceOf(Image* image, CanvasBits& bits);
  bool ownsCanvas_;
  uint32_t colours_[256];
};
