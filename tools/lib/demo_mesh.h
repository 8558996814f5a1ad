// DemoMesh: a builder of low-polygon vertex-shaded meshes (boxes, tapered limbs, tubes, discs)
// with per-vertex texture coordinates, turned into sub-models with key frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/vec.h"

class Material;
class Model3D;

// A rectangle of texture coordinates, 0..256 across the texture (stored as 0..65535 per vertex,
// the range the object rasterisers map onto the texture without wrapping).
struct DemoUv {
  float u0, v0, u1, v1;
};

// Triangles with flat-shaded corners: every face of a shape gets vertices of its own, so the
// same sequence of calls always gives the same vertex order (key frames rely on it). Fronts are
// counter-clockwise seen from outside.
class DemoMesh {
public:
  // One vertex; returns its index.
  int32_t AddVertex(const Vec& position, float u, float v);
  void AddTriangle(int32_t a, int32_t b, int32_t c, int32_t material);
  // Appends every vertex (moved by offset) and triangle of another mesh.
  void Append(const DemoMesh& other, const Vec& offset);
  // A quad a, b, c, d (counter-clockwise from outside) as two triangles with its own four
  // vertices spanning the uv rectangle (a at u0 v1, b at u1 v1, c at u1 v0, d at u0 v0).
  void AddQuad(const Vec& a, const Vec& b, const Vec& c, const Vec& d, const DemoUv& uv,
               int32_t material);
  // A box of eight corners: corner k has x from bit 0, y from bit 1, z from bit 2 (0 the low
  // side, 1 the high side of the box's own axes). Six quads, each spanning uv (front, the +y
  // face, takes frontUv).
  void AddBoxCorners(const Vec corners[8], const DemoUv& uv, const DemoUv& frontUv,
                     int32_t material);
  // An axis-aligned box.
  void AddBox(const Vec& min, const Vec& max, const DemoUv& uv, int32_t material);
  // A box-section limb from a to b: width along side (projected square to the limb), depth
  // along the third axis, each end's size scaled by its taper. Capped at both ends.
  void AddLimb(const Vec& a, const Vec& b, const Vec& side, float widthA, float depthA,
               float widthB, float depthB, const DemoUv& uv, int32_t material);
  // A tube of sides faces from a to b with radii ra and rb, capped when caps is set.
  void AddTube(const Vec& a, const Vec& b, float ra, float rb, int32_t sides, bool caps,
               const DemoUv& uv, int32_t material);
  // A flat ring in the plane through centre with normal axis, radii inner and outer, both faces.
  void AddRing(const Vec& centre, const Vec& axis, float inner, float outer, float thickness,
               int32_t segments, const DemoUv& uv, int32_t material);

  int32_t VertexCount() const { return static_cast<int32_t>(positions.size()); }

  // A new sub-model named name for parent's libraries (vertex-shaded, per-vertex coordinates,
  // flat vertex normals, run stream built) holding this mesh. Material indices of the triangles
  // are offset by materialBase. Null when memory runs out.
  Model3D* MakeSubModel(Model3D* parent, const std::string& name, int32_t materialBase = 0) const;
  // Appends a key frame named name with this mesh's positions to model; the following frame is
  // next (0 none). 1, or 0 when the vertex count differs from the model's or memory runs out.
  int AddKeyFrameTo(Model3D& model, const std::string& name, int32_t next) const;

  std::vector<Vec> positions;
  std::vector<int32_t> texCoords;  // packed u << 16 | v
  std::vector<int32_t> triangles;  // three indices per triangle
  std::vector<int32_t> triangleMaterials;
};

// How far the stored normals of models lit by the renderers' one frame light lean towards +z:
// each becomes normalise(n + kDemoNormalLift (0, 0, 1)).
inline constexpr float kDemoNormalLift = 4.0f;

// Leans every vertex normal of the model towards +z by kDemoNormalLift. The riders and bikes
// are lit by the frame's one directional light alone, which leaves a side turned away from it
// at the renderers' floor, nearly black; with lifted normals every side keeps part of the
// light as the rider turns, and the top and the side towards the light still read brighter.
void LiftDemoNormals(Model3D& model);

// A material with the given name, flat colour and flags; the caller adds images. Null when
// memory runs out.
Material* NewDemoMaterial(const std::string& name, uint32_t colour, int32_t flags = 0);

// Writes a model as a ".box"/".3dd" file: the header (magic "R3DD", the current version) and the
// body. 1, or 0 when the file cannot be written.
int WriteDemoModelFile(const std::string& hostPath, Model3D& model);
