// Tests of the model container: defaults and ownership, inserts and detaches, the change
// notification and its fan-out, batching, the BSP tree, locking, behaviour passes, bounds,
// use queries, face-stream material numbers, caches, remapping and the sub-model library.
#include "scene/model3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "scene/engine_objects.h"
#include "scene/file_version.h"
#include "scene/object_node.h"
#include "scene/smart_solid.h"

namespace {

// Copies the counted ints into a vector, so that EXPECT_EQ compares the whole content, length
// included, and prints both sides on failure.
std::vector<int32_t> Ints(const IntArray& a) { return std::vector<int32_t>(a.data, a.data + a.count); }

void ExpectVec(const Vec& v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

// The face keeps a pointer to the model's vertex array, so its indices mean positions in that
// model and must exist there already. The face belongs to the caller until InsertFace accepts it.
Fac* NewFace(Model3D& m, std::vector<int32_t> indices, int32_t material) {
  Fac* face = new Fac(&m.vertices, material, 0);
  for (int32_t i : indices) face->vertexIndices.Append(i);
  // The plane comes from the vertices the face names, so it is computed after the last index is
  // appended.
  face->ComputePlane();
  return face;
}

// Four vertices of a unit square and two triangles on them.
void AddSquare(Model3D& m) {
  // The faces below name vertices 0 to 3 by number, so the model must hold no vertices beforehand.
  // Appending a point that is already present returns the old index instead of adding one, which
  // would also break that numbering.
  m.InsertVertex(Vec(0, 0, 0), -1);
  m.InsertVertex(Vec(1, 0, 0), -1);
  m.InsertVertex(Vec(1, 1, 0), -1);
  m.InsertVertex(Vec(0, 1, 0), -1);
  // The materials 0 and 1 are just numbers on the faces. Several tests use the square without
  // putting a material in the library.
  m.InsertFace(NewFace(m, {0, 1, 2}, 0), -1);
  m.InsertFace(NewFace(m, {0, 2, 3}, 1), -1);
}

Material* NewMaterial(const char* name) {
  Material* material = new Material();
  material->name.Assign(name);
  return material;
}

// A tree of one splitting node over the model's face 0, with faces {0, 1} in front.
BSPTree* AttachTree(Model3D& m) {
  // Root, front and back make three nodes. The tree is stored straight into the model's field, so
  // nothing is announced: the change counter does not move and the tree stays until a later change
  // or a detach. From then on the tree goes with the model, and a test that wants it back uses
  // DetachBSPTree.
  BSPTree* tree = new BSPTree(&m);
  tree->frontFaces.Append(0);
  tree->frontFaces.Append(1);
  tree->front = tree->NewChild();
  tree->front->flags = BSPTree::kEmpty;
  tree->back = tree->NewChild();
  tree->back->flags = BSPTree::kSolid;
  // Numbering runs after both children are linked, because it walks the tree as it stands.
  // Children added later have no valid number until it is called again.
  tree->NumberNodes(0);
  m.bspTree = tree;
  m.flags |= Model3D::kHasBSPTree | Model3D::kBSPTreeExtra;
  return tree;
}

// ---- Behaviours that count their updates ------------------------------------------------------

class CountingBehaviour : public SmartSolid {
public:
  explicit CountingBehaviour(Object3D* owner) : SmartSolid(owner) {}
  int Update(float) override {
    ++updates;
    return 1;
  }
  int updates = 0;
};

// The type name is the only link between an object and its behaviour: NewObject passes it on, and
// the creator registered under it builds the CountingBehaviour.
constexpr const char* kCountingType = "Model Test Counter";

class CountingCreator : public SmartSolidCreator {
public:
  CountingCreator() : SmartSolidCreator(kCountingType, "Tests", 1) {}
  SmartSolid* Create(Object3D* owner) override {
    return new (std::nothrow) CountingBehaviour(owner);
  }
};

void RegisterCountingCreator() {
  // Registration hands over the creator's address, so the creator is static and outlives each
  // test. The comma expression in the second static's initialiser registers once, however many
  // tests call this function.
  static CountingCreator creator;
  static bool registered = (RegisterSmartSolidCreator(&creator), true);
  (void)registered;
}

// Without a type the object has no behaviour. The zero and unit vectors leave the sub-model's box
// unturned and unscaled, so an object's bounds are that box shifted by its position, which the
// bounds test counts on.
Object3D* NewObject(Model3D& m, int32_t subModel, const Vec& position,
                    const char* type = nullptr) {
  return new Object3D(&m, Object3D::kActive, type, subModel, position, Vec(), Vec(1, 1, 1));
}

// ---- Construction, reset and ownership ---------------------------------------------------------

TEST(Model3DTest, NewModelHasItsDefaults) {
  Model3D m;
  EXPECT_EQ(m.flags, Model3D::kConstructed | Model3D::kTopLevel);
  EXPECT_EQ(m.GetParent(), nullptr);
  ASSERT_NE(m.GetMaterials(), nullptr);
  ASSERT_NE(m.GetSubModels(), nullptr);
  ASSERT_NE(m.GetSounds(), nullptr);
  // The library has no owner model by default. The library reading test sets one so that the
  // sub-models it reads get a parent.
  EXPECT_EQ(m.GetSubModels()->ownerModel, nullptr);
  ASSERT_EQ(m.GetCameraCount(), 1);
  EXPECT_TRUE(m.GetCamera(0)->name.Equals("default camera"));
  ASSERT_EQ(m.GetGroupCount(), 1);
  EXPECT_TRUE(m.GetGroup(0)->name.Equals("Default"));
  ASSERT_EQ(m.GetLightCount(), 1);
  Light* light = m.GetLight(0);
  EXPECT_TRUE(light->name.Equals("Default"));
  ExpectVec(light->position, 0, 0, 20);
  EXPECT_FLOAT_EQ(light->intensity, 1.0f);
  EXPECT_FLOAT_EQ(light->coneAngle, 180.0f);
  EXPECT_FLOAT_EQ(light->range, 16.0f);
  EXPECT_FLOAT_EQ(light->attenuation, 0.1f);
  EXPECT_EQ(light->flags, 0x13);
  EXPECT_EQ(static_cast<uint32_t>(light->colour), 0xFFFFFFFFu);
  EXPECT_EQ(light->model, &m);
  EXPECT_EQ(m.GetCurrentKeyFrame(), -1);
  EXPECT_EQ(m.GetTexCoordMode(), 10);
  EXPECT_EQ(m.GetStreamCoordPairs(), 0);
  EXPECT_EQ(m.streamExtra, 0);
  EXPECT_EQ(m.userInt, 0);
  EXPECT_EQ(m.userValueA, 256);
  EXPECT_EQ(static_cast<uint32_t>(m.userValueB), 0xFF000000u);
  EXPECT_EQ(m.GetShadingKind(), 2);
  EXPECT_EQ(m.GetNormalMode(), 1);
  EXPECT_EQ(m.GetBSPTree(), nullptr);
  // Construction itself leaves the counter at 1, so the other tests save the count first and check
  // differences from it.
  EXPECT_EQ(m.GetChangeCount(), 1);
  EXPECT_TRUE(m.name.IsNull());
  // The registry's factory gives the same model.
  Type* made = Model3D::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(static_cast<Model3D*>(made)->flags, Model3D::kConstructed | Model3D::kTopLevel);
  delete made;
}

TEST(Model3DTest, ResetEmptiesTheModelAndNamesTheCameraStart) {
  Model3D m;
  AddSquare(m);
  m.InsertObject(NewObject(m, 0, Vec()), -1);
  m.InsertPath(new Path(), -1);
  m.keyFrames.Append(new KeyFrame());
  m.faceStream.Append(1);
  m.objectInts.Append(2);
  // Appended after AddSquare on purpose: inserting a vertex into a model that is not vertex-shaded
  // clears the normals, so an earlier append would be lost before Reset is reached.
  m.vertexNormals.Append(Vec());
  m.extraFaces.Append(NewFace(m, {0, 1, 2}, 0));
  AttachTree(m);
  m.flags |= Model3D::kResetClearA | Model3D::kResetClearB;
  // Fills the caches first. Without this the checks for empty caches after Reset would hold even
  // if Reset left them alone.
  m.RebuildCaches();
  const int32_t before = m.GetChangeCount();
  m.Reset();
  EXPECT_EQ(m.GetVertexCount(), 0);
  EXPECT_EQ(m.GetFaceCount(), 0);
  EXPECT_EQ(m.extraFaces.Count(), 0);
  EXPECT_EQ(m.GetObjectCount(), 0);
  EXPECT_EQ(m.GetBehaviourObjects().Count(), 0);
  EXPECT_EQ(m.GetPathCount(), 0);
  EXPECT_EQ(m.GetKeyFrameCount(), 0);
  EXPECT_EQ(m.faceStream.Count(), 0);
  EXPECT_EQ(m.objectInts.Count(), 0);
  EXPECT_EQ(m.GetBSPTree(), nullptr);
  EXPECT_EQ(m.flags & (Model3D::kHasBSPTree | Model3D::kBSPTreeExtra | Model3D::kResetClearA |
                       Model3D::kResetClearB),
            0);
  EXPECT_NE(m.flags & Model3D::kJustReset, 0);
  EXPECT_EQ(m.GetFaceLightMapCache().Count(), 0);
  EXPECT_EQ(m.GetMaterialCache().Count(), 0);
  // Normals are kept: reading replaces them.
  EXPECT_EQ(m.vertexNormals.Count(), 1);
  ASSERT_EQ(m.GetCameraCount(), 1);
  EXPECT_TRUE(m.GetCamera(0)->name.Equals("Start"));
  ASSERT_EQ(m.GetLightCount(), 1);
  EXPECT_TRUE(m.GetLight(0)->name.Equals("Default"));
  ASSERT_EQ(m.GetGroupCount(), 1);
  EXPECT_TRUE(m.GetGroup(0)->name.Equals("Default"));
  // The tree's removal and the final announcement.
  EXPECT_EQ(m.GetChangeCount(), before + 2);
}

TEST(Model3DTest, SubModelsShareTheLibrariesOfTheirParent) {
  Model3D top;
  {
    // The inner scope destroys the sub-model while its parent lives on. The libraries are the
    // parent's own objects, compared by pointer, so the check after the scope shows that the
    // destructor of a model with a parent leaves them in place.
    Model3D sub(Model3D::kConstructed, &top);
    EXPECT_EQ(sub.flags, Model3D::kConstructed);
    EXPECT_FALSE(sub.IsTopLevel());
    EXPECT_EQ(sub.GetMaterials(), top.GetMaterials());
    EXPECT_EQ(sub.GetSubModels(), top.GetSubModels());
    EXPECT_EQ(sub.GetSounds(), top.GetSounds());
    // Announcing on the sub-model works on the shared library.
    sub.InsertMaterial(NewMaterial("shared"), -1);
    EXPECT_EQ(top.GetMaterialCount(), 1);
  }
  // The sub-model deleted nothing of its parent's.
  EXPECT_EQ(top.GetMaterialCount(), 1);

  Model3D other;
  other.SetParent(&top);
  EXPECT_FALSE(other.IsTopLevel());
  EXPECT_EQ(other.GetMaterials(), top.GetMaterials());
  // Leaving the parent gives the model new libraries of its own. They start empty: the material
  // "shared" stays with the former parent and is not copied.
  other.SetParent(nullptr);
  EXPECT_TRUE(other.IsTopLevel());
  EXPECT_NE(other.GetMaterials(), top.GetMaterials());
  EXPECT_EQ(other.GetMaterialCount(), 0);
}

TEST(Model3DTest, ModifyFlagsAndCounts) {
  Model3D m;
  // The first argument is set and the second cleared, and the new flags are returned. Constructed
  // and top-level become top-level and 0x100.
  EXPECT_EQ(m.ModifyFlags(0x100, Model3D::kConstructed), Model3D::kTopLevel | 0x100);
  EXPECT_EQ(m.Reserved57(3), 0);
  EXPECT_EQ(m.MaxElementCount(), 1);  // the camera, light and group
  AddSquare(m);
  // The result is the largest single count, not a sum: four vertices outweigh two faces and the
  // one camera, light and group.
  EXPECT_EQ(m.MaxElementCount(), 4);
  // The tree's node numbers count too: a mark array is indexed by them.
  m.InsertVertex(Vec(5, 5, 5), -1);
  BSPTree* tree = AttachTree(m);
  tree->front->front = tree->front->NewChild();
  tree->front->back = tree->front->NewChild();
  tree->front->front->front = tree->front->front->NewChild();
  tree->front->front->back = tree->front->front->NewChild();
  // Numbers the four new nodes as well. The three nodes of AttachTree plus two pairs of children
  // make 7, which exceeds the 5 vertices now in the model.
  tree->NumberNodes(0);
  EXPECT_EQ(m.MaxElementCount(), 7);
}

// ---- Vertices ---------------------------------------------------------------------------

TEST(Model3DTest, InsertVertexFindsAnEqualVertexOnlyWhenAppending) {
  Model3D m;
  for (int i = 0; i < 4; ++i) m.InsertVertex(Vec(static_cast<float>(i), 0, 0), -1);
  const int32_t count = m.GetChangeCount();
  // The point equals vertex 3, so its index comes back, nothing is added and the change counter
  // stands still.
  EXPECT_EQ(m.InsertVertex(Vec(3, 0, 0), -1), 3);
  EXPECT_EQ(m.GetVertexCount(), 4);
  EXPECT_EQ(m.GetChangeCount(), count);
  // A given position skips the search for an equal point. The duplicate goes in at 1, the former
  // vertices 1 to 3 move up by one, and the change is counted.
  EXPECT_EQ(m.InsertVertex(Vec(3, 0, 0), 1), 1);
  EXPECT_EQ(m.GetVertexCount(), 5);
  EXPECT_EQ(m.GetChangeCount(), count + 1);
  // Position 7 lies beyond the 5 vertices, so the insertion is refused with -1.
  EXPECT_EQ(m.InsertVertex(Vec(9, 9, 9), 7), -1);
  Vec out(-1, -1, -1);
  m.RemoveVertexAt(out, 1);
  ExpectVec(out, 3, 0, 0);
  EXPECT_EQ(m.GetVertexCount(), 4);
  Vec untouched(7, 7, 7);
  // An index out of range leaves the output argument as it was, so a caller cannot tell from it
  // that nothing was removed unless it set a recognisable value first.
  m.RemoveVertexAt(untouched, 10);
  ExpectVec(untouched, 7, 7, 7);
}

TEST(Model3DTest, VertexChangesShiftTheFacesIndices) {
  Model3D m;
  AddSquare(m);
  m.InsertVertex(Vec(9, 9, 9), 0);
  // The new vertex at 0 pushes the old ones up by one, so {0, 1, 2} has to become {1, 2, 3} for
  // the face to keep its corners. The new vertex is named by no face and counts as unused.
  EXPECT_EQ(Ints(m.GetFace(0)->vertexIndices), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(m.IsVertexUsed(1));
  EXPECT_FALSE(m.IsVertexUsed(0));
}

TEST(Model3DTest, ModifyingAVertexDropsTheBSPTree) {
  Model3D m;
  AddSquare(m);
  AttachTree(m);
  // Set by hand to show that dropping the tree clears this flag too, along with the two tree
  // flags.
  m.flags |= Model3D::kResetClearB;
  EXPECT_EQ(m.VertexModified(2), 1);
  EXPECT_EQ(m.GetBSPTree(), nullptr);
  EXPECT_EQ(m.flags & (Model3D::kHasBSPTree | Model3D::kBSPTreeExtra | Model3D::kResetClearB), 0);
}

// ---- Batching, faces and the tree ------------------------------------------------------------

TEST(Model3DTest, BatchingOnlyAdvancesTheCounter) {
  Model3D m;
  AddSquare(m);
  BSPTree* tree = AttachTree(m);
  // The light map cache needs two entries before batching starts. Its later count then tells
  // whether a change reached it: 2 means untouched, 0 means emptied.
  ASSERT_EQ(m.RebuildCaches(), 1);
  m.flags |= Model3D::kUnchanged;
  // Zero starts batching. Until SetBatch(1) a change still advances the counter and clears
  // kUnchanged, but it is not passed on to the tree or the caches.
  m.SetBatch(0);
  const int32_t count = m.GetChangeCount();
  EXPECT_EQ(m.InsertFace(NewFace(m, {1, 2, 3}, 5), 0), 0);
  EXPECT_EQ(m.GetChangeCount(), count + 1);
  EXPECT_EQ(Ints(tree->frontFaces), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(m.GetFaceLightMapCache().Count(), 2);
  EXPECT_EQ(m.flags & Model3D::kUnchanged, 0);
  // Changed returns 1 while batching and 0 once the change is really passed on, as the last check
  // of this test shows.
  EXPECT_EQ(m.Changed(0, ModelChange::kFaces, ModelChange::kModified), 1);

  m.SetBatch(1);
  EXPECT_EQ(m.InsertFace(NewFace(m, {1, 2, 3}, 5), 0), 0);
  // Just the second insertion reaches the tree, so {0, 1} becomes {1, 2}. Ending the batch does
  // not replay the insertion made during it, so whoever batches must rebuild what depends on face
  // numbers.
  EXPECT_EQ(Ints(tree->frontFaces), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(m.GetFaceLightMapCache().Count(), 0);
  EXPECT_EQ(m.Changed(0, ModelChange::kFaces, ModelChange::kModified), 0);
}

TEST(Model3DTest, DetachingTheTreeHandsItOver) {
  Model3D m;
  AddSquare(m);
  BSPTree* tree = AttachTree(m);
  // The tree's model pointer is cleared on the way out and the caller now owns the tree, hence the
  // delete below. With no tree left, a second detach gives null.
  EXPECT_EQ(m.DetachBSPTree(), tree);
  EXPECT_EQ(tree->model, nullptr);
  EXPECT_EQ(m.GetBSPTree(), nullptr);
  EXPECT_EQ(m.flags & Model3D::kHasBSPTree, 0);
  EXPECT_EQ(m.DetachBSPTree(), nullptr);
  delete tree;
}

TEST(Model3DTest, InsertsAndDetachesAnnounceOnlyWhatHappened) {
  Model3D m;
  AddSquare(m);
  const int32_t count = m.GetChangeCount();
  Fac* stray = NewFace(m, {0, 1, 2}, 0);
  EXPECT_EQ(m.InsertFace(stray, 5), -1);  // the caller keeps it
  EXPECT_EQ(m.InsertFace(nullptr, -1), -1);
  // The face was refused above, so it is not in the model and the detach finds nothing. Refused
  // inserts and fruitless detaches must not move the counter, since a count that moves means that
  // something changed.
  EXPECT_EQ(m.DetachFace(stray), nullptr);
  EXPECT_EQ(m.DetachFaceAt(9), nullptr);
  EXPECT_EQ(m.GetChangeCount(), count);
  delete stray;

  Fac* second = m.GetFace(1);
  EXPECT_EQ(m.DetachFace(second), second);
  EXPECT_EQ(m.GetFaceCount(), 1);
  EXPECT_EQ(m.GetChangeCount(), count + 1);
  delete second;

  // Lights, paths, groups and cameras follow the same pattern.
  Light* light = new Light(Light::kOn, &m);
  EXPECT_EQ(m.InsertLight(light, 0), 0);
  EXPECT_EQ(m.GetLight(0), light);
  EXPECT_EQ(m.DetachLightAt(0), light);
  delete light;
  Path* path = new Path();
  EXPECT_EQ(m.InsertPath(path, -1), 0);
  EXPECT_EQ(m.GetPath(0), path);
  EXPECT_EQ(m.DetachPath(path), path);
  delete path;
  Group* group = new Group(&m);
  EXPECT_EQ(m.InsertGroup(group, 0), 0);
  EXPECT_EQ(m.DetachGroupAt(0), group);
  delete group;
  ViewTransform* camera = new ViewTransform();
  // The default camera holds index 0, so the appended one gets 1.
  EXPECT_EQ(m.InsertCamera(camera, -1), 1);
  EXPECT_EQ(m.DetachCamera(camera), camera);
  delete camera;
  // One for the detached face, then an insert and a detach for each of light, path, group and
  // camera: 1 + 4 * 2 = 9.
  EXPECT_EQ(m.GetChangeCount(), count + 9);
}

// ---- Libraries ----------------------------------------------------------------------------

TEST(Model3DTest, LibraryAccessors) {
  Model3D m;
  Material* rock = NewMaterial("rock");
  EXPECT_EQ(m.InsertMaterial(rock, -1), 0);
  EXPECT_EQ(m.FindMaterialByName("rock"), rock);
  // Names are compared with case, so "Rock" does not find "rock".
  EXPECT_EQ(m.FindMaterialByName("Rock"), nullptr);
  EXPECT_EQ(m.GetMaterial(0), rock);

  Model3D* sub = new Model3D(Model3D::kConstructed, &m);
  sub->name.Assign("crate");
  sub->InsertVertex(Vec(-1, 0, 0), -1);
  sub->InsertVertex(Vec(1, 2, 3), -1);
  EXPECT_EQ(m.InsertSubModel(sub, -1), 0);
  ExpectVec(sub->GetBoundsMax(), 1, 2, 3);  // computed on insertion
  EXPECT_EQ(m.GetSubModel(0), sub);
  EXPECT_EQ(m.GetSubModel(-1), nullptr);
  EXPECT_EQ(m.GetSubModel(1), nullptr);
  EXPECT_EQ(m.FindSubModelByName("crate"), sub);
  EXPECT_EQ(m.GetSubModels()->IndexOfName("crate"), 0);
  EXPECT_EQ(m.GetSubModels()->IndexOfName("box"), -1);

  Sound* sound = new Sound();
  sound->name.Assign("bell");
  EXPECT_EQ(m.InsertSound(sound, -1), 0);
  // Insertion records the model as the sound's owner and detaching clears it again, so a detached
  // sound holds no pointer to a model that may go away first.
  EXPECT_EQ(sound->owner, &m);
  EXPECT_EQ(m.FindSoundByName("bell"), sound);
  EXPECT_EQ(m.GetSound(0), sound);
  EXPECT_EQ(m.DetachSoundAt(0), sound);
  EXPECT_EQ(sound->owner, nullptr);
  delete sound;

  // Detaching hands the object back, so the test deletes it. The sub-model shares the libraries of
  // m and is deleted while m still exists.
  EXPECT_EQ(m.DetachSubModelAt(0), sub);
  EXPECT_EQ(m.DetachMaterialAt(0), rock);
  delete sub;
  delete rock;
  // The list of sub-models takes anything.
  EXPECT_TRUE(m.GetSubModels()->Accepts(Material::ClassRecord()));
}

// Removing material 2 of 5: stream records with 2 get -1, 3 and 4 become 2 and 3; an append at
// the end leaves the stream alone.
TEST(Model3DTest, BuiltStreamsFollowMaterialChanges) {
  struct Case {
    const char* name;
    int32_t shadingKind;
    int32_t texCoordMode;
    int32_t coordPairs;
    int32_t recordInts;  // ints after the count per element
  };
  // With one element per record, a record takes 2 + recordInts ints: 4 in the first case and 8 in
  // the second. The shading kind, coordinate mode and pair count tell the model how far to step,
  // so they must agree with recordInts.
  const Case cases[] = {{"per-face records", 2, 10, 1, 2}, {"triangle runs", 1, 2, 1, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model3D m;
    for (const char* name : {"a", "b", "c", "d", "e"}) m.InsertMaterial(NewMaterial(name), -1);
    Model3D* sub = new Model3D(Model3D::kConstructed, &m);
    m.InsertSubModel(sub, -1);
    const std::vector<int32_t> materials = {0, 1, 2, 3, 4, 2};
    // Both models get the same hand-made stream, and kStreamsBuilt marks it as one to keep up to
    // date. The material library is shared, so a change made through the parent concerns the
    // sub-model's stream as well.
    for (Model3D* model : {&m, sub}) {
      model->shadingKind = c.shadingKind;
      model->texCoordMode = c.texCoordMode;
      model->streamCoordPairs = c.coordPairs;
      model->flags |= Model3D::kStreamsBuilt;
      for (int32_t material : materials) {
        model->faceStream.Append(material);
        model->faceStream.Append(1);  // one element per record
        // Filler of 100 and up cannot be mistaken for one of the five material numbers.
        for (int32_t k = 0; k < c.recordInts; ++k) model->faceStream.Append(100 + k);
      }
    }
    auto streamMaterials = [&](Model3D& model) {
      std::vector<int32_t> out;
      for (int32_t p = 0; p < model.faceStream.Count(); p += 2 + c.recordInts) {
        out.push_back(model.faceStream.data[p]);
      }
      return out;
    };
    Material* removed = m.DetachMaterialAt(2);
    delete removed;
    const std::vector<int32_t> shifted = {0, 1, -1, 2, 3, -1};
    EXPECT_EQ(streamMaterials(m), shifted);
    EXPECT_EQ(streamMaterials(*sub), shifted);  // the sub-model heard it too
    m.InsertMaterial(NewMaterial("f"), -1);
    EXPECT_EQ(streamMaterials(m), shifted);
    m.InsertMaterial(NewMaterial("g"), 1);
    // Inserting at 1 raises the numbers from 1 upwards: 1, 2, 3 become 2, 3, 4, while 0 stays. The
    // -1 of a removed material is no index and must stay -1.
    EXPECT_EQ(streamMaterials(m), (std::vector<int32_t>{0, 2, -1, 3, 4, -1}));
    // Without a built stream nothing is touched.
    m.flags &= ~Model3D::kStreamsBuilt;
    m.InsertMaterial(NewMaterial("h"), 0);
    EXPECT_EQ(streamMaterials(m), (std::vector<int32_t>{0, 2, -1, 3, 4, -1}));
  }
}

// A damaged stream is walked only as far as its records fit.
TEST(Model3DTest, MaterialShiftStopsAtADamagedRecord) {
  Model3D m;
  for (const char* name : {"a", "b", "c"}) m.InsertMaterial(NewMaterial(name), -1);
  m.flags |= Model3D::kStreamsBuilt;
  m.streamCoordPairs = 1;
  // The first record is material 2, one element and the ints 7 and 8. The second claims a million
  // elements with a single int left. Removing material 0 turns the first 2 into 1, and the walk
  // ends at the second record without changing its 2.
  for (int32_t v : {2, 1, 7, 8, 2, 1000000, 1}) m.faceStream.Append(v);
  delete m.DetachMaterialAt(0);
  EXPECT_EQ(Ints(m.faceStream), (std::vector<int32_t>{1, 1, 7, 8, 2, 1000000, 1}));
}

TEST(Model3DTest, MaterialChangesReachFacesObjectsMaterialsAndSubModels) {
  Model3D m;
  for (const char* name : {"a", "b", "c", "d"}) m.InsertMaterial(NewMaterial(name), -1);
  m.GetMaterial(3)->SetLinkedMaterialA(2);
  AddSquare(m);
  m.GetFace(1)->material = 3;
  Model3D* sub = new Model3D(Model3D::kConstructed, &m);
  sub->InsertVertex(Vec(), -1);
  // Three different points are needed, since appending an equal one would return an existing index
  // and leave the face's index 2 without a vertex.
  sub->InsertVertex(Vec(1, 1, 1), -1);
  sub->InsertVertex(Vec(0, 1, 1), -1);
  sub->InsertFace(NewFace(*sub, {0, 1, 2}, 3), -1);
  m.InsertSubModel(sub, -1);
  Object3D* object = NewObject(m, 0, Vec());
  object->SetMaterial(3);
  m.InsertObject(object, -1);

  // With material 1 gone, each reference above it drops by one: the 3 on the face, in the
  // sub-model and on the object becomes 2. The material that held the link is itself now number 2,
  // and its link goes from 2 to 1.
  delete m.DetachMaterialAt(1);
  EXPECT_EQ(m.GetFace(0)->material, 0);
  EXPECT_EQ(m.GetFace(1)->material, 2);
  EXPECT_EQ(sub->GetFace(0)->material, 2);
  EXPECT_EQ(object->materialIndex, 2);
  EXPECT_EQ(m.GetMaterial(2)->GetLinkedMaterialA(), 1);
  EXPECT_EQ(m.GetMaterialCache().Count(), 0);
}

// ---- Objects, groups and behaviours ------------------------------------------------------------

TEST(Model3DTest, ObjectsJoinAndLeaveTheModel) {
  RegisterCountingCreator();
  Model3D m;
  Object3D* a = NewObject(m, 0, Vec(), kCountingType);
  Object3D* b = NewObject(m, 0, Vec());
  ASSERT_EQ(m.InsertObject(a, -1), 0);
  Group* group = m.GetGroup(0);
  group->objectIndices.Append(0);
  m.objectInts.Append(9);
  m.flags |= Model3D::kUnchanged;
  // Putting b in front moves a from index 0 to 1, so the group's entry must follow it. The
  // insertion also empties objectInts and clears kUnchanged.
  ASSERT_EQ(m.InsertObject(b, 0), 0);
  EXPECT_EQ(b->GetModel(), &m);
  EXPECT_EQ(Ints(group->objectIndices), (std::vector<int32_t>{1}));
  EXPECT_EQ(m.objectInts.Count(), 0);
  EXPECT_EQ(m.flags & Model3D::kUnchanged, 0);
  // Every object in the model takes part in the passes, with or without a behaviour.
  EXPECT_EQ(m.GetBehaviourObjects().Count(), 2);

  // Detaching takes the object out of the pass list and the group and clears its model pointer.
  // After that no list of the model leads to it and the caller may delete it.
  EXPECT_EQ(m.DetachObject(a), a);
  EXPECT_EQ(a->GetModel(), nullptr);
  EXPECT_EQ(m.GetBehaviourObjects().IndexOf(a), -1);
  EXPECT_EQ(group->objectIndices.Count(), 0);
  EXPECT_EQ(m.DetachObject(a), nullptr);
  delete a;
  EXPECT_EQ(m.GetObjectCount(), 1);
  EXPECT_EQ(m.InsertObject(nullptr, -1), -1);
  Object3D* stray = NewObject(m, 0, Vec());
  EXPECT_EQ(m.InsertObject(stray, 7), -1);
  delete stray;
}

TEST(Model3DTest, BehaviourPassesUpdateTheObjectsOfTheirMask) {
  RegisterCountingCreator();
  Model3D m;
  Object3D* first = NewObject(m, 0, Vec(), kCountingType);
  first->flags |= Object3D::kFirstPass;
  Object3D* second = NewObject(m, 0, Vec(), kCountingType);
  second->flags |= Object3D::kSecondPass;
  Object3D* none = NewObject(m, 0, Vec());
  // Has the flag of the first pass but no behaviour, so it is listed and yet does not count as
  // updated.
  none->flags |= Object3D::kFirstPass;
  m.InsertObject(first, -1);
  m.InsertObject(second, -1);
  m.InsertObject(none, -1);
  // The result tells whether something was updated, not how many: the pass tests further down get
  // 1 for three updates. A mask that matches no object gives 0.
  EXPECT_EQ(m.UpdateBehaviours(0.1f, Object3D::kFirstPass), 1);
  EXPECT_EQ(static_cast<CountingBehaviour*>(first->behaviour)->updates, 1);
  EXPECT_EQ(static_cast<CountingBehaviour*>(second->behaviour)->updates, 0);
  EXPECT_EQ(m.UpdateBehaviours(0.1f, Object3D::kPlayer), 0);
  m.AddBehaviourObject(first);  // already listed: no second entry
  EXPECT_EQ(m.GetBehaviourObjects().Count(), 3);
  EXPECT_EQ(m.RemoveBehaviourObject(second), 1);
  // Removing an object that is no longer listed also returns 1, so the result does not tell
  // whether it was there.
  EXPECT_EQ(m.RemoveBehaviourObject(second), 1);
  // The object is still in the model with its flag and behaviour. Being off the list is enough to
  // keep it out of the pass.
  EXPECT_EQ(m.UpdateBehaviours(0.1f, Object3D::kSecondPass), 0);
}

// ---- A behaviour pass whose behaviours change the list it walks ------------------------------

// Records the order of updates; the trigger object runs the scripted action on its update.
std::vector<Object3D*> updateOrder;
// The creator receives nothing but the owner, so a test cannot hand its script to a behaviour
// directly and goes through these variables instead. PassFixture sets and clears them.
Object3D* scriptTrigger = nullptr;
std::function<void()> scriptAction;

class RecordingBehaviour : public SmartSolid {
public:
  explicit RecordingBehaviour(Object3D* owner) : SmartSolid(owner) {}
  // The action may delete this very behaviour. The owner is therefore recorded first, the action
  // is moved into a local so that it runs once and outlives the shared variable, and no member is
  // touched after the call.
  int Update(float) override {
    updateOrder.push_back(owner);
    if (owner == scriptTrigger && scriptAction) {
      std::function<void()> action = std::move(scriptAction);
      scriptAction = nullptr;
      action();
    }
    return 1;
  }
};

constexpr const char* kRecordingType = "Model Test Recorder";
// A second name for the same recording class, so that a test can replace a behaviour by one of
// another type and still see its updates.
constexpr const char* kOtherRecordingType = "Model Test Other Recorder";

class RecordingCreator : public SmartSolidCreator {
public:
  explicit RecordingCreator(const char* type) : SmartSolidCreator(type, "Tests", 1) {}
  SmartSolid* Create(Object3D* owner) override {
    return new (std::nothrow) RecordingBehaviour(owner);
  }
};

void RegisterRecordingCreators() {
  static RecordingCreator creator(kRecordingType);
  static RecordingCreator other(kOtherRecordingType);
  static bool registered =
      (RegisterSmartSolidCreator(&creator), RegisterSmartSolidCreator(&other), true);
  (void)registered;
}

// Objects K, B, C, D with recording behaviours in the first pass, in that order.
struct PassFixture {
  PassFixture() {
    RegisterRecordingCreators();
    // The order list is shared by the tests, so entries of an earlier one are dropped before the
    // objects are made.
    updateOrder.clear();
    for (Object3D*& object : objects) {
      object = NewObject(m, 0, Vec(), kRecordingType);
      object->flags |= Object3D::kFirstPass;
      m.InsertObject(object, -1);
    }
    // The first object updated is the trigger, so the script runs while the others still wait for
    // their turn.
    scriptTrigger = objects[0];
  }
  // The body runs before the model is destroyed. The script captures locals of the test by
  // reference and the trigger points into the model, so neither may stay behind for the next test.
  ~PassFixture() {
    scriptTrigger = nullptr;
    scriptAction = nullptr;
  }
  Model3D m;
  Object3D* objects[4] = {};
};

TEST(Model3DTest, BehaviourPassGoesOnWhenABehaviourDeletesTheNextObject) {
  PassFixture f;
  Object3D* k = f.objects[0];
  Object3D* b = f.objects[1];
  // K removes B just when B is next in line. The index is looked up at that moment because
  // DeleteObject takes a position, not a pointer.
  scriptAction = [&] { DeleteObject(&f.m, f.m.GetObjects().IndexOf(b)); };
  EXPECT_EQ(f.m.UpdateBehaviours(0.1f, Object3D::kFirstPass), 1);
  EXPECT_EQ(updateOrder, (std::vector<Object3D*>{k, f.objects[2], f.objects[3]}));
}

TEST(Model3DTest, BehaviourPassGoesOnWhenABehaviourClearsTheNextBehaviour) {
  PassFixture f;
  // B stays in the model but has no behaviour any more, so the pass must go on to the third object
  // without it.
  scriptAction = [&] { f.objects[1]->SetBehaviourType(nullptr); };
  f.m.UpdateBehaviours(0.1f, Object3D::kFirstPass);
  EXPECT_EQ(updateOrder, (std::vector<Object3D*>{f.objects[0], f.objects[2], f.objects[3]}));
}

TEST(Model3DTest, BehaviourPassStaysInItsListWhenTheFreedNodeIsReused) {
  PassFixture f;
  // The two strings appended right after the deletion may take over the list node that B had. A
  // pass still holding that node would walk on into this list instead of reaching the last two
  // objects.
  StrList other;
  scriptAction = [&] {
    DeleteObject(&f.m, f.m.GetObjects().IndexOf(f.objects[1]));
    other.Append(new Str("taken"));
    other.Append(new Str("nodes"));
  };
  f.m.UpdateBehaviours(0.1f, Object3D::kFirstPass);
  EXPECT_EQ(updateOrder, (std::vector<Object3D*>{f.objects[0], f.objects[2], f.objects[3]}));
}

TEST(Model3DTest, BehaviourPassUpdatesAReplacedBehaviourOnce) {
  PassFixture f;
  Object3D* k = f.objects[0];
  Object3D* b = f.objects[1];
  // K replaces its own behaviour (it moves to the end, already updated) and the one of B (moved
  // to the end before its turn): each is updated once, B at its new place.
  scriptAction = [&] {
    b->SetBehaviourType(kOtherRecordingType);
    k->SetBehaviourType(kOtherRecordingType);
  };
  f.m.UpdateBehaviours(0.1f, Object3D::kFirstPass);
  EXPECT_EQ(updateOrder, (std::vector<Object3D*>{k, f.objects[2], f.objects[3], b}));
  updateOrder.clear();
  f.m.UpdateBehaviours(0.1f, Object3D::kFirstPass);
  // B was replaced before K, so they stand at the end of the list in that order. The script has
  // already run and does not fire again in this pass.
  EXPECT_EQ(updateOrder, (std::vector<Object3D*>{f.objects[2], f.objects[3], b, k}));
}

TEST(Model3DTest, BehaviourPassSurvivesAnObjectDeletingItself) {
  PassFixture f;
  scriptAction = [&] { DeleteObject(&f.m, 0); };
  f.m.UpdateBehaviours(0.1f, Object3D::kFirstPass);
  // The first object is gone by now, and its pointer is compared as an address without being
  // followed. The three others must still get their turn after the running behaviour was deleted.
  EXPECT_EQ(updateOrder, (std::vector<Object3D*>{f.objects[0], f.objects[1], f.objects[2],
                                                 f.objects[3]}));
}

// Counts the calls of OnUnlocked, to show when the model runs it.
class UnlockCounter : public Model3D {
public:
  int OnUnlocked() override { return ++unlocked; }
  int unlocked = 0;
};

TEST(Model3DTest, LocksNest) {
  UnlockCounter m;
  // Unlocking a model that is not locked returns 1, but it neither takes the count below zero nor
  // calls OnUnlocked.
  EXPECT_EQ(m.Unlock(), 1);
  EXPECT_EQ(m.lockCount, 0);
  EXPECT_EQ(m.unlocked, 0);
  // Lock returns the depth before the call, 0 and then 1. Unlock returns 0 while a lock remains
  // and 1 when the last one goes, and that last one calls OnUnlocked.
  EXPECT_EQ(m.Lock(), 0);
  EXPECT_EQ(m.Lock(), 1);
  EXPECT_EQ(m.Unlock(), 0);
  EXPECT_EQ(m.unlocked, 0);
  EXPECT_EQ(m.Unlock(), 1);
  EXPECT_EQ(m.unlocked, 1);
}

TEST(Model3DTest, LightAndPathChangesReachTheirParts) {
  Model3D m;
  AddSquare(m);
  Object3D* object = NewObject(m, 0, Vec());
  m.InsertObject(object, -1);
  // The stale flag and the list of lit faces are cleared by hand, so that what is found afterwards
  // can come from LightModified alone.
  object->flags &= ~Object3D::kLightingStale;
  Light* light = m.GetLight(0);
  light->litFaces.Clear();
  EXPECT_EQ(m.LightModified(0), 1);
  EXPECT_NE(object->flags & Object3D::kLightingStale, 0);
  EXPECT_EQ(Ints(light->litFaces), (std::vector<int32_t>{0, 1}));  // collected again

  Path* path = new Path();
  path->controlPoints.Append(Vec(0, 0, 0));
  path->controlPoints.Append(Vec(3, 4, 0));
  m.InsertPath(path, -1);
  EXPECT_EQ(m.PathModified(0), 1);
  // The points are (0, 0, 0) and (3, 4, 0), so the length is the root of 9 + 16, which is 5.
  EXPECT_FLOAT_EQ(path->length, 5.0f);
}

// ---- Bounds and use ------------------------------------------------------------------------

TEST(Model3DTest, BoundsHoldTheVerticesAndThePlacedObjects) {
  Model3D m;
  // With neither vertices nor objects the box is set to zero, unlike the inverted box below, where
  // an object exists but adds nothing.
  m.ComputeBounds(0);
  ExpectVec(m.GetBoundsMin(), 0, 0, 0);
  ExpectVec(m.GetBoundsMax(), 0, 0, 0);

  Model3D* sub = new Model3D(Model3D::kConstructed, &m);
  sub->InsertVertex(Vec(-1, -1, 0), -1);
  sub->InsertVertex(Vec(1, 1, 2), -1);
  m.InsertSubModel(sub, -1);
  // An object whose sub-model is missing adds nothing to the inverted box.
  m.InsertObject(NewObject(m, 5, Vec()), -1);
  m.ComputeBounds(0);
  ExpectVec(m.GetBoundsMin(), FLT_MAX, FLT_MAX, FLT_MAX);
  ExpectVec(m.GetBoundsMax(), -FLT_MAX, -FLT_MAX, -FLT_MAX);

  m.InsertObject(NewObject(m, 0, Vec(10, 0, 0)), -1);
  m.InsertVertex(Vec(0, 0, -3), -1);
  m.ComputeBounds(0);
  // The sub-model's box runs from (-1, -1, 0) to (1, 1, 2), and the object moves it to (9, -1, 0)
  // and (11, 1, 2). Joined with the vertex (0, 0, -3) that gives (0, -1, -3) and (11, 1, 2).
  ExpectVec(m.GetBoundsMin(), 0, -1, -3);
  ExpectVec(m.GetBoundsMax(), 11, 1, 2);

  // With sub-models asked for, each sub-model computes its own.
  sub->InsertVertex(Vec(0, 0, 5), -1);
  m.ComputeBounds(1);
  ExpectVec(sub->GetBoundsMax(), 1, 1, 5);
}

TEST(Model3DTest, IsUsedFindsOrMarksTheUsers) {
  Model3D m;
  for (const char* name : {"a", "b", "c"}) m.InsertMaterial(NewMaterial(name), -1);
  AddSquare(m);  // faces use materials 0 and 1
  Model3D* sub = new Model3D(Model3D::kConstructed, &m);
  sub->InsertVertex(Vec(), -1);
  sub->InsertVertex(Vec(1, 0, 0), -1);
  sub->InsertVertex(Vec(0, 1, 0), -1);
  sub->InsertFace(NewFace(*sub, {0, 1, 2}, 2), -1);
  m.InsertSubModel(sub, -1);
  // Material 2 now has three users, each with index 0 in its own list: material 0 through the
  // link, object 0 and the face of sub-model 0. Material 1 is used by face 1 alone.
  m.GetMaterial(0)->SetLinkedMaterialB(2);
  Object3D* object = NewObject(m, 0, Vec());
  object->SetMaterial(2);
  m.InsertObject(object, -1);

  EXPECT_TRUE(m.IsMaterialUsed(1));
  EXPECT_TRUE(m.IsMaterialUsed(2));
  EXPECT_TRUE(m.IsSubModelUsed(0));
  EXPECT_FALSE(m.IsSubModelUsed(1));
  EXPECT_TRUE(sub->IsMaterialUsed(2));
  EXPECT_FALSE(sub->IsMaterialUsed(0));

  // A mark is stored at the index of the user, whatever its kind, so the array must be as long as
  // the longest list, here the four vertices.
  std::vector<uint8_t> marks(static_cast<size_t>(m.MaxElementCount()), 0);
  // Given an array of marks, the call returns false even though users exist: the answer is in the
  // marks. Users of different kinds with the same index share a byte, so entry 0 holds three bits.
  // The square's own faces use 0 and 1 and add no bit.
  EXPECT_FALSE(m.IsUsed(2, ModelChange::kMaterials, nullptr, marks.data()));
  EXPECT_EQ(marks[0], Model3D::kUsedByObject | Model3D::kUsedByMaterial | Model3D::kUsedBySubModel);
  EXPECT_EQ(marks[1], 0);
  // Faces using material 1, with only face 0 examined by the filter: none is found.
  std::vector<uint8_t> filter(marks.size(), 0);
  filter[0] = Model3D::kUsedByFace;
  EXPECT_FALSE(m.IsUsed(1, ModelChange::kMaterials, filter.data(), nullptr));
  filter[1] = Model3D::kUsedByFace;
  EXPECT_TRUE(m.IsUsed(1, ModelChange::kMaterials, filter.data(), nullptr));
  std::fill(marks.begin(), marks.end(), 0);
  // Vertex 2 is a corner of both triangles, {0, 1, 2} and {0, 2, 3}, so both faces are marked. The
  // marks are cleared first because they still hold the bits from the materials.
  m.IsUsed(2, ModelChange::kVertices, nullptr, marks.data());
  EXPECT_EQ(marks[0], Model3D::kUsedByFace);
  EXPECT_EQ(marks[1], Model3D::kUsedByFace);
}

// ---- Caches, marks and normals ------------------------------------------------------------

TEST(Model3DTest, CachesHoldTheLibrariesAndLightMaps) {
  Model3D m;
  Material* a = NewMaterial("a");
  m.InsertMaterial(a, -1);
  Model3D* sub = new Model3D(Model3D::kConstructed, &m);
  m.InsertSubModel(sub, -1);
  AddSquare(m);
  ASSERT_EQ(m.RebuildCaches(), 1);
  EXPECT_EQ(m.GetMaterialCache().At(0), a);
  EXPECT_EQ(m.GetSubModelCache().At(0), sub);
  ASSERT_EQ(m.GetFaceLightMapCache().Count(), 2);
  // A face without a light map still has an entry, a null one, which keeps cache index and face
  // index the same.
  EXPECT_EQ(m.GetFaceLightMapCache().At(1), nullptr);

  LightMap* map = new LightMap();
  Fac* face = m.GetFace(1);
  face->lightMap = map;
  EXPECT_EQ(m.UpdateFaceLightMapCache(face), 1);
  EXPECT_EQ(m.GetFaceLightMapCache().At(1), map);
  Fac outsider;
  // The face is not in the model, so there is no entry to refresh and the call returns 0.
  EXPECT_EQ(m.UpdateFaceLightMapCache(&outsider), 0);
  // A modified face refreshes its entry; the library changes empty their caches.
  face->lightMap = nullptr;
  m.Changed(1, ModelChange::kFaces, ModelChange::kModified);
  EXPECT_EQ(m.GetFaceLightMapCache().At(1), nullptr);
  // The face and the cache have both let go of the map by now, so the test can delete it.
  delete map;
  m.Changed(0, ModelChange::kSubModels, ModelChange::kModified);
  EXPECT_EQ(m.GetSubModelCache().Count(), 0);
  // Only the sub-model cache was emptied; a change in one library leaves the cache of the other
  // filled.
  EXPECT_EQ(m.GetMaterialCache().Count(), 1);
}

TEST(Model3DTest, FaceMarksAndNormals) {
  Model3D m;
  AddSquare(m);
  ASSERT_EQ(m.SizeFaceMarks(), 1);
  ASSERT_EQ(m.GetFaceMarks().Count(), 2);
  m.GetFaceMarks().data[0] = 0x41;
  m.ShiftFaceMarks();
  // Each mark moves up by one bit: 0x41 has bits 0 and 6, which become bits 1 and 7, or 0x82.
  EXPECT_EQ(m.GetFaceMarks().data[0], 0x82);
  EXPECT_EQ(m.GetFaceMarks().data[1], 0);
  ASSERT_EQ(m.ComputeFaceNormals(), 1);
  ASSERT_EQ(m.GetFaceNormals().Count(), 2);
  ExpectVec(m.GetFaceNormals().data[1], m.GetFace(1)->normal.x, m.GetFace(1)->normal.y,
            m.GetFace(1)->normal.z);
}

TEST(Model3DTest, VertexChangesOfAMeshThatIsNotVertexShadedDropItsPerVertexData) {
  Model3D m;
  m.vertexNormals.Append(Vec());
  m.vertexTexCoords.Append(1);
  m.InsertVertex(Vec(1, 2, 3), -1);
  EXPECT_EQ(m.vertexNormals.Count(), 0);
  EXPECT_EQ(m.vertexTexCoords.Count(), 0);
  m.shadingKind = Model3D::kShadingVertex;
  m.vertexNormals.Append(Vec(0, 1, 0));
  // In vertex shading the normals run parallel to the vertices, so inserting at 0 adds a normal
  // there and moves (0, 1, 0) to index 1. Removing vertex 0 later brings it back to 0.
  m.InsertVertex(Vec(4, 5, 6), 0);
  ASSERT_EQ(m.vertexNormals.Count(), 2);
  m.InsertVertex(Vec(7, 7, 7), 5);  // refused: nothing changes
  Vec out;
  m.RemoveVertexAt(out, 0);
  ASSERT_EQ(m.vertexNormals.Count(), 1);
  ExpectVec(m.vertexNormals.data[0], 0, 1, 0);
}

// ---- Remapping -----------------------------------------------------------------------------

TEST(Model3DTest, RemapIndicesMapsFacesOrObjects) {
  Model3D world;
  for (const char* name : {"a", "b", "c"}) world.InsertMaterial(NewMaterial(name), -1);
  IntArray materialMap;
  // The old number is the position and the new one the value: 0 becomes 2, 1 becomes 0 and 2
  // becomes 1. The sub-model map below swaps 0 and 1.
  for (int32_t v : {2, 0, 1}) materialMap.Append(v);
  IntArray subModelMap;
  for (int32_t v : {1, 0}) subModelMap.Append(v);

  // A model with faces maps the faces' materials; a vertex-shaded stream follows in place.
  Model3D* mesh = new Model3D(Model3D::kConstructed, &world);
  AddSquare(*mesh);
  mesh->shadingKind = Model3D::kShadingVertex;
  mesh->texCoordMode = 1;
  // Two records of five ints: material, count 1 and the three vertex numbers of a triangle of the
  // square. Remapping changes just the leading ints, 0 to 2 and 1 to 0, although the vertex
  // numbers hold the same values.
  for (int32_t v : {0, 1, 0, 1, 2, 1, 1, 0, 2, 3}) mesh->faceStream.Append(v);
  world.InsertSubModel(mesh, -1);
  // The map sends sub-model 0 to 1, so a second one must exist for the object and its nodes to
  // refer to.
  world.InsertSubModel(new Model3D(Model3D::kConstructed, &world), -1);
  mesh->RemapIndices(&materialMap, &subModelMap);
  EXPECT_EQ(mesh->GetFace(0)->material, 2);
  EXPECT_EQ(mesh->GetFace(1)->material, 0);
  EXPECT_EQ(Ints(mesh->faceStream), (std::vector<int32_t>{2, 1, 0, 1, 2, 0, 1, 0, 2, 3}));

  // A model without faces maps its objects: override, sub-model and the node tree.
  Object3D* object = NewObject(world, 0, Vec());
  object->SetMaterial(1);
  world.InsertObject(object, -1);
  ASSERT_TRUE(object->EnsureNode());
  ObjectNode* child = new ObjectNode();
  child->modelIndex = 0;
  child->materialOverride = 2;
  ASSERT_EQ(object->node->AppendChild(child, 0), 1);
  world.RemapIndices(&materialMap, &subModelMap);
  EXPECT_EQ(object->materialIndex, 0);
  EXPECT_EQ(object->subModelIndex, 1);
  EXPECT_EQ(object->GetModel(), &world);
  // The root follows the object's sub-model and is not mapped a second time.
  EXPECT_EQ(object->node->modelIndex, 1);
  EXPECT_EQ(child->modelIndex, 1);
  EXPECT_EQ(child->materialOverride, 1);
  // The child's pointer must move together with its index, or it would still lead to the old
  // sub-model.
  EXPECT_EQ(child->model, world.GetSubModel(1));
}

// ---- The sub-model library ---------------------------------------------------------------

TEST(Model3DTest, SubModelLibraryReadsSubModelsOfItsOwner) {
  MemoryFileSystem files;
  SetFileSystem(&files);
  fileVersion.Assign(kCurrentFileVersion);
  {
    // The source model is destroyed at the end of this scope, so what is read later can come from
    // the file alone.
    Model3D source;
    Model3D* stored = new Model3D(Model3D::kConstructed, &source);
    stored->name.Assign("kept");
    stored->InsertVertex(Vec(1, 1, 1), -1);
    source.InsertSubModel(stored, -1);
    FileIO out("library.dat");
    ASSERT_EQ(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
    ASSERT_EQ(source.GetSubModels()->Write(out), 1);
    out.Close();
  }
  Model3D owner;
  Model3DList& list = *owner.GetSubModels();
  // The owner becomes the parent of each sub-model read, which then shares its material library.
  // The load options end up in the flags of the model read.
  list.ownerModel = &owner;
  list.loadOptions = Model3D::kLoadGrey;
  FileIO in("library.dat");
  ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  ASSERT_EQ(list.Read(in), 1);
  in.Close();
  ASSERT_EQ(list.Count(), 1);
  Model3D* read = list.ModelAt(0);
  EXPECT_TRUE(read->name.Equals("kept"));
  EXPECT_EQ(read->GetParent(), &owner);
  EXPECT_EQ(read->GetMaterials(), owner.GetMaterials());
  EXPECT_NE(read->flags & Model3D::kLoadGrey, 0);
  EXPECT_EQ(read->flags & Model3D::kColourLightingBits, 0);
  EXPECT_EQ(list.IndexOfName("kept"), 0);

  // A cut-off record leaves nothing behind.
  std::string bytes;
  ASSERT_EQ(files.GetFile("library.dat", &bytes), 1);
  // Dropping the last six bytes leaves the record incomplete, so the read has to fail partway
  // through.
  files.AddFile("short.dat", bytes.substr(0, bytes.size() - 6));
  FileIO cut("short.dat");
  ASSERT_EQ(cut.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  EXPECT_EQ(list.Read(cut), 0);
  // The list still held "kept" from the first read, so a failed read also discards the earlier
  // content.
  EXPECT_EQ(list.Count(), 0);
  cut.Close();
  // The file system is a local of this test and must be unset before it goes out of scope.
  SetFileSystem(nullptr);
}

}  // namespace
