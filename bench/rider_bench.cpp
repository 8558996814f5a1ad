// Rider benchmarks on the generated demo tracks: one frame of riders (physics, probes, gates)
// with 1, 8 and 13 riders in time per rider; a whole simulated lap of each event; and the
// allocations a running race makes per frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "core/random.h"
#include "game/settings/game_settings.h"
#include "tests/support/demo_track.h"
#include "tests/support/headless_race.h"

namespace {

std::atomic<int64_t> allocations{0};

}  // namespace

// Every allocation of the program is counted, so a frame's allocations can be measured.
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using headless_race::HeadlessRace;

// The event's first track for a race from the same start every run: the generator seeded and
// the settings at their defaults. Null (the benchmark skipped with an error) when it cannot be
// built.
std::unique_ptr<Model3D> RaceTrack(benchmark::State& state, int32_t event) {
  std::string error;
  std::unique_ptr<Model3D> world = demo_track::BuildTrack(event, 1, error);
  if (world == nullptr) {
    std::fprintf(stderr, "track: %s\n", error.c_str());
    state.SkipWithError("no track");
    return nullptr;
  }
  RandomSeed(1);
  gameSettings = GameSettings();
  return world;
}

// One race frame on "Single Track 1" with state.range(0) riders (the player and the rest
// computer riders), after two seconds of racing; the counter is the time per rider.
void BM_RiderFrame(benchmark::State& state) {
  const int riders = static_cast<int>(state.range(0));
  std::unique_ptr<Model3D> world = RaceTrack(state, kEventSingleTrack);
  if (world == nullptr) return;
  HeadlessRace race(world.get(), kEventSingleTrack, 3, riders - 1);
  if (!race.Start()) {
    state.SkipWithError("no race");
    return;
  }
  for (int i = 0; i < 120; ++i) race.Frame();
  for (auto _ : state) race.Frame();
  state.counters["per_rider"] = benchmark::Counter(
      static_cast<double>(riders),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RiderFrame)->Arg(1)->Arg(8)->Arg(13)->Unit(benchmark::kMicrosecond);

// The simulated time of one lap of the leading rider on each event's first track, with four
// computer riders and the player; the counter is the simulated seconds of the lap.
void BM_RaceLap(benchmark::State& state) {
  const int32_t event = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<Model3D> world = RaceTrack(state, event);
    if (world == nullptr) return;
    HeadlessRace race(world.get(), event, 3, 4);
    race.Start();
    state.ResumeTiming();
    float simulated = 0.0f;
    bool lapDone = false;
    while (!lapDone && simulated < 600.0f) {
      race.Frame();
      simulated += headless_race::kFrameSeconds;
      for (CRFExec* rider : race.Riders()) {
        if (rider->lap >= 1 || (rider->flags & CRFExec::kFinished)) lapDone = true;
      }
    }
    state.counters["lap_seconds"] = simulated;
    state.PauseTiming();
    race.Server().StopSession();
    world.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RaceLap)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

// Allocations during the world step of a running race with 13 riders (after ten seconds).
void BM_RaceFrameAllocations(benchmark::State& state) {
  std::unique_ptr<Model3D> world = RaceTrack(state, kEventSingleTrack);
  if (world == nullptr) return;
  HeadlessRace race(world.get(), kEventSingleTrack, 3, 12);
  race.Start();
  for (int i = 0; i < 600; ++i) race.Frame();
  int64_t counted = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const int64_t before = allocations.load(std::memory_order_relaxed);
    race.Server().Update(headless_race::kFrameSeconds);
    const int64_t made = allocations.load(std::memory_order_relaxed) - before;
    counted += made;
    ++frames;
    if (made > 0 && std::getenv("CRF_ALLOC_TRACE") != nullptr) {
      int crashing = 0;
      for (CRFExec* r : race.Riders()) crashing += r->crashTimer > 0.0f ? 1 : 0;
      std::fprintf(stderr, "frame %lld: %lld allocations, %d riders crashing, %d objects\n",
                   static_cast<long long>(frames), static_cast<long long>(made), crashing,
                   world->GetObjectCount());
    }
  }
  state.counters["allocs_per_frame"] =
      frames > 0 ? static_cast<double>(counted) / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_RaceFrameAllocations)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
