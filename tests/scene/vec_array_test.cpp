// Tests of VecArray: Bezier fill against a double-precision curve, bounds, search, assignment and
// the record (bytes checked against Python's struct).
#include "scene/vec_array.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/file_io.h"
#include "tests/support/python.h"
#include "tests/support/temp_files.h"

namespace {

// The curve in double precision, as an independent reference.
void Reference(const Vec& p0, const Vec& c1, const Vec& c2, const Vec& p3, double t, double out[3]) {
  const double u = 1.0 - t;
  // These weights sum to 1 for any t. At t = 0.5 they are 0.125, 0.375, 0.375 and 0.125, so the
  // test curve's x there is 0.125 + 1.5 - 1.125 + 1.25 = 1.75.
  const double b[4] = {u * u * u, 3 * t * u * u, 3 * t * t * u, t * t * t};
  const Vec* p[4] = {&p0, &c1, &c2, &p3};
  out[0] = out[1] = out[2] = 0.0;
  for (int i = 0; i < 4; ++i) {
    out[0] += b[i] * p[i]->x;
    out[1] += b[i] * p[i]->y;
    out[2] += b[i] * p[i]->z;
  }
}

const Vec kP0(1.0f, 2.0f, 3.0f);
const Vec kC1(4.0f, -6.0f, 0.5f);
const Vec kC2(-3.0f, 8.0f, 2.0f);
const Vec kP3(10.0f, 0.0f, -4.0f);

TEST(VecArrayTest, AppendBezierPointsAlongTheCurve) {
  const struct {
    int32_t n;
    bool ends;
  } cases[] = {{2, true}, {3, true}, {5, true}, {17, true}, {2, false}, {5, false}, {40, false}};
  for (const auto& c : cases) {
    VecArray points;
    // A point already in the array shows that the fill goes in after it and leaves it alone; curve
    // point k is then at index 1 + k.
    ASSERT_EQ(points.Append(Vec(9, 9, 9)), 1);
    ASSERT_EQ(points.AppendBezier(c.n, c.ends, kP0, kC1, kC2, kP3), 1);
    ASSERT_EQ(points.count, 1 + c.n);
    EXPECT_EQ(points.data[0], Vec(9, 9, 9));
    for (int32_t k = 0; k < c.n; ++k) {
      const Vec& got = points.data[1 + k];
      if (c.ends && k == 0) {
        EXPECT_EQ(got, kP0);
        continue;
      }
      if (c.ends && k == c.n - 1) {
        EXPECT_EQ(got, kP3);
        continue;
      }
      // The curve is cut into n - 1 steps. With the ends, n = 5 gives t = 0, 0.25, 0.5, 0.75 and
      // 1. Without them the samples begin one step later, running from 0.25 to 1.25, so the last
      // expected point lies beyond kP3. No case has n = 1, which would make the divisor zero.
      const double t = static_cast<double>(c.ends ? k : k + 1) / (c.n - 1);
      double want[3];
      Reference(kP0, kC1, kC2, kP3, t, want);
      EXPECT_NEAR(got.x, want[0], 1e-4) << "n " << c.n << " k " << k;
      EXPECT_NEAR(got.y, want[1], 1e-4) << "n " << c.n << " k " << k;
      EXPECT_NEAR(got.z, want[2], 1e-4) << "n " << c.n << " k " << k;
    }
  }
  // With n = 5 the middle point is B(0.5), exactly as the curve gives it.
  VecArray five;
  ASSERT_EQ(five.AppendBezier(5, true, kP0, kC1, kC2, kP3), 1);
  EXPECT_EQ(five.data[2], BezierPoint(kP0, kC1, kC2, kP3, 0.5f));
}

TEST(VecArrayTest, AppendBezierSmallCounts) {
  VecArray points;
  ASSERT_EQ(points.Append(Vec(9, 9, 9)), 1);
  EXPECT_EQ(points.AppendBezier(0, true, kP0, kC1, kC2, kP3), 1);
  EXPECT_EQ(points.AppendBezier(0, false, kP0, kC1, kC2, kP3), 1);
  // Zero points is a success that adds nothing, while a negative count is refused with 0; either
  // way the array keeps its one point.
  EXPECT_EQ(points.AppendBezier(-3, true, kP0, kC1, kC2, kP3), 0);
  EXPECT_EQ(points.count, 1);
  // One point with the ends: the start alone.
  ASSERT_EQ(points.AppendBezier(1, true, kP0, kC1, kC2, kP3), 1);
  ASSERT_EQ(points.count, 2);
  EXPECT_EQ(points.data[1], kP0);
  // The empty array grows from no storage at all.
  VecArray empty;
  EXPECT_EQ(empty.AppendBezier(0, true, kP0, kC1, kC2, kP3), 1);
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(empty.data, nullptr);
}

TEST(VecArrayTest, AppendBezierFromItsOwnPoints) {
  VecArray points;
  for (const Vec& v : {kP0, kC1, kC2, kP3}) ASSERT_EQ(points.Append(v), 1);
  // 4 + 20 points cross the granule, so the storage moves under the arguments.
  ASSERT_EQ(points.AppendBezier(20, true, points.data[0], points.data[1], points.data[2],
                                points.data[3]),
            1);
  ASSERT_EQ(points.count, 24);
  // The four originals hold indices 0 to 3, so the new points run from 4 to 4 + 20 - 1 = 23.
  // Control points read from released storage could spoil these values.
  EXPECT_EQ(points.data[4], kP0);
  EXPECT_EQ(points.data[23], kP3);
}

TEST(VecArrayTest, BezierLength) {
  // Control points on the segment: the chords add up to the segment.
  const Vec a(0, 0, 0), b(1, 2, 2), c(2, 4, 4), d(3, 6, 6);
  EXPECT_NEAR(BezierLength(a, b, c, d, 1000), 9.0f, 1e-3f);
  EXPECT_EQ(BezierLength(a, b, c, d, 0), 0.0f);
  EXPECT_EQ(BezierLength(a, b, c, d, -1), 0.0f);
  // A curved one against the double-precision chord sum.
  double sum = 0.0, prev[3] = {kP0.x, kP0.y, kP0.z};
  // Pass k adds the chord from B((k - 1) / 1000) to B(k / 1000), so prev starts at kP0 and is
  // replaced after the sum has used it.
  for (int k = 1; k <= 1000; ++k) {
    double p[3];
    Reference(kP0, kC1, kC2, kP3, k / 1000.0, p);
    sum += std::sqrt((p[0] - prev[0]) * (p[0] - prev[0]) + (p[1] - prev[1]) * (p[1] - prev[1]) +
                     (p[2] - prev[2]) * (p[2] - prev[2]));
    for (int i = 0; i < 3; ++i) prev[i] = p[i];
  }
  EXPECT_NEAR(BezierLength(kP0, kC1, kC2, kP3, 1000), sum, 1e-3 * sum);
  // One chord: start to end.
  EXPECT_FLOAT_EQ(BezierLength(kP0, kC1, kC2, kP3, 1), kP0.Distance(kP3));
}

TEST(VecArrayTest, BoundsFindAndAssignment) {
  VecArray points;
  // The 7s are markers: an empty array must return 0 and leave them. They also catch bounds grown
  // from the caller's old values, since hi would then stay at 7 for the single point below.
  Vec lo(7, 7, 7), hi(7, 7, 7);
  EXPECT_EQ(points.GetBounds(lo, hi), 0);
  EXPECT_EQ(lo, Vec(7, 7, 7));
  ASSERT_EQ(points.Append(Vec(1, -2, 3)), 1);
  ASSERT_EQ(points.GetBounds(lo, hi), 1);
  EXPECT_EQ(lo, Vec(1, -2, 3));
  EXPECT_EQ(hi, Vec(1, -2, 3));
  ASSERT_EQ(points.Append(Vec(-5, 4, 3)), 1);
  ASSERT_EQ(points.Append(Vec(2, 0, -9)), 1);
  ASSERT_EQ(points.GetBounds(lo, hi), 1);
  // Components are compared separately, so a corner need not be one of the points: here the low x
  // comes from the second point, y from the first and z from the third.
  EXPECT_EQ(lo, Vec(-5, -2, -9));
  EXPECT_EQ(hi, Vec(2, 4, 3));

  // Exact in all three components.
  const Vec same(-5, 4, 3), near(-5, 4, 3.0000005f);
  // The second argument is the index where the search starts. The match sits at index 1, so it is
  // found from 0 and missed from 2.
  EXPECT_EQ(points.Find(&same, 0), 1);
  EXPECT_EQ(points.Find(&same, 2), -1);
  // As a float, 3.0000005f is two steps above 3, and even that small a difference must rule out a
  // match.
  EXPECT_EQ(points.Find(&near, 0), -1);

  VecArray copy;
  ASSERT_EQ(copy.Append(Vec(8, 8, 8)), 1);
  copy = points;
  ASSERT_EQ(copy.count, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(copy.data[i], points.data[i]);
  EXPECT_NE(copy.data, points.data);
  VecArray none;
  copy = none;
  EXPECT_EQ(copy.count, 0);

  // Granule 16, new storage zero vectors.
  VecArray grown;
  ASSERT_EQ(grown.Append(Vec(1, 1, 1)), 1);
  EXPECT_EQ(grown.capacity, 16);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(grown.data[i], Vec());
}

TEST(VecArrayTest, RecordInBothFormsAndAgainstPython) {
  VecArray points;
  // These values are exact in binary floating point and fit in six decimals, so the text form too
  // can be compared with == after reading back.
  ASSERT_EQ(points.Append(Vec(1.5f, -2.25f, 0.0f)), 1);
  ASSERT_EQ(points.Append(Vec(1e6f, 0.125f, -3.0f)), 1);
  const std::string binary = TempDir() + "/points.bin";
  const std::string text = TempDir() + "/points.txt";
  for (const auto& [path, format] : {std::pair{binary, TypeIO::kFormatBinary},
                                     std::pair{text, TypeIO::kFormatText}}) {
    {
      FileIO out(path.c_str());
      ASSERT_EQ(out.Open(format, TypeIO::kWrite), 1);
      ASSERT_EQ(points.Write(out), 1);
      out.Close();
    }
    VecArray back;
    ASSERT_EQ(back.Append(Vec(4, 4, 4)), 1);  // reading empties first
    FileIO in(path.c_str());
    ASSERT_EQ(in.Open(format, TypeIO::kRead), 1);
    ASSERT_EQ(back.Read(in), 1);
    ASSERT_EQ(back.count, 2);
    EXPECT_EQ(back.data[0], points.data[0]);
    EXPECT_EQ(back.data[1], points.data[1]);
  }
  EXPECT_EQ(ReadFile(binary), PythonBytes("struct.pack(\"<i6f\", 2, 1.5, -2.25, 0, 1e6, 0.125, -3)"));
  // Text: one value per line.
  EXPECT_EQ(ReadFile(text),
            "2\n1.500000\n-2.250000\n0.000000\n1000000.000000\n0.125000\n-3.000000\n");
}

TEST(VecArrayTest, BadRecordsFail) {
  const struct {
    const char* name;
    std::string bytes;
    // Whole vectors left in the array after the failed read. In "cut in a vector" the count
    // promises 2, but four floats make one vector and a third of the next, so 1 remains.
    int32_t countAfter;
  } cases[] = {
      {"negative count", PythonBytes("struct.pack(\"<i\", -1)"), 0},
      {"cut in a vector", PythonBytes("struct.pack(\"<i4f\", 2, 1, 2, 3, 4)"), 1},
      // A huge count is not taken as an allocation: reading stops at the end of the data.
      {"huge count", PythonBytes("struct.pack(\"<i3f\", 0x7fffffff, 1, 2, 3)"), 1},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    const std::string path = TempDir() + "/bad.bin";
    WriteFile(path, c.bytes);
    VecArray points;
    FileIO in(path.c_str());
    ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    EXPECT_EQ(points.Read(in), 0) << c.name;
    EXPECT_EQ(points.count, c.countAfter) << c.name;
  }
}

TEST(VecArrayTest, Registration) {
  EXPECT_STREQ(VecArray::ClassRecord()->name, "VecArray");
  EXPECT_EQ(VecArray::ClassRecord()->parent, Type::ClassRecord());
  Type* made = VecArray::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), VecArray::ClassRecord());
  // A shift of 4 agrees with the granule of 16 (1 << 4) seen when an array first grows.
  EXPECT_EQ(static_cast<VecArray*>(made)->shift, 4);
  delete made;
  // The base class has no record of its own and reports the one of Type.
  VecArrayBase base;
  EXPECT_EQ(base.GetType(), Type::ClassRecord());
}

}  // namespace
