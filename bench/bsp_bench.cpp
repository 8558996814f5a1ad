// Benchmarks of the BSP tree: the view-volume selection along a fixed camera path through a
// compiled town of a few thousand faces, and the compilation of that town.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/bench_worlds.h"
#include "render/view_transform.h"
#include "scene/bsp_tree.h"
#include "scene/fac.h"
#include "scene/vec_array.h"
#include "tools/lib/bsp_compiler.h"

namespace {

// Measures two things on the same generated town: selecting the faces in view along a camera lap,
// and compiling the town. Town compiles the brushes once and keeps the tree, the face data and the
// work buffers together, since data holds pointers into its sibling members. TheTown shares that
// one instance between runs of the selection benchmark, while the compile benchmark builds its own
// brushes and fresh outputs.
struct Town {
  BrushWorld brushes;
  VecArray vertices;
  FacList faces;
  BSPTree tree;
  IntArray stream;
  IntArray offsets;
  BSPCompileStats stats;
  std::vector<uint8_t> marks;
  std::vector<int32_t> order;
  BSPModelData data;

  Town() {
    BuildTown(brushes);
    CompileBSP(brushes, vertices, faces, tree, &stats);
    BuildFaceStream(faces, stream, offsets);
    // The mark buffer is sized for the largest of three index ranges: vertices, faces, and
    // tree.number + 1.
    int32_t markCount = vertices.count;
    if (faces.Count() > markCount) markCount = faces.Count();
    if (tree.number + 1 > markCount) markCount = tree.number + 1;
    marks.resize(static_cast<size_t>(markCount));
    order.resize(static_cast<size_t>(faces.Count()));
    data.faces = &faces;
    data.faceStream = stream.data;
    data.streamLength = stream.count;
    data.faceOffsets = offsets.data;
    data.offsetCount = offsets.count;
  }
};

Town& TheTown() {
  // Built on the first call and kept, so repeated runs of the benchmark do not compile the town
  // again.
  static Town town;
  return town;
}

// One lap of 256 positions: around the town's ring road at eye height, turning to look along
// the road and a little into the blocks.
constexpr int kPathSteps = 256;
// At step 64, t is a quarter turn: the position is about (0, 100, 1.2) and the heading 90 + 20 =
// 110 degrees. Step 256 repeats step 0.
void PathCamera(int step, Vec& position, Vec& angles) {
  const float t = 6.2831853f * static_cast<float>(step % kPathSteps) / kPathSteps;
  position = Vec(100.0f * std::cos(t), 100.0f * std::sin(t), 1.7f + 0.5f * std::sin(3 * t));
  angles = Vec(-5.0f, 0.0f, t * 57.29578f + 20.0f * std::sin(5 * t));
}

void BM_SelectViewVolumeTownPath(benchmark::State& state) {
  // Fetched before the timed loop, so the compilation is not part of the measurement.
  Town& town = TheTown();
  ViewTransform cam(Vec(), Vec(), 0, 1.0f, 320, 240);
  int step = 0;
  int64_t selected = 0;
  for (auto _ : state) {
    Vec position;
    Vec angles;
    PathCamera(step++, position, angles);
    cam.SetPosition(position);
    cam.SetAngles(angles);
    // The view is rebuilt after both the position and the angles are set, so the selection sees
    // this frame's camera.
    cam.RebuildView();
    BSPTree* eyeLeaf = town.tree.FindLeaf(position);
    selected += town.tree.SelectViewVolume(eyeLeaf, &cam, town.marks.data(),
                                           static_cast<int32_t>(town.marks.size()),
                                           town.order.data(), town.data);
    benchmark::DoNotOptimize(town.order.data());
  }
  // One item is one camera frame, so the item rate reads as frames per second.
  state.SetItemsProcessed(state.iterations());
  state.counters["faces"] = static_cast<double>(town.faces.Count());
  state.counters["nodes"] = static_cast<double>(town.stats.nodes);
  state.counters["selected/frame"] =
      static_cast<double>(selected) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SelectViewVolumeTownPath);

void BM_CompileTown(benchmark::State& state) {
  BrushWorld brushes;
  BuildTown(brushes);
  BSPCompileStats stats;
  for (auto _ : state) {
    // The outputs are new in each iteration, so every compilation starts empty; their construction
    // and destruction are timed too.
    VecArray vertices;
    FacList faces;
    BSPTree tree;
    CompileBSP(brushes, vertices, faces, tree, &stats);
    benchmark::DoNotOptimize(tree.number);
  }
  state.counters["faces"] = static_cast<double>(stats.faces);
  state.counters["nodes"] = static_cast<double>(stats.nodes);
  state.counters["depth"] = static_cast<double>(stats.depth);
}
BENCHMARK(BM_CompileTown)->Unit(benchmark::kMillisecond);

}  // namespace
