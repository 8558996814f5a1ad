// Tests of world span drawing: the mappers against perspective, fills, depths and the lit-surface cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/image.h"
#include "core/palette.h"
#include "render/memory_display.h"
#include "render/model_view.h"
#include "render/point.h"
#include "render/soft/render_swiftmesh.h"
#include "render/soft/texture_mappers.h"
#include "render/soft/world_surfaces.h"
#include "scene/light_map.h"
#include "scene/material.h"
#include "scene/bsp_tree.h"
#include "scene/model3d.h"
#include "tests/render/soft/span_gradients.h"
#include "tools/lib/bsp_compiler.h"

namespace {

// A 256 x 256 16-bit texture whose texel holds its own row and column.
std::vector<uint16_t> CoordinateTexture16(int w, int h) {
  // The row goes in the high byte and the column in the low byte, so neither side may exceed 256.
  // Texel (10, 3) holds 0x030A.
  std::vector<uint16_t> t(static_cast<size_t>(w * h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) t[static_cast<size_t>(y * w + x)] = static_cast<uint16_t>((y << 8) | x);
  }
  return t;
}

// Each case recomputes u and v in double precision at every pixel and compares them with the row
// and column packed in the drawn texel. Segment starts must hit the exact texel, while the pixels
// between may be one texel off.
TEST(WorldMappers, PerspectiveWithinOneTexelAndExactAtSegmentEnds) {
  const auto texture = CoordinateTexture16(256, 256);
  const uint8_t* texels = reinterpret_cast<const uint8_t*>(texture.data());
  // The values s0, t0 and z0 belong to screen column 0, not to the start of the span. In the
  // second case the first pixel is at x = 13, so s = 10 + 13 * 0.9 = 21.7, z = 0.513 and u is
  // about 42.3.
  struct Case {
    int x, length;
    float s0, dsdx, t0, dtdx, z0, dzdx;
  };
  const Case cases[] = {
      {0, 200, 0.5f, 0.3f, 2.0f, 0.05f, 0.9f, -0.002f},  // receding floor
      {13, 37, 10.0f, 0.9f, 60.0f, -0.2f, 0.5f, 0.001f},  // short first segment of 5
      {5, 1, 3.0f, 1.0f, 4.0f, 0.0f, 1.0f, 0.0f},       // single pixel
      {0, 64, 20.0f, 0.0f, 20.0f, 0.0f, 0.2f, 0.002f},   // s, t fixed: u = s / z falls
  };
  for (const Case& c : cases) {
    const auto g = Block(c.s0, c.dsdx, c.t0, c.dtdx, c.z0, c.dzdx);
    // One extra element after the span holds a marker value, which shows whether the mapper writes
    // too far.
    std::vector<uint16_t> out(static_cast<size_t>(c.length) + 1, 0xBEEF);
    // The mapper takes no texture size among its arguments, so the size has to be set before the
    // call. The 512 passed below is the pitch in bytes: 256 texels of two bytes.
    SetSpanTextureSize(256, 256);
    EXPECT_EQ(MapSpan16(c.x, c.length, reinterpret_cast<uint8_t*>(out.data()), texels, g.data(),
                        512),
              1);
    EXPECT_EQ(out[static_cast<size_t>(c.length)], 0xBEEF);  // nothing past the span
    // The odd-length segment comes first and all later ones are 16 pixels long. A length of 37
    // gives (36 & 15) + 1 = 5, and 64 gives a full 16, so the result lies in 1 to 16.
    const int first = ((c.length - 1) & 15) + 1;
    for (int k = 0; k < c.length; ++k) {
      const double px = c.x + k;
      const double z = c.z0 + px * c.dzdx;
      const double u = (c.s0 + px * c.dsdx) / z;
      const double v = (c.t0 + px * c.dtdx) / z;
      const int col = out[static_cast<size_t>(k)] & 0xFF;
      const int row = out[static_cast<size_t>(k)] >> 8;
      // For length 37 the starts are pixels 0, 5 and 21.
      const bool segmentStart = k == 0 || (k >= first && (k - first) % 16 == 0);
      // Both sides of the comparison are whole texel numbers, so 0.01 demands the same texel and
      // 1.0 admits a direct neighbour.
      const double tolerance = segmentStart ? 0.01 : 1.0;
      // Compare positions, allowing for the texel boundaries (truncation) and wrap.
      const auto near = [tolerance](int got, double exact) {
        // Adding 512 keeps the argument of fmod positive here, and the next step folds the result
        // into -128 to 128. With got = 255 and exact = 256.0 it is 511 mod 256 = 255, folded to
        // -1, a distance of one texel and not 255.
        double d = std::fmod(static_cast<double>(got) - std::floor(exact) + 512.0, 256.0);
        if (d > 128.0) d -= 256.0;
        // The second condition applies at segment starts too: when the exact position is within
        // 0.01 of a texel boundary, rounding may put the mapper on either side of it.
        return std::fabs(d) <= tolerance + 1e-9 ||
               (std::fabs(d) <= 1.0 && std::fabs(exact - std::round(exact)) < 0.01);
      };
      EXPECT_TRUE(near(col, u)) << "pixel " << k << " col " << col << " u " << u;
      EXPECT_TRUE(near(row, v)) << "pixel " << k << " row " << row << " v " << v;
    }
  }
}

// The lit mapper differs from the plain ones in two ways checked here: it rounds to the nearest
// texel, and it holds coordinates outside the surface at the border where the plain mappers wrap.
TEST(WorldMappers, LitMapperTakesTheNearestTexelInsideTheSurface) {
  // 16 x 16 texels, value row * 16 + column.
  std::vector<uint8_t> texels(256);
  for (int i = 0; i < 256; ++i) texels[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  struct Case {
    float s, t;
    int col, row;
  };
  // In the third case -0.7 rounds to -1 and is held at column 0. In the last, 15.8 rounds to 16
  // and 20 lies further out, so both are held at 15.
  const Case cases[] = {
      {2.6f, 3.2f, 3, 3},     // nearest, not truncated
      {2.4f, 3.6f, 2, 4},
      {-0.7f, 5.0f, 0, 5},    // a rounding step outside: the border texel
      {15.8f, 20.0f, 15, 15},
  };
  for (const Case& c : cases) {
    // With zero gradients and 1/z = 1 all three pixels read the same texel. No case expects the
    // value 0, so a stray fourth pixel would show in out[3].
    const auto g = Block(c.s, 0.0f, c.t, 0.0f, 1.0f, 0.0f);
    uint8_t out[4] = {};
    SetSpanTextureSize(16, 16);
    MapSpan8Lit(0, 3, out, texels.data(), g.data(), 16);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k], c.row * 16 + c.col) << c.s << "," << c.t;
    EXPECT_EQ(out[3], 0);
  }
}

TEST(WorldMappers, PlainTexturesRepeatAndWrap) {
  struct Case {
    WorldSpanMapper mapper;
    int width, height, texelBytes;
    float s0, t0;
  };
  // The starts are picked so that 40 diagonal steps cross an edge. From 60 in a 64-wide texture
  // the column returns to 0 at pixel 4, and the negative starts check wrapping from below.
  const Case cases[] = {
      {MapSpan8Tex64, 64, 64, 1, 60.0f, 70.0f},
      {MapSpan8Tex64, 64, 64, 1, -5.0f, -3.0f},
      {MapSpan8Tex256, 256, 256, 1, 250.0f, 300.0f},
      {MapSpan16Tex64, 64, 64, 2, 61.0f, 127.0f},
      {MapSpan16, 10, 6, 2, -1.0f, -1.0f},    // -1 wraps to width - 1 and height - 1
      {MapSpan16, 10, 6, 2, 7.0f, 13.0f},
      {MapSpan8, 32, 16, 1, 30.0f, -17.0f},   // 8-bit texture of another size
  };
  for (const Case& c : cases) {
    const int pitch = c.width * c.texelBytes;
    std::vector<uint8_t> texels(static_cast<size_t>(pitch * c.height));
    // The unequal factors 3 and 7 make a swap of row and column visible, since (1, 0) gives 3 and
    // (0, 1) gives 7.
    auto value = [&c](int col, int row) { return (col * 3 + row * 7) & (c.texelBytes == 1 ? 0xFF : 0xFFFF); };
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const int v = value(x, y);
        // Only the first texelBytes bytes of the int are copied, which are its low bytes on a
        // little-endian machine. Reading back below relies on the same layout and on got starting
        // at zero.
        std::memcpy(&texels[static_cast<size_t>(y * pitch + x * c.texelBytes)], &v, c.texelBytes);
      }
    }
    // Both coordinates grow by one texel per pixel and 1/z stays 1, so the span walks down the
    // texture diagonally and tests both wraps at once.
    const auto g = Block(c.s0, 1.0f, c.t0, 1.0f, 1.0f, 0.0f);
    std::vector<uint8_t> out(static_cast<size_t>(40 * c.texelBytes));
    SetSpanTextureSize(c.width, c.height);
    c.mapper(0, 40, out.data(), texels.data(), g.data(), pitch);
    for (int k = 0; k < 40; ++k) {
      const int u = static_cast<int>(std::floor(c.s0)) + k;
      const int v = static_cast<int>(std::floor(c.t0)) + k;
      // The remainder in C++ keeps the sign of the dividend, hence the added width. For u = -1 and
      // width 10 it is (-1 + 10) % 10 = 9.
      const int col = ((u % c.width) + c.width) % c.width;
      const int row = ((v % c.height) + c.height) % c.height;
      int got = 0;
      std::memcpy(&got, &out[static_cast<size_t>(k * c.texelBytes)], c.texelBytes);
      EXPECT_EQ(got, value(col, row)) << c.width << "x" << c.height << " pixel " << k;
    }
  }
}

// Four start offsets and lengths from 0 to 10 cover each alignment to a 32-bit word together with
// empty, short and longer spans. The bytes on both sides keep their marker and reveal any write
// outside the span.
TEST(WorldMappers, FillsWriteExactlyTheirPixels) {
  for (int offset = 0; offset < 4; ++offset) {
    for (int n = 0; n < 11; ++n) {
      uint8_t bytes[32];
      std::memset(bytes, 0xEE, sizeof(bytes));
      // The colour is wider than a pixel on purpose: only the low byte 0xA5 may be written. The
      // 16-bit fill below likewise keeps 0x2345 of 0x12345.
      FillSpan8(bytes + 4 + offset, n, 0x1A5);
      for (int i = 0; i < 32; ++i) {
        const bool inside = i >= 4 + offset && i < 4 + offset + n;
        EXPECT_EQ(bytes[i], inside ? 0xA5 : 0xEE) << offset << " " << n << " " << i;
      }
      // Aligning the array to four bytes fixes which offsets are word-aligned: even ones start on
      // a 32-bit boundary and odd ones in the middle of a word.
      alignas(4) uint16_t words[24];
      for (auto& w : words) w = 0xEEEE;
      FillSpan16(reinterpret_cast<uint8_t*>(words + 2 + offset), n, 0x12345);
      for (int i = 0; i < 24; ++i) {
        const bool inside = i >= 2 + offset && i < 2 + offset + n;
        EXPECT_EQ(words[i], inside ? 0x2345 : 0xEEEE) << offset << " " << n << " " << i;
      }
    }
  }
}

// ---- Whole world passes on hand-made surfaces ----------------------------------------------

constexpr int kWidth = 32;
constexpr int kHeight = 16;

// An image of the type whose pixel (x, y) is value(x, y).
template <class F>
Image* MakeImage(int w, int h, int type, F value) {
  // Only an 8-bit image gets a palette. The caller receives a new image, which the tests append
  // directly to a material's image list.
  Image* image = new Image(w, h, type, type == IPF_8_I ? defaultPalette : nullptr);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) image->PutPixel(x, y, value(x, y));
  }
  return image;
}

// The order of use is Start once, then for each frame Begin, one or more AddRect calls and
// DrawWorldSpans, after which Pixel and Depth read the renderer's buffers. AddRect depends on the
// cursor, edge tables and point list that Begin resets.
class WorldSpanFrame : public ::testing::Test {
protected:
  // A failed ASSERT leaves only this function, not the test that called it.
  void Start(int type = IPF_565_RGB) {
    ASSERT_EQ(renderer.SetPixelType(type), 1);
    ASSERT_EQ(renderer.SetScreenSize(kWidth, kHeight), 1);
    renderer.SetModel(&model);
    renderer.backgroundPixel = 0x0707;
  }
  void Begin() {
    BeginEdgeFrame(kHeight);
    // Surfaces are handed out from slot 1, so an empty frame has its cursor at data + 1 and a
    // frame with one surface at data + 2.
    renderer.surfaceCursor = renderer.surfaces.data + 1;
    points.clear();
    // Space for sixteen rectangles is taken at once, so adding another rectangle does not move the
    // points that earlier calls received by pointer.
    points.reserve(64);
  }
  // A rectangle whose texture coordinates give texel column x and row y at pixel (x, y) of a
  // texture (or lit surface) of the given size; w is its 1/z.
  Surface* AddRect(float x0, float y0, float x1, float y1, float w, Material* material,
                   LightMap* lightMap, int texWidth, int texHeight, int32_t mipLevel = 0,
                   int32_t extraFlags = 0, float texelOffset = 0.0f) {
    // Vertex coordinates are scaled so that the full range, 32768 for lit surfaces and 256 for
    // plain textures, stands for size - 1 texels. In a 64-wide plain texture su = 256 / 63, so x =
    // 20 gives u of about 81.27, which is texel 20 again after scaling by 63 / 256.
    const float coordScale = lightMap != nullptr ? 32768.0f : 256.0f;
    const float su = coordScale / static_cast<float>(texWidth - 1);
    const float sv = coordScale / static_cast<float>(texHeight - 1);
    const float xs[] = {x0, x1, x1, x0};
    const float ys[] = {y0, y0, y1, y1};
    int32_t list[4];
    // All rectangles of a frame share one point list, so the indices start at its current length.
    // The second rectangle gets 4 to 7.
    const size_t base = points.size();
    for (int i = 0; i < 4; ++i) {
      Point p;
      p.screenX = xs[i];
      p.screenY = ys[i];
      p.invDepth = w;
      p.u = (xs[i] + texelOffset) * su;
      p.v = (ys[i] + texelOffset) * sv;
      points.push_back(p);
      list[i] = static_cast<int32_t>(base) + i;
    }
    // The slot may hold a surface from an earlier frame, so it is cleared before its edges and
    // fields are entered.
    Surface* s = renderer.surfaceCursor++;
    *s = Surface{};
    AddPolygonEdges(4, list, points.data(), s);
    s->material = material;
    s->lightMap = lightMap;
    s->mipLevel = mipLevel;
    // The light map alone decides between lit and plain. The unsorted flag goes together with the
    // unsorted key set below, so which rectangle is in front comes from depth and not from a given
    // order.
    s->flags = (lightMap != nullptr ? Surface::kLit : Surface::kPlainTexture) |
               Surface::kUnsorted | extraFlags;
    s->key = Surface::kUnsortedKey;
    SetupSurfacePlane(s, points.data(), list, 0, 0);
    return s;
  }
  // The value is widened to 32 bits for both pixel sizes, so that the tests compare a palette
  // index or a 16-bit colour in the same way.
  uint32_t Pixel(int x, int y) {
    const uint8_t* p = renderer.colourBuffer.PixelAddress(x, y);
    if (renderer.colourBuffer.bitsPerPixel == 8) return *p;
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  // Depths are 16-bit values of 65536 times 1/z, so nearer pixels hold larger numbers and 0.5
  // reads as 32768. Zero marks a pixel that no surface covered.
  uint16_t Depth(int x, int y) {
    uint16_t v;
    std::memcpy(&v, renderer.depthBuffer.PixelAddress(x, y), 2);
    return v;
  }

  RenderSwiftmesh renderer;
  Model3D model;
  std::vector<Point> points;
};

TEST_F(WorldSpanFrame, PlainTextureFromItsFirstLineAndDepths) {
  Start();
  Material material;
  material.images.Append(MakeImage(64, 64, IPF_565_RGB, [](int x, int y) { return (y << 8) | x; }));
  Begin();
  // The surface begins at line 7: its gradients are advanced by seven lines once.
  AddRect(4.0f, 7.0f, 20.0f, 13.0f, 0.5f, &material, nullptr, 64, 64);
  DrawWorldSpans(&renderer);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Left and top edges are included, right and bottom ones are not: edges at 4 and 20 cover
      // columns 4 to 19. Pixel (7, 7) has the texel 0x0707, equal to the background, so there only
      // the depth check tells the two apart.
      const bool inside = x >= 4 && x < 20 && y >= 7 && y < 13;
      EXPECT_EQ(Pixel(x, y), inside ? static_cast<uint32_t>((y << 8) | x) : 0x0707u) << x << "," << y;
      if (inside) {
        EXPECT_NEAR(Depth(x, y), 32768, 1) << x << "," << y;
      } else {
        EXPECT_EQ(Depth(x, y), 0) << x << "," << y;
      }
    }
  }
}

TEST_F(WorldSpanFrame, PerspectiveSurfaceAgainstTheProjectedPlane) {
  // A floor quad seen in perspective: u w, v w and w are affine on the screen, so the exact
  // texel at a pixel centre is the ratio of their barycentric interpolations from the corners.
  Start();
  Material material;
  material.images.Append(MakeImage(256, 256, IPF_565_RGB, [](int x, int y) { return (y << 8) | x; }));
  struct Corner {
    double x, y, w, u, v;
  };
  // View space: x right, y depth, z up; screen x = 16 + 16 x / y, screen y = 2 - 16 z / y.
  std::vector<Corner> corners;
  // The near edge lies at depth 1.5 and projects to x = -16 and 48, beyond both sides of the
  // 32-pixel screen, so its lines must also be cut at the screen borders. The far edge at depth 6
  // runs from x = 8 to 24.
  const double world[4][2] = {{-3.0, 1.5}, {3.0, 1.5}, {3.0, 6.0}, {-3.0, 6.0}};  // (x, depth)
  for (int i = 0; i < 4; ++i) {
    const double x = world[i][0], y = world[i][1], z = -1.0;
    corners.push_back({16.0 + 16.0 * x / y, 2.0 - 16.0 * z / y, 0.5 / y,
                       (x + 3.0) * 40.0, (y - 1.5) * 50.0});
  }
  Begin();
  int32_t list[4];
  for (int i = 0; i < 4; ++i) {
    Point p;
    p.screenX = static_cast<float>(corners[static_cast<size_t>(i)].x);
    p.screenY = static_cast<float>(corners[static_cast<size_t>(i)].y);
    p.invDepth = static_cast<float>(corners[static_cast<size_t>(i)].w);
    p.u = static_cast<float>(corners[static_cast<size_t>(i)].u);
    p.v = static_cast<float>(corners[static_cast<size_t>(i)].v);
    points.push_back(p);
    // Index i is right only because Begin has just emptied the point list.
    list[i] = i;
  }
  Surface* s = renderer.surfaceCursor++;
  *s = Surface{};
  AddPolygonEdges(4, list, points.data(), s);
  s->material = &material;
  s->flags = Surface::kPlainTexture | Surface::kUnsorted;
  s->key = Surface::kUnsortedKey;
  // Reference vertices from a clipped list (count given): the first three are distinct here.
  SetupSurfacePlane(s, points.data(), list, 4, 0);
  DrawWorldSpans(&renderer);

  // Three corners are enough for the whole quad. It is flat, so the interpolation continues past
  // the triangle a, b, c, where one of the weights simply becomes negative.
  const Corner& a = corners[0];
  const Corner& b = corners[1];
  const Corner& c = corners[2];
  // A vertex coordinate of 256 stands for texel 255, as in AddRect.
  const double k = 255.0 / 256.0;
  int checked = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (Depth(x, y) == 0) continue;  // not on the quad
      const double px = x + 0.5, py = y + 0.5;
      const double det = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
      const double lb = ((px - a.x) * (c.y - a.y) - (c.x - a.x) * (py - a.y)) / det;
      const double lc = ((b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y)) / det;
      const double la = 1.0 - lb - lc;
      const double w = la * a.w + lb * b.w + lc * c.w;
      // The products u w are interpolated and then divided by the interpolated w. Interpolating u
      // directly would be wrong wherever the depth changes across the quad.
      const double u = k * (la * a.u * a.w + lb * b.u * b.w + lc * c.u * c.w) / w;
      const double v = k * (la * a.v * a.w + lb * b.v * b.w + lc * c.v * c.w) / w;
      const uint32_t texel = Pixel(x, y);
      // The mapper truncates to a whole texel while u is exact, which alone can account for a
      // difference of nearly one.
      EXPECT_NEAR(static_cast<double>(texel & 0xFF), u, 1.01) << x << "," << y;
      EXPECT_NEAR(static_cast<double>(texel >> 8), v, 1.01) << x << "," << y;
      EXPECT_NEAR(Depth(x, y), 65536.0 * w, 1.5) << x << "," << y;
      ++checked;
    }
  }
  EXPECT_GT(checked, 200);
}

TEST_F(WorldSpanFrame, SplitSpansOfOneSurfaceShareItsGradients) {
  Start();
  Material wall, pillar;
  wall.images.Append(MakeImage(64, 64, IPF_565_RGB, [](int x, int y) { return (y << 8) | x; }));
  pillar.images.Append(MakeImage(64, 64, IPF_565_RGB, [](int, int) { return 0x1234; }));
  Begin();
  AddRect(0.0f, 0.0f, 32.0f, 16.0f, 0.25f, &wall, nullptr, 64, 64);
  AddRect(10.0f, 4.0f, 20.0f, 10.0f, 0.5f, &pillar, nullptr, 64, 64);
  DrawWorldSpans(&renderer);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool front = x >= 10 && x < 20 && y >= 4 && y < 10;
      EXPECT_EQ(Pixel(x, y), front ? 0x1234u : static_cast<uint32_t>((y << 8) | x)) << x << "," << y;
      EXPECT_NEAR(Depth(x, y), front ? 32768 : 16384, 1);
    }
  }
}

// With 1/z = 1 the depth would be 65536, which does not fit in 16 bits. Wrapped round it would
// read 0, the value of an uncovered pixel.
TEST_F(WorldSpanFrame, DepthAtTheNearPlaneIsHeldAtTheTop) {
  Start();
  Material material;
  material.images.Append(MakeImage(64, 64, IPF_565_RGB, [](int, int) { return 1; }));
  Begin();
  AddRect(0.0f, 0.0f, 8.0f, 8.0f, 1.0f, &material, nullptr, 64, 64);
  DrawWorldSpans(&renderer);
  EXPECT_EQ(Depth(3, 3), 0xFFFF);
}

TEST_F(WorldSpanFrame, EightBitPlainTexturesOfEverySize) {
  Start(IPF_8_I);
  struct Case {
    int size;
  };
  for (const int size : {64, 256, 32}) {
    Material material;
    material.images.Append(MakeImage(size, size, IPF_8_I, [](int x, int y) { return (x + 3 * y) & 0xFF; }));
    // The material lives for one pass of the loop only, so the frame must be restarted before
    // drawing, or it would still hold a surface that points to the previous one.
    Begin();
    AddRect(0.0f, 0.0f, 32.0f, 16.0f, 0.5f, &material, nullptr, size, size);
    DrawWorldSpans(&renderer);
    for (int y = 0; y < kHeight; y += 3) {
      for (int x = 0; x < kWidth; x += 5) {
        EXPECT_EQ(Pixel(x, y), static_cast<uint32_t>((x + 3 * y) & 0xFF)) << size << " " << x << "," << y;
      }
    }
  }
}

TEST_F(WorldSpanFrame, SurfaceWithoutTexelsShowsTheBackgroundButKeepsDepths) {
  Start();
  Material bare;  // no images
  Material wrongType;  // 8-bit texels cannot feed a 16-bit buffer
  wrongType.images.Append(MakeImage(64, 64, IPF_8_I, [](int, int) { return 1; }));
  // Both materials must take the same path. The background colour alone would not prove that the
  // surface was processed, so the depth is checked as well.
  for (Material* m : {&bare, &wrongType}) {
    Begin();
    AddRect(0.0f, 0.0f, 8.0f, 8.0f, 0.5f, m, nullptr, 64, 64);
    DrawWorldSpans(&renderer);
    EXPECT_EQ(Pixel(3, 3), 0x0707u);
    EXPECT_NEAR(Depth(3, 3), 32768, 1);
  }
}

// ---- The lit-surface cache -----------------------------------------------------------------

class LitSurfaceCache : public WorldSpanFrame {
protected:
  // The test framework runs this before each test of the class, so these tests do not call Start
  // themselves.
  void SetUp() override {
    Start();
    // A white texture and its mip chain: 64, 32, 16, 8, 4.
    for (int i = 0; i < 5; ++i) {
      const int size = 64 >> i;
      material.images.Append(MakeImage(size, size, IPF_565_RGB, [](int, int) { return 0xFFFF; }));
    }
    SetLight(255);
  }
  void SetLight(uint8_t value) {
    map.format = LightMap::kFormatGrey;
    // Three samples a side bound two cells, each 16 texels wide at mip 0, which gives 32. At mip 1
    // the same map gives a 16 x 16 surface.
    map.width = map.height = 3;  // a 32 x 32 lit surface at mip 0
    map.texels.SetCapacity(9);
    map.texels.count = 9;
    // Only the samples change and no flag is set, so a surface already in the cache is not told
    // about the new light.
    std::memset(map.texels.data, value, 9);
  }
  void Frame(int32_t mip = 0, int32_t extraFlags = 0) {
    Begin();
    AddRect(0.0f, 0.0f, 32.0f, 16.0f, 0.5f, &material, &map, 32 >> mip, 32 >> mip, mip, extraFlags);
    DrawWorldSpans(&renderer);
  }

  Material material;
  LightMap map;
};

TEST_F(LitSurfaceCache, BuiltOnceThenReusedUntilMarkedStale) {
  // Starting the count at zero lets the tests compare it directly with the bytes of the surfaces
  // this map holds.
  renderer.surfaceCacheUsed = 0;
  Frame();
  ASSERT_NE(map.surface, nullptr);
  EXPECT_EQ(map.surface->width, 32);
  EXPECT_EQ(renderer.surfaceCacheUsed, map.surface->imageBytes);
  const uint32_t bright = Pixel(5, 5);

  SetLight(30);  // the map changes, but nobody says so: the cached surface stands
  Frame();
  EXPECT_EQ(Pixel(5, 5), bright);
  EXPECT_EQ(renderer.surfaceCacheUsed, map.surface->imageBytes);

  map.flags |= LightMap::kStale;
  Frame();
  EXPECT_NE(Pixel(5, 5), bright);
  // A rebuild must replace the old surface in the count, not add to it.
  EXPECT_EQ(renderer.surfaceCacheUsed, map.surface->imageBytes);
  EXPECT_EQ(map.flags & LightMap::kStale, 0u);
}

TEST_F(LitSurfaceCache, RebuildMarkOfTheFaceRebuildsWithDynamicLights) {
  Frame();
  const uint32_t bright = Pixel(5, 5);
  SetLight(30);
  // The request comes from the face's surface flags here, although the map itself is not marked
  // stale.
  Frame(0, Surface::kRebuildLightMap);
  EXPECT_NE(Pixel(5, 5), bright);
  // A surface with the dynamic lights in it stays stale: the next frame builds it plainly.
  EXPECT_EQ(map.flags & LightMap::kAddDynamic, 0u);
  EXPECT_NE(map.flags & LightMap::kStale, 0u);
  Frame();
  EXPECT_EQ(map.flags & LightMap::kStale, 0u);
}

TEST_F(LitSurfaceCache, AnotherMipLevelRebuildsAndRecounts) {
  renderer.surfaceCacheUsed = 0;
  Frame(0);
  ASSERT_NE(map.surface, nullptr);
  Frame(1);
  ASSERT_NE(map.surface, nullptr);
  EXPECT_EQ(map.surfaceMip, 1);
  EXPECT_EQ(map.surface->width, 16);
  // The level-0 pixels are kept for a return to that level, and counted with the surface's.
  ASSERT_NE(map.keptSurfaces[0], nullptr);
  EXPECT_EQ(map.keptSurfaces[0]->width, 32);
  EXPECT_EQ(renderer.surfaceCacheUsed,
            map.surface->imageBytes + map.keptSurfaces[0]->imageBytes);
}

TEST_F(WorldSpanFrame, EightBitLitSurfaceGivesTheNearestTexel) {
  // Distinct palette colours, so that the shade table keeps the texture's variety.
  uint8_t colours[256 * 3];
  // The three components count through 6 * 7 * 6 = 252 combinations, with red changing fastest,
  // and the last four entries repeat the first four. Entry 47 is (255, 0, 51).
  for (int i = 0; i < 256; ++i) {
    colours[3 * i] = static_cast<uint8_t>((i % 6) * 51);
    colours[3 * i + 1] = static_cast<uint8_t>(((i / 6) % 7) * 42);
    colours[3 * i + 2] = static_cast<uint8_t>(((i / 42) % 6) * 51);
  }
  // The colours are set before the shade table is built and before the texture is made with this
  // palette.
  defaultPalette->SetColours(colours, 0, 256);
  Start(IPF_8_I);
  ASSERT_EQ(BuildShadeTable(1), 1);
  Material material;
  material.images.Append(MakeImage(64, 64, IPF_8_I, [](int x, int y) { return (x * 5 + y * 11) & 0xFF; }));
  LightMap map;
  map.format = LightMap::kFormatGrey;
  map.width = map.height = 3;
  map.texels.SetCapacity(9);
  map.texels.count = 9;
  // The light rises from 60 to 220 across the nine samples, which still fits in a byte.
  for (int i = 0; i < 9; ++i) map.texels.data[i] = static_cast<uint8_t>(60 + 20 * i);
  Begin();
  // Texel coordinate x + 0.75 at the centre of pixel x: the nearest texel is x + 1 (a
  // truncating mapper takes x), held at the surface's last column.
  AddRect(0.0f, 0.0f, 32.0f, 16.0f, 0.5f, &material, &map, 32, 32, 0, 0, 0.25f);
  DrawWorldSpans(&renderer);
  ASSERT_NE(map.surface, nullptr);
  ASSERT_EQ(map.surface->width, 32);
  int changes = 0;
  for (int x = 1; x < 32; ++x) changes += *map.surface->PixelAddress(x, 3) != *map.surface->PixelAddress(x - 1, 3);
  // If neighbouring texels were mostly equal, a mapper that is one column off could pass. More
  // than 10 of the 31 neighbouring pairs in this row must differ for the comparison below to mean
  // anything.
  ASSERT_GT(changes, 10);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int col = x + 1 < 32 ? x + 1 : 31;
      // The offset applies to rows too, so line y reads row y + 1. That is at most 16, inside the
      // 32 rows, and needs no limit like the column's.
      EXPECT_EQ(Pixel(x, y), *map.surface->PixelAddress(col, y + 1)) << x << "," << y;
    }
  }
}

TEST_F(LitSurfaceCache, MipLevelIsClampedToFourAndToTheMaterialsImages) {
  struct Case {
    int32_t computed;
    int images;
    int32_t drawn;
  };
  // The level drawn is the smallest of the computed level, 4 and the image count less one. A
  // computed level of 6 with three images gives 2.
  const Case cases[] = {{6, 5, 4}, {6, 3, 2}, {1, 5, 1}, {3, 1, 0}};
  for (const Case& c : cases) {
    while (material.images.Count() > c.images) material.images.RemoveAt(material.images.Count() - 1);
    while (material.images.Count() < c.images) {
      // The size follows from the number of images present, so a shortened chain is refilled
      // correctly: after three images the next one is 64 >> 3 = 8.
      const int size = 64 >> material.images.Count();
      material.images.Append(MakeImage(size, size, IPF_565_RGB, [](int, int) { return 0xFFFF; }));
    }
    // For a computed level of 6 the size 32 >> 6 is 0, so the texture coordinates mean nothing and
    // only the chosen level is checked.
    Frame(c.computed);
    EXPECT_EQ(map.surfaceMip, c.drawn) << c.computed << " " << c.images;
  }
}

TEST_F(LitSurfaceCache, OverBudgetReleasesOnlyFacesOutOfView) {
  Frame();
  ASSERT_NE(map.surface, nullptr);
  // The size has to be saved now, because the surface is gone when the final check needs it.
  const int32_t bytes = map.surface->imageBytes;
  // One face of three vertices, not selected by the view.
  IntArray stream;
  // The second word is the vertex count and the indices follow it.
  for (int32_t v : {0, 3, 0, 1, 2, 0, 0, 0}) stream.Append(v);
  ByteArray marks, faceMarks;
  marks.Append(0);
  faceMarks.Append(0);
  PointerArray<LightMap> maps;
  maps.Append(&map);
  PointArray viewPoints;
  viewPoints.SetCapacity(3);
  viewPoints.count = 3;

  renderer.surfaceCacheUsed = renderer.surfaceCacheBudget;  // at the budget: kept
  BuildWorldSurfaces(&renderer, viewPoints, stream, 1, 3, marks, faceMarks, nullptr, maps);
  EXPECT_NE(map.surface, nullptr);

  // A single byte over the budget is enough to trigger the release, and the count then falls by
  // exactly the bytes of the released surface.
  renderer.surfaceCacheUsed = renderer.surfaceCacheBudget + 1;
  BuildWorldSurfaces(&renderer, viewPoints, stream, 1, 3, marks, faceMarks, nullptr, maps);
  EXPECT_EQ(map.surface, nullptr);
  EXPECT_EQ(renderer.surfaceCacheUsed, renderer.surfaceCacheBudget + 1 - bytes);
}

TEST_F(LitSurfaceCache, BrokenFaceStreamsEnterNothing) {
  ByteArray marks, faceMarks;
  PointerArray<LightMap> maps;
  PointArray viewPoints;
  viewPoints.SetCapacity(3);
  viewPoints.count = 3;
  // This mark selects everything, so a stream below is not refused merely for being out of view.
  marks.Append(RenderSwiftmesh::kMarkAll);
  model.GetMaterialCache().Append(&material);
  const float xs[] = {2.0f, 20.0f, 6.0f}, ys[] = {1.0f, 5.0f, 12.0f};
  for (int i = 0; i < 3; ++i) {
    viewPoints.data[i].screenX = xs[i];
    viewPoints.data[i].screenY = ys[i];
    viewPoints.data[i].invDepth = 0.5f;
    viewPoints.data[i].clipCode = 0;
  }
  {
    // The same face, whole: it is entered.
    IntArray stream;
    for (int32_t v : {0, 3, 0, 1, 2, 0, 0, 0}) stream.Append(v);
    Begin();
    BuildWorldSurfaces(&renderer, viewPoints, stream, 1, 3, marks, faceMarks, nullptr, maps);
    EXPECT_EQ(renderer.surfaceCursor, renderer.surfaces.data + 2);
    // The three vertices lie at different heights, so no edge is horizontal and all three are
    // entered. This whole face shows that the setup works and that the streams below fail for
    // their own defects.
    EXPECT_EQ(edgeScanTables.edgeCount, 3);
  }
  const std::vector<std::vector<int32_t>> streams = {
      {0},                          // record cut short
      {0, 5, 0, 1, 2},              // more vertices than the stream holds
      {0, -1},                      // negative count
      {0, 3, 0, 1, 7, 0, 0, 0},     // vertex outside the points
      {0, 2, 0, 1, 0, 0},           // not a polygon
  };
  for (const auto& s : streams) {
    IntArray stream;
    for (int32_t v : s) stream.Append(v);
    // Each stream starts from an empty frame, so an entry left by one cannot hide or cause a
    // failure in the next.
    Begin();
    BuildWorldSurfaces(&renderer, viewPoints, stream, 1, 3, marks, faceMarks, nullptr, maps);
    EXPECT_EQ(renderer.surfaceCursor, renderer.surfaces.data + 1);
    EXPECT_EQ(edgeScanTables.edgeCount, 0);
  }
}

}  // namespace

// ---- A whole frame ------------------------------------------------------------------------

namespace frame {

// A closed room with an optional pillar, compiled with its BSP tree; material 0 and 1 the room,
// 2 the pillar, each a plain 64 x 64 texture of one 16-bit colour.
void BuildWorld(Model3D& model, bool pillar) {
  // Six boxes two units thick enclose a room of 32 x 32 x 8. The walls at the two y ends stop at
  // the inner width because the side walls already fill the corners.
  BrushWorld brushes;
  const float half = 16.0f, height = 8.0f, t = 2.0f;
  brushes.AddBox(Vec(-half - t, -half - t, -t), Vec(half + t, half + t, 0), 0);
  brushes.AddBox(Vec(-half - t, -half - t, height), Vec(half + t, half + t, height + t), 1);
  brushes.AddBox(Vec(-half - t, -half - t, 0), Vec(-half, half + t, height), 0);
  brushes.AddBox(Vec(half, -half - t, 0), Vec(half + t, half + t, height), 1);
  brushes.AddBox(Vec(-half, -half - t, 0), Vec(half, -half, height), 0);
  brushes.AddBox(Vec(-half, half, 0), Vec(half, half + t, height), 1);
  if (pillar) brushes.AddBox(Vec(-3.0f, 6.0f, 0.0f), Vec(3.0f, 9.0f, height), 2);
  BSPTree* tree = new BSPTree();
  ASSERT_EQ(CompileBSP(brushes, model.vertices, model.faces, *tree), 1);
  model.bspTree = tree;
  tree->SetModel(&model);
  model.shadingKind = RenderSwiftmesh::kShadingLightMap;
  // The order must match the material numbers given to the boxes above. The pillar's 0xF00F occurs
  // in no other material, which lets the test below recognise its pixels by colour.
  const uint32_t colours[] = {0x1111, 0x2222, 0xF00F};
  for (uint32_t c : colours) {
    Material* m = new Material();
    m->images.Append(MakeImage(64, 64, IPF_565_RGB, [c](int, int) { return c; }));
    model.GetMaterials()->Append(m);
  }
  model.DiscardStreams(0);
  model.CompressModels(3, nullptr);
}

// Both arrays are filled line by line, so one index names the same pixel in colour and depth, and
// also across two shots.
struct Shot {
  std::vector<uint16_t> colour, depth;
};

Shot Render(bool pillar, bool tree = true) {
  Model3D model;
  BuildWorld(model, pillar);
  if (!tree) {
    // The pointer is cleared along with the delete, so that the model is left without a tree and
    // not with a dangling one.
    delete model.bspTree;
    model.bspTree = nullptr;
  }
  MemoryDisplay display;
  display.OfferMode(64, 48, IPF_565_RGB);
  display.EnumerateModes(1, 1, 1, 4096, 4096, 32);
  display.SetMode(0);
  RenderSwiftmesh renderer;
  renderer.SetPixelType(IPF_565_RGB);
  renderer.SetScreenSize(64, 48);
  ModelView view;
  view.options.modeFlags = 0;
  view.options.drawFlags = ModelOptions::kDrawWorld;
  view.SetModel(&model);
  view.SetDisplay(&display);
  view.SetRenderer(&renderer);
  // The eye stands in the middle of the room at half its height, with the pillar 6 units away
  // along y.
  const Vec eye(0.0f, 0.0f, 4.0f);
  const Vec angles(0.0f, 0.0f, 0.0f);
  renderer.SetProjectionKind(ViewTransform::kPerspective);
  renderer.SetCameraPosition(&eye);
  renderer.SetCameraAngles(&angles);
  renderer.RenderView(1, 0xFFFF00FFu);
  Shot shot;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      uint16_t c, d;
      std::memcpy(&c, renderer.colourBuffer.PixelAddress(x, y), 2);
      std::memcpy(&d, renderer.depthBuffer.PixelAddress(x, y), 2);
      shot.colour.push_back(c);
      shot.depth.push_back(d);
    }
  }
  // The renderer and display are locals of this function, so the view lets go of them before they
  // are destroyed and after the pixels have been copied out.
  view.SetRenderer(nullptr);
  view.SetDisplay(nullptr);
  return shot;
}

}  // namespace frame

TEST(WorldFrame, BspOrderPutsThePillarInFrontOfTheWall) {
  const frame::Shot room = frame::Render(false);
  const frame::Shot withPillar = frame::Render(true);
  int pillarPixels = 0;
  for (size_t i = 0; i < room.colour.size(); ++i) {
    EXPECT_NE(room.depth[i], 0) << i;  // the world covers every pixel
    EXPECT_NE(withPillar.depth[i], 0) << i;
    if (withPillar.colour[i] == 0xF00F) {
      ++pillarPixels;
      // Where the pillar shows it is nearer than the room behind it.
      EXPECT_GT(withPillar.depth[i], room.depth[i]) << i;
    } else {
      // Away from the pillar the picture must match the empty room exactly, so the extra box may
      // not disturb how the other faces are drawn.
      EXPECT_EQ(withPillar.colour[i], room.colour[i]) << i;
    }
  }
  // Without this the comparisons above would also hold for a picture in which the pillar is
  // missing.
  EXPECT_GT(pillarPixels, 50);
  // Without the tree the surfaces are ordered by their depths instead: the pillar must cover
  // the same pixels (a pixel or two may differ where two faces meet at a silhouette).
  const frame::Shot byDepth = frame::Render(true, false);
  int differ = 0;
  for (size_t i = 0; i < byDepth.colour.size(); ++i) {
    // A pixel counts when just one of the two pictures shows the pillar there. Up to 8 of the 3072
    // pixels may differ.
    differ += (byDepth.colour[i] == 0xF00F) != (withPillar.colour[i] == 0xF00F) ? 1 : 0;
  }
  EXPECT_LE(differ, 8);
}
