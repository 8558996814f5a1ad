// DemoPalette: the demo data set's shade-ramp palette and its picture.
#include "tools/lib/demo_palette.h"

#include <new>

#include "core/image.h"
#include "core/palette.h"

namespace {

// Base colours of the ramps, 0xRRGGBB, in DemoRamp order: the middle tones of the set's
// textures (grass, dirt, rock, wood, bark, skin, sky) and of the paints and clothes.
constexpr uint32_t kRampBases[kDemoRampCount] = {
    0x8A8A8A,  // grey: metal, tyres, black and white paint
    0x8C8478,  // rock: warm grey
    0x5A9632,  // grass
    0x3C6E34,  // foliage: pine and leaf green
    0x9C9846,  // dry grass and moss
    0x8E643C,  // dirt
    0xC8AA78,  // sand and light gravel
    0xB06C32,  // wood: planks, orange
    0x64442A,  // bark
    0xE0A882,  // skin
    0x78A8E6,  // sky and water
    0xC8201E,  // red paint and clothes
    0x2040C8,  // blue paint and clothes
    0xE6C21E,  // yellow and gold
    0x7A32B4,  // purple
};

// Plain colours after the ramps: the fog colour, HUD and marker colours, pure hues.
constexpr uint32_t kExtraColours[] = {
    kDemoFogColour & 0xFFFFFF, 0xFF8000, 0x00C0C0, 0x00FF00, 0xFF00FF, 0xFFFF80, 0x40E0FF,
    0xFF4040, 0x404040, 0xC0C0C0, 0xF0E0C0, 0x102040, 0x402010, 0x204010,
};
static_assert(kDemoFirstExtraEntry + sizeof(kExtraColours) / sizeof(kExtraColours[0]) ==
                  kDemoWhiteEntry,
              "the ramps and the plain colours fill entries 1 to 254");

// Brightness of a shade relative to the base: shade 0 is a tenth of it, kDemoRampBaseShade is
// the base itself, the shades above it go part of the way to white.
void ShadeChannels(uint32_t base, int32_t shade, uint32_t out[3]) {
  const int32_t channels[3] = {static_cast<int32_t>((base >> 16) & 0xFF),
                               static_cast<int32_t>((base >> 8) & 0xFF),
                               static_cast<int32_t>(base & 0xFF)};
  for (int i = 0; i < 3; ++i) {
    int32_t c;
    if (shade <= kDemoRampBaseShade) {
      // 10 % to 100 % of the base in equal steps (integer arithmetic keeps it exact).
      c = channels[i] * (10 + 90 * shade / kDemoRampBaseShade) / 100;
    } else {
      const int32_t above = shade - kDemoRampBaseShade;
      const int32_t steps = kDemoRampShades - kDemoRampBaseShade;  // the last is 5/6 to white
      c = channels[i] + (255 - channels[i]) * above / (steps + 1);
    }
    out[i] = static_cast<uint32_t>(c < 0 ? 0 : c > 255 ? 255 : c);
  }
}

}  // namespace

uint32_t DemoRampBase(int32_t ramp) {
  if (ramp < 0 || ramp >= kDemoRampCount) return 0xFF000000u;
  return 0xFF000000u | kRampBases[ramp];
}

uint32_t DemoRampColour(int32_t ramp, int32_t shade) {
  if (ramp < 0 || ramp >= kDemoRampCount) return 0xFF000000u;
  if (shade < 0) shade = 0;
  if (shade >= kDemoRampShades) shade = kDemoRampShades - 1;
  uint32_t c[3];
  ShadeChannels(kRampBases[ramp], shade, c);
  return 0xFF000000u | (c[0] << 16) | (c[1] << 8) | c[2];
}

void MakeDemoPalette(Palette& palette) {
  uint8_t bgr[Palette::kColourBytes] = {};
  auto put = [&bgr](int32_t entry, uint32_t rgb) {
    bgr[3 * entry + 0] = static_cast<uint8_t>(rgb & 0xFF);
    bgr[3 * entry + 1] = static_cast<uint8_t>((rgb >> 8) & 0xFF);
    bgr[3 * entry + 2] = static_cast<uint8_t>((rgb >> 16) & 0xFF);
  };
  put(kDemoBlackEntry, 0x000000);
  for (int32_t ramp = 0; ramp < kDemoRampCount; ++ramp) {
    for (int32_t shade = 0; shade < kDemoRampShades; ++shade) {
      put(kDemoFirstRampEntry + ramp * kDemoRampShades + shade, DemoRampColour(ramp, shade));
    }
  }
  int32_t entry = kDemoFirstExtraEntry;
  for (uint32_t rgb : kExtraColours) put(entry++, rgb);
  put(kDemoWhiteEntry, 0xFFFFFF);
  palette.SetColours(bgr, 0, Palette::kColourCount);
}

Palette& DemoPalette() {
  static Palette* palette = [] {
    static Palette made;
    MakeDemoPalette(made);
    return &made;
  }();
  return *palette;
}

Image* NewDemoPaletteImage(int32_t width, int32_t height) {
  constexpr int32_t kGrid = 16;
  if (width < kGrid || height < kGrid) return nullptr;
  Palette colours;
  MakeDemoPalette(colours);
  Image* image = new (std::nothrow) Image(width, height, IPF_8_I, &colours);
  if (image == nullptr) return nullptr;
  if (image->pixels == nullptr) {
    delete image;
    return nullptr;
  }
  for (int32_t y = 0; y < height; ++y) {
    const int32_t row = y * kGrid / height;
    for (int32_t x = 0; x < width; ++x) {
      image->PutPixel(x, y, static_cast<uint32_t>(row * kGrid + x * kGrid / width));
    }
  }
  return image;
}
