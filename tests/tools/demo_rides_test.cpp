// Rides on the demo set's worlds: headless races through the one-machine server, as the race
// screen runs them, on tracks as `crf-data make` wrote them (merged with the race's boxes, so
// that tricks and crashes have their animations). The computer riders follow every gate of
// their sequence in order to the finish: the courses are ridable. Races whose riders were once
// left for ever against a tree, a boulder or a tunnel wall all end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/library.h"
#include "core/random.h"
#include "game/settings/game_settings.h"
#include "scene/model3d.h"
#include "tests/support/headless_race.h"
#include "tools/lib/demo_course.h"
#include "tools/lib/demo_worlds.h"
#include "tools/lib/race_world.h"

#ifndef CRF_DEMO_DATA_DIR
#define CRF_DEMO_DATA_DIR "data"
#endif

namespace {

std::string HostPath(const std::string& gamePath) {
  const char* dir = std::getenv("CRF_DEMO_DATA");
  std::string path = std::string(dir != nullptr && dir[0] != '\0' ? dir : CRF_DEMO_DATA_DIR) + "/" + gamePath;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

struct Ride {
  int32_t event;
  int32_t track;
};

// The ride's world as a race loads it, merged with the race's boxes.
bool LoadRide(const Ride& ride, Model3D& world) {
  InstallWorldBehaviours();
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr || chdir(HostPath("").c_str()) != 0) return false;
  Library library;
  library.Load("engine.gbl");
  const int loaded = LoadRaceWorld(DemoWorldPath(ride.event, ride.track).c_str(), world, library,
                                   false, nullptr);
  return chdir(cwd) == 0 && loaded == 1;
}

class DemoRides : public ::testing::TestWithParam<Ride> {};

TEST_P(DemoRides, ComputerRidersPassEveryGateInOrderToTheFinish) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "minutes of simulated riding: the optimised build runs it";
#endif
  const Ride ride = GetParam();
  InstallWorldBehaviours();
  RandomSeed(1);
  gameSettings = GameSettings();
  Model3D world;
  ASSERT_TRUE(LoadRide(ride, world));
  // A gate race's computer riders count their gates from 100.
  const DemoCourse course = MakeDemoCourse(ride.event, ride.track);
  const int32_t first = ride.event == kEventGateRace ? headless_race::kGateRaceFirstNode : 0;
  headless_race::HeadlessRace race(&world, ride.event, 1, 3);
  ASSERT_TRUE(race.Start());
  const headless_race::RaceResult r = race.Run(400.0f);
  ASSERT_TRUE(r.allFinite);
  ASSERT_GT(r.riders.size(), 1u);
  for (size_t i = 1; i < r.riders.size(); ++i) {
    const headless_race::RiderResult& rider = r.riders[i];
    SCOPED_TRACE("rider " + std::to_string(i));
    EXPECT_TRUE(rider.finished) << "after " << r.seconds << " s, last node "
                                << (rider.nodes.empty() ? -1 : rider.nodes.back());
    // The expected gate only ever moved forward through the sequence; a fork may skip a branch
    // gate, or send a rider that passes it again to the other branch.
    const bool forked = course.forkS >= 0.0f;
    for (size_t k = 1; k < rider.nodes.size(); ++k) {
      const int32_t step = rider.nodes[k] - rider.nodes[k - 1];
      EXPECT_TRUE((step >= 1 && step <= 3) || (forked && step == -1) || rider.nodes[k] == 0 ||
                  rider.nodes[k] == first)
          << rider.nodes[k - 1] << " then " << rider.nodes[k];
    }
  }
}

// A track of each event, between them a bridge, a tunnel, jumps and a fork (each race is a
// couple of seconds; every track of the set passes when they are all listed).
std::vector<Ride> AllRides() {
  return {{kEventTrials, 1},   {kEventSingleTrack, 1}, {kEventSingleTrack, 4},
          {kEventDownhill, 2}, {kEventGateRace, 2}};
}

INSTANTIATE_TEST_SUITE_P(Tracks, DemoRides, ::testing::ValuesIn(AllRides()),
                         [](const ::testing::TestParamInfo<Ride>& info) {
                           std::string name = DemoEventName(info.param.event);
                           name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                           return name + std::to_string(info.param.track);
                         });

// Races in which a computer-ridden rider was once trapped for good: hanging in the air against
// a spruce's trunk, frozen against one, pushing at a boulder or at the end of a tunnel wall, or
// (at the scripted whole game's tenth-of-a-second steps) riding again and again under a gate
// whose volume did not reach down to its lane. The player's bike rides itself as well, as in
// the scripted whole game.
struct SeededRide {
  Ride ride;
  uint32_t seed;
  float step;
};

constexpr float kSixtieth = 1.0f / 60.0f;
constexpr float kTenth = 0.1f;

class TrappedRides : public ::testing::TestWithParam<SeededRide> {};

TEST_P(TrappedRides, EveryRiderFinishes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a minute or two of simulated riding each: the optimised build runs them";
#endif
  const SeededRide& c = GetParam();
  Model3D world;
  ASSERT_TRUE(LoadRide(c.ride, world));
  RandomSeed(c.seed);
  gameSettings = GameSettings();
  headless_race::HeadlessRace race(&world, c.ride.event, 1, 2);
  ASSERT_TRUE(race.Start());
  race.ComputerRidesPlayer();
  const headless_race::RaceResult r = race.Run(300.0f, c.step);
  ASSERT_TRUE(r.allFinite);
  for (size_t i = 0; i < r.riders.size(); ++i) {
    EXPECT_TRUE(r.riders[i].finished)
        << "rider " << i << " after " << r.seconds << " s, last node "
        << (r.riders[i].nodes.empty() ? -1 : r.riders[i].nodes.back());
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, TrappedRides,
                         ::testing::Values(SeededRide{{kEventSingleTrack, 3}, 2, kSixtieth},
                                           SeededRide{{kEventSingleTrack, 5}, 2, kSixtieth},
                                           SeededRide{{kEventDownhill, 4}, 6, kSixtieth},
                                           SeededRide{{kEventSingleTrack, 2}, 3, kSixtieth},
                                           SeededRide{{kEventSingleTrack, 5}, 2, kTenth},
                                           SeededRide{{kEventSingleTrack, 5}, 5, kTenth}),
                         [](const ::testing::TestParamInfo<SeededRide>& info) {
                           std::string name = DemoEventName(info.param.ride.event);
                           name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                           return name + std::to_string(info.param.ride.track) + "_seed" +
                                  std::to_string(info.param.seed) +
                                  (info.param.step == kTenth ? "_tenths" : "");
                         });

}  // namespace
