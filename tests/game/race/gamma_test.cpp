// Gamma correction: the lookup of levels 0, 5 and 10 against values worked out here in double
// precision, the level clamp, each pixel type's channels (alpha and the 1-5-5-5 top bit kept),
// palettes, and a model's materials with terrain height images left alone.
#include "game/race/gamma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/image.h"
#include "core/palette.h"
#include "game/settings/game_settings.h"
#include "scene/material.h"
#include "scene/model3d.h"

namespace {

// The lookup as the definition gives it: int((i / 256)^e x 255.99), in double.
std::vector<int> ExpectedLookup(double exponent) {
  std::vector<int> table(256);
  for (int i = 0; i < 256; ++i) {
    table[i] = static_cast<int>(std::floor(std::pow(i / 256.0, exponent) * 255.99));
  }
  return table;
}

class Gamma : public ::testing::Test {
protected:
  void SetUp() override { gameSettings = GameSettings(); }
  void TearDown() override { gameSettings = GameSettings(); }
  static void Level(int level) { gameSettings.SetSetting(kSettingGamma, level); }
};

TEST_F(Gamma, LookupOfLevelsZeroFiveAndTen) {
  const struct {
    int level;
    double exponent;
  } cases[] = {{0, 1.5}, {5, 1.0}, {10, 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    Level(c.level);
    const uint8_t* lookup = PrepareGammaLookup();
    const std::vector<int> expected = ExpectedLookup(c.exponent);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(lookup[i], expected[i]) << "entry " << i;
    EXPECT_EQ(GammaBuiltLevel(), c.level);
  }
  // A few fixed points worked out by hand: level 0 darkens, level 10 brightens.
  Level(0);
  EXPECT_EQ(PrepareGammaLookup()[128], 90);   // 0.5^1.5 x 255.99 = 90.5
  Level(10);
  EXPECT_EQ(PrepareGammaLookup()[64], 127);   // 0.25^0.5 x 255.99 = 127.995
  EXPECT_EQ(PrepareGammaLookup()[255], 255);
}

TEST_F(Gamma, LevelFiveIsOneBelowTheIdentity) {
  Level(5);
  const uint8_t* lookup = PrepareGammaLookup();
  EXPECT_EQ(lookup[0], 0);
  for (int i = 1; i < 256; ++i) ASSERT_EQ(lookup[i], i - 1) << i;
  EXPECT_EQ(lookup[255], 254);
}

TEST_F(Gamma, LevelsOutsideTheRangeAreClampedAndWrittenBack) {
  Level(14);
  Image image(1, 1, IPF_888_RGB, nullptr);
  ApplyGamma(&image);
  EXPECT_EQ(gameSettings.GetSetting(kSettingGamma), 10);
  EXPECT_EQ(GammaBuiltLevel(), 10);
  Level(-3);
  PrepareGammaLookup();
  EXPECT_EQ(gameSettings.GetSetting(kSettingGamma), 0);
  EXPECT_EQ(GammaBuiltLevel(), 0);
}

// Writes a 16-bit pixel.
void Put16(Image& image, int x, int y, uint16_t value) {
  std::memcpy(image.PixelAddress(x, y), &value, 2);
}
uint16_t Get16(Image& image, int x, int y) {
  uint16_t value;
  std::memcpy(&value, image.PixelAddress(x, y), 2);
  return value;
}

TEST_F(Gamma, SixteenBitChannelsAtTheirWidths) {
  Level(10);
  const std::vector<int> g = ExpectedLookup(0.5);
  const uint16_t samples[] = {0x0000, 0xFFFF, 0x7FFF, 0x8421, 0x1234, 0xABCD, 0x0F0F, 0xF0F0};
  for (int type : {IPF_1555_ARGB, IPF_565_RGB, IPF_4444_ARGB}) {
    SCOPED_TRACE(type);
    // Three pixels a row: the rows are padded, and the padding must stay as it is.
    Image image(3, 3, type, nullptr);
    ASSERT_NE(image.firstRow, nullptr);
    ASSERT_GT(image.stride, 6);
    for (int i = 0; i < 8; ++i) Put16(image, i % 3, i / 3, samples[i]);
    image.firstRow[image.stride - 1] = 0x5A;
    ApplyGamma(&image);
    for (int i = 0; i < 8; ++i) {
      const uint32_t v = samples[i];
      uint32_t expected = 0;
      if (type == IPF_1555_ARGB) {
        expected = (v & 0x8000) | ((g[((v >> 10) & 31) * 8] / 8) << 10) |
                   ((g[((v >> 5) & 31) * 8] / 8) << 5) | (g[(v & 31) * 8] / 8);
      } else if (type == IPF_565_RGB) {
        expected = ((g[((v >> 11) & 31) * 8] / 8) << 11) | ((g[((v >> 5) & 63) * 4] / 4) << 5) |
                   (g[(v & 31) * 8] / 8);
      } else {
        expected = (v & 0xF000) | ((g[((v >> 8) & 15) * 16] / 16) << 8) |
                   ((g[((v >> 4) & 15) * 16] / 16) << 4) | (g[(v & 15) * 16] / 16);
      }
      EXPECT_EQ(Get16(image, i % 3, i / 3), expected) << "sample " << i;
    }
    EXPECT_EQ(image.firstRow[image.stride - 1], 0x5A);
  }
}

TEST_F(Gamma, OneFiveFiveFiveKeepsItsTopBitAtEveryLevel) {
  for (int level = 0; level <= 10; ++level) {
    Level(level);
    Image image(2, 1, IPF_1555_ARGB, nullptr);
    Put16(image, 0, 0, 0x8000);
    Put16(image, 1, 0, 0x7FFF);
    ApplyGamma(&image);
    EXPECT_EQ(Get16(image, 0, 0) & 0x8000, 0x8000) << level;
    EXPECT_EQ(Get16(image, 1, 0) & 0x8000, 0) << level;
  }
}

TEST_F(Gamma, ByteChannelsOfTrueColourAndPlainIndices) {
  Level(0);
  const std::vector<int> g = ExpectedLookup(1.5);
  Image rgb(2, 1, IPF_888_RGB, nullptr);
  Image argb(2, 1, IPF_8888_ARGB, nullptr);
  Image indices(5, 1, IPF_8_I, nullptr);
  Image alpha(2, 1, IPF_8_A, nullptr);
  const uint8_t bytes[8] = {10, 100, 200, 255, 30, 60, 90, 128};
  std::memcpy(rgb.firstRow, bytes, 6);
  std::memcpy(argb.firstRow, bytes, 8);
  std::memcpy(indices.firstRow, bytes, 5);
  std::memcpy(alpha.firstRow, bytes, 2);
  for (Image* image : {&rgb, &argb, &indices, &alpha}) ApplyGamma(image);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(rgb.firstRow[i], g[bytes[i]]) << i;
  for (int i = 0; i < 8; ++i) {
    // Blue, green, red corrected; the alpha byte kept.
    EXPECT_EQ(argb.firstRow[i], i % 4 == 3 ? bytes[i] : g[bytes[i]]) << i;
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(indices.firstRow[i], g[bytes[i]]) << i;
  EXPECT_EQ(alpha.firstRow[0], 10);
  EXPECT_EQ(alpha.firstRow[1], 100);
}

TEST_F(Gamma, PalettedImagesHaveTheirPaletteCorrectedAndKeepTheirIndices) {
  Level(10);
  const std::vector<int> g = ExpectedLookup(0.5);
  Palette colours;
  uint8_t raw[Palette::kColourBytes];
  for (int i = 0; i < Palette::kColourBytes; ++i) raw[i] = static_cast<uint8_t>(i * 7);
  colours.SetColours(raw, 0, 256);
  Image image(4, 1, IPF_8_I, &colours);
  ASSERT_NE(image.palette, nullptr);
  for (int i = 0; i < 4; ++i) image.firstRow[i] = static_cast<uint8_t>(i * 60);
  ApplyGamma(&image);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(image.firstRow[i], i * 60);
  for (int i = 0; i < Palette::kColourBytes; ++i) {
    ASSERT_EQ(image.palette->colours[i], g[raw[i]]) << i;
  }
  // The palette given was copied, not corrected.
  EXPECT_EQ(colours.colours[1], 7);
}

// A material with the images of the given types, each filled with one byte value.
Material* MakeMaterial(const char* name, std::initializer_list<int> types, uint8_t fill) {
  auto* material = new Material();
  material->name.Assign(name);
  for (int type : types) {
    auto* image = new Image(2, 2, type, nullptr);
    std::memset(image->firstRow, fill, static_cast<size_t>(image->imageBytes));
    material->images.Append(image);
  }
  return material;
}

TEST_F(Gamma, LibraryCorrectsEveryImageButTerrainHeightImages) {
  Level(10);
  const std::vector<int> g = ExpectedLookup(0.5);
  Model3D model;
  model.InsertMaterial(MakeMaterial("grass", {IPF_888_RGB, IPF_888_RGB}, 64), -1);
  model.InsertMaterial(MakeMaterial("Terrain grass", {IPF_8888_ARGB, IPF_888_RGB}, 64), -1);
  model.InsertMaterial(MakeMaterial("Terrain rock", {IPF_888_RGB, IPF_8888_ARGB}, 64), -1);
  model.InsertMaterial(MakeMaterial("terrain", {IPF_8888_ARGB}, 64), -1);
  ASSERT_EQ(model.GetMaterialCount(), 4);
  ApplyGammaToLibrary(&model);
  const auto first = [&](int m, int i) { return model.GetMaterial(m)->images.ItemAt(i)->firstRow[0]; };
  EXPECT_EQ(first(0, 0), g[64]);
  EXPECT_EQ(first(0, 1), g[64]);
  // A 32-bit first image marks a height field's heights: the whole material is skipped.
  EXPECT_EQ(first(1, 0), 64);
  EXPECT_EQ(first(1, 1), 64);
  // The same name with another first image is corrected, all of its images.
  EXPECT_EQ(first(2, 0), g[64]);
  EXPECT_EQ(first(2, 1), g[64]);
  // The prefix compares with letter case.
  EXPECT_EQ(first(3, 0), g[64]);
}

TEST_F(Gamma, NothingHappensToMissingImages) {
  Level(7);
  ApplyGamma(nullptr);
  Image empty;
  ApplyGamma(&empty);
  ApplyGammaToLibrary(nullptr);
  EXPECT_EQ(GammaBuiltLevel(), 7);
}

}  // namespace
