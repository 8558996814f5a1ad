// Polygon nodes in the software renderer: a model's free-standing textured polygons, clipped
// by the camera and drawn as triangle fans, one pass per material side.
#include <cstdint>

#include "render/clip.h"
#include "render/soft/render_swiftmesh.h"
#include "render/view_transform.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/polygon_node.h"

namespace {

// Node texture coordinates run 0..256 per texture; the affine rasterisers take 0..65536.
constexpr float kNodeTexelScale = 256.0f;
// Room after the node's own points for the points clipping makes. Each plane pass can make
// at most one point per list entry, so a concave node cannot outgrow this.
constexpr int32_t kClipPointRoom = kClipMaxPlanes * kClipListEntries;

}  // namespace

void DrawPolygonNode(RenderSwiftmesh* renderer, PolygonNode* node) {
  if (renderer == nullptr || node == nullptr || renderer->model == nullptr) return;
  const int32_t count = node->points.Count();
  if (count < 3) return;
  PointArray& work = renderer->scratchPoints;
  if (count > INT32_MAX - kClipPointRoom) return;
  if (work.capacity < count + kClipPointRoom && !work.SetCapacity(count + kClipPointRoom)) return;
  work.count = count;
  Point* pts = work.data;
  ViewTransform& camera = renderer->camera;

  for (int32_t i = 0; i < count; ++i) {
    const Point& from = node->points.data[i];
    Point& to = pts[i];
    camera.TransformAndProject(from, &to);
    to.colour = from.colour;
    to.u = from.u;
    to.v = from.v;
  }

  // The identity list, then the camera's clip; its result names the list that stands.
  int32_t identity[kClipListEntries];
  const int32_t* list = nullptr;
  int32_t n = 0;
  int32_t orCodes = 0;
  for (int32_t i = 0; i < count; ++i) orCodes |= pts[i].clipCode;
  if (orCodes == 0) {
    // Nothing to clip: the node's own order, however many points it has.
    n = count;
  } else {
    if (count > kClipListEntries) return;  // the clip lists hold no larger polygon
    for (int32_t i = 0; i < count; ++i) identity[i] = i;
    int32_t buffers[kClipBufferEntries];
    const int32_t r = camera.ClipPolygon(pts, identity, count, count, buffers);
    if (r == 0) return;
    if (r & kClipInSecondList) {
      list = buffers + kClipListEntries;
    } else if (r & kClipInFirstList) {
      list = buffers;
    } else {
      list = identity;
    }
    n = (r & (kClipInFirstList | kClipInSecondList)) ? (r & kClipCountMask) : r;
    // Copy the clipped list out of the local clip buffer.
    for (int32_t i = 0; i < n; ++i) identity[i] = list[i];
    list = identity;
  }
  if (n < 3) return;

  // Scale each point the fan uses once.
  auto index = [&](int32_t k) { return list != nullptr ? list[k] : k; };
  for (int32_t k = 0; k < n; ++k) {
    Point& p = pts[index(k)];
    p.u *= kNodeTexelScale;
    p.v *= kNodeTexelScale;
  }

  Model3D* model = renderer->model;
  const int32_t materialCount = model->GetMaterialCount();
  for (int32_t side = 0; side < PolygonNode::kSides; ++side) {
    int32_t pair[2] = {PolygonNode::kNoMaterial, 0};
    float opacity = 1.0f;
    if (!node->GetSide(side, pair, &opacity)) break;
    if (pair[0] == PolygonNode::kNoMaterial) break;
    // An index beyond the model's materials has nothing to draw with either.
    Material* material =
        pair[0] >= 0 && pair[0] < materialCount ? model->GetMaterial(pair[0]) : nullptr;
    if (material == nullptr) break;
    renderer->SetMaterial(material, pair[1], opacity);
    const RenderSwiftmesh::TriangleRasteriser raster = renderer->triangleRasteriser;
    Image* texture = renderer->currentTexture;
    Point* c0 = &pts[index(0)];
    for (int32_t k = 2; k < n; ++k) {
      Point* b = &pts[index(k - 1)];
      Point* c = &pts[index(k)];
      (renderer->*raster)(c0, b, c, texture);
    }
    ++renderer->performance.polygonCount;
  }
}
