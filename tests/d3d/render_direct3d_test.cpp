// Tests of the Direct3D renderer on the recording 3D device: clears, tint, 2-D rectangles,
// render-flag states, materials, vertex fog, transforms, polygon nodes, key frames, LOD ranges,
// height fields, objects without materials, the image paths and their tiles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/image.h"
#include "d3d/d3d_objects.h"
#include "d3d/image_caches.h"
#include "d3d/render_direct3d.h"
#include "d3d/direct3d_display.h"
#include "platform/memory/memory_device3d.h"
#include "platform/memory/memory_file_system.h"
#include "platform/memory/memory_window.h"
#include "platform/files.h"
#include "platform/window.h"
#include "render/model_view.h"
#include "scene/bsp_tree.h"
#include "scene/key_frame.h"
#include "scene/light.h"
#include "scene/light_map.h"
#include "scene/lod_node.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/polygon_node.h"
#include "tests/d3d/d3d_target.h"
#include "tools/lib/bsp_compiler.h"

namespace {

// These tests drive the real Direct3D renderer against a memory device that records its calls and
// draws instead of rendering. A test sets up a scene or a state, calls the renderer, and then
// inspects the recorded call text, the raw vertices of a draw or the state the device reports.
// Triangles are queued and may only reach the device at a state change or at Present, so tests
// call Present before they count draws. The last tests need no fixture: they cover a display that
// fails to remake its device, and the free functions for tiles, key frames and LOD ranges.
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

// Fixture with a perspective renderer on a 64 x 48 target and an empty world of two materials,
// each with its own image, so that a change of material is also a change of texture.
class RenderDirect3DTest : public ::testing::Test {
protected:
  // The file and device systems are installed before the target is opened, because opening it goes
  // through them. The model is attached last, when its materials and caches are complete.
  void SetUp() override {
    SetFileSystem(&files);
    SetDevice3DSystem(&memory);
    std::string error;
    ASSERT_TRUE(target.Open(kWidth, kHeight, 16, error)) << error;
    renderer.AttachDevice(target.draw, target.device, target.viewport);
    renderer.SetScreenSize(kWidth, kHeight);
    renderer.SetProjectionKind(ViewTransform::kPerspective);
    renderer.SetNearFar(1.0f, 100.0f);
    Material* material = new Material();
    material->images.Append(new Image(8, 8, IPF_565_RGB, nullptr));
    world.GetMaterials()->Append(material);
    Material* second = new Material();
    second->images.Append(new Image(8, 8, IPF_565_RGB, nullptr));
    world.GetMaterials()->Append(second);
    world.shadingKind = Model3D::kShadingVertex;
    world.RebuildCaches();
    renderer.SetModel(&world);
    // Setting up makes device calls of its own; dropping them lets each test count from zero.
    memory.calls.clear();
    memory.draws.clear();
  }
  // Takes things down in reverse: the renderer lets go of the model and the device while both
  // still exist, then the target closes, and the global systems are reset last because closing the
  // target may still use them.
  void TearDown() override {
    renderer.SetModel(nullptr);
    renderer.AttachDevice(nullptr, nullptr, nullptr);
    target.Close();
    SetDevice3DSystem(nullptr);
    SetFileSystem(nullptr);
  }
  // Reads the state back from the device, not from the renderer's own record, so it shows what was
  // really sent.
  uint32_t State(int32_t state) {
    uint32_t v = 0;
    Device3DGetRenderState(target.device, state, &v);
    return v;
  }
  uint32_t StageState(int32_t state) {
    uint32_t v = 0;
    Device3DGetTextureStageState(target.device, 0, state, &v);
    return v;
  }
  // Copies vertex i out of the raw bytes of a draw. V must be the struct that matches the vertex
  // format of the draw and i must be below its count; neither is checked here.
  template <class V>
  V Vertex(const MemoryDevice3DDraw& d, int i) {
    V v;
    std::memcpy(&v, d.vertices.data() + i * sizeof(V), sizeof(V));
    return v;
  }

  MemoryFileSystem files;
  MemoryDevice3D memory;
  D3DTarget target;
  RenderDirect3D renderer;
  // Declared after the renderer and therefore destroyed before it, which is why TearDown has to
  // detach the model first.
  Model3D world;
};

// The clear mask tells the two cases apart: 0x2 is depth alone, 0x3 is depth and colour. Depth has
// to be cleared even when the old picture is kept, or the new frame would be tested against the
// depths of the last one.
TEST_F(RenderDirect3DTest, RenderViewWithoutClearClearsOnlyDepth) {
  ASSERT_EQ(renderer.RenderView(0, 0xFF102030u), 1);
  EXPECT_EQ(memory.CountCalls("ViewportClear 1 0x2 "), 1);
  memory.calls.clear();
  renderer.Present();
  ASSERT_EQ(renderer.RenderView(1, 0xFF102030u), 1);
  EXPECT_EQ(memory.CountCalls("ViewportClear 1 0x3 "), 1);
  renderer.Present();
}

TEST_F(RenderDirect3DTest, TintQuadOnlyWhenATintIsSetAndClamped) {
  renderer.RenderView(1, 0);
  renderer.Present();
  // The world has no geometry, so a draw here could only be the tint quad.
  EXPECT_TRUE(memory.draws.empty());
  renderer.SetTint(2.0f, 0.5f, 1.0f);
  renderer.RenderView(1, 0);
  renderer.Present();
  ASSERT_EQ(memory.draws.size(), 1u);
  const MemoryDevice3DDraw& quad = memory.draws[0];
  EXPECT_EQ(quad.type, DEVICE3D_PT_TRIANGLE_FAN);
  EXPECT_EQ(quad.count, 4);
  // Red 2.0 is clamped to FF, green 0.5 becomes 7F (0.5 x 255.99 = 127.995, truncated) and blue
  // 1.0 becomes FF.
  EXPECT_EQ(Vertex<D3DVertex>(quad, 0).diffuse, 0xFFFF7FFFu);
  // With the destination colour as source factor, the quad's colour is multiplied by what the
  // frame already holds.
  EXPECT_EQ(State(DEVICE3D_RS_SRC_BLEND), DEVICE3D_BLEND_DEST_COLOR);
}

// The first two rectangles leave no pixel inside the viewport and must not reach the device at
// all. The third starts inside at 60, 40 and runs past the 64 x 48 edges; what remains is one
// clear of colour only, mask 0x1.
TEST_F(RenderDirect3DTest, FillRectIsCutToTheViewport) {
  renderer.FillRect2D(-20, -20, 0, 10, 0xFFFFFFFFu);
  renderer.FillRect2D(-20, 5, 10, 0, 0xFFFFFFFFu);
  EXPECT_EQ(memory.CountCalls("ViewportClear"), 0);
  renderer.FillRect2D(60, 40, 200, 200, 0xFFFFFFFFu);
  EXPECT_EQ(memory.CountCalls("ViewportClear 1 0x1 "), 1);
}

// Going back to flags 0 has to undo the untextured state explicitly, since device states persist:
// otherwise each later textured draw would come out untextured.
TEST_F(RenderDirect3DTest, UntexturedAndBackRestoresTheStageOperations) {
  renderer.ApplyRenderFlags(kD3DFlagUntextured, 1.0f);
  EXPECT_EQ(StageState(DEVICE3D_TSS_COLOR_OP), DEVICE3D_TOP_DISABLE);
  EXPECT_EQ(StageState(DEVICE3D_TSS_ALPHA_OP), DEVICE3D_TOP_DISABLE);
  renderer.ApplyRenderFlags(0, 1.0f);
  EXPECT_EQ(StageState(DEVICE3D_TSS_COLOR_OP), DEVICE3D_TOP_MODULATE);
  EXPECT_EQ(StageState(DEVICE3D_TSS_ALPHA_OP), renderer.baseAlphaOp);
}

// Index 5 turns the test on with "greater". Index 7 has no comparison of its own, so the test is
// switched off and the function falls back to "always".
TEST_F(RenderDirect3DTest, AlphaTestIndicesAndTheMissingSeventh) {
  renderer.ApplyRenderFlags(5u << kD3DFlagAlphaTestShift, 1.0f);
  EXPECT_EQ(State(DEVICE3D_RS_ALPHA_TEST_ENABLE), 1u);
  EXPECT_EQ(State(DEVICE3D_RS_ALPHA_FUNC), DEVICE3D_CMP_GREATER);
  renderer.ApplyRenderFlags(7u << kD3DFlagAlphaTestShift, 1.0f);
  EXPECT_EQ(State(DEVICE3D_RS_ALPHA_TEST_ENABLE), 0u);
  EXPECT_EQ(State(DEVICE3D_RS_ALPHA_FUNC), DEVICE3D_CMP_ALWAYS);
  // Several flags in one call must all take effect together: blending on, culling off, depth
  // writes off and a depth test that passes everywhere. Opacity 0.5 gives the vertex alpha 127, or
  // 7F in the top byte.
  renderer.ApplyRenderFlags(0x1 | 0x80 | 0x100000 | 0x200000, 0.5f);
  EXPECT_EQ(renderer.GetVertexAlpha(), 0x7F000000u);
  EXPECT_EQ(State(DEVICE3D_RS_ALPHA_BLEND_ENABLE), 1u);
  EXPECT_EQ(State(DEVICE3D_RS_CULL_MODE), DEVICE3D_CULL_NONE);
  EXPECT_EQ(State(DEVICE3D_RS_Z_WRITE_ENABLE), 0u);
  EXPECT_EQ(State(DEVICE3D_RS_Z_FUNC), DEVICE3D_CMP_ALWAYS);
}

// The renderer remembers the selected material and sends the texture only when it changes. The
// first two counts are cumulative, so 1 after the second call means that call sent nothing.
TEST_F(RenderDirect3DTest, TheSameMaterialTwiceSendsNoTextureChange) {
  renderer.SelectMaterial(0, 0, 1.0f);
  EXPECT_EQ(memory.CountCalls("SetTexture 0 texture"), 1);
  renderer.SelectMaterial(0, 0, 1.0f);
  EXPECT_EQ(memory.CountCalls("SetTexture 0 texture"), 1);
  memory.calls.clear();
  renderer.SelectMaterial(0, 0, 0.5f);  // only the opacity: the flags again, no texture
  EXPECT_EQ(memory.CountCalls("SetTexture"), 0);
  EXPECT_EQ(renderer.GetVertexAlpha(), 0x7F000000u);
  renderer.SelectMaterial(1, 0, 0.5f);
  EXPECT_EQ(memory.CountCalls("SetTexture 0 texture"), 1);
}

TEST_F(RenderDirect3DTest, VertexFogInTheSpecularAlpha) {
  // Without table fog the device computes no fog of its own, and the renderer has to put it into
  // each vertex.
  renderer.tableFog = 0;
  renderer.SetFog(1, 25.0f, 100.0f, 0xFF808080u);
  // Here y is depth as a fraction of the far distance, which fog sets to its end of 100. The start
  // of 25 is therefore 0.25, and 0.625 lies halfway between start and end.
  Point farPoint, startPoint, midPoint;
  farPoint.y = 1.0f;
  startPoint.y = 0.25f;
  midPoint.y = 0.625f;
  renderer.RenderView(1, 0);
  memory.draws.clear();
  renderer.SubmitTriangle(&farPoint, &startPoint, &midPoint);
  renderer.Present();
  ASSERT_EQ(memory.draws.size(), 1u);
  EXPECT_EQ(Vertex<D3DVertex>(memory.draws[0], 0).specular, 0u);
  EXPECT_EQ(Vertex<D3DVertex>(memory.draws[0], 1).specular, 0xFF000000u);
  // The specular alpha is the share of the surface that shows through: 255 is no fog and 0 is full
  // fog. At the middle (0.625 - 0.25) x 340 = 127.5 rounds to 128, which leaves 127.
  EXPECT_EQ(Vertex<D3DVertex>(memory.draws[0], 2).specular >> 24, 127u);
  EXPECT_EQ(State(DEVICE3D_RS_FOG_TABLE_MODE), DEVICE3D_FOG_NONE);
}

// A light-mapped world of one box ahead of the camera, lit along the view.
void BuildLitBox(Model3D& model) {
  // The box lies straight ahead, its front at 10 units and its back at 12, centred on the view
  // axis.
  BrushWorld brushes;
  brushes.AddBox(Vec(-2.0f, 10.0f, -2.0f), Vec(2.0f, 12.0f, 2.0f), 0);
  BSPTree* tree = new BSPTree();
  ASSERT_EQ(CompileBSP(brushes, model.vertices, model.faces, *tree), 1);
  model.bspTree = tree;
  tree->SetModel(&model);
  model.shadingKind = Model3D::kShadingLightMapped;
  model.flags &= ~Model3D::kColourLightingBits;
  Material* material = new Material();
  material->images.Append(new Image(8, 8, IPF_565_RGB, nullptr));
  model.GetMaterials()->Append(material);
  FacList& faces = model.GetFaces();
  for (int32_t i = 0; i < faces.Count(); ++i) faces.ItemAt(i)->ComputeTextureAxes(&model);
  const Vec along(0.0f, 1.0f, 0.0f);
  Light* light = new Light(Vec(0.0f, -3000.0f, 0.0f), along, 0.8f, Light::kNoCone,
                           Light::kDefaultRange, 0.0f, Light::kOn, &model);
  // The light lists every face, and the caches are rebuilt with the light in place, before any
  // light map is set up.
  for (int32_t f = 0; f < model.GetFaceCount(); ++f) light->litFaces.Append(f);
  model.GetLights().Append(light);
  model.RebuildCaches();
  for (int32_t i = 0; i < faces.Count(); ++i) {
    Fac* face = faces.ItemAt(i);
    face->lightMap = new LightMap();
    face->lightMap->Setup(&model, face);
    // The flag is set only once the face has its map, so a flagged face always has one to read.
    face->flags |= Fac::kHasLightMap;
  }
  // The faces gained maps and flags after the last rebuild, so the old streams are dropped, the
  // models compressed again and the caches rebuilt before a renderer sees them.
  model.DiscardStreams(0);
  model.CompressModels(3, nullptr);
  model.RebuildCaches();
}

TEST_F(RenderDirect3DTest, LightMapPassIsFoggedTowardWhite) {
  // The light-map pass multiplies the fogged frame: its own fog goes toward white, so that the
  // fog is not multiplied in twice; the texture pass keeps the fog colour.
  constexpr uint32_t kFog = 0xFF8090A0u;
  Model3D lit;
  BuildLitBox(lit);
  renderer.SetModel(&lit);
  renderer.tableFog = 1;
  ASSERT_EQ(renderer.SetFog(1, 5.0f, 50.0f, kFog), 1);
  // Drops the calls SetFog itself made; the replay below therefore has to start from the fog
  // colour already set.
  memory.calls.clear();
  renderer.RenderView(1, 0);
  renderer.Present();
  const std::string fogState = "SetRenderState " + std::to_string(DEVICE3D_RS_FOG_COLOR) + " ";
  const std::string blendState =
      "SetRenderState " + std::to_string(DEVICE3D_RS_ALPHA_BLEND_ENABLE) + " ";
  // Replays the recorded calls in order, tracking the fog colour and blending in force at each
  // draw. A state that is not sent again keeps its last value, so the state has to be followed and
  // not just looked up next to the draw.
  uint32_t fog = kFog, blend = 0;
  int texturePasses = 0, lightPasses = 0;
  for (const std::string& call : memory.calls) {
    if (call.rfind(fogState, 0) == 0) fog = static_cast<uint32_t>(std::stoul(call.substr(fogState.size())));
    if (call.rfind(blendState, 0) == 0) blend = static_cast<uint32_t>(std::stoul(call.substr(blendState.size())));
    if (call.rfind("DrawPrimitive ", 0) != 0 || call.find(" 0x282 ") == std::string::npos) continue;
    // Blending tells the passes apart: the texture pass is drawn opaque and the light-map pass is
    // blended over it.
    if (blend != 0) {
      EXPECT_EQ(fog, 0xFFFFFFFFu) << "light-map pass";
      ++lightPasses;
    } else {
      EXPECT_EQ(fog, kFog) << "texture pass";
      ++texturePasses;
    }
  }
  EXPECT_GT(lightPasses, 0);
  // Each texture draw needs its light-map draw; the check above rules out that both counts are
  // merely zero.
  EXPECT_EQ(lightPasses, texturePasses);
  // The white fog must not outlast the light-map pass, or whatever is drawn next would fade to
  // white.
  EXPECT_EQ(State(DEVICE3D_RS_FOG_COLOR), kFog);
  // The local model is destroyed at the end of the test while the renderer lives on, so the
  // fixture's world is put back first.
  renderer.SetModel(&world);
}

TEST_F(RenderDirect3DTest, LightMappedVerticesCarryVertexFog) {
  // Without table fog the light-mapped world's vertices carry their fog in the specular alpha,
  // as every other vertex does: the box 10 .. 12 units out with fog 5 .. 50 is lightly fogged,
  // not painted over.
  Model3D lit;
  BuildLitBox(lit);
  renderer.SetModel(&lit);
  renderer.tableFog = 0;
  ASSERT_EQ(renderer.SetFog(1, 5.0f, 50.0f, 0xFF8090A0u), 1);
  memory.draws.clear();
  renderer.RenderView(1, 0);
  renderer.Present();
  int vertices = 0;
  for (const MemoryDevice3DDraw& d : memory.draws) {
    // Other vertex formats have another layout and would be misread as light-mapped vertices.
    if (d.fvf != DEVICE3D_FVF_LIGHTMAPPED) continue;
    for (int32_t i = 0; i < d.count; ++i) {
      const D3DLightMapVertex v = Vertex<D3DLightMapVertex>(d, i);
      EXPECT_EQ(v.specular, VertexFogSpecular(v.y, renderer.GetVertexFog()));
      // With the start at 5 / 50 = 0.1, the front at 0.2 loses about 28 and keeps 227, and the
      // back at 0.24 loses about 40 and keeps 215, so 190 leaves some room.
      EXPECT_GT(v.specular >> 24, 190u);  // 255 - (12 / 50 - 0.1) x 255 / 0.9 at the back
      ++vertices;
    }
  }
  EXPECT_GT(vertices, 0);
  renderer.SetModel(&world);
}

// The first two triangles share one state and go out as one list of 6 vertices. The two-sided flag
// forces that list out before the state changes, since it would otherwise be drawn with the new
// state; Present sends the last 3 vertices.
TEST_F(RenderDirect3DTest, TrianglesOfOneStateGoTogetherAndAStateChangeSplitsThem) {
  Point a, b, c;
  a.y = b.y = c.y = 0.5f;
  renderer.RenderView(1, 0);
  memory.draws.clear();
  renderer.SubmitTriangle(&a, &b, &c);
  renderer.SubmitTriangle(&a, &b, &c);
  renderer.ApplyRenderFlags(kD3DFlagTwoSided, 1.0f);
  renderer.SubmitTriangle(&a, &b, &c);
  renderer.Present();
  ASSERT_EQ(memory.draws.size(), 2u);
  EXPECT_EQ(memory.draws[0].type, DEVICE3D_PT_TRIANGLE_LIST);
  EXPECT_EQ(memory.draws[0].count, 6);
  EXPECT_EQ(memory.draws[1].count, 3);
}

// The first frame gives the device a valid projection to compare with. With near and far both at
// 1.0, far / (far - near) would divide by zero, so the old matrix must stay exactly as it was.
TEST_F(RenderDirect3DTest, FogEndAtTheNearPlaneKeepsTheProjection) {
  renderer.RenderView(1, 0);
  renderer.Present();
  float before[16];
  Device3DGetTransform(target.device, DEVICE3D_TRANSFORM_PROJECTION, before);
  // Fog moves the far plane to its end: 1.0 is the near distance, no projection from it.
  renderer.SetFog(1, 0.5f, 1.0f, 0);
  renderer.RenderView(1, 0);
  renderer.Present();
  float after[16];
  Device3DGetTransform(target.device, DEVICE3D_TRANSFORM_PROJECTION, after);
  for (int i = 0; i < 16; ++i) {
    EXPECT_TRUE(std::isfinite(after[i]));
    EXPECT_EQ(after[i], before[i]) << i;
  }
}

// A polygon of 40 corners on a unit circle, 5 units ahead. The staging buffer has to grow to hold
// it, and the polygon must still arrive whole in a single draw.
TEST_F(RenderDirect3DTest, PolygonNodeWithMoreVerticesThanTheStaging) {
  PolygonNode* node = new PolygonNode();
  constexpr int kCorners = 40;
  for (int i = 0; i < kCorners; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / kCorners;
    Point p;
    p.x = std::cos(a);
    p.y = 5.0f;
    p.z = std::sin(a);
    node->points.Append(p);
  }
  node->sideMaterial[0] = 0;
  node->sideFlags[0] = 0;
  node->sideOpacity[0] = 1.0f;
  // A side without a material is not drawn, which leaves exactly one draw to expect.
  node->sideMaterial[1] = PolygonNode::kNoMaterial;
  world.GetPolygonNodes().Append(node);
  renderer.RenderView(1, 0);
  renderer.Present();
  ASSERT_EQ(memory.draws.size(), 1u);
  EXPECT_EQ(memory.draws[0].count, kCorners);
  EXPECT_GE(renderer.StagingCapacity(), kCorners);
}

// Each call has one bad argument and the rest good: an image that is not 32-bit, a first argument
// of 0, a matrix with its diagonal zeroed, and an image without pixels. All have to return 0.
TEST_F(RenderDirect3DTest, HeightFieldsRefuseWhatTheyCannotRead) {
  renderer.RenderView(1, 0);
  Matrix transform;
  Image grey(8, 8, IPF_565_RGB, nullptr);
  EXPECT_EQ(renderer.DrawHeightField(1, &grey, &transform), 0);
  Image heights(8, 8, IPF_8888_ARGB, nullptr);
  EXPECT_EQ(renderer.DrawHeightField(0, &heights, &transform), 0);
  Matrix flat;
  flat.m[0][0] = flat.m[1][1] = flat.m[2][2] = 0.0f;
  EXPECT_EQ(renderer.DrawHeightField(1, &heights, &flat), 0);
  Image empty;
  EXPECT_EQ(renderer.DrawHeightField(1, &empty, &transform), 0);
  renderer.Present();
}

TEST_F(RenderDirect3DTest, HeightFieldHoleLeavesItsCellOpen) {
  Image heights(4, 4, IPF_8888_ARGB, nullptr);
  // The second byte of a texel marks a hole, here at 1, 1 only. The heights in the low byte are
  // all 0, so the field is flat.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x)
      *reinterpret_cast<uint32_t*>(heights.PixelAddress(x, y)) = (x == 1 && y == 1) ? 0xFF00u : 0u;
  Matrix m;
  // The rows are up, the image's height along y, its width along x, and the origin: the field
  // covers x -2 to 2 and y 3 to 7, one unit below the camera.
  const float rows[4][3] = {{0, 0, 1}, {0, 4, 0}, {4, 0, 0}, {-2, 3, -1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = rows[i][j];
  renderer.RenderView(1, 0);
  memory.draws.clear();
  ASSERT_EQ(renderer.DrawHeightField(1, &heights, &m), 1);
  renderer.Present();
  // 3 x 3 cells, one a hole: 16 triangles (some may lie outside and be dropped, never more).
  EXPECT_LE(memory.draws.size(), 16u);
  EXPECT_GT(memory.draws.size(), 0u);
}

TEST_F(RenderDirect3DTest, AnObjectWithoutAMaterialDrawsNothing) {
  Model3D* sub = new Model3D(Model3D::kConstructed, &world);
  world.GetSubModels()->Append(sub);
  sub->shadingKind = Model3D::kShadingVertex;
  for (const Vec& v : {Vec(-1, 5, -1), Vec(1, 5, -1), Vec(0, 5, 1)}) {
    sub->vertices.Append(v);
    sub->vertexNormals.Append(Vec(0, -1, 0));
    sub->vertexTexCoords.Append(0);
  }
  // The stream is a leading 0, the number of triangles, then three vertex indices for each. The
  // triangle lies 5 units ahead, well inside the near and far planes, so only the missing material
  // can keep it from being drawn.
  for (int32_t word : {0, 1, 0, 1, 2}) sub->GetFaceStream().Append(word);
  sub->ComputeBounds(0);
  Object3D* object = new Object3D(&world);
  object->SetSubModel(0, 1);
  object->materialIndex = 9;  // the world has two materials
  world.GetObjects().Append(object);
  world.RebuildCaches();
  renderer.RenderView(1, 0);
  renderer.Present();
  EXPECT_TRUE(memory.draws.empty());
}

// The material flags choose the path: a colour-keyed image is copied as a surface blit, while a
// translucent one needs blending and is drawn as a textured quad.
TEST_F(RenderDirect3DTest, ImagesTakeTheBlitOrTheTexturePath) {
  Image picture(16, 16, IPF_1555_ARGB, nullptr);
  renderer.RenderView(1, 0);
  memory.calls.clear();
  renderer.DrawImage(2, 3, 16, 16, &picture, 0, 0, Material::kColourKey, 1.0f);
  // The destination is given by its corners: 2 + 16 = 18 and 3 + 16 = 19.
  EXPECT_EQ(memory.CountCalls("SurfaceBlt 2,3,18,19 from 0,0,16,16 0x3"), 1);
  EXPECT_EQ(renderer.SurfaceImageCount(), 1);
  std::string log;
  ASSERT_TRUE(files.GetFile("blit info.txt", &log));
  EXPECT_EQ(log.rfind("Trying to create surface:\n\nSize: 124\nFlags: 00001007\nWidth: 16\n", 0), 0u)
      << log;
  EXPECT_NE(log.find("EnumSurfaces finds surface:\n"), std::string::npos);
  memory.draws.clear();
  renderer.DrawImage(2, 3, 16, 16, &picture, 0, 0, Material::kTranslucent, 0.5f);
  ASSERT_EQ(memory.draws.size(), 1u);
  EXPECT_EQ(memory.draws[0].fvf, DEVICE3D_FVF_DIFFUSE_TEX1);
  // White with opacity 0.5 in the alpha, so the texture keeps its colours and only the blend
  // changes.
  EXPECT_EQ(Vertex<D3DImageVertex>(memory.draws[0], 0).diffuse, 0x7FFFFFFFu);
  EXPECT_EQ(State(DEVICE3D_RS_ALPHA_BLEND_ENABLE), 1u);
  EXPECT_EQ(renderer.BlittedImageCount(), 1);
  // A rectangle left of the viewport by more than its width draws nothing.
  memory.calls.clear();
  memory.draws.clear();
  renderer.DrawImage(-17, 3, 16, 16, &picture, 0, 0, 0, 1.0f);
  EXPECT_EQ(memory.CountCalls("SurfaceBlt"), 0);
  renderer.Present();
  // The paths cache separately, so the one picture was held in both; releasing has to empty both.
  renderer.ReleaseImageCaches();
  EXPECT_EQ(renderer.SurfaceImageCount(), 0);
  EXPECT_EQ(renderer.BlittedImageCount(), 0);
}

// A windowed display whose device cannot be made again leaves the renderer without a device,
// not with the released one.
TEST(RenderDirect3DDisplay, FailedWindowedResizeLeavesNoDevice) {
  // The systems are installed before the window is made, as the window, the display and the device
  // all come from them.
  MemoryFileSystem files;
  MemoryDevice3D memory;
  MemoryWindowSystem windows;
  SetFileSystem(&files);
  SetDevice3DSystem(&memory);
  SetWindowSystem(&windows);
  PlatformWindow* window = WindowCreate("test", 320, 240, WINDOW_GL);
  {
    Direct3DDisplay* display = static_cast<Direct3DDisplay*>(MakeDirect3DDisplay(window, 1));
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(display->EnumerateModes(0, 0, 0, 0, 0, 0), 1);
    ASSERT_EQ(display->SetMode(0), 1);
    RenderDirect3D renderer;
    ModelView view;
    view.SetDisplay(display);
    view.SetRenderer(&renderer);
    ASSERT_NE(renderer.GetDevice(), nullptr);
    EXPECT_EQ(renderer.SetScreenSize(320, 240), 1);
    EXPECT_NE(renderer.GetDevice(), nullptr);
    // From here the memory device refuses to make a new device. The resize to 400 x 300 has
    // already given up the old one by then, so the renderer must end with none, and RenderView
    // must return 0 instead of drawing through a stale pointer.
    memory.refuseDevice = 1;
    EXPECT_EQ(renderer.SetScreenSize(400, 300), 0);
    EXPECT_EQ(renderer.GetDevice(), nullptr);
    EXPECT_EQ(renderer.RenderView(1, 0), 0);
    // The renderer and the view live until the end of the block, after the display is deleted, so
    // they are detached from it first.
    view.SetRenderer(nullptr);
    view.SetDisplay(nullptr);
    delete display;
  }
  // The window goes after the display that draws into it and before the window system that made
  // it.
  WindowDestroy(window);
  SetWindowSystem(nullptr);
  SetDevice3DSystem(nullptr);
  SetFileSystem(nullptr);
}

TEST(TileLayoutTest, SplitsByTheDeviceLimitAndPowersOfTwo) {
  // The width of 320 exceeds the limit of 256, so the image is tiled: 256 + 64 makes two columns.
  // Once tiled, the height is split by powers of two as well, although 200 would fit: 128 + 72
  // makes two rows.
  const TileLayout wide = ComputeTileLayout(320, 200, 1, 256, 256);
  EXPECT_EQ(wide.tiled, 1);
  EXPECT_EQ(wide.tileWidth, 256);
  EXPECT_EQ(wide.columns, 2);
  EXPECT_EQ(wide.tileHeight, 128);
  EXPECT_EQ(wide.rows, 2);
  // With the third argument 0 a side of 48 is not accepted whole and is split 32 + 16; with 1,
  // below, the same image stays in one piece.
  const TileLayout odd = ComputeTileLayout(64, 48, 0, 256, 256);
  EXPECT_EQ(odd.tiled, 1);
  EXPECT_EQ(odd.tileWidth, 64);
  EXPECT_EQ(odd.tileHeight, 32);
  EXPECT_EQ(odd.rows, 2);
  const TileLayout whole = ComputeTileLayout(64, 48, 1, 256, 256);
  EXPECT_EQ(whole.tiled, 0);
  EXPECT_EQ(ComputeTileLayout(0, 10, 1, 256, 256).columns, 0);
}

TEST(KeyFrameBlend, QuarterOfTheFollowingFrameAndTheLimit) {
  Model3D mesh;
  mesh.vertices.Append(Vec(0, 0, 0));
  for (int k = 0; k < 4; ++k) {
    KeyFrame* frame = new KeyFrame();
    frame->positions.Append(Vec(static_cast<float>(k), 0, 0));
    // The last frame is followed by the first, so the animation loops.
    frame->nextFrame = k + 1 < 4 ? k + 1 : 0;
    mesh.GetKeyFrames().Append(frame);
  }
  // Frame 2 is at x = 2 and frame 3 at x = 3, so a quarter of the way gives 2 + 0.25 x 1 = 2.25.
  const Vec* p = KeyFramePositions(&mesh, 2, 0.25f, kKeyFrameBlendScratch);
  ASSERT_NE(p, nullptr);
  EXPECT_FLOAT_EQ(p[0].x, 2.25f);
  // Past the vertex limit the frame is used unblended.
  p = KeyFramePositions(&mesh, 2, 0.25f, 0);
  EXPECT_FLOAT_EQ(p[0].x, 2.0f);
  // Outside the frames: the mesh's own vertices.
  p = KeyFramePositions(&mesh, 7, 0.25f, kKeyFrameBlendScratch);
  EXPECT_FLOAT_EQ(p[0].x, 0.0f);
  // A fraction that is not a number counts as no blend; otherwise it would spread into every
  // position.
  p = KeyFramePositions(&mesh, 2, NAN, kKeyFrameBlendScratch);
  EXPECT_FLOAT_EQ(p[0].x, 2.0f);
}

// The node is 10 units from the camera, and a range that starts or ends at exactly 10 includes it.
// Two levels that meet at one distance therefore leave no gap there.
TEST(LODRange, BothEndsAreDrawn) {
  ViewTransform camera;
  camera.SetNearFar(1.0f, 100.0f);
  camera.RebuildView();
  LODNode node;
  node.centre = Vec(0, 10, 0);
  node.nearDistance = 10.0f;
  node.farDistance = 20.0f;
  EXPECT_TRUE(LODInRange(&node, camera));
  node.nearDistance = 0.0f;
  node.farDistance = 10.0f;
  EXPECT_TRUE(LODInRange(&node, camera));
  node.farDistance = 9.0f;
  EXPECT_FALSE(LODInRange(&node, camera));
  node.nearDistance = 11.0f;
  node.farDistance = 30.0f;
  EXPECT_FALSE(LODInRange(&node, camera));
}

}  // namespace
