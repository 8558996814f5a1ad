// DemoMesh: shapes as flat-shaded triangles, sub-models with run streams, key frames, and the
// model-file writer of the demo boxes.
#include "tools/lib/demo_mesh.h"

#include <cmath>
#include <new>

#include "core/file_io.h"
#include "core/str.h"
#include "scene/fac.h"
#include "scene/file_version.h"
#include "scene/key_frame.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "tools/lib/demo_vec.h"

namespace {

// Shapes are built by appending vertices and triangles to four arrays, where positions and
// texCoords run in step per vertex, and triangles holds three indices for each entry of
// triangleMaterials. Boxes, limbs, tubes and rings come down to AddQuad, which gives every quad
// fresh vertices. MakeSubModel then copies the arrays into a new Model3D with one normal per face.
// AddKeyFrameTo takes the positions of a second mesh, built by the same calls, as a pose of that
// model. LiftDemoNormals works on a finished model, since it changes normals MakeSubModel has set.
constexpr float kPi = 3.14159265f;

// Per-vertex coordinates run 0..65535 across the texture (the object rasterisers do not wrap);
// the builder's units are 0..256 across it.
constexpr float kCoordScale = 256.0f;

// Rounds, then clamps, so v cannot spill into the upper half that holds u. The far edge 256 would
// give 65536 and is held at 65535: u 256, v 128 packs to 0xFFFF8000.
int32_t PackUv(float u, float v) {
  auto clamp = [](float t) {
    const int32_t i = static_cast<int32_t>(std::lround(t * kCoordScale));
    return i < 0 ? 0 : i > 0xFFFF ? 0xFFFF : i;
  };
  return static_cast<int32_t>(static_cast<uint32_t>(clamp(u)) << 16 |
                              static_cast<uint32_t>(clamp(v)));
}

// Two unit vectors square to axis (any when axis has no length).
void Basis(const Vec& axis, const Vec& hint, Vec& side, Vec& third) {
  Vec a = Normalised(axis);
  // Removing the part of hint that lies along the axis leaves a vector square to it. Axis +z with
  // hint +x gives side +x and third +y.
  Vec s = Sub(hint, Mul(a, Dot(hint, a)));
  // A hint parallel to the axis leaves almost nothing to normalise, so a world axis replaces it:
  // z, or x when the axis itself runs close to z.
  if (Length(s) < 1e-4f) {
    const Vec other = std::fabs(a.z) < 0.9f ? Vec(0, 0, 1) : Vec(1, 0, 0);
    s = Sub(other, Mul(a, Dot(other, a)));
  }
  side = Normalised(s);
  // This order makes side x third point along the axis, which the windings of limbs, tubes and
  // rings depend on.
  third = CrossOf(a, side);
}

}  // namespace

int32_t DemoMesh::AddVertex(const Vec& position, float u, float v) {
  positions.push_back(position);
  texCoords.push_back(PackUv(u, v));
  return static_cast<int32_t>(positions.size()) - 1;
}

void DemoMesh::Append(const DemoMesh& other, const Vec& offset) {
  // Taken before the vertices are added, so index 0 of the other mesh becomes the first new vertex
  // here. The other mesh must be a different object, because the loop grows positions while
  // walking other.positions.
  const int32_t base = static_cast<int32_t>(positions.size());
  for (const Vec& p : other.positions) positions.push_back(Vec(p.x + offset.x, p.y + offset.y, p.z + offset.z));
  texCoords.insert(texCoords.end(), other.texCoords.begin(), other.texCoords.end());
  for (int32_t index : other.triangles) triangles.push_back(index + base);
  triangleMaterials.insert(triangleMaterials.end(), other.triangleMaterials.begin(),
                           other.triangleMaterials.end());
}

// The indices are not checked here, and their order decides which way the face normal points.
void DemoMesh::AddTriangle(int32_t a, int32_t b, int32_t c, int32_t material) {
  triangles.push_back(a);
  triangles.push_back(b);
  triangles.push_back(c);
  triangleMaterials.push_back(material);
}

void DemoMesh::AddQuad(const Vec& a, const Vec& b, const Vec& c, const Vec& d, const DemoUv& uv,
                       int32_t material) {
  const int32_t ia = AddVertex(a, uv.u0, uv.v1);
  const int32_t ib = AddVertex(b, uv.u1, uv.v1);
  const int32_t ic = AddVertex(c, uv.u1, uv.v0);
  const int32_t id = AddVertex(d, uv.u0, uv.v0);
  // Both triangles share the diagonal a to c. If the four corners are not in one plane, a and c
  // end up with the normal of the second triangle, which MakeSubModel writes last.
  AddTriangle(ia, ib, ic, material);
  AddTriangle(ia, ic, id, material);
}

// Adds 24 vertices and 12 triangles. The corners must form a right-handed frame; a mirrored one
// would turn every face inwards.
void DemoMesh::AddBoxCorners(const Vec k[8], const DemoUv& uv, const DemoUv& frontUv,
                             int32_t material) {
  // Corner index: x bit 0, y bit 1, z bit 2. Each face counter-clockwise from outside, its
  // first two corners along the bottom edge.
  AddQuad(k[0], k[1], k[5], k[4], uv, material);       // -y (back)
  // Seen from +y, x runs from right to left, so the quad starts at k[3] to keep its picture
  // unmirrored.
  AddQuad(k[3], k[2], k[6], k[7], frontUv, material);  // +y (front)
  AddQuad(k[2], k[0], k[4], k[6], uv, material);       // -x
  AddQuad(k[1], k[3], k[7], k[5], uv, material);       // +x
  AddQuad(k[4], k[5], k[7], k[6], uv, material);       // +z (top)
  AddQuad(k[2], k[3], k[1], k[0], uv, material);       // -z (bottom)
}

// Each component of lo must be below that of hi, as swapping one axis mirrors the corners and
// reverses the windings.
void DemoMesh::AddBox(const Vec& lo, const Vec& hi, const DemoUv& uv, int32_t material) {
  Vec k[8];
  for (int i = 0; i < 8; ++i) {
    k[i] = Vec((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
  }
  AddBoxCorners(k, uv, uv, material);
}

void DemoMesh::AddLimb(const Vec& a, const Vec& b, const Vec& sideHint, float widthA,
                       float depthA, float widthB, float depthB, const DemoUv& uv,
                       int32_t material) {
  // The limb's own frame: x along side, y along the third axis, z along the limb, so the box
  // corner convention (z bit = the b end) applies.
  Vec side, third;
  Basis(Sub(b, a), sideHint, side, third);
  Vec k[8];
  for (int i = 0; i < 8; ++i) {
    const bool atB = (i & 4) != 0;
    // Sizes are full widths, so half goes to each side of the centre line: a widthA of 4 puts
    // corners at -2 and +2.
    const float w = 0.5f * (atB ? widthB : widthA), d = 0.5f * (atB ? depthB : depthA);
    const Vec& end = atB ? b : a;
    k[i] = Add(Add(end, Mul(side, (i & 1) ? w : -w)), Mul(third, (i & 2) ? d : -d));
  }
  // The frame side x third = along the limb, as x x y = z in the box's convention.
  AddBoxCorners(k, uv, uv, material);
}

void DemoMesh::AddTube(const Vec& a, const Vec& b, float ra, float rb, int32_t sides, bool caps,
                       const DemoUv& uv, int32_t material) {
  if (sides < 3) sides = 3;
  Vec side, third;
  Basis(Sub(b, a), Vec(1, 0, 0), side, third);
  std::vector<Vec> ringA(static_cast<size_t>(sides)), ringB(static_cast<size_t>(sides));
  for (int32_t i = 0; i < sides; ++i) {
    // The half step turns flats, not corners, towards side and third when there are four sides:
    // the corners fall at 45, 135, 225 and 315 degrees. The radius reaches the corners, so the
    // flats lie closer to the centre line.
    const float t = 2.0f * kPi * (static_cast<float>(i) + 0.5f) / static_cast<float>(sides);
    const Vec dir = Add(Mul(side, std::cos(t)), Mul(third, std::sin(t)));
    ringA[static_cast<size_t>(i)] = Add(a, Mul(dir, ra));
    ringB[static_cast<size_t>(i)] = Add(b, Mul(dir, rb));
  }
  for (int32_t i = 0; i < sides; ++i) {
    const size_t p = static_cast<size_t>(i), q = static_cast<size_t>((i + 1) % sides);
    const float u0 = uv.u0 + (uv.u1 - uv.u0) * static_cast<float>(i) / static_cast<float>(sides);
    // Uses i + 1 without wrapping, unlike q, so the last side ends at uv.u1 instead of running
    // back to uv.u0.
    const float u1 =
        uv.u0 + (uv.u1 - uv.u0) * static_cast<float>(i + 1) / static_cast<float>(sides);
    AddQuad(ringA[p], ringA[q], ringB[q], ringB[p], {u0, uv.v0, u1, uv.v1}, material);
  }
  if (!caps) return;
  const float uc = 0.5f * (uv.u0 + uv.u1), vc = 0.5f * (uv.v0 + uv.v1);
  const int32_t ca = AddVertex(a, uc, vc), cb = AddVertex(b, uc, vc);
  std::vector<int32_t> ia(static_cast<size_t>(sides)), ib(static_cast<size_t>(sides));
  for (int32_t i = 0; i < sides; ++i) {
    // The rims get new vertices because a vertex holds one normal; sharing those of the walls
    // would overwrite the wall normals. A capped tube of 6 sides has 24 wall and 14 cap vertices.
    ia[static_cast<size_t>(i)] = AddVertex(ringA[static_cast<size_t>(i)], uv.u0, uv.v0);
    ib[static_cast<size_t>(i)] = AddVertex(ringB[static_cast<size_t>(i)], uv.u1, uv.v1);
  }
  for (int32_t i = 0; i < sides; ++i) {
    const size_t p = static_cast<size_t>(i), q = static_cast<size_t>((i + 1) % sides);
    // The cap at a runs against the ring order to face away from b, while the cap at b follows it.
    AddTriangle(ca, ia[q], ia[p], material);
    AddTriangle(cb, ib[p], ib[q], material);
  }
}

void DemoMesh::AddRing(const Vec& centre, const Vec& axis, float inner, float outer,
                       float thickness, int32_t segments, const DemoUv& uv, int32_t material) {
  if (segments < 3) segments = 3;
  Vec side, third;
  Basis(axis, Vec(0, 0, 1), side, third);
  const Vec n = Normalised(axis);
  // Thickness is split evenly about centre, so the ring reaches half of it each way along the
  // axis.
  const Vec front = Mul(n, 0.5f * thickness), back = Mul(n, -0.5f * thickness);
  for (int32_t i = 0; i < segments; ++i) {
    const float t0 = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(segments);
    const float t1 = 2.0f * kPi * static_cast<float>(i + 1) / static_cast<float>(segments);
    const Vec d0 = Add(Mul(side, std::cos(t0)), Mul(third, std::sin(t0)));
    const Vec d1 = Add(Mul(side, std::cos(t1)), Mul(third, std::sin(t1)));
    const Vec i0 = Add(centre, Mul(d0, inner)), i1 = Add(centre, Mul(d1, inner));
    const Vec o0 = Add(centre, Mul(d0, outer)), o1 = Add(centre, Mul(d1, outer));
    // Both faces of the ring, the outer rim and the inner rim.
    AddQuad(Add(i0, front), Add(o0, front), Add(o1, front), Add(i1, front), uv, material);
    // The back face lists its corners in the opposite order to the front, so its normal points
    // along -axis. Each segment adds four quads, 16 vertices, and each quad repeats the whole uv
    // rectangle.
    AddQuad(Add(i1, back), Add(o1, back), Add(o0, back), Add(i0, back), uv, material);
    AddQuad(Add(o0, back), Add(o1, back), Add(o1, front), Add(o0, front), uv, material);
    AddQuad(Add(i1, back), Add(i0, back), Add(i0, front), Add(i1, front), uv, material);
  }
}

// Returns a model the caller must take over, or null with the partly built one deleted.
Model3D* DemoMesh::MakeSubModel(Model3D* parent, const std::string& name,
                                int32_t materialBase) const {
  Model3D* model = new (std::nothrow) Model3D(Model3D::kConstructed, parent);
  if (model == nullptr) return nullptr;
  model->name = Str(name.c_str());
  model->shadingKind = Model3D::kShadingVertex;
  model->normalMode = Model3D::kNormalsPerVertex;
  const int32_t n = VertexCount();
  bool ok = model->vertices.SetCapacity(n) && model->vertexTexCoords.SetCapacity(n) &&
            model->vertexNormals.SetCapacity(n);
  if (ok) {
    model->vertices.count = model->vertexTexCoords.count = model->vertexNormals.count = n;
    for (int32_t i = 0; i < n; ++i) {
      model->vertices.data[i] = positions[static_cast<size_t>(i)];
      model->vertexTexCoords.data[i] = texCoords[static_cast<size_t>(i)];
      // A placeholder that stays only on vertices no triangle uses.
      model->vertexNormals.data[i] = Vec(0, 0, 1);
    }
  }
  for (size_t t = 0; ok && t < triangleMaterials.size(); ++t) {
    // The face is given the model's own vertex array, which is why the positions are copied in
    // before ComputePlane runs. With materialBase 5, triangle material 2 becomes 7.
    Fac* face = new (std::nothrow)
        Fac(&model->vertices, triangleMaterials[t] + materialBase, 0);
    if (face == nullptr) {
      ok = false;
      break;
    }
    for (int k = 0; k < 3; ++k) face->vertexIndices.Append(triangles[3 * t + k]);
    face->ComputePlane();
    if (!model->faces.Append(face)) {
      // A face that was not appended does not belong to the model yet, so it is freed separately.
      delete face;
      ok = false;
      break;
    }
    // Flat shading: each corner of a shape belongs to one face, whose normal it takes.
    const Vec& p0 = positions[static_cast<size_t>(triangles[3 * t])];
    const Vec& p1 = positions[static_cast<size_t>(triangles[3 * t + 1])];
    const Vec& p2 = positions[static_cast<size_t>(triangles[3 * t + 2])];
    const Vec normal = Normalised(CrossOf(Sub(p1, p0), Sub(p2, p0)));
    for (int k = 0; k < 3; ++k) model->vertexNormals.data[triangles[3 * t + k]] = normal;
  }
  model->texCoordMode = Model3D::kTexCoordPlanar;
  model->streamCoordPairs = 1;
  // The test of ok comes first, so run streams are never built from an incomplete model.
  if (!ok || !model->CompressModels(Model3D::kBuildRuns, nullptr)) {
    delete model;
    return nullptr;
  }
  model->ComputeBounds(0);
  return model;
}

int DemoMesh::AddKeyFrameTo(Model3D& model, const std::string& name, int32_t next) const {
  // Only the count is compared. The vertex order must match too, which holds when both meshes come
  // from the same sequence of calls with the same side and segment counts.
  if (model.GetVertexCount() != VertexCount()) return 0;
  KeyFrame* frame = new (std::nothrow) KeyFrame();
  if (frame == nullptr) return 0;
  frame->name = Str(name.c_str());
  frame->nextFrame = next;
  frame->blendLength = 1.0f;
  if (!frame->positions.SetCapacity(VertexCount())) {
    delete frame;
    return 0;
  }
  frame->positions.count = VertexCount();
  for (int32_t i = 0; i < VertexCount(); ++i) frame->positions.data[i] = positions[static_cast<size_t>(i)];
  // Once appended, the frame is left to the model; until then each failure path deletes it.
  if (!model.GetKeyFrames().Append(frame)) {
    delete frame;
    return 0;
  }
  return 1;
}

void LiftDemoNormals(Model3D& model) {
  for (int32_t i = 0; i < model.vertexNormals.count; ++i) {
    Vec& n = model.vertexNormals.data[i];
    // A sideways normal (1, 0, 0) becomes about (0.24, 0, 0.97), and one pointing straight down
    // turns straight up. A second call would lean them further, so call it once per model.
    n = Normalised(Vec(n.x, n.y, n.z + kDemoNormalLift));
  }
}

Material* NewDemoMaterial(const std::string& name, uint32_t colour, int32_t flags) {
  Material* material = new (std::nothrow) Material();
  if (material == nullptr) return nullptr;
  material->name = Str(name.c_str());
  // Drops the top byte, so an opaque 0xFF8A8A8A is stored as 0x8A8A8A.
  material->colour = static_cast<int32_t>(colour & 0xFFFFFF);
  material->flags = flags;
  return material;
}

int WriteDemoModelFile(const std::string& hostPath, Model3D& model) {
  FileIO out(hostPath.c_str());
  if (!out.Open(TypeIO::kBinary, TypeIO::kWrite)) return 0;
  Str magic(kModelMagics[0]);
  Str version(kCurrentFileVersion);
  // The order is the file layout, and the first failed write skips the rest.
  const int ok = magic.Write(out) && version.Write(out) && model.Write(out);
  // Close comes before ok in the test so that it also runs after a failed write; a failing Close
  // makes the result 0 too.
  return out.Close() && ok ? 1 : 0;
}
