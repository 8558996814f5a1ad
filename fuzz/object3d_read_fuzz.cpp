// Fuzzes the placed-object records through Object3DList over an in-memory file, in binary and
// text form, under every file version and with the grey option; then runs the list-change
// fix-ups, uses, lighting marks, point test and copies on whatever was read, and checks that a
// list read cleanly is written and read back alike. Input layout: object3d_read_fuzz_support.h.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/file_io.h"
#include "core/image.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/object3d_read_fuzz_support.h"
#include "scene/file_version.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/model_change.h"
#include "scene/object3d.h"
#include "scene/object_node.h"

namespace {

// A model for the objects to live in: sub-models 0 and 1 with boxes, material 1 with a 32-bit
// first image of terrain cells.
Model3D* MakeWorld() {
  Model3D* world = new Model3D();
  for (int i = 0; i < 2; ++i) {
    Model3D* sub = new Model3D(Model3D::kConstructed, world);
    sub->InsertVertex(Vec(-1.0f, -1.0f, 0.0f), -1);
    sub->InsertVertex(Vec(1.0f, 2.0f, 3.0f + static_cast<float>(i)), -1);
    world->InsertSubModel(sub, -1);
  }
  world->InsertMaterial(new Material(), -1);
  Material* terrain = new Material();
  Image* cells = new Image();
  if (cells->SetFormat(2, 2, IPF_8888_ARGB, 1)) {
    cells->PutPixel(0, 0, 0xFF000100u);
    cells->PutPixel(1, 1, 0xFF00FF00u);
  }
  terrain->images.Append(cells);
  world->InsertMaterial(terrain, -1);
  return world;
}

// The object's operations that take values from its record.
void Exercise(Object3D& o) {
  const int32_t index = o.materialIndex;
  const int32_t kinds[] = {ModelChange::kLights, ModelChange::kMaterials, ModelChange::kSubModels,
                           ModelChange::kObjects};
  const int32_t operations[] = {ModelChange::kAdded, ModelChange::kRemoved,
                                ModelChange::kModified};
  for (int32_t kind : kinds) {
    for (int32_t op : operations) {
      o.OnListChanged(index, kind, op);
      o.OnListChanged(o.subModelIndex, kind, op);
      o.OnListChanged(0, kind, op);
    }
    o.Uses(index, kind);
  }
  o.MarkLightingStale();
  o.UpdateBounds();
  o.TestPoint(o.position, nullptr, Object3D::kQueryProbe);
  o.TestPoint(Vec(0.0f, 0.0f, 0.0f), &o, 0);
  o.KeyFrameIndex(4);
  Object3D copy(o, nullptr);
  Object3D reused;
  reused.CopyFrom(o);
  reused.SetMatrix(o.matrix);
  reused.SetSubModel(o.subModelIndex == INT32_MAX ? 0 : o.subModelIndex + 1, 1);
}

void CheckSame(Object3D& a, Object3D& b, int format) {
  Check(a.flags == b.flags);
  Check(a.subModelIndex == b.subModelIndex && a.materialIndex == b.materialIndex);
  Check(a.userInts.count == b.userInts.count);
  Check(a.vertexColours.count == b.vertexColours.count);
  Check(a.parameterLines.Count() == b.parameterLines.Count());
  Check(a.surfaceOverrides.Count() == b.surfaceOverrides.Count());
  Check(a.legacyVertices.count == b.legacyVertices.count);
  Check((a.node != nullptr) == (b.node != nullptr));
  Check((a.behaviour != nullptr) == (b.behaviour != nullptr));
  if (format != TypeIO::kFormatBinary) return;
  if (a.vertexColours.count > 0) {
    Check(std::memcmp(a.vertexColours.data, b.vertexColours.data,
                      static_cast<size_t>(a.vertexColours.count) * sizeof(int32_t)) == 0);
  }
  const char* x = a.name.Text();
  const char* y = b.name.Text();
  Check(x != nullptr && y != nullptr && std::strcmp(x, y) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  RegisterFuzzBehaviour();
  const int format = FuzzFormat(data[0]);
  SetFuzzVersion(data[1], "V0.0.0");
  FuzzFiles().AddFile("in.dat", data + 2, size - 2);

  Model3D* world = (data[0] & kObjectFuzzInModel) ? MakeWorld() : nullptr;
  Object3DList list;
  list.ownerModel = world;
  list.SetGreyOption((data[0] & kObjectFuzzGrey) != 0);
  int ok = 0;
  {
    FileIO in("in.dat");
    if (in.Open(format, TypeIO::kRead)) ok = list.Read(in);
  }
  if (ok) {
    Object3DList back;
    back.ownerModel = world;
    Check(FuzzRewrite(list, back, format) == 1);
    Check(back.Count() == list.Count());
    for (int32_t i = 0; i < list.Count(); ++i) CheckSame(*list.ItemAt(i), *back.ItemAt(i), format);
  }
  // Objects kept by a failed read (an unknown behaviour) are exercised too.
  for (int32_t i = 0; i < list.Count(); ++i) Exercise(*list.ItemAt(i));
  list.Clear();
  delete world;
  return 0;
}
