// Tests of particles and projectiles: stepping against the flight formulas, contact mode, sweeps
// in a compiled world, bounces, removal through the server, the creator and the record.
#include "scene/behaviours/projectile_exec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/arrays.h"
#include "core/file_io.h"
#include "core/matrix.h"
#include "core/str.h"
#include "core/type_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "scene/bsp_tree.h"
#include "scene/collision.h"
#include "scene/engine_objects.h"
#include "scene/iserver.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "tests/support/python.h"
#include "tools/lib/bsp_compiler.h"
#include "tests/support/recording_server.h"

namespace {

// Pins down how Particle::Step moves a particle and how ProjectileExec::Update turns the result
// into owner moves, bounces and removal messages. Particle tests pass Step a position and angles
// that the caller holds; the world tests add a floor compiled into a BSP tree and boxes placed as
// objects. ProjectileExec sits on an owner object, and a RecordingServer keeps the messages it
// sends so that their headers and bytes can be compared. The record tests write and read particles
// through an in-memory file system. The constant is the downward acceleration that free fall is
// checked against.
constexpr float kG = 31.653748f;


void ExpectVec(const Vec& v, float x, float y, float z, float tolerance = 1e-5f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

// A world whose solid floor is the box z in [-5, 0] over x, y in [-50, 50], with a unit box
// model for placed slabs.
class ProjectileWorld : public ::testing::Test {
protected:
  void SetUp() override {
    BrushWorld brushes;
    ASSERT_EQ(brushes.AddBox(Vec(-50, -50, -5), Vec(50, 50, 0)), 1);
    BSPTree* tree = new BSPTree(&world);
    ASSERT_EQ(CompileBSP(brushes, world.vertices, world.faces, *tree), 1);
    world.bspTree = tree;
    // The model learns of its tree through two things, the pointer and this flag, and both are set
    // together.
    world.flags |= Model3D::kHasBSPTree;
    Model3D* box = new Model3D(Model3D::kConstructed | RayIntersectsData::kModelBox, &world);
    // Two opposite corners are all a model marked as a box needs here. They span 0 to 1 on each
    // axis, so an object's position and scale alone decide which slab it covers.
    box->InsertVertex(Vec(0, 0, 0), -1);
    box->InsertVertex(Vec(1, 1, 1), -1);
    unitBox = world.InsertSubModel(box, -1);
  }
  // A test's server is a local of the test body and is already gone at this point, so the world
  // must drop its pointer before it is destroyed itself.
  void TearDown() override { world.SetServer(nullptr); }

  // The slab runs from the position to the position plus the scale: position (2, -5, 0.5) with
  // scale (0.5, 10, 10) covers x 2 to 2.5, y -5 to 5 and z 0.5 to 10.5.
  Object3D* Place(const Vec& position, const Vec& scale, int32_t flags) {
    Object3D* object = new Object3D(&world, flags, nullptr, unitBox, position, Vec(0, 0, 0), scale);
    world.InsertObject(object, -1);
    return object;
  }
  // A projectile owner (not collidable) at the position, with its behaviour.
  ProjectileExec* Launch(const Vec& position, const Vec& velocity, int32_t bounces) {
    owner = Place(position, Vec(0.1f, 0.1f, 0.1f), 0);
    // Made after the owner has its place, because the constructor copies the owner's position into
    // the particle.
    ProjectileExec* exec = new ProjectileExec(owner);
    owner->behaviour = exec;
    exec->particle.velocity = velocity;
    // Added with |= to keep the active flag set by the constructor; without that flag Update does
    // nothing and returns 0.
    exec->particle.flags |= Particle::kCollide;
    exec->bouncesLeft = bounces;
    return exec;
  }

  Model3D world;
  int32_t unitBox = -1;
  Object3D* owner = nullptr;
};

TEST(Particle, FreeFallUpdatesVelocityBeforePosition) {
  for (float s : {0.5f, 0.1f, 1.0f / 60.0f}) {
    Particle p;
    p.flags = Particle::kGravity | Particle::kActive;
    Vec position(1, 2, 3), angles(10, 20, 30);
    EXPECT_EQ(p.Step(s, position, angles), 0);
    EXPECT_FLOAT_EQ(p.velocity.z, -s * kG);
    // The new velocity is used for the move. For s = 0.5 it is about -15.83, so z becomes 3 - 0.5
    // * 15.83 = -4.91; moving first would have left z at 3.
    EXPECT_FLOAT_EQ(position.z, 3.0f + s * (-s * kG));
    EXPECT_FLOAT_EQ(position.x, 1.0f);
    ExpectVec(p.position, position.x, position.y, position.z, 0.0f);
    ExpectVec(angles, 10, 20, 30, 0.0f);  // no spin flag
  }
}

TEST(Particle, LifeRunsOutOnlyBelowZero) {
  Particle p;
  p.flags = Particle::kLimitedLife;
  p.life = 0.5f;
  Vec position, angles;
  // The life goes from 0.5 to exactly 0, which still counts as alive. The next step takes it to
  // -0.01 and reports the expiry.
  EXPECT_EQ(p.Step(0.5f, position, angles), 0);
  EXPECT_EQ(p.life, 0.0f);
  EXPECT_EQ(p.Step(0.01f, position, angles), Particle::kStepExpired);
  // Without the flag the life is left alone.
  Particle q;
  q.life = -1.0f;
  EXPECT_EQ(q.Step(1.0f, position, angles), 0);
  EXPECT_EQ(q.life, -1.0f);
}

TEST(Particle, SpinTurnsAfterTheCurrentRotation) {
  Particle p;
  p.flags = Particle::kSpin;
  p.spin = Vec(1.0f, 7.0f, 9.0f);  // only x is the rate
  p.spinAxis = Vec(0, 0, 2);       // normalised by the rotation
  Vec position, angles(30, 0, 0);
  ASSERT_EQ(p.Step(0.5f, position, angles), 0);
  Matrix expected, turn, got;
  expected.FromEuler(Vec(30, 0, 0));
  // The rate 1 over 0.5 seconds gives an angle of 0.5. The axis is of unit length here although
  // spinAxis has length 2, so the length must not change the turn.
  turn.MakeAxisAngle(Vec(0, 0, 1), 0.5f);
  expected.Multiply(turn);
  got.FromEuler(angles);
  // Matrices are compared instead of angles, since different Euler triples can describe the same
  // rotation.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got.m[r][c], expected.m[r][c], 1e-5f) << r << c;
  // A zero axis turns nothing and gives no NaN.
  Particle q;
  q.flags = Particle::kSpin;
  q.spin = Vec(3, 0, 0);
  Vec a(10, 20, 30);
  q.Step(1.0f, position, a);
  ExpectVec(a, 10, 20, 30, 1e-3f);
}

TEST(Particle, CollisionWithoutAModelFliesFree) {
  // Contact mode also needs a model to test against, so without one both modes simply move the
  // particle by velocity times time.
  for (int32_t mode : {Particle::kCollide, Particle::kCollide | Particle::kContact}) {
    Particle p;
    p.flags = mode;
    p.velocity = Vec(1, 0, 0);
    Vec position, angles;
    EXPECT_EQ(p.Step(1.0f, position, angles), 0);
    ExpectVec(position, 1, 0, 0, 0.0f);
  }
}

TEST_F(ProjectileWorld, ContactModeHitsOnlyAfterAccumulatedTime) {
  Particle p(&world);
  p.flags = Particle::kCollide | Particle::kContact;
  p.hitPoint = Vec(1, 1, 1);
  p.hitNormal = Vec(0, 0, 1);
  // The world's address merely serves as a non-null value here, so that the clearing done by the
  // hit can be seen.
  p.ignoreObject = reinterpret_cast<Object3D*>(&world);
  Vec position(0, 0, -1), angles;  // inside the floor
  EXPECT_EQ(p.Step(0.05f, position, angles), 0);
  // In contact mode life counts upwards as the contact time: 0.05, then 0.1, then 0.11. A hit
  // needs more than 0.1, so it comes with the third step.
  EXPECT_FLOAT_EQ(p.life, 0.05f);
  EXPECT_EQ(p.Step(0.05f, position, angles), 0);  // 0.1 is not more than 0.1
  EXPECT_EQ(p.Step(0.01f, position, angles), Particle::kStepHit);
  EXPECT_EQ(p.ignoreObject, nullptr);
  // The point and normal set above are zeroed by a contact hit, as no sweep has found new ones.
  ExpectVec(p.hitPoint, 0, 0, 0, 0.0f);
  ExpectVec(p.hitNormal, 0, 0, 0, 0.0f);
  // Above the floor there is no hit however long the contact lasts.
  Vec above(0, 0, 2);
  // This one step is already longer than the 0.1 that a contact hit needs.
  EXPECT_EQ(p.Step(0.5f, above, angles), 0);
  ExpectVec(above, 0, 0, 2, 0.0f);
}

TEST_F(ProjectileWorld, SweepHitsKeepThePointAndChooseTheIgnoredObject) {
  // World geometry: the ignored object is cleared.
  Particle p(&world);
  p.flags = Particle::kCollide;
  p.velocity = Vec(0, 0, -10);
  p.ignoreObject = reinterpret_cast<Object3D*>(&world);
  Vec position(0, 0, 1), angles;
  p.position = position;
  // The sweep runs from z = 1 to 1 - 10 * 0.5 = -4 and crosses the floor's top at 0. On a hit the
  // caller's position stays where it was, and the place of impact is found in hitPoint only.
  EXPECT_EQ(p.Step(0.5f, position, angles), Particle::kStepHit);
  ExpectVec(position, 0, 0, 1, 0.0f);
  EXPECT_EQ(p.ignoreObject, nullptr);
  ExpectVec(p.hitPoint, 0, 0, 0, 1e-4f);
  ExpectVec(p.hitNormal, 0, 0, 1, 1e-4f);

  // A placed slab x in [2, 2.5]: it becomes the object ignored next time.
  Object3D* slab = Place(Vec(2, -5, 0.5f), Vec(0.5f, 10, 10), Object3D::kCollidable);
  // Run once the slab is in the world, so that the bounds are worked out with it present.
  world.ComputeBounds(0);
  Particle q(&world);
  q.flags = Particle::kCollide;
  q.velocity = Vec(10, 0, 0);
  Vec start(0, 1, 3);
  q.position = start;
  // The flight goes from x = 0 to 10 at y = 1 and z = 3, which lies within the slab's sides, so it
  // meets the near face at x = 2.
  EXPECT_EQ(q.Step(1.0f, start, angles), Particle::kStepHit);
  EXPECT_EQ(q.ignoreObject, slab);
  ExpectVec(q.hitPoint, 2, 1, 3, 1e-4f);
  // Ignoring the slab, the same flight passes it.
  EXPECT_EQ(q.Step(1.0f, start, angles), 0);
  ExpectVec(start, 10, 1, 3, 1e-4f);
}

// A trigger that moves the particle it is told of, and blocks.
class Mover : public SmartSolid {
public:
  Mover(Object3D* owner, Particle* target) : SmartSolid(owner), target(target) {}
  // Moves the target on the probe alone but answers block to every call, so the flight would end
  // in a hit if Step did not notice the move.
  int Hit(const Vec&, const Vec&, int, Vec&, Vec&, Object3D*, int queryFlags) override {
    if (queryFlags & RayIntersectsData::kProbe) target->position = Vec(-7, 8, 9);
    return RayIntersectsData::kTouchBlock;
  }
  Particle* target;
};

TEST_F(ProjectileWorld, ATouchThatMovesTheParticleIsNoHit) {
  Particle p(&world);
  Object3D* trigger = Place(Vec(2, -5, 0.5f), Vec(0.5f, 10, 10),
                            Object3D::kCollidable | Object3D::kTriggerParticipant);
  trigger->behaviour = new Mover(trigger, &p);
  world.ComputeBounds(0);
  p.flags = Particle::kCollide;
  p.velocity = Vec(10, 0, 0);
  Vec position(0, 1, 3), angles;
  p.position = position;
  // The place given by the trigger wins over both the start and the end of the flight, and the
  // caller's position and the particle's own agree on it.
  EXPECT_EQ(p.Step(1.0f, position, angles), 0);
  ExpectVec(position, -7, 8, 9, 0.0f);
  ExpectVec(p.position, -7, 8, 9, 0.0f);
}

TEST_F(ProjectileWorld, CreatedProjectileHoldsItsPlace) {
  Object3D* o = Place(Vec(4, 5, 6), Vec(1, 1, 1), 0);
  o->SetAngles(Vec(0, 0, 45), 0);
  // This behaviour is a local that is not stored in the object, so Update is called on it by hand.
  ProjectileExec exec(o);
  EXPECT_EQ(exec.bouncesLeft, 0);
  // Active is the only flag: no gravity, no collision and no limited life. With zero velocity the
  // updates below therefore leave the owner in place.
  EXPECT_EQ(exec.particle.flags, Particle::kActive);
  EXPECT_EQ(exec.particle.model, &world);
  EXPECT_EQ(exec.particle.ignoreObject, o);
  ExpectVec(exec.particle.position, 4, 5, 6, 0.0f);
  EXPECT_NE(o->flags & SmartSolid::kOwnerFirstPass, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(exec.Update(0.25f), 1);
  ExpectVec(o->position, 4, 5, 6, 0.0f);
  ExpectVec(o->angles, 0, 0, 45, 1e-4f);
  exec.particle.flags = 0;  // inactive: nothing is done
  EXPECT_EQ(exec.Update(0.25f), 0);
}

TEST_F(ProjectileWorld, FlightBounceAndRemovalStepByStep) {
  ProjectileExec* exec = Launch(Vec(0, 0, 1), Vec(3, 0, -10), 1);
  // Step 1: free flight, the owner follows.
  EXPECT_EQ(exec->Update(0.05f), 1);
  // One step of 0.05 at (3, 0, -10) adds (0.15, 0, -0.5) to the start (0, 0, 1).
  ExpectVec(owner->position, 0.15f, 0, 0.5f);
  // Step 2: the floor is met; the bounce keeps 30 percent and the owner stays.
  EXPECT_EQ(exec->Update(0.1f), 1);
  // The path from z = 0.5 to -0.5 crosses the floor. The velocity (3, 0, -10) is mirrored to (3,
  // 0, 10) and scaled by 0.3, which gives (0.9, 0, 3).
  ExpectVec(exec->particle.velocity, 0.9f, 0, 3.0f);
  EXPECT_EQ(exec->bouncesLeft, 0);
  // Step clears the ignored object when it hits world geometry, so Update has to put the owner
  // back for the next flight.
  EXPECT_EQ(exec->particle.ignoreObject, owner);
  ExpectVec(owner->position, 0.15f, 0, 0.5f);
  // Step 3: away from the floor.
  EXPECT_EQ(exec->Update(0.1f), 1);
  // The slowed velocity adds (0.09, 0, 0.3) to the place kept in step 2.
  ExpectVec(owner->position, 0.24f, 0, 0.8f);

  // Step 4: down again with no bounce left: the removal goes to the server.
  RecordingServer server;
  world.SetServer(&server);
  // From z = 0.8 this velocity leads to -0.2, so the floor is met again, now with bouncesLeft at
  // 0.
  exec->particle.velocity = Vec(0, 0, -10);
  EXPECT_EQ(exec->Update(0.1f), 1);
  EXPECT_EQ(exec->particle.flags & Particle::kActive, 0);
  ExpectVec(owner->position, 0.24f, 0, 0.8f);
  ASSERT_EQ(server.headers.size(), 1u);
  // The header joins the kind of message with the size of its body, here the four bytes of the
  // owner's network id.
  EXPECT_EQ(server.headers[0], ServerMessage::kRemoveHeader | 4u);
  uint32_t id = 0;
  std::memcpy(&id, server.bodies[0].data(), 4);
  EXPECT_EQ(id, owner->GetNetworkId());
  EXPECT_EQ(world.GetObjectCount(), 1);  // the server removes it, not the behaviour
  // The cleared active flag stops further updates, so a second removal message is never sent while
  // the owner waits to be removed.
  EXPECT_EQ(exec->Update(0.1f), 0);
  EXPECT_EQ(server.headers.size(), 1u);
}

TEST_F(ProjectileWorld, LifeOverRemovesAndAFailedRemovalIsReported) {
  ProjectileExec* exec = Launch(Vec(0, 0, 10), Vec(0, 0, 0), 3);
  exec->particle.flags |= Particle::kLimitedLife;
  exec->particle.life = 0.2f;
  // The life falls from 0.2 to 0.1 here and to -0.05 in the later step of 0.15, which ends it.
  EXPECT_EQ(exec->Update(0.1f), 1);
  EXPECT_NE(exec->particle.flags & Particle::kActive, 0);
  // No server: nothing can be removed.
  EXPECT_EQ(exec->RemoveOwner(), 0);
  RecordingServer server;
  world.SetServer(&server);
  EXPECT_EQ(exec->Update(0.15f), 1);  // life below zero: bounces do not matter
  EXPECT_EQ(exec->particle.flags & Particle::kActive, 0);
  ASSERT_EQ(server.headers.size(), 1u);
  EXPECT_EQ(server.headers[0], ServerMessage::kRemoveHeader | 4u);
  // Running out of life removes the owner without using up a bounce, so all three are left.
  EXPECT_EQ(exec->bouncesLeft, 3);
}

TEST_F(ProjectileWorld, SharedOwnerMovesByServerMessages) {
  ProjectileExec* exec = Launch(Vec(0, 0, 5), Vec(1, 0, 0), 0);
  RecordingServer server;
  world.SetServer(&server);
  // The shared flag is what sends the move through the server; an owner without it is written to
  // directly, as in the flight test above.
  owner->flags |= Object3D::kShared;
  EXPECT_EQ(exec->Update(0.5f), 1);
  ExpectVec(owner->position, 0, 0, 5, 0.0f);  // the server applies the change
  ASSERT_EQ(server.headers.size(), 2u);
  // Sixteen bytes are the four of the id and three floats. Position and angles go as separate
  // messages, in this order.
  EXPECT_EQ(server.headers[0], ServerMessage::kPositionHeader | 16u);
  EXPECT_EQ(server.headers[1], ServerMessage::kAnglesHeader | 16u);
  float xyz[3];
  // The copy starts behind the four id bytes. The x value is 0 + 1 * 0.5.
  std::memcpy(xyz, server.bodies[0].data() + 4, 12);
  EXPECT_FLOAT_EQ(xyz[0], 0.5f);
  EXPECT_FLOAT_EQ(xyz[2], 5.0f);
}

TEST(ProjectileCreator, RegistersAndCreatesWithNoParameterLines) {
  const int32_t before = smartSolidCreators.Count();
  RegisterProjectileCreator();
  RegisterProjectileCreator();
  // Registering does not look for an earlier entry of the same name, so two calls add two
  // creators.
  EXPECT_EQ(smartSolidCreators.Count(), before + 2);
  SmartSolidCreator* creator = smartSolidCreators.Find("Projectile");
  ASSERT_NE(creator, nullptr);
  EXPECT_STREQ(creator->author, "Vantelle");
  EXPECT_EQ(creator->version, 256);
  StrList lines;
  EXPECT_EQ(creator->DescribeParameters(lines), 1);
  EXPECT_EQ(lines.Count(), 0);

  Model3D world;
  Object3D* o = new Object3D(&world);
  // Set before the behaviour is made, because the new projectile copies its owner's place.
  o->position = Vec(1, 2, 3);
  world.InsertObject(o, -1);
  SmartSolid* made = CreateSmartSolid(o, "Projectile");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), ProjectileExec::ClassRecord());
  EXPECT_EQ(made->GetType()->factory, nullptr);
  EXPECT_EQ(made->GetType()->parent, SmartSolid::ClassRecord());
  EXPECT_STREQ(Particle::ClassRecord()->name, "Particle");
  ExpectVec(static_cast<ProjectileExec*>(made)->particle.position, 1, 2, 3, 0.0f);
  o->behaviour = made;
}

// Puts an in-memory file system in place of the global one for each test, and takes it out again
// before the files member is destroyed.
class ParticleRecord : public ::testing::Test {
protected:
  void SetUp() override { SetFileSystem(&files); }
  void TearDown() override { SetFileSystem(nullptr); }
  std::string Written(Particle& p, int format) {
    // Removes what an earlier call left, so the returned bytes come from this write alone. The
    // stream is closed before they are fetched.
    files.Remove("out.dat");
    FileIO io("out.dat");
    EXPECT_EQ(io.Open(format, TypeIO::kWrite), 1);
    EXPECT_EQ(p.Write(io), 1);
    io.Close();
    std::string bytes;
    files.GetFile("out.dat", &bytes);
    return bytes;
  }
  // The result of Read is returned unchecked, so that tests can also expect a failure.
  int ReadFrom(Particle& p, const std::string& bytes, int format) {
    files.Remove("in.dat");
    files.AddFile("in.dat", bytes);
    FileIO io("in.dat");
    EXPECT_EQ(io.Open(format, TypeIO::kRead), 1);
    return p.Read(io);
  }
  MemoryFileSystem files;
};

TEST_F(ParticleRecord, MatchesAnIndependentWriterAndRoundTrips) {
  Particle p;
  p.position = Vec(9, 9, 9);  // not stored
  p.velocity = Vec(1.5f, -2, 3.25f);
  p.spin = Vec(0.5f, 6, 7);
  p.spinAxis = Vec(0, 1, 0);  // not stored
  p.flags = 0x7e;
  p.storedValue = -4.5f;
  p.life = 2.75f;
  // The layout is little-endian without padding: a revision of 0, velocity, spin, flags,
  // storedValue and life. That makes ten fields of four bytes, 40 in all.
  EXPECT_EQ(Written(p, TypeIO::kFormatBinary),
            PythonBytes("struct.pack('<i3f3fiff', 0, 1.5, -2, 3.25, 0.5, 6, 7, 0x7e, -4.5, 2.75)"));
  for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
    const std::string bytes = Written(p, format);
    Particle back;
    ASSERT_EQ(ReadFrom(back, bytes, format), 1) << format;
    ExpectVec(back.velocity, 1.5f, -2, 3.25f, 0.0f);
    ExpectVec(back.spin, 0.5f, 6, 7, 0.0f);
    EXPECT_EQ(back.flags, 0x7e);
    EXPECT_EQ(back.storedValue, -4.5f);
    EXPECT_EQ(back.life, 2.75f);
    // Position and spin axis are not in the record, so the particle read back still has its
    // initial zeros there.
    ExpectVec(back.position, 0, 0, 0, 0.0f);
    ExpectVec(back.spinAxis, 0, 0, 0, 0.0f);
  }
  // Any revision is read.
  Particle other;
  EXPECT_EQ(ReadFrom(other, PythonBytes("struct.pack('<i3f3fiff', 5, 1, 2, 3, 4, 5, 6, 7, 8, 9)"),
                     TypeIO::kFormatBinary),
            1);
  // The leading 5 is taken as the revision and accepted; velocity takes 1 to 3 and spin 4 to 6, so
  // the flags are 7.
  EXPECT_EQ(other.flags, 7);
}

TEST_F(ParticleRecord, ATruncatedRecordFailsAndChangesNothing) {
  Particle p;
  p.velocity = Vec(1, 2, 3);
  p.flags = 0x20;
  p.life = 4.0f;
  const std::string bytes = Written(p, TypeIO::kFormatBinary);
  ASSERT_EQ(bytes.size(), 40u);
  // Some cuts fall between fields (4, 28, 32, 36) and others inside one (3, 10, 30, 39). At 36
  // only the life is absent and still nothing may change, so a reader has to hold its values back
  // until the last one is in.
  for (size_t cut : {0u, 3u, 4u, 10u, 28u, 30u, 32u, 36u, 39u}) {
    Particle back;
    back.velocity = Vec(7, 7, 7);
    back.flags = 0x11;
    back.life = -3.0f;
    EXPECT_EQ(ReadFrom(back, bytes.substr(0, cut), TypeIO::kFormatBinary), 0) << cut;
    ExpectVec(back.velocity, 7, 7, 7, 0.0f);
    EXPECT_EQ(back.flags, 0x11);
    EXPECT_EQ(back.life, -3.0f);
  }
}

TEST_F(ParticleRecord, WritingToAFailedStreamFails) {
  Particle p;
  FileIO io("out.dat");
  ASSERT_EQ(io.Open(TypeIO::kFormatBinary, TypeIO::kRead), 0);  // no such file: not open
  EXPECT_EQ(p.Write(io), 0);
}

}  // namespace
