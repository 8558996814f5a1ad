// Tests of the lit-surface pool: given-back images serve later surfaces of their size class,
// the byte limit holds, and images that could not be handed out as new ones are freed.
#include <gtest/gtest.h>

#include <cstring>

#include "core/image.h"
#include "core/palette.h"
#include "scene/lit_surface_pool.h"
#include "tests/support/largest_allocation.h"

namespace {

// A block of width x height 5-6-5 pixels as the pool counts it (header, masks, rows).
int64_t Block565(int32_t width, int32_t height) {
  return Image::BlockBytesFor(width, height, IPF_565_RGB);
}

TEST(LitSurfacePool, AGivenBackImageServesAnotherSizeOfItsClass) {
  LitSurfacePool pool(int64_t{1} << 20);
  Image* image = pool.Take(100, 30, IPF_565_RGB, nullptr);
  ASSERT_NE(image, nullptr);
  EXPECT_GE(image->totalBytes, Block565(100, 30));
  std::memset(image->firstRow, 0xA5, static_cast<size_t>(image->imageBytes));
  pool.Give(image);
  EXPECT_EQ(pool.HeldCount(), 1);

  // 97 x 30 lies in the same class (both a little under 6 KB): the same image, reshaped, and
  // the two bytes that round each 194-byte row up to 196 are zero again.
  const size_t before = allocationCount;
  Image* again = pool.Take(97, 30, IPF_565_RGB, nullptr);
  EXPECT_EQ(allocationCount - before, 0u);
  ASSERT_EQ(again, image);
  EXPECT_EQ(pool.HeldCount(), 0);
  EXPECT_EQ(again->width, 97);
  EXPECT_EQ(again->height, 30);
  EXPECT_EQ(again->stride, 196);
  EXPECT_EQ(again->imageBytes, 196 * 30);
  EXPECT_EQ(again->bitmapHeader->width, 97);
  EXPECT_EQ(again->bitmapHeader->height, -30);
  EXPECT_EQ(again->bitmapHeader->imageSize, 196u * 30u);
  for (int32_t y = 0; y < 30; ++y) {
    EXPECT_EQ(again->firstRow[y * 196 + 194], 0);
    EXPECT_EQ(again->firstRow[y * 196 + 195], 0);
  }

  // Another class, another type or a palette where there was none: a new image each.
  pool.Give(again);
  Image* larger = pool.Take(100, 60, IPF_565_RGB, nullptr);
  Image* other = pool.Take(97, 30, IPF_1555_ARGB, nullptr);
  Image* indexed = pool.Take(194, 30, IPF_8_I, defaultPalette);
  for (Image* made : {larger, other, indexed}) {
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, image);
  }
  EXPECT_EQ(pool.HeldCount(), 1);
  ASSERT_NE(indexed->palette, nullptr);
  EXPECT_NE(indexed->palette, defaultPalette);
  EXPECT_EQ(indexed->ownsPalette, 1);

  // An 8-bit image comes back with the colours of the palette it is taken for.
  pool.Give(indexed);
  Palette grey;
  for (int32_t i = 0; i < Palette::kColourBytes; ++i) grey.colours[i] = static_cast<uint8_t>(i / 3);
  Image* regrey = pool.Take(190, 30, IPF_8_I, &grey);
  ASSERT_EQ(regrey, indexed);
  EXPECT_EQ(std::memcmp(regrey->palette->colours, grey.colours, Palette::kColourBytes), 0);
  delete regrey;
  delete larger;
  delete other;
}

TEST(LitSurfacePool, HoldsNoMoreThanItsByteLimit) {
  // Room for about two of the four blocks given back: the oldest go.
  const int32_t heights[] = {10, 20, 40, 80};
  const int64_t limit = Block565(64, 40) + Block565(64, 80) + Block565(64, 80) / 4;
  LitSurfacePool pool(limit);
  for (const int32_t h : heights) pool.Give(pool.Take(64, h, IPF_565_RGB, nullptr));
  EXPECT_LE(pool.HeldBytes(), limit);
  EXPECT_EQ(pool.HeldCount(), 2);
  size_t before = allocationCount;
  delete pool.Take(64, 80, IPF_565_RGB, nullptr);
  delete pool.Take(64, 40, IPF_565_RGB, nullptr);
  EXPECT_EQ(allocationCount - before, 0u);
  EXPECT_EQ(pool.HeldCount(), 0);
  before = allocationCount;
  delete pool.Take(64, 10, IPF_565_RGB, nullptr);
  EXPECT_GT(allocationCount - before, 0u);

  // A block larger than the whole limit is freed at once.
  pool.Give(pool.Take(64, 400, IPF_565_RGB, nullptr));
  EXPECT_EQ(pool.HeldCount(), 0);
  EXPECT_EQ(pool.HeldBytes(), 0);
}

TEST(LitSurfacePool, FreesWhatItCouldNotHandOutAsNew) {
  enum Damage { kView, kNamed, kBorrowedPalette, kInverseTable, kColourTable };
  static uint8_t memory[64 * 8];
  for (int damage = kView; damage <= kColourTable; ++damage) {
    SCOPED_TRACE(damage);
    LitSurfacePool pool(int64_t{1} << 20);
    Image* image = damage == kView ? new Image() : pool.Take(64, 8, IPF_8_I, defaultPalette);
    ASSERT_NE(image, nullptr);
    switch (damage) {
      case kView: image->Attach(64, 8, IPF_8_I, memory, 64, defaultPalette); break;
      case kNamed: image->name.Assign("lit.image"); break;
      case kBorrowedPalette: image->SetPalette(defaultPalette, 0); break;
      case kInverseTable: ASSERT_EQ(image->palette->BuildInverseTable(), 1); break;
      case kColourTable: image->SetColourTable(Image::kColourTableColours); break;
    }
    pool.Give(image);
    EXPECT_EQ(pool.HeldCount(), 0);
  }
  // Empty image objects are held and handed out again.
  LitSurfacePool pool(0);
  Image* empty = pool.TakeEmpty();
  pool.Give(empty);
  EXPECT_EQ(pool.HeldCount(), 1);
  EXPECT_EQ(pool.TakeEmpty(), empty);
  delete empty;
}

}  // namespace
