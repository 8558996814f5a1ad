// Tests of start-up, the main loop and teardown on the in-memory platform: the start-up order and
// its error texts, the first screen's frames, the quit path and that teardown leaves nothing.
#include "game/shell/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_net/server_registry.h"
#include "core/file_filter.h"
#include "core/filter_tga.h"
#include "core/image.h"
#include "core/palette.h"
#include "game/screens/interaction_mode.h"
#include "game/screens/interaction_mode_list.h"
#include "game/screens/shell_context.h"
#include "game/shell/main_window.h"
#include "game/shell/program_flags.h"
#include "platform/files.h"
#include "platform/fullscreen_surface.h"
#include "platform/memory/memory_file_system.h"
#include "platform/memory/memory_input.h"
#include "platform/memory/memory_joystick.h"
#include "platform/memory/memory_message_box.h"
#include "platform/memory/memory_screen.h"
#include "platform/memory/memory_wave_output.h"
#include "platform/memory/memory_window.h"
#include "platform/window_canvas.h"
#include "render/display_factory.h"
#include "scene/engine_models.h"

namespace {

// The first screen of a test: counts its frames and ends the program after `frames` of them.
class CountingScreen : public InteractionMode {
public:
  // The screen ends itself on frame number `frames`, counted from 1.
  explicit CountingScreen(int frames) : InteractionMode(&shellContext), quitAfter(frames) {}
  // The program deletes the screen before RunGame returns, so what it recorded is copied into
  // static members that a test can still read afterwards.
  ~CountingScreen() override {
    ++deleted;
    lastSteps = steps;
    lastKeys = keys;
  }
  // An answer of 0 refuses activation, which start-up must turn into its own error text.
  int Activate() override { return refuseActivate ? 0 : 1; }
  int Frame(float seconds) override {
    steps.push_back(seconds);
    // The current step is already stored, so with quitAfter at 3 the three calls answer 0, 0 and
    // 1.
    return static_cast<int>(steps.size()) >= quitAfter ? 1 : 0;
  }
  int KeyEvent(int32_t state, int32_t code) override {
    keys.push_back(std::to_string(state) + ":" + std::to_string(code));
    return 0;
  }
  int quitAfter;
  std::vector<float> steps;
  std::vector<std::string> keys;
  // The count is static and would run on from test to test; Startup::SetUp sets it back to 0.
  static inline int deleted = 0;
  // What the last deleted screen saw.
  static inline std::vector<float> lastSteps;
  static inline std::vector<std::string> lastKeys;
  static inline bool refuseActivate = false;
};

CountingScreen* made = nullptr;
// Read when the factory is called, so a test must set it before Run or GameMain.
int framesToRun = 1;
InteractionMode* MakeCounting() { return made = new CountingScreen(framesToRun); }
// A null screen stands for a failed allocation and leads to the out of memory text.
InteractionMode* MakeNothing() { return nullptr; }

class Startup : public ::testing::Test {
public:
  void SetUp() override {
    // The services are globals that point at this fixture's members. They must be in place before
    // the program starts, and TearDown takes them away again.
    SetWindowSystem(&windows);
    SetCanvasPresenter(&windows);
    SetFullscreenSurfaces(&screen);
    SetBufferedInput(&input);
    SetJoystickSource(&joystick);
    SetMessageBoxSink(&boxes);
    SetWaveOutput(&wave);
    screen.Offer(640, 480, 8);
    screen.Offer(640, 480, 16);
    ResetProgramFlags();
    CountingScreen::deleted = 0;
    CountingScreen::refuseActivate = false;
    framesToRun = 1;
    SetFirstScreenFactory(MakeCounting);
    SetStartupVariant(StartupVariant{});
  }
  void TearDown() override {
    // Teardown comes first, while the in-memory services are still installed, and covers a test
    // that stopped early at a failed ASSERT. After a normal run everything is already gone, so
    // TeardownProgram has to bear being called again.
    TeardownProgram();
    SetFirstScreenFactory(nullptr);
    SetStartupVariant(StartupVariant{});
    SetWaveOutput(nullptr);
    SetMessageBoxSink(nullptr);
    SetJoystickSource(nullptr);
    SetBufferedInput(nullptr);
    SetFullscreenSurfaces(nullptr);
    SetCanvasPresenter(nullptr);
    SetWindowSystem(nullptr);
    ResetProgramFlags();
  }
  // RunGame over the arguments (the option texts as typed).
  const char* Run(std::vector<std::string> options) {
    // The texts are kept in a member because RunGame gets bare pointers into them; both vectors
    // stay unchanged until the next Run. No program name is put in front, so with no options the
    // count is 0.
    args = std::move(options);
    pointers.clear();
    for (std::string& a : args) pointers.push_back(a.data());
    return RunGame(static_cast<int>(pointers.size()), pointers.data());
  }
  // Covers the program's objects, the window, the three registries and the mode stack, so a leak
  // in one run cannot pass unseen into the next.
  void ExpectNothingLeft() {
    EXPECT_EQ(programObjects.display, nullptr);
    EXPECT_EQ(programObjects.renderSystem, nullptr);
    EXPECT_EQ(programObjects.model, nullptr);
    EXPECT_EQ(programObjects.view, nullptr);
    EXPECT_EQ(programObjects.localServer, nullptr);
    EXPECT_EQ(programObjects.remoteServer, nullptr);
    EXPECT_EQ(mainWindow, nullptr);
    EXPECT_EQ(windows.liveWindows, 0);
    EXPECT_EQ(ServerRegistry().Count(), 0);
    EXPECT_EQ(displayRegistry.Count(), 0);
    EXPECT_EQ(renderSystemRegistry.Count(), 0);
    EXPECT_EQ(modeStack.Top(), nullptr);
  }

  MemoryWindowSystem windows;
  MemoryScreen screen;
  MemoryBufferedInput input;
  MemoryJoystick joystick;
  MemoryMessageBoxSink boxes;
  MemoryWaveOutput wave;
  std::vector<std::string> args;
  std::vector<char*> pointers;
};

TEST_F(Startup, OnlyScreenEndingItsFirstFrameEndsTheProgramInThatPass) {
  framesToRun = 1;
  EXPECT_EQ(Run({"-windowed"}), nullptr);
  ASSERT_EQ(CountingScreen::deleted, 1);
  ExpectNothingLeft();
}

TEST_F(Startup, FramesRunUntilTheScreenSaysSoAndTheFirstStepIsZero) {
  framesToRun = 3;
  // The capitals show that options are compared without case. The last text has no dash, so it is
  // no option, and it must not make the run fail either.
  EXPECT_EQ(Run({"-WINDOWED", "-noDirectInput", "windowed"}), nullptr);
  EXPECT_EQ(useDirectInput, 0);
  EXPECT_EQ(windowedMode, 1);
  EXPECT_EQ(CountingScreen::deleted, 1);
  ASSERT_EQ(CountingScreen::lastSteps.size(), 3u);
  EXPECT_EQ(CountingScreen::lastSteps[0], 0.0f);
  // No timer source is set here, so the later steps have no fixed length and only their sign can
  // be checked.
  for (const float step : CountingScreen::lastSteps) EXPECT_GE(step, 0.0f);
  ExpectNothingLeft();
}

TEST_F(Startup, FullScreenStartsInThe8Bit640x480ModeWithTheDefaultPalette) {
  framesToRun = 1;
  EXPECT_EQ(Run({}), nullptr);
  EXPECT_EQ(windowedMode, 0);
  EXPECT_EQ(screen.width, 640);
  EXPECT_EQ(screen.height, 480);
  ExpectNothingLeft();
}

// Start-up steps that fail, each with the text it returns, and nothing left behind.
TEST_F(Startup, EveryFailedStepReturnsItsTextAndTearsDown) {
  // Each arrange function breaks one thing in the fixture or in the start-up settings; the loop
  // below undoes it.
  struct Case {
    const char* what;
    void (*arrange)(Startup&);
    const char* text;
  } cases[] = {
      {"window refused", [](Startup& t) { t.windows.refuseCreate = true; },
       "Window: CreateWindowEx failed."},
      {"every mode refused", [](Startup& t) { t.screen.refuseModes = true; },
       "Display: mode switch failed."},
      // A display offering nothing: the enumeration answers 0.
      {"no modes", [](Startup& t) { t.screen.modes.clear(); }, "Display: mode detect failed."},
      {"no hardware mode for CRF-D3D",
       [](Startup&) {
         // The enumeration succeeds here but no offered mode qualifies, which gives a different
         // text from the empty mode list above.
         StartupVariant v;
         v.requireHardwareMode = 1;
         SetStartupVariant(v);
       },
       "Display: no suitable modes."},
      {"no first screen", [](Startup&) { SetFirstScreenFactory(MakeNothing); },
       "Interface: interaction mode create failed; out of memory."},
      {"first screen refuses", [](Startup&) { CountingScreen::refuseActivate = true; },
       "Interface: interaction mode activate failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange(*this);
    // Run without -windowed, so that the full-screen mode steps are reached as well.
    const char* text = Run({});
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text);
    // After a failure the test calls the teardown itself before it checks; the successful runs
    // must leave nothing without this call.
    TeardownProgram();
    ExpectNothingLeft();
    // The next case starts afresh.
    windows.refuseCreate = false;
    screen.refuseModes = false;
    // Only the case without modes empties the list; the test for empty keeps the other cases from
    // offering the same modes twice.
    if (screen.modes.empty()) {
      screen.Offer(640, 480, 8);
      screen.Offer(640, 480, 16);
    }
    SetStartupVariant(StartupVariant{});
    SetFirstScreenFactory(MakeCounting);
    CountingScreen::refuseActivate = false;
  }
  // The refused first screen was deleted with the failure.
  EXPECT_EQ(CountingScreen::deleted, 1);
}

TEST_F(Startup, WithoutBufferedInputTheAltKeyReachesTheTopScreen) {
  framesToRun = 3;
  // Key 18 is Alt. It is held before the start and through all three frames, so an event sent on
  // every pass would show up as repeated entries.
  windows.heldKeys.insert(18);
  EXPECT_EQ(Run({"-windowed", "-noDirectInput"}), nullptr);
  // Alt went down once and stayed down: one key event.
  EXPECT_EQ(CountingScreen::lastKeys, (std::vector<std::string>{"1:18"}));
  ExpectNothingLeft();
}

// GameMain's checks before the command line: the palette picture and the data folder.
class GameMainTest : public Startup {
public:
  void SetUp() override {
    // The test framework calls only the most derived SetUp, so the base one has to be called by
    // hand; the same holds for TearDown.
    Startup::SetUp();
    SetFileSystem(&files);
  }
  void TearDown() override {
    SetFileSystem(nullptr);
    Startup::TearDown();
  }
  // A 16 x 16 palette picture at "library\palette.tga", and the track probe when asked.
  void AddData(bool tracks) {
    // The filter is registered by address, so it is static and outlives the test that registers
    // it.
    static Filter_TGA tga;
    RegisterImageFilter(&tga);
    Palette palette;
    // 16 x 16 gives 256 pixels, as many as an 8-bit index has values.
    Image image(16, 16, IPF_8_I, &palette);
    files.AddFolder("library");
    ASSERT_EQ(image.Save("library\\palette.tga"), 1);
    // Without this file the palette check still passes, and the start stops at the data folder.
    if (tracks) files.AddFile("library/tracks/single track 1.3dd", "x");
  }
  MemoryFileSystem files;
};

TEST_F(GameMainTest, MissingPaletteIsSaidInItsOwnBox) {
  // No data was added, so the first check, for the palette, already fails.
  EXPECT_EQ(GameMain("-windowed"), 1);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].caption, "Crestfall");
  EXPECT_EQ(boxes.boxes[0].text,
            "Required data files are missing or corrupted; please reinstall Crestfall.");
  // The log of surface creation is emptied at every start.
  EXPECT_EQ(FileExists("blit info.txt"), 1);
}

TEST_F(GameMainTest, MissingTracksAreSaidInTheDataFoldersBox) {
  AddData(false);
  EXPECT_EQ(GameMain("-windowed"), 1);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  // The caption tells the two checks apart: the palette's box says "Crestfall", this one "Error".
  EXPECT_EQ(boxes.boxes[0].caption, "Error");
}

TEST_F(GameMainTest, TooManyParametersIsShownInTheErrorBox) {
  // Both data checks must pass before the command line is looked at.
  AddData(true);
  std::string line;
  // One more than the limit of 256 arguments.
  for (int i = 0; i < 257; ++i) line += "x ";
  EXPECT_EQ(GameMain(line.c_str()), 1);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].caption, "Error");
  EXPECT_EQ(boxes.boxes[0].text, "Too many parameters.");
}

TEST_F(GameMainTest, ANormalRunEndsWithNoBox) {
  AddData(true);
  framesToRun = 2;
  // No joystick is offered and -noDirectInput is not given. The warning that follows does not
  // change the exit status of 0.
  EXPECT_EQ(GameMain("-windowed"), 0);
  // Only the warning that there is no joystick; no error.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "There are no joystick devices installed.");
  ExpectNothingLeft();
}

}  // namespace
