// Tests of static lighting: vertex normals, vertex shading, the light sums, placed objects per
// vertex and per corner, height-field cells, and the lighting and binding of model nodes,
// against Lambert lighting computed here in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/image.h"
#include "core/matrix.h"
#include "core/status_msg.h"
#include "scene/fac.h"
#include "scene/light.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/model_change.h"
#include "scene/object3d.h"
#include "scene/object_node.h"

namespace {

// Double-precision triple for the reference values, kept apart from the library's single-precision
// Vec so that expected results do not share its rounding.
struct D3 {
  double x, y, z;
};
D3 ToD(const Vec& v) { return {v.x, v.y, v.z}; }
double Dot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Divides by the length without a zero check: a zero vector would give NaN components, so callers
// pass vectors that have a length.
D3 Unit(const D3& a) {
  const double l = std::sqrt(Dot(a, a));
  return {a.x / l, a.y / l, a.z / l};
}
// Operand order fixes the sign: x cross y, (1, 0, 0) and (0, 1, 0), gives (0, 0, 1), and swapping
// them would turn the normal round.
D3 CrossD(const D3& a, const D3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Row vector times the matrix's 3 x 3 part (a direction: no translation).
D3 MapVector(const Matrix& m, const D3& v) {
  D3 r;
  double* out[3] = {&r.x, &r.y, &r.z};
  for (int c = 0; c < 3; ++c) *out[c] = v.x * m.m[0][c] + v.y * m.m[1][c] + v.z * m.m[2][c];
  return r;
}

// A directional light (no cone, no shadows) and its Lambert term on a unit normal.
struct Sun {
  // The way the light travels, not the way towards it; Term negates it before the dot product. It
  // need not have unit length, since Term normalises it.
  Vec direction;
  float intensity;
  // Channels reads the low three bytes as red, green and blue and ignores the top byte.
  uint32_t colour;

  // Builds the library light from the same numbers that Term uses, so the tested result and the
  // reference describe one light.
  Light* Make(Model3D* model) const {
    Light* light = new Light(Vec(0, 0, 0), direction, intensity, Light::kNoCone, 100.0f, 0.0f,
                             Light::kOn, model);
    // The literals have the top bit set, so they are held unsigned and cast here to keep their bit
    // pattern in the light's signed colour.
    light->colour = static_cast<int32_t>(colour);
    return light;
  }
  // The cosine between the normal and the way to the light, times the intensity. A surface turned
  // away gets 0. A negative intensity gives a negative term, which Byte later clamps to 0.
  double Term(const D3& normal) const {
    const D3 toLight = Unit({-direction.x, -direction.y, -direction.z});
    const double c = Dot(toLight, normal);
    return c > 0.0 ? c * intensity : 0.0;
  }
};

// Clamps to 0..255 and truncates instead of rounding: 127.5 becomes 127, 384 becomes 255 and -3
// becomes 0.
int32_t Byte(double v) { return v <= 0.0 ? 0 : (v >= 255.0 ? 255 : static_cast<int32_t>(v)); }

// The expected 0x00RRGGBB colour under the suns.
std::vector<int32_t> Channels(const std::vector<Sun>& suns, const D3& normal) {
  // The sums stay unclamped until all suns are added. Clamping per sun would change the result
  // where a negative term follows a bright one.
  double r = 0, g = 0, b = 0;
  for (const Sun& s : suns) {
    const double t = s.Term(normal);
    r += t * ((s.colour >> 16) & 0xFF);
    g += t * ((s.colour >> 8) & 0xFF);
    b += t * (s.colour & 0xFF);
  }
  return {Byte(r), Byte(g), Byte(b)};
}

// Channels within one step of the reference (single against double precision at a boundary).
void ExpectColourNear(int32_t actual, const std::vector<int32_t>& expected, const std::string& where) {
  // Placed-object and node colours are expected with a zero top byte, unlike the vertex shading
  // values, which carry 0xFF there and are compared whole.
  EXPECT_EQ(static_cast<uint32_t>(actual) >> 24, 0u) << where;
  EXPECT_NEAR((actual >> 16) & 0xFF, expected[0], 1) << where;
  EXPECT_NEAR((actual >> 8) & 0xFF, expected[1], 1) << where;
  EXPECT_NEAR(actual & 0xFF, expected[2], 1) << where;
}

void ReplaceLights(Model3D& model, const std::vector<Sun>& suns) {
  // Clearing first makes the given suns the whole static light list, so the reference in Channels
  // covers all of it.
  model.GetLights().Clear();
  for (const Sun& s : suns) model.GetLights().Append(s.Make(&model));
}

// The face refers to the model's vertex list, so the vertices must be inserted before this is
// called: the plane is computed here from their positions. The caller still has to insert the face
// into the model.
Fac* MakeFace(Model3D& model, std::vector<int32_t> indices) {
  Fac* face = new Fac(&model.vertices, 0, 0);
  for (int32_t i : indices) face->vertexIndices.Append(i);
  face->ComputePlane();
  return face;
}

// A status message that remembers the texts it was given with a range.
struct RecordingStatus : StatusMsg {
  std::vector<std::string> texts;
  void SetTextAndRange(const char* newText, int32_t start, int32_t end) override {
    // The base class still gets the call, so rangeStart and rangeEnd are kept for the tests that
    // read them beside the recorded texts.
    StatusMsg::SetTextAndRange(newText, start, end);
    texts.push_back(newText);
  }
};

// ---- Vertex normals ----------------------------------------------------------------------

// Three faces of a corner of a box meet at vertex 0; vertex 4 is used by none.
struct Corner {
  Model3D model{1, nullptr};
  Corner() {
    // The shading kind is set before any geometry goes in. A light-mapped model holds no vertex
    // normals after its inserts, as the Square test with that kind checks.
    model.shadingKind = Model3D::kShadingVertex;
    for (const Vec& v : {Vec(0, 0, 0), Vec(1, 0, 0), Vec(0, 1, 0), Vec(0, 0, 1), Vec(5, 5, 5)}) {
      model.InsertVertex(v, -1);
    }
    // The three windings agree, so the normals all point out of the box or all into it. They lie
    // on different axes and cannot cancel in a sum.
    model.InsertFace(MakeFace(model, {0, 2, 1}), -1);  // z = 0
    model.InsertFace(MakeFace(model, {0, 1, 3}), -1);  // y = 0
    model.InsertFace(MakeFace(model, {0, 3, 2}), -1);  // x = 0
  }
  // Adds the unit normals with equal weight, whatever the face areas, and normalises the sum. For
  // vertex 1, faces 0 and 1 lie along z and y, so both components have size 0.707 and x is 0.
  D3 NormalSum(std::vector<int32_t> faceIndices) {
    D3 s{0, 0, 0};
    for (int32_t f : faceIndices) {
      const Vec& n = model.GetFace(f)->normal;
      s = {s.x + n.x, s.y + n.y, s.z + n.z};
    }
    return Unit(s);
  }
};

TEST(VertexNormals, SumOfTheNormalsOfTheFacesUsingTheVertex) {
  Corner c;
  struct Case {
    int32_t vertex;
    std::vector<int32_t> faces;
  };
  // Vertex 0 touches all three faces and the others two each. The return value must be that number
  // of faces, not just a success code.
  for (const Case& k : {Case{0, {0, 1, 2}}, Case{1, {0, 1}}, Case{2, {0, 2}}, Case{3, {1, 2}}}) {
    Vec out;
    EXPECT_EQ(c.model.VertexNormal(k.vertex, out), static_cast<int>(k.faces.size()));
    const D3 expected = c.NormalSum(k.faces);
    EXPECT_NEAR(out.x, expected.x, 1e-6) << k.vertex;
    EXPECT_NEAR(out.y, expected.y, 1e-6) << k.vertex;
    EXPECT_NEAR(out.z, expected.z, 1e-6) << k.vertex;
  }
  // Starting at 9 shows that the output is written even when no face uses the vertex. The result
  // is then +z with a count of 0, so a caller still gets a unit normal.
  Vec unused(9, 9, 9);
  EXPECT_EQ(c.model.VertexNormal(4, unused), 0);
  EXPECT_EQ(unused.x, 0.0f);
  EXPECT_EQ(unused.y, 0.0f);
  EXPECT_EQ(unused.z, 1.0f);
}

TEST(VertexNormals, ComputedForEveryVertexWithProgress) {
  Corner c;
  // Emptied so that the five normals checked below must come from this call and not from the
  // inserts in the constructor.
  c.model.GetVertexNormals().Clear();
  RecordingStatus status;
  EXPECT_EQ(c.model.ComputeVertexNormals(&status), 1);
  ASSERT_EQ(c.model.GetVertexNormals().Count(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    Vec expected;
    c.model.VertexNormal(i, expected);
    // Compared without tolerance: the pass over the whole model must give the very vector that the
    // single-vertex call gives.
    EXPECT_EQ(c.model.GetVertexNormals().data[i], expected) << i;
  }
  EXPECT_EQ(status.texts, std::vector<std::string>{"Calculating vertex normals"});
  // The range runs from 1 to the vertex count, and the progress ends on its last value.
  EXPECT_EQ(status.rangeStart, 1);
  EXPECT_EQ(status.rangeEnd, 5);
  EXPECT_EQ(status.progress, 5);
}

// ---- Vertex shading -----------------------------------------------------------------------

// A flat square facing +z, vertex-shaded.
struct Square {
  Model3D model{1, nullptr};
  explicit Square(int32_t shadingKind = Model3D::kShadingVertex) {
    model.shadingKind = shadingKind;
    for (const Vec& v : {Vec(0, 0, 0), Vec(1, 0, 0), Vec(1, 1, 0), Vec(0, 1, 0)}) {
      model.InsertVertex(v, -1);
    }
    Fac* face = MakeFace(model, {0, 1, 2, 3});
    // The test does not rely on which winding gives which side: if the normal points down, the
    // indices are reversed and the plane recomputed. This happens before the insert, so the model
    // receives the final winding.
    if (face->normal.z < 0.0f) {
      face->vertexIndices.Clear();
      for (int32_t i : {3, 2, 1, 0}) face->vertexIndices.Append(i);
      face->ComputePlane();
    }
    model.InsertFace(face, -1);
  }
};

TEST(VertexShading, GreyFromTheStaticLights) {
  // The factor turns degrees into radians. With sin 60 = 0.866 in x and -0.5 in z the direction
  // has length 1, and its cosine against +z is 0.5. The resulting 127.5 is truncated to 127, or
  // 0x7F.
  const float s60 = std::sin(60.0f * 0.017453292f);
  struct Case {
    Sun sun;
    uint32_t expected;
  };
  for (const Case& k : {
           Case{{Vec(0, 0, -1), 1.0f, 0xFFFFFFFFu}, 0xFFFFFFFFu},    // square on: 255
           Case{{Vec(0, 0, -1), 2.5f, 0xFFFFFFFFu}, 0xFFFFFFFFu},    // limited to 255
           Case{{Vec(s60, 0, -0.5f), 1.0f, 0xFFFFFFFFu}, 0xFF7F7F7Fu},  // cos 60: 127.5
           Case{{Vec(0, 0, 1), 1.0f, 0xFFFFFFFFu}, 0xFF000000u},     // from behind
           Case{{Vec(0, 0, -1), -1.0f, 0xFFFFFFFFu}, 0xFF000000u},   // negative: black
           Case{{Vec(0, 0, -1), 1.0f, 0xFF000000u}, 0xFF000000u},    // black light
       }) {
    // A fresh model per case keeps shading from an earlier light out of the comparison.
    Square sq;
    ReplaceLights(sq.model, {k.sun});
    sq.model.ComputeShading(nullptr);
    // The count is asserted first because the loop reads the raw data pointer.
    ASSERT_EQ(sq.model.GetVertexShading().Count(), 4);
    for (int32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(static_cast<uint32_t>(sq.model.GetVertexShading().data[i]), k.expected)
          << k.sun.intensity << " " << i;
    }
  }
}

TEST(VertexShading, ColourWithTheColourBit) {
  struct Case {
    Sun sun;
    uint32_t expected;
  };
  // Without clamping, the second case would be 384, 192 and 96; only red exceeds 255, which leaves
  // FF, C0 and 60. The third light has a zero top byte while the result has 0xFF, so that byte
  // does not come from the light.
  for (const Case& k : {
           Case{{Vec(0, 0, -1), 1.0f, 0xFF804020u}, 0xFF804020u},
           Case{{Vec(0, 0, -1), 3.0f, 0xFF804020u}, 0xFFFFC060u},  // 384 limited to 255
           Case{{Vec(0, 0, -1), 0.5f, 0x00FF0101u}, 0xFF7F0000u},  // 0.5 truncated away
       }) {
    Square sq;
    // Sets the bit that switches the model from one grey level to separate channels. It has to be
    // on before ComputeShading runs.
    sq.model.ModifyFlags(Model3D::kColourLighting, 0);
    ReplaceLights(sq.model, {k.sun});
    sq.model.ComputeShading(nullptr);
    for (int32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(static_cast<uint32_t>(sq.model.GetVertexShading().data[i]), k.expected) << i;
    }
  }
}

TEST(VertexShading, NormalsFirstAndTheShadingKindGainsVertexShading) {
  Square sq(Model3D::kShadingLightMapped);
  ASSERT_EQ(sq.model.GetVertexNormals().Count(), 0);  // dropped for light-mapped models
  ReplaceLights(sq.model, {{Vec(0, 0, -1), 1.0f, 0xFFFFFFFFu}});
  RecordingStatus status;
  sq.model.ComputeShading(&status);
  // The vertex bit is added to the light-mapped bit, not put in its place, so the model keeps both
  // kinds.
  EXPECT_EQ(sq.model.GetShadingKind(), Model3D::kShadingLightMapped | Model3D::kShadingVertex);
  ASSERT_EQ(sq.model.GetVertexNormals().Count(), 4);
  EXPECT_EQ(sq.model.GetVertexNormals().data[2], Vec(0, 0, 1));
  // The order of the texts shows that the normals were made first. The range and progress checked
  // next belong to the second pass, over 4 vertices.
  EXPECT_EQ(status.texts, (std::vector<std::string>{"Calculating vertex normals",
                                                    "Calculating Shading Values.."}));
  EXPECT_EQ(status.rangeEnd, 4);
  EXPECT_EQ(status.progress, 4);
  EXPECT_EQ(static_cast<uint32_t>(sq.model.GetVertexShading().data[3]), 0xFFFFFFFFu);
}

TEST(VertexShading, ASetFlagStopsAfterTheCurrentVertex) {
  Square sq;
  ReplaceLights(sq.model, {{Vec(0, 0, -1), 1.0f, 0xFFFFFFFFu}});
  IntArray& shading = sq.model.GetVertexShading();
  // The array is filled by hand with 7, a value shading would not give here, so untouched entries
  // can be told from written ones. Its count already matches the vertex count.
  ASSERT_TRUE(shading.SetCapacity(4));
  shading.count = 4;
  for (int32_t i = 0; i < 4; ++i) shading.data[i] = 7;
  StatusMsg status;
  // The flag is set before the pass starts, yet vertex 0 is still shaded: the stop takes effect
  // after a vertex is done. Entries 1 to 3 keep their 7, so the array is not cleared on the way
  // in.
  status.SetFlag(1);
  sq.model.ComputeShading(&status);
  EXPECT_EQ(static_cast<uint32_t>(shading.data[0]), 0xFFFFFFFFu);
  for (int32_t i = 1; i < 4; ++i) EXPECT_EQ(shading.data[i], 7) << i;
}

// ---- Light sums ---------------------------------------------------------------------------

TEST(LightSums, WhichChoosesTheStaticAndTheDynamicLights) {
  // One static and one dynamic light, both square on to the +z normal, so each contributes its
  // full intensity and the sums can be told apart.
  Model3D model(1, nullptr);
  ReplaceLights(model, {{Vec(0, 0, -1), 0.5f, 0xFFFFFFFFu}});
  model.GetDynamicLights().Append(Sun{Vec(0, 0, -1), 0.25f, 0xFF400000u}.Make(&model));
  struct Case {
    int32_t which;
    float intensity;
    Vec colour;
  };
  // The dynamic light's grey level is 0.3 x 64 / 255 of its intensity.
  const float dynamicGrey = 0.25f * (0.3f * 64.0f / 255.0f);
  // Bit 1 of the selector picks the static lights and bit 2 the dynamic ones; 0 picks neither and
  // 3 both. Red for 3 is 0.5 x 255 + 0.25 x 64 = 143.5, so these sums are fractions that have not
  // been truncated to bytes.
  for (const Case& k : {Case{0, 0.0f, Vec(0, 0, 0)}, Case{1, 0.5f, Vec(127.5f, 127.5f, 127.5f)},
                        Case{2, dynamicGrey, Vec(16, 0, 0)},
                        Case{3, 0.5f + dynamicGrey, Vec(143.5f, 127.5f, 127.5f)}}) {
    // The -1 start values show that the calls overwrite their output instead of adding to it, even
    // when no light is chosen.
    float intensity = -1.0f;
    model.LightIntensityAt(Vec(0, 0, 0), Vec(0, 0, 1), intensity, k.which);
    EXPECT_NEAR(intensity, k.intensity, 1e-5) << k.which;
    Vec colour(-1, -1, -1);
    model.LightColourAt(Vec(0, 0, 0), Vec(0, 0, 1), colour, k.which);
    EXPECT_NEAR(colour.x, k.colour.x, 1e-4) << k.which;
    EXPECT_NEAR(colour.y, k.colour.y, 1e-4) << k.which;
    EXPECT_NEAR(colour.z, k.colour.z, 1e-4) << k.which;
  }
}

// ---- Placed objects -----------------------------------------------------------------------

// A world whose library holds a tetrahedron sub-model, lit by two coloured suns of the world.
struct World {
  Model3D world{1, nullptr};
  // The same sub-model that the world holds in its library, at index 0 after the constructor.
  Model3D* sub = nullptr;
  std::vector<Sun> suns = {{Vec(0.2f, -0.3f, -1.0f), 0.8f, 0xFFFFC080u},
                           {Vec(-1.0f, 0.5f, 0.1f), 0.6f, 0xFF4080FFu}};

  World() {
    ReplaceLights(world, suns);
    sub = new Model3D(1, &world);
    sub->shadingKind = Model3D::kShadingVertex;
    for (const Vec& v : {Vec(0, 0, 0), Vec(2, 0, 0), Vec(0, 3, 0), Vec(0.5f, 0.5f, 2)}) {
      sub->InsertVertex(v, -1);
    }
    // Each of the four vertices is shared by three of these faces, so vertex normals and face
    // normals differ and the tests can tell which were used.
    for (const std::vector<int32_t>& f :
         {std::vector<int32_t>{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}) {
      sub->InsertFace(MakeFace(*sub, f), -1);
    }
    // Runs after the last face is in, so that each normal sums all its faces.
    sub->ComputeVertexNormals(nullptr);
    // The sub-model's own light is not the one that lights its instances.
    ReplaceLights(*sub, {{Vec(0, 0, -1), 5.0f, 0xFFFFFFFFu}});
    world.InsertSubModel(sub, -1);
  }
};

TEST(ObjectLighting, PerVertexUnderThePlacement) {
  struct Case {
    Vec angles, position, scale;
  };
  // Identity, then rotation with translation, then uneven scaling. For the last, the reference
  // maps normals by the placement's own 3 x 3 part, not its inverse transpose, and then makes them
  // unit length.
  for (const Case& k : {Case{Vec(0, 0, 0), Vec(0, 0, 0), Vec(1, 1, 1)},
                        Case{Vec(30, -45, 100), Vec(5, -2, 7), Vec(1, 1, 1)},
                        Case{Vec(10, 20, 30), Vec(1, 2, 3), Vec(2, 0.5f, 3)}}) {
    World w;
    Object3D object(&w.world, Object3D::kActive | Object3D::kLightingStale, nullptr, 0, k.position,
                    k.angles, k.scale);
    const Matrix placement = object.GetMatrix();
    EXPECT_EQ(object.ComputeLighting(placement), 1);
    // Successful lighting clears the stale flag that the constructor call above set.
    EXPECT_EQ(object.flags & Object3D::kLightingStale, 0);
    ASSERT_EQ(object.vertexColours.Count(), 4);
    ASSERT_EQ(w.sub->GetVertexNormals().Count(), 4);
    for (int32_t i = 0; i < 4; ++i) {
      const D3 normal = Unit(MapVector(placement, ToD(w.sub->GetVertexNormals().data[i])));
      ExpectColourNear(object.vertexColours.data[i], Channels(w.suns, normal),
                       "vertex " + std::to_string(i) + " angles " + std::to_string(k.angles.x));
    }
  }
}

TEST(ObjectLighting, NormalsAreRenormalisedOnlyForAScaledObject) {
  // The object's own scale is 1 while the placement scales by 2: the normals keep length 2
  // and the light doubles. A sun straight against vertex 3's normal gives 0.4 x 255 there.
  World w;
  // Copied before the sun is built, so the sun runs exactly against this normal and its cosine is
  // 1.
  const Vec n3 = w.sub->GetVertexNormals().data[3];
  w.suns = {{Vec(-n3.x, -n3.y, -n3.z), 0.4f, 0xFFFFFFFFu}};
  ReplaceLights(w.world, w.suns);
  Object3D object(&w.world, Object3D::kActive, nullptr, 0, Vec(), Vec(), Vec(1, 1, 1));
  Matrix placement;
  placement.MakeScale(Vec(2, 2, 2));
  ASSERT_EQ(object.ComputeLighting(placement), 1);
  // At length 2 the dot product doubles: 2 x 0.4 x 255 = 204. The light is white, so reading the
  // blue byte is enough.
  EXPECT_NEAR(object.vertexColours.data[3] & 0xFF, 204, 1);
  // The placement stays the same and only the object's own scale changes. That field decides the
  // renormalising, and the value falls to 0.4 x 255 = 102.
  object.scale = Vec(2, 2, 2);
  ASSERT_EQ(object.ComputeLighting(placement), 1);
  EXPECT_NEAR(object.vertexColours.data[3] & 0xFF, 102, 1);
}

TEST(ObjectLighting, MissingVertexNormalsAreComputed) {
  World w;
  // The missing normals must be stored back in the sub-model itself, which the count check after
  // the call confirms.
  w.sub->GetVertexNormals().Clear();
  Object3D object(&w.world, Object3D::kActive, nullptr, 0, Vec(), Vec(), Vec(1, 1, 1));
  ASSERT_EQ(object.ComputeLighting(object.GetMatrix()), 1);
  ASSERT_EQ(w.sub->GetVertexNormals().Count(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    Vec expected;
    w.sub->VertexNormal(i, expected);
    EXPECT_EQ(w.sub->GetVertexNormals().data[i], expected);
    ExpectColourNear(object.vertexColours.data[i], Channels(w.suns, ToD(expected)),
                     "vertex " + std::to_string(i));
  }
}

TEST(ObjectLighting, PerCornerWithVertexOrFaceNormals) {
  for (const bool vertexNormals : {true, false}) {
    World w;
    // In this mode the colour list has one entry per face corner, 4 x 3 = 12, instead of one per
    // vertex.
    w.sub->normalMode = Model3D::kNormalsPerCorner;
    if (!vertexNormals) w.sub->GetVertexNormals().Clear();
    Object3D object(&w.world, Object3D::kActive, nullptr, 0, Vec(1, 1, 1), Vec(0, 0, 90),
                    Vec(1, 1, 1));
    const Matrix placement = object.GetMatrix();
    ASSERT_EQ(object.ComputeLighting(placement), 1);
    ASSERT_EQ(object.vertexColours.Count(), 12);
    // Without vertex normals this mode falls back on the face normals and leaves the list empty,
    // whereas per-vertex lighting fills it.
    EXPECT_EQ(w.sub->GetVertexNormals().Count(), vertexNormals ? 4 : 0);
    // Runs on across the faces: corner k of face f is entry 3f + k, so face 2 starts at entry 6.
    int32_t entry = 0;
    for (int32_t f = 0; f < 4; ++f) {
      const Fac* face = w.sub->GetFace(f);
      for (int32_t k = 0; k < 3; ++k, ++entry) {
        const int32_t v = face->vertexIndices.data[k];
        const Vec& n = vertexNormals ? w.sub->GetVertexNormals().data[v] : face->normal;
        // No Unit is needed here, since this placement turns and moves but does not scale.
        const D3 normal = MapVector(placement, ToD(n));
        ExpectColourNear(object.vertexColours.data[entry], Channels(w.suns, normal),
                         "corner " + std::to_string(entry));
      }
    }
  }
}

TEST(ObjectLighting, FullBrightInactiveAndMissingSubModel) {
  World w;
  {
    // Full bright replaces the suns' result with white, but the list is still sized to the
    // vertices and the stale flag still cleared.
    Object3D object(&w.world, Object3D::kActive | Object3D::kFullBright | Object3D::kLightingStale,
                    nullptr, 0, Vec(), Vec(), Vec(1, 1, 1));
    ASSERT_EQ(object.ComputeLighting(object.GetMatrix()), 1);
    ASSERT_EQ(object.vertexColours.Count(), 4);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(object.vertexColours.data[i], Object3D::kWhite);
    EXPECT_EQ(object.flags & Object3D::kLightingStale, 0);
  }
  {
    Object3D object(&w.world, Object3D::kActive, nullptr, 0, Vec(), Vec(), Vec(1, 1, 1));
    // An inactive object reports success without doing the work: the marker colour 12345 stays,
    // and so does the stale flag, which leaves the lighting pending.
    object.flags = (object.flags & ~Object3D::kActive) | Object3D::kLightingStale;
    object.vertexColours.Clear();
    object.vertexColours.Append(12345);
    EXPECT_EQ(object.ComputeLighting(object.GetMatrix()), 1);
    EXPECT_NE(object.flags & Object3D::kLightingStale, 0);
    EXPECT_EQ(object.vertexColours.Count(), 1);
    EXPECT_EQ(object.vertexColours.data[0], 12345);
  }
  {
    Object3D object(&w.world, Object3D::kActive, nullptr, 0, Vec(), Vec(), Vec(1, 1, 1));
    // The library holds one sub-model, so index 5 finds none. This returns 0, unlike the inactive
    // object, which returns 1.
    object.subModelIndex = 5;
    EXPECT_EQ(object.ComputeLighting(object.GetMatrix()), 0);
  }
}

// ---- Height fields ------------------------------------------------------------------------

// A height-field object over a w x h image of the world's material 0: rows along X0 = (8, 0,
// 0), columns along X1 = (0, 12, 0), heights along X2 = (0, 0, 25.5), origin (10, 20, 5).
struct Terrain {
  // The 4 rows divide X0's length 8 and the 6 columns X1's length 12, so both cell steps are 2
  // units. A height byte of 255 reaches 25.5, or 0.1 per step. The tests below rest on these
  // figures.
  static constexpr int32_t kW = 6;
  static constexpr int32_t kH = 4;
  Model3D world{1, nullptr};
  Image* image = nullptr;
  Object3D* object = nullptr;
  Matrix placement;

  explicit Terrain(int32_t pixelType = IPF_8888_ARGB) {
    Material* material = new Material();
    // The image goes into the material and the material into the world before the object selects
    // it. The pointer is kept so that tests can read the cells.
    image = new Image(kW, kH, pixelType, nullptr);
    material->images.Append(image);
    world.InsertMaterial(material, -1);
    object = new Object3D(&world, Object3D::kActive | Object3D::kHeightField, nullptr, 0, Vec(),
                          Vec(), Vec(1, 1, 1));
    object->SetMaterial(0);
    const float rows[4][3] = {{8, 0, 0}, {0, 12, 0}, {0, 0, 25.5f}, {10, 20, 5}};
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 3; ++c) placement.m[r][c] = rows[r][c];
    }
  }
  // The object is not inserted into the world, so it is deleted here. The destructor body runs
  // before the members are destroyed, so the world still exists at that point.
  ~Terrain() { delete object; }
  // Rows are stepped by the image's stride, which may exceed the 24 bytes of six cells. The factor
  // 4 holds for 32-bit pixels, so the 24-bit test does not use this.
  uint8_t* Cell(int32_t i, int32_t j) {
    return image->firstRow + static_cast<size_t>(i) * image->stride + static_cast<size_t>(j) * 4;
  }
  // Heights a*j + b*i, material byte 7, lit bytes 0xAB.
  void Fill(int32_t a, int32_t b) {
    for (int32_t i = 0; i < kH; ++i) {
      for (int32_t j = 0; j < kW; ++j) {
        uint8_t* p = Cell(i, j);
        // The base of 40 keeps the byte in range for the slopes used: Fill(9, -5) runs from 25 at
        // row 3, column 0 to 85 at row 0, column 5.
        p[0] = static_cast<uint8_t>(40 + a * j + b * i);
        p[1] = 7;
        p[2] = p[3] = 0xAB;
      }
    }
  }
};

TEST(HeightFieldLighting, AFlatFieldIsLitAtEachCellsCorner) {
  Terrain t;
  t.Fill(0, 0);
  // A point light 10 above the origin: the cell (i, j) at origin + i (2, 0, 0) + j (0, 2, 0)
  // gets the cosine 10 / distance.
  t.world.GetLights().Clear();
  t.world.GetLights().Append(new Light(Vec(10, 20, 15), Vec(0, 0, -1), 1.0f, Light::kNoCone,
                                       1000.0f, 0.0f, Light::kOn | Light::kPoint, &t.world));
  ASSERT_EQ(t.object->ComputeLighting(t.placement), 1);
  for (int32_t i = 0; i < Terrain::kH; ++i) {
    for (int32_t j = 0; j < Terrain::kW; ++j) {
      // Rows run along x and columns along y. Cell (2, 3) has offsets 4 and 6, so the distance is
      // the root of 152, about 12.33, the cosine 0.811 and the byte 206.
      const double dx = 2.0 * i, dy = 2.0 * j;
      const double cosine = 10.0 / std::sqrt(dx * dx + dy * dy + 100.0);
      const uint8_t* p = t.Cell(i, j);
      EXPECT_NEAR(p[2], Byte(255.0 * cosine), 1) << i << "," << j;
      EXPECT_EQ(p[0], 40);
      EXPECT_EQ(p[1], 7);
      EXPECT_EQ(p[3], 0xAB);  // grey lighting writes byte 2 only
    }
  }
  EXPECT_EQ(t.Cell(0, 0)[2], 255);  // straight below the light
}

TEST(HeightFieldLighting, ARampIsLitWithItsPlaneNormalInColour) {
  Terrain t;
  t.world.ModifyFlags(Model3D::kColourLighting, 0);
  // The height rises by 9 per column and falls by 5 per row. Unequal slopes of opposite sign would
  // expose swapped axes or a wrong sign.
  t.Fill(9, -5);
  const std::vector<Sun> suns = {{Vec(0.3f, 0.6f, -0.7f), 1.0f, 0xFFFFC040u}};
  ReplaceLights(t.world, suns);
  ASSERT_EQ(t.object->ComputeLighting(t.placement), 1);
  // Inside the field every neighbour exists and the normal is that of the plane through the
  // row step (2, 0, -5 x 0.1) and the column step (0, 2, 9 x 0.1).
  const D3 normal = Unit(CrossD({2, 0, -0.5}, {0, 2, 0.9}));
  // The cross product before scaling is (1, -1.8, 4). Its z is positive, so the normal points up
  // towards the sun; the reverse order would leave the field dark.
  const std::vector<int32_t> expected = Channels(suns, normal);
  // Border cells lack a neighbour on at least one side, so rows 1 to 2 and columns 1 to 4 are
  // checked.
  for (int32_t i = 1; i + 1 < Terrain::kH; ++i) {
    for (int32_t j = 1; j + 1 < Terrain::kW; ++j) {
      const uint8_t* p = t.Cell(i, j);
      // Colour lighting packs 5 bits of red, 6 of green and 5 of blue into bytes 2 and 3, low byte
      // first. The expected channels are shifted down by 3, 2 and 3 to match.
      const uint32_t word = p[2] | static_cast<uint32_t>(p[3]) << 8;
      EXPECT_NEAR(static_cast<int32_t>(word >> 11), expected[0] >> 3, 1) << i << "," << j;
      EXPECT_NEAR(static_cast<int32_t>((word >> 5) & 0x3F), expected[1] >> 2, 1) << i << "," << j;
      EXPECT_NEAR(static_cast<int32_t>(word & 0x1F), expected[2] >> 3, 1) << i << "," << j;
      EXPECT_EQ(p[1], 7);
    }
  }
}

TEST(HeightFieldLighting, ExactRGB565AndGreyWords) {
  // A flat field square under a sun straight down: exact channels.
  for (const bool colour : {true, false}) {
    Terrain t;
    if (colour) t.world.ModifyFlags(Model3D::kColourLighting, 0);
    t.Fill(0, 0);
    // Square on at intensity 1 the channels pass through unscaled, so the packed word can be
    // compared exactly.
    ReplaceLights(t.world, {{Vec(0, 0, -1), 1.0f, 0xFFF8FC08u}});
    ASSERT_EQ(t.object->ComputeLighting(t.placement), 1);
    const uint8_t* p = t.Cell(2, 3);
    if (colour) {
      // 0xF8 >> 3 = 31, 0xFC >> 2 = 63, 0x08 >> 3 = 1.
      EXPECT_EQ(p[2] | p[3] << 8, 31 << 11 | 63 << 5 | 1);
    } else {
      // The weighted sum is 74.4 + 148.68 + 0.88 = 223.96, which truncates to 223. Byte 3 must
      // keep its fill value, as grey uses byte 2 alone.
      const float grey = (0.3f * 248.0f + 0.59f * 252.0f + 0.11f * 8.0f) / 255.0f;
      EXPECT_NEAR(p[2], static_cast<int32_t>(grey * 255.0f), 1);
      EXPECT_EQ(p[3], 0xAB);
    }
  }
}

TEST(HeightFieldLighting, OnlyAThirtyTwoBitImageHoldsCells) {
  Terrain t(IPF_888_RGB);
  // A copy of the whole pixel buffer, so that a write anywhere in it would show. The call still
  // returns 1: an unsuitable image counts as nothing to do, not as a failure.
  const std::vector<uint8_t> before(t.image->firstRow, t.image->firstRow + t.image->imageBytes);
  EXPECT_EQ(t.object->ComputeLighting(t.placement), 1);
  EXPECT_EQ(std::vector<uint8_t>(t.image->firstRow, t.image->firstRow + t.image->imageBytes), before);
  // Without a material the height field has nothing to light either.
  t.object->SetMaterial(3);
  EXPECT_EQ(t.object->ComputeLighting(t.placement), 1);
}

// ---- Model nodes --------------------------------------------------------------------------

TEST(ObjectNodeBinding, BindModelTakesTheBoxAndMarksTheColoursStale) {
  World w;
  // Binding copies the box that the sub-model holds at that moment, so the bounds must be computed
  // first.
  w.sub->ComputeBounds(0);
  ObjectNode node;
  node.BindModel(0, w.sub);
  EXPECT_EQ(node.GetModel(), w.sub);
  EXPECT_EQ(node.modelIndex, 0);
  // The node has two flag words: nodeFlags takes the ObjectNode bits and flags the GroupNode bits.
  // Mixing them would test an unrelated bit.
  EXPECT_EQ(node.nodeFlags & ObjectNode::kUnbound, 0u);
  EXPECT_EQ(node.modelMin, w.sub->GetBoundsMin());
  EXPECT_EQ(node.modelMax, w.sub->GetBoundsMax());
  EXPECT_EQ(node.boundsMax, w.sub->GetBoundsMax());
  EXPECT_EQ(node.flags & GroupNode::kBoundsEmpty, 0u);
  EXPECT_TRUE(node.IsLightingStale());

  // Bound again to the same sub-model with fitting colours: nothing is stale.
  node.ComputeVertexLighting(Matrix());
  EXPECT_FALSE(node.IsLightingStale());
  node.BindModel(0, w.sub);
  EXPECT_FALSE(node.IsLightingStale());

  // No sub-model: the node waits, unbound.
  node.BindModel(4, nullptr);
  EXPECT_EQ(node.GetModel(), nullptr);
  // The index is remembered although no model was found, while the unbound bit marks the node as
  // waiting.
  EXPECT_EQ(node.modelIndex, 4);
  EXPECT_NE(node.nodeFlags & ObjectNode::kUnbound, 0u);

  // Frozen bounds keep the box.
  ObjectNode frozen;
  // Has to be set before binding, because that is when the box would be taken over.
  frozen.flags |= GroupNode::kBoundsFrozen;
  frozen.BindModel(0, w.sub);
  EXPECT_EQ(frozen.GetModel(), w.sub);
  EXPECT_EQ(frozen.modelMax, Vec());
}

TEST(ObjectNodeBinding, BindResolvesAndSubModelChangesRebind) {
  World w;
  ObjectNode node;
  node.nodeFlags |= ObjectNode::kUnbound;
  node.Bind(&w.world, 1);
  EXPECT_EQ(node.GetModel(), w.sub);
  EXPECT_EQ(node.nodeFlags & ObjectNode::kUnbound, 0u);

  // A sub-model inserted before it: the index moves and the binding stays on the same model.
  Model3D* other = new Model3D(1, &w.world);
  // The insert at 0 pushes the tetrahedron to index 1. The test then reports the change to the
  // node by hand, after the list has changed.
  w.world.InsertSubModel(other, 0);
  node.OnListChanged(0, ModelChange::kSubModels, ModelChange::kAdded, &w.world);
  EXPECT_EQ(node.modelIndex, 1);
  EXPECT_EQ(node.GetModel(), w.sub);

  // The sub-model grows: a modification brings its new box.
  w.sub->InsertVertex(Vec(4, 4, 4), -1);
  w.sub->ComputeBounds(0);
  node.OnListChanged(1, ModelChange::kSubModels, ModelChange::kModified, &w.world);
  EXPECT_EQ(node.modelMax, Vec(4, 4, 4));

  // Removed: unbound.
  delete w.world.DetachSubModelAt(1);
  node.OnListChanged(1, ModelChange::kSubModels, ModelChange::kRemoved, &w.world);
  EXPECT_EQ(node.GetModel(), nullptr);
  EXPECT_EQ(node.modelIndex, 0);

  // Binding to no world is allowed and leaves the node without a model.
  node.Bind(nullptr, 1);
  EXPECT_EQ(node.GetModel(), nullptr);
}

TEST(ObjectNodeLighting, VertexColoursUnderNodeAndObjectMatrices) {
  World w;
  ObjectNode node;
  node.BindModel(0, w.sub);
  node.SetRotation(Vec(0, 30, 0));
  node.SetTranslation(Vec(1, 2, 3));
  Matrix objectMatrix(Vec(45, 0, 10), Vec(5, 5, 5), Vec(2, 2, 2));
  node.ComputeVertexLighting(objectMatrix);
  EXPECT_FALSE(node.IsLightingStale());
  ASSERT_EQ(node.GetVertexColours().Count(), 4);
  // Row vectors meet the left matrix first, so the node's rotation applies before the object's
  // matrix. Swapping the factors would give other normals. The copy leaves the node's own matrix
  // unchanged.
  Matrix m(node.matrix);
  m.Multiply(objectMatrix);
  for (int32_t i = 0; i < 4; ++i) {
    const D3 normal = Unit(MapVector(m, ToD(w.sub->GetVertexNormals().data[i])));
    ExpectColourNear(node.GetVertexColours().data[i], Channels(w.suns, normal),
                     "vertex " + std::to_string(i));
  }

  // Neither the suns nor the matrix matters any more: all four entries get the one constant.
  node.SetFullBright(1);
  node.ComputeVertexLighting(objectMatrix);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(node.GetVertexColours().data[i], ObjectNode::kFullBrightColour);
  }

  w.sub->normalMode = Model3D::kNormalsPerCorner;
  // The list is resized from 4 to 12 when the mode changes between two calls on the same binding.
  node.ComputeVertexLighting(objectMatrix);
  EXPECT_EQ(node.GetVertexColours().Count(), 12);

  ObjectNode unbound;
  // With no model there is nothing to light, so the stale bit must survive and no colours appear.
  unbound.nodeFlags |= ObjectNode::kLightingStale;
  unbound.ComputeVertexLighting(objectMatrix);
  EXPECT_TRUE(unbound.IsLightingStale());
  EXPECT_EQ(unbound.GetVertexColours().Count(), 0);
}

TEST(ObjectNodeLighting, LightingChangedMarksTheSubModelsObjectsStale) {
  World w;
  // An object inside the sub-model whose node instances the sub-model itself.
  Object3D* inner = new Object3D(w.sub, Object3D::kActive, nullptr, 0, Vec(), Vec(), Vec(1, 1, 1));
  // The node is made first, and the next check confirms that it points back at the sub-model that
  // will hold the object. That closes a loop from sub-model to object to node to sub-model.
  ASSERT_TRUE(inner->EnsureNode());
  ASSERT_EQ(inner->GetNode()->GetModel(), w.sub);
  w.sub->InsertObject(inner, -1);
  inner->flags &= ~Object3D::kLightingStale;

  ObjectNode node;
  node.BindModel(0, w.sub);
  // Cleared again after the binding, together with the inner node's bit, so that the flags checked
  // below can only come from LightingChanged.
  inner->flags &= ~Object3D::kLightingStale;
  inner->GetNode()->nodeFlags &= ~ObjectNode::kLightingStale;
  node.LightingChanged();
  EXPECT_TRUE(node.IsLightingStale());
  EXPECT_NE(inner->flags & Object3D::kLightingStale, 0);
  EXPECT_TRUE(inner->GetNode()->IsLightingStale());

  // The same walk started from the object itself ends too.
  inner->flags &= ~Object3D::kLightingStale;
  // Marking goes round the loop, so the walk has to stop when it returns to where it began. A walk
  // without such a stop would not return, so reaching the next line is part of the test.
  inner->MarkLightingStale();
  EXPECT_NE(inner->flags & Object3D::kLightingStale, 0);
}

TEST(ObjectNodeLighting, StaticallyLitNodesHearOfLightChanges) {
  World w;
  ObjectNode node;
  node.BindModel(0, w.sub);
  // Clears the stale bit first, so each check shows the effect of the one notification before it.
  node.ComputeVertexLighting(Matrix());
  node.OnListChanged(0, ModelChange::kLights, ModelChange::kModified, &w.world);
  EXPECT_FALSE(node.IsLightingStale());
  // The same notification is sent twice and this bit is the sole difference: without it the node
  // keeps its colours, with it they become stale.
  node.nodeFlags |= ObjectNode::kStaticLighting;
  node.OnListChanged(0, ModelChange::kLights, ModelChange::kModified, &w.world);
  EXPECT_TRUE(node.IsLightingStale());
}

}  // namespace
