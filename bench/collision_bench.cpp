// Benchmarks of the collision queries: a rider-sized box swept along a path through fields of 50,
// 200 and 1000 placed objects (box models and small meshes), and through a compiled BSP town
// with 200 objects on its streets; plus the object matrix inversion the queries no longer repeat.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/bench_worlds.h"
#include "scene/bsp_tree.h"
#include "scene/collision.h"
#include "scene/fac.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "tools/lib/bsp_compiler.h"

namespace {

// The rider's box: half-size in feet, and the length of one frame's motion.
constexpr float kRiderRadius = 0.75f;
constexpr float kFrameStep = 0.6f;
constexpr int kPathSteps = 1024;

uint32_t NextRandom(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state;
}

float Uniform(uint32_t& state) { return static_cast<float>(NextRandom(state) >> 8) / 16777216.0f; }

// A cube of six faces on its own vertices, as a small placed mesh.
Model3D* NewCubeModel(Model3D& world) {
  Model3D* cube = new Model3D(Model3D::kConstructed, &world);
  const Vec c[8] = {Vec(0, 0, 0), Vec(1, 0, 0), Vec(1, 1, 0), Vec(0, 1, 0),
                    Vec(0, 0, 1), Vec(1, 0, 1), Vec(1, 1, 1), Vec(0, 1, 1)};
  for (const Vec& v : c) cube->InsertVertex(v, -1);
  const int32_t quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                               {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
  for (const auto& q : quads) {
    Fac* face = new Fac(&cube->vertices, 0, 0);
    for (int32_t i : q) face->vertexIndices.Append(i);
    face->ComputePlane();
    cube->InsertFace(face, -1);
  }
  return cube;
}

// count objects on a field of side `side` centred on the origin, standing on z = 0: box models
// and cube meshes by turns, turned about z and scaled 1 to 4 feet. Deterministic.
void PlaceObjects(Model3D& world, int count, float side, uint32_t seed) {
  Model3D* box = new Model3D(Model3D::kConstructed | RayIntersectsData::kModelBox, &world);
  box->InsertVertex(Vec(0, 0, 0), -1);
  box->InsertVertex(Vec(1, 1, 1), -1);
  const int32_t boxIndex = world.InsertSubModel(box, -1);
  const int32_t cubeIndex = world.InsertSubModel(NewCubeModel(world), -1);
  uint32_t state = seed;
  for (int i = 0; i < count; ++i) {
    const Vec position((Uniform(state) - 0.5f) * side, (Uniform(state) - 0.5f) * side, 0.0f);
    const Vec angles(0.0f, 0.0f, 360.0f * Uniform(state));
    const Vec scale(1.0f + 3.0f * Uniform(state), 1.0f + 3.0f * Uniform(state),
                    1.0f + 3.0f * Uniform(state));
    Object3D* object = new Object3D(&world, Object3D::kCollidable, nullptr,
                                    (i % 2) == 0 ? boxIndex : cubeIndex, position, angles, scale);
    world.InsertObject(object, -1);
  }
}

// One lap: around a circle of radius `ring`, a rider's box a little above the ground, falling
// onto it each frame as gravity would carry it.
void PathSweep(int step, float ring, Vec& start, Vec& end) {
  const float t = 6.2831853f * static_cast<float>(step % kPathSteps) / kPathSteps;
  const float dt = 6.2831853f / kPathSteps;
  start = Vec(ring * std::cos(t), ring * std::sin(t), kRiderRadius + 0.2f);
  const Vec ahead(ring * std::cos(t + dt), ring * std::sin(t + dt), kRiderRadius - 0.1f);
  const Vec d(ahead.x - start.x, ahead.y - start.y, ahead.z - start.z);
  const float scale = kFrameStep / d.Length();
  end = Vec(start.x + d.x * scale, start.y + d.y * scale, start.z + d.z * scale);
}

// The eight corner segments of the rider's box through QueryObjects, counting hits.
void RunSweeps(benchmark::State& state, Model3D& world, float ring) {
  int step = 0;
  int64_t hits = 0;
  Vec points[4 * kCornerSegments];
  for (auto _ : state) {
    Vec start, end;
    PathSweep(step++, ring, start, end);
    BuildCornerSegments(start, end, kRiderRadius, points);
    RayIntersectsData query;
    query.SetSegments(points, kCornerSegments);
    if (world.QueryObjects(query) != RayIntersectsData::kNoHit) ++hits;
    benchmark::DoNotOptimize(query.hitPoint);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["objects"] = static_cast<double>(world.GetObjectCount());
  state.counters["hit share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

Model3D& ObjectField(int count) {
  static std::unique_ptr<Model3D> fields[3];
  const int slot = count <= 50 ? 0 : (count <= 200 ? 1 : 2);
  if (!fields[slot]) {
    fields[slot] = std::make_unique<Model3D>();
    // The field grows with the count so that the rider meets a few objects per lap.
    PlaceObjects(*fields[slot], count, 6.0f * std::sqrt(static_cast<float>(count)), 99);
  }
  return *fields[slot];
}

void BM_SweepObjectField(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Model3D& world = ObjectField(count);
  RunSweeps(state, world, 1.5f * std::sqrt(static_cast<float>(count)));
}
BENCHMARK(BM_SweepObjectField)->Arg(50)->Arg(200)->Arg(1000);

Model3D& TownWorld() {
  static std::unique_ptr<Model3D> town;
  if (!town) {
    town = std::make_unique<Model3D>();
    BrushWorld brushes;
    BuildTown(brushes, true);  // bare: no bridges, material 0
    BSPTree* tree = new BSPTree(town.get());
    CompileBSP(brushes, town->vertices, town->faces, *tree);
    town->bspTree = tree;
    town->ModifyFlags(Model3D::kHasBSPTree, 0);
    PlaceObjects(*town, 200, 220.0f, 7);
  }
  return *town;
}

void BM_SweepBSPTownWith200Objects(benchmark::State& state) {
  Model3D& world = TownWorld();
  RunSweeps(state, world, 100.0f);
  state.counters["faces"] = static_cast<double>(world.GetFaceCount());
}
BENCHMARK(BM_SweepBSPTownWith200Objects);

// What every object of a scan would cost if its matrix were inverted afresh each time, beside
// the cached inverse the scans use.
void BM_ObjectInverse(benchmark::State& state) {
  Model3D& world = ObjectField(1000);
  const bool cached = state.range(0) != 0;
  std::vector<const Matrix*> matrices;
  TypeRef walk;
  for (Type* item = walk.First(world.GetObjects()); item != nullptr; item = walk.Next()) {
    matrices.push_back(&static_cast<Object3D*>(item)->GetMatrix());
  }
  size_t index = 0;
  float sum = 0.0f;
  for (auto _ : state) {
    const Matrix& m = *matrices[index];
    if (cached) {
      sum += CachedInverse(m).m[3][0];
    } else {
      Matrix inverse(m);
      inverse.Invert();
      sum += inverse.m[3][0];
    }
    index = (index + 1) % matrices.size();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(cached ? "cached" : "Gauss-Jordan");
}
BENCHMARK(BM_ObjectInverse)->Arg(0)->Arg(1);

}  // namespace
