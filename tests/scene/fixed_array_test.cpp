// Tests of FixedArray: granules of four and the count-plus-block record.
#include "scene/fixed_array.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/python.h"
#include "tests/support/stream_fixture.h"

// Exercises a growable array of floats in memory and as a file record. Expected binary records are
// packed independently by Python, then compared with what the array writes and fed back through
// its reader. A record is a count followed by all values as one block, in binary or text form.
class FixedArrayRecord : public RecordStream {};

TEST(FixedArrayOps, GranuleAndRegistry) {
  FixedArray array;
  EXPECT_STREQ(array.GetType()->name, "FixedArray");
  EXPECT_EQ(array.GetType()->parent, Type::ClassRecord());
  EXPECT_EQ(array.shift, 2);
  EXPECT_EQ(array.capacity, 0);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(array.Append(0.5f * float(i)), 1);
  // A shift of 2 means growth in steps of 1 << 2 = 4, so the fifth value takes the capacity from 4
  // to 8.
  EXPECT_EQ(array.capacity, 8);
  const float two = 1.0f;
  // The search value 1.0 was appended third, as 0.5 * 2, hence index 2.
  EXPECT_EQ(array.Find(&two, 0), 2);
  EXPECT_EQ(array.TakeAt(4), 2.0f);
  EXPECT_EQ(array.count, 4);
}

TEST_F(FixedArrayRecord, BlockFormInBothEncodings) {
  FixedArray array;
  // These values are exact in binary and within six decimals, so both forms can be compared for
  // equality after reading.
  for (float v : {1.5f, -2.25f, 1024.0f}) array.Append(v);
  const std::string golden = Python("out.write(struct.pack('<i3f', 3, 1.5, -2.25, 1024))");
  EXPECT_EQ(Written(array), golden);
  EXPECT_EQ(golden.size(), 4u + 4 * 3);
  // Text: the count on its line, then every value on one line.
  EXPECT_EQ(Written(array, TypeIO::kFormatText), "3\n1.500000 -2.250000 1024.000000 \n");

  FixedArray back;
  back.Append(9.0f);  // replaced by what is read
  ASSERT_EQ(ReadFrom(back, golden), 1);
  ASSERT_EQ(back.count, 3);
  EXPECT_EQ(back.data[0], 1.5f);
  EXPECT_EQ(back.data[2], 1024.0f);
  FixedArray fromText;
  ASSERT_EQ(ReadFrom(fromText, "3\n1.500000 -2.250000 1024.000000 \n", TypeIO::kFormatText), 1);
  EXPECT_EQ(fromText.count, 3);
  EXPECT_EQ(fromText.data[1], -2.25f);

  FixedArray empty;
  EXPECT_EQ(Written(empty), Python("out.write(struct.pack('<i', 0))"));
  FixedArray emptyBack;
  EXPECT_EQ(ReadFrom(emptyBack, Python("out.write(struct.pack('<i', 0))")), 1);
  EXPECT_EQ(emptyBack.count, 0);
}

TEST_F(FixedArrayRecord, BadCountsFailAndItemsAreReadNotWritten) {
  struct Case {
    const char* what;
    const char* python;
  } cases[] = {
      {"negative count", "out.write(struct.pack('<i', -1))"},
      {"count beyond the data", "out.write(struct.pack('<i2f', 3, 1, 2))"},
      {"huge count", "out.write(struct.pack('<i', 0x7fffffff))"},
      {"no count", "pass"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FixedArray array;
    EXPECT_EQ(ReadFrom(array, Python(c.python)), 0);
    EXPECT_EQ(array.count, 0);
  }

  files.AddFile("items.dat", Python("out.write(struct.pack('<2f', 0.25, 4))"));
  FileIO io("items.dat");
  ASSERT_EQ(io.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  FixedArray items;
  EXPECT_EQ(items.ReadItem(io), 1);
  EXPECT_EQ(items.ReadItem(io), 1);
  // Two floats are in the file, so the third read fails and must not append anything.
  EXPECT_EQ(items.ReadItem(io), 0);
  ASSERT_EQ(items.count, 2);
  EXPECT_EQ(items.data[1], 4.0f);
  EXPECT_EQ(items.WriteItem(1.0f, io), 0);
}
