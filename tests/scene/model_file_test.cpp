// Tests of the model file: the header check, Load in both forms, the body's gates and old-file
// conversions against files assembled by Python, refused records, and round trips through our
// own writer in binary and text.
#include "scene/model3d.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/file_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "scene/file_version.h"
#include "scene/smart_solid.h"

namespace {

// ---- A behaviour with data of its own -------------------------------------------------------

class TaggedBehaviour : public SmartSolid {
public:
  explicit TaggedBehaviour(Object3D* owner) : SmartSolid(owner) {}
  // The result is the stream's state after the read, so a record cut off inside the tag makes Read
  // return 0 although the member was already touched.
  int Read(TypeIO& s) override {
    s.ReadInt(tag);
    return s.Good();
  }
  int Write(TypeIO& s) override {
    s.WriteInt(tag);
    return s.Good();
  }
  // Starts at 0 so that a behaviour created without its data read differs visibly from the 1234
  // that BuildRichWorld stores.
  int32_t tag = 0;
};

// One spelling serves both the creator and the object built in BuildRichWorld. If the two
// differed, the object would be asking for a type that nothing here registers.
constexpr const char* kTaggedType = "Model File Tag";

class TaggedCreator : public SmartSolidCreator {
public:
  TaggedCreator() : SmartSolidCreator(kTaggedType, "Tests", 1) {}
  // With the nothrow form a failed allocation comes back as null instead of an exception, so the
  // caller gets a null behaviour.
  SmartSolid* Create(Object3D* owner) override {
    return new (std::nothrow) TaggedBehaviour(owner);
  }
};

// Registers the creator once per process, however many tests call this: the second static exists
// for its initializer, whose comma expression makes the call and then yields true. The creator is
// static because the registry is handed its address and tests in any order may rely on it.
void RegisterTaggedCreator() {
  static TaggedCreator creator;
  static bool registered = (RegisterSmartSolidCreator(&creator), true);
  (void)registered;
}

// ---- Fixtures -------------------------------------------------------------------------------

// The Python-written files, made once per run in a fresh folder.
const std::string& FixtureDir() {
  // The lambda runs on the first call and its result is kept, including the empty string that
  // stands for failure. A failed setup is therefore not tried again, and SetUp stops each test of
  // the fixture class on that empty string.
  static const std::string dir = [] {
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/crf_model_file_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) return std::string();
    const std::string folder = made;
    const std::string command = std::string("/usr/bin/python3 ") + CRF_SOURCE_DIR +
                                "/tests/scene/model_file_fixtures.py " + folder;
    // Any nonzero status, from the shell or from the script, counts as failure, so a folder that
    // may be only half filled is not handed to the tests.
    if (std::system(command.c_str()) != 0) return std::string();
    return folder;
  }();
  return dir;
}

std::string Fixture(const std::string& name) { return FixtureDir() + "/" + name + ".3dd"; }

// Load takes no path and works from the model's own fileName, which is why the name is assigned
// first. The result is passed through untouched: the tests expect 1 for success, 0 for failure,
// and whatever value an import filter returns.
int LoadFile(Model3D& model, const std::string& path) {
  model.fileName.Assign(path.c_str());
  return model.Load();
}

// Tells a failure in the body, which sets this flag, from a refusal at the header, which returns 0
// but leaves the flag clear.
bool Failed(const Model3D& model) { return (model.flags & Model3D::kLoadFailed) != 0; }

// Copies the array into a vector so that one EXPECT_EQ compares length and contents together and
// prints both sides on a mismatch. An empty array gives an empty vector.
std::vector<int32_t> Ints(const IntArray& a) { return std::vector<int32_t>(a.data, a.data + a.count); }

// Compares with the few-ulp tolerance of EXPECT_FLOAT_EQ, because the values may have passed
// through text or arithmetic. Nothing here is fatal, so all three components are reported.
void ExpectVec(const Vec& v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

class ModelFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so no test goes on to load
    // from paths built on an empty folder name.
    ASSERT_FALSE(FixtureDir().empty()) << "the Python fixtures could not be written";
  }
};

// ---- Python-written files -------------------------------------------------------------------

TEST_F(ModelFileTest, SmallestCurrentFileLoadsAsAnEmptyWorldWithOneCamera) {
  for (const char* name : {"smallest", "smallest_text"}) {
    SCOPED_TRACE(name);
    Model3D m;
    // A vertex from before the load; the count of 0 below holds only if Load empties the model
    // first.
    m.InsertVertex(Vec(1, 2, 3), -1);
    ASSERT_EQ(LoadFile(m, Fixture(name)), 1);
    EXPECT_TRUE(fileVersion.Equals("V8.14.97"));
    // The colour-lighting bits are masked out and checked on their own. The exact comparison of
    // the rest also proves that no other flag, such as the failure flag, is left set.
    EXPECT_EQ(m.flags & ~Model3D::kColourLightingBits, Model3D::kConstructed | Model3D::kTopLevel);
    EXPECT_EQ(m.flags & Model3D::kColourLightingBits, Model3D::kColourLightingBits);
    EXPECT_EQ(m.GetVertexCount(), 0);
    EXPECT_EQ(m.GetFaceCount(), 0);
    EXPECT_EQ(m.GetLightCount(), 0);
    EXPECT_EQ(m.GetGroupCount(), 0);
    EXPECT_EQ(m.GetObjectCount(), 0);
    EXPECT_EQ(m.GetMaterialCount(), 0);
    EXPECT_EQ(m.GetSubModelCount(), 0);
    EXPECT_EQ(m.GetSoundCount(), 0);
    ASSERT_EQ(m.GetCameraCount(), 1);
    EXPECT_TRUE(m.GetCamera(0)->name.IsNull());
    // A current file without key frames gives -1 here, while the old versions tested below, which
    // store no such index, give 0.
    EXPECT_EQ(m.GetCurrentKeyFrame(), -1);
    EXPECT_EQ(m.GetTexCoordMode(), 10);
    EXPECT_EQ(m.GetShadingKind(), 2);
    EXPECT_EQ(m.GetNormalMode(), 1);
    EXPECT_EQ(m.userValueA, 256);
    // Compared as unsigned because the value has its top bit set and would be negative as an
    // int32_t.
    EXPECT_EQ(static_cast<uint32_t>(m.userValueB), 0xFF000000u);
    EXPECT_EQ(m.GetBSPTree(), nullptr);
  }
}

TEST_F(ModelFileTest, OldestVersionHasNoGroupsIntegersStreamOrNormals) {
  for (const char* name : {"v7_7_96", "v7_7_96_text"}) {
    SCOPED_TRACE(name);
    Model3D m;
    // Leftovers of an earlier world that the old file does not mention.
    m.vertexNormals.Append(Vec(0, 0, 1));
    m.objectInts.Append(3);
    m.lightMaps.Append(new LightMap());
    m.faceStream.Append(1);
    ASSERT_EQ(LoadFile(m, Fixture(name)), 1);
    EXPECT_TRUE(m.name.Equals("old world"));
    ASSERT_EQ(m.GetVertexCount(), 3);
    ASSERT_EQ(m.GetFaceCount(), 1);
    ExpectVec(m.GetFace(0)->normal, 0, 0, 1);
    EXPECT_EQ(m.GetFace(0)->material, -1);
    EXPECT_EQ(m.GetGroupCount(), 0);
    EXPECT_EQ(m.objectInts.Count(), 0);
    EXPECT_EQ(m.faceStream.Count(), 0);
    EXPECT_EQ(m.vertexNormals.Count(), 0);
    EXPECT_EQ(m.lightMaps.Count(), 0);
    EXPECT_EQ(m.GetTexCoordMode(), 1);
    EXPECT_EQ(m.GetStreamCoordPairs(), 1);
    EXPECT_EQ(m.GetCurrentKeyFrame(), 0);
    ASSERT_EQ(m.GetLightCount(), 1);
    EXPECT_TRUE(m.GetLight(0)->name.Equals("Sun"));
    ExpectVec(m.GetLight(0)->position, 1, 2, 30);
    ASSERT_EQ(m.GetCameraCount(), 1);
    EXPECT_TRUE(m.GetCamera(0)->name.Equals("Cam"));
    EXPECT_TRUE(m.userText.Equals("old"));
    ExpectVec(m.GetBoundsMin(), 0, 0, 0);
    // The light at z = 30 does not widen the box: its top stays at z = 0, the height of the
    // vertices.
    ExpectVec(m.GetBoundsMax(), 4, 4, 0);
  }
}

TEST_F(ModelFileTest, Version8_1_97ReadsNoRevisionsAndComputesBoundsAfterTheObjects) {
  for (const char* name : {"v8_1_97", "v8_1_97_text"}) {
    SCOPED_TRACE(name);
    Model3D m;
    m.InsertSound(new Sound(), -1);
    ASSERT_EQ(LoadFile(m, Fixture(name)), 1);
    EXPECT_TRUE(m.name.Equals("town"));
    EXPECT_EQ(m.GetSoundCount(), 0);  // no sound library before revision 9
    EXPECT_EQ(m.vertexNormals.Count(), 3);
    EXPECT_EQ(m.lightMaps.Count(), 0);
    EXPECT_EQ(Ints(m.objectInts), (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(m.GetKeyFrameCount(), 0);
    EXPECT_EQ(m.GetCurrentKeyFrame(), 0);
    ASSERT_EQ(m.GetGroupCount(), 1);
    EXPECT_EQ(Ints(m.GetGroup(0)->objectIndices), (std::vector<int32_t>{0}));
    ASSERT_EQ(m.GetSubModelCount(), 1);
    Model3D* crate = m.GetSubModel(0);
    EXPECT_TRUE(crate->name.Equals("crate"));
    EXPECT_EQ(crate->GetParent(), &m);
    // The sub-model has no material list of its own; it points at the very list of the world that
    // holds it.
    EXPECT_EQ(crate->GetMaterials(), m.GetMaterials());
    ExpectVec(crate->GetBoundsMin(), -1, -1, -1);
    ExpectVec(crate->GetBoundsMax(), 1, 1, 1);
    ASSERT_EQ(m.GetObjectCount(), 1);
    Object3D* box = m.GetObject(0);
    EXPECT_EQ(box->GetModel(), &m);
    // An object's box is in its own space: it stays at -1 although the object stands at x = 100,
    // and only the world's box takes the position in.
    ExpectVec(box->boundsMin, -1, -1, -1);
    // The world's box holds its vertices and the placed crate at x = 100.
    ExpectVec(m.GetBoundsMin(), 0, -1, -1);
    // In x, 100 + 1 = 101 comes from the crate; y = 10 comes from the vertices and z = 1 from the
    // crate again. Bounds computed before the objects were read would miss the 101.
    ExpectVec(m.GetBoundsMax(), 101, 10, 1);
  }
}

// The other seven old versions: each loads everything its body carries, with the gates of its
// version (object integers from "V6.17.97", the face stream from "V7.13.97" or with the flag
// 0x200, dropped again as too old to keep) and the defaults of revision 0 for the rest.
TEST_F(ModelFileTest, EveryOlderVersionLoadsWithItsGates) {
  // One row per file. The last field says whether a file of that version carries object integers;
  // in the table only the first row does not.
  struct Case {
    const char* file;
    const char* version;
    bool objectInts;
  };
  const Case cases[] = {{"old_V6_2_97", "V6.2.97", false},
                        {"old_V6_17_97", "V6.17.97", true},
                        {"old_V6_32_97", "V6.32.97", true},
                        {"old_V6_32_97_flag200", "V6.32.97", true},
                        {"old_V7_5_97", "V7.5.97", true},
                        {"old_V7_6_97", "V7.6.97", true},
                        {"old_V7_13_97", "V7.13.97", true},
                        {"old_V7_30_97", "V7.30.97", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Model3D m;
    // Leftovers that the old file does not mention.
    m.vertexNormals.Append(Vec(0, 0, 1));
    m.vertexShading.Append(5);
    m.InsertSound(new Sound(), -1);
    ASSERT_EQ(LoadFile(m, Fixture(c.file)), 1);
    EXPECT_FALSE(Failed(m));
    EXPECT_TRUE(fileVersion.Equals(c.version));
    // The names in each file contain its version, so a string taken from the wrong file, or left
    // over from an earlier load, fails the comparisons below.
    const std::string v = c.version;
    EXPECT_TRUE(m.name.Equals(("world " + v).c_str()));
    EXPECT_EQ(m.flags & Model3D::kStreamsBuilt, 0);
    ASSERT_EQ(m.GetVertexCount(), 3);
    ASSERT_EQ(m.GetFaceCount(), 1);
    EXPECT_EQ(Ints(m.GetFace(0)->vertexIndices), (std::vector<int32_t>{0, 1, 2}));
    ExpectVec(m.GetFace(0)->normal, 0, 0, 1);
    // The files that carry object integers hold the single value 7; for the first row the array
    // has to be empty.
    EXPECT_EQ(Ints(m.objectInts), c.objectInts ? std::vector<int32_t>{7} : std::vector<int32_t>{});
    EXPECT_EQ(m.faceStream.Count(), 0);
    EXPECT_EQ(m.streamOffsets.Count(), 0);
    EXPECT_EQ(m.GetTexCoordMode(), 1);
    EXPECT_EQ(m.GetStreamCoordPairs(), 1);
    EXPECT_EQ(m.vertexNormals.Count(), 0);
    EXPECT_EQ(m.vertexShading.Count(), 0);
    EXPECT_EQ(m.lightMaps.Count(), 0);
    EXPECT_EQ(m.polygonNodes.Count(), 0);
    EXPECT_EQ(m.GetSoundCount(), 0);
    EXPECT_EQ(m.GetKeyFrameCount(), 0);
    EXPECT_EQ(m.GetCurrentKeyFrame(), 0);
    EXPECT_EQ(m.GetShadingKind(), 2);
    EXPECT_EQ(m.GetNormalMode(), 1);
    ASSERT_EQ(m.GetSubModelCount(), 1);
    EXPECT_TRUE(m.GetSubModel(0)->name.Equals("sub"));
    EXPECT_EQ(m.GetSubModel(0)->GetVertexCount(), 2);
    ASSERT_EQ(m.GetLightCount(), 1);
    EXPECT_TRUE(m.GetLight(0)->name.Equals(("Sun " + v).c_str()));
    ExpectVec(m.GetLight(0)->position, 1, 2, 30);
    ASSERT_EQ(m.GetGroupCount(), 1);
    EXPECT_TRUE(m.GetGroup(0)->name.Equals(("Group " + v).c_str()));
    EXPECT_EQ(Ints(m.GetGroup(0)->objectIndices), (std::vector<int32_t>{0}));
    ASSERT_EQ(m.GetCameraCount(), 1);
    EXPECT_TRUE(m.GetCamera(0)->name.Equals(("Cam " + v).c_str()));
    EXPECT_TRUE(m.userText.Equals(("text " + v).c_str()));
    EXPECT_EQ(m.userValueA, 256);
    ASSERT_EQ(m.GetObjectCount(), 1);
    Object3D* placed = m.GetObject(0);
    EXPECT_TRUE(placed->name.Equals(("object " + v).c_str()));
    EXPECT_EQ(placed->subModelIndex, 0);
    ExpectVec(placed->position, 0, 0, 20);
    // Bounds are computed: the vertices and the sub-model placed at z = 20.
    ExpectVec(m.GetBoundsMin(), -1, -1, 0);
    // The 21 is the placed height of 20 plus the sub-model's reach of 1, while the 4s come from
    // the world's own vertices.
    ExpectVec(m.GetBoundsMax(), 4, 4, 21);
  }
}

TEST_F(ModelFileTest, Revision6VertexShadedStreamBecomesOneRun) {
  Model3D m;
  ASSERT_EQ(LoadFile(m, Fixture("rev6_stream")), 1);
  EXPECT_EQ(m.GetShadingKind(), 1);
  EXPECT_EQ(Ints(m.faceStream), (std::vector<int32_t>{0, 3, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
  // The stream is a header of two integers, 0 and 3, followed by nine values. The offsets start at
  // 2, just past the header, and step by three: 2, 5, 8, with the last stretch ending at 11, the
  // length of the stream.
  EXPECT_EQ(Ints(m.streamOffsets), (std::vector<int32_t>{2, 5, 8}));
}

TEST_F(ModelFileTest, Revision12OffsetsAreRebuiltFromPerFaceRecords) {
  Model3D m;
  ASSERT_EQ(LoadFile(m, Fixture("rev12_offsets")), 1);
  EXPECT_EQ(m.GetFaceCount(), 2);
  // These are the sizes that BuildRichWorld lays out by hand: a first record of 10 integers and a
  // second of 8 make 18, and each offset points at the second integer of its record, 0 + 1 and 10
  // + 1.
  EXPECT_EQ(Ints(m.streamOffsets), (std::vector<int32_t>{1, 11}));
  EXPECT_EQ(m.faceStream.Count(), 18);
}

// Streams that do not fit what their counts promise fail the read, and so the load.
TEST_F(ModelFileTest, DamagedStreamsFailTheLoad) {
  // The file rev12_huge_pairs appears only in this list. The next test also demands that the
  // stream stay good after the refusal, and that is not claimed for this file.
  for (const char* name : {"rev6_short_stream", "rev12_negative_count", "rev12_past_end",
                           "rev12_bad_pairs", "rev12_huge_pairs", "rev12_run_past_end"}) {
    SCOPED_TRACE(name);
    Model3D m;
    EXPECT_EQ(LoadFile(m, Fixture(name)), 0);
    EXPECT_TRUE(Failed(m));
  }
}

// Bodies refused for what they hold, read to the end without a stream error: the load still
// fails and says so.
TEST_F(ModelFileTest, RefusedBodyWithoutStreamErrorFailsTheLoad) {
  RegisterTaggedCreator();
  for (const char* name : {"rev6_short_stream", "rev12_negative_count", "rev12_past_end",
                           "rev12_bad_pairs", "rev12_run_past_end", "unknown_behaviour"}) {
    SCOPED_TRACE(name);
    {
      // Does by hand what Load does, to look at the stream afterwards. The header has to be
      // consumed first, because Read starts at the body. The inner scope ends this model and
      // stream before the same file is opened again below.
      Model3D m;
      FileIO stream(Fixture(name).c_str());
      ASSERT_TRUE(stream.Open(TypeIO::kFormatBinary, TypeIO::kRead));
      ASSERT_EQ(CheckModelHeader(stream), 1);
      // The two results together are the point: Read reports 0 while the stream still reports
      // good, so a caller that looked only at the stream would take the refused body for a loaded
      // one.
      EXPECT_EQ(m.Read(stream), 0);
      EXPECT_TRUE(stream.Good());
      stream.Close();
    }
    Model3D m;
    EXPECT_EQ(LoadFile(m, Fixture(name)), 0);
    EXPECT_TRUE(Failed(m));
  }
}

TEST_F(ModelFileTest, SubModelRecordThatClaimsTheLibrariesIsRefused) {
  Model3D m;
  // Taken before the load, so that the comparison below is by address and would notice a list that
  // was replaced by an equal one.
  MaterialList* library = m.GetMaterials();
  EXPECT_EQ(LoadFile(m, Fixture("submodel_claims_libraries")), 0);
  EXPECT_TRUE(Failed(m));
  // The world still owns the same libraries; the refused sub-model was dropped.
  EXPECT_TRUE(m.IsTopLevel());
  EXPECT_EQ(m.GetMaterials(), library);
  EXPECT_EQ(m.GetSubModelCount(), 0);
}

TEST_F(ModelFileTest, TopLevelFileWithoutLibraryBitReadsNoLibrariesAndKeepsThem) {
  Model3D m;
  Material* keep = new Material();
  keep->name.Assign("keep");
  // An index of -1 asks for the end of the list, and the result is the place taken, 0 for the
  // first material.
  ASSERT_EQ(m.InsertMaterial(keep, -1), 0);
  ASSERT_EQ(LoadFile(m, Fixture("no_libraries")), 1);
  EXPECT_TRUE(m.name.Equals("bare"));
  EXPECT_TRUE(m.IsTopLevel());
  EXPECT_EQ(m.GetMaterialCount(), 1);
  // Comparing pointers shows that the material itself survived the load, not a copy with the same
  // name.
  EXPECT_EQ(m.FindMaterialByName("keep"), keep);
}

TEST_F(ModelFileTest, ObjectWithoutItsBehaviourFailsTheBody) {
  RegisterTaggedCreator();
  Model3D m;
  EXPECT_EQ(LoadFile(m, Fixture("unknown_behaviour")), 0);
  EXPECT_TRUE(Failed(m));
  // The object stays, and its list ends with it.
  ASSERT_EQ(m.GetObjectCount(), 1);
  EXPECT_TRUE(m.GetObject(0)->name.Equals("a"));
}

TEST_F(ModelFileTest, OldFlag800BecomesFlag4000UpToRevision9) {
  Model3D m;
  ASSERT_EQ(LoadFile(m, Fixture("rev9_flag800")), 1);
  EXPECT_EQ(m.flags & Model3D::kOldFlag800, 0);
  EXPECT_NE(m.flags & Model3D::kFlag4000, 0);
  // The same model is loaded again on purpose: flag 4000 was set by the first file and must be
  // gone after the second, so flags of this kind come from the file and do not pile up.
  ASSERT_EQ(LoadFile(m, Fixture("rev10_flag800")), 1);
  EXPECT_NE(m.flags & Model3D::kOldFlag800, 0);
  EXPECT_EQ(m.flags & Model3D::kFlag4000, 0);
}

TEST_F(ModelFileTest, RefusedHeadersFailWithoutTheLoadFlag) {
  struct Case {
    const char* name;
    // The text expected in the global fileVersion after the refusal, or null where the test makes
    // no claim about it. The bad_magic row shows that the version is read even when the magic is
    // wrong.
    const char* versionAfter;
  };
  const Case cases[] = {{"bad_first_byte", nullptr},
                        {"bad_magic", "V8.14.97"},
                        {"bad_version", "V9.9.99"},
                        {"does_not_exist", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model3D m;
    EXPECT_EQ(LoadFile(m, Fixture(c.name)), 0);
    // A refusal at the header is told by the return value alone; the failure flag is kept for
    // bodies that could not be read.
    EXPECT_FALSE(Failed(m));
    if (c.versionAfter != nullptr) {
      EXPECT_TRUE(fileVersion.Equals(c.versionAfter));
    }
  }
}

TEST_F(ModelFileTest, LoadFailureFlagIsClearedByTheNextGoodLoad) {
  Model3D m;
  EXPECT_EQ(LoadFile(m, Fixture("rev12_past_end")), 0);
  EXPECT_TRUE(Failed(m));
  EXPECT_EQ(LoadFile(m, Fixture("smallest")), 1);
  EXPECT_FALSE(Failed(m));
}

// Other extensions go to the import filters, which this system leaves empty.
TEST_F(ModelFileTest, ForeignFilesGoToTheImportFilters) {
  // Stands in for a real importer. It returns 7, a value Load does not produce itself in these
  // tests, so seeing 7 proves that the filter's result is handed through unchanged.
  class CountingFilter : public FileFilter {
  public:
    CountingFilter() : FileFilter("test", "tests", "Model3D", 1) { capabilities = kCanImport; }
    int Import(FileFilterInfo* info) override {
      ++calls;
      target = info->target;
      return 7;
    }
    int calls = 0;
    Type* target = nullptr;
  };
  Model3D m;
  // Cuts the four characters of ".3dd" from the path and puts ".obj" in their place. With no
  // filter registered the load ends in 0.
  EXPECT_EQ(LoadFile(m, Fixture("smallest").substr(0, Fixture("smallest").size() - 4) + ".obj"),
            0);
  EXPECT_EQ(LoadFile(m, FixtureDir() + "/noextension"), 0);
  CountingFilter filter;
  ASSERT_TRUE(modelImportFilters.AppendRef(&filter));
  // No such file is needed, since this filter opens nothing; the extension alone decides where the
  // load goes.
  EXPECT_EQ(LoadFile(m, "anything.lwo"), 7);
  EXPECT_EQ(filter.calls, 1);
  EXPECT_EQ(filter.target, &m);
  // Native names in any case stay native.
  EXPECT_EQ(LoadFile(m, FixtureDir() + "/SMALLEST.3DD"), 1);
  // The list is global and holds the address of a local object, so the filter has to leave it
  // before this test returns; otherwise a later load of a foreign name would reach a dead object.
  modelImportFilters.RemoveAt(modelImportFilters.IndexOf(&filter));
  // The filter was still registered during the upper-case load above, so a count that stays at 1
  // proves the name was treated as native.
  EXPECT_EQ(filter.calls, 1);
}

TEST_F(ModelFileTest, GreyLoadingDropsTheColourBitsAndSetsTheListOptions) {
  Model3D m;
  m.flags |= Model3D::kLoadGrey | Model3D::kLoadOption400000;
  ASSERT_EQ(LoadFile(m, Fixture("smallest")), 1);
  EXPECT_EQ(m.flags & Model3D::kColourLightingBits, 0);
  // The load options are requests by the caller and outlive the load, although the other flags are
  // taken from the file.
  EXPECT_EQ(m.flags & Model3D::kLoadOptions, Model3D::kLoadOptions);
  EXPECT_EQ(m.faces.lightMapOption, 1);
  EXPECT_EQ(m.objects.greyOption, 1);
  EXPECT_EQ(m.lightMaps.option, 1);
  EXPECT_EQ(m.GetSubModels()->loadOptions, Model3D::kLoadOptions);
  // Since the options persist, they must be cleared by hand before the next load. That load then
  // has to set each list option back to 0, not merely leave it alone.
  m.flags &= ~Model3D::kLoadOptions;
  ASSERT_EQ(LoadFile(m, Fixture("smallest")), 1);
  EXPECT_EQ(m.flags & Model3D::kColourLightingBits, Model3D::kColourLightingBits);
  EXPECT_EQ(m.faces.lightMapOption, 0);
  EXPECT_EQ(m.objects.greyOption, 0);
  EXPECT_EQ(m.lightMaps.option, 0);
}

// ---- Round trips through our own writer -------------------------------------------------------

// A world with something in every part that the body stores.
void BuildRichWorld(Model3D& m) {
  // Must come before the objects are built: the constructor of the first one looks for
  // kTaggedType, and the cast further down needs the behaviour it creates.
  RegisterTaggedCreator();
  m.name.Assign("rich");
  m.userText.Assign("user text");
  m.userValueA = 17;
  m.userValueB = -5;
  m.userInt = 99;
  m.userIntsA.Append(1);
  m.userIntsB.Append(2);
  m.userBytes.Append(3);
  m.currentKeyFrame = 0;
  // Four corners of a square at z = 0 and a fifth point above its first corner. The faces below
  // refer to them by this order, 0 to 4.
  const Vec corners[] = {Vec(0, 0, 0), Vec(8, 0, 0), Vec(8, 8, 0), Vec(0, 8, 0), Vec(0, 0, 4)};
  for (const Vec& v : corners) m.InsertVertex(v, -1);

  for (const char* name : {"rock", "grass"}) {
    Material* material = new Material();
    material->name.Assign(name);
    m.InsertMaterial(material, -1);
  }
  // The crate names the world as its parent, and as the first sub-model it takes index 0, which
  // both objects below refer to.
  Model3D* crate = new Model3D(Model3D::kConstructed, &m);
  crate->name.Assign("crate");
  crate->InsertVertex(Vec(-0.5f, -0.5f, 0), -1);
  crate->InsertVertex(Vec(0.5f, 0.5f, 1), -1);
  m.InsertSubModel(crate, -1);
  Sound* sound = new Sound();
  sound->name.Assign("splash");
  m.InsertSound(sound, -1);

  Fac* quad = new Fac(&m.vertices, 1, 0);
  for (int32_t i : {0, 1, 2, 3}) quad->vertexIndices.Append(i);
  // The plane is worked out from the corners, so all the indices have to be in place first.
  quad->ComputePlane();
  m.InsertFace(quad, -1);
  Fac* tri = new Fac(&m.vertices, 0, 0);
  for (int32_t i : {0, 1, 4}) tri->vertexIndices.Append(i);
  tri->ComputePlane();
  m.InsertFace(tri, -1);
  // Goes to the separate extraFaces list without a computed plane, so it does not count among the
  // world's faces.
  Fac* extra = new Fac(&m.vertices, -1, 0);
  for (int32_t i : {1, 2, 4}) extra->vertexIndices.Append(i);
  m.extraFaces.Append(extra);

  LightMap* map = new LightMap();
  // Width times height gives the number of texels, 2 * 1 = 2, so exactly two are appended.
  map->width = 2;
  map->height = 1;
  map->texels.Append(40);
  map->texels.Append(200);
  m.lightMaps.Append(map);
  m.polygonNodes.Append(new PolygonNode());
  KeyFrame* frame = new KeyFrame();
  frame->name.Assign("pose");
  frame->positions.Append(Vec(1, 1, 1));
  m.keyFrames.Append(frame);
  m.vertexNormals.Append(Vec(0, 0, 1));
  // The cast is needed because 0xFF102030 does not fit a positive int32_t; the bits are kept and
  // the number is negative.
  m.vertexShading.Append(static_cast<int32_t>(0xFF102030u));

  // The stream holds one record per face: a leading integer, equal to the second constructor
  // argument of that face, then the corner count, then two integers per corner. The quad takes 2 +
  // 4 * 2 = 10 places and the triangle 2 + 3 * 2 = 8.
  m.faceStream.Append(1);
  m.faceStream.Append(4);
  for (int32_t i = 0; i < 8; ++i) m.faceStream.Append(i);
  m.faceStream.Append(0);
  m.faceStream.Append(3);
  for (int32_t i = 0; i < 6; ++i) m.faceStream.Append(i);
  // Each offset points at the corner count of its record, not at its start: the quad's record
  // begins at 0 and its count is at 1, the triangle's begins at 10 and its count is at 11.
  m.streamOffsets.Append(1);
  m.streamOffsets.Append(11);
  m.streamCoordPairs = 1;
  m.streamExtra = 5;
  m.objectInts.Append(42);

  BSPTree* tree = new BSPTree(&m);
  tree->frontFaces.Append(0);
  // Copies the plane out of the quad, so ComputePlane must have run on it before this line.
  tree->plane = *quad;
  tree->front = tree->NewChild();
  tree->front->flags = BSPTree::kEmpty;
  tree->back = tree->NewChild();
  tree->back->flags = BSPTree::kSolid;
  // Numbering comes after both children are attached, so that it starts at 0 and takes in the
  // whole tree of three nodes.
  tree->NumberNodes(0);
  m.bspTree = tree;
  // The flag is what promises a tree to the file, and assigning the pointer does not set it, so
  // both are set together here.
  m.flags |= Model3D::kHasBSPTree;

  Light* light = new Light(Light::kOn | Light::kPoint, &m);
  light->name.Assign("lamp");
  light->position = Vec(2, 2, 2);
  m.InsertLight(light, -1);
  Path* path = new Path();
  path->name.Assign("road");
  path->controlPoints.Append(Vec(0, 0, 0));
  path->controlPoints.Append(Vec(4, 0, 0));
  m.InsertPath(path, -1);
  ViewTransform* camera = new ViewTransform();
  camera->name.Assign("chase");
  camera->position = Vec(1, 2, 3);
  m.InsertCamera(camera, -1);

  Object3D* placed = new Object3D(&m, Object3D::kActive, kTaggedType, 0, Vec(16, 0, 0),
                                  Vec(0, 0, 90), Vec(1, 1, 1));
  placed->name.Assign("crate 1");
  // The cast holds because kTaggedType selects TaggedCreator, whose Create makes a
  // TaggedBehaviour.
  static_cast<TaggedBehaviour*>(placed->behaviour)->tag = 1234;
  m.InsertObject(placed, -1);
  // A null type gives an object without a behaviour, so the round trip covers both kinds.
  Object3D* plain = new Object3D(&m, Object3D::kActive, nullptr, 0, Vec(-4, 0, 0), Vec(),
                                 Vec(1, 1, 1));
  plain->name.Assign("crate 2");
  m.InsertObject(plain, -1);
  Group* group = new Group(&m);
  group->name.Assign("crates");
  // Group members are indices into the world's object list: 0 and 1 are the two objects inserted
  // just above.
  group->objectIndices.Append(0);
  group->objectIndices.Append(1);
  m.InsertGroup(group, -1);
  // Comes last so that the box takes in the vertices and both placed crates; ExpectSameWorld
  // compares it with the loaded one.
  m.ComputeBounds(1);
}

// Writes a whole file: magic, version, then body, the order in which the header check and Read
// consume them. The format is chosen at Open, and the same calls serve binary and text.
int WriteFile(Model3D& m, const char* path, int format) {
  FileIO out(path);
  if (!out.Open(format, TypeIO::kWrite)) return 0;
  Str magic("R3DD");
  Str version(kCurrentFileVersion);
  const int ok = magic.Write(out) && version.Write(out) && m.Write(out);
  // Close stands first in the condition, so it runs even when a write has failed, and a failing
  // close turns an otherwise complete file into a failure.
  return out.Close() && ok ? 1 : 0;
}

// Takes the reference world first and the loaded one second. It fits only worlds made by
// BuildRichWorld, since it looks for the key frame "pose" and for tag 1234 on the first object.
void ExpectSameWorld(Model3D& a, Model3D& b) {
  // A read gives the colour-lighting bits that a new model lacks.
  const int32_t runTime = Model3D::kJustReset | Model3D::kColourLightingBits;
  EXPECT_EQ(a.flags & ~runTime, b.flags & ~runTime);
  EXPECT_TRUE(b.name.Equals(a.name.Text()));
  EXPECT_TRUE(b.userText.Equals(a.userText.Text()));
  EXPECT_EQ(a.userValueA, b.userValueA);
  EXPECT_EQ(a.userValueB, b.userValueB);
  EXPECT_EQ(a.userInt, b.userInt);
  EXPECT_EQ(Ints(a.userIntsA), Ints(b.userIntsA));
  EXPECT_EQ(Ints(a.userIntsB), Ints(b.userIntsB));
  EXPECT_EQ(a.userBytes.Count(), b.userBytes.Count());
  EXPECT_EQ(a.GetCurrentKeyFrame(), b.GetCurrentKeyFrame());
  // The counts are asserted before each loop because the loop indexes both worlds by the first
  // one's count. A fatal failure leaves only this helper; the calling test goes on.
  ASSERT_EQ(a.GetVertexCount(), b.GetVertexCount());
  for (int32_t i = 0; i < a.GetVertexCount(); ++i) {
    ExpectVec(*b.GetVertex(i), a.GetVertex(i)->x, a.GetVertex(i)->y, a.GetVertex(i)->z);
  }
  ExpectVec(b.GetBoundsMin(), a.GetBoundsMin().x, a.GetBoundsMin().y, a.GetBoundsMin().z);
  ExpectVec(b.GetBoundsMax(), a.GetBoundsMax().x, a.GetBoundsMax().y, a.GetBoundsMax().z);
  ASSERT_EQ(a.GetFaceCount(), b.GetFaceCount());
  for (int32_t i = 0; i < a.GetFaceCount(); ++i) {
    EXPECT_EQ(Ints(a.GetFace(i)->vertexIndices), Ints(b.GetFace(i)->vertexIndices));
    EXPECT_EQ(a.GetFace(i)->material, b.GetFace(i)->material);
    ExpectVec(b.GetFace(i)->normal, a.GetFace(i)->normal.x, a.GetFace(i)->normal.y,
              a.GetFace(i)->normal.z);
  }
  // These three lists are compared by length alone, so a change in their contents would pass
  // unnoticed here.
  EXPECT_EQ(a.extraFaces.Count(), b.extraFaces.Count());
  EXPECT_EQ(a.lightMaps.Count(), b.lightMaps.Count());
  EXPECT_EQ(a.polygonNodes.Count(), b.polygonNodes.Count());
  ASSERT_EQ(a.GetKeyFrameCount(), b.GetKeyFrameCount());
  EXPECT_TRUE(b.GetKeyFrame(0)->name.Equals("pose"));
  EXPECT_EQ(a.vertexNormals.Count(), b.vertexNormals.Count());
  EXPECT_EQ(Ints(a.vertexShading), Ints(b.vertexShading));
  EXPECT_EQ(Ints(a.faceStream), Ints(b.faceStream));
  EXPECT_EQ(Ints(a.streamOffsets), Ints(b.streamOffsets));
  EXPECT_EQ(a.GetTexCoordMode(), b.GetTexCoordMode());
  EXPECT_EQ(a.GetStreamCoordPairs(), b.GetStreamCoordPairs());
  EXPECT_EQ(a.streamExtra, b.streamExtra);
  EXPECT_EQ(Ints(a.objectInts), Ints(b.objectInts));
  ASSERT_EQ(a.GetBSPTree() != nullptr, b.GetBSPTree() != nullptr);
  if (b.GetBSPTree() != nullptr) {
    EXPECT_EQ(b.GetBSPTree()->CountNodes(), a.GetBSPTree()->CountNodes());
    // The tree, like the sub-models, sounds and objects below, must point back at the loaded world
    // and not at the one it was written from.
    EXPECT_EQ(b.GetBSPTree()->model, &b);
  }
  ASSERT_EQ(a.GetLightCount(), b.GetLightCount());
  for (int32_t i = 0; i < a.GetLightCount(); ++i) {
    EXPECT_TRUE(b.GetLight(i)->name.Equals(a.GetLight(i)->name.Text()));
  }
  ASSERT_EQ(a.GetPathCount(), b.GetPathCount());
  ASSERT_EQ(a.GetGroupCount(), b.GetGroupCount());
  for (int32_t i = 0; i < a.GetGroupCount(); ++i) {
    EXPECT_TRUE(b.GetGroup(i)->name.Equals(a.GetGroup(i)->name.Text()));
    EXPECT_EQ(Ints(a.GetGroup(i)->objectIndices), Ints(b.GetGroup(i)->objectIndices));
  }
  ASSERT_EQ(a.GetCameraCount(), b.GetCameraCount());
  for (int32_t i = 0; i < a.GetCameraCount(); ++i) {
    EXPECT_TRUE(b.GetCamera(i)->name.Equals(a.GetCamera(i)->name.Text()));
  }
  ASSERT_EQ(a.GetMaterialCount(), b.GetMaterialCount());
  for (int32_t i = 0; i < a.GetMaterialCount(); ++i) {
    EXPECT_TRUE(b.GetMaterial(i)->name.Equals(a.GetMaterial(i)->name.Text()));
  }
  ASSERT_EQ(a.GetSubModelCount(), b.GetSubModelCount());
  for (int32_t i = 0; i < a.GetSubModelCount(); ++i) {
    Model3D* sa = a.GetSubModel(i);
    Model3D* sb = b.GetSubModel(i);
    EXPECT_TRUE(sb->name.Equals(sa->name.Text()));
    EXPECT_EQ(sb->GetParent(), &b);
    EXPECT_EQ(sb->GetVertexCount(), sa->GetVertexCount());
    ExpectVec(sb->GetBoundsMax(), sa->GetBoundsMax().x, sa->GetBoundsMax().y,
              sa->GetBoundsMax().z);
  }
  ASSERT_EQ(a.GetSoundCount(), b.GetSoundCount());
  for (int32_t i = 0; i < a.GetSoundCount(); ++i) {
    EXPECT_TRUE(b.GetSound(i)->name.Equals(a.GetSound(i)->name.Text()));
    EXPECT_EQ(b.GetSound(i)->owner, &b);
  }
  ASSERT_EQ(a.GetObjectCount(), b.GetObjectCount());
  for (int32_t i = 0; i < a.GetObjectCount(); ++i) {
    Object3D* oa = a.GetObject(i);
    Object3D* ob = b.GetObject(i);
    EXPECT_TRUE(ob->name.Equals(oa->name.Text()));
    EXPECT_EQ(ob->GetModel(), &b);
    ExpectVec(ob->position, oa->position.x, oa->position.y, oa->position.z);
    EXPECT_EQ(ob->subModelIndex, oa->subModelIndex);
    EXPECT_EQ(ob->behaviour != nullptr, oa->behaviour != nullptr);
  }
  ASSERT_NE(b.GetObject(0)->behaviour, nullptr);
  // The creator makes a behaviour with tag 0, so 1234 shows that its own data went through the
  // file as well.
  EXPECT_EQ(static_cast<TaggedBehaviour*>(b.GetObject(0)->behaviour)->tag, 1234);
  EXPECT_EQ(b.GetShadingKind(), a.GetShadingKind());
  EXPECT_EQ(b.GetNormalMode(), a.GetNormalMode());
}

TEST_F(ModelFileTest, TheSameWorldLoadsAlikeFromBinaryAndText) {
  Model3D world;
  BuildRichWorld(world);
  const std::string binary = FixtureDir() + "/rich.3dd";
  // The text form is saved under a different extension, so the load below also shows that ".box"
  // is handled as a native name.
  const std::string text = FixtureDir() + "/rich_text.box";
  ASSERT_EQ(WriteFile(world, binary.c_str(), TypeIO::kFormatBinary), 1);
  EXPECT_EQ(world.flags & Model3D::kJustReset, 0);
  ASSERT_EQ(WriteFile(world, text.c_str(), TypeIO::kFormatText), 1);
  Model3D fromBinary;
  ASSERT_EQ(LoadFile(fromBinary, binary), 1);
  ExpectSameWorld(world, fromBinary);
  Model3D fromText;
  ASSERT_EQ(LoadFile(fromText, text), 1);
  // Compares the two loaded worlds with each other, so a difference between the forms shows even
  // where both agree with the original on the values checked earlier.
  ExpectSameWorld(fromBinary, fromText);
  // Loading again into a used model gives the same world, not an accumulation.
  ASSERT_EQ(LoadFile(fromText, binary), 1);
  ExpectSameWorld(fromBinary, fromText);
}

// A file older than light maps empties those an earlier world left in the same model.
TEST_F(ModelFileTest, OldFileEmptiesTheLightMapsOfTheWorldBefore) {
  Model3D world;
  BuildRichWorld(world);
  const std::string path = FixtureDir() + "/lit.3dd";
  ASSERT_EQ(WriteFile(world, path.c_str(), TypeIO::kFormatBinary), 1);
  Model3D m;
  for (const char* name : {"v8_1_97", "old_V7_30_97", "v7_7_96"}) {
    SCOPED_TRACE(name);
    // The lit world is loaded afresh in each round, because the old file has just emptied the
    // light maps; the count of 1 then proves there is something to drop.
    ASSERT_EQ(LoadFile(m, path), 1);
    ASSERT_EQ(m.lightMaps.Count(), 1);
    ASSERT_EQ(LoadFile(m, Fixture(name)), 1);
    EXPECT_EQ(m.lightMaps.Count(), 0);
  }
}

TEST_F(ModelFileTest, WriteNeverPromisesATreeItDoesNotHave) {
  Model3D world;
  world.flags |= Model3D::kHasBSPTree;  // set without a tree
  const std::string path = FixtureDir() + "/flag_without_tree.3dd";
  ASSERT_EQ(WriteFile(world, path.c_str(), TypeIO::kFormatBinary), 1);
  Model3D back;
  ASSERT_EQ(LoadFile(back, path), 1);
  EXPECT_EQ(back.flags & Model3D::kHasBSPTree, 0);
  // A stream that was never opened has to make Write return 0.
  FileIO closed("never opened");
  EXPECT_EQ(world.Write(closed), 0);
}

// Every cut-off copy of a good file fails cleanly, in both forms.
TEST_F(ModelFileTest, TruncatedFilesFailCleanly) {
  MemoryFileSystem files;
  // Sends file access to memory, so that the many loads below need no disk and reads can be cut
  // short at will. It is undone at the end of the test, before the local file system goes away.
  SetFileSystem(&files);
  for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
    SCOPED_TRACE(format);
    {
      Model3D world;
      BuildRichWorld(world);
      ASSERT_EQ(WriteFile(world, "world.3dd", format), 1);
    }
    std::string bytes;
    ASSERT_EQ(files.GetFile("world.3dd", &bytes), 1);
    // One model takes all the failed loads in turn, so each of them has to leave it in a state
    // from which the next load can start.
    Model3D m;
    // The binary form is cut at each length from 0 to one byte short of the whole. The text form
    // is sampled at every third length: 0, 3, 6 and so on.
    const size_t step = format == TypeIO::kFormatBinary ? 1 : 3;
    for (size_t limit = 0; limit < bytes.size(); limit += step) {
      // Limits how much can be read and leaves the stored file as it is, so one written file
      // serves all the lengths.
      files.TruncateReads(limit);
      ASSERT_EQ(LoadFile(m, "world.3dd"), 0) << limit;
    }
    files.ClearFaults();
    // With the limit lifted the same file loads into the same model, so the failures above came
    // from the cut and left nothing behind that blocks a good load.
    EXPECT_EQ(LoadFile(m, "world.3dd"), 1);
  }
  SetFileSystem(nullptr);
}

}  // namespace
