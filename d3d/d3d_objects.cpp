// RenderDirect3D drawing of models, placed objects, scene-graph nodes with level of detail,
// and height fields; key-frame blending and the choice of geometry processor.
#include "d3d/d3d_objects.h"

#include <cmath>
#include <cstdint>

#include "core/image.h"
#include "d3d/render_direct3d.h"
#include "platform/device3d.h"
#include "render/mesh_attributes.h"
#include "render/clip.h"
#include "render/geometry_processor.h"
#include "render/view_transform.h"
#include "scene/bsp_tree.h"
#include "scene/fac.h"
#include "scene/group_node.h"
#include "scene/key_frame.h"
#include "scene/light.h"
#include "scene/light_map.h"
#include "scene/lod_node.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/node_list.h"
#include "scene/object3d.h"
#include "scene/object_node.h"
#include "scene/polygon_node.h"
#include "scene/smart_solid.h"

using mesh_attributes::Colours;
using mesh_attributes::KeyFrameFraction;
using mesh_attributes::PackedCoords;
using mesh_attributes::VertexNormals;

namespace {

Vec blendScratch[kKeyFrameBlendScratch];

// Object flags read here.
constexpr int32_t kObjectStaticLighting = 0x20000;
constexpr int32_t kObjectDrawn = 0x40;
// Node flag: constant full-bright colour.
constexpr int32_t kNodeFullBright = 0x200000;
// Nested draws deeper than this stop (a model that places itself would recurse for ever).
constexpr int32_t kMaxDrawNesting = 32;
// Colour bytes to a 0..1 light colour.
constexpr float kColourByteScale = 0.0039064027f;
// Light sampling under an object.
constexpr float kLightTraceFloor = -2048.0f;
constexpr float kFullChannel = 255.0f;
constexpr float kChannelScale = 0.003921569f;
constexpr float kLevelGreenWeight = 0.7f;
constexpr float kLevelRedWeight = 0.3f;
// Height fields: byte 1 = 255 is a hole; 255 height steps; one texture repeat in 16.16.
constexpr uint32_t kHoleMaterial = 255;
constexpr float kMaxHeight = 255.0f;
constexpr float kRepeat = 65535.99f;
constexpr float kFieldTextureScale = 1.52587926e-05f;  // 2^-16 x (1 + 2^-22)
constexpr int kPerspectiveCorners = 5;
constexpr float kIndexLimit = 1.0e9f;

int64_t TruncIndex(float v) {
  if (!(v > -kIndexLimit)) return static_cast<int64_t>(-kIndexLimit);
  if (v > kIndexLimit) return static_cast<int64_t>(kIndexLimit);
  return static_cast<int64_t>(v);
}

bool EnvironmentMapped(const Material* m) {
  return m != nullptr && (m->flags & Material::kEnvironmentMapped) != 0;
}

bool SizePoints(PointArray& pts, int32_t count, int32_t reserve) {
  if (count < 0 || reserve < count) return false;
  if (pts.capacity < reserve && pts.SetCapacity(reserve) == 0) return false;
  if (pts.data == nullptr && count > 0) return false;
  pts.count = count;
  return true;
}

// The grey light level straight below an object (1.0 when nothing is found).
float LightUnder(Model3D* from, Object3D* object) {
  if (from == nullptr || object == nullptr) return 1.0f;
  BSPTree* tree = from->GetBSPTree();
  if (tree == nullptr) return 1.0f;
  const Vec start(object->position.x + object->centreOffset.x,
                  object->position.y + object->centreOffset.y,
                  object->position.z + object->centreOffset.z);
  const Vec end(start.x, start.y, kLightTraceFloor);
  Vec hit, normal;
  const int32_t faceIndex = tree->TraceSegmentToFace(start, end, hit, normal);
  if (faceIndex < 0) return 1.0f;
  Vec colour(0.0f, 0.0f, 0.0f);
  if (from->GetDynamicLights().Count() > 0) colour = from->GetDynamicLights().ColorAt(hit, normal);
  Fac* face = faceIndex < from->GetFaceCount() ? from->GetFace(faceIndex) : nullptr;
  const LightMap* map = face != nullptr ? face->lightMap : nullptr;
  if (map != nullptr) {
    const uint32_t sample = map->SampleAt(hit);
    colour.x += static_cast<float>((sample >> 16) & 0xFF);
    colour.y += static_cast<float>((sample >> 8) & 0xFF);
  } else {
    colour.x += kFullChannel;
    colour.y += kFullChannel;
  }
  const float red = std::fmin(colour.x * kChannelScale, 1.0f);
  const float green = std::fmin(colour.y * kChannelScale, 1.0f);
  return green * kLevelGreenWeight + red * kLevelRedWeight;
}

void SetDynamicLight(float level) {
  gpVertexTextureUniDynamicGouraud.SetLightColour(level, level, level);
  gpFacetTextureDynamicGouraud.SetLightColour(level, level, level);
}

}  // namespace

void AxisRangeOfCorners(const Vec& origin, const Vec& axis, const Vec* corners, int count,
                        float* outMin, float* outMax) {
  float lo = 0.0f, hi = 0.0f;
  for (int i = 0; i < count; ++i) {
    const Vec rel(corners[i].x - origin.x, corners[i].y - origin.y, corners[i].z - origin.z);
    const float d = ScalarProjection(axis, rel);
    if (i == 0 || d < lo) lo = d;
    if (i == 0 || d > hi) hi = d;
  }
  *outMin = lo;
  *outMax = hi;
}

const Vec* KeyFramePositions(Model3D* mesh, int32_t k, float t, int32_t limit) {
  const int32_t count = mesh->GetVertexCount();
  const Vec* positions = mesh->GetVertices().data;
  if (!mesh->HasKeyFrames() || k < 0 || k >= mesh->GetKeyFrameCount()) return positions;
  KeyFrame* frame = mesh->GetKeyFrame(k);
  if (frame == nullptr || frame->positions.Count() < count || frame->positions.data == nullptr)
    return positions;
  positions = frame->positions.data;
  KeyFrame* next = mesh->GetKeyFrames().FollowingFrame(k);
  if (next == nullptr || next->positions.Count() < count || next->positions.data == nullptr)
    return positions;
  if (count > limit || count > kKeyFrameBlendScratch || !std::isfinite(t)) return positions;
  const Vec* following = next->positions.data;
  for (int32_t i = 0; i < count; ++i) blendScratch[i].Lerp(following[i], positions[i], t);
  return blendScratch;
}

bool LODInRange(const LODNode* node, const ViewTransform& camera) {
  Vec placed, viewed;
  node->LocalToParent(node->GetCentre(), placed);
  camera.TransformPoint(placed, viewed);
  const float depth = viewed.y > 0.0f ? viewed.y : 0.0f;
  const float k = camera.scale.y;
  return depth >= node->GetNearDistance() * k && depth <= node->GetFarDistance() * k;
}

void RenderDirect3D::LightProcessors(Model3D* from, Object3D* object) {
  SetDynamicLight(LightUnder(from, object));
}

// ---- Models ------------------------------------------------------------------------------------

int RenderDirect3D::DrawModel(Model3D* drawn, int32_t, int32_t drawFlags,
                              const int32_t* colourBytes, int32_t keyFrame, float time, int32_t,
                              int32_t, float, GeometryProcessor* processor) {
  if (drawn == nullptr || !EnsureScene()) return 0;
  const int32_t count = drawn->GetVertexCount();
  if (drawn->GetShadingKind() != Model3D::kShadingLightMapped && count > 0 &&
      count <= INT32_MAX - kPointSlack && SizePoints(scratchPoints, count, count + kPointSlack)) {
    float t = 0.0f;
    KeyFrame* frame = drawn->GetKeyFrame(keyFrame);
    if (frame != nullptr) t = time / (frame->blendLength * KeyFrame::kBlendLengthUnit);
    const Vec* positions = KeyFramePositions(drawn, keyFrame, t, kDrawModelBlendLimit);
    if (positions != nullptr &&
        camera.TransformPoints(positions, scratchPoints.data, count, nullptr) == 0) {
      PointerArray<Material>& cache = model != nullptr ? model->GetMaterialCache()
                                                       : drawn->GetMaterialCache();
      Material* material0 = cache.At(0);
      if (processor == nullptr) {
        float red = 1.0f, green = 1.0f, blue = 1.0f;
        if (colourBytes != nullptr) {
          const uint32_t word = static_cast<uint32_t>(colourBytes[0]);
          red = static_cast<float>((word >> 16) & 0xFF) * kColourByteScale;
          green = static_cast<float>((word >> 8) & 0xFF) * kColourByteScale;
          blue = static_cast<float>(word & 0xFF) * kColourByteScale;
        }
        if (EnvironmentMapped(material0)) {
          processor = &gpEnvironmentMap;
        } else if (drawn->GetTexCoordMode() & Model3D::kTexCoordCorners) {
          if (drawFlags & kObjectStaticLighting) {
            processor = &gpFacetTextureStaticGouraud;
          } else {
            gpFacetTextureDynamicGouraud.SetLightColour(red, green, blue);
            processor = &gpFacetTextureDynamicGouraud;
          }
        } else if (drawFlags & Object3D::kFullBright) {
          processor = &gpVertexTextureAmbientGouraud;
        } else if (drawFlags & kObjectStaticLighting) {
          processor = &gpVertexTextureStaticGouraud;
        } else {
          gpVertexTextureUniDynamicGouraud.SetLightColour(red, green, blue);
          processor = &gpVertexTextureUniDynamicGouraud;
        }
      }
      processor->Process(this, positions, scratchPoints.data, count, 0,
                         PackedCoords(drawn, count), colourBytes, VertexNormals(drawn, count),
                         material0);
      DrawFaceStream(drawn, scratchPoints.data, -1);
    }
  }
  int drew = 0;
  Object3DList& objects = drawn->GetObjects();
  for (int32_t i = 0; i < objects.Count(); ++i) drew |= DrawObject(objects.ItemAt(i), 1);
  return drew;
}

// ---- Placed objects ------------------------------------------------------------------------

GeometryProcessor* RenderDirect3D::SelectObjectProcessor(Object3D* object, Model3D* sub,
                                                         Material* material) {
  if (object->GetGeometryProcessor() != nullptr) return object->GetGeometryProcessor();
  if (EnvironmentMapped(material)) return &gpEnvironmentMap;
  const int32_t flags = object->flags;
  if (sub->GetTexCoordMode() & Model3D::kTexCoordCorners) {
    if (flags & kObjectStaticLighting) {
      if (flags & Object3D::kLightingStale) object->ComputeLighting(objectLighting);
      return &gpFacetTextureStaticGouraud;
    }
    if (flags & Object3D::kFullBright) return &gpFacetTextureAmbientGouraud;
    LightProcessors(sub->GetParent(), object);
    return &gpFacetTextureDynamicGouraud;
  }
  if (flags & Object3D::kFullBright) return &gpVertexTextureAmbientGouraud;
  if (flags & kObjectStaticLighting) {
    if (flags & Object3D::kLightingStale) object->ComputeLighting(objectLighting);
    return &gpVertexTextureStaticGouraud;
  }
  LightProcessors(sub->GetParent(), object);
  return &gpVertexTextureUniDynamicGouraud;
}

int RenderDirect3D::DrawObject(Object3D* object, int32_t flag) {
  if (object == nullptr || objectNesting >= kMaxDrawNesting) return 0;
  if (flag != 0 && (object->flags & Object3D::kBehaviourDraws) != 0) {
    if (objectNesting == 0) LightProcessors(model, object);
    SmartSolid* behaviour = object->GetBehaviour();
    ++objectNesting;
    const int result =
        behaviour != nullptr ? behaviour->DrawOrTest(0, SmartSolid::kPassDraw, this) : 0;
    --objectNesting;
    return result;
  }
  if (object->GetNode() != nullptr) {
    if (objectNesting == 0) LightProcessors(model, object);
    ++objectNesting;
    const int result = DrawNode(object->GetNode(), nullptr, 0) != 0 ? 1 : 0;
    --objectNesting;
    return result;
  }
  if ((object->flags & kObjectDrawn) == 0 || ObjectVisible(object) == 0) return 0;
  Model3D* sub = object->GetSubModel();
  if (sub == nullptr) return 0;
  if (camera.PushPreMultiply(object->GetMatrix()) == 0) return 0;
  const Matrix savedLighting = objectLighting;
  objectLighting.PreMultiply(object->GetMatrix());
  const Vec savedEye = eyePosition, savedLight = lightDirection;
  Matrix inverse = object->GetMatrix();
  inverse.Invert();
  inverse.TransformPoint(savedEye, eyePosition);
  inverse.TransformVector(savedLight, lightDirection);
  const float length = lightDirection.Length();
  if (length > 0.0f) lightDirection = Vec(lightDirection.x / length, lightDirection.y / length,
                                          lightDirection.z / length);
  if (objectNesting == 0) LightProcessors(model, object);
  ++objectNesting;

  const int32_t count = sub->GetVertexCount();
  if (count > 0 && sub->GetShadingKind() != Model3D::kShadingLightMapped &&
      SizePoints(scratchPoints, count, count)) {
    const Vec* positions = KeyFramePositions(sub, object->KeyFrameIndex(sub->GetKeyFrameCount()),
                                             KeyFrameFraction(object->keyFramePosition),
                                             kKeyFrameBlendScratch);
    if (positions != nullptr &&
        camera.TransformPoints(positions, scratchPoints.data, count, nullptr) == 0) {
      Material* material = CachedMaterial(model != nullptr ? model : sub, object->materialIndex);
      // An object without a material in the world's cache has nothing to draw with.
      if (material != nullptr) {
        GeometryProcessor* processor = SelectObjectProcessor(object, sub, material);
        processor->Process(this, positions, scratchPoints.data, count, 0,
                           PackedCoords(sub, count), Colours(object->vertexColours, count),
                           VertexNormals(sub, count), material);
        DrawFaceStream(sub, scratchPoints.data, object->materialIndex);
      }
    }
  }
  Object3DList& children = sub->GetObjects();
  for (int32_t i = 0; i < children.Count(); ++i) DrawObject(children.ItemAt(i), 1);

  --objectNesting;
  camera.PopMatrix();
  objectLighting = savedLighting;
  eyePosition = savedEye;
  lightDirection = savedLight;
  return 1;
}

// ---- Scene nodes ---------------------------------------------------------------------------

GeometryProcessor* RenderDirect3D::SelectNodeProcessor(ObjectNode* node, Model3D* sub,
                                                       Material* material) {
  if (node->processor != nullptr) return node->processor;
  if (EnvironmentMapped(material)) return &gpEnvironmentMap;
  const bool perVertex = (sub->GetTexCoordMode() & Model3D::kTexCoordPlanar) != 0;
  if (node->IsFullBright() || (node->nodeFlags & kNodeFullBright) != 0)
    return perVertex ? static_cast<GeometryProcessor*>(&gpVertexTextureAmbientGouraud)
                     : &gpFacetTextureAmbientGouraud;
  if (node->HasStaticLighting()) {
    if (node->IsLightingStale()) node->ComputeVertexLighting(objectLighting);
    return perVertex ? static_cast<GeometryProcessor*>(&gpVertexTextureStaticGouraud)
                     : &gpFacetTextureStaticGouraud;
  }
  return perVertex ? static_cast<GeometryProcessor*>(&gpVertexTextureUniDynamicGouraud)
                   : &gpFacetTextureDynamicGouraud;
}

int RenderDirect3D::DrawNode(GroupNode* node, GroupNode* parallel, int32_t value) {
  if (node == nullptr || objectNesting >= kMaxDrawNesting) return 0;
  if (!node->IsVisible() && !node->AreChildrenVisible()) return 0;
  if (IsKindOf(node->GetType(), LODNode::ClassRecord()) && camera.IsPerspective() &&
      !LODInRange(static_cast<const LODNode*>(node), camera))
    return 0;
  if (NodeVisible(node) == 0) return 0;
  if (node->PushRenderTransform(camera) == 0) return 0;
  const Matrix savedLighting = objectLighting;
  objectLighting.PreMultiply(node->GetMatrix());
  const Vec savedEye = eyePosition, savedLight = lightDirection;
  Vec eye, tip;
  node->ParentToLocal(savedEye, eye);
  node->ParentToLocal(Vec(savedEye.x + savedLight.x, savedEye.y + savedLight.y,
                          savedEye.z + savedLight.z),
                      tip);
  eyePosition = eye;
  Vec dir(tip.x - eye.x, tip.y - eye.y, tip.z - eye.z);
  const float length = dir.Length();
  if (length > 0.0f) dir = Vec(dir.x / length, dir.y / length, dir.z / length);
  lightDirection = dir;
  ++objectNesting;

  ObjectNode* objectNode = IsKindOf(node->GetType(), ObjectNode::ClassRecord())
                               ? static_cast<ObjectNode*>(node)
                               : nullptr;
  Model3D* sub = objectNode != nullptr ? objectNode->GetModel() : nullptr;
  if (sub != nullptr && node->IsVisible()) {
    const int32_t count = sub->GetVertexCount();
    if (count > 0 && sub->GetShadingKind() != Model3D::kShadingLightMapped &&
        SizePoints(scratchPoints, count, count)) {
      const Vec* positions =
          KeyFramePositions(sub, objectNode->KeyFrameIndex(sub->GetKeyFrameCount()),
                            objectNode->KeyFrameBlend(), kKeyFrameBlendScratch);
      if (positions != nullptr &&
          camera.TransformPoints(positions, scratchPoints.data, count, nullptr) == 0) {
        Material* material =
            CachedMaterial(model != nullptr ? model : sub, objectNode->materialOverride);
        if (material != nullptr) {
          GeometryProcessor* processor = SelectNodeProcessor(objectNode, sub, material);
          processor->Process(this, positions, scratchPoints.data, count, 0,
                             PackedCoords(sub, count), Colours(objectNode->vertexColours, count),
                             VertexNormals(sub, count), material);
          DrawFaceStream(sub, scratchPoints.data, objectNode->materialOverride);
        }
      }
    }
    Object3DList& objects = sub->GetObjects();
    for (int32_t i = 0; i < objects.Count(); ++i) DrawObject(objects.ItemAt(i), 1);
  }

  NodeList* children = node->children;
  if (children != nullptr) {
    for (int32_t i = 0; i < children->Count(); ++i) {
      Type* child = children->At(i);
      if (child == nullptr) continue;
      TypeRecord* kind = child->GetType();
      if (IsKindOf(kind, PolygonNode::ClassRecord())) {
        DrawPolygonNode(static_cast<PolygonNode*>(child));
      } else if (IsKindOf(kind, GroupNode::ClassRecord())) {
        GroupNode* match = parallel != nullptr ? parallel->ChildAt(i) : nullptr;
        DrawNode(static_cast<GroupNode*>(child), match, value);
      }
    }
  }

  --objectNesting;
  eyePosition = savedEye;
  lightDirection = savedLight;
  node->PopRenderTransform(camera);
  objectLighting = savedLighting;
  return 1;
}

// ---- Height fields ---------------------------------------------------------------------------

int RenderDirect3D::DrawHeightField(int32_t tilesPerImage, Image* heights,
                                    const Matrix* transform) {
  if (heights == nullptr || transform == nullptr || model == nullptr || device == nullptr)
    return 0;
  // Every texel is read as 32 bits: an image of another type is refused.
  if (heights->pixelType != IPF_8888_ARGB || heights->firstRow == nullptr) return 0;
  const int32_t width = heights->width, height = heights->height;
  if (width < 1 || height < 1 || tilesPerImage == 0) return 0;
  const int32_t materialCount = model->GetMaterialCount();
  if (materialCount < 1) return 0;
  const int64_t tiles = tilesPerImage < 0 ? -int64_t{tilesPerImage} : tilesPerImage;

  Vec up, a, b, origin;
  transform->GetAxes(up, a, b, origin);
  const float lenA = a.Length(), lenB = b.Length(), lenUp = up.Length();
  if (!(lenA > 0.0f && lenB > 0.0f && lenUp > 0.0f) || !std::isfinite(lenA + lenB + lenUp))
    return 0;

  const int cornerCount =
      camera.IsPerspective() ? kPerspectiveCorners : ViewTransform::kFrustumCorners;
  float minB = 0, maxB = 0, minA = 0, maxA = 0, minUp = 0, maxUp = 0;
  AxisRangeOfCorners(origin, b, camera.corners, cornerCount, &minB, &maxB);
  AxisRangeOfCorners(origin, a, camera.corners, cornerCount, &minA, &maxA);
  AxisRangeOfCorners(origin, up, camera.corners, cornerCount, &minUp, &maxUp);
  if (!(minB <= lenB && maxB >= 0.0f && minA <= lenA && maxA >= 0.0f && minUp <= lenUp &&
        maxUp >= 0.0f))
    return 0;
  int64_t c0 = TruncIndex(minB / lenB * static_cast<float>(width));
  int64_t c1 = TruncIndex(maxB / lenB * static_cast<float>(width) + 2.0f);
  int64_t r0 = TruncIndex(minA / lenA * static_cast<float>(height));
  int64_t r1 = TruncIndex(maxA / lenA * static_cast<float>(height) + 2.0f);
  if (c0 < 0) c0 = 0;
  if (r0 < 0) r0 = 0;
  if (c1 > width) c1 = width;
  if (r1 > height) r1 = height;
  if (c1 <= c0 || r1 <= r0) return 0;
  const int32_t columns = static_cast<int32_t>(c1 - c0);

  static PointArray fieldRow;
  if (fieldRow.capacity < columns && !fieldRow.SetCapacity(columns)) return 0;
  fieldRow.count = columns;
  Point* prev = fieldRow.data;

  const float fw = static_cast<float>(width), fh = static_cast<float>(height);
  const Vec colStep(b.x / fw, b.y / fw, b.z / fw);
  const Vec rowStep(a.x / fh, a.y / fh, a.z / fh);
  const Vec heightStep(up.x / kMaxHeight, up.y / kMaxHeight, up.z / kMaxHeight);
  const float fc0 = static_cast<float>(c0), fr0 = static_cast<float>(r0);
  const Vec start(origin.x + fc0 * colStep.x + fr0 * rowStep.x,
                  origin.y + fc0 * colStep.y + fr0 * rowStep.y,
                  origin.z + fc0 * colStep.z + fr0 * rowStep.z);
  Vec viewStart, moved;
  camera.TransformPoint(start, viewStart);
  auto viewStep = [&](const Vec& step) {
    camera.TransformPoint(Vec(start.x + step.x, start.y + step.y, start.z + step.z), moved);
    return Vec(moved.x - viewStart.x, moved.y - viewStart.y, moved.z - viewStart.z);
  };
  const Vec viewCol = viewStep(colStep), viewRow = viewStep(rowStep),
            viewHeight = viewStep(heightStep);

  const float j = kRepeat / static_cast<float>(tiles);
  const float uStart = static_cast<float>(c0 % tiles) / static_cast<float>(tiles) * kRepeat;
  const float vStart = static_cast<float>(r0 % tiles) / static_cast<float>(tiles) * kRepeat;
  auto texelAt = [&](int64_t col, int64_t r) -> uint32_t {
    return reinterpret_cast<const uint32_t*>(heights->firstRow + r * heights->stride)[col];
  };
  auto makePoint = [&](int32_t i, int32_t k, Point* p) {
    const uint32_t texel = texelAt(c0 + i, r0 + k);
    const float fi = static_cast<float>(i), fk = static_cast<float>(k);
    const float h = static_cast<float>(texel & 0xFF);
    p->x = viewStart.x + fk * viewRow.x + fi * viewCol.x + h * viewHeight.x;
    p->y = viewStart.y + fk * viewRow.y + fi * viewCol.y + h * viewHeight.y;
    p->z = viewStart.z + fk * viewRow.z + fi * viewCol.z + h * viewHeight.z;
    camera.ProjectPoint(p);
    const uint32_t c = texel >> 16;
    const uint32_t r5 = (c >> 11) & 0x1F, g6 = (c >> 5) & 0x3F, b5 = c & 0x1F;
    p->colour = 0xFF000000u | (r5 << 3) << 16 | (g6 << 2) << 8 | (b5 << 3);
  };
  // The coordinate of the cell after prev: wrapped so that no cell spans the repeat.
  auto nextRun = [&](float prevValue, float* from, float* to) {
    float next = prevValue + j;
    float first = prevValue;
    if (next > kRepeat) {
      first -= kRepeat;
      next -= kRepeat;
    }
    *from = first;
    *to = next;
  };

  const float keptU = textureScaleU, keptV = textureScaleV;
  textureScaleU = textureScaleV = kFieldTextureScale;
  for (int32_t i = 0; i < columns; ++i) makePoint(i, 0, &prev[i]);

  int32_t bound = -1;
  const int32_t rows = static_cast<int32_t>(r1 - r0);
  float v = vStart;
  for (int32_t k = 1; k < rows; ++k) {
    float vTop = 0, vBottom = 0;
    nextRun(v, &vTop, &vBottom);
    v = vBottom;
    float u = uStart;
    Point left, right;
    makePoint(0, k, &left);
    for (int32_t i = 0; i + 1 < columns; ++i) {
      float uLeft = 0, uRight = 0;
      nextRun(u, &uLeft, &uRight);
      u = uRight;
      makePoint(i + 1, k, &right);
      uint32_t index = (texelAt(c0 + i, r0 + k - 1) >> 8) & 0xFF;
      if (index != kHoleMaterial) {
        if (index > static_cast<uint32_t>(materialCount - 1))
          index = static_cast<uint32_t>(materialCount - 1);
        if (static_cast<int32_t>(index) != bound) {
          bound = static_cast<int32_t>(index);
          Material* m = CachedMaterial(model, bound);
          if (m != nullptr) SelectMaterial(bound, static_cast<uint32_t>(m->flags), m->opacity);
          textureScaleU = textureScaleV = kFieldTextureScale;
        }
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
        if ((topRight->clipCode & topLeft->clipCode & left.clipCode) == 0)
          SubmitTriangle(topRight, topLeft, &left);
        if ((left.clipCode & right.clipCode & topRight->clipCode) == 0)
          SubmitTriangle(&left, &right, topRight);
        performance.polygonCount += 2;
      }
      prev[i] = left;
      left = right;
    }
    prev[columns - 1] = left;
  }
  textureScaleU = keptU;
  textureScaleV = keptV;
  return 1;
}
