// The demo set's asset steps: the palette and the shared textures, the rider, bike and marker
// boxes with the camera marker's picture, and the bitmap fonts.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/font.h"
#include "core/image.h"
#include "core/library.h"
#include "scene/model3d.h"
#include "tools/lib/demo_bikes.h"
#include "tools/lib/demo_boxes.h"

#include "tools/lib/demo_data.h"
#include "tools/lib/demo_fonts.h"
#include "tools/lib/demo_palette.h"
#include "tools/lib/demo_textures.h"
#include "tools/lib/memory_writer.h"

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

// The ".font" file: the cell array's binary form.
std::vector<uint8_t> FontFileBytes(FontCellArray& cells) {
  MemoryWriter out;
  cells.Write(out);
  return out.Bytes();
}

}  // namespace

int MakeDemoPaletteAndTextures(DemoContext& context) {
  context.SetPalette(DemoPalette());
  constexpr int count = static_cast<int>(sizeof(kSharedTextures) / sizeof(kSharedTextures[0]));
  // Made here, not in workers: the textures must stay in this process's context.
  int ok = 1;
  for (int i = 0; i < count; ++i) {
    Image* made = NewDemoTexture8(kSharedTextures[i].kind, kDemoTextureLarge,
                                  static_cast<uint32_t>(i + 1));
    if (made == nullptr) {
      context.Error(std::string("the texture \"") + kSharedTextures[i].name +
                    "\" cannot be made");
      ok = 0;
      continue;
    }
    context.AddTexture(kSharedTextures[i].name, made);
  }
  return ok;
}

int MakeDemoBoxes(DemoContext& context) {
  const std::vector<std::string>& names = DemoBoxNames();
  const int count = static_cast<int>(names.size());
  // One after another in this process (the archive entries stay in its context), in a fixed
  // order so that every run writes the same archive.
  for (int i = 0; i < count; ++i) {
    const std::string& name = names[static_cast<size_t>(i)];
    auto made = std::make_unique<Model3D>();
    Model3D* box = MakeDemoBox(name, *made) ? made.get() : nullptr;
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

int MakeDemoFonts(DemoContext& context) {
  for (const DemoFontStyle& style : DemoFontStyles()) {
    Image* sheet = new (std::nothrow) Image();
    FontCellArray cells;
    Model3D box;
    if (sheet == nullptr || !MakeDemoFont(style, *sheet, cells)) {
      delete sheet;
      context.Error(std::string("the font \"") + style.cellFile + "\" cannot be made");
      return 0;
    }
    if (!MakeDemoFontBox(style, sheet, box)) {
      context.Error(std::string("the font box \"") + style.boxFile + "\" cannot be made");
      return 0;
    }
    // The cells and the box in the archive; loose copies under "library\" for tools.
    const std::string boxName = style.boxFile;
    if (!context.AddToArchive(style.cellFile, LibraryEntry::kKindFont, cells) ||
        !context.AddToArchive(boxName, LibraryEntry::kKindModel, box) ||
        !context.WriteModel("library\\" + boxName, box) ||
        !context.WriteBytes(std::string("library\\") + style.cellFile, FontFileBytes(cells)))
      return 0;
    context.Progress(std::string("fonts: ") + style.cellFile);
  }
  return 1;
}
