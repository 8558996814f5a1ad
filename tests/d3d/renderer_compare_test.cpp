// The same frames drawn by the software renderer and by the Direct3D renderer on the OpenGL
// device (EGL without a window): a demo track from its camera 0 (its light-mapped world, placed
// objects, fog and sky) and small scenes (a textured triangle, a vertex-shaded mesh, fog before
// its start and at the far plane, an alpha-test threshold, an opaque 2-D blit, a height field,
// and walls, object quads and height fields at known eye distances through a race's fog, whose
// fog share is measured against each renderer's fog law). Each scene writes both
// pictures and a difference picture as TGA into the build folder and checks the mean difference
// and the share of pixels off by more than a threshold; the blit must match exactly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/file_filter.h"
#include "core/filter_tga.h"
#include "core/image.h"
#include "core/library.h"
#include "core/palette.h"
#include "d3d/render_direct3d.h"
#include "render/geometry_processor.h"
#include "render/memory_display.h"
#include "render/model_view.h"
#include "render/soft/render_swiftmesh.h"
#include "game/settings/game_settings.h"
#include "scene/behaviours/region_exec.h"
#include "scene/bsp_tree.h"
#include "scene/engine_models.h"
#include "scene/light.h"
#include "scene/light_map.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "tests/d3d/d3d_target.h"
#include "tests/support/software_view.h"
#include "tools/lib/bsp_compiler.h"
#include "tools/lib/demo_worlds.h"
#include "tools/lib/race_world.h"

#ifndef CRF_DEMO_DATA_DIR
#define CRF_DEMO_DATA_DIR "data"
#endif

namespace {

constexpr int32_t kSceneWidth = 160;
constexpr int32_t kSceneHeight = 120;
constexpr int32_t kTrackWidth = 320;
constexpr int32_t kTrackHeight = 240;
constexpr uint32_t kBackground = 0xFF203040u;
constexpr uint32_t kFogColour = 0xFF8090A0u;
// A pixel is "off" when a channel differs by more than this (0..255 scale).
constexpr int kOffThreshold = 48;

// ---- Pictures ----------------------------------------------------------------------------

struct Rgb {
  int r, g, b;
};
Rgb Pixel565(const Image& image, int32_t x, int32_t y) {
  const uint16_t p = reinterpret_cast<const uint16_t*>(image.firstRow + y * image.stride)[x];
  return {((p >> 11) & 0x1F) * 255 / 31, ((p >> 5) & 0x3F) * 255 / 63, (p & 0x1F) * 255 / 31};
}

struct Difference {
  double mean = 0.0;      // mean absolute channel difference, 0..255
  double offShare = 0.0;  // share of pixels with a channel off by more than kOffThreshold
  int32_t differing = 0;  // pixels that differ at all
};

// Compares two 5-6-5 pictures of one size; writes the three pictures as TGA.
Difference Compare(const std::string& name, const Image& soft, const Image& hard) {
  Difference d;
  Image diff(soft.width, soft.height, IPF_888_RGB, nullptr);
  int64_t total = 0;
  int32_t off = 0;
  for (int32_t y = 0; y < soft.height; ++y) {
    for (int32_t x = 0; x < soft.width; ++x) {
      const Rgb a = Pixel565(soft, x, y), b = Pixel565(hard, x, y);
      const int dr = std::abs(a.r - b.r), dg = std::abs(a.g - b.g), db = std::abs(a.b - b.b);
      total += dr + dg + db;
      if (dr > kOffThreshold || dg > kOffThreshold || db > kOffThreshold) ++off;
      if (dr | dg | db) ++d.differing;
      auto amp = [](int v) { return static_cast<uint32_t>(v * 4 > 255 ? 255 : v * 4); };
      diff.PutPixel(x, y, amp(dr) << 16 | amp(dg) << 8 | amp(db));
    }
  }
  const double pixels = static_cast<double>(soft.width) * soft.height;
  d.mean = static_cast<double>(total) / (3.0 * pixels);
  d.offShare = off / pixels;
  const std::string stem = "d3d_compare_" + name;
  const_cast<Image&>(soft).Save((stem + "_soft.tga").c_str());
  const_cast<Image&>(hard).Save((stem + "_d3d.tga").c_str());
  diff.Save((stem + "_diff.tga").c_str());
  return d;
}

void RegisterTgaOnce() {
  static Filter_TGA tga;
  static bool registered = false;
  if (!registered) RegisterImageFilter(&tga);
  registered = true;
}

// ---- The two renderers ---------------------------------------------------------------------

// The software renderer (5-6-5 unless asked for 8-bit) through a memory display, as the tools
// draw worlds.
struct SoftSide : SoftwareView {
  SoftSide(int32_t w, int32_t h, int32_t pixelType = IPF_565_RGB)
      : SoftwareView(w, h, pixelType) {}
  void Bind(Model3D* model) {
    view.SetModel(model);
    renderer.PrepareModel(model);
  }
};

// The Direct3D renderer on an off-screen target of the device layer.
struct HardSide {
  bool Open(int32_t w, int32_t h, std::string& error) {
    if (!target.Open(w, h, 16, error)) return false;
    renderer.AttachDevice(target.draw, target.device, target.viewport);
    renderer.SetScreenSize(w, h);
    renderer.SetProjectionKind(ViewTransform::kPerspective);
    return true;
  }
  ~HardSide() {
    renderer.SetModel(nullptr);
    renderer.AttachDevice(nullptr, nullptr, nullptr);
  }
  bool Frame(Image& out) { return target.ReadBack(out); }
  D3DTarget target;
  RenderDirect3D renderer;
};

// Sets the camera of both renderers alike.
void Aim(Render3D& r, const Vec& position, const Vec& angles, float nearValue, float farValue) {
  r.SetNearFar(nearValue, farValue);
  r.SetCameraPosition(&position);
  r.SetCameraAngles(&angles);
}

// ---- Scenes built in code -------------------------------------------------------------------

// A 64 x 64 texture of coloured 8 x 8 checks in 5-6-5.
Image* CheckerTexture() {
  Image* texture = new Image(64, 64, IPF_565_RGB, nullptr);
  for (int32_t y = 0; y < 64; ++y) {
    for (int32_t x = 0; x < 64; ++x) {
      const bool on = (((x >> 3) ^ (y >> 3)) & 1) != 0;
      const uint32_t r = on ? 31 : (x >> 1);
      const uint32_t g = on ? (y) : 63;
      const uint32_t b = on ? 4 : 24;
      *reinterpret_cast<uint16_t*>(texture->PixelAddress(x, y)) =
          static_cast<uint16_t>(r << 11 | g << 5 | b);
    }
  }
  return texture;
}

// A world holding one vertex-shaded sub-model of the given triangles (each three corners with
// packed coordinates and stored colours) placed once at the origin with static lighting.
struct MeshWorld {
  struct Corner {
    Vec position;
    uint32_t u, v;
    uint32_t colour;
  };
  explicit MeshWorld(const std::vector<Corner>& corners, int32_t materialFlags = 0,
                     Image* texture = nullptr, float alphaReference = 0.0f) {
    sub = new Model3D(Model3D::kConstructed, &world);
    world.GetSubModels()->Append(sub);
    Material* material = new Material();
    material->images.Append(texture != nullptr ? texture : CheckerTexture());
    material->flags = materialFlags;
    material->alphaReference = alphaReference;
    world.GetMaterials()->Append(material);
    world.shadingKind = Model3D::kShadingVertex;
    sub->shadingKind = Model3D::kShadingVertex;
    sub->texCoordMode = Model3D::kTexCoordPlanar;
    for (const Corner& c : corners) {
      sub->vertices.Append(c.position);
      sub->vertexNormals.Append(Vec(0, -1, 0));
      sub->vertexTexCoords.Append(static_cast<int32_t>(c.u << 16 | c.v));
    }
    const int32_t triangles = static_cast<int32_t>(corners.size() / 3);
    sub->GetFaceStream().Append(0);
    sub->GetFaceStream().Append(triangles);
    for (int32_t i = 0; i < triangles * 3; ++i) sub->GetFaceStream().Append(i);
    sub->ComputeBounds(0);
    world.RebuildCaches();
    sub->RebuildCaches();
    object = new Object3D(&world);
    object->SetSubModel(0, 1);
    object->flags = Object3D::kDefaultFlags | 0x20000;
    object->vertexColours.Clear();
    for (const Corner& c : corners) object->vertexColours.Append(static_cast<int32_t>(c.colour));
    world.GetObjects().Append(object);
    object->UpdateBounds();
  }
  Model3D world;
  Model3D* sub = nullptr;
  Object3D* object = nullptr;
};

// The quad x0..x1, z0..z1 at depth y facing the camera as two triangles, the texture once.
std::vector<MeshWorld::Corner> Quad(float x0, float x1, float z0, float z1, float y,
                                    uint32_t colour0, uint32_t colour1, uint32_t u0 = 0) {
  const uint32_t full = 0xFFFF;
  const MeshWorld::Corner a{Vec(x0, y, z1), u0, 0, colour0};
  const MeshWorld::Corner b{Vec(x1, y, z1), full, 0, colour0};
  const MeshWorld::Corner c{Vec(x1, y, z0), full, full, colour1};
  const MeshWorld::Corner d{Vec(x0, y, z0), u0, full, colour1};
  return {a, c, b, a, d, c};  // counter-clockwise on the screen: the front
}

struct SceneResult {
  Difference difference;
  bool drawn = false;
};

// Draws the world with both renderers from the origin looking along +y, optionally with fog and
// an after-step (2-D drawing); compares.
template <class Build, class After>
SceneResult DrawBoth(const std::string& name, Build build, After after, float farValue = 100.0f,
                     bool fog = false, float fogStart = 0.0f, float fogEnd = 0.0f) {
  SceneResult result;
  std::string error;
  HardSide hard;
  if (!hard.Open(kSceneWidth, kSceneHeight, error)) return result;
  auto softWorld = build();
  auto hardWorld = build();
  SoftSide soft(kSceneWidth, kSceneHeight);
  soft.Bind(&softWorld->world);
  hard.renderer.SetModel(&hardWorld->world);
  for (Render3D* r : {static_cast<Render3D*>(&soft.renderer), static_cast<Render3D*>(&hard.renderer)}) {
    Aim(*r, Vec(0, 0, 0), Vec(0, 0, 0), 1.0f, farValue);
    if (fog) r->SetFog(1, fogStart, fogEnd, kFogColour);
  }
  // With fog the background is the fog colour, as the race's sky is.
  const uint32_t background = fog ? kFogColour : kBackground;
  soft.renderer.RenderView(1, background);
  after(soft.renderer);
  soft.renderer.Present();
  hard.renderer.RenderView(1, background);
  after(hard.renderer);
  hard.renderer.Present();
  Image hardFrame;
  if (!hard.Frame(hardFrame)) return result;
  result.difference = Compare(name, soft.renderer.colourBuffer, hardFrame);
  result.drawn = true;
  return result;
}

struct NoAfter {
  void operator()(Render3D&) const {}
};

#define REQUIRE_DEVICE(result)                                                        \
  if (!(result).drawn) {                                                              \
    GTEST_SKIP() << "no OpenGL device through EGL here (" << Device3DLastError() << ")"; \
  }

class RendererCompare : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RegisterTgaOnce(); }
};

TEST_F(RendererCompare, TexturedTriangle) {
  const auto result = DrawBoth(
      "triangle",
      [] {
        const MeshWorld::Corner a{Vec(-2, 5, -1.5f), 0, 0xFFFF, 0xFFFFFF};
        const MeshWorld::Corner b{Vec(2, 5, -1.5f), 0xFFFF, 0xFFFF, 0xFFFFFF};
        const MeshWorld::Corner c{Vec(0, 5, 1.5f), 0x8000, 0, 0xFFFFFF};
        return std::make_unique<MeshWorld>(std::vector<MeshWorld::Corner>{a, b, c});
      },
      NoAfter());
  REQUIRE_DEVICE(result);
  EXPECT_LT(result.difference.mean, 3.0);
  EXPECT_LT(result.difference.offShare, 0.01);
}

TEST_F(RendererCompare, VertexShadedMesh) {
  const auto result = DrawBoth(
      "mesh",
      [] { return std::make_unique<MeshWorld>(Quad(-2, 2, -1.5f, 1.5f, 5, 0xFF4020, 0x2040FF)); },
      NoAfter());
  REQUIRE_DEVICE(result);
  EXPECT_LT(result.difference.mean, 3.0);
  EXPECT_LT(result.difference.offShare, 0.01);
}

TEST_F(RendererCompare, FogBeforeItsStartAndAtTheFarPlane) {
  const auto result = DrawBoth(
      "fog",
      [] {
        auto near = Quad(-3, -0.5f, -1.5f, 1.5f, 8, 0xFFFFFF, 0xFFFFFF);
        const auto far = Quad(5, 40, -20, 20, 49, 0xFFFFFF, 0xFFFFFF);
        near.insert(near.end(), far.begin(), far.end());
        return std::make_unique<MeshWorld>(near);
      },
      NoAfter(), 100.0f, true, 10.0f, 50.0f);
  REQUIRE_DEVICE(result);
  EXPECT_LT(result.difference.mean, 9.0);
  EXPECT_LT(result.difference.offShare, 0.02);
}

TEST_F(RendererCompare, AlphaTestThreshold) {
  // A 32-bit texture whose alpha rises from left to right (4 per texel column); the material's
  // test passes alpha above 0.5 (128), so only columns 33 and later are drawn. The software
  // picture is the passing part of the quad alone, with the same texture coordinates.
  constexpr int32_t kFirstPassing = 33;
  auto texture = [](int32_t type) {
    Image* image = new Image(64, 64, type, nullptr);
    for (int32_t y = 0; y < 64; ++y) {
      for (int32_t x = 0; x < 64; ++x) {
        const uint32_t colour = static_cast<uint32_t>(x * 4) << 24 | 0xFF0000u |
                                static_cast<uint32_t>(y * 4) << 8;
        image->PutPixel(x, y, image->ColourToPixel(colour));
      }
    }
    return image;
  };
  std::string error;
  HardSide hard;
  if (!hard.Open(kSceneWidth, kSceneHeight, error)) GTEST_SKIP() << "no OpenGL device: " << error;
  const float x0 = -2.0f, x1 = 2.0f;
  const float split = x0 + (x1 - x0) * static_cast<float>(kFirstPassing) / 64.0f;
  const uint32_t u0 = static_cast<uint32_t>(kFirstPassing) * 0x10000u / 64u;
  auto softWorld = std::make_unique<MeshWorld>(
      Quad(split, x1, -1.5f, 1.5f, 5, 0xFFFFFF, 0xFFFFFF, u0), 0, texture(IPF_565_RGB));
  auto hardWorld = std::make_unique<MeshWorld>(
      Quad(x0, x1, -1.5f, 1.5f, 5, 0xFFFFFF, 0xFFFFFF),
      (5 << Material::kAlphaTestShift) | Material::kTextureAlphaModulates, texture(IPF_8888_ARGB),
      0.5f);
  SoftSide soft(kSceneWidth, kSceneHeight);
  soft.Bind(&softWorld->world);
  hard.renderer.SetModel(&hardWorld->world);
  Aim(soft.renderer, Vec(), Vec(), 1.0f, 100.0f);
  Aim(hard.renderer, Vec(), Vec(), 1.0f, 100.0f);
  soft.renderer.RenderView(1, kBackground);
  hard.renderer.RenderView(1, kBackground);
  hard.renderer.Present();
  Image frame;
  ASSERT_TRUE(hard.Frame(frame));
  const Difference d = Compare("alpha_test", soft.renderer.colourBuffer, frame);
  EXPECT_LT(d.mean, 3.0);
  EXPECT_LT(d.offShare, 0.01);
}

TEST_F(RendererCompare, OpaqueBlitIsExact) {
  Image picture(40, 30, IPF_565_RGB, nullptr);
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 40; ++x) {
      *reinterpret_cast<uint16_t*>(picture.PixelAddress(x, y)) =
          static_cast<uint16_t>((x * 7 + y * 131) * 37);
    }
  }
  const auto result = DrawBoth(
      "blit", [] { return std::make_unique<MeshWorld>(std::vector<MeshWorld::Corner>{}); },
      [&picture](Render3D& r) {
        r.DrawImage(10, 12, 40, 30, &picture, 0, 0, 0, 1.0f);
        r.DrawImage(-20, 80, 40, 30, &picture, 0, 0, 0, 1.0f);  // cut at the left edge
        r.DrawImage(140, 100, 40, 30, &picture, 0, 0, 0, 1.0f);  // cut at the right and bottom
      });
  REQUIRE_DEVICE(result);
  EXPECT_EQ(result.difference.differing, 0);
}

// A height field of 16 x 16 texels, a hill with a hole, seen from above and in front.
struct FieldWorld {
  FieldWorld() {
    Material* material = new Material();
    material->images.Append(CheckerTexture());
    world.GetMaterials()->Append(material);
    Material* field = new Material();
    Image* heights = new Image(16, 16, IPF_8888_ARGB, nullptr);
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 16; ++x) {
        const float dx = static_cast<float>(x) - 7.5f, dy = static_cast<float>(y) - 7.5f;
        const uint32_t h = static_cast<uint32_t>(200.0f * std::exp(-(dx * dx + dy * dy) / 20.0f));
        const uint32_t m = (x == 3 && y == 10) ? 255u : 0u;
        // Grey texel colours: the software renderer lights by their level, this one by colour.
        const uint32_t level = static_cast<uint32_t>(255 - (x + y) * 4);
        const uint32_t colour565 = (level >> 3) << 11 | (level >> 2) << 5 | (level >> 3);
        *reinterpret_cast<uint32_t*>(heights->PixelAddress(x, y)) = h | m << 8 | colour565 << 16;
      }
    }
    field->images.Append(heights);
    world.GetMaterials()->Append(field);
    world.shadingKind = Model3D::kShadingVertex;
    world.RebuildCaches();
    Object3D* object = new Object3D(&world);
    object->flags = Object3D::kDefaultFlags | Object3D::kHeightField;
    object->materialIndex = 1;
    // b along x (the width), a along y (the height), up along z.
    Matrix& m = object->matrix;
    const float rows[4][3] = {{0, 0, 3}, {0, 16, 0}, {16, 0, 0}, {-8, 4, -3}};
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 3; ++j) m.m[i][j] = rows[i][j];
    }
    world.GetObjects().Append(object);
  }
  Model3D world;
};

TEST_F(RendererCompare, HeightField) {
  const auto result = DrawBoth("height_field", [] { return std::make_unique<FieldWorld>(); },
                               NoAfter());
  REQUIRE_DEVICE(result);
  EXPECT_LT(result.difference.mean, 6.0);
  EXPECT_LT(result.difference.offShare, 0.06);
}

// ---- Fog by eye distance -------------------------------------------------------------------------

// A race's fog (the trials' default region) and near plane. Eight bands side by side, each a flat
// colour at one eye distance: two well before the fog start, one just before it, five inside.
constexpr float kRaceNear = 2.0f;
constexpr float kRaceFar = 4096.0f;
constexpr float kRaceFogStart = 450.0f;
constexpr float kRaceFogEnd = 1500.0f;
constexpr uint32_t kBandFog = 0xFFE0E8F0u;
constexpr uint32_t kBandColour = 0xFF182818u;
constexpr int32_t kBands = 8;
constexpr float kBandDistances[kBands] = {100, 300, 440, 600, 800, 1000, 1200, 1400};
constexpr int32_t kBandWidth = kSceneWidth / kBands;
// A measured fog share may be this far from the share its renderer's fog law gives; 8-bit fog
// takes whole fade levels of 1/32, truncated toward the fog colour, and the palette's nearest
// colours, so its software share may lie a level further.
constexpr double kFogShareTolerance = 0.05;
constexpr double kFogShareTolerance8 = 0.075;

double ClampShare(double f) { return f < 0.0 ? 0.0 : f > 1.0 ? 1.0 : f; }
// The device's table fog: linear in eye distance d, 0 before the start, 1 from the end.
double LinearFog(double d) {
  return ClampShare((d - kRaceFogStart) / (kRaceFogEnd - kRaceFogStart));
}
// The software renderer's fog: linear in the depth value (65536 near / d) from the start's to
// the end's, so the same start and end with more fog between them.
double DepthFog(double d) {
  const double start16 = 65536.0 * kRaceNear / kRaceFogStart;
  const double end16 = 65536.0 * kRaceNear / kRaceFogEnd;
  return ClampShare((start16 - 65536.0 * kRaceNear / d) / (start16 - end16));
}

// The view-space rectangle of band k at depth d: columns 2 .. 18 of its 20, rows 30 .. 90 of
// 120 (the camera looks along +y with zoom 1; z is scaled by the viewport's 4:3 shape).
struct BandRect {
  float x0, x1, z0, z1;
};
BandRect BandAt(int32_t k, float d) {
  const float half = kSceneWidth * 0.5f;
  const float x0 = (static_cast<float>(k * kBandWidth + 2) - half) / half * d;
  const float x1 = (static_cast<float>(k * kBandWidth + kBandWidth - 2) - half) / half * d;
  const float z = 0.375f * d;
  return {x0, x1, -z, z};
}

Image* FlatTexture() {
  Image* texture = new Image(64, 64, IPF_565_RGB, nullptr);
  const uint32_t pixel = texture->ColourToPixel(kBandColour);
  for (int32_t y = 0; y < 64; ++y) {
    for (int32_t x = 0; x < 64; ++x) texture->PutPixel(x, y, pixel);
  }
  return texture;
}

// Object quads: the bands as two vertex-shaded triangles each.
std::unique_ptr<MeshWorld> BandQuads() {
  std::vector<MeshWorld::Corner> corners;
  for (int32_t k = 0; k < kBands; ++k) {
    const BandRect b = BandAt(k, kBandDistances[k]);
    const auto q = Quad(b.x0, b.x1, b.z0, b.z1, kBandDistances[k], 0xFFFFFF, 0xFFFFFF);
    corners.insert(corners.end(), q.begin(), q.end());
  }
  return std::make_unique<MeshWorld>(corners, 0, FlatTexture());
}

// World walls: the bands as the front faces of thin boxes compiled into world polygons, plain
// textured or light-mapped.
struct BandWallWorld {
  explicit BandWallWorld(bool lit) {
    BrushWorld brushes;
    for (int32_t k = 0; k < kBands; ++k) {
      const float d = kBandDistances[k];
      const BandRect b = BandAt(k, d);
      brushes.AddBox(Vec(b.x0, d, b.z0), Vec(b.x1, d + 4.0f, b.z1), 0);
    }
    BSPTree* tree = new BSPTree();
    compiled = CompileBSP(brushes, world.vertices, world.faces, *tree) == 1;
    world.bspTree = tree;
    tree->SetModel(&world);
    world.shadingKind = Model3D::kShadingLightMapped;
    Material* material = new Material();
    material->images.Append(FlatTexture());
    world.GetMaterials()->Append(material);
    FacList& faces = world.GetFaces();
    for (int32_t i = 0; i < faces.Count(); ++i) faces.ItemAt(i)->ComputeTextureAxes(&world);
    if (lit) {
      // One light straight along the view, and a light map on every face.
      world.flags &= ~Model3D::kColourLightingBits;
      const Vec along(0.0f, 1.0f, 0.0f);
      Light* light = new Light(Vec(0.0f, -3000.0f, 0.0f), along, 0.8f, Light::kNoCone,
                               Light::kDefaultRange, 0.0f, Light::kOn, &world);
      for (int32_t f = 0; f < world.GetFaceCount(); ++f) light->litFaces.Append(f);
      world.GetLights().Append(light);
      world.RebuildCaches();
      for (int32_t i = 0; i < faces.Count(); ++i) {
        Fac* face = faces.ItemAt(i);
        face->lightMap = new LightMap();
        face->lightMap->Setup(&world, face);
        face->flags |= Fac::kHasLightMap;
      }
    }
    world.DiscardStreams(0);
    world.CompressModels(3, nullptr);
    world.RebuildCaches();
  }
  Model3D world;
  bool compiled = false;
};

// Height fields: each band a flat field of 4 x 4 white texels facing the camera.
struct BandFieldWorld {
  BandFieldWorld() {
    Material* material = new Material();
    material->images.Append(FlatTexture());
    world.GetMaterials()->Append(material);
    Material* field = new Material();
    Image* heights = new Image(4, 4, IPF_8888_ARGB, nullptr);
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 4; ++x) {
        *reinterpret_cast<uint32_t*>(heights->PixelAddress(x, y)) = 0xFFFFu << 16;
      }
    }
    field->images.Append(heights);
    world.GetMaterials()->Append(field);
    world.shadingKind = Model3D::kShadingVertex;
    world.RebuildCaches();
    for (int32_t k = 0; k < kBands; ++k) {
      const float d = kBandDistances[k];
      const BandRect b = BandAt(k, d);
      Object3D* object = new Object3D(&world);
      object->flags = Object3D::kDefaultFlags | Object3D::kHeightField;
      object->materialIndex = 1;
      // Rows: the image's height down the screen, its width across, its up toward the camera
      // (so that its cells face the camera).
      Matrix& m = object->matrix;
      const float rows[4][3] = {{0, 0, b.z0 - b.z1}, {b.x1 - b.x0, 0, 0}, {0, -1, 0}, {b.x0, d, b.z1}};
      for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) m.m[i][j] = rows[i][j];
      }
      world.GetObjects().Append(object);
    }
  }
  Model3D world;
};

// A palette whose first 64 entries run from the band colour to the fog colour, so that an 8-bit
// frame can hold every fog share; the rest is a grey ramp.
void UseBandPalette() {
  static Palette palette;
  uint8_t colours[Palette::kColourBytes];
  for (int32_t i = 0; i < Palette::kColourCount; ++i) {
    uint32_t c;
    if (i < 64) {
      auto mix = [i](uint32_t a, uint32_t b) { return (a * static_cast<uint32_t>(63 - i) + b * static_cast<uint32_t>(i) + 31) / 63; };
      c = mix(kBandColour >> 16 & 0xFF, kBandFog >> 16 & 0xFF) << 16 |
          mix(kBandColour >> 8 & 0xFF, kBandFog >> 8 & 0xFF) << 8 | mix(kBandColour & 0xFF, kBandFog & 0xFF);
    } else {
      const uint32_t g = static_cast<uint32_t>((i - 64) * 255 / 191);
      c = g << 16 | g << 8 | g;
    }
    colours[3 * i] = static_cast<uint8_t>(c & 0xFF);
    colours[3 * i + 1] = static_cast<uint8_t>(c >> 8 & 0xFF);
    colours[3 * i + 2] = static_cast<uint8_t>(c >> 16 & 0xFF);
  }
  palette.SetColours(colours, 0, Palette::kColourCount);
  SetDefaultPalette(&palette);
}

// A frame as 0..255 channels, whatever its pixel type (8-bit through its palette).
Rgb FramePixel(const Image& image, int32_t x, int32_t y) {
  if (image.bitsPerPixel != 8) return Pixel565(image, x, y);
  const uint32_t c = defaultPalette->ColourAt(image.firstRow[y * image.stride + x]);
  return {static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF), static_cast<int>(c & 0xFF)};
}

std::unique_ptr<Image> As565(const Image& image) {
  auto out = std::make_unique<Image>(image.width, image.height, IPF_565_RGB, nullptr);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const Rgb p = FramePixel(image, x, y);
      out->PutPixel(x, y, out->ColourToPixel(0xFF000000u | static_cast<uint32_t>(p.r) << 16 |
                                           static_cast<uint32_t>(p.g) << 8 | static_cast<uint32_t>(p.b)));
    }
  }
  return out;
}

// The share of fog in band k: the least-squares weight w of pixel = base + w (fog - base) over
// the band's middle, base being the same pixels drawn without fog.
double FogShare(const Image& fogged, const Image& clear, int32_t k) {
  const int fog[3] = {static_cast<int>(kBandFog >> 16 & 0xFF), static_cast<int>(kBandFog >> 8 & 0xFF),
                      static_cast<int>(kBandFog & 0xFF)};
  double num = 0.0, den = 0.0;
  for (int32_t y = 50; y < 70; ++y) {
    for (int32_t x = k * kBandWidth + 6; x < k * kBandWidth + kBandWidth - 6; ++x) {
      const Rgb p = FramePixel(fogged, x, y), b = FramePixel(clear, x, y);
      const int pc[3] = {p.r, p.g, p.b}, bc[3] = {b.r, b.g, b.b};
      for (int c = 0; c < 3; ++c) {
        num += static_cast<double>(pc[c] - bc[c]) * (fog[c] - bc[c]);
        den += static_cast<double>(fog[c] - bc[c]) * (fog[c] - bc[c]);
      }
    }
  }
  return den > 0.0 ? num / den : 0.0;
}

// 16-bit depth in the middle of band k (the software renderer's depth buffer).
uint32_t BandDepth(const Image& depth, int32_t k) {
  const int32_t x = k * kBandWidth + kBandWidth / 2;
  return reinterpret_cast<const uint16_t*>(depth.firstRow + (kSceneHeight / 2) * depth.stride)[x];
}

enum class BandScene { kWalls, kLitWalls, kObjects, kHeightFields };

struct FogBands {
  bool drawn = false;
  double soft[kBands] = {}, hard[kBands] = {};
  uint32_t depth[kBands] = {};
};

// Draws one band scene with and without fog by both renderers (the software one in the given
// pixel type) and measures every band's fog share.
FogBands DrawFogBands(BandScene scene, int32_t pixelType, const std::string& name) {
  FogBands out;
  if (pixelType == IPF_8_I) UseBandPalette();
  std::string error;
  HardSide hard;
  if (!hard.Open(kSceneWidth, kSceneHeight, error)) return out;
  Model3D* softModel = nullptr;
  Model3D* hardModel = nullptr;
  std::unique_ptr<MeshWorld> softQuads, hardQuads;
  std::unique_ptr<BandWallWorld> softWalls, hardWalls;
  std::unique_ptr<BandFieldWorld> softFields, hardFields;
  switch (scene) {
    case BandScene::kWalls:
    case BandScene::kLitWalls:
      softWalls = std::make_unique<BandWallWorld>(scene == BandScene::kLitWalls);
      hardWalls = std::make_unique<BandWallWorld>(scene == BandScene::kLitWalls);
      if (!softWalls->compiled || !hardWalls->compiled) return out;
      softModel = &softWalls->world;
      hardModel = &hardWalls->world;
      break;
    case BandScene::kObjects:
      softQuads = BandQuads();
      hardQuads = BandQuads();
      softModel = &softQuads->world;
      hardModel = &hardQuads->world;
      break;
    case BandScene::kHeightFields:
      softFields = std::make_unique<BandFieldWorld>();
      hardFields = std::make_unique<BandFieldWorld>();
      softModel = &softFields->world;
      hardModel = &hardFields->world;
      break;
  }
  SoftSide soft(kSceneWidth, kSceneHeight, pixelType);
  soft.Bind(softModel);
  hard.renderer.SetModel(hardModel);
  Image softFrames[2] = {Image(kSceneWidth, kSceneHeight, pixelType, defaultPalette),
                         Image(kSceneWidth, kSceneHeight, pixelType, defaultPalette)};
  Image hardFrames[2];
  for (int fog = 0; fog < 2; ++fog) {
    for (Render3D* r : {static_cast<Render3D*>(&soft.renderer), static_cast<Render3D*>(&hard.renderer)}) {
      // Without fog the far plane is where fog puts it, so the same geometry is drawn.
      Aim(*r, Vec(0, 0, 0), Vec(0, 0, 0), kRaceNear, fog != 0 ? kRaceFar : kRaceFogEnd);
      r->SetFog(fog, kRaceFogStart, kRaceFogEnd, kBandFog);
    }
    soft.renderer.RenderView(1, kBandFog);
    soft.renderer.Present();
    hard.renderer.RenderView(1, kBandFog);
    hard.renderer.Present();
    if (!hard.Frame(hardFrames[fog])) return out;
    const Image& buffer = soft.renderer.colourBuffer;
    for (int32_t y = 0; y < kSceneHeight; ++y) {
      std::memcpy(softFrames[fog].firstRow + y * softFrames[fog].stride, buffer.firstRow + y * buffer.stride,
                  static_cast<size_t>(kSceneWidth * buffer.bitsPerPixel / 8));
    }
  }
  for (int32_t k = 0; k < kBands; ++k) {
    out.soft[k] = FogShare(softFrames[1], softFrames[0], k);
    out.hard[k] = FogShare(hardFrames[1], hardFrames[0], k);
    out.depth[k] = BandDepth(soft.renderer.depthBuffer, k);
  }
  Compare(name, *As565(softFrames[1]), hardFrames[1]);
  out.drawn = true;
  return out;
}

struct FogBandCase {
  BandScene scene;
  int32_t pixelType;
  const char* name;
};
void PrintTo(const FogBandCase& c, std::ostream* out) { *out << c.name; }

class FogByEyeDistance : public ::testing::TestWithParam<FogBandCase> {
protected:
  static void SetUpTestSuite() { RegisterTgaOnce(); }
};

TEST_P(FogByEyeDistance, BothRenderersFogFromTheStartToTheEnd) {
  const FogBandCase& c = GetParam();
  const FogBands bands = DrawFogBands(c.scene, c.pixelType, std::string("fog_bands_") + c.name);
  if (!bands.drawn) GTEST_SKIP() << "no OpenGL device through EGL here (" << Device3DLastError() << ")";
  for (int32_t k = 0; k < kBands; ++k) {
    const double d = kBandDistances[k];
    // The depth buffer holds 65536 near / d (objects and height fields 255/256 of it).
    const double depth = 65536.0 * kRaceNear / d;
    EXPECT_NEAR(bands.depth[k], depth, depth * 0.006 + 1.0) << c.name << " band at " << d;
    EXPECT_NEAR(bands.hard[k], LinearFog(d), kFogShareTolerance) << c.name << " Direct3D band at " << d;
    EXPECT_NEAR(bands.soft[k], DepthFog(d),
                c.pixelType == IPF_8_I ? kFogShareTolerance8 : kFogShareTolerance)
        << c.name << " software band at " << d;
    std::printf("%-14s d %6.0f depth %5u  fog: d3d %.3f (linear %.3f)  soft %.3f (by depth %.3f)\n",
                c.name, d, bands.depth[k], bands.hard[k], LinearFog(d), bands.soft[k], DepthFog(d));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, FogByEyeDistance,
    ::testing::Values(FogBandCase{BandScene::kWalls, IPF_565_RGB, "walls_565"},
                      FogBandCase{BandScene::kLitWalls, IPF_565_RGB, "lit_walls_565"},
                      FogBandCase{BandScene::kObjects, IPF_565_RGB, "objects_565"},
                      FogBandCase{BandScene::kHeightFields, IPF_565_RGB, "fields_565"},
                      FogBandCase{BandScene::kWalls, IPF_8_I, "walls_8"},
                      FogBandCase{BandScene::kLitWalls, IPF_8_I, "lit_walls_8"},
                      FogBandCase{BandScene::kObjects, IPF_8_I, "objects_8"},
                      FogBandCase{BandScene::kHeightFields, IPF_8_I, "fields_8"}),
    [](const ::testing::TestParamInfo<FogBandCase>& info) { return std::string(info.param.name); });

// ---- A demo track ------------------------------------------------------------------------------

std::string DataDir() {
  const char* dir = std::getenv("CRF_DEMO_DATA");
  return dir != nullptr && dir[0] != '\0' ? dir : CRF_DEMO_DATA_DIR;
}

// The default region's fog and sky, as the race screen sets them.
void RaceFog(Model3D& world, Render3D& r, uint32_t* sky) {
  for (int32_t i = 0; i < world.GetObjectCount(); ++i) {
    Object3D* object = world.GetObject(i);
    if (object == nullptr || object->name.Text() == nullptr ||
        std::string(object->name.Text()) != "default region")
      continue;
    SmartSolid* behaviour = object->GetBehaviour();
    if (behaviour == nullptr || behaviour->GetType() != RegionExec::ClassRecord()) continue;
    const RegionExec* region = static_cast<const RegionExec*>(behaviour);
    *sky = 0xFF000000u | (region->fogColour & 0xFFFFFF);
    r.SetFog((region->typeFlags & RegionExec::kFog) != 0 ? 1 : 0, region->fogNear,
             region->fogFar, region->fogColour);
    return;
  }
}

TEST_F(RendererCompare, DemoTrackFromCameraZero) {
  std::string error;
  HardSide hard;
  if (!hard.Open(kTrackWidth, kTrackHeight, error)) GTEST_SKIP() << "no OpenGL device: " << error;
  char cwd[4096] = {};
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(DataDir().c_str()), 0) << DataDir();
  Library library;
  library.Load("engine.gbl");
  Image* palette = static_cast<Image*>(library.Get(nullptr, "GamePalette.tga", 1));
  ASSERT_NE(palette, nullptr);
  SetDefaultPalette(palette->palette);
  library.Release(palette);
  const std::string path = DemoWorldPath(kEventSingleTrack, 1);
  Model3D softWorld, hardWorld;
  ASSERT_EQ(LoadRaceWorld(path.c_str(), softWorld, library, true, nullptr), 1);
  ASSERT_EQ(LoadRaceWorld(path.c_str(), hardWorld, library, true, nullptr), 1);
  ASSERT_EQ(chdir(cwd), 0);

  SoftSide soft(kTrackWidth, kTrackHeight);
  soft.Bind(&softWorld);
  hard.renderer.SetModel(&hardWorld);
  ViewTransform* camera = softWorld.GetCamera(0);
  ASSERT_NE(camera, nullptr);
  uint32_t softSky = kBackground, hardSky = kBackground;
  Aim(soft.renderer, camera->position, camera->angles, 2.0f, 4096.0f);
  Aim(hard.renderer, camera->position, camera->angles, 2.0f, 4096.0f);
  RaceFog(softWorld, soft.renderer, &softSky);
  RaceFog(hardWorld, hard.renderer, &hardSky);
  soft.renderer.RenderView(1, softSky);
  hard.renderer.RenderView(1, hardSky);
  hard.renderer.Present();
  Image frame;
  ASSERT_TRUE(hard.Frame(frame));
  const Difference d = Compare("demo_track", soft.renderer.colourBuffer, frame);
  RecordProperty("mean", std::to_string(d.mean));
  RecordProperty("offShare", std::to_string(d.offShare));
  EXPECT_LT(d.mean, 16.0);
  EXPECT_LT(d.offShare, 0.12);
}

}  // namespace
