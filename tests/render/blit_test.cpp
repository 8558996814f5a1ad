// Tests of image blits and conversions: every row converter against its formula, round trips, clipping and in-place conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/image.h"
#include "core/palette.h"

namespace {

// Compares image blits and type changes, pixel by pixel, with formulas written out separately
// here. FillSource and RandomPalette supply repeatable input, Get and Put move raw pixel words,
// and Reference and TableReference say what word a destination pixel must hold. The BlitTest cases
// run whole images, refused pairs, clipped rectangles and overlapping moves; the ConvertToTest
// cases look at what a change of type does to an image's own memory, header and palette. Two tests
// alter the globals defaultPalette and imageAllocFails, and the steps that restore them must stay,
// since other tests share them.
int32_t BytesOf(int32_t type) {
  const int32_t bits = Image::BitsPerPixelOf(type);
  // The 1-5-5-5 type reports 15 bits, and 15 / 8 would round down to one byte, so it is answered
  // apart; 16, 24 and 32 divide evenly to 2, 3 and 4.
  return bits == 15 ? 2 : bits / 8;
}

// Puts the word together from single bytes, lowest first, so the result does not depend on the
// host's byte order or on the alignment of the pixel. Bytes the type lacks stay zero: a 24-bit
// pixel reads as 0x00RRGGBB.
uint32_t Get(Image& image, int32_t x, int32_t y) {
  const uint8_t* p = image.PixelAddress(x, y);
  switch (BytesOf(image.pixelType)) {
    case 1: return p[0];
    case 2: return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    case 3: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    default: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }
}

// The mirror of Get: only the pixel's own bytes are written, and higher bits of v are dropped.
// 0x12345678 put into a 16-bit image stores 0x5678.
void Put(Image& image, int32_t x, int32_t y, uint32_t v) {
  uint8_t* p = image.PixelAddress(x, y);
  for (int32_t i = 0; i < BytesOf(image.pixelType); ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The converter table written out cell by cell. For 8-bit destinations the colour word that is
// searched in the destination palette.
uint32_t Reference(int32_t from, int32_t to, uint32_t s) {
  // For these two destinations the result is a colour word and not a pixel value; the caller still
  // has to turn it into an index with NearestIndex.
  const bool toIndex = to == IPF_8_I || to == IPF_8_A;
  switch (from) {
    case IPF_1555_ARGB: {
      const uint32_t a = s >> 15, r = (s >> 10) & 31, g = (s >> 5) & 31, b = s & 31;
      // Widening shifts left and leaves the new low bits zero, so a full 5-bit channel becomes
      // 0xF8 and not 0xFF. The single alpha bit becomes 0x80.
      const uint32_t x555 = (a ? 0x80000000u : 0u) | (r << 3) << 16 | (g << 3) << 8 | (b << 3);
      if (toIndex || to == IPF_8888_ARGB) return x555;
      // Green gains a bit here: g << 6 puts the five bits at the top of the six-bit field and
      // leaves its lowest bit 0.
      if (to == IPF_565_RGB) return r << 11 | g << 6 | b;
      if (to == IPF_888_RGB) return (r << 3) << 16 | (g << 3) << 8 | (b << 3);
      // A set alpha bit becomes 8 of 15, the top bit of the 4-bit field, matching the 0x80 used
      // for 32 bits.
      return (a ? 8u : 0u) << 12 | (r >> 1) << 8 | (g >> 1) << 4 | (b >> 1);
    }
    case IPF_565_RGB: {
      const uint32_t r = s >> 11, g = (s >> 5) & 63, b = s & 31;
      // The source has no alpha, so the result is opaque. Green has six bits and shifts by 2:
      // 0xFFFF becomes 0xFFF8FCF8.
      const uint32_t x565 = 0xFF000000u | (r << 3) << 16 | (g << 2) << 8 | (b << 3);
      if (toIndex || to == IPF_8888_ARGB) return x565;
      if (to == IPF_1555_ARGB) return 0x8000 | r << 10 | (g >> 1) << 5 | b;
      if (to == IPF_888_RGB) return (r << 3) << 16 | (g << 2) << 8 | (b << 3);
      return 0xFu << 12 | (r >> 1) << 8 | (g >> 2) << 4 | (b >> 1);
    }
    case IPF_888_RGB: {
      const uint32_t r = (s >> 16) & 255, g = (s >> 8) & 255, b = s & 255;
      if (toIndex || to == IPF_8888_ARGB) return 0xFF000000u | r << 16 | g << 8 | b;
      // Narrowing cuts the low bits without rounding: 7 >> 3 is 0 and 255 >> 3 is 31.
      if (to == IPF_1555_ARGB) return 0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
      if (to == IPF_565_RGB) return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
      return 0xFu << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4);
    }
    case IPF_8888_ARGB: {
      const uint32_t a = s >> 24, r = (s >> 16) & 255, g = (s >> 8) & 255, b = s & 255;
      // The word reaches the palette search with its alpha byte still in place, unlike the 24-bit
      // case, which sets it to 0xFF.
      if (toIndex) return s;
      // One-bit alpha is the top bit of the alpha byte, so 0x7F gives 0 and 0x80 gives 1.
      if (to == IPF_1555_ARGB) return (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
      if (to == IPF_565_RGB) return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
      if (to == IPF_888_RGB) return s & 0xFFFFFF;
      return (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4);
    }
    default: {  // 4-4-4-4
      const uint32_t a = s >> 12, r = (s >> 8) & 15, g = (s >> 4) & 15, b = s & 15;
      const uint32_t x4444 = (a << 4) << 24 | (r << 4) << 16 | (g << 4) << 8 | (b << 4);
      if (toIndex || to == IPF_8888_ARGB) return x4444;
      // Alpha keeps only its top bit, so 7 gives 0 and 8 gives 1, while each 4-bit colour channel
      // gains a zero low bit.
      if (to == IPF_1555_ARGB) return (a >> 3) << 15 | (r << 1) << 10 | (g << 1) << 5 | (b << 1);
      if (to == IPF_565_RGB) return (r << 1) << 11 | (g << 2) << 5 | (b << 1);
      return (r << 4) << 16 | (g << 4) << 8 | (b << 4);
    }
  }
}

// An indexed source colour (r, g, b) in each destination type.
uint32_t TableReference(int32_t to, uint32_t r, uint32_t g, uint32_t b) {
  // Index sources give opaque results: the types with alpha get it fully set, whichever index was
  // read.
  switch (to) {
    case IPF_1555_ARGB: return 0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
    case IPF_565_RGB: return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    case IPF_888_RGB: return r << 16 | g << 8 | b;
    case IPF_8888_ARGB: return 0xFF000000u | r << 16 | g << 8 | b;
    default: return 0xF000 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4);
  }
}

void RandomPalette(Palette& palette, uint32_t seed) {
  // The seed fixes the colours, so a failure can be repeated. Callers that compare against the
  // palette read it back and do not work the colours out again.
  std::mt19937 rng(seed);
  uint8_t colours[Palette::kColourBytes];
  for (uint8_t& c : colours) c = static_cast<uint8_t>(rng());
  palette.SetColours(colours, 0, Palette::kColourCount);
}

// A source image holding every 16-bit value, or random values plus extremes for wider types.
void FillSource(Image& image, uint32_t seed) {
  std::mt19937 rng(seed);
  const int32_t bytes = BytesOf(image.pixelType);
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x) {
      // Pixel number in reading order. A 256 x 256 image counts from 0 to 65535 and so holds each
      // 16-bit value once; a smaller image holds only the first width * height values.
      const uint32_t i = uint32_t(y) * image.width + x;
      // Only types wider than two bytes draw random numbers, so for narrower ones the seed has no
      // effect and callers pass what they like.
      uint32_t v = bytes == 2 ? i : bytes == 1 ? i & 255 : static_cast<uint32_t>(rng());
      // The first four pixels are black, all ones, and two words with alpha 0x7F and 0x80, one on
      // each side of the one-bit alpha threshold.
      if (bytes > 2 && i < 4) v = i == 0 ? 0 : i == 1 ? 0xFFFFFFFF : i == 2 ? 0x7F808080 : 0x80FF00FF;
      Put(image, x, y, v);
    }
}

// The source types Reference can decode. The 8-bit types appear only in the longer list of
// destinations, because as sources they need a palette or the grey ramp.
const int32_t kColourTypes[] = {IPF_1555_ARGB, IPF_565_RGB, IPF_888_RGB, IPF_8888_ARGB, IPF_4444_ARGB};
const int32_t kAllTypes[] = {IPF_8_I,     IPF_8_A,       IPF_1555_ARGB, IPF_565_RGB,
                             IPF_888_RGB, IPF_8888_ARGB, IPF_4444_ARGB};

TEST(BlitTest, EveryColourConverterFollowsItsFormula) {
  Palette palette;
  RandomPalette(palette, 99);
  for (int32_t from : kColourTypes) {
    const bool sixteen = BytesOf(from) == 2;
    // A 16-bit source is tested with all 65536 values; the wider types get 256 x 64 = 16384
    // samples.
    Image source(256, sixteen ? 256 : 64, from, nullptr);
    FillSource(source, 5);
    for (int32_t to : kAllTypes) {
      // Reference has no formula for a type to itself and would fall through to the last return of
      // its case, giving a 4-4-4-4 word for 1-5-5-5 to 1-5-5-5.
      if (to == from) continue;
      // The nearest-colour search is slow: 8-bit destinations see every fourth row.
      const bool toIndex = to == IPF_8_I || to == IPF_8_A;
      Image destination(source.width, source.height, to, toIndex ? &palette : nullptr);
      ASSERT_EQ(destination.BlitConvert(to, 0, 0, source.width, source.height, &source, 0, 0), 0)
          << from << " -> " << to;
      for (int32_t y = 0; y < source.height; y += toIndex ? 4 : 1)
        for (int32_t x = 0; x < source.width; ++x) {
          const uint32_t s = Get(source, x, y);
          uint32_t expected = Reference(from, to, s);
          // The destination's own palette does the search, so this checks the colour word the
          // converter searched for, and not the quality of the search itself.
          if (toIndex) expected = static_cast<uint32_t>(destination.palette->NearestIndex(expected));
          ASSERT_EQ(Get(destination, x, y), expected)
              << from << " -> " << to << " source 0x" << std::hex << s;
        }
    }
  }
}

TEST(BlitTest, IndexedSourcesUseTheirPaletteOrTheGreyRamp) {
  Palette palette;
  RandomPalette(palette, 3);
  for (bool withPalette : {true, false}) {
    Image source(16, 16, IPF_8_I, withPalette ? &palette : nullptr);
    FillSource(source, 0);
    for (int32_t to : {IPF_1555_ARGB, IPF_565_RGB, IPF_888_RGB, IPF_8888_ARGB, IPF_4444_ARGB}) {
      Image destination(16, 16, to, nullptr);
      ASSERT_EQ(destination.Blit(0, 0, 16, 16, &source, 0, 0), 0) << to;
      for (uint32_t i = 0; i < 256; ++i) {
        // Palette bytes are stored blue, green, red, three to an entry, hence c[2] for red.
        // Without a palette, index i stands for the grey (i, i, i).
        const uint8_t* c = palette.colours + 3 * i;
        const uint32_t r = withPalette ? c[2] : i, g = withPalette ? c[1] : i, b = withPalette ? c[0] : i;
        ASSERT_EQ(Get(destination, i % 16, i / 16), TableReference(to, r, g, b)) << to << " index " << i;
      }
    }
  }
  // The grey ramp once more with literal numbers: index 200 is 0xC8 in all three channels, with
  // alpha 0xFF.
  Image grey(1, 1, IPF_8_I, nullptr);
  Put(grey, 0, 0, 200);
  Image wide(1, 1, IPF_8888_ARGB, nullptr);
  ASSERT_EQ(wide.Blit(0, 0, 1, 1, &grey, 0, 0), 0);
  EXPECT_EQ(Get(wide, 0, 0), 0xFFC8C8C8u);
}

// The trip is lossless because widening adds only zero low bits and narrowing cuts exactly those
// bits off again. One-bit alpha comes back too, as 0x80 or 0.
TEST(BlitTest, SixteenBitTypesSurviveTheTripThroughThirtyTwoBits) {
  for (int32_t type : {IPF_565_RGB, IPF_1555_ARGB, IPF_4444_ARGB}) {
    Image source(256, 256, type, nullptr), wide(256, 256, IPF_8888_ARGB, nullptr),
        back(256, 256, type, nullptr);
    FillSource(source, 0);
    ASSERT_EQ(wide.Blit(0, 0, 256, 256, &source, 0, 0), 0);
    ASSERT_EQ(back.Blit(0, 0, 256, 256, &wide, 0, 0), 0);
    ASSERT_EQ(std::memcmp(back.pixels, source.pixels, size_t(source.imageBytes)), 0) << type;
  }
}

TEST(BlitTest, NamedPixelValues) {
  struct Case {
    int32_t from, to;
    uint32_t in, out;
  };
  // Literal values, so that a mistake made both in Reference and in a converter still shows. For
  // 4-4-4-4 0x7FFF: alpha 7 >> 3 is 0 and each channel 15 << 1 is 30, giving 0x7800 + 0x3C0 + 0x1E
  // = 0x7BDE.
  const Case cases[] = {
      {IPF_565_RGB, IPF_1555_ARGB, 0xFFFF, 0xFFFF},
      {IPF_565_RGB, IPF_1555_ARGB, 0x0000, 0x8000},
      {IPF_1555_ARGB, IPF_8888_ARGB, 0x7FFF, 0x00F8F8F8},
      {IPF_1555_ARGB, IPF_8888_ARGB, 0xFFFF, 0x80F8F8F8},
      {IPF_8888_ARGB, IPF_888_RGB, 0x12345678, 0x345678},
      {IPF_4444_ARGB, IPF_1555_ARGB, 0x7FFF, 0x7BDE},
      {IPF_4444_ARGB, IPF_1555_ARGB, 0x8000, 0x8000},
  };
  for (const Case& c : cases) {
    Image source(1, 1, c.from, nullptr), destination(1, 1, c.to, nullptr);
    Put(source, 0, 0, c.in);
    ASSERT_EQ(destination.Blit(0, 0, 1, 1, &source, 0, 0), 0);
    EXPECT_EQ(Get(destination, 0, 0), c.out) << c.from << " -> " << c.to;
  }
}

TEST(BlitTest, RefusedPairsAndDestinations) {
  Palette palette;
  struct Case {
    int32_t from, to;
    bool destinationPalette;
    int result;
  };
  // In this table 2 marks a pair without a converter and 3 an 8-bit destination with no palette to
  // search. The last row shows that copying indices to indices needs no palette.
  const Case cases[] = {
      {IPF_8_A, IPF_8_I, true, 2},           {IPF_8_I, IPF_8_A, true, 2},
      {IPF_8_A, IPF_8888_ARGB, false, 2},    {IPF_8_A, IPF_565_RGB, false, 2},
      {IPF_8888_ARGB, IPF_8_I, false, 3},    {IPF_565_RGB, IPF_8_I, false, 3},
      {IPF_8888_ARGB, IPF_8_A, false, 3},    {IPF_4444_ARGB, IPF_8_A, false, 3},
      {IPF_8888_ARGB, IPF_8_I, true, 0},     {IPF_8_I, IPF_8_I, false, 0},
  };
  for (const Case& c : cases) {
    Image source(2, 2, c.from, nullptr);
    Image destination(2, 2, c.to, c.destinationPalette ? &palette : nullptr);
    // Clears whatever palette the image may hold after construction, so that the rows expecting 3
    // really have none.
    if (!c.destinationPalette) destination.SetPalette(nullptr, 0);
    Put(source, 0, 0, 0x12345678);
    destination.Clear(0x5A5A5A5A);
    EXPECT_EQ(destination.BlitConvert(c.to, 0, 0, 2, 2, &source, 0, 0), c.result)
        << c.from << " -> " << c.to;
    if (c.result != 0) {
      // Clear's word is cut to the pixel's width: one byte leaves 0x5A, two leave 0x5A5A. Finding
      // it still there shows that a refused blit wrote nothing to this pixel.
      EXPECT_EQ(Get(destination, 0, 0), 0x5A5A5A5Au >> (32 - 8 * BytesOf(c.to)))
          << c.from << " -> " << c.to;
    }
  }
  // Types whose pixels are not as wide as the destination's rows, and unknown types.
  Image wide(4, 4, IPF_8888_ARGB, nullptr), narrow(4, 4, IPF_8_I, nullptr);
  // The type argument is separate from the image's own type. Taking one-byte rows for four-byte
  // pixels would run past their ends, so the call answers 2.
  EXPECT_EQ(narrow.BlitConvert(IPF_8888_ARGB, 0, 0, 4, 4, &wide, 0, 0), 2);
  EXPECT_EQ(wide.BlitConvert(IPF_565_RGB, 0, 0, 4, 4, &wide, 0, 0), 2);
  EXPECT_EQ(wide.BlitConvert(0, 0, 0, 4, 4, &wide, 0, 0), 2);
  EXPECT_EQ(wide.BlitConvert(9, 0, 0, 4, 4, &wide, 0, 0), 2);
  // Images without pixels, and no source.
  Image empty;
  EXPECT_EQ(wide.Blit(0, 0, 4, 4, &empty, 0, 0), 1);
  EXPECT_EQ(empty.Blit(0, 0, 4, 4, &wide, 0, 0), 1);
  EXPECT_EQ(wide.Blit(0, 0, 4, 4, nullptr, 0, 0), 1);
}

// Clips and copies of random rectangles: the copied set is exactly the destination pixels that are
// inside both images after the shift, and nothing else is touched (row fill bytes included).
TEST(BlitTest, CopiedSetIsTheOverlapOfBothImages) {
  std::mt19937 rng(2024);
  // Lengths include -1 and 0, and positions reach beyond either edge of images of 1 to 11 pixels,
  // so empty, partly clipped and wholly clipped rectangles all turn up.
  std::uniform_int_distribution<int32_t> sizes(1, 11), positions(-6, 6), lengths(-1, 14);
  const int32_t pairs[][2] = {{IPF_8888_ARGB, IPF_8888_ARGB}, {IPF_888_RGB, IPF_888_RGB},
                              {IPF_8_I, IPF_8_I},             {IPF_565_RGB, IPF_8888_ARGB},
                              {IPF_8888_ARGB, IPF_888_RGB}};
  int copies = 0, nothing = 0;
  for (int round = 0; round < 8000; ++round) {
    const int32_t from = pairs[round % 5][0], to = pairs[round % 5][1];
    Image source(sizes(rng), sizes(rng), from, nullptr);
    Image destination(sizes(rng), sizes(rng), to, nullptr);
    // Fills the whole block, bytes after each row included, so that a write outside the copied set
    // can be seen.
    std::memset(destination.pixels, 0xEE, size_t(destination.imageBytes));
    // Each pixel carries its own position, column in the low byte and row in the next, so a pixel
    // fetched from the wrong place differs. One-byte types keep only the column.
    for (int32_t y = 0; y < source.height; ++y)
      for (int32_t x = 0; x < source.width; ++x) Put(source, x, y, uint32_t(0x80 + x) | uint32_t(0x40 + y) << 8);
    const int32_t dx = positions(rng), dy = positions(rng), sx = positions(rng), sy = positions(rng);
    const int32_t w = lengths(rng), h = lengths(rng);
    std::vector<uint8_t> before(destination.pixels, destination.pixels + destination.imageBytes);
    const int result = destination.Blit(dx, dy, w, h, &source, sx, sy);

    bool any = false;
    for (int32_t y = 0; y < destination.height; ++y)
      for (int32_t x = 0; x < destination.width; ++x) {
        // Traces a destination pixel back to its source. With dx = -2 and sx = 1, column 0 must
        // come from source column 3: cutting the left side moves the source start along with it.
        const int32_t fx = x - dx + sx, fy = y - dy + sy;
        const bool copied = x >= dx && x < dx + w && y >= dy && y < dy + h && fx >= 0 &&
                            fx < source.width && fy >= 0 && fy < source.height;
        any = any || copied;
        const uint32_t expected =
            copied ? (from == to ? Get(source, fx, fy) : Reference(from, to, Get(source, fx, fy)))
                   : (0xEEEEEEEEu >> (32 - 8 * BytesOf(to)));
        ASSERT_EQ(Get(destination, x, y), expected) << "round " << round << " at " << x << ", " << y;
      }
    // The return value tells whether anything was copied: 0 for at least one pixel, 1 for none.
    ASSERT_EQ(result, any ? 0 : 1) << "round " << round;
    // Fill bytes after each row's pixels stay as they were.
    const int32_t used = destination.width * BytesOf(to);
    for (int32_t y = 0; y < destination.height; ++y)
      for (int32_t i = used; i < destination.stride; ++i)
        ASSERT_EQ(destination.pixels[y * destination.stride + i], before[y * destination.stride + i]);
    (any ? copies : nothing)++;
  }
  // Keeps the test from passing with hardly any real copies, or hardly any empty ones, if the
  // ranges above are changed.
  EXPECT_GT(copies, 800);
  EXPECT_GT(nothing, 1000);
}

TEST(BlitTest, ClippingEdgeCases) {
  Image source(20, 4, IPF_8888_ARGB, nullptr), destination(20, 4, IPF_8888_ARGB, nullptr);
  for (int32_t x = 0; x < 20; ++x) Put(source, x, 0, 100 + x);
  // Columns -10 to -1 all lie left of the image, so nothing is copied; one more column of width
  // reaches column 0.
  EXPECT_EQ(destination.Blit(-10, 0, 10, 1, &source, 0, 0), 1);
  EXPECT_EQ(destination.Blit(-10, 0, 11, 1, &source, 0, 0), 0);
  EXPECT_EQ(Get(destination, 0, 0), 110u);  // the one column taken from sx + 10
  EXPECT_EQ(Get(destination, 1, 0), 0u);
  EXPECT_EQ(destination.Blit(0, 0, 0, 1, &source, 0, 0), 1);
  EXPECT_EQ(destination.Blit(0, 0, 5, -1, &source, 0, 0), 1);
  EXPECT_EQ(destination.Blit(20, 0, 5, 1, &source, 0, 0), 1);
  EXPECT_EQ(destination.Blit(0, 0, 5, 1, &source, 20, 0), 1);
  EXPECT_EQ(destination.Blit(0, 0, 5, 1, &source, -5, 0), 1);
  // Extreme values clip without overflowing.
  EXPECT_EQ(destination.Blit(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, &source, INT32_MAX, 0), 1);
  EXPECT_EQ(destination.Blit(INT32_MAX, 0, INT32_MAX, 1, &source, INT32_MIN, 0), 1);
  // The source span ends at INT32_MIN + 5 + INT32_MAX = 4 and so does reach columns 0 to 3, but
  // those would land about two thousand million columns to the right of a 20-pixel destination.
  EXPECT_EQ(destination.Blit(-2, 0, INT32_MAX, 1, &source, INT32_MIN + 5, 0), 1);
}

// A blit within one image reads every pixel before it is overwritten.
TEST(BlitTest, OverlappingBlitWithinOneImage) {
  struct Move {
    int32_t dx, dy, sx, sy;
  };
  // Down and right, up and left, right within the same rows, and down and left. A plain copy in
  // one fixed direction would overwrite pixels it has yet to read in at least one of these.
  for (const Move& m : {Move{1, 2, 0, 0}, Move{0, 0, 2, 1}, Move{3, 0, 0, 0}, Move{0, 3, 1, 0}}) {
    Image image(8, 8, IPF_8888_ARGB, nullptr), copy(8, 8, IPF_8888_ARGB, nullptr);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) Put(image, x, y, uint32_t(y * 8 + x)), Put(copy, x, y, uint32_t(y * 8 + x));
    ASSERT_EQ(image.Blit(m.dx, m.dy, 5, 5, &image, m.sx, m.sy), 0);
    ASSERT_EQ(copy.Blit(m.dx, m.dy, 5, 5, &copy, m.sx, m.sy), 0);  // same again for the layout
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        const bool moved = x >= m.dx && x < m.dx + 5 && y >= m.dy && y < m.dy + 5;
        const uint32_t expected = moved ? uint32_t((y - m.dy + m.sy) * 8 + (x - m.dx + m.sx)) : uint32_t(y * 8 + x);
        ASSERT_EQ(Get(image, x, y), expected) << m.dx << "," << m.dy << " at " << x << "," << y;
      }
  }
}

TEST(ConvertToTest, SixteenBitChangesStayInPlace) {
  Image image(5, 3, IPF_565_RGB, nullptr);
  FillSource(image, 0);
  uint8_t* memory = image.pixels;
  ASSERT_EQ(image.ConvertTo(IPF_1555_ARGB), 1);
  EXPECT_EQ(image.pixels, memory);
  EXPECT_EQ(image.pixelType, IPF_1555_ARGB);
  EXPECT_EQ(image.bitsPerPixel, 15);
  EXPECT_EQ(image.bitmapHeader->compression, Image::kCompressionBitFields);
  uint32_t masks[3];
  // The channel masks sit in the block directly behind the header, ahead of the rows, and must be
  // rewritten when the pixels change type in place.
  std::memcpy(masks, image.block + Image::kBitmapHeaderSize, sizeof masks);
  EXPECT_EQ(masks[0], Image::kMasks1555[0]);
  EXPECT_EQ(masks[1], Image::kMasks1555[1]);
  for (int32_t i = 0; i < 15; ++i) EXPECT_EQ(Get(image, i % 5, i / 5), Reference(IPF_565_RGB, IPF_1555_ARGB, i));

  // The block already has room for masks, so it can be kept here; the header merely stops
  // announcing them.
  ASSERT_EQ(image.ConvertTo(IPF_4444_ARGB), 1);
  EXPECT_EQ(image.pixels, memory);
  EXPECT_EQ(image.bitsPerPixel, 16);
  EXPECT_EQ(image.bitmapHeader->compression, Image::kCompressionNone);
}

// A 4-4-4-4 block has no mask table ahead of its rows: the change to 5-6-5 gets a new block and
// row 0 keeps its pixels.
TEST(ConvertToTest, FourFourFourFourToMaskedTypesGetsANewBlock) {
  for (int32_t to : {IPF_565_RGB, IPF_1555_ARGB}) {
    Image image(6, 2, IPF_4444_ARGB, nullptr);
    FillSource(image, 0);
    // Row 0 gets values with most bits in use, from 0xF0F0 to 0xF645, so damage to the start of
    // the rows would show.
    for (int32_t x = 0; x < 6; ++x) Put(image, x, 0, 0xF0F0u + uint32_t(x) * 0x111);
    std::vector<uint32_t> before;
    for (int32_t i = 0; i < 12; ++i) before.push_back(Get(image, i % 6, i / 6));
    ASSERT_EQ(image.ConvertTo(to), 1);
    EXPECT_EQ(image.pixelType, to);
    EXPECT_EQ(image.bitmapHeader->compression, Image::kCompressionBitFields);
    for (int32_t i = 0; i < 12; ++i)
      EXPECT_EQ(Get(image, i % 6, i / 6), Reference(IPF_4444_ARGB, to, before[i])) << to << " " << i;
  }
}

TEST(ConvertToTest, OtherChangesReplaceThePixels) {
  Image image(3, 2, IPF_565_RGB, nullptr);
  FillSource(image, 0);
  Put(image, 2, 1, 0xFFFF);
  image.name.Assign("kept.image");
  uint8_t* memory = image.pixels;
  ASSERT_EQ(image.ConvertTo(IPF_888_RGB), 1);
  EXPECT_NE(image.pixels, memory);
  EXPECT_EQ(image.pixelType, IPF_888_RGB);
  EXPECT_EQ(image.bitsPerPixel, 24);
  // Three pixels of three bytes make 9, rounded up to a multiple of four.
  EXPECT_EQ(image.stride, 12);
  EXPECT_EQ(image.width, 3);
  EXPECT_STREQ(image.name.Text(), "kept.image");
  EXPECT_EQ(Get(image, 2, 1), 0xF8FCF8u);
  EXPECT_EQ(Get(image, 1, 0), Reference(IPF_565_RGB, IPF_888_RGB, 1));
}

TEST(ConvertToTest, IndexedResults) {
  // 32-bit to indices without a palette searches a copy of the default palette.
  Palette saved(*defaultPalette);
  // This palette is shared by the whole program, which is why its colours were copied first.
  RandomPalette(*defaultPalette, 11);
  Image image(4, 4, IPF_8888_ARGB, nullptr);
  FillSource(image, 8);
  std::vector<uint32_t> colours;
  for (int32_t i = 0; i < 16; ++i) colours.push_back(Get(image, i % 4, i / 4));
  ASSERT_EQ(image.ConvertTo(IPF_8_I), 1);
  ASSERT_NE(image.palette, nullptr);
  EXPECT_NE(image.palette, defaultPalette);
  for (int32_t i = 0; i < 16; ++i)
    EXPECT_EQ(Get(image, i % 4, i / 4), uint32_t(defaultPalette->NearestIndex(colours[i])));
  // Must come after the comparison above, which searches the random colours. The image has its own
  // copy, so the conversion back to colour is not affected.
  defaultPalette->SetColours(saved.colours, 0, Palette::kColourCount);

  // And back to colour through the image's palette.
  const uint32_t colour = image.palette->ColourAt(image.pixels[5]);
  ASSERT_EQ(image.ConvertTo(IPF_8888_ARGB), 1);
  EXPECT_EQ(Get(image, 1, 1), colour);
}

TEST(ConvertToTest, RefusalsLeaveTheImageAlone) {
  Image image(4, 4, IPF_8888_ARGB, nullptr);
  FillSource(image, 1);
  std::vector<uint8_t> before(image.pixels, image.pixels + image.imageBytes);
  uint8_t* memory = image.pixels;
  EXPECT_EQ(image.ConvertTo(IPF_8888_ARGB), 0);  // already that type
  EXPECT_EQ(image.ConvertTo(0), 0);
  EXPECT_EQ(image.ConvertTo(12), 0);
  EXPECT_EQ(image.ConvertTo(IPF_8_A), 0);  // no palette to search
  // A change from 32 to 16 bits needs a new block, so the failed allocation must leave the old one
  // in place. The switch is global and goes off again before further images are made.
  imageAllocFails = true;
  EXPECT_EQ(image.ConvertTo(IPF_565_RGB), 0);
  imageAllocFails = false;
  EXPECT_EQ(image.pixels, memory);
  EXPECT_EQ(image.pixelType, IPF_8888_ARGB);
  EXPECT_EQ(std::vector<uint8_t>(image.pixels, image.pixels + image.imageBytes), before);

  Palette palette;
  Image indexed(4, 4, IPF_8_I, &palette);
  EXPECT_EQ(indexed.ConvertTo(IPF_8_A), 0);  // no converter between the 8-bit types
  EXPECT_EQ(indexed.pixelType, IPF_8_I);
  Image empty;
  EXPECT_EQ(empty.ConvertTo(IPF_565_RGB), 0);
}

// A view of memory it does not own converts in place between any 16-bit types.
TEST(ConvertToTest, AttachedViewsConvertInPlace) {
  // Declared ahead of the view so that it outlives it; locals are destroyed in reverse order.
  std::vector<uint16_t> memory(8 * 2, 0xF00F);
  Image view;
  view.Attach(8, 2, IPF_4444_ARGB, memory.data(), 8, nullptr);
  ASSERT_EQ(view.ConvertTo(IPF_565_RGB), 1);
  EXPECT_EQ(view.pixels, reinterpret_cast<uint8_t*>(memory.data()));
  // Alpha 15 is dropped and blue 15 becomes 30, so the stored word is 0x001E.
  EXPECT_EQ(memory[0], Reference(IPF_4444_ARGB, IPF_565_RGB, 0xF00F));
}

}  // namespace
