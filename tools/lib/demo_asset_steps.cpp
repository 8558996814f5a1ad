// The demo set's asset steps: the palette and the shared textures, the rider, bike and marker
// boxes, and the bitmap fonts.
#include <string>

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
