// Tests of the game's behaviour installation: the standard module with the game's gate and
// crash-debris creators in their places, then the rider's creator.
#include "game/race/game_behaviours.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/behaviours/standard_smart_solid_module.h"
#include "scene/object3d.h"
#include "scene/smart_solid.h"

namespace {

TEST(GameBehaviours, CreatorsFollowTheModulesOrderThenTheRider) {
  // The creator list is global, so it is emptied before installing; entries left by earlier code
  // in the same process would shift the positions compared below.
  smartSolidCreators.Clear();
  InstallGameBehaviours();
  EXPECT_NE(GateCreatorRegistration(), nullptr);
  EXPECT_NE(CrashDebrisCreatorRegistration(), nullptr);
  std::vector<std::string> names;
  for (int32_t i = 0; i < smartSolidCreators.Count(); ++i) {
    // The static cast is unchecked, so every entry in the list must really be a SmartSolidCreator.
    // Building a std::string makes the later comparison go by text, not by pointer.
    names.emplace_back(static_cast<SmartSolidCreator*>(smartSolidCreators.At(i))->Name());
  }
  // Vector equality covers length and order, so a missing, extra or repeated creator fails as well
  // as a misplaced one.
  EXPECT_EQ(names, (std::vector<std::string>{"Region", "Sound play", "Define camera",
                                             "Height Field", "Gate", "Projectile", "Wipeout",
                                             "CRF"}));
  // Each name makes its class.
  const char* classes[] = {"RegionExec", "SoundPlayExec", "DefineCamera", "HeightFieldExec",
                           "GateExec", "ProjectileExec", "WipeoutExec", "CRFExec"};
  // Names and classes pair up by index: "Gate" at 4 must yield "GateExec". A new creator needs an
  // entry at the same position in both lists.
  for (size_t i = 0; i < names.size(); ++i) {
    Object3D owner(nullptr);
    owner.behaviour = CreateSmartSolid(&owner, names[i].c_str());
    // ASSERT rather than EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(owner.behaviour, nullptr) << names[i];
    EXPECT_STREQ(owner.behaviour->GetType()->name, classes[i]) << names[i];
  }
  // The list and both registrations outlive this test, so they are reset for whatever runs next.
  smartSolidCreators.Clear();
  SetGateCreatorRegistration(nullptr);
  SetCrashDebrisCreatorRegistration(nullptr);
}

}  // namespace
