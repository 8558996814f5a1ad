// Writes the seed corpus of the model merge fuzzer: small box files written by Model3D::Write
// with namesakes and new parts (also two namesakes in one file), for adding and overlaying.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "scene/fac.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/object3d.h"

namespace {

// A box: materials "rock" (namesake) and "sand" linked to it; sub-models "crate" (namesake) and
// "rail" with a face of material 1 and an object of sub-model 0; sounds "bell" and "horn".
void BuildBox(Model3D& box) {
  for (const char* name : {"rock", "sand"}) {
    Material* material = new Material();
    material->name.Assign(name);
    box.InsertMaterial(material, -1);
  }
  static_cast<Material*>(box.GetMaterials()->At(1))->SetLinkedMaterialA(0);
  Model3D* crate = new Model3D(Model3D::kConstructed, &box);
  crate->name.Assign("crate");
  box.InsertSubModel(crate, -1);
  Model3D* rail = new Model3D(Model3D::kConstructed, &box);
  rail->name.Assign("rail");
  rail->InsertVertex(Vec(0, 0, 0), -1);
  rail->InsertVertex(Vec(1, 0, 0), -1);
  rail->InsertVertex(Vec(0, 1, 0), -1);
  Fac* face = new Fac(&rail->vertices, 1, 0);
  for (int32_t i : {0, 1, 2}) face->vertexIndices.Append(i);
  face->ComputePlane();
  rail->InsertFace(face, -1);
  Object3D* object = new Object3D(rail);
  object->SetSubModel(0, 0);
  object->SetMaterial(1);
  rail->InsertObject(object, -1);
  box.InsertSubModel(rail, -1);
  for (const char* name : {"bell", "horn"}) {
    Sound* sound = new Sound();
    sound->name.Assign(name);
    box.InsertSound(sound, -1);
  }
}

// The same box with a second sub-model named "rail" after the first, and an object with a node
// on the first: overlaying replaces the rail taken in a moment before.
void BuildTwinBox(Model3D& box) {
  BuildBox(box);
  Model3D* twin = new Model3D(Model3D::kConstructed, &box);
  twin->name.Assign("rail");
  Object3D* object = new Object3D(twin);
  object->SetSubModel(1, 0);
  object->EnsureNode();
  twin->InsertObject(object, -1);
  box.InsertSubModel(twin, -1);
}

std::string BoxFile(bool twins) {
  Model3D box;
  if (twins) {
    BuildTwinBox(box);
  } else {
    BuildBox(box);
  }
  fileVersion.Assign(kCurrentFileVersion);
  std::string bytes;
  FuzzStream(TypeIO::kFormatBinary, &bytes, [&](FileIO& io) {
    Str magic("R3DD");
    Str version(kCurrentFileVersion);
    magic.Write(io);
    version.Write(io);
    box.Write(io);
  }, "box.box");
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = SeedFolder(argc, argv);
  if (folder == nullptr) return 1;
  const std::string box = BoxFile(false);
  const std::string twins = BoxFile(true);
  bool ok = !box.empty() && !twins.empty();
  for (uint8_t mode = 0; mode < 4; ++mode) {
    ok = ok && WriteSeed(folder, "box_" + std::to_string(mode), mode, box);
    ok = ok && WriteSeed(folder, "twins_" + std::to_string(mode), mode, twins);
  }
  return ok ? 0 : 1;
}
