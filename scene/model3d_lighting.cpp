// Model3D static lighting: vertex normals, the static shading of vertex-shaded meshes, and the
// light sums at a point over the model's static and dynamic lights.
#include <cmath>

#include "core/status_msg.h"
#include "scene/model3d.h"

namespace {

constexpr float kChannelScale = 255.0f;
constexpr int32_t kChannelMax = 255;
constexpr uint32_t kOpaque = 0xFF000000u;

const char* const kNormalsText = "Calculating vertex normals";
const char* const kShadingText = "Calculating Shading Values..";

// A light sum as one colour byte: truncated toward zero and limited to 0..255 (a sum below 0,
// from a light of negative intensity, or a NaN gives 0).
uint32_t Channel(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= static_cast<float>(kChannelMax)) return kChannelMax;
  return static_cast<uint32_t>(static_cast<int32_t>(value));
}

// Whether the caller asked to stop; otherwise one step of progress.
bool StopRequested(StatusMsg* status) {
  if (status == nullptr) return false;
  if (status->flag != 0) return true;
  status->AddProgress(1);
  return false;
}

}  // namespace

int Model3D::VertexNormal(int32_t index, Vec& out) {
  Vec sum;
  int found = 0;
  for (TypeRef* node = faces.Head(); node != nullptr; node = node->next) {
    Fac* face = static_cast<Fac*>(node->item);
    if (face->vertexIndices.Find(&index, 0) < 0) continue;
    sum.Add(face->normal);
    ++found;
  }
  if (found == 0) {
    out = Vec(0.0f, 0.0f, 1.0f);
    return 0;
  }
  // Faces whose normals cancel leave a zero normal rather than a division by zero.
  const float length = sum.Length();
  if (length > 0.0f) sum.Scale(1.0f / length);
  out = sum;
  return found;
}

int Model3D::ComputeVertexNormals(StatusMsg* status) {
  const int32_t n = vertices.Count();
  if (status != nullptr) status->SetTextAndRange(kNormalsText, 1, n);
  if (!vertexNormals.SetCapacity(n)) return 0;
  vertexNormals.count = n;
  for (int32_t i = 0; i < n; ++i) {
    VertexNormal(i, vertexNormals.data[i]);
    if (status != nullptr) status->AddProgress(1);
  }
  return 1;
}

void Model3D::ComputeShading(StatusMsg* status) {
  shadingKind |= kShadingVertex;
  const int32_t n = vertices.Count();
  if (vertexShading.SetCapacity(n)) vertexShading.count = n;

  if (vertexNormals.Count() != n) {
    if (status != nullptr) status->SetTextAndRange(kNormalsText, 1, n);
    if (vertexNormals.SetCapacity(n)) {
      vertexNormals.count = n;
      for (int32_t i = 0; i < n; ++i) {
        VertexNormal(i, vertexNormals.data[i]);
        if (status != nullptr) status->AddProgress(1);
      }
    }
  }

  if (status != nullptr) status->SetTextAndRange(kShadingText, 1, n);
  // Only vertices that have both a normal and a shading entry are shaded (the arrays may have
  // failed to grow).
  int32_t shaded = n;
  if (vertexShading.Count() < shaded) shaded = vertexShading.Count();
  if (vertexNormals.Count() < shaded) shaded = vertexNormals.Count();
  const bool colour = (flags & kColourLighting) != 0;
  for (int32_t i = 0; i < shaded; ++i) {
    const Vec& point = vertices.data[i];
    const Vec& normal = vertexNormals.data[i];
    uint32_t word;
    if (colour) {
      const Vec sum = staticLights.ColorAt(point, normal);
      word = kOpaque | Channel(sum.x) << 16 | Channel(sum.y) << 8 | Channel(sum.z);
    } else {
      const uint32_t v = Channel(staticLights.IntensityAt(point, normal) * kChannelScale);
      word = kOpaque | v << 16 | v << 8 | v;
    }
    vertexShading.data[i] = static_cast<int32_t>(word);
    if (StopRequested(status)) break;
  }
}

void Model3D::LightIntensityAt(const Vec& point, const Vec& normal, float& out, int32_t which) {
  out = 0.0f;
  if ((which & kSumStaticLights) != 0) out += staticLights.IntensityAt(point, normal);
  if ((which & kSumDynamicLights) != 0) out += dynamicLights.IntensityAt(point, normal);
}

void Model3D::LightColourAt(const Vec& point, const Vec& normal, Vec& out, int32_t which) {
  out = Vec();
  if ((which & kSumStaticLights) != 0) out.Add(staticLights.ColorAt(point, normal));
  if ((which & kSumDynamicLights) != 0) out.Add(dynamicLights.ColorAt(point, normal));
}
