// Writes the seed corpus of the scene-node fuzzer: trees of every node kind written by their own
// Write in binary and text form, and old-layout object node records.
#include <cstdint>
#include <string>

#include "core/file_io.h"
#include "fuzz/fuzz_support.h"
#include "scene/animation_set_node.h"
#include "scene/group_node.h"
#include "scene/lod_node.h"
#include "scene/node_list.h"
#include "scene/object_node.h"

namespace {

constexpr int kKindShift = 1;

// The stream written by fill into a fresh file.
template <class Fill>
std::string Stream(int format, Fill fill) {
  std::string stream;
  FuzzStream(format, &stream, fill);  // stays empty when the file does not open
  return stream;
}

bool SeedNode(const char* folder, const std::string& name, GroupNode& node) {
  const int32_t kind = NodeList::KindOf(&node);
  bool ok = true;
  for (uint8_t binary : {uint8_t{0}, kFuzzBinary}) {
    const int format = binary ? TypeIO::kFormatBinary : TypeIO::kFormatText;
    const std::string stream = Stream(format, [&node](TypeIO& io) { node.Write(io); });
    const uint8_t mode = static_cast<uint8_t>(binary | (kind << kKindShift));
    ok = WriteSeed(folder, name + (binary ? ".bin" : ".txt"), mode, stream) && ok;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = SeedFolder(argc, argv);
  if (folder == nullptr) return 2;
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
  ok = SeedNode(folder, "object_tree", object) && ok;
  ok = SeedNode(folder, "group", *group) && ok;
  ok = SeedNode(folder, "lod", *lod) && ok;
  ok = SeedNode(folder, "animation_set", *set) && ok;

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
    const uint8_t mode = static_cast<uint8_t>(kFuzzBinary | (NodeList::kObjectNodeKind << kKindShift));
    ok = WriteSeed(folder, "object_old_" + std::to_string(revision) + ".bin", mode, stream) && ok;
  }
  SetFileSystem(nullptr);
  return ok ? 0 : 1;
}
