// Tests of the triangle span functions: every blend mode against its formula, depth rules,
// texel walking, wrapping of the perspective spans and the span choice.
#include "render/soft/span_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/image.h"
#include "scene/light_map.h"

namespace {

// Runs the span functions on small rows in memory and compares the pixels and depths they leave
// with values worked out separately, often in floating point. A test builds a row and a texture,
// points an argument block at them, runs one span and then walks the columns. Start values in that
// block belong to column 0 of the row, not to the span's first pixel, and the right end is
// exclusive. The 8-bit tests share the global shade table, so a Tables object has to be alive
// while their spans run. Larger depth values are nearer.
constexpr int kRow = 64;

// A shade table whose entry is the light level times 8 plus the texel's low three bits, so a
// pixel tells both the level and the texel; and a translucency table that tells both source and
// destination.
struct Tables {
  // Level 3 with texel 5 gives 3 * 8 + 5 = 29. Entries are bytes, so levels 32 apart look the
  // same; the tests that check levels keep them below 32.
  std::vector<uint8_t> shade = std::vector<uint8_t>(kShadeLevels * kPaletteSize);
  // The row is the source texel and the column the old pixel: texel 5 over 0xEE gives 5 * 16 + 14
  // = 94. Sources stay distinct only up to 15, enough for the small texels used here.
  std::vector<uint8_t> blend = std::vector<uint8_t>(kPaletteSize * kPaletteSize);
  // Initialised before the constructor body replaces the global, so it holds the earlier pointer
  // that the destructor puts back.
  uint8_t* savedShade = shadeTable;
  Tables() {
    for (int l = 0; l < kShadeLevels; ++l)
      for (int t = 0; t < kPaletteSize; ++t) shade[l * kPaletteSize + t] = uint8_t(l * 8 + (t & 7));
    for (int s = 0; s < kPaletteSize; ++s)
      for (int d = 0; d < kPaletteSize; ++d) blend[s * kPaletteSize + d] = uint8_t(s * 16 + (d & 15));
    // The global points into this vector's storage, so the vector may be rewritten in place but
    // not resized while the object lives.
    shadeTable = shade.data();
  }
  ~Tables() { shadeTable = savedShade; }
};

// A row of pixels with its depth row and an 8-bit texture.
struct Row8 {
  // 0xEE marks a pixel that no span has touched, and depth 0 is the farthest value, so a span with
  // a positive depth passes the test everywhere.
  std::vector<uint8_t> colour = std::vector<uint8_t>(kRow, 0xEE);
  std::vector<uint16_t> depth = std::vector<uint16_t>(kRow, 0);
  std::vector<uint8_t> texels;
  int32_t pitch = 0;
};

// texel (r, c) = 1 + (c + 3 r) % 7: never 0, so keyed spans draw everything.
Row8 MakeRow8(int w, int h) {
  Row8 r;
  r.pitch = w;
  r.texels.resize(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) r.texels[size_t(y) * w + x] = uint8_t(1 + (x + 3 * y) % 7);
  return r;
}

// The block only borrows the row's buffers, so the row must outlive it and its vectors must not be
// resized. Span ends, steps and depth are left to the caller.
AffineSpanArgs ArgsFor(Row8& r) {
  AffineSpanArgs a;
  a.colourRow = r.colour.data();
  a.depthRow = r.depth.data();
  a.texels = r.texels.data();
  a.pitch = r.pitch;
  return a;
}

// The texel an exact 16.16 walk reaches at column x.
uint32_t TexelAt(const Row8& r, const AffineSpanArgs& a, int x) {
  // Unsigned arithmetic wraps modulo 2^32, so a negative step converted to uint32_t still
  // subtracts correctly. The result must land inside the texture, as nothing here wraps the
  // coordinates.
  const uint32_t u = a.u + uint32_t(x) * uint32_t(a.du);
  const uint32_t v = a.v + uint32_t(x) * uint32_t(a.dv);
  return r.texels[size_t(v >> 16) * r.pitch + (u >> 16)];
}

// The two flags choose the expected formula for the span, independently of how the span itself is
// written.
struct Affine8Case {
  const char* name;
  AffineSpanFunction span;
  bool translucent;
  bool keyed;
};

class Affine8Modes : public ::testing::TestWithParam<Affine8Case> {};

TEST_P(Affine8Modes, EveryPixelFollowsItsFormula) {
  const Affine8Case& c = GetParam();
  Tables tables;
  // Hands over the blend table that the translucent spans read. The mode stays 0 in all four cases
  // because the span is called directly, not chosen by mode.
  SetRasterBlend(0, tables.blend.data(), 0);
  Row8 r = MakeRow8(32, 32);
  r.texels[5 * 32 + 9] = 0;  // one keyed texel on the path
  AffineSpanArgs a = ArgsFor(r);
  a.x0 = 50;
  a.x1 = 4;  // reversed: drawn in increasing order
  // Over columns 4 to 49 the walk goes from texel column 3 to 19 and from row 28 up to row 6, so
  // it stays inside the 32 by 32 texture without wrapping.
  a.u = (2u << 16) + 0x1234;
  a.du = 0x5A00;          // under half a texel per pixel
  a.v = (30u << 16) + 0xF000;
  a.dv = -0x7E00;         // backwards with fraction borrows
  // The upper 16 bits are what is stored: 0x1000 at column 0, growing by 3/16 per pixel to 0x1009
  // at column 49.
  a.depth = 0x10000000u;
  a.depthStep = 0x3000;
  // The level climbs by 0.375 per pixel, from 4 at column 4 to 21 at column 49, below the 32 where
  // shade entries would repeat.
  a.shade[0] = 3u << 16;
  a.shadeStep[0] = 0x6000;
  // Column 20 is hidden behind a nearer stored depth.
  r.depth[20] = 0xFFFF;
  // The translucent formula needs the old pixel, which the span overwrites, so the row is copied
  // first.
  const std::vector<uint8_t> before = r.colour;
  c.span(a);
  for (int x = 0; x < kRow; ++x) {
    SCOPED_TRACE(x);
    if (x < 4 || x >= 50 || x == 20) {
      EXPECT_EQ(r.colour[x], before[x]);
      continue;
    }
    const uint32_t texel = TexelAt(r, a, x);
    const uint16_t depth = uint16_t((a.depth + uint32_t(x) * uint32_t(a.depthStep)) >> 16);
    if (c.keyed && texel == 0) {
      EXPECT_EQ(r.colour[x], before[x]);
      EXPECT_EQ(r.depth[x], 0);
      continue;
    }
    // The level in floating point: 3 + x * 0x6000 / 65536.
    const int level = int(std::floor(3.0 + x * double(0x6000) / 65536.0));
    // Translucent spans ignore the light level. At column 4 the texel is 4 and the level 4, so an
    // opaque span gives 4 * 8 + 4 = 36 and a translucent one over 0xEE gives 4 * 16 + 14 = 78.
    const uint8_t expected = c.translucent ? tables.blend[texel * 256 + before[x]]
                                           : tables.shade[level * 256 + texel];
    EXPECT_EQ(r.colour[x], expected);
    EXPECT_EQ(r.depth[x], depth);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Spans, Affine8Modes,
    ::testing::Values(Affine8Case{"Opaque", AffineSpan8Opaque, false, false},
                      Affine8Case{"Translucent", AffineSpan8Translucent, true, false},
                      Affine8Case{"Keyed", AffineSpan8Keyed, false, true},
                      Affine8Case{"TranslucentKeyed", AffineSpan8TranslucentKeyed, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The stored depth equals the span's upper 16 bits, 0x1234. The 8-bit span must draw on a tie,
// while the 16-bit span needs a strictly larger depth.
TEST(AffineSpan, EqualDepthCoversExceptIn16Bit) {
  Tables tables;
  Row8 r = MakeRow8(4, 4);
  AffineSpanArgs a = ArgsFor(r);
  a.x0 = 0;
  a.x1 = 8;
  a.depth = 0x12340000u;
  for (auto& d : r.depth) d = 0x1234;
  AffineSpan8Opaque(a);
  for (int x = 0; x < 8; ++x) EXPECT_NE(r.colour[x], 0xEE) << x;

  std::vector<uint16_t> colour(kRow, 0x1111), depth(kRow, 0x1234);
  std::vector<uint16_t> tex(16, 0xFFFF);
  AffineSpanArgs b;
  b.x0 = 0;
  b.x1 = 8;
  b.colourRow = reinterpret_cast<uint8_t*>(colour.data());
  b.depthRow = depth.data();
  b.texels = reinterpret_cast<const uint8_t*>(tex.data());
  // The pitch counts bytes even for 16-bit texels, so 8 means four texels per row.
  b.pitch = 8;
  b.depth = 0x12340000u;
  // Near full shade on white texels keeps a drawn pixel far from the 0x1111 background.
  b.shade[0] = b.shade[1] = b.shade[2] = 255u * 65535u;
  AffineSpan16(b);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(colour[x], 0x1111) << x;
  // One unit nearer than the stored depth is enough. The first call left the row untouched, so the
  // same buffers serve again.
  b.depth = 0x12350000u;
  AffineSpan16(b);
  for (int x = 0; x < 8; ++x) EXPECT_NE(colour[x], 0x1111) << x;
}

TEST(AffineSpan, EmptySpanDrawsNothing) {
  Tables tables;
  Row8 r = MakeRow8(4, 4);
  AffineSpanArgs a = ArgsFor(r);
  // The right end is exclusive, so equal ends mean no pixels rather than one.
  a.x0 = a.x1 = 7;
  AffineSpan8Opaque(a);
  for (uint8_t p : r.colour) EXPECT_EQ(p, 0xEE);
}

TEST(AffineSpan16, ChannelsScaleByTheirShadesWithinOneStep) {
  // Texels run through every 5-6-5 value pattern; shades fall across the row.
  std::vector<uint16_t> tex(64);
  // The multipliers are odd and the field sizes powers of two, so each channel passes through all
  // its values before repeating.
  for (int i = 0; i < 64; ++i) tex[i] = uint16_t(((i * 7 % 32) << 11) | ((i * 13 % 64) << 5) | (i * 5 % 32));
  std::vector<uint16_t> colour(kRow, 0), depth(kRow, 0);
  AffineSpanArgs a;
  a.x0 = 0;
  a.x1 = 64;
  a.colourRow = reinterpret_cast<uint8_t*>(colour.data());
  a.depthRow = depth.data();
  a.texels = reinterpret_cast<const uint8_t*>(tex.data());
  a.pitch = 128;
  // Starting half a texel in and stepping by exactly one makes column x read tex[x], well away
  // from a texel edge.
  a.u = 0x8000;
  a.du = 0x10000;
  // Upper half 1 is the smallest depth that beats the cleared depth row under the strict test.
  a.depth = 0x00010000;
  // Over 64 columns red falls from 255 to 3, green rises from 128 to 222.5 and blue from 30 to
  // 250.5, so no shade leaves 0 to 255.
  const double start[3] = {255, 128, 30}, step[3] = {-4, 1.5, 3.5};
  for (int ch = 0; ch < 3; ++ch) {
    a.shade[ch] = uint32_t(start[ch] * 65535.0);
    a.shadeStep[ch] = int32_t(step[ch] * 65535.0);
  }
  AffineSpan16(a);
  for (int x = 0; x < 64; ++x) {
    SCOPED_TRACE(x);
    const uint32_t t = tex[x], p = colour[x];
    const double s[3] = {start[0] + step[0] * x, start[1] + step[1] * x, start[2] + step[2] * x};
    // Each channel times shade / 256; green loses its lowest bit on the way in and out.
    const double r = (t >> 11) * s[0] / 256.0;
    const double g = ((t >> 5) & 0x3E) * s[1] / 256.0;
    const double b = (t & 0x1F) * s[2] / 256.0;
    EXPECT_NEAR(double(p >> 11), r, 1.0);
    // With its lowest bit always clear, green moves in steps of 2, hence the wider tolerance than
    // for red and blue.
    EXPECT_NEAR(double((p >> 5) & 0x3F), g, 2.0);
    EXPECT_EQ((p >> 5) & 1, 0u);
    EXPECT_NEAR(double(p & 0x1F), b, 1.0);
  }
}

// A perspective row over constant depth: u/z = u x 1/z.
PerspSpanArgs PerspRow(uint8_t* colour, uint16_t* depth, float invZ, float u0, float du, float v0,
                       float dv) {
  // With 1/z constant, dividing u/z by it gives back u0 + du * x, so tests can predict the texel
  // from a straight line. For u0 = -70.2 and invZ = 0.25 the stored start is -17.55.
  PerspSpanArgs a;
  a.colourRow = colour;
  a.depthRow = depth;
  a.invZ = invZ;
  a.uz = u0 * invZ;
  a.dUz = du * invZ;
  a.vz = v0 * invZ;
  a.dVz = dv * invZ;
  return a;
}

TEST(PerspSpan8, Tex64WrapsEverySixtyFourTexels) {
  Tables tables;
  std::vector<uint8_t> tex(64 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) tex[y * 64 + x] = uint8_t((x & 7) | ((y & 3) << 3));
  // Identity-like table: the pixel is the texel at level 0.
  for (int t = 0; t < 256; ++t) tables.shade[t] = uint8_t(t);
  std::vector<uint8_t> colour(200, 0xEE);
  std::vector<uint16_t> depth(200, 0);
  // 1.37 texels per pixel from -70.2: crosses the wrap in both directions' sense.
  PerspSpanArgs a = PerspRow(colour.data(), depth.data(), 0.25f, -70.2f, 1.37f, 5.5f, 0.0f);
  a.x0 = 3;
  a.x1 = 180;
  a.texWidth = a.texHeight = 64;
  a.texPitch = 64;
  a.texels = tex.data();
  PerspSpan8Tex64(a);
  for (int x = 3; x < 180; ++x) {
    SCOPED_TRACE(x);
    const double u = -70.2 + 1.37 * x;
    // Masking a negative floor still wraps the right way: at x = 3, u is -66.09, its floor -67,
    // and -67 & 63 is 61.
    const int column = int(std::floor(u)) & 63;
    const int got = colour[x] & 7;
    // Within one texel of the exact column, modulo the texture.
    const int diff = (got - (column & 7) + 8) % 8;
    EXPECT_TRUE(diff == 0 || diff == 1 || diff == 7) << got << " vs " << column;
    EXPECT_EQ((colour[x] >> 3) & 3, 5 & 3);
    // Depth is 1/z scaled to 24 bits, shifted to 32 and cut to the upper 16: 0.25 gives 0x3FC000,
    // then 0x3FC0.
    EXPECT_EQ(depth[x], uint16_t((uint32_t(std::lround(0.25 * 16711680.0)) << 8) >> 16));
  }
}

TEST(PerspSpan8, ModesAndSizes) {
  Tables tables;
  for (int size : {64, 128, 256}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> tex(size_t(size) * size, 3);
    tex[0] = 0;  // texel (0, 0) keyed
    Image image;
    image.SetFormat(size, size, IPF_8_I, 1);
    // Texels go in through PixelAddress because the image has its own stride, which is later
    // passed to the span as its pitch.
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) *image.PixelAddress(x, y) = tex[size_t(y) * size + x];
    for (int mode = 0; mode < kBlendModeCount; ++mode) {
      SCOPED_TRACE(mode);
      SetRasterBlend(mode, tables.blend.data(), 0);
      PerspSpanFunction f = SelectPerspSpan(IPF_8_I, mode, tables.blend.data(), &image);
      ASSERT_NE(f, nullptr);
      std::vector<uint8_t> colour(16, 9);
      std::vector<uint16_t> depth(16, 0);
      // Both steps are 0 and both coordinates 0.2, so every pixel samples texel (0, 0). Reading a
      // neighbour would show as texel 3 instead of 0.
      PerspSpanArgs a = PerspRow(colour.data(), depth.data(), 0.5f, 0.2f, 0.0f, 0.2f, 0.0f);
      a.x0 = 0;
      a.x1 = 4;
      a.shade = 7 << 16;
      a.texWidth = a.texHeight = size;
      a.texPitch = image.stride;
      a.texels = image.pixels;
      f(a);
      // Only the 64-texel size honours the blend mode; 128 and 256 draw opaque in every mode,
      // giving 7 * 8 + 0 = 56.
      const bool keyed = size == 64 && (mode == 2 || mode == 3 || mode == 4);
      const bool translucent = size == 64 && (mode == 1 || mode == 3);
      const uint8_t expected = translucent ? tables.blend[0 * 256 + 9] : tables.shade[7 * 256 + 0];
      for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(colour[x], keyed ? 9 : expected) << x;
        // A keyed texel must leave the depth alone too. In mode 1 the blend of texel 0 over 9 is
        // again 9, so there the depth is what shows that the pixel was drawn.
        EXPECT_EQ(depth[x] != 0, !keyed) << x;
      }
    }
  }
}

// A uniform texture of ones leaves the light level as the only thing that varies. It reaches about
// 30.3 at column 149, still below 32, so shifting the pixel right by 3 recovers it.
TEST(PerspSpan8, ShadeStepsAcrossSegments) {
  Tables tables;
  std::vector<uint8_t> tex(64 * 64, 1);
  std::vector<uint8_t> colour(200, 0);
  std::vector<uint16_t> depth(200, 0);
  PerspSpanArgs a = PerspRow(colour.data(), depth.data(), 0.5f, 0.0f, 0.3f, 0.0f, 0.2f);
  a.x0 = 0;
  a.x1 = 150;
  a.shade = 2 << 16;
  a.shadeStep = int32_t(0.19 * 65536);
  a.texWidth = a.texHeight = 64;
  a.texPitch = 64;
  a.texels = tex.data();
  PerspSpan8Tex64(a);
  for (int x = 0; x < 150; ++x) {
    const double level = 2 + 0.19 * x;
    EXPECT_NEAR(double(colour[x] >> 3), std::floor(level), 1.0) << x;
  }
}

struct Row16 {
  std::vector<uint16_t> colour = std::vector<uint16_t>(kRow, 0);
  std::vector<uint16_t> depth = std::vector<uint16_t>(kRow, 0);
};

// Shifting leaves the low bits zero, so full red or blue becomes 248 and full green 252, not 255.
double Expand(uint32_t pixel, int channel) {  // 5-6-5 channel expanded to 8 bits by shifting
  switch (channel) {
    case 0: return double((pixel >> 11) << 3);
    case 1: return double(((pixel >> 5) & 0x3F) << 2);
    default: return double((pixel & 0x1F) << 3);
  }
}
double Packed(uint32_t pixel, int channel) {  // a pixel's channel as 8-bit value rounded down
  return Expand(pixel, channel);
}

TEST(PerspSpan16, ShadedTexelsWithinOneStep) {
  const int w = 5, h = 3;  // odd width: rows padded to 4 bytes
  Image image;
  ASSERT_EQ(image.SetFormat(w, h, IPF_565_RGB, 1), 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.PutPixel(x, y, uint32_t(((x * 6 + 1) << 11) | ((y * 20 + 3) << 5) | (x * 5 + y)));
  Row16 r;
  PerspSpanArgs a = PerspRow(reinterpret_cast<uint8_t*>(r.colour.data()), r.depth.data(), 0.5f,
                             0.3f, 0.25f, 1.8f, 0.0f);
  a.x0 = 0;
  a.x1 = 40;
  a.shade = 200 << 16;
  a.shadeStep = -(3 << 16);
  a.texWidth = w;
  a.texHeight = h;
  a.texPitch = image.stride;
  a.texels = image.pixels;
  ASSERT_EQ(SelectPerspSpan(IPF_565_RGB, 0, nullptr, &image), &PerspSpan16);
  PerspSpan16(a);
  for (int x = 0; x < 40; ++x) {
    SCOPED_TRACE(x);
    // This span takes the nearest texel, unlike the floor used for the 8-bit one, so v = 1.8 reads
    // row 2. Columns wrap by remainder since 5 is no power of two: at x = 18, 4.8 rounds to 5 and
    // wraps to 0.
    const int column = int(std::lround(0.3 + 0.25 * x)) % w;
    const uint32_t t = *reinterpret_cast<uint16_t*>(image.PixelAddress(column, 2));
    const double s = 200.0 - 3.0 * x;
    for (int ch = 0; ch < 3; ++ch) {
      // One step of the packed channel in 8-bit units: 4 for the six bits of green, 8 for the five
      // of red and blue.
      const double step = ch == 1 ? 4.0 : 8.0;
      EXPECT_NEAR(Packed(r.colour[x], ch), Expand(t, ch) * s / 256.0, step) << ch;
    }
    EXPECT_NE(r.depth[x], 0);
  }
}

struct AlphaCase {
  const char* name;
  int32_t type;
};
class PerspSpan16Alpha : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(PerspSpan16Alpha, BlendsByTexelAlphaAndNeverWritesDepth) {
  const int32_t type = GetParam().type;
  const int w = 8;
  Image image;
  ASSERT_EQ(image.SetFormat(w, 1, type, 1), 1);
  // Alpha rises along the row, alpha 0 at column 0; colours differ per column.
  std::vector<uint32_t> argb(w);
  for (int x = 0; x < w; ++x) {
    const uint32_t alpha = x == 0 ? 0 : uint32_t(x * 36);
    argb[x] = (alpha << 24) | (uint32_t(255 - x * 30) << 16) | (uint32_t(x * 30) << 8) | 0x80;
    if (type == IPF_8888_ARGB) {
      image.PutPixel(x, 0, argb[x]);
    } else {
      // Keeps the upper four bits of each channel: at x = 2 the bytes 0x48, 0xC3, 0x3C and 0x80
      // pack to 0x4C38.
      image.PutPixel(x, 0, ((argb[x] >> 28) << 12) | (((argb[x] >> 20) & 15) << 8) |
                               (((argb[x] >> 12) & 15) << 4) | ((argb[x] >> 4) & 15));
    }
  }
  Row16 r;
  for (int x = 0; x < kRow; ++x) r.colour[x] = uint16_t((x * 2 << 11) | (x << 5) | (31 - x % 32));
  const std::vector<uint16_t> before = r.colour;
  PerspSpanFunction f = SelectPerspSpan(IPF_565_RGB, kBlendAlpha, nullptr, &image);
  // One blend mode leads to two functions, and the texture's format decides which.
  ASSERT_EQ(f, type == IPF_8888_ARGB ? &PerspSpan16AlphaARGB : &PerspSpan16Alpha4444);
  PerspSpanArgs a = PerspRow(reinterpret_cast<uint8_t*>(r.colour.data()), r.depth.data(), 0.5f,
                             0.0f, 1.0f, 0.0f, 0.0f);
  a.x0 = 0;
  a.x1 = w;
  a.shade = 180 << 16;
  a.texWidth = w;
  a.texHeight = 1;
  a.texPitch = image.stride;
  a.texels = image.pixels;
  f(a);
  for (int x = 0; x < w; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(r.depth[x], 0);  // depth tested, never written
    double alpha = double(argb[x] >> 24);
    double tex[3] = {double((argb[x] >> 16) & 255), double((argb[x] >> 8) & 255),
                     double(argb[x] & 255)};
    if (type == IPF_4444_ARGB) {
      // A nibble n stands for n * 16, with nothing filled in below, so alpha 72 counts as 64 and
      // red 195 as 192.
      alpha = std::floor(alpha / 16) * 16;
      for (double& t : tex) t = std::floor(t / 16) * 16;
    }
    // The pixel must be skipped, not blended: the formula at alpha 0 would scale the old colour by
    // 255/256 and darken it slightly.
    if (alpha == 0) {
      EXPECT_EQ(r.colour[x], before[x]);
      continue;
    }
    for (int ch = 0; ch < 3; ++ch) {
      // The texel is shaded before blending. For ARGB red at x = 2, 195 * 180 / 256 is 137.1, and
      // (137.1 * 72 + 32 * 183) / 256 gives about 61.4.
      const double expected =
          (tex[ch] * 180.0 / 256.0 * alpha + Expand(before[x], ch) * (255.0 - alpha)) / 256.0;
      // One packed step, 4 or 8, plus 1 for rounding in between.
      EXPECT_NEAR(Packed(r.colour[x], ch), expected, ch == 1 ? 5.0 : 9.0) << ch;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Spans, PerspSpan16Alpha,
                         ::testing::Values(AlphaCase{"ARGB", IPF_8888_ARGB},
                                           AlphaCase{"Nibbles", IPF_4444_ARGB}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpanChoice, AffineFallsBackWithoutTable) {
  // The choice should depend only on whether a table is given, so a single byte will do. Without
  // one, a mode loses its translucency but keeps its keying: 1 becomes opaque and 3 becomes keyed.
  static const uint8_t table[1] = {0};
  EXPECT_EQ(SelectAffineSpan8(0, table), &AffineSpan8Opaque);
  EXPECT_EQ(SelectAffineSpan8(1, table), &AffineSpan8Translucent);
  EXPECT_EQ(SelectAffineSpan8(1, nullptr), &AffineSpan8Opaque);
  EXPECT_EQ(SelectAffineSpan8(2, nullptr), &AffineSpan8Keyed);
  EXPECT_EQ(SelectAffineSpan8(3, table), &AffineSpan8TranslucentKeyed);
  EXPECT_EQ(SelectAffineSpan8(3, nullptr), &AffineSpan8Keyed);
  EXPECT_EQ(SelectAffineSpan8(4, table), &AffineSpan8Keyed);
}

TEST(SpanChoice, PerspectiveRefusesWhatItCannotRead) {
  Image odd, small8, square8;
  // One image is not square and the next is square but under 64 texels; both are refused with a
  // null result, as is a missing image.
  odd.SetFormat(64, 32, IPF_8_I, 1);
  small8.SetFormat(32, 32, IPF_8_I, 1);
  square8.SetFormat(64, 64, IPF_8_I, 1);
  EXPECT_EQ(SelectPerspSpan(IPF_8_I, 0, nullptr, &odd), nullptr);
  EXPECT_EQ(SelectPerspSpan(IPF_8_I, 0, nullptr, &small8), nullptr);
  EXPECT_EQ(SelectPerspSpan(IPF_8_I, 0, nullptr, nullptr), nullptr);
  // A translucent mode without a table falls back to the opaque span here as well.
  EXPECT_EQ(SelectPerspSpan(IPF_8_I, 1, nullptr, &square8), &PerspSpan8Tex64);
  // An 8-bit texture on a 16-bit target would be read two bytes per texel.
  EXPECT_EQ(SelectPerspSpan(IPF_565_RGB, 0, nullptr, &square8), nullptr);
  Image argb;
  argb.SetFormat(16, 16, IPF_8888_ARGB, 1);
  EXPECT_EQ(SelectPerspSpan(IPF_565_RGB, 0, nullptr, &argb), &PerspSpan16);
  // Mode 4 selects blending by texel alpha here, while the 8-bit choice treats the same mode as
  // keyed.
  EXPECT_EQ(SelectPerspSpan(IPF_565_RGB, 4, nullptr, &argb), &PerspSpan16AlphaARGB);
}

}  // namespace
