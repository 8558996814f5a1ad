// Tests of Palette: nearest-colour search and its tie rule, the inverse table, remap and fade
// tables, the GDI-side palette and the ".pal" file (written by Python).
#include "core/palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/arrays.h"
#include "core/file_io.h"
#include "platform/palette_handle.h"
#include "tests/support/python.h"
#include "tests/support/temp_files.h"

namespace {

// Fills the 768 colour bytes of a palette, three to an entry in blue, green, red order, and checks
// what the palette derives from them: nearest index, inverse table, remap and fade tables,
// GDI-side handle and file image. Expected values come from arithmetic in the test, or from a
// second palette without a table that searches linearly. The inverse table and the handle are
// snapshots, so the tests change colours after making them to show that the old answer stays.
// Colours passed as numbers use the opposite layout, with red in the high byte.
void SetEntry(Palette& palette, int i, int red, int green, int blue) {
  palette.colours[3 * i] = static_cast<uint8_t>(blue);
  palette.colours[3 * i + 1] = static_cast<uint8_t>(green);
  palette.colours[3 * i + 2] = static_cast<uint8_t>(red);
}

// Arguments must lie in 0 to 255, since nothing is masked and a larger green would spill into red.
// Rgb(1, 2, 3) is 0xFF010203.
uint32_t Rgb(int red, int green, int blue) { return 0xFF000000u | red << 16 | green << 8 | blue; }

// A palette of varied colours, as a real game palette would be.
void FillVaried(Palette& palette) {
  // The fixed seed gives the same colours on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) {
      // The product wraps modulo 2^32. Bits 16 to 23 are taken because the low bits of such a
      // generator repeat after short periods.
      seed = seed * 1103515245u + 12345u;
      palette.colours[3 * i + c] = static_cast<uint8_t>(seed >> 16);
    }
  }
}

TEST(PaletteBasics, DefaultCopyAndRegistry) {
  Palette palette;
  for (int i = 0; i < 768; ++i) ASSERT_EQ(palette.colours[i], 0);
  EXPECT_EQ(palette.referenceCount, 0);
  EXPECT_EQ(palette.inverseTable, nullptr);
  EXPECT_EQ(palette.gdiPalette, nullptr);
  EXPECT_STREQ(Palette::ClassRecord()->name, "Palette");
  EXPECT_EQ(Palette::ClassRecord()->parent, Type::ClassRecord());
  EXPECT_EQ(palette.GetType(), Palette::ClassRecord());

  FillVaried(palette);
  // The count and the table are both set before copying, so that zero and null in the copy show
  // they were left behind and not merely unset.
  palette.AddRef();
  ASSERT_EQ(palette.BuildInverseTable(), 1);
  Palette copy(palette);
  EXPECT_EQ(std::memcmp(copy.colours, palette.colours, 768), 0);
  EXPECT_EQ(copy.referenceCount, 0);  // the colours only
  EXPECT_EQ(copy.inverseTable, nullptr);
  palette.DropRef();
  EXPECT_EQ(palette.referenceCount, 0);

  ASSERT_NE(defaultPalette, nullptr);
  EXPECT_EQ(defaultPalette->GetType(), Palette::ClassRecord());
}

TEST(PaletteNearest, TiesGoToTheLaterEntryExactMatchesToTheFirst) {
  Palette palette;
  // White everywhere else keeps the other entries far from the grey that is looked up.
  for (int i = 0; i < 256; ++i) SetEntry(palette, i, 255, 255, 255);
  // Entries 5 and 9 miss blue 100 by 10, one below and one above, so their distances are equal and
  // only the tie rule decides.
  SetEntry(palette, 5, 100, 100, 90);
  SetEntry(palette, 9, 100, 100, 110);
  EXPECT_EQ(palette.NearestIndex(Rgb(100, 100, 100)), 9);
  SetEntry(palette, 5, 100, 100, 100);
  SetEntry(palette, 9, 100, 100, 100);
  EXPECT_EQ(palette.NearestIndex(Rgb(100, 100, 100)), 5);
  // The alpha byte is ignored.
  EXPECT_EQ(palette.NearestIndex(0x00646464), 5);
  // No entry matches exactly and all the white ones tie, so the last of them wins.
  EXPECT_EQ(palette.NearestIndex(Rgb(254, 254, 254)), 255);
}

TEST(PaletteNearest, WholeRangeDistances) {
  // Every entry farthest possible from white except none: white's distance from black is the
  // largest there is, still below the starting bound.
  Palette black;
  EXPECT_EQ(black.NearestIndex(Rgb(255, 255, 255)), 255);  // all tie: the last entry wins
  Palette palette;
  FillVaried(palette);
  // Steps of 17 visit 16 entries and include both ends, 0 and 255.
  for (int i = 0; i < 256; i += 17) {
    const uint8_t* c = palette.colours + 3 * i;
    const int found = palette.NearestIndex(Rgb(c[2], c[1], c[0]));
    // Colours are compared, not indexes, because the generated palette may hold the same colour
    // twice. The first exact match wins, so the index found can be lower than i but not higher.
    EXPECT_EQ(std::memcmp(palette.colours + 3 * found, c, 3), 0);
    EXPECT_LE(found, i);
  }
}

TEST(PaletteInverse, CellsAnswerAsTheirLowerCorner) {
  Palette palette;
  FillVaried(palette);
  ASSERT_EQ(palette.BuildInverseTable(), 1);
  ASSERT_NE(palette.inverseTable, nullptr);
  // 4096 is 16 * 16 * 16: one cell for each combination of the upper four bits of red, green and
  // blue.
  EXPECT_EQ(palette.inverseTable->count, 4096);
  Palette linear(palette);  // same colours, no table
  uint32_t seed = 99;
  for (int n = 0; n < 2000; ++n) {
    seed = seed * 1103515245u + 12345u;
    const int r = (seed >> 8) & 255, g = (seed >> 16) & 255, b = (seed >> 24) & 255;
    // The mask drops the low four bits of each channel, so red 0x7B is looked up as 0x70. The
    // table's answer can therefore differ from a linear search for the full colour.
    const int corner = linear.NearestIndex(Rgb(r & 0xF0, g & 0xF0, b & 0xF0));
    ASSERT_EQ(palette.NearestIndex(Rgb(r, g, b)), corner) << r << " " << g << " " << b;
  }
  // The table is not rebuilt when the colours change.
  const int before = palette.NearestIndex(Rgb(0, 0, 0));
  // The neighbour becomes black and the old winner white, so a fresh search could no longer choose
  // the old index. The mask wraps 255 round to 0.
  SetEntry(palette, (before + 1) & 255, 0, 0, 0);
  SetEntry(palette, before, 255, 255, 255);
  EXPECT_EQ(palette.NearestIndex(Rgb(0, 0, 0)), before);
  // Rebuilding reuses the table.
  ByteArray* table = palette.inverseTable;
  ASSERT_EQ(palette.BuildInverseTable(), 1);
  EXPECT_EQ(palette.inverseTable, table);
  EXPECT_NE(palette.NearestIndex(Rgb(0, 0, 0)), before);
}

TEST(PaletteColours, SetColoursRange) {
  // Each source byte is nonzero, so counting nonzero bytes in a black palette counts the bytes
  // written.
  const std::vector<uint8_t> source(768, 0xAB);
  // A range running past entry 255 is refused whole, not clipped: 250 with 10 changes nothing,
  // while 250 with 6 ends exactly at the limit. 300 with -100 has an acceptable sum of 200 yet
  // must fail, and 2147483647 with 1 would overflow a signed sum.
  const struct { int32_t first, count; bool changes; } cases[] = {
      {0, 256, true}, {250, 6, true}, {250, 10, false}, {-1, 2, false}, {3, -1, false},
      {300, -100, false}, {256, 0, true}, {0, 0, true}, {2147483647, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "first " << c.first << " count " << c.count);
    Palette palette;
    palette.SetColours(source.data(), c.first, c.count);
    int changed = 0;
    for (int i = 0; i < 768; ++i) changed += palette.colours[i] != 0;
    EXPECT_EQ(changed, c.changes ? 3 * c.count : 0);
    // The count is tested too, because first 256 with count 0 is accepted but would index byte
    // 768, one past the end.
    if (c.changes && c.count > 0) {
      EXPECT_EQ(palette.colours[3 * c.first], 0xAB);
    }
  }
  Palette palette;
  const uint8_t triple[3] = {1, 2, 3};
  palette.SetColours(triple, 7, 1);
  EXPECT_EQ(palette.ColourAt(7), Rgb(3, 2, 1));
}

TEST(PaletteTables, RemapTable) {
  Palette from;
  FillVaried(from);
  Palette to;
  // The target is the source reversed, so each colour has an exact match but normally at another
  // index.
  for (int i = 0; i < 256; ++i) std::memcpy(to.colours + 3 * i, from.colours + 3 * (255 - i), 3);
  uint8_t out[256];
  from.RemapTable(to, out);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(std::memcmp(to.colours + 3 * out[i], from.colours + 3 * i, 3), 0);
    ASSERT_EQ(out[i], to.NearestIndex(from.ColourAt(i)));
  }
}

TEST(PaletteTables, FadeFromBlack) {
  Palette palette;
  for (int i = 0; i < 256; ++i) SetEntry(palette, i, i, i, i);  // grey ramp
  // Entry 7 is taken off the ramp so that its column of the table runs all the way from black to
  // white.
  SetEntry(palette, 7, 255, 255, 255);
  // There are 32 rows, one per fade step, with 256 entries each; row r, entry i is at r * 256 + i.
  std::vector<uint8_t> out(32 * 256);
  EXPECT_EQ(palette.FadeTable(out.data(), Rgb(0, 0, 0)), 1);
  EXPECT_EQ(out[0 * 256 + 7], palette.NearestIndex(Rgb(0, 0, 0)));
  EXPECT_EQ(out[16 * 256 + 7], palette.NearestIndex(Rgb(127, 127, 127)));
  // 16 steps of 255/32 make 127.5, cut to 127, and the ramp holds that grey at index 127.
  EXPECT_EQ(out[16 * 256 + 7], 127);
  // Row 31 lies 31/32 of the way: 31 steps of 255/32, integer part taken.
  EXPECT_EQ(out[31 * 256 + 7], (31 * (255 * 65536 / 32)) >> 16);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(out[i], palette.NearestIndex(Rgb(0, 0, 0)));
}

TEST(PaletteTables, FadeTowardsDarkerEntries) {
  // Steps are negative towards darker entries and truncate toward zero.
  Palette palette;
  for (int i = 0; i < 256; ++i) SetEntry(palette, i, i, i, i);
  std::vector<uint8_t> out(32 * 256);
  palette.FadeTable(out.data(), Rgb(255, 255, 255));
  EXPECT_EQ(out[0 * 256 + 0], 255);
  const int32_t step = (0 - 255 * 65536) / 32;
  // The step is -522240, so row 16 holds 16711680 - 8355840 = 8355840, which shifts down to 127.
  EXPECT_EQ(out[16 * 256 + 0], (255 * 65536 + 16 * step) >> 16);
  // From 255 towards 100 the step is -317440. After 31 steps 6871040 is left, giving grey 104.
  EXPECT_EQ(out[31 * 256 + 100], (255 * 65536 + 31 * ((100 * 65536 - 255 * 65536) / 32)) >> 16);
}

TEST(PaletteHandleTest, FixedEndsAndNoCollapse) {
  Palette palette;
  for (int i = 0; i < 256; ++i) SetEntry(palette, i, 10, 20, 30);
  PaletteHandle* handle = palette.Handle();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->version, 0x300);
  EXPECT_EQ(handle->entryCount, 256);
  // The OR is 0 only when all three channels are 0, so the first entry is black whatever the
  // palette holds.
  EXPECT_EQ(handle->entries[0].red | handle->entries[0].green | handle->entries[0].blue, 0);
  EXPECT_EQ(handle->entries[0].flags, 0);
  // The AND is 255 only when all three channels are 255, so the last entry is forced to white.
  EXPECT_EQ(handle->entries[255].red & handle->entries[255].green & handle->entries[255].blue, 255);
  EXPECT_EQ(handle->entries[255].flags, 0);
  for (int i = 1; i < 255; ++i) {
    ASSERT_EQ(handle->entries[i].red, 10);
    ASSERT_EQ(handle->entries[i].green, 20);
    ASSERT_EQ(handle->entries[i].blue, 30);
    ASSERT_EQ(handle->entries[i].flags, PaletteHandle::kNoCollapse);
  }
  // Later calls give the same palette even when the colours have changed.
  SetEntry(palette, 3, 1, 1, 1);
  EXPECT_EQ(palette.Handle(), handle);
  EXPECT_EQ(handle->entries[3].red, 10);
}

TEST(PaletteHandleTest, CreateRefusesBadCounts) {
  PaletteHandleEntry entries[256] = {};
  EXPECT_EQ(CreatePaletteHandle(PaletteHandle::kVersion, 0, entries), nullptr);
  EXPECT_EQ(CreatePaletteHandle(PaletteHandle::kVersion, 257, entries), nullptr);
  EXPECT_EQ(CreatePaletteHandle(PaletteHandle::kVersion, 16, nullptr), nullptr);
  PaletteHandle* small = CreatePaletteHandle(PaletteHandle::kVersion, 16, entries);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->entryCount, 16);
  // The caller deletes a handle it created directly; deleting null is accepted.
  DeletePaletteHandle(small);
  DeletePaletteHandle(nullptr);
}

TEST(PaletteFile, LoadsRawBytes) {
  const std::string path = TempDir() + "/game.pal";
  WriteFile(path, PythonBytes("bytes((i * 5 + k) & 255 for i in range(256) for k in range(3))"));
  Palette palette;
  ASSERT_EQ(palette.Load(path.c_str()), 1);
  for (int i = 0; i < 256; ++i) {
    // Byte k of entry i is i * 5 + k, cut to eight bits. Entry 60 gives blue 44, green 45 and red
    // 46.
    ASSERT_EQ(palette.ColourAt(i), Rgb((i * 5 + 2) & 255, (i * 5 + 1) & 255, (i * 5) & 255));
  }
}

TEST(PaletteFile, ShortOrMissingFilesFail) {
  // 767 is one byte short of a full palette, so a partial last entry must fail as well.
  for (size_t length : {size_t(0), size_t(1), size_t(767)}) {
    SCOPED_TRACE(length);
    const std::string path = TempDir() + "/short.pal";
    WriteFile(path, std::string(length, '\x11'));
    Palette palette;
    EXPECT_EQ(palette.Load(path.c_str()), 0);
  }
  Palette palette;
  EXPECT_EQ(palette.Load((TempDir() + "/missing.pal").c_str()), 0);
  EXPECT_EQ(palette.Load(nullptr), 0);
}

TEST(PaletteFile, WriteAndReadBack) {
  Palette palette;
  FillVaried(palette);
  const std::string path = TempDir() + "/written.pal";
  {
    FileIO out(path.c_str());
    ASSERT_EQ(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
    ASSERT_EQ(palette.Write(out), 1);
    // Closing first makes sure the bytes have reached the file before its size is taken.
    out.Close();
  }
  // Opening at the end makes tellg return the file size: 768 bytes means colours only, with no
  // header.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  EXPECT_EQ(in.tellg(), 768);
  Palette back;
  ASSERT_EQ(back.Load(path.c_str()), 1);
  EXPECT_EQ(std::memcmp(back.colours, palette.colours, 768), 0);
  // A stream opened for writing cannot be read from.
  FileIO wrong(path.c_str());
  ASSERT_EQ(wrong.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  EXPECT_EQ(back.Read(wrong), 0);
}

}  // namespace
