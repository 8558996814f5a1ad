// Writes the seed corpus of the BSP tree fuzzer: trees written by BSPTree::Write (a hand-made
// tree with visibility lists and a compiled room), in binary and text form, each followed by
// query points.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/file_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "scene/bsp_tree.h"
#include "scene/fac.h"
#include "scene/file_version.h"
#include "scene/vec_array.h"
#include "tools/lib/bsp_compiler.h"

namespace {

constexpr uint8_t kBinary = 0x01;
constexpr int kVersionShift = 1;
// Index of the current version in the list.
constexpr uint8_t kCurrentVersion = 9;

MemoryFileSystem files;

bool Seed(const char* folder, const std::string& name, uint8_t format, BSPTree& tree) {
  {
    FileIO io("stream.dat");
    if (!io.Open((format & kBinary) ? TypeIO::kFormatBinary : TypeIO::kFormatText,
                 TypeIO::kWrite)) {
      return false;
    }
    if (!tree.Write(io)) return false;
    const float points[] = {1, 2, 3, -4, 5, 6, 0, 0, 45, 2, 3, 1, 4, 4, 4, -1, -2, -3, 7, 8, 9, 0, 1, 0};
    for (float v : points) io.WriteFloat(v);
    io.Close();
  }
  std::string bytes(1, static_cast<char>(format | (kCurrentVersion << kVersionShift)));
  std::string stream;
  files.GetFile("stream.dat", &stream);
  bytes += stream;
  const std::string path = std::string(folder) + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  SetFileSystem(&files);
  fileVersion.Assign(kCurrentFileVersion);

  BSPTree hand;
  hand.plane.normal = Vec(0, 0, 1);
  hand.plane.distance = 2.0f;
  hand.frontFaces.Append(0);
  hand.backFaces.Append(1);
  hand.front = hand.NewChild();
  hand.back = hand.NewChild();
  hand.front->flags = BSPTree::kEmpty | BSPTree::kVisibility;
  hand.front->visibleNodes.Append(0);
  hand.front->visibleNodes.Append(1);
  hand.front->visibleFaces.Append(0);
  hand.front->auxIndices2.Append(5);
  hand.back->flags = BSPTree::kSolid;
  hand.NumberNodes(0);

  BrushWorld world;
  world.AddBox(Vec(-4, -4, -1), Vec(4, 4, 0));
  world.AddBox(Vec(-1, -1, 0), Vec(1, 1, 3));
  world.AddBox(Vec(2, -3, 0), Vec(3, 3, 1));
  VecArray vertices;
  FacList faces;
  BSPTree room;
  CompileBSP(world, vertices, faces, room, nullptr);

  bool ok = true;
  for (uint8_t format : {uint8_t{0}, kBinary}) {
    const std::string suffix = format ? "-bin" : "-txt";
    ok &= Seed(argv[1], "hand" + suffix, format, hand);
    ok &= Seed(argv[1], "room" + suffix, format, room);
  }
  return ok ? 0 : 1;
}
