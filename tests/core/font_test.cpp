// Tests of FontCellArray: the character table, text width, cells missing from short fonts, and
// ".font" files written by Python's struct.
#include "core/font.h"

#include <gtest/gtest.h>

#include <string>

#include "core/file_io.h"
#include "tests/support/python.h"
#include "tests/support/temp_files.h"

namespace {

// A ".font" of n cells, cell i at (i, 2i) sized (i + 1) x (10 + i).
std::string PythonFont(int n) {
  return PythonBytes("struct.pack(\"<i\", " + std::to_string(n) +
                     ") + b\"\".join(struct.pack(\"<4i\", i, 2 * i, i + 1, 10 + i) for i in range(" +
                     std::to_string(n) + "))");
}

FontCell ExpectedCell(int i) { return FontCell{i, 2 * i, i + 1, 10 + i}; }

void FillCells(FontCellArray& font, int n) {
  for (int i = 0; i < n; ++i) ASSERT_EQ(font.Append(ExpectedCell(i)), 1);
}

TEST(FontCellArrayTest, CellIndexFollowsTheSetOrder) {
  FontCellArray font;
  const struct {
    int code;
    int32_t cell;
  } cases[] = {{'A', 0},  {'Z', 25}, {'a', 26}, {'z', 51}, {'0', 52}, {'9', 61},
               {96, 62},  {'~', 63}, {'!', 64}, {'\\', 78}, {'"', 87}, {'?', 93},
               {'\t', 94}, {0, 94},  {31, 94}, {127, 94}, {200, 94}, {255, 94}};
  for (const auto& c : cases) {
    EXPECT_EQ(font.CellIndex(static_cast<char>(c.code)), c.cell) << "code " << c.code;
  }
  // The punctuation in cell order, by ASCII code.
  const int punctuation[32] = {96, 126, 33, 64, 35, 36, 37, 94, 38, 42, 40, 41, 45, 95, 61, 43,
                               92, 124, 91, 123, 93, 125, 59, 58, 39, 34, 44, 60, 46, 62, 47, 63};
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(font.CellIndex(static_cast<char>(punctuation[i])), 62 + i) << "code " << punctuation[i];
  }
  // Every printable character but the space has its own cell; nothing else has one.
  bool seen[kFontCellCount] = {};
  for (int code = 0; code < 256; ++code) {
    const int32_t cell = cellIndexTable[code];
    if (code > 32 && code < 127) {
      ASSERT_GE(cell, 0);
      ASSERT_LT(cell, kFontCellCount);
      EXPECT_FALSE(seen[cell]) << "cell " << cell << " twice";
      seen[cell] = true;
    } else if (code != 32) {
      EXPECT_EQ(cell, kFontCellNone) << "code " << code;
    }
  }
}

TEST(FontCellArrayTest, TextWidthSumsCellsAndSpaces) {
  FontCellArray font;
  FillCells(font, kFontCellCount);
  EXPECT_EQ(font.TextWidth("   ", 3), 24);
  // 'A' cell 0 width 1, 'b' cell 27 width 28, '?' cell 93 width 94.
  EXPECT_EQ(font.TextWidth("A b?", 4), 1 + 8 + 28 + 94);
  EXPECT_EQ(font.TextWidth("A b?", 2), 1 + 8);
  EXPECT_EQ(font.TextWidth("A b?", 0), 0);

  FontCellArray one;
  FillCells(one, 1);
  EXPECT_EQ(one.TextWidth("   ", 3), 24);

  FontCellArray empty;
  EXPECT_EQ(empty.TextWidth("   ", 3), 0);
  EXPECT_EQ(empty.TextWidth("Ab", 2), 0);
}

// Characters whose cell lies past the end of the font measure 0 and draw nothing: a short font,
// or a character outside the set (index 94) in a font of the 94 cells of the set.
TEST(FontCellArrayTest, CellsPastTheFontMeasureNothing) {
  FontCellArray shortFont;
  FillCells(shortFont, 10);  // 'A' .. 'J'
  EXPECT_EQ(shortFont.TextWidth("AzJ?", 4), 1 + 10);
  EXPECT_EQ(shortFont.CellFor('z'), nullptr);
  ASSERT_NE(shortFont.CellFor('J'), nullptr);
  EXPECT_EQ(*shortFont.CellFor('J'), ExpectedCell(9));

  FontCellArray full;
  FillCells(full, kFontCellCount);
  const char outside[] = {'\t', static_cast<char>(200), static_cast<char>(255), 'A'};
  EXPECT_EQ(full.TextWidth(outside, 4), 1);
  EXPECT_EQ(full.CellFor(static_cast<char>(200)), nullptr);

  // A 95th cell is what characters outside the set draw with.
  ASSERT_EQ(full.Append(FontCell{0, 0, 5, 5}), 1);
  EXPECT_EQ(full.TextWidth(outside, 4), 5 + 5 + 5 + 1);
  ASSERT_NE(full.CellFor(static_cast<char>(200)), nullptr);
}

TEST(FontCellArrayTest, LoadsPythonWrittenFontInSetOrder) {
  const std::string path = TempDir() + "/set.font";
  WriteFile(path, PythonFont(kFontCellCount));
  FontCellArray font;
  ASSERT_EQ(font.Load(path.c_str()), 1);
  ASSERT_EQ(font.count, kFontCellCount);
  for (int i = 0; i < kFontCellCount; ++i) EXPECT_EQ(font.data[i], ExpectedCell(i)) << "cell " << i;
  EXPECT_EQ(*font.CellFor('a'), ExpectedCell(26));
  EXPECT_EQ(*font.CellFor('?'), ExpectedCell(93));

  // Loading again replaces the cells.
  const std::string small = TempDir() + "/small.font";
  WriteFile(small, PythonFont(3));
  ASSERT_EQ(font.Load(small.c_str()), 1);
  EXPECT_EQ(font.count, 3);
}

TEST(FontCellArrayTest, BadFilesFailAndKeepTheFont) {
  const std::string full = PythonFont(kFontCellCount);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"count cut short", full.substr(0, 3)},
      {"cells cut short", full.substr(0, full.size() - 1)},
      {"one cell missing", full.substr(0, full.size() - 16)},
      {"negative count", PythonBytes("struct.pack(\"<i\", -1)")},
      {"huge count", PythonBytes("struct.pack(\"<i\", 0x7fffffff) + bytes(16)")},
  };
  for (const auto& c : cases) {
    const std::string path = TempDir() + "/bad.font";
    WriteFile(path, c.bytes);
    FontCellArray font;
    FillCells(font, 2);
    EXPECT_EQ(font.Load(path.c_str()), 0) << c.name;
    ASSERT_EQ(font.count, 2) << c.name;
    EXPECT_EQ(font.data[1], ExpectedCell(1)) << c.name;
  }
  FontCellArray font;
  EXPECT_EQ(font.Load((TempDir() + "/missing.font").c_str()), 0);
  EXPECT_EQ(font.Load(nullptr), 0);
  EXPECT_EQ(font.count, 0);
}

TEST(FontCellArrayTest, WriteGivesTheFontFileAndReadsBackInBothForms) {
  FontCellArray font;
  FillCells(font, 5);
  ASSERT_EQ(font.Append(FontCell{-1, INT32_MAX, INT32_MIN, 0}), 1);

  const std::string binary = TempDir() + "/written.font";
  {
    FileIO out(binary.c_str());
    ASSERT_EQ(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
    ASSERT_EQ(font.Write(out), 1);
    out.Close();
  }
  EXPECT_EQ(ReadFile(binary),
            PythonFont(5).replace(0, 4, PythonBytes("struct.pack(\"<i\", 6)")) +
                PythonBytes("struct.pack(\"<4i\", -1, 0x7fffffff, -0x80000000, 0)"));
  FontCellArray back;
  ASSERT_EQ(back.Load(binary.c_str()), 1);
  ASSERT_EQ(back.count, 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(back.data[i], font.data[i]);

  // Text form: one number per line, cell by cell.
  const std::string text = TempDir() + "/written.txt";
  {
    FileIO out(text.c_str());
    ASSERT_EQ(out.Open(TypeIO::kFormatText, TypeIO::kWrite), 1);
    ASSERT_EQ(font.Write(out), 1);
    out.Close();
  }
  EXPECT_TRUE(ReadFile(text).starts_with("6\n0\n0\n1\n10\n1\n2\n2\n11\n")) << ReadFile(text);
  FontCellArray fromText;
  FileIO in(text.c_str());
  ASSERT_EQ(in.Open(TypeIO::kFormatText, TypeIO::kRead), 1);
  ASSERT_EQ(fromText.Read(in), 1);
  ASSERT_EQ(fromText.count, 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(fromText.data[i], font.data[i]);
}

TEST(FontCellArrayTest, ArrayParticulars) {
  FontCellArray font;
  // Granule 1: the capacity follows the count exactly.
  FillCells(font, 3);
  EXPECT_EQ(font.capacity, 3);
  // Cells are never found by value.
  const FontCell first = ExpectedCell(0);
  EXPECT_EQ(font.Find(&first, 0), -1);
  // New storage is zero-filled.
  ASSERT_EQ(font.SetCapacity(6), 1);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(font.data[i], FontCell{});
  EXPECT_EQ(font.TakeAt(1), ExpectedCell(1));
  EXPECT_EQ(font.count, 2);
}

TEST(FontCellArrayTest, Registration) {
  EXPECT_STREQ(FontCell::ClassRecord()->name, "FontCell");
  EXPECT_EQ(FontCell::ClassRecord()->parent, Type::ClassRecord());
  EXPECT_EQ(FontCell::ClassRecord()->Create(), nullptr);  // not a Type: no registry factory
  FontCell* cell = FontCell::Create();
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(*cell, FontCell{});
  delete cell;

  EXPECT_STREQ(FontCellArray::ClassRecord()->name, "FontCellArray");
  EXPECT_EQ(FontCellArray::ClassRecord()->parent, Type::ClassRecord());
  Type* made = FontCellArray::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), FontCellArray::ClassRecord());
  delete made;
}

}  // namespace
