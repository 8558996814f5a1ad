// Material and MaterialList: records, library index fix-ups, translucency tables, planar mapping.
#include "scene/material.h"

#include <cstring>
#include <new>

#include "core/arrays.h"
#include "core/palette.h"
#include "render/point.h"
#include "render/view_transform.h"
#include "scene/file_version.h"

// Keeps a material's settings, reads and writes them as a versioned record, and derives two things
// from them: a table of blended palette indices and a view-space frame for planar texture
// coordinates. Links to other materials are library indices, so OnListChanged shifts them when the
// library grows or shrinks. The frame is cached with the camera it was built for, and
// ProjectTexCoords rebuilds it after new reference points or a camera change. The translucency
// table is not tracked that way: it reflects the opacity and palettes seen by the last successful
// BuildTranslucencyTable call.
CRF_REGISTER_TYPE(Material, "Material", DefaultFactory<Material>, Type::ClassRecord());
CRF_REGISTER_TYPE(MaterialList, "MaterialList", DefaultFactory<MaterialList>,
                  List::ClassRecord());

Material::Material()
    : flags(0),
      userFloat(0.0f),
      opacity(1.0f),
      alphaReference(0.0f),
      translucencyTable(nullptr),
      textureSizeU(kDefaultTextureSize),
      textureSizeV(kDefaultTextureSize),
      linkedMaterialA(kNoLink),
      linkedMaterialB(kNoLink),
      linkValue(kDefaultLinkValue),
      lightMapShift(0),
      listener(nullptr),
      colour(kDefaultColour),
      texFrame{} {}

// The table belongs to the material; the listener is only pointed at and is not freed here.
Material::~Material() { delete translucencyTable; }

int Material::Read(TypeIO& stream) {
  int32_t r = 0;
  if (!ReadRevision(stream, r)) return 0;

  if (r >= kRevisionTextureSize) {
    stream.ReadFloat(textureSizeU).ReadFloat(textureSizeV);
  }
  // Fields that older records lack are reset here and in the else branches below, so that reading
  // over a material already in use does not leave its former values behind.
  lightMapShift = 0;
  if (r >= kRevisionLightMapShift) stream.ReadInt(lightMapShift);
  stream.ReadInt(flags).ReadFloat(opacity).ReadFloat(userFloat);
  if (!stream.Good()) return 0;
  if (!name.Read(stream)) return 0;
  stream.ReadInt(colour);
  if (!stream.Good()) return 0;
  if (!images.Read(stream)) return 0;

  if (r >= kRevisionLinks) {
    stream.ReadInt(linkedMaterialA).ReadInt(linkedMaterialB).ReadInt(linkValue);
  } else {
    linkedMaterialA = kNoLink;
    linkedMaterialB = kNoLink;
    linkValue = kDefaultLinkValue;
  }
  if (r >= kRevisionAlphaReference) {
    stream.ReadFloat(alphaReference);
  } else {
    alphaReference = 0.0f;
  }
  if (!stream.Good()) return 0;
  if (r >= kRevisionParameters) {
    if (!parameterLines.Read(stream)) return 0;
    if (!text.Read(stream)) return 0;
  } else {
    parameterLines.Clear();
    text.Assign("");
  }

  // Translucent surfaces of older files were drawn without writing depth.
  if (r < kRevisionAlphaReference && (flags & kTranslucent) != 0) flags |= kNoDepthWrite;
  // This has to follow images.Read, since the size comes from the first image. With no images the
  // texture size stays as it was, which for a new material is the constructor's default.
  if (r < kRevisionTextureSize && images.Count() > 0) {
    const Image* first = images.ItemAt(0);
    textureSizeU = static_cast<float>(first->width) * kTextureSizePerPixel;
    textureSizeV = static_cast<float>(first->height) * kTextureSizePerPixel;
  }
  return stream.Good() ? 1 : 0;
}

// Writes the newest layout, so the order must equal the one Read follows when all its revision
// tests pass.
int Material::Write(TypeIO& stream) {
  if (!WriteRevision(stream, kRevision)) return 0;
  stream.WriteFloat(textureSizeU).WriteFloat(textureSizeV);
  stream.WriteInt(lightMapShift);
  stream.WriteInt(flags).WriteFloat(opacity).WriteFloat(userFloat);
  if (!stream.Good()) return 0;
  if (!name.Write(stream)) return 0;
  stream.WriteInt(colour);
  if (!stream.Good()) return 0;
  if (!images.Write(stream)) return 0;
  stream.WriteInt(linkedMaterialA).WriteInt(linkedMaterialB).WriteInt(linkValue);
  stream.WriteFloat(alphaReference);
  if (!stream.Good()) return 0;
  if (!parameterLines.Write(stream)) return 0;
  if (!text.Write(stream)) return 0;
  return stream.Good() ? 1 : 0;
}

int Material::SetTranslucent(int on) {
  if (on) {
    flags |= kTranslucent;
  } else {
    flags &= ~kTranslucent;
  }
  return 1;
}

// The flag is cleared before the listener is called, so a change the listener marks during the
// call is not lost.
void Material::AcknowledgeChange() {
  flags &= ~kChanged;
  if (listener != nullptr) listener->MaterialChanged(this);
}

void Material::OnListChanged(int32_t index, int32_t kind, int32_t operation,
                             MaterialList* library) {
  if (kind != ModelChange::kMaterials || index < 0) return;
  if (operation == ModelChange::kAdded) {
    // The added material's own links already name the library as it is now.
    if (library != nullptr && library->At(index) == this) return;
    // With a material added at 3, a link to 5 becomes 6 and a link to 2 stays. kNoLink has to be
    // negative, or an unlinked material would be shifted too.
    if (linkedMaterialA >= index) ++linkedMaterialA;
    if (linkedMaterialB >= index) ++linkedMaterialB;
  } else if (operation == ModelChange::kRemoved) {
    // With 3 removed, a link to 3 is dropped, a link to 5 becomes 4 and a link to 2 stays.
    if (linkedMaterialA == index) {
      linkedMaterialA = kNoLink;
    } else if (linkedMaterialA > index) {
      --linkedMaterialA;
    }
    if (linkedMaterialB == index) {
      linkedMaterialB = kNoLink;
    } else if (linkedMaterialB > index) {
      --linkedMaterialB;
    }
  }
}

bool Material::Uses(int32_t index, int32_t kind) const {
  return kind == ModelChange::kMaterials && (linkedMaterialA == index || linkedMaterialB == index);
}

// Fills one row per colour of the first image's palette and one column per colour of
// defaultPalette; each entry is the defaultPalette index nearest to the blend of the two. Returns
// 0 without a paletted first image, either palette or memory.
int Material::BuildTranslucencyTable() {
  Image* first = images.ItemAt(0);
  if (first == nullptr || first->pixelType != IPF_8_I) return 0;
  const Palette* source = first->palette;
  const Palette* destination = defaultPalette;
  if (source == nullptr || destination == nullptr) return 0;

  ByteArray* table = translucencyTable;
  // Remembers who owns the table on failure: one made here is still local and must be freed, while
  // an existing one is still referenced by translucencyTable.
  const bool made = table == nullptr;
  if (made) {
    table = new (std::nothrow) ByteArray();
    if (table == nullptr) return 0;
  }
  if (!table->SetCapacity(kTranslucencyTableSize)) {
    if (made) delete table;
    return 0;
  }
  // The entries are written through data, which does not move count.
  table->count = kTranslucencyTableSize;

  // The opacity comes from the file: keep the level in 0..255 (a NaN counts as clear), since
  // a float outside the int range has no conversion.
  const float level = opacity * kOpacityToLevel;
  int32_t d = 0;
  if (level >= 255.0f) {
    d = 255;
  } else if (level > 0.0f) {
    d = static_cast<int32_t>(level);
  }
  const int32_t e = 255 - d;
  for (int32_t s = 0; s < kPaletteColours; ++s) {
    const uint8_t* sc = source->colours + 3 * s;
    uint8_t* row = table->data + s * kPaletteColours;
    for (int32_t t = 0; t < kPaletteColours; ++t) {
      const uint8_t* tc = destination->colours + 3 * t;
      // The weights d and e add up to 255, so a component is at most 255 * 255 / 256 = 254 and
      // fits a byte. At d = 127, a source value of 200 over 100 gives (25400 + 12800) / 256 = 149.
      const uint32_t b = static_cast<uint32_t>((d * sc[0] + e * tc[0]) / 256);
      const uint32_t g = static_cast<uint32_t>((d * sc[1] + e * tc[1]) / 256);
      const uint32_t r = static_cast<uint32_t>((d * sc[2] + e * tc[2]) / 256);
      row[t] = static_cast<uint8_t>(destination->NearestIndex((r << 16) | (g << 8) | b));
    }
  }
  translucencyTable = table;
  return 1;
}

void Material::SetReferencePoints(const Vec& p0, const Vec& p1, const Vec& p2) {
  refPoint0 = p0;
  refPoint1 = p1;
  refPoint2 = p2;
  // TexFrameMatches compares the camera alone, so without this an unmoved camera would go on using
  // the old points' frame.
  flags &= ~kTexFrameComputed;
}

namespace {

float Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec Minus(const Vec& a, const Vec& b) { return Vec(a.x - b.x, a.y - b.y, a.z - b.z); }

Vec TimesEach(const Vec& a, const Vec& b) { return Vec(a.x * b.x, a.y * b.y, a.z * b.z); }

}  // namespace

// Any camera value that ComputeTexFrame uses must be stored there and compared here. The match is
// exact, so the smallest difference rebuilds the frame.
bool Material::TexFrameMatches(const ViewTransform& camera) const {
  return std::memcmp(texFrame.cameraMatrix, camera.m, sizeof texFrame.cameraMatrix) == 0 &&
         texFrame.cameraInverseScale.x == camera.inverseScale.x &&
         texFrame.cameraInverseScale.y == camera.inverseScale.y &&
         texFrame.cameraInverseScale.z == camera.inverseScale.z &&
         texFrame.cameraNear == camera.near && texFrame.cameraFar == camera.far;
}

// Point 0 becomes the origin, and the axes run from it to points 1 and 2. Axes and normal keep
// their natural lengths. The plane is the set of x with Dot(normal, x) equal to distance.
void Material::ComputeTexFrame(const ViewTransform& camera) {
  Vec p0, p1, p2;
  camera.TransformPoint(refPoint0, p0);
  camera.TransformPoint(refPoint1, p1);
  camera.TransformPoint(refPoint2, p2);
  p0 = TimesEach(p0, camera.inverseScale);
  p1 = TimesEach(p1, camera.inverseScale);
  p2 = TimesEach(p2, camera.inverseScale);
  texFrame.origin = p0;
  texFrame.axisU = Minus(p1, p0);
  texFrame.axisV = Minus(p2, p0);
  texFrame.normal = texFrame.axisU;
  texFrame.normal.Cross(texFrame.axisV);
  texFrame.distance = Dot(texFrame.normal, p0);
  texFrame.depthFactor = camera.inverseScale.y * camera.near / camera.far;
  std::memcpy(texFrame.cameraMatrix, camera.m, sizeof texFrame.cameraMatrix);
  texFrame.cameraInverseScale = camera.inverseScale;
  texFrame.cameraNear = camera.near;
  texFrame.cameraFar = camera.far;
}

void Material::ProjectTexCoords(const ViewTransform& camera, Point* points, int32_t count,
                                const int32_t* indices, float scale) {
  // The frame lives in view space, so a camera that moved needs a new one.
  if ((flags & kTexFrameComputed) == 0 || !TexFrameMatches(camera)) {
    flags |= kTexFrameComputed;
    ComputeTexFrame(camera);
  }
  // A call without points or indices still brings the frame up to date.
  if (points == nullptr || indices == nullptr) return;
  const TexFrame& f = texFrame;
  for (int32_t i = 0; i < count; ++i) {
    Point& p = points[indices[i]];
    Vec q = TimesEach(p, camera.inverseScale);
    // Where the ray from the eye through q meets the material's plane.
    const float nq = Dot(f.normal, q);
    // Scaling q by distance / nq puts it on the plane: with distance 12 and nq 4, q is tripled.
    // The normal's length is in both values and cancels out. nq is taken beforehand because q
    // changes line by line.
    q.x = q.x * f.distance / nq;
    q.y = q.y * f.distance / nq;
    q.z = q.z * f.distance / nq;
    // Needs y as measured from the eye, so it must come before the origin is subtracted.
    p.lightU = f.depthFactor / q.y;
    q = Minus(q, f.origin);
    // The axis is not normalised: with an axisU of length 2 and scale 1, reference point 1 gets u
    // = 4.
    p.u = scale * Dot(q, f.axisU);
    p.v = scale * Dot(q, f.axisV);
  }
}

// Searches from the front, so the first of several materials with the same name is found; -1 means
// none. Items are cast without a type check, so the list must hold nothing but materials.
int32_t MaterialList::IndexOfName(const char* text) {
  TypeRef walk;
  int32_t index = 0;
  for (Type* item = walk.First(*this); item != nullptr; item = walk.Next(), ++index) {
    if (static_cast<Material*>(item)->name.Equals(text)) return index;
  }
  return -1;
}
