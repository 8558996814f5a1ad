// Tests of the display and renderer factory: codes, owning registries and the crf-soft variant.
#include <gtest/gtest.h>

#include "platform/memory/memory_screen.h"
#include "platform/memory/memory_window.h"
#include "render/display_factory.h"
#include "render/fullscreen_display.h"
#include "render/soft/render_swiftmesh.h"
#include "render/window_display.h"

namespace {

// One MemoryWindowSystem serves both as window system and as canvas presenter, and MemoryScreen
// supplies the full-screen surfaces, so both kinds of display can be made without real hardware.
class DisplayFactoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetWindowSystem(&windows);
    SetFullscreenSurfaces(&screen);
    SetCanvasPresenter(&windows);
    window = WindowCreate("test", 64, 48, 0);
  }
  // The order matters: the registries are emptied first, because the displays they own were made
  // on this window and screen, and the platform pointers are reset last.
  void TearDown() override {
    ClearFactoryRegistries();
    WindowDestroy(window);
    SetCanvasPresenter(nullptr);
    SetFullscreenSurfaces(nullptr);
    SetWindowSystem(nullptr);
  }
  MemoryWindowSystem windows;
  MemoryScreen screen;
  PlatformWindow* window = nullptr;
};

// The second argument picks the class: 0 makes the full-screen display, 1 the one in a window.
// Both land in displayRegistry, and destroying one leaves the other listed.
TEST_F(DisplayFactoryTest, CrfSoftMakesTheFullScreenOrTheWindowDisplay) {
  Display* full = nullptr;
  Display* windowed = nullptr;
  ASSERT_EQ(CreateDisplay(window, 0, &full), kFactoryOk);
  ASSERT_EQ(CreateDisplay(window, 1, &windowed), kFactoryOk);
  EXPECT_EQ(full->GetType(), DirectDrawDisplay::ClassRecord());
  EXPECT_EQ(windowed->GetType(), DCDisplay::ClassRecord());
  EXPECT_EQ(displayRegistry.Count(), 2);
  EXPECT_EQ(DestroyDisplay(full), kFactoryOk);
  EXPECT_EQ(displayRegistry.Count(), 1);
}

TEST_F(DisplayFactoryTest, NullArgumentsAndStrangersAreRefused) {
  EXPECT_EQ(CreateDisplay(window, 0, nullptr), kFactoryBadArgument);
  EXPECT_EQ(CreateRenderSystem(nullptr), kFactoryBadArgument);
  EXPECT_EQ(DestroyDisplay(nullptr), kFactoryBadArgument);
  // This display was constructed directly and never entered displayRegistry, so it must be
  // refused; it lives on the stack and may not be deleted by the factory.
  DCDisplay stranger(window, nullptr);
  EXPECT_EQ(DestroyDisplay(&stranger), kFactoryBadArgument);
  EXPECT_EQ(DestroyRenderSystem(nullptr), kFactoryBadArgument);
}

TEST_F(DisplayFactoryTest, TheRendererIsTheSoftwareRenderer) {
  Render3D* renderer = nullptr;
  ASSERT_EQ(CreateRenderSystem(&renderer), kFactoryOk);
  EXPECT_EQ(renderer->GetType(), RenderSwiftmesh::ClassRecord());
  EXPECT_EQ(DestroyRenderSystem(renderer), kFactoryOk);
  // The first call removed the renderer from its registry, so the same pointer is now unknown and
  // is refused instead of being destroyed twice.
  EXPECT_EQ(DestroyRenderSystem(renderer), kFactoryBadArgument);
}

TEST_F(DisplayFactoryTest, TeardownEmptiesBothRegistriesAndGivesTheScreenBack) {
  Display* display = nullptr;
  Render3D* renderer = nullptr;
  ASSERT_EQ(CreateDisplay(window, 0, &display), kFactoryOk);
  ASSERT_EQ(CreateRenderSystem(&renderer), kFactoryOk);
  // The mode has to be offered before enumeration, and enumeration has to precede SetMode, since
  // index 0 refers to the display's own list.
  screen.Offer(64, 48, 16);
  ASSERT_GT(display->EnumerateModes(0, 0, 8, 1600, 1200, 32), 0);
  ASSERT_EQ(display->SetMode(0), 1);
  ClearFactoryRegistries();
  EXPECT_EQ(displayRegistry.Count(), 0);
  EXPECT_EQ(renderSystemRegistry.Count(), 0);
  EXPECT_EQ(screen.OpenDevices(), 0);
  EXPECT_EQ(screen.LivePrimaries(), 0);
}

Display* Refuse(PlatformWindow*, int) { return nullptr; }
Render3D* RefuseRenderer() { return nullptr; }

TEST_F(DisplayFactoryTest, AnObjectThatCannotBeMadeIsOutOfMemory) {
  const DisplayFactoryVariant refusing{"refusing", Refuse, RefuseRenderer};
  SetDisplayFactoryVariant(&refusing);
  Display* display = nullptr;
  Render3D* renderer = nullptr;
  EXPECT_EQ(CreateDisplay(window, 0, &display), kFactoryNoMemory);
  EXPECT_EQ(CreateRenderSystem(&renderer), kFactoryNoMemory);
  EXPECT_EQ(display, nullptr);
  // Null brings back the crf-soft variant. Without this the factory would keep pointing at a local
  // variable after the test ends.
  SetDisplayFactoryVariant(nullptr);
  EXPECT_EQ(GetDisplayFactoryVariant(), CrfSoftFactoryVariant());
}

}  // namespace
