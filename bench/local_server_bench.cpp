// Benchmark of the one-machine server's frame: 8, 64, 512 and 2,000 shared objects whose
// behaviours move them in the first pass, the moves applied between the passes, and the second
// pass.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "audio_net/local_server.h"
#include "scene/engine_objects.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/smart_solid.h"

namespace {

// Moves its owner a little along x in every update, through the server.
class Drifter : public SmartSolid {
public:
  explicit Drifter(Object3D* owner) : SmartSolid(owner) {}
  int Update(float seconds) override {
    Vec next = GetOwner()->GetPosition();
    next.x += seconds;
    SetObjectPosition(GetOwner(), next);
    return 1;
  }
};

class DrifterCreator : public SmartSolidCreator {
public:
  DrifterCreator() : SmartSolidCreator("Bench drifter", "Bench", 1) {}
  SmartSolid* Create(Object3D* owner) override { return new Drifter(owner); }
};

void BM_LocalServerFrame(benchmark::State& state) {
  static DrifterCreator creator;
  static bool registered = (RegisterSmartSolidCreator(&creator), true);
  (void)registered;
  const int objects = static_cast<int>(state.range(0));
  Model3D* world = new Model3D();
  world->InsertSubModel(new Model3D(Model3D::kConstructed, world), -1);
  LocalServer server;
  world->SetServer(&server);
  server.AttachModel(world);
  server.StartSession("local client", "CRF");
  for (int i = 0; i < objects; ++i) {
    Object3D* object = CreateObject(world, nullptr);
    object->flags |= (i % 2 == 0) ? SmartSolid::kOwnerFirstPass : SmartSolid::kOwnerSecondPass;
    SetObjectBehaviour(object, "Bench drifter");
    AddObject(world, object);
  }
  server.Update(0.0f);
  for (auto _ : state) benchmark::DoNotOptimize(server.Update(0.01f));
  state.SetItemsProcessed(state.iterations() * objects);
  server.StopSession();
  world->SetServer(nullptr);
  server.AttachModel(nullptr);
  delete world;
  objectPool.Clear();
}
BENCHMARK(BM_LocalServerFrame)->Arg(8)->Arg(64)->Arg(512)->Arg(2000);

}  // namespace
