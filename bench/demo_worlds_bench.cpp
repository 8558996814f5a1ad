// Benchmarks of the demo set: the software renderer drawing the first track of each event along a
// camera path through its gates at 640 x 480 in 8-bit and 5-6-5 (frames per second per track),
// and the time `crf-data make` takes for the whole set on one worker and on all cores.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/image.h"
#include "core/library.h"
#include "scene/engine_models.h"
#include "scene/file_version.h"
#include "scene/model3d.h"
#include "tools/lib/demo_course.h"
#include "tools/lib/demo_data.h"
#include "tools/lib/demo_palette.h"
#include "tools/lib/demo_worlds.h"
#include "tools/lib/memory_writer.h"
#include "tools/lib/race_world.h"
#include "tools/lib/world_render.h"

namespace {

// A track as the race has it: built, written as a model file and read back with colours as
// grey, as the software renderer loads it.
struct LoadedTrack {
  LoadedTrack(int32_t event, int32_t track) : course(MakeDemoCourse(event, track)) {
    InstallWorldBehaviours();
    SetDefaultPalette(&DemoPalette());
    Model3D built;
    DemoWorldStats stats;
    std::string error;
    BuildDemoWorld(event, track, built, &stats, error);
    char dir[] = "/tmp/demo_worlds_bench_XXXXXX";
    const std::string folder = mkdtemp(dir) != nullptr ? dir : "/tmp";
    const std::string path = folder + "/track.3dd";
    MemoryWriter stream;
    Str magic(kModelMagics[0]);
    Str version(kCurrentFileVersion);
    magic.Write(stream);
    version.Write(stream);
    built.Write(stream);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(stream.Bytes().data(), 1, stream.Bytes().size(), f);
      std::fclose(f);
    }
    SetModelColourLoading(&world, 0);
    LoadModelFile(&world, path.c_str());
    std::filesystem::remove_all(folder);
  }
  DemoCourse course;
  Model3D world;
};

LoadedTrack& TrackOf(int32_t event) {
  static std::unique_ptr<LoadedTrack> tracks[kDemoEventCount];
  if (!tracks[event]) tracks[event] = std::make_unique<LoadedTrack>(event, 1);
  return *tracks[event];
}

// 240 positions along the course, 10 feet above it and 12 behind, looking along it through the
// gates a little downwards, as the race camera trails the rider.
constexpr int kPathSteps = 240;
void PathCamera(const DemoCourse& course, int step, Vec& position, Vec& angles) {
  const float s = course.line.length * static_cast<float>(step % kPathSteps) / kPathSteps;
  const CoursePoint c = course.line.At(s);
  position = Vec(c.p.x - c.dx * 12.0f, c.p.y - c.dy * 12.0f, c.p.z + 10.0f);
  angles = Vec(15.0f, 0.0f, 90.0f - std::atan2(c.dy, c.dx) * 57.29578f);
}

// Arguments: event, pixel type.
void BM_DemoTrackFrames(benchmark::State& state) {
  const int32_t event = static_cast<int32_t>(state.range(0));
  const int32_t pixelType = static_cast<int32_t>(state.range(1));
  LoadedTrack& track = TrackOf(event);
  WorldRenderer renderer(track.world, 640, 480, pixelType);
  int step = 0;
  int64_t polygons = 0;
  for (auto _ : state) {
    Vec position;
    Vec angles;
    PathCamera(track.course, step++, position, angles);
    renderer.Draw(position, angles);
    polygons += renderer.PolygonCount();
    benchmark::DoNotOptimize(renderer.Frame().pixels);
  }
  state.SetLabel(track.course.name + (pixelType == IPF_8_I ? " 8-bit" : " 5-6-5"));
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
  state.counters["polygons/frame"] =
      static_cast<double>(polygons) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DemoTrackFrames)
    ->ArgNames({"event", "type"})
    ->ArgsProduct({{kEventTrials, kEventSingleTrack, kEventDownhill, kEventGateRace},
                   {IPF_8_I, IPF_565_RGB}})
    ->Unit(benchmark::kMillisecond);

// Argument: workers (0: one per core).
void BM_DemoMake(benchmark::State& state) {
  int workers = static_cast<int>(state.range(0));
  if (workers == 0) workers = static_cast<int>(std::thread::hardware_concurrency());
  char dir[] = "/tmp/demo_make_bench_XXXXXX";
  const std::string folder = mkdtemp(dir) != nullptr ? dir : "/tmp/demo_make_bench";
  for (auto _ : state) {
    benchmark::DoNotOptimize(MakeDemoData(folder, workers, true));
  }
  std::filesystem::remove_all(folder);
  state.counters["workers"] = workers;
}
BENCHMARK(BM_DemoMake)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
