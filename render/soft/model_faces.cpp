// Model faces: materials and blend modes, single triangles and a model's face stream as triangles.
#include <cstdint>

#include "core/image.h"
#include "render/point.h"
#include "render/soft/render_swiftmesh.h"
#include "render/soft/span_functions.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/plane.h"

namespace {

// Attribute flags handed to the clippers: colour and texture coordinates.
constexpr int32_t kClipInterpolation = kClipAttrColour | kClipAttrTexture;  // 0x60000
// Run-layout face stream: material index and triangle count head every run.
constexpr int32_t kRunHeader = 2;
constexpr int32_t kTriangleIndices = 3;
constexpr int32_t kTriangleWithCorners = 6;
constexpr uint32_t kPackedVMask = 0xFFFF;
constexpr int kPackedUShift = 16;

// The material's translucency table, or null unless it is built and whole.
const uint8_t* TranslucencyTableOf(const Material* material) {
  const ByteArray* table = material->translucencyTable;
  if (table == nullptr || table->data == nullptr ||
      table->Count() < Material::kTranslucencyTableSize)
    return nullptr;
  return table->data;
}

Image* FirstImageOf(Material* material) {
  return material->images.Count() > 0 ? material->images.ItemAt(0) : nullptr;
}

}  // namespace

int RenderSwiftmesh::SetMaterial(Material* material, int32_t materialFlags, float opacity) {
  if (material != nullptr) {
    currentMaterial = material;
    SelectBlendMode(material->flags, material->opacity, TranslucencyTableOf(material));
    currentTexture = FirstImageOf(material);
  } else {
    SelectBlendMode(materialFlags, opacity, nullptr);
  }
  return 1;
}

// Takes: material flags, opacity and translucency table. Leaves: blendMode and the raster
// blend state (mode, the table for the translucent modes, two-sidedness).
void RenderSwiftmesh::SelectBlendMode(int32_t materialFlags, float opacity,
                                      const uint8_t* translucencyTable) {
  int32_t mode = kBlendOpaque;
  const uint8_t* table = nullptr;
  const bool keyed = (materialFlags & Material::kColourKey) != 0;
  if (materialFlags & Material::kTranslucent) {
    if (opacity < 1.0f) {
      mode = keyed ? kBlendTranslucentKeyed : kBlendTranslucent;
      table = translucencyTable;
    } else if (materialFlags & Material::kTextureAlphaModulates) {
      mode = kBlendAlpha;
    } else if (keyed) {
      mode = kBlendColourKey;
    }
  } else if (keyed) {
    mode = kBlendColourKey;
  }
  blendMode = mode;
  SetRasterBlend(mode, table, materialFlags & Material::kTwoSided);
}

void RenderSwiftmesh::DrawTriangle(Point* a, Point* b, Point* c) {
  Point* corners[3] = {a, b, c};
  Vec saved[3];
  for (int i = 0; i < 3; ++i) {
    saved[i] = *corners[i];
    camera.TransformAndProject(saved[i], corners[i]);
  }
  const int32_t common = a->clipCode & b->clipCode & c->clipCode;
  if (common == 0) {
    if ((a->clipCode | b->clipCode | c->clipCode) == 0) {
      (this->*triangleRasteriser)(a, b, c, currentTexture);
    } else if (camera.HasWindowPlanes() && camera.GetClipPlaneCount() > 0) {
      ClipTriangleUserPlane(a, b, c, Point::kClipWindowNear, kClipInterpolation,
                            camera.GetClipPlaneCount());
    } else {
      ClipTriangle(a, b, c, Point::kClipNear, kClipInterpolation);
    }
  }
  for (int i = 0; i < 3; ++i) {
    corners[i]->x = saved[i].x;
    corners[i]->y = saved[i].y;
    corners[i]->z = saved[i].z;
  }
}

// Takes: a vertex-shaded model whose vertices the geometry processor has put into
// scratchPoints, and a material override (-1 for none). Leaves: every triangle of its face
// stream drawn (or outlined in line mode) with its run's material; the rasteriser as it was.
// The stream is read defensively: a run longer than what is left ends the walk, triangles with
// indices outside the points are skipped, and a run without a material draws nothing.
int RenderSwiftmesh::DrawModelTriangles(Model3D* drawnModel, int32_t materialOverride) {
  if (drawnModel == nullptr || drawnModel->GetShadingKind() != Model3D::kShadingVertex) return 0;
  const TriangleRasteriser savedRasteriser = triangleRasteriser;
  const int32_t mode = drawnModel->GetTexCoordMode();
  if (mode & Model3D::kTexCoordRunCorners)
    triangleRasteriser = &RenderSwiftmesh::RasterTrianglePerspective;

  // The builder writes six ints per triangle when corner coordinates are asked for, else
  // three; corner coordinates are applied unless the mesh has per-vertex coordinates.
  const int32_t perTriangle = (mode & Model3D::kTexCoordCorners) ? kTriangleWithCorners
                                                                 : kTriangleIndices;
  const bool cornerCoords = perTriangle == kTriangleWithCorners &&
                            (mode & Model3D::kTexCoordPlanar) == 0;

  // The material table: the frame's cache when it is the bound model's, else the drawn
  // model's own (a model drawn outside a frame).
  Material* const* table = materialCache;
  int32_t tableCount = 0;
  if (model != nullptr && materialCache != nullptr &&
      model->GetMaterialCache().Data() == materialCache) {
    tableCount = model->GetMaterialCache().Count();
  } else {
    table = drawnModel->GetMaterialCache().Data();
    tableCount = drawnModel->GetMaterialCache().Count();
  }

  IntArray& stream = drawnModel->GetFaceStream();
  const int32_t* data = stream.data;
  const int64_t length = data != nullptr ? stream.Count() : 0;
  Point* points = scratchPoints.data;
  int64_t pointCount = drawnModel->GetVertexCount();
  if (pointCount > scratchPoints.capacity) pointCount = scratchPoints.capacity;
  if (points == nullptr) pointCount = 0;

  int64_t pos = 0;
  while (pos + kRunHeader <= length) {
    const int32_t runMaterial = data[pos];
    const int64_t triangles = data[pos + 1];
    pos += kRunHeader;
    if (triangles < 0 || triangles > (length - pos) / perTriangle) break;
    int32_t index = materialOverride != -1 ? materialOverride : runMaterial;
    if (index < 0) index = 0;
    Material* material = index < tableCount ? table[index] : nullptr;
    if (material == nullptr) {
      pos += triangles * perTriangle;
      continue;
    }
    SelectBlendMode(material->flags, material->opacity, TranslucencyTableOf(material));
    currentTexture = FirstImageOf(material);
    const bool twoSided = (material->flags & Material::kTwoSided) != 0;
    const bool environmentMapped = (material->flags & Material::kEnvironmentMapped) != 0;
    for (int64_t t = 0; t < triangles; ++t, pos += perTriangle) {
      const int32_t* tri = data + pos;
      if (tri[0] < 0 || tri[0] >= pointCount || tri[1] < 0 || tri[1] >= pointCount ||
          tri[2] < 0 || tri[2] >= pointCount)
        continue;
      Point* a = points + tri[0];
      Point* b = points + tri[1];
      Point* c = points + tri[2];
      if (a->clipCode & b->clipCode & c->clipCode) continue;
      if (lineMode) {
        const Plane facing(*a, *c, *b);
        if (facing.distance <= 0.0f || cullingOff || twoSided) {
          const uint32_t colour = static_cast<uint32_t>(material->colour);
          a->colour = b->colour = c->colour = colour;
          DrawLine(c, a);
          DrawLine(a, b);
          DrawLine(b, c);
        }
        continue;
      }
      if (cornerCoords && !environmentMapped) {
        Point* corners[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
          const uint32_t packed = static_cast<uint32_t>(tri[3 + k]);
          corners[k]->u = static_cast<float>(packed >> kPackedUShift);
          corners[k]->v = static_cast<float>(packed & kPackedVMask);
        }
      }
      if ((a->clipCode | b->clipCode | c->clipCode) == 0) {
        (this->*triangleRasteriser)(a, b, c, currentTexture);
      } else if (camera.HasWindowPlanes() && camera.GetClipPlaneCount() > 0) {
        ClipTriangleUserPlane(a, b, c, Point::kClipWindowNear, kClipInterpolation,
                              camera.GetClipPlaneCount());
      } else {
        ClipTriangle(a, b, c, Point::kClipNear, kClipInterpolation);
      }
    }
  }
  performance.polygonCount += drawnModel->GetFaceCount();
  triangleRasteriser = savedRasteriser;
  return 1;
}
