// Tests of the software renderer's fog and tint passes against their formulas.
#include <gtest/gtest.h>

#include <cmath>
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

// Fog 100 .. 500 with near 1 by depth value: clear from the start's depth (655) up, the fog
// colour at and below the end's (131) and for 0, linear in the depth value between them.
constexpr int32_t kStart16 = 655, kEnd16 = 131, kRange16 = kStart16 - kEnd16;
// The 16-bit fog weight (0 clear, 255 the fog colour).
int32_t Weight(uint32_t d) {
  if (d >= kStart16) return 0;
  return std::min<int32_t>(255, ((kStart16 - static_cast<int32_t>(d)) << 8) / kRange16);
}
// The 8-bit fade level: k lies k/32 of the way from the fog colour to the entry; 31 is the entry.
int32_t Level(uint32_t d) {
  if (d >= kStart16) return 31;
  if (d < kEnd16) return 0;
  return 31 * (static_cast<int32_t>(d) - kEnd16) / kRange16;
}
// The fade table the 8-bit pass uses: the palette's fade with the entry itself as its last row.
std::vector<uint8_t> FogFade(uint32_t colour) {
  std::vector<uint8_t> fade(32 * 256);
  defaultPalette->FadeTable(fade.data(), colour);
  for (int i = 0; i < 256; ++i) fade[31 * 256 + i] = static_cast<uint8_t>(i);
  return fade;
}

TEST_F(FogTintTest, EightBitFogThroughFadeAndLevelTables) {
  SetUpRenderer(IPF_8_I);
  ASSERT_FLOAT_EQ(r.camera.near, 1.0f);
  ASSERT_EQ(r.SetFog(1, 100.0f, 500.0f, kFogColour), 1);
  EXPECT_EQ(r.fogTableBuilt, 1);
  FillBuffers(11);
  const std::vector<uint32_t> before = Pixels();
  const std::vector<uint8_t> fade = FogFade(kFogColour);
  ApplyFog(&r);
  const std::vector<uint32_t> after = Pixels();
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t p = before[y * kW + x];
      const uint32_t want = InViewport(x, y) ? fade[p + Level(Depth(x, y)) * 256] : p;
      ASSERT_EQ(after[y * kW + x], want) << x << "," << y << " depth " << Depth(x, y);
    }
  }
  // Depths at and below the end's are fully fogged, from the start's up clear.
  EXPECT_EQ(Level(0), 0);
  EXPECT_EQ(Level(131), 0);
  EXPECT_EQ(Level(654), 30);
  EXPECT_EQ(Level(655), 31);
}

TEST_F(FogTintTest, SixteenBitFogBlendsTowardTheFogColour) {
  SetUpRenderer(IPF_565_RGB);
  ASSERT_EQ(r.SetFog(1, 100.0f, 500.0f, kFogColour), 1);
  FillBuffers(12);
  const std::vector<uint32_t> before = Pixels();
  ApplyFog(&r);
  const std::vector<uint32_t> after = Pixels();
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t p = before[y * kW + x];
      const int32_t d = Depth(x, y);
      const int32_t m = Weight(static_cast<uint32_t>(d));
      uint32_t want = p;
      if (InViewport(x, y) && d < kStart16) {  // beyond the start, even at weight 0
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

// Fog at known eye distances: the depth buffer holds trunc (65536 near / d); the fog is clear
// before the start and the fog colour from the end, linear in the depth value between them, in
// both pixel types (8-bit in 32 fade levels, 16-bit as a weight of 255).
struct FogCase {
  float nearValue, start, end;
  float distance;  // 0: a pixel never drawn
  int32_t level;   // expected 8-bit fade level (31 clear, 0 the fog colour)
  int32_t weight;  // expected 16-bit fog weight (0 clear, 255 the fog colour)
};
const FogCase kFogCases[] = {
    // A race's fog: near 2, 450 .. 1500 (depths 291 .. 87). Nothing before the start is touched.
    {2.0f, 450.0f, 1500.0f, 17.0f, 31, 0},
    {2.0f, 450.0f, 1500.0f, 100.0f, 31, 0},
    {2.0f, 450.0f, 1500.0f, 300.0f, 31, 0},
    {2.0f, 450.0f, 1500.0f, 449.0f, 31, 0},
    {2.0f, 450.0f, 1500.0f, 600.0f, 19, 91},     // depth 218
    {2.0f, 450.0f, 1500.0f, 975.0f, 7, 197},     // depth 134
    {2.0f, 450.0f, 1500.0f, 1200.0f, 3, 228},    // depth 109
    {2.0f, 450.0f, 1500.0f, 1499.0f, 0, 255},    // the end's depth value
    {2.0f, 450.0f, 1500.0f, 0.0f, 0, 255},
    // Near 1, 100 .. 500 (depths 655 .. 131).
    {1.0f, 100.0f, 500.0f, 50.0f, 31, 0},
    {1.0f, 100.0f, 500.0f, 100.0f, 31, 0},
    {1.0f, 100.0f, 500.0f, 300.0f, 5, 213},      // depth 218
    {1.0f, 100.0f, 500.0f, 400.0f, 1, 240},      // depth 163
    {1.0f, 100.0f, 500.0f, 500.0f, 0, 255},
};

uint16_t DepthAt(const FogCase& c) {
  if (c.distance <= 0.0f) return 0;
  return static_cast<uint16_t>(65536.0f * c.nearValue / c.distance);
}

TEST_F(FogTintTest, EightBitFogLevelAtEyeDistances) {
  SetUpRenderer(IPF_8_I);
  const std::vector<uint8_t> fade = FogFade(kFogColour);
  for (const FogCase& c : kFogCases) {
    r.SetNearFar(c.nearValue, 4096.0f);
    ASSERT_EQ(r.SetFog(1, c.start, c.end, kFogColour), 1);
    for (int32_t i = 0; i < 256; ++i) {
      *r.colourBuffer.PixelAddress(kVx + i % kVw, kVy + i / kVw) = static_cast<uint8_t>(i);
      Depth(kVx + i % kVw, kVy + i / kVw) = DepthAt(c);
    }
    ApplyFog(&r);
    for (int32_t i = 0; i < 256; ++i) {
      ASSERT_EQ(*r.colourBuffer.PixelAddress(kVx + i % kVw, kVy + i / kVw), fade[c.level * 256 + i])
          << "near " << c.nearValue << " fog " << c.start << ".." << c.end << " at " << c.distance
          << " entry " << i;
    }
    r.SetFog(0, c.start, c.end, kFogColour);
  }
}

TEST_F(FogTintTest, SixteenBitFogWeightAtEyeDistances) {
  SetUpRenderer(IPF_565_RGB);
  for (const FogCase& c : kFogCases) {
    r.SetNearFar(c.nearValue, 4096.0f);
    ASSERT_EQ(r.SetFog(1, c.start, c.end, 0xFFFFFFFF), 1);
    r.colourBuffer.Clear(0);
    Depth(kVx, kVy) = DepthAt(c);
    ApplyFog(&r);
    // Black toward white: every channel becomes 255 x weight / 256.
    const int32_t v = 255 * c.weight / 256;
    const uint32_t want = ((v >> 3) << 11) | ((v >> 2) << 5) | (v >> 3);
    EXPECT_EQ(*reinterpret_cast<uint16_t*>(r.colourBuffer.PixelAddress(kVx, kVy)), want)
        << "near " << c.nearValue << " fog " << c.start << ".." << c.end << " at " << c.distance;
    r.SetFog(0, c.start, c.end, 0xFFFFFFFF);
  }
}

TEST_F(FogTintTest, FogFollowsANearPlaneMovedAfterItWasSet) {
  // Fog set with near 1, then the near plane moved to 2: the depth buffer now holds 2 x 65536 / d,
  // and a pixel at 300 (depth 436) must still get the fog of 300, not that of 150.
  SetUpRenderer(IPF_565_RGB);
  ASSERT_EQ(r.SetFog(1, 100.0f, 500.0f, 0xFFFFFFFF), 1);
  r.SetNearFar(2.0f, r.camera.far);
  r.colourBuffer.Clear(0);
  Depth(kVx, kVy) = 436;
  ApplyFog(&r);
  const int32_t v = 255 * 213 / 256;  // the weight of depth 218 with near 1: 300 units out
  EXPECT_EQ(*reinterpret_cast<uint16_t*>(r.colourBuffer.PixelAddress(kVx, kVy)),
            static_cast<uint16_t>(((v >> 3) << 11) | ((v >> 2) << 5) | (v >> 3)));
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
  const std::vector<uint8_t> fade = FogFade(kFogColour);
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
