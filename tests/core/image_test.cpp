// Tests of Image and ImageList: formats and block layout, pixels, lines, fills, palettes and
// the ".image" file (golden bytes written by Python's struct).
#include "core/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/file_filter.h"
#include "core/file_io.h"
#include "core/palette.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "tests/support/python.h"
#include "tests/support/temp_files.h"

namespace {

// A palette whose 256 colours are all different.
void FillDistinct(Palette& palette) {
  // The red byte equals the index, so no two entries can match whatever blue and green hold. Entry
  // 10 becomes blue 245, green 70, red 10. Tests that search a palette by colour depend on this,
  // because a repeated colour could be found at the wrong index.
  for (int i = 0; i < 256; ++i) {
    palette.colours[3 * i] = static_cast<uint8_t>(255 - i);        // blue
    palette.colours[3 * i + 1] = static_cast<uint8_t>((i * 7) & 255);  // green
    palette.colours[3 * i + 2] = static_cast<uint8_t>(i);          // red
  }
}

// The points of an image that differ from 0, in a set.
std::set<std::pair<int, int>> LitPoints(Image& image) {
  // Only the first byte of a pixel is tested, so the callers pass 8-bit images. In a wider format
  // a pixel such as 0x1200 would count as unlit. Being a set, the result says nothing about
  // drawing order or pixels written twice.
  std::set<std::pair<int, int>> points;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (*image.PixelAddress(x, y) != 0) points.insert({x, y});
    }
  }
  return points;
}

// Builds the stored pixel from its bytes, lowest address first, so 33 22 11 in a 24-bit image
// gives 0x112233. Depth 15 still occupies two bytes and shares the 16-bit case. The casts come
// before the shifts so that a top byte of 0x80 or more is not shifted into the sign bit of an int.
uint32_t PixelValue(Image& image, int x, int y) {
  const uint8_t* p = image.PixelAddress(x, y);
  switch (image.bitsPerPixel) {
    case 8: return p[0];
    case 15:
    case 16: return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    case 24: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    default: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
}

TEST(ImageRegistry, NamesAndParents) {
  EXPECT_STREQ(Image::ClassRecord()->name, "Image");
  // Records are compared by address, which works because a class hands out the same record on each
  // call.
  EXPECT_EQ(Image::ClassRecord()->parent, Type::ClassRecord());
  EXPECT_STREQ(ImageList::ClassRecord()->name, "ImageList");
  EXPECT_EQ(ImageList::ClassRecord()->parent, List::ClassRecord());
  Image image;
  EXPECT_EQ(image.GetType(), Image::ClassRecord());
  // Create builds the object on the heap and the caller owns it. It is deleted through a Type
  // pointer, so the destructor has to be virtual.
  Type* made = Image::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), Image::ClassRecord());
  delete made;
}

TEST(ImageFormat, EmptyImage) {
  Image image;
  EXPECT_EQ(image.width, 0);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.palette, nullptr);
  EXPECT_EQ(image.colourTableMode, Image::kColourTableColours);
  // Without pixels the address is null, not an offset added to null, so a caller can test the
  // result before using it.
  EXPECT_EQ(image.PixelAddress(0, 0), nullptr);
  image.Clear(7);  // nothing to fill, nothing to crash on
  image.FillRect(0, 0, 5, 5, 7);
}

// The stride is the row's pixel bytes rounded up to a multiple of 4: five 16-bit pixels take 10
// bytes and get 12, while four 24-bit pixels take exactly 12 and stay there. Between header and
// pixels lie 256 four-byte entries for the 8-bit types, three 32-bit masks for 1555 and 565
// (compression 3), or nothing.
TEST(ImageFormat, StrideAndBlockLayout) {
  const struct {
    int32_t type, width, height, bits, stride, tableBytes, bitCount;
    uint32_t compression;
  } cases[] = {
      {IPF_8_I, 3, 2, 8, 4, 1024, 8, 0},          {IPF_8_A, 5, 1, 8, 8, 1024, 8, 0},
      {IPF_1555_ARGB, 3, 2, 15, 8, 12, 16, 3},    {IPF_565_RGB, 5, 2, 16, 12, 12, 16, 3},
      {IPF_888_RGB, 3, 2, 24, 12, 0, 24, 0},      {IPF_888_RGB, 4, 1, 24, 12, 0, 24, 0},
      {IPF_8888_ARGB, 3, 2, 32, 12, 0, 32, 0},    {IPF_4444_ARGB, 3, 2, 16, 8, 0, 16, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " width " << c.width);
    Image image;
    ASSERT_EQ(image.SetFormat(c.width, c.height, c.type, 1), 1);
    // The image keeps 15 for the 1555 type, although the bitmap header below says 16, so code that
    // derives a byte size from bitsPerPixel has to treat 15 as 16.
    EXPECT_EQ(image.bitsPerPixel, c.bits);
    EXPECT_EQ(image.stride, c.stride);
    EXPECT_EQ(image.imageBytes, c.stride * c.height);
    // Header, table and pixels share one allocation. For the 5 x 2 image of type 565 that is 40 +
    // 12 + 24 = 76 bytes.
    EXPECT_EQ(image.totalBytes, 40 + c.tableBytes + c.stride * c.height);
    EXPECT_EQ(image.ownsPixels, 1);
    ASSERT_NE(image.block, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(image.bitmapHeader), image.block);
    EXPECT_EQ(image.pixels, image.block + 40 + c.tableBytes);
    // Row 0 is the first in memory, which is why the header stores a negative height and
    // PixelAddress can add y times the stride.
    EXPECT_EQ(image.firstRow, image.pixels);
    const BitmapInfoHeader& h = *image.bitmapHeader;
    EXPECT_EQ(h.size, 40u);
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, -c.height);  // top-down
    EXPECT_EQ(h.planes, 1);
    EXPECT_EQ(h.bitCount, c.bitCount);
    EXPECT_EQ(h.compression, c.compression);
    EXPECT_EQ(h.imageSize, uint32_t(c.stride * c.height));
    // Joining the fields with OR checks both at once, since the result is 0 only when both are 0.
    EXPECT_EQ(h.xPixelsPerMetre | h.yPixelsPerMetre, 0);
    EXPECT_EQ(h.coloursUsed | h.coloursImportant, 0u);
    // Rows are stride bytes apart.
    EXPECT_EQ(image.PixelAddress(0, 1), image.firstRow + c.stride);
  }
}

// The masks follow the 40-byte header in the order red, green, blue. In 565 green has six bits,
// 0x07E0; in 1555 it has five, 0x03E0, and the top bit left for alpha appears in no mask.
TEST(ImageFormat, BitFieldMasks) {
  const struct { int32_t type; uint32_t masks[3]; } cases[] = {
      {IPF_1555_ARGB, {0x7C00, 0x03E0, 0x001F}}, {IPF_565_RGB, {0xF800, 0x07E0, 0x001F}}};
  for (const auto& c : cases) {
    Image image(2, 2, c.type, nullptr);
    uint32_t masks[3];
    std::memcpy(masks, image.block + 40, sizeof masks);
    EXPECT_EQ(masks[0], c.masks[0]);
    EXPECT_EQ(masks[1], c.masks[1]);
    EXPECT_EQ(masks[2], c.masks[2]);
  }
}

// SetFormat has to detect sizes whose byte count overflows. 65536 x 65536 x 4 is 2^34, whose low
// 32 bits are 0, so a plain 32-bit product would look tiny. The closest case is 23171 x 23170 x 4
// = 2147488280, just over the limit of 2147483647.
TEST(ImageFormat, RefusedFormatsLeaveNoPixels) {
  const struct { int32_t width, height, type; } cases[] = {
      {0, 4, IPF_8_I}, {4, 0, IPF_8_I}, {-3, 4, IPF_565_RGB}, {4, 4, IPF_None}, {4, 4, 8},
      {4, 4, -1},
      // Byte counts that do not fit in 32 bits are refused, not allocated short.
      {32767, 32767, IPF_8888_ARGB}, {65536, 65536, IPF_8888_ARGB}, {2147483647, 1, IPF_8888_ARGB},
      {2147483647, 2147483647, IPF_8_I}, {2147483647, 2147483647, IPF_8888_ARGB},
      {1, 2147483647, IPF_888_RGB}, {536870912, 1, IPF_8888_ARGB}, {23171, 23170, IPF_8888_ARGB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " type " << c.type);
    Image image;
    EXPECT_EQ(image.SetFormat(c.width, c.height, c.type, 1), 0);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.block, nullptr);
    // The requested type is stored even when the format is refused, so pixelType alone does not
    // show that an image is usable; pixels does.
    EXPECT_EQ(image.pixelType, c.type);
    // A negative size is how BlockBytesFor reports a refusal, for bad dimensions and unknown types
    // as well as for sizes that are too large.
    EXPECT_LT(Image::BlockBytesFor(c.width, c.height, c.type), 0);
  }
  // Just below 2^31 bytes is a valid format (not allocated here).
  EXPECT_EQ(Image::BlockBytesFor(23170, 23170, IPF_8888_ARGB), 23170 * 23170 * 4 + 40);
  // 536870901 x 4 + 40 is 2147483644, and one more pixel would reach 2^31 exactly. The header
  // therefore has to be part of the limit check, not just the pixels.
  EXPECT_EQ(Image::BlockBytesFor(536870901, 1, IPF_8888_ARGB), 2147483644);
}

TEST(ImageFormat, SetFormatWithoutAllocation) {
  Image image;
  // With 0 as the last argument SetFormat works out the sizes and stops there. Allocate later uses
  // those stored values, so it has to come second. Ten 16-bit pixels take 20 bytes, already a
  // multiple of 4.
  EXPECT_EQ(image.SetFormat(10, 3, IPF_565_RGB, 0), 1);
  EXPECT_EQ(image.stride, 20);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.Allocate(), 1);
  EXPECT_NE(image.pixels, nullptr);
}

// The palette is copied whether or not the pixel block can be had, so an image without pixels may
// still own a palette that it must free.
TEST(ImageFormat, FailedAllocationLeavesEmptyImageAndPaletteCopy) {
  Palette palette;
  FillDistinct(palette);
  imageAllocFails = true;
  Image image(16, 16, IPF_8_I, &palette);
  Image other;
  // The result is kept and checked later, so that the failure switch stays on for as short a time
  // as possible.
  const int allocated = other.SetFormat(4, 4, IPF_8888_ARGB, 1);
  // The switch is global. It goes off before the first check because ASSERT_NE below leaves the
  // function when it fails, and later tests would then find every image allocation failing.
  imageAllocFails = false;
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.block, nullptr);
  EXPECT_EQ(image.ownsPixels, 0);
  ASSERT_NE(image.palette, nullptr);
  EXPECT_NE(image.palette, &palette);
  EXPECT_EQ(image.ownsPalette, 1);
  EXPECT_EQ(allocated, 0);
  EXPECT_EQ(other.pixels, nullptr);
}

// An image with a real size copies the palette it is given; an image of size 0 x 0 refers to the
// caller's. The reference counts show which happened: the copy is held once and the original not
// at all, or the original once.
TEST(ImagePalette, ConstructorCopiesOrReferences) {
  Palette palette;
  FillDistinct(palette);
  {
    Image image(4, 4, IPF_8_I, &palette);
    ASSERT_NE(image.palette, nullptr);
    EXPECT_NE(image.palette, &palette);
    EXPECT_EQ(image.ownsPalette, 1);
    // 768 is 256 entries of three bytes.
    EXPECT_EQ(std::memcmp(image.palette->colours, palette.colours, 768), 0);
    EXPECT_EQ(image.palette->referenceCount, 1);
    EXPECT_EQ(palette.referenceCount, 0);
    EXPECT_EQ(image.colourTableMode, Image::kColourTableIndices);
  }
  {
    // The inner scope ends the image's life while the palette still exists, so the count can be
    // seen to fall back to 0 afterwards.
    Image image(0, 0, IPF_8_I, &palette);
    EXPECT_EQ(image.palette, &palette);
    EXPECT_EQ(image.ownsPalette, 0);
    EXPECT_EQ(palette.referenceCount, 1);
  }
  EXPECT_EQ(palette.referenceCount, 0);
}

TEST(ImagePalette, ColourTableModes) {
  Palette palette;
  FillDistinct(palette);
  Image image(4, 1, IPF_8_I, &palette);
  // The pointer is taken once and used through every mode change below, so SetColourTable has to
  // rewrite the table in place and must not move the block.
  const uint8_t* table = image.block + 40;
  // Mode 0: 16-bit indices 0..255.
  for (int i = 0; i < 256; ++i) {
    uint16_t index;
    // In this mode an entry is two bytes wide, so the indices fill just the first 512 of the
    // table's 1024 bytes. Entry 5 is at byte 10 here, but at byte 20 once the table holds colours.
    std::memcpy(&index, table + 2 * i, 2);
    ASSERT_EQ(index, i);
  }
  image.SetColourTable(Image::kColourTableColours);
  for (int i = 0; i < 256; ++i) {
    // Entries grow from three bytes in the palette to four in the table. Blue, green and red keep
    // their order and the fourth byte is 0.
    ASSERT_EQ(table[4 * i], palette.colours[3 * i]);
    ASSERT_EQ(table[4 * i + 1], palette.colours[3 * i + 1]);
    ASSERT_EQ(table[4 * i + 2], palette.colours[3 * i + 2]);
    ASSERT_EQ(table[4 * i + 3], 0);
  }
  // Other modes leave the table alone; mode 1 without a palette too.
  const std::string before(reinterpret_cast<const char*>(table), 1024);
  // An unknown mode is still stored in the image, though it writes nothing. The table holds
  // colours at this point, so a stray refill with indices would show in the comparison.
  image.SetColourTable(2);
  EXPECT_EQ(image.colourTableMode, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table), 1024), before);
  image.SetPalette(nullptr, 0);
  image.SetColourTable(Image::kColourTableColours);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(table), 1024), before);
}

TEST(ImagePalette, SetPaletteCountsAndOwns) {
  Palette* owned = new Palette();
  Palette shared;
  Image image;
  // Passing 1 hands the palette to the image, which deletes it when it lets go. The palette has to
  // come from new for that; shared lives on the stack and is passed with 0.
  image.SetPalette(owned, 1);
  EXPECT_EQ(owned->referenceCount, 1);
  // Dropping the old reference first would bring the count to 0 and destroy the very palette being
  // set, so the same pointer needs a case of its own.
  image.SetPalette(owned, 1);  // the same palette again keeps it
  EXPECT_EQ(owned->referenceCount, 1);
  image.SetPalette(&shared, 0);  // destroys the owned one (the sanitised build checks the leak)
  EXPECT_EQ(image.palette, &shared);
  EXPECT_EQ(shared.referenceCount, 1);
  // Release lets go of the palette as well as the pixels. For a palette that is not owned this
  // lowers the count and leaves the object alive.
  image.Release();
  EXPECT_EQ(shared.referenceCount, 0);
  EXPECT_EQ(image.palette, nullptr);
}

TEST(ImagePalette, UsePaletteRemapsIndices) {
  Palette forward;
  FillDistinct(forward);
  Palette reverse;
  // Entry i of the second palette is entry 255 - i of the first, so index 3 must become 252 to
  // keep its colour. The colours are all different, so an exact match exists at one place only.
  for (int i = 0; i < 256; ++i) std::memcpy(reverse.colours + 3 * i, forward.colours + 3 * (255 - i), 3);
  Image image(256, 2, IPF_8_I, &forward);
  for (int x = 0; x < 256; ++x) {
    // Two rows of all 256 values check that the remapping covers the whole index range and does
    // not stop after the first row.
    image.PutPixel(x, 0, x);
    image.PutPixel(x, 1, x);
  }
  image.UsePalette(&reverse);
  for (int x = 0; x < 256; ++x) {
    ASSERT_EQ(*image.PixelAddress(x, 0), 255 - x);
    ASSERT_EQ(*image.PixelAddress(x, 1), 255 - x);
  }
  EXPECT_EQ(image.palette, &reverse);
  EXPECT_EQ(image.ownsPalette, 0);
  EXPECT_EQ(reverse.referenceCount, 1);
  // The table is refilled by the current mode: with mode 1 it now holds the reverse colours.
  image.colourTableMode = Image::kColourTableColours;
  // Going back to the first palette undoes the mapping: pixel 7 had become 248 and returns to 7.
  image.UsePalette(&forward);
  EXPECT_EQ(*image.PixelAddress(7, 0), 7);
  // Byte 2 of table entry 9 is its red, 9 in this palette but 246 in the other, so a table that
  // was not refilled would be noticed.
  EXPECT_EQ(image.block[40 + 4 * 9 + 2], forward.colours[3 * 9 + 2]);
  EXPECT_EQ(reverse.referenceCount, 0);
  // Null detaches without remapping.
  image.UsePalette(nullptr);
  EXPECT_EQ(image.palette, nullptr);
  EXPECT_EQ(*image.PixelAddress(7, 0), 7);
  // Other pixel widths only replace the palette.
  Image wide(2, 2, IPF_565_RGB, nullptr);
  // A 16-bit pixel holds a colour and not an index, so changing the palette must leave its value
  // as it is.
  wide.PutPixel(1, 1, 0x1234);
  wide.UsePalette(&reverse);
  EXPECT_EQ(wide.palette, &reverse);
  EXPECT_EQ(PixelValue(wide, 1, 1), 0x1234u);
}

TEST(ImageView, AttachAndRelease) {
  Palette palette;
  // The buffer has ten pixels per row and the view uses seven of them, which keeps the stride
  // apart from the width.
  std::vector<uint16_t> memory(10 * 3, 0);
  Image image(4, 4, IPF_8888_ARGB, nullptr);
  // The fifth argument counts pixels, not bytes: 10 pixels of two bytes give the stride of 20. The
  // image already has a block of its own here, and Attach has to free it before it points at
  // foreign memory.
  image.Attach(7, 3, IPF_565_RGB, memory.data(), 10, &palette);
  EXPECT_EQ(image.width, 7);
  EXPECT_EQ(image.height, 3);
  EXPECT_EQ(image.stride, 20);
  EXPECT_EQ(image.pixels, reinterpret_cast<uint8_t*>(memory.data()));
  // A view has pixels but no bitmap block in front of them, so code that uses the header or the
  // colour table must first check that there is one.
  EXPECT_EQ(image.bitmapHeader, nullptr);
  EXPECT_EQ(image.ownsPixels, 0);
  EXPECT_EQ(image.palette, &palette);
  EXPECT_EQ(image.ownsPalette, 0);
  EXPECT_EQ(image.colourTableMode, 0);
  EXPECT_EQ(palette.referenceCount, 1);
  image.PutPixel(6, 2, 0xBEEF);
  EXPECT_EQ(memory[2 * 10 + 6], 0xBEEF);
  image.Clear(0x1111);  // whole rows of the view, fill included
  // Element 9 lies beyond the view's width of 7. Clear works on whole strides, so it also writes
  // to the columns of the buffer that the view does not show.
  EXPECT_EQ(memory[9], 0x1111);
  image.Release();
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(palette.referenceCount, 0);
  EXPECT_EQ(memory[2 * 10 + 6], 0x1111);  // not freed, not touched
}

TEST(ImageView, TakeFromMovesEverything) {
  Palette palette;
  Image source(3, 2, IPF_8_I, &palette);
  source.PutPixel(2, 1, 9);
  // Both pointers are noted before the move, because afterwards the source holds null and there
  // would be nothing to compare with.
  Palette* ownedPalette = source.palette;
  uint8_t* block = source.block;
  Image target(5, 5, IPF_8888_ARGB, nullptr);
  // The target already owns a 5 x 5 image, which has to be freed before the source's block is
  // taken over.
  target.TakeFrom(source);
  EXPECT_EQ(target.width, 3);
  EXPECT_EQ(target.height, 2);
  EXPECT_EQ(target.stride, 4);
  EXPECT_EQ(target.pixelType, IPF_8_I);
  EXPECT_EQ(target.block, block);
  EXPECT_EQ(target.palette, ownedPalette);
  EXPECT_EQ(target.ownsPalette, 1);
  EXPECT_EQ(target.ownsPixels, 1);
  // The reference moves with the pointer. Counting it again would give 2 and keep the palette from
  // reaching 0 later.
  EXPECT_EQ(ownedPalette->referenceCount, 1);
  EXPECT_EQ(*target.PixelAddress(2, 1), 9);
  EXPECT_EQ(source.width | source.height | source.stride | source.imageBytes, 0);
  EXPECT_EQ(source.pixels, nullptr);
  EXPECT_EQ(source.block, nullptr);
  EXPECT_EQ(source.palette, nullptr);
  // With both ownership flags at 0 the source's destructor frees nothing, so block and palette are
  // freed once, by the target.
  EXPECT_EQ(source.ownsPixels | source.ownsPalette | source.colourTableMode, 0);
}

// Channels are cut down by dropping low bits, without rounding. For 0xFF081018 in 565: red 0x08 >>
// 3 = 1, green 0x10 >> 2 = 4, blue 0x18 >> 3 = 3. In 1555 the pixel's top bit is the top bit of
// alpha, so 0x80 sets it and 0x7F does not. An 8-bit indexed image without a palette has nothing
// to search and takes the alpha byte.
TEST(ImagePixels, ColourToPixelForEveryType) {
  Palette palette;
  palette.colours[3 * 4 + 2] = 255;  // entry 4 is pure red
  const struct { int32_t type; bool withPalette; uint32_t colour, pixel; } cases[] = {
      {IPF_8_I, true, 0xFFFF0000, 4},           {IPF_8_I, false, 0x7BFF0000, 0x7B},
      {IPF_8_A, false, 0x40123456, 0x40},
      {IPF_1555_ARGB, false, 0xFFFF0000, 0xFC00}, {IPF_1555_ARGB, false, 0x7FFF0000, 0x7C00},
      {IPF_1555_ARGB, false, 0x80081018, 0x8000 | 1 << 10 | 2 << 5 | 3},
      {IPF_565_RGB, false, 0xFFFF0000, 0xF800},   {IPF_565_RGB, false, 0x00FFFFFF, 0xFFFF},
      {IPF_565_RGB, false, 0xFF081018, 1 << 11 | 4 << 5 | 3},
      {IPF_888_RGB, false, 0xFFFF0000, 0xFF0000}, {IPF_888_RGB, false, 0x12345678, 0x345678},
      {IPF_8888_ARGB, false, 0x12345678, 0x12345678},
      // 4-4-4-4 from the top nibble of each channel.
      {IPF_4444_ARGB, false, 0xFFFF0000, 0xFF00}, {IPF_4444_ARGB, false, 0x12345678, 0x1357},
      {IPF_4444_ARGB, false, 0x8F00FF0F, 0x80F0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " colour " << std::hex << c.colour);
    Image image(1, 1, c.type, c.withPalette ? &palette : nullptr);
    EXPECT_EQ(image.ColourToPixel(c.colour), c.pixel);
  }
}

TEST(ImagePixels, PutPixelStoresWholeValue) {
  const struct { int32_t type; uint32_t value; std::vector<uint8_t> bytes; } cases[] = {
      {IPF_8_I, 0x123456AB, {0xAB}},
      {IPF_565_RGB, 0x1234F801, {0x01, 0xF8}},
      {IPF_888_RGB, 0xFF112233, {0x33, 0x22, 0x11}},
      // The whole 0xAARRGGBB word: blue, green, red, alpha.
      {IPF_8888_ARGB, 0x80112233, {0x33, 0x22, 0x11, 0x80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    Image image(3, 2, c.type, nullptr);
    // The value is a raw pixel and is not converted as a colour: the low bytes that fit are stored
    // and the rest is dropped, so 0x1234F801 in a 16-bit image leaves 01 F8.
    image.PutPixel(1, 1, c.value);
    const uint8_t* p = image.PixelAddress(1, 1);
    EXPECT_EQ(std::vector<uint8_t>(p, p + c.bytes.size()), c.bytes);
    // The neighbours stay untouched.
    EXPECT_EQ(PixelValue(image, 0, 1), 0u);
    // This neighbour matters most for 24 bits. Writing 0xFF112233 as a four-byte word would put
    // the 0xFF into the first byte of the pixel to the right.
    EXPECT_EQ(PixelValue(image, 2, 1), 0u);
  }
}

TEST(ImagePixels, PixelAddressByWidth) {
  const struct { int32_t type, bytesPerPixel; } cases[] = {
      {IPF_8_I, 1}, {IPF_1555_ARGB, 2}, {IPF_4444_ARGB, 2}, {IPF_888_RGB, 3}, {IPF_8888_ARGB, 4}};
  for (const auto& c : cases) {
    Image image(5, 3, c.type, nullptr);
    // A 24-bit row of five pixels has 15 bytes and a stride of 16, so pixel (3, 2) is at 2 x 16 +
    // 3 x 3 = 41. Using width times pixel size for the row step would give 39.
    EXPECT_EQ(image.PixelAddress(3, 2), image.firstRow + 2 * image.stride + 3 * c.bytesPerPixel);
  }
}

// Both end points are drawn. The slope alone does not give the pixels: (0, 0) to (3, 1) stays in
// row 0 until its last point, whereas (0, 0) to (6, 2), equally steep, moves to row 1 at x = 2. A
// change to the error term's start or to its comparison will show up in this table.
TEST(ImageLines, BresenhamPoints) {
  using Points = std::set<std::pair<int, int>>;
  const struct { int x0, y0, x1, y1; Points points; } cases[] = {
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}},
      // The direction matters: the error term rounds the other way.
      {3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 1}, {0, 0}}},
      {0, 0, 6, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}}},
      {0, 0, 1, 3, {{0, 0}, {0, 1}, {0, 2}, {1, 3}}},
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},  // equal lengths take the y-major path
      {2, 2, 2, 2, {{2, 2}}},
      {5, 3, 1, 3, {{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}}},
      // Partly outside: only the inside pixels.
      {-2, 0, 2, 0, {{0, 0}, {1, 0}, {2, 0}}},
      {5, 2, 9, 6, {{5, 2}, {6, 3}}},
      {-5, -5, -1, -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x0 << ", " << c.y0 << ") to (" << c.x1 << ", " << c.y1 << ")");
    // Columns run from 0 to 7 and rows from 0 to 3, so the line from (5, 2) to (9, 6) leaves
    // through the bottom at (7, 4), while its column is still valid.
    Image image(8, 4, IPF_8_I, nullptr);
    image.DrawLine(c.x0, c.y0, c.x1, c.y1, 1);
    EXPECT_EQ(LitPoints(image), c.points);
  }
}

TEST(ImageLines, LinesStoreTheFullValueInEveryWidth) {
  const struct { int32_t type; uint32_t value; } cases[] = {
      {IPF_8_I, 0xC5}, {IPF_565_RGB, 0xF81F}, {IPF_888_RGB, 0x00ABCDEF}, {IPF_8888_ARGB, 0xFF112233}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    Image image(4, 4, c.type, nullptr);
    image.DrawLine(0, 0, 3, 3, c.value);
    // The values fit their pixel widths, so what is read back must equal what was passed,
    // including the alpha byte of the 32-bit case.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(PixelValue(image, i, i), c.value);
    EXPECT_EQ(PixelValue(image, 1, 0), 0u);
  }
}

TEST(ImageFill, FillRectClipsAndFillsByWidth) {
  // The four bytes differ, so the stored value shows how many low bytes were kept: 0xD4 for 8
  // bits, 0xC3D4 for 16 and 0xB2C3D4 for 24.
  const uint32_t value = 0xA1B2C3D4;
  const struct { int32_t type; uint32_t stored; } cases[] = {
      {IPF_8_I, 0xD4}, {IPF_8_A, 0xD4}, {IPF_1555_ARGB, 0xC3D4}, {IPF_565_RGB, 0xC3D4},
      {IPF_888_RGB, 0xB2C3D4}, {IPF_8888_ARGB, value}, {IPF_4444_ARGB, 0xC3D4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    Image image(5, 3, c.type, nullptr);
    // The right and bottom edges are exclusive. After clipping, the rectangle runs from (0, 1) up
    // to but not including (2, 3), which is columns 0 and 1 of rows 1 and 2.
    image.FillRect(-5, 1, 2, 100, value);  // raised to column 0, lowered to the last row
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(PixelValue(image, x, y), (x < 2 && y >= 1) ? c.stored : 0u) << x << ", " << y;
      }
    }
    image.FillRect(3, 0, 100, 1, value);  // stops at the last column
    EXPECT_EQ(PixelValue(image, 4, 0), c.stored);
    EXPECT_EQ(PixelValue(image, 2, 0), 0u);
    // Fill bytes after the last pixel of a row stay as they were.
    const int used = (image.bitsPerPixel == 15 ? 16 : image.bitsPerPixel) / 8 * 5;
    for (int b = used; b < image.stride; ++b) EXPECT_EQ(image.firstRow[b], 0);
  }
}

// The cases are zero width, left and right exchanged, zero height, a start just past the last
// column and an end at column 0. Exchanged edges count as empty and are not swapped.
TEST(ImageFill, EmptyRectanglesChangeNothing) {
  const struct { int x0, y0, x1, y1; } cases[] = {{2, 1, 2, 3}, {3, 1, 1, 3}, {0, 2, 4, 2}, {5, 0, 9, 3}, {-4, -4, 0, 3}};
  for (const auto& c : cases) {
    Image image(5, 3, IPF_8_I, nullptr);
    image.FillRect(c.x0, c.y0, c.x1, c.y1, 1);
    EXPECT_TRUE(LitPoints(image).empty());
  }
}

// Clear differs from FillRect in the bytes after the last pixel: for 8, 16 and 32 bits it writes
// the whole stride. Three 8-bit pixels cleared with 0x1234 give four bytes of 0x34.
TEST(ImageFill, ClearPatterns) {
  const struct { int32_t type, width; uint32_t value; std::vector<uint8_t> row; } cases[] = {
      // Whole rows, fill bytes included.
      {IPF_8_I, 3, 0x1234, {0x34, 0x34, 0x34, 0x34}},
      {IPF_565_RGB, 3, 0x12345678, {0x78, 0x56, 0x78, 0x56, 0x78, 0x56, 0x78, 0x56}},
      {IPF_8888_ARGB, 2, 0x12345678, {0x78, 0x56, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12}},
      // 24 bits: pixel by pixel; the fill bytes stay.
      {IPF_888_RGB, 3, 0xFF112233, {0x33, 0x22, 0x11, 0x33, 0x22, 0x11, 0x33, 0x22, 0x11, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type);
    Image image(c.width, 2, c.type, nullptr);
    image.Clear(c.value);
    // The rows are compared over the full stride, so a wrong stride has to end the test before the
    // comparisons mean anything.
    ASSERT_EQ(size_t(image.stride), c.row.size());
    for (int y = 0; y < 2; ++y) {
      const uint8_t* row = image.firstRow + y * image.stride;
      EXPECT_EQ(std::vector<uint8_t>(row, row + image.stride), c.row);
    }
  }
}

// ".image" files.

class ImageFile : public testing::Test {
protected:
  std::string Path(const char* name) { return TempDir() + "/" + name; }
};

TEST_F(ImageFile, WritesTheDescribedWords) {
  Image image(5, 2, IPF_565_RGB, nullptr);
  for (int y = 0; y < 2; ++y) {
    // The formula gives every pixel its own value, (4, 1) being 0x1404, so exchanged rows, columns
    // or bytes would change the file.
    for (int x = 0; x < 5; ++x) image.PutPixel(x, y, 0x1000 * y + 0x101 * x);
  }
  const std::string path = Path("five_by_two.image");
  ASSERT_EQ(image.Save(path.c_str()), 1);
  // The file is seven 32-bit words followed by the rows as they lie in memory. Five 16-bit pixels
  // are 10 bytes, and the two zero bytes after them bring the row to its stride of 12.
  const std::string golden = CheckedPython(
      "out.write(struct.pack('<7i', 5, 2, 16, 4, 0, 12, 0))\n"
      "for y in range(2):\n"
      "    out.write(struct.pack('<5H', *[0x1000 * y + 0x101 * x for x in range(5)]) + b'\\0\\0')\n");
  // 28 header bytes and two rows of 12 make 52, which is 13 words. Checking the script's own
  // output first keeps a mistake there from looking like one in Save.
  ASSERT_EQ(golden.size(), 13u * 4u);
  EXPECT_EQ(ReadFile(path), golden);

  Image back;
  ASSERT_EQ(back.Load(path.c_str()), 1);
  EXPECT_EQ(back.width, 5);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.stride, 12);
  EXPECT_EQ(back.pixelType, IPF_565_RGB);
  EXPECT_EQ(PixelValue(back, 4, 1), 0x1404u);
  EXPECT_EQ(back.palette, nullptr);
}

TEST_F(ImageFile, ReadsPythonFileWithPalette) {
  // Bits per pixel and stride in the file are wrong on purpose: they are ignored.
  const std::string path = Path("camera.IMAGE");
  // The header claims 99 bits and a stride of 999. Load works both out again from type and width,
  // getting 8 and 4, and so finds the second row right after the fill byte 0xEE. The capital
  // extension must still select the native format.
  WriteFile(path, CheckedPython(
      "out.write(struct.pack('<7i', 3, 2, 99, 1, 1, 999, 1))\n"
      "out.write(bytes((i * 3 + k) & 255 for i in range(256) for k in range(3)))\n"
      "out.write(bytes([1, 2, 3, 0xEE, 4, 5, 6, 0xFF]))\n"));
  Image image;
  ASSERT_EQ(image.Load(path.c_str()), 1);
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
  EXPECT_EQ(image.bitsPerPixel, 8);
  EXPECT_EQ(image.stride, 4);
  EXPECT_EQ(image.colourTableMode, 1);
  ASSERT_NE(image.palette, nullptr);
  EXPECT_EQ(image.ownsPalette, 1);
  EXPECT_EQ(image.palette->colours[3 * 10 + 2], 32);  // entry 10's red byte
  EXPECT_EQ(*image.PixelAddress(2, 0), 3);
  EXPECT_EQ(*image.PixelAddress(0, 1), 4);
  // Mode 1: the bitmap table holds the palette's colours.
  EXPECT_EQ(image.block[40 + 4 * 10], 30);
  EXPECT_EQ(image.block[40 + 4 * 10 + 2], 32);
  // Load also stores the path as the image's name, which a later Load without a name falls back
  // on.
  EXPECT_STREQ(image.name.Text(), path.c_str());
}

TEST_F(ImageFile, RoundTripsEveryType) {
  Palette palette;
  FillDistinct(palette);
  // The loop counts through the type numbers from the first to the last format, so a type added
  // between them is tested without further work here.
  for (int32_t type = IPF_8_I; type <= IPF_4444_ARGB; ++type) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    Image image(7, 3, type, type == IPF_8_I ? &palette : nullptr);
    // The pattern is written over the whole block, fill bytes included, because Save stores
    // complete rows and the comparison below covers the same bytes.
    for (int i = 0; i < image.imageBytes; ++i) image.firstRow[i] = static_cast<uint8_t>(i * 37 + type);
    const std::string path = Path("round.image");
    ASSERT_EQ(image.Save(path.c_str()), 1);
    // For the indexed type this is 28 + 768 + 3 x 8 = 820 bytes; the other types have no palette
    // section.
    EXPECT_EQ(ReadFile(path).size(), size_t(28 + (type == IPF_8_I ? 768 : 0) + image.imageBytes));
    Image back;
    ASSERT_EQ(back.Load(path.c_str()), 1);
    EXPECT_EQ(back.pixelType, type);
    EXPECT_EQ(back.stride, image.stride);
    EXPECT_EQ(std::memcmp(back.firstRow, image.firstRow, image.imageBytes), 0);
    EXPECT_EQ(back.palette != nullptr, type == IPF_8_I);
    if (back.palette != nullptr) {
      EXPECT_EQ(std::memcmp(back.palette->colours, palette.colours, 768), 0);
    }
  }
}

TEST_F(ImageFile, TruncatedFilesFail) {
  Palette palette;
  FillDistinct(palette);
  Image image(3, 2, IPF_8_I, &palette);
  const std::string path = Path("whole.image");
  ASSERT_EQ(image.Save(path.c_str()), 1);
  const std::string whole = ReadFile(path);
  ASSERT_EQ(whole.size(), 28u + 768u + 8u);
  // Cut in the header, in the palette, in the pixels and one byte short.
  for (size_t length : {size_t(0), size_t(10), size_t(28), size_t(28 + 100), size_t(28 + 768), size_t(28 + 768 + 3),
                        whole.size() - 1}) {
    // Two lengths end exactly where a section ends, 28 after the header and 796 after the palette.
    // The reads before the cut succeed there, so the next one has to be the one that reports the
    // failure.
    SCOPED_TRACE(length);
    const std::string cut = Path("cut.image");
    WriteFile(cut, whole.substr(0, length));
    Image back;
    EXPECT_EQ(back.Load(cut.c_str()), 0);
  }
}

TEST_F(ImageFile, BadHeadersFail) {
  const struct { int32_t width, height, type; } cases[] = {
      {0, 2, 1}, {2, -1, 1}, {2, 2, 0}, {2, 2, 9},
      // Would need more than 2^31 bytes: refused before any allocation.
      {32767, 32767, IPF_8888_ARGB}, {-2147483647 - 1, -2147483647 - 1, IPF_8888_ARGB}, {2147483647, 2147483647, IPF_8_I}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " type " << c.type);
    const std::string path = Path("bad.image");
    // 64 zero bytes follow the header, enough for a 2 x 2 image, so the small cases fail because
    // of their header and not for want of data. With two negative dimensions the product is
    // positive again, so each sign needs its own test.
    WriteFile(path, CheckedPython("out.write(struct.pack('<7i', " + std::to_string(c.width) + ", " +
                           std::to_string(c.height) + ", 32, " + std::to_string(c.type) +
                           ", 0, 0, 0) + bytes(64))\n"));
    Image image;
    EXPECT_EQ(image.Load(path.c_str()), 0);
    EXPECT_EQ(image.pixels, nullptr);
  }
}

TEST_F(ImageFile, MissingFileAndEmptyNameFail) {
  Image image;
  EXPECT_EQ(image.Load(Path("no such.image").c_str()), 0);
  Image unnamed;
  EXPECT_EQ(unnamed.Load(""), 0);
  // Null asks for the image's own name, and this image has none to offer.
  EXPECT_EQ(unnamed.Load(nullptr), 0);
  EXPECT_EQ(unnamed.Save(""), 0);
  Image picture(2, 2, IPF_8_I, nullptr);
  EXPECT_EQ(picture.Save(Path("no such folder/x.image").c_str()), 0);
}

TEST_F(ImageFile, SaveReportsFailedWrites) {
  MemoryFileSystem memory;
  // The file system is a global pointer to a local object. It has to be reset at the end, before
  // memory is destroyed, and the checks in between are EXPECTs so that the reset is reached.
  SetFileSystem(&memory);
  Palette palette;
  Image image(16, 4, IPF_8_I, &palette);
  // Cut in the header, in the palette, and in the rows.
  for (size_t budget : {size_t(0), size_t(10), size_t(300), size_t(28 + 768 + 20)}) {
    SCOPED_TRACE(budget);
    // The file has 28 + 768 + 64 bytes. A budget of 300 runs out inside the palette, and 816 ends
    // four bytes into the second row, so an error in a late write has to reach the result too.
    memory.FailWritesAfter(budget);
    EXPECT_EQ(image.Save("shot.image"), 0);
    memory.ClearFaults();
  }
  EXPECT_EQ(image.Save("shot.image"), 1);
  // A cut-off read of the same file fails as well.
  memory.TruncateReads(28 + 768 + 63);
  // The read limit of 859 bytes is one less than the file's length.
  Image back;
  EXPECT_EQ(back.Load("shot.image"), 0);
  memory.ClearFaults();
  // The same image can be loaded again after a failed attempt, and the memory file system finds
  // the file without regard to case.
  EXPECT_EQ(back.Load("SHOT.image"), 1);
  SetFileSystem(nullptr);
}

// A filter that records what it was asked.
class RecordingFilter : public FileFilter {
public:
  // Both capability bits are set so that the filter can be asked to import and to export.
  RecordingFilter() : FileFilter("recorder", "tests", "Image", 1) { capabilities = kCanImport | kCanExport; }
  // It reports success without touching the target, so Load and Save succeed without a real file,
  // and whatever state the image is in afterwards comes from Image itself.
  int Import(FileFilterInfo* info) override {
    imported.push_back(info->fileName);
    target = info->target;
    return 1;
  }
  int Export(FileFilterInfo* info) override {
    exported.push_back(info->fileName);
    target = info->target;
    return 1;
  }
  std::vector<std::string> imported, exported;
  Type* target = nullptr;
};

TEST_F(ImageFile, OtherNamesGoThroughTheFilters) {
  RecordingFilter filter;
  // The list keeps the address of a local filter, so the filter has to be detached before this
  // function ends.
  ASSERT_EQ(RegisterImageFilter(&filter), 1);
  Image image(2, 2, IPF_8_I, nullptr);
  EXPECT_EQ(image.Load("palette.tga"), 1);
  EXPECT_EQ(image.pixels, nullptr);  // released before the filter was asked
  EXPECT_EQ(image.Load("no extension"), 1);
  EXPECT_EQ(image.Save("screen 1.tga"), 1);
  EXPECT_EQ(filter.target, &image);
  EXPECT_EQ(filter.imported, (std::vector<std::string>{"palette.tga", "no extension"}));
  EXPECT_EQ(filter.exported, (std::vector<std::string>{"screen 1.tga"}));
  // Load without a name uses the image's own.
  EXPECT_EQ(image.Load(nullptr), 1);
  // The earlier Save left its file name in the image, and that name is now asked for.
  EXPECT_EQ(filter.imported.back(), "screen 1.tga");
  // The native extension in any case does not reach the filters.
  EXPECT_EQ(image.Load(Path("absent.Image").c_str()), 0);
  // Still the three earlier imports: a missing native file fails outright and is not offered to
  // the filters afterwards.
  EXPECT_EQ(filter.imported.size(), 3u);
  imageFilters.DetachAt(imageFilters.IndexOf(&filter));
  EXPECT_EQ(image.Load("palette.tga"), 0);  // no filter left
}

TEST(ImageListTest, ReadsAndWritesImages) {
  ImageList list;
  // The list takes over the new images and frees them, so the test deletes nothing.
  ASSERT_EQ(list.Append(new Image(3, 2, IPF_888_RGB, nullptr)), 1);
  ASSERT_EQ(list.Append(new Image(1, 1, IPF_8_I, nullptr)), 1);
  EXPECT_FALSE(list.Accepts(Palette::ClassRecord()));
  list.ItemAt(0)->PutPixel(2, 1, 0x123456);
  const std::string path = TempDir() + "/list.bin";
  {
    FileIO out(path.c_str());
    ASSERT_EQ(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
    ASSERT_EQ(list.Write(out), 1);
    // The file is closed before it is opened again for reading, so that buffered bytes have
    // reached it.
    out.Close();
  }
  ImageList back;
  FileIO in(path.c_str());
  ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  ASSERT_EQ(back.Read(in), 1);
  // The count has to stop the test when it is wrong, because the lines below use both items
  // without checking for null.
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.ItemAt(0)->pixelType, IPF_888_RGB);
  EXPECT_EQ(PixelValue(*back.ItemAt(0), 2, 1), 0x123456u);
  EXPECT_EQ(back.ItemAt(1)->width, 1);
}

}  // namespace
