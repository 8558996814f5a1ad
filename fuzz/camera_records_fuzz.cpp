// Fuzzes the camera's records (ViewTransform, ViewTransformList), the point and float arrays,
// the performance record, and the clippers fed with a camera and points read from the input.
//
// Byte 0 of an input: bit 0 set reads binary, else text; bits 1-3 pick the case (the order of
// the switch below; the seed writer uses the same). The rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/file_io.h"
#include "fuzz/fuzz_support.h"
#include "render/clip.h"
#include "render/point.h"
#include "render/render_performance_data.h"
#include "render/view_transform.h"
#include "scene/fixed_array.h"

namespace {

constexpr int kCaseShift = 1;
constexpr uint8_t kCaseMask = 0x07;
// The polygons and windows taken from an input.
constexpr int32_t kMaxPolygon = 200;

// Reads one object of class T; when it reads, it must write and read back.
template <class T>
void RoundTrip(int format) {
  FileIO in("in.dat");
  if (!in.Open(format, TypeIO::kRead)) return;
  T object;
  const int ok = object.Read(in);
  in.Close();
  if (!ok) return;
  FuzzWriteOut(object, format);
  T again;
  Check(FuzzReadBack(again, format) == 1);
}

// A camera and a point array from the stream, then every transform and clipper over them.
void Clip(int format) {
  FileIO in("in.dat");
  if (!in.Open(format, TypeIO::kRead)) return;
  ViewTransform cam;
  PointArray positions;
  int32_t windowCorners = 0;
  int32_t windowFlags = 0;
  const bool ok = cam.Read(in) && positions.Read(in);
  in.ReadInt(windowCorners).ReadInt(windowFlags);
  in.Close();
  if (!ok) return;
  cam.RebuildView();

  const int32_t n = positions.count < kMaxPolygon ? positions.count : kMaxPolygon;
  if (n <= 0) return;
  std::vector<Vec> world(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) world[i] = *positions.At(i);

  if (windowCorners > 0) {
    const int32_t corners = windowCorners < n ? windowCorners : n;
    std::vector<Point> window(static_cast<size_t>(corners));
    for (int32_t i = 0; i < corners; ++i) cam.TransformPoint(world[i], window[i]);
    cam.SetClipWindow(window.data(), corners, windowFlags);
  }

  // Room for every point the passes can make.
  std::vector<Point> points(static_cast<size_t>(n) + kClipMaxPlanes * kClipListEntries);
  std::vector<uint8_t> mask(static_cast<size_t>(n), 1);
  cam.TransformPoints(world.data(), points.data(), n, mask.data());
  std::vector<int32_t> indices(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) indices[i] = i;
  int32_t buffers[kClipBufferEntries];
  const int32_t result = cam.ClipPolygon(points.data(), indices.data(), n, n, buffers);
  Check((result & kClipCountMask) <= (result & (kClipInFirstList | kClipInSecondList)
                                          ? kClipListEntries
                                          : n));

  cam.TransformPoints(world.data(), points.data(), n, nullptr);
  std::vector<int32_t> packed(static_cast<size_t>(n) * 3, 0x00010002);
  cam.ClipFace(points.data(), indices.data(), n, packed.data(),
               kClipAttrColour | kClipAttrTexture | kClipAttrLight, n, buffers);

  for (int32_t i = 0; i + 1 < n; ++i) {
    cam.TransformPoints(world.data() + i, points.data(), 2, nullptr);
    if (cam.IsPerspective()) {
      cam.ClipLine(&points[0], &points[1]);
    } else {
      cam.ClipLineOrtho(&points[0], &points[1]);
    }
  }

  Matrix object;
  object.SetTranslation(world[0]);
  Check(cam.PushPostMultiply(object) == 1);
  Point p;
  cam.TransformAndProject(world[n - 1], &p);
  Check(cam.PopMatrix() == 1);
  Check(cam.PopMatrix() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int format = FuzzFormat(data[0]);
  FuzzFiles().AddFile("in.dat", data + 1, size - 1);
  switch ((data[0] >> kCaseShift) & kCaseMask) {
    case 0: RoundTrip<ViewTransform>(format); break;
    case 1: RoundTrip<ViewTransformList>(format); break;
    case 2: RoundTrip<PointArray>(format); break;
    case 3: RoundTrip<FixedArray>(format); break;
    case 4: RoundTrip<RenderPerformanceData>(format); break;
    default: Clip(format); break;
  }
  return 0;
}
