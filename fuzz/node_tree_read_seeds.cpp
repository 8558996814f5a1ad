// Writes the seed corpus of the scene-node fuzzer: trees of every node kind written by their own
// Write in binary and text form, and old-layout object node records.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/file_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "scene/animation_set_node.h"
#include "scene/group_node.h"
#include "scene/lod_node.h"
#include "scene/node_list.h"
#include "scene/object_node.h"

namespace {

constexpr uint8_t kBinary = 0x01;
constexpr int kKindShift = 1;

MemoryFileSystem files;

bool Save(const char* folder, const std::string& name, uint8_t mode, const std::string& stream) {
  std::string bytes(1, static_cast<char>(mode));
  bytes += stream;
  const std::string path = std::string(folder) + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The stream written by fill into a fresh file.
template <class Fill>
std::string Stream(int format, Fill fill) {
  files.Remove("stream.dat");
  FileIO io("stream.dat");
  if (!io.Open(format, TypeIO::kWrite)) return std::string();
  fill(io);
  io.Close();
  std::string stream;
  files.GetFile("stream.dat", &stream);
  return stream;
}

bool SeedNode(const char* folder, const std::string& name, GroupNode& node) {
  const int32_t kind = NodeList::KindOf(&node);
  bool ok = true;
  for (uint8_t binary : {uint8_t{0}, kBinary}) {
    const int format = binary ? TypeIO::kFormatBinary : TypeIO::kFormatText;
    const std::string stream = Stream(format, [&node](TypeIO& io) { node.Write(io); });
    const uint8_t mode = static_cast<uint8_t>(binary | (kind << kKindShift));
    ok = Save(folder, name + (binary ? ".bin" : ".txt"), mode, stream) && ok;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  SetFileSystem(&files);
  bool ok = true;

  ObjectNode object;
  object.modelIndex = 1;
  object.materialOverride = 2;
  object.modelMin = Vec(-1, -1, -1);
  object.modelMax = Vec(1, 1, 1);
  object.keyFramePosition = 1.5f;
  object.vertexColours.Append(0x00FF00FF);
  object.SetRotation(Vec(10, 20, 30));
  object.SetCollidable(1);
  object.name = new Str("root");
  object.flags |= GroupNode::kNamed;
  LODNode* lod = new LODNode();
  lod->centre = Vec(1, 2, 3);
  lod->farDistance = 200;
  object.AppendChild(lod, 0);
  AnimationSetNode* set = new AnimationSetNode();
  set->layoutFlags = 0x7;
  for (int i = 0; i < 20; ++i) set->keys.Append(i % 4 == 0 ? 1.0f : 0.1f * i);
  lod->AppendChild(set, 0);
  GroupNode* group = new GroupNode();
  group->SetTranslation(Vec(0, 5, 0));
  object.AppendChild(group, 0);
  group->AppendChild(new ObjectNode(), 0);
  ok = SeedNode(argv[1], "object_tree", object) && ok;
  ok = SeedNode(argv[1], "group", *group) && ok;
  ok = SeedNode(argv[1], "lod", *lod) && ok;
  ok = SeedNode(argv[1], "animation_set", *set) && ok;

  // Old-layout object nodes: revision, node flags, model index, model box, translation, scale,
  // angles, (revision 1) bounds, (flag 0x1) a dropped vector, (flag 0x4000) children.
  for (int32_t revision : {0, 1}) {
    const std::string stream = Stream(TypeIO::kFormatBinary, [revision](TypeIO& io) {
      const int32_t nodeFlags = 0x4001;
      io.WriteInt(revision).WriteInt(nodeFlags).WriteInt(3);
      for (int v = 0; v < 15; ++v) io.WriteFloat(v == 9 || v == 10 || v == 11 ? 1.0f : 0.5f * v);
      if (revision == 1) {
        for (int v = 0; v < 6; ++v) io.WriteFloat(v < 3 ? -1.0f : 1.0f);
      }
      for (int v = 0; v < 3; ++v) io.WriteFloat(9.0f);
      NodeList children;
      children.Append(new GroupNode());
      children.Write(io);
    });
    const uint8_t mode = static_cast<uint8_t>(kBinary | (NodeList::kObjectNodeKind << kKindShift));
    ok = Save(argv[1], "object_old_" + std::to_string(revision) + ".bin", mode, stream) && ok;
  }
  SetFileSystem(nullptr);
  return ok ? 0 : 1;
}
