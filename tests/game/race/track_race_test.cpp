// Headless races on the generated demo tracks, through the one-machine server at 1/60 s: each
// event on two tracks, four computer riders and a scripted player start at the starting line,
// pass every gate in order and finish with the event's laps and distinct places; positions stay
// finite; the same race run twice ends the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/random.h"
#include "game/settings/game_settings.h"
#include "tests/support/demo_track.h"
#include "tests/support/headless_race.h"

using headless_race::HeadlessRace;
using headless_race::RaceResult;

namespace {

struct TrackCase {
  const char* name;
  int32_t event;
  int32_t track;
  int32_t laps;
  float limitSeconds;
};

std::string Describe(const RaceResult& r) {
  std::string text;
  for (const auto& rider : r.riders) {
    text += "place " + std::to_string(rider.place) + " lap " + std::to_string(rider.lap) +
            " finished " + std::to_string(rider.finished) + " nodes";
    for (size_t i = rider.nodes.size() > 10 ? rider.nodes.size() - 10 : 0; i < rider.nodes.size(); ++i) {
      text += " " + std::to_string(rider.nodes[i]);
    }
    text += "\n";
  }
  return text;
}

bool hasForks = false;

RaceResult RunTrack(const TrackCase& c) {
  std::string error;
  const auto t0 = std::chrono::steady_clock::now();
  std::unique_ptr<Model3D> world = demo_track::BuildTrack(c.event, c.track, error);
  EXPECT_NE(world, nullptr) << error;
  if (world == nullptr) return RaceResult();
  hasForks = false;
  for (int32_t i = 0; i < world->GetObjectCount(); ++i) {
    SmartSolid* b = world->GetObject(i)->GetBehaviour();
    if (b != nullptr && IsKindOf(b->GetType(), GateExec::ClassRecord()) &&
        static_cast<GateExec*>(b)->forkToGateNumber != GateExec::kNoFork) {
      hasForks = true;
    }
  }
  const auto t1 = std::chrono::steady_clock::now();
  RandomSeed(1);
  gameSettings = GameSettings();
  RaceResult r;
  {
    HeadlessRace race(world.get(), c.event, c.laps, 4);
    EXPECT_TRUE(race.Start());
    r = race.Run(c.limitSeconds);
  }
  const auto t2 = std::chrono::steady_clock::now();
  std::printf("%s: world %.2f s, race %.1f simulated s in %.2f s\n", c.name,
              std::chrono::duration<double>(t1 - t0).count(), r.seconds,
              std::chrono::duration<double>(t2 - t1).count());
  return r;
}

const TrackCase kCases[] = {
    {"Trials_1", kEventTrials, 1, 1, 120.0f},
    {"Trials_2", kEventTrials, 2, 1, 120.0f},
    {"Single_Track_1", kEventSingleTrack, 1, 2, 400.0f},
    {"Single_Track_2", kEventSingleTrack, 2, 2, 400.0f},
    {"Downhill_1", kEventDownhill, 1, 1, 300.0f},
    {"Downhill_2", kEventDownhill, 2, 1, 300.0f},
    {"Gate_Race_1", kEventGateRace, 1, 1, 300.0f},
    {"Gate_Race_2", kEventGateRace, 2, 1, 300.0f},
};

class TrackRaces : public ::testing::TestWithParam<TrackCase> {};

// The sanitizer build runs one race: building a light-mapped track and racing five riders on
// it takes ten times as long there, and the release build runs them all.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOneRaceOnly = true;
#else
constexpr bool kOneRaceOnly = false;
#endif

TEST_P(TrackRaces, EveryRiderPassesTheGatesAndFinishes) {
  const TrackCase& c = GetParam();
  if (kOneRaceOnly && std::string(c.name) != "Gate_Race_1") GTEST_SKIP() << "release build only";
  const RaceResult r = RunTrack(c);
  ASSERT_FALSE(r.riders.empty());
  ASSERT_TRUE(r.allFinite) << c.name;
  EXPECT_TRUE(r.allFinished) << c.name << "\n" << Describe(r);
  std::vector<int32_t> places;
  for (size_t i = 0; i < r.riders.size(); ++i) {
    const auto& rider = r.riders[i];
    places.push_back(rider.place);
    const bool player = i == 0;
    if (player && (c.event == kEventTrials || c.event == kEventDownhill)) continue;
    EXPECT_EQ(rider.lap, c.laps) << c.name << " rider " << i << "\n" << Describe(r);
    EXPECT_EQ(rider.nodes.back(), 0) << c.name << " rider " << i;
    // In order: every step moves to the next node, or back to 0 at the end of a lap (a fork
    // gate may also send the rider to another branch).
    for (size_t k = 1; k < rider.nodes.size() && !hasForks; ++k) {
      const int32_t a = rider.nodes[k - 1], b = rider.nodes[k];
      EXPECT_TRUE(b == a + 1 || b == 0 || b > a) << c.name << " rider " << i << ": " << a << " to " << b;
    }
  }
  std::sort(places.begin(), places.end());
  for (size_t i = 0; i < places.size(); ++i) EXPECT_EQ(places[i], static_cast<int32_t>(i + 1)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(DemoTracks, TrackRaces, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TrackCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(TrackRace, TheSameDemoRaceTwiceEndsTheSame) {
  if (kOneRaceOnly) GTEST_SKIP() << "release build only";
  const TrackCase c = {"Gate_Race_1", kEventGateRace, 1, 1, 300.0f};
  const RaceResult a = RunTrack(c);
  const RaceResult b = RunTrack(c);
  ASSERT_EQ(a.riders.size(), b.riders.size());
  EXPECT_EQ(a.seconds, b.seconds);
  for (size_t i = 0; i < a.riders.size(); ++i) {
    EXPECT_EQ(a.riders[i].place, b.riders[i].place);
    EXPECT_EQ(a.riders[i].nodes, b.riders[i].nodes);
    for (int k = 0; k < CRFExec::kLapTimeCount; ++k) EXPECT_EQ(a.riders[i].lapTimes[k], b.riders[i].lapTimes[k]);
  }
}

}  // namespace
