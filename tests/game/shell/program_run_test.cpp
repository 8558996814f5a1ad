// A whole game played on the in-memory platform from a copy of the demo data: the splash, the
// main menu, a Single Track race against computer riders to its result, the high-score entry
// under a typed name, the menu again and the quit; the files the game writes and a clean
// teardown.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "audio_net/server_registry.h"
#include "core/image.h"
#include "core/random.h"
#include "core/time_interval.h"
#include "game/rider/crf_exec.h"
#include "game/screens/high_score.h"
#include "game/screens/interaction_mode_list.h"
#include "game/screens/main_menu.h"
#include "game/screens/menu_page.h"
#include "game/screens/race_screen.h"
#include "game/screens/shell_context.h"
#include "game/screens/splash_screen.h"
#include "game/settings/game_settings.h"
#include "game/shell/main_window.h"
#include "game/shell/program_flags.h"
#include "game/shell/startup.h"
#include "platform/files.h"
#include "platform/fullscreen_surface.h"
#include "platform/joystick.h"
#include "platform/memory/memory_input.h"
#include "platform/memory/memory_joystick.h"
#include "platform/memory/memory_message_box.h"
#include "platform/memory/memory_midi_stream.h"
#include "platform/memory/memory_screen.h"
#include "platform/memory/memory_timer_source.h"
#include "platform/memory/memory_wave_output.h"
#include "platform/memory/memory_window.h"
#include "platform/midi_stream.h"
#include "platform/timer.h"
#include "platform/wave_output.h"
#include "platform/window_canvas.h"
#include "render/display_factory.h"
#include "scene/engine_models.h"
#include "tests/support/temp_files.h"

#ifndef CRF_DEMO_DATA_DIR
#define CRF_DEMO_DATA_DIR "data"
#endif

namespace {

namespace fs = std::filesystem;

// Every pass of the main loop advances the clock by this much: the race steps its world by at
// most a tenth of a second per frame, so the race runs at the game's own coarsest step.
constexpr float kPassSeconds = 0.1f;
// A bound on the passes of the whole game, so that a stuck screen fails instead of hanging.
constexpr int kMaxPasses = 3000;
// Passes a scripted action waits for its screen to take it before the next one.
constexpr int kActionGap = 2;
// The generator's seed for the race.
constexpr unsigned kRaceSeed = 1;
// The virtual keys typed.
constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyShift = 16;

// The window service of the run: before each pass's message look the director scripts input.
class DirectedWindows : public MemoryWindowSystem {
public:
  int PeekMessage(PlatformWindow* window) override {
    if (director && !directing) {
      directing = true;
      director(window);
      directing = false;
    }
    return MemoryWindowSystem::PeekMessage(window);
  }
  std::function<void(PlatformWindow*)> director;
  bool directing = false;
};

std::string DataFolder() {
  const char* dir = std::getenv("CRF_DEMO_DATA");
  return dir != nullptr && dir[0] != '\0' ? dir : CRF_DEMO_DATA_DIR;
}

// Whether a picture has more than one colour.
bool NotFlat(const std::vector<uint32_t>& frame) {
  for (const uint32_t p : frame) {
    if ((p & 0xFFFFFF) != (frame[0] & 0xFFFFFF)) return true;
  }
  return false;
}

// Writes a frame as a binary PPM for a person to look at.
void SavePpm(const std::string& path, const std::vector<uint32_t>& frame, int32_t width,
             int32_t height) {
  if (width <= 0 || height <= 0 || frame.size() < static_cast<size_t>(width) * height) return;
  std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    bytes += static_cast<char>(frame[i] >> 16);
    bytes += static_cast<char>(frame[i] >> 8);
    bytes += static_cast<char>(frame[i]);
  }
  WriteFile(path, bytes);
}

class ProgramRun : public ::testing::Test {
public:
  void SetUp() override {
    source = DataFolder();
    if (!fs::exists(source + "/engine.gbl")) GTEST_SKIP() << "no demo data at " << source;
    if (!fs::exists(source + "/library/menus/Splash Screen.box") &&
        !fs::exists(source + "/library/menus/splash screen.box")) {
      GTEST_SKIP() << "the demo data has no menus yet (crf-data make)";
    }
    folder = TempDir() + "/game";
    fs::remove_all(folder);
    fs::copy(source, folder, fs::copy_options::recursive);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    home = cwd;
    ASSERT_EQ(chdir(folder.c_str()), 0);

    SetWindowSystem(&windows);
    SetCanvasPresenter(&windows);
    SetFullscreenSurfaces(&screen);
    SetBufferedInput(&input);
    SetJoystickSource(&joystick);
    SetMessageBoxSink(&boxes);
    SetWaveOutput(&wave);
    SetMidiStreamService(&midi);
    SetTimerSource(&timer);
    TimeInterval::ResetClock();
    // The first timer made after the reset reads the injected counter's frequency.
    TimeInterval clock;
    (void)clock;
    screen.Offer(320, 200, 8);
    screen.Offer(640, 480, 8);
    screen.Offer(640, 480, 16);
    joystick.count = 1;
    ResetProgramFlags();
    SetStartupVariant(StartupVariant{});
    SetFirstScreenFactory([]() -> InteractionMode* {
      return new (std::nothrow) SplashScreenMode(&shellContext);
    });
  }
  void TearDown() override {
    SetFirstScreenFactory(nullptr);
    SetTimerSource(nullptr);
    TimeInterval::ResetClock();
    SetMidiStreamService(nullptr);
    SetWaveOutput(nullptr);
    SetMessageBoxSink(nullptr);
    SetJoystickSource(nullptr);
    SetBufferedInput(nullptr);
    SetFullscreenSurfaces(nullptr);
    SetCanvasPresenter(nullptr);
    SetWindowSystem(nullptr);
    ResetProgramFlags();
    if (!home.empty()) {
      EXPECT_EQ(chdir(home.c_str()), 0);
    }
  }

  // Window messages as the system would send them.
  void Key(PlatformWindow* w, int32_t vk, bool down) {
    WindowMessage m;
    m.kind = down ? WINDOW_MSG_KEY_DOWN : WINDOW_MSG_KEY_UP;
    m.virtualKey = vk;
    windows.Script(w, m);
  }
  void Press(PlatformWindow* w, int32_t vk) {
    Key(w, vk, true);
    Key(w, vk, false);
  }
  void Click(PlatformWindow* w, int32_t x, int32_t y) {
    WindowMessage m;
    m.kind = WINDOW_MSG_MOUSE_MOVE;
    m.x = x;
    m.y = y;
    windows.Script(w, m);
    m.kind = WINDOW_MSG_BUTTON_DOWN;
    m.button = WINDOW_BUTTON_LEFT;
    m.clicks = 1;
    windows.Script(w, m);
    m.kind = WINDOW_MSG_BUTTON_UP;
    m.clicks = 0;
    windows.Script(w, m);
  }
  // Clicks the middle of a menu item, where the menu laid it out.
  void ClickItem(PlatformWindow* w, MainMenuMode* menu, int i) {
    const MenuItem& item = menu->items[i];
    const int32_t width = item.words[MenuItem::kWidth];
    const int32_t height = item.words[MenuItem::kHeight];
    Click(w, MainMenuMode::kItemRight - width / 2, MainMenuMode::kItemRows[i] + height / 2);
  }
  // The first link item of the page going to target; -1 when there is none.
  static int LinkTo(MainMenuMode* menu, const char* target) {
    for (int i = 0; i < menu->itemCount; ++i) {
      if (menu->itemTypes[i] == kItemLink &&
          std::strcmp(menu->items[i].Text(MenuItem::kTarget), target) == 0) {
        return i;
      }
    }
    return -1;
  }

  // Plays the menu: to the race first, then (after the high score) out through the exit page.
  void OnMenu(PlatformWindow* w, MainMenuMode* menu) {
    const std::string page = menu->currentCode;
    if (!raced) {
      if (page == "MM") {
        const int i = LinkTo(menu, "SP");
        if (i >= 0) ClickItem(w, menu, i);
      } else if (page == "SP") {
        // The event pages are in event order: the second is Single Track.
        if (menu->itemCount > kEventSingleTrack) ClickItem(w, menu, kEventSingleTrack);
      } else if (page == "ST" && menu->hasOk != 0 && menu->okImage != nullptr) {
        Click(w, MainMenuMode::kOkRight - menu->okImage->width / 2,
              MainMenuMode::kButtonY + menu->okImage->height / 2);
      }
      return;
    }
    if (page == "MM" && menu->hasExit != 0 && menu->exitImage != nullptr) {
      Click(w, MainMenuMode::kExitRight - menu->exitImage->width / 2,
            MainMenuMode::kButtonY + menu->exitImage->height / 2);
    } else if (page == "QU") {
      const int i = LinkTo(menu, "*X");
      if (i >= 0) ClickItem(w, menu, i);
    }
    pagesAfterRace.insert(page);
  }

  void OnRace(CRFInteractionMode* race) {
    raced = true;
    CRFExec* player = race->PlayerRider();
    if (player == nullptr) return;
    // The player's bike rides itself as the computer riders do: a test has no eyes to steer by.
    // It aims afresh at its next gate (the gate guidance already chose one without a lane).
    if ((player->flags & CRFExec::kComputer) == 0) {
      player->flags |= CRFExec::kComputer;
      player->nextGate = nullptr;
    }
    opponentsSeen = race->opponentCount;
    playerNode = player->nextNode;
    if ((player->flags & CRFExec::kFinished) != 0) {
      playerFinished = true;
      playerPlace = player->place;
      standingsAtFinish = race->standings.Count();
    }
    // The frame a player sees mid-race, before the finish screen.
    if (!playerFinished && windows.lastCreated != nullptr) {
      raceFrame = windows.lastCreated->lastFrame;
      raceFrameWidth = windows.lastCreated->frameWidth;
      raceFrameHeight = windows.lastCreated->frameHeight;
    }
  }

  void OnHighScore(PlatformWindow* w, HighScore* score) {
    if (score->backgroundImage == nullptr) return;  // not drawn yet
    if (!typed) {
      typed = true;
      Key(w, kKeyShift, true);
      Press(w, 'T');
      Key(w, kKeyShift, false);
      for (const char c : std::string("ESTER")) Press(w, c);
      Press(w, kKeyEnter);
    }
  }

  // Called before each pass's messages: the clock, the screen log and the next input.
  void Direct(PlatformWindow* w) {
    timer.Advance(static_cast<uint64_t>(kPassSeconds * TIMER_REAL_FREQUENCY));
    ++passes;
    InteractionMode* top = modeStack.Top();
    std::string name = "none";
    if (dynamic_cast<SplashScreenMode*>(top) != nullptr) name = "splash";
    if (dynamic_cast<MainMenuMode*>(top) != nullptr) name = "menu";
    if (dynamic_cast<CRFInteractionMode*>(top) != nullptr) name = "race";
    if (dynamic_cast<HighScore*>(top) != nullptr) name = "high score";
    if (screens.empty() || screens.back() != name) {
      screens.push_back(name);
    }
    if (passes > kMaxPasses) {
      // A stuck screen: leave through the close path so the test reports what it saw.
      quitRequested = 1;
      RequestMainWindowClose();
      return;
    }
    // One message reaches the screens per pass: the next action waits until the last one was
    // taken and its screen drew a frame or two.
    MemoryWindow* window = windows.lastCreated;
    if (window == nullptr || !window->queue.empty()) {
      quietPasses = 0;
      return;
    }
    if (++quietPasses < kActionGap) return;
    quietPasses = 0;
    if (name == "splash") {
      splashFrame = windows.lastCreated->lastFrame;
      Press(w, kKeyEnter);
    } else if (name == "menu") {
      // The game seeds its generator from the clock (at start and when the menu makes the
      // high-score screen); the race is made repeatable from here on.
      if (!seeded) {
        seeded = true;
        RandomSeed(kRaceSeed);
      }
      menuFrame = windows.lastCreated->lastFrame;
      OnMenu(w, static_cast<MainMenuMode*>(top));
    } else if (name == "race") {
      OnRace(static_cast<CRFInteractionMode*>(top));
    } else if (name == "high score") {
      OnHighScore(w, static_cast<HighScore*>(top));
    }
  }

  std::string source, folder, home;
  DirectedWindows windows;
  MemoryScreen screen;
  MemoryBufferedInput input;
  MemoryJoystick joystick;
  MemoryMessageBoxSink boxes;
  MemoryWaveOutput wave;
  MemoryMidiStream midi;
  MemoryTimerSource timer;

  int passes = 0, quietPasses = 0;
  std::vector<std::string> screens;
  std::set<std::string> pagesAfterRace;
  bool seeded = false, raced = false, typed = false, playerFinished = false;
  int32_t playerNode = -1, playerPlace = 0, standingsAtFinish = 0, opponentsSeen = 0;
  std::vector<uint32_t> splashFrame, menuFrame, raceFrame;
  int32_t raceFrameWidth = 0, raceFrameHeight = 0;
};

TEST_F(ProgramRun, SplashMenuRaceHighScoreMenuQuit) {
  // The race rules as the game keeps them: one lap against two computer riders, drawn at
  // 320 x 200, so the race is short.
  gameSettings = GameSettings();
  gameSettings.SetSetting(kSettingOpponents, 2);
  gameSettings.SetSetting(kSettingLaps, 1);
  gameSettings.SetSetting(kSettingDisplaySize, 0);
  gameSettings.SetSetting(kSettingEvent, kEventNone);
  gameSettings.SaveSettings();
  fs::remove("CRF.KEY");
  fs::remove(kHighScoreFileName);

  windows.director = [this](PlatformWindow* w) { Direct(w); };
  EXPECT_EQ(GameMain("-windowed -noDirectInput"), 0);
  windows.director = nullptr;

  EXPECT_EQ(screens, (std::vector<std::string>{"splash", "menu", "race", "high score", "menu", "none"}))
      << "after " << passes << " passes";
  EXPECT_LT(passes, kMaxPasses);
  EXPECT_TRUE(NotFlat(splashFrame));
  EXPECT_TRUE(NotFlat(menuFrame));
  EXPECT_TRUE(NotFlat(raceFrame));
  // The race as the player saw it, kept beside the test's files.
  SavePpm(TempDir() + "/program_run_race.ppm", raceFrame, raceFrameWidth, raceFrameHeight);
  EXPECT_TRUE(pagesAfterRace.count("QU")) << "the exit page was never shown";

  // The race: the player and two computer riders, placed at the finish.
  EXPECT_EQ(opponentsSeen, 2);
  EXPECT_TRUE(playerFinished) << "the player's next gate: " << playerNode;
  EXPECT_GE(playerPlace, 1);
  EXPECT_LE(playerPlace, 3);
  EXPECT_EQ(standingsAtFinish, 3);

  // The files: the record under the typed name, the settings with the chosen event, the keys.
  uint8_t bytes[kHighScoreFileBytes];
  ASSERT_EQ(ReadHighScoreFile(bytes), 1);
  const int32_t track = gameSettings.GetSetting(kSettingTrack);
  const HighScoreRecord record = HighScoreRecordAt(bytes, kEventSingleTrack, track);
  EXPECT_STREQ(record.name, "Tester");
  EXPECT_GT(record.value, 0.0f);
  EXPECT_LT(record.value, kHighScoreStartValue);
  EXPECT_TRUE(fs::exists("CRF.KEY"));
  gameSettings = GameSettings();
  gameSettings.LoadSettings();
  EXPECT_EQ(gameSettings.GetSetting(kSettingEvent), kEventSingleTrack);
  EXPECT_EQ(gameSettings.GetSetting(kSettingOpponents), 2);

  // Only the start-up's joystick reading was shown no box; nothing is left behind.
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_GT(joystick.reads, 0);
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

}  // namespace
