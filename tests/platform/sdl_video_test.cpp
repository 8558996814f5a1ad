// Tests of the SDL window, screen and canvas back-ends on SDL's dummy video driver, and of the SDL key tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/image.h"
#include "core/palette.h"
#include "platform/buffered_input.h"
#include "platform/joystick.h"
#include "platform/message_box.h"
#include "platform/sdl/sdl_backends.h"
#include "platform/sdl/sdl_init.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/window.h"
#include "platform/window_canvas.h"
#include "render/fullscreen_display.h"
#include "render/window_display.h"

namespace {

// Drives the window, the displays, the input devices and the message queue on SDL's dummy video
// driver, so no screen is needed. Each fixture test gets a fresh 640 by 480 window, and teardown
// destroys it and checks that SDL video is down, which fails if anything else still holds it.
// Drawing is checked by reading pixels back from the window, and input is pushed in as SDL events
// and read from a device buffer or the queue. The tests at the end need no window: they cover a
// missing display, joysticks and the key tables.
class SdlVideoTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The driver must be chosen before WindowCreate brings SDL video up.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    window = WindowCreate("Crestfall", 640, 480, 0);
    ASSERT_NE(window, nullptr) << WindowLastError();
  }
  void TearDown() override {
    WindowDestroy(window);
    EXPECT_EQ(SdlIsUp(kSdlVideo), 0);
  }
  uint32_t Shown(int x, int y) {
    // A failed read is recorded as a test failure. The colours expected in these tests have 0xFF
    // in the top byte, so the initial 0 cannot match them.
    unsigned xrgb = 0;
    EXPECT_EQ(SdlReadWindowPixel(window, x, y, &xrgb), 1);
    return xrgb;
  }
  PlatformWindow* window = nullptr;
};

TEST_F(SdlVideoTest, AFiveSixFiveRedFrameReachesTheWindowSurface) {
  DirectDrawDisplay display(window);
  ASSERT_GT(display.EnumerateModes(0, 0, 8, 1600, 1200, 32), 0);
  // Stays -1 when no 565 mode is listed; otherwise the last one listed wins, as the loop does not
  // stop at a match.
  int32_t chosen = -1;
  for (int32_t i = 0; i < display.modes.Count(); ++i)
    if (display.modes.ItemAt(i)->pixelType == IPF_565_RGB) chosen = i;
  ASSERT_GE(chosen, 0);
  EXPECT_EQ(display.modes.ItemAt(0)->pixelType, IPF_8_I);  // the palettised forms lead
  ASSERT_EQ(display.SetMode(chosen), 1);
  // The rectangle is far larger than the page, so the fill also relies on clipping. In 565, red is
  // 0xF800, and its five full bits must widen back to 0xFF.
  display.FillRect(0, 0, 10000, 10000, display.ColourToPixel(0xFFFF0000));
  ASSERT_EQ(display.Flip(1), 1);
  EXPECT_EQ(Shown(5, 5), 0xFFFF0000u);
  EXPECT_EQ(Shown(600, 400), 0xFFFF0000u);
  EXPECT_EQ(display.Close(), 1);
}

TEST_F(SdlVideoTest, FocusLossLosesTheFullScreenPagesWhichFlipRestoresAndClears) {
  DirectDrawDisplay display(window);
  ASSERT_GT(display.EnumerateModes(0, 0, 8, 1600, 1200, 32), 0);
  ASSERT_EQ(display.SetMode(display.modes.Count() - 1), 1);
  // Raw pixel values are used here, so the last mode listed has to be a 565 one: 0xFFFF is white
  // and 0xF800 is red.
  display.FillRect(0, 0, 10000, 10000, 0xFFFF);
  ASSERT_EQ(display.Flip(1), 1);
  EXPECT_EQ(Shown(3, 3), 0xFFFFFFFFu);
  SdlPushFocusChange(window, 0);
  EXPECT_EQ(display.Flip(1), 0);  // lost: restored and cleared, the frame dropped
  EXPECT_EQ(Shown(3, 3), 0xFF000000u);
  // Drawing again after the failed Flip is the caller's part: the restored pages hold black, not
  // the old frame.
  display.FillRect(0, 0, 10000, 10000, 0xF800);
  EXPECT_EQ(display.Flip(1), 1);
  EXPECT_EQ(Shown(3, 3), 0xFFFF0000u);
  // The window procedure hears of it as a deactivation.
  WindowMessage m;
  // Other messages may be queued as well, so the queue is emptied and the deactivation looked for
  // among them.
  bool deactivated = false;
  while (WindowGetMessage(window, &m, 0)) deactivated |= m.kind == WINDOW_MSG_ACTIVATE && m.value == 0;
  EXPECT_TRUE(deactivated);
}

TEST_F(SdlVideoTest, WithoutADisplayAMessageBoxGoesToStandardError) {
  // Capturing has to begin before the box is shown. The expected line joins title and text with a
  // colon.
  testing::internal::CaptureStderr();
  MessageBoxShow(window, "Display: no suitable modes.", "Error", MESSAGE_BOX_ERROR);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Display: no suitable modes.\n");
}

TEST_F(SdlVideoTest, AnEightBitFrameIsShownThroughItsPalette) {
  DirectDrawDisplay display(window);
  ASSERT_GT(display.EnumerateModes(0, 0, 8, 1600, 1200, 32), 0);
  ASSERT_EQ(display.modes.ItemAt(0)->pixelType, IPF_8_I);
  ASSERT_EQ(display.SetMode(0), 1);
  Palette palette;
  uint8_t colours[Palette::kColourBytes] = {};
  // Entries are three bytes in red, green, blue order, so byte 28 is the green of entry 9. The
  // other entries stay black, and a wrong index would show as black.
  colours[3 * 9 + 1] = 0xFF;  // entry 9 green
  palette.SetColours(colours, 0, Palette::kColourCount);
  display.SetPalette(&palette);
  // In this mode 9 is a palette index, not a colour.
  display.FillRect(0, 0, 10000, 10000, 9);
  ASSERT_EQ(display.Flip(1), 1);
  EXPECT_EQ(Shown(1, 1), 0xFF00FF00u);
}

TEST_F(SdlVideoTest, TheWindowCanvasIsPresentedAfterAClear) {
  WindowCanvas canvas(window);
  DCDisplay display(window, &canvas);
  display.EnumerateModes(0, 0, 0, 0, 0, 0);
  ASSERT_EQ(display.SetMode(0), 1);
  // No Flip follows, so Clear itself must bring the canvas to the window.
  ASSERT_EQ(display.Clear(display.ColourToPixel(0xFF0000FF)), 1);
  EXPECT_EQ(Shown(320, 240), 0xFF0000FFu);
}

TEST_F(SdlVideoTest, PostedMessagesComeBackInOrderAndAnEmptyQueueDoesNotBlock) {
  WindowMessage m;
  // A new window has messages of its own waiting, such as its activation, and these would
  // otherwise come out ahead of the posted ones.
  while (WindowGetMessage(window, &m, 0)) {
  }
  WindowMessage user;
  user.kind = WINDOW_MSG_USER;
  user.value = 1;
  WindowPostMessage(window, user);
  // The same struct is changed and posted again. The first message must still come back as
  // WINDOW_MSG_USER, so the queue has to hold a copy.
  user.kind = WINDOW_MSG_QUIT;
  WindowPostMessage(window, user);
  // Peeking leaves the message in place, as the next call still gets it.
  EXPECT_EQ(WindowPeekMessage(window), 1);
  ASSERT_EQ(WindowGetMessage(window, &m, 0), 1);
  EXPECT_EQ(m.kind, WINDOW_MSG_USER);
  EXPECT_EQ(m.value, 1);
  ASSERT_EQ(WindowGetMessage(window, &m, 1), 1);
  EXPECT_EQ(m.kind, WINDOW_MSG_QUIT);
  EXPECT_EQ(WindowGetMessage(window, &m, 0), 0);
  int32_t size[2];
  ASSERT_EQ(WindowGetClientSize(window, size), 1);
  EXPECT_EQ(size[0], 640);
  EXPECT_EQ(size[1], 480);
}

TEST_F(SdlVideoTest, KeysReachTheBufferAsSetOneCodesAndTheQueueAsVirtualKeys) {
  InputDevice* keyboard = InputOpen(window, INPUT_KEYBOARD);
  ASSERT_NE(keyboard, nullptr);
  InputEvent events[INPUT_BUFFER_EVENTS];
  // count goes in as the room in events and comes out as the number read, so it is set again
  // before each read.
  int32_t count = INPUT_BUFFER_EVENTS;
  EXPECT_EQ(InputRead(keyboard, events, &count), INPUT_LOST);  // not acquired yet
  ASSERT_EQ(InputAcquire(keyboard), INPUT_OK);
  constexpr int kScanComma = 54, kScanA = 4;
  SdlPushKey(window, kScanComma, ',', 1);
  SdlPushKey(window, kScanComma, ',', 0);
  count = INPUT_BUFFER_EVENTS;
  ASSERT_EQ(InputRead(keyboard, events, &count), INPUT_OK);
  ASSERT_EQ(count, 2);
  // The comma has SDL scan code 54 but set-one code 0x33, which is 51. The buffer reports the
  // set-one code, with data 0 for the release.
  EXPECT_EQ(events[0].what, 51);
  EXPECT_EQ(events[0].data, INPUT_PRESSED);
  EXPECT_EQ(events[1].what, 51);
  EXPECT_EQ(events[1].data, 0);
  WindowMessage m;
  // A new shown window is active at once.
  ASSERT_EQ(WindowGetMessage(window, &m, 0), 1);
  EXPECT_EQ(m.kind, WINDOW_MSG_ACTIVATE);
  EXPECT_EQ(m.value, 1);
  ASSERT_EQ(WindowGetMessage(window, &m, 0), 1);
  EXPECT_EQ(m.kind, WINDOW_MSG_KEY_DOWN);
  // The same press also reaches the queue, where 188 is the virtual key of the comma.
  EXPECT_EQ(m.virtualKey, 188);
  EXPECT_EQ(m.scanCode, 51);
  // A full buffer keeps its first events and drops the rest.
  for (int i = 0; i < 12; ++i) {
    SdlPushKey(window, kScanA, 'a', 1);
    SdlPushKey(window, kScanA, 'a', 0);
  }
  // Twelve presses and releases make 24 events, more than one read returns. The second read finds
  // none, so the surplus was not kept for later.
  count = INPUT_BUFFER_EVENTS;
  ASSERT_EQ(InputRead(keyboard, events, &count), INPUT_OK);
  EXPECT_EQ(count, INPUT_BUFFER_EVENTS);
  count = INPUT_BUFFER_EVENTS;
  ASSERT_EQ(InputRead(keyboard, events, &count), INPUT_OK);
  EXPECT_EQ(count, 0);
  InputClose(keyboard);
}

TEST_F(SdlVideoTest, MouseMotionAndButtonsReachTheMouseBuffer) {
  InputDevice* mouse = InputOpen(window, INPUT_MOUSE);
  ASSERT_NE(mouse, nullptr);
  ASSERT_EQ(InputAcquire(mouse), INPUT_OK);
  SdlPushMouseMotion(window, 5, -3);
  SdlPushMouseButton(window, 1, 1);
  InputEvent events[INPUT_BUFFER_EVENTS];
  int32_t count = INPUT_BUFFER_EVENTS;
  ASSERT_EQ(InputRead(mouse, events, &count), INPUT_OK);
  // Two pushes give three events, because a motion is split into one event per axis, X first.
  ASSERT_EQ(count, 3);
  EXPECT_EQ(events[0].what, INPUT_MOUSE_X);
  EXPECT_EQ(events[0].data, 5);
  EXPECT_EQ(events[1].what, INPUT_MOUSE_Y);
  EXPECT_EQ(events[1].data, -3);
  EXPECT_EQ(events[2].what, INPUT_MOUSE_BUTTON1);
  EXPECT_EQ(events[2].data, INPUT_PRESSED);
  InputUnacquire(mouse);
  // Motion pushed after the device is given up is not readable: the read answers INPUT_LOST.
  SdlPushMouseMotion(window, 1, 1);
  count = INPUT_BUFFER_EVENTS;
  EXPECT_EQ(InputRead(mouse, events, &count), INPUT_LOST);
  InputClose(mouse);
}

TEST(SdlNoDisplayTest, WithoutAnXServerTheWindowIsRefusedWithAReason) {
  const char* display = std::getenv("DISPLAY");
  // The value is copied because the pointer from getenv may not outlive unsetenv.
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("SDL_VIDEODRIVER", "x11", 1);
  PlatformWindow* window = WindowCreate("Crestfall", 640, 480, 0);
  EXPECT_EQ(window, nullptr);
  EXPECT_STRNE(WindowLastError(), "");
  // A failed creation must also give back its hold on SDL video.
  EXPECT_EQ(SdlIsUp(kSdlVideo), 0);
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
  // Later tests in the same process need the dummy driver again.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
}

TEST(SdlJoystickTest, NoJoystickIsANormalAnswer) {
  const int count = JoystickCount();
  EXPECT_GE(count, 0);
  JoystickCaps caps;
  JoystickState state;
  // The machine running this may have a joystick, so index 0 is tested only when there is none,
  // while index -1 is refused either way.
  if (count == 0) {
    EXPECT_EQ(JoystickGetCaps(0, &caps), 0);
    EXPECT_EQ(JoystickRead(0, &state), 0);
  }
  EXPECT_EQ(JoystickGetCaps(-1, &caps), 0);
  JoystickShutdown();
  EXPECT_EQ(SdlIsUp(kSdlJoystick), 0);
}

// SDL scan codes are USB usage numbers; SDL key codes of characters are the characters.
TEST(SdlKeysTest, ScanCodesBecomeSetOneCodes) {
  // Extended keys carry 0x80 on top of the set-one code: left control (224) is 0x1D and right
  // control (228) is 0x9D.
  const int32_t pairs[][2] = {{4, 0x1E},    {29, 0x2C},  {30, 0x02},  {39, 0x0B}, {41, 0x01},
                              {54, 0x33},   {58, 0x3B},  {68, 0x57},  {70, 0xB7}, {79, 0xCD},
                              {80, 0xCB},   {81, 0xD0},  {82, 0xC8},  {88, 0x9C}, {98, 0x52},
                              {224, 0x1D},  {226, 0x38}, {228, 0x9D}, {230, 0xB8}, {103, 0x8D}};
  for (const auto& p : pairs) EXPECT_EQ(SdlScanCodeToSet1(p[0]), p[1]) << p[0];
  // 0 is the answer for a scan code without a counterpart.
  EXPECT_EQ(SdlScanCodeToSet1(0), 0);
  EXPECT_EQ(SdlScanCodeToSet1(500), 0);
}

TEST(SdlKeysTest, KeyCodesBecomeVirtualKeys) {
  // SDL marks key codes of keys without a character by bit 30, with the scan code below it:
  // scanBit | 80 is the left arrow, virtual key 37.
  const int32_t scanBit = 1 << 30;
  // Letters map to their capitals, so 'a' (97) becomes 65. The keypad's Enter (88) shares 13 with
  // the main one.
  const int32_t pairs[][2] = {{'a', 65},          {'z', 90},           {'0', 48},
                              {27, 27},           {13, 13},            {',', 188},
                              {scanBit | 70, 44}, {scanBit | 80, 37},  {scanBit | 58, 112},
                              {scanBit | 226, 18}, {scanBit | 93, 101}, {scanBit | 88, 13}};
  for (const auto& p : pairs) EXPECT_EQ(SdlKeyCodeToVirtualKey(p[0]), p[1]) << p[0];
  EXPECT_EQ(SdlKeyCodeToVirtualKey(scanBit | 300), 0);
}

}  // namespace
