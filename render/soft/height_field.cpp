// Height fields in the software renderer: terrain drawn straight from a 32-bit height image,
// one shared point per texel, two depth-buffered triangles per cell.
#include <cmath>
#include <cstdint>

#include "core/image.h"
#include "render/clip.h"
#include "render/point.h"
#include "render/soft/render_swiftmesh.h"
#include "render/view_transform.h"
#include "scene/material.h"
#include "scene/model3d.h"

namespace {

// Height texel: byte 0 height, byte 1 material of the cell it is the top-left corner of,
// bits 16..31 a 5-6-5 colour.
constexpr uint32_t kHoleMaterial = 255;
constexpr float kMaxHeight = 255.0f;
// Texture scale of a cell run: the perspective rasteriser wraps every 256 units, the affine
// ones span 0..65536 over one texture.
constexpr float kPerspectiveScale = 256.0f;
constexpr float kAffineScale = 65536.0f;
// View-volume corners: 5 in perspective (the camera and the far rectangle), else 8.
constexpr int kPerspectiveCorners = 5;
// Frustum clipping starts at the near plane's bit; window clipping at its own near bit. Colour
// and texture coordinates are interpolated.
constexpr int32_t kFirstFrustumBit = Point::kClipNear;
constexpr int32_t kFirstWindowBit = Point::kClipWindowNear;
constexpr int32_t kClipAttributes = kClipAttrColour | kClipAttrTexture;
// Window columns and rows are kept inside this before conversion to integers.
constexpr float kIndexLimit = 1.0e9f;

// The point row shared by every height field drawn: built on first use, grown to the widest
// window, freed at program exit.
PointArray& HeightFieldRow() {
  static PointArray row;
  return row;
}

// trunc (v) kept inside +-kIndexLimit.
int64_t TruncIndex(float v) {
  if (!(v > -kIndexLimit)) return static_cast<int64_t>(-kIndexLimit);
  if (v > kIndexLimit) return static_cast<int64_t>(kIndexLimit);
  return static_cast<int64_t>(v);
}

// The light level of a texel's 5-6-5 colour, 0..249.
uint32_t TexelLight(uint32_t texel) {
  const uint32_t c = texel >> 16;
  const uint32_t r5 = (c >> 11) & 0x1F, g6 = (c >> 5) & 0x3F, b5 = c & 0x1F;
  return ((r5 * 608 + g6 * 600 + b5 * 232) & 0xFFFF) >> 8;
}

// One cell's texture coordinate run: the next value after prev, wrapped to the texture so
// that a run never leaves 0..S (a run just past S is pulled back rather than restarted).
void NextRun(float prev, float j, float s, float* from, float* to) {
  const float next = prev + j;
  if (next > s) {
    if (next > s + j * 0.5f) {
      *from = 0.0f;
      *to = j;
    } else {
      *from = s - j;
      *to = s;
    }
  } else {
    *from = prev;
    *to = next;
  }
}

}  // namespace

int RenderSwiftmesh::DrawHeightField(int32_t tilesPerImage, Image* heights,
                                     const Matrix* transform) {
  // Every texel is read as 32 bits: any other image, or a missing one, has no cells.
  if (heights == nullptr || transform == nullptr || model == nullptr) return 0;
  if (heights->pixelType != IPF_8888_ARGB || heights->firstRow == nullptr) return 0;
  const int32_t width = heights->width, height = heights->height;
  if (width < 1 || height < 1) return 0;
  const int32_t materialCount = model->GetMaterialCount();
  Material* first = materialCount > 0 ? model->GetMaterial(0) : nullptr;
  if (first == nullptr) return 0;

  // 1. Rasteriser and texture scale. A tile count of 0 has no texture step; it is drawn as
  // -1 (the perspective rasteriser, one texture per cell).
  const TriangleRasteriser saved = triangleRasteriser;
  int64_t tiles = tilesPerImage;
  float s = kAffineScale;
  if (tiles < 1) {
    triangleRasteriser = &RenderSwiftmesh::RasterTrianglePerspective;
    tiles = tiles == 0 ? 1 : -tiles;
    s = kPerspectiveScale;
  } else {
    // The affine rasteriser of the buffer's own pixel size.
    triangleRasteriser = colourBuffer.pixelType == IPF_8_I
                             ? &RenderSwiftmesh::RasterTriangleAffine8
                             : &RenderSwiftmesh::RasterTriangleAffine16;
  }
  currentTexture = first->images.ItemAt(0);
  int32_t boundMaterial = -1;
  // 16-bit targets read the light from all three colour bytes, 8-bit ones from the low byte.
  const uint32_t lightSpread = colourBuffer.pixelType == IPF_8_I ? 1u : 0x010101u;

  // 2. Axes: b across the image's width, a down its height, up the height range.
  Vec up, a, b, origin;
  transform->GetAxes(up, a, b, origin);
  const float lenA = a.Length(), lenB = b.Length(), lenUp = up.Length();
  if (!(lenA > 0.0f && lenB > 0.0f && lenUp > 0.0f) || !std::isfinite(lenA + lenB + lenUp)) {
    triangleRasteriser = saved;
    return 0;
  }

  // 3. The window of texels around the view volume.
  const int cornerCount =
      camera.IsPerspective() ? kPerspectiveCorners : ViewTransform::kFrustumCorners;
  float minB = 0, maxB = 0, minA = 0, maxA = 0, minUp = 0, maxUp = 0;
  for (int i = 0; i < cornerCount; ++i) {
    const Vec rel(camera.corners[i].x - origin.x, camera.corners[i].y - origin.y,
                  camera.corners[i].z - origin.z);
    const float pb = ScalarProjection(b, rel), pa = ScalarProjection(a, rel);
    const float pu = ScalarProjection(up, rel);
    if (i == 0 || pb < minB) minB = pb;
    if (i == 0 || pb > maxB) maxB = pb;
    if (i == 0 || pa < minA) minA = pa;
    if (i == 0 || pa > maxA) maxA = pa;
    if (i == 0 || pu < minUp) minUp = pu;
    if (i == 0 || pu > maxUp) maxUp = pu;
  }
  if (minB > lenB || maxB < 0.0f || minA > lenA || maxA < 0.0f || minUp > lenUp ||
      maxUp < 0.0f || !(minB == minB && minA == minA && minUp == minUp)) {
    triangleRasteriser = saved;
    return 0;
  }
  int64_t c0 = TruncIndex(minB / lenB * static_cast<float>(width));
  int64_t c1 = TruncIndex(maxB / lenB * static_cast<float>(width)) + 2;
  int64_t r0 = TruncIndex(minA / lenA * static_cast<float>(height));
  int64_t r1 = TruncIndex(maxA / lenA * static_cast<float>(height)) + 2;
  if (c0 < 0) c0 = 0;
  if (r0 < 0) r0 = 0;
  if (c1 > width) c1 = width;
  if (r1 > height) r1 = height;
  if (c1 <= c0 || r1 <= r0) {
    triangleRasteriser = saved;
    return 0;
  }
  const int32_t columns = static_cast<int32_t>(c1 - c0);

  // The point row must hold the window's columns; without it nothing can be drawn.
  PointArray& row = HeightFieldRow();
  if (row.capacity < columns && !row.SetCapacity(columns)) {
    triangleRasteriser = saved;
    return 0;
  }
  if (row.count < columns) row.count = columns;
  Point* prev = row.data;

  // 4. Steps in view space, as differences of transformed points.
  const float fw = static_cast<float>(width), fh = static_cast<float>(height);
  const Vec colStep(b.x / fw, b.y / fw, b.z / fw);
  const Vec rowStep(a.x / fh, a.y / fh, a.z / fh);
  const Vec heightStep(up.x / kMaxHeight, up.y / kMaxHeight, up.z / kMaxHeight);
  const float fc0 = static_cast<float>(c0), fr0 = static_cast<float>(r0);
  const Vec start(origin.x + fc0 * colStep.x + fr0 * rowStep.x,
                  origin.y + fc0 * colStep.y + fr0 * rowStep.y,
                  origin.z + fc0 * colStep.z + fr0 * rowStep.z);
  Vec viewStart, viewCol, viewRow, viewHeight, moved;
  camera.TransformPoint(start, viewStart);
  camera.TransformPoint(Vec(start.x + colStep.x, start.y + colStep.y, start.z + colStep.z), moved);
  viewCol = Vec(moved.x - viewStart.x, moved.y - viewStart.y, moved.z - viewStart.z);
  camera.TransformPoint(Vec(start.x + rowStep.x, start.y + rowStep.y, start.z + rowStep.z), moved);
  viewRow = Vec(moved.x - viewStart.x, moved.y - viewStart.y, moved.z - viewStart.z);
  camera.TransformPoint(
      Vec(start.x + heightStep.x, start.y + heightStep.y, start.z + heightStep.z), moved);
  viewHeight = Vec(moved.x - viewStart.x, moved.y - viewStart.y, moved.z - viewStart.z);

  // 5. Texture runs: j per cell, the window's first column and row taken where the repeat
  // puts them.
  const float j = s / static_cast<float>(tiles);
  const float uStart = static_cast<float>(c0 % tiles) / static_cast<float>(tiles) * s;
  float v = static_cast<float>(r0 % tiles) / static_cast<float>(tiles) * s;

  auto texelAt = [&](int64_t col, int64_t r) -> uint32_t {
    return reinterpret_cast<const uint32_t*>(heights->firstRow + r * heights->stride)[col];
  };
  // The projected point of texel (column c0 + i, row r0 + k).
  auto makePoint = [&](int32_t i, int32_t k, Point* p) {
    const uint32_t texel = texelAt(c0 + i, r0 + k);
    const float fi = static_cast<float>(i), fk = static_cast<float>(k);
    const float h = static_cast<float>(texel & 0xFF);
    p->x = viewStart.x + fk * viewRow.x + fi * viewCol.x + h * viewHeight.x;
    p->y = viewStart.y + fk * viewRow.y + fi * viewCol.y + h * viewHeight.y;
    p->z = viewStart.z + fk * viewRow.z + fi * viewCol.z + h * viewHeight.z;
    camera.ProjectPoint(p);
    p->colour = TexelLight(texel) * lightSpread;
  };

  // 6. The first row.
  for (int32_t i = 0; i < columns; ++i) makePoint(i, 0, &prev[i]);

  const int32_t mask = camera.HasWindowPlanes() ? Point::kWindowMask : Point::kFrustumMask;
  const int32_t windowPlanes = camera.HasWindowPlanes() ? camera.GetClipPlaneCount() : 0;
  auto drawTriangle = [&](Point* p0, Point* p1, Point* p2, Material* m) {
    ++performance.polygonCount;
    if (lineMode != 0) {
      Point e0 = *p0, e1 = *p1, e2 = *p2;
      e0.colour = e1.colour = e2.colour = static_cast<uint32_t>(m->colour);
      DrawLine(&e0, &e1);
      DrawLine(&e1, &e2);
      DrawLine(&e2, &e0);
      return;
    }
    const int32_t c0c = p0->clipCode & mask, c1c = p1->clipCode & mask,
                  c2c = p2->clipCode & mask;
    if ((c0c & c1c & c2c) != 0) return;
    if ((c0c | c1c | c2c) == 0) {
      const TriangleRasteriser raster = triangleRasteriser;
      (this->*raster)(p0, p1, p2, currentTexture);
    } else if (windowPlanes > 0) {
      ClipTriangleUserPlane(p0, p1, p2, kFirstWindowBit, kClipAttributes, windowPlanes);
    } else {
      ClipTriangle(p0, p1, p2, kFirstFrustumBit, kClipAttributes);
    }
  };

  // 7. Each following row, cell by cell; the row's new points replace the old ones behind
  // the cell being drawn, so one row of points serves both rows a cell touches.
  const int32_t rows = static_cast<int32_t>(r1 - r0);
  Material* material = nullptr;
  for (int32_t k = 1; k < rows; ++k) {
    float vTop = 0, vBottom = 0;
    NextRun(v, j, s, &vTop, &vBottom);
    v = vBottom;
    float u = uStart;
    Point left, right;
    makePoint(0, k, &left);
    for (int32_t i = 0; i + 1 < columns; ++i) {
      float uLeft = 0, uRight = 0;
      NextRun(u, j, s, &uLeft, &uRight);
      u = uRight;
      makePoint(i + 1, k, &right);

      uint32_t index = (texelAt(c0 + i, r0 + k - 1) >> 8) & 0xFF;
      if (index != kHoleMaterial) {
        if (index > static_cast<uint32_t>(materialCount - 1)) {
          index = static_cast<uint32_t>(materialCount - 1);
        }
        if (static_cast<int32_t>(index) != boundMaterial) {
          material = model->GetMaterial(static_cast<int32_t>(index));
          boundMaterial = static_cast<int32_t>(index);
          if (material != nullptr) {
            currentTexture = material->images.ItemAt(0);
            const ByteArray* table = material->translucencyTable;
            SelectBlendMode(material->flags, material->opacity,
                            table != nullptr && table->Count() >= Material::kTranslucencyTableSize
                                ? table->data
                                : nullptr);
          }
        }
        // A material without an image has nothing to texture the cell with.
        if (material != nullptr && (currentTexture != nullptr || lineMode != 0)) {
          Point* topLeft = &prev[i];
          Point* topRight = &prev[i + 1];
          topLeft->u = uLeft;
          topLeft->v = vTop;
          topRight->u = uRight;
          topRight->v = vTop;
          left.u = uLeft;
          left.v = vBottom;
          right.u = uRight;
          right.v = vBottom;
          drawTriangle(topRight, topLeft, &left, material);
          drawTriangle(&left, &right, topRight, material);
        }
      }
      prev[i] = left;
      left = right;
    }
    prev[columns - 1] = left;
  }

  // 8.
  triangleRasteriser = saved;
  return 1;
}
