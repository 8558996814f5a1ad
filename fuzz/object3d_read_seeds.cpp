// Writes the seed corpus of the placed-object record fuzzer: object lists written by their own
// Write in binary and text form, and older record layouts written field by field.
#include <cstdint>
#include <string>

#include "core/file_io.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/object3d_read_fuzz_support.h"
#include "scene/file_version.h"
#include "scene/object3d.h"
#include "scene/object_node.h"

namespace {

constexpr uint8_t kCurrentIndex = kFileVersionCount - 1;

// One seed: the mode byte, the version byte, then what write() put into a file.
template <class Writer>
bool Seed(const char* folder, const std::string& name, uint8_t mode, uint8_t version,
          Writer write) {
  std::string stream;
  if (!FuzzStream(FuzzFormat(mode), &stream, write)) return false;
  return WriteSeed(folder, name, mode, static_cast<char>(version) + stream);
}

// A record of the older layouts: no revision under older versions (revision 0 then), the old
// type index before revision 2, and each later field under its gate.
void WriteOldRecord(TypeIO& io, int32_t revision, bool withRevision, int gates,
                    bool legacyVertices) {
  if (withRevision) io.WriteInt(revision);
  Str name("Old object");
  name.Write(io);
  io.WriteInt(Object3D::kDefaultFlags);
  IntArray users;
  users.Write(io);
  if (revision >= Object3D::kBehaviourNameRevision) {
    Str type(kFuzzBehaviourType);
    type.Write(io);
  } else {
    io.WriteInt(12);  // "Height Field"
  }
  io.WriteInt(1).WriteInt(-1);
  Vec(0, 0, 45).Write(io);
  Vec(1, 1, 1).Write(io);
  Vec(5, 5, 0).Write(io);
  IntArray colours;
  colours.Append(0xFF0000);
  colours.Append(0x00FF00);
  colours.Write(io);
  StrList lines;
  lines.Append(new Str("speed 3"));
  lines.Write(io);
  if (gates >= 1) {
    BrushSurfaceOverrideList overrides;
    overrides.Append(new BrushSurfaceOverride());
    overrides.Write(io);
  }
  if (gates >= 2) {
    VecArray vertices;
    if (legacyVertices) {
      vertices.Append(Vec(0, 0, 0));
      vertices.Append(Vec(2, 3, 4));
    }
    vertices.Write(io);
  }
  if (revision >= Object3D::kKeyFrameRevision) io.WriteFloat(0.5f);
  if (revision >= Object3D::kBoundsRevision) {
    Vec(-1, -1, -1).Write(io);
    Vec(1, 1, 1).Write(io);
  }
  if (revision >= Object3D::kBehaviourNameRevision) io.WriteInt(42);  // the behaviour's data
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = SeedFolder(argc, argv);
  if (folder == nullptr) return 2;
  RegisterFuzzBehaviour();
  fileVersion.Assign(kCurrentFileVersion);

  Object3DList objects;
  Object3D* plain = new Object3D();
  plain->name.Assign("Tree");
  objects.Append(plain);
  Object3D* full = new Object3D(nullptr, Object3D::kActive | Object3D::kHeightField,
                                kFuzzBehaviourType, 2, Vec(1, 2, 3), Vec(10, 20, 30),
                                Vec(2, 2, 2));
  full->name.Assign("Gate");
  full->SetMaterial(3);
  full->vertexColours.Append(0x123456);
  full->userInts.Append(9);
  full->parameterLines.Append(new Str("loop on [help]"));
  BrushSurfaceOverride* o = new BrushSurfaceOverride();
  o->materialIndex = 4;
  full->surfaceOverrides.Append(o);
  full->legacyVertices.Append(Vec(1, 1, 1));
  full->keyFramePosition = 1.5f;
  full->EnsureNode();
  objects.Append(full);
  Object3D* mesh = new Object3D();
  mesh->SetBehaviourType("Polygon Mesh");
  objects.Append(mesh);

  bool ok = true;
  const uint8_t modes[] = {0, kObjectFuzzBinary, kObjectFuzzBinary | kObjectFuzzGrey,
                           kObjectFuzzBinary | kObjectFuzzInModel};
  for (uint8_t mode : modes) {
    ok &= Seed(folder, "objects_" + std::to_string(mode), mode, kCurrentIndex,
               [&](TypeIO& io) { objects.Write(io); });
  }

  // Older layouts, each a list of one record.
  struct Old {
    const char* name;
    uint8_t version;
    int32_t revision;
    bool withRevision;
    int gates;
    bool legacy;
  } olds[] = {
      {"rev1_current", kCurrentIndex, 1, true, 2, true},
      {"rev6_current", kCurrentIndex, 6, true, 2, true},
      {"v8_1_97", 8, 0, false, 2, true},
      {"v6_32_97", 3, 0, false, 2, false},
      {"v6_17_97", 2, 0, false, 1, false},
      {"v7_7_96", 0, 0, false, 0, false},
  };
  for (const Old& old : olds) {
    for (uint8_t mode : {kObjectFuzzBinary, uint8_t{kObjectFuzzBinary | kObjectFuzzInModel}}) {
      ok &= Seed(folder, std::string(old.name) + "_" + std::to_string(mode), mode, old.version,
                 [&](TypeIO& io) {
                   io.WriteInt(1);
                   WriteOldRecord(io, old.revision, old.withRevision, old.gates, old.legacy);
                 });
    }
  }
  return ok ? 0 : 1;
}
