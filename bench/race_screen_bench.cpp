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
#include "bench/race_frames.h"
#include "tests/support/race_rig.h"
#include "tools/lib/demo_data.h"

namespace {

using race_frames::DataFolder;
using race_frames::kFrame;


// One race frame per iteration, after the countdown, with the player steered by keys.
void BM_RaceFrame(benchmark::State& state) { race_frames::RaceFrames(state, 12); }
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
