// DemoTextures: the demo data set's procedural textures (ground, wood, bark, leaves, paint,
// cloth, rider skins) in true colour, in the demo palette's 8 bits and in 5-6-5.
#pragma once

#include <cstdint>

class Image;
class Material;

// Kinds of texture. Every kind tiles: its noise repeats exactly at the texture's size.
enum DemoTextureKind : int32_t {
  kTexGrass = 0,
  kTexDirt,      // a packed trail: brown with pebbles and ruts
  kTexRock,      // grey stone with cracks and lichen
  kTexWood,      // planks across v with grain and gaps (ramps, bridges)
  kTexBark,      // vertical furrows
  kTexLeaves,    // canopy: clumps of leaves, light and dark
  kTexSand,      // light gravel
  kTexWater,
  kTexMetal,     // brushed steel
  kTexPaint,     // glossy paint of the given colour with a soft sheen
  kTexCloth,     // woven cloth of the given colour
  kTexTyre,      // knobbly black rubber
  kDemoTextureKindCount
};

// The sizes the software renderer's 8-bit span functions take (square textures only).
constexpr int32_t kDemoTextureSmall = 64;
constexpr int32_t kDemoTextureMedium = 128;
constexpr int32_t kDemoTextureLarge = 256;
// True for 64, 128 and 256.
bool IsDemoTextureSize(int32_t size);

// A texture of the kind in 32-bit ARGB (alpha 255), size x size. colour (0xRRGGBB) tints the
// paint and cloth kinds and is ignored by the others; seed varies the pattern. Null for a size
// that IsDemoTextureSize refuses, an unknown kind, or no memory.
Image* NewDemoTextureARGB(int32_t kind, int32_t size, uint32_t seed, uint32_t colour = 0);

// The picture quantised to the demo palette with a small ordered dither: an 8-bit image that
// owns a copy of the palette. Null when the source is not 32-bit or memory runs out.
Image* QuantiseToDemoPalette(Image& argb);

// The texture in the demo palette's 8 bits (what the set stores, so 8-bit modes draw it as
// made), or in 5-6-5 for renderers that want 16-bit textures. Null as NewDemoTextureARGB.
Image* NewDemoTexture8(int32_t kind, int32_t size, uint32_t seed, uint32_t colour = 0);
Image* NewDemoTexture565(int32_t kind, int32_t size, uint32_t seed, uint32_t colour = 0);

// Halves an 8-bit demo-palette texture (each texel the palette colour nearest to the mean of
// four): the next smaller level of a material's image list. Null below 2 x 2 or without memory.
Image* HalveDemoTexture8(Image& source);

// Appends the texture and its smaller levels down to kDemoTextureSmall (size 256 gives three
// images) to the material's images, all 8-bit in the demo palette, and sets its texture size
// to worldSize x worldSize. 1, or 0 when an image cannot be made (the images made so far stay).
int AddDemoTextureImages(Material& material, int32_t kind, int32_t size, uint32_t seed,
                         float worldSize, uint32_t colour = 0);

// ---- Rider skins -------------------------------------------------------------------------

// A rider skin is a 4 x 4 grid of cells, one per part of the rider; the rider's faces take
// their texture coordinates inside the cell of their part.
enum DemoSkinPart : int32_t {
  kSkinFace = 0,    // the front of the head: skin with eyes and mouth
  kSkinBare,        // arms and legs
  kSkinHair,
  kSkinHelmet,
  kSkinHelmetTrim,
  kSkinJersey,
  kSkinJerseyTrim,  // the jersey's stripe and number panel
  kSkinShorts,
  kSkinGloves,
  kSkinSocks,
  kSkinShoes,
  kSkinMetal,       // cranks and pedals, which move with the feet
  kSkinVisor,
  kDemoSkinPartCount
};
constexpr int32_t kDemoSkinGrid = 4;

// The colours of one rider's skin (0xRRGGBB each).
struct DemoSkinColours {
  uint32_t skin;
  uint32_t hair;
  uint32_t helmet;
  uint32_t helmetTrim;
  uint32_t jersey;
  uint32_t jerseyTrim;
  uint32_t shorts;
  uint32_t gloves;
  uint32_t socks;
  uint32_t shoes;
};

// The cell of a part in texture units of 0..256 across the texture: u0, v0, u1, v1, inset by
// a texel margin so that filtering stays inside the cell.
void DemoSkinCell(int32_t part, int32_t& u0, int32_t& v0, int32_t& u1, int32_t& v1);

// The skin texture for the colours in ARGB, size x size (a size IsDemoTextureSize takes).
Image* NewDemoSkinARGB(const DemoSkinColours& colours, int32_t size, uint32_t seed);
