// MemoryDisplay: a display held in memory for tests, drawing into an image and recording every call.
#pragma once

#include <cstdint>
#include <vector>

#include "core/image.h"
#include "render/display.h"

// A display whose screen is an engine image of the current mode. It offers the modes a test gives
// it (as a driver would report them), draws what it is asked into the screen, and keeps a log of
// every call. Modes can be refused and flips failed on request.
class MemoryDisplay : public Display {
public:
  // What each logged call was.
  enum CallKind : int32_t {
    kCallSetMode,
    kCallClose,
    kCallEnumerateModes,
    kCallClear,
    kCallFlip,
    kCallAttachImage,
    kCallPresentRect,
    kCallBeginPalette,
    kCallEndPalette,
    kCallSetPixel,
    kCallDrawLine,
    kCallFrameRect,
    kCallFillRect,
    kCallStretchBlit,
    kCallCopyToImage,
    kCallBlit,
  };

  // One logged call: its integer arguments in order, a pixel value and an image where it has them.
  struct Call {
    int32_t kind;
    std::vector<int32_t> args;
    uint32_t pixel;
    Image* image;
  };

  static constexpr const char* kModeName = "Memory Display";

  MemoryDisplay();
  ~MemoryDisplay() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // A mode EnumerateModes may list.
  void OfferMode(int32_t width, int32_t height, int32_t pixelType);

  // Lists every offered mode whose size and bits (8, 16, 24 or 32 by pixel type) lie inside the
  // limits, with the aspect rule and reserved 0; returns the number of modes in the list.
  int EnumerateModes(int32_t minWidth, int32_t minHeight, int32_t minBits, int32_t maxWidth,
                     int32_t maxHeight, int32_t maxBits) override;
  // Makes a screen image of the mode; 0 for a bad index, a refused mode or no memory.
  int SetMode(int32_t index) override;
  // Drops the screen and leaves the mode; 1.
  int Close() override;
  int Clear(uint32_t pixel) override;
  // Counts the flip; 0 while flips fail.
  int Flip(int wait) override;
  int AttachImage(Image* image) override;
  // Blits the attached image's rectangle to the same place; 0 without one.
  int PresentRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
  int BeginPalette() override;
  int EndPalette() override;
  // Pixels outside the screen are not drawn; GetPixel reads 0 there.
  void SetPixel(int32_t x, int32_t y, uint32_t pixel) override;
  uint32_t GetPixel(int32_t x, int32_t y) override;
  void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel) override;
  void FrameRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t pixel) override;
  void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t pixel) override;
  // Only logged: the scaled copy is not drawn.
  void StretchBlit(int32_t dx, int32_t dy, int32_t dw, int32_t dh, Image* image, int32_t sx,
                   int32_t sy, int32_t sw, int32_t sh) override;
  void CopyToImage(Image* image, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t sx,
                   int32_t sy) override;
  void Blit(int32_t dx, int32_t dy, int32_t w, int32_t h, Image* image, int32_t sx,
            int32_t sy) override;

  // Calls of one kind in the log.
  int32_t CountCalls(int32_t kind) const;

  Image screen;            // the current mode's output; empty without a mode
  Image* attachedImage;    // not owned
  std::vector<Call> calls;
  int32_t flips;           // accepted flips
  bool refuseModes;        // SetMode fails while set
  bool failFlips;          // Flip reports 0 while set

private:
  struct OfferedMode {
    int32_t width, height, pixelType;
  };
  void Log(int32_t kind, std::vector<int32_t> args, uint32_t pixel = 0, Image* image = nullptr);
  // Stores a pixel value of the screen's width, clipped to the screen.
  void Store(int32_t x, int32_t y, uint32_t pixel);

  std::vector<OfferedMode> offered;
};
