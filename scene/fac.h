// Fac and FacList: a model's convex polygon faces with their plane, texture frame and light map.
#pragma once

#include <cstdint>

#include "core/arrays.h"
#include "core/list.h"
#include "core/type.h"
#include "core/type_io.h"
#include "core/vec.h"
#include "scene/plane.h"
#include "scene/vec_array.h"

class LightMap;
class Material;
class Model3D;

// A convex polygon given by indices into its model's vertex array, in polygon order. The plane
// part holds the face's plane; its origin, uAxis and vAxis hold the texture frame (origin and
// one texture repeat along u and v, in world units).
class Fac : public Plane {
public:
  // Revision of the record this build writes; older records carry no plane.
  static constexpr int32_t kRevision = 2;
  static constexpr int32_t kRevisionPlane = 2;

  static constexpr int32_t kNoMaterial = -1;
  static constexpr uint32_t kDefaultColour = 0xFF7F7F7Fu;

  // Flag bits of flags.
  static constexpr uint32_t kHasLightMap = 0x4;
  static constexpr uint32_t kSharedLightMap = 0x8;  // the light map is not deleted with the face
  static constexpr uint32_t kGreyLightMap = 0x10;   // read the light map as 8-bit intensity
  static constexpr uint32_t kRunTimeMarks = 0xC0000000u;  // cleared when the face is written

  // keepFlags bits of SetMaterial: keep the old texture axes / origin.
  static constexpr int32_t kKeepTextureAxes = 0x100;
  static constexpr int32_t kKeepTextureOrigin = 0x1000;
  // Material flag that keeps light maps off the faces using the material.
  static constexpr int32_t kMaterialNoLightMap = 0x10;
  // Light change operation after which light maps are not relit.
  static constexpr int32_t kLightChangeNoRelight = 16;

  // Kinds of PackTexCoords.
  static constexpr int32_t kPackTexture = 0;          // the face's texture frame
  static constexpr int32_t kPackLightMapExtent = 1;   // the light map's texels, width-1 x height-1
  static constexpr int32_t kPackLightMapTexture = 2;  // the light map's power-of-two texture
  // Scales with a meaning of their own in PackTexCoords.
  static constexpr int32_t kPackClampScale = 0x7FFF;  // values clamped into 0..0x7FFF
  static constexpr int32_t kPackOffsetScale = 256;    // values shifted to stay non-negative
  // A light-map texture's longer side is at most this many times the shorter.
  static constexpr int32_t kMaxTextureAspect = 8;

  // ComputePlane: the smallest squared length of the second point's offset and of the normal.
  static constexpr float kMinAxisLengthSquared = 0.000001f;
  static constexpr float kMinNormalLengthSquared = 0.001f;
  // ComputeTextureAxes: texture world size without a material, and the slope limits.
  static constexpr float kDefaultTextureSize = 8.0f;
  static constexpr float kHorizontalNormalZ = 0.9999f;  // |nz| above: horizontal face
  static constexpr float kVerticalNormalZ = 0.001f;     // |nz| below: vertical face
  static constexpr float kSlopedAxisZ = 0.001f;         // |vAxis.z| above: not flat
  // IntersectSegment: containment tolerance and the parallel limit of g - h.
  static constexpr float kSegmentContainTolerance = 0.005f;
  static constexpr float kSegmentParallel = 0.0001f;

  // The registry's face: no vertex array, material 0, flags 0.
  Fac();
  Fac(VecArray* vertices, int32_t material, uint32_t flags);
  // Deletes the light map unless kSharedLightMap is set.
  ~Fac() override;
  Fac(const Fac&) = delete;
  Fac& operator=(const Fac&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Record: [revision], texture origin, uAxis, vAxis, vertexIndices (count and one block),
  // material, flags, colour, then normal and distance (revision >= 2), then the light map's
  // record when flags have kHasLightMap. An older record with three or more indices gets its
  // plane from ComputePlane, keeping the stored texture frame; it fails when an index lies
  // outside the vertex array. kGreyLightMap keeps the value the face had before the read.
  // 1, or 0 at the first stream error.
  int Read(TypeIO& stream) override;
  // Clears kRunTimeMarks in the face, then writes the current record. A face without a light
  // map writes its flags without kHasLightMap, so the record never promises a missing map.
  int Write(TypeIO& stream) override;

  // The model's change notification (ModelChange kinds and operations): vertex and material
  // indices follow additions and removals; a modified vertex of this face recomputes the plane,
  // texture frame and light map; a modified material is applied again; lights relight the map.
  virtual void OnListChanged(int32_t index, int32_t kind, int32_t operation, Model3D* model);

  // The plane from the vertices; the texture frame is overwritten. 1, or 0 with the face
  // unchanged when it has no indices or an index lies outside the vertex array.
  int ComputePlane();
  // The world-aligned texture frame for the face's material (8 x 8 without model or material).
  void ComputeTextureAxes(Model3D* model);
  // The same for texture world sizes u and v. Leaves the frame unchanged when the face has no
  // indices or its first index lies outside the vertex array.
  void ComputeTextureAxes(float uSize, float vSize);
  // 1 when the point lies within tolerance inside every edge; a face with no indices contains
  // every point; 0 when an index lies outside the vertex array. Edges of zero length bound
  // nothing.
  int ContainsPoint(const Vec& point, float tolerance) const;
  // One word per vertex index, u in the high 16 bits and v in the low 16 bits, in the frame of
  // the kind (kPackTexture, or the light map's frame). Returns the v offset for uScale
  // kPackOffsetScale, else 0. Writes zeros and returns 0 when the frame is missing (a light-map
  // kind without a light map) or an index lies outside the vertex array.
  int32_t PackTexCoords(int32_t kind, int32_t uScale, int32_t vScale, int32_t* out) const;
  // The packing of PackTexCoords in a given frame (origin and the two axes).
  int32_t PackTexCoordsInFrame(const Vec& frameOrigin, const Vec& frameU, const Vec& frameV,
                               int32_t uScale, int32_t vScale, int32_t* out) const;
  // A light map's texture size: each side the smallest power of two >= it and at least 2, then
  // the shorter raised so that the longer is at most kMaxTextureAspect times it.
  static void LightMapTextureSize(int32_t width, int32_t height, int32_t* textureWidth,
                                  int32_t* textureHeight);

  // Drops the light map (deleting it unless shared) and, when create is non-zero and the
  // material has a texture image, makes and sets up a new one. 0 only when a light map was
  // wanted and could not be made (the face then has none and no kHasLightMap).
  int SetLightMap(int create, Model3D* model);
  // Changes the material index, keeping the texture frame and light map in step.
  void SetMaterial(int32_t index, int32_t keepFlags, Model3D* model);
  // flags = set | (flags & ~clear).
  void ModifyFlags(uint32_t set, uint32_t clear) { flags = set | (flags & ~clear); }

  int32_t GetVertexCount() const { return vertexIndices.count; }
  IntArray& GetVertexIndices() { return vertexIndices; }
  VecArray* GetVertices() const { return vertices; }
  // The vertex at position k of the polygon; null when k or its index is out of range.
  const Vec* VertexAt(int32_t k) const;
  // True when every index lies inside the vertex array (and there is one, or no index).
  bool IndicesValid() const;
  // True when the polygon names the vertex.
  bool UsesVertex(int32_t vertexIndex) const;

  IntArray vertexIndices;
  int32_t material;
  uint32_t flags;
  LightMap* lightMap;  // owned unless kSharedLightMap
  VecArray* vertices;  // the model's vertex array; not owned
  uint32_t colour;     // 0xAARRGGBB

private:
  // Deletes the light map unless it is shared, clears kSharedLightMap and drops the pointer.
  void DropLightMap();
};

// Registered "FacList": a model's faces; takes only Fac and reads by making faces on its
// vertex array.
class FacList : public ListOf<Fac> {
public:
  FacList();
  explicit FacList(VecArray* vertices);

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Makes a face on the list's vertex array (material 0, flags kGreyLightMap when the option
  // is set), reads it and appends it; 0 with the face deleted when either fails.
  int ReadItem(TypeIO& stream) override;

  void SetLightMapOption(int value) { lightMapOption = value; }

  // List position of the nearest face that the segment crosses from its front side, -1 when
  // none; skipFace is passed over. On a hit outPoint and outNormal get the crossing point and
  // the face's normal. A tie keeps the earlier face.
  int32_t IntersectSegment(const Vec& start, const Vec& end, Vec& outPoint, Vec& outNormal,
                           int32_t skipFace) const;

  VecArray* vertices;  // handed to every face the list reads; not owned
  int lightMapOption;
};
