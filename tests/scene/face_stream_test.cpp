// Tests of the model face stream: per-face records in both coordinate forms, runs by material,
// rebuild rules, planar coordinates, compression of a library, discarding, and oversized faces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/status_msg.h"
#include "scene/fac.h"
#include "scene/light_map.h"
#include "scene/material.h"
#include "scene/model3d.h"

namespace {

// Builds small models by hand and compares the integer face streams they produce with lists
// assembled in the tests. The fixtures insert vertices first, then faces that refer to them by
// index, and a test then calls BuildStream or CompressModels and reads back the stream and its
// offset array. Light-mapped models are expected to give one record per face, vertex-shaded ones
// one run per material. Expected texture coordinates come from the face's own packing function, so
// the stream tests check which coordinates are chosen and where they land, not the packing
// arithmetic.
std::vector<int32_t> Ints(const IntArray& a) { return std::vector<int32_t>(a.data, a.data + a.count); }

// Vertex-by-index face with its plane and an 8 x 8 texture frame.
Fac* MakeFace(Model3D& model, std::vector<int32_t> indices, int32_t material) {
  // The face receives the address of model.vertices, so its indices mean positions in that array.
  // The vertices must be in the model before this call, because the plane is computed here, and
  // the model must stay in place while the face is used.
  Fac* face = new Fac(&model.vertices, material, 0);
  for (int32_t i : indices) face->vertexIndices.Append(i);
  face->ComputePlane();
  face->ComputeTextureAxes(8.0f, 8.0f);
  return face;
}

// A light map laid over the unit square face: 5 x 3 texels.
LightMap* MakeLightMap() {
  LightMap* map = new LightMap();
  map->width = 5;
  map->height = 3;
  // Stepping from the origin, the 5 columns sit at x = -0.5, 0, 0.5, 1 and 1.5 and the 3 rows at y
  // = -0.25, 0.5 and 1.25, so the map reaches past the unit square on every side.
  map->origin = Vec(-0.5f, -0.25f, 0.0f);
  map->uStep = Vec(0.5f, 0.0f, 0.0f);
  map->vStep = Vec(0.0f, 0.75f, 0.0f);
  return map;
}

std::vector<int32_t> Pack(const Fac& face, int32_t kind, int32_t scale) {
  // PackTexCoords writes through a bare pointer, one word per vertex, so the vector needs its full
  // size before the call.
  std::vector<int32_t> out(static_cast<size_t>(face.vertexIndices.count));
  face.PackTexCoords(kind, scale, scale, out.data());
  return out;
}

// A light-mapped model: a quad (material 3, with a light map) and a triangle (material 1,
// without).
struct QuadAndTriangle {
  Model3D model{1, nullptr};
  Fac* quad = nullptr;
  Fac* triangle = nullptr;

  QuadAndTriangle() {
    // Vertices 0 to 3 are the unit square. Vertex 4 lies off its plane, so the triangle 1, 4, 2
    // shares the edge 1-2 with the quad but has a plane of its own.
    for (const Vec& v : {Vec(0, 0, 0), Vec(1, 0, 0), Vec(1, 1, 0), Vec(0, 1, 0), Vec(2, 0, 0.5f)}) {
      model.InsertVertex(v, -1);
    }
    quad = MakeFace(model, {0, 1, 2, 3}, 3);
    quad->lightMap = MakeLightMap();
    triangle = MakeFace(model, {1, 4, 2}, 1);
    model.InsertFace(quad, -1);
    model.InsertFace(triangle, -1);
  }
};

// Each record is material, vertex count, indices, then one coordinate per vertex. An offset points
// at the count, not at the material: the quad takes 2 + 4 + 4 = 10 ints, so the triangle starts at
// 10 and its offset is 11. The quad's single coordinate comes from the light map, the triangle's
// from its texture.
TEST(FaceStreamPerFace, OneCoordinatePerVertexWithFlags3) {
  QuadAndTriangle f;
  ASSERT_EQ(f.model.GetShadingKind(), Model3D::kShadingLightMapped);
  ASSERT_EQ(f.model.BuildStream(3), 1);
  std::vector<int32_t> expected = {3, 4, 0, 1, 2, 3};
  for (int32_t c : Pack(*f.quad, Fac::kPackLightMapExtent, Fac::kPackClampScale)) expected.push_back(c);
  expected.insert(expected.end(), {1, 3, 1, 4, 2});
  for (int32_t c : Pack(*f.triangle, Fac::kPackTexture, Fac::kPackOffsetScale)) expected.push_back(c);
  EXPECT_EQ(Ints(f.model.GetFaceStream()), expected);
  EXPECT_EQ(Ints(f.model.GetFaceOffsets()), (std::vector<int32_t>{1, 11}));
  EXPECT_EQ(f.model.GetStreamCoordPairs(), 1);
  EXPECT_EQ(f.model.streamExtra, 5);
  EXPECT_EQ(f.model.GetTexCoordMode(), Model3D::kDefaultTexCoordMode);
  // The light-map coordinates span the map's used texels: corners of the face map inside.
  EXPECT_NE(expected[6], 0);
}

// With two coordinates per vertex, texture and light-map words alternate. The quad then takes 2 +
// 4 + 8 = 14 ints, which moves the triangle's count to position 15.
TEST(FaceStreamPerFace, CoordinatePairsWithFlags0) {
  QuadAndTriangle f;
  ASSERT_EQ(f.model.BuildStream(0), 1);
  const std::vector<int32_t> quadTexture = Pack(*f.quad, Fac::kPackTexture, Fac::kPackOffsetScale);
  // The light-map word of a pair uses a different packing kind from the single coordinate under
  // flags 3: kPackLightMapTexture here, kPackLightMapExtent there.
  const std::vector<int32_t> quadLight =
      Pack(*f.quad, Fac::kPackLightMapTexture, Fac::kPackClampScale);
  const std::vector<int32_t> triangleTexture =
      Pack(*f.triangle, Fac::kPackTexture, Fac::kPackOffsetScale);
  std::vector<int32_t> expected = {3, 4, 0, 1, 2, 3};
  for (size_t k = 0; k < 4; ++k) expected.insert(expected.end(), {quadTexture[k], quadLight[k]});
  expected.insert(expected.end(), {1, 3, 1, 4, 2});
  // A face without a light map gets light-map coordinates of 0.
  for (size_t k = 0; k < 3; ++k) expected.insert(expected.end(), {triangleTexture[k], 0});
  EXPECT_EQ(Ints(f.model.GetFaceStream()), expected);
  EXPECT_EQ(Ints(f.model.GetFaceOffsets()), (std::vector<int32_t>{1, 15}));
  EXPECT_EQ(f.model.GetStreamCoordPairs(), 2);
}

TEST(FaceStreamPerFace, BuiltOnceUntilTheFacesChange) {
  QuadAndTriangle f;
  ASSERT_EQ(f.model.BuildStream(3), 1);
  // A mark in the stream survives a second build: the stream was up to date.
  f.model.GetFaceStream().data[0] = 77;
  ASSERT_EQ(f.model.BuildStream(3), 1);
  EXPECT_EQ(f.model.GetFaceStream().data[0], 77);
  // Another face: the next build starts over.
  f.model.InsertFace(MakeFace(f.model, {0, 2, 3}, 9), -1);
  ASSERT_EQ(f.model.BuildStream(3), 1);
  // The mark 77 is gone and the quad's material is back, which shows that the stream was written
  // again from the start and not just extended.
  EXPECT_EQ(f.model.GetFaceStream().data[0], 3);
  // The triangle's record takes 2 + 3 + 3 = 8 ints from position 10, so the new face has its
  // material at 18 and its count at 19.
  EXPECT_EQ(Ints(f.model.GetFaceOffsets()), (std::vector<int32_t>{1, 11, 19}));
  EXPECT_EQ(f.model.GetFaceStream().data[18], 9);
}

// Faces whose record after the count would not fit the 128-int scratch area are refused: at
// most 42 vertices with coordinate pairs, 64 with one coordinate per vertex.
TEST(FaceStreamPerFace, FacesLargerThanTheScratchAreaAreRefused) {
  struct Case {
    int32_t vertices;
    int32_t flags;
    int expected;
  };
  // The cases sit on both sides of each limit. With pairs a vertex takes 3 ints: 42 give 126, 43
  // give 129. With one coordinate it takes 2: 64 fill the 128 exactly, 65 need 130.
  for (const Case c : {Case{42, 0, 1}, Case{43, 0, 0}, Case{64, 3, 1}, Case{65, 3, 0},
                       Case{200, 3, 0}}) {
    SCOPED_TRACE(c.vertices);
    Model3D model(1, nullptr);
    std::vector<int32_t> indices;
    for (int32_t k = 0; k < c.vertices; ++k) {
      // Points on a unit circle in the plane z = 0 give a flat face with distinct corners at any
      // of the tested sizes.
      const float a = 6.2831853f * static_cast<float>(k) / static_cast<float>(c.vertices);
      indices.push_back(model.InsertVertex(Vec(std::cos(a), std::sin(a), 0.0f), -1));
    }
    // An ordinary triangle goes in ahead of the large face, so the refused cases also show that
    // nothing of a valid earlier face is left in the stream or the offsets.
    model.InsertFace(MakeFace(model, {0, 1, 2}, 0), -1);
    model.InsertFace(MakeFace(model, indices, 0), -1);
    EXPECT_EQ(model.BuildStream(c.flags), c.expected);
    if (c.expected == 1) {
      EXPECT_EQ(model.GetFaceOffsets().Count(), 2);
      const int32_t pairs = (c.flags & Model3D::kBuildOneCoord) != 0 ? 1 : 2;
      // Each face takes 2 ints plus, per vertex, one index and its coordinates. For 42 vertices
      // with pairs that is 2 + 9 + 2 + 126 = 139; for 64 with one coordinate, 2 + 6 + 2 + 128 =
      // 138.
      EXPECT_EQ(model.GetFaceStream().Count(), 2 + 3 * (1 + pairs) + 2 + c.vertices * (1 + pairs));
    } else {
      EXPECT_EQ(model.GetFaceStream().Count(), 0);
      EXPECT_EQ(model.GetFaceOffsets().Count(), 0);
    }
  }
}

// A vertex-shaded triangle mesh: a strip of five triangles with materials 5, 2, 5, 2, 7.
struct Strip {
  Model3D model{1, nullptr};
  std::vector<Fac*> faces;

  explicit Strip(int32_t texCoordMode) {
    model.shadingKind = Model3D::kShadingVertex;
    model.texCoordMode = texCoordMode;
    // Integer division and remainder make a zigzag: (0,0), (0,1), (1,0), (1,1) and so on. Any
    // three consecutive vertices form a real triangle, so 7 vertices carry the 5 faces.
    for (int32_t k = 0; k < 7; ++k) {
      model.InsertVertex(Vec(static_cast<float>(k / 2), static_cast<float>(k % 2), 0.1f * k), -1);
    }
    // Equal materials are never neighbours, so grouping has to gather faces from apart. First use
    // gives the order 5, 2, 7, which a sort by number would not.
    const int32_t materials[] = {5, 2, 5, 2, 7};
    for (int32_t t = 0; t < 5; ++t) {
      faces.push_back(MakeFace(model, {t, t + 1, t + 2}, materials[t]));
      model.InsertFace(faces.back(), -1);
    }
  }
};

// A run is material, triangle count, then three indices per triangle, with the coordinates kept
// per vertex outside the stream.
TEST(FaceStreamRuns, TrianglesGroupedByMaterialInOrderOfFirstUse) {
  Strip s(Model3D::kTexCoordPlanar);
  ASSERT_EQ(s.model.BuildStream(5), 1);
  EXPECT_EQ(Ints(s.model.GetFaceStream()),
            (std::vector<int32_t>{5, 2, 0, 1, 2, 2, 3, 4,   // faces 0 and 2
                                  2, 2, 1, 2, 3, 3, 4, 5,   // faces 1 and 3
                                  7, 1, 4, 5, 6}));         // face 4
  // There is one offset per triangle, pointing at its first index, in stream order and not in face
  // order: entry 1 is 5, which belongs to face 2. The two header ints of each run explain the
  // steps from 5 to 10 and from 13 to 18.
  EXPECT_EQ(Ints(s.model.GetFaceOffsets()), (std::vector<int32_t>{2, 5, 10, 13, 18}));
  EXPECT_EQ(s.model.GetTexCoordMode() & Model3D::kTexCoordRunCorners, 0);
  // Planar coordinates were made on the way.
  EXPECT_EQ(s.model.GetVertexTexCoords().Count(), 7);
  EXPECT_EQ(s.model.GetStreamCoordPairs(), 1);
}

TEST(FaceStreamRuns, CornerCoordinatesFollowEachTriangle) {
  Strip s(Model3D::kTexCoordCorners);
  s.model.GetVertexTexCoords().Append(123);  // dropped: the corners carry the coordinates
  ASSERT_EQ(s.model.BuildStream(Model3D::kBuildRuns), 1);
  EXPECT_EQ(s.model.GetVertexTexCoords().Count(), 0);
  std::vector<int32_t> expected;
  // The first number of each list is the material, the others are face numbers. The triangle count
  // is therefore the size less one: {5, 0, 2} stands for two triangles of material 5.
  const std::vector<std::vector<int32_t>> runs = {{5, 0, 2}, {2, 1, 3}, {7, 4}};
  for (const std::vector<int32_t>& run : runs) {
    expected.push_back(run[0]);
    expected.push_back(static_cast<int32_t>(run.size()) - 1);
    for (size_t k = 1; k < run.size(); ++k) {
      const Fac& face = *s.faces[static_cast<size_t>(run[k])];
      for (int32_t i = 0; i < 3; ++i) expected.push_back(face.vertexIndices.data[i]);
      for (int32_t c : Pack(face, Fac::kPackTexture, Fac::kPackOffsetScale)) expected.push_back(c);
    }
  }
  EXPECT_EQ(Ints(s.model.GetFaceStream()), expected);
  // Three indices and three coordinates make 6 ints per triangle, so the first run holds triangles
  // at 2 and 8 and ends at 14. The next header moves the third triangle to 16.
  EXPECT_EQ(Ints(s.model.GetFaceOffsets()), (std::vector<int32_t>{2, 8, 16, 22, 30}));
  EXPECT_NE(s.model.GetTexCoordMode() & Model3D::kTexCoordRunCorners, 0);
}

TEST(FaceStreamRuns, ATriangleNeedsThreeCorners) {
  Strip s(Model3D::kTexCoordPlanar);
  // Five valid triangles come before this two-cornered face, yet the whole build has to fail and
  // leave both arrays empty.
  s.model.InsertFace(MakeFace(s.model, {0, 1}, 5), -1);
  EXPECT_EQ(s.model.BuildStream(Model3D::kBuildRuns), 0);
  EXPECT_EQ(s.model.GetFaceStream().Count(), 0);
  EXPECT_EQ(s.model.GetFaceOffsets().Count(), 0);
}

TEST(FaceStreamRuns, TheRunCornerBitStaysOnceSet) {
  Strip s(Model3D::kTexCoordPlanar | Model3D::kTexCoordRunCorners);
  // Coordinates already made: the mode is kept as it is.
  ASSERT_EQ(s.model.ComputePlanarTexCoords(), 1);
  // Making the coordinates sets the mode to plain kTexCoordPlanar, so the bit is put back
  // afterwards. The build then finds coordinates present and has no reason to set the mode again.
  s.model.texCoordMode = Model3D::kTexCoordPlanar | Model3D::kTexCoordRunCorners;
  ASSERT_EQ(s.model.BuildStream(Model3D::kBuildRuns), 1);
  EXPECT_NE(s.model.GetTexCoordMode() & Model3D::kTexCoordRunCorners, 0);
}

// ---- Planar coordinates ------------------------------------------------------------------

TEST(PlanarTexCoords, TopViewOverTheVertexBox) {
  Model3D model(1, nullptr);
  model.shadingKind = Model3D::kShadingVertex;
  // The x range is -2 to 3 and the z range -4 to 1. The first point has the smallest x and largest
  // z, the second the opposite, so they hit the ends of both ranges. The y values vary widely but
  // must not affect the result.
  const std::vector<Vec> points = {Vec(-2, 5, 1),  Vec(3, -1, -4), Vec(0.5f, 0, 0),
                                   Vec(1, 2, -1.5f), Vec(-0.25f, 9, 0.75f)};
  for (const Vec& p : points) model.vertices.Append(p);
  ASSERT_EQ(model.ComputePlanarTexCoords(), 1);
  EXPECT_EQ(model.GetTexCoordMode(), Model3D::kTexCoordPlanar);
  EXPECT_EQ(model.GetStreamCoordPairs(), 1);
  const IntArray& coords = model.GetVertexTexCoords();
  ASSERT_EQ(coords.Count(), 5);
  // Single-precision reference: u along x from the minimum, v from the maximum z downwards.
  const float su = 65535.98828125f / (3.0f - -2.0f);
  // The factor is just under 65536, so the far end truncates to 65535 and still fits 16 bits. For
  // the third point, u = 2.5 * 13107.198 gives 32767 and v = 1 * 13107.198 gives 13107.
  const float sv = 65535.98828125f / (1.0f - -4.0f);
  for (size_t i = 0; i < points.size(); ++i) {
    // The word is made unsigned before shifting: a u of 32768 or more sets the top bit, and a
    // signed shift would bring copies of it down.
    const uint32_t word = static_cast<uint32_t>(coords.data[i]);
    EXPECT_EQ(word >> 16, static_cast<uint32_t>((points[i].x - -2.0f) * su)) << i;
    EXPECT_EQ(word & 0xFFFFu, static_cast<uint32_t>((1.0f - points[i].z) * sv)) << i;
  }
  EXPECT_EQ(static_cast<uint32_t>(coords.data[0]) >> 16, 0u);       // minimum x
  EXPECT_EQ(static_cast<uint32_t>(coords.data[1]) >> 16, 65535u);   // maximum x
  EXPECT_EQ(static_cast<uint32_t>(coords.data[0]) & 0xFFFFu, 0u);   // maximum z
  EXPECT_EQ(static_cast<uint32_t>(coords.data[1]) & 0xFFFFu, 65535u);

  // Coordinates already there are kept.
  coords.data[2] = 42;
  // A mode other than the planar one makes an unwanted recomputation visible in the mode as well
  // as in the changed coordinate.
  model.texCoordMode = 2;
  EXPECT_EQ(model.ComputePlanarTexCoords(), 1);
  EXPECT_EQ(coords.data[2], 42);
  EXPECT_EQ(model.GetTexCoordMode(), 2);
}

TEST(PlanarTexCoords, NoExtentGivesZero) {
  Model3D model(1, nullptr);
  // All points share x = 1 and z = 2, so both extents are zero and a plain scale would divide by
  // zero. Only y differs, and that does not count as extent.
  for (const Vec& p : {Vec(1, 0, 2), Vec(1, 5, 2), Vec(1, 3, 2)}) model.vertices.Append(p);
  ASSERT_EQ(model.ComputePlanarTexCoords(), 1);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(model.GetVertexTexCoords().data[i], 0);

  Model3D empty(1, nullptr);
  EXPECT_EQ(empty.ComputePlanarTexCoords(), 1);
  EXPECT_EQ(empty.GetVertexTexCoords().Count(), 0);
}

TEST(FaceStreamCoordinates, KindsOtherThanVertexShadedDropPerVertexCoordinates) {
  QuadAndTriangle f;
  f.model.texCoordMode = 1;
  // A leftover per-vertex coordinate and a non-default mode are planted; building this
  // light-mapped model has to clear both.
  f.model.GetVertexTexCoords().Append(5);
  ASSERT_EQ(f.model.BuildStream(3), 1);
  EXPECT_EQ(f.model.GetTexCoordMode(), Model3D::kDefaultTexCoordMode);
  EXPECT_EQ(f.model.GetVertexTexCoords().Count(), 0);
}

// ---- Compressing a library and discarding --------------------------------------------------

struct Library {
  Model3D world{1, nullptr};
  Model3D* lit = nullptr;     // light-mapped sub-model
  Model3D* shaded = nullptr;  // vertex-shaded sub-model

  explicit Library(int32_t materialCount = 0) {
    // Materials are needed only where a test removes one. The sub-models' faces use indices 4 and
    // 1, so that test asks for five.
    for (int32_t k = 0; k < materialCount; ++k) world.InsertMaterial(new Material(), -1);
    for (const Vec& v : {Vec(0, 0, 0), Vec(1, 0, 0), Vec(1, 1, 0), Vec(0, 1, 0)}) {
      world.InsertVertex(v, -1);
    }
    world.InsertFace(MakeFace(world, {0, 1, 2, 3}, 0), -1);
    // The light-mapped sub-model is inserted first and the shaded one second. The cancellation
    // test relies on this order.
    for (int32_t kind : {Model3D::kShadingLightMapped, Model3D::kShadingVertex}) {
      Model3D* sub = new Model3D(1, &world);
      sub->shadingKind = kind;
      sub->texCoordMode = kind == Model3D::kShadingVertex ? Model3D::kTexCoordPlanar : 10;
      for (const Vec& v : {Vec(0, 0, 0), Vec(1, 0, 0), Vec(1, 1, 0), Vec(0, 1, 1)}) {
        sub->InsertVertex(v, -1);
      }
      sub->InsertFace(MakeFace(*sub, {0, 1, 2}, 4), -1);
      sub->InsertFace(MakeFace(*sub, {0, 2, 3}, 1), -1);
      world.InsertSubModel(sub, -1);
      (kind == Model3D::kShadingVertex ? shaded : lit) = sub;
    }
  }
};

TEST(CompressModels, EveryModelOfTheLibraryGetsItsLayout) {
  Library l;
  StatusMsg progress;
  ASSERT_EQ(l.world.CompressModels(3, &progress), 1);
  EXPECT_TRUE(l.world.HasStreams());
  EXPECT_EQ(l.world.GetFaceStream().Count(), 2 + 4 * 2);
  // The light-mapped sub-model keeps per-face records; the shaded one gets one run per material.
  EXPECT_TRUE(l.lit->HasStreams());
  EXPECT_EQ(Ints(l.lit->GetFaceOffsets()), (std::vector<int32_t>{1, 9}));
  EXPECT_TRUE(l.shaded->HasStreams());
  EXPECT_EQ(Ints(l.shaded->GetFaceStream()), (std::vector<int32_t>{4, 1, 0, 1, 2, 1, 1, 0, 2, 3}));
  EXPECT_EQ(Ints(l.shaded->GetFaceOffsets()), (std::vector<int32_t>{2, 7}));
  EXPECT_EQ(progress.text.Text(), std::string("Compressing models..."));
  EXPECT_EQ(progress.rangeStart, 1);
  EXPECT_EQ(progress.rangeEnd, 3);
  // One step is counted for each of the three models: the world and its two sub-models.
  EXPECT_EQ(progress.progress, 3);
  EXPECT_EQ(progress.value, 1);
}

TEST(CompressModels, ACancelledReportStopsAfterTheCurrentModel) {
  // The report is cancelled as soon as the top model's step is counted: the first sub-model is
  // the current model then, and the second is not built.
  Library l;
  struct CancelOnProgress : StatusMsg {
    void AddProgress(int32_t n) override {
      // The base class counts the step first, then the flag is raised, so the count stays correct
      // when the cancellation takes effect.
      StatusMsg::AddProgress(n);
      flag = 1;
    }
  } cancelling;
  EXPECT_EQ(l.world.CompressModels(3, &cancelling), 0);
  EXPECT_NE(l.world.GetFaceStream().Count(), 0);
  EXPECT_NE(l.lit->GetFaceStream().Count(), 0);
  EXPECT_EQ(l.shaded->GetFaceStream().Count(), 0);
  EXPECT_TRUE(l.world.HasStreams());
  // The first sub-model was built, but its step was not counted: the cancellation is seen between
  // the two.
  EXPECT_EQ(cancelling.progress, 1);
}

TEST(CompressModels, ASubModelBuildsOnlyItself) {
  Library l;
  // Called on a sub-model, compression goes neither up to the world nor across to its sibling. The
  // progress report may be null.
  EXPECT_EQ(l.lit->CompressModels(3, nullptr), 1);
  EXPECT_TRUE(l.lit->HasStreams());
  EXPECT_FALSE(l.world.HasStreams());
  EXPECT_EQ(l.shaded->GetFaceStream().Count(), 0);
}

TEST(DiscardStreams, ScopesSelectTheSubModels) {
  struct Case {
    int32_t scope;
    bool litKept;
    bool shadedKept;
  };
  // Scope 0 clears only the model itself, 1 also clears both sub-models, 2 only the light-mapped
  // one and 3 only the shaded one. The world's own stream goes in each case.
  for (const Case c : {Case{0, true, true}, Case{1, false, false}, Case{2, false, true},
                       Case{3, true, false}}) {
    SCOPED_TRACE(c.scope);
    Library l;
    ASSERT_EQ(l.world.CompressModels(3, nullptr), 1);
    l.world.DiscardStreams(c.scope);
    EXPECT_FALSE(l.world.HasStreams());
    EXPECT_EQ(l.world.GetFaceStream().Count(), 0);
    EXPECT_EQ(l.world.GetFaceOffsets().Count(), 0);
    EXPECT_EQ(l.world.streamExtra, 0);
    EXPECT_EQ(l.lit->HasStreams(), c.litKept);
    EXPECT_EQ(l.lit->GetFaceStream().Count() != 0, c.litKept);
    EXPECT_EQ(l.shaded->HasStreams(), c.shadedKept);
    EXPECT_EQ(l.shaded->GetFaceOffsets().Count() != 0, c.shadedKept);
  }
}

TEST(FaceStream, RemovingAMaterialShiftsTheBuiltRecords) {
  Library l(5);
  ASSERT_EQ(l.world.CompressModels(3, nullptr), 1);
  // The detached material is handed back to the caller, who deletes it. No build follows, so the
  // new numbers below are read from the streams already made.
  delete l.world.DetachMaterialAt(1);
  // The shaded sub-model's runs: material 4 becomes 3, material 1 becomes -1.
  EXPECT_EQ(l.shaded->GetFaceStream().data[0], 3);
  // Word 5 is the second run's material, after a header of 2 and one triangle of 3 indices. In the
  // light-mapped stream the second record starts at 8, because each triangle there also has 3
  // coordinates.
  EXPECT_EQ(l.shaded->GetFaceStream().data[5], -1);
  EXPECT_EQ(l.lit->GetFaceStream().data[0], 3);
  EXPECT_EQ(l.lit->GetFaceStream().data[8], -1);
}

}  // namespace
