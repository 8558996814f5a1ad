// Race worlds for the tools: the behaviour creators a world needs to load, and a world loaded
// and merged with the boxes as a race loads it.
#include "tools/lib/race_world.h"

#include <cstring>

#include "core/library.h"
#include "game/race/game_behaviours.h"
#include "scene/engine_models.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/smart_solid.h"

namespace {

// A behaviour that only holds its object: what a tool needs of a behaviour it does not run.
class StandInCreator : public SmartSolidCreator {
public:
  StandInCreator(const char* name, int32_t ownerFlags)
      : SmartSolidCreator(name, "Crestfall tools", 1), ownerFlags_(ownerFlags) {}
  SmartSolid* Create(Object3D* owner) override {
    if (owner != nullptr) owner->flags |= ownerFlags_;
    return new (std::nothrow) SmartSolid(owner);
  }

private:
  int32_t ownerFlags_;
};

struct StandIn {
  const char* name;
  int32_t ownerFlags;
};

// Every behaviour name a demo world or a race uses, with the owner flags its creator sets that
// drawing and queries depend on.
const StandIn kWorldBehaviours[] = {
    {"Sound play", 0},
    {"Define camera", 0},
    {"Height Field", Object3D::kHeightField},
    {"Gate", Object3D::kTriggerParticipant},
    {"Wipeout", 0},
    {"CRF", 0},
};

}  // namespace

void InstallWorldBehaviours() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  InstallGameBehaviours();
  for (const StandIn& entry : kWorldBehaviours) {
    if (smartSolidCreators.Find(entry.name) != nullptr) continue;
    static std::vector<StandInCreator*> standIns;
    standIns.push_back(new StandInCreator(entry.name, entry.ownerFlags));
    RegisterSmartSolidCreator(standIns.back());
  }
}

const std::vector<std::string>& RaceWorldBoxes() {
  static const std::vector<std::string> boxes = {
      "skins.box", "bikes\\shadow.box", "bikes\\wheel mesh.box", "gamebikes.box",
      "misc.box",  "sounds.box",        "ambient sounds.box",    "tricks.box"};
  return boxes;
}

const std::vector<std::string>& RaceFontBoxes() {
  static const std::vector<std::string> boxes = {"Game Font.box", "Small Game Font.box",
                                                 "Places Font.box", "CountDown Font.box"};
  return boxes;
}

const std::vector<std::string>& RaceSoftwareOverlays(bool singleTrack) {
  static const std::vector<std::string> withSingle = {"single track_s.box", "skins_s.box",
                                                      "gamebikes_s.box", "objects_s.box"};
  static const std::vector<std::string> without = {"skins_s.box", "gamebikes_s.box",
                                                   "objects_s.box"};
  return singleTrack ? withSingle : without;
}

int LoadRaceWorld(const char* worldPath, Model3D& world, Library& library, bool grey,
                  std::vector<std::string>* missing) {
  InstallWorldBehaviours();
  SetModelColourLoading(&world, grey ? 0 : 1);
  if (!LoadModelFile(&world, worldPath)) return 0;
  for (const std::string& box : RaceWorldBoxes()) {
    if (!AddModelFile(&world, box.c_str(), &library) && missing != nullptr) missing->push_back(box);
  }
  for (const std::string& box : RaceFontBoxes()) {
    if (!AddModelFile(&world, box.c_str(), &library) && missing != nullptr) missing->push_back(box);
  }
  const bool singleTrack = std::strstr(worldPath, "ingle") != nullptr;
  for (const std::string& box : RaceSoftwareOverlays(singleTrack)) {
    if (!OverlayModelFile(&world, box.c_str(), &library) && missing != nullptr)
      missing->push_back(box);
  }
  return 1;
}
