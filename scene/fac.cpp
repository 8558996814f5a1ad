// Fac and FacList: face records, plane and texture frame, containment, packed texture
// coordinates, material and light-map changes, and the segment test over a model's faces.
#include "scene/fac.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "core/image.h"
#include "scene/file_version.h"
#include "scene/light_map.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/model_change.h"

CRF_REGISTER_TYPE(Fac, "Fac", DefaultFactory<Fac>, Type::ClassRecord());
CRF_REGISTER_TYPE(FacList, "FacList", DefaultFactory<FacList>, List::ClassRecord());

namespace {

// ---- Contact with the model container ----------------------------------------------------------
// The model owns the material library and the face light-map cache.

// The model's material at an index; null when the index is outside the library or there is none.
Material* ModelMaterial(Model3D* model, int32_t index) {
  if (model == nullptr || index < 0 || index >= model->GetMaterialCount()) return nullptr;
  return model->GetMaterial(index);
}

void RefreshLightMapCache(Model3D* model, Fac* face) {
  if (model != nullptr) model->UpdateFaceLightMapCache(face);
}

// ---- Light maps ----------------------------------------------------------------------------------

// A new light map, reading RGB565 texels as intensity when grey; null when none can be made.
LightMap* NewLightMap(bool grey) {
  LightMap* map = new (std::nothrow) LightMap();
  if (map != nullptr && grey) map->flags |= LightMap::kReadAsGrey;
  return map;
}

void DeleteLightMap(LightMap* map) { delete map; }

int ReadLightMap(LightMap* map, TypeIO& stream) { return map->Read(stream); }

int WriteLightMap(LightMap* map, TypeIO& stream) { return map->Write(stream); }

int SetupLightMap(LightMap* map, Model3D* model, Fac* face) { return map->Setup(model, face); }

void ComputeLightMap(LightMap* map, Model3D* model, Fac* face) { map->Compute(model, face); }

// The surface content is out of date.
void MarkLightMapForRecompute(LightMap* map) { map->flags |= LightMap::kStale; }

// The light map's texel frame: origin, uStep, vStep, width, height. False without a map.
struct LightMapFrame {
  Vec origin;
  Vec uStep;
  Vec vStep;
  int32_t width = 0;
  int32_t height = 0;
};
bool GetLightMapFrame(const LightMap* map, LightMapFrame* frame) {
  if (map == nullptr || frame == nullptr) return false;
  frame->origin = map->origin;
  frame->uStep = map->uStep;
  frame->vStep = map->vStep;
  frame->width = map->width;
  frame->height = map->height;
  return true;
}

// ---- Vector helpers ----------------------------------------------------------------------------

Vec Minus(const Vec& a, const Vec& b) { return Vec(a.x - b.x, a.y - b.y, a.z - b.z); }
Vec Plus(const Vec& a, const Vec& b) { return Vec(a.x + b.x, a.y + b.y, a.z + b.z); }
Vec Times(const Vec& a, float s) { return Vec(a.x * s, a.y * s, a.z * s); }
float Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float LengthSquared(const Vec& a) { return Dot(a, a); }
Vec Normalised(const Vec& a) {
  const float length = a.Length();
  return Vec(a.x / length, a.y / length, a.z / length);
}
// a x b.
Vec CrossOf(const Vec& a, const Vec& b) {
  Vec c = a;
  c.Cross(b);
  return c;
}
// The value minus its truncation.
float Frac(float x) { return x - std::trunc(x); }

// Truncation towards zero into an int32; NaN gives 0 and values beyond the range the nearest
// end, where a plain conversion would be undefined.
int32_t TruncToInt(float x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483648.0f) return INT32_MAX;
  if (x <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// A float record field run.
void ReadVec(TypeIO& stream, Vec& v) { stream.ReadFloat(v.x).ReadFloat(v.y).ReadFloat(v.z); }
void WriteVec(TypeIO& stream, const Vec& v) {
  stream.WriteFloat(v.x).WriteFloat(v.y).WriteFloat(v.z);
}

bool HasFirstImage(Material* m) { return m != nullptr && m->images.ItemAt(0) != nullptr; }

// IntersectSegment: t may pass its ends by this little.
constexpr float kSegmentEndLimit = 1.001f;
constexpr float kNoHit = 3.4028235e38f;

}  // namespace

// ---- Fac ---------------------------------------------------------------------------------------

Fac::Fac() : Fac(nullptr, 0, 0) {}

Fac::Fac(VecArray* vertices, int32_t material, uint32_t flags)
    : material(material),
      flags(flags),
      lightMap(nullptr),
      vertices(vertices),
      colour(kDefaultColour) {}

Fac::~Fac() { DropLightMap(); }

void Fac::DropLightMap() {
  if (lightMap != nullptr && (flags & kSharedLightMap) == 0) DeleteLightMap(lightMap);
  flags &= ~kSharedLightMap;
  lightMap = nullptr;
}

const Vec* Fac::VertexAt(int32_t k) const {
  if (k < 0 || k >= vertexIndices.count || vertices == nullptr) return nullptr;
  const int32_t index = vertexIndices.data[k];
  if (index < 0 || index >= vertices->count) return nullptr;
  return &vertices->data[index];
}

bool Fac::IndicesValid() const {
  for (int32_t k = 0; k < vertexIndices.count; ++k) {
    if (VertexAt(k) == nullptr) return false;
  }
  return true;
}

bool Fac::UsesVertex(int32_t vertexIndex) const {
  return vertexIndices.Find(&vertexIndex, 0) >= 0;
}

// ---- Record ------------------------------------------------------------------------------------

int Fac::Read(TypeIO& stream) {
  int32_t revision = 0;
  if (!ReadRevision(stream, revision)) return 0;
  // The list's grey option was set when the face was made; the record does not override it.
  const uint32_t grey = flags & kGreyLightMap;
  DropLightMap();
  flags &= ~kHasLightMap;

  Vec o, u, v;
  ReadVec(stream, o);
  ReadVec(stream, u);
  ReadVec(stream, v);
  if (!stream.Good()) return 0;
  origin = o;
  uAxis = u;
  vAxis = v;
  // A refused count sets no error bit but leaves the stream unread.
  if (!vertexIndices.Read(stream) || !stream.Good()) return 0;
  int32_t storedMaterial = 0, storedFlags = 0, storedColour = 0;
  stream.ReadInt(storedMaterial).ReadInt(storedFlags).ReadInt(storedColour);
  if (!stream.Good()) return 0;
  material = storedMaterial;
  flags = (static_cast<uint32_t>(storedFlags) & ~kGreyLightMap) | grey;
  colour = static_cast<uint32_t>(storedColour);

  if (revision >= kRevisionPlane) {
    Vec n;
    float d = 0.0f;
    ReadVec(stream, n);
    stream.ReadFloat(d);
    if (!stream.Good()) return 0;
    normal = n;
    distance = d;
  } else if (vertexIndices.count >= 3) {
    // Older records carry no plane: compute it, keeping the stored texture frame.
    const Vec keepOrigin = origin, keepU = uAxis, keepV = vAxis;
    if (!ComputePlane()) return 0;
    origin = keepOrigin;
    uAxis = keepU;
    vAxis = keepV;
  }

  if ((flags & kHasLightMap) != 0) {
    LightMap* map = NewLightMap((flags & kGreyLightMap) != 0);
    if (map == nullptr) {
      flags &= ~kHasLightMap;
      return 0;
    }
    if (!ReadLightMap(map, stream) || !stream.Good()) {
      DeleteLightMap(map);
      flags &= ~kHasLightMap;
      return 0;
    }
    lightMap = map;
    // The face made this map, so it owns it whatever the stored flags say.
    flags &= ~kSharedLightMap;
  }
  return 1;
}

int Fac::Write(TypeIO& stream) {
  flags &= ~kRunTimeMarks;
  const bool withMap = lightMap != nullptr && (flags & kHasLightMap) != 0;
  const uint32_t storedFlags = withMap ? flags : flags & ~kHasLightMap;
  if (!WriteRevision(stream, kRevision)) return 0;
  WriteVec(stream, origin);
  WriteVec(stream, uAxis);
  WriteVec(stream, vAxis);
  if (!stream.Good() || !vertexIndices.Write(stream)) return 0;
  stream.WriteInt(material)
      .WriteInt(static_cast<int32_t>(storedFlags))
      .WriteInt(static_cast<int32_t>(colour));
  WriteVec(stream, normal);
  stream.WriteFloat(distance);
  if (!stream.Good()) return 0;
  if (withMap && !WriteLightMap(lightMap, stream)) return 0;
  return stream.Good() ? 1 : 0;
}

// ---- Geometry ----------------------------------------------------------------------------------

int Fac::ComputePlane() {
  const int32_t n = vertexIndices.count;
  if (n == 0 || !IndicesValid()) return 0;
  origin = *VertexAt(0);
  // The second point: the first vertex far enough from the origin.
  for (int32_t k = 1; k < n; ++k) {
    vAxis = Minus(*VertexAt(k), origin);
    if (LengthSquared(vAxis) >= kMinAxisLengthSquared) break;
  }
  // The third point from the far end; a degenerate pair gives a non-finite normal, which
  // fails the test.
  normal = Vec();
  for (int32_t k = n - 1; k >= 2; --k) {
    uAxis = Minus(*VertexAt(k), origin);
    RecomputeNormal();
    if (LengthSquared(normal) >= kMinNormalLengthSquared) break;
  }
  RecomputeDistance();
  return 1;
}

void Fac::ComputeTextureAxes(Model3D* model) {
  float u = kDefaultTextureSize;
  float v = kDefaultTextureSize;
  if (model != nullptr && material >= 0) {
    if (Material* m = ModelMaterial(model, material)) {
      u = m->textureSizeU;
      v = m->textureSizeV;
    }
  }
  ComputeTextureAxes(u, v);
}

void Fac::ComputeTextureAxes(float uSize, float vSize) {
  const Vec* first = VertexAt(0);
  if (first == nullptr) return;
  const float U = uSize;
  const float V = vSize;
  const Vec n = normal;
  const float nx = n.x, ny = n.y, nz = n.z;

  // 1. Axes.
  if (std::fabs(nz) > kHorizontalNormalZ) {
    uAxis = Vec(U, 0.0f, 0.0f);
    vAxis = nz >= 0.0f ? Vec(0.0f, -V, 0.0f) : Vec(0.0f, V, 0.0f);
  } else if (std::fabs(nz) < kVerticalNormalZ) {
    vAxis = Vec(0.0f, 0.0f, -V);
    uAxis = Times(Normalised(CrossOf(n, vAxis)), U);
  } else {
    const float a = nx / nz;
    const float b = ny / nz;
    vAxis = Normalised(Vec(-a, -b, a * a + b * b));
    uAxis = Times(CrossOf(n, vAxis), U);
    if (vAxis.DominantAxis() == 2) {
      vAxis = Times(vAxis, V / vAxis.z);
    } else {
      vAxis = Times(vAxis, V);
    }
    if (vAxis.z > 0.0f) {
      uAxis.Negate();
      vAxis.Negate();
    }
  }

  // 2. The first vertex.
  origin = *first;

  if (n.DominantAxis() != 2) {
    // 3. Steep faces: whole repeats in z from zero, then u lined up along the wall.
    const float k = std::trunc(origin.z / V);
    const float r = origin.z - k * V;
    origin = Plus(origin, Times(vAxis, r / V));
    float t = std::fabs(ny) < std::fabs(nx) ? Frac(origin.y / U) : Frac(origin.x / U);
    if (uAxis.x < 0.0f) t = -t;
    origin = Minus(origin, Times(uAxis, t));
  } else if (std::fabs(vAxis.z) > kSlopedAxisZ) {
    // 4. Sloped faces. The u step divides x by uAxis.y and y by uAxis.x; frames saved in
    // model files were made this way.
    float f = origin.z / vAxis.z;
    float s = f - std::floor(f + 0.5f);
    origin = Plus(origin, Times(vAxis, s));
    f = std::fabs(ny) < std::fabs(nx) ? origin.x / uAxis.y : origin.y / uAxis.x;
    s = f - std::floor(f + 0.5f);
    origin = Plus(origin, Times(uAxis, s));
  } else {
    // 4. Flat faces: the origin snapped to whole world units from the plane's foot point.
    const Vec p = Times(n, distance);
    const Vec q = Minus(origin, p);
    const float a = Dot(q, uAxis) / uAxis.Length();
    const float b = Dot(q, vAxis) / vAxis.Length();
    origin = Plus(Plus(p, Times(uAxis, std::trunc(a) / U)), Times(vAxis, std::trunc(b) / V));
  }
}

int Fac::ContainsPoint(const Vec& point, float tolerance) const {
  const int32_t n = vertexIndices.count;
  if (n == 0) return 1;
  if (!IndicesValid()) return 0;
  for (int32_t i = 0; i < n; ++i) {
    const Vec& a = *VertexAt(i == 0 ? n - 1 : i - 1);
    const Vec& b = *VertexAt(i);
    // A repeated vertex makes an edge without direction; it bounds nothing.
    if (a.x == b.x && a.y == b.y && a.z == b.z) continue;
    const Plane edge(a, b, Plus(a, normal));
    if (!(edge.SignedDistance(point) + tolerance >= 0.0f)) return 0;
  }
  return 1;
}

// ---- Packed texture coordinates ----------------------------------------------------------------

void Fac::LightMapTextureSize(int32_t width, int32_t height, int32_t* textureWidth,
                              int32_t* textureHeight) {
  constexpr int64_t kLargest = int64_t{1} << 30;
  int64_t w = 2;
  while (w < width && w < kLargest) w <<= 1;
  int64_t h = 2;
  while (h < height && h < kLargest) h <<= 1;
  if (w > h * kMaxTextureAspect) h = w / kMaxTextureAspect;
  else if (h > w * kMaxTextureAspect) w = h / kMaxTextureAspect;
  if (textureWidth != nullptr) *textureWidth = static_cast<int32_t>(w);
  if (textureHeight != nullptr) *textureHeight = static_cast<int32_t>(h);
}

int32_t Fac::PackTexCoords(int32_t kind, int32_t uScale, int32_t vScale, int32_t* out) const {
  if (kind == kPackTexture) return PackTexCoordsInFrame(origin, uAxis, vAxis, uScale, vScale, out);
  LightMapFrame frame;
  if (!GetLightMapFrame(lightMap, &frame)) {
    if (out != nullptr) {
      for (int32_t k = 0; k < vertexIndices.count; ++k) out[k] = 0;
    }
    return 0;
  }
  float su = static_cast<float>(frame.width);
  float sv = static_cast<float>(frame.height);
  if (kind == kPackLightMapExtent) {
    su = static_cast<float>(frame.width - 1);
    sv = static_cast<float>(frame.height - 1);
  } else if (kind == kPackLightMapTexture) {
    int32_t w = 0, h = 0;
    LightMapTextureSize(frame.width, frame.height, &w, &h);
    su = static_cast<float>(w);
    sv = static_cast<float>(h);
  }
  return PackTexCoordsInFrame(frame.origin, Times(frame.uStep, su), Times(frame.vStep, sv),
                              uScale, vScale, out);
}

int32_t Fac::PackTexCoordsInFrame(const Vec& frameOrigin, const Vec& frameU, const Vec& frameV,
                                  int32_t uScale, int32_t vScale, int32_t* out) const {
  if (out == nullptr) return 0;
  const int32_t n = vertexIndices.count;
  if (!IndicesValid()) {
    for (int32_t k = 0; k < n; ++k) out[k] = 0;
    return 0;
  }
  const float uu = LengthSquared(frameU);
  const float vv = LengthSquared(frameV);
  const float fu = static_cast<float>(uScale);
  const float fv = static_cast<float>(vScale);
  int32_t minU = INT32_MAX;
  int32_t minV = INT32_MAX;
  for (int32_t k = 0; k < n; ++k) {
    const Vec q = Minus(*VertexAt(k), frameOrigin);
    int32_t u = TruncToInt(fu * Dot(q, frameU) / uu);
    int32_t v = TruncToInt(fv * Dot(q, frameV) / vv);
    if (u < minU) minU = u;
    if (v < minV) minV = v;
    if (uScale == kPackClampScale) {
      u = u < 0 ? 0 : (u > kPackClampScale ? kPackClampScale : u);
      v = v < 0 ? 0 : (v > kPackClampScale ? kPackClampScale : v);
    }
    out[k] = static_cast<int32_t>((static_cast<uint32_t>(u) << 16) |
                                  (static_cast<uint32_t>(v) & 0xFFFFu));
  }
  if (uScale != kPackOffsetScale || n == 0) return 0;
  // Whole 256-unit steps below the minimum, so that every stored value stays non-negative.
  const int64_t uOff = ((int64_t{minU} - 255) / 256) * 256;
  const int64_t vOff = ((int64_t{minV} - 255) / 256) * 256;
  for (int32_t k = 0; k < n; ++k) {
    const uint32_t word = static_cast<uint32_t>(out[k]);
    const int64_t high = static_cast<int16_t>(word >> 16);
    const int64_t low = static_cast<int16_t>(word & 0xFFFFu);
    // The v half keeps its 16 bits so that it never spills into u.
    out[k] = static_cast<int32_t>((static_cast<uint32_t>(high - uOff) << 16) |
                                  (static_cast<uint32_t>(low - vOff) & 0xFFFFu));
  }
  return static_cast<int32_t>(vOff);
}

// ---- Material and light map --------------------------------------------------------------------

int Fac::SetLightMap(int create, Model3D* model) {
  DropLightMap();
  if (create != 0 && model != nullptr && HasFirstImage(ModelMaterial(model, material))) {
    LightMap* map = NewLightMap(false);
    if (map == nullptr) {
      // No map to go with the flag: the face is left without one.
      flags &= ~kHasLightMap;
      return 0;
    }
    flags |= kHasLightMap;
    lightMap = map;
    SetupLightMap(map, model, this);
    return 1;
  }
  flags &= ~kHasLightMap;
  return 1;
}

void Fac::SetMaterial(int32_t index, int32_t keepFlags, Model3D* model) {
  if (index == material) return;
  if (model != nullptr) {
    Material* next = ModelMaterial(model, index);
    const bool nextRefusesMaps = next != nullptr && (next->flags & kMaterialNoLightMap) != 0;
    if (lightMap != nullptr) {
      Material* previous = ModelMaterial(model, material);
      if (nextRefusesMaps) {
        SetLightMap(0, model);
        RefreshLightMapCache(model, this);
      } else if (HasFirstImage(previous) && HasFirstImage(next) &&
                 previous->images.ItemAt(0)->width == next->images.ItemAt(0)->width &&
                 previous->images.ItemAt(0)->height == next->images.ItemAt(0)->height) {
        // Same texture size: the frame and the map still fit.
      } else {
        material = index;
        const Vec keepOrigin = origin, keepU = uAxis, keepV = vAxis;
        ComputeTextureAxes(model);
        if ((keepFlags & kKeepTextureAxes) != 0) {
          uAxis = keepU;
          vAxis = keepV;
        }
        if ((keepFlags & kKeepTextureOrigin) != 0) origin = keepOrigin;
        if (HasFirstImage(next)) {
          SetupLightMap(lightMap, model, this);
        } else {
          // No texture to size the map by (no material, or one without images): the face
          // loses its light map rather than keeping one sized for the old texture.
          SetLightMap(0, model);
          RefreshLightMapCache(model, this);
        }
      }
      if (lightMap != nullptr) MarkLightMapForRecompute(lightMap);
    } else if (!nextRefusesMaps) {
      material = index;
      SetLightMap(1, model);
      RefreshLightMapCache(model, this);
    }
  }
  material = index;
}

void Fac::OnListChanged(int32_t index, int32_t kind, int32_t operation, Model3D* model) {
  if (kind == ModelChange::kVertices) {
    if (operation == ModelChange::kAdded) {
      vertexIndices.IncrementFrom(index);
    } else if (operation == ModelChange::kRemoved) {
      vertexIndices.DecrementAbove(index);
    } else if (operation == ModelChange::kModified && UsesVertex(index)) {
      ComputePlane();
      ComputeTextureAxes(model);
      if (lightMap != nullptr) SetupLightMap(lightMap, model, this);
    }
    return;
  }
  if (kind == ModelChange::kMaterials) {
    // Index -1 names no material; it must not move faces off "no material".
    if (index < 0) return;
    if (operation == ModelChange::kAdded) {
      if (material >= index && material < INT32_MAX) ++material;
    } else if (operation == ModelChange::kRemoved) {
      if (material > index) --material;
    } else if (operation == ModelChange::kModified && material == index) {
      material = kNoMaterial;
      SetMaterial(index, 0, model);
    }
    return;
  }
  if (kind == ModelChange::kLights && operation != kLightChangeNoRelight && lightMap != nullptr) {
    ComputeLightMap(lightMap, model, this);
  }
}

// ---- FacList -----------------------------------------------------------------------------------

FacList::FacList() : FacList(nullptr) {}

FacList::FacList(VecArray* vertices) : vertices(vertices), lightMapOption(0) {}

int FacList::ReadItem(TypeIO& stream) {
  const uint32_t flags = lightMapOption != 0 ? Fac::kGreyLightMap : 0u;
  return ReadAndAppend(new (std::nothrow) Fac(vertices, 0, flags), stream);
}

int32_t FacList::IntersectSegment(const Vec& start, const Vec& end, Vec& outPoint,
                                  Vec& outNormal, int32_t skipFace) const {
  constexpr float tol = Plane::kTolerance;
  float best = kNoHit;
  int32_t result = -1;
  int32_t position = 0;
  const Vec d = Minus(end, start);
  TypeRef walk;
  for (Type* item = walk.First(*this); item != nullptr; item = walk.Next(), ++position) {
    if (position == skipFace) continue;
    const Fac* face = static_cast<const Fac*>(item);
    const float g = face->SignedDistance(start);
    const float h = face->SignedDistance(end);
    if (g > tol && h > tol) continue;     // wholly in front
    if (g < -tol && h < -tol) continue;   // wholly behind
    if (h > tol && g <= -tol) continue;   // entering from behind
    if (g - h <= -tol) continue;          // moving out to the front
    const float t = std::fabs(g - h) <= Fac::kSegmentParallel ? 0.0f : g / (g - h);
    if (!(t >= -tol && t <= kSegmentEndLimit && t < best)) continue;
    const Vec p(start.x + t * d.x, start.y + t * d.y, start.z + t * d.z);
    if (face->ContainsPoint(p, Fac::kSegmentContainTolerance)) {
      outPoint = p;
      outNormal = face->normal;
      best = t;
      result = position;
    }
  }
  return result;
}
