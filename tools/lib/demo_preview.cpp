// DemoRiderPreview: a small world of grass with one rider object and its bike nodes, drawn by
// the software renderer into a memory display.
#include "tools/lib/demo_preview.h"

#include <cmath>
#include <new>

#include "core/image.h"
#include "core/palette.h"
#include "render/memory_display.h"
#include "render/model_view.h"
#include "render/render_wrappers.h"
#include "render/view_transform.h"
#include "render/soft/render_swiftmesh.h"
#include "scene/engine_models.h"
#include "scene/engine_objects.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/object_node.h"
#include "tools/lib/demo_bikes.h"
#include "tools/lib/demo_mesh.h"
#include "tools/lib/demo_palette.h"
#include "tools/lib/demo_textures.h"

namespace {

// The boxes in the order a race merges them (the sound boxes aside).
constexpr const char* kRaceBoxes[] = {"skins.box", "bikes/shadow.box", "bikes/wheel mesh.box",
                                      "gamebikes.box", "misc.box", "tricks.box"};
constexpr float kPi = 3.14159265f;
constexpr uint32_t kSky = 0xFF9CC4E8u;

// A 60 x 60 foot square of grass round the origin.
bool AddGround(Model3D& world) {
  // Until an insert succeeds, each new object belongs to this function and is deleted on failure.
  // A picture that Append refused is deleted apart from the material; once appended, it goes with
  // the material.
  Material* grass = NewDemoMaterial("preview grass", 0x5A9632);
  if (grass == nullptr) return false;
  Image* texture = NewDemoTexture8(kTexGrass, kDemoTextureSmall, 1);
  if (texture == nullptr || !grass->images.Append(texture)) {
    delete texture;
    delete grass;
    return false;
  }
  // The index is needed before the mesh is built, because each quad below carries it. A negative
  // index means the material was not taken.
  const int32_t index = world.InsertMaterial(grass, world.GetMaterialCount());
  if (index < 0) {
    delete grass;
    return false;
  }
  DemoMesh ground;
  constexpr float kHalf = 30.0f;
  // Sixteen tiles of 15 feet: i = 0 starts at x = -30 and i = 3 ends at +30. Each tile spans the
  // texture coordinates 0 to 255, so the grass repeats every 15 feet.
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      const float x0 = -kHalf + 15.0f * i, y0 = -kHalf + 15.0f * j;
      ground.AddQuad(Vec(x0, y0, 0), Vec(x0 + 15, y0, 0), Vec(x0 + 15, y0 + 15, 0), Vec(x0, y0 + 15, 0),
                     {0.0f, 0.0f, 255.0f, 255.0f}, index);
    }
  }
  Model3D* model = ground.MakeSubModel(&world, "preview ground");
  if (model == nullptr) return false;
  if (world.InsertSubModel(model, world.GetSubModelCount()) < 0) {
    delete model;
    return false;
  }
  Object3D* object = CreateObject(&world, nullptr);
  if (object == nullptr) return false;
  SetObjectSubModel(object, model);
  return AddObject(&world, object) != nullptr;
}

// Null comes back only when the node itself cannot be added. A null model is accepted and leaves
// the node with none set.
ObjectNode* Child(GroupNode* parent, Model3D* model, const Vec& at, bool fullBright) {
  ObjectNode* node = AddChildNode(parent);
  if (node == nullptr) return nullptr;
  Vec position = at;
  SetNodePosition(node, position);
  if (model != nullptr) SetNodeModel(node, model);
  if (fullBright) SetNodeFullBright(node, 1);
  return node;
}

}  // namespace

int RenderDemoRider(const std::string& libraryDir, const DemoRiderView& view, Image& out,
                    std::string& error) {
  // The shared palette becomes the default for the whole program, and the earlier default is not
  // put back on return.
  Palette& palette = DemoPalette();
  // 8-bit pictures shade through the table made from the default palette.
  SetDefaultPalette(&palette);

  Model3D world;
  for (const char* box : kRaceBoxes) {
    const std::string path = libraryDir + "/" + box;
    if (!AddModelFile(&world, path.c_str(), nullptr)) {
      error = "cannot merge " + path;
      return 0;
    }
  }
  if (!AddGround(world)) {
    error = "no memory for the ground";
    return 0;
  }
  Model3D* rider = FindSubModel(&world, -1, view.animation.c_str());
  Model3D* frame = FindSubModel(&world, -1, DemoBikeFrameName(view.bike).c_str());
  Model3D* fork = FindSubModel(&world, -1, DemoBikeForkName(view.bike).c_str());
  Model3D* wheel = FindSubModel(&world, -1, "wheel");
  // The shadow and gears models are left out of this check: Child takes a null model, so their
  // absence does not stop the drawing.
  if (rider == nullptr || frame == nullptr || fork == nullptr || wheel == nullptr) {
    error = "the rider, bike or wheel model is missing";
    return 0;
  }
  Object3D* object = CreateObject(&world, nullptr);
  if (object == nullptr) return 0;
  SetObjectSubModel(object, rider);
  SetObjectMaterial(object, FindMaterial(&world, -1, view.skin.c_str()));
  if (AddObject(&world, object) == nullptr) return 0;
  // Root of the rider's node tree. The shadow and frame hang from it, the fork, gears and rear
  // wheel from the frame, and the front wheel from the fork, so that it follows the steering.
  ObjectNode* owner = GetObjectNode(object);
  if (owner == nullptr) return 0;
  // After the node exists, so that the node draws the position too.
  SetObjectKeyFrame(object, view.keyFrame, nullptr);
  // Raised 0.2 feet so that it does not coincide with the ground at z = 0.
  Child(owner, FindSubModel(&world, -1, "shadow"), Vec(-1.5f, -4.0f, 0.2f), true);
  ObjectNode* frameNode = Child(owner, frame, Vec(), false);
  if (frameNode == nullptr) return 0;
  ObjectNode* forkNode = Child(frameNode, fork, Vec(), false);
  ObjectNode* gears = Child(frameNode, FindSubModel(&world, -1, "gears"), Vec(), true);
  if (forkNode == nullptr || gears == nullptr) return 0;
  SetNodeMaterial(gears, FindMaterial(&world, -1, "gears"));
  Vec turn(0, 0, view.forkAngle);
  SetNodeRotation(forkNode, turn);
  // Both wheels share one model and height; their y positions put the axles 0.9 + 2.91 = 3.81 feet
  // apart.
  Child(forkNode, wheel, Vec(0, 0.9f, 1.0833f), true);
  Child(frameNode, wheel, Vec(0, -2.91f, 1.0833f), true);
  // Comes after the last change to the scene and before the renderer prepares it.
  world.RebuildCaches();

  MemoryDisplay display;
  ModelView modelView;
  RenderSwiftmesh renderer;
  // One mode is offered, then enumerated, then chosen by index 0, so these calls keep this order.
  // The renderer is given the same size and pixel type separately.
  display.OfferMode(view.width, view.height, view.pixelType);
  display.EnumerateModes(1, 1, 1, 4096, 4096, 32);
  display.SetMode(0);
  renderer.SetPixelType(view.pixelType);
  renderer.SetScreenSize(view.width, view.height);
  modelView.options.modeFlags = 0;
  modelView.SetModel(&world);
  modelView.SetDisplay(&display);
  modelView.SetRenderer(&renderer);
  renderer.PrepareModel(&world);

  // The camera looks at the rider's middle from yaw degrees round it (0 from behind).
  const Vec target(0.0f, -1.0f, 2.6f);
  const float yaw = view.yaw * kPi / 180.0f, pitch = view.pitch * kPi / 180.0f;
  // With yaw and pitch 0 and distance 11 the eye is at (0, -12, 2.6), straight behind. The default
  // view, yaw 60 and pitch 12, puts it near (9.3, -6.4, 4.9), to the right and above.
  Vec eye(target.x + view.distance * std::cos(pitch) * std::sin(yaw),
          target.y - view.distance * std::cos(pitch) * std::cos(yaw),
          target.z + view.distance * std::sin(pitch));
  // Turns the mathematical angle, counted from +x, into a heading counted clockwise from +y. From
  // behind, atan2 gives 90 and the heading is 0; at yaw 60 it gives 150 and the heading is -60.
  const float heading = 90.0f - std::atan2(target.y - eye.y, target.x - eye.x) * 180.0f / kPi;
  Vec angles(view.pitch, 0.0f, heading);
  RenderSystem::SetProjectionKind(&renderer, ViewTransform::kPerspective);
  RenderSystem::SetNearFar(&renderer, 1.0f, 400.0f);
  RenderSystem::SetCameraPosition(&renderer, &eye);
  // Sunlight from high over the camera's left shoulder (the direction towards the sun).
  if (Vec* light = RenderSystem::GetLightDirection(&renderer)) {
    // The offset is in radians, about 34 degrees. At yaw 0 the sun's direction before scaling is
    // about (-0.56, -0.83, 1.4), of length 1.72, hence the scaling to unit length.
    const float side = yaw - 0.6f;
    Vec sun(std::sin(side), -std::cos(side), 1.4f);
    sun.Scale(1.0f / sun.Length());
    *light = sun;
  }
  RenderSystem::SetCameraAngles(&renderer, &angles);
  RenderSystem::ClearViewport(&renderer, Render3D::kClearColour | Render3D::kClearDepth,
                              kSky, 0.0f);
  RenderSystem::RenderView(&renderer, 0, kSky);

  // Size and pixel type come from the renderer's own buffer, so the copy matches what was drawn.
  // The copy is needed because the renderer ends with this function.
  Image& buffer = renderer.colourBuffer;
  const int ok = out.SetFormat(buffer.width, buffer.height, buffer.pixelType, 1);
  if (!ok) {
    error = "no memory for the picture";
  } else {
    if (buffer.pixelType == IPF_8_I) {
      // A new copy, because DemoPalette is shared by the whole texture set and must not be tied to
      // one picture.
      out.SetPalette(new (std::nothrow) Palette(palette), 1);
      out.SetColourTable(Image::kColourTableColours);
    }
    out.Blit(0, 0, buffer.width, buffer.height, &buffer, 0, 0);
  }
  // Locals are destroyed in reverse order, the renderer before the model view. Detaching first
  // leaves the view no pointer to a renderer that is already gone.
  modelView.SetRenderer(nullptr);
  modelView.SetDisplay(nullptr);
  modelView.SetModel(nullptr);
  return ok;
}
