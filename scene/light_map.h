// LightMap and LightMapList: a face's grid of lighting texels, computed from the model's lights,
// stored in the model file and sampled or turned into a texture image.
#pragma once

#include <cstdint>

#include "core/arrays.h"
#include "core/list.h"
#include "core/type.h"
#include "core/type_io.h"
#include "core/vec.h"
#include "scene/light.h"

class BSPTree;
class Fac;
class Image;
class LightList;
class LitSurfacePool;
class Material;
class Model3D;

// A grid of light values laid over a face in its texture plane. Texel (0, 0) lies at origin;
// uStep and vStep lead to the next texel along u and v. One texel covers 2^(shift + 4) texture
// pixels along each axis, shift being the material's light-map shift. Each side carries one
// extra texel for interpolation. Texels are 8-bit intensities or little-endian RGB565 words,
// every channel limited to kMinTexel..kMaxTexel when computed.
class LightMap : public Type {
public:
  static constexpr int32_t kRevision = 4;
  // Older records: revisions up to these carry four, then one, ignored values; phases came in
  // with kRevisionPhases.
  static constexpr int32_t kRevisionFourExtras = 1;
  static constexpr int32_t kRevisionOneExtra = 2;
  static constexpr int32_t kRevisionPhases = 4;

  // Texel formats.
  static constexpr int32_t kFormatGrey = 1;    // one byte of intensity
  static constexpr int32_t kFormatRGB565 = 4;  // one little-endian 16-bit word

  // Flag bits.
  static constexpr uint32_t kStale = 0x1;        // surface content out of date
  static constexpr uint32_t kAddDynamic = 0x2;   // add dynamic lights at the next build
  static constexpr uint32_t kResized = 0x4;      // the surface or texture must be re-created
  static constexpr uint32_t kSurfaceBuilt = 0x8;
  static constexpr uint32_t kReadAsGrey = 0x10;  // convert RGB565 texels to intensity on reading

  static constexpr int32_t kMinTexel = 30;
  static constexpr int32_t kMaxTexel = 255;
  // A texel covers 2^(shift + kShiftBase) texture pixels.
  static constexpr int32_t kShiftBase = 4;
  // Setup: added to a face's extent so that a whole repeat gets its last pixel.
  static constexpr float kExtentMargin = 0.001f;
  // Compute: containment tolerance of a texel's point.
  static constexpr float kContainTolerance = 0.01f;
  // SampleAt works in 8.8 fixed point.
  static constexpr int32_t kSampleOne = 256;
  // Largest texel count a map takes; more is a broken face or texture frame.
  static constexpr int64_t kMaxTexels = int64_t{1} << 24;

  // Modes of BuildTextureImage.
  static constexpr int32_t kTextureDelete = 0;
  static constexpr int32_t kTexturePowerOfTwo = 2;
  static constexpr int32_t kTextureMultipleOf4 = 3;

  // Empty: format kFormatGrey, no texels, no surface.
  LightMap();
  ~LightMap() override;  // deletes the surface
  LightMap(const LightMap&) = delete;
  LightMap& operator=(const LightMap&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Record: [revision], texels (byte count and bytes), width, height, ignored values of old
  // revisions, origin, uStep, vStep, phases (revision >= 4), format (absent in the seven oldest
  // file versions: format 1). Flags are cleared except kReadAsGrey, which converts RGB565 maps to
  // intensity. 0 at the first stream error, for a format other than 1 or 4, negative sizes, or a
  // byte count that differs from width x height texels; the map is then left as it was.
  int Read(TypeIO& stream) override;
  // Always revision 4 and every field.
  int Write(TypeIO& stream) override;

  // Sizes and places the map over the face in its texture plane from the material's light-map
  // shift and first image, then lights it (Compute). 1, also for a null face; 0 when the face's
  // texture axes have no length, its material or first image is missing, the face has no
  // vertices, the size is out of range or the texels cannot be had; the map is then left empty
  // (no texels, width and height 0) with kStale and kResized set.
  int Setup(Model3D* model, Fac* face);
  int Setup(const LightModelData& data, Fac* face);
  // Lights every texel from the static lights that reach the face, handling shadows through
  // the tree when the model asks for them. 1, or 0 with the map left empty (no texels, width
  // and height 0) when the texels cannot be had.
  int Compute(Model3D* model, Fac* face);
  int Compute(const LightModelData& data, Fac* face);

  // The bilinear light at a world point, 0x00RRGGBB (grey maps give equal channels); points off
  // the map take the nearest edge texels. 0 for a map without texels.
  uint32_t SampleAt(const Vec& point) const;

  // The texture image of the Direct3D build, kept in surface. Mode kTextureDelete deletes it;
  // other modes size it (kTexturePowerOfTwo, kTextureMultipleOf4, otherwise width x height),
  // reuse, resize or create it in the pixel type equal to format, clear kResized and fill it.
  // 1, or 0 when the image cannot be made.
  int BuildTextureImage(int32_t mode, Model3D* model);
  int BuildTextureImage(int32_t mode, LightList* dynamicLights);
  // Copies the texels into the texture image row by row, adding the dynamic lights when
  // kAddDynamic is set, and repeats the last column and row into one more pixel and row when the
  // image is larger. Clears kStale unless kAddDynamic was set, and always kAddDynamic. 1, or 0
  // without an image or texels.
  int FillTextureImage(Model3D* model);
  int FillTextureImage(LightList* dynamicLights);

  // Bytes per texel of the format: 2 for RGB565, else 1.
  int32_t BytesPerTexel() const { return format == kFormatRGB565 ? 2 : 1; }
  // True when the texels hold width x height texels of the format.
  bool HasTexels() const;
  // Texel (u, v) as 0x00RRGGBB; the caller passes a point inside the map of a map HasTexels.
  uint32_t TexelColour(int32_t u, int32_t v) const;
  // Empties the map: no texels, width and height 0.
  void MakeEmpty();

  // RGB565 words to channels (the top bits of each, low bits zero) and back.
  static void UnpackRGB565(uint32_t texel, int32_t& r, int32_t& g, int32_t& b);
  static uint32_t PackRGB565(int32_t r, int32_t g, int32_t b);
  // The same channels as one colour 0xFFRRGGBB.
  static uint32_t UnpackRGB565(uint32_t texel);

  // Lit surfaces of the software renderer (scene/lit_surface.cpp). The surface is the
  // material's texture at mip level mip tiled over the map and multiplied by its light,
  // interpolated bilinearly, in the pixel type of the material's first image (8-bit palette
  // index, 1-5-5-5 or 5-6-5). It is (re)made when missing, of another mip level or size, or
  // with kResized set; then surfaceMip = mip and kSurfaceBuilt. kAddDynamic adds the lights
  // (null: none) to the texels first; it is cleared, and so is kStale unless the dynamic
  // lights were added. A null material deletes the surface (surfaceMip 0, kSurfaceBuilt
  // cleared). 1; 0 with the surface deleted in the same way when it cannot be built: no
  // texels or fewer than two per side, no first image of one of the three types or no texture
  // of that type at the mip level, a mip level at which a texel spans fewer than 1 or more than
  // 256 surface pixels per side, no shade table (8-bit surfaces), or no memory. With a pool,
  // images come from it before any is allocated and every image the map lets go goes to it
  // (the surface object itself stays the same while the map keeps one).
  int BuildSurface(Material* material, int32_t mip, LightList* lights,
                   LitSurfacePool* pool = nullptr);
  // Bytes the lit surfaces of this map hold: the surface and those kept for other mip levels.
  int64_t SurfaceBytes() const;
  // Texel bytes the shared dynamic scratch buffer holds before it has to grow.
  static constexpr int32_t kDynamicScratchBytes = 2184;

  ByteArray texels;
  int32_t format;
  int32_t width, height;  // texel counts along u and v
  Vec origin;
  Vec uStep, vStep;
  float uPhase, vPhase;   // first texel's place within the texture repeat, 0..1
  uint32_t flags;
  Image* surface;         // owned; the lit surface or the texture image
  int32_t surfaceMip;
  // Lit surfaces of the other mip levels built before (owned, null when none): a map seen again
  // at one of them is rebuilt in its old image instead of a new one. Deleted with the surface.
  static constexpr int32_t kKeptMipLevels = 8;
  Image* keptSurfaces[kKeptMipLevels] = {};

  // Deletes the kept lit surfaces.
  void DeleteKeptSurfaces();
};

// The software renderer's shade table: row s (light level, 0 darkest, of Palette::kFadeSteps)
// and column i (palette index) give the default palette's index nearest to colour i faded from
// black to level s. Null until BuildShadeTable has run.
extern uint8_t* shadeTable;
// Builds the shade table from the default palette unless it exists and force is 0; 1, or 0
// without a default palette. The default palette's setter forces it.
int BuildShadeTable(int force);

// Registered "LightMapList": a model's light maps. With a non-zero option every map it reads
// gets kReadAsGrey.
class LightMapList : public List {
public:
  LightMapList();

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Makes a light map (kReadAsGrey when the option is set), reads it and appends it; 0 with the
  // map deleted when either fails.
  int ReadItem(TypeIO& stream) override;

  void SetOption(int32_t value) { option = value; }
  // The map at an index; null when out of range or not a LightMap.
  LightMap* MapAt(int32_t index);

  int32_t option;
};
