// Tests of the model side of the engine interface: handed-out models, merging box files into a
// world's libraries (added and overlaid), lookups and their failures, the collision entry
// points and the default palette. Box files are written with the engine's model writer; their
// geometry comes from the BSP compiler.
#include "scene/engine_models.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "audio_net/sound.h"
#include "core/file_io.h"
#include "core/library.h"
#include "core/palette.h"
#include "core/str.h"
#include "scene/bsp_tree.h"
#include "scene/fac.h"
#include "scene/file_version.h"
#include "scene/key_frame.h"
#include "scene/light_map.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/object_node.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "tests/support/temp_files.h"
#include "tools/lib/bsp_compiler.h"

namespace {

Material* NamedMaterial(const char* name) {
  Material* material = new Material();
  material->name.Assign(name);
  return material;
}

Model3D* NamedSubModel(Model3D* top, const char* name) {
  Model3D* subModel = new Model3D(Model3D::kConstructed, top);
  subModel->name.Assign(name);
  return subModel;
}

Sound* NamedSound(const char* name) {
  Sound* sound = new Sound();
  sound->name.Assign(name);
  return sound;
}

int SaveModel(Model3D& m, const std::string& path) {
  FileIO out(path.c_str());
  if (!out.Open(TypeIO::kFormatBinary, TypeIO::kWrite)) return 0;
  Str magic("R3DD");
  Str version(kCurrentFileVersion);
  const int ok = magic.Write(out) && version.Write(out) && m.Write(out);
  return out.Close() && ok ? 1 : 0;
}

// Gives the sub-model compiled faces: two boxes, of the given materials.
void AddGeometry(Model3D* subModel, int32_t materialA, int32_t materialB) {
  BrushWorld brushes;
  brushes.AddBox(Vec(0, 0, 0), Vec(1, 1, 1), materialA);
  brushes.AddBox(Vec(3, 0, 0), Vec(4, 1, 1), materialB);
  BSPTree tree(subModel);
  ASSERT_EQ(CompileBSP(brushes, subModel->vertices, subModel->faces, tree), 1);
}

std::set<int32_t> FaceMaterials(Model3D* m) {
  std::set<int32_t> used;
  for (int32_t i = 0; i < m->GetFaceCount(); ++i) used.insert(m->GetFace(i)->material);
  return used;
}

class EngineModelsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(CreateModel(&world), kApiOk);
    // Materials m0, m1, m2, shared (3); sub-models s0..s5; the sound "wind".
    for (const char* name : {"m0", "m1", "m2", "shared"}) {
      world->InsertMaterial(NamedMaterial(name), -1);
    }
    for (int i = 0; i < 6; ++i) {
      world->InsertSubModel(NamedSubModel(world, ("s" + std::to_string(i)).c_str()), -1);
    }
    world->InsertSound(NamedSound("wind"), -1);
    placed = new Object3D(world);
    placed->SetSubModel(5, 1);
    world->InsertObject(placed, -1);
  }
  void TearDown() override { EXPECT_EQ(DestroyModelOrView(world), kApiOk); }

  // The box: materials "new" (linked to 1 and 0) and "shared"; sub-models "ramp" (faces of
  // both materials), "crate" (an object using material 1 and sub-model 0) and "s2"; sounds
  // "wind" and "bell".
  std::string WriteAddBox() {
    Model3D box;
    Material* fresh = NamedMaterial("new");
    box.InsertMaterial(fresh, -1);
    box.InsertMaterial(NamedMaterial("shared"), -1);
    // Set once both are in: an insertion shifts the links behind it.
    fresh->SetLinkedMaterialA(1);
    fresh->SetLinkedMaterialB(0);
    Model3D* ramp = NamedSubModel(&box, "ramp");
    AddGeometry(ramp, 0, 1);
    box.InsertSubModel(ramp, -1);
    Model3D* crate = NamedSubModel(&box, "crate");
    Object3D* inside = new Object3D(crate);
    inside->SetSubModel(0, 0);
    inside->SetMaterial(1);
    crate->InsertObject(inside, -1);
    box.InsertSubModel(crate, -1);
    box.InsertSubModel(NamedSubModel(&box, "s2"), -1);
    box.InsertSound(NamedSound("wind"), -1);
    box.InsertSound(NamedSound("bell"), -1);
    const std::string path = TempDir() + "/add.box";
    EXPECT_EQ(SaveModel(box, path), 1);
    return path;
  }

  // The overlay box: materials "m1" (opacity 0.25) and "extra"; sub-models "s5" (faces of
  // material 1, i.e. "extra") and "fresh"; the sound "horn".
  std::string WriteOverlayBox() {
    Model3D box;
    Material* m1 = NamedMaterial("m1");
    m1->opacity = 0.25f;
    box.InsertMaterial(m1, -1);
    box.InsertMaterial(NamedMaterial("extra"), -1);
    Model3D* s5 = NamedSubModel(&box, "s5");
    AddGeometry(s5, 1, 1);
    box.InsertSubModel(s5, -1);
    box.InsertSubModel(NamedSubModel(&box, "fresh"), -1);
    box.InsertSound(NamedSound("horn"), -1);
    const std::string path = TempDir() + "/overlay.box";
    EXPECT_EQ(SaveModel(box, path), 1);
    return path;
  }

  Model3D* world = nullptr;
  Object3D* placed = nullptr;
};

TEST_F(EngineModelsTest, AddMergesNewPartsAndTranslatesIndices) {
  const std::string path = WriteAddBox();
  ASSERT_EQ(AddModelFile(world, path.c_str(), nullptr), 1);
  // The namesake "shared" was dropped; "new" follows at 4 with its links translated.
  ASSERT_EQ(world->GetMaterialCount(), 5);
  Material* fresh = FindMaterial(world, 0, "new");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(FindMaterial(world, 4, nullptr), fresh);
  EXPECT_EQ(fresh->GetLinkedMaterialA(), 3);
  EXPECT_EQ(fresh->GetLinkedMaterialB(), 4);
  // "s2" was dropped; ramp and crate follow at 6 and 7.
  ASSERT_EQ(world->GetSubModelCount(), 8);
  Model3D* ramp = FindSubModel(world, 0, "ramp");
  Model3D* crate = FindSubModel(world, 0, "crate");
  ASSERT_NE(ramp, nullptr);
  ASSERT_NE(crate, nullptr);
  EXPECT_EQ(FindSubModel(world, 6, nullptr), ramp);
  EXPECT_EQ(FindSubModel(world, 7, nullptr), crate);
  EXPECT_EQ(ramp->GetMaterials(), world->GetMaterials());  // shares the world's libraries
  ASSERT_GT(ramp->GetFaceCount(), 0);
  EXPECT_EQ(FaceMaterials(ramp), (std::set<int32_t>{3, 4}));
  ASSERT_EQ(crate->GetObjectCount(), 1);
  EXPECT_EQ(crate->GetObject(0)->GetMaterial(), 3);
  EXPECT_EQ(crate->GetObject(0)->GetSubModelIndex(), 6);
  // Only the new sound came in, owned by the world.
  ASSERT_EQ(world->GetSoundCount(), 2);
  EXPECT_NE(world->FindSoundByName("bell"), nullptr);
  EXPECT_EQ(world->FindSoundByName("bell")->owner, world);

  // The same box again changes nothing.
  ASSERT_EQ(AddModelFile(world, path.c_str(), nullptr), 1);
  EXPECT_EQ(world->GetMaterialCount(), 5);
  EXPECT_EQ(world->GetSubModelCount(), 8);
  EXPECT_EQ(world->GetSoundCount(), 2);
  EXPECT_EQ(FindSubModel(world, 6, nullptr), ramp);
  EXPECT_EQ(FaceMaterials(ramp), (std::set<int32_t>{3, 4}));
}

TEST_F(EngineModelsTest, OverlayWithTwoNamesakesInTheFileKeepsTheLast) {
  // The box holds "twin" twice (the second with faces), "s5" and "user", whose object (with a
  // node) is placed on the box's first twin.
  Model3D box;
  box.InsertMaterial(NamedMaterial("m1"), -1);
  box.InsertSubModel(NamedSubModel(&box, "twin"), -1);
  Model3D* second = NamedSubModel(&box, "twin");
  AddGeometry(second, 0, 0);
  box.InsertSubModel(second, -1);
  box.InsertSubModel(NamedSubModel(&box, "s5"), -1);
  Model3D* user = NamedSubModel(&box, "user");
  Object3D* inside = new Object3D(user);
  inside->SetSubModel(0, 0);
  ASSERT_TRUE(inside->EnsureNode());
  user->InsertObject(inside, -1);
  box.InsertSubModel(user, -1);
  const std::string path = TempDir() + "/twins.box";
  ASSERT_EQ(SaveModel(box, path), 1);

  // The world's object on s5 carries a node, which must follow the replacement.
  ASSERT_TRUE(placed->EnsureNode());
  Model3D* oldS5 = FindSubModel(world, 5, nullptr);
  ASSERT_EQ(placed->GetNode()->model, oldS5);

  ASSERT_EQ(OverlayModelFile(world, path.c_str(), nullptr), 1);
  ASSERT_EQ(world->GetSubModelCount(), 8);  // s0..s5, twin, user
  Model3D* twin = FindSubModel(world, 6, nullptr);
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(FindSubModel(world, 0, "twin"), twin);
  EXPECT_GT(twin->GetFaceCount(), 0);  // the later namesake won
  EXPECT_EQ(FaceMaterials(twin), (std::set<int32_t>{1}));  // and was remapped
  Model3D* s5 = FindSubModel(world, 5, nullptr);
  EXPECT_NE(s5, oldS5);
  EXPECT_EQ(placed->GetNode()->model, s5);
  Model3D* placedUser = FindSubModel(world, 7, nullptr);
  ASSERT_NE(placedUser, nullptr);
  ASSERT_EQ(placedUser->GetObjectCount(), 1);
  Object3D* moved = placedUser->GetObject(0);
  EXPECT_EQ(moved->GetSubModelIndex(), 6);
  ASSERT_NE(moved->GetNode(), nullptr);
  EXPECT_EQ(moved->GetNode()->model, twin);
}

TEST_F(EngineModelsTest, OverlayReplacesNamesakesInPlace) {
  const std::string path = WriteOverlayBox();
  Model3D* oldS5 = FindSubModel(world, 5, nullptr);
  // Faces of the world's own s0 use m1, which the box replaces.
  Model3D* s0 = FindSubModel(world, 0, nullptr);
  AddGeometry(s0, 1, 0);
  ASSERT_EQ(OverlayModelFile(world, path.c_str(), nullptr), 1);
  EXPECT_EQ(FaceMaterials(s0), (std::set<int32_t>{0, 1}));
  // m1 replaced at 1, extra appended at 4.
  ASSERT_EQ(world->GetMaterialCount(), 5);
  EXPECT_EQ(FindMaterial(world, 0, "m1"), FindMaterial(world, 1, nullptr));
  EXPECT_FLOAT_EQ(GetMaterialOpacity(FindMaterial(world, 1, nullptr)), 0.25f);
  EXPECT_EQ(FindMaterial(world, 0, "extra"), FindMaterial(world, 4, nullptr));
  // s5 replaced at 5, fresh appended at 6; the new s5's faces use "extra" at 4.
  ASSERT_EQ(world->GetSubModelCount(), 7);
  Model3D* s5 = FindSubModel(world, 5, nullptr);
  ASSERT_NE(s5, nullptr);
  EXPECT_NE(s5, oldS5);
  EXPECT_EQ(FindSubModel(world, 0, "s5"), s5);
  EXPECT_EQ(FindSubModel(world, 6, nullptr), FindSubModel(world, 0, "fresh"));
  EXPECT_EQ(FaceMaterials(s5), (std::set<int32_t>{4}));
  // The object that used index 5 shows the new sub-model.
  EXPECT_EQ(placed->GetSubModelIndex(), 5);
  EXPECT_EQ(placed->GetSubModel(), s5);
  // No cache keeps the replaced material, and no sound comes in.
  for (int32_t i = 0; i < world->GetMaterialCache().Count(); ++i) {
    EXPECT_EQ(world->GetMaterialCache().At(i) == nullptr ||
                  world->GetMaterials()->IndexOf(world->GetMaterialCache().At(i)) >= 0,
              true);
  }
  EXPECT_EQ(world->GetSoundCount(), 1);
  EXPECT_EQ(world->FindSoundByName("horn"), nullptr);
}

TEST_F(EngineModelsTest, BoxesComeFromTheLibrary) {
  // The box as a loose file of the library, in a file system in memory.
  MemoryFileSystem fs;
  SetFileSystem(&fs);
  struct Restore {
    ~Restore() { SetFileSystem(nullptr); }
  } restore;
  {
    Model3D box;
    box.InsertMaterial(NamedMaterial("from library"), -1);
    box.InsertSubModel(NamedSubModel(&box, "s1"), -1);
    box.InsertSound(NamedSound("chime"), -1);
    ASSERT_EQ(SaveModel(box, "kit.box"), 1);
    std::string bytes;
    ASSERT_EQ(fs.GetFile("kit.box", &bytes), 1);
    fs.AddFile("library/kit.box", bytes);
  }
  Library library;
  EXPECT_EQ(AddModelFile(world, "none.box", &library), 0);
  EXPECT_EQ(AddModelFile(world, "kit.box", &library), 1);
  EXPECT_NE(FindMaterial(world, 0, "from library"), nullptr);
  EXPECT_EQ(world->GetSubModelCount(), 6);
  EXPECT_NE(world->FindSoundByName("chime"), nullptr);
  Model3D* oldS1 = FindSubModel(world, 1, nullptr);
  EXPECT_EQ(OverlayModelFile(world, "kit.box", &library), 1);
  EXPECT_NE(FindSubModel(world, 1, nullptr), oldS1);
  EXPECT_EQ(world->GetMaterialCount(), 5);
}

TEST_F(EngineModelsTest, LinksOutsideTheFileStayAsTheyAre) {
  Model3D box;
  Material* odd = NamedMaterial("odd");
  box.InsertMaterial(odd, -1);
  odd->SetLinkedMaterialA(7);   // the file holds one material
  odd->SetLinkedMaterialB(-1);  // no link
  const std::string path = TempDir() + "/links.box";
  ASSERT_EQ(SaveModel(box, path), 1);
  ASSERT_EQ(AddModelFile(world, path.c_str(), nullptr), 1);
  Material* merged = FindMaterial(world, 0, "odd");
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->GetLinkedMaterialB(), -1);
  const int32_t a = merged->GetLinkedMaterialA();
  EXPECT_TRUE(a == 7 || a == -1) << a;  // whatever the reader kept, never read through the map
}

TEST_F(EngineModelsTest, MissingFilesLeaveTheWorldUntouched) {
  const std::string missing = TempDir() + "/no such box.box";
  const std::string damaged = TempDir() + "/damaged.box";
  WriteFile(damaged, "R3DD garbage");
  for (const std::string& path : {missing, damaged}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(AddModelFile(world, path.c_str(), nullptr), 0);
    EXPECT_EQ(OverlayModelFile(world, path.c_str(), nullptr), 0);
  }
  EXPECT_EQ(AddModelFile(world, nullptr, nullptr), 0);
  EXPECT_EQ(OverlayModelFile(nullptr, missing.c_str(), nullptr), 0);
  EXPECT_EQ(world->GetMaterialCount(), 4);
  EXPECT_EQ(world->GetSubModelCount(), 6);
  EXPECT_EQ(world->GetSoundCount(), 1);
}

TEST_F(EngineModelsTest, LookupsByNameIgnoreTheIndex) {
  // Two materials of one name: the first wins, wherever the index points.
  world->InsertMaterial(NamedMaterial("m1"), -1);
  EXPECT_EQ(FindMaterial(world, 4, "m1"), FindMaterial(world, 1, nullptr));
  EXPECT_EQ(FindMaterial(world, 3, "nothing"), nullptr);
  EXPECT_EQ(FindMaterial(world, 0, "M1"), nullptr);  // case-sensitive
  EXPECT_EQ(FindSubModel(world, 2, "nothing"), nullptr);
  EXPECT_EQ(FindSubModel(world, 0, "s3"), FindSubModel(world, 3, nullptr));
  // Materials 0..4 and sub-models 0..5.
  struct Case {
    int32_t index;
    bool material;
    bool subModel;
  } cases[] = {{-1, false, false}, {0, true, true}, {4, true, true}, {5, false, true},
               {6, false, false}, {1000, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(FindMaterial(world, c.index, nullptr) != nullptr, c.material);
    EXPECT_EQ(FindSubModel(world, c.index, nullptr) != nullptr, c.subModel);
  }
  EXPECT_EQ(FindMaterial(nullptr, 0, nullptr), nullptr);
  // Key frames.
  KeyFrame* frame = new KeyFrame();
  frame->name.Assign("pose");
  world->GetKeyFrames().Append(frame);
  EXPECT_EQ(GetModelKeyFrameCount(world), 1);
  EXPECT_EQ(FindKeyFrame(world, 7, "pose"), frame);
  EXPECT_EQ(FindKeyFrame(world, 0, nullptr), frame);
  EXPECT_EQ(FindKeyFrame(world, 1, nullptr), nullptr);
  EXPECT_EQ(FindKeyFrame(world, -1, nullptr), nullptr);
  EXPECT_EQ(FindKeyFrame(world, 0, "other"), nullptr);
  // Images of a material.
  Material* m0 = FindMaterial(world, 0, nullptr);
  EXPECT_EQ(GetMaterialImage(m0, 0), nullptr);
  Image* image = new Image();
  m0->images.Append(image);
  EXPECT_EQ(GetMaterialImage(m0, 0), image);
  EXPECT_EQ(GetMaterialImage(m0, 1), nullptr);
  EXPECT_EQ(GetMaterialImage(m0, -1), nullptr);
  EXPECT_EQ(GetMaterialImage(nullptr, 0), nullptr);
}

TEST_F(EngineModelsTest, NamesColourLoadingAndLoading) {
  EXPECT_EQ(GetModelName(world), nullptr);
  SetModelName(world, "downhill");
  EXPECT_STREQ(GetModelName(world), "downhill");
  SetModelColourLoading(world, 0);
  EXPECT_EQ(world->flags & Model3D::kLoadOptions, Model3D::kLoadOptions);
  SetModelColourLoading(world, 1);
  EXPECT_EQ(world->flags & Model3D::kLoadOptions, 0);

  const std::string path = WriteAddBox();
  Model3D* loaded = nullptr;
  ASSERT_EQ(CreateModel(&loaded), kApiOk);
  EXPECT_EQ(LoadModelFile(loaded, path.c_str()), 1);
  EXPECT_STREQ(loaded->fileName.Text(), path.c_str());
  EXPECT_EQ(loaded->GetSubModelCount(), 3);
  EXPECT_EQ(LoadModelFile(loaded, (TempDir() + "/none.box").c_str()), 0);
  EXPECT_EQ(DestroyModelOrView(loaded), kApiOk);
}

TEST(EngineModels, HandedOutModelsAndTheirCodes) {
  EXPECT_EQ(CreateModel(nullptr), kApiNullArgument);
  Model3D* model = nullptr;
  const int32_t before = apiModelsAndViews.Count();
  ASSERT_EQ(CreateModel(&model), kApiOk);
  ASSERT_NE(model, nullptr);
  EXPECT_NE(model->flags & Model3D::kTopLevel, 0);
  EXPECT_EQ(apiModelsAndViews.Count(), before + 1);
  Model3D foreign;
  EXPECT_EQ(DestroyModelOrView(&foreign), kApiNotOurs);
  EXPECT_EQ(DestroyModelOrView(nullptr), kApiNullArgument);
  EXPECT_EQ(apiModelsAndViews.Count(), before + 1);
  EXPECT_EQ(DestroyModelOrView(model), kApiOk);
  EXPECT_EQ(DestroyModelOrView(model), kApiNotOurs);
  EXPECT_EQ(apiModelsAndViews.Count(), before);
}

TEST(EngineModels, SweepHitsWorldGeometryWithoutAThing) {
  Model3D world;
  BrushWorld brushes;
  brushes.AddBox(Vec(2, -5, -5), Vec(3, 5, 5));
  BSPTree* tree = new BSPTree(&world);
  ASSERT_EQ(CompileBSP(brushes, world.vertices, world.faces, *tree), 1);
  world.bspTree = tree;
  world.flags |= Model3D::kHasBSPTree;
  Object3D* thing = reinterpret_cast<Object3D*>(&world);  // must be overwritten
  Vec point, normal;
  EXPECT_TRUE(SweepModel(&world, &thing, Vec(0, 1, 1), Vec(10, 1, 1), 0.0f, point, normal,
                         nullptr, 0));
  EXPECT_EQ(thing, nullptr);
  EXPECT_NEAR(point.x, 2.0f, 1e-4f);
  thing = reinterpret_cast<Object3D*>(&world);
  EXPECT_FALSE(SweepModel(&world, &thing, Vec(0, 1, 1), Vec(1, 1, 1), 0.0f, point, normal,
                          nullptr, 0));
  EXPECT_EQ(thing, nullptr);
  EXPECT_NE(IsPointInModel(&world, Vec(2.5f, 0, 0)), 0);
  EXPECT_EQ(IsPointInModel(&world, Vec(1.5f, 0, 0)), 0);
  EXPECT_EQ(GetModelBoundsMin(&world), &world.GetBoundsMin());
  EXPECT_EQ(GetModelBoundsMax(&world), &world.GetBoundsMax());
}

TEST(EngineModels, DefaultPalette) {
  EXPECT_EQ(SetDefaultPalette(nullptr), kApiNullArgument);
  Palette palette;
  for (int i = 0; i < 256; ++i) {
    palette.colours[3 * i] = static_cast<uint8_t>(i);
    palette.colours[3 * i + 1] = static_cast<uint8_t>(255 - i);
    palette.colours[3 * i + 2] = 7;
  }
  ASSERT_EQ(SetDefaultPalette(&palette), kApiOk);
  ASSERT_NE(defaultPalette, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(defaultPalette->colours), 768),
            std::string(reinterpret_cast<const char*>(palette.colours), 768));
  EXPECT_NE(shadeTable, nullptr);
}

}  // namespace
