// Tests of gates: parameter lines, the query answers, gate order with the missed-gate marker
// and arrow, forks, laps and finishing places, and the race step.
#include "game/race/gate_exec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/random.h"
#include "game/race/race_step.h"
#include "game/rider/crf_exec.h"
#include "game/settings/game_settings.h"
#include "scene/engine_objects.h"
#include "scene/object3d.h"
#include "tests/support/rider_world.h"

using rider_world::GateSpec;
using rider_world::RiderWorld;

namespace {

// Drives gates by calling their Hit directly, so no rider has to move and each test chooses the
// exact order of passes. Settings, the random generator and the next finishing place are globals
// shared by all tests, so SetUp puts them back to known values before each one.
class GateTest : public ::testing::Test {
protected:
  void SetUp() override {
    RandomSeed(3);
    gameSettings = GameSettings();
    gameSettings.SetSetting(kSettingEvent, kEventSingleTrack);
    // Guidance is off by default here, so a marker can appear only because a gate was missed; the
    // guidance test turns it on itself.
    gameSettings.SetSetting(kSettingGateGuidance, 0);
    gameSettings.SetSetting(kSettingLaps, 3);
    ResetFinishingPlaces();
  }
  // Gates 0..count-1 along +y every 50 feet, the last one the end gate.
  void Line(RiderWorld& w, int count) {
    // With one call per test, the index in gates equals the node number. Gate k stands at y = 50 x
    // (k + 1) and carries speed 30 + k, so gate 1 lies at y = 100, the value the marker and arrow
    // checks expect.
    for (int k = 0; k < count; ++k) {
      GateSpec g;
      g.position = Vec(0, 50.0f * static_cast<float>(k + 1), 0);
      g.node = k;
      g.speed = 30.0f + static_cast<float>(k);
      g.isEnd = k == count - 1;
      gates.push_back(w.AddGate(g));
    }
  }
  // The cast is unchecked, so the object must carry a gate behaviour.
  GateExec* Exec(Object3D* gate) { return static_cast<GateExec*>(gate->GetBehaviour()); }
  // The touch notification of a rider passing the gate.
  void Pass(Object3D* gate, CRFExec* rider) {
    Vec p, n;
    // The last argument 0 makes this the touch call, which changes the rider's race state. Even
    // then the gate answers -1, and p and n are not looked at.
    EXPECT_EQ(Exec(gate)->Hit(Vec(), Vec(), 0, p, n, rider->owner, 0), -1);
  }
  // Counts markers in the world itself, not through a gate's marker pointer, so one that a gate
  // has let go of but that is still in the world is found too.
  int Markers(RiderWorld& w) {
    int n = 0;
    Model3D* marker = FindSubModel(w.world, -1, kMissedGateMarker);
    for (int32_t i = 0; i < w.world->GetObjectCount(); ++i) {
      if (w.world->GetObject(i)->GetSubModel() == marker && w.world->GetObject(i)->behaviour == nullptr) ++n;
    }
    return n;
  }
  std::vector<Object3D*> gates;
};

TEST_F(GateTest, CreatorLinesAndParameters) {
  GateCreator creator;
  StrList lines;
  EXPECT_EQ(creator.DescribeParameters(lines), 1);
  const char* expected[] = {"SpeedChange 35.0", "DoTrick 0.0f",        "NodeNumber 0",       "IsStart 0",
                            "IsEnd 0",          "ForkToGateNumber -1", "ForkToGateWeight 50"};
  ASSERT_EQ(lines.Count(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(lines.ItemAt(i)->Text(), expected[i]);
  EXPECT_STREQ(creator.Name(), "Gate");
  RiderWorld w(false);
  Object3D* gate = new Object3D(w.world);
  // The lines are added before SetBehaviourType, and the values are expected in the behaviour
  // straight after that call. SpeedChange and ForkToGateWeight are left out on purpose: they must
  // keep their defaults of 35 and 50.
  gate->parameterLines.Append(new Str("NodeNumber 7"));
  gate->parameterLines.Append(new Str("ForkToGate 12"));
  gate->parameterLines.Append(new Str("DoTrick 2.9"));
  gate->SetBehaviourType("Gate");
  GateExec* exec = Exec(gate);
  ASSERT_NE(exec, nullptr);
  EXPECT_EQ(exec->nodeNumber, 7);
  EXPECT_EQ(exec->forkToGateNumber, 12);
  // The fraction is cut off, not rounded: 2.9 gives 2.
  EXPECT_EQ(exec->doTrick, 2);
  EXPECT_FLOAT_EQ(exec->speedChange, 35.0f);
  EXPECT_EQ(exec->forkToGateWeight, 50);
  EXPECT_NE(gate->flags & 0x400000, 0);
  EXPECT_NE(gate->flags & SmartSolid::kOwnerFirstPass, 0);
  delete gate;
}

TEST_F(GateTest, GatesAreNeverSolid) {
  RiderWorld w;
  Line(w, 2);
  CRFExec* rider = w.AddRider(Vec(), 0, false);
  Object3D* other = CreateObject(w.world, nullptr);
  Vec p, n;
  GateExec* g = Exec(gates[0]);
  EXPECT_EQ(g->Hit(Vec(), Vec(), 0, p, n, nullptr, 2), -1);
  // Of these four queries only the one with a rider's object and last argument 2 gets -2; no
  // object, or an object that is not a rider, gets -1.
  EXPECT_EQ(g->Hit(Vec(), Vec(), 0, p, n, rider->owner, 2), -2);
  EXPECT_EQ(g->Hit(Vec(), Vec(), 0, p, n, other, 2), -1);
  EXPECT_EQ(g->Hit(Vec(), Vec(), 0, p, n, other, 0), -1);
  delete other;
}

TEST_F(GateTest, AMissedGateIsMarkedUntilItIsPassed) {
  RiderWorld w;
  w.Compile();
  Line(w, 4);
  w.StartServer();
  CRFExec* rider = w.AddRider(Vec(), 0, false);
  Pass(gates[0], rider);
  EXPECT_EQ(rider->nextNode, 1);
  EXPECT_FLOAT_EQ(rider->targetSpeed, 30.0f);
  // The rider still expects node 1, so passing node 2 does not advance it. Instead gate 1 gets the
  // marker and the rider's arrow points there.
  Pass(gates[2], rider);  // gate 1 missed
  EXPECT_EQ(rider->nextNode, 1);
  ASSERT_NE(Exec(gates[1])->marker, nullptr);
  const Vec at = Exec(gates[1])->marker->GetPosition();
  EXPECT_FLOAT_EQ(at.z, 10.0f);  // 10 above the ground under the gate
  EXPECT_FLOAT_EQ(at.y, 100.0f);
  ASSERT_NE(rider->arrowNode, nullptr);
  EXPECT_FLOAT_EQ(rider->arrowTarget.y, 100.0f);
  // The gate just passed again changes nothing.
  Pass(gates[0], rider);
  EXPECT_EQ(rider->nextNode, 1);
  Pass(gates[1], rider);
  EXPECT_EQ(rider->nextNode, 2);
  EXPECT_EQ(Exec(gates[1])->marker, nullptr);
  EXPECT_EQ(rider->arrowNode, nullptr);
  // The gate drops its marker pointer at once, but the object leaves the world only when the
  // server runs, so the count has to come after this update.
  w.server->Update(0.0f);  // the marker's removal is applied by the server
  EXPECT_EQ(Markers(w), 0);
}

TEST_F(GateTest, WithGuidanceEveryPassedGateMarksTheNext) {
  RiderWorld w;
  w.Compile();
  Line(w, 4);
  w.StartServer();
  // This has to be set before the rider is added, because the first gate is marked as part of
  // adding a player.
  gameSettings.SetSetting(kSettingGateGuidance, 1);
  CRFExec* rider = w.AddRider(Vec(), 0, false);
  ASSERT_NE(Exec(gates[0])->marker, nullptr);  // at the start
  ASSERT_NE(rider->arrowNode, nullptr);
  Pass(gates[0], rider);
  EXPECT_EQ(Exec(gates[0])->marker, nullptr);
  EXPECT_NE(Exec(gates[1])->marker, nullptr);
  EXPECT_NE(rider->arrowNode, nullptr);
  EXPECT_FLOAT_EQ(rider->arrowTarget.y, 100.0f);
  // Trials shows no guidance.
  gameSettings.SetSetting(kSettingEvent, kEventTrials);
  CRFExec* trials = w.AddRider(Vec(10, 0, 0), 0, false);
  EXPECT_EQ(trials->arrowNode, nullptr);
}

TEST_F(GateTest, LapsRestartTheSequenceAndTheLastOneFinishes) {
  RiderWorld w;
  w.Compile();
  Line(w, 3);
  w.StartServer();
  CRFExec* rider = w.AddRider(Vec(), 0, false);
  for (int lap = 1; lap <= 3; ++lap) {
    // Node 2 is the end gate: passing it raises the lap and sets the expected node back to 0. With
    // three laps set, only the third time round also sets kFinished.
    for (int k = 0; k < 3; ++k) Pass(gates[k], rider);
    EXPECT_EQ(rider->lap, lap);
    EXPECT_EQ(rider->nextNode, 0);
    EXPECT_EQ(rider->nextGate, nullptr);
    EXPECT_EQ((rider->flags & CRFExec::kFinished) != 0, lap == 3) << lap;
  }
  EXPECT_EQ(rider->place, 1);
  EXPECT_NE(rider->flags & CRFExec::kComputer, 0);  // the computer takes over
  EXPECT_EQ(nextPlace, 2);
  // A new gate does not restart the places; a new world does.
  GateSpec g;
  g.node = 9;
  w.AddGate(g);
  EXPECT_EQ(nextPlace, 2);
  ResetFinishingPlaces();
  EXPECT_EQ(nextPlace, 1);
}

TEST_F(GateTest, LapSettingIsHeldToTheTimedLaps) {
  RiderWorld w;
  CRFExec* rider = w.AddRider(Vec(), 0, false);
  // Written straight into the array so that 40 reaches AdvanceLap as it is. AdvanceLap must then
  // hold it to ten: nine calls return false, the tenth returns true, and a further call returns
  // false and leaves the lap at 10.
  gameSettings.settings[kSettingLaps] = 40;
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(rider->AdvanceLap());
  EXPECT_TRUE(rider->AdvanceLap());
  EXPECT_EQ(rider->lap, 10);
  EXPECT_FALSE(rider->AdvanceLap());
  EXPECT_EQ(rider->lap, 10);
  // With lap 10 the lap times are not written past their end.
  rider->flags |= CRFExec::kReleased;
  rider->Update(0.5f);
  for (float t : rider->lapTimes) EXPECT_EQ(t, 0.0f);
  rider->ResetRaceStats();
  // Zero laps count as one, so the first call after the reset already finishes.
  gameSettings.settings[kSettingLaps] = 0;
  EXPECT_TRUE(rider->AdvanceLap());
  EXPECT_EQ(rider->lap, 1);
}

TEST_F(GateTest, ForksKeepOrRedirectByTheDraw) {
  RiderWorld w;
  GateSpec g;
  g.node = 5;
  g.forkTo = 20;
  g.forkWeight = 50;
  Object3D* fork = w.AddGate(g);
  CRFExec* rider = w.AddRider(Vec(), 0, true);
  int kept = 0, forked = 0;
  for (unsigned seed = 1; seed < 400; ++seed) {
    RandomSeed(seed);
    // Works out the draw the gate is about to make: seeding again with the same number makes Pass
    // see the same value. This holds only while the fork's draw is the first one taken during Hit.
    const int p = RandomNext() * 100 / RANDOM_MAX;
    RandomSeed(seed);
    rider->nextNode = 5;
    rider->nextGate = fork;
    Pass(fork, rider);
    EXPECT_EQ(rider->nextGate, nullptr);
    // The weight is the share that stays, with the limit included: a draw of 50 keeps node 5 and
    // 51 sends the rider to 20. A kept rider stays on the fork's own number and does not move on
    // to 6.
    EXPECT_EQ(rider->nextNode, p <= 50 ? 5 : 20) << p;
    (rider->nextNode == 5 ? kept : forked)++;
  }
  // The check in the loop would also pass if every draw fell on one side. About half of the 399
  // draws should go each way, so 100 is a wide margin.
  EXPECT_GT(kept, 100);
  EXPECT_GT(forked, 100);
}

TEST_F(GateTest, ComputerRidersOfAGateRaceCountFromHundred) {
  RiderWorld w;
  gameSettings.SetSetting(kSettingEvent, kEventGateRace);
  gameSettings.SetSetting(kSettingLaps, 1);
  Line(w, 2);
  GateSpec a;
  a.node = 100;
  Object3D* g100 = w.AddGate(a);
  a.node = 101;
  a.isEnd = true;
  Object3D* g101 = w.AddGate(a);
  CRFExec* rider = w.AddRider(Vec(), 0, true);
  rider->nextNode = 100;
  // Gate 0 belongs to the player's sequence, so a computer rider expecting node 100 is not moved
  // by it.
  Pass(gates[0], rider);
  EXPECT_EQ(rider->nextNode, 100);
  Pass(g100, rider);
  EXPECT_EQ(rider->nextNode, 101);
  EXPECT_EQ(rider->nextGate, g101);
  Pass(g101, rider);
  EXPECT_NE(rider->flags & CRFExec::kFinished, 0);
  EXPECT_EQ(rider->place, 1);
}

TEST_F(GateTest, TheDownhillEndGateFinishesThePlayerAtOnce) {
  RiderWorld w;
  gameSettings.SetSetting(kSettingEvent, kEventDownhill);
  Line(w, 4);
  CRFExec* rider = w.AddRider(Vec(), 0, false);
  // Stands for two riders already home, so the player must take place 3. The player still expects
  // node 0 and has done none of the three laps set, yet the end gate finishes the run and leaves
  // nextNode at its own number.
  nextPlace = 3;
  Pass(gates[3], rider);
  EXPECT_NE(rider->flags & CRFExec::kFinished, 0);
  EXPECT_EQ(rider->place, 3);
  EXPECT_EQ(rider->nextNode, 3);
  EXPECT_EQ(nextPlace, 4);
  // Trials gates do not count for the player.
  gameSettings.SetSetting(kSettingEvent, kEventTrials);
  CRFExec* trials = w.AddRider(Vec(5, 0, 0), 0, false);
  Pass(gates[0], trials);
  EXPECT_EQ(trials->nextNode, 0);
}

TEST_F(GateTest, LaneOffsetsRunAlongTheGateAndAZeroWidthAimsAtItsOrigin) {
  RiderWorld w;
  GateSpec g;
  g.position = Vec(10, 20, 0);
  g.heading = 90.0f;
  g.node = 0;
  Object3D* gate = w.AddGate(g);
  CRFExec* rider = w.AddRider(Vec(), 0, true);
  // At heading 90 the gate's width runs along world y, so an offset of 6 moves the aim point from
  // (10, 20) to (10, 26).
  rider->laneOffset = 6;
  rider->AimAtGate(gate);
  EXPECT_NEAR(rider->nextGatePoint.x, 10.0f, 1e-4f);
  EXPECT_NEAR(rider->nextGatePoint.y, 26.0f, 1e-4f);
  // A zero x scale leaves the gate's width axis without length, and dividing by that length would
  // give a point that is not finite. The offset is dropped and the aim falls back to y = 20.
  gate->SetScale(Vec(0, 1, 1), 0);
  rider->AimAtGate(gate);
  EXPECT_TRUE(std::isfinite(rider->nextGatePoint.x));
  EXPECT_NEAR(rider->nextGatePoint.y, 20.0f, 1e-4f);
}

TEST_F(GateTest, FindGateByNodeTakesTheFirstInObjectOrder) {
  RiderWorld w;
  GateSpec g;
  g.node = 4;
  Object3D* first = w.AddGate(g);
  // A second gate with the same node number; the search must still return the one added first.
  w.AddGate(g);
  EXPECT_EQ(FindGateByNode(w.world, 4), first);
  EXPECT_EQ(FindGateByNode(w.world, 5), nullptr);
  EXPECT_EQ(FindGateByNode(nullptr, 4), nullptr);
}

TEST_F(GateTest, AMissingMarkerModelGivesAMarkerWithoutASubModel) {
  RiderWorld w(false);
  Line(w, 1);
  ShowMissedGateMarker(gates[0]);
  Object3D* marker = Exec(gates[0])->marker;
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->GetSubModel(), nullptr);
  ShowMissedGateMarker(gates[0]);
  EXPECT_EQ(Exec(gates[0])->marker, marker);  // once per gate
}

TEST(RaceStep, LongFramesAreHeldToATenthOfASecond) {
  EXPECT_FLOAT_EQ(RaceStepSeconds(1.0f / 60.0f), 1.0f / 60.0f);
  EXPECT_FLOAT_EQ(RaceStepSeconds(0.1f), 0.1f);
  EXPECT_FLOAT_EQ(RaceStepSeconds(2.5f), 0.1f);
  EXPECT_FLOAT_EQ(RaceStepSeconds(-1.0f), 0.0f);
  // NaN fails every ordered comparison, so a plain clamp could let it through; it has to come out
  // as 0 like a negative time.
  EXPECT_FLOAT_EQ(RaceStepSeconds(std::nanf("")), 0.0f);
  EXPECT_EQ(StepRace(nullptr, 0.1f), 0);
}

}  // namespace
