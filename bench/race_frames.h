// What the race benchmarks share: the demo data set ($CRF_DEMO_DATA, else made once into a
// temporary folder and removed at exit) and a benchmark of race frames per second at 640 x 480
// on an event's first track, the player steered by keys.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "game/rider/crf_exec.h"
#include "tests/support/race_rig.h"
#include "tools/lib/demo_data.h"

namespace race_frames {

inline const std::string& DataFolder() {
  static const std::string folder = [] {
    const char* given = std::getenv("CRF_DEMO_DATA");
    if (given != nullptr && given[0] != '\0') return std::string(given);
    char pattern[] = "/tmp/race_bench_XXXXXX";
    const std::string made = mkdtemp(pattern) != nullptr ? pattern : "/tmp/race_bench";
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
inline const char* const kEventNames[] = {"Trials", "Single Track", "Downhill", "Gate Race"};

// One race frame per iteration after the countdown, on event range(0)'s first track and a
// display of pixel type range(1), with up to `opponents` computer riders.
inline void RaceFrames(benchmark::State& state, int32_t opponents) {
  const int32_t event = static_cast<int32_t>(state.range(0));
  const int32_t displayType = static_cast<int32_t>(state.range(1));
  race_rig::RaceRig rig(640, 480, displayType, IPF_8_I, DataFolder());
  if (!rig.ok() || !rig.Start(event, 1, 1, opponents)) {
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
    // A finished player would leave the race after five seconds: it rides on instead.
    rig.race->endCountdown = 0.0f;
    player->flags &= ~CRFExec::kFinished;
    drive.Step(*player);
    rig.Frame(kFrame);
    ++frames;
  }
  state.SetLabel(std::string(kEventNames[event]) + " 1, " +
                 (displayType == IPF_8_I ? "8-bit" : "5-6-5") + " display, " +
                 std::to_string(rig.race->opponentCount) + " computer riders");
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

}  // namespace race_frames
