// Writes the seed corpus of the camera records fuzzer: each record written by its own Write,
// in binary and text form, and clipping inputs (a camera, points and a window).
#include <cstdint>
#include <string>

#include "core/file_io.h"
#include "fuzz/fuzz_support.h"
#include "render/point.h"
#include "render/render_performance_data.h"
#include "render/view_transform.h"
#include "scene/fixed_array.h"

namespace {

constexpr int kCaseShift = 1;
// The fuzzer has cases 0 to 4 and sends every other value to its clipping case, so 5 is the first
// that reaches it.
constexpr int kClipCase = 5;

// Without b the stream is one record. With b it is a clipping input, and the order a, b, corners,
// flags has to match the order in which the fuzzer's Clip reads them.
bool Seed(const char* folder, const std::string& name, uint8_t mode, Type* a, Type* b = nullptr,
          int32_t corners = 0, int32_t flags = 0) {
  std::string stream;
  const bool made = FuzzStream(FuzzFormat(mode), &stream, [&](FileIO& io) {
    a->Write(io);
    if (b != nullptr) {
      b->Write(io);
      io.WriteInt(corners).WriteInt(flags);
    }
  });
  return made && WriteSeed(folder, name, mode, stream);
}

// Sets only the position; the other members stay as Point's constructor leaves them.
Point At(float x, float y, float z) {
  Point p;
  p.x = x;
  p.y = y;
  p.z = z;
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = SeedFolder(argc, argv);
  if (folder == nullptr) return 2;

  ViewTransform start(Vec(1, 2, 3), Vec(10, 0, 45), 0, 1.5f, 160, 100);
  start.name.Assign("Start");
  ViewTransform top(Vec(0, 0, 500), Vec(0, 0, 0), 2, 1.0f, 320, 240);
  top.name.Assign("Top");
  ViewTransformList cameras;
  cameras.Append(new ViewTransform(Vec(4, 5, 6), Vec(0, 30, 0), 0, 1.0f, 320, 240));
  cameras.Append(new ViewTransform(Vec(-4, 5, 6), Vec(0, 0, 0), 1, 2.0f, 160, 120));
  PointArray points;
  // Six points, more than the four window corners asked for below, so the fuzzer does not have to
  // cut the corner count down.
  for (const Point& p : {At(0, 100, 0), At(-80, 60, 20), At(90, 10, -30), At(5, -20, 5),
                         At(300, 400, 500), At(-10, 900, 40)}) {
    points.Append(p);
  }
  FixedArray floats;
  for (float v : {1.0f, -0.5f, 3.25f, 1e6f}) floats.Append(v);
  RenderPerformanceData perf;
  perf.polygonCount = 17;
  perf.values[3] = 2.5f;

  bool ok = true;
  for (uint8_t binary : {uint8_t{0}, kFuzzBinary}) {
    const std::string form = binary ? "bin" : "text";
    // Using &= instead of && means a failed seed does not stop the later ones from being written;
    // it only turns the exit code to 1.
    ok &= Seed(folder, "camera_" + form, uint8_t(binary | (0 << kCaseShift)), &start);
    ok &= Seed(folder, "camera_top_" + form, uint8_t(binary | (0 << kCaseShift)), &top);
    ok &= Seed(folder, "cameras_" + form, uint8_t(binary | (1 << kCaseShift)), &cameras);
    ok &= Seed(folder, "points_" + form, uint8_t(binary | (2 << kCaseShift)), &points);
    ok &= Seed(folder, "floats_" + form, uint8_t(binary | (3 << kCaseShift)), &floats);
    ok &= Seed(folder, "perf_" + form, uint8_t(binary | (4 << kCaseShift)), &perf);
    // In text form this is 5 << 1 = 10, which the fuzzer decodes as (10 >> 1) & 7 = 5.
    const uint8_t clip = uint8_t(binary | (kClipCase << kCaseShift));
    // The corner count defaults to 0, so the fuzzer skips SetClipWindow for this seed.
    ok &= Seed(folder, "clip_" + form, clip, &start, &points);
    // With 4 corners and flags 1, the first four points, transformed by the camera, become the
    // clip window, and all six are then clipped against it.
    ok &= Seed(folder, "clip_window_" + form, clip, &start, &points, 4, 1);
    ok &= Seed(folder, "clip_ortho_" + form, clip, &top, &points);
  }
  return ok ? 0 : 1;
}
