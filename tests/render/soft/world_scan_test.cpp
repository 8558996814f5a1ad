// Tests of the world records and the sorted-edge scan: exact spans, coverage, order and limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "render/point.h"
#include "render/soft/world_surfaces.h"
#include "tests/support/bytes.h"
#include "tests/support/lcg.h"
#include "tests/support/stream_fixture.h"

namespace {

struct Vertex {
  float x, y, w;
};

// A frame of hand-made polygons: points, surfaces (entry 0 the background) and the scan.
class ScanFrame {
public:
  ScanFrame(int32_t width, int32_t height, bool sorted = true)
      : width_(width), height_(height) {
    surfaces.SetCapacity(64);
    surfaces.count = 64;
    Surface& background = surfaces.data[0];
    background.key = Surface::kBackgroundKey;
    background.flags = sorted ? 0 : Surface::kUnsorted | Surface::kDepthPlane;
    BeginEdgeFrame(height);
    points.reserve(4096);
  }

  // Enters a polygon as surface index s with the given key (kUnsortedKey: unsorted).
  int Add(int s, int32_t key, const std::vector<Vertex>& vertices) {
    std::vector<int32_t> list;
    for (const Vertex& v : vertices) {
      Point p;
      p.screenX = v.x;
      p.screenY = v.y;
      p.invDepth = v.w;
      list.push_back(static_cast<int32_t>(points.size()));
      points.push_back(p);
    }
    Surface& surface = surfaces.data[s];
    surface = Surface{};
    surface.key = key;
    if (key == Surface::kUnsortedKey) surface.flags |= Surface::kUnsorted;
    const int r = AddPolygonEdges(static_cast<int32_t>(list.size()), list.data(), points.data(),
                                  &surface);
    SetupSurfacePlane(&surface, points.data(), list.data(), 0, 0);
    return r;
  }

  // The owner of every pixel, row by row, as surface indices; checks that every line is
  // covered exactly once.
  std::vector<std::vector<int>> Scan() {
    const int32_t n = ScanEdges(width_, height_, surfaces);
    std::vector<std::vector<int>> rows(static_cast<size_t>(height_));
    int32_t line = 0;
    for (int32_t i = 0; i < n; ++i) {
      const Span& span = edgeScanTables.spanBuffer[i];
      EXPECT_GT(span.length, 0);
      EXPECT_LT(line, height_);
      if (line >= height_) break;
      auto& row = rows[static_cast<size_t>(line)];
      const int index = static_cast<int>(span.surface - surfaces.data);
      row.insert(row.end(), static_cast<size_t>(span.length), index);
      EXPECT_LE(static_cast<int32_t>(row.size()), width_);
      if (static_cast<int32_t>(row.size()) >= width_) ++line;
    }
    spanCount = n;
    return rows;
  }

  SurfaceArray surfaces;
  std::vector<Point> points;
  int32_t spanCount = 0;

private:
  int32_t width_, height_;
};

std::vector<Vertex> Rect(float x0, float y0, float x1, float y1, float w = 0.5f) {
  return {{x0, y0, w}, {x1, y0, w}, {x1, y1, w}, {x0, y1, w}};
}

// Spans of one row as (surface, length) runs.
std::vector<std::pair<int, int>> Runs(const std::vector<int>& row) {
  std::vector<std::pair<int, int>> runs;
  for (int s : row) {
    if (!runs.empty() && runs.back().first == s) {
      ++runs.back().second;
    } else {
      runs.push_back({s, 1});
    }
  }
  return runs;
}

TEST(WorldScan, EmptyFrameIsOneBackgroundSpanPerLine) {
  ScanFrame frame(37, 11);
  const auto rows = frame.Scan();
  EXPECT_EQ(frame.spanCount, 11);
  for (int32_t i = 0; i < frame.spanCount; ++i) {
    EXPECT_EQ(edgeScanTables.spanBuffer[i].surface, &frame.surfaces.data[0]);
    EXPECT_EQ(edgeScanTables.spanBuffer[i].length, 37);
  }
}

TEST(WorldScan, RectangleRowsAndColumnsRoundToPixelCentres) {
  struct Case {
    float y0, y1;
    int firstRow, lastRow;  // covered rows, inclusive
  };
  const Case cases[] = {
      {10.4f, 20.49f, 10, 19},  // removed after row 19
      {10.4f, 10.6f, 10, 10},   // rows 10 and 11 round apart: row 10 only
      {-3.2f, 2.2f, 0, 1},      // starts above the viewport
      {28.7f, 40.0f, 29, 31},   // ends below it
  };
  for (const Case& c : cases) {
    ScanFrame frame(16, 32);
    EXPECT_EQ(frame.Add(1, 0, Rect(2.3f, c.y0, 8.2f, c.y1)), 1);
    const auto rows = frame.Scan();
    for (int y = 0; y < 32; ++y) {
      const bool covered = y >= c.firstRow && y <= c.lastRow;
      const auto runs = Runs(rows[static_cast<size_t>(y)]);
      if (covered) {
        const std::vector<std::pair<int, int>> expected = {{0, 2}, {1, 6}, {0, 8}};
        EXPECT_EQ(runs, expected) << "y0 " << c.y0 << " row " << y;
      } else {
        const std::vector<std::pair<int, int>> expected = {{0, 16}};
        EXPECT_EQ(runs, expected) << "y0 " << c.y0 << " row " << y;
      }
    }
  }
}

TEST(WorldScan, FlatPolygonEntersNoEdge) {
  ScanFrame frame(16, 16);
  EXPECT_EQ(frame.Add(1, 0, {{1.0f, 5.1f, 0.5f}, {9.0f, 5.3f, 0.5f}, {4.0f, 4.8f, 0.5f}}), 0);
  EXPECT_EQ(edgeScanTables.edgeCount, 0);
  EXPECT_EQ(frame.Scan().size(), 16u);
  EXPECT_EQ(frame.spanCount, 16);
}

TEST(WorldScan, OverlapBelongsToTheSmallerBspNumberWhateverTheDepth) {
  // Face 2 is nearer in 1/z but further in BSP order.
  for (int enterFirst = 0; enterFirst < 2; ++enterFirst) {
    ScanFrame frame(20, 12);
    if (enterFirst == 0) {
      frame.Add(1, 0, Rect(2.0f, 1.0f, 12.0f, 9.0f, 0.1f));
      frame.Add(2, 1, Rect(6.0f, 3.0f, 18.0f, 11.0f, 0.9f));
    } else {
      frame.Add(2, 1, Rect(6.0f, 3.0f, 18.0f, 11.0f, 0.9f));
      frame.Add(1, 0, Rect(2.0f, 1.0f, 12.0f, 9.0f, 0.1f));
    }
    const auto rows = frame.Scan();
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 20; ++x) {
        const bool in1 = x >= 2 && x < 12 && y >= 1 && y < 9;
        const bool in2 = x >= 6 && x < 18 && y >= 3 && y < 11;
        const int expected = in1 ? 1 : in2 ? 2 : 0;
        EXPECT_EQ(rows[static_cast<size_t>(y)][static_cast<size_t>(x)], expected)
            << x << "," << y;
      }
    }
  }
}

// Rectangles entering one after another along each line (a staircase of left edges, one shared
// right edge), with BSP numbers that put each entering surface on top of the stack, at its
// bottom, between others or beside equal numbers: every column belongs to the smallest number
// among the rectangles begun by then, and of equal numbers to the one begun last.
TEST(WorldScan, StackedSurfacesEnterAtTheirPlaceInBspOrder) {
  const std::vector<std::vector<int32_t>> keyOrders = {
      {0, 1, 2, 3, 4},  // each behind the ones before: the bottom
      {4, 3, 2, 1, 0},  // each in front: the top
      {0, 4, 2, 3, 1},  // between others
      {2, 2, 2, 2, 2},  // equal numbers
      {3, 1, 3, 0, 1},  // equal and mixed
  };
  constexpr int kWidth = 40, kHeight = 6, kStep = 3, kFirst = 2;
  for (const std::vector<int32_t>& keys : keyOrders) {
    ScanFrame frame(kWidth, kHeight);
    for (size_t i = 0; i < keys.size(); ++i) {
      const float left = static_cast<float>(kFirst + kStep * static_cast<int>(i));
      frame.Add(static_cast<int>(i) + 1, keys[i], Rect(left, 1.0f, 36.0f, 5.0f));
    }
    const auto rows = frame.Scan();
    for (int y = 1; y < 5; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        int expected = 0;
        for (size_t i = 0; i < keys.size(); ++i) {
          const int left = kFirst + kStep * static_cast<int>(i);
          if (x < left || x >= 36) continue;
          if (expected == 0 || keys[i] <= keys[static_cast<size_t>(expected - 1)]) {
            expected = static_cast<int>(i) + 1;
          }
        }
        EXPECT_EQ(rows[static_cast<size_t>(y)][static_cast<size_t>(x)], expected)
            << "keys " << keys[0] << keys[1] << keys[2] << keys[3] << keys[4] << " pixel " << x
            << "," << y;
      }
    }
  }
}

// Reference coverage of a convex polygon: pixel centres in [left, right) of the row centre.
// Returns 1 covered, 0 not, -1 too close to an edge or vertex row to call.
int ReferenceCovers(const std::vector<Vertex>& poly, int x, int y) {
  const float yc = static_cast<float>(y) + 0.5f;
  const float xc = static_cast<float>(x) + 0.5f;
  std::vector<float> xs;
  for (size_t i = 0; i < poly.size(); ++i) {
    const Vertex& a = poly[i];
    const Vertex& b = poly[(i + 1) % poly.size()];
    if (std::fabs(a.y - yc) < 0.02f || std::fabs(a.y - static_cast<float>(y)) < 0.02f ||
        std::fabs(a.y - static_cast<float>(y + 1)) < 0.02f) {
      return -1;
    }
    const float lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
    if (yc < lo || yc >= hi) continue;
    xs.push_back(a.x + (b.x - a.x) * (yc - a.y) / (b.y - a.y));
  }
  if (xs.empty()) return 0;
  const float left = *std::min_element(xs.begin(), xs.end());
  const float right = *std::max_element(xs.begin(), xs.end());
  if (std::fabs(xc - left) < 0.02f || std::fabs(xc - right) < 0.02f) return -1;
  return xc > left && xc < right ? 1 : 0;
}

TEST(WorldScan, RandomConvexPolygonsCoverEveryPixelOnceInBspOrder) {
  Lcg random(1234);
  for (int trial = 0; trial < 40; ++trial) {
    const int width = 64, height = 48;
    ScanFrame frame(width, height);
    std::vector<std::vector<Vertex>> polys;
    std::vector<int32_t> keys;
    const int count = 1 + random.Below(12);
    for (int p = 0; p < count; ++p) {
      // A triangle or a convex quad around a centre.
      const float cx = random.In(-8.0f, 72.0f), cy = random.In(-8.0f, 56.0f);
      const float r = random.In(2.0f, 30.0f);
      const int n = 3 + random.Below(2);
      const float start = random.In(0.0f, 6.283f);
      std::vector<Vertex> poly;
      for (int k = 0; k < n; ++k) {
        const float angle = start + 6.283f * static_cast<float>(k) / static_cast<float>(n);
        poly.push_back({cx + r * std::cos(angle), cy + r * std::sin(angle), random.In(0.1f, 1.0f)});
      }
      polys.push_back(poly);
      keys.push_back(random.Below(1000));
      frame.Add(p + 1, keys.back(), poly);
    }
    const auto rows = frame.Scan();
    for (int y = 0; y < height; ++y) {
      ASSERT_EQ(rows[static_cast<size_t>(y)].size(), static_cast<size_t>(width));
      for (int x = 0; x < width; ++x) {
        int expected = 0;
        int32_t bestKey = 0;
        bool unsure = false;
        for (size_t p = 0; p < polys.size(); ++p) {
          const int c = ReferenceCovers(polys[p], x, y);
          if (c < 0) unsure = true;
          if (c <= 0) continue;
          if (expected != 0 && keys[p] == bestKey) unsure = true;  // equal numbers: not called
          if (expected == 0 || keys[p] < bestKey) {
            expected = static_cast<int>(p) + 1;
            bestKey = keys[p];
          }
        }
        if (unsure) continue;
        EXPECT_EQ(rows[static_cast<size_t>(y)][static_cast<size_t>(x)], expected)
            << "trial " << trial << " pixel " << x << "," << y;
      }
    }
  }
}

TEST(WorldScan, UnsortedSurfacesCompareReciprocalDepths) {
  struct Case {
    float nearW, farW;  // 1/z of the two overlapping rectangles (farW 0: only one)
    int overlapOwner;
  };
  const Case cases[] = {
      {0.5f, 0.25f, 1},
      {0.25f, 0.5f, 2},
      {0.000005f, 0.0f, 0},  // nearer than the background by less than the margin
      {0.00002f, 0.0f, 1},
  };
  for (const Case& c : cases) {
    ScanFrame frame(16, 8, /*sorted=*/false);
    frame.Add(1, Surface::kUnsortedKey, Rect(1.0f, 1.0f, 10.0f, 7.0f, c.nearW));
    if (c.farW > 0.0f) frame.Add(2, Surface::kUnsortedKey, Rect(5.0f, 2.0f, 14.0f, 6.0f, c.farW));
    const auto rows = frame.Scan();
    EXPECT_EQ(rows[4][7], c.overlapOwner) << c.nearW << " " << c.farW;
    EXPECT_EQ(rows[4][0], 0);
  }
}

TEST(WorldScan, DepthPlaneAtPixelCentres) {
  // w is affine in the screen position: the plane must give it back at every pixel centre.
  auto w = [](float x, float y) { return 0.1f + 0.01f * x + 0.002f * y; };
  ScanFrame frame(40, 40);
  const std::vector<Vertex> tri = {{3.0f, 2.0f, w(3.0f, 2.0f)},
                                   {35.0f, 9.0f, w(35.0f, 9.0f)},
                                   {12.0f, 33.0f, w(12.0f, 33.0f)}};
  frame.Add(1, 0, tri);
  Surface& s = frame.surfaces.data[1];
  ComputeSurfaceDepthGradients(&s);
  EXPECT_NE(s.flags & Surface::kDepthPlane, 0);
  for (int y = 0; y < 40; y += 7) {
    for (int x = 0; x < 40; x += 5) {
      EXPECT_NEAR(SurfaceDepthAt(&s, static_cast<float>(x), static_cast<float>(y)),
                  w(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f), 1e-5f);
    }
  }
}

TEST(WorldScan, ClippedPolygonSkipsRepeatedReferencePositions) {
  // Vertices 1 and 2 repeat the first position (a clip plane met at a corner): B and C must be
  // the next distinct ones, or the plane is lost.
  std::vector<Point> points(5);
  const float xs[] = {4.0f, 4.0f, 4.0004f, 20.0f, 9.0f};
  const float ys[] = {4.0f, 4.0f, 4.0f, 6.0f, 18.0f};
  for (int i = 0; i < 5; ++i) {
    points[static_cast<size_t>(i)].screenX = xs[i];
    points[static_cast<size_t>(i)].screenY = ys[i];
    points[static_cast<size_t>(i)].invDepth = 0.2f + 0.01f * xs[i];
  }
  const int32_t list[] = {0, 1, 2, 3, 4};
  Surface s;
  SetupSurfacePlane(&s, points.data(), list, 5, 0);
  EXPECT_FLOAT_EQ(s.gradients[Surface::kRefXB], 16.0f);  // B is vertex 3
  EXPECT_FLOAT_EQ(s.gradients[Surface::kRefXC], 5.0f);   // C is vertex 4
  ComputeSurfaceDepthGradients(&s);
  EXPECT_NEAR(s.depthPlane[1], 0.01f, 1e-6f);
  EXPECT_NEAR(s.depthPlane[2], 0.0f, 1e-6f);

  // Every vertex at one place: the searches stop at the list's end and the plane is flat.
  for (auto& p : points) p.screenX = p.screenY = 3.0f;
  Surface flat;
  SetupSurfacePlane(&flat, points.data(), list, 5, 0);
  ComputeSurfaceDepthGradients(&flat);
  EXPECT_EQ(flat.gradients[Surface::kRefH], 0.0f);
}

// Fills all but `spare` edges of the pool with 1-pixel rectangles side by side on row 7.
void FillEdgePool(ScanFrame& frame, int spare) {
  frame.points.reserve(4 * 5002);
  for (int i = 0; i < (EdgeScanTables::kMaxEdges - spare) / 2; ++i) {
    frame.Add(1, 5, Rect(2.0f * i, 7.0f, 2.0f * i + 1.0f, 8.0f));
  }
}

TEST(WorldScan, EdgePoolLimitDropsLaterPolygons) {
  const int width = 10004;
  ScanFrame frame(width, 8);
  FillEdgePool(frame, 0);
  EXPECT_EQ(edgeScanTables.edgeCount, EdgeScanTables::kMaxEdges);
  EXPECT_EQ(frame.Add(2, 0, Rect(2.0f, 4.0f, 10.0f, 6.0f)), 1);  // rows differ, nothing entered
  EXPECT_EQ(edgeScanTables.edgeCount, EdgeScanTables::kMaxEdges);
  const auto rows = frame.Scan();
  EXPECT_EQ(rows[5][5], 0);
  EXPECT_EQ(rows[7][0], 1);
  EXPECT_EQ(rows[7][9998], 1);
  EXPECT_EQ(rows[7][9999], 0);
}

TEST(WorldScan, HalfEnteredPolygonKeepsLinesWhole) {
  // The pool runs out inside a triangle: on rows 4 and 5 only its left edge is there, so its
  // surface is switched on and never off. Every line must still add up to the width, and the
  // surface stack must be sound on the following lines.
  const int width = 10004;
  ScanFrame frame(width, 8);
  FillEdgePool(frame, 2);
  frame.Add(2, 0, {{3.0f, 2.0f, 0.5f}, {9.0f, 4.0f, 0.5f}, {4.0f, 6.0f, 0.5f}});
  frame.Add(3, 1, Rect(5.0f, 3.0f, 20.0f, 5.0f));
  EXPECT_EQ(edgeScanTables.edgeCount, EdgeScanTables::kMaxEdges);
  auto rows = frame.Scan();
  for (const auto& row : rows) EXPECT_EQ(row.size(), static_cast<size_t>(width));
  EXPECT_EQ(rows[4][25], 2);  // the open surface runs to the line's end
  EXPECT_EQ(rows[6][25], 0);
  EXPECT_EQ(rows[7][0], 1);
  // A second scan of the same frame finds its edges consumed: background only.
  rows = frame.Scan();
  EXPECT_EQ(frame.spanCount, 8);
}

TEST(WorldScan, SpanBufferLimitStopsTheFrame) {
  const int width = 1200, height = 40;
  ScanFrame frame(width, height);
  // 300 tall two-pixel rectangles: 601 spans a line, more than the buffer holds in 40 lines.
  for (int i = 0; i < 300; ++i) {
    frame.Add(1 + (i % 60), i, Rect(4.0f * i + 1.0f, -1.0f, 4.0f * i + 3.0f, 41.0f));
  }
  const int32_t n = ScanEdges(width, height, frame.surfaces);
  EXPECT_EQ(n, EdgeScanTables::kMaxSpans);
  // The spans kept are the first ones in screen order: whole lines, then part of the next.
  int64_t total = 0;
  for (int32_t i = 0; i < n; ++i) total += edgeScanTables.spanBuffer[i].length;
  const int64_t fullLines = EdgeScanTables::kMaxSpans / 601;
  EXPECT_GE(total, fullLines * width);
  EXPECT_LT(total, (fullLines + 1) * width);
}

TEST(WorldScan, TallViewportScansTheLinesTheTablesHold) {
  SurfaceArray surfaces;
  surfaces.SetCapacity(2);
  surfaces.count = 1;
  BeginEdgeFrame(EdgeScanTables::kMaxLines + 100);
  EXPECT_EQ(ScanEdges(8, EdgeScanTables::kMaxLines + 100, surfaces), EdgeScanTables::kMaxLines);
  SurfaceArray none;
  EXPECT_EQ(ScanEdges(8, 8, none), 0);
}

// ---- Records ------------------------------------------------------------------------------

class SurfaceArrayRecord : public RecordStream {};

TEST_F(SurfaceArrayRecord, CapacityGranuleFreshEntriesAndCountOnlyPersistence) {
  SurfaceArray a;
  ASSERT_EQ(a.SetCapacity(3), 1);
  EXPECT_EQ(a.capacity, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a.data[i].flags, 0);
    EXPECT_EQ(a.data[i].key, -1);
    EXPECT_EQ(a.data[i].prev, nullptr);
    EXPECT_EQ(a.data[i].next, nullptr);
  }
  a.count = 3;
  a.data[1].flags = 0x40;
  const std::string bytes = Written(a);
  EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(Le32Bytes({3}).data()), 4));

  SurfaceArray b;
  ASSERT_EQ(ReadFrom(b, bytes), 1);
  EXPECT_EQ(b.count, 3);
  EXPECT_GE(b.capacity, 3);
  EXPECT_EQ(b.data[1].flags, 0);
  EXPECT_EQ(b.data[1].key, -1);

  const auto asString = [](const std::vector<uint8_t>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size());
  };
  SurfaceArray c;
  EXPECT_EQ(ReadFrom(c, asString(Le32Bytes({-2}))), 0);
  EXPECT_EQ(ReadFrom(c, asString(Le32Bytes({0x7FFFFFF0}))), 0);
  // A stored count is bounded before anything is allocated.
  EXPECT_EQ(ReadFrom(c, asString(Le32Bytes({SurfaceArray::kMaxReadCount + 1}))), 0);
  EXPECT_EQ(c.capacity, 0);
  EXPECT_EQ(ReadFrom(c, asString(Le32Bytes({SurfaceArray::kMaxReadCount}))), 1);
  EXPECT_EQ(c.count, SurfaceArray::kMaxReadCount);
  EXPECT_EQ(ReadFrom(c, asString(Le32Bytes({1000000}))), 0);
  EXPECT_EQ(ReadFrom(c, ""), 0);
  EXPECT_EQ(ReadFrom(c, asString(Le32Bytes({0}))), 1);
  EXPECT_EQ(c.count, 0);
}

TEST(WorldRecords, FactoriesAndRegistry) {
  Surface* s = Surface::Create();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->key, -1);
  EXPECT_EQ(s->flags, 0);
  delete s;
  Edge* e = Edge::Create();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->next, nullptr);
  delete e;
  delete Span::Create();
  EXPECT_STREQ(Surface::ClassRecord()->name, "Surface");
  EXPECT_EQ(Surface::ClassRecord()->parent, nullptr);
  EXPECT_STREQ(Edge::ClassRecord()->name, "Edge");
  EXPECT_STREQ(Span::ClassRecord()->name, "Span");
  EXPECT_STREQ(SurfaceArray::ClassRecord()->name, "SurfaceArray");
  EXPECT_EQ(SurfaceArray::ClassRecord()->parent, Type::ClassRecord());
  Type* made = SurfaceArray::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), SurfaceArray::ClassRecord());
  delete made;
}

}  // namespace
