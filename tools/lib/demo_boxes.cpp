// DemoBoxes: what each box of the demo set holds.
#include "tools/lib/demo_boxes.h"

#include "core/str.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "tools/lib/demo_bikes.h"
#include "tools/lib/demo_mesh.h"
#include "tools/lib/demo_rider.h"
#include "tools/lib/demo_textures.h"

namespace {

// The world materials the Single Track overlay holds in the smallest size (the tracks' own are
// larger), with the kind and repeat size the worlds give them.
struct Reduced {
  const char* name;
  int32_t kind;
  float worldSize;
};
constexpr Reduced kSingleTrackReduced[] = {
    {"Terrain grass", kTexGrass, 32.0f}, {"Terrain dirt", kTexDirt, 32.0f},
    {"Terrain rock", kTexRock, 32.0f},   {"Terrain sand", kTexSand, 32.0f},
    {"stone", kTexRock, 16.0f},
};

int Tricks(Model3D& box) {
  // The rider's faces name the first skin; a race draws them with the rider's own skin.
  const int32_t material = DemoMaterialIndex(box, DemoSkinName(true, 1));
  return material >= 0 && AddDemoRiderModels(box, material);
}

int SingleTrackOverlay(Model3D& box) {
  uint32_t seed = 1;
  for (const Reduced& r : kSingleTrackReduced) {
    const int32_t index = DemoMaterialIndex(box, r.name);
    if (index < 0) return 0;
    Material* m = box.GetMaterial(index);
    m->colour = 0;
    if (!AddDemoTextureImages(*m, r.kind, kDemoTextureSmall, seed++, r.worldSize)) return 0;
  }
  return 1;
}

struct BoxMaker {
  const char* name;
  int (*make)(Model3D& box);
};

const BoxMaker kBoxes[] = {
    {"skins.box", [](Model3D& b) -> int { return AddDemoSkins(b, false); }},
    {"bikes\\shadow.box", [](Model3D& b) -> int { return AddDemoShadow(b); }},
    {"bikes\\wheel mesh.box", [](Model3D& b) -> int { return AddDemoWheel(b, false); }},
    {"gamebikes.box", [](Model3D& b) -> int { return AddDemoBikes(b, false); }},
    {"misc.box", [](Model3D& b) -> int { return AddDemoMissedGateMarker(b, false); }},
    {"tricks.box", Tricks},
    {"single track_s.box", SingleTrackOverlay},
    {"skins_s.box", [](Model3D& b) -> int { return AddDemoSkins(b, true); }},
    {"gamebikes_s.box", [](Model3D& b) -> int { return AddDemoBikes(b, true); }},
    {"objects_s.box",
     [](Model3D& b) -> int {
       return AddDemoWheel(b, true) && AddDemoShadow(b) && AddDemoMissedGateMarker(b, true);
     }},
    {"empty.box", [](Model3D&) -> int { return 1; }},
};

}  // namespace

const std::vector<std::string>& DemoBoxNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const BoxMaker& b : kBoxes) list.push_back(b.name);
    return list;
  }();
  return names;
}

int MakeDemoBox(const std::string& name, Model3D& box) {
  for (const BoxMaker& b : kBoxes) {
    if (name == b.name) {
      // The box is named after its file, without the folder.
      const size_t slash = name.find_last_of('\\');
      box.name = Str(name.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
      return b.make(box);
    }
  }
  return 0;
}
