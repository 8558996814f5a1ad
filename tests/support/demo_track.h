// DemoTrack: a track of the generated demo set built in memory, with the rider, trick, crash,
// bike, wheel, shadow, marker and skin models a race merges into it, and the game's behaviours
// installed so its gates are gates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/race/game_behaviours.h"
#include "scene/engine_objects.h"
#include "core/str.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/smart_solid.h"
#include "tools/lib/demo_bikes.h"
#include "tools/lib/demo_rider.h"
#include "tools/lib/demo_worlds.h"

namespace demo_track {

// The game's behaviours, installed once per program before any world is built.
inline void InstallBehavioursOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  InstallGameBehaviours();
}

// The world of track (1..5) of the event (0..3) with the race's rider and bike models; null
// with the message in error when it cannot be built.
inline std::unique_ptr<Model3D> BuildTrack(int32_t event, int32_t track, std::string& error) {
  InstallBehavioursOnce();
  objectPool.Clear();
  auto world = std::make_unique<Model3D>();
  if (BuildDemoWorld(event, track, *world, nullptr, error) == 0) return nullptr;
  // The builder names the behaviours for the file; a loaded world makes them, so make them
  // here as loading does, each reset in its world.
  for (int32_t i = 0; i < world->GetObjectCount(); ++i) {
    Object3D* object = world->GetObject(i);
    object->UpdateBounds();  // a loaded object reads its stored bounds
    if (object->GetBehaviour() != nullptr || NamesNoBehaviour(object->GetBehaviourType())) continue;
    const Str type(object->GetBehaviourType());
    object->SetBehaviourType(nullptr);
    object->SetBehaviourType(type.Text());
    if (object->GetBehaviour() != nullptr) object->GetBehaviour()->Reset();
  }
  if (AddDemoSkins(*world, false) == 0 || AddDemoBikes(*world, false) == 0 ||
      AddDemoWheel(*world, false) == 0 || AddDemoShadow(*world) == 0 ||
      AddDemoMissedGateMarker(*world, false) == 0 ||
      AddDemoRiderModels(*world, DemoMaterialIndex(*world, DemoSkinName(true, 1))) == 0) {
    error = "the rider and bike models did not build";
    return nullptr;
  }
  return world;
}

}  // namespace demo_track
