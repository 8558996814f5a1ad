// Tests of the demo boxes: every part the game names by name, the rider's key frames and their
// links, files that load with Model3D::Load and merge like a race's, and a drawn rider on a bike.
#include "tools/lib/demo_boxes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/image.h"
#include "core/palette.h"
#include "scene/engine_models.h"
#include "scene/key_frame.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "tests/support/temp_files.h"
#include "tools/lib/demo_bikes.h"
#include "tools/lib/demo_mesh.h"
#include "tools/lib/demo_preview.h"
#include "tools/lib/demo_rider.h"
#include "tools/lib/demo_textures.h"

namespace {

// The boxes written once to a folder laid out as "library\" and loaded back.
class DemoBoxes : public ::testing::Test {
protected:
  // Making and writing the boxes happens once; each test then loads what it needs from disk, so
  // the tests cover the file writer and the loader as well as the models in memory.
  static void SetUpTestSuite() {
    folder = new std::string(TempDir() + "/library");
    std::string command = "mkdir -p '" + *folder + "/bikes'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const std::string& name : DemoBoxNames()) {
      Model3D box;
      ASSERT_EQ(MakeDemoBox(name, box), 1) << name;
      ASSERT_EQ(WriteDemoModelFile(HostPath(name), box), 1) << name;
    }
  }
  // Frees the string only; the files on disk are not touched here.
  static void TearDownTestSuite() {
    delete folder;
    folder = nullptr;
  }
  // Turns a game name into a path on this machine: bikes\shadow.box becomes the library folder
  // followed by /bikes/shadow.box. It reads folder, so it can be used only after SetUpTestSuite
  // has set it.
  static std::string HostPath(const std::string& name) {
    std::string path = *folder + "/" + name;
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    return path;
  }
  // The box as the game loads it.
  static std::unique_ptr<Model3D> Load(const std::string& name) {
    auto model = std::make_unique<Model3D>();
    // Load takes no path, so the file name has to be set on the model first.
    model->fileName.Assign(HostPath(name).c_str());
    // Not fatal, because a function that returns a value can't use ASSERT. The model is returned
    // even after a failed load, and the failure is already recorded.
    EXPECT_EQ(model->Load(), 1) << name;
    return model;
  }
  static std::string* folder;
};
std::string* DemoBoxes::folder = nullptr;

// Each suffix is joined with m and f in NamedParts. The 16 suffixes give 32 names, and the two
// crash models without a prefix bring the tricks to 34.
const char* const kTrickSuffixes[] = {
    "_a_pedalsit", "_a_pedalstand", "_t_barney",   "_t_nacnac",    "_t_saranwrap",
    "_t_splits",   "_t_split_x",    "_t_superman", "_t_tailflick", "_t_tailstand",
    "_t_bunnyhop", "_c_endover",    "_c_fallbck",  "_c_nutsmash",  "_c_pancakeL",
    "_c_pancakeR",
};

// Every sub-model and material the race, the rider and the gates name, by box.
struct Named {
  const char* box;
  std::vector<std::string> subModels;
  // An empty list here or in subModels means that nothing of that sort is checked for the box.
  std::vector<std::string> materials;
};

// Built at run time because the number of bikes is a constant of the library. The full boxes and
// their _s versions share the same lists, since an overlay can replace only parts that carry the
// same name.
std::vector<Named> NamedParts() {
  std::vector<std::string> tricks = {"crash_tumble16", "crash_slide16"};
  for (const char* g : {"m", "f"}) {
    for (const char* s : kTrickSuffixes) tricks.push_back(std::string(g) + s);
  }
  std::vector<std::string> bikes = {"gears"};
  for (int32_t i = 0; i < kDemoBikeCount; ++i) {
    // The names count from 1 while the index counts from 0, so bike 0 is made of frame1 and fork1.
    bikes.push_back("frame" + std::to_string(i + 1));
    bikes.push_back("fork" + std::to_string(i + 1));
  }
  std::vector<std::string> skins;
  for (int32_t i = 1; i <= 6; ++i) {
    skins.push_back("mskin" + std::to_string(i));
    skins.push_back("fskin" + std::to_string(i));
  }
  return {
      {"skins.box", {}, skins},
      {"skins_s.box", {}, skins},
      {"bikes\\shadow.box", {"shadow"}, {"shadow"}},
      {"bikes\\wheel mesh.box", {"wheel"}, {}},
      {"gamebikes.box", bikes, {"gears"}},
      {"gamebikes_s.box", bikes, {"gears"}},
      {"misc.box", {"missed gate marker"}, {}},
      {"objects_s.box", {"missed gate marker", "wheel", "shadow"}, {"shadow"}},
      {"tricks.box", tricks, {}},
      {"single track_s.box", {}, {"Terrain grass", "Terrain dirt", "Terrain rock", "Terrain sand", "stone"}},
  };
}

TEST_F(DemoBoxes, EveryNamedPartIsThere) {
  for (const Named& n : NamedParts()) {
    std::unique_ptr<Model3D> box = Load(n.box);
    for (const std::string& s : n.subModels) {
      Model3D* sub = FindSubModel(box.get(), -1, s.c_str());
      // Fatal, because the lines below use the pointer.
      ASSERT_NE(sub, nullptr) << n.box << ": " << s;
      EXPECT_GT(sub->GetFaceCount(), 0) << s;
      EXPECT_EQ(sub->GetShadingKind(), Model3D::kShadingVertex) << s;
      // There must be one texture coordinate for each vertex, to go with the per-vertex shading
      // checked above.
      EXPECT_EQ(sub->GetVertexTexCoords().Count(), sub->GetVertexCount()) << s;
    }
    for (const std::string& m : n.materials) {
      Material* material = FindMaterial(box.get(), -1, m.c_str());
      ASSERT_NE(material, nullptr) << n.box << ": " << m;
      ASSERT_GT(material->images.Count(), 0) << m;
      Image* first = material->images.ItemAt(0);
      // The first image has to be 8-bit indexed, square and of a size the texture code accepts.
      EXPECT_EQ(first->pixelType, IPF_8_I) << m;
      EXPECT_TRUE(IsDemoTextureSize(first->width)) << m;
      EXPECT_EQ(first->width, first->height) << m;
    }
  }
}

TEST_F(DemoBoxes, FacesNameMaterialsOfTheirBox) {
  for (const std::string& name : DemoBoxNames()) {
    std::unique_ptr<Model3D> box = Load(name);
    for (int32_t i = 0; i < box->GetSubModelCount(); ++i) {
      Model3D* sub = box->GetSubModel(i);
      for (int32_t f = 0; f < sub->GetFaceCount(); ++f) {
        // The index refers to the material list of the whole box and not of the sub-model, so the
        // valid range is 0 to the box's count less one.
        const int32_t m = sub->GetFace(f)->material;
        ASSERT_GE(m, 0) << name << " " << sub->GetName();
        ASSERT_LT(m, box->GetMaterialCount()) << name << " " << sub->GetName();
      }
    }
  }
}

TEST_F(DemoBoxes, RiderKeyFramesAndTheirLinks) {
  std::unique_ptr<Model3D> box = Load("tricks.box");
  for (const DemoRiderModelInfo& info : DemoRiderModels()) {
    Model3D* model = FindSubModel(box.get(), -1, info.name.c_str());
    ASSERT_NE(model, nullptr) << info.name;
    const int32_t frames = model->GetKeyFrameCount();
    EXPECT_EQ(frames, info.frames) << info.name;
    // A set drops duplicates, so its size equals the number of frames only if no two frames share
    // a name.
    std::set<std::string> names;
    for (int32_t k = 0; k < frames; ++k) {
      KeyFrame* frame = model->GetKeyFrame(k);
      ASSERT_NE(frame, nullptr);
      // A key frame holds a position for each vertex of its model; a different count would leave
      // vertices without a place or positions without a vertex.
      EXPECT_EQ(frame->positions.Count(), model->GetVertexCount()) << info.name << " " << k;
      EXPECT_GE(frame->nextFrame, 0);
      EXPECT_LT(frame->nextFrame, frames);
      names.insert(frame->name.Text());
      // Nothing of the rider goes through the ground.
      for (int32_t v = 0; v < frame->positions.Count(); ++v) {
        // z points up with the ground at 0. The margin of 0.05 allows for a foot or tyre that just
        // touches it.
        ASSERT_GT(frame->positions.data[v].z, -0.05f) << info.name << " frame " << k;
      }
    }
    EXPECT_EQ(static_cast<int32_t>(names.size()), frames) << info.name << ": frame names differ";
  }
  // Riding: each pose's twelve frames loop among themselves.
  for (const char* name : {"m_a_pedalsit", "f_a_pedalstand"}) {
    Model3D* model = FindSubModel(box.get(), -1, name);
    // Frame 0 stands apart and the poses follow in blocks of twelve, so 85 frames are 1 + 7 * 12.
    ASSERT_EQ(model->GetKeyFrameCount(), 85);
    for (int32_t pose = 1; pose <= kDemoSteeringPoses; ++pose) {
      // Pose p owns frames 12p - 11 to 12p: pose 1 has 1 to 12 and pose 2 has 13 to 24.
      int32_t k = 12 * pose - 11;
      // Following twelve links from the first frame of a pose must lead back to it, for pose 2
      // from 13 to 13. The loop after this one checks that no single link leaves the block.
      for (int32_t step = 0; step < 12; ++step) k = model->GetKeyFrame(k)->nextFrame;
      EXPECT_EQ(k, 12 * pose - 11) << name << " pose " << pose;
      for (int32_t f = 12 * pose - 11; f <= 12 * pose; ++f) {
        const int32_t next = model->GetKeyFrame(f)->nextFrame;
        EXPECT_GE(next, 12 * pose - 11);
        EXPECT_LE(next, 12 * pose);
      }
    }
  }
  // Tricks and crashes end by following frame 0; the hop first after its crouch.
  for (const char* name : {"m_t_barney", "f_t_superman", "m_c_endover", "f_c_pancakeR"}) {
    Model3D* model = FindSubModel(box.get(), -1, name);
    const int32_t last = model->GetKeyFrameCount() - 1;
    // Frame 1 leads to 2 and so on up to the last frame, so the movement plays straight through
    // before it goes back to 0.
    for (int32_t k = 1; k < last; ++k) EXPECT_EQ(model->GetKeyFrame(k)->nextFrame, k + 1) << name;
    EXPECT_EQ(model->GetKeyFrame(last)->nextFrame, 0) << name;
  }
  Model3D* hop = FindSubModel(box.get(), -1, "m_t_bunnyhop");
  // The hop is stored as two parts in one model. The crouch ends by going to frame 0, and the part
  // in the air starts at a frame of its own and runs on from there.
  EXPECT_EQ(hop->GetKeyFrame(kDemoHopCrouchEnd)->nextFrame, 0);
  EXPECT_EQ(hop->GetKeyFrame(kDemoHopAirFrame)->nextFrame, kDemoHopAirFrame + 1);
}

TEST_F(DemoBoxes, CrashesEndLyingOnTheGround) {
  std::unique_ptr<Model3D> box = Load("tricks.box");
  for (const char* name : {"m_c_endover", "m_c_fallbck", "f_c_nutsmash", "m_c_pancakeL",
                           "f_c_pancakeR"}) {
    Model3D* model = FindSubModel(box.get(), -1, name);
    KeyFrame* last = model->GetKeyFrame(model->GetKeyFrameCount() - 1);
    // Starts below any real height, so the first vertex replaces it.
    float top = -FLT_MAX;
    for (int32_t v = 0; v < last->positions.Count(); ++v) top = std::max(top, last->positions.data[v].z);
    EXPECT_LT(top, 2.2f) << name;
  }
  // Riding, the rider sits up on the bike: the head is over five feet up.
  Model3D* sit = FindSubModel(box.get(), -1, "m_a_pedalsit");
  Vec lo, hi;
  // Frame 1 is the first frame of the first steering pose, as frame 0 is not part of the riding
  // loops.
  ASSERT_TRUE(sit->GetKeyFrame(1)->positions.GetBounds(lo, hi));
  EXPECT_GT(hi.z, 5.0f);
  EXPECT_LT(hi.z, 6.5f);
}

TEST_F(DemoBoxes, WheelFitsTheAxleHeightAndBikesTheWheelbase) {
  std::unique_ptr<Model3D> wheels = Load("bikes\\wheel mesh.box");
  Model3D* wheel = FindSubModel(wheels.get(), -1, "wheel");
  // The bounds are worked out on request, so this has to come before they are read.
  wheel->ComputeBounds(0);
  // The wheel must reach equally far up and down, which puts the axle at its origin. 1.0833 feet
  // is 13 inches, the radius of a 26 inch wheel.
  EXPECT_NEAR(wheel->GetBoundsMax().z, 1.0833f, 0.01f);
  EXPECT_NEAR(wheel->GetBoundsMin().z, -1.0833f, 0.01f);
  std::unique_ptr<Model3D> bikes = Load("gamebikes.box");
  for (int32_t i = 0; i < kDemoBikeCount; ++i) {
    Model3D* frame = FindSubModel(bikes.get(), -1, DemoBikeFrameName(i).c_str());
    frame->ComputeBounds(0);
    // The rear stays reach the rear axle, 2.91 feet behind the origin.
    EXPECT_NEAR(frame->GetBoundsMin().y, -2.91f, 0.15f) << i;
    Model3D* fork = FindSubModel(bikes.get(), -1, DemoBikeForkName(i).c_str());
    fork->ComputeBounds(0);
    // y grows towards the front: the frame reaches back to -2.91 and the fork forward to 0.9 from
    // its own origin.
    EXPECT_NEAR(fork->GetBoundsMax().y, 0.9f, 0.15f) << i;
  }
}

TEST_F(DemoBoxes, MergeLikeARaceThenOverlayTheSoftwareBoxes) {
  Model3D world;
  for (const char* name : {"skins.box", "bikes\\shadow.box", "bikes\\wheel mesh.box",
                           "gamebikes.box", "misc.box", "tricks.box"}) {
    ASSERT_EQ(AddModelFile(&world, HostPath(name).c_str(), nullptr), 1) << name;
  }
  // Counted after the full boxes are in and before the overlays, so that any part an overlay adds
  // shows up as a difference.
  const int32_t subModels = world.GetSubModelCount();
  const int32_t materials = world.GetMaterialCount();
  for (const char* name : {"skins_s.box", "gamebikes_s.box", "objects_s.box"}) {
    // An overlay finds its parts by name, so the full boxes must be in the world first. A misspelt
    // name in an _s box would add a part and fail the counts below.
    ASSERT_EQ(OverlayModelFile(&world, HostPath(name).c_str(), nullptr), 1) << name;
  }
  // The overlays replace parts in place: nothing new.
  EXPECT_EQ(world.GetSubModelCount(), subModels);
  EXPECT_EQ(world.GetMaterialCount(), materials);
  // The skins in the world are the reduced ones now.
  EXPECT_EQ(FindMaterial(&world, -1, "fskin3")->images.ItemAt(0)->width, 128);
  std::unique_ptr<Model3D> empty = Load("empty.box");
  EXPECT_EQ(empty->GetSubModelCount(), 0);
  EXPECT_EQ(empty->GetObjectCount(), 0);
}

// The Single Track overlay replaces the tracks' own materials of those names in place.
TEST_F(DemoBoxes, SingleTrackOverlayReplacesTrackMaterialsInPlace) {
  Model3D world;
  for (const char* name : {"Terrain grass", "Terrain dirt", "Terrain heights", "Terrain rock",
                           "Terrain sand", "wood", "stone"}) {
    Material* m = NewDemoMaterial(name, 0);
    ASSERT_EQ(AddDemoTextureImages(*m, kTexGrass, 128, 1, 32.0f), 1);
    // Inserting at the current count appends, so the indices used below follow the order of the
    // names above: 0 is the grass, 2 the heights, 5 the wood and 6 the stone.
    world.InsertMaterial(m, world.GetMaterialCount());
  }
  ASSERT_EQ(OverlayModelFile(&world, HostPath("single track_s.box").c_str(), nullptr), 1);
  EXPECT_EQ(world.GetMaterialCount(), 7);
  EXPECT_STREQ(world.GetMaterial(6)->name.Text(), "stone");
  // The materials start out with images 128 wide and a texture size of 32. A width of 64 therefore
  // shows that the stone came from the overlay, and its size of 16 that the overlay's texture size
  // is taken over too.
  EXPECT_EQ(world.GetMaterial(6)->images.ItemAt(0)->width, 64);
  EXPECT_EQ(world.GetMaterial(6)->textureSizeU, 16.0f);
  EXPECT_EQ(world.GetMaterial(0)->images.ItemAt(0)->width, 64);
  EXPECT_EQ(world.GetMaterial(0)->textureSizeU, 32.0f);
  // The height image and the others are the track's own.
  EXPECT_EQ(world.GetMaterial(2)->images.ItemAt(0)->width, 128);
  EXPECT_EQ(world.GetMaterial(5)->images.ItemAt(0)->width, 128);
}

// Drawn as a race puts it together, the rider on the bike stands out from grass and sky.
TEST_F(DemoBoxes, DrawnRiderOnABike) {
  // Draws the same view in 16-bit and in 8-bit palette form, so both ways of writing pixels are
  // covered.
  for (int32_t type : {static_cast<int32_t>(IPF_565_RGB), static_cast<int32_t>(IPF_8_I)}) {
    DemoRiderView view;
    view.pixelType = type;
    view.distance = 8.0f;
    Image picture;
    std::string error;
    ASSERT_EQ(RenderDemoRider(*folder, view, picture, error), 1) << error;
    ASSERT_EQ(picture.width, 320);
    std::set<uint32_t> colours;
    int32_t centre = 0, sky = 0;
    // Gives the raw value of a pixel, the palette index in 8-bit form or the two bytes joined with
    // the low one first. Bytes 34 12 give 0x1234. The values are only compared with each other and
    // need no conversion to colours.
    auto pixel = [&](int32_t x, int32_t y) -> uint32_t {
      const uint8_t* p = picture.PixelAddress(x, y);
      return type == IPF_8_I ? p[0] : p[0] | (uint32_t{p[1]} << 8);
    };
    // A point near the top in the middle of the picture serves as the sky colour. This relies on
    // the rider staying below row 5 and on the sky being one flat colour.
    const uint32_t skyPixel = pixel(160, 5);
    for (int32_t y = 0; y < picture.height; ++y) {
      for (int32_t x = 0; x < picture.width; ++x) {
        colours.insert(pixel(x, y));
        if (pixel(x, y) == skyPixel) ++sky;
        // The middle of the picture: the rider and the bike.
        if (x > 110 && x < 210 && y > 60 && y < 180 && pixel(x, y) != skyPixel) ++centre;
      }
    }
    EXPECT_GT(colours.size(), 40u) << type;
    EXPECT_GT(sky, picture.width * picture.height / 10) << type;
    // The window spans x 111 to 209 and y 61 to 179, which is 99 * 119 = 11781 pixels, so a little
    // over a quarter of it must differ from the sky.
    EXPECT_GT(centre, 3000) << type;
  }
}

}  // namespace
