// Tests of crash debris: the fragments a crash throws, their flight, fall, bounce and roll,
// and their removal when the crash time is over.
#include "game/rider/wipeout_exec.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/random.h"
#include "game/rider/crf_exec.h"
#include "game/settings/game_settings.h"
#include "scene/engine_objects.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/object_node.h"
#include "tests/support/rider_world.h"

using rider_world::RiderWorld;

namespace {

constexpr float kStep = 1.0f / 60.0f;

class WipeoutTest : public ::testing::Test {
protected:
  void SetUp() override {
    RandomSeed(5);
    gameSettings = GameSettings();
    gameSettings.SetSetting(kSettingEvent, kEventSingleTrack);
  }
  // A debris object of the unit box model at the position.
  WipeoutExec* Debris(RiderWorld& w, const Vec& at, const Vec& velocity, float life) {
    Model3D* box = FindSubModel(w.world, -1, "gears");
    Object3D* object = CreateObject(w.world, nullptr);
    object->SetSubModel(w.world->GetSubModels()->IndexOf(box), 1);
    object->SetPosition(at);
    SetObjectBehaviour(object, "Wipeout");
    WipeoutExec* debris = WipeoutOf(object);
    debris->velocity = velocity;
    debris->life = life;
    AddObject(w.world, object);
    return debris;
  }
  int DebrisCount(RiderWorld& w) {
    int n = 0;
    for (int32_t i = 0; i < w.world->GetObjectCount(); ++i) {
      if (WipeoutOf(w.world->GetObject(i)) != nullptr) ++n;
    }
    return n;
  }
};

TEST_F(WipeoutTest, CreatorMakesCollidableFirstPassDebris) {
  WipeoutCreator creator;
  EXPECT_STREQ(creator.Name(), "Wipeout");
  RiderWorld w;
  WipeoutExec* debris = Debris(w, Vec(0, 0, 50), Vec(), 1.0f);
  ASSERT_NE(debris, nullptr);
  EXPECT_NE(debris->owner->flags & 0x4000, 0);
  EXPECT_NE(debris->owner->flags & SmartSolid::kOwnerFirstPass, 0);
}

TEST_F(WipeoutTest, FreeFlightFallsAndRollsSlowly) {
  RiderWorld w;
  WipeoutExec* debris = Debris(w, Vec(0, 0, 500), Vec(10, 0, 0), 5.0f);
  const Vec start = debris->owner->GetPosition();
  Vec c0;
  debris->owner->GetMatrix().TransformPoint(debris->centre, c0);
  EXPECT_EQ(debris->Update(0.1f), 0);
  const float vz = -31.653748f * 0.1f;
  EXPECT_FLOAT_EQ(debris->velocity.z, vz);
  EXPECT_FLOAT_EQ(debris->life, 4.9f);
  // The centre moved by the whole step; the rolling turned the fragment about the horizontal
  // axis across the motion by 0.3 of the motion's length, 2.22222 radians a foot.
  Vec c;
  debris->owner->GetMatrix().TransformPoint(debris->centre, c);
  EXPECT_NEAR(c.x - c0.x, 1.0f, 1e-4f);
  EXPECT_NEAR(c.z - c0.z, vz * 0.1f, 1e-4f);
  const float roll = std::sqrt(1.0f + vz * vz * 0.01f) * 0.3f * 2.22222f;
  const Vec x = debris->owner->GetMatrix().GetAxisX();
  EXPECT_NEAR(std::acos(x.x), roll, 1e-3f);
  EXPECT_NEAR(debris->owner->GetMatrix().GetAxisY().y, 1.0f, 1e-5f);
  (void)start;
}

TEST_F(WipeoutTest, FlatGroundStopsTheFall) {
  RiderWorld w;
  w.Compile();
  // Falling straight down onto the floor: no vertical velocity left and no move.
  WipeoutExec* debris = Debris(w, Vec(0, 0, 1.6f), Vec(0, 0, -20), 5.0f);
  const Vec before = debris->owner->GetPosition();
  debris->Update(kStep);
  EXPECT_NEAR(debris->velocity.z, 0.0f, 1e-4f);
  const Vec after = debris->owner->GetPosition();
  EXPECT_NEAR(after.x, before.x, 1e-4f);
  EXPECT_NEAR(after.z, before.z, 1e-4f);
  EXPECT_TRUE(std::isfinite(debris->owner->GetMatrix().m[0][0]));
}

TEST_F(WipeoutTest, ACrashThrowsDebrisThatComesToRestAndIsRemoved) {
  RiderWorld w;
  w.Compile();
  w.StartServer();
  CRFExec* rider = w.AddRider(Vec(), 0, false);
  rider->flags |= CRFExec::kReleased;
  rider->velocity = Vec(0, 12, 0);
  rider->StartCrash(kStateEndover, 8.0f, nullptr, Vec());
  ASSERT_EQ(rider->state, kStateEndover);
  int frames = 0;
  while (DebrisCount(w) == 0 && frames < 120) {
    w.server->Update(kStep);
    ++frames;
  }
  ASSERT_EQ(DebrisCount(w), 2);  // the body and the bike
  // The animation of 19 frames at 20 per second ran first: about 2 seconds of life are left.
  WipeoutExec* body = nullptr;
  for (int32_t i = 0; i < w.world->GetObjectCount(); ++i) {
    if (WipeoutExec* d = WipeoutOf(w.world->GetObject(i))) body = body != nullptr ? body : d;
  }
  ASSERT_NE(body, nullptr);
  EXPECT_NEAR(body->life, 11.0f - 3.0f - frames * kStep, 0.1f);
  EXPECT_FALSE(rider->owner->GetNode()->IsVisible());
  EXPECT_EQ(rider->owner->flags & CRFExec::kOwnerShown, 0);
  EXPECT_EQ(rider->velocity.x, 0.0f);
  Vec last = body->owner->GetPosition();
  float lastMove = 1e9f;
  while (DebrisCount(w) > 0 && frames < 1200) {
    w.server->Update(kStep);
    ++frames;
    if (DebrisCount(w) > 0 && WipeoutOf(body->owner) == body && body->life > 0.0f) {
      const Vec p = body->owner->GetPosition();
      ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
      lastMove = std::sqrt(p.DistanceSquared(last));
      last = p;
      EXPECT_GT(p.z, -1.5f);  // on the floor, not through it
    }
  }
  EXPECT_EQ(DebrisCount(w), 0);
  EXPECT_LT(lastMove, 0.05f);  // at rest before it went
  EXPECT_NEAR(rider->crashTimer, 3.0f, 2.0f * kStep);
  w.server->Update(kStep);
  w.server->Update(kStep);
  // The rider reappears for the last 3 seconds of the crash and rides on.
  EXPECT_TRUE(rider->owner->GetNode()->IsVisible());
  EXPECT_EQ(rider->owner->flags & CRFExec::kOwnerShown, CRFExec::kOwnerShown);
  while (rider->crashTimer > 0.0f && frames < 1800) {
    w.server->Update(kStep);
    ++frames;
  }
  EXPECT_EQ(rider->state, kStateRiding);
  rider->Command(Pedal, nullptr);
  for (int i = 0; i < 60; ++i) w.server->Update(kStep);
  EXPECT_GT(rider->velocity.Length(), 5.0f);
}

TEST_F(WipeoutTest, ABikeWithoutItsFrameModelThrowsOnlyTheBody) {
  RiderWorld w;
  w.Compile();
  w.StartServer();
  CRFExec* rider = w.AddRider(Vec(), 0, false);
  rider->flags |= CRFExec::kReleased;
  rider->frameNode->BindModel(-1, nullptr);
  rider->crashTimer = 5.0f;
  rider->SpawnWipeout();
  w.server->Update(0.0f);
  EXPECT_EQ(DebrisCount(w), 1);
}

}  // namespace
