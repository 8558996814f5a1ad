// Benchmarks of Particle::Step: free flight with gravity and spin, and a sweep over a compiled
// floor.
#include <benchmark/benchmark.h>

#include "scene/bsp_tree.h"
#include "scene/model3d.h"
#include "scene/behaviours/particle.h"
#include "tools/lib/bsp_compiler.h"

static void BM_ParticleFreeFlight(benchmark::State& state) {
  Particle p;
  p.flags = Particle::kGravity | Particle::kSpin | Particle::kActive;
  p.spin = Vec(1, 0, 0);
  p.spinAxis = Vec(0, 0, 1);
  Vec position(0, 0, 0), angles(10, 20, 30);
  for (auto _ : state) {
    // Set again before each step, so that speed gained from gravity does not build up over the
    // iterations; position and angles are not reset.
    p.velocity = Vec(3, 0, 10);
    benchmark::DoNotOptimize(p.Step(1.0f / 60.0f, position, angles));
  }
}
BENCHMARK(BM_ParticleFreeFlight);

static void BM_ParticleSweep(benchmark::State& state) {
  Model3D world;
  BrushWorld brushes;
  brushes.AddBox(Vec(-50, -50, -5), Vec(50, 50, 0));
  BSPTree* tree = new BSPTree(&world);
  CompileBSP(brushes, world.vertices, world.faces, *tree);
  world.bspTree = tree;
  world.flags |= Model3D::kHasBSPTree;
  Particle p(&world);
  p.flags = Particle::kCollide;
  for (auto _ : state) {
    // Start and velocity are renewed so that each sweep meets the floor, whose top is at z = 0:
    // from z = 1, -10 for 0.2 s would end at z = -1, inside the slab that reaches down to -5.
    Vec position(0, 0, 1), angles;
    p.velocity = Vec(3, 0, -10);
    benchmark::DoNotOptimize(p.Step(0.2f, position, angles));
  }
}
BENCHMARK(BM_ParticleSweep);
