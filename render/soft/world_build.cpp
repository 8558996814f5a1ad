// World surfaces: entering the visible faces of a light-mapped model as surfaces and edges.
#include <cmath>

#include "render/point.h"
#include "render/soft/render_swiftmesh.h"
#include "render/soft/world_surfaces.h"
#include "scene/light_map.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/plane.h"

namespace {

// Clipping appends at most one point per index it writes, and writes at most one list of
// kClipListEntries per plane pass: room after the vertices that no polygon can exceed.
constexpr int32_t kClipPointRoom = kClipMaxPlanes * kClipListEntries;
// Changed materials a frame remembers as changed after acknowledging them.
constexpr int kChangedMaterialSlots = 64;
// The scale of planar-mapped texture coordinates (one texture repeat).
constexpr float kPlanarTexScale = 256.0f;
// Bit of a face's own mark byte: its light map is to be rebuilt with the dynamic lights.
constexpr uint8_t kFaceMarkRebuild = 0x1;
// Largest mip density kept in an integer before its halvings are counted.
constexpr float kMipDensityLimit = 1073741824.0f;

// Materials acknowledged this frame: their faces count as changed after the flag is gone.
struct ChangedMaterials {
  Material* slots[kChangedMaterialSlots];
  int count = 0;
  bool Contains(const Material* m) const {
    for (int i = 0; i < count; ++i) {
      if (slots[i] == m) return true;
    }
    return false;
  }
  void Add(Material* m) {
    if (count < kChangedMaterialSlots) slots[count++] = m;
  }
};

void ReleaseLitSurface(RenderSwiftmesh* renderer, LightMap* map) {
  const int64_t bytes = map->SurfaceBytes();
  map->BuildSurface(nullptr, 0, nullptr, &renderer->litSurfacePool);
  renderer->surfaceCacheUsed -= bytes;
  if (renderer->surfaceCacheUsed < 0) renderer->surfaceCacheUsed = 0;
}

}  // namespace

int32_t SelectLitMipLevel(const Material* material, float mipScale, float maxInvDepth) {
  Image* first = const_cast<Material*>(material)->images.ItemAt(0);
  if (first == nullptr) return 0;
  const float density = kMipDensity *
      std::fmax(static_cast<float>(first->height) / material->textureSizeV,
                static_cast<float>(first->width) / material->textureSizeU);
  float l = mipScale / maxInvDepth * density;
  // A vertex at no depth or a zero texture size gives no finite density: the finest level
  // is as good as any, the spans clamp the level anyway.
  if (!(l >= 1.0f)) return 0;
  if (l > kMipDensityLimit) l = kMipDensityLimit;
  int32_t density16 = static_cast<int32_t>(l);
  int32_t halvings = 0;
  while (density16 > 1) {
    density16 >>= 1;
    ++halvings;
  }
  return halvings > kMipBias ? halvings - kMipBias : 0;
}

namespace {

// Faces ahead of the one being looked at whose light map record is fetched early while the
// cache is over budget: each out-of-view face costs a read of a light map elsewhere in memory.
constexpr int32_t kReleasePrefetchAhead = 64;
// Ints per face in view remembered by the record walk: the face and its record's position.
constexpr int32_t kFaceEntryInts = 2;
// A surface as entering starts it. Copied from here rather than built in place: the copy is a
// few vector moves, where the compiler fills a built one with a slow string store.
constexpr Surface kBlankSurface{};

// What every face entered in one call shares.
struct FaceEntry {
  RenderSwiftmesh* renderer;
  PointArray& points;
  int32_t pointCount;
  const ByteArray& faceMarks;
  const IntArray* order;
  Surface* surfacesEnd;

  // Enters the face in view whose record (material, count, indices, coordinates; count within
  // the stream) is given, drawn with material (changed: its light map becomes stale).
  void Enter(int32_t face, const int32_t* record, Material* material, bool materialChanged,
             LightMap* lightMap) const;
};

void FaceEntry::Enter(int32_t face, const int32_t* record, Material* material,
                      bool materialChanged, LightMap* lightMap) const {
  const int32_t n = record[1];
  const int32_t* indices = record + 2;
  const int32_t* packed = indices + n;
  if (material == nullptr || n < 3 || n > kClipMaxFaceVertices) return;
  bool indicesGood = true;
  for (int32_t k = 0; k < n; ++k) {
    if (indices[k] < 0 || indices[k] >= pointCount) indicesGood = false;
  }
  if (!indicesGood) return;

  EdgeScanTables& tables = edgeScanTables;
  const bool planar = (material->flags & Material::kPlanarMapped) != 0;
  if (order == nullptr && renderer->cullingOff == 0) {
    Plane plane;
    plane.SetFromPoints(points.data[indices[0]], points.data[indices[2]],
                        points.data[indices[1]]);
    if (plane.distance > 0.0f && !(material->flags & Material::kTwoSided)) return;
  }

  const int32_t clipped =
      renderer->camera.ClipFace(points.data, indices, n, packed, planar ? 0 : kClipAttrTexture,
                                pointCount, tables.clipBuffer);
  if (clipped == 0) return;
  const int32_t* list = indices;
  int32_t count = clipped;
  int32_t clippedCount = 0;
  if (clipped & (kClipInFirstList | kClipInSecondList)) {
    count = clipped & kClipCountMask;
    clippedCount = count;
    list = (clipped & kClipInSecondList) ? tables.clipBuffer + kClipListEntries
                                         : tables.clipBuffer;
  }
  if (count < 3) return;

  if (renderer->lineMode) {
    for (int32_t k = 0; k < count; ++k) {
      points.data[list[k]].colour = static_cast<uint32_t>(material->colour);
    }
    renderer->DrawLine(&points.data[list[count - 1]], &points.data[list[0]]);
    for (int32_t k = 0; k + 1 < count; ++k) {
      renderer->DrawLine(&points.data[list[k]], &points.data[list[k + 1]]);
    }
    ++renderer->performance.polygonCount;
    return;
  }

  // The surface array is sized once; a fuller frame drops its further faces.
  if (renderer->surfaceCursor == nullptr || renderer->surfaceCursor >= surfacesEnd) return;
  if (planar) {
    material->ProjectTexCoords(renderer->camera, points.data, count, list, kPlanarTexScale);
  }
  Surface* surface = renderer->surfaceCursor;
  *surface = kBlankSurface;
  ++renderer->performance.polygonCount;
  // A polygon flat on the pixel grid bounds no row: it needs no surface.
  if (!AddPolygonEdges(count, list, points.data, surface)) return;
  surface->lightMap = lightMap;
  surface->mipLevel =
      lightMap != nullptr
          ? SelectLitMipLevel(material, renderer->mipScale, surface->gradients[0])
          : 0;
  if (materialChanged && lightMap != nullptr) lightMap->flags |= LightMap::kStale;
  surface->lineStamp = 0;
  surface->flags = lightMap != nullptr ? Surface::kLit : Surface::kPlainTexture;
  if (order != nullptr) {
    surface->key = face < order->count ? order->data[face] : Surface::kUnsortedKey;
    if (face < faceMarks.count && (faceMarks.data[face] & kFaceMarkRebuild)) {
      surface->flags |= Surface::kRebuildLightMap;
    }
  } else {
    surface->flags |= Surface::kUnsorted;
    surface->key = Surface::kUnsortedKey;
  }
  surface->material = material;
  SetupSurfacePlane(surface, points.data, list, clippedCount, planar ? 1 : 0);
  ++renderer->surfaceCursor;
}

// The material of a run of records, acknowledged on first sight: a changed material counts as
// changed for the rest of the frame.
struct MaterialRun {
  PointerArray<Material>& materials;
  ChangedMaterials changed;
  Material* material = nullptr;
  int32_t index = 0;
  bool isChanged = false;
  bool have = false;

  explicit MaterialRun(PointerArray<Material>& materials) : materials(materials) {}
  void Take(int32_t recordMaterial) {
    if (have && recordMaterial == index) return;
    have = true;
    index = recordMaterial;
    material = materials.At(recordMaterial);
    isChanged = false;
    if (material != nullptr) {
      if (material->flags & Material::kChanged) {
        material->AcknowledgeChange();
        changed.Add(material);
      }
      isChanged = changed.Contains(material);
    }
  }
};

bool InView(const ByteArray& marks, int32_t face) {
  return face < marks.count && (marks.data[face] & RenderSwiftmesh::kMarkFace) != 0;
}

}  // namespace

// Input: the face stream of per-face records (material, count, indices, one packed coordinate
// per vertex), the projected points, the BSP marks and order, the face marks and light maps.
// Output: a surface with edges for every visible face from renderer->surfaceCursor on (or, in
// line mode, its outline drawn); the polygon counter counts them.
void BuildWorldSurfaces(RenderSwiftmesh* renderer, PointArray& points, const IntArray& faceStream,
                        int32_t faceCount, int32_t pointCount, const ByteArray& marks,
                        const ByteArray& faceMarks, const IntArray* order,
                        const PointerArray<LightMap>& lightMaps) {
  if (renderer == nullptr || renderer->model == nullptr) return;
  if (pointCount < 0 || pointCount > points.count) return;
  if (points.capacity - pointCount < kClipPointRoom &&
      !points.SetCapacity(pointCount + kClipPointRoom)) {
    return;
  }
  const FaceEntry entry{renderer,  points, pointCount, faceMarks,
                        order,     renderer->surfaces.data + renderer->surfaces.count};
  MaterialRun run(renderer->model->GetMaterialCache());
  const int32_t* stream = faceStream.data;
  const int32_t streamLength = faceStream.count;

  // The faces in view are a tenth of the world or less. One walk over the records finds where
  // each lies (a record's position is known only from the one before), acknowledges each
  // material and notes the faces in view; those alone are entered afterwards, in face order.
  IntArray& inView = renderer->worldFacesInView;
  const bool noted = faceCount <= INT32_MAX / kFaceEntryInts &&
                     (inView.capacity >= kFaceEntryInts * faceCount ||
                      inView.SetCapacity(kFaceEntryInts * faceCount) != 0);
  int32_t at = 0;
  int32_t walked = 0;  // records the walk reached: a broken stream ends the world there
  int32_t* note = noted ? inView.data : nullptr;
  const uint8_t* const markData = marks.data;
  const int32_t markCount = marks.count;
  for (int32_t face = 0; face < faceCount; ++face) {
    // The record must lie within the stream.
    if (streamLength - at < 2) break;
    const int32_t n = stream[at + 1];
    if (n < 0 || n > (streamLength - at - 2) / 2) break;
    run.Take(stream[at]);
    const bool inView =
        face < markCount && (markData[face] & RenderSwiftmesh::kMarkFace) != 0;
    if (note != nullptr) {
      // Written for every face and kept for those in view: which faces are in view follows no
      // pattern a branch could foresee. The array has room for every face.
      note[0] = face;
      note[1] = at;
      note += inView ? kFaceEntryInts : 0;
    } else if (inView) {
      entry.Enter(face, stream + at, run.material, run.isChanged, lightMaps.At(face));
    }
    at += 2 + 2 * n;
    walked = face + 1;
  }

  if (note != nullptr) {
    for (const int32_t* face = inView.data; face < note; face += kFaceEntryInts) {
      const int32_t* record = stream + face[1];
      run.Take(record[0]);
      entry.Enter(face[0], record, run.material, run.isChanged, lightMaps.At(face[0]));
    }
  }

  // Out of view: the place to give back lit surfaces while the cache is over budget, in face
  // order. Entering faces neither builds nor gives back lit surfaces, so this comes after them
  // (their points are still in the cache then) rather than between them.
  if (renderer->surfaceCacheUsed > renderer->surfaceCacheBudget) {
    for (int32_t face = 0; face < walked; ++face) {
      if (face + kReleasePrefetchAhead < walked) {
        const LightMap* ahead = lightMaps.At(face + kReleasePrefetchAhead);
        if (ahead != nullptr) __builtin_prefetch(&ahead->surface);
      }
      if (InView(marks, face)) continue;
      LightMap* lightMap = lightMaps.At(face);
      if (lightMap == nullptr || lightMap->surface == nullptr) continue;
      ReleaseLitSurface(renderer, lightMap);
      if (renderer->surfaceCacheUsed <= renderer->surfaceCacheBudget) break;
    }
  }
}
