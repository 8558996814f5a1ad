// Program benchmarks on the demo data set: race frames per second at 640 x 480 with four
// computer riders (one in a gate race) on each event's first track, on an 8-bit and a 5-6-5
// display, and the time from the program's start to the first main-menu frame (start-up, the
// splash's first frame, ended at once by Enter, and the menu's pages and pictures). The set
// comes from $CRF_DEMO_DATA, else it is made once into a temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "game/rider/crf_exec.h"
#include "game/screens/main_menu.h"
#include "game/screens/splash_screen.h"
#include "game/shell/main_window.h"
#include "game/shell/program_flags.h"
#include "game/shell/startup.h"
#include "platform/fullscreen_surface.h"
#include "platform/joystick.h"
#include "platform/memory/memory_input.h"
#include "platform/memory/memory_joystick.h"
#include "platform/memory/memory_message_box.h"
#include "platform/memory/memory_midi_stream.h"
#include "platform/memory/memory_screen.h"
#include "platform/memory/memory_wave_output.h"
#include "platform/memory/memory_window.h"
#include "platform/message_box.h"
#include "platform/midi_stream.h"
#include "platform/wave_output.h"
#include "platform/window_canvas.h"
#include "bench/race_frames.h"
#include "tests/support/race_rig.h"
#include "tools/lib/demo_data.h"

namespace {

using race_frames::DataFolder;
using race_frames::kFrame;

constexpr int32_t kOpponents = 4;

// One race frame per iteration after the countdown, the player steered by keys.
void BM_RaceFrameFourRiders(benchmark::State& state) { race_frames::RaceFrames(state, kOpponents); }
BENCHMARK(BM_RaceFrameFourRiders)
    ->ArgsProduct({{0, 1, 2, 3}, {IPF_8_I, IPF_565_RGB}})
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

// The window service of the start-up run: Enter as soon as the splash has drawn, and the
// close once the menu has drawn its first frame.
class StartWindows : public MemoryWindowSystem {
public:
  int PeekMessage(PlatformWindow* window) override {
    InteractionMode* top = modeStack.Top();
    MemoryWindow* w = Of(window);
    if (dynamic_cast<SplashScreenMode*>(top) != nullptr && w->presents > 0 && !entered) {
      entered = true;
      WindowMessage key;
      key.kind = WINDOW_MSG_KEY_DOWN;
      key.virtualKey = SplashScreenMode::kKeyEnter;
      Script(window, key);
    }
    if (dynamic_cast<MainMenuMode*>(top) != nullptr && !menuShown) {
      if (menuPresents < 0) menuPresents = w->presents;
      if (w->presents > menuPresents) {
        menuShown = true;
        firstMenuFrame = std::chrono::steady_clock::now();
        quitRequested = 1;
        RequestMainWindowClose();
      }
    }
    return MemoryWindowSystem::PeekMessage(window);
  }
  bool entered = false, menuShown = false;
  int32_t menuPresents = -1;
  std::chrono::steady_clock::time_point firstMenuFrame;
};

// From GameMain's start to the first menu frame presented, and the teardown after it.
void BM_StartToFirstMenuFrame(benchmark::State& state) {
  const std::string& data = DataFolder();
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr || chdir(data.c_str()) != 0) {
    state.SkipWithError("the demo data set is missing");
    return;
  }
  MemoryScreen screen;
  MemoryBufferedInput input;
  MemoryJoystick joystick;
  MemoryMessageBoxSink boxes;
  MemoryWaveOutput wave;
  MemoryMidiStream midi;
  screen.Offer(640, 480, 8);
  screen.Offer(640, 480, 16);
  joystick.count = 1;
  SetFullscreenSurfaces(&screen);
  SetBufferedInput(&input);
  SetJoystickSource(&joystick);
  SetMessageBoxSink(&boxes);
  SetWaveOutput(&wave);
  SetMidiStreamService(&midi);
  SetFirstScreenFactory([]() -> InteractionMode* {
    return new (std::nothrow) SplashScreenMode(&shellContext);
  });
  double total = 0.0;
  for (auto _ : state) {
    StartWindows windows;
    SetWindowSystem(&windows);
    SetCanvasPresenter(&windows);
    ResetProgramFlags();
    const auto start = std::chrono::steady_clock::now();
    const int status = GameMain("-windowed -noDirectInput");
    SetCanvasPresenter(nullptr);
    SetWindowSystem(nullptr);
    if (status != 0 || !windows.menuShown) {
      state.SkipWithError("the menu was not shown");
      break;
    }
    const double seconds = std::chrono::duration<double>(windows.firstMenuFrame - start).count();
    total += seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["ms to menu"] =
      benchmark::Counter(1000.0 * total / static_cast<double>(state.iterations()));
  SetFirstScreenFactory(nullptr);
  SetMidiStreamService(nullptr);
  SetWaveOutput(nullptr);
  SetMessageBoxSink(nullptr);
  SetJoystickSource(nullptr);
  SetBufferedInput(nullptr);
  SetFullscreenSurfaces(nullptr);
  ResetProgramFlags();
  if (chdir(cwd) != 0) state.SkipWithError("cannot return to the starting folder");
}
BENCHMARK(BM_StartToFirstMenuFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
