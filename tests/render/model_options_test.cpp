// Tests of ModelOptions: defaults, the 60-byte record against Python-packed bytes, damaged records.
#include "render/model_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/type.h"
#include "tests/render/stream_helpers.h"

namespace {

// Gives these tests their own suite name on top of the shared stream fixture.
class ModelOptionsTest : public RecordStream {};

TEST_F(ModelOptionsTest, DefaultsAndRegistration) {
  ModelOptions o;
  // The defaults are written out as literals, so changing a constant in the header fails here
  // instead of passing unnoticed.
  EXPECT_EQ(o.option0, 0);
  EXPECT_EQ(o.backgroundColour, 0xFFB4B4C0u);
  EXPECT_EQ(o.secondColour, 0xFFAAAAB6u);
  EXPECT_EQ(o.thirdColour, 0xFF888888u);
  EXPECT_EQ(o.option4, 0);
  EXPECT_EQ(o.option5, 1);
  EXPECT_EQ(o.option6, 43);
  EXPECT_EQ(o.option7, 1.0f);
  // 159 is 0x9F: bits 0 to 4 and bit 7 are set.
  EXPECT_EQ(o.drawFlags, 159);
  EXPECT_EQ(o.option9, 7);
  EXPECT_EQ(o.option10, 1);
  EXPECT_EQ(o.modeFlags, 9);
  EXPECT_EQ(o.option12, 0);
  EXPECT_EQ(o.option13, 8);
  EXPECT_EQ(o.option14, 0);

  EXPECT_STREQ(ModelOptions::ClassRecord()->name, "ModelOptions");
  EXPECT_EQ(ModelOptions::ClassRecord()->parent, Type::ClassRecord());
  Type* made = ModelOptions::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), ModelOptions::ClassRecord());
  // The cast is valid because the line before has checked the type record.
  EXPECT_EQ(static_cast<ModelOptions*>(made)->drawFlags, ModelOptions::kDefaultDrawFlags);
  delete made;
}

TEST_F(ModelOptionsTest, DefaultRecordMatchesPython) {
  ModelOptions o;
  const std::string bytes = Written(o);
  // Fifteen values of four bytes: 7 integers, 1 float and 7 integers, 28 + 4 + 28 = 60.
  EXPECT_EQ(bytes.size(), static_cast<size_t>(ModelOptions::kRecordBytes));
  // Python packs the colours as signed integers, so 0xFFB4B4C0 appears as -0x4b4b40. The '<' asks
  // for little-endian order without padding.
  EXPECT_EQ(bytes, Python("out.write(struct.pack('<7i', 0, -0x4b4b40, -0x55554a, -0x777778, 0, 1, "
                          "43) + struct.pack('<f', 1.0) + struct.pack('<7i', 159, 7, 1, 9, 0, 8, 0))"));
}

TEST_F(ModelOptionsTest, ReadsEveryFieldInOrder) {
  // Every field gets a different value, so two fields read in the wrong order cannot cancel out.
  // The colours are packed unsigned because two of them have the top bit set.
  const std::string bytes =
      Python("out.write(struct.pack('<7I', 11, 0x80112233, 0x01020304, 0xFEDCBA98, 15, 16, 17) + "
             "struct.pack('<f', -2.5) + struct.pack('<7i', 19, 20, 21, 22, 23, 24, -25))");
  ModelOptions o;
  ASSERT_EQ(ReadFrom(o, bytes), 1);
  EXPECT_EQ(o.option0, 11);
  EXPECT_EQ(o.backgroundColour, 0x80112233u);
  EXPECT_EQ(o.secondColour, 0x01020304u);
  EXPECT_EQ(o.thirdColour, 0xFEDCBA98u);
  EXPECT_EQ(o.option4, 15);
  EXPECT_EQ(o.option5, 16);
  EXPECT_EQ(o.option6, 17);
  EXPECT_EQ(o.option7, -2.5f);
  EXPECT_EQ(o.drawFlags, 19);
  EXPECT_EQ(o.option9, 20);
  EXPECT_EQ(o.option10, 21);
  EXPECT_EQ(o.modeFlags, 22);
  EXPECT_EQ(o.option12, 23);
  EXPECT_EQ(o.option13, 24);
  EXPECT_EQ(o.option14, -25);
  // And it writes back the same bytes, in binary and through the text form.
  EXPECT_EQ(Written(o), bytes);
  ModelOptions text;
  // The input file is removed before ReadFrom is used a second time in this test.
  files.Remove("in.dat");
  ASSERT_EQ(ReadFrom(text, Written(o, TypeIO::kFormatText), TypeIO::kFormatText), 1);
  EXPECT_EQ(Written(text), bytes);
}

// A record cut anywhere (in the first seven values, at the float, in the last seven) fails and
// leaves the options as they were.
TEST_F(ModelOptionsTest, ShortRecordFailsAndChangesNothing) {
  ModelOptions full;
  // Values other than the defaults at the start, the float and the end reveal a partial load: a
  // cut at 56 bytes already contains option0 and option7.
  full.option0 = 5;
  full.option7 = 3.0f;
  full.option14 = 9;
  const std::string bytes = Written(full);
  // 0 is an empty record, 28 and 32 lie on either side of the float, 30 splits it, and 59 is one
  // byte short of complete.
  for (size_t cut : {size_t{0}, size_t{12}, size_t{28}, size_t{30}, size_t{32}, size_t{44},
                     size_t{56}, size_t{59}}) {
    SCOPED_TRACE(cut);
    ModelOptions o;
    files.Remove("in.dat");
    EXPECT_EQ(ReadFrom(o, bytes.substr(0, cut)), 0);
    EXPECT_EQ(o.option0, ModelOptions::kDefaultOption0);
    EXPECT_EQ(o.option7, ModelOptions::kDefaultOption7);
    EXPECT_EQ(o.option14, ModelOptions::kDefaultOption14);
  }
}

}  // namespace
