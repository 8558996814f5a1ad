// Test of the Direct3D display on an SDL GL window under a real X server (Xvfb): the device draws
// into the window's own GL context and a presented frame is on the screen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "d3d/direct3d_display.h"
#include "d3d/direct3d_environment.h"
#include "platform/device3d.h"
#include "platform/gl/gl_backends.h"
#include "platform/window.h"
#include "tests/support/python.h"
#include "tests/support/temp_files.h"

namespace {

std::string ShotPath() { return TempDir() + "/xvfb_d3d.png"; }

bool HaveProgram(const char* name) {
  const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// Runs inside xvfb-run: a windowed Direct3D mode, its back buffer cleared red and blue, presented.
TEST(XvfbD3DChild, PresentsIntoTheGlWindow) {
  if (std::getenv("CRF_XVFB_CHILD") == nullptr) GTEST_SKIP() << "runs only inside the Xvfb test";
  PlatformWindow* window = WindowCreate("Crestfall", 320, 240, WINDOW_GL);
  ASSERT_NE(window, nullptr) << WindowLastError();
  {
    Direct3DDisplay* display = static_cast<Direct3DDisplay*>(MakeDirect3DDisplay(window, 1));
    ASSERT_EQ(display->EnumerateModes(0, 0, 0, 0, 0, 0), 1);
    ASSERT_EQ(display->modes.ItemAt(0)->width, 0);
    ASSERT_EQ(display->SetMode(0), 1) << Device3DLastError();
    EXPECT_EQ(GlDevice3DHasWindowContext(), 1);
    Device3DViewport* viewport = nullptr;
    display->GetDeviceInterfaces(nullptr, nullptr, &viewport);
    const Device3DRect left{0, 0, 160, 240}, right{160, 0, 320, 240};
    WindowMessage m;
    for (int i = 0; i < 20; ++i) {
      while (WindowGetMessage(window, &m, 0)) {
      }
      Device3DViewportClear(viewport, 1, &left, DEVICE3D_CLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
      Device3DViewportClear(viewport, 1, &right, DEVICE3D_CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
      EXPECT_EQ(display->Flip(1), 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const char* shot = std::getenv("CRF_XVFB_SHOT");
    ASSERT_NE(shot, nullptr);
    const std::string command = std::string("import -window root '") + shot + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    display->Close();
    delete display;
  }
  WindowDestroy(window);
}

TEST(Direct3DXvfbTest, AWindowedFrameIsOnTheScreen) {
  if (!HaveProgram("xvfb-run") || !HaveProgram("import"))
    GTEST_SKIP() << "xvfb-run or ImageMagick's import is not installed: no X server to test on";
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  unlink(ShotPath().c_str());
  // Mesa and the X client libraries keep some allocations until exit: the child checks memory
  // errors but not leaks.
  const std::string command = std::string("xvfb-run -a -s '-screen 0 800x600x24' env CRF_XVFB_CHILD=1 ") +
                              "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 SDL_VIDEODRIVER=x11 CRF_XVFB_SHOT='" +
                              ShotPath() + "' '" + self + "' --gtest_filter=XvfbD3DChild.PresentsIntoTheGlWindow >'" +
                              TempDir() + "/xvfb_d3d.log' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(TempDir() + "/xvfb_d3d.log");
  const std::string answer = CheckedPython(
      "from PIL import Image\n"
      "im = Image.open('" + ShotPath() + "').convert('RGB')\n"
      "colours = set(im.getdata())\n"
      "print((255, 0, 0) in colours, (0, 0, 255) in colours)\n");
  EXPECT_EQ(answer, "True True\n");
}

}  // namespace
