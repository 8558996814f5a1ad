// Tests of DCDisplay and the window canvas: the pseudo-mode, GDI's drawing rules, image blits and clipping.
#include <gtest/gtest.h>

#include "core/image.h"
#include "platform/memory/memory_window.h"
#include "platform/window_canvas.h"
#include "render/window_display.h"
#include "tests/support/lcg.h"

namespace {

// Each test starts with a 16 by 8 window, its canvas and a display already in mode 0, so modes
// holds one entry before the test body runs.
class WindowDisplayTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The window system and the presenter are global, so they go in before WindowCreate and come
    // out last in TearDown, after the display and the window that may still use them.
    SetWindowSystem(&windows);
    SetCanvasPresenter(&windows);
    window = WindowCreate("test", 16, 8, WINDOW_RESIZABLE);
    canvas = new WindowCanvas(window);
    display = new DCDisplay(window, canvas, true);
    display->EnumerateModes(0, 0, 8, 1600, 1200, 32);
    ASSERT_EQ(display->SetMode(0), 1);
  }
  void TearDown() override {
    delete display;
    WindowDestroy(window);
    SetCanvasPresenter(nullptr);
    SetWindowSystem(nullptr);
  }
  uint32_t Pixel(int32_t x, int32_t y) { return display->GetPixel(x, y); }

  MemoryWindowSystem windows;
  PlatformWindow* window = nullptr;
  WindowCanvas* canvas = nullptr;
  DCDisplay* display = nullptr;
};

TEST_F(WindowDisplayTest, ThePseudoModeIsAddedEachTimeAndLeavesTheWindowAlone) {
  // SetUp has enumerated once, so this entry lands at index 1. Size limits of zero do not keep it
  // out.
  EXPECT_EQ(display->EnumerateModes(0, 0, 0, 0, 0, 0), 1);
  ASSERT_EQ(display->modes.Count(), 2);
  DisplayMode* mode = display->modes.ItemAt(1);
  EXPECT_EQ(mode->width, 0);
  EXPECT_EQ(mode->pixelType, 0);
  EXPECT_FLOAT_EQ(mode->aspect, 1.0f);
  EXPECT_STREQ(mode->name.Text(), "Swiftmesh II Software Rendering");
  ASSERT_EQ(display->SetMode(1), 1);
  int32_t size[2];
  ASSERT_EQ(display->GetSize(size), 1);
  // The mode itself records width 0, so 16 by 8 can only come from the window.
  EXPECT_EQ(size[0], 16);
  EXPECT_EQ(size[1], 8);
  // Two modes make 0 and 1 the valid indices; an index equal to the count is refused.
  EXPECT_EQ(display->SetMode(2), 0);
}

TEST_F(WindowDisplayTest, ColoursAreColourReferences) {
  // A colour reference holds red in its low byte: ARGB red 0x10, green 0x20, blue 0x30 becomes
  // 0x00302010.
  EXPECT_EQ(display->ColourToPixel(0xFF102030), 0x00302010u);
  display->SetPixel(1, 1, 0x00302010);
  EXPECT_EQ(Pixel(1, 1), 0x00302010u);
  // The canvas stores ARGB in rows of 16, so the reference is swapped back on the way in and gains
  // alpha 0xFF.
  EXPECT_EQ(canvas->Pixels()[1 * 16 + 1], 0xFF102030u);
  EXPECT_EQ(Pixel(-1, 0), CANVAS_INVALID_COLOUR);
}

TEST_F(WindowDisplayTest, RectanglesCoverLeftToRightExclusive) {
  display->Clear(0);
  // Columns 2 to 4 and rows 1 to 3 are filled, nine pixels; right 5 and bottom 4 stay out.
  display->FillRect(2, 1, 5, 4, 0x0000FF);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x)
      EXPECT_EQ(Pixel(x, y), (x >= 2 && x < 5 && y >= 1 && y < 4) ? 0x0000FFu : 0u) << x << "," << y;
  display->Clear(0);
  display->FrameRect(2, 1, 6, 5, 0x00FF00);
  EXPECT_EQ(Pixel(2, 1), 0x00FF00u);
  // The frame shares the exclusive edges: right 6 and bottom 5 put its last corner at (5, 4).
  EXPECT_EQ(Pixel(5, 4), 0x00FF00u);
  EXPECT_EQ(Pixel(3, 2), 0u);  // the inside stays
  EXPECT_EQ(Pixel(6, 1), 0u);
  EXPECT_EQ(Pixel(2, 5), 0u);
}

TEST_F(WindowDisplayTest, LinesLeaveOutTheirEndPixel) {
  display->Clear(0);
  display->DrawLine(1, 1, 5, 1, 0xFFFFFF);
  for (int32_t x = 1; x < 5; ++x) EXPECT_EQ(Pixel(x, 1), 0xFFFFFFu);
  EXPECT_EQ(Pixel(5, 1), 0u);
  display->DrawLine(0, 0, 3, 3, 0x0000FF);
  EXPECT_EQ(Pixel(2, 2), 0x0000FFu);
  EXPECT_EQ(Pixel(3, 3), 0u);
  display->DrawLine(-100000000, 0, 100000000, 0, 0x00FF00);  // far ends are refused, no hang
}

TEST_F(WindowDisplayTest, ABlitPutsSourceRowSyOnRowDy) {
  Image image(4, 4, IPF_8888_ARGB, nullptr);
  // Each pixel names its own place, row in the high digit and column in the low one, so a wrong
  // row or column shows in the value.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) image.PutPixel(x, y, 0xFF000000u | uint32_t(y * 16 + x));
  display->Clear(0);
  // Source (1, 1) goes to canvas (5, 2). Canvas (6, 3) is one further each way and takes source
  // (2, 2), value 0x22; a flipped image would give other values.
  display->Blit(5, 2, 2, 2, &image, 1, 1);
  EXPECT_EQ(canvas->Pixels()[2 * 16 + 5] & 0xFFFFFF, 0x11u);
  EXPECT_EQ(canvas->Pixels()[3 * 16 + 6] & 0xFFFFFF, 0x22u);
  // Two rows starting at 2 end at row 3, so row 4 keeps the clear colour.
  EXPECT_EQ(canvas->Pixels()[4 * 16 + 5] & 0xFFFFFF, 0u);
  EXPECT_GT(MemoryWindowSystem::Of(window)->presents, 0);
}

TEST_F(WindowDisplayTest, PresentRectClipsToTheImageAndNeedsOne) {
  // No image is attached yet, so there is nothing to present.
  EXPECT_EQ(display->PresentRect(0, 0, 16, 8), 0);
  Image image(4, 2, IPF_565_RGB, nullptr);
  // 0xF800 is full red in 565, which reads back as the reference 0x0000FF.
  image.Clear(0xF800);
  display->Clear(0x00FF00);
  display->AttachImage(&image);
  EXPECT_EQ(display->PresentAll(), 1);
  EXPECT_EQ(Pixel(3, 1), 0x0000FFu);
  EXPECT_EQ(Pixel(4, 1), 0x00FF00u);  // past the image: untouched
  EXPECT_EQ(Pixel(0, 2), 0x00FF00u);
}

TEST_F(WindowDisplayTest, ImagesWithoutABitmapHeaderAndDisplaysWithoutACanvasDrawNothing) {
  // White source pixels would show against the black canvas if either blit drew them.
  uint32_t memory[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  Image view;
  view.Attach(2, 2, IPF_8888_ARGB, memory, 2, nullptr);
  display->Clear(0);
  display->StretchBlit(0, 0, 4, 4, &view, 0, 0, 2, 2);
  display->Blit(0, 0, 2, 2, &view, 0, 0);
  EXPECT_EQ(Pixel(0, 0), 0u);
  DCDisplay bare(window, nullptr);
  EXPECT_EQ(bare.pixelType, 0);
  Image image(2, 2, IPF_8888_ARGB, nullptr);
  bare.Blit(0, 0, 2, 2, &image, 0, 0);
  bare.FillRect(0, 0, 2, 2, 1);
  bare.EnumerateModes(0, 0, 0, 0, 0, 0);
  // Even after a mode is chosen, a display without a canvas has no size to report.
  bare.SetMode(0);
  int32_t size[2];
  EXPECT_EQ(bare.GetSize(size), 0);
  EXPECT_EQ(bare.Clear(0), 0);
}

TEST_F(WindowDisplayTest, StretchBlitScalesNearest) {
  Image image(2, 1, IPF_8888_ARGB, nullptr);
  image.PutPixel(0, 0, 0xFF0000FF);
  image.PutPixel(1, 0, 0xFFFF0000);
  display->Clear(0);
  // At twice the size, target columns 0 and 1 read source column 0, and 2 and 3 read column 1;
  // both target rows read the single source row.
  display->StretchBlit(0, 0, 4, 2, &image, 0, 0, 2, 1);
  EXPECT_EQ(Pixel(1, 1), 0x00FF0000u);  // blue as a reference
  EXPECT_EQ(Pixel(2, 0), 0x000000FFu);
}

TEST_F(WindowDisplayTest, ACanvasKeepsItsPictureWhileMinimised) {
  display->Clear(0x0000FF);
  // A size of zero stands for the minimised window; the canvas must keep its 16 by 8 pixels
  // instead of shrinking to nothing.
  static_cast<MemoryWindowSystem&>(windows).Resize(window, 0, 0);
  int32_t size[2];
  canvas->GetSize(size);
  EXPECT_EQ(canvas->Width(), 16);
  static_cast<MemoryWindowSystem&>(windows).Resize(window, 20, 10);
  canvas->GetSize(size);
  EXPECT_EQ(canvas->Width(), 20);
  // (15, 7) is the last pixel of the old picture, so finding it red shows that growing to 20 by 10
  // carried the contents over.
  EXPECT_EQ(Pixel(15, 7), 0x0000FFu);
}

// Random rectangles against a small canvas: no pixel outside the clipped destination changes and
// every drawn pixel is a source pixel (ASan watches the memory).
TEST_F(WindowDisplayTest, StretchesNeverDrawOutsideTheirRectangleOrReadOutsideTheImage) {
  // The fixed seed makes a failing round repeat on the next run.
  Lcg random(77);
  for (int32_t round = 0; round < 2000; ++round) {
    const int32_t w = 1 + random.Below(6), h = 1 + random.Below(6);
    Image image(w, h, IPF_8888_ARGB, nullptr);
    image.Clear(0xFF00FF00);
    display->Clear(0);
    // The subtracted offsets let targets start left of and above the canvas, and the source
    // offsets below do the same for the image.
    const int32_t dx = random.Below(30) - 10, dy = random.Below(20) - 8;
    const int32_t dw = 1 + random.Below(20), dh = 1 + random.Below(12);
    const int32_t sx = random.Below(12) - 4, sy = random.Below(12) - 4;
    const int32_t sw = 1 + random.Below(10), sh = 1 + random.Below(10);
    display->StretchBlit(dx, dy, dw, dh, &image, sx, sy, sw, sh);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const uint32_t v = Pixel(x, y);
        // Black is only the clear colour and the source is plain green, so a nonzero pixel was
        // drawn, and one that is not green did not come from the image.
        if (v == 0) continue;
        ASSERT_EQ(v, 0x0000FF00u) << "round " << round;
        ASSERT_TRUE(x >= dx && x < dx + dw && y >= dy && y < dy + dh) << "round " << round;
      }
  }
}

}  // namespace
