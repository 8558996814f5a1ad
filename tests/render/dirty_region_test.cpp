// Tests of the screen dirty regions: span and band edits, pools, and random edits against a bit grid.
#include "render/dirty_region.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace {

using Spans = std::vector<std::pair<int32_t, int32_t>>;

// Copies the spans into plain pairs in list order, so one comparison checks the number of spans
// and their order as well as their ends.
Spans SpansOf(StripList& list) {
  Spans out;
  for (int32_t i = 0; i < list.Count(); ++i) out.emplace_back(list.ItemAt(i)->start, list.ItemAt(i)->end);
  return out;
}

// Builds the list through Add itself, so the given spans must already be sorted and apart. A pair
// such as {0, 5}, {5, 9} would be stored as the single span {0, 9} and the test would start from a
// different list than it states.
void MakeSpans(StripList& list, const Spans& spans) {
  for (auto [a, b] : spans) EXPECT_EQ(list.Add(a, b), 1);
}

// Restores the allocation seams and empties the pools around a test.
class DirtyRegionTest : public ::testing::Test {
protected:
  void TearDown() override {
    // Both flags are globals that outlive a test. SteadyPatternNeedsNoAllocation ends with one
    // still true, and a failed ASSERT can leave a test early, so they are reset here, where it
    // happens either way.
    dirtyRegionAllocFails = false;
    listNodeAllocFails = false;
  }
};

// One row: the list before, an edit over the half-open range from a to b, and the expected return
// value and list. The flag add picks Add when true and Subtract when false. A result of 0 marks a
// refused range and goes with an unchanged list, while 1 is also expected for valid edits that
// change nothing.
struct SpanCase {
  const char* what;
  Spans before;
  bool add;
  int32_t a, b;
  int result;
  Spans after;
};

TEST_F(DirtyRegionTest, SpanEdits) {
  // In the bridging row, adding 3 to 25 overlaps {0, 5}, contains {10, 20} and touches {25, 30},
  // so all of them become {0, 30}. {40, 50} lies beyond the new end and stays.
  const SpanCase cases[] = {
      {"touching spans merge", {{10, 20}}, true, 20, 30, 1, {{10, 30}}},
      {"a span in front", {{10, 30}}, true, 0, 5, 1, {{0, 5}, {10, 30}}},
      {"touching in front merges", {{10, 30}}, true, 5, 10, 1, {{5, 30}}},
      {"inside adds nothing", {{10, 30}}, true, 12, 20, 1, {{10, 30}}},
      {"bridging swallows", {{0, 5}, {10, 20}, {25, 30}, {40, 50}}, true, 3, 25, 1, {{0, 30}, {40, 50}}},
      {"after the last", {{0, 5}}, true, 6, 8, 1, {{0, 5}, {6, 8}}},
      {"between", {{0, 5}, {20, 30}}, true, 8, 12, 1, {{0, 5}, {8, 12}, {20, 30}}},
      {"negative start refused", {{0, 5}}, true, -1, 8, 0, {{0, 5}}},
      {"empty refused", {{0, 5}}, true, 8, 8, 0, {{0, 5}}},
      {"cut the middle", {{10, 30}}, false, 15, 25, 1, {{10, 15}, {25, 30}}},
      {"cut it all", {{10, 30}}, false, 10, 30, 1, {}},
      {"touching after changes nothing", {{10, 30}}, false, 30, 40, 1, {{10, 30}}},
      {"touching before changes nothing", {{10, 30}}, false, 0, 10, 1, {{10, 30}}},
      // The span ending exactly at a does not stop the search for the spans that follow.
      {"a span ending at a", {{0, 10}, {20, 30}}, false, 10, 25, 1, {{0, 10}, {25, 30}}},
      {"across several", {{0, 10}, {12, 14}, {20, 30}, {40, 50}}, false, 5, 45, 1, {{0, 5}, {45, 50}}},
      {"head of a span", {{10, 30}}, false, 0, 20, 1, {{20, 30}}},
      {"tail of a span", {{10, 30}}, false, 20, 99, 1, {{10, 20}}},
      {"empty list", {}, false, 0, 99, 1, {}},
      {"negative start refused", {{0, 5}}, false, -1, 3, 0, {{0, 5}}},
      {"empty refused", {{0, 5}}, false, 3, 2, 0, {{0, 5}}},
  };
  for (const SpanCase& c : cases) {
    // A fresh list for each row, so no row depends on the one before it.
    StripList list;
    MakeSpans(list, c.before);
    const int result = c.add ? list.Add(c.a, c.b) : list.Subtract(c.a, c.b);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(SpansOf(list), c.after) << c.what;
  }
}

// The region as a grid of booleans, the region's own invariants, and its bounds.
struct Grid {
  int32_t w, h;
  // One char per cell rather than a vector of bool, because At hands out a char& and a packed bool
  // vector has no such element reference.
  std::vector<char> cells;
  Grid(int32_t w, int32_t h) : w(w), h(h), cells(size_t(w) * h, 0) {}
  // Row by row, without a range check, so callers must keep x below w and y below h. In a grid 100
  // wide, x 5 and y 2 give cell 205.
  char& At(int32_t x, int32_t y) { return cells[size_t(y) * w + x]; }
  // Clips the half-open rectangle to the grid, so callers may pass corners outside it: x from -8
  // to 5 writes columns 0 to 4. An empty or inverted rectangle runs no loop and writes nothing.
  void Set(int32_t x0, int32_t y0, int32_t x1, int32_t y1, char value) {
    for (int32_t y = std::max(y0, 0); y < std::min(y1, h); ++y)
      for (int32_t x = std::max(x0, 0); x < std::min(x1, w); ++x) At(x, y) = value;
  }
};

// Paints the region into a grid of its own size. Two regions that cut the same area into different
// bands give equal grids, so tests can compare coverage without fixing the band layout. Overlaps
// and spans outside the screen do not show here, which is why WellFormed is checked as well.
Grid Cover(VStripList& region) {
  Grid grid(region.width, region.height);
  for (int32_t i = 0; i < region.Count(); ++i) {
    VStrip* band = region.ItemAt(i);
    for (int32_t j = 0; j < band->spans.Count(); ++j) {
      Strip* s = band->spans.ItemAt(j);
      grid.Set(s->start, band->Top(), s->end, band->Bottom(), 1);
    }
  }
  return grid;
}

// Bands sorted, disjoint and never empty; spans sorted, disjoint, never touching; all inside.
::testing::AssertionResult WellFormed(VStripList& region) {
  // Starting at 0 also rejects a first band with a negative top.
  int32_t lastBottom = 0;
  for (int32_t i = 0; i < region.Count(); ++i) {
    VStrip* band = region.ItemAt(i);
    // Bands may touch, unlike spans: a band from 50 to 150 may follow one from 0 to 50, since
    // their spans can differ.
    if (band->Top() < lastBottom || band->Bottom() <= band->Top() || band->Bottom() > region.height)
      return ::testing::AssertionFailure() << "band " << i << " [" << band->Top() << ", "
                                           << band->Bottom() << ")";
    lastBottom = band->Bottom();
    if (band->spans.Count() == 0) return ::testing::AssertionFailure() << "empty band " << i;
    // Starts at -1, not 0, because the test below refuses a start equal to the last end, and a
    // first span at column 0 must pass.
    int32_t lastEnd = -1;
    for (int32_t j = 0; j < band->spans.Count(); ++j) {
      Strip* s = band->spans.ItemAt(j);
      // After a span ending at 5, a start of 5 fails because the two should have been merged,
      // while a start of 6 passes.
      if (s->start <= lastEnd || s->end <= s->start || s->start < 0 || s->end > region.width)
        return ::testing::AssertionFailure() << "span " << j << " of band " << i << " ["
                                             << s->start << ", " << s->end << ")";
      lastEnd = s->end;
    }
  }
  return ::testing::AssertionSuccess();
}

std::vector<int32_t> GridBounds(Grid& grid) {
  int32_t x0 = grid.w, y0 = grid.h, x1 = 0, y1 = 0;
  bool any = false;
  for (int32_t y = 0; y < grid.h; ++y)
    for (int32_t x = 0; x < grid.w; ++x)
      if (grid.At(x, y)) {
        any = true;
        // The right and bottom bounds are exclusive, hence the + 1: a single set cell at 4, 7
        // gives {4, 7, 5, 8}.
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
      }
  // Without this an empty grid would return its starting values {w, h, 0, 0}, while an empty
  // region is expected to report four zeros.
  if (!any) return {0, 0, 0, 0};
  return {x0, y0, x1, y1};
}

std::vector<int32_t> RegionBounds(VStripList& region, int* bands) {
  // Filled with -1 so that a bound which Bounds leaves unwritten shows up as a mismatch, even when
  // the expected value is 0.
  int32_t out[4] = {-1, -1, -1, -1};
  *bands = region.Bounds(out);
  return {out[0], out[1], out[2], out[3]};
}

TEST_F(DirtyRegionTest, RegionEdgeCases) {
  VStripList region;
  region.SetSize(320, 200);
  EXPECT_EQ(region.AddRect(0, 0, 320, 200), 1);
  // Rows 0 to 100 lose their whole width, so that part must disappear rather than stay as a band
  // without spans.
  EXPECT_EQ(region.SubtractRect(0, 0, 320, 100), 1);
  ASSERT_EQ(region.Count(), 1);
  EXPECT_EQ(region.ItemAt(0)->Top(), 100);
  EXPECT_EQ(region.ItemAt(0)->Bottom(), 200);
  EXPECT_EQ(SpansOf(region.ItemAt(0)->spans), (Spans{{0, 320}}));
  int bands = 0;
  EXPECT_EQ(RegionBounds(region, &bands), (std::vector<int32_t>{0, 100, 320, 200}));
  EXPECT_EQ(bands, 1);

  region.Clear();
  // The rectangle is clipped to the screen: x from -10 to 400 becomes 0 to 320, and y from -10 to
  // 50 becomes 0 to 50. Clear has kept the size, or there would be nothing to clip to.
  EXPECT_EQ(region.AddRect(-10, -10, 400, 50), 1);
  ASSERT_EQ(region.Count(), 1);
  EXPECT_EQ(region.ItemAt(0)->Top(), 0);
  EXPECT_EQ(region.ItemAt(0)->Bottom(), 50);
  EXPECT_EQ(SpansOf(region.ItemAt(0)->spans), (Spans{{0, 320}}));

  // A hole in the middle of a full region: above, the split middle band, below.
  region.Clear();
  region.AddRect(0, 0, 320, 200);
  EXPECT_EQ(region.SubtractRect(100, 50, 200, 150), 1);
  ASSERT_EQ(region.Count(), 3);
  EXPECT_EQ(SpansOf(region.ItemAt(0)->spans), (Spans{{0, 320}}));
  EXPECT_EQ(SpansOf(region.ItemAt(1)->spans), (Spans{{0, 100}, {200, 320}}));
  EXPECT_EQ(SpansOf(region.ItemAt(2)->spans), (Spans{{0, 320}}));
  EXPECT_EQ(region.ItemAt(1)->Top(), 50);
  EXPECT_EQ(region.ItemAt(1)->Bottom(), 150);
  EXPECT_TRUE(WellFormed(region));

  // Empty region bounds.
  region.Clear();
  EXPECT_EQ(RegionBounds(region, &bands), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(bands, 0);
}

TEST_F(DirtyRegionTest, SizeLimitsAndResets) {
  VStripList region;
  EXPECT_EQ(region.AddRect(0, 0, 10, 10), 1);  // no size yet: nothing is added
  EXPECT_EQ(region.Count(), 0);
  region.SetSize(64, 32);
  region.AddRect(0, 0, 64, 32);
  region.SetSize(-1, 10);  // refused: size and region stay
  EXPECT_EQ(region.width, 64);
  EXPECT_EQ(region.Count(), 1);
  region.SetSize(128, 64);  // a new size empties the region
  EXPECT_EQ(region.Count(), 0);
  EXPECT_EQ(region.width, 128);
  EXPECT_EQ(region.height, 64);
  EXPECT_EQ(region.AddRect(5, 5, 5, 9), 1);  // empty rectangles add nothing
  // Wholly to the right of the 128 columns, so clipping leaves nothing. The result is still 1: it
  // says that the edit was completed, not that the region changed.
  EXPECT_EQ(region.AddRect(130, 0, 140, 9), 1);
  EXPECT_EQ(region.Count(), 0);
}

// Bands wholly below the rectangle are left alone by both edits.
TEST_F(DirtyRegionTest, EditsStopAtBandsBelowTheRectangle) {
  VStripList region;
  region.SetSize(100, 100);
  region.AddRect(0, 0, 10, 10);
  region.AddRect(40, 50, 60, 60);
  // Rows 5 to 10 overlap the first band, so its rows need different spans: {0, 10} down to row 5,
  // both {0, 10} and {20, 30} down to row 10, then {20, 30} alone down to row 20.
  EXPECT_EQ(region.AddRect(20, 5, 30, 20), 1);
  Grid expected(100, 100);
  expected.Set(0, 0, 10, 10, 1);
  expected.Set(40, 50, 60, 60, 1);
  expected.Set(20, 5, 30, 20, 1);
  EXPECT_EQ(Cover(region).cells, expected.cells);
  EXPECT_TRUE(WellFormed(region));

  EXPECT_EQ(region.SubtractRect(0, 0, 100, 30), 1);
  expected.Set(0, 0, 100, 30, 0);
  EXPECT_EQ(Cover(region).cells, expected.cells);
  ASSERT_EQ(region.Count(), 1);
  EXPECT_EQ(SpansOf(region.ItemAt(0)->spans), (Spans{{40, 60}}));
}

// A rectangle reaching left of the screen is a plain subtraction, not a failure.
TEST_F(DirtyRegionTest, SubtractClampsX) {
  VStripList region;
  region.SetSize(100, 100);
  region.AddRect(0, 0, 100, 100);
  // StripList::Subtract returns 0 for a negative start, as the span table shows, so -20 passed
  // down as it stands would turn this into a failure.
  EXPECT_EQ(region.SubtractRect(-20, 10, 50, 20), 1);
  EXPECT_EQ(region.SubtractRect(90, 30, 500, 40), 1);
  Grid expected(100, 100);
  expected.Set(0, 0, 100, 100, 1);
  expected.Set(0, 10, 50, 20, 0);
  expected.Set(90, 30, 100, 40, 0);
  EXPECT_EQ(Cover(region).cells, expected.cells);
  EXPECT_EQ(region.SubtractRect(-50, 0, -10, 100), 1);  // wholly outside: nothing
  EXPECT_EQ(Cover(region).cells, expected.cells);
  EXPECT_TRUE(WellFormed(region));
}

TEST_F(DirtyRegionTest, CopyFromResizesTheSpanList) {
  VStrip a, b;
  a.start = 3, a.end = 9;
  a.spans.Add(0, 2), a.spans.Add(4, 6), a.spans.Add(8, 10);
  b.spans.Add(50, 60);
  // Copies three spans over one, and further down one over three, so the target list has to grow
  // and then shrink, with none of its old spans left.
  EXPECT_EQ(b.CopyFrom(&a), 1);
  EXPECT_EQ(b.Top(), 3);
  EXPECT_EQ(b.Bottom(), 9);
  EXPECT_EQ(SpansOf(b.spans), SpansOf(a.spans));
  VStrip c;
  c.spans.Add(1, 2);
  EXPECT_EQ(a.CopyFrom(&c), 1);
  EXPECT_EQ(SpansOf(a.spans), (Spans{{1, 2}}));
}

// Thousands of random edits against a bit grid: the same coverage, well-formed lists and bounds.
TEST_F(DirtyRegionTest, RandomEditsMatchABitGrid) {
  const int32_t kW = 61, kH = 47;
  // A fixed seed repeats the same edits on every run with the same standard library, so the step
  // number printed by a failure can be reached again.
  std::mt19937 rng(12345);
  // Coordinates reach 8 past each side, so many rectangles are clipped and some miss the screen
  // altogether.
  std::uniform_int_distribution<int32_t> xs(-8, kW + 8), ys(-8, kH + 8), pick(0, 99);
  VStripList region;
  region.SetSize(kW, kH);
  Grid grid(kW, kH);
  for (int step = 0; step < 6000; ++step) {
    int32_t x0 = xs(rng), x1 = xs(rng), y0 = ys(rng), y1 = ys(rng);
    // Mostly proper rectangles, some empty or inverted ones.
    if (pick(rng) < 90) {
      if (x1 < x0) std::swap(x0, x1);
      if (y1 < y0) std::swap(y0, y1);
    }
    const int p = pick(rng);
    // About 45 in 100 steps add, 53 subtract and 2 clear. Clearing is rare so that the region has
    // time to grow many bands and spans.
    if (p < 45) {
      ASSERT_EQ(region.AddRect(x0, y0, x1, y1), 1) << step;
      if (x0 < x1 && y0 < y1) grid.Set(x0, y0, x1, y1, 1);
    } else if (p < 98) {
      ASSERT_EQ(region.SubtractRect(x0, y0, x1, y1), 1) << step;
      if (x0 < x1 && y0 < y1) grid.Set(x0, y0, x1, y1, 0);
    } else {
      region.Clear();
      grid.Set(0, 0, kW, kH, 0);
    }
    // Checked before the coverage, because overlapping or empty bands could still paint the right
    // cells.
    ASSERT_TRUE(WellFormed(region)) << step;
    ASSERT_EQ(Cover(region).cells, grid.cells) << step;
    int bands = 0;
    ASSERT_EQ(RegionBounds(region, &bands), GridBounds(grid)) << step;
    ASSERT_EQ(bands, region.Count());
  }
}

TEST_F(DirtyRegionTest, RemovedObjectsAreReused) {
  VStripList region;
  region.SetSize(100, 100);
  // The pools are globals shared with the other tests, so they are emptied here to make the counts
  // below exact.
  stripPool.Clear();
  vstripPool.Clear();
  region.AddRect(0, 0, 10, 10);
  region.AddRect(20, 20, 30, 30);
  region.AddRect(40, 20, 50, 30);
  region.Clear();
  // The second and third rectangles share rows 20 to 30 and so sit in one band as two spans. That
  // makes two bands and three spans handed back by Clear.
  EXPECT_EQ(vstripPool.Count(), 2);
  EXPECT_EQ(stripPool.Count(), 3);
  Type* firstBand = vstripPool.At(0);
  region.AddRect(0, 50, 10, 60);
  EXPECT_EQ(region.ItemAt(0), firstBand);  // taken from the front of the pool
  EXPECT_EQ(vstripPool.Count(), 1);
  EXPECT_EQ(stripPool.Count(), 2);
}

// A steady redraw pattern runs from the pools alone once it has run once.
TEST_F(DirtyRegionTest, SteadyPatternNeedsNoAllocation) {
  VStripList region;
  region.SetSize(320, 200);
  auto frame = [&region]() {
    int ok = region.AddRect(0, 0, 320, 200);
    // Each result is 0 or 1, so a single 0 keeps ok at 0 through the rest of the frame.
    ok &= region.SubtractRect(0, 0, 320, 40);
    ok &= region.SubtractRect(10, 50, 100, 120);
    ok &= region.SubtractRect(150, 60, 200, 70);
    ok &= region.AddRect(20, 20, 60, 80);
    // Erasing the whole screen ends each frame with an empty region, so the next frame starts from
    // the same state with its objects back in the pools.
    ok &= region.SubtractRect(0, 0, 320, 200);
    return ok;
  };
  ASSERT_EQ(frame(), 1);
  // The first frame has stocked the pools. From here a new allocation fails, so a result of 1
  // means that the pools were enough.
  dirtyRegionAllocFails = true;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(frame(), 1) << i;
  EXPECT_EQ(region.Count(), 0);
}

// With objects running out at random, every edit still leaves a well-formed region between the
// region before and the full edit; a 0 result is the only sign.
TEST_F(DirtyRegionTest, AllocationFailuresLeaveWellFormedRegions) {
  const int32_t kW = 40, kH = 30;
  std::mt19937 rng(777);
  std::uniform_int_distribution<int32_t> xs(-4, kW + 4), ys(-4, kH + 4), pick(0, 99);
  VStripList region;
  region.SetSize(kW, kH);
  int failures = 0;
  for (int step = 0; step < 3000; ++step) {
    // A stocked pool would serve the edit and hide the failing allocations, so the pools are
    // emptied now and then.
    if (pick(rng) < 20) stripPool.Clear();
    if (pick(rng) < 20) vstripPool.Clear();
    dirtyRegionAllocFails = pick(rng) < 50;
    listNodeAllocFails = pick(rng) < 10;
    int32_t x0 = xs(rng), x1 = xs(rng), y0 = ys(rng), y1 = ys(rng);
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    // Both grids are taken before the edit: before stays as it is, and full receives the complete
    // edit just below.
    Grid before = Cover(region), full = before;
    const bool add = pick(rng) < 55;
    full.Set(x0, y0, x1, y1, add ? 1 : 0);
    const int result = add ? region.AddRect(x0, y0, x1, y1) : region.SubtractRect(x0, y0, x1, y1);
    dirtyRegionAllocFails = false;
    listNodeAllocFails = false;
    ASSERT_TRUE(WellFormed(region)) << step;
    Grid after = Cover(region);
    if (result == 1) {
      ASSERT_EQ(after.cells, full.cells) << step;
    } else {
      ++failures;
      for (size_t i = 0; i < after.cells.size(); ++i) {
        // An add may only set cells and a subtraction may only clear them, so low and high swap
        // roles. A cell that is 0 before and 1 in full may end up as either after a failed add,
        // but a cell equal in both must keep its value.
        const char low = add ? before.cells[i] : full.cells[i];
        const char high = add ? full.cells[i] : before.cells[i];
        ASSERT_TRUE(after.cells[i] >= low && after.cells[i] <= high) << step << " cell " << i;
      }
    }
  }
  // Makes sure the partial-edit branch ran at least once; otherwise the loop could pass without
  // testing a failure.
  EXPECT_GT(failures, 0);
}

TEST_F(DirtyRegionTest, Registration) {
  EXPECT_EQ(VStrip::ClassRecord()->parent, Strip::ClassRecord());
  EXPECT_EQ(StripList::ClassRecord()->parent, List::ClassRecord());
  EXPECT_EQ(VStripList::ClassRecord()->parent, List::ClassRecord());
  EXPECT_STREQ(VStripList::ClassRecord()->name, "VStripList");
  Type* made = Strip::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), Strip::ClassRecord());
  // The test owns the object that Create returned and has to delete it.
  delete made;
  // Strip is the parent of VStrip, but being the parent class is not enough to be accepted as an
  // item.
  EXPECT_FALSE(VStripList().Accepts(Strip::ClassRecord()));
}

}  // namespace
