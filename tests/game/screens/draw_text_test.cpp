// Tests of bitmap-font text drawn by a screen, checked in the software renderer's pixels: cells
// side by side, 8-pixel spaces, lengths, characters without cells, and the default font from
// the archive's loose files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/font.h"
#include "core/image.h"
#include "core/library.h"
#include "core/str.h"
#include "game/screens/interaction_mode.h"
#include "game/screens/shell_context.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "render/model_view.h"
#include "render/soft/render_swiftmesh.h"
#include "scene/file_version.h"
#include "scene/material.h"
#include "scene/model3d.h"

namespace {

constexpr int32_t kW = 64, kH = 16;
constexpr uint8_t kInkA = 3, kInkB = 4;
// Glyph sheet: 'A' a 5 x 7 cell at (0, 0), 'B' a 6 x 7 cell at (8, 0).
constexpr FontCell kCellA{0, 0, 5, 7};
constexpr FontCell kCellB{8, 0, 6, 7};

// A font of every cell of the set, all empty but A and B; fewer cells when count is given.
void MakeFont(FontCellArray& font, int32_t count = kFontCellCount) {
  for (int32_t i = 0; i < count; ++i) ASSERT_EQ(font.Append(FontCell{16, 0, 1, 1}), 1);
  const int32_t a = font.CellIndex('A'), b = font.CellIndex('B');
  if (a < count) font.data[a] = kCellA;
  if (b < count) font.data[b] = kCellB;
}

// The glyph sheet: A's cell holds kInkA, B's kInkB, the rest 0 (colour-keyed away).
void MakeSheet(Image& sheet) {
  ASSERT_EQ(sheet.SetFormat(32, 8, IPF_8_I, 1), 1);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 32; ++x) {
      uint8_t v = 0;
      if (x >= kCellA.x && x < kCellA.x + kCellA.width && y < kCellA.height) v = kInkA;
      if (x >= kCellB.x && x < kCellB.x + kCellB.width && y < kCellB.height) v = kInkB;
      *sheet.PixelAddress(x, y) = v;
    }
  }
}

class DrawTextTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(renderer.SetPixelType(IPF_8_I), 1);
    ASSERT_EQ(renderer.SetScreenSize(kW, kH), 1);
    view.SetRenderer(&renderer);
    shell.view = &view;
    MakeFont(font);
    MakeSheet(sheet);
    renderer.colourBuffer.Clear(0);
  }
  void TearDown() override { view.SetRenderer(nullptr); }

  // Each row of the buffer as a string: '.' for 0, else the digit.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < kH; ++y) {
      std::string row;
      for (int32_t x = 0; x < kW; ++x) {
        const uint8_t v = *renderer.colourBuffer.PixelAddress(x, y);
        row += v == 0 ? '.' : static_cast<char>('0' + v);
      }
      rows.push_back(row);
    }
    return rows;
  }
  // The row expected at the text's rows: the given cells' ink at their columns.
  static std::string InkRow(const std::vector<std::pair<int32_t, const FontCell*>>& cells) {
    std::string row(kW, '.');
    for (const auto& [x, cell] : cells) {
      const char ink = cell == &kCellA ? '0' + kInkA : '0' + kInkB;
      for (int32_t i = 0; i < cell->width; ++i) row[x + i] = ink;
    }
    return row;
  }
  void ExpectText(int32_t y, const std::string& inkRow) {
    const std::vector<std::string> rows = Rows();
    for (int32_t r = 0; r < kH; ++r) {
      EXPECT_EQ(rows[r], r >= y && r < y + 7 ? inkRow : std::string(kW, '.')) << "row " << r;
    }
  }

  RenderSwiftmesh renderer;
  ModelView view;
  ShellContext shell;
  InteractionMode screen{&shell};
  FontCellArray font;
  Image sheet;
};

TEST_F(DrawTextTest, SpaceBetweenTwoLettersAdvancesEightPixels) {
  screen.DrawText(2, 3, "A B", InteractionMode::kWholeText, &font, &sheet);
  // A at 2, then its width 5, then the space's 8: B at 15.
  ExpectText(3, InkRow({{2, &kCellA}, {15, &kCellB}}));
}

TEST_F(DrawTextTest, LengthsAndSpacesWithoutLineBreaks) {
  struct Case {
    const char* text;
    int32_t length;
    std::vector<std::pair<int32_t, const FontCell*>> cells;  // at x from 1
  };
  const std::vector<Case> cases = {
      {"AB", -1, {{1, &kCellA}, {6, &kCellB}}},
      {"A B", 1, {{1, &kCellA}}},
      {"A B", 2, {{1, &kCellA}}},
      {"  B", -1, {{17, &kCellB}}},
      {"A\nB", -1, {{1, &kCellA}, {6, &kCellB}}},  // no cell for '\n': no ink, no advance
      {"A B", 99, {{1, &kCellA}, {14, &kCellB}}},       // held at the text's end
      {"", -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    renderer.colourBuffer.Clear(0);
    screen.DrawText(1, 2, c.text, c.length, &font, &sheet);
    ExpectText(2, InkRow(c.cells));
  }
}

TEST_F(DrawTextTest, CharactersPastTheFontsCellsDrawNothing) {
  // A short font: 'A' (index 0) has a cell, 'B' and everything after do not. The bytes outside
  // the set index the 95th cell, which no font here has.
  FontCellArray shortFont;
  MakeFont(shortFont, 1);
  screen.DrawText(0, 0, "AB\x80\xff A", InteractionMode::kWholeText, &shortFont, &sheet);
  ExpectText(0, InkRow({{0, &kCellA}, {13, &kCellA}}));
}

TEST_F(DrawTextTest, WithoutFontImageOrRendererNothingIsDrawn) {
  screen.DrawText(0, 0, "A", -1, &font, nullptr);
  screen.DrawText(0, 0, nullptr, -1, &font, &sheet);
  ShellContext empty;
  InteractionMode lost(&empty);
  lost.DrawText(0, 0, "A", -1, &font, &sheet);
  ExpectText(0, std::string(kW, '.'));
}

// The default font comes from "default.font" and the first image of the first material of
// "default font.box", here loose files of the archive; it is loaded once for the run.
TEST_F(DrawTextTest, DefaultFontIsLoadedOnceFromTheArchive) {
  MemoryFileSystem files;
  SetFileSystem(&files);
  ASSERT_EQ(files.AddFolder("library"), 1);
  fileVersion.Assign(kCurrentFileVersion);
  {
    FileIO out("library\\default.font");
    ASSERT_EQ(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
    ASSERT_EQ(font.Write(out), 1);
    ASSERT_EQ(out.Close(), 1);
  }
  {
    Model3D box;
    box.name.Assign("default font");
    auto* material = new Material();
    auto* image = new Image();
    MakeSheet(*image);
    material->images.Append(image);
    box.InsertMaterial(material, 0);
    FileIO out("library\\default font.box");
    ASSERT_EQ(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
    Str magic("R3DD"), version(kCurrentFileVersion);
    ASSERT_EQ(magic.Write(out), 1);
    ASSERT_EQ(version.Write(out), 1);
    ASSERT_EQ(box.Write(out), 1);
    ASSERT_EQ(out.Close(), 1);
  }
  Library library;
  EXPECT_EQ(library.Load("engine.gbl"), 0);  // no archive: loose files only
  shell.library = &library;

  screen.DrawText(2, 3, "A B", InteractionMode::kWholeText, nullptr, nullptr);
  ExpectText(3, InkRow({{2, &kCellA}, {15, &kCellB}}));
  DefaultFont& loaded = DefaultTextFont();
  EXPECT_TRUE(loaded.tried);
  ASSERT_NE(loaded.font, nullptr);
  ASSERT_NE(loaded.box, nullptr);
  ASSERT_NE(loaded.image, nullptr);
  EXPECT_EQ(library.FindEntry("default.font")->shareCount, 1);
  // Later texts reuse what was loaded, even with the files gone.
  files.Remove("library/default.font");
  renderer.colourBuffer.Clear(0);
  screen.DrawText(2, 3, "B", InteractionMode::kWholeText, nullptr, nullptr);
  ExpectText(3, InkRow({{2, &kCellB}}));
  EXPECT_EQ(library.FindEntry("default.font")->shareCount, 1);

  DefaultTextFont() = DefaultFont{};  // the library and its objects go with this test
  SetFileSystem(nullptr);
}

TEST_F(DrawTextTest, MissingDefaultFontDrawsNothing) {
  MemoryFileSystem files;
  SetFileSystem(&files);
  Library library;
  shell.library = &library;
  screen.DrawText(0, 0, "A B", InteractionMode::kWholeText, nullptr, nullptr);
  ExpectText(0, std::string(kW, '.'));
  EXPECT_TRUE(DefaultTextFont().tried);
  EXPECT_EQ(DefaultTextFont().font, nullptr);
  DefaultTextFont() = DefaultFont{};
  SetFileSystem(nullptr);
}

}  // namespace
