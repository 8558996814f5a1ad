// Headless races on worlds built in code, through the one-machine server at 1/60 s: every
// event on two tracks, four computer riders and a scripted player pass the gates in order and
// finish with distinct places; positions stay finite; a race run twice ends the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/random.h"
#include "game/settings/game_settings.h"
#include "tests/support/headless_race.h"
#include "tests/support/rider_world.h"

using headless_race::HeadlessRace;
using headless_race::RaceResult;
using rider_world::RiderWorld;

namespace {

struct Track {
  const char* name;
  int32_t event;
  float radius;
  int32_t gates;
  int32_t ramps;  // ramps just after the start
  float limitSeconds;
};

// Builds the track's world: the floor, its ramps, the gate circle (and the computer riders'
// own circle in a gate race) and the starting line.
std::unique_ptr<RiderWorld> BuildTrack(const Track& t) {
  auto w = std::make_unique<RiderWorld>();
  for (int i = 0; i < t.ramps; ++i) {
    const float y0 = 20.0f + 40.0f * static_cast<float>(i);
    w->AddRamp(t.radius - 15.0f, t.radius + 30.0f, y0, y0 + 14.0f, 3.0f);
  }
  w->Compile();
  w->AddCircleCourse(t.radius, t.gates, 0);
  if (t.event == kEventGateRace) w->AddCircleCourse(t.radius, t.gates, 100, 35.0f, 110.0f);
  w->AddStartingLine(Vec(t.radius, 0, 0), 0.0f);
  return w;
}

RaceResult RunRace(const Track& t, int32_t laps) {
  RandomSeed(1);
  gameSettings = GameSettings();
  std::unique_ptr<RiderWorld> w = BuildTrack(t);
  HeadlessRace race(w->world, t.event, laps, 4);
  EXPECT_TRUE(race.Start());
  return race.Run(t.limitSeconds);
}

std::string Describe(const RaceResult& r) {
  std::string text;
  for (const auto& rider : r.riders) {
    text += "place " + std::to_string(rider.place) + " lap " + std::to_string(rider.lap) +
            " finished " + std::to_string(rider.finished) + " nodes";
    for (size_t i = std::max<size_t>(rider.nodes.size(), 8) - 8; i < rider.nodes.size(); ++i) {
      text += " " + std::to_string(rider.nodes[i]);
    }
    text += "\n";
  }
  return text;
}

const Track kTracks[] = {
    {"Single Track circle", kEventSingleTrack, 150.0f, 12, 0, 200.0f},
    {"Single Track wide", kEventSingleTrack, 200.0f, 8, 1, 240.0f},
    {"Downhill circle", kEventDownhill, 150.0f, 10, 0, 120.0f},
    {"Downhill jump", kEventDownhill, 180.0f, 9, 1, 140.0f},
    {"Gate Race circle", kEventGateRace, 150.0f, 12, 0, 150.0f},
    {"Gate Race wide", kEventGateRace, 180.0f, 8, 0, 160.0f},
    {"Trials jumps", kEventTrials, 150.0f, 8, 2, 90.0f},
    {"Trials loop", kEventTrials, 120.0f, 6, 1, 90.0f},
};

class HeadlessRaces : public ::testing::TestWithParam<Track> {};

TEST_P(HeadlessRaces, EveryRiderPassesTheGatesAndFinishes) {
  const Track& t = GetParam();
  const int32_t laps = t.event == kEventSingleTrack ? 2 : 1;
  const RaceResult r = RunRace(t, laps);
  ASSERT_TRUE(r.allFinite) << t.name;
  EXPECT_TRUE(r.allFinished) << t.name << "\n" << Describe(r);
  EXPECT_LT(r.seconds, t.limitSeconds) << t.name;
  std::vector<int32_t> places;
  for (size_t i = 0; i < r.riders.size(); ++i) {
    const auto& rider = r.riders[i];
    places.push_back(rider.place);
    const bool player = i == 0;
    if (player && t.event == kEventTrials) continue;  // the time limit ends a Trials run
    if (player && t.event == kEventDownhill) {
      EXPECT_TRUE(rider.finished);
      continue;  // the end gate finishes the player at once
    }
    EXPECT_EQ(rider.lap, laps) << t.name << " rider " << i;
    // Each lap moved the expected gate through every node in order, then back to 0.
    const int32_t first = (t.event == kEventGateRace && !player) ? 100 : 0;
    std::vector<int32_t> expected;
    for (int32_t lap = 0; lap < laps; ++lap) {
      for (int32_t k = 0; k < t.gates; ++k) expected.push_back(first + k);
    }
    expected.push_back(0);
    EXPECT_EQ(rider.nodes, expected) << t.name << " rider " << i;
  }
  std::sort(places.begin(), places.end());
  for (size_t i = 0; i < places.size(); ++i) EXPECT_EQ(places[i], static_cast<int32_t>(i + 1)) << t.name;
}

INSTANTIATE_TEST_SUITE_P(Events, HeadlessRaces, ::testing::ValuesIn(kTracks),
                         [](const ::testing::TestParamInfo<Track>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });

TEST(HeadlessRace, TheSameRaceTwiceEndsTheSame) {
  const Track& t = kTracks[0];
  const RaceResult a = RunRace(t, 2);
  const RaceResult b = RunRace(t, 2);
  ASSERT_EQ(a.riders.size(), b.riders.size());
  EXPECT_EQ(a.seconds, b.seconds);
  for (size_t i = 0; i < a.riders.size(); ++i) {
    EXPECT_EQ(a.riders[i].place, b.riders[i].place);
    for (int k = 0; k < CRFExec::kLapTimeCount; ++k) {
      EXPECT_EQ(a.riders[i].lapTimes[k], b.riders[i].lapTimes[k]);
    }
    EXPECT_EQ(a.riders[i].nodes, b.riders[i].nodes);
  }
}

}  // namespace
