// The demo set's asset steps: the palette and the shared textures, the rider, bike and marker
// boxes with the camera marker's picture, and the bitmap fonts.
#include <memory>
#include <string>
#include <vector>

#include "core/image.h"
#include "core/library.h"
#include "scene/model3d.h"
#include "tools/lib/demo_bikes.h"
#include "tools/lib/demo_boxes.h"

#include "tools/lib/demo_data.h"
#include "tools/lib/demo_palette.h"
#include "tools/lib/demo_textures.h"

namespace {

// The textures worlds find by name (DemoContext::FindTexture), all 256 x 256 in the palette's
// 8 bits.
struct NamedTexture {
  const char* name;
  int32_t kind;
};
constexpr NamedTexture kSharedTextures[] = {
    {"grass", kTexGrass}, {"dirt", kTexDirt},   {"rock", kTexRock},   {"wood", kTexWood},
    {"bark", kTexBark},   {"leaves", kTexLeaves}, {"sand", kTexSand}, {"water", kTexWater},
    {"metal", kTexMetal},
};

}  // namespace

int MakeDemoPaletteAndTextures(DemoContext& context) {
  context.SetPalette(DemoPalette());
  constexpr int count = static_cast<int>(sizeof(kSharedTextures) / sizeof(kSharedTextures[0]));
  Image* made[count] = {};
  context.ParallelFor(count, [&](int i) {
    made[i] = NewDemoTexture8(kSharedTextures[i].kind, kDemoTextureLarge,
                              static_cast<uint32_t>(i + 1));
  });
  int ok = 1;
  for (int i = 0; i < count; ++i) {
    if (made[i] == nullptr) {
      context.Error(std::string("the texture \"") + kSharedTextures[i].name +
                    "\" cannot be made");
      ok = 0;
      continue;
    }
    context.AddTexture(kSharedTextures[i].name, made[i]);
  }
  return ok;
}

int MakeDemoBoxes(DemoContext& context) {
  const std::vector<std::string>& names = DemoBoxNames();
  const int count = static_cast<int>(names.size());
  // Made side by side, stored one after another in a fixed order so that every run writes the
  // same archive.
  std::vector<std::unique_ptr<Model3D>> boxes(static_cast<size_t>(count));
  context.ParallelFor(count, [&](int i) {
    auto box = std::make_unique<Model3D>();
    if (MakeDemoBox(names[static_cast<size_t>(i)], *box)) boxes[static_cast<size_t>(i)] = std::move(box);
  });
  for (int i = 0; i < count; ++i) {
    const std::string& name = names[static_cast<size_t>(i)];
    Model3D* box = boxes[static_cast<size_t>(i)].get();
    if (box == nullptr) {
      context.Error("the box \"" + name + "\" cannot be made");
      return 0;
    }
    // Loose under "library\" for tools and people; in the archive for the game.
    if (!context.WriteModel("library\\" + name, *box) ||
        !context.AddToArchive(name, LibraryEntry::kKindModel, *box))
      return 0;
    context.Progress("boxes: " + name);
  }
  Image* camera = NewDemoCameraImage();
  const int ok = camera != nullptr && context.WriteImage("camera.image", *camera);
  delete camera;
  if (!ok) context.Error("the camera marker's picture cannot be written");
  return ok;
}
