// Fuzzes the BSP tree record under every file version, then runs every query of the tree read:
// point location, both view-volume walks, the range selection, box visibility, the traces and
// the face fix-ups, with points taken from the input.
//
// Byte 0 of an input: bit 0 set reads binary, else text; bits 1-4 pick fileVersion (10 and
// above: a string that is not a version). The rest is the stream: the tree record, then up to
// kQueryFloats floats for the query points.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/file_io.h"
#include "fuzz/fuzz_support.h"
#include "render/view_transform.h"
#include "scene/bsp_tree.h"
#include "scene/file_version.h"
#include "scene/model_change.h"

namespace {

constexpr int kVersionShift = 1;
constexpr uint8_t kVersionMask = 0x0F;
constexpr int kQueryFloats = 24;
// Faces of the synthetic face stream the walks read: three vertices each.
constexpr int32_t kFaces = 64;

class CountVisits : public BSPRangeSelectInfo {
public:
  void Visit(const IntArray& faces) override { visited += faces.count; }
  int64_t visited = 0;
};

void Queries(BSPTree& tree, const std::vector<float>& f) {
  auto point = [&f](int i) { return Vec(f[i], f[i + 1], f[i + 2]); };
  const Vec a = point(0);
  const Vec b = point(3);
  BSPTree* leaf = tree.FindLeaf(a);
  Check(leaf != nullptr);
  leaf->FindLeaf(b);

  std::vector<int32_t> stream;
  std::vector<int32_t> offsets;
  for (int32_t i = 0; i < kFaces; ++i) {
    stream.push_back(0);
    offsets.push_back(static_cast<int32_t>(stream.size()));
    stream.insert(stream.end(), {3, i, (i + 1) % kFaces, (i + 7) % kFaces});
  }
  BSPModelData data;
  data.faceStream = stream.data();
  data.streamLength = static_cast<int32_t>(stream.size());
  data.faceOffsets = offsets.data();
  data.offsetCount = kFaces;
  const int32_t markCount = std::max(kFaces, tree.number + 1);
  std::vector<uint8_t> marks(static_cast<size_t>(markCount));
  std::vector<int32_t> order(kFaces, -1);
  const Vec corners[8] = {a, b, point(6), point(9), point(12), point(15), point(18), point(21)};
  for (int32_t kind : {0, 1}) {
    ViewTransform cam(a, point(6), kind, 1.0f, 160, 100);
    for (int32_t flags : {0, BSPTree::kModelVisibility}) {
      data.modelFlags = flags;
      const int32_t n = tree.SelectViewVolume(leaf, &cam, marks.data(), markCount, order.data(), data);
      Check(n >= 0 && n <= kFaces * markCount);
      tree.IsBoxVisible(marks.data(), corners);
    }
  }

  CountVisits range;
  range.centre = &a;
  range.radius = f[6];
  tree.SelectRange(range);

  Vec p;
  Vec n;
  tree.TraceSegment(a, b, p, n, nullptr);
  tree.TraceSegmentNumber(a, b, p, n);
  tree.TraceSegmentToFace(a, b, p, n, nullptr);
  BSPTree::FindSolidHit(&tree, a, b, p);
  tree.OnFaceListChanged(static_cast<int32_t>(f[9]) & 0xFF, ModelChange::kFaces,
                         ModelChange::kAdded | ModelChange::kRemoved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int format = FuzzFormat(data[0]);
  const int version = (data[0] >> kVersionShift) & kVersionMask;
  SetFuzzVersion(version, "V9.99.99");
  FuzzFiles().AddFile("in.dat", data + 1, size - 1);

  BSPTree tree;
  std::vector<float> query(kQueryFloats, 1.0f);
  int ok = 0;
  {
    FileIO in("in.dat");
    if (in.Open(format, TypeIO::kRead)) {
      ok = tree.Read(in);
      for (float& v : query) in.ReadFloat(v);
      in.Close();
    }
  }
  if (ok) {
    const int32_t nodes = tree.CountNodes();
    Check(tree.number == nodes - 1);
    Check(tree.CheckIndices(-1, nodes) == 1);
    for (float& v : query) {
      // Keep the points finite and in range of the record's planes.
      if (!(v > -1e6f && v < 1e6f)) v = 0.0f;
    }
    Queries(tree, query);
    // What was read writes and, in binary under the current version, reads back.
    BSPTree again;
    const int readBack = FuzzRewrite(tree, again, format);
    if (format == TypeIO::kFormatBinary) {
      Check(readBack == 1);
      Check(again.CountNodes() == nodes);
    }
  }
  fileVersion.Assign(kCurrentFileVersion);
  return 0;
}
