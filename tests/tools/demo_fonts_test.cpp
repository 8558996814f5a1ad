// Tests of the demo fonts and of the asset steps' archive: the built-in face, glyph sheets and
// cells that load and measure, the font boxes, and every box and font fetched by name from the
// archive the steps fill.
#include "tools/lib/demo_fonts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/file_io.h"
#include "core/font.h"
#include "core/image.h"
#include "core/library.h"
#include "scene/file_version.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "tests/support/temp_files.h"
#include "tools/lib/demo_boxes.h"
#include "tools/lib/demo_data.h"

namespace {

TEST(DemoFace, EveryCharacterOfTheSetHasRowsOfOneWidth) {
  FontCellArray table;  // fills the character table
  int32_t seen = 0;
  for (int c = 33; c < 127; ++c) {
    std::vector<std::string> rows;
    int32_t drop = -1;
    ASSERT_TRUE(DemoFaceGlyph(static_cast<char>(c), rows, drop)) << c;
    ASSERT_EQ(rows.size(), 7u);
    int32_t dots = 0;
    for (const std::string& r : rows) {
      EXPECT_EQ(r.size(), rows[0].size()) << static_cast<char>(c);
      for (char d : r) dots += d == '#' ? 1 : 0;
    }
    EXPECT_GT(dots, 0) << static_cast<char>(c);
    EXPECT_EQ(drop, std::string("gjpqy").find(static_cast<char>(c)) != std::string::npos ? 2 : 0);
    EXPECT_LT(table.CellIndex(static_cast<char>(c)), kFontCellCount);
    ++seen;
  }
  EXPECT_EQ(seen, kFontCellCount);
  std::vector<std::string> rows;
  int32_t drop = 0;
  EXPECT_FALSE(DemoFaceGlyph(' ', rows, drop));
}

class EveryFont : public ::testing::TestWithParam<DemoFontStyle> {};

TEST_P(EveryFont, SheetCellsLoadAndMeasure) {
  const DemoFontStyle& style = GetParam();
  Image* sheet = new Image();
  FontCellArray cells;
  ASSERT_EQ(MakeDemoFont(style, *sheet, cells), 1);
  ASSERT_EQ(cells.count, kFontCellCount);
  EXPECT_EQ(sheet->pixelType, IPF_8_I);
  EXPECT_EQ(sheet->width, style.sheetWidth);
  for (int32_t i = 0; i < cells.count; ++i) {
    const FontCell& c = cells.data[i];
    ASSERT_GE(c.x, 0);
    ASSERT_GE(c.y, 0);
    ASSERT_LE(c.x + c.width, sheet->width) << i;
    ASSERT_LE(c.y + c.height, sheet->height) << i;
    EXPECT_EQ(c.height, cells.data[0].height);
    // Inked somewhere, and transparent (index 0) down the spacing column at its right.
    int32_t ink = 0;
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x) ink += *sheet->PixelAddress(c.x + x, c.y + y) != 0;
    EXPECT_GT(ink, 0) << i;
    for (int32_t y = 0; y < c.height; ++y)
      EXPECT_EQ(*sheet->PixelAddress(c.x + c.width - 1, c.y + y), 0) << i;
  }
  // Text measures by the cells; the glyph height grows with the scale.
  EXPECT_EQ(cells.TextWidth("   ", 3), 24);
  const int32_t one = cells.TextWidth("1", 1);
  EXPECT_EQ(cells.TextWidth("11 1", 4), 3 * one + 8);
  EXPECT_LT(cells.TextWidth("i", 1), cells.TextWidth("W", 1));
  EXPECT_EQ(cells.data[0].height, 9 * style.scale + 2 * style.outline);

  // The ".font" file form loads back to the same cells.
  const std::string path = TempDir() + "/" + style.cellFile;
  {
    FileIO out(path.c_str());
    ASSERT_EQ(out.Open(TypeIO::kBinary, TypeIO::kWrite), 1);
    ASSERT_EQ(cells.Write(out), 1);
    ASSERT_EQ(out.Close(), 1);
  }
  FontCellArray loaded;
  ASSERT_EQ(loaded.Load(path.c_str()), 1);
  ASSERT_EQ(loaded.count, kFontCellCount);
  for (int32_t i = 0; i < kFontCellCount; ++i) EXPECT_EQ(loaded.data[i], cells.data[i]);

  Model3D box;
  ASSERT_EQ(MakeDemoFontBox(style, sheet, box), 1);
  ASSERT_EQ(box.GetMaterialCount(), 1);
  EXPECT_STREQ(box.GetMaterial(0)->name.Text(), style.material);
  EXPECT_EQ(box.GetMaterial(0)->images.ItemAt(0), sheet);
}

INSTANTIATE_TEST_SUITE_P(DemoFonts, EveryFont, ::testing::ValuesIn(DemoFontStyles()),
                         [](const ::testing::TestParamInfo<DemoFontStyle>& info) {
                           std::string name = info.param.material;
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });

// The boxes and fonts steps fill the archive: the game fetches each by name.
TEST(DemoAssetSteps, ArchiveHoldsEveryBoxAndFont) {
  const std::string dir = TempDir() + "/set";
  {
    DemoContext context(dir, 1, true);
    ASSERT_EQ(MakeDemoBoxes(context), 1);
    ASSERT_EQ(MakeDemoFonts(context), 1);
    ASSERT_EQ(WriteDemoArchive(context), 1);
    EXPECT_FALSE(context.Failed());
  }
  // As at start-up: no model file has been read yet, so no version is known.
  fileVersion.Assign("");
  Library library;
  ASSERT_EQ(library.Load((dir + "/engine.gbl").c_str()), 1);
  for (const std::string& name : DemoBoxNames()) {
    Model3D* box = static_cast<Model3D*>(library.Get(nullptr, name.c_str(), 0));
    ASSERT_NE(box, nullptr) << name;
    library.Release(box);
  }
  for (const DemoFontStyle& style : DemoFontStyles()) {
    FontCellArray* cells = static_cast<FontCellArray*>(library.Get(nullptr, style.cellFile, 0));
    ASSERT_NE(cells, nullptr) << style.cellFile;
    EXPECT_EQ(cells->count, kFontCellCount);
    library.Release(cells);
    Model3D* box = static_cast<Model3D*>(library.Get(nullptr, style.boxFile, 0));
    ASSERT_NE(box, nullptr) << style.boxFile;
    EXPECT_NE(box->FindMaterialByName(style.material), nullptr) << style.boxFile;
    library.Release(box);
  }
}

}  // namespace
