// The same frames drawn by the software renderer and by the Direct3D renderer on the OpenGL
// device (EGL without a window): a demo track from its camera 0 (its light-mapped world, placed
// objects, fog and sky) and small scenes (a textured triangle, a vertex-shaded mesh, fog before
// its start and at the far plane, an alpha-test threshold, an opaque 2-D blit and a height field). Each scene writes both
// pictures and a difference picture as TGA into the build folder and checks the mean difference
// and the share of pixels off by more than a threshold; the blit must match exactly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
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
#include "scene/engine_models.h"
#include "scene/light_map.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "tests/d3d/d3d_target.h"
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

// The software renderer in 5-6-5 through a memory display, as the tools draw worlds.
struct SoftSide {
  SoftSide(int32_t w, int32_t h) {
    display.OfferMode(w, h, IPF_565_RGB);
    display.EnumerateModes(1, 1, 1, 8192, 8192, 32);
    display.SetMode(0);
    renderer.SetPixelType(IPF_565_RGB);
    renderer.SetScreenSize(w, h);
    renderer.SetProjectionKind(ViewTransform::kPerspective);
    view.options.modeFlags = ModelOptions::kModeSolid;
    view.SetDisplay(&display);
    view.SetRenderer(&renderer);
  }
  ~SoftSide() {
    view.SetRenderer(nullptr);
    view.SetDisplay(nullptr);
    view.SetModel(nullptr);
  }
  void Bind(Model3D* model) {
    view.SetModel(model);
    renderer.PrepareModel(model);
  }
  MemoryDisplay display;
  RenderSwiftmesh renderer;
  ModelView view;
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
