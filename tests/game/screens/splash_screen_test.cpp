// Tests of the splash screen: the picture centred on black, its time, Enter and Escape, the
// hand-over to the main menu and a missing picture.
#include "game/screens/splash_screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/image.h"
#include "core/library.h"
#include "core/palette.h"
#include "game/screens/interaction_mode_list.h"
#include "game/screens/main_menu.h"
#include "game/screens/shell_context.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "render/memory_display.h"
#include "render/model_view.h"
#include "render/recording_render3d.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "tools/lib/demo_mesh.h"
#include "tools/lib/memory_writer.h"
#include "core/str.h"
#include "scene/file_version.h"

namespace {

// A box file with one material holding a picture of width x height.
std::string SplashBoxBytes(int32_t width, int32_t height, const char* material) {
  Model3D box;
  Material* m = NewDemoMaterial(material, 0xFFFFFF);
  Image* picture = new Image();
  picture->SetFormat(width, height, IPF_8_I, 1);
  picture->SetPalette(new Palette(*defaultPalette), 1);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) picture->PutPixel(x, y, 200);
  m->images.Append(picture);
  box.InsertMaterial(m, 0);
  MemoryWriter out;
  Str magic("R3DD");
  Str version(kCurrentFileVersion);
  magic.Write(out);
  version.Write(out);
  box.Write(out);
  const std::vector<uint8_t>& bytes = out.Bytes();
  return std::string(bytes.begin(), bytes.end());
}

// The splash with a memory display of the given size, a plain renderer and a library of loose
// files in memory. The main menu it makes finds no pages: it refuses nothing but shows none.
class Splash : public ::testing::Test {
protected:
  void SetUp() override {
    SetFileSystem(&files);
    shell.view = &view;
    shell.library = &library;
    shell.modes = &modes;
    display.OfferMode(640, 480, IPF_8_I);
    display.OfferMode(800, 600, IPF_8_I);
    display.EnumerateModes(0, 0, 0, 4096, 4096, 32);
    view.SetRenderer(&renderer);
    view.SetDisplay(&display);
  }
  void TearDown() override {
    while (modes.Top() != nullptr) modes.Pop();
    view.SetRenderer(nullptr);
    view.SetDisplay(nullptr);
    SetFileSystem(nullptr);
  }
  void AddSplash(const char* material = SplashScreenMode::kMaterialName) {
    ASSERT_EQ(files.AddFile("library/menus/Splash Screen.box", SplashBoxBytes(64, 32, material)), 1);
  }

  MemoryFileSystem files;
  ShellContext shell;
  ModelView view;
  RecordingRender3D renderer;
  MemoryDisplay display;
  Library library;
  InteractionModeList modes;
};

TEST_F(Splash, HandsOverToTheMenuAtTheThirteenthHalfSecondFrame) {
  AddSplash();
  auto splash = std::make_unique<SplashScreenMode>(&shell);
  ASSERT_EQ(modes.Push(splash.get()), 1);
  for (int frame = 1; frame <= 12; ++frame) {
    ASSERT_EQ(splash->Frame(0.5f), InteractionMode::kFrameKeep) << frame;
    EXPECT_EQ(modes.Top(), splash.get()) << frame;
  }
  EXPECT_EQ(splash->Frame(0.5f), InteractionMode::kFrameKeep);
  ASSERT_NE(splash->mainMenu, nullptr);
  EXPECT_EQ(modes.Top(), splash->mainMenu);
  // The box was released when the splash left the stack.
  EXPECT_EQ(splash->splashBox, nullptr);
  modes.Pop();
  splash.reset();  // deletes the menu too
}

TEST_F(Splash, EscapeOrEnterEndsTheWaitAtTheNextFrame) {
  for (int32_t key : {SplashScreenMode::kKeyEscape, SplashScreenMode::kKeyEnter}) {
    AddSplash();
    auto splash = std::make_unique<SplashScreenMode>(&shell);
    ASSERT_EQ(modes.Push(splash.get()), 1);
    EXPECT_EQ(splash->Frame(0.1f), InteractionMode::kFrameKeep);
    EXPECT_EQ(splash->KeyEvent(InteractionMode::kKeyDown, key), 1);
    EXPECT_EQ(splash->KeyEvent(InteractionMode::kKeyUp, key), 1);
    EXPECT_EQ(splash->KeyEvent(InteractionMode::kKeyDown, 'A'), 0);
    EXPECT_EQ(splash->Frame(0.1f), InteractionMode::kFrameKeep);
    EXPECT_EQ(modes.Top(), splash->mainMenu);
    modes.Pop();
  }
}

TEST_F(Splash, MissingPictureEndsTheSplash) {
  {
    SplashScreenMode splash(&shell);
    EXPECT_EQ(splash.Frame(0.1f), InteractionMode::kFramePop);  // no box
  }
  AddSplash("another material");
  SplashScreenMode splash(&shell);
  EXPECT_EQ(splash.Frame(0.1f), InteractionMode::kFramePop);
  EXPECT_EQ(splash.mainMenu, nullptr);
}

TEST_F(Splash, PictureStandsCentredOnBlack) {
  AddSplash();
  ASSERT_EQ(display.SetMode(1), 1);  // 800 x 600
  SplashScreenMode splash(&shell);
  EXPECT_EQ(splash.Frame(0.1f), InteractionMode::kFrameKeep);
  ASSERT_NE(splash.splashImage, nullptr);
  // Black over the whole screen, then the 64 x 32 picture at its centre.
  bool filled = false, drawn = false;
  for (const RecordingRender3D::Call& call : renderer.calls) {
    if (call.kind == RecordingRender3D::kCallFillRect2D) {
      EXPECT_EQ(call.ints, (std::vector<int64_t>{0, 0, 800, 600, 0}));
      filled = true;
    }
    if (call.kind == RecordingRender3D::kCallDrawImage) {
      ASSERT_GE(call.ints.size(), 4u);
      EXPECT_EQ(call.ints[0], 368);
      EXPECT_EQ(call.ints[1], 284);
      EXPECT_EQ(call.ints[2], 64);
      EXPECT_EQ(call.ints[3], 32);
      EXPECT_TRUE(filled);
      drawn = true;
    }
  }
  EXPECT_TRUE(filled);
  EXPECT_TRUE(drawn);
}

}  // namespace
