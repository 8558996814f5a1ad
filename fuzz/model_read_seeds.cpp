// Writes the seed corpus of the model read fuzzer: small worlds written by Model3D::Write in
// binary and text form, as bodies under several versions and as whole files with a header.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/file_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "scene/file_version.h"
#include "scene/model3d.h"

namespace {

// These bits repeat the ones model_read_fuzz.cpp tests in byte 0, so a change has to be made in
// both files.
constexpr uint8_t kBinary = 0x01;
constexpr uint8_t kGrey = 0x02;
constexpr uint8_t kWholeFile = 0x04;
constexpr uint8_t kCurrentIndex = kFileVersionCount - 1;

MemoryFileSystem files;

// The face refers to m's own vertex array, so the vertices its indices name must be inserted
// first. ComputePlane comes last because it works from those indices.
Fac* NewFace(Model3D& m, std::initializer_list<int32_t> indices, int32_t material) {
  Fac* face = new Fac(&m.vertices, material, 0);
  for (int32_t i : indices) face->vertexIndices.Append(i);
  face->ComputePlane();
  return face;
}

// A world with a little of everything the body stores.
void BuildWorld(Model3D& m, bool withTree) {
  m.name.Assign("seed");
  const Vec corners[] = {Vec(0, 0, 0), Vec(8, 0, 0), Vec(8, 8, 0), Vec(0, 8, 0), Vec(0, 0, 4)};
  for (const Vec& v : corners) m.InsertVertex(v, -1);
  Material* material = new Material();
  material->name.Assign("rock");
  m.InsertMaterial(material, -1);
  Model3D* crate = new Model3D(Model3D::kConstructed, &m);
  crate->name.Assign("crate");
  crate->InsertVertex(Vec(-1, -1, 0), -1);
  crate->InsertVertex(Vec(1, 1, 2), -1);
  crate->InsertVertex(Vec(1, -1, 0), -1);
  crate->InsertFace(NewFace(*crate, {0, 1, 2}, 0), -1);
  m.InsertSubModel(crate, -1);
  Sound* sound = new Sound();
  sound->name.Assign("bell");
  m.InsertSound(sound, -1);
  m.InsertFace(NewFace(m, {0, 1, 2, 3}, 0), -1);
  m.InsertFace(NewFace(m, {0, 1, 4}, -1), -1);
  // Two texels are appended to match the 2 by 1 size.
  LightMap* map = new LightMap();
  map->width = 2;
  map->height = 1;
  map->texels.Append(40);
  map->texels.Append(200);
  m.lightMaps.Append(map);
  m.polygonNodes.Append(new PolygonNode());
  KeyFrame* frame = new KeyFrame();
  frame->positions.Append(Vec(1, 1, 1));
  m.keyFrames.Append(frame);
  // One record per face above: material, corner count, vertex indices, then one coordinate entry
  // per corner. The first is 0, 4, 0 1 2 3 and four 9s; the second starts with material -1 and
  // count 3.
  for (int32_t v : {0, 4, 0, 1, 2, 3, 9, 9, 9, 9, -1, 3, 0, 1, 4, 9, 9, 9}) m.faceStream.Append(v);
  // Offsets point at the corner count, just past the material: the first record fills entries 0 to
  // 9, so the second count sits at 11.
  m.streamOffsets.Append(1);
  m.streamOffsets.Append(11);
  m.streamCoordPairs = 1;
  // The tree takes its plane from face 0 and lists that face by index, so it can only be built
  // once the faces are in. Nodes are numbered after both children exist.
  if (withTree) {
    BSPTree* tree = new BSPTree(&m);
    tree->frontFaces.Append(0);
    tree->plane = *m.GetFace(0);
    tree->front = tree->NewChild();
    tree->front->flags = BSPTree::kEmpty;
    tree->back = tree->NewChild();
    tree->back->flags = BSPTree::kSolid;
    tree->NumberNodes(0);
    m.bspTree = tree;
    m.flags |= Model3D::kHasBSPTree;
  }
  Path* path = new Path();
  path->controlPoints.Append(Vec(0, 0, 0));
  path->controlPoints.Append(Vec(4, 0, 0));
  m.InsertPath(path, -1);
  Object3D* object =
      new Object3D(&m, Object3D::kActive, nullptr, 0, Vec(16, 0, 0), Vec(0, 0, 90), Vec(1, 1, 1));
  object->name.Assign("crate 1");
  m.InsertObject(object, -1);
  // Index 0 is the object inserted just above, the only one in this world.
  m.GetGroup(0)->objectIndices.Append(0);
  // Bounds come last, when the geometry and the object are in place.
  m.ComputeBounds(1);
}

bool Save(const char* folder, const std::string& name, const std::string& bytes) {
  const std::string path = std::string(folder) + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose runs first so that the file is closed even after a short write, and a failure while
  // flushing also counts.
  return std::fclose(f) == 0 && ok;
}

// The model's body (or, with header, the whole file) in one form.
std::string Written(Model3D& m, int format, bool header) {
  {
    // The inner block destroys the FileIO before the bytes are fetched from the memory file
    // system.
    FileIO io("stream.dat");
    if (!io.Open(format, TypeIO::kWrite)) return std::string();
    // The header goes through the same stream as the body, so it takes the same binary or text
    // form.
    if (header) {
      Str magic("R3DD");
      Str version(kCurrentFileVersion);
      magic.Write(io);
      version.Write(io);
    }
    m.Write(io);
    io.Close();
  }
  std::string stream;
  files.GetFile("stream.dat", &stream);
  return stream;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 1;
  }
  // Written needs this in place, since it reads its result back from files. Save uses stdio
  // instead, so seeds land in the real folder.
  SetFileSystem(&files);
  fileVersion.Assign(kCurrentFileVersion);
  // Results are gathered with &=, which does not short-circuit, so one failed save does not stop
  // the later seeds.
  bool ok = true;
  for (int tree = 0; tree < 2; ++tree) {
    Model3D world;
    BuildWorld(world, tree != 0);
    for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
      const uint8_t form = format == TypeIO::kFormatBinary ? kBinary : 0;
      const std::string body = Written(world, format, false);
      const std::string file = Written(world, format, true);
      const std::string suffix = std::string(tree ? "_tree" : "") + (form ? "_bin" : "_txt");
      // The body bytes are the same for all three; only the version byte differs, so the reader
      // also meets the current layout under older version strings.
      for (uint8_t version : {kCurrentIndex, uint8_t{0}, uint8_t{8}}) {
        std::string bytes;
        bytes += static_cast<char>(form);
        bytes += static_cast<char>(version);
        ok &= Save(argv[1], "body_v" + std::to_string(version) + suffix, bytes + body);
      }
      std::string grey;
      grey += static_cast<char>(form | kGrey);
      grey += static_cast<char>(kCurrentIndex);
      ok &= Save(argv[1], "grey" + suffix, grey + body);
      // A whole file follows byte 0 directly, with no version byte, because the fuzzer passes
      // everything from byte 1 to Load. The binary bit is left out as that path does not use it.
      ok &= Save(argv[1], "file" + suffix, std::string(1, static_cast<char>(kWholeFile)) + file);
    }
  }
  {
    // A model with nothing inserted covers the zero-count case, in binary only.
    Model3D empty;
    std::string bytes;
    bytes += static_cast<char>(kBinary);
    bytes += static_cast<char>(kCurrentIndex);
    ok &= Save(argv[1], "empty_bin", bytes + Written(empty, TypeIO::kFormatBinary, false));
  }
  // Withdraws the pointer before the global files object is destroyed at exit.
  SetFileSystem(nullptr);
  return ok ? 0 : 1;
}
