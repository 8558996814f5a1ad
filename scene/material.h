// Material and MaterialList: how a surface is drawn, and a top-level model's material library.
#pragma once

#include <cstdint>

#include "core/image.h"
#include "core/list.h"
#include "core/str.h"
#include "core/type.h"
#include "core/type_io.h"
#include "core/vec.h"
#include "scene/model_change.h"

class ByteArray;
class Material;
class MaterialList;
class ViewTransform;
struct Point;

// An object attached to a material to hear of its changes (a renderer's texture, say). The
// material does not own it.
class MaterialListener {
public:
  virtual ~MaterialListener() = default;
  virtual void MaterialChanged(Material* material) = 0;
};

// A surface description: texture images (the first is the texture, the rest smaller levels of
// it), texture repeat size, flat colour, opacity, render flags, light-map texel size and two
// links to other materials of the library by index.
class Material : public Type {
public:
  // Revision of the record this build writes.
  static constexpr int32_t kRevision = 6;

  // Flag bits of flags.
  static constexpr int32_t kTranslucent = 0x1;
  static constexpr int32_t kUntextured = 0x2;
  static constexpr int32_t kPlanarMapped = 0x20;
  static constexpr int32_t kEnvironmentMapped = 0x40;
  static constexpr int32_t kTwoSided = 0x80;
  static constexpr int32_t kColourKey = 0x100;
  static constexpr int32_t kTextureAlphaModulates = 0x400;
  static constexpr int32_t kChanged = 0x10000;
  static constexpr int32_t kAlphaTestMask = 0xE0000;  // alpha-test function index 0..6
  static constexpr int32_t kAlphaTestShift = 17;
  static constexpr int32_t kNoDepthWrite = 0x100000;
  static constexpr int32_t kNoDepthTest = 0x200000;
  static constexpr int32_t kTexFrameComputed = static_cast<int32_t>(0x80000000u);

  static constexpr int32_t kNoLink = -1;
  static constexpr int32_t kDefaultLinkValue = 1;
  static constexpr int32_t kDefaultColour = 0x7F7F7F;
  static constexpr float kDefaultTextureSize = 8.0f;
  // Older records without a texture size take it from the first image: pixels x this.
  static constexpr float kTextureSizePerPixel = 0.125f;

  // The translucency table: one destination row of 256 per source colour.
  static constexpr int32_t kTranslucencyTableSize = 65536;
  static constexpr int32_t kPaletteColours = 256;
  // Opacity to blend level 0..255, truncated.
  static constexpr float kOpacityToLevel = 255.99f;

  // Revisions that brought in the optional record fields.
  static constexpr int32_t kRevisionTextureSize = 2;
  static constexpr int32_t kRevisionLinks = 3;
  static constexpr int32_t kRevisionParameters = 4;
  static constexpr int32_t kRevisionAlphaReference = 5;  // also: older translucent records
                                                          // get kNoDepthWrite
  static constexpr int32_t kRevisionLightMapShift = 6;

  Material();
  ~Material() override;  // images, translucency table, lists and strings
  Material(const Material&) = delete;
  Material& operator=(const Material&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // The material record: the revision (current version only), then the fields of that
  // revision; absent fields take their defaults. Write gives the current layout. 1 or 0; a
  // failed read leaves the fields read so far.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // Sets or clears kTranslucent; 1.
  int SetTranslucent(int on);
  // Clears kChanged, then tells the listener (when one is attached).
  void AcknowledgeChange();

  int32_t GetLightMapShift() const { return lightMapShift; }
  int32_t GetLinkedMaterialA() const { return linkedMaterialA; }
  void SetLinkedMaterialA(int32_t index) { linkedMaterialA = index; }
  int32_t GetLinkedMaterialB() const { return linkedMaterialB; }
  void SetLinkedMaterialB(int32_t index) { linkedMaterialB = index; }
  float GetAlphaReference() const { return alphaReference; }

  // Keeps the two links pointing at the same materials after the library changed at index
  // (kind ModelChange::kMaterials only, index >= 0). Added: unless the material now at the index of
  // library is this one, links at or above the index go up by one. Removed: links above the
  // index go down by one, a link equal to it becomes kNoLink. The model passes its material
  // library.
  void OnListChanged(int32_t index, int32_t kind, int32_t operation, MaterialList* library);
  // True for kind ModelChange::kMaterials when either link equals the index.
  bool Uses(int32_t index, int32_t kind) const;

  // For a first image of 8-bit palette indices: the table whose entry s * 256 + t is the
  // default palette's colour nearest to opacity x colour s of the image's palette plus
  // (1 - opacity) x default colour t. 1, or 0 (material unchanged) when the first image is
  // missing, not palettised or without palette, or the table cannot be had.
  int BuildTranslucencyTable();

  // Planar mapping: gives each of the count points named by indices the texture coordinates
  // u, v (scale per unit of the reference frame) of where the ray through it meets the plane
  // of the three reference points, and that point's reciprocal depth in lightU. The frame is
  // computed in the camera's view space when kTexFrameComputed is clear or the camera moved.
  void ProjectTexCoords(const ViewTransform& camera, Point* points, int32_t count,
                        const int32_t* indices, float scale);
  // New reference points; the texture frame is computed again at the next projection.
  void SetReferencePoints(const Vec& p0, const Vec& p1, const Vec& p2);

  // --- Fields, in the order of the record's description ----------------------------------

  int32_t flags;
  float userFloat;
  float opacity;
  float alphaReference;
  ImageList images;
  ByteArray* translucencyTable;  // owned; null until built
  float textureSizeU, textureSizeV;
  int32_t linkedMaterialA, linkedMaterialB;
  int32_t linkValue;
  int32_t lightMapShift;
  StrList parameterLines;
  Str text;
  MaterialListener* listener;  // not owned
  Str name;
  int32_t colour;  // 0xRRGGBB
  Vec refPoint0, refPoint1, refPoint2;  // planar mapping, not saved

  // The planar-mapping frame in view space, and the camera state it was computed for.
  struct TexFrame {
    Vec origin;          // P0
    Vec axisU, axisV;    // P1 - P0, P2 - P0
    Vec normal;          // axisU x axisV
    float distance;      // normal . origin
    float depthFactor;   // inverse scale y x near / far
    float cameraMatrix[4][4];
    Vec cameraInverseScale;
    float cameraNear, cameraFar;
  };
  TexFrame texFrame;

private:
  bool TexFrameMatches(const ViewTransform& camera) const;
  void ComputeTexFrame(const ViewTransform& camera);
};

// A model's material library: a list of Material only, read by creating materials.
class MaterialList : public ListOf<Material> {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Index of the first material whose name equals the text byte for byte, else -1.
  int32_t IndexOfName(const char* text);
};
