// Tests of Plane and PlaneArray: classification at the tolerance, the plane record of every
// layout against Python-written bytes, and the plane array's operations and record.
#include "scene/plane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "scene/fac.h"
#include "scene/file_version.h"
#include "scene/plane_array.h"
#include "tests/support/file_version_fixture.h"
#include "tests/support/python.h"

namespace {

// Only the normal and the distance are set, so a point's signed distance is simply its z minus
// height. With height 1, a point at z 2 is at +1 and one at z 0 is at -1.
Plane Horizontal(float height) {
  Plane p;
  p.normal = Vec(0.0f, 0.0f, 1.0f);
  p.distance = height;
  return p;
}

// An empty subclass gives the record tests their own suite name while they keep the shared
// fixture's setup.
class PlaneRecord : public VersionedRecordStream {};

}  // namespace

TEST(PlaneRegistry, ClassesAndParents) {
  Plane plane;
  PlaneArray array;
  EXPECT_STREQ(plane.GetType()->name, "Plane");
  EXPECT_EQ(plane.GetType()->parent, Type::ClassRecord());
  EXPECT_STREQ(array.GetType()->name, "PlaneArray");
  EXPECT_EQ(array.GetType()->parent, Type::ClassRecord());
  // The base array reports Type's own record, so it adds no level to the class chain. That is why
  // PlaneArray names Type as its parent and not PlaneArrayBase.
  PlaneArrayBase base;
  EXPECT_EQ(base.GetType(), Type::ClassRecord());
  // Create hands over a heap object through a Type pointer, and the caller has to delete it.
  // Comparing GetType with the record shows that the derived class was built.
  Type* made = PlaneArray::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), PlaneArray::ClassRecord());
  delete made;
}

TEST(PlaneGeometry, ConstructionCopyAndEquality) {
  Plane zero;
  EXPECT_EQ(zero.normal.x, 0.0f);
  EXPECT_EQ(zero.distance, 0.0f);
  EXPECT_EQ(zero.vAxis.z, 0.0f);

  // normal = vAxis x uAxis: with u along x and v along y it points down.
  const Plane p(Vec(0, 0, 2), Vec(1, 0, 2), Vec(0, 1, 2));
  // The first point becomes the origin and the other two, minus the origin, become the axes:
  // (1,0,2) - (0,0,2) = (1,0,0). The distance is normal times origin, here -1 * 2 = -2.
  EXPECT_EQ(p.origin.z, 2.0f);
  EXPECT_EQ(p.uAxis.x, 1.0f);
  EXPECT_EQ(p.vAxis.y, 1.0f);
  EXPECT_EQ(p.normal.z, -1.0f);  // vAxis x uAxis
  EXPECT_EQ(p.distance, -2.0f);

  Plane copy(p);
  EXPECT_EQ(copy.uAxis.x, 1.0f);
  Plane other;
  other.Assign(p);
  EXPECT_EQ(other.vAxis.y, 1.0f);
  EXPECT_TRUE(other.Equals(p));
  other.origin = Vec(5, 5, 5);  // not compared
  EXPECT_TRUE(other.Equals(p));
  // Equality is stricter than classification: a difference of 0.0001 makes the planes unequal
  // although it is well inside the 0.001 tolerance used for points.
  other.distance = -2.0001f;
  EXPECT_FALSE(other.Equals(p));
}

TEST(PlaneGeometry, ClassifyAtTheTolerance) {
  const Plane p = Horizontal(0.0f);
  struct Case {
    float z;
    int expected;
  } cases[] = {{0.001f, 1}, {-0.001f, -1}, {0.000999f, 0}, {-0.000999f, 0},
               {0.0f, 0},   {5.0f, 1},     {-5.0f, -1}};
  // The x and y values have no influence, because the normal lies along z. The bound itself
  // belongs to the sides: exactly 0.001 is in front, while 0.000999 still counts as on the plane.
  for (const Case& c : cases) EXPECT_EQ(p.Classify(Vec(3, -4, c.z)), c.expected) << c.z;
}

TEST(PlaneGeometry, ClassifyPointsAndFaces) {
  const Plane p = Horizontal(1.0f);
  const Vec spanning[] = {Vec(0, 0, 2), Vec(0, 0, 0), Vec(0, 0, NAN)};
  EXPECT_EQ(p.ClassifyPoints(spanning, 3), Plane::kSpanning);  // stops before the NaN
  // Points on the plane do not vote. The distances are 0, 0.001 and 0.0005, so the middle point
  // alone decides for the front.
  const Vec front[] = {Vec(0, 0, 1), Vec(0, 0, 1.001f), Vec(0, 0, 1.0005f)};
  EXPECT_EQ(p.ClassifyPoints(front, 3), Plane::kInFront);
  const Vec behind[] = {Vec(0, 0, 0.998f), Vec(0, 0, 1)};
  EXPECT_EQ(p.ClassifyPoints(behind, 2), Plane::kBehind);
  const Vec on[] = {Vec(0, 0, 1), Vec(7, 7, 1.0009f)};
  EXPECT_EQ(p.ClassifyPoints(on, 2), Plane::kOnPlane);
  // With no points there is no vote for either side, so the answer is the same as for points that
  // all lie on the plane.
  EXPECT_EQ(p.ClassifyPoints(on, 0), Plane::kOnPlane);

  VecArray vertices;
  // Measured from the plane z = 1, the vertices lie at +0.05, 0 and -0.03. Each tolerance below
  // drops a different set of them: 0.001 leaves both sides, 0.04 leaves only the front one and 0.1
  // leaves none.
  for (const Vec& v : {Vec(0, 0, 1.05f), Vec(1, 0, 1.0f), Vec(0, 1, 0.97f)}) vertices.Append(v);
  Fac face(&vertices, 0, 0);
  for (int32_t i : {0, 1, 2}) face.vertexIndices.Append(i);
  EXPECT_EQ(p.ClassifyFace(face, 0.001f), Plane::kSpanning);
  EXPECT_EQ(p.ClassifyFace(face, 0.04f), Plane::kInFront);   // 0.97 lies within 0.04
  EXPECT_EQ(p.ClassifyFace(face, 0.1f), Plane::kOnPlane);
  // An index outside the vertex array is passed over, never read.
  face.vertexIndices.data[0] = 99;
  // Without the +0.05 vertex, 0 and -0.03 remain, so the face changes from spanning to behind.
  EXPECT_EQ(p.ClassifyFace(face, 0.001f), Plane::kBehind);
}

TEST_F(PlaneRecord, CurrentLayoutAgainstPython) {
  Plane p;
  p.normal = Vec(0.0f, 0.6f, 0.8f);
  p.distance = -12.5f;
  p.origin = Vec(1, 2, 3);  // not part of the record
  // The current record is 20 bytes, little-endian: revision 2, then the three normal components
  // and the distance. No points or axes are stored.
  const std::string golden = Python("out.write(struct.pack('<i4f', 2, 0, 0.6, 0.8, -12.5))");
  EXPECT_EQ(Written(p), golden);

  Plane back;
  ASSERT_EQ(ReadFrom(back, golden), 1);
  EXPECT_TRUE(back.Equals(p));
  EXPECT_EQ(back.origin.x, 0.0f);

  Plane text;
  text.normal = Vec(0.0f, -1.0f, 0.0f);
  text.distance = 4.25f;
  const std::string written = Written(text, TypeIO::kFormatText);
  // Text puts one value on each line, floats with six decimals. The chosen values are exact in
  // that form, so the plane read back can be compared with Equals.
  EXPECT_EQ(written, "2\n0.000000\n-1.000000\n0.000000\n4.250000\n");
  Plane textBack;
  ASSERT_EQ(ReadFrom(textBack, written, TypeIO::kFormatText), 1);
  EXPECT_TRUE(textBack.Equals(text));
}

TEST_F(PlaneRecord, OlderLayoutsComputeTheNormal) {
  // Origin (0, 0, 5), u along x, v along y: normal = v x u = -z, distance = -5.
  const char* points = "struct.pack('<9f', 0, 0, 5, 2, 0, 0, 0, 3, 0)";
  struct Case {
    const char* version;
    const char* prefix;
  } cases[] = {
      {"V8.1.97", ""},                                   // older file: no revision
      {"V7.7.96", ""},
      {"V8.14.97", "struct.pack('<i', 1) + "},           // current file, older revision
      {"V8.14.97", "struct.pack('<i', 0) + "},
  };
  // The prefix adds the revision only where the file version stores one. The nine floats after it
  // are the same in every case, so all four must give one and the same plane.
  for (const Case& c : cases) {
    fileVersion.Assign(c.version);
    Plane back;
    ASSERT_EQ(ReadFrom(back, Python(std::string("out.write(") + c.prefix + points + ")")), 1)
        << c.version;
    EXPECT_EQ(back.normal.x, 0.0f);
    EXPECT_EQ(back.normal.y, 0.0f);
    // The cross product of (0,3,0) and (2,0,0) is (0,0,-6), and the normal is that vector brought
    // to unit length. The axes keep their lengths of 2 and 3.
    EXPECT_EQ(back.normal.z, -1.0f);
    EXPECT_EQ(back.distance, -5.0f);
    EXPECT_EQ(back.uAxis.x, 2.0f);
    EXPECT_EQ(back.vAxis.y, 3.0f);
  }
  // With a zero axis the normal stays as it was; the distance still follows the origin.
  fileVersion.Assign("V8.1.97");
  Plane keep;
  keep.normal = Vec(1, 0, 0);
  // The u axis is zero, so the cross product has no direction to take. The distance comes from the
  // kept normal (1,0,0) and the origin (4,0,0): 1 * 4 = 4.
  ASSERT_EQ(ReadFrom(keep, Python("out.write(struct.pack('<9f', 4, 0, 0, 0, 0, 0, 0, 1, 0))")), 1);
  EXPECT_EQ(keep.normal.x, 1.0f);
  EXPECT_EQ(keep.distance, 4.0f);
}

TEST_F(PlaneRecord, ShortRecordsFailAndLeaveThePlane) {
  const char* records[] = {
      "out.write(struct.pack('<i3f', 2, 0, 0, 1))",  // distance missing
      "out.write(struct.pack('<i', 2)[:3])",         // revision cut
      "out.write(struct.pack('<i8f', 1, 0, 0, 5, 2, 0, 0, 0, 3))",
  };
  for (const char* r : records) {
    // Distance 9 occurs in none of the records, so a distance taken over before the read failed
    // would show up below. The last record has eight of the nine floats that revision 1 needs.
    Plane p = Horizontal(9.0f);
    EXPECT_EQ(ReadFrom(p, Python(r)), 0) << r;
    EXPECT_EQ(p.normal.z, 1.0f);
    EXPECT_EQ(p.distance, 9.0f);
  }
}

TEST(PlaneArrayOps, GrowthEditsAndSearch) {
  PlaneArray array;
  // Capacities in this test come in steps of 1 << 1 = 2: three planes need 4, five need 6, and a
  // request for 3 is rounded up to 4.
  EXPECT_EQ(array.shift, 1);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(array.Append(Horizontal(float(i))), 1);
  EXPECT_EQ(array.capacity, 4);
  ASSERT_EQ(array.InsertAt(Horizontal(10.0f), 1), 1);  // 0 10 1 2
  EXPECT_EQ(array.InsertAt(Horizontal(0.0f), 5), 0);
  EXPECT_EQ(array.InsertAt(Horizontal(0.0f), -1), 0);
  EXPECT_EQ(array.count, 4);
  EXPECT_EQ(array.At(1)->distance, 10.0f);
  EXPECT_EQ(array.At(3)->distance, 2.0f);

  const Plane wanted = Horizontal(1.0f);
  // Find compares values from the given start index, so a separate plane object matches. A start
  // at the count or below zero gives -1, just like a failed search.
  EXPECT_EQ(array.Find(&wanted, 0), 2);
  EXPECT_EQ(array.Find(&wanted, 3), -1);
  EXPECT_EQ(array.Find(&wanted, 4), -1);
  EXPECT_EQ(array.Find(&wanted, -1), -1);
  // This lookup goes by address, not by value. One past the last plane and one before the first
  // are both outside.
  EXPECT_EQ(array.IndexOfAddress(array.At(3)), 3);
  EXPECT_EQ(array.IndexOfAddress(array.data + 4), -1);
  EXPECT_EQ(array.IndexOfAddress(array.data - 1), -1);

  // TakeAt returns the plane by value and closes the gap: 0 10 1 2 becomes 0 1 2. A bad index
  // gives a zero plane, and RemoveAt reports it with 0.
  const Plane taken = array.TakeAt(1);
  EXPECT_EQ(taken.distance, 10.0f);
  EXPECT_EQ(array.count, 3);
  EXPECT_EQ(array.At(1)->distance, 1.0f);
  EXPECT_EQ(array.RemoveAt(3), 0);
  EXPECT_EQ(array.TakeAt(7).distance, 0.0f);

  // Appending an element of the array itself while it grows.
  ASSERT_EQ(array.Append(*array.At(2)), 1);  // capacity 4 is full now
  // The argument lies in the storage that this call replaces, so its value has to be taken before
  // the old block goes. The array now holds 0 1 2 2 0.
  ASSERT_EQ(array.Append(*array.At(0)), 1);
  EXPECT_EQ(array.capacity, 6);
  EXPECT_EQ(array.At(3)->distance, 2.0f);
  EXPECT_EQ(array.At(4)->distance, 0.0f);

  // Shrinking keeps the leading planes; new storage holds zero planes.
  ASSERT_EQ(array.SetCapacity(3), 1);
  EXPECT_EQ(array.capacity, 4);
  EXPECT_EQ(array.At(1)->distance, 1.0f);
  EXPECT_EQ(array.SetCapacity(-1), 0);
  ASSERT_EQ(array.SetCapacity(0), 1);
  EXPECT_EQ(array.data, nullptr);
  EXPECT_EQ(array.count, 5);  // count is the caller's to keep
  // SetCapacity released the storage but left the count at 5, so the count is reset before the
  // array is used again.
  array.count = 0;

  PlaneArray source;
  source.Append(Horizontal(3.0f));
  // TakeFrom moves the storage over and leaves the source with null data and count 0, so the two
  // arrays do not share a block.
  array.TakeFrom(source);
  EXPECT_EQ(array.count, 1);
  EXPECT_EQ(array.At(0)->distance, 3.0f);
  EXPECT_EQ(source.count, 0);
  EXPECT_EQ(source.data, nullptr);
  EXPECT_EQ(source.Append(Horizontal(4.0f)), 1);  // still usable
}

TEST_F(PlaneRecord, PlaneArrayRoundTrip) {
  PlaneArray array;
  Plane a;
  a.normal = Vec(1, 0, 0);
  a.distance = 2.5f;
  Plane b;
  b.normal = Vec(0, -0.6f, 0.8f);
  b.distance = -1.0f;
  array.Append(a);
  array.Append(b);
  // The array record is a count followed by complete plane records, each with its own revision.
  // The array has no revision of its own.
  const std::string golden =
      Python("out.write(struct.pack('<i', 2) + struct.pack('<i4f', 2, 1, 0, 0, 2.5)"
             " + struct.pack('<i4f', 2, 0, -0.6, 0.8, -1))");
  EXPECT_EQ(Written(array), golden);
  for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
    PlaneArray back;
    back.Append(Horizontal(7.0f));  // replaced by what is read
    ASSERT_EQ(ReadFrom(back, Written(array, format), format), 1);
    ASSERT_EQ(back.count, 2);
    EXPECT_EQ(back.capacity, 2);
    EXPECT_TRUE(back.At(0)->Equals(a));
    EXPECT_TRUE(back.At(1)->Equals(b));
  }
  // Many planes: storage grows with what is read and ends at the count's granule.
  PlaneArray many;
  for (int i = 0; i < 301; ++i) many.Append(Horizontal(float(i)));
  PlaneArray manyBack;
  ASSERT_EQ(ReadFrom(manyBack, Written(many)), 1);
  ASSERT_EQ(manyBack.count, 301);
  EXPECT_EQ(manyBack.capacity, 302);
  EXPECT_EQ(manyBack.At(300)->distance, 300.0f);
}

TEST_F(PlaneRecord, PlaneArrayBadCounts) {
  struct Case {
    const char* what;
    const char* python;
    int32_t countAfter;
  } cases[] = {
      {"negative count", "out.write(struct.pack('<i', -1))", 0},
      {"count beyond the data", "out.write(struct.pack('<ii4f', 3, 2, 0, 0, 1, 0))", 1},
      {"huge count", "out.write(struct.pack('<ii4f', 0x7fffffff, 2, 0, 0, 1, 0))", 1},
      {"cut count", "out.write(b'\\x01\\x00')", 0},
  };
  for (const Case& c : cases) {
    PlaneArray array;
    EXPECT_EQ(ReadFrom(array, Python(c.python)), 0) << c.what;
    // Planes read before the failure stay. Stored counts of 3 and 0x7fffffff are each followed by
    // a single plane, so one remains. The capacity check shows that storage follows the data and
    // not the stored count.
    EXPECT_EQ(array.count, c.countAfter) << c.what;
    EXPECT_LE(array.capacity, 64) << c.what;  // no storage for the stored count
  }
  PlaneArray empty;
  // A count of zero is a valid record and reads successfully, unlike the negative one above.
  ASSERT_EQ(ReadFrom(empty, Python("out.write(struct.pack('<i', 0))")), 1);
  EXPECT_EQ(empty.count, 0);
}
