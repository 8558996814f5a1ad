// Placed objects, models and scene nodes in the software renderer: key-frame positions, the
// choice of geometry processor, object-space lighting and the light level under an object.
#include <cmath>
#include <cstdint>

#include "render/mesh_attributes.h"
#include "render/geometry_processor.h"
#include "render/soft/render_swiftmesh.h"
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

// Blended positions of the mesh being drawn; zeroed at program start.
constexpr int32_t kKeyFrameScratchSize = 2048;
Vec keyFrameScratch[kKeyFrameScratchSize];
// Models drawn directly blend key frames only up to this many vertices.
constexpr int32_t kDrawModelBlendLimit = 512;

// Object flag: the object's stored lit colours are used (static lighting).
constexpr int32_t kObjectStaticLighting = 0x20000;
// Nested draws deeper than this stop: a sub-model that places itself (directly or through a
// node tree or a behaviour) would otherwise recurse until the stack runs out.
constexpr int32_t kMaxDrawNesting = 32;

// Light sampling: the trace runs straight down to this height; colour bytes to 0..1; the
// light level's channel weights.
constexpr float kLightTraceFloor = -2048.0f;
constexpr float kFullChannel = 255.0f;
constexpr float kChannelScale = 0.003921569f;  // 1 / 255
constexpr float kLevelGreenWeight = 0.7f;
constexpr float kLevelRedWeight = 0.3f;
// The colour bytes' light colour of a directly drawn model.
constexpr float kColourByteScale = 0.0039064027f;
constexpr uint32_t kFullBrightColour = 0xFFFFFFFFu;

// Scales v to unit length; a zero or non-finite length leaves it as it is.
void NormaliseInPlace(Vec& v) {
  const float length = v.Length();
  if (!(length > 0.0f) || !std::isfinite(length)) return;
  const float inverse = 1.0f / length;
  v.x *= inverse;
  v.y *= inverse;
  v.z *= inverse;
}

// The positions to draw a mesh with: frame k's positions when the mesh has that frame (and it
// holds a position per vertex), blended towards its following frame by t into keyFrameScratch
// when that frame holds enough positions and the mesh has at most limit vertices. A frame
// with too few positions is not used, so no point is read past what it holds.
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
  if (count > limit || count > kKeyFrameScratchSize || !std::isfinite(t)) return positions;
  const Vec* following = next->positions.data;
  for (int32_t i = 0; i < count; ++i) keyFrameScratch[i].Lerp(following[i], positions[i], t);
  return keyFrameScratch;
}

// The material at index of the mesh's library, material 0 for kNoMaterial; null when there is
// no such material.
Material* MaterialOf(Model3D* mesh, int32_t index) {
  if (index == Object3D::kNoMaterial) index = 0;
  if (index < 0 || index >= mesh->GetMaterialCount()) return nullptr;
  return mesh->GetMaterial(index);
}

bool EnvironmentMapped(const Material* material) {
  return material != nullptr && (material->flags & Material::kEnvironmentMapped) != 0;
}

// Light direction in object space: the object's rotation transposed, divided per axis by the
// squared scale when the object is scaled, normalised. A zero scale axis is not divided.
Vec ObjectSpaceLight(const Object3D* object, const Vec& light) {
  Vec out;
  object->matrix.TransformVectorTransposed(light, out);
  const Vec& s = object->scale;
  if (!(s.x == 1.0f && s.y == 1.0f && s.z == 1.0f)) {
    const float sx = s.x * s.x, sy = s.y * s.y, sz = s.z * s.z;
    if (sx != 0.0f) out.x /= sx;
    if (sy != 0.0f) out.y /= sy;
    if (sz != 0.0f) out.z /= sz;
  }
  NormaliseInPlace(out);
  return out;
}

// Light direction in node space: the node's inverse transform of the direction minus that of
// the origin, normalised.
Vec NodeSpaceLight(const GroupNode* node, const Vec& light) {
  Vec tip, origin;
  node->ParentToLocal(light, tip);
  node->ParentToLocal(Vec(0.0f, 0.0f, 0.0f), origin);
  Vec out(tip.x - origin.x, tip.y - origin.y, tip.z - origin.z);
  NormaliseInPlace(out);
  return out;
}

// Sets the light colour of both dynamic processors to the grey level under the object.
void SampleDynamicLight(RenderSwiftmesh* renderer, Model3D* from, Object3D* object) {
  float level[3];
  renderer->SampleObjectLight(from, object, level);
  gpVertexTextureUniDynamicGouraud.SetLightColour(level[0], level[1], level[2]);
  gpFacetTextureDynamicGouraud.SetLightColour(level[0], level[1], level[2]);
}

// Makes room for count points in scratchPoints (capacity for reserve); false when it cannot.
bool SizeScratchPoints(PointArray& points, int32_t count, int32_t reserve) {
  if (count < 0 || reserve < count) return false;
  if (points.capacity < reserve && points.SetCapacity(reserve) == 0) return false;
  if (points.data == nullptr && count > 0) return false;
  points.count = count;
  return true;
}

}  // namespace

// ---- Light level under an object ---------------------------------------------------------

// Takes: the model an object stands in and the object. Leaves: out[0..2] all equal to the
// light level found straight below the object (1.0 when nothing is found).
void RenderSwiftmesh::SampleObjectLight(Model3D* fromModel, Object3D* object, float out[3]) {
  if (out == nullptr) return;
  out[0] = out[1] = out[2] = 1.0f;
  if (fromModel == nullptr || object == nullptr) return;
  BSPTree* tree = fromModel->GetBSPTree();
  if (tree == nullptr) return;

  const Vec start(object->position.x + object->centreOffset.x,
                  object->position.y + object->centreOffset.y,
                  object->position.z + object->centreOffset.z);
  const Vec end(start.x, start.y, kLightTraceFloor);
  Vec hit, normal;
  const int32_t faceIndex = tree->TraceSegmentToFace(start, end, hit, normal);
  if (faceIndex < 0) return;

  Vec colour(0.0f, 0.0f, 0.0f);
  if (fromModel->GetDynamicLights().Count() > 0) {
    colour = fromModel->GetDynamicLights().ColorAt(hit, normal);
  }
  Fac* face = faceIndex < fromModel->GetFaceCount() ? fromModel->GetFace(faceIndex) : nullptr;
  const LightMap* map = face != nullptr ? face->lightMap : nullptr;
  if (map != nullptr) {
    const uint32_t sample = map->SampleAt(hit);
    colour.x += static_cast<float>((sample >> 16) & 0xFF);
    colour.y += static_cast<float>((sample >> 8) & 0xFF);
    colour.z += static_cast<float>(sample & 0xFF);
  } else {
    colour.x += kFullChannel;
    colour.y += kFullChannel;
    colour.z += kFullChannel;
  }
  const float red = std::fmin(colour.x * kChannelScale, 1.0f);
  const float green = std::fmin(colour.y * kChannelScale, 1.0f);
  const float level = green * kLevelGreenWeight + red * kLevelRedWeight;
  out[0] = out[1] = out[2] = level;
}

// ---- Placed objects ------------------------------------------------------------------------

// Takes: a placed object of the bound model (or of a sub-model being drawn) and whether its
// behaviour may draw it. Leaves: the object drawn by its behaviour, its node tree or its
// sub-model's triangles; camera, objectWorldMatrix and the light direction as they were.
int RenderSwiftmesh::DrawObject(Object3D* object, int32_t flag) {
  if (object == nullptr || drawNesting >= kMaxDrawNesting) return 0;

  // A behaviour that draws its owner calls back with flag 0, which goes on below.
  if (flag != 0 && (object->flags & Object3D::kBehaviourDraws) != 0) {
    if (drawNesting == 0) SampleDynamicLight(this, model, object);
    SmartSolid* behaviour = object->GetBehaviour();
    ++drawNesting;
    const int result =
        behaviour != nullptr ? behaviour->DrawOrTest(0, SmartSolid::kPassDraw, this) : 0;
    --drawNesting;
    return result;
  }

  if (object->GetNode() != nullptr) {
    if (drawNesting == 0) SampleDynamicLight(this, model, object);
    ++drawNesting;
    const int result = DrawNode(object->GetNode(), nullptr, 0) != 0 ? 1 : 0;
    --drawNesting;
    return result;
  }

  if ((object->flags & kObjectDrawn) == 0 || ObjectVisible(object) == 0) return 0;
  Model3D* sub = object->GetSubModel();
  if (sub == nullptr) return 0;
  // Visibility is decided with the camera as it is; everything below runs in object space.
  if (camera.PushPreMultiply(object->GetMatrix()) == 0) return 0;
  const Matrix savedWorld = objectWorldMatrix;
  objectWorldMatrix.PreMultiply(object->GetMatrix());
  const Vec savedLight = lightDirection;
  lightDirection = ObjectSpaceLight(object, savedLight);

  // The sub-model's own placed objects come first.
  Object3DList& children = sub->GetObjects();
  ++drawNesting;
  for (int32_t i = 0; i < children.Count(); ++i) DrawObject(children.ItemAt(i), 1);
  --drawNesting;

  const int32_t count = sub->GetVertexCount();
  if (sub->GetShadingKind() != kShadingLightMap && SizeScratchPoints(scratchPoints, count, count)) {
    const int32_t frames = sub->GetKeyFrameCount();
    const Vec* positions =
        KeyFramePositions(sub, object->KeyFrameIndex(frames),
                          KeyFrameFraction(object->keyFramePosition), kKeyFrameScratchSize);
    if (positions != nullptr &&
        camera.TransformPoints(positions, scratchPoints.data, count, nullptr) == 0) {
      Material* material = MaterialOf(sub, object->materialIndex);
      GeometryProcessor* processor = object->GetGeometryProcessor();
      if (processor == nullptr) {
        const int32_t flags = object->flags;
        if (EnvironmentMapped(material)) {
          processor = &gpEnvironmentMap;
        } else if ((sub->GetTexCoordMode() & Model3D::kTexCoordCorners) != 0) {
          if (flags & kObjectStaticLighting) {
            if (flags & kObjectLightingStale) object->ComputeLighting(objectWorldMatrix);
            processor = &gpFacetTextureStaticGouraud;
          } else if (flags & Object3D::kFullBright) {
            processor = &gpFacetTextureAmbientGouraud;
          } else {
            SampleDynamicLight(this, sub->GetParent(), object);
            processor = &gpFacetTextureDynamicGouraud;
          }
        } else {
          if (flags & Object3D::kFullBright) {
            processor = &gpVertexTextureAmbientGouraud;
          } else if (flags & kObjectStaticLighting) {
            if (flags & kObjectLightingStale) object->ComputeLighting(objectWorldMatrix);
            processor = &gpVertexTextureStaticGouraud;
          } else {
            SampleDynamicLight(this, sub->GetParent(), object);
            processor = &gpVertexTextureUniDynamicGouraud;
          }
        }
      }
      processor->Process(this, positions, scratchPoints.data, count, 0, PackedCoords(sub, count),
                         Colours(object->vertexColours, count), VertexNormals(sub, count),
                         material);
      DrawModelTriangles(sub, object->materialIndex);
    }
  }

  lightDirection = savedLight;
  camera.PopMatrix();
  objectWorldMatrix = savedWorld;
  return 1;
}

// ---- Models drawn directly -------------------------------------------------------------------

// Takes: a model, drawing flags, its vertex colours (the first word also the light colour),
// a key frame (-1 none) with its blend time, and a processor (null: chosen here). Leaves: a
// vertex-shaded model's triangles drawn, or a light-mapped or unseen model's placed objects.
int RenderSwiftmesh::DrawModel(Model3D* drawnModel, int32_t, int32_t drawFlags,
                               const int32_t* colourBytes, int32_t keyFrame, float time, int32_t,
                               int32_t, float, GeometryProcessor* processor) {
  if (drawnModel == nullptr) return 0;
  const int32_t count = drawnModel->GetVertexCount();
  if (drawnModel->GetShadingKind() != kShadingLightMap && count <= INT32_MAX - kPointSlack &&
      SizeScratchPoints(scratchPoints, count, count + kPointSlack)) {
    float t = 0.0f;
    KeyFrame* frame = drawnModel->GetKeyFrame(keyFrame);
    if (frame != nullptr) t = time / (frame->blendLength * KeyFrame::kBlendLengthUnit);
    const Vec* positions = KeyFramePositions(drawnModel, keyFrame, t, kDrawModelBlendLimit);
    if (positions != nullptr &&
        camera.TransformPoints(positions, scratchPoints.data, count, nullptr) == 0) {
      Material* material = MaterialOf(drawnModel, 0);
      if (processor == nullptr) {
        float red = 1.0f, green = 1.0f, blue = 1.0f;
        if (colourBytes != nullptr) {
          const uint32_t word = static_cast<uint32_t>(colourBytes[0]);
          red = static_cast<float>((word >> 16) & 0xFF) * kColourByteScale;
          green = static_cast<float>((word >> 8) & 0xFF) * kColourByteScale;
          blue = static_cast<float>(word & 0xFF) * kColourByteScale;
        }
        if ((drawnModel->GetTexCoordMode() & Model3D::kTexCoordCorners) != 0) {
          if (EnvironmentMapped(material)) {
            processor = &gpEnvironmentMap;
          } else if (drawFlags & kObjectStaticLighting) {
            processor = &gpFacetTextureStaticGouraud;
          } else {
            gpFacetTextureDynamicGouraud.SetLightColour(red, green, blue);
            processor = &gpFacetTextureDynamicGouraud;
          }
        } else if (EnvironmentMapped(material)) {
          processor = &gpEnvironmentMap;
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
                         PackedCoords(drawnModel, count), colourBytes,
                         VertexNormals(drawnModel, count), material);
      return DrawModelTriangles(drawnModel, -1);
    }
  }
  Object3DList& objects = drawnModel->GetObjects();
  for (int32_t i = 0; i < objects.Count(); ++i) DrawObject(objects.ItemAt(i), 1);
  return 1;
}

// ---- Scene nodes ---------------------------------------------------------------------------

// Takes: a node of an object's tree, the matching node of a parallel tree (or null) and a
// value handed on. Leaves: the node's content (when enabled) and its children drawn; camera,
// objectWorldMatrix and the light direction as they were.
int RenderSwiftmesh::DrawNode(GroupNode* node, GroupNode* parallel, int32_t value) {
  if (node == nullptr) return 0;
  if (!node->IsVisible() && !node->AreChildrenVisible()) return 0;

  if (IsKindOf(node->GetType(), LODNode::ClassRecord()) && camera.IsPerspective()) {
    const LODNode* lod = static_cast<const LODNode*>(node);
    Vec placed, viewed;
    node->LocalToParent(lod->GetCentre(), placed);
    camera.TransformPoint(placed, viewed);
    const float depth = viewed.y > 0.0f ? viewed.y : 0.0f;
    const float k = camera.scale.y;  // the depth scale, 1 / far
    if (!(depth >= lod->GetNearDistance() * k && depth <= lod->GetFarDistance() * k)) return 0;
  }

  if (NodeVisible(node) == 0) return 0;
  if (node->PushRenderTransform(camera) == 0) return 0;
  const Matrix savedWorld = objectWorldMatrix;
  objectWorldMatrix.PreMultiply(node->GetMatrix());
  const Vec savedLight = lightDirection;
  lightDirection = NodeSpaceLight(node, savedLight);

  ObjectNode* objectNode = IsKindOf(node->GetType(), ObjectNode::ClassRecord())
                               ? static_cast<ObjectNode*>(node)
                               : nullptr;
  Model3D* sub = objectNode != nullptr ? objectNode->GetModel() : nullptr;
  if (sub != nullptr && node->IsVisible()) {
    const int32_t count = sub->GetVertexCount();
    if (sub->GetShadingKind() != kShadingLightMap &&
        SizeScratchPoints(scratchPoints, count, count)) {
      const Vec* positions =
          KeyFramePositions(sub, objectNode->KeyFrameIndex(sub->GetKeyFrameCount()),
                            objectNode->KeyFrameBlend(), kKeyFrameScratchSize);
      if (positions != nullptr &&
          camera.TransformPoints(positions, scratchPoints.data, count, nullptr) == 0) {
        Material* material = MaterialOf(sub, objectNode->materialOverride);
        GeometryProcessor* processor = objectNode->processor;
        if (processor == nullptr) {
          const bool stale = objectNode->IsLightingStale();
          if (EnvironmentMapped(material)) {
            processor = &gpEnvironmentMap;
          } else if ((sub->GetTexCoordMode() & kTexCoordsPerVertex) != 0) {
            if (objectNode->IsFullBright()) {
              gpVertexTextureAmbientGouraud.colour = kFullBrightColour;
              processor = &gpVertexTextureAmbientGouraud;
            } else if (objectNode->HasStaticLighting()) {
              if (stale) objectNode->ComputeVertexLighting(objectWorldMatrix);
              processor = &gpVertexTextureStaticGouraud;
            } else {
              processor = &gpVertexTextureUniDynamicGouraud;
            }
          } else if (objectNode->IsFullBright()) {
            gpFacetTextureAmbientGouraud.colour = kFullBrightColour;
            processor = &gpFacetTextureAmbientGouraud;
          } else if (objectNode->HasStaticLighting()) {
            if (stale) objectNode->ComputeVertexLighting(objectWorldMatrix);
            processor = &gpFacetTextureStaticGouraud;
          } else {
            processor = &gpFacetTextureDynamicGouraud;
          }
        }
        processor->Process(this, positions, scratchPoints.data, count, 0,
                           PackedCoords(sub, count), Colours(objectNode->vertexColours, count),
                           VertexNormals(sub, count), material);
        DrawModelTriangles(sub, objectNode->materialOverride);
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
        DrawPolygonNode(this, static_cast<PolygonNode*>(child));
      } else if (IsKindOf(kind, GroupNode::ClassRecord())) {
        GroupNode* match = parallel != nullptr ? parallel->ChildAt(i) : nullptr;
        DrawNode(static_cast<GroupNode*>(child), match, value);
      }
    }
  }

  lightDirection = savedLight;
  node->PopRenderTransform(camera);
  objectWorldMatrix = savedWorld;
  return 1;
}
