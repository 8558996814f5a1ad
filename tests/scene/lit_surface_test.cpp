// Tests of lit surfaces: sizes, every span blender against light x texel in floating point, the
// texture repeat, the dynamic pass, rebuilds, refusals, the last map row and the shade table.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/image.h"
#include "core/palette.h"
#include "scene/light.h"
#include "scene/light_map.h"
#include "scene/lit_surface_pool.h"
#include "scene/material.h"
#include "tests/support/largest_allocation.h"

namespace {

std::mt19937 rng(1234);

int32_t Random(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }

// The default palette filled with random colours for the test's life, and the shade table made
// from it.
class LitSurfaceTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::memcpy(saved, defaultPalette->colours, sizeof saved);
    for (uint8_t& c : defaultPalette->colours) c = static_cast<uint8_t>(Random(0, 255));
    ASSERT_EQ(BuildShadeTable(1), 1);
  }
  void TearDown() override {
    std::memcpy(defaultPalette->colours, saved, sizeof saved);
    BuildShadeTable(1);
  }
  uint8_t saved[Palette::kColourBytes];
};

// A texture of random pixels; 1-5-5-5 pixels keep their alpha bit clear.
Image* RandomTexture(int32_t w, int32_t h, int32_t type) {
  Image* image = new Image(w, h, type, type == IPF_8_I ? defaultPalette : nullptr);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t v = static_cast<uint32_t>(Random(0, type == IPF_8_I ? 255 : 0xFFFF));
      if (type == IPF_1555_ARGB) v &= 0x7FFF;
      image->PutPixel(x, y, v);
    }
  }
  return image;
}

// A material whose images 0..mip all are random textures of one size.
void FillMaterial(Material& material, int32_t type, int32_t mip, int32_t w, int32_t h,
                  int32_t shift) {
  material.images.Clear();
  for (int32_t i = 0; i <= mip; ++i) material.images.Append(RandomTexture(w, h, type));
  material.lightMapShift = shift;
}

void WriteWord(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t ReadWord(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }

// A map of random texels in 30..255 (each channel of RGB565 words).
void FillMap(LightMap& map, int32_t format, int32_t w, int32_t h) {
  map.format = format;
  map.width = w;
  map.height = h;
  const int32_t bytes = w * h * map.BytesPerTexel();
  map.texels.Clear();
  ASSERT_EQ(map.texels.SetCapacity(bytes), 1);
  map.texels.count = bytes;
  for (int32_t i = 0; i < w * h; ++i) {
    if (format == LightMap::kFormatGrey) {
      map.texels.data[i] = static_cast<uint8_t>(Random(30, 255));
    } else {
      WriteWord(map.texels.data + 2 * i,
                LightMap::PackRGB565(Random(30, 255), Random(30, 255), Random(30, 255)));
    }
  }
}

void SetConstantMap(LightMap& map, int32_t format, int32_t w, int32_t h, uint32_t value) {
  FillMap(map, format, w, h);
  for (int32_t i = 0; i < w * h; ++i) {
    if (format == LightMap::kFormatGrey) {
      map.texels.data[i] = static_cast<uint8_t>(value);
    } else {
      WriteWord(map.texels.data + 2 * i, value);
    }
  }
}

uint32_t SurfacePixel(Image* s, int32_t x, int32_t y) {
  const uint8_t* p = s->PixelAddress(x, y);
  return s->bitsPerPixel == 8 ? *p : ReadWord(p);
}

uint32_t TexturePixel(Image* t, int32_t x, int32_t y) {
  const uint8_t* p = t->PixelAddress(x, y);
  return t->bitsPerPixel == 8 ? *p : ReadWord(p);
}

// The light of channel c (0 red, 1 green, 2 blue; grey maps and 8-bit surfaces read bytes) at
// surface pixel (px, py), bilinear between texels, in light units 0..255.
double LightAt(const LightMap& map, const uint8_t* texels, bool bytes, int c, int32_t px,
               int32_t py, int32_t k) {
  const int32_t w = 1 << k;
  const int32_t j = px >> k, i = py >> k;
  const double fu = static_cast<double>(px & (w - 1)) / w;
  const double fv = static_cast<double>(py & (w - 1)) / w;
  const size_t rowBytes = static_cast<size_t>(map.width) * map.BytesPerTexel();
  auto value = [&](int32_t col, int32_t row) -> double {
    const uint8_t* r = texels + row * rowBytes;
    if (bytes) return r[col];
    const uint32_t t = ReadWord(r + 2 * col);
    const uint32_t channel[3] = {(t >> 8) & 0xF8, (t >> 3) & 0xFC, (t & 0x1F) << 3};
    return channel[c];
  };
  const double top = value(j, i) * (1 - fu) + value(j + 1, i) * fu;
  const double bottom = value(j, i + 1) * (1 - fu) + value(j + 1, i + 1) * fu;
  return top * (1 - fv) + bottom * fv;
}

struct FieldLayout {
  uint32_t mask[3];
  int shift[3];
};
constexpr FieldLayout k565 = {{0xF800, 0x07E0, 0x001F}, {11, 5, 0}};
constexpr FieldLayout k1555 = {{0x7C00, 0x03E0, 0x001F}, {10, 5, 0}};

// Checks every surface pixel against texel x light computed in floating point: the pixel must
// be what one of the light levels next to the exact light gives (within one step). texels
// stands for the map's texels (the relit ones of a dynamic build).
void ExpectLitWithinOneStep(LightMap& map, const uint8_t* texels, Image* texture, int32_t k,
                            int32_t startColumn, int32_t startRow) {
  Image* s = map.surface;
  ASSERT_NE(s, nullptr);
  const bool bytes = s->pixelType == IPF_8_I || map.format == LightMap::kFormatGrey;
  int failures = 0;
  for (int32_t y = 0; y < s->height && failures < 5; ++y) {
    for (int32_t x = 0; x < s->width && failures < 5; ++x) {
      const uint32_t t = TexturePixel(texture, (startColumn + x) % texture->width,
                                      (startRow + y) % texture->height);
      const uint32_t got = SurfacePixel(s, x, y);
      bool ok = true;
      if (s->pixelType == IPF_8_I) {
        const double light = LightAt(map, texels, true, 0, x, y, k);
        const int32_t base = static_cast<int32_t>(std::floor(light / 8.0));
        ok = false;
        for (int32_t row = base - 1; row <= base + 1; ++row) {
          if (row < 0 || row > 31) continue;
          if (shadeTable[row * 256 + t] == got) ok = true;
        }
      } else {
        const FieldLayout& f = s->pixelType == IPF_565_RGB ? k565 : k1555;
        for (int c = 0; c < 3 && ok; ++c) {
          const double light = LightAt(map, texels, bytes, bytes ? 0 : c, x, y, k);
          const int32_t base = static_cast<int32_t>(std::floor(light / 4.0));
          const uint32_t field = (t & f.mask[c]) >> f.shift[c];
          const uint32_t out = (got & f.mask[c]) >> f.shift[c];
          bool found = false;
          for (int32_t m = base - 1; m <= base + 1; ++m) {
            if (m >= 0 && m <= 63 && (field * static_cast<uint32_t>(m)) / 64 == out) found = true;
          }
          ok = found;
        }
      }
      if (!ok) {
        ++failures;
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") = " << got << ", texel " << t;
      }
    }
  }
}

// ---- Sizes and the surface's image ---------------------------------------------------------

TEST_F(LitSurfaceTest, SurfaceSizeTypeAndFlags) {
  struct Case {
    int32_t shift, mip, mapSize, expected;
  };
  const Case cases[] = {
      {0, 0, 6, 80}, {0, 2, 6, 20}, {1, 1, 6, 80}, {2, 0, 3, 128}, {0, 4, 6, 5}, {4, 0, 2, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shift " << c.shift << " mip " << c.mip);
    Material material;
    FillMaterial(material, IPF_565_RGB, c.mip, 8, 8, c.shift);
    LightMap map;
    FillMap(map, LightMap::kFormatGrey, c.mapSize, c.mapSize);
    map.flags = LightMap::kResized | LightMap::kStale;
    ASSERT_EQ(map.BuildSurface(&material, c.mip, nullptr), 1);
    ASSERT_NE(map.surface, nullptr);
    EXPECT_EQ(map.surface->width, c.expected);
    EXPECT_EQ(map.surface->height, c.expected);
    EXPECT_EQ(map.surface->pixelType, IPF_565_RGB);
    EXPECT_EQ(map.surfaceMip, c.mip);
    EXPECT_EQ(map.flags, LightMap::kSurfaceBuilt);
  }

  // 8-bit surfaces carry the first image's palette (a copy), and the map need not be square.
  Material material;
  FillMaterial(material, IPF_8_I, 0, 8, 8, 0);
  LightMap map;
  FillMap(map, LightMap::kFormatGrey, 3, 5);
  ASSERT_EQ(map.BuildSurface(&material, 0, nullptr), 1);
  EXPECT_EQ(map.surface->width, 32);
  EXPECT_EQ(map.surface->height, 64);
  ASSERT_NE(map.surface->palette, nullptr);
  EXPECT_NE(map.surface->palette, material.images.ItemAt(0)->palette);
  EXPECT_EQ(std::memcmp(map.surface->palette->colours, defaultPalette->colours,
                        Palette::kColourBytes),
            0);
}

// ---- The five blenders ----------------------------------------------------------------------

TEST_F(LitSurfaceTest, EveryBlenderMatchesLightTimesTexel) {
  struct Case {
    int32_t type, format, shift, mip, mapW, mapH, texW, texH;
    float uPhase, vPhase;
  };
  const Case cases[] = {
      {IPF_8_I, LightMap::kFormatGrey, 0, 0, 6, 5, 16, 16, 0.0f, 0.0f},
      {IPF_8_I, LightMap::kFormatGrey, 1, 2, 7, 4, 5, 3, 0.4f, 0.7f},
      {IPF_8_I, LightMap::kFormatRGB565, 0, 1, 5, 5, 8, 8, 0.0f, 0.0f},
      {IPF_565_RGB, LightMap::kFormatGrey, 0, 0, 6, 6, 16, 16, 0.0f, 0.0f},
      {IPF_565_RGB, LightMap::kFormatGrey, 2, 1, 4, 3, 7, 9, 0.3f, 0.9f},
      {IPF_1555_ARGB, LightMap::kFormatGrey, 0, 0, 5, 6, 16, 16, 0.0f, 0.0f},
      {IPF_1555_ARGB, LightMap::kFormatGrey, 0, 3, 9, 9, 4, 4, 0.5f, 0.25f},
      {IPF_565_RGB, LightMap::kFormatRGB565, 0, 0, 6, 6, 16, 16, 0.0f, 0.0f},
      {IPF_565_RGB, LightMap::kFormatRGB565, 1, 0, 4, 4, 11, 5, 0.6f, 0.1f},
      {IPF_1555_ARGB, LightMap::kFormatRGB565, 0, 0, 6, 6, 16, 16, 0.0f, 0.0f},
      {IPF_1555_ARGB, LightMap::kFormatRGB565, 0, 4, 12, 3, 3, 2, 0.9f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " format " << c.format << " shift "
                                    << c.shift << " mip " << c.mip);
    Material material;
    FillMaterial(material, c.type, c.mip, c.texW, c.texH, c.shift);
    LightMap map;
    FillMap(map, c.format, c.mapW, c.mapH);
    map.uPhase = c.uPhase;
    map.vPhase = c.vPhase;
    ASSERT_EQ(map.BuildSurface(&material, c.mip, nullptr), 1);
    const int32_t k = c.shift + 4 - c.mip;
    EXPECT_EQ(map.surface->width, (c.mapW - 1) << k);
    EXPECT_EQ(map.surface->height, (c.mapH - 1) << k);
    ExpectLitWithinOneStep(map, map.texels.data, material.images.ItemAt(c.mip),
                           k, static_cast<int32_t>(c.texW * c.uPhase),
                           static_cast<int32_t>(c.texH * c.vPhase));
  }
}

// Constant light: 255 leaves 63/64 of each field and 30 leaves 7/64 (5-6-5, 1-5-5-5, and
// each channel of an RGB565 map); in 8-bit the byte 255 picks shade row 31 and 30 row 3.
TEST_F(LitSurfaceTest, ConstantLightLevels) {
  struct Case {
    int32_t type, format;
    uint32_t light;
    uint32_t texel, expected;
  };
  const Case cases[] = {
      {IPF_565_RGB, LightMap::kFormatGrey, 255, 0xFFFF, (30u << 11) | (62u << 5) | 30u},
      {IPF_565_RGB, LightMap::kFormatGrey, 30, 0xFFFF, (3u << 11) | (6u << 5) | 3u},
      {IPF_565_RGB, LightMap::kFormatGrey, 255, (16u << 11) | (32u << 5) | 8u,
       (15u << 11) | (31u << 5) | 7u},
      {IPF_1555_ARGB, LightMap::kFormatGrey, 255, 0x7FFF, (30u << 10) | (30u << 5) | 30u},
      {IPF_1555_ARGB, LightMap::kFormatGrey, 30, 0x7FFF, (3u << 10) | (3u << 5) | 3u},
      // An RGB565 map of full red, half green, dark blue: each field has its own level.
      {IPF_565_RGB, LightMap::kFormatRGB565, LightMap::PackRGB565(255, 128, 30), 0xFFFF,
       (((31u * 62) >> 6) << 11) | (((63u * 32) >> 6) << 5) | ((31u * 6) >> 6)},
      {IPF_1555_ARGB, LightMap::kFormatRGB565, LightMap::PackRGB565(30, 255, 255), 0x7FFF,
       (((31u * 6) >> 6) << 10) | (((31u * 63) >> 6) << 5) | ((31u * 62) >> 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " light " << c.light);
    Material material;
    material.images.Append(new Image(4, 4, c.type, nullptr));
    material.images.ItemAt(0)->Clear(c.texel);
    LightMap map;
    SetConstantMap(map, c.format, 3, 3, c.light);
    ASSERT_EQ(map.BuildSurface(&material, 0, nullptr), 1);
    for (int32_t y = 0; y < map.surface->height; y += 7) {
      for (int32_t x = 0; x < map.surface->width; x += 5) {
        ASSERT_EQ(SurfacePixel(map.surface, x, y), c.expected) << x << ", " << y;
      }
    }
  }

  for (auto [light, row] : {std::pair{255, 31}, std::pair{30, 3}}) {
    Material material;
    FillMaterial(material, IPF_8_I, 0, 16, 16, 0);
    LightMap map;
    SetConstantMap(map, LightMap::kFormatGrey, 2, 2, static_cast<uint32_t>(light));
    ASSERT_EQ(map.BuildSurface(&material, 0, nullptr), 1);
    Image* texture = material.images.ItemAt(0);
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 16; ++x) {
        ASSERT_EQ(SurfacePixel(map.surface, x, y),
                  shadeTable[row * 256 + TexturePixel(texture, x, y)]);
      }
    }
  }
}

// A texture narrower and lower than the face repeats, starting at trunc(B x uPhase) and
// trunc(A x vPhase); phases at or beyond 1 start at 0.
TEST_F(LitSurfaceTest, TextureRepeatsFromItsPhase) {
  struct Case {
    float uPhase, vPhase;
    int32_t column, row;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0, 0}, {0.5f, 0.75f, 1, 1}, {0.99f, 0.49f, 2, 0}, {1.0f, 1.5f, 0, 0},
      {-0.2f, 0.5f, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.uPhase << ", " << c.vPhase);
    Material material;
    Image* texture = new Image(3, 2, IPF_565_RGB, nullptr);
    const uint32_t pixels[2][3] = {{0x0001, 0x0002, 0x0004}, {0x0008, 0x0010, 0x001F}};
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 3; ++x) texture->PutPixel(x, y, pixels[y][x] << 11);
    }
    material.images.Append(texture);
    LightMap map;
    // Light 255 keeps 63/64 of each field: red r becomes (r x 63) >> 6.
    SetConstantMap(map, LightMap::kFormatGrey, 2, 2, 255);
    map.uPhase = c.uPhase;
    map.vPhase = c.vPhase;
    ASSERT_EQ(map.BuildSurface(&material, 0, nullptr), 1);
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 16; ++x) {
        const uint32_t red = pixels[(c.row + y) % 2][(c.column + x) % 3];
        ASSERT_EQ(SurfacePixel(map.surface, x, y), ((red * 63) >> 6) << 11) << x << ", " << y;
      }
    }
  }
}

// ---- Dynamic lights ---------------------------------------------------------------------------

// The relit texels as the dynamic pass makes them, computed here from the light list.
std::vector<uint8_t> Relit(LightMap& map, LightList* lights) {
  std::vector<uint8_t> out(map.texels.data, map.texels.data + map.texels.count);
  Vec normal = map.vStep;
  normal.Cross(map.uStep);
  normal.Scale(1.0f / normal.Length());
  const int32_t bpt = map.BytesPerTexel();
  for (int32_t row = 0; row < map.height; ++row) {
    for (int32_t col = 0; col < map.width; ++col) {
      const float fc = static_cast<float>(col), fr = static_cast<float>(row);
      const Vec p(map.origin.x + fc * map.uStep.x + fr * map.vStep.x,
                  map.origin.y + fc * map.uStep.y + fr * map.vStep.y,
                  map.origin.z + fc * map.uStep.z + fr * map.vStep.z);
      uint8_t* t = out.data() + (row * map.width + col) * bpt;
      if (bpt == 1) {
        const long add = std::lround(255.0f * LightList::DynamicIntensityAt(lights, p, normal));
        *t = static_cast<uint8_t>(std::min<long>(255, add + *t));
      } else {
        Vec add;
        LightList::DynamicColorAt(lights, p, normal, add);
        int32_t r, g, b;
        LightMap::UnpackRGB565(ReadWord(t), r, g, b);
        WriteWord(t, LightMap::PackRGB565(std::min(255, r + static_cast<int32_t>(add.x)),
                                          std::min(255, g + static_cast<int32_t>(add.y)),
                                          std::min(255, b + static_cast<int32_t>(add.z))));
      }
    }
  }
  return out;
}

TEST_F(LitSurfaceTest, DynamicLightsAddToTheTexelsOfTheBuild) {
  struct Case {
    int32_t type, format, mapSize, mip;
  };
  // The last two maps hold more texel bytes than the 2,184-byte scratch buffer.
  const Case cases[] = {
      {IPF_565_RGB, LightMap::kFormatGrey, 6, 0},
      {IPF_8_I, LightMap::kFormatGrey, 5, 1},
      {IPF_1555_ARGB, LightMap::kFormatRGB565, 6, 0},
      {IPF_565_RGB, LightMap::kFormatGrey, 50, 3},
      {IPF_565_RGB, LightMap::kFormatRGB565, 40, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " size " << c.mapSize);
    LightList lights;
    Light* light = new Light(Vec(2.0f, 3.0f, -2.0f), Vec(0, 0, 1), 0.6f, 180.0f, 4.0f, 0.05f,
                             Light::kOn | Light::kPoint, nullptr);
    light->colour = static_cast<int32_t>(0xFFC08040u);
    ASSERT_EQ(lights.Append(light), 1);
    Material material;
    FillMaterial(material, c.type, c.mip, 16, 16, 0);
    LightMap map;
    FillMap(map, c.format, c.mapSize, c.mapSize);
    map.origin = Vec(0.5f, -0.5f, 0.0f);
    map.uStep = Vec(1.0f, 0.0f, 0.0f);
    map.vStep = Vec(0.0f, 1.0f, 0.0f);
    const std::vector<uint8_t> stored(map.texels.data, map.texels.data + map.texels.count);
    const std::vector<uint8_t> relit = Relit(map, &lights);
    ASSERT_NE(relit, stored);  // the light reaches the map

    map.flags = LightMap::kAddDynamic | LightMap::kStale;
    ASSERT_EQ(map.BuildSurface(&material, c.mip, &lights), 1);
    EXPECT_EQ(map.flags, LightMap::kStale | LightMap::kSurfaceBuilt);
    // The stored texels are left alone.
    EXPECT_EQ(std::vector<uint8_t>(map.texels.data, map.texels.data + map.texels.count), stored);
    const int32_t k = 4 - c.mip;
    ExpectLitWithinOneStep(map, relit.data(), material.images.ItemAt(c.mip), k, 0, 0);

    // The same surface as a static build over the relit texels.
    LightMap same;
    FillMap(same, c.format, c.mapSize, c.mapSize);
    std::memcpy(same.texels.data, relit.data(), relit.size());
    ASSERT_EQ(same.BuildSurface(&material, c.mip, nullptr), 1);
    ASSERT_EQ(same.surface->imageBytes, map.surface->imageBytes);
    EXPECT_EQ(std::memcmp(same.surface->firstRow, map.surface->firstRow,
                          static_cast<size_t>(map.surface->imageBytes)),
              0);

    // A build without kAddDynamic goes back to the stored texels and clears kStale.
    ASSERT_EQ(map.BuildSurface(&material, c.mip, &lights), 1);
    EXPECT_EQ(map.flags, LightMap::kSurfaceBuilt);
    LightMap plain;
    FillMap(plain, c.format, c.mapSize, c.mapSize);
    std::memcpy(plain.texels.data, stored.data(), stored.size());
    ASSERT_EQ(plain.BuildSurface(&material, c.mip, nullptr), 1);
    EXPECT_EQ(std::memcmp(plain.surface->firstRow, map.surface->firstRow,
                          static_cast<size_t>(map.surface->imageBytes)),
              0);
  }
}

// ---- Rebuilds, refusals and the null material ----------------------------------------------

TEST_F(LitSurfaceTest, RebuildKeepsOrRemakesTheSurface) {
  Material material;
  FillMaterial(material, IPF_565_RGB, 2, 16, 16, 0);
  LightMap map;
  FillMap(map, LightMap::kFormatGrey, 6, 6);
  ASSERT_EQ(map.BuildSurface(&material, 0, nullptr), 1);
  Image* surface = map.surface;
  uint8_t* pixels = surface->pixels;

  // Same mip, no flags: the same pixels, refilled from changed texels.
  for (int32_t i = 0; i < map.texels.count; ++i) map.texels.data[i] = 255;
  ASSERT_EQ(map.BuildSurface(&material, 0, nullptr), 1);
  EXPECT_EQ(map.surface, surface);
  EXPECT_EQ(map.surface->pixels, pixels);
  const uint32_t t = TexturePixel(material.images.ItemAt(0), 0, 0);
  const uint32_t lit = (((t & 0xF800) * 63 >> 6) & 0xF800) | (((t & 0x07E0) * 63 >> 6) & 0x07E0) |
                       (((t & 0x001F) * 63 >> 6) & 0x001F);
  EXPECT_EQ(SurfacePixel(map.surface, 0, 0), lit);

  // Another mip level: the same image object at the new size.
  ASSERT_EQ(map.BuildSurface(&material, 2, nullptr), 1);
  EXPECT_EQ(map.surface, surface);
  EXPECT_EQ(map.surface->width, 20);
  EXPECT_EQ(map.surfaceMip, 2);

  // Back and forth between two levels: each level's pixels are kept, nothing is allocated once
  // both have been built, and the image stays the same object.
  ASSERT_EQ(map.BuildSurface(&material, 0, nullptr), 1);
  EXPECT_EQ(map.surface->width, 80);
  EXPECT_EQ(map.SurfaceBytes(), int64_t{map.surface->imageBytes} + 20 * 20 * 2);
  const size_t before = allocationCount;
  for (int again = 0; again < 2; ++again) {
    ASSERT_EQ(map.BuildSurface(&material, 2, nullptr), 1);
    EXPECT_EQ(map.surface->width, 20);
    ExpectLitWithinOneStep(map, map.texels.data, material.images.ItemAt(2), 2, 0, 0);
    ASSERT_EQ(map.BuildSurface(&material, 0, nullptr), 1);
    EXPECT_EQ(map.surface->width, 80);
  }
  EXPECT_EQ(allocationCount - before, 0u);
  EXPECT_EQ(map.surface, surface);
  ASSERT_EQ(map.BuildSurface(&material, 2, nullptr), 1);

  // kResized remakes it; so does a map that changed size without saying so.
  map.flags |= LightMap::kResized;
  ASSERT_EQ(map.BuildSurface(&material, 2, nullptr), 1);
  EXPECT_EQ(map.flags & LightMap::kResized, 0u);
  FillMap(map, LightMap::kFormatGrey, 9, 3);
  ASSERT_EQ(map.BuildSurface(&material, 2, nullptr), 1);
  EXPECT_EQ(map.surface->width, 32);
  EXPECT_EQ(map.surface->height, 8);
  ExpectLitWithinOneStep(map, map.texels.data, material.images.ItemAt(2), 2, 0, 0);

  // A null material deletes the surface.
  map.surfaceMip = 2;
  EXPECT_EQ(map.BuildSurface(nullptr, 0, nullptr), 1);
  EXPECT_EQ(map.surface, nullptr);
  EXPECT_EQ(map.surfaceMip, 0);
  EXPECT_EQ(map.flags & LightMap::kSurfaceBuilt, 0u);
  EXPECT_EQ(map.BuildSurface(nullptr, 0, nullptr), 1);
}

// With a pool, a surface given back serves the next map whose surface is of its size class:
// that surface comes out byte for byte as one built afresh (rows, the bytes that round rows up,
// header, colour table, palette) although its image held other pixels, and nothing is
// allocated. Level 4 gives one surface pixel per texel, so odd widths leave fill bytes.
TEST_F(LitSurfaceTest, PooledSurfacesComeOutAsNewOnes) {
  struct Case {
    int32_t type, format;
  };
  const Case cases[] = {
      {IPF_8_I, LightMap::kFormatGrey},
      {IPF_565_RGB, LightMap::kFormatGrey},
      {IPF_1555_ARGB, LightMap::kFormatRGB565},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    constexpr int32_t kMip = 4;
    Material before, after;
    FillMaterial(before, c.type, kMip, 16, 16, 0);
    FillMaterial(after, c.type, kMip, 16, 16, 0);
    if (c.type == IPF_8_I) {
      for (uint8_t& b : after.images.ItemAt(0)->palette->colours) b = static_cast<uint8_t>(Random(0, 255));
    }
    LitSurfacePool pool(int64_t{1} << 20);
    LightMap first;
    FillMap(first, c.format, 9, 9);
    ASSERT_EQ(first.BuildSurface(&before, kMip, nullptr, &pool), 1);
    Image* image = first.surface;
    std::memset(image->firstRow, 0xA5, static_cast<size_t>(image->imageBytes));
    ASSERT_EQ(first.BuildSurface(nullptr, 0, nullptr, &pool), 1);
    EXPECT_EQ(first.surface, nullptr);
    EXPECT_EQ(pool.HeldCount(), 1);

    LightMap pooled, fresh;
    FillMap(pooled, c.format, 6, 8);
    FillMap(fresh, c.format, 6, 8);
    std::memcpy(fresh.texels.data, pooled.texels.data, static_cast<size_t>(pooled.texels.count));
    const size_t allocations = allocationCount;
    ASSERT_EQ(pooled.BuildSurface(&after, kMip, nullptr, &pool), 1);
    EXPECT_EQ(allocationCount - allocations, 0u);
    EXPECT_EQ(pooled.surface, image);
    ASSERT_EQ(fresh.BuildSurface(&after, kMip, nullptr), 1);
    const Image& a = *pooled.surface;
    const Image& b = *fresh.surface;
    ASSERT_EQ(a.width, 5);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.stride, b.stride);
    EXPECT_EQ(a.imageBytes, b.imageBytes);
    EXPECT_EQ(a.pixelType, b.pixelType);
    EXPECT_EQ(std::memcmp(a.firstRow, b.firstRow, static_cast<size_t>(b.imageBytes)), 0);
    EXPECT_EQ(std::memcmp(a.block, b.block, static_cast<size_t>(b.pixels - b.block)), 0);
    ASSERT_EQ(a.palette != nullptr, b.palette != nullptr);
    if (b.palette != nullptr) {
      EXPECT_EQ(std::memcmp(a.palette->colours, b.palette->colours, Palette::kColourBytes), 0);
    }
    EXPECT_EQ(pooled.SurfaceBytes(), fresh.SurfaceBytes());
  }
}

TEST_F(LitSurfaceTest, RefusesWhatItCannotBuild) {
  enum Damage { kNoImages, kARGB, kAlphaImage, kNoMipImage, kMipTypeDiffers, kMipTooCoarse,
                kTexelTooLarge, kNegativeShift, kNegativeMip, kNoTexels, kOneColumn, kOneRow,
                kShortTexels, kHugeShift };
  for (int damage = kNoImages; damage <= kHugeShift; ++damage) {
    SCOPED_TRACE(damage);
    Material material;
    FillMaterial(material, IPF_565_RGB, 1, 8, 8, 0);
    LightMap map;
    FillMap(map, LightMap::kFormatGrey, 4, 4);
    ASSERT_EQ(map.BuildSurface(&material, 0, nullptr), 1);  // a surface to be dropped
    int32_t mip = 1;
    switch (damage) {
      case kNoImages: material.images.Clear(); break;
      case kARGB: FillMaterial(material, IPF_8888_ARGB, 1, 8, 8, 0); break;
      case kAlphaImage: FillMaterial(material, IPF_8_A, 1, 8, 8, 0); break;
      case kNoMipImage: mip = 2; break;
      case kMipTypeDiffers:
        material.images.RemoveAt(1);
        material.images.Append(RandomTexture(8, 8, IPF_1555_ARGB));
        break;
      case kMipTooCoarse: mip = 5; FillMaterial(material, IPF_565_RGB, 5, 8, 8, 0); break;
      case kTexelTooLarge: material.lightMapShift = 5; mip = 0; break;  // 512 pixels per texel
      case kNegativeShift: material.lightMapShift = -1; break;
      case kNegativeMip: mip = -1; break;
      case kNoTexels: map.texels.Clear(); break;
      case kOneColumn: FillMap(map, LightMap::kFormatGrey, 1, 4); break;
      case kOneRow: FillMap(map, LightMap::kFormatGrey, 4, 1); break;
      case kShortTexels: map.texels.count -= 1; break;
      case kHugeShift: material.lightMapShift = 1000; mip = 999; break;
    }
    EXPECT_EQ(map.BuildSurface(&material, mip, nullptr), 0);
    EXPECT_EQ(map.surface, nullptr);
    EXPECT_EQ(map.surfaceMip, 0);
    EXPECT_EQ(map.flags & LightMap::kSurfaceBuilt, 0u);
  }
}

// The blenders step towards the next texel column only while pixels remain, so the texel one
// past the end of the last map row is never read: the texels end right before a page that
// cannot be read.
TEST_F(LitSurfaceTest, LastMapRowIsReadNoFurtherThanItsEnd) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* region = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<uint8_t*>(region) + page, page, PROT_NONE), 0);

  struct Case {
    int32_t type, format;
  };
  const Case cases[] = {
      {IPF_8_I, LightMap::kFormatGrey},     {IPF_8_I, LightMap::kFormatRGB565},
      {IPF_565_RGB, LightMap::kFormatGrey}, {IPF_565_RGB, LightMap::kFormatRGB565},
      {IPF_1555_ARGB, LightMap::kFormatGrey}, {IPF_1555_ARGB, LightMap::kFormatRGB565},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " format " << c.format);
    Material material;
    FillMaterial(material, c.type, 0, 8, 8, 0);
    LightMap map;
    FillMap(map, c.format, 5, 3);
    const size_t bytes = static_cast<size_t>(map.texels.count);
    uint8_t* end = static_cast<uint8_t*>(region) + page;
    std::memcpy(end - bytes, map.texels.data, bytes);
    const std::vector<uint8_t> copy(map.texels.data, map.texels.data + bytes);
    // The map's storage is swapped for the guarded bytes for the build, then given back.
    uint8_t* own = map.texels.data;
    map.texels.data = end - bytes;
    const int result = map.BuildSurface(&material, 0, nullptr);
    map.texels.data = own;
    ASSERT_EQ(result, 1);
    ExpectLitWithinOneStep(map, copy.data(), material.images.ItemAt(0), 4, 0, 0);
  }
  munmap(region, 2 * page);
}

// ---- Shade table and RGB565 unpacking --------------------------------------------------------

TEST_F(LitSurfaceTest, ShadeTableFadesTheDefaultPaletteFromBlack) {
  std::vector<uint8_t> expected(Palette::kFadeSteps * Palette::kColourCount);
  ASSERT_EQ(defaultPalette->FadeTable(expected.data(), 0xFF000000u), 1);
  ASSERT_NE(shadeTable, nullptr);
  EXPECT_EQ(std::memcmp(shadeTable, expected.data(), expected.size()), 0);

  // Not rebuilt unless forced.
  for (uint8_t& c : defaultPalette->colours) c = static_cast<uint8_t>(255 - c);
  ASSERT_EQ(BuildShadeTable(0), 1);
  EXPECT_EQ(std::memcmp(shadeTable, expected.data(), expected.size()), 0);
  ASSERT_EQ(BuildShadeTable(1), 1);
  ASSERT_EQ(defaultPalette->FadeTable(expected.data(), 0xFF000000u), 1);
  EXPECT_EQ(std::memcmp(shadeTable, expected.data(), expected.size()), 0);
}

TEST(LitSurfaceUnpack, RGB565ToColour) {
  struct Case {
    uint32_t texel, colour;
  };
  const Case cases[] = {
      {0x0000, 0xFF000000u}, {0xFFFF, 0xFFF8FCF8u}, {0xF800, 0xFFF80000u},
      {0x07E0, 0xFF00FC00u}, {0x001F, 0xFF0000F8u}, {0x8421, 0xFF808408u},
  };
  for (const Case& c : cases) EXPECT_EQ(LightMap::UnpackRGB565(c.texel), c.colour) << c.texel;
}

}  // namespace
