// Object3D static lighting: lit colours of mesh objects and lit values of height-field cells.
#include <cstdint>

#include "core/image.h"
#include "scene/fac.h"
#include "scene/model3d.h"
#include "scene/object3d.h"

namespace {

constexpr float kChannelScale = 255.0f;
constexpr int32_t kChannelMax = 255;
// A height byte of 255 reaches the end of the matrix's height axis.
constexpr float kHeightSteps = 255.0f;
// Terrain cell bytes, from the lowest: height, material, then the lit value.
constexpr int32_t kHeightByte = 0;
constexpr int32_t kLitByte = 2;

// A light sum as one colour byte: truncated toward zero and limited to 0..255 (a negative sum
// or a NaN gives 0).
int32_t Channel(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= static_cast<float>(kChannelMax)) return kChannelMax;
  return static_cast<int32_t>(value);
}

int32_t PackColour(const Vec& sum) {
  return Channel(sum.x) << 16 | Channel(sum.y) << 8 | Channel(sum.z);
}

// RGB565: red's top 5 bits, green's top 6, blue's top 5.
uint16_t PackRGB565(const Vec& sum) {
  const uint32_t r = static_cast<uint32_t>(Channel(sum.x));
  const uint32_t g = static_cast<uint32_t>(Channel(sum.y));
  const uint32_t b = static_cast<uint32_t>(Channel(sum.z));
  return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

Vec Times(const Vec& v, float s) { return Vec(v.x * s, v.y * s, v.z * s); }
Vec Plus(const Vec& a, const Vec& b) { return Vec(a.x + b.x, a.y + b.y, a.z + b.z); }
Vec Minus(const Vec& a, const Vec& b) { return Vec(a.x - b.x, a.y - b.y, a.z - b.z); }
Vec CrossOf(const Vec& a, const Vec& b) {
  Vec c = a;
  c.Cross(b);
  return c;
}

void Normalise(Vec& v) {
  const float length = v.Length();
  if (length > 0.0f) v.Scale(1.0f / length);
}

bool IsUnitScale(const Vec& v) { return v.x == 1.0f && v.y == 1.0f && v.z == 1.0f; }

// The first image of the model's material at index when it holds terrain cells: a 32-bit
// image whose rows hold the whole width. Anything else has nothing to light.
Image* LitTerrainImage(Model3D* model, int32_t index) {
  if (model == nullptr || index < 0 || index >= model->GetMaterialCount()) return nullptr;
  Material* material = model->GetMaterial(index);
  if (material == nullptr) return nullptr;
  Image* image = material->images.ItemAt(0);
  if (image == nullptr || image->pixelType != Object3D::kTerrainPixelType ||
      image->firstRow == nullptr || image->width <= 0 || image->height <= 0) {
    return nullptr;
  }
  if (int64_t{image->stride} < int64_t{image->width} * Object3D::kTerrainPixelBytes) return nullptr;
  return image;
}

}  // namespace

int Object3D::ComputeLighting(const Matrix& placement) {
  if (!IsActive()) return 1;
  flags &= ~kLightingStale;

  if ((flags & kHeightField) != 0 && materialIndex >= 0) {
    Image* image = LitTerrainImage(model, materialIndex);
    if (image == nullptr) return 1;
    const int32_t w = image->width;
    const int32_t h = image->height;
    Vec x2, x0, x1, origin;
    placement.GetAxes(x2, x0, x1, origin);
    const Vec column = Times(x1, 1.0f / static_cast<float>(w));
    const Vec row = Times(x0, 1.0f / static_cast<float>(h));
    const Vec up = Times(x2, 1.0f / kHeightSteps);
    const bool colour = (model->flags & Model3D::kColourLighting) != 0;
    const size_t stride = static_cast<size_t>(image->stride);
    auto cell = [&](int32_t i, int32_t j) -> uint8_t* {
      return image->firstRow + static_cast<size_t>(i) * stride +
             static_cast<size_t>(j) * kTerrainPixelBytes;
    };
    for (int32_t i = 0; i < h; ++i) {
      for (int32_t j = 0; j < w; ++j) {
        uint8_t* pixel = cell(i, j);
        const int32_t height = pixel[kHeightByte];
        const float dl = j > 0 ? static_cast<float>(cell(i, j - 1)[kHeightByte] - height) : 0.0f;
        const float dr =
            j + 1 < w ? static_cast<float>(cell(i, j + 1)[kHeightByte] - height) : 0.0f;
        const float dn =
            i + 1 < h ? static_cast<float>(cell(i + 1, j)[kHeightByte] - height) : 0.0f;
        const float dp = i > 0 ? static_cast<float>(cell(i - 1, j)[kHeightByte] - height) : 0.0f;
        // The four edges to the neighbours and the mean of their successive cross products.
        const Vec a = Minus(Times(up, dl), column);
        const Vec b = Plus(Times(up, dn), row);
        const Vec d = Plus(Times(up, dr), column);
        const Vec e = Minus(Times(up, dp), row);
        Vec normal = Plus(Plus(CrossOf(a, b), CrossOf(b, d)), Plus(CrossOf(d, e), CrossOf(e, a)));
        normal.Scale(0.25f);
        Normalise(normal);
        const Vec point = Plus(origin, Plus(Times(row, static_cast<float>(i)),
                                            Times(column, static_cast<float>(j))));
        if (colour) {
          Vec sum;
          model->LightColourAt(point, normal, sum, Model3D::kSumStaticLights);
          const uint16_t word = PackRGB565(sum);
          pixel[kLitByte] = static_cast<uint8_t>(word & 0xFFu);
          pixel[kLitByte + 1] = static_cast<uint8_t>(word >> 8);
        } else {
          float intensity = 0.0f;
          model->LightIntensityAt(point, normal, intensity, Model3D::kSumStaticLights);
          pixel[kLitByte] = static_cast<uint8_t>(Channel(intensity * kChannelScale));
        }
      }
    }
    return 1;
  }

  Model3D* sub = model != nullptr ? model->GetSubModel(subModelIndex) : nullptr;
  if (sub == nullptr) return 0;
  // The sub-model is lit by the lights of the model whose library holds it; one without a
  // parent is lit by the model this object is placed in.
  Model3D* lights = sub->GetParent() != nullptr ? sub->GetParent() : model;
  const bool perCorner = sub->normalMode == Model3D::kNormalsPerCorner;
  const int64_t wanted =
      perCorner ? int64_t{3} * sub->faces.Count() : int64_t{sub->vertices.Count()};
  if (wanted > INT32_MAX) return 0;
  const int32_t n = static_cast<int32_t>(wanted);
  if (!vertexColours.SetCapacity(n)) return 0;
  vertexColours.count = n;

  if ((flags & kFullBright) != 0) {
    for (int32_t k = 0; k < n; ++k) vertexColours.data[k] = kWhite;
    return 1;
  }

  const int32_t vertexCount = sub->vertices.Count();
  const bool haveNormals = sub->vertexNormals.Count() == vertexCount;
  auto light = [&](const Vec& vertex, const Vec& vertexNormal, bool renormalise) {
    Vec point, normal;
    placement.TransformPoint(vertex, point);
    placement.TransformVector(vertexNormal, normal);
    if (renormalise) Normalise(normal);
    Vec sum;
    if (lights != nullptr) lights->LightColourAt(point, normal, sum, Model3D::kSumStaticLights);
    return PackColour(sum);
  };

  if (!perCorner) {
    // Normals per vertex (also for a mode that names neither kind: the colours are per vertex).
    if (!haveNormals && !sub->ComputeVertexNormals(nullptr)) return 0;
    const bool renormalise = !IsUnitScale(scale);
    for (int32_t i = 0; i < n; ++i) {
      vertexColours.data[i] = light(sub->vertices.data[i], sub->vertexNormals.data[i], renormalise);
    }
    return 1;
  }

  // Per corner: the vertex normal of the corner's vertex, or the face's own normal when the
  // sub-model holds no vertex normals (flat faces). A corner naming no vertex is black, and
  // corners beyond three per face on average find no entry.
  int32_t next = 0;
  for (TypeRef* item = sub->faces.Head(); item != nullptr && next < n; item = item->next) {
    const Fac* face = static_cast<const Fac*>(item->item);
    for (int32_t k = 0; k < face->vertexIndices.count && next < n; ++k) {
      const int32_t v = face->vertexIndices.data[k];
      if (v < 0 || v >= vertexCount) {
        vertexColours.data[next++] = 0;
        continue;
      }
      const Vec& normal = haveNormals ? sub->vertexNormals.data[v] : face->normal;
      vertexColours.data[next++] = light(sub->vertices.data[v], normal, false);
    }
  }
  while (next < n) vertexColours.data[next++] = 0;
  return 1;
}
