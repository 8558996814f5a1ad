// Model3D face stream: building a model's stream (per-face records or runs of triangles by
// material), compressing a model and its sub-models, planar per-vertex coordinates, discarding.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "core/status_msg.h"
#include "scene/model3d.h"

namespace {

const char* const kCompressText = "Compressing models...";

// Packing scales of the three coordinate forms.
constexpr int32_t kTextureScale = Fac::kPackOffsetScale;
constexpr int32_t kLightMapScale = Fac::kPackClampScale;

// Planar coordinates span 0 .. 65535 over the vertices' box (65535.99 as a float).
constexpr float kPlanarRange = 65535.99f;
constexpr int32_t kPlanarMax = 65535;

// Ints of a run-layout triangle: three vertex indices, then three corner coordinates.
constexpr int32_t kTriangleCorners = 3;

// Makes room for extra more ints, at least doubling the storage when it must grow, so that a
// stream built record by record is copied a logarithmic number of times.
bool Reserve(IntArray& array, int64_t extra) {
  const int64_t needed = int64_t{array.count} + extra;
  if (needed > INT32_MAX) return false;
  if (needed <= array.capacity) return true;
  int64_t grown = int64_t{array.capacity} * 2;
  if (grown < needed) grown = needed;
  if (grown > INT32_MAX - array.Granule()) grown = needed;
  if (array.SetCapacity(static_cast<int32_t>(grown))) return true;
  return array.SetCapacity(static_cast<int32_t>(needed)) != 0;
}

bool AppendInts(IntArray& array, const int32_t* values, int32_t n) {
  if (!Reserve(array, n)) return false;
  if (n > 0) std::memcpy(array.data + array.count, values, static_cast<size_t>(n) * sizeof(int32_t));
  array.count += n;
  return true;
}

bool AppendInt(IntArray& array, int32_t value) { return AppendInts(array, &value, 1); }

// A planar coordinate: truncated and held within 0 .. 65535 (NaN gives 0).
uint32_t PlanarCoord(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= static_cast<float>(kPlanarMax)) return kPlanarMax;
  return static_cast<uint32_t>(static_cast<int32_t>(value));
}

// Whether the progress report was cancelled; otherwise one step of progress.
bool Cancelled(StatusMsg* progress) {
  if (progress == nullptr) return false;
  if (progress->flag != 0) return true;
  progress->AddProgress(1);
  return false;
}

}  // namespace

int Model3D::CompressModels(int32_t buildFlags, StatusMsg* progress) {
  if (progress != nullptr) {
    progress->SetTextAndValue("", 1);
    progress->SetTextAndRange(kCompressText, 1, GetSubModelCount() + 1);
  }
  flags |= kStreamsBuilt;
  if (!BuildStream(buildFlags)) return 0;
  if (Cancelled(progress)) return 0;
  if (!IsTopLevel()) return 1;
  if (subModels == nullptr) return 1;
  TypeRef walk;
  for (Type* item = walk.First(*subModels); item != nullptr; item = walk.Next()) {
    if (item == this || !IsKindOf(item->GetType(), Model3D::ClassRecord())) continue;
    Model3D* subModel = static_cast<Model3D*>(item);
    // Light-mapped sub-models keep per-face records; every other kind is drawn from runs.
    const int32_t subFlags = subModel->shadingKind == kShadingLightMapped
                                 ? buildFlags & ~kBuildRuns
                                 : (buildFlags & ~kBuildPassThrough) | kBuildRuns;
    if (!subModel->CompressModels(subFlags, nullptr)) return 0;
    if (Cancelled(progress)) return 0;
  }
  return 1;
}

int Model3D::BuildStream(int32_t buildFlags) {
  // 1. Coordinates first: only vertex-shaded meshes keep per-vertex coordinates.
  if (shadingKind != kShadingVertex) {
    texCoordMode = kDefaultTexCoordMode;
    vertexTexCoords.Clear();
  } else if (vertexTexCoords.Count() != 0 && texCoordMode != 0) {
    if ((texCoordMode & kTexCoordCorners) != 0) vertexTexCoords.Clear();
  } else if ((texCoordMode & kTexCoordPlanar) != 0) {
    ComputePlanarTexCoords();
  }

  // 2. A stream that still matches the faces is kept.
  const int32_t faceCount = faces.Count();
  if (faceStream.Count() != 0 && streamOffsets.Count() == faceCount) return 1;

  // 3.
  streamCoordPairs =
      ((buildFlags & kBuildOneCoord) != 0 || shadingKind != kShadingLightMapped) ? 1 : 2;

  // 4.
  faceStream.Clear();
  const int64_t reserve = int64_t{faceCount} * kStreamReservePerFace;
  if (reserve > INT32_MAX || !faceStream.SetCapacity(static_cast<int32_t>(reserve))) return 0;
  if (!streamOffsets.SetCapacity(faceCount)) {
    faceStream.Clear();
    return 0;
  }
  streamOffsets.count = 0;
  streamExtra = vertices.Count();

  auto fail = [this]() {
    faceStream.Clear();
    streamOffsets.Clear();
    return 0;
  };

  int32_t scratch[kStreamScratchInts];

  if ((buildFlags & kBuildRuns) == 0) {
    // 5. One record per face: material, count, indices, then one or two coordinates per
    // vertex as streamCoordPairs says (the one-coordinate form is light-map coordinates where
    // the face has a light map, else texture coordinates; the pairs are texture coordinate
    // then light-map coordinate over the power-of-two texture, zero without a light map).
    const int32_t pairs = streamCoordPairs;
    for (TypeRef* node = faces.Head(); node != nullptr; node = node->next) {
      const Fac* face = static_cast<const Fac*>(node->item);
      const int32_t m = face->vertexIndices.count;
      // The record after the count is assembled in the scratch area; a face too large for it
      // is refused rather than written past its end.
      if (int64_t{m} * (pairs + 1) > kStreamScratchInts) return fail();
      if (m > 0) std::memcpy(scratch, face->vertexIndices.data, static_cast<size_t>(m) * sizeof(int32_t));
      int32_t* coords = scratch + m;
      if (pairs == 1) {
        if (face->lightMap != nullptr) {
          face->PackTexCoords(Fac::kPackLightMapExtent, kLightMapScale, kLightMapScale, coords);
        } else {
          face->PackTexCoords(Fac::kPackTexture, kTextureScale, kTextureScale, coords);
        }
      } else {
        // Packed side by side first (m each, within the scratch since 3m fits), then paired.
        int32_t texture[kStreamScratchInts / 3];
        int32_t lightMap[kStreamScratchInts / 3];
        face->PackTexCoords(Fac::kPackTexture, kTextureScale, kTextureScale, texture);
        face->PackTexCoords(Fac::kPackLightMapTexture, kLightMapScale, kLightMapScale, lightMap);
        for (int32_t k = 0; k < m; ++k) {
          coords[2 * k] = texture[k];
          coords[2 * k + 1] = lightMap[k];
        }
      }
      if (!AppendInt(faceStream, face->material)) return fail();
      if (!AppendInt(streamOffsets, faceStream.count)) return fail();
      if (!AppendInt(faceStream, m)) return fail();
      if (!AppendInts(faceStream, scratch, m * (pairs + 1))) return fail();
    }
    return 1;
  }

  // 6. Runs of triangles by material, in the order materials first occur; within a run the
  // triangles keep list order.
  const bool corners = (texCoordMode & kTexCoordCorners) != 0;
  const int32_t triangleInts = corners ? 2 * kTriangleCorners : kTriangleCorners;
  std::unique_ptr<Fac*[]> pending(new (std::nothrow) Fac*[static_cast<size_t>(faceCount) + 1]);
  if (pending == nullptr) return fail();
  Fac** list = pending.get();
  int32_t remaining = 0;
  for (TypeRef* node = faces.Head(); node != nullptr && remaining < faceCount; node = node->next) {
    list[remaining++] = static_cast<Fac*>(node->item);
  }
  bool carried = false;
  while (remaining > 0) {
    const int32_t material = list[0]->material;
    if (!AppendInt(faceStream, material) || !AppendInt(faceStream, 0)) return fail();
    const int32_t countPosition = faceStream.count - 1;
    int32_t n = 0;
    int32_t kept = 0;
    for (int32_t k = 0; k < remaining; ++k) {
      Fac* face = list[k];
      if (face->material != material) {
        list[kept++] = face;
        continue;
      }
      const int32_t m = face->vertexIndices.count;
      // A triangle needs three corners, and the corner coordinates are packed for every
      // vertex of the face in the scratch area.
      if (m < kTriangleCorners || (corners && m > kStreamScratchInts)) return fail();
      int32_t triangle[2 * kTriangleCorners];
      std::memcpy(triangle, face->vertexIndices.data, kTriangleCorners * sizeof(int32_t));
      if (corners) {
        face->PackTexCoords(Fac::kPackTexture, kTextureScale, kTextureScale, scratch);
        std::memcpy(triangle + kTriangleCorners, scratch, kTriangleCorners * sizeof(int32_t));
        carried = true;
      }
      if (!AppendInt(streamOffsets, faceStream.count)) return fail();
      if (!AppendInts(faceStream, triangle, triangleInts)) return fail();
      ++n;
    }
    faceStream.data[countPosition] = n;
    remaining = kept;
  }
  if ((texCoordMode & kTexCoordRunCorners) != 0 || carried) {
    texCoordMode |= kTexCoordRunCorners;
  } else {
    texCoordMode &= ~kTexCoordRunCorners;
  }
  return 1;
}

int Model3D::ComputePlanarTexCoords() {
  Vec lo, hi;
  if (!vertices.GetBounds(lo, hi)) lo = hi = Vec();
  if (vertexTexCoords.Count() != 0) return 1;
  texCoordMode = kTexCoordPlanar;
  streamCoordPairs = 1;
  // Without extent along an axis every vertex gets coordinate 0 on it.
  const float width = hi.x - lo.x;
  const float depth = hi.z - lo.z;
  const float su = width > 0.0f ? kPlanarRange / width : 0.0f;
  const float sv = depth > 0.0f ? kPlanarRange / depth : 0.0f;
  const int32_t n = vertices.Count();
  if (!vertexTexCoords.SetCapacity(n)) return 0;
  vertexTexCoords.count = n;
  for (int32_t i = 0; i < n; ++i) {
    const Vec& v = vertices.data[i];
    const uint32_t u = PlanarCoord((v.x - lo.x) * su);
    const uint32_t w = PlanarCoord((hi.z - v.z) * sv);
    vertexTexCoords.data[i] = static_cast<int32_t>(u << 16 | w);
  }
  return 1;
}

void Model3D::DiscardStreams(int32_t scope) {
  flags &= ~kStreamsBuilt;
  faceStream.Clear();
  streamOffsets.Clear();
  streamExtra = 0;
  if (scope < 1 || scope > 3 || subModels == nullptr) return;
  TypeRef walk;
  for (Type* item = walk.First(*subModels); item != nullptr; item = walk.Next()) {
    if (item == this || !IsKindOf(item->GetType(), Model3D::ClassRecord())) continue;
    Model3D* subModel = static_cast<Model3D*>(item);
    const bool selected = scope == 1 ||
                          (scope == 2 && subModel->shadingKind == kShadingLightMapped) ||
                          (scope == 3 && subModel->shadingKind == kShadingVertex);
    if (selected) subModel->DiscardStreams(0);
  }
}
