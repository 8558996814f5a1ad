// Fuzzes merging a model file into a world's libraries (AddModelFile and OverlayModelFile) with
// whatever indices the file's parts carry.
//
// Byte 0 of an input: bit 0 set overlays, else adds; bit 1 merges the file a second time. The
// rest is the whole model file (header and body). The seed writer uses the same layout.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "scene/engine_models.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/object3d.h"

namespace {

constexpr uint8_t kOverlay = 0x01;
constexpr uint8_t kTwice = 0x02;

// The world every input merges into: two materials, two sub-models, a sound and an object.
void BuildWorld(Model3D& world) {
  for (const char* name : {"rock", "grass"}) {
    Material* material = new Material();
    material->name.Assign(name);
    world.InsertMaterial(material, -1);
  }
  for (const char* name : {"crate", "ramp"}) {
    Model3D* subModel = new Model3D(Model3D::kConstructed, &world);
    subModel->name.Assign(name);
    world.InsertSubModel(subModel, -1);
  }
  Sound* sound = new Sound();
  sound->name.Assign("bell");
  world.InsertSound(sound, -1);
  Object3D* object = new Object3D(&world);
  object->SetSubModel(1, 1);
  world.InsertObject(object, -1);
}

int Merge(Model3D& world, bool overlay) {
  return overlay ? OverlayModelFile(&world, "in.box", nullptr)
                 : AddModelFile(&world, "in.box", nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  MemoryFileSystem& files = FuzzFiles();
  files.AddFile("in.box", data + 1, size - 1);
  Model3D world;
  BuildWorld(world);
  const bool overlay = (data[0] & kOverlay) != 0;
  const int first = Merge(world, overlay);
  Check(first == 0 || first == 1);
  if (first == 1 && (data[0] & kTwice) != 0) {
    const int32_t materials = world.GetMaterialCount();
    const int32_t subModels = world.GetSubModelCount();
    Check(Merge(world, overlay) == 1);
    // Every part of the file has a namesake now.
    if (!overlay) Check(world.GetMaterialCount() == materials);
    if (!overlay) Check(world.GetSubModelCount() == subModels);
  }
  // Merged sub-models share the world's libraries.
  for (int32_t i = 0; i < world.GetSubModelCount(); ++i) {
    Model3D* subModel = FindSubModel(&world, i, nullptr);
    if (subModel != nullptr) Check(subModel->GetMaterials() == world.GetMaterials());
  }
  Check(world.GetSubModelCount() >= 2 && world.GetMaterialCount() >= 2);
  return 0;
}
