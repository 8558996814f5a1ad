// Fuzzes the plane and face records (Plane, PlaneArray, Fac, FacList) under every file version,
// and the face operations over faces and vertices read from the input.
//
// Byte 0 of an input: bit 0 set reads binary, else text; bits 1-2 pick the case (the order of
// the switch below; the seed writer uses the same); bits 3-6 pick fileVersion (10 and above:
// a string that is not a version). The rest is the stream.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/file_io.h"
#include "fuzz/fuzz_support.h"
#include "scene/fac.h"
#include "scene/file_version.h"
#include "scene/model_change.h"
#include "scene/plane.h"
#include "scene/plane_array.h"
#include "scene/vec_array.h"

namespace {

constexpr int kCaseShift = 1;
constexpr uint8_t kCaseMask = 0x03;
constexpr int kVersionShift = 3;
constexpr uint8_t kVersionMask = 0x0F;
// Faces whose operations are run, and vertices per face.
constexpr int32_t kMaxFaces = 64;
constexpr int32_t kMaxFaceVertices = 256;

// Writes what was read and reads it back under the current version; in binary that must work.
template <class T>
void WriteAndReadBack(T& object, int format, VecArray* vertices) {
  T again(vertices);
  const int ok = FuzzRewrite(object, again, format);
  if (format == TypeIO::kFormatBinary) Check(ok == 1);
}

struct PlaneHolder : Plane {
  explicit PlaneHolder(VecArray*) {}
};
struct PlaneArrayHolder : PlaneArray {
  explicit PlaneArrayHolder(VecArray*) {}
};

template <class T>
void RoundTrip(int format) {
  FileIO in("in.dat");
  if (!in.Open(format, TypeIO::kRead)) return;
  T object(nullptr);
  const int ok = object.Read(in);
  in.Close();
  if (ok) WriteAndReadBack(object, format, nullptr);
}

// Every operation of one face, with inputs taken from the vertices.
void Exercise(Fac& face, const FacList& list, const VecArray& vertices) {
  const Vec probe = vertices.count > 0 ? vertices.data[vertices.count - 1] : Vec(1, 2, 3);
  Plane plane(Vec(0, 0, 0), Vec(1, 0, 0), probe);
  plane.ClassifyFace(face, 0.01f);
  if (face.GetVertexCount() <= kMaxFaceVertices) {
    std::vector<int32_t> out(static_cast<size_t>(face.GetVertexCount()) + 1);
    for (int32_t kind : {0, 1, 2, 3}) {
      for (int32_t scale : {256, 0x7FFF, 100}) face.PackTexCoords(kind, scale, scale, out.data());
    }
  }
  face.ContainsPoint(probe, 0.005f);
  Vec point, normal;
  const int32_t hit = list.IntersectSegment(probe, Vec(probe.x, probe.y, probe.z - 100.0f),
                                            point, normal, 0);
  Check(hit >= -1 && hit < list.Count());
  face.ComputeTextureAxes(nullptr);
  face.ComputePlane();
  face.ComputeTextureAxes(16.0f, 4.0f);
  face.OnListChanged(1, ModelChange::kVertices, ModelChange::kModified, nullptr);
  face.OnListChanged(0, ModelChange::kMaterials, ModelChange::kModified, nullptr);
  face.OnListChanged(0, ModelChange::kLights, ModelChange::kAdded, nullptr);
  face.SetMaterial(face.material < INT32_MAX ? face.material + 1 : 0, Fac::kKeepTextureAxes, nullptr);
  face.SetLightMap(1, nullptr);
}

// Vertices, then a face list on them; every face's operations, then the list's record.
void Faces(int format) {
  FileIO in("in.dat");
  if (!in.Open(format, TypeIO::kRead)) return;
  VecArray vertices;
  FacList list(&vertices);
  int32_t option = 0;
  in.ReadInt(option);
  list.SetLightMapOption(option & 1);
  const bool ok = vertices.Read(in) && list.Read(in);
  in.Close();
  if (!ok) return;
  for (int32_t i = 0; i < list.Count() && i < kMaxFaces; ++i) {
    Exercise(*list.ItemAt(i), list, vertices);
  }
  WriteAndReadBack(list, format, &vertices);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int format = FuzzFormat(data[0]);
  const int version = (data[0] >> kVersionShift) & kVersionMask;
  SetFuzzVersion(version, "V9.99.99");
  FuzzFiles().AddFile("in.dat", data + 1, size - 1);
  switch ((data[0] >> kCaseShift) & kCaseMask) {
    case 0: RoundTrip<PlaneHolder>(format); break;
    case 1: RoundTrip<PlaneArrayHolder>(format); break;
    case 2: RoundTrip<FacList>(format); break;
    default: Faces(format); break;
  }
  fileVersion.Assign(kCurrentFileVersion);
  return 0;
}
