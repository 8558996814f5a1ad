// Tests of Light, LightList and LightFaceSelector: the light record against Python-written bytes,
// cone, range and fall-off rules, shadows through a tree and through faces, reach and lit-face
// upkeep, and the static and dynamic light sums.
#include "scene/light.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "scene/bsp_tree.h"
#include "scene/fac.h"
#include "scene/file_version.h"
#include "scene/model3d.h"
#include "scene/model_change.h"
#include "scene/vec_array.h"
#include "tests/support/file_version_fixture.h"
#include "tests/support/python.h"

namespace {

constexpr float kPi = 3.14159265f;

// A point light at p with no fall-off.
Light* PointLight(const Vec& p, float intensity = 1.0f) {
  return new Light(p, Vec(1, 1, 1), intensity, Light::kNoCone, 32.0f, 0.0f,
                   Light::kOn | Light::kPoint, nullptr);
}

// A split node: the front child holds normal . p - d >= 0, the back child the rest.
BSPTree* Split(BSPTree* node, const Vec& normal, float d) {
  node->plane.normal = normal;
  node->plane.distance = d;
  node->front = node->NewChild();
  node->back = node->NewChild();
  return node;
}
void MakeLeaf(BSPTree* node, bool solid) { node->flags = solid ? BSPTree::kSolid : BSPTree::kEmpty; }

// Space split at x = 4 and x = 6: the slab between them is solid, the rest empty.
void SlabTree(BSPTree& root) {
  Split(&root, Vec(1, 0, 0), 4.0f);
  MakeLeaf(root.back, false);
  Split(root.front, Vec(1, 0, 0), 6.0f);
  MakeLeaf(root.front->front, false);
  MakeLeaf(root.front->back, true);
  root.NumberNodes(0);
}

// Faces on a shared vertex array, each a square of side 2 given by its centre and facing.
struct FaceSet {
  VecArray vertices;
  FacList faces{&vertices};

  // A square in the plane z = height facing up (or down), centred on (cx, cy).
  int32_t AddFloor(float cx, float cy, float height, bool up = true) {
    const int32_t base = vertices.count;
    vertices.Append(Vec(cx - 1, cy - 1, height));
    vertices.Append(Vec(cx + 1, cy - 1, height));
    vertices.Append(Vec(cx + 1, cy + 1, height));
    vertices.Append(Vec(cx - 1, cy + 1, height));
    Fac* face = new Fac(&vertices, 0, 0);
    const int32_t order[4] = {0, 1, 2, 3};
    const int32_t reversed[4] = {3, 2, 1, 0};
    for (int k = 0; k < 4; ++k) face->vertexIndices.Append(base + (up ? order[k] : reversed[k]));
    face->ComputePlane();
    faces.Append(face);
    return faces.Count() - 1;
  }

  LightModelData Data() {
    LightModelData data;
    data.faces = &faces;
    return data;
  }
};

std::vector<int32_t> Lit(const Light& light) {
  return std::vector<int32_t>(light.litFaces.data, light.litFaces.data + light.litFaces.count);
}
void SetLit(Light& light, std::initializer_list<int32_t> faces) {
  light.litFaces.Clear();
  for (int32_t f : faces) light.litFaces.Append(f);
}

class LightRecord : public VersionedRecordStream {};

const char* kPyLight = R"(
def light(rev, pos, dirn, intensity, cone, rng, att, flags, colour, name, lit):
    b = b'' if rev is None else struct.pack('<i', rev)
    b += struct.pack('<3f', *pos) + struct.pack('<3f', *dirn)
    b += struct.pack('<4f', intensity, cone, rng, att)
    b += struct.pack('<iI', flags, colour)
    b += struct.pack('<i', len(name)) + name
    b += struct.pack('<i', len(lit))
    if lit: b += struct.pack('<%di' % len(lit), *lit)
    return b
)";

}  // namespace

// ---- Registry and construction -----------------------------------------------------------------

TEST(LightRegistry, ClassesAndDefaults) {
  Type* made = Light::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  Light* light = static_cast<Light*>(made);
  EXPECT_STREQ(light->GetType()->name, "Light");
  EXPECT_EQ(light->GetType()->parent, Type::ClassRecord());
  EXPECT_EQ(light->flags, 27);
  EXPECT_EQ(light->model, nullptr);
  EXPECT_EQ(light->direction.x, 1.0f);
  EXPECT_EQ(light->direction.z, 1.0f);
  EXPECT_EQ(light->intensity, 1.0f);
  EXPECT_EQ(static_cast<uint32_t>(light->colour), 0xFFFFFFFFu);
  EXPECT_EQ(light->coneAngle, 180.0f);
  EXPECT_EQ(light->range, 32.0f);
  EXPECT_EQ(light->attenuation, 0.0f);
  EXPECT_EQ(light->litFaces.count, 0);
  EXPECT_EQ(light->leaf, nullptr);
  EXPECT_TRUE(light->name.IsNull());
  EXPECT_EQ(light->CutOffDistance(), FLT_MAX);
  delete made;

  LightList list;
  EXPECT_STREQ(list.GetType()->name, "LightList");
  EXPECT_EQ(list.GetType()->parent, List::ClassRecord());
  EXPECT_EQ(list.Append(new Str("not a light")), 1);  // any object
  EXPECT_EQ(list.LightAt(0), nullptr);
}

// ---- Record ------------------------------------------------------------------------------------

TEST_F(LightRecord, CurrentLayoutAgainstPythonAndBack) {
  Light light(Vec(1, 2, 3), Vec(0, 0, -1), 0.75f, 45.0f, 16.0f, 0.1f, 0x13, nullptr);
  light.colour = static_cast<int32_t>(0x80FF8040u);
  light.name.Assign("Lamp");
  SetLit(light, {2, 5, 9});
  const std::string golden = Python(std::string(kPyLight) +
      "out.write(light(1, [1,2,3], [0,0,-1], 0.75, 45.0, 16.0, 0.1, 0x13, 0x80FF8040, b'Lamp',"
      " [2,5,9]))");
  EXPECT_EQ(Written(light), golden);

  for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
    Light back(0, nullptr);
    ASSERT_EQ(ReadFrom(back, Written(light, format), format), 1) << format;
    EXPECT_EQ(back.position.y, 2.0f);
    EXPECT_EQ(back.direction.z, -1.0f);
    EXPECT_EQ(back.intensity, 0.75f);
    EXPECT_EQ(back.coneAngle, 45.0f);
    EXPECT_EQ(back.range, 16.0f);
    EXPECT_EQ(back.attenuation, 0.1f);
    EXPECT_EQ(back.flags, 0x13);
    EXPECT_EQ(static_cast<uint32_t>(back.colour), 0x80FF8040u);
    EXPECT_TRUE(back.name.Equals("Lamp"));
    EXPECT_EQ(Lit(back), (std::vector<int32_t>{2, 5, 9}));
  }
}

TEST_F(LightRecord, OlderFilesCarryNoRevision) {
  fileVersion.Assign(kFileVersionV8_1_97);
  const std::string bytes = Python(std::string(kPyLight) +
      "out.write(light(None, [4,5,6], [1,0,0], 2.0, 180.0, 8.0, 0.0, 1, 0xFF0000FF, b'', []))");
  Light back(0, nullptr);
  ASSERT_EQ(ReadFrom(back, bytes), 1);
  EXPECT_EQ(back.position.z, 6.0f);
  EXPECT_EQ(back.intensity, 2.0f);
  EXPECT_EQ(back.flags, 1);
  EXPECT_TRUE(back.name.Equals(""));
  EXPECT_EQ(back.litFaces.count, 0);
}

TEST_F(LightRecord, ShortRecordsFail) {
  Light light(Vec(1, 2, 3), Vec(0, 0, -1), 0.75f, 45.0f, 16.0f, 0.1f, 0x13, nullptr);
  light.name.Assign("Lamp");
  SetLit(light, {2, 5, 9});
  const std::string full = Written(light);
  // Cut inside the revision, the vectors, the scalars, the name and the face list.
  for (size_t cut : {size_t{2}, size_t{10}, size_t{30}, size_t{50}, size_t{58}, full.size() - 1}) {
    Light back(0, nullptr);
    EXPECT_EQ(ReadFrom(back, full.substr(0, cut)), 0) << cut;
  }
}

TEST_F(LightRecord, ReadLooksUpTheLeaf) {
  BSPTree root;
  SlabTree(root);
  LightModelData data;
  data.bspTree = &root;
  Light light(Vec(5, 0, 0), Vec(1, 1, 1), 1.0f, 180.0f, 16.0f, 0.0f, 3, nullptr);
  const std::string bytes = Written(light);
  files.AddFile("in.dat", bytes);
  FileIO io("in.dat");
  ASSERT_EQ(io.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  Light back(0, nullptr);
  ASSERT_EQ(back.Read(io, data), 1);
  EXPECT_EQ(back.leaf, root.front->back);  // inside the slab
}

TEST_F(LightRecord, ListReadsLightsWithFlagsZeroForItsModel) {
  LightList list;
  list.Append(PointLight(Vec(1, 0, 0)));
  list.Append(PointLight(Vec(2, 0, 0)));
  const std::string bytes = Written(list);
  LightList back;
  ASSERT_EQ(ReadFrom(back, bytes), 1);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.LightAt(1)->position.x, 2.0f);
  EXPECT_EQ(back.LightAt(1)->flags, Light::kOn | Light::kPoint);
  // A damaged second light fails the list.
  LightList broken;
  EXPECT_EQ(ReadFrom(broken, bytes.substr(0, bytes.size() - 3)), 0);
}

// ---- Intensity at a point ----------------------------------------------------------------------

TEST(LightIntensity, OnFacingAndConeRules) {
  const Vec up(0, 0, 1);
  Light light(Vec(0, 0, 10), Vec(0, 0, -1), 1.0f, 180.0f, 100.0f, 0.0f,
              Light::kOn | Light::kPoint, nullptr);
  const LightModelData none;
  EXPECT_FLOAT_EQ(light.IntensityAt(Vec(0, 0, 0), up, none), 1.0f);
  // Cosine of incidence: 10 up and 10 across is 45 degrees.
  EXPECT_NEAR(light.IntensityAt(Vec(10, 0, 0), up, none), std::cos(kPi / 4), 1e-6f);
  // Grazing (c = 0) and from behind give 0.
  EXPECT_EQ(light.IntensityAt(Vec(0, 0, 0), Vec(1, 0, 0), none), 0.0f);
  EXPECT_EQ(light.IntensityAt(Vec(0, 0, 0), Vec(0, 0, -1), none), 0.0f);
  light.flags &= ~Light::kOn;
  EXPECT_EQ(light.IntensityAt(Vec(0, 0, 0), up, none), 0.0f);
  light.flags |= Light::kOn;

  // A 45 degree spot lights a point 30 degrees off its axis, not one 50 degrees off.
  struct Case {
    float cone;
    float offAxisDegrees;
    bool lit;
  };
  const Case cases[] = {{45, 30, true}, {45, 50, false}, {180, 50, true}, {200, 89, true},
                        {10, 9, true},  {10, 11, false}};
  for (const Case& c : cases) {
    light.coneAngle = c.cone;
    const float a = c.offAxisDegrees * kPi / 180.0f;
    const Vec p(10 * std::sin(a), 0, 10 - 10 * std::cos(a));
    // The normal faces the light, so only the cone decides.
    Vec n(-p.x, 0, 10 - p.z);
    n.Scale(1.0f / n.Length());
    const float v = light.IntensityAt(p, n, none);
    EXPECT_EQ(v > 0.5f, c.lit) << c.cone << " " << c.offAxisDegrees;
  }
}

TEST(LightIntensity, RangeAndFallOff) {
  // Intensity 1, range 16, fall-off 0.1: full up to 16, half at 21, nothing from 26 on.
  Light light(Vec(0, 0, 0), Vec(1, 1, 1), 1.0f, 180.0f, 16.0f, 0.1f, Light::kOn | Light::kPoint,
              nullptr);
  EXPECT_FLOAT_EQ(light.CutOffDistance(), 26.0f);
  const LightModelData none;
  const Vec facing(-1, 0, 0);
  struct Case {
    float distance;
    float expected;
  };
  for (const Case& c : {Case{1, 1.0f}, Case{16, 1.0f}, Case{21, 0.5f}, Case{26, 0.0f},
                        Case{40, 0.0f}}) {
    EXPECT_NEAR(light.IntensityAt(Vec(c.distance, 0, 0), facing, none), c.expected, 1e-5f)
        << c.distance;
  }
  // A directional light has no fall-off and arrives against its direction.
  Light sun(Vec(0, 0, 0), Vec(0, 0, -2), 0.5f, 180.0f, 1.0f, 1.0f, Light::kOn, nullptr);
  EXPECT_FLOAT_EQ(sun.IntensityAt(Vec(1000, 0, 0), Vec(0, 0, 1), none), 0.5f);
}

TEST(LightIntensity, DegenerateGeometryGivesDefinedValues) {
  const LightModelData none;
  // The lit point at the light itself: no direction to arrive from.
  Light light(Vec(1, 2, 3), Vec(0, 0, -1), 1.0f, 45.0f, 16.0f, 0.1f, Light::kOn | Light::kPoint,
              nullptr);
  EXPECT_EQ(light.IntensityAt(Vec(1, 2, 3), Vec(0, 0, 1), none), 0.0f);
  // A cone without an axis rejects nothing.
  light.direction = Vec(0, 0, 0);
  EXPECT_FLOAT_EQ(light.IntensityAt(Vec(1, 2, 0), Vec(0, 0, 1), none), 1.0f);
  // A directional light without a direction gives nothing.
  Light flat(Vec(0, 0, 0), Vec(0, 0, 0), 1.0f, 180.0f, 16.0f, 0.0f, Light::kOn, nullptr);
  EXPECT_EQ(flat.IntensityAt(Vec(0, 0, 0), Vec(0, 0, 1), none), 0.0f);
  // Through the list sums as well.
  LightList list;
  list.Append(new Light(Vec(1, 2, 3), Vec(0, 0, 0), 1.0f, 30.0f, 16.0f, 0.0f,
                        Light::kOn | Light::kPoint, nullptr));
  EXPECT_EQ(list.IntensityAt(Vec(1, 2, 3), Vec(0, 0, 1), none), 0.0f);
  const Vec c = list.ColorAt(Vec(1, 2, 3), Vec(0, 0, 1), none);
  EXPECT_EQ(c.x, 0.0f);
  EXPECT_FALSE(std::isnan(c.y));
}

TEST(LightIntensity, ShadowsThroughTheTree) {
  BSPTree root;
  SlabTree(root);  // solid for 4 <= x < 6
  LightModelData data;
  data.bspTree = &root;
  data.modelFlags = LightModelData::kModelShadows;
  Light light(Vec(10, 0, 0), Vec(1, 1, 1), 1.0f, 180.0f, 100.0f, 0.0f,
              Light::kOn | Light::kPoint | Light::kCastsShadows, nullptr);
  const Vec facing(1, 0, 0);
  EXPECT_EQ(light.IntensityAt(Vec(0, 0, 0), facing, data), 0.0f);
  // The slab begins 0.2 from the point: shadowed; 0.05 from it: not.
  EXPECT_EQ(light.IntensityAt(Vec(3.8f, 0, 0), facing, data), 0.0f);
  EXPECT_FLOAT_EQ(light.IntensityAt(Vec(3.95f, 0, 0), facing, data), 1.0f);
  // On the same side as the light nothing is in the way.
  EXPECT_FLOAT_EQ(light.IntensityAt(Vec(7, 0, 0), facing, data), 1.0f);

  // No shadow unless both the light and the model ask for it.
  LightModelData noShadows = data;
  noShadows.modelFlags = 0;
  EXPECT_FLOAT_EQ(light.IntensityAt(Vec(0, 0, 0), facing, noShadows), 1.0f);
  light.flags &= ~Light::kCastsShadows;
  EXPECT_FLOAT_EQ(light.IntensityAt(Vec(0, 0, 0), facing, data), 1.0f);

  // A directional light's segment runs 1024 against its direction.
  Light sun(Vec(0, 0, 0), Vec(-1, 0, 0), 1.0f, 180.0f, 1.0f, 0.0f,
            Light::kOn | Light::kCastsShadows, nullptr);
  EXPECT_EQ(sun.IntensityAt(Vec(0, 0, 0), facing, data), 0.0f);
  EXPECT_FLOAT_EQ(sun.IntensityAt(Vec(7, 0, 0), facing, data), 1.0f);
}

TEST(LightIntensity, ShadowsThroughFacesWithoutATree) {
  FaceSet set;
  set.AddFloor(0, 0, 5, false);  // a ceiling at z = 5 facing down
  LightModelData data = set.Data();
  data.modelFlags = LightModelData::kModelShadows;
  Light light(Vec(0, 0, 10), Vec(1, 1, 1), 1.0f, 180.0f, 100.0f, 0.0f,
              Light::kOn | Light::kPoint | Light::kCastsShadows, nullptr);
  EXPECT_EQ(light.IntensityAt(Vec(0, 0, 0), Vec(0, 0, 1), data), 0.0f);
  // Beside the ceiling the segment passes it by.
  EXPECT_NEAR(light.IntensityAt(Vec(30, 0, 0), Vec(-1, 0, 0), data), 30.0f / std::sqrt(1000.0f),
              1e-6f);
}

// ---- Sums --------------------------------------------------------------------------------------

TEST(LightSums, WeightsOfTheColourBytes) {
  const LightModelData none;
  LightList list;
  list.Append(PointLight(Vec(0, 0, 10)));
  // A white light of intensity 1 facing the surface gives 1 and (255, 255, 255).
  EXPECT_NEAR(list.IntensityAt(Vec(0, 0, 0), Vec(0, 0, 1), none), 1.0f, 1e-6f);
  Vec c = list.ColorAt(Vec(0, 0, 0), Vec(0, 0, 1), none);
  EXPECT_FLOAT_EQ(c.x, 255.0f);
  EXPECT_FLOAT_EQ(c.y, 255.0f);
  EXPECT_FLOAT_EQ(c.z, 255.0f);

  // A second, red light of intensity 0.5: grey weight 0.3, colour (127.5, 0, 0).
  Light* red = PointLight(Vec(0, 0, 10), 0.5f);
  red->colour = static_cast<int32_t>(0x00FF0000u);
  list.Append(red);
  EXPECT_NEAR(list.IntensityAt(Vec(0, 0, 0), Vec(0, 0, 1), none), 1.0f + 0.5f * 0.3f, 1e-5f);
  c = list.ColorAt(Vec(0, 0, 0), Vec(0, 0, 1), none);
  EXPECT_FLOAT_EQ(c.x, 255.0f + 127.5f);
  EXPECT_FLOAT_EQ(c.y, 255.0f);
  // Without data each light reads its own (absent) model and the sums are the same.
  EXPECT_NEAR(list.IntensityAt(Vec(0, 0, 0), Vec(0, 0, 1)), 1.15f, 1e-5f);
}

TEST(LightSums, DynamicLights) {
  LightList lights;
  // Position, intensity, range, fall-off.
  lights.Append(new Light(Vec(0, 0, 2), Vec(1, 1, 1), 1.0f, 180.0f, 10.0f, 0.1f, 0, nullptr));
  const Vec up(0, 0, 1);
  // d = 2 x 1, dist 2: adds 1.
  EXPECT_FLOAT_EQ(LightList::DynamicIntensityAt(&lights, Vec(0, 0, 0), up), 1.0f);
  // Beyond the range: 12 across and 2 up, dist sqrt(148), d = 2 (1 - (dist - 10) 0.1).
  const float dist = std::sqrt(148.0f);
  const float expected = 2.0f * (1.0f - (dist - 10.0f) * 0.1f) / dist;
  EXPECT_NEAR(LightList::DynamicIntensityAt(&lights, Vec(12, 0, 0), up), expected, 1e-6f);
  // Behind, far beyond the fall-off, and at the light itself: nothing, and no NaN.
  EXPECT_EQ(LightList::DynamicIntensityAt(&lights, Vec(0, 0, 0), Vec(0, 0, -1)), 0.0f);
  EXPECT_EQ(LightList::DynamicIntensityAt(&lights, Vec(40, 0, 1.9f), up), 0.0f);
  EXPECT_EQ(LightList::DynamicIntensityAt(&lights, Vec(0, 0, 2), up), 0.0f);
  EXPECT_EQ(LightList::DynamicIntensityAt(nullptr, Vec(0, 0, 0), up), 0.0f);

  // The intensity sum stops at 1; the colour sum has no limit and adds to what it is given.
  lights.Append(new Light(Vec(0, 0, 1), Vec(1, 1, 1), 1.0f, 180.0f, 10.0f, 0.0f, 0, nullptr));
  static_cast<Light*>(lights.At(1))->colour = static_cast<int32_t>(0xFF102030u);
  EXPECT_FLOAT_EQ(LightList::DynamicIntensityAt(&lights, Vec(0, 0, 0), up), 1.0f);
  Vec out(1, 1, 1);
  LightList::DynamicColorAt(&lights, Vec(0, 0, 0), up, out);
  EXPECT_FLOAT_EQ(out.x, 1.0f + 255.0f + 16.0f);
  EXPECT_FLOAT_EQ(out.y, 1.0f + 255.0f + 32.0f);
  EXPECT_FLOAT_EQ(out.z, 1.0f + 255.0f + 48.0f);
}

// ---- Reach and lit faces -----------------------------------------------------------------------

TEST(LightFaces, ReachRulesAndCollectionWithoutATree) {
  FaceSet set;
  set.AddFloor(0, 0, 0);          // 0: below the light, facing it
  set.AddFloor(0, 0, 5, false);   // 1: above the light, facing down at it
  set.AddFloor(0, 0, 20, false);  // 2: 16 above, facing it: beyond the cut-off of 14
  set.AddFloor(0, 0, 6);          // 3: above, facing away
  set.AddFloor(17, 0, 0);         // 4: 3 below but 16 beyond its edge
  set.AddFloor(9, 0, 0);          // 5: 3 below, 7 beyond its edge: within 14
  Light light(Vec(0, 0, 3), Vec(1, 1, 1), 1.0f, 180.0f, 4.0f, 0.1f, Light::kOn | Light::kPoint,
              nullptr);
  ASSERT_FLOAT_EQ(light.CutOffDistance(), 14.0f);
  LightModelData data = set.Data();
  EXPECT_EQ(light.CollectFaces(data), 1);
  EXPECT_EQ(Lit(light), (std::vector<int32_t>{0, 1, 5}));

  // Without fall-off only the side of the plane counts.
  light.attenuation = 0.0f;
  light.CollectFaces(data);
  EXPECT_EQ(Lit(light), (std::vector<int32_t>{0, 1, 2, 4, 5}));
  // A light on a face's plane does not reach it.
  light.position = Vec(0, 0, 0);
  EXPECT_FALSE(light.ReachesFace(*set.faces.ItemAt(0)));
}

TEST(LightFaces, CollectionThroughTheTreeMatchesBruteForce) {
  FaceSet set;
  for (int i = 0; i < 6; ++i) set.AddFloor(static_cast<float>(3 * i), 0, 0);  // along x, facing up
  set.AddFloor(0, 0, 8, false);
  // A tree that keeps faces 0-2 in a node at x < 8 and the rest further on.
  BSPTree root;
  Split(&root, Vec(1, 0, 0), 8.0f);
  for (int32_t f : {3, 4, 5}) root.front->frontFaces.Append(f);
  for (int32_t f : {2, 0, 1, 6}) root.back->frontFaces.Append(f);
  root.front->plane.normal = Vec(0, 0, 1);
  root.back->plane.normal = Vec(0, 0, 1);
  MakeLeaf(root.front->front = root.front->NewChild(), false);
  MakeLeaf(root.front->back = root.front->NewChild(), false);
  MakeLeaf(root.back->front = root.back->NewChild(), false);
  MakeLeaf(root.back->back = root.back->NewChild(), false);
  root.NumberNodes(0);

  LightModelData withTree = set.Data();
  withTree.bspTree = &root;
  for (float att : {0.0f, 0.1f, 0.5f}) {
    for (float x : {0.0f, 6.0f, 14.0f}) {
      Light a(Vec(x, 0, 3), Vec(1, 1, 1), 1.0f, 180.0f, 2.0f, att, Light::kOn | Light::kPoint,
              nullptr);
      Light b(Vec(x, 0, 3), Vec(1, 1, 1), 1.0f, 180.0f, 2.0f, att, Light::kOn | Light::kPoint,
              nullptr);
      a.CollectFaces(withTree);
      b.CollectFaces(set.Data());
      EXPECT_EQ(Lit(a), Lit(b)) << att << " " << x;
    }
  }
}

TEST(LightFaces, SelectorMarksFacesHoldingTheLight) {
  FaceSet set;
  set.AddFloor(0, 0, 0);
  set.AddFloor(10, 0, 0);
  set.AddFloor(30, 0, 0);
  ByteArray marks;
  for (int i = 0; i < 3; ++i) marks.Append(0x80);
  LightModelData data = set.Data();
  data.faceMarks = &marks;
  Light light(Vec(0, 0, 3), Vec(1, 1, 1), 1.0f, 180.0f, 4.0f, 0.1f, Light::kOn | Light::kPoint,
              nullptr);
  LightFaceSelector selector(&light, LightFaceSelector::kMark, data);
  EXPECT_FLOAT_EQ(selector.radius, 14.0f);
  IntArray indices;
  for (int32_t f : {0, 1, 2, 7, -1}) indices.Append(f);  // out-of-range indices pass by
  selector.Visit(indices);
  EXPECT_EQ(marks.data[0], 0x81);
  EXPECT_EQ(marks.data[1], 0x81);  // 9 beyond its edge
  EXPECT_EQ(marks.data[2], 0x80);  // 29 beyond
  EXPECT_EQ(light.litFaces.count, 0);
}

TEST(LightFaces, ChangesShiftAndRecollect) {
  FaceSet set;
  for (int i = 0; i < 9; ++i) set.AddFloor(static_cast<float>(3 * i), 0, 0);
  LightModelData data = set.Data();
  Light light(Vec(0, 0, 3), Vec(1, 1, 1), 1.0f, 180.0f, 2.0f, 0.0f, Light::kOn | Light::kPoint,
              nullptr);

  // Face 3 added to a light that reaches 2, 3 and 7: they become 2, 4 and 8, then the new face
  // 3 (which the light reaches) goes in.
  SetLit(light, {2, 3, 7});
  EXPECT_EQ(light.OnListChanged(3, ModelChange::kFaces, ModelChange::kAdded, data), 0);
  EXPECT_EQ(Lit(light), (std::vector<int32_t>{2, 3, 4, 8}));
  // A face it does not reach only shifts the list.
  set.faces.ItemAt(5)->normal.Negate();
  set.faces.ItemAt(5)->distance = -set.faces.ItemAt(5)->distance;
  light.OnListChanged(5, ModelChange::kFaces, ModelChange::kAdded, data);
  EXPECT_EQ(Lit(light), (std::vector<int32_t>{2, 3, 4, 9}));

  // Removing face 4 drops it and lowers those above; removing one it does not hold only lowers.
  light.OnListChanged(4, ModelChange::kFaces, ModelChange::kRemoved, data);
  EXPECT_EQ(Lit(light), (std::vector<int32_t>{2, 3, 8}));
  light.OnListChanged(5, ModelChange::kFaces, ModelChange::kRemoved, data);
  EXPECT_EQ(Lit(light), (std::vector<int32_t>{2, 3, 7}));
  // Modified faces change nothing.
  light.OnListChanged(2, ModelChange::kFaces, ModelChange::kModified, data);
  EXPECT_EQ(Lit(light), (std::vector<int32_t>{2, 3, 7}));

  // Removal of everything collects again from scratch.
  std::vector<int32_t> all;
  for (int32_t i = 0; i < 9; ++i) {
    if (i != 5) all.push_back(i);
  }
  EXPECT_EQ(light.OnListChanged(-1, ModelChange::kFaces, ModelChange::kRemoved, data), 1);
  EXPECT_EQ(Lit(light), all);

  // A change of this light collects again; a change of another light does not.
  LightList lights;
  lights.AppendRef(new Light(0, nullptr));
  lights.AppendRef(&light);
  data.staticLights = &lights;
  SetLit(light, {1});
  EXPECT_EQ(light.OnListChanged(0, ModelChange::kLights, ModelChange::kModified, data), 0);
  EXPECT_EQ(Lit(light), (std::vector<int32_t>{1}));
  EXPECT_EQ(light.OnListChanged(1, ModelChange::kLights, ModelChange::kRemoved, data), 0);
  EXPECT_EQ(light.OnListChanged(1, ModelChange::kLights, ModelChange::kModified, data), 1);
  EXPECT_EQ(Lit(light), all);
  SetLit(light, {1});
  EXPECT_EQ(light.OnListChanged(1, ModelChange::kLights, ModelChange::kAdded, data), 1);
  EXPECT_EQ(Lit(light), all);
  delete lights.At(0);
  lights.Clear();

  // A new tree: the leaf is looked up and the faces collected again.
  BSPTree root;
  SlabTree(root);
  data.bspTree = &root;
  light.position = Vec(5, 0, 0);
  SetLit(light, {1});
  EXPECT_EQ(light.OnListChanged(-1, ModelChange::kBSPTree, ModelChange::kRemoved, data), 1);
  EXPECT_EQ(light.leaf, root.front->back);
  EXPECT_EQ(light.litFaces.count, 0);  // the tree's nodes hold no faces
}

// ---- Through a model ---------------------------------------------------------------------------

TEST(LightModel, TheModelsLightFollowsItsFaces) {
  Model3D model(1, nullptr);
  Light* light = model.GetLight(0);  // "Default": 20 above the origin, cut-off 26
  ASSERT_NE(light, nullptr);
  ASSERT_EQ(light->model, &model);
  EXPECT_EQ(light->litFaces.count, 0);
  for (const Vec& v : {Vec(-1, -1, 0), Vec(1, -1, 0), Vec(1, 1, 0), Vec(-1, 1, 0)}) {
    model.InsertVertex(v, -1);
  }
  auto square = [&model](bool up) {
    Fac* face = new Fac(&model.vertices, 0, 0);
    for (int32_t i : {0, 1, 2, 3}) face->vertexIndices.Append(up ? i : 3 - i);
    face->ComputePlane();
    return face;
  };
  ASSERT_EQ(model.InsertFace(square(true), -1), 0);
  EXPECT_EQ(Lit(*light), (std::vector<int32_t>{0}));
  ASSERT_EQ(model.InsertFace(square(false), 0), 0);  // facing away, in front of the first
  EXPECT_EQ(Lit(*light), (std::vector<int32_t>{1}));
  EXPECT_FLOAT_EQ(light->IntensityAt(Vec(0, 0, 0), Vec(0, 0, 1)), 1.0f - 4.0f * 0.1f);
  delete model.DetachFaceAt(1);
  EXPECT_EQ(light->litFaces.count, 0);
}
