// WorldRenderer: a race world drawn by the software renderer into memory, as the race screen
// draws it (fog and sky from the world's default region).
#include "tools/lib/world_render.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/image.h"
#include "core/library.h"
#include "core/palette.h"
#include "render/memory_display.h"
#include "render/model_view.h"
#include "render/soft/render_swiftmesh.h"
#include "render/view_transform.h"
#include "scene/behaviours/region_exec.h"
#include "scene/engine_models.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "tools/lib/race_world.h"

namespace {

// The race's near and far planes.
constexpr float kNear = 2.0f;
constexpr float kFar = 4096.0f;

}  // namespace

// Wires display, renderer and view together around a world that is held by reference, so the world
// must outlive this object. The region search at the end replaces the header's default sky colour
// and clear flags only if it finds a match.
WorldRenderer::WorldRenderer(Model3D& world, int32_t width, int32_t height, int32_t pixelType)
    : world_(world), display_(new MemoryDisplay()), renderer_(new RenderSwiftmesh()),
      view_(new ModelView()) {
  // The mode must be offered before it is enumerated, and enumerated before index 0 can select it.
  display_->OfferMode(width, height, pixelType);
  display_->EnumerateModes(1, 1, 1, 8192, 8192, 32);
  display_->SetMode(0);
  renderer_->SetPixelType(pixelType);
  renderer_->SetScreenSize(width, height);
  renderer_->SetProjectionKind(ViewTransform::kPerspective);
  renderer_->SetNearFar(kNear, kFar);
  view_->options.modeFlags = ModelOptions::kModeSolid;
  view_->SetModel(&world_);
  view_->SetDisplay(display_.get());
  view_->SetRenderer(renderer_.get());
  renderer_->PrepareModel(&world_);
  // The race's sky and fog: the default region's colours, its buffer clear.
  for (int32_t i = 0; i < world_.GetObjectCount(); ++i) {
    Object3D* object = world_.GetObject(i);
    // A null name is compared as an empty string, because strcmp must not receive null.
    if (object == nullptr || std::strcmp(object->name.Text() != nullptr ? object->name.Text() : "",
                                         "default region") != 0)
      continue;
    SmartSolid* behaviour = object->GetBehaviour();
    // This type check is what makes the cast below valid. An object with the right name but
    // another behaviour is passed over and the search goes on.
    if (behaviour == nullptr || behaviour->GetType() != RegionExec::ClassRecord()) continue;
    const RegionExec* region = static_cast<const RegionExec*>(behaviour);
    // The top byte of the fog colour is replaced by full alpha: 0x00123456 becomes 0xFF123456.
    sky_ = 0xFF000000u | (region->fogColour & 0xFFFFFF);
    clearFlags_ = 0x20;
    renderer_->SetFog((region->typeFlags & RegionExec::kFog) != 0 ? 1 : 0, region->fogNear,
                      region->fogFar, region->fogColour);
    // The first matching region wins.
    break;
  }
}

// Detaches the view while all three objects still exist; the members are then destroyed in reverse
// order, view first and display last.
WorldRenderer::~WorldRenderer() {
  view_->SetRenderer(nullptr);
  view_->SetDisplay(nullptr);
  view_->SetModel(nullptr);
}

void WorldRenderer::Draw(const Vec& position, const Vec& angles) {
  renderer_->SetCameraPosition(&position);
  renderer_->SetCameraAngles(&angles);
  renderer_->RenderView(clearFlags_, sky_);
  renderer_->Present();
  // Emptied after each frame so the list does not carry over from one draw to the next.
  display_->calls.clear();
}

void WorldRenderer::DrawFromCamera0() {
  ViewTransform* camera = world_.GetCamera(0);
  // A world without a camera still gets a frame, drawn from default-constructed vectors.
  if (camera == nullptr) {
    Draw(Vec(), Vec());
    return;
  }
  Draw(camera->position, camera->angles);
}

// Refers to the renderer's own buffer, so it must not be used after this object is destroyed.
Image& WorldRenderer::Frame() { return renderer_->colourBuffer; }

int32_t WorldRenderer::PolygonCount() const { return renderer_->performance.polygonCount; }

int RenderWorldPicture(const char* worldPath, const char* outPath, int32_t width, int32_t height,
                       int32_t pixelType, std::string& error) {
  Library library;
  library.Load("engine.gbl");
  Image* palette = static_cast<Image*>(library.Get(nullptr, "GamePalette.tga", 1));
  if (palette == nullptr || palette->palette == nullptr) {
    error = "\"GamePalette.tga\" is missing: run from the data folder";
    return 0;
  }
  SetDefaultPalette(palette->palette);
  library.Release(palette);
  Model3D world;
  std::vector<std::string> missing;
  if (!LoadRaceWorld(worldPath, world, library, true, &missing)) {
    error = std::string(worldPath) + ": the world does not load";
    return 0;
  }
  // Declared after the world and the library, so it is destroyed before them and its reference to
  // the world stays valid.
  WorldRenderer renderer(world, width, height, pixelType);
  // CRF_RENDER_AT="x y z pitch roll heading" draws from another viewpoint (for a closer look).
  const char* at = std::getenv("CRF_RENDER_AT");
  Vec p;
  Vec a;
  // All six numbers must parse. With "0 10 0 0 90" sscanf returns 5, the partly filled vectors are
  // ignored and camera 0 is used.
  if (at != nullptr && std::sscanf(at, "%f %f %f %f %f %f", &p.x, &p.y, &p.z, &a.x, &a.y, &a.z) == 6) {
    renderer.Draw(p, a);
  } else {
    renderer.DrawFromCamera0();
  }
  if (!renderer.Frame().Save(outPath)) {
    error = std::string(outPath) + ": cannot be written";
    return 0;
  }
  return 1;
}
