// Tests of Image::StretchBlit: column and row stepping, clipping on each edge, the stretcher per pair of types.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/image.h"
#include "core/palette.h"
#include "tests/support/lcg.h"

namespace {

// A 32-bit image whose pixel (x, y) holds 0xFF000000 | y << 12 | x, so a copied value tells
// where it came from.
void FillCoordinates(Image& image) {
  // Column and row each get 12 bits, so the scheme holds for images up to 4096 on a side. Pixel
  // (3, 2) becomes 0xFF002003.
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x)
      image.PutPixel(x, y, 0xFF000000u | uint32_t(y) << 12 | uint32_t(x));
}

// Takes four bytes as they lie in memory, so it suits 32-bit images only; the 8-bit tests
// dereference PixelAddress directly. memcpy avoids the alignment and aliasing rules a pointer cast
// would have to meet.
uint32_t At(Image& image, int32_t x, int32_t y) {
  uint32_t v;
  std::memcpy(&v, image.PixelAddress(x, y), 4);
  return v;
}

// The top byte is 0x12 where FillCoordinates writes 0xFF, so this value cannot be mistaken for a
// copied pixel.
constexpr uint32_t kUntouched = 0x12345678;

// columns[i] is the source column expected at destination pixel i, so the list needs dw entries.
// The values follow i * sw / dw rounded down: for 5 onto 3, pixel 2 takes 10 / 3 = 3.
struct ColumnCase {
  int32_t sw, dw;
  std::vector<int32_t> columns;
};

class StretchColumns : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(StretchColumns, EachDestinationPixelTakesItsSourceColumn) {
  const ColumnCase& c = GetParam();
  Image source(c.sw, 1, IPF_8888_ARGB, nullptr);
  Image out(c.dw, 1, IPF_8888_ARGB, nullptr);
  FillCoordinates(source);
  ASSERT_EQ(out.StretchBlit(0, 0, c.dw, 1, &source, 0, 0, c.sw, 1), Image::kBlitDone);
  for (int32_t i = 0; i < c.dw; ++i) EXPECT_EQ(At(out, i, 0) & 0xFFF, uint32_t(c.columns[i])) << i;
  // Rows step the same way.
  Image tall(1, c.sw, IPF_8888_ARGB, nullptr);
  // The same sizes turned through a right angle, so one expected list serves both axes. The row
  // sits in bits 12 to 23, hence the shift before the mask.
  Image rows(1, c.dw, IPF_8888_ARGB, nullptr);
  FillCoordinates(tall);
  ASSERT_EQ(rows.StretchBlit(0, 0, 1, c.dw, &tall, 0, 0, 1, c.sw), Image::kBlitDone);
  for (int32_t i = 0; i < c.dw; ++i) EXPECT_EQ(At(rows, 0, i) >> 12 & 0xFFF, uint32_t(c.columns[i])) << i;
}

INSTANTIATE_TEST_SUITE_P(Lists, StretchColumns,
                         ::testing::Values(ColumnCase{2, 4, {0, 0, 1, 1}}, ColumnCase{3, 4, {0, 0, 1, 2}},
                                           ColumnCase{5, 3, {0, 1, 3}}, ColumnCase{4, 2, {0, 2}},
                                           ColumnCase{4, 4, {0, 1, 2, 3}}));

TEST(StretchBlitTest, LeadingDestinationClipMovesTheSourceInStep) {
  Image source(200, 1, IPF_8888_ARGB, nullptr);
  Image out(300, 1, IPF_8888_ARGB, nullptr);
  FillCoordinates(source);
  // Fifty of the 200 destination columns lie left of the image. At two destination pixels per
  // source pixel that skips 25 source columns, moving sx from 10 to 35.
  ASSERT_EQ(out.StretchBlit(-50, 0, 200, 1, &source, 10, 0, 100, 1), Image::kBlitDone);
  // sw 75 onto dw 150 from column 35.
  EXPECT_EQ(At(out, 0, 0) & 0xFFF, 35u);
  EXPECT_EQ(At(out, 1, 0) & 0xFFF, 35u);
  EXPECT_EQ(At(out, 2, 0) & 0xFFF, 36u);
  // 149 * 75 / 150 rounds down to 74, and 35 + 74 = 109, the last column of the requested source
  // span.
  EXPECT_EQ(At(out, 149, 0) & 0xFFF, 109u);
}

TEST(StretchBlitTest, WhollyOutsideRectanglesReturnOneAndLeaveTheImage) {
  Image source(4, 4, IPF_565_RGB, nullptr);
  Image out(8, 8, IPF_8888_ARGB, nullptr);
  out.Clear(kUntouched);
  EXPECT_EQ(out.StretchBlit(-4, 0, 4, 4, &source, 0, 0, 4, 4), Image::kBlitNothing);
  EXPECT_EQ(out.StretchBlit(8, 0, 4, 4, &source, 0, 0, 4, 4), Image::kBlitNothing);
  EXPECT_EQ(out.StretchBlit(0, 8, 4, 4, &source, 0, 0, 4, 4), Image::kBlitNothing);
  EXPECT_EQ(out.StretchBlit(0, -4, 4, 4, &source, 0, 0, 4, 4), Image::kBlitNothing);
  // Whatever the types: an alpha source has no stretcher, but nothing is left to draw first.
  Image alpha(4, 4, IPF_8_A, nullptr);
  EXPECT_EQ(out.StretchBlit(0, 9, 4, 4, &alpha, 0, 0, 4, 4), Image::kBlitNothing);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(At(out, x, y), kUntouched);
}

TEST(StretchBlitTest, DestinationMinusWidthPlusOneDrawsTheLastColumnOnly) {
  Image source(4, 1, IPF_8888_ARGB, nullptr);
  Image out(4, 1, IPF_8888_ARGB, nullptr);
  FillCoordinates(source);
  out.Clear(kUntouched);
  // Three of the four columns are cut, which leaves dw and sw at 1 and sx at 3.
  ASSERT_EQ(out.StretchBlit(-3, 0, 4, 1, &source, 0, 0, 4, 1), Image::kBlitDone);
  EXPECT_EQ(At(out, 0, 0) & 0xFFF, 3u);
  EXPECT_EQ(At(out, 1, 0), kUntouched);
}

TEST(StretchBlitTest, ASourceColumnCutToNothingAtTheImageEdgeIsOutside) {
  // W 6, SW 3: the destination clip leaves sw 0 at sx 3, one past the source's last column.
  Image source(3, 1, IPF_8888_ARGB, nullptr);
  Image out(6, 1, IPF_8888_ARGB, nullptr);
  FillCoordinates(source);
  out.Clear(kUntouched);
  // dw 4 is cut to 3, and 1 * 3 / 4 gives sw 0. With sx equal to the source width there is no
  // column to repeat, so the result is kBlitNothing and not a read past the row.
  EXPECT_EQ(out.StretchBlit(3, 0, 4, 1, &source, 3, 0, 1, 1), Image::kBlitNothing);
  for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(At(out, x, 0), kUntouched);
}

TEST(StretchBlitTest, ASourceSizeCutToNothingInsideRepeatsItsOneColumn) {
  Image source(4, 1, IPF_8888_ARGB, nullptr);
  Image out(6, 1, IPF_8888_ARGB, nullptr);
  FillCoordinates(source);
  // dx 3, dw 4 cut to 3: sw 1 x 3 / 4 = 0, so every pixel takes column 2.
  ASSERT_EQ(out.StretchBlit(3, 0, 4, 1, &source, 2, 0, 1, 1), Image::kBlitDone);
  // Here sx 2 is still inside the source, so a zero sw means a step of nothing and does not end
  // the blit.
  for (int32_t x = 3; x < 6; ++x) EXPECT_EQ(At(out, x, 0) & 0xFFF, 2u);
}

TEST(StretchBlitTest, AClippedDestinationWidthOfZeroDrawsNothing) {
  // The source's trailing clip shrinks dw 1 x (SW - sx) / sw to 0.
  Image source(4, 1, IPF_8888_ARGB, nullptr);
  Image out(4, 1, IPF_8888_ARGB, nullptr);
  out.Clear(kUntouched);
  // sw 4 from column 3 is cut to 1, and dw becomes 1 * 1 / 4 = 0. The result is still kBlitDone,
  // so that value does not prove that a pixel was written.
  EXPECT_EQ(out.StretchBlit(0, 0, 1, 1, &source, 3, 0, 4, 1), Image::kBlitDone);
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(At(out, x, 0), kUntouched);
}

TEST(StretchBlitTest, EachVerticalEdgeIsClippedOnItsOwn) {
  Image source(1, 8, IPF_8888_ARGB, nullptr);
  FillCoordinates(source);
  // Hanging over the bottom only.
  Image out(1, 4, IPF_8888_ARGB, nullptr);
  ASSERT_EQ(out.StretchBlit(0, 2, 1, 8, &source, 0, 0, 1, 8), Image::kBlitDone);
  EXPECT_EQ(At(out, 0, 2) >> 12 & 0xFFF, 0u);
  EXPECT_EQ(At(out, 0, 3) >> 12 & 0xFFF, 1u);
  // Hanging over the top only.
  Image top(1, 4, IPF_8888_ARGB, nullptr);
  // Cutting the top has to advance sy by 2; without that, rows 0 and 1 would appear instead of 2
  // and 3.
  ASSERT_EQ(top.StretchBlit(0, -2, 1, 4, &source, 0, 0, 1, 4), Image::kBlitDone);
  EXPECT_EQ(At(top, 0, 0) >> 12 & 0xFFF, 2u);
  EXPECT_EQ(At(top, 0, 1) >> 12 & 0xFFF, 3u);
  // The source's rows past its bottom are cut too.
  Image below(1, 8, IPF_8888_ARGB, nullptr);
  below.Clear(kUntouched);
  // The source has only rows 6 and 7 left, so the destination shrinks from 8 rows to 2 to keep its
  // scale.
  ASSERT_EQ(below.StretchBlit(0, 0, 1, 8, &source, 0, 6, 1, 8), Image::kBlitDone);
  EXPECT_EQ(At(below, 0, 1) >> 12 & 0xFFF, 7u);
  EXPECT_EQ(At(below, 0, 2), kUntouched);
}

TEST(StretchBlitTest, ColourIntoPaletteSearchesTheDestinationPalette) {
  Palette palette;
  uint8_t colours[Palette::kColourBytes] = {};
  colours[3 * 7 + 2] = 0xF8;  // entry 7 pure red (blue, green, red)
  colours[3 * 9 + 1] = 0xFC;  // entry 9 pure green
  palette.SetColours(colours, 0, Palette::kColourCount);
  Image source(2, 1, IPF_565_RGB, nullptr);
  // 0xF800 is red at its full 31, which shifted up to eight bits is 0xF8; 0x07E0 is green at 63,
  // or 0xFC. Entries 7 and 9 hold just these values and the rest of the palette is black.
  source.PutPixel(0, 0, 0xF800);
  source.PutPixel(1, 0, 0x07E0);
  Image out(2, 1, IPF_8_I, &palette);
  ASSERT_EQ(out.StretchBlit(0, 0, 2, 1, &source, 0, 0, 2, 1), Image::kBlitDone);
  EXPECT_EQ(*out.PixelAddress(0, 0), 7);
  EXPECT_EQ(*out.PixelAddress(1, 0), 9);
}

TEST(StretchBlitTest, IndicesCopyUnchangedBetweenPalettes) {
  Palette a, b;
  uint8_t colours[Palette::kColourBytes];
  for (int32_t i = 0; i < Palette::kColourBytes; ++i) colours[i] = static_cast<uint8_t>(i * 7);
  b.SetColours(colours, 0, Palette::kColourCount);
  Image source(3, 1, IPF_8_I, &a);
  Image out(3, 1, IPF_8_I, &b);
  for (int32_t x = 0; x < 3; ++x) source.PutPixel(x, 0, 100 + x);
  ASSERT_EQ(out.StretchBlit(0, 0, 3, 1, &source, 0, 0, 3, 1), Image::kBlitDone);
  for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(*out.PixelAddress(x, 0), 100 + x);
}

TEST(StretchBlitTest, AnAlphaSourceIntoSixteenBitsHasNoStretcher) {
  Image source(2, 2, IPF_8_A, nullptr);
  Image out(2, 2, IPF_565_RGB, nullptr);
  // This rectangle overlaps the image, so the choice of a stretcher is reached and its absence is
  // reported, unlike for the alpha source lying wholly outside.
  EXPECT_EQ(out.StretchBlit(0, 0, 2, 2, &source, 0, 0, 2, 2), Image::kBlitNoConverter);
}

TEST(StretchBlitTest, IndexedSourceIntoColourGoesThroughItsPaletteOrTheGreyRamp) {
  Image source(1, 1, IPF_8_I, nullptr);
  source.PutPixel(0, 0, 200);
  Image out(1, 1, IPF_8888_ARGB, nullptr);
  // The source has no palette, so index 200 becomes grey 200, which is 0xC8 in the three colour
  // bytes.
  ASSERT_EQ(out.StretchBlit(0, 0, 1, 1, &source, 0, 0, 1, 1), Image::kBlitDone);
  EXPECT_EQ(At(out, 0, 0), 0xFFC8C8C8u);
}

// Over many small random rectangles: nothing outside the clipped destination changes, and every
// written pixel came from inside the source (ASan watches the memory itself).
TEST(StretchBlitTest, NoReadOutsideTheSourceAndNoWriteOutsideTheDestination) {
  Lcg random(2024);
  for (int32_t round = 0; round < 4000; ++round) {
    const int32_t W = 1 + random.Below(9), H = 1 + random.Below(9);
    const int32_t SW = 1 + random.Below(9), SH = 1 + random.Below(9);
    Image source(SW, SH, IPF_8888_ARGB, nullptr);
    Image out(W, H, IPF_8888_ARGB, nullptr);
    FillCoordinates(source);
    out.Clear(kUntouched);
    // Subtracting 12 puts origins on both sides of the image edges, so clips of source and
    // destination combine on both axes.
    const int32_t dx = random.Below(24) - 12, dy = random.Below(24) - 12;
    const int32_t dw = 1 + random.Below(14), dh = 1 + random.Below(14);
    const int32_t sx = random.Below(24) - 12, sy = random.Below(24) - 12;
    const int32_t sw = 1 + random.Below(14), sh = 1 + random.Below(14);
    const int result = out.StretchBlit(dx, dy, dw, dh, &source, sx, sy, sw, sh);
    ASSERT_TRUE(result == Image::kBlitDone || result == Image::kBlitNothing);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const uint32_t v = At(out, x, y);
        // A pixel inside the rectangle may stay untouched too, because clipping the source can
        // shrink the destination.
        if (v == kUntouched) continue;
        ASSERT_EQ(result, Image::kBlitDone);
        ASSERT_TRUE(x >= dx && x < dx + dw && y >= dy && y < dy + dh)
            << "round " << round << " wrote (" << x << ", " << y << ")";
        const int32_t fromX = v & 0xFFF, fromY = v >> 12 & 0xFFF;
        ASSERT_TRUE(fromX < SW && fromY < SH) << "round " << round;
      }
  }
}

}  // namespace
