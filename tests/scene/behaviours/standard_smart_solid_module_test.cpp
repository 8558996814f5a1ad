// Tests of the standard behaviour module: its descriptor, the order in which it installs the
// creators (with and without the game's two hooks) and the creators' parameter lines.
#include "scene/behaviours/standard_smart_solid_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/str.h"
#include "scene/behaviours/define_camera.h"
#include "scene/behaviours/height_field_exec.h"
#include "scene/behaviours/projectile_exec.h"
#include "scene/behaviours/region_exec.h"
#include "scene/behaviours/sound_play_exec.h"
#include "scene/smart_solid.h"

namespace {

using Names = std::vector<std::string>;

// Walks the global creator list in index order and keeps duplicates, so a test can compare both
// order and count. A null name becomes "(null)" because a std::string must not be built from a
// null pointer.
Names CreatorNames() {
  Names names;
  for (int32_t i = 0; i < smartSolidCreators.Count(); ++i) {
    auto* creator = static_cast<SmartSolidCreator*>(smartSolidCreators.At(i));
    names.emplace_back(creator->Name() != nullptr ? creator->Name() : "(null)");
  }
  return names;
}

// Copies the text out of the local list before that list goes away on return. The result is
// checked with EXPECT, so a wrong return value is reported and the lines are still compared by the
// caller.
Names LinesOf(SmartSolidCreator* creator, int expectedResult) {
  StrList lines;
  EXPECT_EQ(creator->DescribeParameters(lines), expectedResult);
  Names out;
  for (int32_t i = 0; i < lines.Count(); ++i) out.emplace_back(lines.ItemAt(i)->Text());
  return out;
}

// Stand-ins for the game's gate and crash-debris creators.
SmartSolidCreator gateStandIn("Gate", "Test", 1);
SmartSolidCreator debrisStandIn("Wipeout", "Test", 1);
void RegisterGateStandIn() { RegisterSmartSolidCreator(&gateStandIn); }
void RegisterDebrisStandIn() { RegisterSmartSolidCreator(&debrisStandIn); }

class StandardModule : public ::testing::Test {
protected:
  // Install appends to whatever the list already holds, so leftovers from another suite would
  // shift every expected index.
  void SetUp() override { smartSolidCreators.Clear(); }
  void TearDown() override {
    smartSolidCreators.Clear();  // references: the creators stay
    // The hooks are process-wide as well. Left set, they would break the test that expects both to
    // be null, depending on the order in which tests run.
    SetGateCreatorRegistration(nullptr);
    SetCrashDebrisCreatorRegistration(nullptr);
  }
};

TEST_F(StandardModule, Descriptor) {
  StandardSmartSolidModule module;
  EXPECT_STREQ(module.description, "Standard SmartSolid classes");
  EXPECT_STREQ(module.author, "Vantelle");
  EXPECT_STREQ(module.handledType, "Multi");
  EXPECT_EQ(module.version, 517);
  EXPECT_EQ(module.interfaceVersion, 1);
  EXPECT_EQ(module.GetType(), ExternalModule::ClassRecord());
}

// The game's Gate and Wipeout creators are installed through hooks the game sets; until the
// game sets them the two are missing from the list and the rest keep their order.
TEST_F(StandardModule, WithoutTheGamesHooksGateAndWipeoutAreLeftOut) {
  ASSERT_EQ(GateCreatorRegistration(), nullptr);
  ASSERT_EQ(CrashDebrisCreatorRegistration(), nullptr);
  EXPECT_EQ(StandardSmartSolidModule().Install(), 1);
  EXPECT_EQ(CreatorNames(),
            (Names{"Region", "Sound play", "Define camera", "Height Field", "Projectile"}));
}

TEST_F(StandardModule, InstallsInTheDescribedOrderAndAgainOnEveryRun) {
  SetGateCreatorRegistration(&RegisterGateStandIn);
  SetCrashDebrisCreatorRegistration(&RegisterDebrisStandIn);
  // Gate belongs between Height Field and Projectile, and Wipeout comes last, so the hooks are
  // called at two separate points of the installation and not together at the end.
  const Names order{"Region", "Sound play", "Define camera", "Height Field",
                    "Gate",   "Projectile", "Wipeout"};
  ASSERT_EQ(StandardSmartSolidModule().Install(), 1);
  EXPECT_EQ(CreatorNames(), order);
  // The creators are built once: a second run lists the same seven objects again.
  std::vector<Type*> first;
  // Keeps addresses rather than names, since a rebuilt creator would carry the same name and go
  // unnoticed.
  for (int32_t i = 0; i < 7; ++i) first.push_back(smartSolidCreators.At(i));
  ASSERT_EQ(StandardSmartSolidModule().Install(), 1);
  ASSERT_EQ(smartSolidCreators.Count(), 14);
  // The second run fills entries 7 to 13. With i = 4, entry 11 must be the very Gate object found
  // at entry 4. The count of 14 is asserted first, so these indices exist.
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(smartSolidCreators.At(7 + i), first[i]) << i;
}

TEST_F(StandardModule, CreatorsDescribeThemselves) {
  ASSERT_EQ(StandardSmartSolidModule().Install(), 1);
  // No hooks are set here, so just the five built-in creators can be found.
  for (const char* name : {"Region", "Sound play", "Define camera", "Height Field", "Projectile"}) {
    SmartSolidCreator* creator = smartSolidCreators.Find(name);
    ASSERT_NE(creator, nullptr) << name;
    EXPECT_STREQ(creator->author, "Vantelle") << name;
    EXPECT_EQ(creator->version, 256) << name;
    EXPECT_STREQ(creator->handledType, "SmartSolid") << name;
    EXPECT_EQ(creator->GetType(), SmartSolidCreator::ClassRecord()) << name;
  }
  EXPECT_EQ(LinesOf(smartSolidCreators.Find("Sound play"), 1),
            (Names{"sound SOUND_NAME [sound database object name]",
                   "ambient 1.0 [0.0 to 100.0 ambient sound volume]",
                   "quadraticAtten 0.0 [0.0 to 100.0 quadratic attenuation rate]",
                   "linearAtten 0.0 [0.0 to 100.0 linear attenuation rate]",
                   "loop off [on=loop sound playback, off=play sound once]"}));
  EXPECT_EQ(LinesOf(smartSolidCreators.Find("Height Field"), 1),
            (Names{"tilesPerImage 1 [material covers 1-16 terrain triangles]"}));
  // The result is 1 although no line is added: it reports success, not the number of lines.
  EXPECT_EQ(LinesOf(smartSolidCreators.Find("Define camera"), 1), Names{});
  EXPECT_EQ(LinesOf(smartSolidCreators.Find("Region"), 1).size(), 17u);
}

TEST_F(StandardModule, ParameterLinesReportAListThatWasNotEmpty) {
  StrList lines;
  lines.Append(new Str("already here"));
  // A false result does not mean that nothing was done. The five sound lines still follow the
  // existing one, giving 1 + 5 = 6, and the height field's single line below gives 1 + 1 = 2.
  EXPECT_FALSE(AppendSoundPlayParameterLines(lines));
  EXPECT_EQ(lines.Count(), 6);
  StrList more;
  more.Append(new Str("already here"));
  EXPECT_FALSE(AppendHeightFieldParameterLines(more));
  EXPECT_EQ(more.Count(), 2);
}

TEST_F(StandardModule, BehaviourClassesAreRegisteredWithoutFactories) {
  // Each record must name SmartSolid as its direct parent and have a null factory, so these
  // behaviours cannot be created from their record alone, unlike classes whose record has a
  // factory.
  for (TypeRecord* record : {DefineCamera::ClassRecord(), HeightFieldExec::ClassRecord(),
                             SoundPlayExec::ClassRecord()}) {
    EXPECT_EQ(record->parent, SmartSolid::ClassRecord()) << record->name;
    EXPECT_EQ(record->factory, nullptr) << record->name;
  }
  // These are class names, distinct from the creator names used for lookup: "SoundPlayExec" here,
  // "Sound play" in the creator list.
  EXPECT_STREQ(DefineCamera::ClassRecord()->name, "DefineCamera");
  EXPECT_STREQ(HeightFieldExec::ClassRecord()->name, "HeightFieldExec");
  EXPECT_STREQ(SoundPlayExec::ClassRecord()->name, "SoundPlayExec");
}

}  // namespace
