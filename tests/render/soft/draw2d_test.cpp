// Tests of the software renderer's 2-D drawing against brute-force references.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/arrays.h"
#include "core/image.h"
#include "core/palette.h"
#include "render/point.h"
#include "render/soft/render_swiftmesh.h"
#include "render/soft/span_functions.h"
#include "scene/material.h"
#include "tests/support/lcg.h"

namespace {

constexpr int32_t kW = 64, kH = 48;
// The viewport covers columns 20 .. 49 and rows 30 .. 45, touching no edge of the 64 x 48 screen.
// A cut at the viewport can therefore be told from a cut at the buffer.
constexpr int32_t kVx = 20, kVy = 30, kVw = 30, kVh = 16;

class Draw2DTest : public ::testing::Test {
protected:
  // Sets the pixel type, the screen size and then the viewport, and zeroes both buffers, so that
  // in most tests a non-zero pixel means something was drawn. Tests that need a different
  // background clear again.
  void SetUpRenderer(int type, int32_t vx = kVx, int32_t vy = kVy, int32_t vw = kVw,
                     int32_t vh = kVh) {
    ASSERT_EQ(r.SetPixelType(type), 1);
    ASSERT_EQ(r.SetScreenSize(kW, kH), 1);
    ASSERT_NE(r.SetViewport(vx, vy, vw, vh), 0);
    r.colourBuffer.Clear(0);
    r.depthBuffer.Clear(0);
    ResetDrawn();
  }
  // Makes the drawn rectangle empty: left and top at their largest, right and bottom at 0. The
  // first drawing then sets all four edges, and a right edge still at 0 means nothing was drawn.
  void ResetDrawn() {
    r.drawnRect[0] = kW;
    r.drawnRect[1] = kH;
    r.drawnRect[2] = 0;
    r.drawnRect[3] = 0;
  }
  // Takes buffer coordinates, not viewport ones, and returns the raw stored value: a palette index
  // at 8 bits, otherwise a 16-bit pixel.
  uint32_t Pixel(int32_t x, int32_t y) {
    const uint8_t* p = r.colourBuffer.PixelAddress(x, y);
    return r.colourBuffer.bitsPerPixel == 8 ? *p : *reinterpret_cast<const uint16_t*>(p);
  }
  RenderSwiftmesh r;
};

TEST_F(Draw2DTest, FillRectIsHalfOpenAndRelativeToTheViewport) {
  SetUpRenderer(IPF_8_I);
  r.FillRect2D(0, 0, 10, 10, 7);
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      // 0 .. 10 moved by the viewport's corner gives columns 20 .. 29 and rows 30 .. 39. The drawn
      // rectangle checked below is half-open in the same way, ending at 30 and 40.
      const bool in = x >= 20 && x < 30 && y >= 30 && y < 40;
      ASSERT_EQ(Pixel(x, y), in ? 7u : 0u) << x << "," << y;
    }
  }
  EXPECT_EQ(r.drawnRect[0], 20);
  EXPECT_EQ(r.drawnRect[1], 30);
  EXPECT_EQ(r.drawnRect[2], 30);
  EXPECT_EQ(r.drawnRect[3], 40);
}

TEST_F(Draw2DTest, FillRectAgainstReference) {
  SetUpRenderer(IPF_565_RGB);
  Lcg g(3);
  std::vector<uint16_t> ref(kW * kH, 0);
  for (int k = 0; k < 60; ++k) {
    // Starts may lie left of and above the screen, and x1 or y1 may fall below x0 or y0, which
    // must fill nothing.
    const int32_t x0 = g.Below(100) - 40, y0 = g.Below(90) - 45;
    const int32_t x1 = x0 + g.Below(50) - 5, y1 = y0 + g.Below(40) - 5;
    const uint16_t pixel = static_cast<uint16_t>(g.Below(65536));
    r.FillRect2D(x0, y0, x1, y1, pixel);
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        // The fill is moved by the viewport's corner but cut only at the buffer's edges: the loops
        // span the whole screen and no viewport bound is tested. Later fills overwrite earlier
        // ones, so the order of the 60 matters.
        if (x >= x0 + kVx && x < x1 + kVx && y >= y0 + kVy && y < y1 + kVy) ref[y * kW + x] = pixel;
      }
    }
  }
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) ASSERT_EQ(Pixel(x, y), ref[y * kW + x]) << x << "," << y;
  }
}

TEST_F(Draw2DTest, LinesAndPixelsAreOffsetByTheViewport) {
  SetUpRenderer(IPF_8_I);
  Image reference(kW, kH, IPF_8_I, nullptr);
  reference.Clear(0);
  Lcg g(5);
  for (int k = 0; k < 40; ++k) {
    const int32_t x0 = g.Below(120) - 60, y0 = g.Below(100) - 50;
    const int32_t x1 = g.Below(120) - 60, y1 = g.Below(100) - 50;
    r.DrawLine2D(x0, y0, x1, y1, 9);
    // Image::DrawLine serves as the reference, so this checks the offset and the cut at the
    // buffer, not which pixels a line should cover.
    reference.DrawLine(x0 + kVx, y0 + kVy, x1 + kVx, y1 + kVy, 9);
  }
  // Pixels inside the buffer land at the offset; those outside it are dropped.
  const int32_t pixels[][2] = {{0, 0}, {-20, -30}, {43, 17}, {44, 0}, {0, 18}, {-21, 0}, {-1000, 5}};
  // With the offset, {-20, -30} is buffer pixel (0, 0) and {43, 17} is (63, 47), the two extreme
  // corners. {44, 0}, {0, 18} and {-21, 0} each miss by one.
  for (const auto& p : pixels) {
    r.SetPixel2D(p[0], p[1], 4);
    const int32_t bx = p[0] + kVx, by = p[1] + kVy;
    if (bx >= 0 && bx < kW && by >= 0 && by < kH) reference.PutPixel(bx, by, 4);
  }
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      ASSERT_EQ(Pixel(x, y), *reference.PixelAddress(x, y)) << x << "," << y;
    }
  }
}

TEST_F(Draw2DTest, PointsAreFourByFourSquaresInsideTheScreen) {
  SetUpRenderer(IPF_565_RGB, 0, 0, kW, kH);
  struct Case {
    float x, y;
    int32_t code;
    int32_t left, top;  // -1: nothing drawn
  };
  // The square starts at the rounded position minus 2: 1.4 gives 1 - 2 = -1, and 2.5 gives 3 - 2 =
  // 1. At 62.0 it covers 60 .. 63 and fits; at 62.5 it would cover 61 .. 64. A square that does
  // not fit is dropped whole, not cut.
  const Case cases[] = {
      {1.4f, 1.6f, 0, -1, -1},             // x = -1
      {2.5f, 2.5f, 0, 1, 1},               // covers 1 .. 4
      {2.5f, 2.5f, Point::kClipLeft, -1, -1},
      {62.0f, 46.0f, 0, 60, 44},           // the last position that fits
      {62.5f, 20.0f, 0, -1, -1},           // one beyond it
  };
  for (const Case& c : cases) {
    r.colourBuffer.Clear(0);
    Point p;
    p.screenX = c.x;
    p.screenY = c.y;
    p.clipCode = c.code;
    p.colour = 0xFFFFFFFF;
    r.DrawPoint(&p);
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        const bool in = c.left >= 0 && x >= c.left && x < c.left + 4 && y >= c.top && y < c.top + 4;
        ASSERT_EQ(Pixel(x, y), in ? 0xFFFFu : 0u) << c.x << "," << c.y << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(Draw2DTest, ProjectedLinesAreClippedAndRounded) {
  SetUpRenderer(IPF_8_I);
  // Needed by the last part, which projects its points through the camera. Points a and b get
  // their screen positions directly.
  r.SetProjectionKind(ViewTransform::kPerspective);
  r.camera.RebuildView();
  Point a, b;
  a.screenX = 1.4f;
  a.screenY = 2.6f;
  b.screenX = 10.5f;
  b.screenY = 2.6f;
  a.colour = b.colour = 0xFFFFFFFF;
  const uint32_t pixel = r.ColourToPixel(0xFFFFFFFF);
  r.DrawLine(&a, &b);
  for (int32_t x = 0; x < kW; ++x) {
    // 1.4 rounds to 1, 10.5 to 11 and the row 2.6 to 3. Both ends are drawn, unlike the half-open
    // rectangles, so buffer columns 21 .. 31 of row 33 are set.
    const bool in = x >= kVx + 1 && x <= kVx + 11;
    ASSERT_EQ(Pixel(x, kVy + 3), in ? pixel : 0u) << x;
  }
  EXPECT_EQ(r.drawnRect[2], 0);  // lines do not grow the drawn rectangle

  // Codes sharing a bit: nothing.
  r.colourBuffer.Clear(0);
  // The screen positions stay as they were, so only the shared clip code can be what suppresses
  // the line.
  a.clipCode = b.clipCode = Point::kClipLeft;
  r.DrawLine(&a, &b);
  for (int32_t x = 0; x < kW; ++x) ASSERT_EQ(Pixel(x, kVy + 3), 0u);

  // One end behind the camera: clipped to the view volume, drawn inside the viewport only.
  r.colourBuffer.Clear(0);
  Point c, d;
  r.camera.TransformAndProject(Vec(0.0f, 10.0f, 0.0f), &c);
  r.camera.TransformAndProject(Vec(50.0f, -5.0f, 0.0f), &d);
  // These two checks guard the setup: c must be visible and d not, or the line would not exercise
  // clipping.
  ASSERT_EQ(c.clipCode, 0);
  ASSERT_NE(d.clipCode, 0);
  c.colour = 0xFFFFFFFF;
  r.DrawLine(&c, &d);
  int drawn = 0;
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      if (Pixel(x, y) == 0) continue;
      ++drawn;
      // The far bounds are inclusive here, since a clipped end may round onto the viewport's edge.
      ASSERT_TRUE(x >= kVx && x <= kVx + kVw && y >= kVy && y <= kVy + kVh) << x << "," << y;
    }
  }
  EXPECT_GT(drawn, 5);
}

// DrawImage's cuts: every destination pixel (x + i, y + j) takes source (sx + i, sy + j) for
// i < w, j < h, when the destination lies in the viewport and the source in the image.
TEST_F(Draw2DTest, ImagesAreCutToViewportAndSourceAgainstReference) {
  SetUpRenderer(IPF_8_I);
  Image src(13, 9, IPF_8_I, defaultPalette);
  Lcg g(9);
  for (int32_t y = 0; y < 9; ++y) {
    // Few different values make 0, the key, turn up often.
    for (int32_t x = 0; x < 13; ++x) *src.PixelAddress(x, y) = static_cast<uint8_t>(g.Below(4));
  }
  for (int k = 0; k < 200; ++k) {
    // Positions, sizes and source offsets can all be negative, and sizes can exceed the 13 x 9
    // source, so cuts on different sides combine.
    const int32_t x = g.Below(60) - 20, y = g.Below(40) - 15, w = g.Below(30) - 3,
                  h = g.Below(25) - 3, sx = g.Below(30) - 12, sy = g.Below(24) - 10;
    // 200 is no texel value here, so a texel skipped by the key can be told from one that was
    // copied.
    r.colourBuffer.Clear(200);
    ResetDrawn();
    r.blendMode = kBlendColourKey;
    r.DrawImage(x, y, w, h, &src, sx, sy, Material::kColourKey, 1.0f);
    int32_t minX = kW, minY = kH, maxX = 0, maxY = 0;
    std::vector<uint32_t> ref(kW * kH, 200);
    for (int32_t j = 0; j < h; ++j) {
      for (int32_t i = 0; i < w; ++i) {
        const int32_t dx = x + i, dy = y + j, px = sx + i, py = sy + j;
        if (dx < 0 || dx >= kVw || dy < 0 || dy >= kVh || px < 0 || px >= 13 || py < 0 || py >= 9) {
          continue;
        }
        const uint8_t s = *src.PixelAddress(px, py);
        // A texel of 0 is the key and leaves the background. The bounds below are still extended
        // for it: the drawn rectangle covers the whole cut area, not just the pixels written.
        if (s != 0) ref[(dy + kVy) * kW + dx + kVx] = s;
        if (dx + kVx < minX) minX = dx + kVx;
        if (dy + kVy < minY) minY = dy + kVy;
        if (dx + kVx + 1 > maxX) maxX = dx + kVx + 1;
        if (dy + kVy + 1 > maxY) maxY = dy + kVy + 1;
      }
    }
    for (int32_t yy = 0; yy < kH; ++yy) {
      for (int32_t xx = 0; xx < kW; ++xx) {
        ASSERT_EQ(Pixel(xx, yy), ref[yy * kW + xx])
            << "case " << k << " (" << x << "," << y << "," << w << "," << h << "," << sx << ","
            << sy << ") at " << xx << "," << yy;
      }
    }
    // maxX is at least 21 once a single pixel survives the cuts, so 0 means the image was cut away
    // completely.
    if (maxX > 0) {
      EXPECT_EQ(r.drawnRect[0], minX);
      EXPECT_EQ(r.drawnRect[1], minY);
      EXPECT_EQ(r.drawnRect[2], maxX);
      EXPECT_EQ(r.drawnRect[3], maxY);
    } else {
      EXPECT_EQ(r.drawnRect[2], 0) << "case " << k;
    }
  }
}

TEST_F(Draw2DTest, ImageSourceLeftOfZeroByItsWidthDrawsNothing) {
  SetUpRenderer(IPF_8_I);
  Image src(8, 8, IPF_8_I, defaultPalette);
  src.Clear(5);
  r.blendMode = kBlendOpaque;
  // Source columns -5 .. -1 all lie outside the image, so the left cut uses up the width exactly
  // and leaves 0 columns. The source is filled with 5, so a stray pixel would show.
  r.DrawImage(0, 0, 5, 5, &src, -5, 0, 0, 1.0f);
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) ASSERT_EQ(Pixel(x, y), 0u);
  }
  EXPECT_EQ(r.drawnRect[2], 0);
}

TEST_F(Draw2DTest, TranslucentImagesGoThroughTheMaterialTable) {
  SetUpRenderer(IPF_8_I);
  Material m;
  m.translucencyTable = new ByteArray();
  ASSERT_EQ(m.translucencyTable->SetCapacity(Material::kTranslucencyTableSize), 1);
  // Set by hand because the entries are written straight through data.
  m.translucencyTable->count = Material::kTranslucencyTableSize;
  for (int32_t i = 0; i < Material::kTranslucencyTableSize; ++i) {
    // The high byte of the index is the source texel and the low byte the destination. Over 17,
    // texel 3 gives 3 ^ (17 * 7) = 116; with the two swapped the entry would be 17 ^ 21 = 4, so a
    // wrong index order is caught.
    m.translucencyTable->data[i] = static_cast<uint8_t>((i >> 8) ^ (i * 7));
  }
  r.currentMaterial = &m;
  Image src(4, 4, IPF_8_I, defaultPalette);
  for (int32_t i = 0; i < 16; ++i) *src.PixelAddress(i % 4, i / 4) = static_cast<uint8_t>(i * 3);
  for (int keyed = 0; keyed < 2; ++keyed) {
    r.colourBuffer.Clear(17);
    r.blendMode = keyed ? kBlendTranslucentKeyed : kBlendTranslucent;
    r.DrawImage(2, 3, 4, 4, &src, 0, 0,
                Material::kTranslucent | (keyed ? Material::kColourKey : 0), 0.5f);
    for (int32_t i = 0; i < 16; ++i) {
      const uint8_t s = static_cast<uint8_t>(i * 3);
      // Only the first texel is 0. Keyed, it leaves the background 17; unkeyed, it goes through
      // the table like the others.
      const uint32_t want = keyed && s == 0 ? 17u : m.translucencyTable->data[s * 256 + 17];
      ASSERT_EQ(Pixel(kVx + 2 + i % 4, kVy + 3 + i / 4), want) << keyed << " " << i;
    }
  }
  // m is a local and is destroyed before the fixture's renderer, which must not keep its address.
  r.currentMaterial = nullptr;
}

TEST_F(Draw2DTest, AlphaImagesBlendIntoFiveSixFive) {
  SetUpRenderer(IPF_565_RGB);
  // 4-4-4-4 with alpha 15 over black: 240/256 of the source colour.
  Image a4(1, 1, IPF_4444_ARGB, nullptr);
  *reinterpret_cast<uint16_t*>(a4.PixelAddress(0, 0)) = 0xFFFF;
  r.blendMode = kBlendAlpha;
  r.DrawImage(0, 0, 1, 1, &a4, 0, 0, Material::kTranslucent | Material::kTextureAlphaModulates,
              1.0f);
  const int32_t c = (240 * 240 + 128) / 256;  // 225
  // 225 becomes 28 in five bits and 56 in six, so the expected pixel is 0xE71C.
  EXPECT_EQ(Pixel(kVx, kVy), static_cast<uint32_t>(((c >> 3) << 11) | ((c >> 2) << 5) | (c >> 3)));

  // 32-bit ARGB over random destinations.
  Image a8(16, 1, IPF_8888_ARGB, nullptr);
  Lcg g(21);
  std::vector<uint16_t> dst(16);
  for (int32_t i = 0; i < 16; ++i) {
    *reinterpret_cast<uint32_t*>(a8.PixelAddress(i, 0)) =
        static_cast<uint32_t>(g.Below(65536)) << 16 | static_cast<uint32_t>(g.Below(65536));
    dst[i] = static_cast<uint16_t>(g.Below(65536));
    *reinterpret_cast<uint16_t*>(r.colourBuffer.PixelAddress(kVx + i, kVy + 1)) = dst[i];
  }
  r.blendMode = kBlendAlpha;
  r.DrawImage(0, 1, 16, 1, &a8, 0, 0, Material::kTranslucent | Material::kTextureAlphaModulates,
              1.0f);
  for (int32_t i = 0; i < 16; ++i) {
    const uint32_t s = *reinterpret_cast<uint32_t*>(a8.PixelAddress(i, 0));
    const int32_t al = s >> 24;
    // The division rounds toward zero, while a right shift of a negative value would round down.
    // For d8 = 8, s8 = 5 and alpha 255 the term is -637 / 256 = -2, giving 6; a shift would give
    // 5.
    auto mix = [&](int32_t d8, int32_t s8) { return d8 + ((s8 - d8) * al + 128) / 256; };
    // Destination channels are widened by multiplying, without filling the low bits: a full 31
    // counts as 248, not 255.
    const int32_t rr = mix(((dst[i] >> 11) & 31) * 8, (s >> 16) & 255) >> 3;
    const int32_t gg = mix(((dst[i] >> 5) & 63) * 4, (s >> 8) & 255) >> 2;
    const int32_t bb = mix((dst[i] & 31) * 8, s & 255) >> 3;
    ASSERT_EQ(Pixel(kVx + i, kVy + 1), static_cast<uint32_t>((rr << 11) | (gg << 5) | bb)) << i;
  }

  // An 8-bit source in alpha mode draws nothing.
  Image i8(2, 2, IPF_8_I, defaultPalette);
  i8.Clear(3);
  // The first part left a pixel at this very place, so without the clear the check below would
  // fail.
  r.colourBuffer.Clear(0);
  r.blendMode = kBlendAlpha;
  r.DrawImage(0, 0, 2, 2, &i8, 0, 0, Material::kTranslucent | Material::kTextureAlphaModulates,
              1.0f);
  EXPECT_EQ(Pixel(kVx, kVy), 0u);
}

// A 16-bit texture whose green channel holds the texel column (lowest bit dropped by the span).
class TexturedRectTest : public Draw2DTest {
protected:
  void SetUp() override {
    // With the viewport over the whole screen, rectangle coordinates and buffer columns are the
    // same numbers.
    SetUpRenderer(IPF_565_RGB, 0, 0, kW, kH);
    texture.SetFormat(64, 64, IPF_565_RGB, 1);
    for (int32_t y = 0; y < 64; ++y) {
      // Six bits of green hold columns 0 .. 63 exactly. Red and blue are full, so even column 0
      // gives a non-zero pixel, which DrawnColumns needs to tell drawn from background.
      for (int32_t x = 0; x < 64; ++x) {
        *reinterpret_cast<uint16_t*>(texture.PixelAddress(x, y)) =
            static_cast<uint16_t>((31 << 11) | (x << 5) | 31);
      }
    }
    r.currentTexture = &texture;
  }
  // Columns of row y that were drawn, and the texel column each shows.
  std::vector<int32_t> DrawnColumns(int32_t y) {
    std::vector<int32_t> out;
    for (int32_t x = 0; x < kW; ++x) {
      if (Pixel(x, y) != 0) out.push_back(x);
    }
    return out;
  }
  int32_t TexelShown(int32_t x, int32_t y) { return static_cast<int32_t>((Pixel(x, y) >> 5) & 63); }
  Image texture;
};

TEST_F(TexturedRectTest, CutAgainstViewportAndTexture) {
  // The arguments are x, y, width, height, then the same four for the texels, then depth. 64
  // texels over 20 columns is 3.2 a column; the 10 columns left of the viewport take 32 texels
  // with them, leaving columns 0 .. 9.
  r.DrawTexturedRect(-10, 0, 20, 20, 0, 0, 64, 64, 0.5f);
  const std::vector<int32_t> cols = DrawnColumns(10);
  ASSERT_FALSE(cols.empty());
  EXPECT_EQ(cols.front(), 0);
  EXPECT_EQ(cols.back(), 9);
  // Texels 32 .. 64 across columns 0 .. 10.
  for (int32_t x : cols) EXPECT_NEAR(TexelShown(x, 10), 32 + 3.2 * x, 3.0) << x;
  EXPECT_EQ(r.drawnRect[0], 0);
  EXPECT_EQ(r.drawnRect[2], 10);
  EXPECT_EQ(r.drawnRect[3], 20);
  // Depth-tested at the given depth: the stored value is near 0.5 x 0xFF0000 >> 8.
  const uint16_t depth = *reinterpret_cast<uint16_t*>(r.depthBuffer.PixelAddress(5, 10));
  EXPECT_NEAR(depth, 0.5 * 65280, 2.0);

  // u = 16: texels 48 .. 80, cut to the texture's 64: five columns.
  r.colourBuffer.Clear(0);
  // Removes the depths stored by the first rectangle, so that they play no part in the second,
  // drawn at the same depth.
  r.depthBuffer.Clear(0);
  r.DrawTexturedRect(-10, 0, 20, 20, 16, 0, 64, 64, 0.5f);
  const std::vector<int32_t> cut = DrawnColumns(10);
  ASSERT_FALSE(cut.empty());
  EXPECT_EQ(cut.front(), 0);
  EXPECT_EQ(cut.back(), 4);
  for (int32_t x : cut) EXPECT_NEAR(TexelShown(x, 10), 48 + 3.2 * x, 3.0) << x;

  // A nearer scene hides the rectangle.
  r.colourBuffer.Clear(0);
  // Larger depth values are nearer: 0 lets everything above pass, while 0xFFFF beats the roughly
  // 32640 that a depth of 0.5 gives.
  r.depthBuffer.Clear(0xFFFF);
  r.DrawTexturedRect(4, 4, 8, 8, 0, 0, 64, 64, 0.5f);
  EXPECT_TRUE(DrawnColumns(8).empty());
}

TEST_F(TexturedRectTest, RectanglesOutsideOrEmptyDrawNothing) {
  // Each row holds x, y, width, height and then the texel rectangle in the same order. NaN makes
  // every ordered comparison false, so a cut that only rejects values beyond a limit would let it
  // through.
  const float cases[][8] = {
      {-20, 0, 20, 20, 0, 0, 64, 64},   // wholly left of the viewport
      {64, 0, 20, 20, 0, 0, 64, 64},    // at the viewport's width
      {0, 0, 0, 20, 0, 0, 64, 64},      // no width
      {0, 0, 20, 20, 64, 0, 16, 16},    // texels beyond the texture
      {0, 0, 20, 20, -16, 0, 16, 16},   // texels left of it
      {0, 0, 20, 20, 0, 0, 0, 16},      // no texel width
      {NAN, 0, 20, 20, 0, 0, 16, 16},   // not a number
      {0, 0, 20, 20, NAN, 0, 16, 16},
      {0, 0, INFINITY, 20, 0, 0, 16, 16},
  };
  for (const auto& c : cases) {
    r.DrawTexturedRect(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], 0.5f);
    // The buffer is not cleared between cases; the first stray pixel ends the test, so the values
    // printed belong to the case that drew it.
    for (int32_t y = 0; y < kH; ++y) ASSERT_TRUE(DrawnColumns(y).empty()) << c[0] << " " << c[4];
    EXPECT_EQ(r.drawnRect[2], 0);
  }
}

}  // namespace
