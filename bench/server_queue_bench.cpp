// Benchmarks of the server's frame work: a world of 8, 64 and 512 shared objects whose every
// object changes position and rotation each frame, queued through the object interface and
// applied by one walk over the queue.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "audio_net/server.h"
#include "scene/engine_objects.h"
#include "scene/model3d.h"
#include "scene/object3d.h"

namespace {

void BM_QueueAndApplyFrame(benchmark::State& state) {
  const int objects = static_cast<int>(state.range(0));
  Model3D* world = new Model3D();
  world->InsertSubModel(new Model3D(Model3D::kConstructed, world), -1);
  ServerBase server;
  server.stateFlags = IServer::kHost;
  world->SetServer(&server);
  server.AttachModel(world);
  for (int i = 0; i < objects; ++i) AddObject(world, CreateObject(world, nullptr));
  server.ProcessQueue(server.queueA, 0);
  server.queueA.count = 0;
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.01f;
    for (int i = 0; i < objects; ++i) {
      Object3D* o = world->GetObject(i);
      SetObjectPosition(o, Vec(t, static_cast<float>(i), 0.0f));
      SetObjectRotation(o, Vec(0.0f, 0.0f, t * 10.0f));
    }
    benchmark::DoNotOptimize(server.ProcessQueue(server.queueA, 0));
    server.queueA.count = 0;
  }
  state.SetItemsProcessed(state.iterations() * objects * 2);
  world->SetServer(nullptr);
  server.AttachModel(nullptr);
  delete world;
  objectPool.Clear();
}
BENCHMARK(BM_QueueAndApplyFrame)->Arg(8)->Arg(64)->Arg(512);

}  // namespace
