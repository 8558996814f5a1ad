// Tests of the rider: look, commands, steering limits, landings, wall and attitude crashes,
// tricks and their scores, the riding poses, missing models and rest on flat ground.
#include "game/rider/crf_exec.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio_net/sound.h"
#include "core/random.h"
#include "game/race/gate_exec.h"
#include "game/rider/rider_tables.h"
#include "game/settings/game_settings.h"
#include "scene/engine_objects.h"
#include "scene/fac.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/object_node.h"
#include "tests/support/rider_world.h"

using rider_world::RiderWorld;

namespace {

// One frame at 60 frames a second, so the frame counts below read as time: 30 frames are half a
// second, 120 are two seconds.
constexpr float kStep = 1.0f / 60.0f;

bool Finite(const Vec& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The settings and the random generator are globals shared by the tests, while the world is built
// anew inside each test. SetUp therefore resets the globals, and the helpers take the world as a
// parameter.
class RiderTest : public ::testing::Test {
protected:
  void SetUp() override {
    RandomSeed(7);
    // The whole object is replaced first; done after the two SetSetting calls, this would wipe out
    // the event and the gate guidance they set.
    gameSettings = GameSettings();
    gameSettings.SetSetting(kSettingEvent, kEventSingleTrack);
    gameSettings.SetSetting(kSettingGateGuidance, 0);
  }
  // A rider on flat ground at the origin heading +y, released.
  CRFExec* FlatRider(RiderWorld& w, const Vec& at = Vec(0, 0, 0)) {
    // The last argument picks the kind of rider: false makes the player's, true a computer rider.
    // Without kReleased below, Update would leave the rider standing at its start.
    CRFExec* rider = w.AddRider(at, 0.0f, false);
    rider->flags |= CRFExec::kReleased;
    return rider;
  }
  void Run(CRFExec* rider, int frames) {
    for (int i = 0; i < frames; ++i) rider->Update(kStep);
  }
};

TEST_F(RiderTest, BikeTableRowsAndAnimationTables) {
  // No world or rider is made in this test, so it fills the tables itself before reading them.
  InitRiderTables();
  const float power[kBikeCount] = {33, 31, 30, 33, 35, 34, 33, 30};
  const float brake[kBikeCount] = {0.5f, 0.45f, 0.5f, 0.5f, 0.5f, 0.5f, 0.55f, 0.5f};
  const float rolling[kBikeCount] = {0.45f, 0.45f, 0.47f, 0.43f, 0.45f, 0.45f, 0.43f, 0.47f};
  for (int i = 0; i < kBikeCount; ++i) {
    EXPECT_FLOAT_EQ(riderTables.bikes[i].power, power[i]) << i;
    EXPECT_FLOAT_EQ(riderTables.bikes[i].brake, brake[i]) << i;
    EXPECT_FLOAT_EQ(riderTables.bikes[i].rollingResistance, rolling[i]) << i;
    EXPECT_FLOAT_EQ(riderTables.bikes[i].keySteerRate, 100.0f);
    EXPECT_FLOAT_EQ(riderTables.bikes[i].airDrag, 0.005f);
    EXPECT_FLOAT_EQ(riderTables.bikes[i].sideGrip, 0.7f);
  }
  // Indexed by trick state, so entry 0 is filler and the loop starts at 1. A crash during trick 2,
  // for example, becomes crash kind 14.
  const TrickState crash[9] = {0, 11, 14, 15, 13, 13, 12, 14, 15};
  for (int s = 1; s <= 8; ++s) EXPECT_EQ(riderTables.crashKindForState[s], crash[s]) << s;
  // The crash states map to themselves, so looking up a state that is already a crash gives the
  // same kind back.
  for (int s = 11; s <= 15; ++s) EXPECT_EQ(riderTables.crashKindForState[s], s);
  EXPECT_FLOAT_EQ(AnimationRateFor(6), 30.0f);
  EXPECT_FLOAT_EQ(AnimationRateFor(13), 40.0f);
  EXPECT_FLOAT_EQ(AnimationRateFor(0), 10.0f);
  EXPECT_STREQ(AnimationNameFor(12, 0), "f_c_fallbck");
  EXPECT_STREQ(AnimationNameFor(10, 1), "");
  EXPECT_STREQ(riderTables.debrisModel[12], "crash_slide16");
  EXPECT_STREQ(riderTables.debrisModel[13], "crash_tumble16");
  EXPECT_STREQ(RiderName(0), "Gladys");
  EXPECT_STREQ(RiderName(11), "Stymie");
  // Twelve names take the indices 0 to 11; the first index past them gives null rather than a read
  // beyond the table.
  EXPECT_EQ(RiderName(12), nullptr);
}

TEST_F(RiderTest, PlayerLookComesFromTheSettings) {
  RiderWorld w;
  gameSettings.SetSetting(kSettingBike, 4);
  // Settings from 6 up are the male looks: 8 - 6 = 2 gives the voice, and the skin names count
  // from one, hence mskin3. Both settings must be in place before AddRider, which chooses the
  // look.
  gameSettings.SetSetting(kSettingRider, 8);
  CRFExec* rider = w.AddRider(Vec(), 0, false);
  ASSERT_NE(rider, nullptr);
  EXPECT_EQ(rider->bikeIndex, 4);
  EXPECT_FLOAT_EQ(rider->bike.power, 35.0f);
  EXPECT_EQ(rider->isMale, 1);
  EXPECT_EQ(rider->voice, 2);
  EXPECT_STREQ(rider->skinName, "mskin3");
  EXPECT_STREQ(rider->displayName, "You");
  EXPECT_STREQ(rider->idleAnimation, "m_a_pedalsit");
  EXPECT_EQ(rider->poseIndex, -1);
  // The standing flag is masked out, so the check accepts a rider that starts either sitting or
  // standing.
  EXPECT_EQ(rider->flags & ~CRFExec::kStanding, CRFExec::kInitialFlags);
  // Settings out of range are held to the tables.
  gameSettings.settings[kSettingBike] = 99;
  // The array is written directly, so the bad values reach ChooseRiderLook whatever SetSetting
  // does with them. The bike 99 is held to the last row, 7, and the rider -5 to 0, the first
  // female skin.
  gameSettings.settings[kSettingRider] = -5;
  rider->ChooseRiderLook();
  EXPECT_EQ(rider->bikeIndex, 7);
  EXPECT_STREQ(rider->skinName, "fskin1");
}

TEST_F(RiderTest, ComputerRidersNeverWearThePlayersSkin) {
  RiderWorld w(false);
  // These are the first and last looks of the female six (0 and 5) and of the male six (6 and 11),
  // where a slip in the split by 6 would show.
  for (int setting : {0, 5, 6, 11}) {
    gameSettings.SetSetting(kSettingRider, setting);
    CRFExec* rider = w.AddRider(Vec(), 0, true);
    ASSERT_NE(rider, nullptr);
    const int playerMale = setting >= 6 ? 1 : 0;
    const int playerSkin = setting % 6 + 1;
    // The look is drawn at random, so one draw proves little. Were the twelve looks equally
    // likely, a forbidden one would turn up about 33 times in 400 draws.
    for (int i = 0; i < 400; ++i) {
      rider->ChooseRiderLook();
      ASSERT_GE(rider->voice, 1);
      ASSERT_LE(rider->voice, 6);
      ASSERT_LE(rider->bikeIndex, 7);
      EXPECT_FALSE(rider->isMale == playerMale && rider->voice == playerSkin) << setting;
      // Names lie in two blocks of six, females first, and voices count from one: a male with
      // voice 3 has the name at 1 * 6 + 3 - 1 = 8.
      EXPECT_STREQ(rider->displayName, RiderName(rider->isMale * 6 + rider->voice - 1));
    }
  }
}

TEST_F(RiderTest, RiderNodesAreBuiltOnceAndBound) {
  RiderWorld w;
  CRFExec* rider = w.AddRider(Vec(), 0, false);
  ASSERT_NE(rider->frameNode, nullptr);
  ASSERT_NE(rider->forkNode, nullptr);
  ASSERT_NE(rider->frontWheelNode, nullptr);
  ASSERT_NE(rider->rearWheelNode, nullptr);
  EXPECT_EQ(GetNodeModel(rider->frameNode), FindSubModel(w.world, -1, rider->bike.frameModel));
  EXPECT_EQ(GetNodeModel(rider->rearWheelNode), FindSubModel(w.world, -1, "wheel"));
  Vec at;
  GetNodePosition(rider->frontWheelNode, at);
  EXPECT_FLOAT_EQ(at.y, 0.9f);
  EXPECT_FLOAT_EQ(at.z, 1.0833f);
  ObjectNode* frame = rider->frameNode;
  // A second Reset must reuse the nodes built when the rider was added. The same pointer
  // afterwards shows that no second frame was made in its place.
  rider->Reset();
  EXPECT_EQ(rider->frameNode, frame);
  EXPECT_EQ(rider->owner->GetSubModel(), FindSubModel(w.world, -1, rider->idleAnimation));
}

TEST_F(RiderTest, BeforeTheReleasePedalAnimatesButTheRiderStays) {
  RiderWorld w;
  w.Compile();
  CRFExec* rider = w.AddRider(Vec(), 0, false);
  const Vec start = rider->owner->GetPosition();
  rider->Command(Pedal, nullptr);
  EXPECT_EQ(rider->pedal, 1);
  EXPECT_NE(rider->flags & CRFExec::kAnimating, 0);
  rider->Command(Brake, nullptr);
  EXPECT_EQ(rider->pedal, 1);  // ignored before the release
  Run(rider, 30);
  // Compared exactly, without a tolerance: before the release the rider is not moved at all, even
  // with the pedal down for half a second.
  EXPECT_EQ(rider->owner->GetPosition().y, start.y);
  rider->Command(StopPedal, nullptr);
  EXPECT_EQ(rider->pedal, 0);
  EXPECT_EQ(rider->flags & CRFExec::kAnimating, 0);
}

TEST_F(RiderTest, BrakeReleaseResumesAHeldPedal) {
  RiderWorld w;
  w.Compile();
  CRFExec* rider = FlatRider(w);
  rider->Command(Pedal, nullptr);
  rider->Command(Brake, nullptr);
  EXPECT_EQ(rider->pedal, -1);
  // The pedal was not let go while braking, and kPedalHeld remembers that, so releasing the brake
  // goes from -1 straight back to 1 without a new Pedal command.
  rider->Command(ReleaseBrake, nullptr);
  EXPECT_EQ(rider->pedal, 1);
  EXPECT_NE(rider->flags & CRFExec::kPedalHeld, 0);
  // StopPedal ends the hold, so the same brake and release now finish at 0 instead of 1.
  rider->Command(StopPedal, nullptr);
  rider->Command(Brake, nullptr);
  rider->Command(ReleaseBrake, nullptr);
  EXPECT_EQ(rider->pedal, 0);
}

TEST_F(RiderTest, CommandsWithBadDataAreIgnored) {
  RiderWorld w;
  w.Compile();
  CRFExec* rider = FlatRider(w);
  // SteerTo reads its value through the data pointer, so null has to be caught before the read;
  // the steering keeps its old value.
  rider->Command(SteerTo, nullptr);
  EXPECT_EQ(rider->steerInput, 0);
  int32_t value = 12;
  rider->Command(SteerTo, &value);
  EXPECT_EQ(rider->steerInput, 12);
  EXPECT_EQ(rider->keySteer, 0);
  rider->Command(Trick, nullptr);
  // The trick states run from 1 to 9, so 0 and 10 are the nearest wrong values on either side. A
  // refused trick leaves the rider in the riding state.
  for (int32_t bad : {0, 10, -3, 25}) {
    rider->Command(Trick, &bad);
    EXPECT_EQ(rider->state, kStateRiding) << bad;
  }
  rider->Command(Stand, nullptr);
  // Standing doubles the table's power, 33 becoming 66, and sitting takes it back to the table's
  // value. Both are checked against the table row, so a factor that piled up would be noticed.
  EXPECT_FLOAT_EQ(rider->bike.power, 2.0f * riderTables.bikes[rider->bikeIndex].power);
  rider->Command(Sit, nullptr);
  EXPECT_FLOAT_EQ(rider->bike.power, riderTables.bikes[rider->bikeIndex].power);
}

TEST_F(RiderTest, BunnyHopNeedsTheRearWheelDown) {
  RiderWorld w;
  w.Compile();
  CRFExec* rider = FlatRider(w, Vec(0, 0, 30));
  EXPECT_EQ(rider->contact & CRFExec::kRearContact, 0);
  rider->Command(BunnyHop, nullptr);
  EXPECT_EQ(rider->state, kStateRiding);
  CRFExec* grounded = FlatRider(w, Vec(20, 0, 0));
  ASSERT_NE(grounded->contact & CRFExec::kRearContact, 0);
  grounded->Command(BunnyHop, nullptr);
  EXPECT_EQ(grounded->state, kStateBunnyHop);
  // The hop's push comes when its first pass ends with a wheel down.
  for (int i = 0; i < 120 && grounded->state == kStateBunnyHop; ++i) grounded->Update(kStep);
  // The loop above gives up after 120 frames, so a hop that never ends its first pass fails here
  // instead of hanging the test.
  EXPECT_EQ(grounded->state, kStateHopAirborne);
  EXPECT_GT(grounded->velocity.z, 10.0f);
}

TEST_F(RiderTest, AtRestTheRiderStaysPut) {
  RiderWorld w;
  w.Compile();
  CRFExec* rider = FlatRider(w);
  const Vec start = rider->owner->GetPosition();
  // Both wheels must be down from the start; otherwise the four seconds below would measure a fall
  // and a landing, not rest.
  ASSERT_EQ(rider->contact, CRFExec::kBothContact);
  Run(rider, 240);
  const Vec end = rider->owner->GetPosition();
  EXPECT_NEAR(end.x, start.x, 0.02f);
  EXPECT_NEAR(end.y, start.y, 0.02f);
  EXPECT_NEAR(end.z, start.z, 0.05f);
  EXPECT_EQ(rider->state, kStateRiding);
  // Position is held to a few hundredths of a foot, but the vertical velocity may be up to 6: a
  // rider at rest need not have a velocity of exactly zero.
  EXPECT_LT(std::fabs(rider->velocity.z), 6.0f);
}

// Key steering held at a fixed ground speed reaches the speed's steering limit.
TEST_F(RiderTest, SteeringLimitFollowsTheSpeed) {
  struct Case {
    float speed, limit;
  };
  // The faster the rider goes, the less it may steer: 45 degrees at 10 feet per second, 30 at 30
  // and 25 at 40.
  for (const Case& c : {Case{30.0f, 30.0f}, Case{40.0f, 25.0f}, Case{10.0f, 45.0f}}) {
    RiderWorld w;
    w.Compile();
    CRFExec* rider = FlatRider(w);
    // Without grip and damping the speed stays what the test sets.
    rider->bike.sideGrip = 0.0f;
    rider->bike.rollingResistance = 0.0f;
    rider->Command(SteerRight, nullptr);
    // Half a second must be enough to reach the widest limit, 45 degrees, which takes at least 90
    // degrees a second; the tables give a keySteerRate of 100.
    for (int i = 0; i < 30; ++i) {
      const Vec y = rider->owner->GetMatrix().GetAxisY();
      // Steering turns the rider, so the velocity is laid along the current heading again before
      // each step. A velocity set once would soon point sideways to the bike.
      rider->velocity = Vec(y.x * c.speed, y.y * c.speed, 0.0f);
      rider->RiderPhysicsStep(kStep);
    }
    EXPECT_NEAR(rider->steerAngle, c.limit, 0.05f) << c.speed;
    // Released keys let the steering decay by 0.7 a frame.
    rider->Command(ReleaseSteerRight, nullptr);
    // Read after the key is released but before the step, so that exactly one frame of decay is
    // measured: 30 degrees become 21.
    const float before = rider->steerAngle;
    rider->velocity = Vec();
    rider->RiderPhysicsStep(kStep);
    EXPECT_NEAR(rider->steerAngle, before * 0.7f, 1e-3f);
  }
}

TEST_F(RiderTest, PedallingMovesAlongTheHeadingAndSteeringTurns) {
  RiderWorld w;
  w.Compile();
  CRFExec* rider = FlatRider(w);
  rider->Command(Pedal, nullptr);
  Run(rider, 120);
  const Vec p = rider->owner->GetPosition();
  EXPECT_GT(p.y, 20.0f);
  EXPECT_NEAR(p.x, 0.0f, 0.5f);
  EXPECT_NEAR(p.z, 0.0f, 0.1f);
  rider->Command(SteerRight, nullptr);
  Run(rider, 30);
  rider->Command(ReleaseSteerRight, nullptr);
  Run(rider, 30);
  // Heading decreases to the right.
  EXPECT_LT(rider->owner->GetAngles().z, -5.0f);
  EXPECT_TRUE(Finite(rider->owner->GetPosition()));
}

// Dropped level from a height: the impact speed crashes (nut smash) only above 64.4 ft/s.
TEST_F(RiderTest, HardLandingsCrashAndSoftOnesDoNot) {
  struct Case {
    float height;
    bool crashes;
  };
  // With gravity at 32.2 feet per second squared, a fall of h feet ends at the root of 64.4 * h:
  // about 76 ft/s from 90 feet, 36 from 20 and 11 from 2. The 64.4 ft/s limit corresponds to a
  // fall of 64.4 feet.
  for (const Case& c : {Case{90.0f, true}, Case{20.0f, false}, Case{2.0f, false}}) {
    RiderWorld w;
    w.Compile();
    CRFExec* rider = FlatRider(w, Vec(0, 0, c.height));
    ASSERT_EQ(rider->contact, 0);
    bool crashed = false;
    for (int i = 0; i < 400 && rider->contact != CRFExec::kBothContact; ++i) {
      rider->Update(kStep);
      if (rider->crashTimer > 0.0f) crashed = true;
    }
    // The extra frames let a crash that follows the wheel contact show in the state before it is
    // checked.
    Run(rider, 2);
    EXPECT_EQ(crashed, c.crashes) << c.height;
    if (c.crashes) {
      EXPECT_EQ(rider->state, kStateNutSmash);
      // A crash sets the timer to 5 seconds and two frames take off about 0.03, so a value above
      // 4.9 means that the crash began at this landing.
      EXPECT_GT(rider->crashTimer, 4.9f);
    } else {
      EXPECT_EQ(rider->state, kStateRiding) << c.height;
    }
    EXPECT_NEAR(rider->owner->GetPosition().z, 0.0f, 0.1f) << c.height;
  }
}

TEST_F(RiderTest, HeadOnIntoAWallCrashesAboveTwentyFeetPerSecond) {
  struct Case {
    float speed;
    bool crashes;
  };
  for (const Case& c : {Case{28.0f, true}, Case{12.0f, false}}) {
    RiderWorld w;
    w.AddSolid(Vec(-20, 10, 0), Vec(20, 14, 20));
    w.Compile();
    CRFExec* rider = FlatRider(w);
    rider->velocity = Vec(0, c.speed, 0);
    bool crashed = false;
    for (int i = 0; i < 120; ++i) {
      // Hold the speed until the wall is met.
      if (rider->state == kStateRiding && rider->owner->GetPosition().y < 6.0f) {
        // The speed is renewed only while riding and short of y = 6, four feet before the wall.
        // Beyond that the collision alone decides the velocity, and a crashed rider is not driven
        // on.
        rider->velocity.y = c.speed;
      }
      rider->Update(kStep);
      if (rider->state == kStateEndover) crashed = true;
    }
    EXPECT_EQ(crashed, c.crashes) << c.speed;
    EXPECT_LT(rider->owner->GetPosition().y, 10.0f) << c.speed;  // never through the wall
    EXPECT_TRUE(Finite(rider->owner->GetPosition()));
  }
}

// A placed object made of faces (as the scenery's trees and boulders are): a wall in the plane
// x = 0 facing +x, 100 feet long and 40 high, and a roof over it whose width makes the object's
// box reach past the wall to x = 3.
Object3D* AddFacedWall(RiderWorld& w) {
  Model3D* wall = new Model3D(Model3D::kConstructed, w.world);
  for (const Vec& v : {Vec(0, -50, 0), Vec(0, 50, 0), Vec(0, 50, 40), Vec(0, -50, 40),
                       Vec(-2, -50, 40), Vec(3, -50, 40), Vec(3, 50, 40), Vec(-2, 50, 40)}) {
    wall->InsertVertex(v, -1);
  }
  for (const std::vector<int32_t>& corners : {std::vector<int32_t>{0, 1, 2, 3},
                                              std::vector<int32_t>{4, 5, 6, 7}}) {
    // The face refers to the model's shared vertex list and its corners are indices into it: 0 to
    // 3 are the wall, 4 to 7 the roof.
    Fac* face = new Fac(&wall->vertices, 0, 0);
    for (int32_t k : corners) face->vertexIndices.Append(k);
    // The plane comes from the corners, so they must be appended first. Their order decides the
    // side it faces: along +y and then +z gives a normal towards +x.
    face->ComputePlane();
    wall->faces.Append(face);
  }
  wall->ComputeBounds(0);
  // The object below refers to its model by index in the world's list, so the model must be
  // inserted, with its bounds computed, before IndexOf can find it.
  w.world->InsertSubModel(wall, -1);
  Object3D* object = new Object3D(w.world, Object3D::kCollidable, nullptr,
                                  w.world->GetSubModels()->IndexOf(wall), Vec(), Vec(), Vec(1, 1, 1));
  w.world->InsertObject(object, -1);
  object->UpdateBounds();
  return object;
}

// A rider falling past a wall that one of its probes touches slides down along it: touching is
// not a way into the wall, and the rider is never left hanging on it.
TEST_F(RiderTest, ARiderTouchingAWallFallsAlongIt) {
  RiderWorld w;
  w.Compile();
  // The wall is a placed object, so it is added after Compile, whereas the boxes made with
  // AddSolid go in before it.
  Object3D* wall = AddFacedWall(w);
  ASSERT_GT(wall->GetSubModel()->GetFace(0)->normal.x, 0.99f);
  // The left probe lies 1 foot to the side of the frame: half a thousandth off the wall.
  CRFExec* rider = FlatRider(w, Vec(1.0005f, 0, 20));
  rider->velocity = Vec(0, 0, -10.0f);
  Run(rider, 30);
  const Vec at = rider->owner->GetPosition();
  // A free fall from 20 feet, starting at 10 ft/s downwards, reaches about 11 feet in half a
  // second. Below 16 allows for some slowing at the wall, but not for a rider hanging on it.
  EXPECT_LT(at.z, 16.0f);
  EXPECT_GT(at.x, 0.9f);  // never into the wall
  // Free fall would give about 26 ft/s by now; a much higher speed would mean that the contact had
  // flung the rider away.
  EXPECT_LT(rider->velocity.Length(), 40.0f);
  EXPECT_TRUE(Finite(at));
}

TEST_F(RiderTest, PitchBeyondFiftyDegreesCrashesBackwards) {
  for (int command : {LeanBack, LeanForward}) {
    RiderWorld w;
    w.Compile();
    // High enough that the ground plays no part: the 200 frames of the loop are 3.3 seconds, a
    // fall of about 179 feet.
    CRFExec* rider = FlatRider(w, Vec(0, 0, 200));
    rider->Command(command, nullptr);
    for (int i = 0; i < 200 && rider->crashTimer == 0.0f; ++i) rider->Update(kStep);
    EXPECT_EQ(rider->state, kStateFallBack) << command;
    EXPECT_NE(rider->flags & CRFExec::kAttitudeCrash, 0);
    rider->Update(kStep);
    // One more step after the crash holds the pitch at the limit. Leaning back and leaning forward
    // give opposite signs, hence the absolute value.
    EXPECT_NEAR(std::fabs(rider->owner->GetAngles().x), 50.0f, 0.01f);
  }
}

TEST_F(RiderTest, RollBeyondFortyDegreesCrashesSideways) {
  struct Case {
    float roll;
    TrickState kind;
  };
  for (const Case& c : {Case{45.0f, kStatePancakeLeft}, Case{-45.0f, kStatePancakeRight}}) {
    RiderWorld w;
    w.Compile();
    CRFExec* rider = FlatRider(w, Vec(0, 0, 200));
    rider->owner->SetAngles(Vec(0, c.roll, 0), 0);
    rider->Update(kStep);  // at rest: no attitude written yet
    rider->Update(kStep);
    EXPECT_EQ(rider->state, c.kind);
    // The roll is brought back from 45 to the limit of 40 and keeps its sign, which also decides
    // the side of the crash: positive falls left, negative right.
    EXPECT_FLOAT_EQ(rider->owner->GetAngles().y, c.roll > 0 ? 40.0f : -40.0f);
  }
}

TEST_F(RiderTest, ATrickIsBankedOnATwoWheelLanding) {
  RiderWorld w;
  w.Compile();
  CRFExec* rider = FlatRider(w, Vec(0, 0, 8));
  // Thrown up at 16 ft/s from 8 feet, the rider is in the air for about 1.4 seconds, long enough
  // for the one-second trick to end before the wheels touch.
  rider->velocity = Vec(0, 0, 16);
  int32_t trick = 2;
  rider->Command(Trick, &trick);
  ASSERT_EQ(rider->state, 2);
  bool pending = false;
  for (int i = 0; i < 300 && !(pending && rider->contact == CRFExec::kBothContact); ++i) {
    rider->Update(kStep);
    // Banking sets pendingPoints back to 0, so the flag remembers that points were once waiting.
    // Without it the loop could not tell a finished landing from a trick that earned nothing.
    if (rider->pendingPoints > 0) pending = true;
    if (rider->contact != CRFExec::kBothContact) {
      ASSERT_EQ(rider->score, 0);  // not banked while a wheel is in the air
    }
  }
  ASSERT_TRUE(pending);
  // 20 frames at 20 per second: one second of trick, 500 to 650 points.
  EXPECT_GE(rider->score, 500);
  EXPECT_LE(rider->score, 650);
  EXPECT_EQ(rider->pendingPoints, 0);
  EXPECT_EQ(rider->state, kStateRiding);
  EXPECT_EQ(rider->crashTimer, 0.0f);
}

TEST_F(RiderTest, PointsStayPendingWithOneWheelDown) {
  RiderWorld w;
  w.AddSolid(Vec(-20, -20, 0), Vec(20, 0.5f, 5));  // a ledge: the front wheel hangs over its edge
  w.Compile();
  CRFExec* rider = FlatRider(w, Vec(0, 0, 5));
  // The ledge ends at y = 0.5 and the front wheel sits 0.9 feet ahead of the origin, so the rear
  // wheel alone has ground under it.
  ASSERT_EQ(rider->contact, CRFExec::kRearContact);
  rider->pendingPoints = 400;
  Run(rider, 4);
  EXPECT_EQ(rider->contact, CRFExec::kRearContact);
  EXPECT_EQ(rider->score, 0);
  EXPECT_EQ(rider->pendingPoints, 400);
  EXPECT_LT(rider->frontFallSpeed, 0.0f);  // the hanging wheel falls on its own
  rider->StartCrash(kStateEndover, 2.0f, nullptr, Vec());
  EXPECT_EQ(rider->pendingPoints, 0);
}

TEST_F(RiderTest, ACrashLosesPendingPointsAndASecondCrashOnlyClearsThem) {
  RiderWorld w;
  w.Compile();
  CRFExec* rider = FlatRider(w);
  rider->pendingPoints = 300;
  rider->StartCrash(kStateEndover, 2.0f, nullptr, Vec());
  EXPECT_EQ(rider->pendingPoints, 0);
  EXPECT_FLOAT_EQ(rider->crashTimer, 5.0f);
  rider->pendingPoints = 100;
  // A crash during a crash takes the points but keeps the first kind, so the state stays
  // kStateEndover.
  rider->StartCrash(kStatePancakeLeft, 2.0f, nullptr, Vec());
  EXPECT_EQ(rider->pendingPoints, 0);
  EXPECT_EQ(rider->state, kStateEndover);
  EXPECT_FLOAT_EQ(rider->crashTimer, 5.0f);
}

TEST_F(RiderTest, RidingPosesFollowTheSteeringWithADeadZone) {
  RiderWorld w;
  w.Compile();
  CRFExec* rider = FlatRider(w);
  struct Case {
    float angle;
    int32_t pose;
    float visual;
  };
  // The visuals fit a dead zone of 5 degrees with the remaining 40 stretched over 45 and the sign
  // reversed: 20 gives (20 - 5) * 45 / 40 = 16.875, shown as -16.875. An angle of 4 stays in the
  // zone and keeps the middle pose, 4.
  for (const Case& c : {Case{4.0f, 4, 0.0f}, Case{20.0f, 5, -16.875f}, Case{-45.0f, 1, 45.0f},
                        Case{45.0f, 7, -45.0f}, Case{-20.0f, 2, 16.875f}}) {
    rider->SetRiderPose(c.angle);
    EXPECT_EQ(rider->poseIndex, c.pose) << c.angle;
    EXPECT_FLOAT_EQ(rider->steerVisual, c.visual) << c.angle;
    Vec fork;
    GetNodeRotation(rider->forkNode, fork);
    EXPECT_FLOAT_EQ(fork.z, kForkAngles[c.pose - 1]) << c.angle;
    // The key frame lands within the pose's frames.
    const float k = rider->owner->GetKeyFramePosition();
    // Each pose has 12 key frames and poses count from one, so pose 5 must lie between 48 and 61,
    // the upper bound leaving one frame to spare.
    EXPECT_GE(k, 12.0f * (c.pose - 1)) << c.angle;
    EXPECT_LE(k, 12.0f * c.pose + 1.0f) << c.angle;
  }
  rider->Command(Stand, nullptr);
  rider->SetRiderPose(0.0f);
  EXPECT_STREQ(rider->idleAnimation, kFemaleStandAnimation);
}

TEST_F(RiderTest, MissingModelsNeverLeaveTheRiderStuck) {
  RiderWorld w(false);
  w.Compile();
  CRFExec* rider = FlatRider(w);
  int32_t trick = 4;
  rider->Command(Trick, &trick);
  EXPECT_EQ(rider->state, kStateRiding);  // no model: no trick
  // Unlike a trick, a crash starts even without a model. With no animation to end it, the timer
  // alone must bring the rider back to riding.
  rider->StartCrash(kStateEndover, 2.0f, nullptr, Vec());
  EXPECT_EQ(rider->state, kStateEndover);
  EXPECT_EQ(rider->flags & CRFExec::kAnimating, 0);
  // Five seconds is the length of the crash timer; two more frames cover the rounding of 300
  // subtractions of 1/60.
  Run(rider, 5 * 60 + 2);
  EXPECT_EQ(rider->crashTimer, 0.0f);
  EXPECT_EQ(rider->state, kStateRiding);
  rider->Command(Pedal, nullptr);
  EXPECT_EQ(rider->pedal, 1);
}

TEST_F(RiderTest, DegenerateStepsLeaveNoNaN) {
  RiderWorld w;
  w.AddSolid(Vec(-20, 1.5f, 0), Vec(20, 4, 10));  // a wall the front probes touch
  w.Compile();
  CRFExec* rider = FlatRider(w);
  // Wheel points that coincide give no direction to trail along.
  rider->frontPoint = rider->rearPoint;
  rider->velocity = Vec(0, 5, 0);
  rider->RiderPhysicsStep(kStep);
  // A zero move into the wall: the sweep has nothing to divide by.
  const Vec p = rider->owner->GetPosition();
  Vec target = p;
  // The sweep can rewrite its target, so a copy is passed and checked below. Start and target are
  // equal here, which makes the length of the move zero.
  rider->SweepMove(p, target, 0.0f);
  // Zero time steps, as the reset runs them.
  rider->RiderPhysicsStep(0.0f);
  Run(rider, 30);
  EXPECT_TRUE(Finite(rider->owner->GetPosition()));
  EXPECT_TRUE(Finite(rider->owner->GetAngles()));
  EXPECT_TRUE(Finite(rider->velocity));
  EXPECT_TRUE(Finite(target));
  EXPECT_LT(rider->owner->GetPosition().y, 1.5f);
}

TEST_F(RiderTest, RidersTouchingCrashTogetherRarely) {
  RiderWorld w;
  w.Compile();
  CRFExec* a = FlatRider(w);
  CRFExec* b = FlatRider(w, Vec(10, 0, 0));
  Vec p, n;
  int crashes = 0, blocks = 0;
  for (int i = 0; i < 2000; ++i) {
    if (b->Hit(Vec(), Vec(), 0, p, n, a->owner, 2) == RayIntersectsData::kTouchBlock) ++blocks;
    // No Update runs in this test, so the timer does not count down: once b has crashed this
    // branch is closed, and crashes stops at 1.
    if (b->crashTimer == 0.0f) {
      // The call returns 0 even when it sets off the crash, so the crash has to be read from the
      // timers, and it must have struck both riders.
      EXPECT_EQ(b->Hit(Vec(), Vec(), 0, p, n, a->owner, 0), 0);
      if (b->crashTimer > 0.0f) {
        ++crashes;
        EXPECT_GT(a->crashTimer, 0.0f);
      }
    }
  }
  EXPECT_GT(blocks, 2);
  // Between 3 and 59 blocks in 2000 calls keeps the chance low but above zero. SetUp seeds the
  // generator, so the count is the same on each run.
  EXPECT_LT(blocks, 60);
  EXPECT_GE(crashes, 1);
}

// A sound that counts how often it is played and keeps its volume.
class CountingSound : public Sound {
public:
  explicit CountingSound(const char* soundName) { name.Assign(soundName); }
  int Play() override {
    ++plays;
    // The base class is not called, so nothing is really played. The flag makes the sound look as
    // if it were running, and the wind test relies on a running loop not being started again.
    flags |= kPlaying;
    return 0;
  }
  int SetVolume(float v) override {
    volume = v;
    return 0;
  }
  int plays = 0;
};

CountingSound* AddSound(RiderWorld& w, const char* name) {
  CountingSound* sound = new CountingSound(name);
  w.world->InsertSound(sound, -1);
  return sound;
}

TEST_F(RiderTest, LandingsAndSpeedSoundAsTheyShould) {
  struct Case {
    float height;
    const char* sound;
  };
  // A drop of 10 feet lands at about 25 ft/s (a hard landing), one of 1.5 feet at about 9.8.
  for (const Case& c : {Case{10.0f, "landBunnyHop"}, Case{1.5f, "chainslap"}}) {
    RiderWorld w;
    w.Compile();
    // Both landing sounds are present in both cases, so the wrong one playing, or the two
    // together, is caught as well as silence.
    CountingSound* hard = AddSound(w, "landBunnyHop");
    CountingSound* soft = AddSound(w, "chainslap");
    CountingSound* wind = AddSound(w, "WindLoop");
    CRFExec* rider = FlatRider(w, Vec(0, 0, c.height));
    for (int i = 0; i < 120 && rider->contact != CRFExec::kBothContact; ++i) rider->Update(kStep);
    // The wheels settle first; the next step's probes meet the ground with the fall's speed.
    Run(rider, 3);
    EXPECT_EQ(hard->plays, std::string(c.sound) == "landBunnyHop" ? 1 : 0) << c.height;
    EXPECT_EQ(soft->plays, std::string(c.sound) == "chainslap" ? 1 : 0) << c.height;
    // The wind loops at 0.8 + |velocity| / 150 of the effects volume.
    EXPECT_EQ(wind->plays, 1);
    EXPECT_TRUE(wind->IsLooping());
    rider->velocity = Vec(0, 30, 0);
    rider->RiderPhysicsStep(kStep);
    // The velocity is read after the step, since the step may change it. At 30 ft/s the volume is
    // 0.8 + 30 / 150 = 1.0 times the effects gain.
    EXPECT_NEAR(wind->volume, (0.8f + rider->velocity.Length() / 150.0f) * effectsGain, 1e-4f);
  }
}

TEST_F(RiderTest, ComputerRidersMakeNoWind) {
  RiderWorld w;
  w.Compile();
  CountingSound* wind = AddSound(w, "WindLoop");
  CRFExec* rider = w.AddRider(Vec(), 0, true);
  // Released on purpose: the silence must come from its being a computer rider, not from its still
  // waiting at the start.
  rider->flags |= CRFExec::kReleased;
  Run(rider, 10);
  EXPECT_EQ(wind->plays, 0);
}

}  // namespace
