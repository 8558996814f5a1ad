// Tests of the Direct3D display, its environment and the textures on the recording 3D device:
// enumeration with the device checks and "d3d modes.txt", modes, locks, read-back, presenting,
// the texture-format map with "texture formats.txt", and texture levels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/image.h"
#include "core/palette.h"
#include "d3d/direct3d_display.h"
#include "d3d/direct3d_environment.h"
#include "d3d/direct3d_texture.h"
#include "platform/device3d_pixels.h"
#include "platform/files.h"
#include "platform/memory/memory_device3d.h"
#include "platform/memory/memory_file_system.h"
#include "platform/memory/memory_window.h"
#include "scene/material.h"

namespace {

// Fixture that puts an in-memory 3D device, window system and file system behind the global entry
// points, so the display code runs unchanged while the test reads back its calls, counters and
// files. gtest builds a new fixture object for each test, so call counts and written files begin
// afresh every time.
class Direct3DDisplayTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The systems go in before WindowCreate, because the window has to belong to the installed
    // memory window system; tests resize it later through the same object.
    SetDevice3DSystem(&device);
    SetWindowSystem(&windows);
    SetFileSystem(&files);
    window = WindowCreate("test", 640, 480, WINDOW_GL);
  }
  void TearDown() override {
    // The window goes first, while its window system is still installed. The globals are then
    // cleared so that they do not keep pointing at members of a fixture about to be destroyed.
    WindowDestroy(window);
    SetFileSystem(nullptr);
    SetWindowSystem(nullptr);
    SetDevice3DSystem(nullptr);
  }

  // Reads back a file that the code under test wrote through the installed file system. Nothing is
  // checked here, so a log that was not written is noticed only by the caller's comparison.
  std::string File(const char* name) {
    std::string bytes;
    files.GetFile(name, &bytes);
    return bytes;
  }

  // The golden file's text; with CRF_UPDATE_GOLDEN set the actual text is written over it first.
  static std::string Golden(const char* name, const std::string& actual) {
    std::string path = std::string(CRF_SOURCE_DIR) + "/tests/d3d/data/" + name;
    // The output stream is a temporary that closes at the end of this statement, so the new text
    // is on disk before the next line opens the file for reading.
    if (std::getenv("CRF_UPDATE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << actual;
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // If the golden file cannot be opened, the stream stays empty and the caller's comparison
    // fails for any log that has text.
    s << in.rdbuf();
    return s.str();
  }

  // Makes a display that the caller must delete. The downcast gives tests access to the Direct3D
  // members such as environment and staging; it is unchecked and relies on what
  // MakeDirect3DDisplay builds.
  Direct3DDisplay* NewDisplay() {
    auto* d = static_cast<Direct3DDisplay*>(MakeDirect3DDisplay(window, 0));
    return d;
  }

  MemoryDevice3D device;
  MemoryWindowSystem windows;
  MemoryFileSystem files;
  PlatformWindow* window = nullptr;
};

TEST_F(Direct3DDisplayTest, EnumeratesTheHardwareDeviceAndLogsIt) {
  Direct3DDisplay* d = NewDisplay();
  ASSERT_EQ(d->EnumerateModes(0, 0, 0, 0, 0, 0), 1);
  // The windowed pseudo-mode (32-bit desktop) and 640 x 480, 800 x 600 in 16 and 32 bits.
  ASSERT_EQ(d->modes.Count(), 5);
  // The windowed pseudo-mode sits at index 0 and is told apart by width 0 and a null videoMode;
  // its pixel type comes from the desktop.
  auto* windowed = static_cast<Direct3DDisplayMode*>(d->modes.ItemAt(0));
  EXPECT_EQ(windowed->width, 0);
  EXPECT_EQ(windowed->pixelType, IPF_8888_ARGB);
  EXPECT_EQ(windowed->videoMode, nullptr);
  EXPECT_TRUE(windowed->name.Equals("Memory display driver, Memory HAL"));
  for (int32_t i = 0; i < d->modes.Count(); ++i) EXPECT_EQ(d->modes.ItemAt(i)->flags & DisplayModeFlagHardware, 2);
  // The 16-bit modes come before the 32-bit ones: 1 is 640 x 480 x 16, 2 is 800 x 600 x 16, 3 is
  // 640 x 480 x 32 and 4 is 800 x 600 x 32. Later tests pass these indices to SetMode.
  EXPECT_EQ(d->modes.ItemAt(1)->pixelType, IPF_565_RGB);
  EXPECT_EQ(d->modes.ItemAt(3)->pixelType, IPF_8888_ARGB);
  EXPECT_STREQ(static_cast<Direct3DDisplayMode*>(d->modes.ItemAt(1))->videoMode->name, "640 x 480 x 16");
  EXPECT_EQ(GetFirstDirect3DDriver()->firstDevice->defaultMode->surfaceDesc.format.bitCount, 16u);
  std::string log = File("d3d modes.txt");
  EXPECT_EQ(log, Golden("d3d_modes_ok.txt", log));
  delete d;
  // The driver records are global and not part of the display, but they go away with the last
  // display that uses them.
  EXPECT_EQ(GetFirstDirect3DDriver(), nullptr);
}

// Each row takes capabilities for one check away from an otherwise complete device. Enumeration
// must then return 0 and the log must hold the line of the check that failed.
TEST_F(Direct3DDisplayTest, ADeviceFailingOneCheckOffersNoModes) {
  const struct {
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*spoil)(Device3DDescription&);
    const char* line;
  } cases[] = {
      {[](Device3DDescription& d) { d.triCaps.shadeCaps &= ~DEVICE3D_SHADE_COLOR_GOURAUD_RGB; }, "Gouraud shade support fails\n"},
      {[](Device3DDescription& d) { d.textureOpCaps = DEVICE3D_TOP_CAPS_DISABLE; }, "Texture operation support fails\n"},
      {[](Device3DDescription& d) { d.triCaps.textureCaps &= ~DEVICE3D_TEXTURE_ALPHA; }, "Alpha texture support fails\n"},
      {[](Device3DDescription& d) { d.triCaps.srcBlendCaps = DEVICE3D_BLEND_CAPS_SRC_ALPHA; d.triCaps.destBlendCaps &= ~DEVICE3D_BLEND_CAPS_SRC_COLOR; },
       "Source alpha blend support fails\n"},
      {[](Device3DDescription& d) { d.triCaps.destBlendCaps &= ~DEVICE3D_BLEND_CAPS_INV_SRC_ALPHA; }, "Destination alpha blend support fails\n"},
      {[](Device3DDescription& d) { d.triCaps.zCmpCaps = DEVICE3D_CMP_CAPS_ALL & ~DEVICE3D_CMP_CAPS_LESS_EQUAL; }, "Depth buffer compare support fails\n"},
  };
  for (const auto& c : cases) {
    // The full description is put back before each spoil; otherwise the losses of earlier rows
    // would add up and a row could fail on the wrong check.
    device.drivers[0].devices[0].report.hardware = MemoryDevice3D::FullDescription();
    c.spoil(device.drivers[0].devices[0].report.hardware);
    Direct3DDisplay* d = NewDisplay();
    EXPECT_EQ(d->EnumerateModes(0, 0, 0, 0, 0, 0), 0) << c.line;
    std::string log = File("d3d modes.txt");
    EXPECT_NE(log.find(c.line), std::string::npos) << c.line;
    EXPECT_EQ(log.find("Device is OK"), std::string::npos);
    // Deleting the display inside the loop matters: it frees the shared driver records, so the
    // next display enumerates again and sees the newly spoiled device instead of reusing the old
    // result.
    delete d;
  }
}

// With 16 as the only render depth, the 8-bit and 24-bit modes added here and the two default
// 32-bit modes are dropped. Of seven candidates, counting the windowed one, three stay.
TEST_F(Direct3DDisplayTest, OnlySixteenBitRenderingOffersNoDeeperModes) {
  device.drivers[0].devices[0].report.hardware.deviceRenderBitDepth = DEVICE3D_BITDEPTH_16;
  device.drivers[0].modes.push_back(MemoryDevice3D::ModeDesc(640, 480, 8));
  device.drivers[0].modes.push_back(MemoryDevice3D::ModeDesc(640, 480, 24));
  // The windowed pseudo-mode takes the desktop's depth, so the desktop is set to a depth the
  // device can render and the mode is kept.
  device.desktop = MemoryDevice3D::ModeDesc(1024, 768, 16);
  Direct3DDisplay* d = NewDisplay();
  ASSERT_EQ(d->EnumerateModes(0, 0, 0, 0, 0, 0), 1);
  ASSERT_EQ(d->modes.Count(), 3);  // windowed (16-bit desktop) and the two 16-bit modes
  EXPECT_EQ(d->modes.ItemAt(0)->pixelType, IPF_565_RGB);
  for (int32_t i = 1; i < 3; ++i) EXPECT_EQ(d->modes.ItemAt(i)->pixelType, IPF_565_RGB);
  delete d;
}

TEST_F(Direct3DDisplayTest, ASoftwareDeviceGivesNoHardwareModeAndASecondDisplayReusesTheRecords) {
  MemoryDevice3DDevice& v = device.drivers[0].devices[0];
  // The copy must come before the reset below, which wipes its source. Afterwards the device has
  // only a software description.
  v.report.software = v.report.hardware;
  v.report.hardware = Device3DDescription{};
  Direct3DDisplay* first = NewDisplay();
  ASSERT_EQ(first->EnumerateModes(0, 0, 0, 0, 0, 0), 1);
  for (int32_t i = 0; i < first->modes.Count(); ++i) EXPECT_EQ(first->modes.ItemAt(i)->flags, 0);
  // The count is taken after the first enumeration, so the check below shows that the second
  // display asks the device nothing new and still gets as many modes.
  int enumerations = device.CountCalls("EnumerateDrivers");
  Direct3DDisplay* second = NewDisplay();
  EXPECT_EQ(second->EnumerateModes(0, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(device.CountCalls("EnumerateDrivers"), enumerations);
  EXPECT_EQ(second->modes.Count(), first->modes.Count());
  delete second;
  // The records must survive the second display, since the first still uses them; only the last
  // deletion frees them.
  EXPECT_NE(GetFirstDirect3DDriver(), nullptr);
  delete first;
  EXPECT_EQ(GetFirstDirect3DDriver(), nullptr);
}

// Checks the mapping from a palette flag, bit depth and channel masks to a pixel type, where 0
// means that no type fits. The masks must match and not just the depth: 16 bits with 0xF800,
// 0x7E0, 0x1F give 4, but 0xF800, 0x7C0, 0x3F give 0, and so do 32 bits with red and blue
// exchanged.
TEST(PixelFormatFromMasks, TheLayouts) {
  const struct {
    int pal;
    uint32_t bits, r, g, b, a;
    int32_t type;
  } cases[] = {
      {1, 8, 0, 0, 0, 0, 1},          {0, 8, 0, 0, 0, 0xFF, 2},         {0, 16, 0xF00, 0xF0, 0xF, 0, 7},
      {0, 16, 0x7C00, 0x3E0, 0x1F, 0, 3}, {0, 16, 0xF800, 0x7E0, 0x1F, 0, 4}, {0, 16, 0xF800, 0x7C0, 0x3F, 0, 0},
      {0, 24, 0xFF0000, 0xFF00, 0xFF, 0, 5}, {0, 32, 0xFF0000, 0xFF00, 0xFF, 0, 6},
      {0, 32, 0xFFC00000, 0x3FFC00, 0x3FF, 0, 8}, {0, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(PixelFormatFromMasks(c.pal, c.bits, c.r, c.g, c.b, c.a), c.type) << c.bits;
}

TEST_F(Direct3DDisplayTest, FullScreenModeBringsUpEverythingAndCloseReleasesIt) {
  Direct3DDisplay* d = NewDisplay();
  ASSERT_EQ(d->EnumerateModes(0, 0, 0, 0, 0, 0), 1);
  ASSERT_EQ(d->SetMode(4), 1);  // 800 x 600 x 32
  Direct3DEnvironment* e = d->environment;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->fullScreen, 1);
  EXPECT_EQ(e->width, 800);
  EXPECT_NE(e->zBuffer, nullptr);
  // Full-screen modes ask for level 0x813, while the windowed test further down expects 0x808, so
  // the text of the recorded call tells the two paths apart.
  EXPECT_EQ(device.CountCalls("SetCooperativeLevel 0x813"), 1);
  EXPECT_EQ(device.CountCalls("SetDisplayMode 800 600 32"), 1);
  Device3DDraw* dd = nullptr;
  Device3DDevice* dev = nullptr;
  Device3DViewport* vp = nullptr;
  // Hands out the interfaces the environment holds. A caller that needs only some of them passes
  // null for the rest, as the texture fixture does.
  d->GetDeviceInterfaces(&dd, &dev, &vp);
  EXPECT_TRUE(dd && dev && vp);
  Device3DViewportDesc v{};
  Device3DViewportGet(vp, &v);
  EXPECT_EQ(v.width, 800);
  EXPECT_EQ(v.clipY, 1.0f);
  int32_t size[2];
  ASSERT_EQ(d->GetSize(size), 1);
  EXPECT_EQ(size[0], 800);
  EXPECT_EQ(d->Flip(1), 1);
  EXPECT_EQ(device.presents, 1);
  // The counters are read between Close and delete, so they show that Close itself releases every
  // surface, device, viewport and draw object, without help from the destructor.
  d->Close();
  EXPECT_EQ(d->modeIndex, -1);
  EXPECT_EQ(device.liveSurfaces, 0);
  EXPECT_EQ(device.liveDevices, 0);
  EXPECT_EQ(device.liveViewports, 0);
  EXPECT_EQ(device.liveDraws, 0);
  delete d;
}

// Makes SetMode fail at different stages, in full-screen mode 1 and windowed mode 0. Whatever was
// created before the failing step has to be released again, and modeIndex must end at -1.
TEST_F(Direct3DDisplayTest, FailuresLeaveNoModeAndNothingMade) {
  const struct {
    void (*fault)(MemoryDevice3D&);
    int32_t mode;
  } cases[] = {
      {[](MemoryDevice3D& m) { m.refuseDevice = 1; }, 1},
      {[](MemoryDevice3D& m) { m.refuseViewport = 1; }, 1},
      {[](MemoryDevice3D& m) { m.refuseSurfaceCaps = DEVICE3D_CAPS_Z_BUFFER; }, 1},
      {[](MemoryDevice3D& m) { m.refuseDisplayMode = 1; }, 1},
      {[](MemoryDevice3D& m) { m.drivers[0].devices[0].zBufferFormats.clear(); }, 0},
      // An 8-bit desktop: the windowed device cannot be made.
      {[](MemoryDevice3D& m) { m.desktop = MemoryDevice3D::ModeDesc(1024, 768, 8); }, 0},
  };
  for (const auto& c : cases) {
    // Each case gets its own device, so a fault cannot carry over to the next one. It replaces the
    // fixture's device before the display is made.
    MemoryDevice3D fresh;
    SetDevice3DSystem(&fresh);
    Direct3DDisplay* d = NewDisplay();
    ASSERT_EQ(d->EnumerateModes(0, 0, 0, 0, 0, 0), 1);
    // The fault is set only after enumeration has succeeded. Set earlier, it could change the mode
    // list and the test would no longer reach the failure inside SetMode.
    c.fault(fresh);
    EXPECT_EQ(d->SetMode(c.mode), 0);
    EXPECT_EQ(d->modeIndex, -1);
    EXPECT_EQ(fresh.liveSurfaces + fresh.liveDevices + fresh.liveViewports + fresh.liveDraws, 0);
    delete d;
  }
}

// Neither list order nor greatest depth decides the choice: 16 bits wins even when 24 is listed
// first, 32 wins over 24 when there is no 16, and a 32-bit format with stencil bits is passed over
// for plain 24.
TEST_F(Direct3DDisplayTest, ZBufferChoiceAndNoneForHiddenSurfaceRemoval) {
  auto z = [](uint32_t bits) {
    Device3DPixelFormat f{DEVICE3D_PIXEL_FORMAT_SIZE, DEVICE3D_PF_Z_BUFFER, 0, bits, 0, 0, 0, 0};
    return f;
  };
  Device3DPixelFormat stencil = z(32);
  stencil.flags |= DEVICE3D_PF_STENCIL;
  const struct {
    std::vector<Device3DPixelFormat> formats;
    uint32_t chosen;
  } cases[] = {{{z(24), z(16), z(32)}, 16}, {{z(24), z(32)}, 32}, {{z(24), stencil}, 24}};
  for (const auto& c : cases) {
    MemoryDevice3D fresh;
    fresh.drivers[0].devices[0].zBufferFormats = c.formats;
    SetDevice3DSystem(&fresh);
    // The environment is created directly, without a display or an enumeration. Its Create returns
    // 0 for success, whereas the display's own methods return 1.
    Direct3DEnvironment e;
    ASSERT_EQ(e.Create(window, nullptr, &fresh.drivers[0].devices[0].report.guid, nullptr, 6), 0);
    EXPECT_EQ(e.zBufferFormat.bitCount, c.chosen);
    // Destroy runs while the device of this round still exists, because fresh goes out of scope at
    // the end of the loop body.
    e.Destroy();
  }
  MemoryDevice3D hsr;
  // A device that reports this capability gets no depth buffer at all: Create still succeeds,
  // zBuffer stays null and no attach call is recorded.
  hsr.drivers[0].devices[0].report.hardware.triCaps.rasterCaps |= DEVICE3D_RASTER_Z_BUFFER_LESS_HSR;
  SetDevice3DSystem(&hsr);
  Direct3DEnvironment e;
  ASSERT_EQ(e.Create(window, nullptr, &hsr.drivers[0].devices[0].report.guid, nullptr, 6), 0);
  EXPECT_EQ(e.zBuffer, nullptr);
  EXPECT_EQ(hsr.CountCalls("SurfaceAttachZBuffer"), 0);
}

TEST_F(Direct3DDisplayTest, WindowedBackBufferRefusesAMinimisedWindowAndClampsThePresent) {
  Direct3DDisplay* d = NewDisplay();
  ASSERT_EQ(d->EnumerateModes(0, 0, 0, 0, 0, 0), 1);
  // A client area of 0 x 0 stands for the minimised window, for which no back buffer can be made,
  // so SetMode gives 0.
  windows.Resize(window, 0, 0);
  EXPECT_EQ(d->SetMode(0), 0);
  windows.Resize(window, 320, 200);
  ASSERT_EQ(d->SetMode(0), 1);
  // Two calls are expected because the refused attempt had already set the cooperative level
  // before it failed on the window size.
  EXPECT_EQ(device.CountCalls("SetCooperativeLevel 0x808"), 2);
  int32_t size[2];
  ASSERT_EQ(d->GetSize(size), 1);
  EXPECT_EQ(size[0], 320);
  // The window grows after the mode was set, but the back buffer keeps its 320 x 200. The present
  // must therefore copy 320 x 200 and not 500 x 400, which would read past the back buffer.
  windows.Resize(window, 500, 400);
  EXPECT_EQ(d->Flip(0), 1);
  EXPECT_EQ(device.calls.back(), "SurfaceBlt 0,0,320,200 from 0,0,320,200 0x1");
  // A lock after the growth covers only what the back buffer holds.
  ASSERT_EQ(d->LockBackBuffer(), 1);
  EXPECT_EQ(d->staging.width, 320);
  d->UnlockBackBuffer();
  delete d;
}

// The race screen clears the display before it sets the race palette: without a canvas the
// clear draws nothing and leaves the device alone, in either kind of mode.
TEST_F(Direct3DDisplayTest, ClearWithoutACanvasDrawsNothingInAnyMode) {
  Direct3DDisplay* d = NewDisplay();
  ASSERT_EQ(d->EnumerateModes(0, 0, 0, 0, 0, 0), 1);
  // Index 0 is the windowed mode and 4 is 800 x 600 x 32 in full screen.
  for (int32_t index : {0, 4}) {
    ASSERT_EQ(d->SetMode(index), 1);
    // Taken after SetMode, so that only calls made by Clear could change the count.
    const size_t calls = device.calls.size();
    EXPECT_EQ(d->Clear(0), 0);
    EXPECT_EQ(device.calls.size(), calls);
    EXPECT_EQ(d->Flip(0), 1);
  }
  delete d;
}

TEST_F(Direct3DDisplayTest, LostSurfacesAreRestoredAndCountAsShown) {
  Direct3DDisplay* d = NewDisplay();
  ASSERT_EQ(d->EnumerateModes(0, 0, 0, 0, 0, 0), 1);
  ASSERT_EQ(d->SetMode(1), 1);
  // The next present reports the surfaces as lost.
  device.loseOnPresent = 1;
  EXPECT_EQ(d->Flip(1), 1);
  EXPECT_GE(device.CountCalls("SurfaceRestore"), 1);
  EXPECT_EQ(d->Flip(1), 1);
  // Two flips returned 1 but only one present counts: the first flip restored the surfaces and
  // reported success without presenting again, so that one frame is skipped.
  EXPECT_EQ(device.presents, 1);
  delete d;
}

// Locks nest by counting: only the outermost lock and the last unlock reach the device. A lock
// that stays busy is tried a limited number of times before LockBackBuffer gives 0.
TEST_F(Direct3DDisplayTest, NestedLocksLockOnceAndBusyLocksGiveUp) {
  Direct3DDisplay* d = NewDisplay();
  ASSERT_EQ(d->EnumerateModes(0, 0, 0, 0, 0, 0), 1);
  ASSERT_EQ(d->SetMode(1), 1);
  ASSERT_EQ(d->LockBackBuffer(), 1);
  ASSERT_EQ(d->LockBackBuffer(), 1);
  EXPECT_EQ(device.CountCalls("SurfaceLock"), 1);
  EXPECT_EQ(d->pixelType, IPF_565_RGB);
  EXPECT_EQ(d->staging.width, 640);
  // The stride is in bytes: 640 pixels of 2 bytes make 1280.
  EXPECT_EQ(d->staging.stride, 1280);
  d->UnlockBackBuffer();
  EXPECT_EQ(device.CountCalls("SurfaceUnlock"), 0);
  d->UnlockBackBuffer();
  EXPECT_EQ(device.CountCalls("SurfaceUnlock"), 1);
  // After the last unlock the staging image must not keep an address into surface memory that is
  // no longer locked.
  EXPECT_EQ(d->staging.pixels, nullptr);
  // Far more busy answers than the display has tries, so the lock must give up. The expected count
  // is the one successful lock from above plus kLockTries.
  device.busyLocks = 1000;
  EXPECT_EQ(d->LockBackBuffer(), 0);
  EXPECT_EQ(device.CountCalls("SurfaceLock"), 1 + Direct3DDisplay::kLockTries);
  // Three busy answers are fewer than the tries allowed, so the lock succeeds within the same
  // call.
  device.busyLocks = 3;
  EXPECT_EQ(d->LockBackBuffer(), 1);
  d->UnlockBackBuffer();
  delete d;
}

// A full-screen mode of the 10-10-10 type, read back clipped.
TEST_F(Direct3DDisplayTest, CopyToImageOfTheTenBitTypeIsClipped) {
  Device3DSurfaceDesc mode = MemoryDevice3D::ModeDesc(8, 4, 32);
  // Ten bits for each channel: red in bits 22 to 31, green in 10 to 21 less its top two bits'
  // worth of red, blue in 0 to 9.
  mode.format.redMask = 0xFFC00000;
  mode.format.greenMask = 0x3FFC00;
  mode.format.blueMask = 0x3FF;
  // Replaces the default mode list, so this mode follows the windowed one at index 1.
  device.drivers[0].modes = {mode};
  Direct3DDisplay* d = NewDisplay();
  ASSERT_EQ(d->EnumerateModes(0, 0, 0, 0, 0, 0), 1);
  ASSERT_EQ(d->modes.ItemAt(1)->pixelType, kPixelType101010);
  ASSERT_EQ(d->SetMode(1), 1);
  Device3DSurface* target = Device3DDeviceGetRenderTarget(d->environment->device);
  // The test writes straight into the render target's memory, going round the display, so that it
  // knows the exact source words.
  auto* pixels = const_cast<std::vector<uint8_t>*>(MemoryDevice3D::PixelsOf(target));
  // The first word has all channels full and becomes 0xFFFF in 5-6-5. The second has only its ten
  // blue bits set, which shrink to five: 0x3FF becomes 0x1F.
  uint32_t words[2] = {0xFFFFFFFFu, 0x3FFu};
  std::memcpy(pixels->data(), &words[0], 4);
  std::memcpy(pixels->data() + 4, &words[1], 4);
  Image out(4, 4, IPF_8888_ARGB, nullptr);
  out.Clear(0);
  // Asks for more than either holds: the copy stops at the back buffer's and the image's edges.
  d->CopyToImage(&out, 0, 0, 100, 100, 0, 0);
  // The image was made with 32 bits, but the copy changed its type to 5-6-5. That is why the
  // pixels below are read as two bytes each.
  EXPECT_EQ(out.pixelType, IPF_565_RGB);
  uint16_t first, second;
  std::memcpy(&first, out.PixelAddress(0, 0), 2);
  std::memcpy(&second, out.PixelAddress(1, 0), 2);
  EXPECT_EQ(first, 0xFFFF);
  EXPECT_EQ(second, 0x001F);
  Image small(2, 2, IPF_8888_ARGB, nullptr);
  small.Clear(0);
  // A destination left of the image moves the source start right by as much.
  d->CopyToImage(&small, -1, 0, 8, 8, 0, 0);
  std::memcpy(&first, small.PixelAddress(0, 0), 2);
  EXPECT_EQ(first, 0x001F);
  delete d;
}

// ---- Textures ----

class Direct3DTextureTest : public Direct3DDisplayTest {
protected:
  // Adds a running mode to the base fixture, because the texture map and the surfaces need a live
  // draw object and device. The base part runs first, since NewDisplay needs the window.
  void SetUp() override {
    Direct3DDisplayTest::SetUp();
    display = NewDisplay();
    ASSERT_EQ(display->EnumerateModes(0, 0, 0, 0, 0, 0), 1);
    ASSERT_EQ(display->SetMode(1), 1);
    display->GetDeviceInterfaces(&draw, &dev, nullptr);
  }
  // The display is deleted before the base class takes the window and the systems away.
  void TearDown() override {
    delete display;
    Direct3DDisplayTest::TearDown();
  }
  Direct3DDisplay* display = nullptr;
  // Both pointers are borrowed from the display's environment and are no longer valid once the
  // display is closed.
  Device3DDraw* draw = nullptr;
  Device3DDevice* dev = nullptr;
};

TEST_F(Direct3DTextureTest, TheMapOfTheDefaultFormatsAndItsLog) {
  Direct3DTextureList list;
  ASSERT_EQ(list.BuildFormatMap(draw, dev), 1);
  // Entry i is the device code for pixel type i + 1, and 0 means no device format. With the
  // default formats, type 1 goes to 4, type 2 has none, type 5 goes to 6, and the others keep
  // their own code.
  const int32_t expected[7] = {4, 0, 3, 4, 6, 6, 7};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(list.deviceCodes[i], expected[i]) << i + 1;
  std::string log = File("texture formats.txt");
  EXPECT_EQ(log, Golden("texture_formats_default.txt", log));
  int32_t code = IPF_888_RGB;
  Device3DPixelFormat f{};
  // The code goes in as the wanted type and comes back as the type chosen. 24-bit stays 24-bit
  // here, although the texture map above sends the same type to 6. A null code is refused with 0.
  ASSERT_EQ(list.GetStagingFormat(&f, &code), 1);
  EXPECT_EQ(code, IPF_888_RGB);
  EXPECT_EQ(f.bitCount, 24u);
  EXPECT_EQ(list.GetStagingFormat(&f, nullptr), 0);
}

// Rebuilds one list against several sets of device formats, so each build must replace the former
// map. With 1555 alone, 5-6-5 and palettised images fall back to it, while 24-bit images have no
// match and get 0.
TEST_F(Direct3DTextureTest, OnlyOneFiveFiveFiveAndXrgbWithout24Bits) {
  device.textureFormats = {Device3DRgbFormat(16, 0x7C00, 0x3E0, 0x1F, 0x8000)};
  Direct3DTextureList list;
  list.BuildFormatMap(draw, dev);
  EXPECT_EQ(list.deviceCodes[IPF_565_RGB - 1], 3);
  EXPECT_NE(File("texture formats.txt").find("Pixel-format Map: IPF_565_RGB to IPF_1555_ARGB\n"), std::string::npos);
  EXPECT_EQ(list.deviceCodes[IPF_8_I - 1], 3);
  EXPECT_EQ(list.deviceCodes[IPF_888_RGB - 1], 0);

  device.textureFormats = {Device3DRgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0),
                           Device3DRgbFormat(16, 0x7C00, 0x3E0, 0x1F, 0x8000)};
  list.BuildFormatMap(draw, dev);
  // Now that a 32-bit format exists, 5-6-5 goes there and not to 1555, which would lose one of its
  // six green bits.
  EXPECT_EQ(list.deviceCodes[IPF_565_RGB - 1], 6);
  EXPECT_EQ(list.deviceCodes[IPF_888_RGB - 1], 6);

  // Palettised textures only when no RGB format exists.
  Device3DPixelFormat pal{DEVICE3D_PIXEL_FORMAT_SIZE, DEVICE3D_PF_PALETTE_INDEXED8, 0, 8, 0, 0, 0, 0};
  device.textureFormats = {pal, Device3DRgbFormat(16, 0xF800, 0x7E0, 0x1F, 0)};
  list.BuildFormatMap(draw, dev);
  // The palettised format is listed first, yet the 8-bit indexed type still goes to 5-6-5.
  EXPECT_EQ(list.deviceCodes[IPF_8_I - 1], 4);
  device.textureFormats = {pal};
  list.BuildFormatMap(draw, dev);
  EXPECT_EQ(list.deviceCodes[IPF_8_I - 1], 1);
}

TEST_F(Direct3DTextureTest, AFormatWithoutDeviceFormatIsRefusedBeforeAnySurface) {
  Direct3DTextureList list;
  list.BuildFormatMap(draw, dev);
  Image alpha(8, 8, IPF_8_A, nullptr);
  // Setting the mode has already created surfaces, so the test compares with this count and not
  // with zero.
  int surfaces = device.CountCalls("CreateSurface");
  EXPECT_EQ(list.AddImage(&alpha), nullptr);
  EXPECT_EQ(device.CountCalls("CreateSurface"), surfaces);
  EXPECT_EQ(list.Count(), 0);
}

// Fills an image of any colour type with one ARGB colour, converted to the image's own pixel value
// for each write.
void Fill(Image& image, uint32_t colour) {
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x) image.PutPixel(x, y, image.ColourToPixel(colour));
}

TEST_F(Direct3DTextureTest, ThreeImagesGiveThreeLevelsConvertedByTheEngine) {
  Direct3DTextureList list;
  list.BuildFormatMap(draw, dev);
  Material material;
  // A different colour for each level, so that a level filled from the wrong image shows up.
  const uint32_t colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
  for (int i = 0; i < 3; ++i) {
    // Sizes 16, 8 and 4: each image is half the one before, as the levels of a texture require.
    auto* image = new Image(16 >> i, 16 >> i, IPF_8888_ARGB, nullptr);
    Fill(*image, colours[i]);
    material.images.Append(image);
  }
  Direct3DTexture* t = list.AddMaterial(&material);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->deviceCode, IPF_8888_ARGB);
  EXPECT_EQ(t->image, material.images.ItemAt(0));
  Device3DSurface* level = t->surface;
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(level, nullptr) << i;
    Device3DSurfaceDesc desc = MemoryDevice3D::DescOf(level);
    EXPECT_EQ(desc.width, 16 >> i);
    // The count covers the level itself and those below it, so it runs 3, 2, 1 down the chain.
    EXPECT_EQ(desc.mipMapCount, 3 - i);
    uint32_t p;
    std::memcpy(&p, MemoryDevice3D::PixelsOf(level)->data(), 4);
    EXPECT_EQ(p, colours[i]);
    // Starts as null so that the walk ends when no further level is attached; after three rounds
    // level must be null.
    Device3DSurface* next = nullptr;
    Device3DSurfaceGetAttached(level, DEVICE3D_CAPS_TEXTURE | DEVICE3D_CAPS_MIP_MAP, &next);
    level = next;
  }
  EXPECT_EQ(level, nullptr);
  EXPECT_EQ(device.CountCalls("SurfaceLock"), 3);
}

// The level sizes follow from the first image, so level 1 is 4 x 4 although its image is 8 x 8.
// Only the part that fits may be written.
TEST_F(Direct3DTextureTest, ALaterImageLargerThanItsLevelIsCutToIt) {
  Direct3DTextureList list;
  list.BuildFormatMap(draw, dev);
  Material material;
  auto* top = new Image(8, 8, IPF_565_RGB, nullptr);
  auto* big = new Image(8, 8, IPF_565_RGB, nullptr);  // not half the size of the one before
  Fill(*top, 0xFFFFFFFF);
  Fill(*big, 0xFF0000FF);
  material.images.Append(top);
  material.images.Append(big);
  Direct3DTexture* t = list.AddMaterial(&material);
  ASSERT_NE(t, nullptr);
  Device3DSurface* level = nullptr;
  ASSERT_EQ(Device3DSurfaceGetAttached(t->surface, DEVICE3D_CAPS_MIP_MAP, &level), DEVICE3D_OK);
  Device3DSurfaceDesc desc = MemoryDevice3D::DescOf(level);
  EXPECT_EQ(desc.width, 4);
  const std::vector<uint8_t>& px = *MemoryDevice3D::PixelsOf(level);
  EXPECT_EQ(px.size(), static_cast<size_t>(desc.pitch) * 4);
  uint16_t p;
  // Row 3 and byte 6, which is pixel 3 at two bytes each: the last pixel of the 4 x 4 level. Blue
  // there shows that the second image reached the far corner.
  std::memcpy(&p, px.data() + desc.pitch * 3 + 6, 2);
  EXPECT_EQ(p, 0x001F);
}

TEST_F(Direct3DTextureTest, AnImageTextureFillsOneLevelAndPalettisedTexturesGetThePalette) {
  device.textureFormats = {Device3DPixelFormat{DEVICE3D_PIXEL_FORMAT_SIZE, DEVICE3D_PF_PALETTE_INDEXED8, 0, 8, 0, 0, 0, 0}};
  Direct3DTextureList list;
  list.BuildFormatMap(draw, dev);
  Palette palette;
  // One palette entry in blue, green, red order, stored at index 5.
  uint8_t bgr[3] = {0x30, 0x20, 0x10};
  palette.SetColours(bgr, 5, 1);
  Image image(4, 4, IPF_8_I, nullptr);
  image.SetPalette(&palette, 0);
  image.Clear(5);
  Direct3DTexture* t = list.AddImage(&image);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->deviceCode, IPF_8_I);
  EXPECT_EQ(device.CountCalls("SurfaceSetPalette"), 1);
  EXPECT_EQ(device.CountCalls("SurfaceLock"), 1);
  // The surface holds the index 5 itself: an indexed image on a palettised format is copied
  // without conversion, and the colours come from the attached palette.
  EXPECT_EQ((*MemoryDevice3D::PixelsOf(t->surface))[0], 5);
  image.SetPalette(nullptr, 0);
  list.Clear();
  EXPECT_EQ(device.CountCalls("SurfaceRelease caps 0x1000"), 1);
}

TEST_F(Direct3DTextureTest, TexturesOutlivingTheModeAreReleasedSafely) {
  Direct3DTextureList list;
  list.BuildFormatMap(draw, dev);
  Image image(4, 4, IPF_565_RGB, nullptr);
  ASSERT_NE(list.AddImage(&image), nullptr);
  // Closes the mode while the list still holds a texture. The draw object is gone at once, and the
  // later Clear must still be able to release the surface and bring the count to zero.
  display->Close();
  EXPECT_EQ(device.liveDraws, 0);
  list.Clear();
  EXPECT_EQ(device.liveSurfaces, 0);
}

}  // namespace
