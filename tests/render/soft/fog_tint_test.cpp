// Tests of the software renderer's fog and tint passes against their formulas.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/image.h"
#include "core/palette.h"
#include "render/soft/render_swiftmesh.h"
#include "tests/support/lcg.h"

namespace {

constexpr int32_t kW = 48, kH = 40;
constexpr int32_t kVx = 5, kVy = 7, kVw = 30, kVh = 25;
constexpr uint32_t kFogColour = 0xFF4080C0;

// A palette of distinct colours, so nearest-colour searches are unambiguous.
void FillDefaultPalette() {
  uint8_t c[Palette::kColourBytes];
  Lcg g(7);
  for (int i = 0; i < 256; ++i) {
    c[3 * i] = static_cast<uint8_t>(i);
    c[3 * i + 1] = static_cast<uint8_t>(g.Below(256));
    c[3 * i + 2] = static_cast<uint8_t>(255 - i);
  }
  defaultPalette->SetColours(c, 0, 256);
}

bool InViewport(int32_t x, int32_t y) {
  return x >= kVx && x < kVx + kVw && y >= kVy && y < kVy + kVh;
}

class FogTintTest : public ::testing::Test {
protected:
  void SetUpRenderer(int type) {
    FillDefaultPalette();
    ASSERT_EQ(r.SetPixelType(type), 1);
    ASSERT_EQ(r.SetScreenSize(kW, kH), 1);
    ASSERT_NE(r.SetViewport(kVx, kVy, kVw, kVh), 0);
  }
  uint16_t& Depth(int32_t x, int32_t y) {
    return *reinterpret_cast<uint16_t*>(r.depthBuffer.PixelAddress(x, y));
  }
  // Random pixels and depths; the depths include the interesting boundaries.
  void FillBuffers(uint32_t seed) {
    Lcg g(seed);
    const uint16_t special[] = {0, 1, 127, 128, 130, 131, 132, 654, 655, 656, 2111, 2112, 65535};
    int k = 0;
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        Depth(x, y) = k < 13 && InViewport(x, y) ? special[k++]
                                                 : static_cast<uint16_t>(g.Below(65536));
        if (r.colourBuffer.bitsPerPixel == 8) {
          *r.colourBuffer.PixelAddress(x, y) = static_cast<uint8_t>(g.Below(256));
        } else {
          *reinterpret_cast<uint16_t*>(r.colourBuffer.PixelAddress(x, y)) =
              static_cast<uint16_t>(g.Below(65536));
        }
      }
    }
  }
  std::vector<uint32_t> Pixels() {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        const uint8_t* p = r.colourBuffer.PixelAddress(x, y);
        out.push_back(r.colourBuffer.bitsPerPixel == 8 ? *p : *reinterpret_cast<const uint16_t*>(p));
      }
    }
    return out;
  }
  RenderSwiftmesh r;
};

// The level of a depth for fog start 100, end 500, near 1: e = 2, L = 33.
int32_t Level(uint32_t d) {
  const int32_t i = static_cast<int32_t>(d / 64);
  if (i < 2) return 0;
  if (i < 33) return (31 * i - 62) / 31;
  return 31;
}

TEST_F(FogTintTest, EightBitFogThroughFadeAndLevelTables) {
  SetUpRenderer(IPF_8_I);
  ASSERT_FLOAT_EQ(r.camera.near, 1.0f);
  ASSERT_EQ(r.SetFog(1, 100.0f, 500.0f, kFogColour), 1);
  EXPECT_EQ(r.fogTableBuilt, 1);
  FillBuffers(11);
  const std::vector<uint32_t> before = Pixels();
  std::vector<uint8_t> fade(32 * 256);
  defaultPalette->FadeTable(fade.data(), kFogColour);
  ApplyFog(&r);
  const std::vector<uint32_t> after = Pixels();
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t p = before[y * kW + x];
      const uint32_t want = InViewport(x, y) ? fade[p + Level(Depth(x, y)) * 256] : p;
      ASSERT_EQ(after[y * kW + x], want) << x << "," << y << " depth " << Depth(x, y);
    }
  }
  // Depths below 128 are fully fogged (level 0: the fog colour), from 2,112 up clear.
  EXPECT_EQ(Level(127), 0);
  EXPECT_EQ(Level(2111), 30);
  EXPECT_EQ(Level(2112), 31);
}

TEST_F(FogTintTest, SixteenBitFogBlendsTowardTheFogColour) {
  SetUpRenderer(IPF_565_RGB);
  ASSERT_EQ(r.SetFog(1, 100.0f, 500.0f, kFogColour), 1);
  FillBuffers(12);
  const std::vector<uint32_t> before = Pixels();
  ApplyFog(&r);
  const std::vector<uint32_t> after = Pixels();
  const int32_t start = 655, end = 131;  // near / distance x 65536
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t p = before[y * kW + x];
      const int32_t d = Depth(x, y);
      uint32_t want = p;
      if (InViewport(x, y) && d < start) {
        int32_t m = ((start - d) << 8) / (start - end);
        if (m > 255) m = 255;
        const int32_t fr = 0x40, fg = 0x80, fb = 0xC0;
        const int32_t r8 = ((p >> 11) & 31) * 8, g8 = ((p >> 5) & 63) * 4, b8 = (p & 31) * 8;
        const int32_t nr = (fr * m + r8 * (255 - m)) / 256;
        const int32_t ng = (fg * m + g8 * (255 - m)) / 256;
        const int32_t nb = (fb * m + b8 * (255 - m)) / 256;
        want = ((nr >> 3) << 11) | ((ng >> 2) << 5) | (nb >> 3);
      }
      ASSERT_EQ(after[y * kW + x], want) << x << "," << y << " depth " << d;
    }
  }
}

TEST_F(FogTintTest, SixteenBitFogAtTheEndAndStartDistances) {
  SetUpRenderer(IPF_565_RGB);
  ASSERT_EQ(r.SetFog(1, 100.0f, 500.0f, 0xFFFFFFFF), 1);
  r.colourBuffer.Clear(0);
  r.depthBuffer.Clear(655);
  Depth(kVx, kVy) = 131;  // the fog end: m = 255, almost white
  Depth(kVx + 1, kVy) = 0;  // never drawn: fully fogged
  ApplyFog(&r);
  const uint16_t nearWhite = ((254 >> 3) << 11) | ((254 >> 2) << 5) | (254 >> 3);
  EXPECT_EQ(*reinterpret_cast<uint16_t*>(r.colourBuffer.PixelAddress(kVx, kVy)), nearWhite);
  EXPECT_EQ(*reinterpret_cast<uint16_t*>(r.colourBuffer.PixelAddress(kVx + 1, kVy)), nearWhite);
  EXPECT_EQ(*reinterpret_cast<uint16_t*>(r.colourBuffer.PixelAddress(kVx + 2, kVy)), 0u);
}

TEST_F(FogTintTest, DegenerateFogDistancesStayInsideTheTables) {
  // A fog end inside the near plane puts the level table's ramp beyond its end; start and end
  // on one depth leave the 16-bit ramp without width. Neither may overrun or divide by zero.
  SetUpRenderer(IPF_8_I);
  ASSERT_EQ(r.SetFog(1, 0.5f, 0.25f, kFogColour), 1);
  FillBuffers(13);
  const std::vector<uint32_t> before = Pixels();
  std::vector<uint8_t> fade(32 * 256);
  defaultPalette->FadeTable(fade.data(), kFogColour);
  ApplyFog(&r);
  const std::vector<uint32_t> after = Pixels();
  for (int32_t y = kVy; y < kVy + kVh; ++y) {
    for (int32_t x = kVx; x < kVx + kVw; ++x) {
      ASSERT_EQ(after[y * kW + x], fade[before[y * kW + x]]);  // everything fully fogged
    }
  }
  ASSERT_EQ(r.SetFog(1, 0.0f, 0.0f, kFogColour), 1);  // distances 0: no NaN reaches a table
  ApplyFog(&r);

  RenderSwiftmesh r16;
  ASSERT_EQ(r16.SetPixelType(IPF_565_RGB), 1);
  ASSERT_EQ(r16.SetScreenSize(8, 8), 1);
  ASSERT_EQ(r16.SetFog(1, 200.0f, 200.0f, 0xFFFFFFFF), 1);
  r16.colourBuffer.Clear(0);
  r16.depthBuffer.Clear(100);  // beyond the start: fully fogged
  *reinterpret_cast<uint16_t*>(r16.depthBuffer.PixelAddress(1, 0)) = 400;  // nearer: clear
  ApplyFog(&r16);
  EXPECT_EQ(*reinterpret_cast<uint16_t*>(r16.colourBuffer.PixelAddress(0, 0)), 0xFFFFu);
  EXPECT_EQ(*reinterpret_cast<uint16_t*>(r16.colourBuffer.PixelAddress(1, 0)), 0u);
}

TEST_F(FogTintTest, FogOffOrLineModeLeavesTheFrame) {
  SetUpRenderer(IPF_8_I);
  ASSERT_EQ(r.SetFog(1, 100.0f, 500.0f, kFogColour), 1);
  FillBuffers(14);
  const std::vector<uint32_t> before = Pixels();
  r.lineMode = 1;
  ApplyFog(&r);
  EXPECT_EQ(Pixels(), before);
  r.lineMode = 0;
  r.SetFog(0, 100.0f, 500.0f, kFogColour);
  ApplyFog(&r);
  EXPECT_EQ(Pixels(), before);
}

TEST_F(FogTintTest, TintRemapsThroughThePalette) {
  SetUpRenderer(IPF_8_I);
  EXPECT_EQ(r.tintPassOn, 0);
  struct Case {
    float r, g, b;
    int on;
  };
  const Case cases[] = {{0.5f, 0.5f, 0.5f, 1}, {1.0f, 0.25f, 1.0f, 1}, {2.0f, 1.5f, 1.0f, 0}};
  for (const Case& c : cases) {
    r.SetTint(c.r, c.g, c.b);
    EXPECT_EQ(r.tintPassOn, c.on);
    for (int i = 0; i < 256; ++i) {
      const uint32_t col = defaultPalette->ColourAt(i);
      auto scale = [](uint32_t ch, float f) {
        const float q = static_cast<float>(ch) * f;
        return q >= 255.0f ? 255u : static_cast<uint32_t>(q);  // factors above 1 saturate
      };
      const uint32_t want = 0xFF000000u | scale((col >> 16) & 255, c.r) << 16 |
                            scale((col >> 8) & 255, c.g) << 8 | scale(col & 255, c.b);
      ASSERT_EQ(r.tintRemap[i], defaultPalette->NearestIndex(want)) << i;
    }
  }
  // Back to no tint switches the pass off.
  r.SetTint(0.5f, 0.5f, 0.5f);
  r.SetTint(1.0f, 1.0f, 1.0f);
  EXPECT_EQ(r.tintPassOn, 0);
}

TEST_F(FogTintTest, ATintSetInSixteenBitsRemapsOnceTheBufferIsEightBit) {
  SetUpRenderer(IPF_565_RGB);
  r.SetTint(0.5f, 0.25f, 1.0f);
  ASSERT_EQ(r.SetPixelType(IPF_8_I), 1);
  ASSERT_NE(r.colourBuffer.palette, nullptr);
  bool changed = false;
  for (int i = 0; i < 256; ++i) {
    const uint32_t col = r.colourBuffer.palette->ColourAt(i);
    const uint32_t want = 0xFF000000u | ((col >> 16) & 255) / 2 << 16 |
                          static_cast<uint32_t>(((col >> 8) & 255) * 0.25f) << 8 | (col & 255);
    ASSERT_EQ(r.tintRemap[i], r.colourBuffer.palette->NearestIndex(want)) << i;
    changed = changed || r.tintRemap[i] != i;
  }
  EXPECT_TRUE(changed);
}

TEST_F(FogTintTest, TintPassMapsOnlyTheViewportOfAnEightBitBuffer) {
  SetUpRenderer(IPF_8_I);
  r.SetTint(0.5f, 0.75f, 0.5f);
  FillBuffers(15);
  const std::vector<uint32_t> before = Pixels();
  ApplyTint(&r);
  const std::vector<uint32_t> after = Pixels();
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t p = before[y * kW + x];
      ASSERT_EQ(after[y * kW + x], InViewport(x, y) ? r.tintRemap[p] : p);
    }
  }

  RenderSwiftmesh r16;
  ASSERT_EQ(r16.SetPixelType(IPF_565_RGB), 1);
  ASSERT_EQ(r16.SetScreenSize(8, 8), 1);
  r16.SetTint(0.5f, 0.5f, 0.5f);
  EXPECT_EQ(r16.tintPassOn, 1);
  r16.colourBuffer.Clear(0x1234);
  ApplyTint(&r16);  // 16-bit buffers are not tinted
  EXPECT_EQ(*reinterpret_cast<uint16_t*>(r16.colourBuffer.PixelAddress(3, 3)), 0x1234u);
}

}  // namespace
