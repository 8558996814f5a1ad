// Writes the seed corpus of the face records fuzzer: planes, plane arrays, face lists and
// vertices-plus-faces inputs, each written by the engine's own writers in binary and text.
#include <cstdint>
#include <string>

#include "core/file_io.h"
#include "fuzz/fuzz_support.h"
#include "scene/fac.h"
#include "scene/file_version.h"
#include "scene/plane.h"
#include "scene/plane_array.h"
#include "scene/vec_array.h"

namespace {

constexpr int kCaseShift = 1;
constexpr int kVersionShift = 3;
// Position of the current version in the fuzzer's numbering; it must name the version that main
// assigns to fileVersion, or the streams would be read under a different one.
constexpr int kCurrentVersionIndex = 9;
constexpr int kFacesCase = 3;

// A second record marks a vertices-plus-faces input, which starts with the option integer. Single
// records must not have it, because the fuzzer reads those from the first byte of the stream.
bool Seed(const char* folder, const std::string& name, uint8_t mode, Type* a, Type* b = nullptr,
          bool option = false) {
  std::string stream;
  const bool made = FuzzStream(FuzzFormat(mode), &stream, [&](FileIO& io) {
    if (b != nullptr) io.WriteInt(option ? 1 : 0);
    a->Write(io);
    if (b != nullptr) b->Write(io);
  });
  // The version bits are added here, so callers pass only form and case. A text mesh has mode 3 <<
  // 1 = 6 and becomes 6 | (9 << 3) = 78; the fuzzer gets back case (78 >> 1) & 3 = 3 and version
  // (78 >> 3) & 15 = 9.
  return made && WriteSeed(folder, name,
                           static_cast<uint8_t>(mode | (kCurrentVersionIndex << kVersionShift)),
                           stream);
}

// The indices are appended before ComputePlane because the new face has none yet, and the vertices
// they refer to must already be in the array.
Fac* Face(VecArray* vertices, std::initializer_list<int32_t> indices, int32_t material) {
  Fac* face = new Fac(vertices, material, 0x20);
  for (int32_t i : indices) face->vertexIndices.Append(i);
  face->ComputePlane();
  face->ComputeTextureAxes(8.0f, 8.0f);
  return face;
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = SeedFolder(argc, argv);
  if (folder == nullptr) return 2;
  fileVersion.Assign(kCurrentFileVersion);

  // All three points have z = 1, so this is a horizontal plane; the one appended below lies in y =
  // 0.
  Plane plane(Vec(0, 0, 1), Vec(1, 0, 1), Vec(0, 1, 1));
  PlaneArray planes;
  planes.Append(plane);
  planes.Append(Plane(Vec(0, 0, 0), Vec(0, 0, 1), Vec(1, 0, 0)));

  VecArray vertices;
  for (const Vec& v : {Vec(0, 0, 0), Vec(4, 0, 0), Vec(4, 4, 0), Vec(0, 4, 0), Vec(0, 0, 4),
                       Vec(4, 0, 4), Vec(2, 2, 6)}) {
    vertices.Append(v);
  }
  // Declared after the vertices it points to, so it is destroyed before them.
  FacList faces(&vertices);
  faces.Append(Face(&vertices, {0, 1, 2, 3}, 0));
  faces.Append(Face(&vertices, {0, 4, 5, 1}, 1));
  faces.Append(Face(&vertices, {4, 6, 5}, -1));

  bool ok = true;
  for (uint8_t binary : {uint8_t{0}, kFuzzBinary}) {
    const std::string form = binary ? "bin" : "text";
    ok &= Seed(folder, "plane_" + form, uint8_t(binary | (0 << kCaseShift)), &plane);
    ok &= Seed(folder, "planes_" + form, uint8_t(binary | (1 << kCaseShift)), &planes);
    // The fuzzer reads this list with a null vertex array; only the mesh seeds supply vertices.
    ok &= Seed(folder, "faces_" + form, uint8_t(binary | (2 << kCaseShift)), &faces);
    const uint8_t both = uint8_t(binary | (kFacesCase << kCaseShift));
    ok &= Seed(folder, "mesh_" + form, both, &vertices, &faces);
    ok &= Seed(folder, "mesh_grey_" + form, both, &vertices, &faces, true);
  }
  return ok ? 0 : 1;
}
