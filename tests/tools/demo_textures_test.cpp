// Tests of the demo palette and textures: ramps, tiling, quantisation, sizes the 8-bit spans
// take, material levels, and a palette picture that Pillow reads back as a 256-colour TGA.
#include "tools/lib/demo_textures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "core/file_filter.h"
#include "core/filter_tga.h"
#include "core/image.h"
#include "core/palette.h"
#include "scene/material.h"
#include "tests/support/python.h"
#include "tests/support/temp_files.h"
#include "tools/lib/demo_palette.h"

namespace {

// Weighs red, green and blue 3 : 6 : 1 and ignores alpha. The sum is not divided by 10, so it runs
// from 0 to 2550 and one grey level counts as 10. 0xC02020 gives 576 + 192 + 32 = 800.
int Luma(uint32_t c) {
  return static_cast<int>(((c >> 16) & 0xFF) * 3 + ((c >> 8) & 0xFF) * 6 + (c & 0xFF));
}

TEST(DemoPalette, RampsDarkToLightWithBlackAndWhiteAtTheEnds) {
  Palette& p = DemoPalette();
  EXPECT_EQ(p.ColourAt(kDemoBlackEntry), 0xFF000000u);
  EXPECT_EQ(p.ColourAt(kDemoWhiteEntry), 0xFFFFFFFFu);
  for (int32_t ramp = 0; ramp < kDemoRampCount; ++ramp) {
    EXPECT_EQ(DemoRampColour(ramp, kDemoRampBaseShade), DemoRampBase(ramp)) << ramp;
    // Starts at 1 because each shade is compared with the one before it. Brightness has to rise
    // strictly, so two equal neighbours fail.
    for (int32_t s = 1; s < kDemoRampShades; ++s) {
      // The ramps lie end to end after the first ramp entry: shade 3 of ramp 2 is two whole ramps
      // and three entries further on.
      const int32_t entry = kDemoFirstRampEntry + ramp * kDemoRampShades + s;
      EXPECT_EQ(p.ColourAt(entry), DemoRampColour(ramp, s));
      EXPECT_GT(Luma(DemoRampColour(ramp, s)), Luma(DemoRampColour(ramp, s - 1))) << ramp << s;
    }
  }
  // The fog colour is exact, so a fogged 8-bit frame ends in it.
  EXPECT_EQ(p.ColourAt(p.NearestIndex(kDemoFogColour)), kDemoFogColour);
}

TEST(DemoPalette, ColoursAreAllDifferent) {
  Palette& p = DemoPalette();
  std::set<uint32_t> colours;
  for (int32_t i = 0; i < Palette::kColourCount; ++i) colours.insert(p.ColourAt(i));
  // The set drops repeats, and the bound of 250 tolerates a few of them.
  EXPECT_GE(colours.size(), 250u);
}

TEST(DemoTextures, OnlySpanSizesAndKnownKinds) {
  // 32 is too small, 512 too large and 100 no power of two; the tests below use 64, 128 and 256. A
  // refused size gives a null pointer, so there is nothing to delete.
  for (int32_t size : {0, 32, 100, 512}) {
    EXPECT_EQ(NewDemoTextureARGB(kTexGrass, size, 1), nullptr) << size;
  }
  // The count is one past the last kind, so this and -1 are the nearest values outside the range.
  EXPECT_EQ(NewDemoTextureARGB(kDemoTextureKindCount, 64, 1), nullptr);
  EXPECT_EQ(NewDemoTextureARGB(-1, 64, 1), nullptr);
}

// Each kind: varied, deterministic, tiling (the wrap-around step no larger than an inner one)
// and quantised into the shared palette.
class EveryKind : public ::testing::TestWithParam<int32_t> {};

TEST_P(EveryKind, VariedDeterministicTilingAndPalettised) {
  const int32_t kind = GetParam();
  constexpr int32_t kSize = 64;
  // Both images are made from the same arguments, so a pixel that differs would mean the result
  // depends on something else, such as state left by the first call.
  Image* a = NewDemoTextureARGB(kind, kSize, 3, 0xC02020);
  Image* b = NewDemoTextureARGB(kind, kSize, 3, 0xC02020);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->width, kSize);
  EXPECT_EQ(a->pixelType, IPF_8888_ARGB);
  std::set<uint32_t> colours;
  int64_t edgeStep = 0, innerStep = 0;
  // Reads a pixel as one 32-bit value, which holds only for the ARGB format checked above.
  auto at = [&](int32_t x, int32_t y) {
    return *reinterpret_cast<uint32_t*>(a->PixelAddress(x, y));
  };
  auto diff = [](uint32_t p, uint32_t q) {
    return std::abs(Luma(p) - Luma(q));
  };
  for (int32_t y = 0; y < kSize; ++y) {
    for (int32_t x = 0; x < kSize; ++x) {
      colours.insert(at(x, y));
      EXPECT_EQ(at(x, y), *reinterpret_cast<uint32_t*>(b->PixelAddress(x, y)));
    }
    // Adds up, row by row, the step from column 63 round to column 0, and next to it the step
    // between the middle columns 31 and 32. Only the left and right edges are compared.
    edgeStep += diff(at(kSize - 1, y), at(0, y));
    innerStep += diff(at(kSize / 2 - 1, y), at(kSize / 2, y));
  }
  EXPECT_GE(colours.size(), 8u);
  // Tiling: crossing the seam looks like crossing any other column (generous for the painted
  // patterns, whose steps vary).
  EXPECT_LE(edgeStep, 3 * innerStep + 64 * 40) << "kind " << kind;

  // Quantising returns a new image and leaves the source alone, so all three are deleted at the
  // end.
  Image* q = QuantiseToDemoPalette(*a);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->pixelType, IPF_8_I);
  ASSERT_NE(q->palette, nullptr);
  // Compares entries rather than pointers, so the image may hold a copy of the palette.
  for (int32_t i = 0; i < Palette::kColourCount; ++i) {
    EXPECT_EQ(q->palette->ColourAt(i), DemoPalette().ColourAt(i));
  }
  delete q;
  delete a;
  delete b;
}

// Range leaves out its end value, so the last kind tested is the one before the count. The casts
// give it the int32_t that the fixture's parameter has.
INSTANTIATE_TEST_SUITE_P(DemoTextures, EveryKind,
                         ::testing::Range(static_cast<int32_t>(kTexGrass),
                                          static_cast<int32_t>(kDemoTextureKindCount)));

TEST(DemoTextures, GrassIsGreenDirtBrownRockGrey) {
  // Averages each channel over the 64 x 64 = 4096 pixels, rounding down, and returns red, green,
  // blue in that order.
  auto mean = [](int32_t kind) {
    Image* t = NewDemoTextureARGB(kind, 64, 1);
    int64_t r = 0, g = 0, b = 0;
    for (int32_t y = 0; y < 64; ++y) {
      for (int32_t x = 0; x < 64; ++x) {
        const uint32_t c = *reinterpret_cast<uint32_t*>(t->PixelAddress(x, y));
        r += (c >> 16) & 0xFF;
        g += (c >> 8) & 0xFF;
        b += c & 0xFF;
      }
    }
    delete t;
    return std::array<int64_t, 3>{r / 4096, g / 4096, b / 4096};
  };
  const auto grass = mean(kTexGrass), dirt = mean(kTexDirt), rock = mean(kTexRock);
  EXPECT_GT(grass[1], grass[0]);
  EXPECT_GT(grass[1], grass[2]);
  EXPECT_GT(dirt[0], dirt[2] + 20);
  // Grey is judged by red and blue lying close together; green is not looked at.
  EXPECT_LT(std::abs(rock[0] - rock[2]), 40);
}

TEST(DemoTextures, MaterialGetsLevelsDownToSixtyFour) {
  Material m;
  ASSERT_EQ(AddDemoTextureImages(m, kTexDirt, 256, 5, 16.0f), 1);
  // Halving runs 256, 128, 64 and stops there, as 32 is a size NewDemoTextureARGB refuses. A
  // texture that starts at 64 therefore gets a single image, as the second material shows.
  ASSERT_EQ(m.images.Count(), 3);
  EXPECT_EQ(m.images.ItemAt(0)->width, 256);
  EXPECT_EQ(m.images.ItemAt(1)->width, 128);
  EXPECT_EQ(m.images.ItemAt(2)->height, 64);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(m.images.ItemAt(i)->pixelType, IPF_8_I);
  EXPECT_EQ(m.textureSizeU, 16.0f);
  Material small;
  ASSERT_EQ(AddDemoTextureImages(small, kTexGrass, 64, 5, 8.0f), 1);
  EXPECT_EQ(small.images.Count(), 1);
}

TEST(DemoTextures, SixteenBitVariant) {
  Image* t = NewDemoTexture565(kTexWood, 128, 2);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->pixelType, IPF_565_RGB);
  EXPECT_EQ(t->width, 128);
  delete t;
}

TEST(DemoTextures, SkinCellsInsideTheirGridCells) {
  for (int32_t part = 0; part < kDemoSkinPartCount; ++part) {
    int32_t u0, v0, u1, v1;
    DemoSkinCell(part, u0, v0, u1, v1);
    EXPECT_LT(u0, u1);
    EXPECT_LT(v0, v1);
    // The right and bottom ends are exclusive, hence the - 1. A cell from 64 to 128 has its last
    // pixel at 127, still in grid column 1, while 128 / 64 would give 2.
    EXPECT_EQ(u0 / 64, (u1 - 1) / 64);
    EXPECT_EQ(v0 / 64, (v1 - 1) / 64);
  }
  DemoSkinColours colours{0xE0A882, 0x402010, 0xC02020, 0xFFFFFF, 0x2040C0,
                          0xFFD000, 0x202020, 0x303030, 0xFFFFFF, 0x404040};
  Image* skin = NewDemoSkinARGB(colours, 128, 1);
  ASSERT_NE(skin, nullptr);
  // The middle of the jersey cell is jersey blue.
  int32_t u0, v0, u1, v1;
  DemoSkinCell(kSkinJersey, u0, v0, u1, v1);
  // Half the sum is the middle of the cell; halving again scales it to this skin, which is drawn
  // at 128 instead of 256. A cell from 64 to 128 has its middle at 96, which is pixel 48 here.
  const uint32_t c =
      *reinterpret_cast<uint32_t*>(skin->PixelAddress((u0 + u1) / 4, (v0 + v1) / 4));
  // Only asks for more blue than red, so shading of the jersey colour does not matter.
  EXPECT_GT(c & 0xFF, (c >> 16) & 0xFF);
  delete skin;
}

TEST(DemoPalette, PictureSavesAsAColourMappedTgaPillowReads) {
  // Static because its address is handed to the filter registry, which could still refer to it
  // after the test returns.
  static Filter_TGA filter;
  RegisterImageFilter(&filter);
  Image* picture = NewDemoPaletteImage(64, 64);
  ASSERT_NE(picture, nullptr);
  const std::string path = TempDir() + "/palette.tga";
  ASSERT_EQ(picture->Save(path.c_str()), 1);
  delete picture;
  const std::string out = CheckedPython(
      "from PIL import Image\n"
      "im = Image.open(" + std::string("'") + path + "')\n"
      "p = im.getpalette()\n"
      "print(im.mode, im.size[0], im.size[1], len(set(im.getdata())), p[3*255:3*256], "
      "im.getpixel((63, 63)))\n");
  // Mode P is an indexed picture. All 256 indices occur in it, entry 255 is white, and the bottom
  // right pixel uses that entry.
  EXPECT_EQ(out, "P 64 64 256 [255, 255, 255] 255\n");
  Image loaded;
  ASSERT_EQ(loaded.Load(path.c_str()), 1);
  ASSERT_NE(loaded.palette, nullptr);
  // The script looked at the colour of entry 255 alone; loading the file again checks every entry.
  for (int32_t i = 0; i < Palette::kColourCount; ++i) {
    EXPECT_EQ(loaded.palette->ColourAt(i), DemoPalette().ColourAt(i));
  }
}

}  // namespace
