// Fuzzes the scene-node records (the four node kinds with their child lists) over an in-memory
// file, in binary and text form, then works the tree that was read.
//
// Byte 0 of an input: bit 0 set reads binary, else text; bits 1-2 pick the root's kind code
// (NodeList's codes). The rest is the stream. The seed writer uses the same layout.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/file_io.h"
#include "core/matrix.h"
#include "fuzz/fuzz_support.h"
#include "scene/animation_set_node.h"
#include "scene/group_node.h"
#include "scene/model_change.h"
#include "scene/node_list.h"

namespace {

constexpr int kKindShift = 1;
constexpr uint8_t kKindMask = 0x03;

std::string WriteOut(GroupNode& node, int format, const char* path) {
  FuzzFiles().Remove(path);
  FuzzWriteOut(node, format, path);
  std::string bytes;
  FuzzFiles().GetFile(path, &bytes);
  return bytes;
}

// Evaluates every animation set of the tree at a few times.
void EvaluateSets(GroupNode& node) {
  if (node.GetType() == AnimationSetNode::ClassRecord()) {
    Matrix m;
    for (float t : {0.0f, 0.37f, 0.99999994f}) static_cast<AnimationSetNode&>(node).Evaluate(m, t);
  }
  for (int32_t i = 0; i < node.ChildCount(); ++i) {
    if (GroupNode* child = node.ChildAt(i)) EvaluateSets(*child);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int format = FuzzFormat(data[0]);
  const int32_t kind = (data[0] >> kKindShift) & kKindMask;
  FuzzFiles().Remove("in.dat");
  FuzzFiles().AddFile("in.dat", data + 1, size - 1);
  std::unique_ptr<GroupNode> root(NodeList::CreateNode(kind));
  Check(root != nullptr);
  FileIO in("in.dat");
  if (!in.Open(format, TypeIO::kRead)) return 0;
  const int ok = root->Read(in);
  in.Close();

  // Whatever was read, fully or in part, must be safe to work with and to destroy.
  root->RecomputeBounds(1);
  root->Uses(2, ModelChange::kMaterials);
  root->OnListChanged(1, ModelChange::kSubModels, ModelChange::kRemoved, nullptr);
  root->OnListChanged(0, ModelChange::kMaterials, ModelChange::kAdded, nullptr);
  root->LightingChanged();
  EvaluateSets(*root);
  Vec point, normal;
  root->SweepQuery(Vec(-5, -5, -5), Vec(5, 5, 5), 0.5f, point, normal, nullptr, 0, nullptr, 0.5f);
  std::unique_ptr<GroupNode> copy(NodeList::CopyNode(root.get()));
  if (!ok || format != TypeIO::kFormatBinary) return 0;

  // A tree that read cleanly writes out, reads back and writes the same bytes again.
  const std::string first = WriteOut(*root, format, "first.dat");
  std::unique_ptr<GroupNode> again(NodeList::CreateNode(kind));
  Check(FuzzReadBack(*again, format, "first.dat") == 1);
  Check(WriteOut(*again, format, "second.dat") == first);
  if (copy != nullptr) Check(WriteOut(*copy, format, "copy.dat") == first);
  return 0;
}
