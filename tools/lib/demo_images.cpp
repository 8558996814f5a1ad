// The demo set's top-level pictures: the palette images and the two loading pictures.
#include <cmath>
#include <cstdint>

#include "core/image.h"
#include "core/library.h"
#include "core/palette.h"
#include "tools/lib/demo_data.h"

namespace {

constexpr int32_t kPaletteImageSide = 16;  // one pixel per palette entry
constexpr int32_t kLoadingWidth = 640;
constexpr int32_t kLoadingHeight = 480;

// A 16 x 16 picture of the palette: pixel (x, y) is entry 16 y + x.
bool MakePaletteImage(DemoContext& context, Image& image) {
  if (!image.SetFormat(kPaletteImageSide, kPaletteImageSide, IPF_8_I, 1)) return false;
  image.SetPalette(new Palette(context.GetPalette()), 1);
  image.SetColourTable(Image::kColourTableColours);
  for (int32_t y = 0; y < kPaletteImageSide; ++y)
    for (int32_t x = 0; x < kPaletteImageSide; ++x)
      image.PutPixel(x, y, static_cast<uint32_t>(y * kPaletteImageSide + x));
  return true;
}

uint32_t Mix(uint32_t a, uint32_t b, float t) {
  auto channel = [&](int shift) {
    const float ca = static_cast<float>((a >> shift) & 0xFF);
    const float cb = static_cast<float>((b >> shift) & 0xFF);
    return static_cast<uint32_t>(ca + (cb - ca) * t + 0.5f) << shift;
  };
  return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

// A landscape at dusk: a sky gradient, two ranges of hills and a band across the middle where
// the loading text would stand. menu selects the colours of the menu's picture.
bool MakeLoadingImage(DemoContext& context, Image& image, bool menu) {
  if (!image.SetFormat(kLoadingWidth, kLoadingHeight, IPF_8_I, 1)) return false;
  image.SetPalette(new Palette(context.GetPalette()), 1);
  image.SetColourTable(Image::kColourTableColours);
  const uint32_t skyTop = menu ? 0xFF1C3C78u : 0xFF203050u;
  const uint32_t skyLow = menu ? 0xFF9CC4E8u : 0xFFE8A060u;
  const uint32_t farHill = menu ? 0xFF4E7A5Au : 0xFF5A4A6Au;
  const uint32_t nearHill = menu ? 0xFF2E5A26u : 0xFF2C3A22u;
  for (int32_t y = 0; y < kLoadingHeight; ++y) {
    for (int32_t x = 0; x < kLoadingWidth; ++x) {
      const float fx = static_cast<float>(x);
      const float far = 260.0f + 30.0f * std::sin(fx * 0.013f) + 14.0f * std::sin(fx * 0.041f + 1.0f);
      const float near = 330.0f + 40.0f * std::sin(fx * 0.007f + 2.0f) + 9.0f * std::sin(fx * 0.053f);
      uint32_t colour;
      if (y > near) {
        colour = Mix(nearHill, 0xFF101808u, static_cast<float>(y - near) / 200.0f);
      } else if (y > far) {
        colour = Mix(farHill, nearHill, static_cast<float>(y - far) / 120.0f);
      } else {
        colour = Mix(skyTop, skyLow, static_cast<float>(y) / 300.0f);
      }
      if (y >= 200 && y < 240 && x >= 170 && x < 470) colour = Mix(colour, 0xFF000000u, 0.6f);
      image.PutPixel(x, y, image.ColourToPixel(colour));
    }
  }
  return true;
}

// Writes the image as a loose top-level file and stores it in the archive under the same name.
int Store(DemoContext& context, const char* name, Image& image) {
  return context.WriteImage(name, image) &&
         context.AddToArchive(name, LibraryEntry::kKindImage, image);
}

}  // namespace

int MakeDemoTopLevelImages(DemoContext& context) {
  Image palette;
  Image gamePalette;
  Image loadingGame;
  Image loadingMenu;
  if (!MakePaletteImage(context, palette) || !MakePaletteImage(context, gamePalette) ||
      !MakeLoadingImage(context, loadingGame, false) ||
      !MakeLoadingImage(context, loadingMenu, true)) {
    context.Error("the top-level pictures cannot be made");
    return 0;
  }
  return Store(context, "palette.tga", palette) && Store(context, "GamePalette.tga", gamePalette) &&
         Store(context, "LoadingGame.tga", loadingGame) &&
         Store(context, "LoadingMenu.tga", loadingMenu);
}
