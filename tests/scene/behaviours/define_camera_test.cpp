// Tests of the camera marker: its creator's flags and the shared icon loaded from
// "camera.image", the icon centred on the projected position (or not drawn outside the view),
// and the marker drawn where its object is in the software-rendered frames of a one-machine
// session.
#include "scene/behaviours/define_camera.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "audio_net/local_server.h"
#include "core/image.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "render/memory_display.h"
#include "render/model_options.h"
#include "render/model_view.h"
#include "render/point.h"
#include "render/recording_render3d.h"
#include "render/soft/render_swiftmesh.h"
#include "render/view_transform.h"
#include "scene/engine_objects.h"
#include "scene/model3d.h"
#include "scene/object3d.h"

namespace {

// Both constants are the same full red, one as the icon file stores it and one as a 565 frame
// shows it.
constexpr uint32_t kIconColour = 0xFFFF0000u;  // opaque red
constexpr uint16_t kIconPixel565 = 0xF800;

// The icon image is shared by all markers and outlives a test, so it is released on both sides of
// each one. Otherwise an icon loaded by an earlier test would stop the next from loading its own.
class CameraMarker : public ::testing::Test {
protected:
  void SetUp() override {
    SetFileSystem(&files);
    CameraImage().Release();
  }
  void TearDown() override {
    CameraImage().Release();
    SetFileSystem(nullptr);
  }
  // Writes a w x h icon of one opaque colour as "camera.image".
  static void WriteIcon(int32_t w, int32_t h) {
    Image icon(w, h, IPF_8888_ARGB, nullptr);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        *reinterpret_cast<uint32_t*>(icon.PixelAddress(x, y)) = kIconColour;
      }
    }
    ASSERT_EQ(icon.Save("camera.image"), 1);
  }
  // A marker made by the creator for an object of the world at the position.
  Object3D* AddMarker(Model3D& world, const Vec& at) {
    // The object is placed and given sub-model 0 before its marker is made, then joins the world's
    // list. The world must therefore already have a sub-model.
    Object3D* object = new Object3D(&world);
    object->SetPosition(at);
    object->SetSubModel(0, 1);
    object->behaviour = creator.Create(object);
    world.GetObjects().Append(object);
    return object;
  }

  MemoryFileSystem files;
  DefineCameraCreator creator;
};

TEST_F(CameraMarker, CreatorMarksItsOwnerAndLoadsTheIconOnce) {
  EXPECT_STREQ(creator.Name(), "Define camera");
  WriteIcon(9, 9);
  Object3D owner(nullptr);
  SmartSolid* marker = creator.Create(&owner);
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->GetType(), DefineCamera::ClassRecord());
  // Create itself sets both flags on the owner; the test attaches the returned markers to their
  // objects only at the end.
  EXPECT_EQ(owner.flags & (Object3D::kBehaviourDraws | Object3D::kCameraMarker),
            Object3D::kBehaviourDraws | Object3D::kCameraMarker);
  EXPECT_EQ(CameraImage().width, 9);
  EXPECT_NE(CameraImage().firstRow, nullptr);
  // Loaded once: a different file later is not read while the icon has pixels.
  WriteIcon(5, 5);
  Object3D second(nullptr);
  SmartSolid* another = creator.Create(&second);
  EXPECT_EQ(CameraImage().width, 9);
  owner.behaviour = marker;
  second.behaviour = another;
}

TEST_F(CameraMarker, MissingIconDrawsNothingAndIsTriedAgain) {
  Object3D owner(nullptr);
  owner.behaviour = creator.Create(&owner);
  // A missing file does not stop the marker from being made; only its picture is absent.
  ASSERT_NE(owner.behaviour, nullptr);
  EXPECT_EQ(CameraImage().firstRow, nullptr);
  RecordingRender3D renderer;
  renderer.SetScreenSize(200, 100);
  // The drawing test below shows an icon at this same position, so the lack of a call here points
  // to the missing icon.
  owner.SetPosition(Vec(0, 10, 0));
  renderer.GetCamera()->RebuildView();
  EXPECT_EQ(owner.behaviour->DrawOrTest(0, SmartSolid::kPassDraw, &renderer), 0);
  EXPECT_EQ(renderer.CountCalls(RecordingRender3D::kCallDrawImage), 0);
  // The next marker made finds the file.
  WriteIcon(3, 3);
  Object3D later(nullptr);
  // Since the shared image still has no pixels, making another marker tries the file again.
  later.behaviour = creator.Create(&later);
  EXPECT_EQ(CameraImage().width, 3);
}

TEST(CameraMarkerIcon, StartsHalfItsSizeBeforeThePositionTruncatedTowardZero) {
  struct Case {
    float position;
    int32_t size, start;
  };
  // Half the size is taken in whole pixels: 100.5 - 4 = 96.5 starts at 96. Truncation and rounding
  // down differ below zero: -3.5 - 4 = -7.5 gives -7, not -8, and 3.99 - 4 gives 0, not -1.
  for (const Case& c : {Case{100.5f, 9, 96}, Case{50.5f, 9, 46}, Case{10.0f, 8, 6},
                        Case{0.9f, 1, 0}, Case{-3.5f, 9, -7}, Case{3.99f, 9, -0}}) {
    EXPECT_EQ(DefineCamera::IconStart(c.position, c.size), c.start) << c.position;
  }
}

TEST_F(CameraMarker, DrawsTheIconCentredOnTheProjectedPositionInsideTheViewOnly) {
  WriteIcon(9, 9);
  Model3D world;
  world.InsertSubModel(new Model3D(Model3D::kConstructed, &world), -1);
  RecordingRender3D renderer;
  renderer.SetScreenSize(200, 100);
  renderer.SetProjectionKind(ViewTransform::kPerspective);
  renderer.GetCamera()->RebuildView();
  struct Case {
    Vec at;
    bool drawn;
  };
  // Two points ahead of the camera along positive y, one behind it, one far to the side and one
  // far up.
  for (const Case& c : {Case{Vec(0, 10, 0), true}, Case{Vec(2.5f, 10, -1.25f), true},
                        Case{Vec(0, -10, 0), false}, Case{Vec(40, 10, 0), false},
                        Case{Vec(0, 10, 30), false}}) {
    Object3D* object = AddMarker(world, c.at);
    renderer.ClearLog();
    // The result is 0 whether or not the icon is drawn, so the recorded calls have to tell the two
    // apart.
    EXPECT_EQ(object->GetBehaviour()->DrawOrTest(0, SmartSolid::kPassDraw, &renderer), 0);
    Point expected;
    renderer.GetCamera()->TransformAndProject(c.at, &expected);
    // Checks the table against the camera's own clipping before the drawing is judged by it.
    ASSERT_EQ(expected.clipCode == 0, c.drawn);
    ASSERT_EQ(renderer.CountCalls(RecordingRender3D::kCallDrawImage), c.drawn ? 1 : 0);
    if (!c.drawn) continue;
    const RecordingRender3D::Call& call = renderer.calls.back();
    // The first two numbers are the icon's top left corner, worked out separately for x and y from
    // the projected point; 9 and 9 are its size.
    EXPECT_EQ(call.ints, (std::vector<int64_t>{DefineCamera::IconStart(expected.screenX, 9),
                                               DefineCamera::IconStart(expected.screenY, 9), 9, 9,
                                               0, 0, 0x401}));
    EXPECT_EQ(call.floats, std::vector<float>{1.0f});
    // The call refers to the shared image itself and not to a copy held by the marker.
    EXPECT_EQ(call.pointers[0], &CameraImage());
  }
  // Passes other than drawing and testing do nothing; the test pass is the owner's own.
  SmartSolid* marker = world.GetObjects().ItemAt(0)->GetBehaviour();
  renderer.ClearLog();
  EXPECT_EQ(marker->DrawOrTest(0, 2, &renderer), 0);
  // A null renderer is accepted in both passes. The test pass answers -1, which differs from the 0
  // of the other passes.
  EXPECT_EQ(marker->DrawOrTest(0, SmartSolid::kPassTest, nullptr), -1);
  EXPECT_EQ(marker->DrawOrTest(0, SmartSolid::kPassDraw, nullptr), 0);
  EXPECT_TRUE(renderer.calls.empty());
}

// In a one-machine session: the marker follows its object as the server applies each move.
TEST_F(CameraMarker, SoftwareFrameDrawsTheMarkerWhereItsObjectIs) {
  WriteIcon(5, 5);
  // The behaviour is chosen by name further down, so its creator has to be registered first.
  RegisterDefineCameraCreator();
  objectPool.Clear();
  Model3D world;
  world.InsertSubModel(new Model3D(Model3D::kConstructed, &world), -1);
  world.RebuildCaches();
  LocalServer server;
  world.SetServer(&server);
  // World and server point at each other; both links are cut at the end, before the local objects
  // are destroyed.
  server.AttachModel(&world);
  Object3D* object = CreateObject(&world, nullptr);
  SetObjectBehaviour(object, DefineCameraCreator::kName);
  ASSERT_EQ(AddObject(&world, object), object);
  ASSERT_NE(GetObjectBehaviour(object), nullptr);

  MemoryDisplay display;
  // The mode has to be offered before it can be enumerated, and enumerated before SetMode(0) can
  // choose it.
  display.OfferMode(64, 48, IPF_565_RGB);
  display.EnumerateModes(1, 1, 1, 4096, 4096, 32);
  display.SetMode(0);
  RenderSwiftmesh renderer;
  // The renderer uses the same format and size as the display mode, so its buffer can be compared
  // pixel by pixel with the 565 red.
  renderer.SetPixelType(IPF_565_RGB);
  renderer.SetScreenSize(64, 48);
  renderer.SetProjectionKind(ViewTransform::kPerspective);
  ModelView view;
  view.options.modeFlags = 0;
  view.SetModel(&world);
  view.SetDisplay(&display);
  view.SetRenderer(&renderer);
  // Only objects are drawn, which leaves the icon as the one source of red in the frame.
  view.options.drawFlags = ModelOptions::kDrawObjects;

  for (const Vec& at : {Vec(0, 10, 0), Vec(-3, 10, 2), Vec(4, 12, -3)}) {
    SetObjectPosition(object, at);
    // The move is checked only after the server has run an update, and the frame is rendered after
    // that; rendering earlier could show the old place.
    ASSERT_EQ(server.Update(0.1f), 1);
    ASSERT_EQ(object->GetPosition().x, at.x);
    ASSERT_EQ(renderer.RenderView(1, 0), 1);
    Point p;
    renderer.GetCamera()->TransformAndProject(at, &p);
    ASSERT_EQ(p.clipCode, 0);
    const int32_t x0 = DefineCamera::IconStart(p.screenX, 5);
    const int32_t y0 = DefineCamera::IconStart(p.screenY, 5);
    int32_t red = 0;
    for (int32_t y = 0; y < 48; ++y) {
      for (int32_t x = 0; x < 64; ++x) {
        const uint16_t pixel =
            *reinterpret_cast<const uint16_t*>(renderer.colourBuffer.PixelAddress(x, y));
        const bool inside = x >= x0 && x < x0 + 5 && y >= y0 && y < y0 + 5;
        // Compares both ways: each pixel in the icon's square must be red, and a red pixel
        // anywhere else fails too.
        ASSERT_EQ(pixel == kIconPixel565, inside) << x << "," << y;
        red += inside ? 1 : 0;
      }
    }
    // All 25 pixels of the 5 by 5 icon were inside the frame; a square partly off the screen would
    // pass the loop with fewer.
    EXPECT_EQ(red, 25);
  }
  // The view lets go of the renderer, display and model while all of them still exist.
  view.SetRenderer(nullptr);
  view.SetDisplay(nullptr);
  view.SetModel(nullptr);
  world.SetServer(nullptr);
  server.AttachModel(nullptr);
}

}  // namespace
