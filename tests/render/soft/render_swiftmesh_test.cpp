// Tests of the software renderer's set-up, frame and presenting, drawn into a memory display.
#include "render/soft/render_swiftmesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/image.h"
#include "core/palette.h"
#include "render/memory_display.h"
#include "render/model_view.h"
#include "scene/bsp_tree.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "tools/lib/bsp_compiler.h"

namespace {

// A renderer that records which placed objects the frame hands to the object and height-field
// stages (and draws nothing for them).
class ProbeRenderer : public RenderSwiftmesh {
public:
  // The base method is not called, so the objects in these tests need no sub-model. The constant
  // answer 1 means that visibility plays no part either.
  int DrawObject(Object3D* object, int32_t flag) override {
    objectsDrawn.push_back(object);
    flags.push_back(flag);
    return 1;
  }
  // Keeps the pointers themselves, so a test can check that the frame passed an object's own
  // matrix and image by comparing addresses.
  int DrawHeightField(int32_t tiles, Image* heights, const Matrix* transform) override {
    heightFields.push_back(heights);
    tilesSeen.push_back(tiles);
    transforms.push_back(transform);
    return 1;
  }
  std::vector<Object3D*> objectsDrawn;
  std::vector<int32_t> flags;
  std::vector<Image*> heightFields;
  std::vector<int32_t> tilesSeen;
  std::vector<const Matrix*> transforms;
};

// The program's palette starts black: give it 256 distinct colours (a 6-7-6 colour cube less
// its last entries) so that 8-bit textures and backgrounds mean something.
void UseTestPalette() {
  uint8_t colours[256 * 3];
  for (int i = 0; i < 256; ++i) {
    // Takes i apart as digits of base 6, 7 and 6. Entry 100 gives r = 4, g = 16 % 7 = 2 and b = 2,
    // stored as the bytes 102, 84, 204. The factors 51 and 42 keep the largest digits at 255 and
    // 252, within a byte.
    const int r = i % 6, g = (i / 6) % 7, b = (i / 42) % 6;
    colours[3 * i] = static_cast<uint8_t>(b * 51);
    colours[3 * i + 1] = static_cast<uint8_t>(g * 42);
    colours[3 * i + 2] = static_cast<uint8_t>(r * 51);
  }
  // Writes into the shared defaultPalette, so images built on that palette earlier see the new
  // colours as well.
  defaultPalette->SetColours(colours, 0, 256);
}

// A closed box room compiled into a world model of light-mapped polygons, with one plain 64 x 64
// texture per material.
void BuildRoom(Model3D& model, float half, float height) {
  BrushWorld brushes;
  // Thickness of the slabs. Floor and ceiling reach t beyond the room on all sides, the two x
  // walls reach t beyond it in y, and the y walls fit between them, so the corners are closed
  // without overlapping boxes.
  const float t = 2.0f;
  brushes.AddBox(Vec(-half - t, -half - t, -t), Vec(half + t, half + t, 0), 0);          // floor
  brushes.AddBox(Vec(-half - t, -half - t, height), Vec(half + t, half + t, height + t), 1);
  brushes.AddBox(Vec(-half - t, -half - t, 0), Vec(-half, half + t, height), 0);
  brushes.AddBox(Vec(half, -half - t, 0), Vec(half + t, half + t, height), 1);
  brushes.AddBox(Vec(-half, -half - t, 0), Vec(half, -half, height), 0);
  brushes.AddBox(Vec(-half, half, 0), Vec(half, half + t, height), 1);
  BSPTree* tree = new BSPTree();
  // A failed ASSERT returns from BuildRoom only; the calling test goes on with a model that has no
  // tree.
  ASSERT_EQ(CompileBSP(brushes, model.vertices, model.faces, *tree), 1);
  model.bspTree = tree;
  tree->SetModel(&model);
  model.shadingKind = RenderSwiftmesh::kShadingLightMap;
  for (int i = 0; i < 2; ++i) {
    Material* m = new Material();
    Image* texture = new Image(64, 64, IPF_8_I, defaultPalette);
    // Draws a checkerboard of 8 x 8 pixel squares. Material 0 uses the palette indices 40 and 47,
    // material 1 uses 70 and 77, so the two can be told apart.
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 64; ++x)
        texture->PutPixel(x, y, static_cast<uint32_t>(40 + 30 * i + (((x >> 3) ^ (y >> 3)) & 1) * 7));
    m->images.Append(texture);
    model.GetMaterials()->Append(m);
  }
  // The faces were added behind the model's back: its stream is made afresh, as loading does.
  model.DiscardStreams(0);
  model.CompressModels(3, nullptr);
}

// A renderer bound through a view to a model and a memory display of the same pixel type.
struct Rig {
  // Sets up the display and the renderer with the same type and size before the view joins them.
  // The model is still empty when it is bound, so tests that fill it later call SetModel again.
  explicit Rig(int32_t pixelType, int32_t width = 32, int32_t height = 24) {
    UseTestPalette();
    display.OfferMode(width, height, pixelType);
    display.EnumerateModes(1, 1, 1, 4096, 4096, 32);
    display.SetMode(0);
    renderer.SetPixelType(pixelType);
    renderer.SetScreenSize(width, height);
    view.options.modeFlags = 0;  // solid drawing unless a test asks for outlines
    view.SetModel(&model);
    view.SetDisplay(&display);
    view.SetRenderer(&renderer);
  }
  // Members are destroyed in reverse order, so the renderer goes before the view. Unbinding here
  // keeps the view from holding a pointer to a renderer that is already gone.
  ~Rig() {
    view.SetRenderer(nullptr);
    view.SetDisplay(nullptr);
  }
  uint32_t Pixel(int32_t x, int32_t y) {
    const uint8_t* p = renderer.colourBuffer.PixelAddress(x, y);
    // Both 15-bit and 16-bit buffers take two bytes a pixel, low byte first: the bytes 34 12 read
    // as 0x1234.
    return renderer.colourBuffer.bitsPerPixel == 8 ? p[0] : p[0] | (uint32_t{p[1]} << 8);
  }
  uint32_t Depth(int32_t x, int32_t y) {
    const uint8_t* p = renderer.depthBuffer.PixelAddress(x, y);
    return p[0] | (uint32_t{p[1]} << 8);
  }
  // Pixels of the rectangle [x0, x1) x [y0, y1) equal to value.
  int32_t CountColour(uint32_t value, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int32_t n = 0;
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) n += Pixel(x, y) == value ? 1 : 0;
    return n;
  }
  void FillColour(uint32_t value) { renderer.colourBuffer.Clear(value); }
  void FillDepth(uint32_t value) { renderer.depthBuffer.Clear(value); }

  // The model and the display are declared before the view that points to them, and so outlive it.
  Model3D model;
  MemoryDisplay display;
  ModelView view;
  ProbeRenderer renderer;
};

TEST(RenderSwiftmeshTest, ConstructionGivesAnEightBitRendererWithItsSurfaces) {
  RenderSwiftmesh r;
  TypeRecord* record = r.GetType();
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->name, "RenderSwiftmesh");
  EXPECT_EQ(record->parent, Render3D::ClassRecord());
  // Create hands over a new object that the caller must delete. Asking it for its type shows that
  // the record builds this class and not its parent.
  Type* made = record->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), record);
  delete made;

  EXPECT_EQ(r.GetPixelType(), IPF_8_I);
  EXPECT_EQ(r.colourBuffer.palette, defaultPalette);
  EXPECT_EQ(r.depthBuffer.pixelType, IPF_565_RGB);
  // Masked comparisons: the named bits must all be set, while other bits may take either value.
  EXPECT_EQ(r.GetKindFlags() & 0xA, 0xA);
  EXPECT_EQ(r.capabilities & 0x1DDF, 0x1DDF);
  EXPECT_EQ(r.extraCapabilities & 0x1D3, 0x1D3);
  ASSERT_EQ(r.surfaces.Count(), 4096);
  EXPECT_EQ(r.surfaces.data[0].flags, 1);
  EXPECT_EQ(r.surfaces.data[1].key, -1);
  EXPECT_TRUE(r.triangleRasteriser == &RenderSwiftmesh::RasterTriangleAffine8);
  Matrix identity;
  identity.MakeIdentity();
  EXPECT_EQ(std::memcmp(&r.objectWorldMatrix.m, &identity.m, sizeof(identity.m)), 0);
  EXPECT_EQ(r.blendMode, 0);
  EXPECT_EQ(r.drawNesting, 0);
  EXPECT_EQ(r.tintPassOn, 0);
  EXPECT_EQ(r.currentTexture, nullptr);
}

TEST(RenderSwiftmeshTest, PixelTypePicksTheRasteriserAndScreenSizeFormatsBothBuffers) {
  struct Case {
    int32_t type;
    RenderSwiftmesh::TriangleRasteriser rasteriser;
    int32_t bits;
  };
  // The 1555 format counts as 15 bits but shares the rasteriser of the 16-bit format.
  const Case cases[] = {
      {IPF_8_I, &RenderSwiftmesh::RasterTriangleAffine8, 8},
      {IPF_1555_ARGB, &RenderSwiftmesh::RasterTriangleAffine16, 15},
      {IPF_565_RGB, &RenderSwiftmesh::RasterTriangleAffine16, 16},
  };
  for (const Case& c : cases) {
    RenderSwiftmesh r;
    EXPECT_EQ(r.SetPixelType(c.type), 1) << c.type;  // 0 x 0 keeps its width
    EXPECT_TRUE(r.triangleRasteriser == c.rasteriser) << c.type;
    ASSERT_EQ(r.SetScreenSize(40, 30), 1);
    EXPECT_EQ(r.colourBuffer.width, 40);
    EXPECT_EQ(r.colourBuffer.height, 30);
    EXPECT_EQ(r.colourBuffer.bitsPerPixel, c.bits);
    EXPECT_EQ(r.depthBuffer.width, 40);
    EXPECT_EQ(r.depthBuffer.height, 30);
    EXPECT_EQ(r.depthBuffer.pixelType, IPF_565_RGB);
    EXPECT_EQ(r.GetViewportWidth(), 40);
    // Changing the type keeps the size.
    EXPECT_EQ(r.SetPixelType(IPF_8_I), 1);
    EXPECT_EQ(r.colourBuffer.width, 40);
    EXPECT_TRUE(r.triangleRasteriser == &RenderSwiftmesh::RasterTriangleAffine8);
  }
  RenderSwiftmesh r;
  // A width of zero is refused even though the height is valid.
  EXPECT_EQ(r.SetScreenSize(0, 10), 0);
}

TEST(RenderSwiftmeshTest, BuffersThatCannotBeAllocatedAreReportedAndNotDrawnInto) {
  RenderSwiftmesh r;
  ASSERT_EQ(r.SetScreenSize(16, 16), 1);
  // A global switch that makes image allocation fail. The checks up to its reset are EXPECTs,
  // which do not leave the test, so it cannot stay on for the tests that follow.
  imageAllocFails = true;
  EXPECT_EQ(r.SetScreenSize(20, 20), 0);
  // The type change keeps the width but has no pixels: a failure, not a success.
  EXPECT_EQ(r.SetPixelType(IPF_565_RGB), 0);
  imageAllocFails = false;
  EXPECT_EQ(r.colourBuffer.pixels, nullptr);
  // A frame over missing buffers draws nothing and does not crash.
  Model3D model;
  ModelView view;
  view.SetModel(&model);
  view.SetRenderer(&r);
  // Missing pixels do not make the frame report failure: it still answers 1, unlike SetScreenSize
  // and SetPixelType above.
  EXPECT_EQ(r.RenderView(1, 0xFF102030u), 1);
  r.ClearViewport(3, 0xFFFFFFFFu, 1.0f);
  view.SetRenderer(nullptr);
  // Asks for the same size that failed before. The renderer must allocate again and not take the
  // size as already in place.
  EXPECT_EQ(r.SetScreenSize(20, 20), 1);
  EXPECT_NE(r.colourBuffer.pixels, nullptr);
}

TEST(RenderSwiftmeshTest, PackedColours) {
  struct Case {
    uint32_t colour, p565, p555;
  };
  // The last row traces the bit cuts. For 565, red 0x08 >> 3 = 1, green 0x1C >> 2 = 7 and blue
  // 0x08 >> 3 = 1 make 0x0800 + 0x00E0 + 0x0001 = 0x08E1. For 555, green is 0x1C >> 3 = 3, which
  // makes 0x0400 + 0x0060 + 0x0001 = 0x0461.
  const Case cases[] = {
      {0x80FF0000u, 0xF800, 0xFC00},  // bit 15 from the colour's top bit
      {0x00FF0000u, 0xF800, 0x7C00},
      {0xFF00FF00u, 0x07E0, 0x83E0},
      {0x000000FFu, 0x001F, 0x001F},
      {0xFFFFFFFFu, 0xFFFF, 0xFFFF},
      {0x00000000u, 0x0000, 0x0000},
      {0x00081C08u, 0x08E1, 0x0461},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackColour565(c.colour), c.p565) << std::hex << c.colour;
    EXPECT_EQ(PackColour555(c.colour), c.p555) << std::hex << c.colour;
  }
}

TEST(RenderSwiftmeshTest, ClearViewportFillsOnlyTheViewport) {
  Rig rig(IPF_565_RGB);
  RenderSwiftmesh& r = rig.renderer;
  rig.FillColour(0x1234);
  rig.FillDepth(7);
  // The viewport covers columns 4 to 13 and rows 2 to 9, which is 10 x 8 = 80 pixels.
  ASSERT_EQ(r.SetViewport(4, 2, 10, 8), 1);
  struct Case {
    int32_t flags;
    float depth;
    uint32_t colour, depthValue;
  };
  // Depth is scaled by 65535 and cut to a whole number: 0.5 gives 32767.5 and is stored as 32767.
  const Case cases[] = {
      {1, 0.25f, 0xFFFF0000u, 7},        // colour only
      {2, 1.0f, 0x1234, 65535},          // depth only
      {3, 0.5f, 0xFF0000FFu, 32767},     // both
      {2, std::nanf(""), 0x1234, 0},     // a NaN depth is cleared to 0
      {2, 2.0f, 0x1234, 65535},          // beyond 1 is kept in range
  };
  for (const Case& c : cases) {
    // Both buffers are marked afresh for each case, so that a clear which touches the buffer its
    // flags leave out shows up.
    rig.FillColour(0x1234);
    rig.FillDepth(7);
    r.ClearViewport(c.flags, c.colour, c.depth);
    const uint32_t inside = (c.flags & 1) != 0 ? r.ColourToPixel(c.colour) : 0x1234;
    EXPECT_EQ(rig.CountColour(inside, 4, 2, 14, 10), 80) << c.flags;
    // These probes sit just outside the left and right edges; the last depth probe, (4, 10), sits
    // just below the bottom row. An off-by-one in the cleared rectangle would change one of them.
    EXPECT_EQ(rig.Pixel(3, 2), 0x1234u);
    EXPECT_EQ(rig.Pixel(14, 9), 0x1234u);
    EXPECT_EQ(rig.Depth(4, 2), c.depthValue) << c.flags;
    EXPECT_EQ(rig.Depth(13, 9), c.depthValue) << c.flags;
    EXPECT_EQ(rig.Depth(4, 10), 7u);
  }
}

TEST(RenderSwiftmeshTest, ViewportKeepsProjectedPositionsRelativeToItsCorner) {
  Rig rig(IPF_8_I);
  RenderSwiftmesh& r = rig.renderer;
  EXPECT_EQ(r.SetViewport(5, 6, 10, 10), 1);
  // The camera keeps its origin at 0 because the corner is added when pixels are written. If
  // projection added it too, triangles would be shifted twice.
  EXPECT_EQ(r.GetCamera()->originX, 0);
  EXPECT_EQ(r.GetCamera()->originY, 0);
  EXPECT_EQ(r.GetViewportX(), 5);
  EXPECT_EQ(r.GetViewportY(), 6);
  // A viewport off the screen is refused.
  EXPECT_EQ(r.SetViewport(100, 100, 4, 4), 0);
}

TEST(RenderSwiftmeshTest, TrianglesLandAtTheViewportCorner) {
  Rig rig(IPF_565_RGB);
  RenderSwiftmesh& r = rig.renderer;
  ASSERT_EQ(r.SetViewport(5, 6, 10, 10), 1);
  rig.FillColour(0);
  rig.FillDepth(0);
  Image texture(4, 4, IPF_565_RGB, nullptr);
  texture.Clear(0xFFFF);
  Point a, b, c;
  // Right-angled corner at (0, 0) with legs of six pixels, so the viewport's first pixel is
  // covered and any shift to the left or upwards becomes visible.
  const float corners[3][2] = {{0, 0}, {0, 6}, {6, 0}};
  Point* points[3] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    // The points are filled in screen space and go straight to the rasteriser, past projection and
    // clipping. Texture coordinates are not set: the texture has one colour, so they cannot change
    // the outcome.
    points[i]->screenX = corners[i][0];
    points[i]->screenY = corners[i][1];
    points[i]->invDepth = 0.5f;
    points[i]->colour = 0x00FFFFFF;
  }
  (r.*r.triangleRasteriser)(&a, &b, &c, &texture);
  // Screen (0, 0) of the viewport is pixel (5, 6) of the buffers; nothing lands left or above.
  EXPECT_NE(rig.Pixel(5, 6), 0u);
  EXPECT_NE(rig.Depth(5, 6), 0u);
  // Rows 0 to 5 above the viewport and columns 0 to 4 left of it must still be black.
  EXPECT_EQ(rig.CountColour(0, 0, 0, 32, 6), 32 * 6);
  EXPECT_EQ(rig.CountColour(0, 0, 0, 5, 24), 5 * 24);
  // After a new screen size the rasterisers draw into the new buffers.
  ASSERT_EQ(r.SetScreenSize(24, 20), 1);
  rig.FillColour(0);
  (r.*r.triangleRasteriser)(&a, &b, &c, &texture);
  // The new size also puts the viewport back at the screen's corner, so the same points now cover
  // pixel (0, 0).
  EXPECT_NE(rig.Pixel(0, 0), 0u);
}

TEST(RenderSwiftmeshTest, ProjectedTrianglesCentreOnTheViewportNotTheScreen) {
  Rig rig(IPF_565_RGB);
  RenderSwiftmesh& r = rig.renderer;
  r.SetProjectionKind(ViewTransform::kPerspective);
  // The centre is 16 + 16 / 2 = 24 across and 8 + 16 / 2 = 16 down. The screen's own centre is
  // (16, 12), so centring on the wrong rectangle moves the triangle visibly.
  ASSERT_EQ(r.SetViewport(16, 8, 16, 16), 1);
  rig.view.options.drawFlags = 0;
  r.RenderView(1, 0xFF000000u);  // camera rebuilt, buffers cleared
  Image texture(4, 4, IPF_565_RGB, nullptr);
  texture.Clear(0xFFFF);
  r.SetMaterial(nullptr, 0x80, 1.0f);  // two-sided
  // The null material brings no image, so the texture is put in place by hand before the triangle
  // is drawn.
  r.currentTexture = &texture;
  Point a, b, c;
  // The triangle lies five units ahead along y and surrounds the view axis, so a point inside it
  // projects to the centre.
  a.x = -0.5f, a.y = 5.0f, a.z = -0.5f;
  b.x = 0.5f, b.y = 5.0f, b.z = -0.5f;
  c.x = 0.0f, c.y = 5.0f, c.z = 0.5f;
  for (Point* p : {&a, &b, &c}) p->colour = 0x00FFFFFF;
  r.DrawTriangle(&a, &b, &c);
  // Straight ahead is the viewport's centre (24, 16); nothing lands outside the viewport.
  const uint32_t black = rig.Pixel(0, 0);
  EXPECT_NE(rig.Pixel(24, 16), black);
  EXPECT_EQ(rig.CountColour(black, 0, 0, 16, 24), 16 * 24);
  EXPECT_EQ(rig.CountColour(black, 16, 0, 32, 8), 16 * 8);
  // The caller's positions are given back.
  EXPECT_EQ(a.x, -0.5f);
  EXPECT_EQ(c.z, 0.5f);
}

TEST(RenderSwiftmeshTest, FrameClearsToTheBackgroundInEveryPixelType) {
  // Needed before the table below as well as in Rig: NearestIndex is called while the table is
  // built, before the first Rig exists.
  UseTestPalette();
  const uint32_t background = 0xFF2060A0u;
  struct Case {
    int32_t type;
    uint32_t pixel;
  };
  const Case cases[] = {
      {IPF_8_I, static_cast<uint32_t>(defaultPalette->NearestIndex(background))},
      {IPF_565_RGB, PackColour565(background)},
      {IPF_1555_ARGB, PackColour555(background)},
  };
  for (const Case& c : cases) {
    Rig rig(c.type);
    // Marks both buffers with values that no case expects, so a pixel the frame fails to clear is
    // counted as wrong.
    rig.FillColour(0x55);
    rig.FillDepth(0x4321);
    EXPECT_EQ(rig.renderer.RenderView(1, background), 1);
    EXPECT_EQ(rig.renderer.backgroundPixel, c.pixel) << c.type;
    EXPECT_EQ(rig.CountColour(c.pixel, 0, 0, 32, 24), 32 * 24) << c.type;
    EXPECT_EQ(rig.Depth(0, 0), 0u);
    EXPECT_EQ(rig.Depth(31, 23), 0u);
  }
}

TEST(RenderSwiftmeshTest, FrameWithoutClearOrWorldKeepsThePreviousPixels) {
  Rig rig(IPF_565_RGB);
  rig.view.options.drawFlags = 0;
  rig.FillColour(0x0F0F);
  // The first argument 0 asks for no clear, and with no draw flags set nothing else writes colour.
  EXPECT_EQ(rig.renderer.RenderView(0, 0xFFFFFFFFu), 1);
  EXPECT_EQ(rig.CountColour(0x0F0F, 0, 0, 32, 24), 32 * 24);
}

TEST(RenderSwiftmeshTest, FrameCopiesTheViewModesAndGrowsTheDrawnRectangle) {
  Rig rig(IPF_8_I);
  RenderSwiftmesh& r = rig.renderer;
  r.Present();  // drawnRect back to empty
  // Empty is stored inside out: left at the screen width 32, right at 0. The first viewport then
  // replaces both through a plain minimum and maximum.
  EXPECT_EQ(r.drawnRect[0], 32);
  EXPECT_EQ(r.drawnRect[2], 0);
  ASSERT_EQ(r.SetViewport(3, 4, 10, 5), 1);
  rig.view.options.option10 = 0;
  rig.view.options.modeFlags = 0;
  r.RenderView(1, 0);
  EXPECT_EQ(r.drawnRect[0], 3);
  EXPECT_EQ(r.drawnRect[1], 4);
  // Right and bottom are exclusive ends: 3 + 10 = 13 and 4 + 5 = 9.
  EXPECT_EQ(r.drawnRect[2], 13);
  EXPECT_EQ(r.drawnRect[3], 9);
  EXPECT_EQ(r.cullingOff, 0);
  EXPECT_EQ(r.lineMode, 0);
  ASSERT_EQ(r.SetViewport(0, 0, 5, 5), 1);
  rig.view.options.option10 = 1;
  r.RenderView(1, 0);
  // The second viewport joins the first: left is min(3, 0) = 0, while right stays max(13, 5) = 13.
  // The rectangle grows until it is presented.
  EXPECT_EQ(r.drawnRect[0], 0);
  EXPECT_EQ(r.drawnRect[2], 13);
  EXPECT_EQ(r.cullingOff, 1);
  // The frame's light and eye.
  const float d = 1.0f / std::sqrt(3.0f);
  EXPECT_NEAR(r.GetLightDirection()->x, -d, 1e-6f);
  EXPECT_NEAR(r.GetLightDirection()->y, -d, 1e-6f);
  EXPECT_NEAR(r.GetLightDirection()->z, d, 1e-6f);
  EXPECT_EQ(r.inverseValid, 0);
  // The mip scale for a 5-pixel viewport: near / zoom x 320 / 5.
  EXPECT_FLOAT_EQ(r.mipScale, r.GetCamera()->near / r.GetCamera()->zoom * 320.0f / 5.0f);
}

TEST(RenderSwiftmeshTest, LineModeClearsTheViewportFirst) {
  const uint32_t background = 0xFF3366CCu;
  struct Case {
    int32_t type;
    bool wholeScreen;
    uint32_t pixel;
  };
  // The clear value depends on the pixel type and on whether the viewport fills the screen. For
  // 565, the whole screen gets the packed colour 0x3339, while a smaller viewport gets the low
  // word 0x66CC unpacked.
  const Case cases[] = {
      {IPF_8_I, true, 15},
      {IPF_565_RGB, true, PackColour565(background)},
      {IPF_1555_ARGB, true, 15},
      {IPF_565_RGB, false, background & 0xFFFF},  // the colour word used as the pixel value
      {IPF_8_I, false, background & 0xFF},
  };
  for (const Case& c : cases) {
    Rig rig(c.type);
    rig.view.options.modeFlags = ModelOptions::kModeLines;
    rig.view.options.backgroundColour = background;
    // No world and no objects are drawn, so the colours checked below come from the clear alone.
    rig.view.options.drawFlags = 0;
    if (!c.wholeScreen) {
      ASSERT_EQ(rig.renderer.SetViewport(2, 2, 8, 8), 1);
    }
    rig.FillColour(0x77);
    rig.FillDepth(0x999);
    EXPECT_EQ(rig.renderer.RenderView(1, background), 1);
    EXPECT_EQ(rig.renderer.lineMode, 1);
    if (c.wholeScreen) {
      EXPECT_EQ(rig.CountColour(c.pixel, 0, 0, 32, 24), 32 * 24) << c.type;
    } else {
      EXPECT_EQ(rig.CountColour(c.pixel, 2, 2, 10, 10), 64) << c.type;
      // Line mode treats the two buffers differently: colour outside the viewport keeps its mark,
      // while depth is cleared over the full screen.
      EXPECT_EQ(rig.Pixel(0, 0), 0x77u);
      EXPECT_EQ(rig.Pixel(10, 10), 0x77u);
    }
    // The whole depth buffer is cleared.
    EXPECT_EQ(rig.Depth(0, 0), 0u);
    EXPECT_EQ(rig.Depth(31, 23), 0u);
  }
}

TEST(RenderSwiftmeshTest, FogComesBeforeTheTintAndOnlyOutsideLineMode) {
  Rig rig(IPF_8_I);
  RenderSwiftmesh& r = rig.renderer;
  rig.view.options.drawFlags = 0;
  const uint32_t background = 0xFF000000u;
  // Nothing drawn: every depth is 0 (beyond the fog's end), so fog gives the fog colour.
  ASSERT_EQ(r.SetFog(1, 2.0f, 50.0f, 0xFFFFFFFFu), 1);
  r.RenderView(1, background);
  // The palette index that the fog ends on is read back from the frame, which spares the test from
  // repeating the search for the nearest colour.
  const uint32_t fogged = rig.Pixel(0, 0);
  ASSERT_NE(fogged, r.backgroundPixel);
  EXPECT_EQ(rig.CountColour(fogged, 0, 0, 32, 24), 32 * 24);

  r.SetTint(0.5f, 0.5f, 0.5f);
  ASSERT_EQ(r.tintPassOn, 1);
  // The tint maps palette index to palette index. If it ran before the fog, full fog would cover
  // it and leave the value fogged, so the next check makes sure that the two orders give different
  // pixels.
  const uint32_t tintedFog = r.tintRemap[fogged];
  ASSERT_NE(tintedFog, fogged);
  r.RenderView(1, background);
  EXPECT_EQ(rig.CountColour(tintedFog, 0, 0, 32, 24), 32 * 24);

  // Line mode: the outline clear is not fogged, but the tint still applies.
  rig.view.options.modeFlags = ModelOptions::kModeLines;
  r.RenderView(1, background);
  // 15 is the index an 8-bit full-screen line frame is cleared to. Finding exactly its tinted
  // value shows that no fog came between.
  EXPECT_EQ(rig.CountColour(r.tintRemap[15], 0, 0, 32, 24), 32 * 24);
  r.SetTint(1.0f, 1.0f, 1.0f);
  r.SetFog(0, 2.0f, 50.0f, 0xFFFFFFFFu);
}

TEST(RenderSwiftmeshTest, PresentHandsTheColourBufferToTheViewsDisplay) {
  Rig rig(IPF_565_RGB);
  RenderSwiftmesh& r = rig.renderer;
  rig.display.calls.clear();
  rig.FillColour(0xABCD);
  // Starts from a value other than 0, so that the reset by Present can be seen.
  r.bufferIndex = 1;
  r.Present();
  ASSERT_EQ(rig.display.CountCalls(MemoryDisplay::kCallBlit), 1);
  const MemoryDisplay::Call& blit = rig.display.calls.back();
  EXPECT_EQ(blit.image, &r.colourBuffer);
  // The arguments read as source corner, width and height, then destination corner.
  EXPECT_EQ(blit.args, (std::vector<int32_t>{0, 0, 32, 24, 0, 0}));
  EXPECT_EQ(rig.display.GetPixel(31, 23), 0xABCDu);
  EXPECT_EQ(r.bufferIndex, 0);
  EXPECT_EQ(r.drawnRect[0], 32);
  EXPECT_EQ(r.drawnRect[3], 0);

  rig.display.calls.clear();
  rig.FillColour(0x1111);
  r.PresentRect(2, 3, 10, 7);
  ASSERT_EQ(rig.display.CountCalls(MemoryDisplay::kCallBlit), 1);
  // The rectangle's far corner is exclusive and becomes a size: 10 - 2 = 8 and 7 - 3 = 4. Pixel
  // (10, 7) therefore still shows the colour presented before.
  EXPECT_EQ(rig.display.calls.back().args, (std::vector<int32_t>{2, 3, 8, 4, 2, 3}));
  EXPECT_EQ(rig.display.GetPixel(2, 3), 0x1111u);
  EXPECT_EQ(rig.display.GetPixel(10, 7), 0xABCDu);
  EXPECT_EQ(r.bufferIndex, 1);  // the base PresentRect advances the buffer

  // The view's update draws and presents.
  rig.display.calls.clear();
  // Update takes its background from the view's options, not from an argument as RenderView does.
  rig.view.options.backgroundColour = 0xFF00FF00u;
  EXPECT_EQ(rig.view.Update(), 1);
  EXPECT_EQ(rig.display.CountCalls(MemoryDisplay::kCallBlit), 1);
  EXPECT_EQ(rig.display.GetPixel(5, 5), PackColour565(0xFF00FF00u));
}

TEST(RenderSwiftmeshTest, PlacedObjectsGoToTheirStages) {
  Rig rig(IPF_565_RGB);
  Model3D& model = rig.model;
  // Becomes material 0, whose image has no alpha format. The terrain material becomes number 1 and
  // is the one that a height field can use.
  Material* plain = new Material();
  plain->images.Append(new Image(4, 4, IPF_565_RGB, nullptr));
  Material* terrain = new Material();
  terrain->images.Append(new Image(4, 4, IPF_8888_ARGB, nullptr));
  model.GetMaterials()->Append(plain);
  model.GetMaterials()->Append(terrain);
  model.RebuildCaches();

  auto add = [&model](int32_t flags, int32_t material) {
    Object3D* o = new Object3D(&model);
    o->flags = flags;
    o->materialIndex = material;
    model.GetObjects().Append(o);
    return o;
  };
  Object3D* mesh = add(Object3D::kDefaultFlags, Object3D::kNoMaterial);
  // Bit 0x200 marks a height field. Having no material of its own, this one falls back to material
  // 0 and is left out, as its image is not 8888 ARGB.
  Object3D* fieldPlain = add(0x200 | 0x40, Object3D::kNoMaterial);  // material 0: not ARGB
  Object3D* fieldArgb = add(0x200 | 0x40, 1);
  add(Object3D::kDefaultFlags | 0x10, Object3D::kNoMaterial);  // not drawn from the frame
  add(Object3D::kDefaultFlags | 0x2, Object3D::kNoMaterial);
  // Lacks bit 0x40 but is still handed on: the frame leaves that test to DrawObject, which the
  // probe replaces. The order of the model's object list is kept.
  Object3D* second = add(0x1, Object3D::kNoMaterial);

  rig.renderer.objectsDrawn.clear();
  rig.renderer.heightFields.clear();
  rig.view.options.drawFlags = ModelOptions::kDrawObjects;
  rig.renderer.RenderView(1, 0);
  EXPECT_EQ(rig.renderer.objectsDrawn, (std::vector<Object3D*>{mesh, second}));
  EXPECT_EQ(rig.renderer.flags, (std::vector<int32_t>{1, 1}));
  ASSERT_EQ(rig.renderer.heightFields.size(), 1u);
  EXPECT_EQ(rig.renderer.heightFields[0], terrain->images.ItemAt(0));
  EXPECT_EQ(rig.renderer.tilesSeen[0], 1);
  // Compares addresses: the stage must get the object's own matrix, not a copy or the matrix of
  // the skipped field.
  EXPECT_EQ(rig.renderer.transforms[0], &fieldArgb->GetMatrix());
  (void)fieldPlain;

  // Without the objects bit nothing goes to them.
  rig.renderer.objectsDrawn.clear();
  rig.renderer.heightFields.clear();
  rig.view.options.drawFlags = 0;
  rig.renderer.RenderView(1, 0);
  EXPECT_TRUE(rig.renderer.objectsDrawn.empty());
  EXPECT_TRUE(rig.renderer.heightFields.empty());
}

TEST(RenderSwiftmeshTest, PrepareModelConvertsImagesAndBuildsTranslucency) {
  struct Case {
    int32_t bufferType;
    int32_t imageType;
    int32_t flags;
    float opacity;
    int32_t wantType;
    bool wantTable;
    bool wantTranslucent;
  };
  // A table is wanted only for an 8-bit buffer, with flag 0x1 set, opacity below 1 and no alpha
  // flag 0x400. Full opacity also takes flag 0x1 away from the material.
  const Case cases[] = {
      {IPF_565_RGB, IPF_8_I, 0, 1.0f, IPF_565_RGB, false, false},
      {IPF_565_RGB, IPF_8888_ARGB, 0, 1.0f, IPF_8888_ARGB, false, false},  // kept for alpha
      {IPF_8_I, IPF_8_I, 0x1, 0.5f, IPF_8_I, true, true},
      {IPF_8_I, IPF_8_I, 0x1, 1.0f, IPF_8_I, false, false},               // made opaque
      {IPF_8_I, IPF_8_I, 0x1 | 0x400, 0.5f, IPF_8_I, false, true},        // alpha: no table
      {IPF_565_RGB, IPF_8_I, 0x1, 0.5f, IPF_565_RGB, false, true},        // 16-bit: no table
  };
  for (const Case& c : cases) {
    RenderSwiftmesh r;
    r.SetPixelType(c.bufferType);
    Model3D model;
    Material* m = new Material();
    Image* image = new Image(8, 8, c.imageType, c.imageType == IPF_8_I ? defaultPalette : nullptr);
    m->images.Append(image);
    // A second image of another size shows that conversion goes through the material's whole list
    // and does not stop at the first entry.
    m->images.Append(new Image(4, 4, c.imageType, c.imageType == IPF_8_I ? defaultPalette : nullptr));
    m->flags = c.flags;
    m->opacity = c.opacity;
    model.GetMaterials()->Append(m);
    // Binding with automatic preparation prepares the model.
    r.SetAutoPrepare(1);
    EXPECT_EQ(r.SetModel(&model), 1);
    // Looks the image up again instead of using the earlier pointer, so the check holds even if
    // conversion puts a new image in the list.
    EXPECT_EQ(m->images.ItemAt(0)->pixelType, c.wantType) << c.bufferType << " " << c.imageType;
    EXPECT_EQ(m->images.ItemAt(1)->pixelType, c.wantType);
    EXPECT_EQ(m->translucencyTable != nullptr, c.wantTable) << c.flags << " " << c.opacity;
    EXPECT_EQ((m->flags & 0x1) != 0, c.wantTranslucent) << c.flags << " " << c.opacity;
    // The model is declared after the renderer and dies first, so it is unbound before the turn
    // ends.
    r.SetModel(nullptr);
  }
  // Without automatic preparation binding converts nothing.
  RenderSwiftmesh r;
  r.SetPixelType(IPF_565_RGB);
  Model3D model;
  Material* m = new Material();
  m->images.Append(new Image(8, 8, IPF_8_I, defaultPalette));
  model.GetMaterials()->Append(m);
  r.SetModel(&model);
  EXPECT_EQ(m->images.ItemAt(0)->pixelType, IPF_8_I);
  // A null model is accepted and counts as success.
  EXPECT_EQ(r.PrepareModel(nullptr), 1);
}

TEST(RenderSwiftmeshTest, VertexShadedWorldIsShadedIntoTheScratchPoints) {
  Rig rig(IPF_565_RGB);
  Model3D& model = rig.model;
  model.vertices.Append(Vec(-1, 5, 0));
  model.vertices.Append(Vec(1, 5, 0));
  model.vertices.Append(Vec(0, 5, 1));
  model.shadingKind = RenderSwiftmesh::kShadingVertex;
  const int32_t shades[] = {0x00112233, 0x00445566, 0x00778899};
  // One shade for each vertex: matching counts let the frame use the stored shades as they are.
  for (int32_t shade : shades) model.GetVertexShading().Append(shade);
  // Binds the model again now that it has vertices; Rig bound it while it was empty.
  rig.view.SetModel(&model);
  rig.view.options.drawFlags = ModelOptions::kDrawWorld;
  rig.renderer.RenderView(1, 0);
  ASSERT_GE(rig.renderer.scratchPoints.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    // The top byte is masked off on both sides; only red, green and blue are compared.
    EXPECT_EQ(rig.renderer.scratchPoints.data[i].colour & 0xFFFFFF,
              static_cast<uint32_t>(shades[i]) & 0xFFFFFF)
        << i;
  }
  // A shading array that does not match the vertices is recomputed first.
  model.GetVertexShading().Clear();
  rig.renderer.RenderView(1, 0);
  EXPECT_EQ(model.GetVertexShading().Count(), 3);
}

TEST(RenderSwiftmeshTest, WorldFrameCoversEveryPixelOfAClosedRoom) {
  struct Case {
    int32_t type;
    bool tree;  // without a tree every face is marked and the surfaces are sorted by depth
  };
  for (const Case& c : {Case{IPF_8_I, true}, Case{IPF_565_RGB, true}, Case{IPF_565_RGB, false}}) {
    const int32_t type = c.type;
    Rig rig(type, 64, 48);
    BuildRoom(rig.model, 20.0f, 10.0f);
    // Removing the tree sends the same room down the other path. The pointer is cleared with it,
    // since the frame looks at it to choose how faces are marked.
    if (!c.tree) {
      delete rig.model.bspTree;
      rig.model.bspTree = nullptr;
    }
    rig.view.SetModel(&rig.model);
    RenderSwiftmesh& r = rig.renderer;
    // Rig does not turn on automatic preparation, so the 8-bit textures are converted to the
    // buffer's format here, before the first frame.
    r.PrepareModel(&rig.model);
    // The room reaches from -20 to 20 in x and y and from 0 to 10 in z, so the eye stands in its
    // middle at half height and sees walls in any direction.
    const Vec eye(0.0f, 0.0f, 5.0f);
    const Vec angles(-5.0f, 0.0f, 30.0f);
    r.SetProjectionKind(ViewTransform::kPerspective);
    r.SetCameraPosition(&eye);
    r.SetCameraAngles(&angles);
    rig.view.options.drawFlags = ModelOptions::kDrawWorld;
    rig.view.options.modeFlags = 0;
    // In the test palette this colour is entry 5 + 5 x 42 = 215, while the room's textures hold
    // 40, 47, 70 and 77. A gap therefore cannot pass for a wall.
    const uint32_t background = 0xFFFF00FFu;
    r.RenderView(1, background);
    // The world pass writes every pixel once: no background is left inside a closed room.
    EXPECT_EQ(rig.CountColour(r.backgroundPixel, 0, 0, 64, 48), 0) << type << " " << c.tree;
    if (!c.tree) {
      EXPECT_EQ(r.marks.data[0], RenderSwiftmesh::kMarkAll);
    }
  }
}

TEST(RenderSwiftmeshTest, ViewportTallerThanTheScanTablesSkipsOnlyTheWorld) {
  // 1300 rows are more than the scan tables hold, while the 1200 rows used further down fit.
  Rig rig(IPF_565_RGB, 16, 1300);
  BuildRoom(rig.model, 20.0f, 10.0f);
  rig.view.SetModel(&rig.model);
  RenderSwiftmesh& r = rig.renderer;
  r.PrepareModel(&rig.model);
  r.SetProjectionKind(ViewTransform::kPerspective);
  const Vec eye(0.0f, 0.0f, 5.0f);
  r.SetCameraPosition(&eye);
  rig.view.options.drawFlags = ModelOptions::kDrawWorld;
  // The skipped world is not an error: the frame still clears and answers 1.
  EXPECT_EQ(r.RenderView(1, 0xFF00FF00u), 1);
  // The world pass would need more scan lines than it has: the frame stays cleared.
  EXPECT_EQ(rig.CountColour(PackColour565(0xFF00FF00u), 0, 0, 16, 1300), 16 * 1300);
  // A viewport the tables hold draws the world again.
  ASSERT_EQ(r.SetViewport(0, 0, 16, 1200), 1);
  r.RenderView(1, 0xFF00FF00u);
  // It is enough that some pixels differ from the background; full coverage of the room has its
  // own test.
  EXPECT_LT(rig.CountColour(PackColour565(0xFF00FF00u), 0, 0, 16, 1200), 16 * 1200);
}

}  // namespace
