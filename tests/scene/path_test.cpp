// Tests of Path and PathList: segment walking and lengths, marked segments the points do not
// carry, change notices, and the record in both forms (bytes checked against Python's struct).
#include "scene/path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_io.h"
#include "scene/file_version.h"
#include "scene/model_change.h"
#include "tests/support/file_version_fixture.h"
#include "tests/support/python.h"
#include "tests/support/temp_files.h"

namespace {

// Read goes by fileVersion to decide whether a record opens with a revision, and several tests
// assign it, so they all run on this fixture.
class PathTest : public FileVersionKept {};

// Replaces the points but leaves the lengths stale: length, lengthSum and segmentLengths change
// only once UpdateLengths runs or a change notice arrives. A failed ASSERT here leaves only this
// helper, and the calling test goes on.
void SetPoints(Path& path, const std::vector<Vec>& points) {
  path.controlPoints.Clear();
  for (const Vec& p : points) ASSERT_EQ(path.controlPoints.Append(p), 1);
}

// Chosen for whole-number distances: AB is 5, BC 12, CD 5 and DE 2, so a straight segment's
// expected length can be read off.
const Vec A(0, 0, 0), B(3, 4, 0), C(3, 4, 12), D(6, 0, 12), E(6, 0, 14);

TEST_F(PathTest, SegmentsAndLengths) {
  // The expected curve lengths come from BezierLength itself, so the cases check which points a
  // segment takes, not how a curve is measured.
  const float bezierABCD = BezierLength(A, B, C, D, 1000);
  const float bezierBCDE = BezierLength(B, C, D, E, 1000);
  const struct {
    const char* name;
    std::vector<Vec> points;
    // Bit i marks segment i, not point i. A bezier takes four points and the next segment starts
    // at its fourth: with mask 1, A to D is segment 0 and D to E is segment 1. With mask 2, A to B
    // is straight and the curve runs from B to E.
    int32_t mask;
    std::vector<float> lengths;
  } cases[] = {
      {"two straight", {A, B, C}, 0, {5, 12}},
      {"bezier then straight", {A, B, C, D, E}, 1, {bezierABCD, 2}},
      {"straight then bezier", {A, B, C, D, E}, 2, {5, bezierBCDE}},
      {"one point", {A}, 0, {}},
      {"no points", {}, -1, {}},
      // A marked segment without four points left is straight.
      {"bezier marked at the third-last point", {A, B, C}, 1, {5, 12}},
      {"bezier marked at the second-last point", {A, B, C, D}, 4, {5, 12, 5}},
      {"bezier marked at the last point", {A, B}, 3, {5}},
      {"every bit with too few points", {A, B, C, D, E}, -1, {bezierABCD, 2}},
  };
  for (const auto& c : cases) {
    Path path;
    SetPoints(path, c.points);
    path.bezierMask = c.mask;
    EXPECT_EQ(path.SegmentCount(), static_cast<int32_t>(c.lengths.size())) << c.name;
    float sum = 0.0f;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      EXPECT_FLOAT_EQ(path.SegmentLength(static_cast<int32_t>(i)), c.lengths[i])
          << c.name << " segment " << i;
      sum += c.lengths[i];
    }
    path.UpdateLengths();
    // The count must match before data is indexed below, hence ASSERT rather than EXPECT.
    ASSERT_EQ(path.segmentLengths.count, static_cast<int32_t>(c.lengths.size())) << c.name;
    for (size_t i = 0; i < c.lengths.size(); ++i)
      EXPECT_FLOAT_EQ(path.segmentLengths.data[i], c.lengths[i]) << c.name << " segment " << i;
    EXPECT_FLOAT_EQ(path.lengthSum, sum) << c.name;
    EXPECT_EQ(path.length, path.lengthSum) << c.name;
    // Indices past the segments, or negative, measure nothing.
    EXPECT_EQ(path.SegmentLength(static_cast<int32_t>(c.lengths.size()) + 5), 0.0f) << c.name;
    EXPECT_EQ(path.SegmentLength(-1), 0.0f) << c.name;
  }
}

// Bits stop at 32: segments 32 and above are straight even when every bit is set.
TEST_F(PathTest, SegmentsBeyondTheMaskAreStraight) {
  Path path;
  std::vector<Vec> points;
  // 101 points, one unit apart: 32 beziers advance three points each and use up 0 to 96, then four
  // straight segments reach point 100. That gives 36 segments.
  for (int i = 0; i <= 32 * 3 + 4; ++i) points.push_back(Vec(static_cast<float>(i), 0, 0));
  SetPoints(path, points);
  path.bezierMask = -1;
  EXPECT_EQ(path.SegmentCount(), 32 + 4);
  for (int i = 32; i < 36; ++i) EXPECT_FLOAT_EQ(path.SegmentLength(i), 1.0f) << i;
  // Evenly spaced control points on a line make the curve a straight run of 3, so segment 31, the
  // last one with a bit, shows that the top bit of the signed mask counts too.
  EXPECT_NEAR(path.SegmentLength(31), 3.0f, 1e-3f);
  path.UpdateLengths();
  // 32 * 3 + 4 * 1 = 100. The tolerance is wider than for one segment because the errors of 32
  // measured curves add up.
  EXPECT_NEAR(path.length, 100.0f, 0.05f);
}

TEST_F(PathTest, UpdateLengthsReplacesStoredLengths) {
  Path path;
  // Five stale entries against one real segment, so anything appended to or left behind from the
  // old list shows in the count.
  for (float f : {9.0f, 9.0f, 9.0f, 9.0f, 9.0f}) ASSERT_EQ(path.segmentLengths.Append(f), 1);
  SetPoints(path, {A, B});
  path.UpdateLengths();
  ASSERT_EQ(path.segmentLengths.count, 1);
  EXPECT_EQ(path.segmentLengths.data[0], 5.0f);
  // A single point has no segment, so the update must empty the list and zero both totals instead
  // of keeping the 5 from before.
  SetPoints(path, {A});
  path.UpdateLengths();
  EXPECT_EQ(path.segmentLengths.count, 0);
  EXPECT_EQ(path.length, 0.0f);
  EXPECT_EQ(path.lengthSum, 0.0f);
}

TEST_F(PathTest, ChangeNotices) {
  Path path;
  // The duplicate 3 checks that every matching entry is shifted, not just the first.
  for (int32_t m : {1, 3, 3, 5}) ASSERT_EQ(path.materialIndices.Append(m), 1);
  const struct {
    int32_t index;
    int32_t operation;
    // The result tells whether the path held the index before the shift, not whether anything
    // moved: removing 0 lowers all four entries yet gives 0, because none of them was 0.
    int result;
    // Cases build on each other, so their order matters. Adding at 3 raises entries of 3 or more;
    // removing 4 lowers only those above 4, so 6 becomes 5 while the 4s stay.
    std::vector<int32_t> after;
  } cases[] = {
      {3, ModelChange::kAdded, 1, {1, 4, 4, 6}},
      {7, ModelChange::kAdded, 0, {1, 4, 4, 6}},
      {4, ModelChange::kRemoved, 1, {1, 4, 4, 5}},
      {0, ModelChange::kRemoved, 0, {0, 3, 3, 4}},
      {3, ModelChange::kModified, 1, {0, 3, 3, 4}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path.OnListChangedAt(c.index, ModelChange::kMaterials, c.operation, nullptr),
              c.result)
        << c.index << "/" << c.operation;
    ASSERT_EQ(path.materialIndices.count, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(path.materialIndices.data[i], c.after[i]);
  }
  // The model's path at the index is recomputed; other paths and kinds are left alone.
  SetPoints(path, {A, B, C});
  Path other;
  EXPECT_EQ(path.OnListChangedAt(0, ModelChange::kPaths, ModelChange::kModified, &other), 0);
  // Still zero, since setting points measures nothing and the notice named another path.
  EXPECT_EQ(path.length, 0.0f);
  EXPECT_EQ(path.OnListChangedAt(0, ModelChange::kPaths, ModelChange::kModified, &path), 1);
  // AB + BC = 5 + 12, measured by the notice itself without a call to UpdateLengths.
  EXPECT_EQ(path.length, 17.0f);
  for (int32_t kind : {ModelChange::kVertices, ModelChange::kFaces, ModelChange::kObjects,
                       ModelChange::kEverything}) {
    EXPECT_EQ(path.OnListChangedAt(1, kind, ModelChange::kAdded, &path), 0) << kind;
  }
  // Had one of those kinds been taken for materials, adding at index 1 would have raised this 3.
  EXPECT_EQ(path.materialIndices.data[1], 3);
  // Without a model there is no path at any index.
  EXPECT_EQ(path.OnListChanged(0, ModelChange::kPaths, ModelChange::kModified, nullptr), 0);
  // The materials are now 0, 3, 3, 4, so index 4 is in use, and a material notice needs no model
  // to be answered.
  EXPECT_EQ(path.OnListChanged(4, ModelChange::kMaterials, ModelChange::kAdded, nullptr), 1);
}

// The caller owns the returned path. The totals differ from each other and from what the points
// would give (about 6.02), so swapped fields or a Read that recomputes lengths would fail the
// comparison. The values are exact in a float, which allows comparing with equality.
Path* MakeRoad() {
  Path* path = new Path();
  path->lengthSum = 17.5f;
  path->length = 17.25f;
  for (float f : {1.5f, -2.0f}) path->userValues.Append(f);
  path->segmentLengths.Append(3.0f);
  path->controlPoints.Append(Vec(1, 2, 3));
  path->controlPoints.Append(Vec(-4, 0.5f, 6));
  path->bezierMask = 0x12;
  for (int32_t m : {4, 5}) path->materialIndices.Append(m);
  path->name.Assign("road");
  return path;
}

// Counts are asserted before the elements are walked, so a short list ends the comparison instead
// of being read past its end.
void ExpectSame(const Path& a, const Path& b) {
  EXPECT_EQ(a.lengthSum, b.lengthSum);
  EXPECT_EQ(a.length, b.length);
  ASSERT_EQ(a.userValues.count, b.userValues.count);
  for (int i = 0; i < a.userValues.count; ++i) EXPECT_EQ(a.userValues.data[i], b.userValues.data[i]);
  ASSERT_EQ(a.segmentLengths.count, b.segmentLengths.count);
  for (int i = 0; i < a.segmentLengths.count; ++i)
    EXPECT_EQ(a.segmentLengths.data[i], b.segmentLengths.data[i]);
  ASSERT_EQ(a.controlPoints.count, b.controlPoints.count);
  for (int i = 0; i < a.controlPoints.count; ++i)
    EXPECT_EQ(a.controlPoints.data[i], b.controlPoints.data[i]);
  EXPECT_EQ(a.bezierMask, b.bezierMask);
  ASSERT_EQ(a.materialIndices.count, b.materialIndices.count);
  for (int i = 0; i < a.materialIndices.count; ++i)
    EXPECT_EQ(a.materialIndices.data[i], b.materialIndices.data[i]);
  EXPECT_STREQ(a.name.Text(), b.name.Text());
}

// The road's fields after the revision, as Python packs them.
const char* kRoadBody =
    "struct.pack(\"<ffi2fifi6fii2ii\", 17.5, 17.25, 2, 1.5, -2.0, 1, 3.0, 2, 1, 2, 3, -4, 0.5, 6,"
    " 0x12, 2, 4, 5, 4) + b\"road\"";

TEST_F(PathTest, RecordRoundTripsInBothForms) {
  fileVersion.Assign(kCurrentFileVersion);
  Path* road = MakeRoad();
  const std::string binary = TempDir() + "/road.bin";
  const std::string text = TempDir() + "/road.txt";
  for (const auto& [file, format] : {std::pair{binary, TypeIO::kFormatBinary},
                                     std::pair{text, TypeIO::kFormatText}}) {
    {
      // The inner scope and Close finish the writer before the same file is opened for reading.
      FileIO out(file.c_str());
      ASSERT_EQ(out.Open(format, TypeIO::kWrite), 1);
      ASSERT_EQ(road->Write(out), 1);
      out.Close();
    }
    Path back;
    FileIO in(file.c_str());
    ASSERT_EQ(in.Open(format, TypeIO::kRead), 1);
    ASSERT_EQ(back.Read(in), 1);
    ExpectSame(back, *road);
  }
  // A round trip alone would pass if Write and Read shared a mistake, so the binary bytes are also
  // compared with an independent packing: revision 1, then the body. The name is stored as its
  // length, 4, and its characters without a terminator.
  EXPECT_EQ(ReadFile(binary), PythonBytes(std::string("struct.pack(\"<i\", 1) + ") + kRoadBody));
  delete road;
}

TEST_F(PathTest, OlderVersionsCarryNoRevision) {
  const std::string file = TempDir() + "/old_road.bin";
  // One file without the leading revision serves all three versions. A reader that expected a
  // revision would swallow the bytes of 17.5 and take every later field four bytes too early.
  WriteFile(file, PythonBytes(kRoadBody));
  Path* road = MakeRoad();
  for (const char* version : {"V7.7.96", "V7.30.97", "V8.1.97"}) {
    fileVersion.Assign(version);
    Path back;
    FileIO in(file.c_str());
    ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    ASSERT_EQ(back.Read(in), 1) << version;
    ExpectSame(back, *road);
  }
  delete road;
}

TEST_F(PathTest, CutRecordsFail) {
  fileVersion.Assign(kCurrentFileVersion);
  const std::string whole = PythonBytes(std::string("struct.pack(\"<i\", 1) + ") + kRoadBody);
  const std::string file = TempDir() + "/cut.bin";
  // Every cut, from the revision to the last byte of the name.
  for (size_t keep = 0; keep < whole.size(); ++keep) {
    WriteFile(file, whole.substr(0, keep));
    Path back;
    FileIO in(file.c_str());
    ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    EXPECT_EQ(back.Read(in), 0) << "kept " << keep;
  }
  // A negative control point count.
  WriteFile(file, PythonBytes("struct.pack(\"<iffiii\", 1, 0, 0, 0, 0, -1)"));
  Path back;
  FileIO in(file.c_str());
  ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  EXPECT_EQ(back.Read(in), 0);
}

TEST_F(PathTest, PathListReadsPathsAndDropsABadOne) {
  fileVersion.Assign(kCurrentFileVersion);
  PathList list;
  ASSERT_EQ(list.Append(MakeRoad()), 1);
  // An empty path follows the road, so the list also covers a record with no elements and no name.
  ASSERT_EQ(list.Append(new Path()), 1);
  const std::string file = TempDir() + "/paths.bin";
  {
    FileIO out(file.c_str());
    ASSERT_EQ(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
    ASSERT_EQ(list.Write(out), 1);
    out.Close();
  }
  PathList back;
  {
    FileIO in(file.c_str());
    ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    ASSERT_EQ(back.Read(in), 1);
  }
  ASSERT_EQ(back.Count(), 2);
  ExpectSame(*static_cast<Path*>(back.At(0)), *static_cast<Path*>(list.At(0)));
  // A path without a name may come back with null or empty text; either will do.
  EXPECT_TRUE(static_cast<Path*>(back.At(1))->name.Text() == nullptr ||
              static_cast<Path*>(back.At(1))->name.Text()[0] == '\0');

  // The second path cut short: the first stays, the second is dropped.
  const std::string bytes = ReadFile(file);
  // The last two bytes belong to the second path's record, so the first is still complete.
  WriteFile(file, bytes.substr(0, bytes.size() - 2));
  PathList cut;
  FileIO in(file.c_str());
  ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  // Read reports failure even though the list keeps what it had read, so a result of 0 does not
  // mean an empty list.
  EXPECT_EQ(cut.Read(in), 0);
  EXPECT_EQ(cut.Count(), 1);

  // Any object is accepted.
  EXPECT_TRUE(list.Accepts(Str::ClassRecord()));
  EXPECT_STREQ(PathList::ClassRecord()->name, "PathList");
  // Parents are compared by address, so ClassRecord must hand out the same record on every call.
  EXPECT_EQ(PathList::ClassRecord()->parent, List::ClassRecord());
  EXPECT_STREQ(Path::ClassRecord()->name, "Path");
  EXPECT_EQ(Path::ClassRecord()->parent, Type::ClassRecord());
}

}  // namespace
