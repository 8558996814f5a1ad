// LightMap and LightMapList: the light-map record, sizing over a face, lighting with shadows and
// edge fill, bilinear sampling, and the texture image of the Direct3D build.
#include "scene/light_map.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/image.h"
#include "scene/bsp_tree.h"
#include "scene/fac.h"
#include "scene/file_version.h"
#include "scene/light.h"
#include "scene/material.h"

CRF_REGISTER_TYPE(LightMap, "LightMap", DefaultFactory<LightMap>, Type::ClassRecord());
CRF_REGISTER_TYPE(LightMapList, "LightMapList", DefaultFactory<LightMapList>,
                  List::ClassRecord());

namespace {

Vec Minus(const Vec& a, const Vec& b) { return Vec(a.x - b.x, a.y - b.y, a.z - b.z); }
Vec Plus(const Vec& a, const Vec& b) { return Vec(a.x + b.x, a.y + b.y, a.z + b.z); }
Vec Times(const Vec& a, float s) { return Vec(a.x * s, a.y * s, a.z * s); }
float Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void ReadVec(TypeIO& stream, Vec& v) { stream.ReadFloat(v.x).ReadFloat(v.y).ReadFloat(v.z); }
void WriteVec(TypeIO& stream, const Vec& v) {
  stream.WriteFloat(v.x).WriteFloat(v.y).WriteFloat(v.z);
}

// Truncation towards zero into an int32; NaN gives 0 and values beyond the range the nearest end.
int32_t TruncToInt(float x) {
  // Converting a float outside the int32 range is undefined in C++, so these cases are settled
  // before the cast. The bounds are plus and minus 2^31, which a float holds exactly; INT32_MAX
  // itself it cannot hold.
  if (std::isnan(x)) return 0;
  if (x >= 2147483648.0f) return INT32_MAX;
  if (x <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// The integer nearest to x (halves away from zero), held well inside the int32 range so that
// the 8.8 arithmetic after it cannot overflow; NaN gives 0.
int32_t NearestInt(float x) {
  constexpr float kLimit = 1073741824.0f;  // 2^30
  if (std::isnan(x)) return 0;
  if (x >= kLimit) return static_cast<int32_t>(kLimit);
  if (x <= -kLimit) return -static_cast<int32_t>(kLimit);
  return static_cast<int32_t>(std::lround(x));
}

// A computed channel: truncated, then limited to the texel range.
int32_t LimitTexel(float value) {
  const int32_t v = TruncToInt(value);
  if (v < LightMap::kMinTexel) return LightMap::kMinTexel;
  if (v > LightMap::kMaxTexel) return LightMap::kMaxTexel;
  return v;
}

// There is no lower limit, because callers add a dynamic amount of zero or more to a stored
// channel.
int32_t Limit255(int32_t v) { return v > 255 ? 255 : v; }

// Putting the word together from bytes fixes the order as low byte first and needs no alignment:
// the bytes 1F F8 give 0xF81F. WriteWord is the exact inverse.
uint32_t ReadWord(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (uint32_t{p[1]} << 8); }
void WriteWord(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w & 0xFFu);
  p[1] = static_cast<uint8_t>((w >> 8) & 0xFFu);
}

// Grey level of an RGB565 texel: the channels' top bits weighted, truncated.
uint8_t GreyOf565(uint32_t t) {
  // The unpacked channels lack their low bits, so a full texel 0xFFFF counts as 248, 252, 248 and
  // gives 250.36, stored as 250, not 255.
  int32_t r = 0, g = 0, b = 0;
  LightMap::UnpackRGB565(t, r, g, b);
  return static_cast<uint8_t>(TruncToInt(Light::kGreyRed * static_cast<float>(r) +
                                         Light::kGreyGreen * static_cast<float>(g) +
                                         Light::kGreyBlue * static_cast<float>(b)));
}

// The material of a face from the library; null when the index lies outside it.
Material* FaceMaterial(const LightModelData& data, const Fac& face) {
  if (data.materials == nullptr || face.material < 0) return nullptr;
  return data.materials->ItemAt(face.material);
}

// Shadow handling: where the tree places a point. -1 solid, 1 empty, 0 when a point on a plane
// has solid on one side and empty on the other.
int SolidTest(const BSPTree* node, const Vec& p) {
  // A missing back child counts as solid and a missing front child as empty. For a point on a
  // plane both sides are walked and must agree. A 0 from deeper down is passed up, and since
  // Compute acts on -1 alone, such a boundary point is not moved.
  if (node->IsLeaf()) return node->IsSolid() ? -1 : 1;
  const int side = node->plane.Classify(p);
  if (side == Plane::kBehind) return node->back != nullptr ? SolidTest(node->back, p) : -1;
  if (side == Plane::kInFront) return node->front != nullptr ? SolidTest(node->front, p) : 1;
  const int b = node->back != nullptr ? SolidTest(node->back, p) : -1;
  const int f = node->front != nullptr ? SolidTest(node->front, p) : 1;
  return b == f ? b : 0;
}

// Moves a point onto the face across its most violated edge: the nearest point of that edge.
// A point inside every edge stays.
Vec MoveOntoFace(const Fac& face, const Vec& p) {
  const int32_t n = face.GetVertexCount();
  float worst = 0.0f;
  const Vec* worstA = nullptr;
  const Vec* worstB = nullptr;
  for (int32_t i = 0; i < n; ++i) {
    // The first edge runs from the last vertex to the first, which closes the outline.
    const Vec* a = face.VertexAt(i == 0 ? n - 1 : i - 1);
    const Vec* b = face.VertexAt(i);
    if (a == nullptr || b == nullptr) return p;
    // A repeated vertex gives an edge without direction; it bounds nothing.
    if (a->x == b->x && a->y == b->y && a->z == b->z) continue;
    // A third point one normal away from the edge makes this plane stand upright on the face. A
    // negative distance is taken as outside, and the most negative one picks the edge.
    const Plane edge(*a, *b, Plus(*a, face.normal));
    const float s = edge.SignedDistance(p);
    if (s < worst) {
      worst = s;
      worstA = a;
      worstB = b;
    }
  }
  if (worstA == nullptr) return p;
  const Vec ab = Minus(*worstB, *worstA);
  // The point is projected onto the edge. For an edge from (0, 0, 0) to (10, 0, 0) and a point (4,
  // -3, 0), t is 40 / 100 = 0.4 and the result (4, 0, 0). Holding t within 0..1 stops at the
  // corners. The divisor is not zero for distinct vertices, since repeated ones were skipped.
  float t = Dot(Minus(p, *worstA), ab) / Dot(ab, ab);
  if (!(t > 0.0f)) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  return Plus(*worstA, Times(ab, t));
}

// The static lights that light a face: those whose reach test accepts it when the model's tree
// carries visibility data, otherwise those whose lit-face list holds its index. Pointers go
// into a small array the caller frees.
struct LightSet {
  Light** lights = nullptr;
  int32_t count = 0;
  ~LightSet() { delete[] lights; }
};

bool ChooseLights(const LightModelData& data, const Fac& face, LightSet& set) {
  // Having no lights is a success with an empty set, so the map comes out unlit; false is kept for
  // a failed allocation.
  if (data.staticLights == nullptr) return true;
  const int32_t n = data.staticLights->Count();
  if (n == 0) return true;
  // The array has room for every item of the list, while count grows just for the lights chosen.
  set.lights = new (std::nothrow) Light*[static_cast<size_t>(n)];
  if (set.lights == nullptr) return false;
  constexpr int32_t kTreeWithVisibility =
      LightModelData::kModelHasTree | LightModelData::kModelVisibility;
  // Both bits must be set. Otherwise the lights' litFaces decide, which then have to be up to date
  // (Light::CollectFaces), and a face that is not in the model's list, with index -1, gets no
  // light.
  const bool byReach = (data.modelFlags & kTreeWithVisibility) == kTreeWithVisibility;
  const int32_t faceIndex = data.faces != nullptr ? data.faces->IndexOf(&face) : -1;
  for (int32_t i = 0; i < n; ++i) {
    Light* light = data.staticLights->LightAt(i);
    if (light == nullptr) continue;
    const bool lit = byReach ? light->ReachesFace(face)
                             : faceIndex >= 0 && light->litFaces.BinarySearch(
                                                     faceIndex, 0, light->litFaces.count - 1) >= 0;
    if (lit) set.lights[set.count++] = light;
  }
  return true;
}

}  // namespace

// ---- LightMap ----------------------------------------------------------------------------------

LightMap::LightMap()
    : format(kFormatGrey),
      width(0),
      height(0),
      uPhase(0.0f),
      vPhase(0.0f),
      flags(0),
      surface(nullptr),
      surfaceMip(0) {}

LightMap::~LightMap() {
  // The map owns its surface and the kept ones.
  delete surface;
  DeleteKeptSurfaces();
}

void LightMap::DeleteKeptSurfaces() {
  for (Image*& kept : keptSurfaces) {
    delete kept;
    // Clearing each pointer lets this run again later, as it does when the destructor follows a
    // kTextureDelete.
    kept = nullptr;
  }
}

int64_t LightMap::SurfaceBytes() const {
  int64_t bytes = surface != nullptr ? surface->imageBytes : 0;
  for (const Image* kept : keptSurfaces) {
    if (kept != nullptr) bytes += kept->imageBytes;
  }
  return bytes;
}

void LightMap::UnpackRGB565(uint32_t texel, int32_t& r, int32_t& g, int32_t& b) {
  // The channels are scaled to 0..255 with their low bits zero, so 0xFFFF gives 248, 252, 248.
  r = static_cast<int32_t>((texel >> 8) & 0xF8u);
  g = static_cast<int32_t>((texel >> 3) & 0xFCu);
  b = static_cast<int32_t>((texel & 0x1Fu) << 3);
}

uint32_t LightMap::PackRGB565(int32_t r, int32_t g, int32_t b) {
  // Channels must already lie in 0..255, as the masks drop higher bits and 256 would turn into 0.
  // Low bits are cut off, not rounded: 255, 128, 64 gives 0xFC08.
  return ((static_cast<uint32_t>(r) & 0xF8u) << 8) | ((static_cast<uint32_t>(g) & 0xFCu) << 3) |
         ((static_cast<uint32_t>(b) & 0xFFu) >> 3);
}

bool LightMap::HasTexels() const {
  if (width <= 0 || height <= 0) return false;
  if (format != kFormatGrey && format != kFormatRGB565) return false;
  // The product is taken in 64 bits, so large sizes cannot wrap around to a matching count. The
  // array must hold exactly the bytes that size and format call for, which is what lets the
  // readers index it without further tests.
  const int64_t bytes = int64_t{width} * height * BytesPerTexel();
  return texels.data != nullptr && texels.count == bytes;
}

uint32_t LightMap::TexelColour(int32_t u, int32_t v) const {
  // The caller has to check HasTexels and keep u and v on the map. Both formats come back as
  // 0xRRGGBB, so a grey 0x40 gives 0x404040 and SampleAt needs one path for both.
  const size_t at = static_cast<size_t>(v) * static_cast<size_t>(width) + static_cast<size_t>(u);
  if (format == kFormatRGB565) {
    int32_t r = 0, g = 0, b = 0;
    UnpackRGB565(ReadWord(texels.data + 2 * at), r, g, b);
    return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
           static_cast<uint32_t>(b);
  }
  const uint32_t t = texels.data[at];
  return (t << 16) | (t << 8) | t;
}

void LightMap::MakeEmpty() {
  // The format, origin and steps stay as they are; a width of 0 is enough for HasTexels to refuse
  // the map.
  texels.Clear();
  width = 0;
  height = 0;
}

// ---- Record ------------------------------------------------------------------------------------

int LightMap::Read(TypeIO& stream) {
  // kReadAsGrey is a request set before the read and survives it. The other flags are dropped,
  // even when the read fails later.
  const uint32_t grey = flags & kReadAsGrey;
  flags = grey;
  int32_t revision = 0;
  if (!ReadRevision(stream, revision)) return 0;

  // Everything is read into locals and taken over only when the record proves sound.
  ByteArray bytes;
  if (!bytes.Read(stream) || !stream.Good()) return 0;
  int32_t w = 0, h = 0;
  stream.ReadInt(w).ReadInt(h);
  int32_t ignored = 0;
  // Older records carry integers that are read just to keep the stream in step. A revision that
  // meets both conditions skips five of them.
  if (revision <= kRevisionFourExtras) {
    for (int k = 0; k < 4; ++k) stream.ReadInt(ignored);
  }
  if (revision <= kRevisionOneExtra) stream.ReadInt(ignored);
  Vec o, us, vs;
  ReadVec(stream, o);
  ReadVec(stream, us);
  ReadVec(stream, vs);
  float up = 0.0f, vp = 0.0f;
  // Older records have two integers in the place of the phases. They are skipped and both phases
  // become 0.
  if (revision >= kRevisionPhases) {
    stream.ReadFloat(up).ReadFloat(vp);
  } else {
    stream.ReadInt(ignored).ReadInt(ignored);
  }
  int32_t fmt = kFormatGrey;
  // This field depends on the version of the file, not on the revision of the record. Without it
  // the texels count as grey.
  if (FileVersionAtLeast(kFileVersionV7_30_97)) stream.ReadInt(fmt);
  if (!stream.Good()) return 0;

  if (fmt != kFormatGrey && fmt != kFormatRGB565) return 0;
  if (w < 0 || h < 0) return 0;
  // Width times height is taken in 64 bits and must match the byte count exactly: a 17 by 9 colour
  // map needs 306 bytes. Negative sizes are refused beforehand, as two of them would multiply to a
  // plausible count.
  const int64_t expected = int64_t{w} * h * (fmt == kFormatRGB565 ? 2 : 1);
  if (bytes.count != expected) return 0;

  if (grey != 0 && fmt == kFormatRGB565) {
    // Colour maps read as intensity: one grey byte per 16-bit texel.
    ByteArray converted;
    // Two bytes become one, so the count matches width times height again for the grey format set
    // below. An empty map needs no allocation and stays empty.
    const int32_t n = bytes.count / 2;
    if (n > 0) {
      if (!converted.SetCapacity(n)) return 0;
      for (int32_t i = 0; i < n; ++i) converted.data[i] = GreyOf565(ReadWord(bytes.data + 2 * i));
      converted.count = n;
    }
    bytes.TakeFrom(converted);
    fmt = kFormatGrey;
  }

  // Nothing can fail from here on, so the fields change together.
  texels.TakeFrom(bytes);
  width = w;
  height = h;
  origin = o;
  uStep = us;
  vStep = vs;
  uPhase = up;
  vPhase = vp;
  format = fmt;
  return 1;
}

int LightMap::Write(TypeIO& stream) {
  // The fields follow the newest layout that Read knows: no skipped integers, phases as floats and
  // the format at the end.
  if (!WriteRevision(stream, kRevision)) return 0;
  if (!texels.Write(stream) || !stream.Good()) return 0;
  stream.WriteInt(width).WriteInt(height);
  WriteVec(stream, origin);
  WriteVec(stream, uStep);
  WriteVec(stream, vStep);
  stream.WriteFloat(uPhase).WriteFloat(vPhase).WriteInt(format);
  return stream.Good() ? 1 : 0;
}

// ---- Sizing and lighting -----------------------------------------------------------------------

int LightMap::Setup(Model3D* model, Fac* face) { return Setup(LightModelDataOf(model), face); }

int LightMap::Setup(const LightModelData& data, Fac* face) {
  // Both flags are set before anything can return, so they stand even after a failure or for a
  // null face.
  flags |= kStale | kResized;
  if (face == nullptr) return 1;

  // Every failure below leaves an empty map rather than one sized for something else.
  const int32_t n = face->GetVertexCount();
  const float uLength = face->uAxis.Length();
  const float vLength = face->vAxis.Length();
  // IndicesValid has to pass before the loop below dereferences VertexAt. The lengths are divisors
  // later, and the negated comparisons also refuse NaN.
  if (n == 0 || !face->IndicesValid() || !(uLength > 0.0f) || !(vLength > 0.0f)) {
    MakeEmpty();
    return 0;
  }

  // The face's extent along both texture axes, from the texture origin in world units.
  float uMin = 0.0f, uMax = 0.0f, vMin = 0.0f, vMax = 0.0f;
  for (int32_t k = 0; k < n; ++k) {
    // Dividing by the axis length once turns the dot product into world units along that axis. The
    // first vertex seeds both ends; starting from 0 would stretch the extent of a face that lies
    // away from the texture origin.
    const Vec q = Minus(*face->VertexAt(k), face->origin);
    const float u = Dot(q, face->uAxis) / uLength;
    const float v = Dot(q, face->vAxis) / vLength;
    if (k == 0 || u < uMin) uMin = u;
    if (k == 0 || u > uMax) uMax = u;
    if (k == 0 || v < vMin) vMin = v;
    if (k == 0 || v > vMax) vMax = v;
  }

  // The texture's size and the texel size in texture pixels.
  Material* material = FaceMaterial(data, *face);
  Image* image = material != nullptr ? material->images.ItemAt(0) : nullptr;
  constexpr int32_t kMaxShift = 30;
  // Without a material, s becomes -1 and fails the same range test as a bad shift. The test must
  // come before the shift that makes T.
  const int32_t s = material != nullptr ? material->lightMapShift + kShiftBase : -1;
  if (image == nullptr || image->width <= 0 || image->height <= 0 || s < 0 || s > kMaxShift) {
    MakeEmpty();
    return 0;
  }
  const int64_t T = int64_t{1} << s;
  const float W = static_cast<float>(image->width);
  const float H = static_cast<float>(image->height);

  // Texels along each axis: texture pixels covered, rounded up to whole texels.
  auto texelsAlong = [&](float extent, float length, float pixels) -> int64_t {
    // An axis spans one image width or height, so extent / length * pixels is the number of
    // texture pixels covered. If that is 130 and s is 4, a texel is 16 pixels wide and (130 + 15)
    // >> 4 gives 9 texels. The range test goes before the cast and answers NaN or a huge value
    // with -1.
    const float covered = std::ceil((extent + kExtentMargin) / length * pixels);
    if (!(covered >= 0.0f) || !(covered < static_cast<float>(kMaxTexels << kMaxShift))) return -1;
    const int64_t count = (static_cast<int64_t>(covered) + T - 1) >> s;
    return count < 1 ? 1 : count;
  };
  const int64_t w = texelsAlong(uMax - uMin, uLength, W);
  const int64_t h = texelsAlong(vMax - vMin, vLength, H);
  // The limit includes the extra texel on each axis that is added further down.
  if (w < 0 || h < 0 || (w + 1) * (h + 1) > kMaxTexels) {
    MakeEmpty();
    return 0;
  }

  // uMin is in world units, so this second division makes it a multiple of the axis: 96 on an axis
  // of length 64 gives 1.5.
  const float uStart = uMin / uLength;
  const float vStart = vMin / vLength;
  origin = Plus(Plus(face->origin, Times(face->uAxis, uStart)), Times(face->vAxis, vStart));
  // One step covers T of the image's W pixels. With T = 16 and W = 128 that is an eighth of the
  // axis.
  uStep = Times(face->uAxis, static_cast<float>(T) / W);
  vStep = Times(face->vAxis, static_cast<float>(T) / H);
  // One more texel along each side for interpolation.
  width = static_cast<int32_t>(w) + 1;
  height = static_cast<int32_t>(h) + 1;
  // The phase is the start within one repeat of the texture, in 0..1. A start of 1.5 gives 0.5.
  // Since trunc rounds towards zero, -0.25 stays negative and needs the added 1 to become 0.75.
  uPhase = uStart - std::trunc(uStart);
  if (uPhase < 0.0f) uPhase += 1.0f;
  vPhase = vStart - std::trunc(vStart);
  if (vPhase < 0.0f) vPhase += 1.0f;

  // Compute reads the origin, steps and size, so it has to come last.
  return Compute(data, face);
}

int LightMap::Compute(Model3D* model, Fac* face) { return Compute(LightModelDataOf(model), face); }

int LightMap::Compute(const LightModelData& data, Fac* face) {
  if (face == nullptr) return 1;
  LightSet set;
  // Shadow handling of the texel points needs the tree for SolidTest. With the flag but no tree,
  // lights can still be blocked by faces, yet points are not moved and no edges are filled.
  const bool shadows =
      (data.modelFlags & LightModelData::kModelShadows) != 0 && data.bspTree != nullptr;
  const int32_t fmt =
      (data.modelFlags & LightModelData::kModelColour) != 0 ? kFormatRGB565 : kFormatGrey;
  const int32_t bytesPerTexel = fmt == kFormatRGB565 ? 2 : 1;

  const int64_t texelCount = width > 0 && height > 0 ? int64_t{width} * height : 0;
  // The size is tested first, which also keeps the byte count below within 32 bits.
  if (texelCount > kMaxTexels || !ChooseLights(data, *face, set)) {
    MakeEmpty();
    return 0;
  }
  format = fmt;
  const int32_t bytes = static_cast<int32_t>(texelCount * bytesPerTexel);
  texels.count = 0;
  // An array that is already large enough is used again, so lighting the same map repeatedly needs
  // no new memory.
  if (bytes > 0 && texels.capacity < bytes && !texels.SetCapacity(bytes)) {
    MakeEmpty();
    return 0;
  }
  // A map without area is a success, unlike the failures above.
  if (bytes == 0) {
    MakeEmpty();
    return 1;
  }
  texels.count = bytes;

  const Vec n = face->normal;
  int32_t outside = 0;
  Vec rowPoint = origin;
  uint8_t* out = texels.data;
  for (int32_t row = 0; row < height; ++row) {
    Vec p0 = rowPoint;
    for (int32_t col = 0; col < width; ++col) {
      Vec p = p0;
      // Points off the face are counted even when they are not moved, because the count decides
      // whether the edge fill runs.
      if (shadows && !face->ContainsPoint(p, kContainTolerance)) {
        ++outside;
        // A texel point inside a wall is lit where the face meets the wall instead.
        if (SolidTest(data.bspTree, p) == -1) p = MoveOntoFace(*face, p);
      }
      if (fmt == kFormatGrey) {
        // The sum works on a scale where 1 is full light. Two white lights of 0.8 make 1.6, hence
        // 408, which LimitTexel brings down to the top texel value.
        float sum = 0.0f;
        for (int32_t i = 0; i < set.count; ++i) {
          sum += set.lights[i]->IntensityAt(p, n, data) * set.lights[i]->GreyLevel();
        }
        *out++ = static_cast<uint8_t>(LimitTexel(255.0f * sum));
      } else {
        // The colour bytes already run to 255, so the sums need no further factor.
        Vec sum;
        for (int32_t i = 0; i < set.count; ++i) {
          sum.Add(set.lights[i]->ColourBytes().Scale(set.lights[i]->IntensityAt(p, n, data)));
        }
        WriteWord(out, PackRGB565(LimitTexel(sum.x), LimitTexel(sum.y), LimitTexel(sum.z)));
        out += 2;
      }
      // The step starts from p0, not p: a point moved onto the face must not drag the rest of the
      // row with it.
      p0 = Plus(p0, uStep);
    }
    rowPoint = Plus(rowPoint, vStep);
  }

  if (shadows && outside > 0) {
    // Edge fill: texels whose points lie off the face take the average of their lit
    // neighbours, read from a copy so that filled texels do not feed each other.
    uint8_t* copy = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)];
    // Without memory for the copy the fill is skipped. The map keeps its computed texels and the
    // result is still 1.
    if (copy != nullptr) {
      std::memcpy(copy, texels.data, static_cast<size_t>(bytes));
      auto at = [&](int32_t col, int32_t row) -> uint32_t {
        const size_t k = static_cast<size_t>(row) * static_cast<size_t>(width) +
                         static_cast<size_t>(col);
        return fmt == kFormatRGB565 ? ReadWord(copy + 2 * k) : copy[k];
      };
      rowPoint = origin;
      for (int32_t row = 0; row < height; ++row) {
        Vec p = rowPoint;
        for (int32_t col = 0; col < width; ++col, p = Plus(p, uStep)) {
          // This tests the grid point itself, with the tolerance of the first pass, so the same
          // texels qualify although some were lit from a moved point.
          if (face->ContainsPoint(p, kContainTolerance)) continue;
          int32_t count = 0, r = 0, g = 0, b = 0;
          for (int32_t dv = -1; dv <= 1; ++dv) {
            for (int32_t du = -1; du <= 1; ++du) {
              const int32_t c = col + du, rr = row + dv;
              if ((du == 0 && dv == 0) || c < 0 || rr < 0 || c >= width || rr >= height) continue;
              const uint32_t t = at(c, rr);
              // Dark neighbours are left out of the average as well as the sum. Lit neighbours of
              // 90, 120 and 150 give 120, where dividing by all eight would give 45 and leave a
              // dark rim.
              if (t == 0) continue;
              ++count;
              if (fmt == kFormatRGB565) {
                int32_t tr = 0, tg = 0, tb = 0;
                UnpackRGB565(t, tr, tg, tb);
                r += tr;
                g += tg;
                b += tb;
              } else {
                // Grey values are gathered in r, while g and b stay 0.
                r += static_cast<int32_t>(t);
              }
            }
          }
          // With no lit neighbour the texel keeps the value from the first pass.
          if (count == 0) continue;
          const size_t k = static_cast<size_t>(row) * static_cast<size_t>(width) +
                           static_cast<size_t>(col);
          if (fmt == kFormatRGB565) {
            // The channels are averaged one by one, since carries between the fields of a packed
            // word would mix the colours.
            WriteWord(texels.data + 2 * k, PackRGB565(r / count, g / count, b / count));
          } else {
            texels.data[k] = static_cast<uint8_t>(r / count);
          }
        }
        rowPoint = Plus(rowPoint, vStep);
      }
      delete[] copy;
    }
  }
  return 1;
}

// ---- Sampling ----------------------------------------------------------------------------------

uint32_t LightMap::SampleAt(const Vec& point) const {
  if (!HasTexels()) return 0;
  const Vec q = Minus(point, origin);
  const float one = static_cast<float>(kSampleOne);
  // Steps without length place every point on the first texel.
  const float uu = Dot(uStep, uStep);
  const float vv = Dot(vStep, vStep);
  // Dot(q, uStep) / uu counts steps from the origin, so a point 2.5 steps along gives 2.5 *
  // kSampleOne. This treats each axis on its own, which presumes that the steps are perpendicular.
  const int32_t u = uu > 0.0f ? NearestInt(Dot(q, uStep) * one / uu) : 0;
  const int32_t v = vv > 0.0f ? NearestInt(Dot(q, vStep) * one / vv) : 0;

  // Index and fraction along one axis; the neighbour stays on the map too, and off the map the
  // fraction is held to the edge texel.
  auto split = [](int32_t c, int32_t size, int32_t& i0, int32_t& i1, int32_t& f) {
    // On a map 4 texels wide, a point at 5.25 steps gets i0 = 3, a fraction cut from 2.25 to 1 and
    // i1 = 3, so it shows the edge texel. A point at -0.5 gets index 0 and fraction 0.
    i0 = c / kSampleOne;
    if (c < 0) i0 = 0;
    if (i0 > size - 1) i0 = size - 1;
    f = c - kSampleOne * i0;
    if (f < 0) f = 0;
    if (f > kSampleOne) f = kSampleOne;
    i1 = i0 + 1 < size ? i0 + 1 : size - 1;
  };
  int32_t iu = 0, iu1 = 0, fu = 0, iv = 0, iv1 = 0, fv = 0;
  split(u, width, iu, iu1, fu);
  split(v, height, iv, iv1, fv);

  const uint32_t c00 = TexelColour(iu, iv);
  const uint32_t c10 = TexelColour(iu1, iv);
  const uint32_t c01 = TexelColour(iu, iv1);
  const uint32_t c11 = TexelColour(iu1, iv1);
  uint32_t result = 0;
  // Each channel is blended along u and then along v. The weights add up to kSampleOne squared,
  // which the division removes, so a result stays within 0..255 and cannot spill into the next
  // channel. Halfway between 100 and 200 gives 150.
  for (int shift = 16; shift >= 0; shift -= 8) {
    const int64_t a = (c00 >> shift) & 0xFFu;
    const int64_t b = (c10 >> shift) & 0xFFu;
    const int64_t c = (c01 >> shift) & 0xFFu;
    const int64_t d = (c11 >> shift) & 0xFFu;
    const int64_t top = a * (kSampleOne - fu) + b * fu;
    const int64_t bottom = c * (kSampleOne - fu) + d * fu;
    const int64_t value = (top * (kSampleOne - fv) + bottom * fv) / (kSampleOne * kSampleOne);
    result |= static_cast<uint32_t>(value) << shift;
  }
  return result;
}

// ---- Texture image (Direct3D build) ------------------------------------------------------------

int LightMap::BuildTextureImage(int32_t mode, Model3D* model) {
  return BuildTextureImage(mode, LightModelDataOf(model).dynamicLights);
}

int LightMap::BuildTextureImage(int32_t mode, LightList* dynamicLights) {
  // Deleting comes before the size test, so an empty map can still give up its images.
  if (mode == kTextureDelete) {
    delete surface;
    surface = nullptr;
    DeleteKeptSurfaces();
    return 1;
  }
  int32_t w = width;
  int32_t h = height;
  if (w <= 0 || h <= 0) return 0;
  if (mode == kTexturePowerOfTwo) {
    Fac::LightMapTextureSize(width, height, &w, &h);
  } else if (mode == kTextureMultipleOf4) {
    // The width is rounded up, for example from 6 to 8, while the height is just raised to at
    // least 4.
    if (w % 4 != 0) w += 4 - w % 4;
    if (h < 4) h = 4;
  }
  const int32_t type = format == kFormatRGB565 ? IPF_565_RGB : IPF_8_I;
  if (surface != nullptr && surface->width == w && surface->height == h &&
      surface->pixelType == type && surface->pixels != nullptr) {
    // The right size already.
  } else if (surface != nullptr) {
    if (!surface->SetFormat(w, h, type, 1)) return 0;
  } else {
    Image* image = new (std::nothrow) Image(w, h, type, nullptr);
    if (image == nullptr) return 0;
    // The constructor cannot return a failure, so missing pixels are the sign of one. surface is
    // set once the image proves usable.
    if (image->pixels == nullptr) {
      delete image;
      return 0;
    }
    surface = image;
  }
  // The size now fits, so kResized goes before the fill, and it stays cleared even if the fill
  // returns 0.
  flags &= ~kResized;
  return FillTextureImage(dynamicLights);
}

int LightMap::FillTextureImage(Model3D* model) {
  return FillTextureImage(LightModelDataOf(model).dynamicLights);
}

int LightMap::FillTextureImage(LightList* dynamicLights) {
  // kAddDynamic holds for one fill: it is read here and cleared, even when the fill fails below. A
  // fill with dynamic light leaves kStale alone, as the surface then shows more than the stored
  // texels.
  const bool dynamic = (flags & kAddDynamic) != 0;
  if (!dynamic) flags &= ~kStale;
  flags &= ~kAddDynamic;
  if (surface == nullptr || surface->pixels == nullptr || !HasTexels()) return 0;
  const int32_t bpt = BytesPerTexel();
  // The image must hold this format's texels.
  if (surface->bitsPerPixel != 8 * bpt) return 0;

  // The map keeps no face, so the normal comes from the steps. The order of the product matters:
  // swapped, it would point to the other side, and lights in front would add nothing.
  Vec normal = vStep;
  normal.Cross(uStep);
  const float length = normal.Length();
  if (length > 0.0f) normal.Scale(1.0f / length);

  const int32_t rows = surface->height < height ? surface->height : height;
  const int32_t cols = surface->width < width ? surface->width : width;
  Vec rowPoint = origin;
  for (int32_t row = 0; row < rows; ++row) {
    uint8_t* dst = surface->PixelAddress(0, row);
    // Texel rows are packed without gaps, while an image row is found through PixelAddress because
    // its spacing belongs to the image.
    const uint8_t* src = texels.data + static_cast<size_t>(row) * width * bpt;
    Vec p = rowPoint;
    for (int32_t col = 0; col < cols; ++col, p = Plus(p, uStep)) {
      if (bpt == 1) {
        // Dynamic light is added to the copy in the image and not to the texels, so a later fill
        // can start from the static light again. 200 plus 100 is held at 255.
        int32_t value = src[col];
        if (dynamic) {
          value = Limit255(
              value + TruncToInt(255.0f * LightList::DynamicIntensityAt(dynamicLights, p, normal)));
        }
        dst[col] = static_cast<uint8_t>(value);
      } else {
        uint32_t t = ReadWord(src + 2 * col);
        if (dynamic) {
          Vec add;
          LightList::DynamicColorAt(dynamicLights, p, normal, add);
          int32_t r = 0, g = 0, b = 0;
          UnpackRGB565(t, r, g, b);
          t = PackRGB565(Limit255(r + TruncToInt(add.x)), Limit255(g + TruncToInt(add.y)),
                         Limit255(b + TruncToInt(add.z)));
        }
        WriteWord(dst + 2 * col, t);
      }
    }
    // One more pixel repeats the last texel for filtering at the edge.
    if (surface->width > cols && cols > 0) {
      // This follows the loop because it copies a pixel just written. A map 5 wide in an image 8
      // wide fills columns 0 to 4 and repeats 4 in column 5; columns 6 and 7 are not written.
      std::memcpy(dst + static_cast<size_t>(cols) * bpt, dst + static_cast<size_t>(cols - 1) * bpt,
                  static_cast<size_t>(bpt));
    }
    rowPoint = Plus(rowPoint, vStep);
  }
  // And one more row repeats the last row.
  if (surface->height > rows && rows > 0) {
    // The repeated pixel at the end of the row is copied too, which fills the corner.
    const int32_t copyPixels = surface->width > cols ? cols + 1 : cols;
    std::memcpy(surface->PixelAddress(0, rows), surface->PixelAddress(0, rows - 1),
                static_cast<size_t>(copyPixels) * bpt);
  }
  return 1;
}

// ---- LightMapList ------------------------------------------------------------------------------

LightMapList::LightMapList() : option(0) {}

int LightMapList::ReadItem(TypeIO& stream) {
  LightMap* map = new (std::nothrow) LightMap();
  // The flag must be set before the record is read, since LightMap::Read decides on the grey
  // conversion from it.
  if (map != nullptr && option != 0) map->flags |= LightMap::kReadAsGrey;
  return ReadAndAppend(map, stream);
}

LightMap* LightMapList::MapAt(int32_t index) {
  Type* item = At(index);
  // The item's class is checked before the cast, so an item of another class gives null.
  if (item == nullptr || item->GetType() != LightMap::ClassRecord()) return nullptr;
  return static_cast<LightMap*>(item);
}
