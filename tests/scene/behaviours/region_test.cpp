// Tests of the region behaviour: parameter lines of every region type, its creator and
// parameter list, its answers to queries (probes, notifications, point tests, edge
// triggering) and what firing does, directly and through the model's object queries.
#include "scene/behaviours/region_exec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/arrays.h"
#include "scene/collision.h"
#include "scene/engine_objects.h"
#include "scene/iserver.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "tests/support/recording_server.h"

namespace {


// A behaviour that counts its activations.
class ActivationRecorder : public SmartSolid {
public:
  explicit ActivationRecorder(Object3D* owner) : SmartSolid(owner) {}
  int Activate() override { return ++activations; }
  int activations = 0;
};

// Stands in for the game's rider behaviour: its own class record, installed as the rider class.
class TestRider : public SmartSolid {
public:
  explicit TestRider(Object3D* owner) : SmartSolid(owner) {}
  static TypeRecord* ClassRecord();
  // Overridden so that an object's behaviour can be recognised as a rider by its class record.
  TypeRecord* GetType() override { return ClassRecord(); }
};
CRF_REGISTER_TYPE(TestRider, "TestRider", nullptr, SmartSolid::ClassRecord());

// The list of creators keeps duplicates, so without the static flag each region made by a test
// would add one more entry.
void RegisterOnce() {
  static bool done = false;
  if (!done) RegisterRegionCreator();
  done = true;
}

// Earlier lines are dropped first, so an object ends up with exactly the lines given.
void SetLines(Object3D& object, const std::vector<const char*>& lines) {
  object.parameterLines.Clear();
  for (const char* line : lines) object.parameterLines.Append(new Str(line));
}

// The region made by the "Region" creator for object from the lines.
RegionExec* MakeRegion(Object3D& object, const std::vector<const char*>& lines) {
  // The order matters: the creator must be known and the lines must be in place before the type is
  // set, because the region reads its lines when it is made.
  RegisterOnce();
  SetLines(object, lines);
  object.SetBehaviourType(RegionCreator::kName);
  SmartSolid* behaviour = object.GetBehaviour();
  // The class record is compared before the cast below. A missing or different behaviour gives
  // null, which callers can assert on.
  if (behaviour == nullptr || behaviour->GetType() != RegionExec::ClassRecord()) return nullptr;
  return static_cast<RegionExec*>(behaviour);
}

// ---- Parameter lines ----------------------------------------------------------------------

TEST(RegionParameters, EveryTypeAndOption) {
  constexpr uint32_t kUnset = RegionExec::kColourUnset;
  struct Case {
    const char* name;
    std::vector<const char*> lines;
    // The values are sums of bits that other rows show singly: water is 1 + 4 + 16 = 21 (plain
    // water, fog, master colour), lava is 2 + 4 = 6, and warpFile with rain is 64 + 8 = 72.
    uint32_t typeFlags;
    // A channel without a line counts as 255, so master red 16 and blue 0 give 10FF00 in the low
    // bytes. Channels keep their low eight bits: fogB 300 becomes 300 - 256 = 44, or 0x2C.
    uint32_t fogColour, masterColour;
    // The distances are read only if a "fog 1" line is present; otherwise they stay at 32 and 64,
    // even when a fogNear line is given.
    float fogNear, fogFar;
    // warpFile turns this on even against an explicit 0. With rain added, typeFlags is 72 and no
    // longer 64 alone, and then the 0 from the line stands.
    int32_t edge;
    // A pure activate region takes activateName. Once rain is added (0x108) the name comes from
    // warpToName instead, even if both lines are present.
    const char* target;
  } cases[] = {
      {"no lines", {}, 0, kUnset, kUnset, 32.0f, 64.0f, 0, ""},
      {"warpFile", {"type warpFile", "warpToName hills.world"}, 64, kUnset, kUnset, 32, 64, 1,
       "hills.world"},
      {"warpFile forces edge triggering", {"type WARPFILE", "edgeTriggerRequired 0"}, 64, kUnset,
       kUnset, 32, 64, 1, ""},
      {"warpFile with rain keeps the parameter", {"type warpFile", "rain 1", "edgeTriggerRequired 0"},
       72, kUnset, kUnset, 32, 64, 0, ""},
      {"warpLocal", {"type warplocal"}, 128, kUnset, kUnset, 32, 64, 1, ""},
      {"activate", {"type Activate", "activateName gate", "warpToName hills.world"}, 256, kUnset,
       kUnset, 32, 64, 0, "gate"},
      {"activate with rain targets warpToName", {"type activate", "activateName gate",
       "warpToName hills.world", "rain 1"}, 0x108, kUnset, kUnset, 32, 64, 0, "hills.world"},
      {"plain_water", {"type plain_WATER"}, 1, kUnset, kUnset, 32, 64, 0, ""},
      {"plain_lava", {"type plain_lava"}, 2, kUnset, kUnset, 32, 64, 0, ""},
      {"water in capitals", {"type WATER"}, 21, 0x00A77F4E, 0x00A77C4E, 32, 64, 0, ""},
      {"water with a help text matches nothing", {"type water [the medium]"}, 0, kUnset, kUnset,
       32, 64, 0, ""},
      {"lava", {"type Lava"}, 6, 0x00D54413, kUnset, 32, 64, 0, ""},
      {"fog", {"type fog"}, 4, 0x003F3F3F, kUnset, 32, 64, 0, ""},
      {"unknown type", {"type swamp"}, 0, kUnset, kUnset, 32, 64, 0, ""},
      {"water with fog keeps the preset's top byte", {"type water", "fog 1"}, 21, 0x00FFFFFF,
       0x00A77C4E, 32, 64, 0, ""},
      {"fog parameters", {"fog 1", "fogR 1", "fogG 2", "fogB 300", "fogNear 10.5", "fogFar 99"},
       4, 0xFF01022C, kUnset, 10.5f, 99.0f, 0, ""},
      {"fog parameters unread without fog", {"fogR 1", "fogNear 10.5"}, 0, kUnset, kUnset, 32, 64,
       0, ""},
      {"master colour", {"masterRGB 1", "masterR 16", "masterB 0"}, 0x10, kUnset, 0xFF10FF00, 32,
       64, 0, ""},
      {"rain", {"rain 1 [0=no rain, 1=rain on]"}, 8, kUnset, kUnset, 32, 64, 0, ""},
      {"buffer clear", {"bufferClear ON"}, 0x20, kUnset, kUnset, 32, 64, 0, ""},
      {"buffer clear off", {"bufferClear off [off|on]"}, 0, kUnset, kUnset, 32, 64, 0, ""},
      {"edge triggering", {"type fog", "edgeTriggerRequired 1"}, 4, 0x003F3F3F, kUnset, 32, 64, 1,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object3D object;
    RegionExec* region = MakeRegion(object, c.lines);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->owner, &object);
    EXPECT_EQ(region->typeFlags, c.typeFlags);
    EXPECT_EQ(region->fogColour, c.fogColour);
    EXPECT_EQ(region->masterColour, c.masterColour);
    EXPECT_EQ(region->fogNear, c.fogNear);
    EXPECT_EQ(region->fogFar, c.fogFar);
    EXPECT_EQ(region->edgeTriggerRequired, c.edge);
    // An unset name can give a null text, which EXPECT_STREQ holds to differ from "", so null is
    // turned into "" first.
    EXPECT_STREQ(region->targetName.Text() != nullptr ? region->targetName.Text() : "", c.target);
    EXPECT_EQ(region->touchedObjects.Count(), 0);
    // A trigger participant, point-tested, updated in the first pass.
    EXPECT_EQ(object.flags & (Object3D::kTriggerParticipant | Object3D::kPointTested |
                              Object3D::kFirstPass | Object3D::kSecondPass),
              Object3D::kTriggerParticipant | Object3D::kPointTested | Object3D::kFirstPass);
  }
}

// Without an owner there are no lines to read and no box to test a point against, so the region
// stays plain and answers -1.
TEST(RegionParameters, NoOwner) {
  RegionExec region(nullptr);
  EXPECT_EQ(region.typeFlags, 0u);
  EXPECT_EQ(region.fogColour, RegionExec::kColourUnset);
  Vec point, normal;
  Object3D asking;
  EXPECT_EQ(region.Hit(Vec(), Vec(), 0, point, normal, &asking, RegionExec::kQueryPoint), -1);
  EXPECT_EQ(region.Hit(Vec(), Vec(), 0, point, normal, &asking, RegionExec::kQueryNotify), -1);
}

// ---- Creator ------------------------------------------------------------------------------

TEST(RegionCreator, ClassCreatorAndParameterLines) {
  TypeRecord* record = RegionExec::ClassRecord();
  EXPECT_STREQ(record->name, "RegionExec");
  EXPECT_EQ(record->factory, nullptr);
  EXPECT_EQ(record->parent, SmartSolid::ClassRecord());

  RegisterOnce();
  SmartSolidCreator* creator = smartSolidCreators.Find("Region");
  ASSERT_NE(creator, nullptr);
  EXPECT_STREQ(creator->Name(), "Region");
  EXPECT_STREQ(creator->author, "Vantelle");
  EXPECT_EQ(creator->version, 256);
  EXPECT_EQ(creator->GetType(), SmartSolidCreator::ClassRecord());
  Object3D owner;
  SmartSolid* made = CreateSmartSolid(&owner, "Region");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), RegionExec::ClassRecord());
  // Nothing here stores the behaviour in the object, so the test deletes it, while its owner is
  // still alive.
  delete made;

  StrList lines;
  EXPECT_EQ(creator->DescribeParameters(lines), 1);
  ASSERT_EQ(lines.Count(), 17);
  EXPECT_STREQ(static_cast<Str*>(lines.At(0))->Text(), "type (water, fog, warpFile, warpLocal, activate)");
  EXPECT_STREQ(static_cast<Str*>(lines.At(3))->Text(), "edgeTriggerRequired 0 [0=continously trigger, 1=trigger once]");
  EXPECT_STREQ(static_cast<Str*>(lines.At(13))->Text(), "masterR 255 [0-255] red channel value");
  EXPECT_STREQ(static_cast<Str*>(lines.At(16))->Text(), "bufferClear off [off|on]");
  // The lines are the defaults: a region made from them is a plain one.
  Object3D fromDefaults;
  for (int32_t i = 0; i < lines.Count(); ++i) {
    fromDefaults.parameterLines.Append(new Str(static_cast<Str*>(lines.At(i))->Text()));
  }
  RegionExec plain(&fromDefaults);
  // The value of the first default line is the bracketed list of type names, which matches no
  // type, so no type flag is set.
  EXPECT_EQ(plain.typeFlags, 0u);
  EXPECT_EQ(plain.fogColour, RegionExec::kColourUnset);
  // The placeholder text of the default lines is taken as a real name, so an unedited region still
  // has a target.
  EXPECT_STREQ(plain.targetName.Text(), "FILE_NAME");

  StrList holding;
  holding.Append(new Str("first"));
  // False reports that the list was not empty, yet the lines are appended all the same: 1 + 17 =
  // 18.
  EXPECT_FALSE(AppendRegionParameterLines(holding));
  EXPECT_EQ(holding.Count(), 18);
}

// ---- Hit ------------------------------------------------------------------------------------

// A world with a unit-box sub-model, a region placed as the box 0..1 scaled to x in [3, 3.5],
// y and z in [-5, 5], a target object named "gate" with an activation recorder and an asking
// object.
struct RegionWorld {
  Model3D world;
  RecordingServer server;
  Object3D* regionObject = nullptr;
  RegionExec* region = nullptr;
  Object3D* gate = nullptr;
  ActivationRecorder* gateRecorder = nullptr;
  Object3D* asking = nullptr;
  int32_t box = -1;

  // Builds the region before the gate. At that moment no object named "gate" is in the world, so
  // the name can only be found later, when the region fires.
  explicit RegionWorld(const std::vector<const char*>& lines, bool rider = false) {
    Model3D* unit = new Model3D(Model3D::kConstructed | RayIntersectsData::kModelBox, &world);
    unit->InsertVertex(Vec(0, 0, 0), -1);
    unit->InsertVertex(Vec(1, 1, 1), -1);
    box = world.InsertSubModel(unit, -1);
    regionObject = new Object3D(&world, 0, nullptr, box, Vec(3, -5, -5), Vec(0, 0, 0),
                                Vec(0.5f, 10, 10));
    world.InsertObject(regionObject, -1);
    region = MakeRegion(*regionObject, lines);
    gate = new Object3D(&world);
    gate->name.Assign("gate");
    world.InsertObject(gate, -1);
    gateRecorder = new ActivationRecorder(gate);
    gate->behaviour = gateRecorder;
    asking = new Object3D(&world);
    world.InsertObject(asking, -1);
    // Without the rider option the asking object has no behaviour at all.
    if (rider) asking->behaviour = new TestRider(asking);
    world.SetServer(&server);
  }
  // The server is declared after the world and is therefore destroyed before it, so the world has
  // to drop its pointer first.
  ~RegionWorld() { world.SetServer(nullptr); }

  // The default start lies outside the region, whose x range is 3 to 3.5; this matters for point
  // tests only. A null object means the world's own asking object.
  int Hit(int flags, const Vec& start = Vec(0, 0, 0), Object3D* who = nullptr) {
    Vec point, normal;
    return region->Hit(start, Vec(10, 0, 0), 0, point, normal, who != nullptr ? who : asking,
                       flags);
  }
  int Fired() const { return gateRecorder->activations; }
};

constexpr int kProbe = RegionExec::kQueryProbe;
constexpr int kNotify = RegionExec::kQueryNotify;
constexpr int kRegister = RegionExec::kQueryRegister;
constexpr int kPoint = RegionExec::kQueryPoint;

TEST(RegionHit, PlainRegionAnswers) {
  RegionWorld w({});
  ASSERT_NE(w.region, nullptr);
  // A probe gets -2 when the region wants to be told of the object later; in every other case
  // shown here the answer is -1.
  EXPECT_EQ(w.Hit(kProbe), -2);
  EXPECT_EQ(w.Hit(kProbe | kRegister), -2);
  EXPECT_EQ(w.region->touchedObjects.Count(), 0);  // no edge triggering: nothing registered
  EXPECT_EQ(w.Hit(0), -1);
  EXPECT_EQ(w.Hit(kNotify), -1);
  Vec point, normal;
  // With no asking object there is nobody to tell, so even a probe gets -1.
  EXPECT_EQ(w.region->Hit(Vec(), Vec(), 0, point, normal, nullptr, kProbe), -1);
}

TEST(RegionHit, ActivateFiresOnEveryNotification) {
  RegionWorld w({"type activate", "activateName gate"});
  EXPECT_EQ(w.Hit(kProbe), -2);
  EXPECT_EQ(w.Hit(0), -1);
  EXPECT_EQ(w.Fired(), 0);  // without the notify flag
  EXPECT_EQ(w.Hit(kNotify), -1);
  EXPECT_EQ(w.Hit(kNotify | kRegister), -1);
  // Without edge triggering each notification fires, whether or not the register flag is set.
  EXPECT_EQ(w.Fired(), 2);
  // A point test fires only while the start is inside the owner.
  EXPECT_EQ(w.Hit(kPoint | kNotify, Vec(0, 0, 0)), -1);
  EXPECT_EQ(w.Fired(), 2);
  // x = 3.25 lies between 3 and 3.5, and y and z are within -5 to 5. The point test goes before
  // the probe flag: the region fires and answers -1 instead of -2.
  EXPECT_EQ(w.Hit(kPoint | kNotify | kProbe, Vec(3.25f, 0, 0)), -1);
  EXPECT_EQ(w.Fired(), 3);
  EXPECT_EQ(w.Hit(kPoint, Vec(3.25f, 0, 0)), -1);  // inside, but not notified
  EXPECT_EQ(w.Fired(), 3);
}

TEST(RegionHit, EdgeTriggerFiresOncePerRegistration) {
  RegionWorld w({"type activate", "activateName gate", "edgeTriggerRequired 1"});
  EXPECT_EQ(w.Hit(kNotify), -1);
  EXPECT_EQ(w.Fired(), 0);  // never registered
  EXPECT_EQ(w.Hit(kProbe | kRegister), -2);
  EXPECT_EQ(w.Hit(kProbe | kRegister), -2);
  // Registering the same object twice keeps a single entry, so it can fire only once.
  EXPECT_EQ(w.region->touchedObjects.Count(), 1);
  EXPECT_EQ(w.Hit(kProbe), -2);  // a probe never fires
  EXPECT_EQ(w.Fired(), 0);
  EXPECT_EQ(w.Hit(0), -1);  // fires without the notify flag too
  EXPECT_EQ(w.Fired(), 1);
  // Firing uses up the registration, which is why the notification that follows has no effect.
  EXPECT_EQ(w.region->touchedObjects.Count(), 0);
  EXPECT_EQ(w.Hit(kNotify), -1);
  EXPECT_EQ(w.Fired(), 1);
  // Registered again, by a notification that carries the register flag: fires at once.
  EXPECT_EQ(w.Hit(kRegister | kNotify), -1);
  EXPECT_EQ(w.Fired(), 2);
  // Objects stay registered separately; a point test inside fires for a registered one.
  Object3D other;
  EXPECT_EQ(w.Hit(kProbe | kRegister, Vec(), &other), -2);
  EXPECT_EQ(w.Hit(kProbe | kRegister), -2);
  EXPECT_EQ(w.region->touchedObjects.Count(), 2);
  // The point test fires without the notify flag because the object is registered. Only its own
  // entry goes; that of the asking object stays.
  EXPECT_EQ(w.Hit(kPoint, Vec(3.25f, 0, 0), &other), -1);
  EXPECT_EQ(w.Fired(), 3);
  EXPECT_EQ(w.region->touchedObjects.Count(), 1);
  // The remaining registration goes with the region; the object stays.
  w.regionObject->SetBehaviourType(kPlainMeshTypeName);
  EXPECT_EQ(w.regionObject->GetBehaviour(), nullptr);
  // The list refers to objects without owning them, so destroying the region leaves the asking
  // object in its world.
  EXPECT_EQ(w.asking->model, &w.world);
}

TEST(RegionHit, AnObjectLeavingTheWorldLeavesTheTouchedLists) {
  RegionWorld w({"type activate", "activateName gate", "edgeTriggerRequired 1"});
  // A region in another world registers the same object, so the cleanup must reach the lists of
  // regions outside the world the object leaves.
  RegionWorld second({"type activate", "activateName gate", "edgeTriggerRequired 1"});
  EXPECT_EQ(w.Hit(kProbe | kRegister), -2);
  EXPECT_EQ(second.Hit(kProbe | kRegister, Vec(), w.asking), -2);
  ASSERT_EQ(second.region->touchedObjects.Count(), 1);
  // Deleted into the pool and handed out again: the reused object has passed no probe.
  objectPool.Clear();
  DeleteObject(&w.world, w.world.GetObjects().IndexOf(w.asking));
  EXPECT_EQ(w.region->touchedObjects.Count(), 0);
  EXPECT_EQ(second.region->touchedObjects.Count(), 0);
  Object3D* reused = CreateObject(&w.world, nullptr);
  ASSERT_EQ(reused, w.asking);
  w.world.InsertObject(reused, -1);
  // Had the old address stayed in the list, this new object would pass for the registered one and
  // fire the region.
  EXPECT_EQ(w.Hit(kNotify, Vec(), reused), -1);
  EXPECT_EQ(w.Fired(), 0);

  // Detached or destroyed in the world alike.
  EXPECT_EQ(w.Hit(kProbe | kRegister, Vec(), reused), -2);
  EXPECT_EQ(w.region->touchedObjects.Count(), 1);
  EXPECT_EQ(w.world.DetachObject(reused), reused);
  EXPECT_EQ(w.region->touchedObjects.Count(), 0);
  w.world.InsertObject(reused, -1);
  EXPECT_EQ(w.Hit(kProbe | kRegister, Vec(), reused), -2);
  ASSERT_EQ(w.region->touchedObjects.Count(), 1);
  // The world's list owns its objects, so this destroys the object; the pointer is not used
  // afterwards.
  EXPECT_EQ(w.world.GetObjects().RemoveAt(w.world.GetObjects().IndexOf(reused)), 1);  // owned
  EXPECT_EQ(w.region->touchedObjects.Count(), 0);
  objectPool.Clear();
}

TEST(RegionHit, ActivateWithoutTargetOrBehaviour) {
  struct Case {
    const char* name;
    std::vector<const char*> lines;
  } cases[] = {
      {"rain makes it no activate region", {"type activate", "activateName gate", "rain 1"}},
      {"unknown target", {"type activate", "activateName nobody"}},
      {"no target", {"type activate"}},
      {"warpLocal", {"type warpLocal", "warpToName gate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegionWorld w(c.lines);
    // warpLocal is edge triggered, so it is registered first. Otherwise its silence would only
    // show that a registration was absent.
    w.Hit(kProbe | kRegister);
    EXPECT_EQ(w.Hit(kNotify), -1);
    EXPECT_EQ(w.Fired(), 0);
    EXPECT_TRUE(w.server.worlds.empty());
  }
  // A target without behaviour is found and left alone.
  RegionWorld w({"type activate", "activateName gate"});
  // The pointer is cleared before the recorder is deleted, so the gate never refers to a destroyed
  // behaviour.
  w.gate->behaviour = nullptr;
  delete w.gateRecorder;
  EXPECT_EQ(w.Hit(kNotify), -1);
}

TEST(RegionHit, WarpFileLoadsTheWorldForRidersOnly) {
  // The rider class is static and shared by all regions, which is why it is set back to null once
  // the rider cases are done.
  RegionExec::SetRiderClassRecord(TestRider::ClassRecord());
  {
    RegionWorld w({"type warpFile", "warpToName hills.world"});  // the asking object is no rider
    // The probe already turns a non-rider away: it gets -1 and is not registered, so the
    // notification that follows has nothing to fire.
    EXPECT_EQ(w.Hit(kProbe | kRegister), -1);
    EXPECT_EQ(w.region->touchedObjects.Count(), 0);
    EXPECT_EQ(w.Hit(kNotify), -1);
    EXPECT_TRUE(w.server.worlds.empty());
  }
  {
    RegionWorld w({"type warpFile", "warpToName hills.world"}, true);
    EXPECT_EQ(w.Hit(kProbe | kRegister), -2);
    EXPECT_TRUE(w.server.worlds.empty());
    EXPECT_EQ(w.Hit(kNotify), -1);
    // warpFile is edge triggered, so the first notification used up the registration and this one
    // loads nothing.
    EXPECT_EQ(w.Hit(kNotify), -1);
    ASSERT_EQ(w.server.worlds.size(), 1u);
    EXPECT_EQ(w.server.worlds[0], "hills.world");
  }
  {
    RegionWorld w({"type warpFile"}, true);  // no name: fires without effect
    EXPECT_EQ(w.Hit(kProbe | kRegister), -2);
    EXPECT_EQ(w.Hit(kNotify), -1);
    EXPECT_TRUE(w.server.worlds.empty());
  }
  {
    RegionWorld w({"type warpFile", "warpToName hills.world", "rain 1"}, true);
    // No probe is needed first, because rain keeps the region from being edge triggered. The
    // notification reaches it, but with the rain bit it no longer acts as a warp.
    EXPECT_EQ(w.Hit(kNotify), -1);
    EXPECT_TRUE(w.server.worlds.empty());
  }
  {
    RegionWorld w({"type warpFile", "warpToName hills.world"}, true);
    w.world.SetServer(nullptr);  // without a server nothing happens
    EXPECT_EQ(w.Hit(kProbe | kRegister), -2);
    EXPECT_EQ(w.Hit(kNotify), -1);
    EXPECT_TRUE(w.server.worlds.empty());
  }
  // Without a rider class nothing is a rider.
  RegionExec::SetRiderClassRecord(nullptr);
  RegionWorld w({"type warpFile", "warpToName hills.world"}, true);
  // The object still carries a TestRider behaviour, but with no class to compare against it is
  // refused like any other.
  EXPECT_EQ(w.Hit(kProbe | kRegister), -1);
}

// ---- Through the model's object queries -----------------------------------------------------

// A query of one segment from the asking object.
struct OneSegment {
  // Only the first two of the four places are filled, with the start and end of the single
  // segment.
  Vec points[4];
  RayIntersectsData query;
  OneSegment(const Vec& start, const Vec& end, uint32_t flags, Object3D* asking) {
    points[0] = start;
    points[1] = end;
    query.SetSegments(points, 1);
    query.flags = flags;
    // This also tells the regions who is asking: it is the only place where the query receives the
    // object.
    query.ignore = asking;
  }
};

TEST(RegionQuery, ObjectsPassingThroughFireTheRegion) {
  RegionExec::SetRiderClassRecord(TestRider::ClassRecord());
  {
    // A rider's segment through the warp region: passed through, then told, and the world loads.
    RegionWorld w({"type warpFile", "warpToName hills.world"}, true);
    // The segment crosses the region between x = 3 and 3.5. The notify flag is not given, so the
    // model's query has to tell the region by itself after the probe.
    OneSegment through(Vec(0, 1, 1), Vec(10, 1, 1), kProbe | kRegister, w.asking);
    EXPECT_EQ(w.world.QueryObjects(through.query), RayIntersectsData::kTouchPass);  // no hit
    ASSERT_EQ(w.server.worlds.size(), 1u);
    EXPECT_EQ(w.server.worlds[0], "hills.world");
    // The probe registered the rider and the firing removed it again, all within one query.
    EXPECT_EQ(w.region->touchedObjects.Count(), 0);
    // A segment that stops short of the region does not reach it.
    OneSegment shortOf(Vec(0, 1, 1), Vec(2, 1, 1), kProbe | kRegister, w.asking);
    w.world.QueryObjects(shortOf.query);
    EXPECT_EQ(w.server.worlds.size(), 1u);
  }
  {
    // An object that starts inside an activate region fires it through the point probe.
    RegionWorld w({"type activate", "activateName gate"});
    // Start and end both lie between x = 3 and 3.5, so the segment crosses no side of the box and
    // the point test has to find it.
    OneSegment inside(Vec(3.2f, 1, 1), Vec(3.3f, 1, 1),
                      kProbe | RayIntersectsData::kPointTest, w.asking);
    w.world.QueryObjects(inside.query);
    // How often one query fires the region is left open, so the count is kept and only compared
    // with the count after the next query.
    EXPECT_GE(w.Fired(), 1);
    const int fired = w.Fired();
    // Starts at x = 5, beyond the far side at 3.5, and leads away from the region.
    OneSegment outside(Vec(5, 1, 1), Vec(6, 1, 1), kProbe | RayIntersectsData::kPointTest,
                       w.asking);
    w.world.QueryObjects(outside.query);
    EXPECT_EQ(w.Fired(), fired);
  }
  // Static state again: left set, it would let objects in later tests count as riders.
  RegionExec::SetRiderClassRecord(nullptr);
}

}  // namespace
