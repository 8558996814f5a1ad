// Light, LightList and LightFaceSelector: light records, reach and cone rules, shadow segments,
// lit-face upkeep and the light sums at a point.
#include "scene/light.h"

#include <cfloat>
#include <cmath>
#include <new>

#include "scene/bsp_tree.h"
#include "scene/fac.h"
#include "scene/file_version.h"
#include "scene/model3d.h"
#include "scene/model_change.h"

namespace {

// The factory flags are 27 = 1 + 2 + 8 + 16, so a registry light starts switched on, as a point
// light and casting shadows, with no model. Running out of memory gives null instead of an
// exception.
Type* NewFactoryLight() { return new (std::nothrow) Light(Light::kFactoryFlags, nullptr); }

}  // namespace

CRF_REGISTER_TYPE(Light, "Light", NewFactoryLight, Type::ClassRecord());
CRF_REGISTER_TYPE(LightList, "LightList", DefaultFactory<LightList>, List::ClassRecord());

// ---- The model's parts ------------------------------------------------------------------------

LightModelData LightModelDataOf(Model3D* model) {
  // The result holds pointers into the model, not copies. Take it afresh after the model swaps its
  // tree or materials, and don't keep it longer than the model lives.
  LightModelData data;
  if (model == nullptr) return data;
  data.modelFlags = model->flags;
  data.faces = &model->faces;
  data.bspTree = model->bspTree;
  data.faceMarks = &model->faceMarks;
  data.staticLights = &model->staticLights;
  data.dynamicLights = &model->dynamicLights;
  data.materials = model->materials;  // a sub-model shares its parent's library
  return data;
}

namespace {

Vec Minus(const Vec& a, const Vec& b) { return Vec(a.x - b.x, a.y - b.y, a.z - b.z); }
float Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void ReadVec(TypeIO& stream, Vec& v) { stream.ReadFloat(v.x).ReadFloat(v.y).ReadFloat(v.z); }
void WriteVec(TypeIO& stream, const Vec& v) {
  stream.WriteFloat(v.x).WriteFloat(v.y).WriteFloat(v.z);
}

}  // namespace

// ---- Light -------------------------------------------------------------------------------------

Light::Light(int32_t flags, Model3D* model)
    : Light(Vec(), Vec(1.0f, 1.0f, 1.0f), kDefaultIntensity, kNoCone, kDefaultRange, 0.0f, flags,
            model) {}

// The direction is stored as given and need not be a unit vector; the default (1, 1, 1) has length
// 1.73, and IntensityAt divides by the length where it matters. The colour is no parameter and
// starts white. The leaf stays null until UpdateLeaf runs.
Light::Light(const Vec& position, const Vec& direction, float intensity, float coneAngle,
             float range, float attenuation, int32_t flags, Model3D* model)
    : position(position),
      direction(direction),
      intensity(intensity),
      colour(static_cast<int32_t>(kWhite)),
      coneAngle(coneAngle),
      range(range),
      attenuation(attenuation),
      flags(flags),
      leaf(nullptr),
      model(model) {}

int Light::Read(TypeIO& stream) { return Read(stream, LightModelDataOf(model)); }

int Light::Read(TypeIO& stream, const LightModelData& data) {
  int32_t revision = 0;
  if (!ReadRevision(stream, revision)) return 0;
  // The fixed-size fields go through locals, so a stream that breaks among them leaves the light
  // as it was. Once they are taken over, a failure in the name or litFaces returns 0 with the new
  // values already in place and the leaf not yet looked up.
  Vec p, d;
  float i = 0.0f, cone = 0.0f, r = 0.0f, a = 0.0f;
  int32_t f = 0, c = 0;
  ReadVec(stream, p);
  ReadVec(stream, d);
  stream.ReadFloat(i).ReadFloat(cone).ReadFloat(r).ReadFloat(a).ReadInt(f).ReadInt(c);
  if (!stream.Good()) return 0;
  position = p;
  direction = d;
  intensity = i;
  coneAngle = cone;
  range = r;
  attenuation = a;
  flags = f;
  colour = c;
  if (!name.Read(stream) || !stream.Good()) return 0;
  if (!litFaces.Read(stream) || !stream.Good()) return 0;
  // The leaf is not part of the record. It follows from the position, so the lookup has to wait
  // until the new position is stored.
  UpdateLeaf(data);
  return 1;
}

int Light::Write(TypeIO& stream) {
  if (!WriteRevision(stream, kRevision)) return 0;
  WriteVec(stream, position);
  WriteVec(stream, direction);
  stream.WriteFloat(intensity)
      .WriteFloat(coneAngle)
      .WriteFloat(range)
      .WriteFloat(attenuation)
      .WriteInt(flags)
      .WriteInt(colour);
  if (!stream.Good()) return 0;
  if (!name.Write(stream) || !stream.Good()) return 0;
  if (!litFaces.Write(stream)) return 0;
  return stream.Good() ? 1 : 0;
}

float Light::CutOffDistance() const {
  // The zero test keeps the division below defined. With range 32 and attenuation 0.25 the result
  // is 32 + 4 = 36, which is where IntensityAt brings a light of intensity 1 down to 0.
  if (attenuation == 0.0f) return FLT_MAX;
  return range + 1.0f / attenuation;
}

bool Light::ReachesFace(const Fac& face) const {
  const float s = face.SignedDistance(position);
  // A light on the plane or behind it does not reach the face. The negated comparison also turns
  // away a NaN distance.
  if (!(s > 0.0f)) return false;
  if (attenuation != 0.0f) {
    const float cutOff = CutOffDistance();
    // The plane distance is compared before the polygon is looked at, and the bound is strict:
    // with a cut-off of 36, a light exactly 36 in front does not reach the face.
    if (!(s < cutOff)) return false;
    if (!face.ContainsPoint(position, cutOff)) return false;
  }
  return true;
}

void Light::InsertLitFace(int32_t faceIndex) {
  // Starting from count makes the append the default, which also covers an empty list. In 2, 5, 9
  // the index 7 goes in at place 2. An index already present is entered a second time, so callers
  // must not offer one twice. BinarySearch, here and in the light maps, relies on the ascending
  // order.
  int32_t at = litFaces.count;
  for (int32_t k = 0; k < litFaces.count; ++k) {
    if (litFaces.data[k] > faceIndex) {
      at = k;
      break;
    }
  }
  litFaces.InsertAt(faceIndex, at);
}

void Light::UpdateLeaf(const LightModelData& data) {
  leaf = data.bspTree != nullptr ? data.bspTree->FindLeaf(position) : nullptr;
}

int Light::CollectFaces() { return CollectFaces(LightModelDataOf(model)); }

int Light::CollectFaces(const LightModelData& data) {
  // The list has to be emptied first, since InsertLitFace does not filter out indices it already
  // holds.
  litFaces.Clear();
  if (data.bspTree != nullptr) {
    // The selector keeps the addresses of this light and of data, both of which outlive the call.
    // Its Visit hands reached faces to InsertLitFace, which sorts them whatever order the tree
    // delivers them in.
    LightFaceSelector selector(this, LightFaceSelector::kCollect, data);
    data.bspTree->SelectRange(selector);
  } else if (data.faces != nullptr) {
    const int32_t n = data.faces->Count();
    for (int32_t i = 0; i < n; ++i) {
      const Fac* face = data.faces->ItemAt(i);
      if (face != nullptr && ReachesFace(*face)) InsertLitFace(i);
    }
  }
  return 1;
}

int Light::OnListChanged(int32_t index, int32_t kind, int32_t operation, Model3D* changed) {
  return OnListChanged(index, kind, operation, LightModelDataOf(changed));
}

int Light::OnListChanged(int32_t index, int32_t kind, int32_t operation,
                         const LightModelData& data) {
  // The kind is a bit mask, so several bits may be set. The tree goes first because it invalidates
  // both the leaf and the collected faces, and the full collection makes the finer cases below
  // needless.
  if ((kind & ModelChange::kBSPTree) != 0) {
    UpdateLeaf(data);
    CollectFaces(data);
    return 1;
  }
  // The index names a place in the static light list, and comparing pointers tells this light
  // whether the notice concerns it. Changes to other lights fall through.
  if ((kind & ModelChange::kLights) != 0 &&
      (operation == ModelChange::kAdded || operation == ModelChange::kModified) &&
      data.staticLights != nullptr && index >= 0 && data.staticLights->At(index) == this) {
    CollectFaces(data);
    return 1;
  }
  if ((kind & ModelChange::kFaces) == 0) return 0;
  if (operation == ModelChange::kAdded) {
    if (index < 0) return 0;
    // The old entries are renumbered before the new index goes in, or it would be shifted along
    // with them. When a face is added at 5, the list 2, 5, 9 becomes 2, 6, 10, and then 2, 5, 6,
    // 10 if the light reaches the new face.
    litFaces.IncrementFrom(index);
    const Fac* face = data.faces != nullptr ? data.faces->ItemAt(index) : nullptr;
    if (face != nullptr && ReachesFace(*face)) InsertLitFace(index);
    return 0;
  }
  if (operation == ModelChange::kRemoved) {
    // This case comes before the test for negative indices, so that it is recognised whatever its
    // value.
    if (index == ModelChange::kAllIndices) {
      CollectFaces(data);
      return 1;
    }
    if (index < 0) return 0;
    // When face 5 is removed, the list 2, 5, 9 first loses its 5 and then has the 9 lowered to 8.
    // If the light did not reach the face, just the renumbering remains.
    const int32_t at = litFaces.BinarySearch(index, 0, litFaces.count - 1);
    if (at >= 0) litFaces.RemoveAt(at);
    litFaces.DecrementAbove(index);
  }
  return 0;
}

float Light::IntensityAt(const Vec& point, const Vec& normal) {
  return IntensityAt(point, normal, LightModelDataOf(model));
}

float Light::IntensityAt(const Vec& point, const Vec& normal, const LightModelData& data) const {
  if ((flags & kOn) == 0) return 0.0f;
  const bool pointLight = (flags & kPoint) != 0;

  // Cone: the angle between the axis and the way to the point. Without an axis, or at the
  // apex, there is no angle and the cone rejects nothing.
  if (coneAngle < kNoCone) {
    // Cosines are compared instead of angles, and a cosine falls as its angle grows. coneAngle is
    // measured from the axis to one side: at 60 degrees the limit is 0.5, so a point at 45 degrees
    // (0.71) passes and one at 90 degrees (0) is dark. Dividing by both lengths allows a direction
    // that is not a unit vector.
    const Vec d = Minus(point, position);
    const float lengths = d.Length() * direction.Length();
    if (lengths > 0.0f) {
      const float cosine = Dot(direction, d) / lengths;
      if (cosine < std::cos(coneAngle * kDegreesToRadians)) return 0.0f;
    }
  }

  // Shadow: anything solid between the point and the light, not counting what touches the
  // point itself.
  if ((flags & kCastsShadows) != 0 && (data.modelFlags & LightModelData::kModelShadows) != 0) {
    // A point light's segment ends at the light. A directional light has no such place, so the end
    // lies 1024 times the direction vector back from the point; with direction (1, 1, 1) that is
    // about 1774 units.
    Vec end = position;
    if (!pointLight) {
      end = Vec(point.x - kDirectionalShadowLength * direction.x,
                point.y - kDirectionalShadowLength * direction.y,
                point.z - kDirectionalShadowLength * direction.z);
    }
    Vec hit;
    bool blocked = false;
    // The tree answers when there is one; otherwise the faces are searched, and a negative face
    // index means that nothing was hit.
    if (data.bspTree != nullptr) {
      blocked = BSPTree::FindSolidHit(data.bspTree, point, end, hit);
    } else if (data.faces != nullptr) {
      Vec hitNormal;
      blocked = data.faces->IntersectSegment(point, end, hit, hitNormal, -1) >= 0;
    }
    // The limit is squared, so hits up to about 0.1 units from the point are ignored. Without it
    // the lit surface could shadow itself.
    if (blocked && hit.DistanceSquared(point) > kShadowHitMinDistanceSquared) return 0.0f;
  }

  Vec toLight = pointLight ? Minus(position, point) : Vec(-direction.x, -direction.y, -direction.z);
  const float dist = toLight.Length();
  // A zero length has to leave before the division below.
  if (!(dist > 0.0f)) return 0.0f;
  toLight.Scale(1.0f / dist);
  const float c = Dot(toLight, normal);
  if (!(c > 0.0f)) return 0.0f;

  // The fall-off is linear and applies to point lights alone. With intensity 1, range 32 and
  // attenuation 0.25, a distance of 34 gives 1 - 2 * 0.25 = 0.5; from 36 on the result is held at
  // 0 instead of turning negative.
  float v = intensity;
  if (pointLight && attenuation > 0.0f && dist > range) {
    v = intensity - (dist - range) * attenuation;
    if (v < 0.0f) v = 0.0f;
  }
  return c * v;
}

float Light::GreyLevel() const {
  const Vec c = ColourBytes();
  return (kGreyRed * c.x + kGreyGreen * c.y + kGreyBlue * c.z) / 255.0f;
}

Vec Light::ColourBytes() const {
  // White is -1 as a signed value, so the shifts work on an unsigned copy. 0xFF804020 gives (128,
  // 64, 32).
  const uint32_t c = static_cast<uint32_t>(colour);
  return Vec(static_cast<float>((c >> 16) & 0xFFu), static_cast<float>((c >> 8) & 0xFFu),
             static_cast<float>(c & 0xFFu));
}

// ---- LightList ---------------------------------------------------------------------------------

LightList::LightList(Model3D* ownerModel) : ownerModel(ownerModel) {}

int LightList::ReadItem(TypeIO& stream) {
  // ownerModel is handed over before the record is read, because Light::Read looks up the leaf in
  // that model's tree. The flags of 0 are replaced by those in the record.
  return ReadAndAppend(new (std::nothrow) Light(0, ownerModel), stream);
}

Light* LightList::LightAt(int32_t index) {
  // The class record must match exactly, so an object of a derived class that reports its own
  // record also gives null.
  Type* item = At(index);
  if (item == nullptr || item->GetType() != Light::ClassRecord()) return nullptr;
  return static_cast<Light*>(item);
}

namespace {

// Walks the lights of a list; items that are not lights are passed over.
template <class Visit>
void ForEachLight(const LightList& list, Visit&& visit) {
  TypeRef walk;
  for (Type* item = walk.First(list); item != nullptr; item = walk.Next()) {
    if (item->GetType() == Light::ClassRecord()) visit(*static_cast<Light*>(item));
  }
}

}  // namespace

float LightList::IntensityAt(const Vec& point, const Vec& normal) {
  float sum = 0.0f;
  ForEachLight(*this, [&](Light& light) {
    sum += light.IntensityAt(point, normal) * light.GreyLevel();
  });
  return sum;
}

float LightList::IntensityAt(const Vec& point, const Vec& normal, const LightModelData& data) {
  float sum = 0.0f;
  ForEachLight(*this, [&](Light& light) {
    // The given data replaces each light's own model here, so lights without a model can still be
    // shadowed by the caller's faces or tree.
    sum += light.IntensityAt(point, normal, data) * light.GreyLevel();
  });
  return sum;
}

Vec LightList::ColorAt(const Vec& point, const Vec& normal) {
  Vec sum;
  ForEachLight(*this, [&](Light& light) {
    sum.Add(light.ColourBytes().Scale(light.IntensityAt(point, normal)));
  });
  return sum;
}

Vec LightList::ColorAt(const Vec& point, const Vec& normal, const LightModelData& data) {
  Vec sum;
  ForEachLight(*this, [&](Light& light) {
    sum.Add(light.ColourBytes().Scale(light.IntensityAt(point, normal, data)));
  });
  return sum;
}

namespace {

// One light's dynamic contribution d / dist, or 0.
float DynamicTerm(const Light& light, const Vec& point, const Vec& normal) {
  // The vector is not normalised first, so d carries the distance as a factor until the last
  // division removes it. A light 40 straight above the point, with intensity 1, range 32 and
  // attenuation 0.1, gives 40 * (1 - 0.8) / 40 = 0.2. A light at the point itself has d = 0 and
  // leaves before that division. Flags, cone and shadows play no part.
  const Vec toLight = Minus(light.position, point);
  float d = Dot(toLight, normal) * light.intensity;
  if (!(d > 0.0f)) return 0.0f;
  const float dist = toLight.Length();
  if (dist > light.range) d *= 1.0f - (dist - light.range) * light.attenuation;
  if (!(d > 0.0f)) return 0.0f;
  return d / dist;
}

}  // namespace

float LightList::DynamicIntensityAt(LightList* lights, const Vec& point, const Vec& normal) {
  if (lights == nullptr) return 0.0f;
  float sum = 0.0f;
  ForEachLight(*lights, [&](Light& light) { sum += DynamicTerm(light, point, normal); });
  return sum > 1.0f ? 1.0f : sum;
}

void LightList::DynamicColorAt(LightList* lights, const Vec& point, const Vec& normal, Vec& out) {
  if (lights == nullptr) return;
  ForEachLight(*lights, [&](Light& light) {
    const float t = DynamicTerm(light, point, normal);
    if (t > 0.0f) out.Add(light.ColourBytes().Scale(t));
  });
}

// ---- LightFaceSelector -------------------------------------------------------------------------

LightFaceSelector::LightFaceSelector(Light* light, int32_t mode, const LightModelData& data)
    : light(light), mode(mode), data(&data) {
  // centre points at the light's own position, so the light must outlive the selector, as must
  // data. Without fall-off the radius is FLT_MAX and the sphere sets no practical limit.
  centre = &light->position;
  radius = light->CutOffDistance();
}

void LightFaceSelector::Visit(const IntArray& faceIndices) {
  if (light == nullptr || data == nullptr || data->faces == nullptr) return;
  for (int32_t k = 0; k < faceIndices.count; ++k) {
    const int32_t index = faceIndices.data[k];
    const Fac* face = data->faces->ItemAt(index);
    if (face == nullptr) continue;
    // Marking asks for less than collecting: the light may lie behind the face. An index beyond
    // the mark array is skipped, and the OR leaves the other bits of the mark byte as they were.
    if (mode == kMark) {
      ByteArray* marks = data->faceMarks;
      if (marks == nullptr || index >= marks->count) continue;
      if (face->ContainsPoint(light->position, radius)) marks->data[index] |= kFaceMarkLit;
    } else if (light->ReachesFace(*face)) {
      light->InsertLitFace(index);
    }
  }
}
