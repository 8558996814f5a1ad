// Tests of the Direct3D display, environment and textures on the OpenGL device (EGL surfaceless,
// llvmpipe): the real enumeration, windowed and full-screen back buffers cleared and read back,
// primitives with depth, culling and textures, and texture levels read back from GL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/image.h"
#include "d3d/direct3d_display.h"
#include "d3d/direct3d_environment.h"
#include "d3d/direct3d_texture.h"
#include "platform/device3d.h"
#include "platform/device3d_pixels.h"
#include "platform/gl/gl_backends.h"
#include "platform/memory/memory_file_system.h"
#include "platform/memory/memory_window.h"
#include "scene/material.h"

namespace {

// Runs the same display, environment and texture code against a real OpenGL device, while windows
// and files stay in memory. Results are therefore checked by reading pixels back and not by
// looking at recorded calls.
class Direct3DGlTest : public ::testing::Test {
protected:
  // Runs once before the first test of the suite, so the variable is set before any test
  // enumerates the display modes.
  static void SetUpTestSuite() {
    // SDL's dummy video driver reports one desktop mode and needs no display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
  }
  void SetUp() override {
    // With no system installed, the calls go to the default device, which is the OpenGL one. It
    // must be made headless before the probe below creates a context.
    SetDevice3DSystem(nullptr);
    SetWindowSystem(&windows);
    SetFileSystem(&files);
    GlDevice3DForceHeadless(1);
    window = WindowCreate("test", 160, 120, WINDOW_GL);
    int drivers = 0;
    // A trial enumeration that only counts drivers, through the context pointer. If there are none
    // the test is skipped and not failed; gtest still calls TearDown, where display is null and
    // deleting it does nothing.
    Device3DEnumerateDrivers([](const Device3DDriverReport&, void* c) { ++*static_cast<int*>(c); return 1; }, &drivers);
    if (drivers == 0) GTEST_SKIP() << "no OpenGL context through EGL: " << Device3DLastError();
  }
  // Deletes the display before its window, then resets the two global device switches, so a test
  // that marked the device as software does not affect the next one even if it stopped early.
  void TearDown() override {
    delete display;
    WindowDestroy(window);
    GlDevice3DReportSoftware(0);
    GlDevice3DForceHeadless(0);
    SetFileSystem(nullptr);
    SetWindowSystem(nullptr);
  }
  // Keeps the display in the fixture, so TearDown deletes it even when a test returns early on a
  // failed ASSERT. The check is an EXPECT because ASSERT cannot be used in a function that returns
  // a value.
  Direct3DDisplay* Enumerated() {
    display = static_cast<Direct3DDisplay*>(MakeDirect3DDisplay(window, 0));
    EXPECT_EQ(display->EnumerateModes(0, 0, 0, 0, 0, 0), 1);
    return display;
  }
  // Finds the first mode with this width and pixel type, or -1; the height is not compared. The
  // windowed mode has width 0, so a search for a real width does not find it.
  int32_t ModeOf(int32_t width, int32_t type) {
    for (int32_t i = 0; i < display->modes.Count(); ++i)
      if (display->modes.ItemAt(i)->width == width && display->modes.ItemAt(i)->pixelType == type) return i;
    return -1;
  }
  // Clears the viewport and reads the back buffer's first pixel as a colour word.
  uint32_t ClearAndRead(uint32_t colour) {
    Device3DViewport* vp = nullptr;
    display->GetDeviceInterfaces(nullptr, nullptr, &vp);
    Device3DRect all{0, 0, display->environment->width, display->environment->height};
    EXPECT_EQ(Device3DViewportClear(vp, 1, &all, DEVICE3D_CLEAR_TARGET | DEVICE3D_CLEAR_Z_BUFFER, colour, 1.0f, 0), 0);
    Image out(4, 4, IPF_8888_ARGB, nullptr);
    display->CopyToImage(&out, 0, 0, 4, 4, 0, 0);
    uint32_t p;
    // Four bytes are taken, so this suits a 32-bit back buffer such as the windowed one. The whole
    // target was cleared to one colour, so pixel (3, 3) stands for all of them.
    std::memcpy(&p, out.PixelAddress(3, 3), 4);
    return p;
  }

  MemoryWindowSystem windows;
  MemoryFileSystem files;
  PlatformWindow* window = nullptr;
  Direct3DDisplay* display = nullptr;
};

TEST_F(Direct3DGlTest, TheRealEnumerationOffersTheGlDeviceAsHardware) {
  Enumerated();
  std::string log;
  files.GetFile("d3d modes.txt", &log);
  EXPECT_NE(log.find("Device is OK\n"), std::string::npos) << log;
  Direct3DDriverInfo* driver = GetFirstDirect3DDriver();
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->guidPointer, nullptr);
  ASSERT_NE(driver->firstDevice, nullptr);
  EXPECT_EQ(driver->firstDevice->isHardware, 1);
  EXPECT_GT(std::strlen(driver->firstDevice->name), 0u);
  EXPECT_GE(driver->firstDevice->description.maxTextureWidth, 256u);
  // The windowed pseudo-mode and the dummy driver's 1024 x 768 in 5-6-5 and 32 bits.
  EXPECT_EQ(display->modes.ItemAt(0)->width, 0);
  // At least 1 means both that the mode was found and that it is not the windowed one at index 0.
  EXPECT_GE(ModeOf(1024, IPF_565_RGB), 1);
  EXPECT_GE(ModeOf(1024, IPF_8888_ARGB), 1);
  for (int32_t i = 0; i < display->modes.Count(); ++i) {
    EXPECT_EQ(display->modes.ItemAt(i)->flags, DisplayModeFlagHardware);
    // Only index 0 may have width 0: a second windowed pseudo-mode further down the list would
    // fail here.
    EXPECT_NE(display->modes.ItemAt(i)->width == 0 && i > 0, true);
  }
}

TEST_F(Direct3DGlTest, MarkedSoftwareTheDeviceGivesNoHardwareMode) {
  // Must be set before the enumeration, which is when the device's description is read.
  GlDevice3DReportSoftware(1);
  Enumerated();
  ASSERT_GT(display->modes.Count(), 0);
  for (int32_t i = 0; i < display->modes.Count(); ++i) EXPECT_EQ(display->modes.ItemAt(i)->flags, 0);
}

TEST_F(Direct3DGlTest, WindowedAndFullScreenBackBuffersClearAndReadBack) {
  Enumerated();
  ASSERT_EQ(display->SetMode(0), 1);
  EXPECT_EQ(display->environment->width, 160);
  EXPECT_NE(display->environment->zBuffer, nullptr);
  EXPECT_EQ(ClearAndRead(0xFF336699u), 0xFF336699u);
  EXPECT_EQ(display->Flip(1), 1);
  // The full-screen part uses 16 bits, so it clears by hand and reads the locked memory as a
  // two-byte word, where ClearAndRead would take four.
  int32_t full = ModeOf(1024, IPF_565_RGB);
  ASSERT_GE(full, 0);
  // Switches straight from the windowed mode without a Close in between, so SetMode has to replace
  // the old environment itself.
  ASSERT_EQ(display->SetMode(full), 1);
  EXPECT_EQ(display->environment->fullScreen, 1);
  Device3DViewport* vp = nullptr;
  display->GetDeviceInterfaces(nullptr, nullptr, &vp);
  Device3DRect all{0, 0, 1024, 768};
  ASSERT_EQ(Device3DViewportClear(vp, 1, &all, DEVICE3D_CLEAR_TARGET, 0xFF336699u, 1.0f, 0), 0);
  ASSERT_EQ(display->LockBackBuffer(), 1);
  EXPECT_EQ(display->pixelType, IPF_565_RGB);
  uint16_t raw;
  // The last pixel of the screen: it is right only if the clear reached the far corner and the
  // staging stride and height are correct.
  std::memcpy(&raw, display->staging.PixelAddress(1023, 767), 2);
  display->UnlockBackBuffer();
  // 5-6-5 keeps the top bits of each channel.
  EXPECT_EQ(raw, (0x33 >> 3) << 11 | (0x66 >> 2) << 5 | 0x99 >> 3);
  EXPECT_EQ(display->Flip(1), 1);
  display->Close();
}

// A triangle drawn with depth and culling on the windowed back buffer.
TEST_F(Direct3DGlTest, TrianglesHonourDepthCullingAndStages) {
  Enumerated();
  ASSERT_EQ(display->SetMode(0), 1);
  Device3DDevice* dev = nullptr;
  Device3DViewport* vp = nullptr;
  display->GetDeviceInterfaces(nullptr, &dev, &vp);
  Device3DRect all{0, 0, 160, 120};
  Device3DViewportClear(vp, 1, &all, DEVICE3D_CLEAR_TARGET | DEVICE3D_CLEAR_Z_BUFFER, 0xFF000000u, 1.0f, 0);
  // The member order must match the vertex format flags passed to the draw calls: three floats for
  // the position, then the 32-bit diffuse colour, with no gaps.
  struct Vertex {
    float x, y, z;
    uint32_t diffuse;
  };
  // Clockwise on the screen (y up in the clip volume, so left-top, right-top, left-bottom).
  const Vertex clockwise[3] = {{-1, 1, 0.5f, 0xFFFF0000u}, {1, 1, 0.5f, 0xFFFF0000u}, {-1, -1, 0.5f, 0xFFFF0000u}};
  // The same triangle at depth 0.8 and in green. It is drawn after the red one at 0.5, so only the
  // depth test can keep it from covering the red.
  const Vertex behind[3] = {{-1, 1, 0.8f, 0xFF00FF00u}, {1, 1, 0.8f, 0xFF00FF00u}, {-1, -1, 0.8f, 0xFF00FF00u}};
  // With stage 0 off no texture takes part and the pixels show the vertex colour alone.
  Device3DSetTextureStageState(dev, 0, DEVICE3D_TSS_COLOR_OP, DEVICE3D_TOP_DISABLE);
  // Removes counter-clockwise triangles, so both of these, being clockwise, are kept.
  Device3DSetRenderState(dev, DEVICE3D_RS_CULL_MODE, DEVICE3D_CULL_CCW);
  ASSERT_EQ(Device3DBeginScene(dev), 0);
  EXPECT_EQ(Device3DDrawPrimitive(dev, DEVICE3D_PT_TRIANGLE_LIST, DEVICE3D_FVF_XYZ | DEVICE3D_FVF_DIFFUSE, clockwise, 3, 0), 0);
  EXPECT_EQ(Device3DDrawPrimitive(dev, DEVICE3D_PT_TRIANGLE_LIST, DEVICE3D_FVF_XYZ | DEVICE3D_FVF_DIFFUSE, behind, 3, 0), 0);
  Device3DEndScene(dev);
  Image out(160, 120, IPF_8888_ARGB, nullptr);
  display->CopyToImage(&out, 0, 0, 160, 120, 0, 0);
  uint32_t topLeft, bottomRight;
  // The slanted edge runs from the top right to the bottom left corner. (5, 5) lies well inside
  // the triangle and (150, 110) well outside, so edge rounding does not matter.
  std::memcpy(&topLeft, out.PixelAddress(5, 5), 4);
  std::memcpy(&bottomRight, out.PixelAddress(150, 110), 4);
  EXPECT_EQ(topLeft & 0xFFFFFF, 0xFF0000u);  // the nearer red triangle, in the top-left corner
  EXPECT_EQ(bottomRight & 0xFFFFFF, 0u);
  // Culling clockwise triangles drops it.
  Device3DViewportClear(vp, 1, &all, DEVICE3D_CLEAR_TARGET | DEVICE3D_CLEAR_Z_BUFFER, 0xFF000000u, 1.0f, 0);
  // The same red triangle is now the kind that is culled, so the point that was red must keep the
  // black of the clear.
  Device3DSetRenderState(dev, DEVICE3D_RS_CULL_MODE, DEVICE3D_CULL_CW);
  Device3DBeginScene(dev);
  Device3DDrawPrimitive(dev, DEVICE3D_PT_TRIANGLE_LIST, DEVICE3D_FVF_XYZ | DEVICE3D_FVF_DIFFUSE, clockwise, 3, 0);
  Device3DEndScene(dev);
  display->CopyToImage(&out, 0, 0, 160, 120, 0, 0);
  std::memcpy(&topLeft, out.PixelAddress(5, 5), 4);
  EXPECT_EQ(topLeft & 0xFFFFFF, 0u);
}

// Uploads three levels for each pixel type, reads them back from GL and compares every pixel with
// the engine's own conversion to the device format.
TEST_F(Direct3DGlTest, EveryTextureLevelReadsBackAsTheEngineConvertedIt) {
  Enumerated();
  ASSERT_EQ(display->SetMode(0), 1);
  Device3DDraw* dd = nullptr;
  Device3DDevice* dev = nullptr;
  display->GetDeviceInterfaces(&dd, &dev, nullptr);
  Direct3DTextureList list;
  list.BuildFormatMap(dd, dev);
  EXPECT_EQ(list.deviceCodes[IPF_565_RGB - 1], IPF_565_RGB);
  EXPECT_EQ(list.deviceCodes[IPF_888_RGB - 1], IPF_888_RGB);
  // This device has an alpha-only format, unlike the memory device's default set, where the type
  // maps to 0.
  EXPECT_EQ(list.deviceCodes[IPF_8_A - 1], IPF_8_A);
  for (int32_t type : {IPF_1555_ARGB, IPF_565_RGB, IPF_888_RGB, IPF_8888_ARGB, IPF_4444_ARGB}) {
    Material material;
    for (int i = 0; i < 3; ++i) {
      auto* image = new Image(16 >> i, 8 >> i, type, nullptr);
      // The pattern depends on x, y and the level, so exchanged rows, columns or levels give wrong
      // pixels. At (15, 7) of level 0 the factor is 1192 and the product runs past 24 bits, so the
      // alpha varies as well.
      for (int32_t y = 0; y < image->height; ++y)
        for (int32_t x = 0; x < image->width; ++x)
          image->PutPixel(x, y, image->ColourToPixel(0x80000000u | static_cast<uint32_t>(x * 37 + y * 91 + i * 50) * 0x010305u));
      material.images.Append(image);
    }
    Direct3DTexture* t = list.AddMaterial(&material);
    ASSERT_NE(t, nullptr) << type;
    for (int i = 0; i < 3; ++i) {
      Image* source = material.images.ItemAt(i);
      // What the engine's conversion makes of the image in the device format, as colours.
      Image converted(source->width, source->height, t->deviceCode, nullptr);
      // Blit converts while copying, because the target image has the type of the texture's device
      // code.
      converted.Blit(0, 0, source->width, source->height, source, 0, 0);
      std::vector<uint32_t> gl(static_cast<size_t>(source->width) * source->height);
      ASSERT_EQ(GlDevice3DReadTexture(t->surface, i, gl.data(), static_cast<int32_t>(gl.size())), 1) << i;
      // Formats are stored by pixel type less one, like deviceCodes.
      const Device3DPixelFormat& format = list.deviceFormats[type - 1];
      int32_t bytes = Device3DBytesPerPixel(format);
      for (int32_t y = 0; y < source->height; ++y)
        for (int32_t x = 0; x < source->width; ++x) {
          uint32_t want = Device3DReadPixel(converted.PixelAddress(x, y), bytes);
          // GL returns 32-bit colours, which are packed down to the device format before
          // comparing. The comparison is thus made on raw pixels, and the way GL widens a short
          // channel to 8 bits does not have to match the engine's.
          ASSERT_EQ(Device3DPackColour(format, gl[static_cast<size_t>(y) * source->width + x]), want)
              << "type " << type << " level " << i << " at " << x << "," << y;
        }
    }
  }
}

TEST_F(Direct3DGlTest, TexturesOutlivingTheModeAreReleasedSafely) {
  Enumerated();
  ASSERT_EQ(display->SetMode(0), 1);
  Device3DDraw* dd = nullptr;
  Device3DDevice* dev = nullptr;
  display->GetDeviceInterfaces(&dd, &dev, nullptr);
  Direct3DTextureList list;
  list.BuildFormatMap(dd, dev);
  Image image(8, 8, IPF_565_RGB, nullptr);
  Direct3DTexture* t = list.AddImage(&image);
  ASSERT_NE(t, nullptr);
  display->Close();
  // The texture record is still in the list, but its GL contents went with the mode, so reading
  // gives 0.
  EXPECT_EQ(GlDevice3DReadTexture(t->surface, 0, nullptr, 0), 0);
  list.Clear();
  // The mode is set again without a new enumeration, as the mode list outlives Close. The clear
  // then shows that releasing the old texture late did not disturb the new device.
  ASSERT_EQ(display->SetMode(0), 1);
  EXPECT_EQ(ClearAndRead(0xFF102030u), 0xFF102030u);
}

}  // namespace
