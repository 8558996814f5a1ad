// Tests of the computer control: holding the gate's speed with the catch-up rule, steering at
// the gate's lane point, braking for sharp turns, landing leans, riding position and tricks.
#include <gtest/gtest.h>

#include <cmath>

#include "core/random.h"
#include "game/race/gate_exec.h"
#include "game/rider/crf_exec.h"
#include "game/settings/game_settings.h"
#include "scene/object3d.h"
#include "tests/support/rider_world.h"

using rider_world::GateSpec;
using rider_world::RiderWorld;

namespace {

class ComputerRiderTest : public ::testing::Test {
protected:
  void SetUp() override {
    RandomSeed(11);
    gameSettings = GameSettings();
    gameSettings.SetSetting(kSettingEvent, kEventSingleTrack);
    gameSettings.SetSetting(kSettingGateGuidance, 0);
  }
  // A released computer rider on the ground at the origin heading +y, aiming at the point.
  CRFExec* Rider(RiderWorld& w, const Vec& aim) {
    CRFExec* rider = w.AddRider(Vec(), 0, true);
    rider->flags |= CRFExec::kReleased;
    GateSpec g;
    g.position = aim;
    g.node = 0;
    gate = w.AddGate(g);
    rider->nextGate = gate;
    rider->nextGatePoint = aim;
    return rider;
  }
  void SetSpeed(CRFExec* rider, float speed) { rider->velocity = Vec(0, speed, 0); }
  Object3D* gate = nullptr;
};

TEST_F(ComputerRiderTest, ALeaderHoldsTwoBelowTheGateSpeed) {
  RiderWorld w;
  w.Compile();
  CRFExec* rider = Rider(w, Vec(0, 200, 0));
  rider->place = 1;
  rider->targetSpeed = 35.0f;
  SetSpeed(rider, 32.0f);
  rider->ComputerRiderControl(1.0f / 60.0f);
  EXPECT_EQ(rider->pedal, 1);
  EXPECT_NE(rider->flags & CRFExec::kAnimating, 0);
  SetSpeed(rider, 34.0f);
  rider->ComputerRiderControl(1.0f / 60.0f);
  EXPECT_EQ(rider->pedal, -1);
  EXPECT_EQ(rider->flags & CRFExec::kAnimating, 0);
  EXPECT_EQ(rider->flags & CRFExec::kStanding, 0);
  EXPECT_FLOAT_EQ(rider->bike.power, 33.0f);
  EXPECT_FLOAT_EQ(rider->bike.brake, 0.5f);
}

TEST_F(ComputerRiderTest, RidersBehindCatchUpStanding) {
  RiderWorld w;
  w.Compile();
  CRFExec* rider = Rider(w, Vec(0, 200, 0));
  rider->place = 4;
  rider->targetSpeed = 35.0f;
  SetSpeed(rider, 54.0f);
  rider->ComputerRiderControl(1.0f / 60.0f);
  EXPECT_EQ(rider->pedal, 1);
  EXPECT_NE(rider->flags & CRFExec::kStanding, 0);
  EXPECT_FLOAT_EQ(rider->bike.power, 49.5f);
  EXPECT_FLOAT_EQ(rider->bike.brake, 1.0f);
  SetSpeed(rider, 56.0f);
  rider->ComputerRiderControl(1.0f / 60.0f);
  EXPECT_EQ(rider->pedal, -1);
}

TEST_F(ComputerRiderTest, SteeringAimsAtTheGate) {
  struct Case {
    Vec aim;
    int32_t steer;  // expected steerInput
  };
  const Case cases[] = {
      {Vec(5, 100, 0), 0},        // within 10 degrees: straight, steering centred
      {Vec(0, -100, 0), 15},      // behind: turn right steadily
      {Vec(-100, 90, 0), -45},    // 48 degrees left, clamped
      {Vec(50, 100, 0), 26},      // acos(0.894) = 26.6 degrees right
      {Vec(100, -20, 0), 45},     // behind but more to the side: clamped to 45
      {Vec(0, 0, 30), 0},         // straight above: no direction, no NaN
  };
  for (const Case& c : cases) {
    RiderWorld w;
    w.Compile();
    CRFExec* rider = Rider(w, c.aim);
    rider->steerAngle = 12.0f;
    SetSpeed(rider, 20.0f);
    rider->ComputerRiderControl(1.0f / 60.0f);
    EXPECT_EQ(rider->steerInput, c.steer) << c.aim.x << " " << c.aim.y;
    if (c.steer == 0) {
      EXPECT_EQ(rider->steerAngle, 0.0f);
    }
    EXPECT_EQ(rider->keySteer, 0);
    EXPECT_EQ(rider->lean, 0);
  }
}

TEST_F(ComputerRiderTest, SharpTurnsAtSpeedBrakeNearTheGate) {
  struct Case {
    Vec aim;
    int32_t pedal;
  };
  // 45 degrees off at 40 feet per second: brake within 150 feet, coast farther away.
  for (const Case& c : {Case{Vec(70.7f, 70.7f, 0), -1}, Case{Vec(150, 150, 0), 0}}) {
    RiderWorld w;
    w.Compile();
    CRFExec* rider = Rider(w, c.aim);
    rider->place = 1;
    rider->targetSpeed = 60.0f;
    SetSpeed(rider, 40.0f);
    rider->ComputerRiderControl(1.0f / 60.0f);
    EXPECT_EQ(rider->pedal, c.pedal) << c.aim.x;
  }
}

TEST_F(ComputerRiderTest, ARiderWithoutAGateLooksItUpAndAimsAlongItsLane) {
  RiderWorld w;
  w.Compile();
  GateSpec g;
  g.position = Vec(0, 80, 0);
  g.node = 3;
  Object3D* gate3 = w.AddGate(g);
  CRFExec* rider = w.AddRider(Vec(), 0, true);
  rider->nextNode = 3;
  rider->laneOffset = 9;
  rider->nextGate = nullptr;
  rider->ComputerRiderControl(1.0f / 60.0f);  // also before the release
  EXPECT_EQ(rider->nextGate, gate3);
  EXPECT_NEAR(rider->nextGatePoint.x, 9.0f, 1e-4f);
  EXPECT_NEAR(rider->nextGatePoint.y, 80.0f, 1e-4f);
  EXPECT_EQ(rider->pedal, 0);  // nothing more before the release
}

TEST_F(ComputerRiderTest, FallingRidersLeanToTheLandingSlope) {
  RiderWorld w;
  w.AddRamp(-20, 20, 10, 40, 10);
  w.Compile();
  CRFExec* rider = Rider(w, Vec(0, 200, 0));
  rider->owner->SetPosition(Vec(0, 25, 9));
  rider->ComputeWheelPoints(nullptr);
  rider->GroundContact(0.0f, nullptr);
  ASSERT_EQ(rider->contact, 0);
  rider->velocity = Vec(0, 20, -5);
  rider->ComputerRiderControl(1.0f / 60.0f);
  // The slope faces back towards the rider: its normal has y < 0.2 in the rider's space.
  EXPECT_EQ(rider->lean, -1);
  EXPECT_EQ(rider->pedal, 0);
}

TEST_F(ComputerRiderTest, TrialsRidersTrickWhenRising) {
  RiderWorld w;
  w.Compile();
  gameSettings.SetSetting(kSettingEvent, kEventTrials);
  int tricks = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    RandomSeed(seed);
    CRFExec* rider = Rider(w, Vec(0, 200, 0));
    rider->owner->SetPosition(Vec(0, 0, 30));
    rider->ComputeWheelPoints(nullptr);
    rider->GroundContact(0.0f, nullptr);
    rider->velocity = Vec(0, 20, 3);
    rider->ComputerRiderControl(1.0f / 60.0f);
    ASSERT_GE(rider->state, 1);
    ASSERT_LE(rider->state, 9);
    EXPECT_FLOAT_EQ(rider->velocity.z, 8.0f);
    ++tricks;
  }
  EXPECT_EQ(tricks, 40);
}

}  // namespace

namespace {

// A computer rider whose way to its gate is barred by a wall pushes against it; after ten
// seconds without getting nearer it is put back on the course 20 feet before the gate, facing
// through it, and rides on through the gate.
TEST_F(ComputerRiderTest, ARiderStuckAtAWallIsPutBackBeforeItsGate) {
  RiderWorld w;
  w.AddSolid(Vec(-30, 3, 0), Vec(30, 5, 20));
  w.Compile();
  CRFExec* rider = Rider(w, Vec(0, 60, 0));
  float nearestY = 0.0f;
  for (int i = 0; i < 9 * 60; ++i) {
    rider->Update(1.0f / 60.0f);
    nearestY = std::fmax(nearestY, rider->owner->GetPosition().y);
  }
  EXPECT_LT(nearestY, 3.0f);  // still at the wall
  EXPECT_EQ(rider->nextNode, 0);
  bool returned = false;
  for (int i = 0; i < 2 * 60 && !returned; ++i) {
    rider->Update(1.0f / 60.0f);
    returned = rider->owner->GetPosition().y > 30.0f;
  }
  ASSERT_TRUE(returned);
  const Vec at = rider->owner->GetPosition();
  EXPECT_NEAR(at.x, 0.0f, 0.5f);
  EXPECT_NEAR(at.y, 40.0f, 0.5f);
  EXPECT_NEAR(at.z, 0.0f, 0.2f);
  EXPECT_NEAR(rider->owner->GetAngles().z, 0.0f, 0.5f);
  for (int i = 0; i < 5 * 60 && rider->nextNode == 0; ++i) rider->Update(1.0f / 60.0f);
  EXPECT_EQ(rider->nextNode, 1);
}

// A rider that keeps coming nearer its gate, however slowly, is left where it is.
TEST_F(ComputerRiderTest, ARiderMakingHeadwayIsNotMoved) {
  RiderWorld w;
  w.Compile();
  CRFExec* rider = Rider(w, Vec(0, 400, 0));
  rider->targetSpeed = 4.0f;  // a crawl: about 2 feet a second
  Vec last = rider->owner->GetPosition();
  for (int i = 0; i < 30 * 60; ++i) {
    rider->Update(1.0f / 60.0f);
    const Vec at = rider->owner->GetPosition();
    ASSERT_LT(at.Distance(last), 1.0f) << "moved at frame " << i;
    last = at;
  }
  EXPECT_GT(last.y, 30.0f);
}

}  // namespace
