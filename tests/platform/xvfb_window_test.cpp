// Test of the SDL window under a real X server (Xvfb): a window opens, a frame is shown, a screenshot holds it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/image.h"
#include "platform/window.h"
#include "platform/window_canvas.h"
#include "render/fullscreen_display.h"
#include "render/window_display.h"
#include "tests/support/python.h"
#include "tests/support/temp_files.h"

namespace {

std::string ShotPath() { return TempDir() + "/xvfb_window.png"; }

bool HaveProgram(const char* name) {
  const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// Runs inside xvfb-run (started by the test below): draws a frame and photographs the screen.
TEST(XvfbChild, ShowsAFrameAndTakesAScreenshot) {
  if (std::getenv("CRF_XVFB_CHILD") == nullptr) GTEST_SKIP() << "runs only inside the Xvfb test";
  PlatformWindow* window = WindowCreate("Crestfall", 640, 480, WINDOW_RESIZABLE);
  ASSERT_NE(window, nullptr) << WindowLastError();
  WindowCanvas canvas(window);
  DCDisplay display(window, &canvas);
  display.EnumerateModes(0, 0, 0, 0, 0, 0);
  ASSERT_EQ(display.SetMode(0), 1);
  Image frame(640, 480, IPF_565_RGB, nullptr);
  frame.FillRect(0, 0, 320, 480, 0xF800);    // red half
  frame.FillRect(320, 0, 640, 480, 0x001F);  // blue half
  frame.FillRect(200, 150, 440, 330, 0x07E0);
  display.AttachImage(&frame);
  // Give the server time to map the window, presenting all along.
  WindowMessage m;
  for (int i = 0; i < 20; ++i) {
    while (WindowGetMessage(window, &m, 0)) {
    }
    display.PresentAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const char* shot = std::getenv("CRF_XVFB_SHOT");
  ASSERT_NE(shot, nullptr);
  const std::string command = std::string("import -window root '") + shot + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  WindowDestroy(window);
}

// Runs inside xvfb-run: takes the screen full screen in a 5-6-5 mode, flips a frame, photographs it.
TEST(XvfbChild, FlipsAFullScreenFrame) {
  if (std::getenv("CRF_XVFB_CHILD") == nullptr) GTEST_SKIP() << "runs only inside the Xvfb test";
  PlatformWindow* window = WindowCreate("Crestfall", 640, 480, WINDOW_FULLSCREEN);
  ASSERT_NE(window, nullptr) << WindowLastError();
  {
    DirectDrawDisplay display(window);
    ASSERT_GT(display.EnumerateModes(0, 0, 8, 1600, 1200, 32), 0);
    int32_t chosen = -1;
    for (int32_t i = 0; i < display.modes.Count(); ++i)
      if (display.modes.ItemAt(i)->pixelType == IPF_565_RGB) chosen = i;
    ASSERT_GE(chosen, 0);
    ASSERT_EQ(display.SetMode(chosen), 1);
    WindowMessage m;
    for (int i = 0; i < 20; ++i) {
      while (WindowGetMessage(window, &m, 0)) {
      }
      display.FillRect(0, 0, 10000, 10000, 0x07E0);
      display.FillRect(0, 0, 100, 100, 0xF800);
      display.Flip(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const char* shot = std::getenv("CRF_XVFB_SHOT");
    ASSERT_NE(shot, nullptr);
    const std::string command = std::string("import -window root '") + shot + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    display.Close();
  }
  WindowDestroy(window);
}

// Runs one child test under xvfb-run with an 800 x 600 screen; false (with the log) when it failed.
::testing::AssertionResult RunChild(const std::string& test) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return ::testing::AssertionFailure() << "no path of the test program";
  self[n] = 0;
  unlink(ShotPath().c_str());
  // The X and D-Bus client libraries keep some allocations until exit: the child checks memory
  // errors but not leaks.
  const std::string command = std::string("xvfb-run -a -s '-screen 0 800x600x24' env CRF_XVFB_CHILD=1 ") +
                              "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 " +
                              "SDL_VIDEODRIVER=x11 CRF_XVFB_SHOT='" + ShotPath() + "' '" + self +
                              "' --gtest_filter=XvfbChild." + test + " >'" + TempDir() + "/xvfb.log' 2>&1";
  if (std::system(command.c_str()) != 0) return ::testing::AssertionFailure() << ReadFile(TempDir() + "/xvfb.log");
  return ::testing::AssertionSuccess();
}

bool HaveTools() { return HaveProgram("xvfb-run") && HaveProgram("import"); }
constexpr const char* kNoTools = "xvfb-run or ImageMagick's import is not installed: no X server to test on";

TEST(XvfbWindowTest, AWindowOpensAndItsFrameIsOnTheScreen) {
  if (!HaveTools()) GTEST_SKIP() << kNoTools;
  ASSERT_TRUE(RunChild("ShowsAFrameAndTakesAScreenshot"));
  // Pillow reads the screenshot: several colours, with the frame's red, blue and green among them.
  const std::string answer = CheckedPython(
      "from PIL import Image\n"
      "im = Image.open('" + ShotPath() + "').convert('RGB')\n"
      "colours = set(im.getdata())\n"
      "print(len(colours) > 1, (255, 0, 0) in colours, (0, 0, 255) in colours, (0, 255, 0) in colours)\n");
  EXPECT_EQ(answer, "True True True True\n");
}

TEST(XvfbWindowTest, AFullScreenFrameCoversTheScreenFromItsCorner) {
  if (!HaveTools()) GTEST_SKIP() << kNoTools;
  ASSERT_TRUE(RunChild("FlipsAFullScreenFrame"));
  const std::string answer = CheckedPython(
      "from PIL import Image\n"
      "im = Image.open('" + ShotPath() + "').convert('RGB')\n"
      "print(im.getpixel((0, 0)), im.getpixel((99, 99)), im.getpixel((100, 100)), im.getpixel((799, 599)))\n");
  EXPECT_EQ(answer, "(255, 0, 0) (255, 0, 0) (0, 255, 0) (0, 255, 0)\n");
}

}  // namespace
