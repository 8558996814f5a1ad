// Tests of the software renderer's placed objects, directly drawn models and scene nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render/geometry_processor.h"
#include "render/memory_display.h"
#include "render/model_options.h"
#include "render/model_view.h"
#include "render/soft/render_swiftmesh.h"
#include "render/view_transform.h"
#include "core/image.h"
#include "scene/bsp_tree.h"
#include "scene/group_node.h"
#include "scene/key_frame.h"
#include "scene/fac.h"
#include "scene/light.h"
#include "scene/light_map.h"
#include "scene/lod_node.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/object_node.h"
#include "tools/lib/bsp_compiler.h"

namespace {

constexpr float kSentinelU = -123.0f;
constexpr uint32_t kVertexAmbient = 0x00A1A1A1u;
constexpr uint32_t kFacetAmbient = 0x00B2B2B2u;
constexpr int32_t kStoredColour = 0x00C3C3C3;
constexpr uint32_t kOwnColour = 0x00D4D4D4u;
constexpr int32_t kPacked = (3 << 16) | 4;

// A processor of the test's own: paints every point kOwnColour.
class OwnProcessor : public GeometryProcessor {
public:
  int Process(Render3D*, const Vec*, Point* points, int32_t count, int32_t, const int32_t*,
              const int32_t*, const Vec*, Material*) override {
    for (int32_t i = 0; i < count; ++i) points[i].colour = kOwnColour;
    return 1;
  }
};

// A renderer whose triangle rasteriser records the triangles that reach it, and that can log
// the objects handed to DrawObject (still drawing them).
class Probe : public RenderSwiftmesh {
public:
  Probe() { triangleRasteriser = static_cast<TriangleRasteriser>(&Probe::Record); }
  void Record(Point* a, Point* b, Point* c, Image*) { triangles.push_back({*a, *b, *c}); }
  int DrawObject(Object3D* object, int32_t flag) override {
    objects.push_back(object);
    return RenderSwiftmesh::DrawObject(object, flag);
  }
  struct Triangle {
    Point a, b, c;
  };
  std::vector<Triangle> triangles;
  std::vector<Object3D*> objects;
};

// A world model with one material and one vertex-shaded sub-model (a triangle five units in
// front of the camera, facing it), and a perspective camera at the origin.
struct Scene {
  Scene() {
    sub = new Model3D(Model3D::kConstructed, &world);
    world.GetSubModels()->Append(sub);
    material = new Material();
    world.GetMaterials()->Append(material);
    sub->shadingKind = RenderSwiftmesh::kShadingVertex;
    sub->texCoordMode = RenderSwiftmesh::kTexCoordsPerVertex;
    const Vec corners[3] = {Vec(-1, 5, -1), Vec(1, 5, -1), Vec(0, 5, 1)};
    for (const Vec& v : corners) {
      sub->vertices.Append(v);
      sub->vertexNormals.Append(Vec(0, 0, 1));
      sub->vertexTexCoords.Append(kPacked);
    }
    // One run of material 0 with one triangle.
    for (int32_t word : {0, 1, 0, 1, 2}) sub->GetFaceStream().Append(word);
    sub->ComputeBounds(0);
    world.RebuildCaches();
    sub->RebuildCaches();

    renderer.SetScreenSize(64, 48);
    renderer.SetProjectionKind(ViewTransform::kPerspective);
    renderer.GetCamera()->RebuildView();
    renderer.lightDirection = Vec(0, 0, 1);

    object = new Object3D(&world);
    object->SetSubModel(0, 1);
    object->flags = Object3D::kDefaultFlags;
    object->vertexColours.Clear();
    for (int i = 0; i < 3; ++i) object->vertexColours.Append(kStoredColour);
    world.GetObjects().Append(object);

    gpVertexTextureAmbientGouraud.colour = kVertexAmbient;
    gpFacetTextureAmbientGouraud.colour = kFacetAmbient;
    gpVertexTextureUniDynamicGouraud.SetLightColour(1, 1, 1);
    gpFacetTextureDynamicGouraud.SetLightColour(1, 1, 1);
  }

  // Marks the scratch points so that a processor that sets no texture coordinates shows.
  void MarkScratch() {
    PointArray& points = renderer.scratchPoints;
    if (points.capacity < 4096) points.SetCapacity(4096);
    for (int32_t i = 0; i < points.capacity; ++i) {
      points.data[i].u = kSentinelU;
      points.data[i].colour = 0x12345678u;
    }
  }

  // The key frame appended to the sub-model with these positions and following frame.
  KeyFrame* AddFrame(const std::vector<Vec>& positions, int32_t next) {
    KeyFrame* frame = new KeyFrame();
    for (const Vec& p : positions) frame->positions.Append(p);
    frame->nextFrame = next;
    sub->GetKeyFrames().Append(frame);
    return frame;
  }

  // The view-space position of a world point under the camera as it is.
  Vec Viewed(const Vec& p) {
    Vec out;
    renderer.GetCamera()->TransformPoint(p, out);
    return out;
  }

  Model3D world;
  Model3D* sub;
  Material* material;
  Object3D* object;
  Probe renderer;
};

// Which processor filled the scratch points, told from the first point.
enum Filled { kAmbientVertex, kAmbientFacet, kStaticVertex, kStaticFacet, kDynamicVertex,
              kDynamicFacet, kEnvironment, kOwn, kNone };

Filled WhoFilled(const Point& p) {
  const bool coords = p.u != kSentinelU;
  if (p.colour == kOwnColour) return kOwn;
  if (p.colour == kVertexAmbient && coords) return kAmbientVertex;
  if (p.colour == kFacetAmbient && !coords) return kAmbientFacet;
  if (p.colour == static_cast<uint32_t>(kStoredColour)) return coords ? kStaticVertex : kStaticFacet;
  if (p.colour == GP_EnvironmentMap::kColour && coords) return kEnvironment;
  if ((p.colour & 0xFF000000u) == 0 && p.colour != 0x12345678u)
    return coords ? kDynamicVertex : kDynamicFacet;
  return kNone;
}

void ExpectNear(const Vec& got, const Vec& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

TEST(ObjectsDrawTest, ObjectProcessorFollowsFlagsModeAndMaterial) {
  struct Case {
    int32_t objectFlags;
    int32_t texCoordMode;
    bool environment;
    bool own;
    Filled want;
  };
  const int32_t full = Object3D::kFullBright, stat = 0x20000;
  const Case cases[] = {
      {0, 0x1, false, false, kDynamicVertex},
      {full, 0x1, false, false, kAmbientVertex},
      {stat, 0x1, false, false, kStaticVertex},
      {full | stat, 0x1, false, false, kAmbientVertex},  // full bright first without corners
      {0, 0x2, false, false, kDynamicFacet},
      {full, 0x2, false, false, kAmbientFacet},
      {stat, 0x2, false, false, kStaticFacet},
      {full | stat, 0x2, false, false, kStaticFacet},    // static first with corners
      {stat, 0x1, true, false, kEnvironment},
      {full, 0x2, true, false, kEnvironment},
      {stat, 0x2, true, true, kOwn},                     // the object's own processor wins
  };
  for (const Case& c : cases) {
    Scene s;
    s.object->flags = Object3D::kDefaultFlags | c.objectFlags;
    s.sub->texCoordMode = c.texCoordMode;
    if (c.environment) s.material->flags |= Material::kEnvironmentMapped;
    OwnProcessor own;
    if (c.own) s.object->geometryProcessor = &own;
    s.MarkScratch();
    EXPECT_EQ(s.renderer.DrawObject(s.object, 1), 1);
    EXPECT_EQ(WhoFilled(s.renderer.scratchPoints.data[0]), c.want)
        << c.objectFlags << " mode " << c.texCoordMode << " colour " << std::hex
        << s.renderer.scratchPoints.data[0].colour << " u " << s.renderer.scratchPoints.data[0].u;
    s.object->geometryProcessor = nullptr;
  }
}

TEST(ObjectsDrawTest, StaleStaticLightingIsRecomputedBeforeUse) {
  Scene s;
  s.object->flags = Object3D::kDefaultFlags | 0x20000 | Object3D::kLightingStale;
  s.MarkScratch();
  ASSERT_EQ(s.renderer.DrawObject(s.object, 1), 1);
  EXPECT_EQ(s.object->flags & Object3D::kLightingStale, 0);
  EXPECT_EQ(WhoFilled(s.renderer.scratchPoints.data[0]) == kNone, false);
}

TEST(ObjectsDrawTest, DrawModelProcessorAndLightColourFromColourBytes) {
  struct Case {
    int32_t flags;
    int32_t texCoordMode;
    bool environment;
    Filled want;
  };
  const Case cases[] = {
      {0, 0x1, false, kDynamicVertex},   {0x2000, 0x1, false, kAmbientVertex},
      {0x20000, 0x1, false, kNone},      // static without colour words keeps the marks
      {0, 0x2, false, kDynamicFacet},    {0x20000, 0x2, true, kEnvironment},
      {0x2000, 0x1, true, kEnvironment},
  };
  for (const Case& c : cases) {
    Scene s;
    s.sub->texCoordMode = c.texCoordMode;
    if (c.environment) s.material->flags |= Material::kEnvironmentMapped;
    s.MarkScratch();
    EXPECT_EQ(s.renderer.DrawModel(s.sub, 0, c.flags, nullptr, -1, 0.0f, 0, 0, 1.0f, nullptr), 1);
    const Point& p = s.renderer.scratchPoints.data[0];
    if (c.want == kNone) {
      EXPECT_EQ(p.colour, 0x12345678u);
    } else {
      EXPECT_EQ(WhoFilled(p), c.want) << c.flags << " mode " << c.texCoordMode;
    }
  }

  // The first colour word gives the dynamic light colour: red byte 2, green 1, blue 0.
  Scene s;
  const int32_t colours[3] = {0x00804020, 0, 0};
  s.MarkScratch();
  ASSERT_EQ(s.renderer.DrawModel(s.sub, 0, 0, colours, -1, 0.0f, 0, 0, 1.0f, nullptr), 1);
  const float k = 0.0039064027f;
  EXPECT_EQ(s.renderer.scratchPoints.data[0].colour,
            DirectionalLightColour(Vec(0, 0, 1), Vec(0, 0, 1), 0x80 * k * kLightFullScale,
                                   0x40 * k * kLightFullScale, 0x20 * k * kLightFullScale));
  ASSERT_EQ(s.renderer.triangles.size(), 1u);

  // A given processor is used as it is.
  OwnProcessor own;
  s.MarkScratch();
  s.renderer.DrawModel(s.sub, 0, 0x2000, nullptr, -1, 0.0f, 0, 0, 1.0f, &own);
  EXPECT_EQ(WhoFilled(s.renderer.scratchPoints.data[0]), kOwn);
}

TEST(ObjectsDrawTest, ObjectKeyFramesBlendTowardsTheFollowingFrame) {
  struct Case {
    float position;
    int32_t nextOfFrame2;
    float wantBlend;  // share of frame 3; -1: the model's own vertices
  };
  const Case cases[] = {
      {2.25f, 3, 0.25f}, {2.0f, 3, 0.0f}, {2.25f, 0, 0.0f}, {2.75f, 9, 0.0f},  // 9: no frame
      {3.5f, 1, 0.5f},   // frame 3 follows to frame 1
      {7.0f, 0, -1.0f},  // no frame 7: the vertices
      {-0.5f, 0, -1.0f},
  };
  for (const Case& c : cases) {
    Scene s;
    std::vector<std::vector<Vec>> frames;
    for (int f = 0; f < 4; ++f) {
      frames.push_back({Vec(-1.0f + f, 5.0f + f, -1.0f), Vec(1.0f, 5.0f + 2 * f, -1.0f),
                        Vec(0.0f, 5.0f, 1.0f + f)});
      s.AddFrame(frames.back(), f == 2 ? c.nextOfFrame2 : (f == 3 ? 1 : 0));
    }
    s.object->keyFramePosition = c.position;
    ASSERT_EQ(s.renderer.DrawObject(s.object, 1), 1);
    const int32_t k = static_cast<int32_t>(c.position);
    for (int i = 0; i < 3; ++i) {
      Vec want;
      if (c.wantBlend < 0) {
        want = s.sub->vertices.data[i];
      } else {
        const int32_t next = k == 2 ? c.nextOfFrame2 : 1;
        want = frames[k][i];
        if (c.wantBlend > 0) want.Lerp(frames[next][i], frames[k][i], c.wantBlend);
      }
      ExpectNear(*static_cast<Vec*>(&s.renderer.scratchPoints.data[i]), s.Viewed(want),
                 "blended position");
    }
  }
}

TEST(ObjectsDrawTest, KeyFrameLimitsAndShortFrames) {
  // A mesh above the limit is drawn at frame k without blending: 2,048 for objects, 512 for
  // models drawn directly.
  struct Case {
    int32_t vertices;
    bool direct;
    bool blended;
  };
  for (const Case& c : {Case{2048, false, true}, Case{2049, false, false},
                        Case{512, true, true}, Case{513, true, false}}) {
    Scene s;
    std::vector<Vec> a, b;
    while (s.sub->GetVertexCount() < c.vertices) {
      s.sub->vertices.Append(Vec(0, 5, 0));
      s.sub->vertexNormals.Append(Vec(0, 0, 1));
      s.sub->vertexTexCoords.Append(kPacked);
    }
    for (int32_t i = 0; i < c.vertices; ++i) {
      a.push_back(Vec(0.0f, 4.0f, 0.0f));
      b.push_back(Vec(0.0f, 8.0f, 0.0f));
    }
    s.AddFrame(a, 1);
    KeyFrame* second = s.AddFrame(b, 0);
    (void)second;
    KeyFrame* first = s.sub->GetKeyFrame(0);
    first->blendLength = 20.0f;  // 2 time units
    if (c.direct) {
      s.renderer.DrawModel(s.sub, 0, 0, nullptr, 0, 1.0f, 0, 0, 1.0f, nullptr);  // t = 0.5
    } else {
      s.object->keyFramePosition = 0.5f;
      s.renderer.DrawObject(s.object, 1);
    }
    const float wantY = c.blended ? 6.0f : 4.0f;
    ExpectNear(*static_cast<Vec*>(&s.renderer.scratchPoints.data[c.vertices - 1]),
               s.Viewed(Vec(0.0f, wantY, 0.0f)), "limit");
  }

  // A frame holding fewer positions than the mesh has vertices is not read: the vertices are
  // drawn; a following frame that is too short is not blended in. A zero blend length does
  // not blend either.
  {
    Scene s;
    s.AddFrame({Vec(0, 9, 0)}, 0);
    s.object->keyFramePosition = 0.0f;
    s.renderer.DrawObject(s.object, 1);
    ExpectNear(*static_cast<Vec*>(&s.renderer.scratchPoints.data[2]),
               s.Viewed(s.sub->vertices.data[2]), "short frame");
  }
  {
    Scene s;
    const std::vector<Vec> a = {Vec(0, 6, 0), Vec(0, 6, 0), Vec(0, 6, 0)};
    s.AddFrame(a, 1);
    s.AddFrame({Vec(0, 9, 0)}, 0);
    s.object->keyFramePosition = 0.5f;
    s.renderer.DrawObject(s.object, 1);
    ExpectNear(*static_cast<Vec*>(&s.renderer.scratchPoints.data[2]), s.Viewed(a[2]),
               "short following frame");
    s.renderer.DrawModel(s.sub, 0, 0, nullptr, 0, 1.0f, 0, 0, 1.0f, nullptr);  // length 0
    ExpectNear(*static_cast<Vec*>(&s.renderer.scratchPoints.data[2]), s.Viewed(a[2]),
               "zero blend length");
  }
}

TEST(ObjectsDrawTest, ObjectVisibilityAndDispatch) {
  // Not drawn without flag 0x40, or outside the view; no triangles then.
  {
    Scene s;
    s.object->flags = Object3D::kActive;
    EXPECT_EQ(s.renderer.DrawObject(s.object, 1), 0);
    s.object->flags = Object3D::kDefaultFlags;
    s.object->SetPosition(Vec(0, -20, 0));  // behind the camera
    EXPECT_EQ(s.renderer.DrawObject(s.object, 1), 0);
    EXPECT_TRUE(s.renderer.triangles.empty());
    s.object->SetPosition(Vec(0, 0, 0));
    EXPECT_EQ(s.renderer.DrawObject(s.object, 1), 1);
    EXPECT_EQ(s.renderer.triangles.size(), 1u);
  }
  // A behaviour-drawn object without behaviour draws nothing and answers 0; with flag 0 it
  // is drawn as a plain object.
  {
    Scene s;
    s.object->flags |= Object3D::kBehaviourDraws;
    EXPECT_EQ(s.renderer.DrawObject(s.object, 1), 0);
    EXPECT_TRUE(s.renderer.triangles.empty());
    EXPECT_EQ(s.renderer.drawNesting, 0);
    EXPECT_EQ(s.renderer.DrawObject(s.object, 0), 1);
    EXPECT_EQ(s.renderer.triangles.size(), 1u);
  }
  // The sub-model's own objects are drawn first; a sub-model that places itself ends.
  {
    Scene s;
    Object3D* inner = new Object3D(&s.world);
    inner->SetSubModel(0, 1);
    s.sub->GetObjects().Append(inner);
    s.renderer.objects.clear();
    EXPECT_EQ(s.renderer.DrawObject(s.object, 1), 1);
    EXPECT_GE(s.renderer.objects.size(), 3u);  // the object, its own, and so on to the limit
    EXPECT_LE(s.renderer.objects.size(), 64u);
    EXPECT_EQ(s.renderer.drawNesting, 0);
  }
}

void NormaliseForTest(Vec& v) {
  const float l = v.Length();
  v.x /= l;
  v.y /= l;
  v.z /= l;
}

TEST(ObjectsDrawTest, StateIsRestoredAndLightIsCarriedIntoObjectSpace) {
  Scene s;
  // Turned a quarter about the view axis and scaled: the object's +z normal faces the world's
  // light direction only once the light is carried into object space.
  s.object->SetAngles(Vec(0, 90, 0), 1);
  s.object->SetScale(Vec(2, 2, 2), 1);
  s.object->SetPosition(Vec(0, 0, 0));
  Matrix placed = s.object->GetMatrix();
  Vec worldNormal;
  placed.TransformVector(Vec(0, 0, 1), worldNormal);
  NormaliseForTest(worldNormal);
  ASSERT_LT(std::fabs(worldNormal.z), 0.1f);
  s.renderer.lightDirection = worldNormal;
  const Vec light = s.renderer.lightDirection;
  Matrix cameraBefore;
  std::memcpy(cameraBefore.m, s.renderer.GetCamera()->m, sizeof(cameraBefore.m));
  s.object->SetPosition(Vec(0, 1, 0));
  ASSERT_EQ(s.renderer.ObjectVisible(s.object), 1);
  s.MarkScratch();
  ASSERT_EQ(s.renderer.DrawObject(s.object, 1), 1);
  // Light along the normal in object space: full light.
  EXPECT_EQ(s.renderer.scratchPoints.data[0].colour, 0x00FFFFFFu);
  ExpectNear(s.renderer.lightDirection, light, "light restored");
  EXPECT_EQ(std::memcmp(cameraBefore.m, s.renderer.GetCamera()->m, sizeof(cameraBefore.m)), 0);
  Matrix identity;
  identity.MakeIdentity();
  EXPECT_EQ(std::memcmp(identity.m, s.renderer.objectWorldMatrix.m, sizeof(identity.m)), 0);
  // The points are the sub-model's vertices through the object's matrix and the camera.
  Vec world;
  s.object->GetMatrix().TransformPoint(s.sub->vertices.data[1], world);
  ExpectNear(*static_cast<Vec*>(&s.renderer.scratchPoints.data[1]), s.Viewed(world), "placed");
}

TEST(ObjectsDrawTest, LightMappedModelDrawsOnlyItsObjects) {
  Scene s;
  Model3D lit(Model3D::kConstructed, &s.world);
  lit.shadingKind = RenderSwiftmesh::kShadingLightMap;
  lit.vertices.Append(Vec(0, 5, 0));
  Object3D* placed = new Object3D(&s.world);
  placed->SetSubModel(0, 1);
  lit.GetObjects().Append(placed);
  s.renderer.objects.clear();
  EXPECT_EQ(s.renderer.DrawModel(&lit, 0, 0, nullptr, -1, 0.0f, 0, 0, 1.0f, nullptr), 1);
  EXPECT_EQ(s.renderer.objects, (std::vector<Object3D*>{placed}));
  EXPECT_EQ(s.renderer.triangles.size(), 1u);  // the placed object's triangle

  // A vertex-shaded model in view draws its triangles and not its objects; out of view only
  // its objects.
  s.sub->GetObjects().Append(new Object3D(&s.world));
  s.renderer.objects.clear();
  s.renderer.triangles.clear();
  EXPECT_EQ(s.renderer.DrawModel(s.sub, 0, 0, nullptr, -1, 0.0f, 0, 0, 1.0f, nullptr), 1);
  EXPECT_TRUE(s.renderer.objects.empty());
  EXPECT_EQ(s.renderer.triangles.size(), 1u);
  for (int i = 0; i < 3; ++i) s.sub->vertices.data[i].y = -5.0f;
  s.renderer.objects.clear();
  EXPECT_EQ(s.renderer.DrawModel(s.sub, 0, 0, nullptr, -1, 0.0f, 0, 0, 1.0f, nullptr), 1);
  EXPECT_EQ(s.renderer.objects.size(), 1u);
}

TEST(ObjectsDrawTest, LevelOfDetailRangeOfANode) {
  struct Case {
    float centreY;  // depth of the centre in front of the camera (negative: behind)
    float nearDistance, farDistance;
    int want;
  };
  const Case cases[] = {
      {10.0f, 5.0f, 20.0f, 1},  {10.0f, 10.0f, 20.0f, 1}, {10.0f, 5.0f, 10.0f, 1},
      {10.0f, 11.0f, 20.0f, 0}, {10.0f, 1.0f, 9.0f, 0},
      {-10.0f, 0.0f, 5.0f, 1},  // behind: depth 0, drawn only with near distance 0
      {-10.0f, 0.5f, 5.0f, 0},
  };
  for (const Case& c : cases) {
    Scene s;
    LODNode lod;
    lod.centre = Vec(0.0f, c.centreY, 0.0f);
    lod.nearDistance = c.nearDistance;
    lod.farDistance = c.farDistance;
    lod.boundsMin = Vec(-1, 4, -1);
    lod.boundsMax = Vec(1, 6, 1);
    lod.flags &= ~GroupNode::kBoundsEmpty;
    EXPECT_EQ(s.renderer.DrawNode(&lod, nullptr, 0), c.want) << c.centreY << " " << c.nearDistance;
  }
  // Not enabled at all: 0.
  Scene s;
  GroupNode hidden;
  hidden.boundsMin = Vec(-1, 4, -1);
  hidden.boundsMax = Vec(1, 6, 1);
  hidden.flags &= ~(GroupNode::kVisible | GroupNode::kChildrenVisible);
  EXPECT_EQ(s.renderer.DrawNode(&hidden, nullptr, 0), 0);
}

TEST(ObjectsDrawTest, NodeTransformsReachTheTriangleStage) {
  Scene s;
  ObjectNode* root = new ObjectNode();  // no sub-model: a plain transform
  root->SetTranslation(Vec(0, 2, 0));
  ObjectNode* leaf = new ObjectNode();
  leaf->BindModel(0, s.sub);
  leaf->SetTranslation(Vec(1, 0, 0));
  leaf->nodeFlags |= ObjectNode::kFullBright;
  ASSERT_EQ(root->AppendChild(leaf, 0), 1);
  root->RecomputeBounds(1);
  s.MarkScratch();
  const Vec light = s.renderer.lightDirection;
  ASSERT_EQ(s.renderer.DrawNode(root, nullptr, 0), 1);
  ASSERT_EQ(s.renderer.triangles.size(), 1u);
  const Point* got[3] = {&s.renderer.triangles[0].a, &s.renderer.triangles[0].b,
                         &s.renderer.triangles[0].c};
  for (int i = 0; i < 3; ++i) {
    const Vec& v = s.sub->vertices.data[i];
    ExpectNear(*got[i], s.Viewed(Vec(v.x + 1, v.y + 2, v.z)), "node transform");
    EXPECT_EQ(got[i]->colour, 0xFFFFFFFFu);  // full bright: ambient white
  }
  ExpectNear(s.renderer.lightDirection, light, "light restored");
  Matrix identity;
  identity.MakeIdentity();
  EXPECT_EQ(std::memcmp(identity.m, s.renderer.objectWorldMatrix.m, sizeof(identity.m)), 0);

  // Through the object that owns the tree.
  s.object->node = root;  // owned by the object from here
  s.object->flags |= Object3D::kHasNode;
  s.renderer.triangles.clear();
  EXPECT_EQ(s.renderer.DrawObject(s.object, 1), 1);
  EXPECT_EQ(s.renderer.triangles.size(), 1u);
  EXPECT_EQ(s.renderer.drawNesting, 0);
}

TEST(ObjectsDrawTest, LightLevelUnderAnObject) {
  Scene s;
  float out[3] = {0, 0, 0};
  // No tree: 1.0.
  s.renderer.SampleObjectLight(&s.world, s.object, out);
  EXPECT_EQ(out[0], 1.0f);

  // A floor without light maps and no dynamic lights: 255 / 255 in every channel.
  BrushWorld brushes;
  brushes.AddBox(Vec(-10, -10, -2), Vec(10, 10, 0), 0);
  BSPTree* tree = new BSPTree();
  ASSERT_EQ(CompileBSP(brushes, s.world.vertices, s.world.faces, *tree), 1);
  s.world.bspTree = tree;
  tree->SetModel(&s.world);
  s.object->SetPosition(Vec(0, 0, 3));
  out[0] = out[1] = out[2] = 0;
  s.renderer.SampleObjectLight(&s.world, s.object, out);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], out[0]);
  EXPECT_EQ(out[2], out[0]);
  // Hovering over no face: 1.0.
  s.object->SetPosition(Vec(50, 50, 3));
  out[0] = 0;
  s.renderer.SampleObjectLight(&s.world, s.object, out);
  EXPECT_EQ(out[0], 1.0f);

  // Over light-mapped faces: the map's colour, g x 0.7 + r x 0.3 (blue not used).
  struct Case {
    int32_t format;
    uint16_t texel;
  };
  for (const Case& c : {Case{LightMap::kFormatGrey, 102}, Case{LightMap::kFormatRGB565, 0xF800},
                        Case{LightMap::kFormatRGB565, 0x07E0}, Case{LightMap::kFormatRGB565, 0x001F}}) {
    uint32_t sample = 0;
    for (int32_t i = 0; i < s.world.GetFaceCount(); ++i) {
      Fac* face = s.world.GetFace(i);
      delete face->lightMap;
      LightMap* map = new LightMap();
      map->format = c.format;
      map->width = map->height = 2;
      const int32_t bytes = c.format == LightMap::kFormatGrey ? 1 : 2;
      for (int32_t t = 0; t < 4; ++t) {
        map->texels.Append(static_cast<uint8_t>(c.texel & 0xFF));
        if (bytes == 2) map->texels.Append(static_cast<uint8_t>(c.texel >> 8));
      }
      map->origin = Vec(-10, -10, 0);
      map->uStep = Vec(10, 0, 0);
      map->vStep = Vec(0, 10, 0);
      face->lightMap = map;
      sample = map->SampleAt(Vec(0, 5, 0));
    }
    s.object->SetPosition(Vec(0, 0, 3));
    s.renderer.SampleObjectLight(&s.world, s.object, out);
    const float red = static_cast<float>((sample >> 16) & 0xFF) / 255.0f;
    const float green = static_cast<float>((sample >> 8) & 0xFF) / 255.0f;
    EXPECT_NEAR(out[0], green * 0.7f + red * 0.3f, 1e-5f) << c.texel;
    EXPECT_LT(out[0], 1.0f) << c.texel;
    EXPECT_EQ(out[1], out[0]);
    EXPECT_EQ(out[2], out[0]);
  }
}

TEST(ObjectsDrawTest, PlacedObjectIsDrawnIntoTheFrame) {
  // A frame of a world holding one placed object: its triangle lands in the colour and depth
  // buffers in the middle of the view; the corners keep the background.
  Model3D world;
  Model3D* sub = new Model3D(Model3D::kConstructed, &world);
  world.GetSubModels()->Append(sub);
  Material* material = new Material();
  material->flags |= Material::kTwoSided;
  Image* texture = new Image(4, 4, IPF_565_RGB, nullptr);
  texture->Clear(0x07E0);
  material->images.Append(texture);
  world.GetMaterials()->Append(material);
  sub->shadingKind = RenderSwiftmesh::kShadingVertex;
  sub->texCoordMode = RenderSwiftmesh::kTexCoordsPerVertex;
  for (const Vec& v : {Vec(-3, 5, -3), Vec(3, 5, -3), Vec(0, 5, 3)}) {
    sub->vertices.Append(v);
    sub->vertexNormals.Append(Vec(0, 0, 1));
    sub->vertexTexCoords.Append(0);
  }
  for (int32_t word : {0, 1, 0, 1, 2}) sub->GetFaceStream().Append(word);
  sub->ComputeBounds(0);
  world.RebuildCaches();
  sub->RebuildCaches();
  Object3D* object = new Object3D(&world);
  object->SetSubModel(0, 1);
  object->flags = Object3D::kDefaultFlags | Object3D::kFullBright;
  world.GetObjects().Append(object);

  MemoryDisplay display;
  display.OfferMode(64, 48, IPF_565_RGB);
  display.EnumerateModes(1, 1, 1, 4096, 4096, 32);
  display.SetMode(0);
  RenderSwiftmesh renderer;
  renderer.SetPixelType(IPF_565_RGB);
  renderer.SetScreenSize(64, 48);
  renderer.SetProjectionKind(ViewTransform::kPerspective);
  ModelView view;
  view.options.modeFlags = 0;
  view.SetModel(&world);
  view.SetDisplay(&display);
  view.SetRenderer(&renderer);
  view.options.drawFlags = ModelOptions::kDrawObjects;
  ASSERT_EQ(renderer.RenderView(1, 0xFF0000FFu), 1);

  auto pixel = [&renderer](int32_t x, int32_t y) {
    const uint8_t* p = renderer.colourBuffer.PixelAddress(x, y);
    return static_cast<uint32_t>(p[0] | (p[1] << 8));
  };
  auto depth = [&renderer](int32_t x, int32_t y) {
    const uint8_t* p = renderer.depthBuffer.PixelAddress(x, y);
    return static_cast<uint32_t>(p[0] | (p[1] << 8));
  };
  const uint32_t background = renderer.backgroundPixel;
  EXPECT_NE(pixel(32, 24), background);
  EXPECT_NE(depth(32, 24), 0u);
  EXPECT_EQ(pixel(0, 0), background);
  EXPECT_EQ(pixel(63, 47), background);
  EXPECT_EQ(depth(0, 0), 0u);
  view.SetRenderer(nullptr);
  view.SetDisplay(nullptr);
}

}  // namespace
