// Tests of Point, PointArray (granules of 64, position-only copies, the position record) and
// the renderer's performance record.
#include "render/point.h"

#include <gtest/gtest.h>

#include <string>

#include "render/render_performance_data.h"
#include "tests/support/python.h"
#include "tests/support/stream_fixture.h"

namespace {

// Gives nearly every field its own value, so a field copied from the wrong place shows up:
// Full(10) has x 10, screenY 14 and lightV 19. The fixed clipCode and colour are nonzero, so a
// zero read back later proves they were not carried over.
Point Full(float base) {
  Point p;
  p.x = base;
  p.y = base + 1;
  p.z = base + 2;
  p.screenX = base + 3;
  p.screenY = base + 4;
  p.invDepth = base + 5;
  p.clipCode = 77;
  p.colour = 0xAABBCCDD;
  p.u = base + 6;
  p.v = base + 7;
  p.lightU = base + 8;
  p.lightV = base + 9;
  return p;
}

}  // namespace

TEST(PointRecord, RegistryAndDefaults) {
  EXPECT_STREQ(Point::ClassRecord()->name, "Point");
  EXPECT_EQ(Point::ClassRecord()->parent, Vec::ClassRecord());
  // Point's parent is Vec and the chain of parents never reaches Type, unlike PointArray, whose
  // parent is Type itself.
  EXPECT_FALSE(IsKindOf(Point::ClassRecord(), Type::ClassRecord()));
  Point* p = Point::Create();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->x, 0.0f);
  EXPECT_EQ(p->screenY, 0.0f);
  delete p;
  PointArray array;
  EXPECT_STREQ(array.GetType()->name, "PointArray");
  EXPECT_EQ(array.GetType()->parent, Type::ClassRecord());
  EXPECT_EQ(array.count, 0);
  EXPECT_EQ(array.capacity, 0);
}

TEST(PointArrayOps, GrowsIn64sAndCopiesPositionsOnly) {
  PointArray array;
  const Point first = Full(10);
  // Append answers 1 for success, not the new index or count; the 65th append below answers 1 as
  // well.
  ASSERT_EQ(array.Append(first), 1);
  EXPECT_EQ(array.capacity, 64);
  const Point& stored = *array.At(0);
  EXPECT_EQ(stored.x, 10);
  EXPECT_EQ(stored.z, 12);
  EXPECT_EQ(stored.screenX, 13);
  EXPECT_EQ(stored.screenY, 14);
  // Full(10) put 15 here and 77 in clipCode. Only the position and the two screen coordinates
  // survive an append; the rest of the slot stays zero.
  EXPECT_EQ(stored.invDepth, 0.0f);
  EXPECT_EQ(stored.clipCode, 0);
  EXPECT_EQ(stored.colour, 0u);
  EXPECT_EQ(stored.lightV, 0.0f);
  // These 63 appends fill the first granule exactly, so the next one is the first that has to grow
  // the array.
  for (int i = 1; i < 64; ++i) ASSERT_EQ(array.Append(Full(float(i))), 1);
  EXPECT_EQ(array.capacity, 64);
  ASSERT_EQ(array.Append(Full(64)), 1);
  EXPECT_EQ(array.capacity, 128);
  EXPECT_EQ(array.At(0)->screenY, 14);  // kept across growth
  // Slot 100 lies past the 65 items but inside the 128 slots, so it is read through data.
  EXPECT_EQ(array.data[100].x, 0.0f);   // new slots are zero
  // An element of the array itself may be appended across a growth.
  PointArray self;
  for (int i = 0; i < 64; ++i) self.Append(Full(float(i)));
  // The array is full, so this append grows it while its argument still refers to an element of
  // the old storage. The position must come through intact, here x = 5.
  ASSERT_EQ(self.Append(*self.At(5)), 1);
  EXPECT_EQ(self.At(64)->x, 5.0f);

  // Insert within 0..count; the other fields of the slot are not the given point's.
  PointArray ins;
  ins.Append(Full(1));
  ins.Append(Full(2));
  // With two items the highest index allowed is 2. A refused insert leaves the count alone, which
  // the count of 3 after the one accepted insert confirms.
  EXPECT_EQ(ins.InsertAt(Full(9), 3), 0);
  EXPECT_EQ(ins.InsertAt(Full(9), -1), 0);
  ASSERT_EQ(ins.InsertAt(Full(9), 1), 1);
  ASSERT_EQ(ins.count, 3);
  EXPECT_EQ(ins.At(0)->x, 1);
  EXPECT_EQ(ins.At(1)->x, 9);
  EXPECT_EQ(ins.At(1)->screenY, 13);
  EXPECT_EQ(ins.At(1)->u, 0.0f);
  EXPECT_EQ(ins.At(2)->x, 2);

  // TakeAt copies every field out.
  ins.At(2)->clipCode = 5;
  // These fields are written straight into the stored slot, because inserting a point would not
  // carry them in.
  ins.At(2)->colour = 0x12345678;
  ins.At(2)->lightU = 3.5f;
  const Point taken = ins.TakeAt(2);
  EXPECT_EQ(ins.count, 2);
  EXPECT_EQ(taken.x, 2);
  EXPECT_EQ(taken.clipCode, 5);
  EXPECT_EQ(taken.colour, 0x12345678u);
  EXPECT_EQ(taken.lightU, 3.5f);
  EXPECT_EQ(ins.IndexOfAddress(ins.At(1)), 1);
  // The address is that of slot 2, one past the last item now that the count is 2, so it has no
  // index.
  EXPECT_EQ(ins.IndexOfAddress(ins.At(0) + 2), -1);
}

TEST(PointArrayOps, FindsByExactPosition) {
  PointArray array;
  // The value 1 occurs at indices 0 and 2, so a search can be continued past its first hit.
  for (float v : {1.0f, 2.0f, 1.0f, 3.0f}) {
    Point p;
    p.x = v;
    p.y = -v;
    p.z = 0.5f;
    p.screenX = v * 10;  // screen fields play no part
    array.Append(p);
  }
  const Vec one(1.0f, -1.0f, 0.5f);
  EXPECT_EQ(array.Find(&one, 0), 0);
  // The second argument is the index where the search begins. From 1 it passes over the 2.0 point
  // and reaches the duplicate at 2; a start equal to the count, 4, finds nothing.
  EXPECT_EQ(array.Find(&one, 1), 2);
  EXPECT_EQ(array.Find(&one, 3), -1);
  EXPECT_EQ(array.Find(&one, 4), -1);
  const Vec near(1.0f, -1.0f, 0.50001f);
  EXPECT_EQ(array.Find(&near, 0), -1);
  Point byPoint;
  byPoint.x = 3.0f;
  byPoint.y = -3.0f;
  byPoint.z = 0.5f;
  EXPECT_EQ(array.Find(&byPoint, 0), 3);
}

class PointArrayRecord : public RecordStream {};

TEST_F(PointArrayRecord, PositionsRoundTripWithZeroScreenPositions) {
  PointArray array;
  for (int i = 0; i < 3; ++i) array.Append(Full(float(i) * 1.5f));
  // Python packs the expected bytes independently of the C++ writer: a little-endian count, then
  // three floats a point, 4 + 9 * 4 = 40 bytes. Point 1 has base 1.5 and so gives 1.5, 2.5, 3.5.
  const std::string golden =
      Python("out.write(struct.pack('<i9f', 3, 0, 1, 2, 1.5, 2.5, 3.5, 3, 4, 5))");
  EXPECT_EQ(Written(array), golden);

  PointArray back;
  ASSERT_EQ(ReadFrom(back, golden), 1);
  ASSERT_EQ(back.count, 3);
  EXPECT_EQ(back.capacity, 64);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back.At(i)->x, float(i) * 1.5f);
    EXPECT_EQ(back.At(i)->z, float(i) * 1.5f + 2);
    EXPECT_EQ(back.At(i)->screenX, 0.0f);
    EXPECT_EQ(back.At(i)->screenY, 0.0f);
  }

  const std::string text = Written(array, TypeIO::kFormatText);
  EXPECT_EQ(text.substr(0, 2 + 9 + 9), "3\n0.000000\n1.000000\n");
  PointArray fromText;
  ASSERT_EQ(ReadFrom(fromText, text, TypeIO::kFormatText), 1);
  EXPECT_EQ(fromText.count, 3);
  EXPECT_EQ(fromText.At(2)->y, 4.0f);

  PointArray empty;
  EXPECT_EQ(Written(empty), Python("out.write(struct.pack('<i', 0))"));
}

TEST_F(PointArrayRecord, BadCountsAndShortStreamsFail) {
  PointArray negative;
  EXPECT_EQ(ReadFrom(negative, Python("out.write(struct.pack('<i', -1))")), 0);
  EXPECT_EQ(negative.count, 0);
  PointArray huge;
  EXPECT_EQ(ReadFrom(huge, Python("out.write(struct.pack('<i', 0x7fffffff))")), 0);
  EXPECT_EQ(huge.count, 0);
  // The count alone is enough to refuse the record, and no storage is left behind.
  EXPECT_EQ(huge.data, nullptr);
  PointArray shortStream;
  // A count of 2 calls for six floats and the stream holds four, so reading fails inside the
  // second point.
  EXPECT_EQ(ReadFrom(shortStream, Python("out.write(struct.pack('<i4f', 2, 1, 2, 3, 4))")), 0);

  // Single items: a position read and appended.
  files.AddFile("item.dat", Python("out.write(struct.pack('<3f', 7, 8, 9))"));
  FileIO io("item.dat");
  ASSERT_EQ(io.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  PointArray items;
  ASSERT_EQ(items.ReadItem(io), 1);
  EXPECT_EQ(items.At(0)->z, 9.0f);
  // The file holds 12 bytes, a single position. The second read runs out of data and must not
  // append a partial point.
  EXPECT_EQ(items.ReadItem(io), 0);
  EXPECT_EQ(items.count, 1);
}

class PerformanceRecord : public RecordStream {};

TEST_F(PerformanceRecord, ZeroedAndPersisted) {
  RenderPerformanceData data;
  EXPECT_STREQ(data.GetType()->name, "RenderPerformanceData");
  EXPECT_EQ(data.polygonCount, 0);
  for (float v : data.values) EXPECT_EQ(v, 0.0f);
  data.polygonCount = 1234;
  for (int i = 0; i < 8; ++i) data.values[i] = 0.5f * float(i);
  const std::string golden =
      Python("out.write(struct.pack('<i8f', 1234, 0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5))");
  EXPECT_EQ(Written(data), golden);
  RenderPerformanceData back;
  ASSERT_EQ(ReadFrom(back, golden), 1);
  EXPECT_EQ(back.polygonCount, 1234);
  EXPECT_EQ(back.values[7], 3.5f);
  RenderPerformanceData cut;
  // A full record is 4 + 8 * 4 = 36 bytes; 20 bytes end after the count and four of the eight
  // values.
  EXPECT_EQ(ReadFrom(cut, golden.substr(0, 20)), 0);
  back.Reset();
  EXPECT_EQ(back.polygonCount, 0);
  EXPECT_EQ(back.values[7], 0.0f);
}
