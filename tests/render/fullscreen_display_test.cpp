// Tests of DirectDrawDisplay on the in-memory screen: the mode list, the two-page flip, palette, losses and failures.
#include <gtest/gtest.h>

#include "core/palette.h"
#include "platform/memory/memory_message_box.h"
#include "platform/memory/memory_screen.h"
#include "platform/memory/memory_window.h"
#include "render/fullscreen_display.h"

namespace {

// Each test makes its display as a local, so it is destroyed before TearDown takes away the window
// and the in-memory screen it uses. The message box sink collects error texts instead of showing
// them.
class FullscreenDisplayTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetWindowSystem(&windows);
    SetFullscreenSurfaces(&screen);
    SetMessageBoxSink(&boxes);
    window = WindowCreate("test", 640, 480, WINDOW_FULLSCREEN);
  }
  void TearDown() override {
    WindowDestroy(window);
    SetMessageBoxSink(nullptr);
    SetFullscreenSurfaces(nullptr);
    SetWindowSystem(nullptr);
  }
  // The display with 640 x 480 in 8 and 16 bits and 320 x 200 in 8 bits, enumerated.
  void Enumerate(DirectDrawDisplay& display) {
    // The offers are deliberately not in the order the list will have, so that sorting shows.
    // Tests therefore find a mode through IndexOf and not by its place here.
    screen.Offer(640, 480, 8);
    screen.Offer(640, 480, 16);
    screen.Offer(320, 200, 8);
    ASSERT_EQ(display.EnumerateModes(0, 0, 8, 1600, 1200, 32), 3);
  }
  int32_t IndexOf(DirectDrawDisplay& display, int32_t w, int32_t type) {
    // Width and pixel type are enough to tell the offered modes apart, so the height is not
    // compared; -1 means that no mode matched.
    for (int32_t i = 0; i < display.modes.Count(); ++i)
      if (display.modes.ItemAt(i)->width == w && display.modes.ItemAt(i)->pixelType == type) return i;
    return -1;
  }

  MemoryWindowSystem windows;
  MemoryScreen screen;
  MemoryMessageBoxSink boxes;
  PlatformWindow* window = nullptr;
};

TEST_F(FullscreenDisplayTest, ModesAreSortedPalettisedFirstAndNamed) {
  DirectDrawDisplay display(window);
  Enumerate(display);
  // Both 8-bit modes come before the 16-bit one, and the smaller 8-bit mode comes before the
  // larger.
  const struct { int32_t w, h, type; float aspect; } expected[] = {
      {320, 200, IPF_8_I, 200.0f / 240.0f}, {640, 480, IPF_8_I, 1.0f}, {640, 480, IPF_565_RGB, 1.0f}};
  for (int32_t i = 0; i < 3; ++i) {
    DisplayMode* m = display.modes.ItemAt(i);
    EXPECT_EQ(m->width, expected[i].w);
    EXPECT_EQ(m->height, expected[i].h);
    EXPECT_EQ(m->pixelType, expected[i].type);
    EXPECT_FLOAT_EQ(m->aspect, expected[i].aspect);
    EXPECT_STREQ(m->name.Text(), "Swiftmesh II Software Rendering");
    EXPECT_EQ(m->reserved, 0);
  }
}

TEST_F(FullscreenDisplayTest, DeepModesEmptyModesAndModesOutsideTheLimitsAreNotListed) {
  DirectDrawDisplay display(window);
  screen.Offer(640, 480, 24);
  screen.Offer(640, 480, 32);
  screen.Offer(0, 0, 8);
  screen.Offer(1920, 1080, 16);
  // This is the only offer that survives: the others are too deep, empty, or wider than 1600. Its
  // green mask 0x03E0 has five bits, not six, so the 16-bit mode is listed as 1555 and not as 565.
  screen.Offer(800, 600, 16, 0x03E0);
  EXPECT_EQ(display.EnumerateModes(0, 0, 8, 1600, 1200, 32), 1);
  EXPECT_EQ(display.modes.ItemAt(0)->pixelType, IPF_1555_ARGB);
}

TEST_F(FullscreenDisplayTest, AFilledFiveSixFiveBackBufferShowsRedAfterTheFlip) {
  DirectDrawDisplay display(window);
  Enumerate(display);
  ASSERT_EQ(display.SetMode(IndexOf(display, 640, IPF_565_RGB)), 1);
  EXPECT_EQ(display.pixelType, IPF_565_RGB);
  // The oversized rectangle also checks clipping. Red packs to 0xF800, and the screen shows its
  // five full bits as 0xFF.
  display.FillRect(-5, -5, 10000, 10000, display.ColourToPixel(0xFFFF0000));
  ASSERT_EQ(display.Flip(1), 1);
  ASSERT_EQ(screen.frameWidth, 640);
  for (uint32_t pixel : screen.frame) ASSERT_EQ(pixel, 0xFFFF0000u);
}

TEST_F(FullscreenDisplayTest, TheBackBufferHoldsThePageBeforeLast) {
  DirectDrawDisplay display(window);
  Enumerate(display);
  ASSERT_EQ(display.SetMode(IndexOf(display, 640, IPF_565_RGB)), 1);
  display.FillRect(0, 0, 1, 1, 0x1111);
  display.Flip(1);
  display.FillRect(0, 0, 1, 1, 0x2222);
  display.Flip(1);
  // Two pages take turns. 0x1111 went to the first page and 0x2222 to the second; after the second
  // flip the first is the back buffer again. A frame must therefore not count on finding the one
  // just shown.
  ASSERT_EQ(display.Lock(), 1);
  // A 16-bit pixel is put together from its two bytes, low byte first.
  EXPECT_EQ(display.backImage.PixelAddress(0, 0)[0] | display.backImage.PixelAddress(0, 0)[1] << 8, 0x1111);
  display.Unlock();
}

TEST_F(FullscreenDisplayTest, NestedLocksLockOnceAndPitchIsRespected) {
  DirectDrawDisplay display(window);
  screen.Offer(10, 4, 8);
  display.EnumerateModes(0, 0, 8, 1600, 1200, 32);
  ASSERT_EQ(display.SetMode(0), 1);
  ASSERT_EQ(display.Lock(), 1);
  // The inner lock only raises the nesting depth; the surface is locked once. The image keeps its
  // pixels until the outermost Unlock, after which the pointer must be null because the surface
  // memory may no longer be used.
  ASSERT_EQ(display.Lock(), 1);
  EXPECT_EQ(screen.lockCalls, 1);
  EXPECT_EQ(display.backImage.width, 10);
  EXPECT_EQ(display.backImage.stride, 16);  // the screen's pitch, not the width
  display.Unlock();
  EXPECT_NE(display.backImage.pixels, nullptr);
  display.Unlock();
  EXPECT_EQ(display.backImage.pixels, nullptr);
}

TEST_F(FullscreenDisplayTest, ThePaletteIsAppliedAtTheFlip) {
  DirectDrawDisplay display(window);
  Enumerate(display);
  ASSERT_EQ(display.SetMode(IndexOf(display, 640, IPF_8_I)), 1);
  Palette palette;
  uint8_t colours[Palette::kColourBytes] = {};
  // Entries are three bytes in the order blue, green, red, so entry 5 starts at byte 15. The
  // screen shows it as 0xFFC08040.
  colours[3 * 5 + 0] = 0x40;  // blue
  colours[3 * 5 + 1] = 0x80;  // green
  colours[3 * 5 + 2] = 0xC0;  // red
  palette.SetColours(colours, 0, Palette::kColourCount);
  ASSERT_EQ(display.SetPalette(&palette), 1);
  display.FillRect(0, 0, 640, 480, 5);
  ASSERT_EQ(display.Flip(0), 1);
  EXPECT_EQ(screen.frame[0], 0xFFC08040u);
  EXPECT_EQ(screen.LivePalettes(), 1);
  // Closing must also release the screen's palette object, not just the surfaces.
  display.Close();
  EXPECT_EQ(display.ddPalette, nullptr);
  EXPECT_EQ(screen.LivePalettes(), 0);
}

TEST_F(FullscreenDisplayTest, ALostSurfaceIsRestoredClearedAndTheFrameDropped) {
  DirectDrawDisplay display(window);
  Enumerate(display);
  ASSERT_EQ(display.SetMode(IndexOf(display, 640, IPF_565_RGB)), 1);
  // The third flip finds the surface lost. It returns 0 because the drawn frame is gone, even
  // though the restore succeeds; both the shown page and the back buffer are black afterwards, and
  // the next flip works normally.
  screen.loseOnFlip = 3;
  display.FillRect(0, 0, 640, 480, 0xFFFF);
  EXPECT_EQ(display.Flip(1), 1);
  EXPECT_EQ(display.Flip(1), 1);
  EXPECT_EQ(display.Flip(1), 0);  // lost: restored, both pages cleared
  EXPECT_EQ(screen.restores, 1);
  EXPECT_EQ(screen.frame[0], 0xFF000000u);
  ASSERT_EQ(display.Lock(), 1);
  EXPECT_EQ(display.backImage.PixelAddress(0, 0)[0], 0);
  display.Unlock();
  EXPECT_EQ(display.Flip(1), 1);
}

TEST_F(FullscreenDisplayTest, ASurfaceThatStaysLostNeitherRecursesNorHangs) {
  DirectDrawDisplay display(window);
  Enumerate(display);
  ASSERT_EQ(display.SetMode(IndexOf(display, 640, IPF_565_RGB)), 1);
  screen.loseOnFlip = 1;
  // The surface is lost again after each restore, so a flip that restored and simply tried again
  // would never end. Each call has to give up and return 0.
  screen.loseAgain = -1;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(display.Flip(1), 0);
  EXPECT_EQ(display.Clear(0), 0);
  // Here the restore itself fails, which must end the flip in the same way.
  screen.restoreFailures = 100;
  EXPECT_EQ(display.Flip(1), 0);
}

TEST_F(FullscreenDisplayTest, BusyLocksAndFlipsAreRetriedAFewTimesThenDropped) {
  DirectDrawDisplay display(window);
  Enumerate(display);
  ASSERT_EQ(display.SetMode(IndexOf(display, 640, IPF_565_RGB)), 1);
  // Three busy answers are few enough for one Lock call to get past them; with -1 the surface
  // stays busy, and the limit on retries makes Lock return 0.
  screen.busyLocks = 3;
  ASSERT_EQ(display.Lock(), 1);
  display.Unlock();
  screen.busyLocks = -1;
  EXPECT_EQ(display.Lock(), 0);
  display.FillRect(0, 0, 10, 10, 1);  // draws nothing, returns
  screen.busyLocks = 0;
  // Flips follow the same rule: two busy answers are waited out, endless ones drop the frame.
  screen.busyFlips = 2;
  EXPECT_EQ(display.Flip(1), 1);
  screen.busyFlips = -1;
  EXPECT_EQ(display.Flip(1), 0);
}

TEST_F(FullscreenDisplayTest, AFailedSetModeReleasesWhatItMadeAndALaterOneWorks) {
  DirectDrawDisplay display(window);
  Enumerate(display);
  // The back buffer is fetched after the primary surface is made, so this failure has to release
  // the primary again. LivePrimaries shows that nothing is left over.
  screen.refuseBackBuffer = true;
  EXPECT_EQ(display.SetMode(0), 0);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "GetAttachedSurface failed.");
  EXPECT_EQ(boxes.boxes[0].caption, "Error");
  EXPECT_EQ(screen.LivePrimaries(), 0);
  screen.refuseBackBuffer = false;
  // The value is the error code the screen returns, and it appears in the message text.
  screen.refusePrimary = -7;
  EXPECT_EQ(display.SetMode(0), 0);
  EXPECT_EQ(boxes.boxes.back().text, "CreateSurface failed: -7");
  screen.refusePrimary = 0;
  EXPECT_EQ(display.SetMode(0), 1);
  EXPECT_EQ(screen.LivePrimaries(), 1);
  EXPECT_EQ(display.modeIndex, 0);
}

TEST_F(FullscreenDisplayTest, AnIndexOutsideTheListSetsNothing) {
  DirectDrawDisplay display(window);
  Enumerate(display);
  // Three modes are listed, so 3 is the first index past the end. The refused calls leave the
  // display without a mode.
  EXPECT_EQ(display.SetMode(3), 0);
  EXPECT_EQ(display.SetMode(-2), 0);
  EXPECT_EQ(display.modeIndex, -1);
  screen.refuseModes = true;
  EXPECT_EQ(display.SetMode(0), 0);
}

TEST_F(FullscreenDisplayTest, CloseGivesTheScreenBackAlsoWithoutAMode) {
  {
    DirectDrawDisplay display(window);
    Enumerate(display);
    // Enumerating already opens the device, so Close has to release it even though no mode was
    // ever set.
    EXPECT_EQ(screen.OpenDevices(), 1);
    EXPECT_EQ(display.Close(), 1);
    EXPECT_EQ(screen.OpenDevices(), 0);
    // The mode list outlives Close, so index 0 is still valid and the device is opened again. The
    // block ends without a Close to leave the release to the destructor.
    ASSERT_EQ(display.SetMode(0), 1);
  }
  // The destructor gives back what the display still held.
  EXPECT_EQ(screen.OpenDevices(), 0);
  EXPECT_EQ(screen.LivePrimaries(), 0);
}

TEST_F(FullscreenDisplayTest, StretchAndCopyGoThroughTheBackBuffer) {
  DirectDrawDisplay display(window);
  Enumerate(display);
  ASSERT_EQ(display.SetMode(IndexOf(display, 640, IPF_565_RGB)), 1);
  Image source(2, 2, IPF_565_RGB, nullptr);
  source.Clear(0x07E0);
  // The 2 x 2 source is doubled to 4 x 4 at 10, 10. The copy is taken without a flip, so it reads
  // the back buffer, and its last pixel 3, 3 is the stretched corner at 13, 13.
  display.StretchBlit(10, 10, 4, 4, &source, 0, 0, 2, 2);
  Image copy(4, 4, IPF_565_RGB, nullptr);
  display.CopyToImage(&copy, 0, 0, 4, 4, 10, 10);
  EXPECT_EQ(copy.PixelAddress(3, 3)[0] | copy.PixelAddress(3, 3)[1] << 8, 0x07E0);
}

}  // namespace
