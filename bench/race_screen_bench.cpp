// Race screen benchmarks on the demo data set: race frames per second at 640 x 480 with 12
// computer riders (one in a gate race) on each event's first track, drawn by the 8-bit
// software renderer onto an 8-bit and a 5-6-5 display, and the time to load each event's first
// track as the world message does. The set comes from $CRF_DEMO_DATA, else it is made once
// into a temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "game/rider/crf_exec.h"
#include "tests/support/race_rig.h"
#include "tools/lib/demo_data.h"

namespace {

const std::string& DataFolder() {
  static const std::string folder = [] {
    const char* given = std::getenv("CRF_DEMO_DATA");
    if (given != nullptr && given[0] != '\0') return std::string(given);
    char pattern[] = "/tmp/race_screen_bench_XXXXXX";
    const std::string made = mkdtemp(pattern) != nullptr ? pattern : "/tmp/race_screen_bench";
    std::fprintf(stderr, "making the demo set in %s\n", made.c_str());
    MakeDemoData(made, 4, true);
    std::atexit([] {
      const char* dir = std::getenv("CRF_DEMO_DATA");
      if (dir == nullptr || dir[0] == '\0') std::filesystem::remove_all(DataFolder());
    });
    return made;
  }();
  return folder;
}

constexpr float kFrame = 1.0f / 30.0f;
const char* const kEventNames[] = {"Trials", "Single Track", "Downhill", "Gate Race"};

// One race frame per iteration, after the countdown, with the player steered by keys.
void BM_RaceFrame(benchmark::State& state) {
  const int32_t event = static_cast<int32_t>(state.range(0));
  const int32_t displayType = static_cast<int32_t>(state.range(1));
  race_rig::RaceRig rig(640, 480, displayType, IPF_8_I, DataFolder());
  if (!rig.ok() || !rig.Start(event, 1, 1, 12)) {
    state.SkipWithError("the demo data set is missing");
    return;
  }
  CRFExec* player = nullptr;
  for (int i = 0; i < 10 && player == nullptr; ++i) {
    rig.Frame(kFrame);
    player = rig.race->PlayerRider();
  }
  if (player == nullptr) {
    state.SkipWithError("no player");
    return;
  }
  while (rig.race->startCountdown >= 0.0f) rig.Frame(0.5f);
  race_rig::KeyDriver drive{rig.race, rig.world};
  int32_t frames = 0;
  for (auto _ : state) {
    if (rig.modes.Top() != rig.race) {
      state.SkipWithError("the race ended");
      break;
    }
    // The finished player would leave the race after five seconds: it rides on instead.
    rig.race->endCountdown = 0.0f;
    player->flags &= ~CRFExec::kFinished;
    drive.Step(*player);
    rig.Frame(kFrame);
    ++frames;
  }
  state.SetLabel(std::string(kEventNames[event]) + " 1, " +
                 (displayType == IPF_8_I ? "8-bit" : "5-6-5") + " display, " +
                 std::to_string(rig.race->opponentCount) + " opponents");
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RaceFrame)
    ->ArgsProduct({{0, 1, 2, 3}, {IPF_8_I, IPF_565_RGB}})
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

// The world message of each event's first track: the world, the race boxes, the fonts and
// the software overlays.
void BM_WorldLoad(benchmark::State& state) {
  const int32_t event = static_cast<int32_t>(state.range(0));
  race_rig::RaceRig rig(640, 480, IPF_8_I, IPF_8_I, DataFolder());
  if (!rig.ok()) {
    state.SkipWithError("the demo data set is missing");
    return;
  }
  gameSettings.SetSetting(kSettingEvent, event);
  const std::string name = race_rig::WorldName(event, 1);
  std::vector<uint8_t> body(4 + name.size());
  body[0] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), body.begin() + 4);
  const uint32_t header = ServerMessage::Header(0, 8, static_cast<uint32_t>(body.size()));
  for (auto _ : state) {
    if (OnServerWorldLoad(header, body.data(), nullptr) == 0) {
      state.SkipWithError("the world did not load");
      break;
    }
  }
  state.SetLabel(name);
}
BENCHMARK(BM_WorldLoad)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
