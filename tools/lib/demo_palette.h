// DemoPalette: the one 256-colour palette of the demo data set, built as shade ramps of the
// set's texture colours so that 8-bit modes and their shade tables look right.
#pragma once

#include <cstdint>

class Image;
class Palette;

// Colour ramps of the palette. Each ramp runs from near black through the ramp's base colour
// (at kDemoRampBaseShade) to a pale highlight, so lighting a texel darker or brighter in an
// 8-bit mode finds a colour of the same hue.
enum DemoRamp : int32_t {
  kRampGrey = 0,
  kRampRock,
  kRampGrass,
  kRampFoliage,
  kRampDryGrass,
  kRampDirt,
  kRampSand,
  kRampWood,
  kRampBark,
  kRampSkin,
  kRampSky,
  kRampRed,
  kRampBlue,
  kRampYellow,
  kRampPurple,
  kDemoRampCount
};

// Entry 0 is black and entry 255 white (the GDI palette forces both); ramps fill entries 1 to
// kDemoRampCount x kDemoRampShades; a few plain colours fill the rest.
constexpr int32_t kDemoRampShades = 16;
constexpr int32_t kDemoRampBaseShade = 10;
constexpr int32_t kDemoFirstRampEntry = 1;
constexpr int32_t kDemoFirstExtraEntry = kDemoFirstRampEntry + kDemoRampCount * kDemoRampShades;
constexpr int32_t kDemoBlackEntry = 0;
constexpr int32_t kDemoWhiteEntry = 255;
// The default fog colour of a race, kept exactly so that fogged 8-bit frames fade into it.
constexpr uint32_t kDemoFogColour = 0xFFDEDDBDu;

// The base colour of a ramp as 0xFFRRGGBB.
uint32_t DemoRampBase(int32_t ramp);
// The colour of a ramp at shade 0..kDemoRampShades-1 as 0xFFRRGGBB.
uint32_t DemoRampColour(int32_t ramp, int32_t shade);

// Fills palette with the demo colours (stored blue, green, red).
void MakeDemoPalette(Palette& palette);

// The demo palette shared by every texture of the set, made on first use.
Palette& DemoPalette();

// An 8-bit picture of width x height that owns a copy of the demo palette: the 256 entries as
// a 16 x 16 grid of swatches. What "palette.tga" and "GamePalette.tga" hold. Null when width or
// height is below 16 or memory runs out.
Image* NewDemoPaletteImage(int32_t width, int32_t height);
