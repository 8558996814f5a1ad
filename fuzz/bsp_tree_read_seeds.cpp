// Writes the seed corpus of the BSP tree fuzzer: trees written by BSPTree::Write (a hand-made
// tree with visibility lists and a compiled room), in binary and text form, each followed by
// query points.
#include <cstdint>
#include <string>

#include "core/file_io.h"
#include "fuzz/fuzz_support.h"
#include "scene/bsp_tree.h"
#include "scene/fac.h"
#include "scene/file_version.h"
#include "scene/vec_array.h"
#include "tools/lib/bsp_compiler.h"

namespace {

constexpr int kVersionShift = 1;
// Index of the current version in the list.
constexpr uint8_t kCurrentVersion = 9;

bool Seed(const char* folder, const std::string& name, uint8_t format, BSPTree& tree) {
  bool written = false;
  std::string stream;
  const bool made = FuzzStream(FuzzFormat(format), &stream, [&](FileIO& io) {
    written = tree.Write(io) != 0;
    if (!written) return;
    const float points[] = {1, 2, 3, -4, 5, 6, 0, 0, 45, 2, 3, 1, 4, 4, 4, -1, -2, -3, 7, 8, 9, 0, 1, 0};
    for (float v : points) io.WriteFloat(v);
  });
  if (!made || !written) return false;
  return WriteSeed(folder, name, static_cast<uint8_t>(format | (kCurrentVersion << kVersionShift)),
                   stream);
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = SeedFolder(argc, argv);
  if (folder == nullptr) return 2;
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
  for (uint8_t format : {uint8_t{0}, kFuzzBinary}) {
    const std::string suffix = format ? "-bin" : "-txt";
    ok &= Seed(folder, "hand" + suffix, format, hand);
    ok &= Seed(folder, "room" + suffix, format, room);
  }
  return ok ? 0 : 1;
}
