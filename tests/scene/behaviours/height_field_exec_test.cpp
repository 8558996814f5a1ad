// Tests of the height-field behaviour: its flag coming and going in a one-machine session, its
// tiles per image from the parameter line, and the software renderer's frame drawing height
// fields with the tiles their behaviour gives.
#include "scene/behaviours/height_field_exec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_net/local_server.h"
#include "core/image.h"
#include "core/str.h"
#include "render/memory_display.h"
#include "render/model_options.h"
#include "render/model_view.h"
#include "render/soft/render_swiftmesh.h"
#include "render/view_transform.h"
#include "scene/behaviours/standard_smart_solid_module.h"
#include "scene/engine_objects.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/object3d.h"

namespace {

// Checks a height-field behaviour's owner flag, its tiles-per-image value and what a rendered
// frame makes of both. The fixture joins a world with one sub-model to a LocalServer, and its
// AddObject fills an object's parameter lines before setting the behaviour, which reads them. The
// frame test renders that same world through a ModelView into a memory display, using a renderer
// subclass that notes tile counts instead of drawing. The object pool is shared state, so the
// fixture empties it before and after each of its tests.
class HeightFieldBehaviour : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StandardSmartSolidModule().Install(); }

  void SetUp() override {
    objectPool.Clear();
    world = new Model3D();
    world->InsertSubModel(new Model3D(Model3D::kConstructed, world), -1);
    world->SetServer(&server);
    server.AttachModel(world);
  }
  // The server is a fixture member and outlives the world deleted here, so the links are cut in
  // both directions first.
  void TearDown() override {
    world->SetServer(nullptr);
    server.AttachModel(nullptr);
    delete world;
    objectPool.Clear();
  }
  Object3D* AddObject(const char* type, const std::vector<std::string>& lines) {
    Object3D* object = CreateObject(world, nullptr);
    for (const std::string& line : lines) object->parameterLines.Append(new Str(line.c_str()));
    SetObjectBehaviour(object, type);
    // The leading :: is needed: inside the fixture this method's own name hides the free function
    // that puts the object into the world.
    return ::AddObject(world, object);
  }

  LocalServer server;
  Model3D* world = nullptr;
};

TEST_F(HeightFieldBehaviour, FlagComesWithTheBehaviourAndGoesWithIt) {
  Object3D* terrain = AddObject(HeightFieldCreator::kName, {});
  ASSERT_NE(terrain, nullptr);
  ASSERT_NE(GetObjectBehaviour(terrain), nullptr);
  EXPECT_EQ(GetObjectBehaviour(terrain)->GetType(), HeightFieldExec::ClassRecord());
  EXPECT_NE(terrain->flags & HeightFieldExec::kOwnerHeightField, 0);
  EXPECT_NE(terrain->flags & SmartSolid::kOwnerSecondPass, 0);
  ASSERT_EQ(server.Update(0.1f), 1);
  EXPECT_NE(terrain->flags & HeightFieldExec::kOwnerHeightField, 0);

  // The object turns into a plain mesh: the behaviour goes and takes the flag with it.
  SetObjectBehaviour(terrain, "Polygon Mesh");
  EXPECT_EQ(GetObjectBehaviour(terrain), nullptr);
  EXPECT_EQ(terrain->flags & HeightFieldExec::kOwnerHeightField, 0);
  ASSERT_EQ(server.Update(0.1f), 1);
  EXPECT_EQ(terrain->flags & HeightFieldExec::kOwnerHeightField, 0);
  // With the height-field behaviour gone the query falls back to one tile.
  EXPECT_EQ(HeightFieldTilesPerImage(terrain), 1);

  // And back.
  SetObjectBehaviour(terrain, HeightFieldCreator::kName);
  ASSERT_EQ(server.Update(0.1f), 1);
  EXPECT_NE(terrain->flags & HeightFieldExec::kOwnerHeightField, 0);
}

// The key matches in either case and a bracketed help text after the number is ignored, so
// "TILESPERIMAGE 16 [help]" gives 16. Zero, negative numbers and text that is no number all end at
// 1.
TEST_F(HeightFieldBehaviour, TilesPerImageFromItsLineHeldAtOneAtLeast) {
  struct Case {
    std::vector<std::string> lines;
    int32_t tiles;
  };
  const std::vector<Case> cases = {
      {{}, 1},
      {{"tilesPerImage 1 [material covers 1-16 terrain triangles]"}, 1},
      {{"tilesPerImage 4"}, 4},
      {{"TILESPERIMAGE 16 [help]"}, 16},
      {{"tilesPerImage 0"}, 1},
      {{"tilesPerImage -7"}, 1},
      {{"tilesPerImage lots"}, 1},
  };
  for (const Case& c : cases) {
    Object3D* terrain = AddObject(HeightFieldCreator::kName, c.lines);
    auto* exec = static_cast<HeightFieldExec*>(GetObjectBehaviour(terrain));
    ASSERT_NE(exec, nullptr);
    EXPECT_EQ(exec->tilesPerImage, c.tiles) << (c.lines.empty() ? "" : c.lines[0]);
    EXPECT_EQ(HeightFieldTilesPerImage(terrain), c.tiles);
  }
}

// The line asks for 5 but the answer is 1, because the count comes from a height-field behaviour
// and not from the line itself. An object without a behaviour and a null object give 1 as well.
TEST_F(HeightFieldBehaviour, OtherBehavioursGiveOneTilePerImage) {
  Object3D* player = AddObject("Sound play", {"tilesPerImage 5"});
  ASSERT_NE(GetObjectBehaviour(player), nullptr);
  EXPECT_EQ(HeightFieldTilesPerImage(player), 1);
  Object3D* plain = AddObject("", {"tilesPerImage 5"});
  EXPECT_EQ(GetObjectBehaviour(plain), nullptr);
  EXPECT_EQ(HeightFieldTilesPerImage(plain), 1);
  EXPECT_EQ(HeightFieldTilesPerImage(nullptr), 1);
}

TEST(HeightFieldExecOwner, WithoutAnOwnerNothingIsMarked) {
  HeightFieldExec loose(nullptr);
  EXPECT_EQ(loose.tilesPerImage, 1);
}

// A software renderer that records the tiles its frame asks height fields to be drawn with.
class TileRecorder : public RenderSwiftmesh {
public:
  // The image and the matrix are ignored, and 1 is returned as if the field had been drawn.
  int DrawHeightField(int32_t tilesPerImage, Image*, const Matrix*) override {
    tiles.push_back(tilesPerImage);
    return 1;
  }
  std::vector<int32_t> tiles;
};

TEST_F(HeightFieldBehaviour, TheFrameDrawsEachFieldWithItsBehavioursTiles) {
  Material* material = new Material();
  material->images.Append(new Image(4, 4, IPF_8888_ARGB, nullptr));
  world->GetMaterials()->Append(material);
  world->RebuildCaches();
  const char* types[] = {HeightFieldCreator::kName, HeightFieldCreator::kName, "Sound play"};
  const char* lines[] = {"tilesPerImage 6", "tilesPerImage 0", "tilesPerImage 3"};
  for (int i = 0; i < 3; ++i) {
    Object3D* object = AddObject(types[i], {lines[i]});
    object->SetMaterial(0);
    // A field whose behaviour is something else still draws as terrain when marked so.
    object->flags |= HeightFieldExec::kOwnerHeightField | RenderSwiftmesh::kObjectDrawn;
  }

  MemoryDisplay display;
  // The display mode, the renderer's pixel type and its screen size below have to agree: 64 by 48
  // in 565 format.
  display.OfferMode(64, 48, IPF_565_RGB);
  display.EnumerateModes(1, 1, 1, 4096, 4096, 32);
  display.SetMode(0);
  TileRecorder renderer;
  renderer.SetPixelType(IPF_565_RGB);
  renderer.SetScreenSize(64, 48);
  renderer.SetProjectionKind(ViewTransform::kPerspective);
  ModelView view;
  view.options.modeFlags = 0;
  view.SetModel(world);
  view.SetDisplay(&display);
  view.SetRenderer(&renderer);
  view.options.drawFlags = ModelOptions::kDrawObjects;
  // Emptied here so that only the draws of the RenderView call below are counted, whatever the
  // setup did.
  renderer.tiles.clear();
  ASSERT_EQ(renderer.RenderView(1, 0), 1);
  // The first field keeps its 6, the second has its 0 raised to 1, and the third gets 1 because
  // its behaviour is no height field, so its line with 3 has no say.
  EXPECT_EQ(renderer.tiles, (std::vector<int32_t>{6, 1, 1}));
  // The display and the renderer are locals and the world belongs to the fixture, so the view is
  // detached from all three before it is destroyed.
  view.SetRenderer(nullptr);
  view.SetDisplay(nullptr);
  view.SetModel(nullptr);
}

}  // namespace
