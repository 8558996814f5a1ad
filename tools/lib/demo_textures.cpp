// DemoTextures: tiling value noise, the texture painters, quantisation to the demo palette and
// the rider skin atlas.
#include "tools/lib/demo_textures.h"

#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

#include "core/image.h"
#include "core/palette.h"
#include "scene/material.h"
#include "tools/lib/demo_palette.h"

namespace {

// Paints tiling textures and rider skins texel by texel, then converts them to the stored formats.
// A painter, picked by kind, builds a float colour from noise that wraps at the texture's edges,
// and ToWord rounds and clamps it into an ARGB image. From there the picture is either converted
// to 5-6-5 or dithered to the demo palette, and the palette version is halved repeatedly to give a
// material its smaller levels. Results depend only on the arguments and the palette, since no
// random state is kept between calls. Functions that return an image hand it to the caller, with
// null meaning failure.
constexpr float kPi = 3.14159265f;

// ---- Tiling noise --------------------------------------------------------------------------

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return h;
}

// Eases t in 0..1 with zero slope at both ends, so neighbouring noise cells join without visible
// creases.
float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }

// Value noise at texture position (u, v) in 0..1 with periodX x periodY lattice cells across the
// texture: it repeats exactly at the texture's edges.
float NoiseXY(float u, float v, int32_t periodX, int32_t periodY, uint32_t seed) {
  const float x = u * static_cast<float>(periodX);
  const float y = v * static_cast<float>(periodY);
  const float fx = std::floor(x), fy = std::floor(y);
  const int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
  const float tx = Smooth(x - fx), ty = Smooth(y - fy);
  // Wraps lattice indices into 0..period-1, adding the period first because % keeps the sign of a
  // negative index. With period 4, column 4 reads column 0 and column -1 reads column 3, so
  // opposite edges share values.
  auto at = [&](int32_t i, int32_t j) {
    const int32_t px = ((i % periodX) + periodX) % periodX;
    const int32_t py = ((j % periodY) + periodY) % periodY;
    // The top 24 bits of the hash fit a float exactly, so dividing by 2^24 gives a value from 0 up
    // to but not including 1.
    return static_cast<float>(Hash(static_cast<uint32_t>(px), static_cast<uint32_t>(py), seed) >>
                              8) /
           16777216.0f;
  };
  const float a = at(ix, iy), b = at(ix + 1, iy), c = at(ix, iy + 1), d = at(ix + 1, iy + 1);
  const float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
  return top + (bottom - top) * ty;
}

float Noise(float u, float v, int32_t period, uint32_t seed) {
  return NoiseXY(u, v, period, period, seed);
}

// Sum of octaves, each of twice the frequency and half the weight; 0..1.
float Fbm(float u, float v, int32_t period, int32_t octaves, uint32_t seed) {
  float sum = 0.0f, weight = 0.5f, total = 0.0f;
  for (int32_t o = 0; o < octaves; ++o) {
    // Doubling the period keeps it a whole number of cells, so each octave still tiles. The seed
    // step gives the octaves unrelated patterns instead of scaled copies of one.
    sum += weight * Noise(u, v, period << o, seed + static_cast<uint32_t>(o) * 101u);
    total += weight;
    weight *= 0.5f;
  }
  // Dividing by the weights used keeps the range at 0..1 for any positive octave count: three
  // octaves weigh 0.5 + 0.25 + 0.125 = 0.875. Zero octaves would divide by zero.
  return sum / total;
}

// Distance to the nearest of one hashed point per cell (period cells across), in cells, and
// the hash of that point's cell.
float CellDistance(float u, float v, int32_t period, uint32_t seed, uint32_t& cellHash,
                   float& dx, float& dy) {
  const float x = u * static_cast<float>(period), y = v * static_cast<float>(period);
  const int32_t ix = static_cast<int32_t>(std::floor(x)), iy = static_cast<int32_t>(std::floor(y));
  float best = 1e9f;
  // A nearby point may sit in an adjoining cell, so the 3 x 3 block is searched. Points beyond it
  // are at least 1.15 cells away, well outside the radii the painters test (at most 0.42).
  for (int32_t j = -1; j <= 1; ++j) {
    for (int32_t i = -1; i <= 1; ++i) {
      const int32_t cx = ix + i, cy = iy + j;
      // Only the hash uses the wrapped cell. The point's position below keeps the unwrapped cx and
      // cy, so distances stay right across the texture's edge.
      const uint32_t h = Hash(static_cast<uint32_t>(((cx % period) + period) % period),
                              static_cast<uint32_t>(((cy % period) + period) % period), seed);
      // Bits 0-7 and 8-15 place the point between 0.15 and 0.85 of its cell. Callers take further
      // properties from the higher bits, which keeps those independent of the position.
      const float px = static_cast<float>(cx) + 0.15f + 0.7f * static_cast<float>(h & 0xFF) / 255.0f;
      const float py =
          static_cast<float>(cy) + 0.15f + 0.7f * static_cast<float>((h >> 8) & 0xFF) / 255.0f;
      const float ddx = x - px, ddy = y - py;
      const float d = std::sqrt(ddx * ddx + ddy * ddy);
      if (d < best) {
        best = d;
        cellHash = h;
        dx = ddx;
        dy = ddy;
      }
    }
  }
  return best;
}

// ---- Colours -------------------------------------------------------------------------------

struct Rgb {
  float r, g, b;
};

Rgb FromWord(uint32_t c) {
  return {static_cast<float>((c >> 16) & 0xFF), static_cast<float>((c >> 8) & 0xFF),
          static_cast<float>(c & 0xFF)};
}

// Limits t to 0..1, which lets painters pass stretched noise as a weight and get flat areas of
// pure a or pure b at the extremes.
Rgb Mix(const Rgb& a, const Rgb& b, float t) {
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb Scale(const Rgb& a, float f) { return {a.r * f, a.g * f, a.b * f}; }

// Rounds to nearest and clamps before packing; without the clamp an overbright channel would spill
// into its neighbour. Alpha is always 255.
uint32_t ToWord(const Rgb& c) {
  auto clamp = [](float v) {
    const int32_t i = static_cast<int32_t>(std::lround(v));
    return static_cast<uint32_t>(i < 0 ? 0 : i > 255 ? 255 : i);
  };
  return 0xFF000000u | (clamp(c.r) << 16) | (clamp(c.g) << 8) | clamp(c.b);
}

Rgb Ramp(int32_t ramp) { return FromWord(DemoRampBase(ramp)); }

// ---- Painters: one colour per texel at (u, v) in 0..1 ------------------------------------

struct PaintArgs {
  float u, v;
  int32_t x, y, size;
  uint32_t seed;
  Rgb colour;
};

// Uncorrelated grain in 0..1 for one texel. Each use passes its own salt, so grain in one place
// does not line up with another's.
float Texel(const PaintArgs& a, uint32_t salt) {
  return static_cast<float>(Hash(static_cast<uint32_t>(a.x), static_cast<uint32_t>(a.y),
                                 a.seed + salt) >>
                            8) /
         16777216.0f;
}

Rgb PaintGrass(const PaintArgs& a) {
  const float patches = Fbm(a.u, a.v, 4, 3, a.seed);
  // Noise up to 0.45 stays pure grass and the dry colour grows above it: 0.65 gives a weight of
  // (0.65 - 0.45) * 2.2 = 0.44.
  Rgb c = Mix(Ramp(kRampGrass), Ramp(kRampDryGrass), (patches - 0.45f) * 2.2f);
  const float clumps = Fbm(a.u, a.v, 16, 2, a.seed + 7);
  c = Scale(c, 0.78f + 0.4f * clumps);
  const float blade = Texel(a, 1);
  // About a tenth of the texels become dark gaps and a twentieth yellowish blades.
  if (blade < 0.10f) c = Scale(c, 0.72f);
  else if (blade > 0.95f) c = Mix(c, Ramp(kRampYellow), 0.35f);
  return c;
}

Rgb PaintDirt(const PaintArgs& a) {
  const float n = Fbm(a.u, a.v, 4, 4, a.seed);
  Rgb c = Mix(Scale(Ramp(kRampDirt), 0.8f), Ramp(kRampSand), (n - 0.35f) * 1.2f);
  // Ruts along v, wavering.
  const float rut = std::sin(2.0f * kPi * (a.u * 3.0f + 0.25f * Noise(a.u, a.v, 4, a.seed + 3)));
  // The sine runs three whole cycles across u, so the ruts meet at the texture's edges; a
  // fractional count would leave a seam.
  if (rut > 0.85f) c = Scale(c, 0.82f);
  uint32_t h = 0;
  float dx = 0, dy = 0;
  const float d = CellDistance(a.u, a.v, 12, a.seed + 11, h, dx, dy);
  // The radius is 0.12 to 0.28 cells, taken from hash bits the point's position does not use.
  const float radius = 0.12f + 0.16f * static_cast<float>((h >> 16) & 0xFF) / 255.0f;
  if (d < radius && (h & 0x30000000u) != 0) {
    // A pebble (in three cells of four), lit from the top.
    Rgb stone = Mix(Ramp(kRampRock), Ramp(kRampSand), static_cast<float>((h >> 24) & 0xFF) / 255.0f);
    // dy is negative above the pebble's centre, so the factor rises towards the top and falls
    // towards the bottom.
    c = Scale(stone, 1.05f - 1.2f * dy);
  } else if (d < radius + 0.05f && (h & 0x30000000u) != 0) {
    // A ring 0.05 cells wide around the pebble is darkened, which sets the stone into the ground.
    // It tests the same hash bits, so cells without a pebble get no ring.
    c = Scale(c, 0.75f);
  }
  return Scale(c, 0.9f + 0.2f * Texel(a, 2));
}

Rgb PaintRock(const PaintArgs& a) {
  const float n = Fbm(a.u, a.v, 4, 5, a.seed);
  Rgb c = Mix(Scale(Ramp(kRampRock), 0.7f), Mix(Ramp(kRampRock), Ramp(kRampGrey), 0.4f),
              n * 1.4f - 0.2f);
  c = Scale(c, 0.8f + 0.45f * n);
  // Folding the noise about 0.5 gives 1 where it crosses that value. The test above 0.95 therefore
  // keeps noise between 0.475 and 0.525, which draws thin winding cracks.
  const float ridge = 1.0f - std::fabs(2.0f * Fbm(a.u, a.v, 4, 3, a.seed + 5) - 1.0f);
  if (ridge > 0.95f) c = Scale(c, 0.6f);
  const float lichen = Fbm(a.u, a.v, 8, 2, a.seed + 9);
  if (lichen > 0.68f) c = Mix(c, Ramp(kRampDryGrass), 0.6f);
  return Scale(c, 0.92f + 0.16f * Texel(a, 3));
}

Rgb PaintWood(const PaintArgs& a) {
  constexpr float kPlanks = 4.0f;
  const float pv = a.v * kPlanks;
  const int32_t plank = static_cast<int32_t>(std::floor(pv));
  const float within = pv - std::floor(pv);
  // One hash per plank supplies both its grain offset and its brightness, so every texel of a
  // plank agrees on them.
  const uint32_t ph = Hash(static_cast<uint32_t>(plank), 17u, a.seed);
  const float shift = static_cast<float>(ph & 0xFF) / 255.0f;
  // The plank's shift moves the grain along u as well as its phase, so boards do not repeat each
  // other. Going past u = 1 is harmless because the noise wraps.
  const float grain = std::sin(2.0f * kPi * (within * 3.0f + 2.0f * Fbm(a.u + shift, a.v, 4, 3,
                                                                          a.seed + 1) +
                                              shift));
  Rgb c = Mix(Ramp(kRampWood), Ramp(kRampBark), 0.25f + 0.25f * grain);
  c = Scale(c, 0.85f + 0.3f * static_cast<float>((ph >> 8) & 0xFF) / 255.0f);
  // The gap shrinks with the texture but survives: at size 256 a plank is 64 rows high and five
  // are dark, at size 64 it is 16 rows high and one is.
  if (within < 0.05f || within > 0.97f) c = Scale(Ramp(kRampBark), 0.45f);
  // Nails near the plank ends.
  const float nailU = std::fabs(a.u - 0.08f), nailV = std::fabs(within - 0.5f);
  if (nailU < 0.012f && nailV < 0.05f) c = Ramp(kRampGrey);
  return Scale(c, 0.94f + 0.12f * Texel(a, 4));
}

Rgb PaintBark(const PaintArgs& a) {
  const float wobble = 0.04f * NoiseXY(a.u, a.v, 4, 8, a.seed + 1);
  // With 24 cells across u but only 2 along v, the noise stretches into vertical furrows. The
  // wobble, at most 0.04 of the width, bends them and tiles itself, so the edges still match.
  const float furrow = 1.0f - std::fabs(2.0f * NoiseXY(a.u + wobble, a.v, 24, 2, a.seed) - 1.0f);
  Rgb c = Ramp(kRampBark);
  c = Scale(c, 0.6f + 0.6f * (1.0f - furrow));
  if (furrow > 0.85f) c = Scale(Ramp(kRampBark), 0.35f);
  const float moss = Fbm(a.u, a.v, 4, 2, a.seed + 2);
  if (moss > 0.66f) c = Mix(c, Ramp(kRampFoliage), 0.5f);
  return Scale(c, 0.9f + 0.2f * Texel(a, 5));
}

Rgb PaintLeaves(const PaintArgs& a) {
  Rgb c = Scale(Ramp(kRampFoliage), 0.55f);
  uint32_t h = 0;
  float dx = 0, dy = 0;
  // The second, finer layer is painted over the first, and texels that neither layer reaches keep
  // the dark background.
  for (int32_t layer = 0; layer < 2; ++layer) {
    const float d = CellDistance(a.u, a.v, 14 + 6 * layer, a.seed + 31u * layer, h, dx, dy);
    if (d < 0.42f) {
      const float t = static_cast<float>((h >> 16) & 0xFF) / 255.0f;
      Rgb leaf = Mix(Ramp(kRampFoliage), Ramp(kRampGrass), t);
      // Leaves are lit from the top: at the rim, d = 0.42, the factor is about 1.31 straight above
      // the centre and 0.55 straight below.
      c = Scale(leaf, 1.1f - 0.9f * dy - 0.4f * d);
    }
  }
  return Scale(c, 0.9f + 0.2f * Texel(a, 6));
}

Rgb PaintSand(const PaintArgs& a) {
  const float n = Fbm(a.u, a.v, 8, 3, a.seed);
  Rgb c = Scale(Ramp(kRampSand), 0.82f + 0.3f * n);
  const float grain = Texel(a, 7);
  if (grain < 0.12f) c = Scale(c, 0.8f);
  else if (grain > 0.92f) c = Mix(c, Ramp(kRampRock), 0.5f);
  return c;
}

Rgb PaintWater(const PaintArgs& a) {
  const float n = Fbm(a.u, a.v, 4, 3, a.seed);
  // Six whole waves along v keep the pattern tiling, and the noise shifts their phase by up to one
  // and a half cycles to break up straight lines.
  const float wave = std::sin(2.0f * kPi * (a.v * 6.0f + 1.5f * n));
  Rgb deep = Scale(Ramp(kRampBlue), 0.6f);
  Rgb c = Mix(deep, Ramp(kRampSky), 0.35f + 0.3f * wave);
  if (wave > 0.92f) c = Mix(c, FromWord(0xFFFFFF), 0.4f);
  return c;
}

Rgb PaintMetal(const PaintArgs& a) {
  // Few cells along u and many along v draw the noise out into fine streaks running along u.
  const float streak = NoiseXY(a.u, a.v, 4, 64, a.seed);
  return Scale(Ramp(kRampGrey), 1.0f + 0.3f * streak + 0.08f * Texel(a, 8));
}

Rgb PaintPaint(const PaintArgs& a) {
  // A broad highlight band across v, as on a glossy tube.
  const float band = std::cos(2.0f * kPi * (a.v - 0.3f));
  Rgb c = Scale(a.colour, 0.8f + 0.2f * band);
  // The white starts at weight 0 where band is 0.9 and reaches 0.3 at its peak, v = 0.3, so the
  // highlight has no hard edge.
  if (band > 0.9f) c = Mix(c, FromWord(0xFFFFFF), (band - 0.9f) * 3.0f);
  return Scale(c, 0.97f + 0.06f * Texel(a, 9));
}

Rgb PaintCloth(const PaintArgs& a) {
  // Alternates light and dark squares of 2 x 2 texels. Working in texels keeps the weave equally
  // fine at every size.
  const bool warp = ((a.x >> 1) + (a.y >> 1)) % 2 == 0;
  Rgb c = Scale(a.colour, warp ? 1.0f : 0.86f);
  return Scale(c, 0.9f + 0.15f * Fbm(a.u, a.v, 8, 2, a.seed));
}

Rgb PaintTyre(const PaintArgs& a) {
  Rgb c = Scale(Ramp(kRampGrey), 0.22f);
  const float ku = a.u * 16.0f - std::floor(a.u * 16.0f);
  const float kv = a.v * 8.0f - std::floor(a.v * 8.0f);
  // Raises one lighter block in the middle of each of 16 x 8 cells; the rest stays as dark
  // grooves.
  if (ku > 0.3f && ku < 0.7f && kv > 0.2f && kv < 0.8f) c = Scale(Ramp(kRampGrey), 0.36f);
  return Scale(c, 0.9f + 0.2f * Texel(a, 10));
}

using Painter = Rgb (*)(const PaintArgs&);
// Indexed by DemoTextureKind, so the order must match the enum. An enum value added without a
// painter would leave a null pointer here, which compiles but crashes when called.
constexpr Painter kPainters[kDemoTextureKindCount] = {
    PaintGrass, PaintDirt,  PaintRock,  PaintWood,  PaintBark,  PaintLeaves,
    PaintSand,  PaintWater, PaintMetal, PaintPaint, PaintCloth, PaintTyre,
};

// The image object can exist without its pixels, so both are checked, and the half-made image is
// deleted before reporting failure.
Image* NewArgb(int32_t size) {
  Image* image = new (std::nothrow) Image(size, size, IPF_8888_ARGB, nullptr);
  if (image == nullptr) return nullptr;
  if (image->pixels == nullptr) {
    delete image;
    return nullptr;
  }
  return image;
}

uint32_t* ArgbRow(Image& image, int32_t y) {
  return reinterpret_cast<uint32_t*>(image.PixelAddress(0, y));
}

// Exact nearest palette entries, remembered per colour: textures repeat their colours a lot.
class NearestCache {
public:
  explicit NearestCache(const Palette& palette) : palette_(palette) {}
  uint32_t Index(uint32_t colour) {
    // Dropping alpha gives one cache entry per visible colour; the search then gets it back as
    // 255.
    colour &= 0xFFFFFF;
    auto found = cache_.find(colour);
    if (found != cache_.end()) return found->second;
    const uint32_t index = static_cast<uint32_t>(palette_.NearestIndex(0xFF000000u | colour));
    cache_.emplace(colour, index);
    return index;
  }

private:
  const Palette& palette_;
  std::unordered_map<uint32_t, uint32_t> cache_;
};

// 4 x 4 ordered dither offsets, -7.5..7.5 in steps of 1.
constexpr int32_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
// Scales the dither offsets to -4.5..4.5 colour units: a matrix entry of 0 gives (0 - 7.5) * 0.6 =
// -4.5.
constexpr float kDitherAmplitude = 0.6f;

}  // namespace

bool IsDemoTextureSize(int32_t size) {
  return size == kDemoTextureSmall || size == kDemoTextureMedium || size == kDemoTextureLarge;
}

Image* NewDemoTextureARGB(int32_t kind, int32_t size, uint32_t seed, uint32_t colour) {
  if (kind < 0 || kind >= kDemoTextureKindCount || !IsDemoTextureSize(size)) return nullptr;
  Image* image = NewArgb(size);
  if (image == nullptr) return nullptr;
  PaintArgs args{};
  args.size = size;
  // Folding the kind into the seed gives two kinds made with the same seed different noise.
  // Unsigned wrapping is fine here.
  args.seed = seed * 7919u + static_cast<uint32_t>(kind) * 104729u;
  args.colour = FromWord(colour);
  for (int32_t y = 0; y < size; ++y) {
    uint32_t* row = ArgbRow(*image, y);
    for (int32_t x = 0; x < size; ++x) {
      args.x = x;
      args.y = y;
      // Sampling at texel centres keeps u strictly inside 0..1 and evenly spaced across the seam:
      // at size 64 it runs from 0.5/64 to 63.5/64.
      args.u = (static_cast<float>(x) + 0.5f) / static_cast<float>(size);
      args.v = (static_cast<float>(y) + 0.5f) / static_cast<float>(size);
      row[x] = ToWord(kPainters[kind](args));
    }
  }
  return image;
}

Image* QuantiseToDemoPalette(Image& argb) {
  if (argb.pixelType != IPF_8888_ARGB || argb.pixels == nullptr) return nullptr;
  Palette& palette = DemoPalette();
  Image* out = new (std::nothrow) Image(argb.width, argb.height, IPF_8_I, &palette);
  if (out == nullptr) return nullptr;
  if (out->pixels == nullptr) {
    delete out;
    return nullptr;
  }
  NearestCache nearest(palette);
  for (int32_t y = 0; y < argb.height; ++y) {
    const uint32_t* row = ArgbRow(argb, y);
    for (int32_t x = 0; x < argb.width; ++x) {
      // The offset depends only on the position within a 4 x 4 block, so the dither tiles too.
      // Adding it equally to the three channels varies brightness rather than hue.
      const float d = (static_cast<float>(kBayer[y & 3][x & 3]) - 7.5f) * kDitherAmplitude;
      Rgb c = FromWord(row[x]);
      c = {c.r + d, c.g + d, c.b + d};
      out->PutPixel(x, y, nearest.Index(ToWord(c)));
    }
  }
  return out;
}

Image* NewDemoTexture8(int32_t kind, int32_t size, uint32_t seed, uint32_t colour) {
  Image* argb = NewDemoTextureARGB(kind, size, seed, colour);
  if (argb == nullptr) return nullptr;
  Image* out = QuantiseToDemoPalette(*argb);
  delete argb;
  return out;
}

Image* NewDemoTexture565(int32_t kind, int32_t size, uint32_t seed, uint32_t colour) {
  Image* image = NewDemoTextureARGB(kind, size, seed, colour);
  if (image == nullptr) return nullptr;
  // Converts in place, so on failure the image is still owned here and must be deleted.
  if (!image->ConvertTo(IPF_565_RGB)) {
    delete image;
    return nullptr;
  }
  return image;
}

Image* HalveDemoTexture8(Image& source) {
  if (source.pixelType != IPF_8_I || source.pixels == nullptr || source.palette == nullptr ||
      source.width < 2 || source.height < 2)
    return nullptr;
  // Rounds down, so an odd last row or column is left out and the 2 x 2 reads below stay inside
  // the source.
  const int32_t w = source.width / 2, h = source.height / 2;
  Palette& palette = DemoPalette();
  Image* out = new (std::nothrow) Image(w, h, IPF_8_I, &palette);
  if (out == nullptr) return nullptr;
  if (out->pixels == nullptr) {
    delete out;
    return nullptr;
  }
  NearestCache nearest(palette);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      Rgb sum{0, 0, 0};
      // k counts through the block's four texels: bit 0 is the column and bit 1 the row. Colours
      // are averaged rather than indices, because neighbouring indices need not be similar
      // colours.
      for (int32_t k = 0; k < 4; ++k) {
        const uint8_t index = *source.PixelAddress(2 * x + (k & 1), 2 * y + (k >> 1));
        const Rgb c = FromWord(source.palette->ColourAt(index));
        sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
      }
      out->PutPixel(x, y, nearest.Index(ToWord(Scale(sum, 0.25f))));
    }
  }
  return out;
}

int AddDemoTextureImages(Material& material, int32_t kind, int32_t size, uint32_t seed,
                         float worldSize, uint32_t colour) {
  Image* level = NewDemoTexture8(kind, size, seed, colour);
  if (level == nullptr) return 0;
  // Set before the levels are added, so a later failure leaves the material with its new texture
  // size and a partial image list.
  material.textureSizeU = worldSize;
  material.textureSizeV = worldSize;
  while (level != nullptr) {
    if (!material.images.Append(level)) {
      // A level the list refused is still owned here. After a successful append it stays in the
      // list and is only read to make the next one.
      delete level;
      return 0;
    }
    // Size 64 stops after one image, 128 after two. Leaving the loop any other way means a level
    // could not be made.
    if (level->width <= kDemoTextureSmall) return 1;
    level = HalveDemoTexture8(*level);
  }
  return 0;
}

// ---- Rider skins -----------------------------------------------------------------------------

void DemoSkinCell(int32_t part, int32_t& u0, int32_t& v0, int32_t& u1, int32_t& v1) {
  constexpr int32_t kCell = 256 / kDemoSkinGrid;
  constexpr int32_t kMargin = 6;
  // An unknown part falls back to the jersey cell, so the outputs are always set.
  if (part < 0 || part >= kDemoSkinPartCount) part = kSkinJersey;
  const int32_t cx = part % kDemoSkinGrid, cy = part / kDemoSkinGrid;
  // Part 5, for example, is column 1, row 1, and gives 70, 70 to 122, 122: the cell 64..128 less 6
  // on each side.
  u0 = cx * kCell + kMargin;
  v0 = cy * kCell + kMargin;
  u1 = (cx + 1) * kCell - kMargin;
  v1 = (cy + 1) * kCell - kMargin;
}

Image* NewDemoSkinARGB(const DemoSkinColours& colours, int32_t size, uint32_t seed) {
  if (!IsDemoTextureSize(size)) return nullptr;
  Image* image = NewArgb(size);
  if (image == nullptr) return nullptr;
  // Listed in DemoSkinPart order, since the cell number indexes it directly.
  const uint32_t partColour[kDemoSkinPartCount] = {
      colours.skin,   colours.skin,   colours.hair,  colours.helmet, colours.helmetTrim,
      colours.jersey, colours.jerseyTrim, colours.shorts, colours.gloves, colours.socks,
      colours.shoes,  0xA8A8B0,       0x202830,
  };
  const int32_t cell = size / kDemoSkinGrid;
  PaintArgs args{};
  args.size = size;
  args.seed = seed;
  for (int32_t y = 0; y < size; ++y) {
    uint32_t* row = ArgbRow(*image, y);
    for (int32_t x = 0; x < size; ++x) {
      // Numbers the cells row by row, matching DemoSkinCell. At size 64 a cell is 16 texels, so x
      // = 40, y = 20 is in column 2, row 1: part 6. Numbers 13 to 15 have no part and take the
      // jersey colour.
      const int32_t part = (y / cell) * kDemoSkinGrid + x / cell;
      // Position inside the cell, 0..1.
      const float cu = (static_cast<float>(x % cell) + 0.5f) / static_cast<float>(cell);
      const float cv = (static_cast<float>(y % cell) + 0.5f) / static_cast<float>(cell);
      args.x = x;
      args.y = y;
      args.u = (static_cast<float>(x) + 0.5f) / static_cast<float>(size);
      args.v = (static_cast<float>(y) + 0.5f) / static_cast<float>(size);
      Rgb c = FromWord(part < kDemoSkinPartCount ? partColour[part] : colours.jersey);
      switch (part) {
        case kSkinFace: {
          // Eyes, brows and a mouth on skin; the cell's top is the top of the head.
          const float ex = std::fabs(cu - 0.5f);
          if (cv > 0.34f && cv < 0.46f && ex > 0.1f && ex < 0.28f) {
            c = (ex > 0.15f && ex < 0.23f) ? FromWord(0x182030) : FromWord(0xF4F4F4);
          } else if (cv > 0.27f && cv < 0.31f && ex > 0.08f && ex < 0.3f) {
            c = Scale(FromWord(colours.hair), 0.8f);
          } else if (cv > 0.68f && cv < 0.74f && ex < 0.15f) {
            c = FromWord(0x8A3A32);
          } else if (cv > 0.5f && cv < 0.62f && ex < 0.05f) {
            c = Scale(c, 0.88f);
          }
          break;
        }
        case kSkinHair:
          // Uses the position inside the cell, so the strands keep their scale relative to the
          // hair rather than the whole atlas.
          c = Scale(c, 0.8f + 0.4f * NoiseXY(cu, cv, 4, 24, seed));
          break;
        case kSkinHelmet:
        case kSkinHelmetTrim:
          c = Scale(c, 0.9f + 0.2f * std::cos(kPi * (cv - 0.3f)));
          // The centre stripe replaces the shaded colour, so it stays flat in the trim colour.
          if (part == kSkinHelmet && std::fabs(cu - 0.5f) < 0.06f) c = FromWord(colours.helmetTrim);
          break;
        case kSkinJersey:
        case kSkinShorts:
        case kSkinSocks:
        case kSkinGloves:
          // The values follow PaintArgs field order. The colour is passed here because args.colour
          // is not set in this function.
          c = PaintCloth({args.u, args.v, x, y, size, seed, c});
          break;
        case kSkinJerseyTrim: {
          // Four pairs of bands down the cell, the trim colour first in each pair; the weave is
          // then laid over both.
          const bool stripe = std::fmod(cv * 4.0f, 1.0f) < 0.5f;
          c = stripe ? FromWord(colours.jerseyTrim) : FromWord(colours.jersey);
          c = PaintCloth({args.u, args.v, x, y, size, seed, c});
          break;
        }
        case kSkinShoes:
          c = Scale(c, 0.85f + 0.2f * cv);
          if (cv > 0.8f) c = FromWord(0x303030);
          break;
        case kSkinMetal:
          c = PaintMetal(args);
          break;
        case kSkinVisor:
          // The tint is half strength at the top of the cell and fades to nothing at the bottom.
          c = Mix(c, FromWord(0x6080A0), 0.5f * (1.0f - cv));
          break;
        default:
          c = Scale(c, 0.95f + 0.1f * Texel(args, 12));
          break;
      }
      // Adds soft tonal variation to the arms and legs on top of the grain from the default case.
      if (part == kSkinBare) c = Scale(c, 0.95f + 0.08f * Fbm(cu, cv, 4, 2, seed));
      row[x] = ToWord(c);
    }
  }
  return image;
}
