// Tests of height-field drawing: a small terrain in front of the camera covers the pixels its
// corners project to, holes stay open, the texture repeats by tiles, and a field outside the
// view volume draws nothing. Also polygon nodes, drawn through the same rasterisers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/image.h"
#include "core/matrix.h"
#include "render/point.h"
#include "render/soft/render_swiftmesh.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/polygon_node.h"

namespace {

constexpr int32_t kScreen = 64;
constexpr int32_t kCells = 8;  // texels per side
constexpr uint32_t kWhite565 = 0xFFFF;

class HeightFieldTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(r.SetPixelType(IPF_565_RGB), 1);
    ASSERT_EQ(r.SetScreenSize(kScreen, kScreen), 1);
    r.SetProjectionKind(ViewTransform::kPerspective);
    r.camera.RebuildView();
    r.colourBuffer.Clear(0);
    r.depthBuffer.Clear(0);

    // Material 0: a 64 x 64 texture whose green channel holds the texel column.
    auto* material = new Material();
    auto* texture = new Image(64, 64, IPF_565_RGB, nullptr);
    for (int32_t y = 0; y < 64; ++y) {
      for (int32_t x = 0; x < 64; ++x) {
        *reinterpret_cast<uint16_t*>(texture->PixelAddress(x, y)) =
            static_cast<uint16_t>((31 << 11) | (x << 5) | 31);
      }
    }
    material->images.Append(texture);
    material->colour = 0xFF0000;
    ASSERT_GE(model.InsertMaterial(material, 0), 0);
    r.model = &model;

    heights.SetFormat(kCells, kCells, IPF_8888_ARGB, 1);
    for (int32_t y = 0; y < kCells; ++y) {
      for (int32_t x = 0; x < kCells; ++x) SetTexel(x, y, 0, 0);
    }
    // A vertical wall of 8 x 8 at y = 10, facing the camera: b runs along x, a down z.
    SetPlacement(-4.0f, 10.0f, 4.0f);
  }
  void TearDown() override { r.model = nullptr; }

  void SetTexel(int32_t x, int32_t y, uint32_t height, uint32_t material) {
    *reinterpret_cast<uint32_t*>(heights.PixelAddress(x, y)) =
        height | material << 8 | kWhite565 << 16;
  }
  void SetPlacement(float ox, float oy, float oz) {
    Matrix m;
    const float rows[4][3] = {{0, 0, -8}, {8, 0, 0}, {0, -1, 0}, {ox, oy, oz}};
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 3; ++j) m.m[i][j] = rows[i][j];
    }
    placement = m;
    origin = Vec(ox, oy, oz);
  }
  // Screen position of a world point.
  void Project(float x, float y, float z, float* sx, float* sy) {
    Point p;
    r.camera.TransformAndProject(Vec(x, y, z), &p);
    *sx = p.screenX;
    *sy = p.screenY;
  }
  bool Drawn(int32_t x, int32_t y) {
    return *reinterpret_cast<uint16_t*>(r.depthBuffer.PixelAddress(x, y)) != 0;
  }
  uint32_t Pixel(int32_t x, int32_t y) {
    return *reinterpret_cast<uint16_t*>(r.colourBuffer.PixelAddress(x, y));
  }
  // Drawn pixels are those whose centres lie inside the terrain's projected square, give
  // or take a pixel at the edges.
  void ExpectCoversTerrain() {
    float x0, y0, x1, y1;
    Project(origin.x, origin.y, origin.z, &x0, &y0);
    // The last texel lies one column step (b / 8) short of b: 7 cells each way.
    Project(origin.x + 7, origin.y, origin.z - 7, &x1, &y1);
    ASSERT_LT(x0, x1);
    ASSERT_LT(y0, y1);
    int inside = 0;
    for (int32_t y = 0; y < kScreen; ++y) {
      for (int32_t x = 0; x < kScreen; ++x) {
        const float cx = x + 0.5f, cy = y + 0.5f;
        if (cx > x0 + 1 && cx < x1 - 1 && cy > y0 + 1 && cy < y1 - 1) {
          ASSERT_TRUE(Drawn(x, y)) << x << "," << y;
          ++inside;
        } else if (cx < x0 - 1 || cx > x1 + 1 || cy < y0 - 1 || cy > y1 + 1) {
          ASSERT_FALSE(Drawn(x, y)) << x << "," << y;
        }
      }
    }
    EXPECT_GT(inside, 300);
  }

  RenderSwiftmesh r;
  Model3D model;
  Image heights;
  Matrix placement;
  Vec origin;
};

TEST_F(HeightFieldTest, TerrainCoversItsProjectedPixelsWithEitherRasteriser) {
  for (int32_t tiles : {1, -1, -2, 0}) {  // 0 has no texture step: drawn as -1
    r.colourBuffer.Clear(0);
    r.depthBuffer.Clear(0);
    r.performance.polygonCount = 0;
    ASSERT_EQ(r.DrawHeightField(tiles, &heights, &placement), 1) << tiles;
    ExpectCoversTerrain();
    EXPECT_EQ(r.performance.polygonCount, 2 * 7 * 7) << tiles;
    // The rasteriser in force before the call is back.
    EXPECT_TRUE(r.triangleRasteriser == &RenderSwiftmesh::RasterTriangleAffine16);
  }
}

TEST_F(HeightFieldTest, HoleTexelLeavesItsCellOpen) {
  SetTexel(3, 3, 0, 255);
  r.performance.polygonCount = 0;
  ASSERT_EQ(r.DrawHeightField(1, &heights, &placement), 1);
  EXPECT_EQ(r.performance.polygonCount, 2 * (7 * 7 - 1));
  float hx, hy, nx, ny;
  // Centre of cell (3, 3) and of its right-hand neighbour.
  Project(origin.x + 3.5f, origin.y, origin.z - 3.5f, &hx, &hy);
  Project(origin.x + 4.5f, origin.y, origin.z - 3.5f, &nx, &ny);
  EXPECT_FALSE(Drawn(static_cast<int32_t>(hx), static_cast<int32_t>(hy)));
  EXPECT_TRUE(Drawn(static_cast<int32_t>(nx), static_cast<int32_t>(ny)));
}

TEST_F(HeightFieldTest, HeightsRaiseTheirPointsTowardTheUpAxis) {
  // Up points at the camera: a raised texel is nearer, so its four cells are nearer too.
  SetTexel(4, 4, 255, 0);
  ASSERT_EQ(r.DrawHeightField(1, &heights, &placement), 1);
  float fx, fy, rx, ry;
  Project(origin.x + 1.5f, origin.y, origin.z - 1.5f, &fx, &fy);  // a flat cell
  Project(origin.x + 3.9f, origin.y - 0.9f, origin.z - 3.9f, &rx, &ry);  // next to the peak
  const uint16_t flat = *reinterpret_cast<uint16_t*>(
      r.depthBuffer.PixelAddress(static_cast<int32_t>(fx), static_cast<int32_t>(fy)));
  const uint16_t raised = *reinterpret_cast<uint16_t*>(
      r.depthBuffer.PixelAddress(static_cast<int32_t>(rx), static_cast<int32_t>(ry)));
  EXPECT_GT(raised, flat);
}

TEST_F(HeightFieldTest, TextureRepeatsEveryTilesCells) {
  ASSERT_EQ(r.DrawHeightField(4, &heights, &placement), 1);
  // Four cells per texture: cell k shows texture columns (k mod 4) x 16 .. + 16.
  for (int32_t k = 0; k < 7; ++k) {
    float sx, sy;
    Project(origin.x + k + 0.5f, origin.y, origin.z - 2.5f, &sx, &sy);
    const int32_t shown = static_cast<int32_t>((Pixel(static_cast<int32_t>(sx),
                                                      static_cast<int32_t>(sy)) >> 5) & 63);
    EXPECT_NEAR(shown, (k % 4) * 16 + 8, 4) << k;
  }
}

TEST_F(HeightFieldTest, FieldsOutsideTheViewOrUnreadableDrawNothing) {
  SetPlacement(-4.0f, -20.0f, 4.0f);  // behind the camera
  EXPECT_EQ(r.DrawHeightField(1, &heights, &placement), 0);
  SetPlacement(-4.0f, 2000.0f, 4.0f);  // beyond the far distance
  EXPECT_EQ(r.DrawHeightField(1, &heights, &placement), 0);
  SetPlacement(-4.0f, 10.0f, 4.0f);
  Image bytes(8, 8, IPF_8_I, nullptr);  // texels are 32-bit
  EXPECT_EQ(r.DrawHeightField(1, &bytes, &placement), 0);
  EXPECT_EQ(r.DrawHeightField(1, nullptr, &placement), 0);
  Matrix flat = placement;
  for (int j = 0; j < 3; ++j) flat.m[1][j] = 0.0f;  // no width
  EXPECT_EQ(r.DrawHeightField(1, &heights, &flat), 0);
  for (int32_t y = 0; y < kScreen; ++y) {
    for (int32_t x = 0; x < kScreen; ++x) ASSERT_FALSE(Drawn(x, y));
  }
}

TEST_F(HeightFieldTest, TerrainCrossingThePlanesIsClipped) {
  // A floor under the camera reaching behind it and out to both sides: the cells crossing
  // the near and side planes are clipped, the rest drawn; the window covers what is seen.
  Matrix floor;
  const float rows[4][3] = {{0, -64, 0}, {64, 0, 0}, {0, 0, 4}, {-32, 40, -3}};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) floor.m[i][j] = rows[i][j];
  }
  for (int32_t tiles : {1, -1}) {
    r.colourBuffer.Clear(0);
    r.depthBuffer.Clear(0);
    r.performance.polygonCount = 0;
    // Seen from above the floor's cells wind the other way round: both ways are drawn.
    for (int flip = 0; flip < 2; ++flip) {
      Matrix m = floor;
      if (flip) {
        for (int j = 0; j < 3; ++j) m.m[0][j] = -m.m[0][j];
        m.m[3][1] = -24.0f;
      }
      ASSERT_EQ(r.DrawHeightField(tiles, &heights, &m), 1);
    }
    EXPECT_GT(r.performance.polygonCount, 0);
    // Below the horizon the floor fills the bottom half; the top half stays empty.
    int bottom = 0, top = 0;
    for (int32_t y = 0; y < kScreen; ++y) {
      for (int32_t x = 0; x < kScreen; ++x) {
        if (!Drawn(x, y)) continue;
        (y >= kScreen / 2 ? bottom : top) += 1;
      }
    }
    EXPECT_GT(bottom, kScreen * kScreen / 8) << tiles;
    EXPECT_EQ(top, 0) << tiles;
  }
}

TEST_F(HeightFieldTest, LineModeOutlinesInTheMaterialColour) {
  r.lineMode = 1;
  ASSERT_EQ(r.DrawHeightField(1, &heights, &placement), 1);
  const uint32_t red = r.ColourToPixel(0xFF0000);
  int lines = 0;
  for (int32_t y = 0; y < kScreen; ++y) {
    for (int32_t x = 0; x < kScreen; ++x) {
      ASSERT_FALSE(Drawn(x, y));
      if (Pixel(x, y) != 0) {
        ASSERT_EQ(Pixel(x, y), red);
        ++lines;
      }
    }
  }
  EXPECT_GT(lines, 100);
  r.lineMode = 0;
}

// Polygon nodes: a square in front of the camera, its texture coordinates 0..256.
class PolygonNodeDrawTest : public HeightFieldTest {
protected:
  PolygonNode* AddSquare(float x0, float z0, float x1, float z1, float y) {
    auto* node = new PolygonNode();
    const float corners[4][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
    const float uv[4][2] = {{0, 0}, {256, 0}, {256, 256}, {0, 256}};
    for (int i = 0; i < 4; ++i) {
      Point p;
      p.x = corners[i][0];
      p.y = y;
      p.z = corners[i][1];
      node->points.Append(p);
      node->points.data[i].u = uv[i][0];
      node->points.data[i].v = uv[i][1];
      node->points.data[i].colour = 0xFFFFFF;
    }
    node->sideMaterial[0] = 0;
    return node;
  }
};

TEST_F(PolygonNodeDrawTest, SquareIsDrawnAndClippedNodesStayInside) {
  int windingsDrawn = 0;
  for (int winding = 0; winding < 2; ++winding) {
    r.colourBuffer.Clear(0);
    r.depthBuffer.Clear(0);
    PolygonNode* node = winding == 0 ? AddSquare(-2, 2, 2, -2, 10) : AddSquare(-2, -2, 2, 2, 10);
    r.performance.polygonCount = 0;
    DrawPolygonNode(&r, node);
    int drawn = 0;
    for (int32_t y = 0; y < kScreen; ++y) {
      for (int32_t x = 0; x < kScreen; ++x) drawn += Drawn(x, y) ? 1 : 0;
    }
    // One of the two windings faces the camera; it covers about 12.8 x 12.8 pixels.
    if (drawn > 0) {
      ++windingsDrawn;
      EXPECT_NEAR(drawn, 164, 30);
      EXPECT_EQ(r.performance.polygonCount, 1);
    }
    // Reaching behind the camera: clipped, drawn, nothing outside the buffer touched.
    r.depthBuffer.Clear(0);
    PolygonNode* wide =
        winding == 0 ? AddSquare(-30, 30, 30, -30, 10) : AddSquare(-30, -30, 30, 30, 10);
    wide->points.data[0].y = -5;
    DrawPolygonNode(&r, wide);
    // A second side without material ends the node; a bad material index draws nothing.
    wide->sideMaterial[0] = 7;
    r.performance.polygonCount = 0;
    DrawPolygonNode(&r, wide);
    EXPECT_EQ(r.performance.polygonCount, 0);
    delete node;
    delete wide;
  }
  EXPECT_EQ(windingsDrawn, 1);
}

}  // namespace

// A renderer whose rasteriser records the triangles it is handed instead of drawing them.
class RecordingRenderer : public RenderSwiftmesh {
public:
  struct Triangle {
    Point a, b, c;
  };
  void Record(Point* a, Point* b, Point* c, Image*) { triangles.push_back({*a, *b, *c}); }
  void StartRecording() {
    triangleRasteriser = static_cast<TriangleRasteriser>(&RecordingRenderer::Record);
    triangles.clear();
  }
  std::vector<Triangle> triangles;
};

class RecordedDrawTest : public HeightFieldTest {
protected:
  void SetUp() override {
    HeightFieldTest::SetUp();
    ASSERT_EQ(rec.SetPixelType(IPF_565_RGB), 1);
    ASSERT_EQ(rec.SetScreenSize(kScreen, kScreen), 1);
    rec.SetProjectionKind(ViewTransform::kPerspective);
    rec.camera.RebuildView();
    rec.model = &model;
  }
  void TearDown() override {
    rec.model = nullptr;
    HeightFieldTest::TearDown();
  }
  RecordingRenderer rec;
};

TEST_F(RecordedDrawTest, PolygonNodeFansFromItsFirstListedVertex) {
  // A pentagon whose left corner is cut by the left plane: six corners, four fan triangles.
  auto* node = new PolygonNode();
  const float corners[5][2] = {{-20, 0}, {-2, 3}, {3, 3}, {3, -3}, {-2, -3}};
  for (int i = 0; i < 5; ++i) {
    Point p;
    p.x = corners[i][0];
    p.y = 10;
    p.z = corners[i][1];
    node->points.Append(p);
    node->points.data[i].u = static_cast<float>(i * 10);
    node->points.data[i].v = static_cast<float>(i * 20);
  }
  node->sideMaterial[0] = 0;
  rec.StartRecording();
  rec.performance.polygonCount = 0;
  DrawPolygonNode(&rec, node);
  ASSERT_EQ(rec.triangles.size(), 4u);
  for (size_t t = 0; t < rec.triangles.size(); ++t) {
    const auto& tri = rec.triangles[t];
    EXPECT_EQ(tri.a.screenX, rec.triangles[0].a.screenX);  // every fan shares c0
    EXPECT_EQ(tri.a.screenY, rec.triangles[0].a.screenY);
    if (t > 0) {
      EXPECT_EQ(tri.b.screenX, rec.triangles[t - 1].c.screenX);  // neighbours share an edge
      EXPECT_EQ(tri.b.screenY, rec.triangles[t - 1].c.screenY);
    }
    for (const Point* p : {&tri.a, &tri.b, &tri.c}) {
      EXPECT_EQ(p->clipCode, 0);
      EXPECT_GE(p->screenX, -0.01f);
      // Node coordinates 0..40 scaled once into the rasteriser's range.
      EXPECT_GE(p->u, 0.0f);
      EXPECT_LE(p->u, 40.0f * 256.0f);
    }
  }
  // The unclipped corners keep their coordinates x 256.
  bool sawCorner2 = false;
  for (const auto& tri : rec.triangles) {
    for (const Point* p : {&tri.a, &tri.b, &tri.c}) {
      if (p->u == 20.0f * 256.0f && p->v == 40.0f * 256.0f) sawCorner2 = true;
    }
  }
  EXPECT_TRUE(sawCorner2);
  EXPECT_EQ(rec.performance.polygonCount, 1);
  delete node;
}

TEST_F(RecordedDrawTest, ConcaveNodeCutByEveryPlaneStaysInsideItsScratchPoints) {
  // A zigzag of 80 corners across the whole view: its edges cross the left and right planes
  // and, at half the rate, the top and bottom ones, so every pass makes dozens of points - far
  // more than the 64 a convex polygon could need. Every triangle handed on lies inside the
  // view.
  auto* node = new PolygonNode();
  for (int i = 0; i < 80; ++i) {
    Point p;
    p.x = (i % 2) == 0 ? -100.0f : 100.0f;
    p.y = 10;
    p.z = ((i / 2) % 2) == 0 ? -100.0f : 100.0f;
    node->points.Append(p);
  }
  node->sideMaterial[0] = 0;
  rec.StartRecording();
  DrawPolygonNode(&rec, node);
  EXPECT_GT(rec.triangles.size(), 10u);
  for (const auto& tri : rec.triangles) {
    for (const Point* p : {&tri.a, &tri.b, &tri.c}) {
      ASSERT_EQ(p->clipCode, 0);
      ASSERT_GE(p->screenX, -0.01f);
      ASSERT_LE(p->screenX, kScreen + 0.01f);
    }
  }
  delete node;
}
