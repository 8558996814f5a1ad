// Tests of the geometry processors: registry and static instances, packed texture coordinates,
// constant and stored colours, the directional light against a double-precision reference,
// the sphere map and its degenerate directions, and missing inputs.
#include "render/geometry_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "render/render3d.h"
#include "scene/object3d.h"
#include "scene/object_node.h"

namespace {

// No test below stores or computes this colour, so a point that still holds it was not written by
// Process.
constexpr uint32_t kSentinelColour = 0x12345678u;
// Packed coordinates are unsigned halves, 0 to 65535, and the sphere map stays within 0 to 32767,
// so a negative coordinate can only be one that was left alone.
constexpr float kSentinelCoord = -7.0f;

// Returns n points whose colour, u and v are preset, so a test can tell an attribute that was
// written from one that was skipped.
std::vector<Point> Sentinels(int n) {
  std::vector<Point> points(n);
  for (Point& p : points) {
    p.colour = kSentinelColour;
    p.u = kSentinelCoord;
    p.v = kSentinelCoord;
  }
  return points;
}

// The directional light of one channel in double precision: d x scale limited to [32, 255],
// rounded half up.
uint32_t ReferenceChannel(double d, double scale) {
  // For d = 0.5 and scale = 255 the product is 127.5, and floor(128.0) gives 128; for d = -1 the
  // product -255 is raised to 32. Limiting comes before rounding, and 255 + 0.5 still floors to
  // 255, so the result cannot leave 32 to 255.
  double v = d * scale;
  if (v > 255.0) v = 255.0;
  if (v < 32.0) v = 32.0;
  return static_cast<uint32_t>(std::floor(v + 0.5));
}

}  // namespace

// ---- Registry and instances -----------------------------------------------------------------

TEST(GeometryProcessorBuild, EveryVariantIsRegisteredUnderTheBase) {
  // Pairs a static instance with the name its type record must carry.
  struct Entry {
    GeometryProcessor* instance;
    const char* name;
  };
  const Entry entries[] = {
      {&gpVertexTextureAmbientGouraud, "GP_VertexTexture_AmbientGouraud"},
      {&gpVertexTextureStaticGouraud, "GP_VertexTexture_StaticGouraud"},
      {&gpVertexTextureUniDynamicGouraud, "GP_VertexTexture_UniDynamicGouraud"},
      {&gpFacetTextureAmbientGouraud, "GP_FacetTexture_AmbientGouraud"},
      {&gpFacetTextureStaticGouraud, "GP_FacetTexture_StaticGouraud"},
      {&gpFacetTextureDynamicGouraud, "GP_FacetTexture_DynamicGouraud"},
      {&gpEnvironmentMap, "GP_EnvironmentMap"},
  };
  GeometryProcessor base;
  EXPECT_STREQ(base.GetType()->name, "GeometryProcessor");
  EXPECT_EQ(base.GetType()->parent, Type::ClassRecord());
  for (const Entry& e : entries) {
    TypeRecord* record = e.instance->GetType();
    EXPECT_STREQ(record->name, e.name);
    EXPECT_EQ(record->parent, GeometryProcessor::ClassRecord()) << e.name;
    // With no flag set, kOwnedByHolder is clear too, so an object that is handed one of these
    // static instances must not delete it.
    EXPECT_EQ(e.instance->flags, 0) << e.name;
    // Create hands back a new object that the caller must delete; the ASSERT stops the test before
    // a null result is used.
    Type* made = record->Create();
    ASSERT_NE(made, nullptr) << e.name;
    EXPECT_EQ(made->GetType(), record);
    delete made;
  }
  // A scale of 255 is what light colour 1.0 gives, so the shared instances start with white light.
  // The tests that set another light colour use local processors, because a change to the shared
  // ones would carry over into this check.
  EXPECT_EQ(gpVertexTextureUniDynamicGouraud.redScale, 255.0f);
  EXPECT_EQ(gpVertexTextureUniDynamicGouraud.blueScale, 255.0f);
  EXPECT_EQ(gpFacetTextureDynamicGouraud.greenScale, 255.0f);
}

TEST(GeometryProcessorBuild, BaseDoesNothing) {
  GeometryProcessor base;
  // Points, packed coordinates, colours, normals and a renderer are all supplied, so the answer 0
  // comes from the base class itself and not from a missing input.
  std::vector<Point> points = Sentinels(2);
  const Vec positions[2], normals[2];
  const int32_t packed[2] = {0x00010002, 0x00030004};
  const int32_t colours[2] = {1, 2};
  Render3D r;
  EXPECT_EQ(base.Process(&r, positions, points.data(), 2, 0, packed, colours, normals, nullptr),
            0);
  EXPECT_EQ(points[0].colour, kSentinelColour);
  EXPECT_EQ(points[1].u, kSentinelCoord);

  // PrepareLighting answers 0 here, yet it still fills both outputs: eye and light receive the
  // values passed in, unchanged.
  Vec eye, light;
  EXPECT_EQ(gpEnvironmentMap.PrepareLighting(Vec(1, 2, 3), Vec(0, 0, -1), eye, light), 0);
  EXPECT_EQ(eye.y, 2.0f);
  EXPECT_EQ(light.z, -1.0f);
}

// ---- Texture coordinates and constant or stored colours -------------------------------------

TEST(GeometryProcessorFill, PackedCoordinatesAreUnsignedHalves) {
  // The high half is u and the low half is v: 0x80004000 splits into 0x8000 = 32768 and 0x4000 =
  // 16384. Values with the top bit of a half set are used on purpose, since a signed reading would
  // turn 32768 into -32768 and 65535 into -1.
  const int32_t packed[] = {static_cast<int32_t>(0x80004000u), static_cast<int32_t>(0xFFFFFFFFu),
                            0x00000000, 0x0001FFFF};
  // A float holds every 16-bit integer exactly, so the comparisons below need no tolerance.
  const float u[] = {32768, 65535, 0, 1};
  const float v[] = {16384, 65535, 0, 65535};
  const int32_t colours[] = {0x00102030, 0x00405060, 0x00708090, 0x00A0B0C0};
  const Vec normals[4];
  Render3D r;

  // The per-vertex variants share the coordinate unpacking and differ in where the colour comes
  // from. Colours, normals and a renderer are all passed so that each variant has its own inputs
  // and can answer 1.
  GeometryProcessor* perVertex[] = {&gpVertexTextureAmbientGouraud,
                                    &gpVertexTextureStaticGouraud,
                                    &gpVertexTextureUniDynamicGouraud};
  for (GeometryProcessor* gp : perVertex) {
    std::vector<Point> points = Sentinels(4);
    // Positions are null and the answer is still 1: these variants do not need them.
    EXPECT_EQ(gp->Process(&r, nullptr, points.data(), 4, 0, packed, colours, normals, nullptr), 1)
        << gp->GetType()->name;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(points[i].u, u[i]) << gp->GetType()->name << " " << i;
      EXPECT_EQ(points[i].v, v[i]) << gp->GetType()->name << " " << i;
    }
  }
  // The facet variants leave the coordinates to the face stream.
  GeometryProcessor* perFacet[] = {&gpFacetTextureAmbientGouraud, &gpFacetTextureStaticGouraud,
                                   &gpFacetTextureDynamicGouraud};
  for (GeometryProcessor* gp : perFacet) {
    std::vector<Point> points = Sentinels(4);
    EXPECT_EQ(gp->Process(&r, nullptr, points.data(), 4, 0, packed, colours, normals, nullptr), 1)
        << gp->GetType()->name;
    for (const Point& p : points) {
      EXPECT_EQ(p.u, kSentinelCoord);
      EXPECT_EQ(p.v, kSentinelCoord);
      // The changed colour shows that the variant did process the point, so the untouched u and v
      // are not the result of an early return.
      EXPECT_NE(p.colour, kSentinelColour);
    }
  }
}

TEST(GeometryProcessorFill, AmbientAndStaticColours) {
  const int32_t packed[3] = {};
  const int32_t colours[3] = {0x00102030, 0x00FFFFFF, 0x00000001};
  GP_VertexTexture_AmbientGouraud vertexAmbient;
  GP_FacetTexture_AmbientGouraud facetAmbient;
  // The colour is set on local processors, so the shared static instances keep their defaults for
  // the other tests. The two values differ in the top byte, 0xFF and 0x00, which shows that the
  // byte is copied along with the rest.
  vertexAmbient.colour = 0xFF808080u;
  facetAmbient.colour = 0x00C0C0C0u;
  GP_VertexTexture_StaticGouraud vertexStatic;
  GP_FacetTexture_StaticGouraud facetStatic;

  std::vector<Point> points = Sentinels(3);
  vertexAmbient.Process(nullptr, nullptr, points.data(), 3, 0, packed, colours, nullptr, nullptr);
  for (const Point& p : points) EXPECT_EQ(p.colour, 0xFF808080u);
  // The points are not reset in between: they still hold 0xFF808080, so the next check fails if
  // this call writes nothing. The facet variant needs no input array at all, only the points.
  facetAmbient.Process(nullptr, nullptr, points.data(), 3, 0, nullptr, nullptr, nullptr, nullptr);
  for (const Point& p : points) EXPECT_EQ(p.colour, 0x00C0C0C0u);

  // The casts give both list elements one type; without them the braced list holds two unrelated
  // pointer types and the loop does not compile.
  for (GeometryProcessor* gp : {static_cast<GeometryProcessor*>(&vertexStatic),
                                static_cast<GeometryProcessor*>(&facetStatic)}) {
    points = Sentinels(3);
    EXPECT_EQ(gp->Process(nullptr, nullptr, points.data(), 3, 0, packed, colours, nullptr,
                          nullptr),
              1);
    // Stored colours are copied bit for bit, with no limit applied: 0x00000001 stays as it is,
    // although the directional light would raise each channel to at least 32.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(points[i].colour, static_cast<uint32_t>(colours[i]));
  }
}

// ---- Directional light ----------------------------------------------------------------------

TEST(GeometryProcessorLight, EdgeValues) {
  // With the light along +z the dot product is just the z of the normal, which makes the table
  // below easy to work out by hand.
  Render3D r;
  *r.GetLightDirection() = Vec(0, 0, 1);
  struct Case {
    Vec normal;
    float red, green, blue;  // light colour
    uint32_t colour;
  };
  // Each channel is normal.z x light colour x 255, limited to 32..255 and rounded half up. For the
  // light (1, 0.5, 0.25) that is 255, 127.5 and 63.75, giving FF, 80 and 40. The limit is applied
  // per channel after the light colour, so even a black light leaves 0x20 in each.
  const Case cases[] = {
      {Vec(0, 0, -1), 1, 1, 1, 0x202020},       // facing away: the floor
      {Vec(1, 0, 0), 1, 1, 1, 0x202020},        // edge-on
      {Vec(0, 0, 1), 1, 1, 1, 0xFFFFFF},
      {Vec(0, 0, 1), 0.5f, 0.5f, 0.5f, 0x808080},  // 127.5 rounds to 128
      {Vec(0, 0, 1), 1, 0.5f, 0.25f, 0xFF8040},    // 63.75 rounds to 64
      {Vec(0, 0, 2), 1, 1, 1, 0xFFFFFF},        // above 255 is limited
      {Vec(0, 0, 0.1f), 1, 1, 1, 0x202020},     // 25.5 is below the floor
      {Vec(0, 0, 0.2f), 1, 1, 1, 0x333333},     // 51
      {Vec(0, 0, 1), 0, 0, 0, 0x202020},
  };
  for (const Case& c : cases) {
    // New processors for each case, so no light colour is carried over from the case before.
    GP_VertexTexture_UniDynamicGouraud vertexLight;
    GP_FacetTexture_DynamicGouraud facetLight;
    vertexLight.SetLightColour(c.red, c.green, c.blue);
    facetLight.SetLightColour(c.red, c.green, c.blue);
    const int32_t packed[1] = {0};
    std::vector<Point> a = Sentinels(1), b = Sentinels(1);
    // A count of 1 lets the address of a single normal serve as the array. The vertex variant gets
    // packed coordinates because without them it would answer 0; the facet variant below does
    // without.
    EXPECT_EQ(vertexLight.Process(&r, nullptr, a.data(), 1, 0, packed, nullptr, &c.normal,
                                  nullptr),
              1);
    EXPECT_EQ(facetLight.Process(&r, nullptr, b.data(), 1, 0, nullptr, nullptr, &c.normal,
                                 nullptr),
              1);
    EXPECT_EQ(a[0].colour, c.colour) << std::hex << c.colour;
    EXPECT_EQ(b[0].colour, c.colour) << std::hex << c.colour;
  }
}

TEST(GeometryProcessorLight, RandomDirectionsAgainstDoublePrecision) {
  // The fixed seed makes a failing run repeatable.
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<float> colour(0.0f, 1.0f);
  Render3D r;
  GP_FacetTexture_DynamicGouraud gp;
  int mismatches = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    Vec light(unit(rng), unit(rng), unit(rng));
    const float len = light.Length();
    // A very short vector cannot be scaled to unit length with useful accuracy, so the trial is
    // skipped.
    if (len < 1e-3f) continue;
    light.Scale(1.0f / len);
    *r.GetLightDirection() = light;
    // The normal is deliberately not scaled to unit length. Its length can reach about 1.73, so
    // the dot product also goes above 1 and below 0, and both limits are exercised.
    const Vec normal(unit(rng), unit(rng), unit(rng));
    const float cr = colour(rng), cg = colour(rng), cb = colour(rng);
    gp.SetLightColour(cr, cg, cb);
    Point p;
    gp.Process(&r, nullptr, &p, 1, 0, nullptr, nullptr, &normal, nullptr);
    // Each product is widened before it is multiplied; otherwise it would be rounded to single
    // precision first and the reference would be no better than the code under test.
    const double d = double(light.x) * normal.x + double(light.y) * normal.y +
                     double(light.z) * normal.z;
    // Red, green, blue, in the same order as the shifts by 16, 8 and 0 below.
    const uint32_t want[3] = {ReferenceChannel(d, double(cr) * 255.0),
                              ReferenceChannel(d, double(cg) * 255.0),
                              ReferenceChannel(d, double(cb) * 255.0)};
    const uint32_t got[3] = {(p.colour >> 16) & 0xFF, (p.colour >> 8) & 0xFF, p.colour & 0xFF};
    // The light leaves the top byte at 0, while the sphere map writes 0xFF there.
    EXPECT_EQ(p.colour >> 24, 0u);
    for (int k = 0; k < 3; ++k) {
      // Single precision may land on the other side of a half step, never further.
      EXPECT_LE(std::abs(int(got[k]) - int(want[k])), 1);
      if (got[k] != want[k]) ++mismatches;
    }
  }
  // At most 6000 channels are compared. A processor that cut off the fraction instead of rounding
  // would stay within the tolerance of 1 above, but would differ in far more than 20 channels.
  EXPECT_LT(mismatches, 20);
}

// ---- Sphere map -----------------------------------------------------------------------------

TEST(GeometryProcessorEnvironment, ReflectedViewDirection) {
  Render3D r;
  struct Case {
    Vec eye, position, normal;
  };
  const Case cases[] = {
      {Vec(0, 0, 0), Vec(0, 1, 0), Vec(0, -1, 0)},          // straight back: R = (0, -1, 0)
      {Vec(0, 0, 0), Vec(1, 0, 0), Vec(0, 0, 1)},           // grazing: R = D
      {Vec(0, 0, 0), Vec(0, 0, -1), Vec(0, 0, 1)},          // R = (0, 0, 1)
      {Vec(1, 2, 3), Vec(4, -2, 7), Vec(0.6f, 0, 0.8f)},
      {Vec(-5, 0, 1), Vec(3, 3, -2), Vec(0, 0.8f, -0.6f)},
  };
  for (const Case& c : cases) {
    *r.GetEyePosition() = c.eye;
    Point p;
    ASSERT_EQ(gpEnvironmentMap.Process(&r, &c.position, &p, 1, 0, nullptr, nullptr, &c.normal,
                                       nullptr),
              1);
    // D runs from the eye to the vertex. In the first case D = (0, 1, 0) and D.N = -1, so k = -2
    // and R = (0, 1 - 2, 0) = (0, -1, 0).
    const double dx = c.position.x - c.eye.x, dy = c.position.y - c.eye.y,
                 dz = c.position.z - c.eye.z;
    const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double k = 2.0 * (dx * c.normal.x + dy * c.normal.y + dz * c.normal.z) / len;
    const double rx = dx - k * c.normal.x, ry = dy - k * c.normal.y, rz = dz - k * c.normal.z;
    // Dividing by the length of (rx, ry, rz + 1) keeps the offset from the centre within 16383.5,
    // so both coordinates lie in 0 to 32767. For R = (0, -1, 0) m is about 11584.9, which gives u
    // = 16383.5 and v of about 27968.4, because v runs against ry.
    const double m = 16383.5 / std::sqrt(rx * rx + ry * ry + (rz + 1) * (rz + 1));
    // Neighbouring floats just below 32768 are about 0.002 apart, so 0.05 leaves room for a few
    // rounding steps.
    EXPECT_NEAR(p.u, 16383.5 + rx * m, 0.05);
    EXPECT_NEAR(p.v, 16383.5 - ry * m, 0.05);
    EXPECT_EQ(p.colour, 0xFFFFFFFFu);
  }
}

TEST(GeometryProcessorEnvironment, DegenerateDirectionsGoToTheCentre) {
  Render3D r;
  *r.GetEyePosition() = Vec(0, 0, 0);
  // Seen straight along -z with the normal along it: R = (0, 0, -1), no finite image.
  // A vertex on the eye has no view direction at all.
  const Vec positions[] = {Vec(0, 0, 1), Vec(0, 0, 0)};
  // For the first vertex D = (0, 0, 1) and k = 2, so R = (0, 0, -1) and the divisor of the mapping
  // is 0. For the second, D has length 0 and cannot be normalised. Each would otherwise divide by
  // zero.
  const Vec normals[] = {Vec(0, 0, 1), Vec(0, 0, 1)};
  Point p[2];
  // A degenerate direction is not a failure: the answer is still 1 and the vertex gets a defined
  // place on the map.
  ASSERT_EQ(gpEnvironmentMap.Process(&r, positions, p, 2, 0, nullptr, nullptr, normals, nullptr),
            1);
  for (const Point& q : p) {
    EXPECT_EQ(q.u, GP_EnvironmentMap::kSphereCentre);
    EXPECT_EQ(q.v, GP_EnvironmentMap::kSphereCentre);
  }
}

// ---- Missing inputs -------------------------------------------------------------------------

TEST(GeometryProcessorInputs, MissingArraysLeaveTheirAttribute) {
  Render3D r;
  // Unpacks to u = 5 and v = 6.
  const int32_t packed[1] = {0x00050006};
  const Vec normal(0, 0, 1);
  std::vector<Point> points = Sentinels(1);

  // No stored colours: the coordinates are still filled, the colour stays.
  EXPECT_EQ(gpVertexTextureStaticGouraud.Process(&r, nullptr, points.data(), 1, 0, packed,
                                                 nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(points[0].colour, kSentinelColour);
  // An answer of 0 does not mean that nothing was written: a caller may find some attributes
  // filled and others unchanged.
  EXPECT_EQ(points[0].u, 5.0f);

  // No coordinates: the colour is still filled.
  points = Sentinels(1);
  EXPECT_EQ(gpVertexTextureAmbientGouraud.Process(&r, nullptr, points.data(), 1, 0, nullptr,
                                                  nullptr, nullptr, nullptr),
            0);
  // Compared with the field and not with a literal, so the check holds whatever the default
  // ambient colour is.
  EXPECT_EQ(points[0].colour, gpVertexTextureAmbientGouraud.colour);
  EXPECT_EQ(points[0].u, kSentinelCoord);

  // The light needs a renderer and normals.
  points = Sentinels(1);
  // Both calls of the dynamic variant work on the same point without a reset; the one colour check
  // after them covers the missing renderer and the missing normals.
  EXPECT_EQ(gpFacetTextureDynamicGouraud.Process(nullptr, nullptr, points.data(), 1, 0, nullptr,
                                                 nullptr, &normal, nullptr),
            0);
  EXPECT_EQ(gpFacetTextureDynamicGouraud.Process(&r, nullptr, points.data(), 1, 0, nullptr,
                                                 nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(points[0].colour, kSentinelColour);
  EXPECT_EQ(gpFacetTextureStaticGouraud.Process(&r, nullptr, points.data(), 1, 0, nullptr,
                                                nullptr, nullptr, nullptr),
            0);

  // The sphere map needs positions and normals; the colour is white either way.
  EXPECT_EQ(gpEnvironmentMap.Process(&r, nullptr, points.data(), 1, 0, nullptr, nullptr, &normal,
                                     nullptr),
            0);
  // The static variant before it had no colours to copy, so the white here comes from the sphere
  // map, written although it answered 0.
  EXPECT_EQ(points[0].colour, 0xFFFFFFFFu);
  EXPECT_EQ(points[0].u, kSentinelCoord);

  // Nothing to fill is done at once; points missing with work to do is refused.
  EXPECT_EQ(gpEnvironmentMap.Process(&r, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                     nullptr),
            1);
  // The count decides first: zero points with a null array count as done, while three points with
  // a null array are refused before anything is written.
  EXPECT_EQ(gpFacetTextureAmbientGouraud.Process(&r, nullptr, nullptr, 3, 0, nullptr, nullptr,
                                                 nullptr, nullptr),
            0);
}

// A processor that counts its own destruction.
struct CountedProcessor : GeometryProcessor {
  // The parameter hides the member of the same name; in the initialiser the outer name is the
  // member and the inner one the parameter.
  explicit CountedProcessor(int* destroyed) : destroyed(destroyed) {}
  // The counter must outlive the processor. In the test below it is declared first and therefore
  // destroyed last.
  ~CountedProcessor() override { ++*destroyed; }
  int* destroyed;
};

TEST(GeometryProcessorOwnership, HoldersDeleteOnlyTheProcessorsTheyOwn) {
  int destroyed = 0;
  // This processor lives on the stack, so a holder that deleted it would corrupt memory as well as
  // raise the count.
  CountedProcessor shared(&destroyed);
  {
    Object3D object;
    object.geometryProcessor = &shared;  // not owned: flag 0x1 clear
    ObjectNode node;
    node.processor = &shared;
  }
  // Both holders are gone by now while shared is still alive, so any count above 0 comes from a
  // holder.
  EXPECT_EQ(destroyed, 0);
  {
    Object3D object;
    object.geometryProcessor = new CountedProcessor(&destroyed);
    // The flag is added with |= so that other flags survive, and it has to be set before the
    // holder is destroyed, since that is when ownership is decided.
    object.geometryProcessor->flags |= GeometryProcessor::kOwnedByHolder;
    ObjectNode node;
    node.processor = new CountedProcessor(&destroyed);
    node.processor->flags |= GeometryProcessor::kOwnedByHolder;
  }
  // One deletion for each owning holder. The stack object is destroyed only after this check and
  // does not disturb the count.
  EXPECT_EQ(destroyed, 2);
}
