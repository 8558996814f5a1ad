// The demo set's twenty track worlds: terrain, compiled and light-mapped geometry, gates and
// the race's marker objects, written as "library\tracks\<event> <n>.3dd".
#include "tools/lib/demo_worlds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/image.h"
#include "core/matrix.h"
#include "render/view_transform.h"
#include "scene/bsp_tree.h"
#include "scene/collision.h"
#include "scene/fac.h"
#include "scene/light.h"
#include "scene/light_map.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "tools/lib/bsp_compiler.h"
#include "tools/lib/demo_course.h"
#include "tools/lib/demo_data.h"
#include "tools/lib/demo_palette.h"
#include "tools/lib/demo_textures.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDegrees = 57.2957795f;
constexpr float kTerrainCell = 16.0f;   // feet between height samples
constexpr int32_t kTerrainTiles = 2;    // terrain cells per texture repeat
constexpr float kBuried = 3.0f;
constexpr float kGateTop = 12.0f;       // height of a gate's banner top
constexpr float kGateVolumeTop = 60.0f; // height of the volume a gate's riders pass through
constexpr float kGateVolumeBottom = -12.0f;  // and how far it reaches below the gate's origin
// Daylight: the sun, the sky straight above and four fills round the horizon.
constexpr int32_t kDemoLightCount = 6;
constexpr float kSunLight = 0.66f;
constexpr float kSkyLight = 0.30f;
constexpr float kFillLight = 0.28f;
// Object flag: lit once from the world's static lights (the renderer's static-lighting bit).
constexpr int32_t kStaticLighting = 0x20000;         // brushes reach this far below the lowest ground under them

// ---- Small vector helpers -------------------------------------------------------------------

Vec Add(const Vec& a, const Vec& b) { return Vec(a.x + b.x, a.y + b.y, a.z + b.z); }
Vec Sub(const Vec& a, const Vec& b) { return Vec(a.x - b.x, a.y - b.y, a.z - b.z); }
Vec Mul(const Vec& a, float s) { return Vec(a.x * s, a.y * s, a.z * s); }
float Dot3(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross3(const Vec& a, const Vec& b) {
  return Vec(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
Vec Unit(const Vec& a) {
  const float l = a.Length();
  return l > 0.0f ? Mul(a, 1.0f / l) : a;
}

// The world's material library, by role.
enum WorldMaterial : int32_t {
  kMatGrass = 0,   // material 0: the first texture the terrain binds
  kMatDirt,
  kMatRock,
  kMatSand,
  kMatHeights,
  kMatWood,
  kMatStone,
  kMatBark,
  kMatLeaves,
  kMatGatePost,
  kMatGateBanner,
  kMatFinishBanner,
  kMatSlalomBanner,
  kMatCpuBanner,
  kMatStartLine,
  kMatWater,
  kMatMarker,
  kWorldMaterialCount
};

struct MaterialSpec {
  const char* name;
  int32_t texture;  // DemoTextureKind, or -1 for the height image
  int32_t size;
  float worldSize;
  uint32_t colour;
};

const MaterialSpec kMaterials[kWorldMaterialCount] = {
    {"Terrain grass", kTexGrass, 128, 32.0f, 0},
    {"Terrain dirt", kTexDirt, 128, 32.0f, 0},
    {"Terrain rock", kTexRock, 128, 32.0f, 0},
    {"Terrain sand", kTexSand, 128, 32.0f, 0},
    {"Terrain heights", -1, 0, 0.0f, 0},
    {"wood", kTexWood, 64, 8.0f, 0},
    {"stone", kTexRock, 128, 16.0f, 0},
    {"bark", kTexBark, 64, 6.0f, 0},
    {"leaves", kTexLeaves, 64, 10.0f, 0},
    {"gate post", kTexPaint, 64, 4.0f, 0xF0F0F0},
    {"gate banner", kTexCloth, 64, 8.0f, 0x2050D0},
    {"finish banner", kTexCloth, 64, 8.0f, 0xD02020},
    {"slalom banner", kTexCloth, 64, 8.0f, 0xE0C020},
    {"computer banner", kTexCloth, 64, 8.0f, 0xE07010},
    {"start line", kTexPaint, 64, 4.0f, 0xF8F8F8},
    {"water", kTexWater, 64, 24.0f, 0},
    {"marker", kTexMetal, 64, 4.0f, 0},
};

int BuildMaterials(Model3D& world, uint32_t seed) {
  for (int32_t i = 0; i < kWorldMaterialCount; ++i) {
    const MaterialSpec& spec = kMaterials[i];
    Material* m = new Material();
    m->name.Assign(spec.name);
    m->colour = static_cast<int32_t>(spec.colour & 0xFFFFFF);
    if (spec.texture >= 0 &&
        !AddDemoTextureImages(*m, spec.texture, spec.size, seed + static_cast<uint32_t>(i),
                              spec.worldSize, spec.colour)) {
      delete m;
      return 0;
    }
    if (i == kMatWater) {
      m->opacity = 0.6f;
      m->SetTranslucent(1);
    }
    world.GetMaterials()->Append(m);
  }
  return 1;
}

// ---- Sub-models ------------------------------------------------------------------------------

// Builds a vertex-shaded sub-model: faces for collision queries and, for the parts that are
// drawn, a stream of triangles by material with one texture coordinate per vertex.
class MeshBuilder {
public:
  explicit MeshBuilder(Model3D* sub) : sub_(sub) {}

  // A quad a, b, c, d counter-clockwise seen from its front, as two triangles. texture: feet
  // per texture repeat.
  void Quad(const Vec& a, const Vec& b, const Vec& c, const Vec& d, int32_t material,
            float texture) {
    Triangle(a, b, c, material, texture, a);
    Triangle(a, c, d, material, texture, a);
  }

  // A triangle counter-clockwise seen from its front: a face of its own (drawn meshes keep
  // one stream triangle per face) with texture coordinates laid from the corner at.
  void Triangle(const Vec& a, const Vec& b, const Vec& c, int32_t material, float texture) {
    Triangle(a, b, c, material, texture, a);
  }
  void Triangle(const Vec& a, const Vec& b, const Vec& c, int32_t material, float texture,
                const Vec& at) {
    const Vec n = Unit(Cross3(Sub(b, a), Sub(c, a)));
    const Vec u = Unit(Sub(b, a));
    const Vec v = Cross3(n, u);
    const int32_t base = sub_->vertices.Count();
    const Vec corners[3] = {a, b, c};
    for (const Vec& p : corners) {
      sub_->vertices.Append(p);
      sub_->vertexNormals.Append(n);
      const int32_t iu = std::clamp(
          static_cast<int32_t>(std::lround(Dot3(Sub(p, at), u) / texture * 256.0f + 4096.0f)), 0, 0xFFFF);
      const int32_t iv = std::clamp(
          static_cast<int32_t>(std::lround(Dot3(Sub(p, at), v) / texture * 256.0f + 4096.0f)), 0, 0xFFFF);
      sub_->vertexTexCoords.Append((iu << 16) | iv);
    }
    Fac* face = new Fac(&sub_->vertices, material, 0);
    for (int k = 0; k < 3; ++k) face->vertexIndices.Append(base + k);
    face->normal = n;
    face->distance = Dot3(n, a);
    sub_->faces.Append(face);
    Run& run = RunFor(material);
    for (int32_t k : {0, 1, 2}) run.indices.push_back(base + k);
  }

  // An axis-aligned box, faces outwards.
  void Box(const Vec& lo, const Vec& hi, int32_t material, float texture) {
    const Vec p[8] = {Vec(lo.x, lo.y, lo.z), Vec(hi.x, lo.y, lo.z), Vec(hi.x, hi.y, lo.z),
                      Vec(lo.x, hi.y, lo.z), Vec(lo.x, lo.y, hi.z), Vec(hi.x, lo.y, hi.z),
                      Vec(hi.x, hi.y, hi.z), Vec(lo.x, hi.y, hi.z)};
    Quad(p[4], p[5], p[6], p[7], material, texture);  // top
    Quad(p[3], p[2], p[1], p[0], material, texture);  // bottom
    Quad(p[0], p[1], p[5], p[4], material, texture);  // -y
    Quad(p[2], p[3], p[7], p[6], material, texture);  // +y
    Quad(p[1], p[2], p[6], p[5], material, texture);  // +x
    Quad(p[3], p[0], p[4], p[7], material, texture);  // -x
  }

  // Writes the stream (runs of triangles by material) and the sub-model's bounds.
  void Finish() {
    IntArray& stream = sub_->GetFaceStream();
    IntArray& offsets = sub_->GetFaceOffsets();
    stream.count = 0;
    offsets.count = 0;
    for (const Run& run : runs_) {
      stream.Append(run.material);
      stream.Append(static_cast<int32_t>(run.indices.size() / 3));
      for (size_t t = 0; t < run.indices.size(); t += 3) {
        offsets.Append(stream.count);
        for (size_t k = 0; k < 3; ++k) stream.Append(run.indices[t + k]);
      }
    }
    sub_->shadingKind = Model3D::kShadingVertex;
    sub_->texCoordMode = Model3D::kTexCoordPlanar;
    sub_->streamCoordPairs = 1;
    sub_->flags |= Model3D::kStreamsBuilt;
    sub_->ComputeBounds(0);
  }

private:
  struct Run {
    int32_t material;
    std::vector<int32_t> indices;
  };
  Run& RunFor(int32_t material) {
    for (Run& run : runs_) {
      if (run.material == material) return run;
    }
    runs_.push_back(Run{material, {}});
    return runs_.back();
  }
  Model3D* sub_;
  std::vector<Run> runs_;
};

// Sub-model library indices, in the order they are made.
enum WorldSubModel : int32_t {
  kSubTerrain = 0,
  kSubGate,
  kSubFinishGate,
  kSubSlalomGate,
  kSubCpuGate,
  kSubGateVolume,
  kSubSlalomVolume,
  kSubStartLine,
  kSubWater,
  kSubRegion,
  kSubMarker,
  kSubSpruce,                      // kSpruceKinds spruces, then kBoulderKinds boulders
  kWorldSubModelCount = kSubSpruce
};
constexpr int32_t kSpruceKinds = 3;
constexpr int32_t kBoulderKinds = 4;
constexpr int32_t kSubBoulder = kSubSpruce + kSpruceKinds;

Model3D* NewSubModel(Model3D& world, const char* name) {
  Model3D* sub = new Model3D(Model3D::kConstructed, &world);
  sub->name.Assign(name);
  world.GetSubModels()->Append(sub);
  return sub;
}

// A gate: two posts and a banner across the top. X runs across the course from left to right,
// y along it; the posts stand at x = left and x = right.
void BuildGate(Model3D& world, const char* name, float left, float right, int32_t banner) {
  MeshBuilder mesh(NewSubModel(world, name));
  mesh.Box(Vec(left - 0.6f, -0.6f, -4.0f), Vec(left + 0.6f, 0.6f, kGateTop + 0.5f), kMatGatePost, 4.0f);
  mesh.Box(Vec(right - 0.6f, -0.6f, -4.0f), Vec(right + 0.6f, 0.6f, kGateTop + 0.5f), kMatGatePost, 4.0f);
  mesh.Box(Vec(left + 0.6f, -0.25f, kGateTop - 2.5f), Vec(right - 0.6f, 0.25f, kGateTop), banner, 6.0f);
  mesh.Finish();
}

// The volume between a gate's posts that the riders pass through: a box model (its two corners),
// which queries test as a solid box, deep enough that a probe's step always meets it. The
// gate's behaviour object has it; it is never drawn. It reaches far above the riders: a rider's
// downward ground cast starts a few feet above its wheels, and one that started above the box
// would stop on its top. It reaches well below the ground at the gate's origin too: the ground
// across the course may lie lower under a rider's lane than under the origin, and a rider
// riding below the box's floor would go through the gate uncounted.
void BuildGateVolume(Model3D& world, const char* name, float left, float right) {
  Model3D* box = new Model3D(Model3D::kConstructed | RayIntersectsData::kModelBox, &world);
  box->name.Assign(name);
  box->vertices.Append(Vec(left + 0.6f, -2.0f, kGateVolumeBottom));
  box->vertices.Append(Vec(right - 0.6f, 2.0f, kGateVolumeTop));
  box->ComputeBounds(0);
  world.GetSubModels()->Append(box);
}

// A spruce of unit height standing on its origin: a square trunk and two eight-sided cones.
void BuildSpruce(Model3D& world, const char* name, DemoRandom& rng) {
  MeshBuilder mesh(NewSubModel(world, name));
  const float trunk = rng.In(0.025f, 0.035f);
  const float trunkTop = 0.45f;
  const Vec t[4] = {Vec(-trunk, -trunk, -0.1f), Vec(trunk, -trunk, -0.1f), Vec(trunk, trunk, -0.1f),
                    Vec(-trunk, trunk, -0.1f)};
  for (int i = 0; i < 4; ++i) {
    const Vec& a = t[i];
    const Vec& b = t[(i + 1) % 4];
    mesh.Quad(a, b, Vec(b.x, b.y, trunkTop), Vec(a.x, a.y, trunkTop), kMatBark, 0.2f);
  }
  const float twist = rng.In(0.0f, kPi / 4.0f);
  for (int level = 0; level < 2; ++level) {
    const float base = level == 0 ? 0.2f : 0.5f;
    const float apex = level == 0 ? 0.78f : 1.0f;
    const float radius = (level == 0 ? 0.27f : 0.19f) * rng.In(0.9f, 1.1f);
    const Vec top(0.0f, 0.0f, apex);
    const Vec centre(0.0f, 0.0f, base);
    for (int i = 0; i < 8; ++i) {
      const float a0 = twist + 2.0f * kPi * static_cast<float>(i) / 8.0f;
      const float a1 = twist + 2.0f * kPi * static_cast<float>(i + 1) / 8.0f;
      const Vec p0(radius * std::cos(a0), radius * std::sin(a0), base - 0.02f * (i % 2));
      const Vec p1(radius * std::cos(a1), radius * std::sin(a1), base - 0.02f * ((i + 1) % 2));
      mesh.Triangle(p0, p1, top, kMatLeaves, 0.35f);
      mesh.Triangle(p1, p0, centre, kMatLeaves, 0.35f);
    }
  }
  mesh.Finish();
}

// A boulder of unit radius: an icosahedron pushed in and out, flattened underneath.
void BuildBoulder(Model3D& world, const char* name, DemoRandom& rng) {
  MeshBuilder mesh(NewSubModel(world, name));
  const float g = 1.618034f;
  Vec v[12] = {Vec(-1, g, 0), Vec(1, g, 0), Vec(-1, -g, 0), Vec(1, -g, 0),
               Vec(0, -1, g), Vec(0, 1, g), Vec(0, -1, -g), Vec(0, 1, -g),
               Vec(g, 0, -1), Vec(g, 0, 1), Vec(-g, 0, -1), Vec(-g, 0, 1)};
  for (Vec& p : v) {
    p = Mul(Unit(p), rng.In(0.8f, 1.15f));
    p.z = p.z < -0.3f ? -0.3f : p.z * 0.75f;
  }
  const int f[20][3] = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11},
                        {1, 5, 9}, {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                        {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8}, {3, 8, 9},
                        {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
  for (const auto& t : f) mesh.Triangle(v[t[0]], v[t[2]], v[t[1]], kMatStone, 1.2f);
  mesh.Finish();
}

void BuildSubModels(Model3D& world, float courseHalfWidth, uint32_t seed) {
  NewSubModel(world, "terrain");  // the height field draws from its material, not a mesh
  const float half = courseHalfWidth;
  BuildGate(world, "gate", -half + 4.0f, half + 4.0f, kMatGateBanner);
  BuildGate(world, "finish gate", -half + 4.0f, half + 4.0f, kMatFinishBanner);
  BuildGate(world, "slalom gate", -7.0f, 7.0f, kMatSlalomBanner);
  BuildGate(world, "computer gate", -7.0f, 7.0f, kMatCpuBanner);
  BuildGateVolume(world, "gate volume", -half + 4.0f, half + 4.0f);
  BuildGateVolume(world, "slalom gate volume", -7.0f, 7.0f);
  {
    MeshBuilder mesh(NewSubModel(world, "start line"));
    mesh.Quad(Vec(-half, -0.8f, 0.12f), Vec(half, -0.8f, 0.12f), Vec(half, 0.8f, 0.12f),
              Vec(-half, 0.8f, 0.12f), kMatStartLine, 4.0f);
    mesh.Finish();
  }
  {
    // A unit square of water, scaled to the creek by its object.
    MeshBuilder mesh(NewSubModel(world, "water"));
    mesh.Quad(Vec(-0.5f, -0.5f, 0.0f), Vec(0.5f, -0.5f, 0.0f), Vec(0.5f, 0.5f, 0.0f),
              Vec(-0.5f, 0.5f, 0.0f), kMatWater, 0.1f);
    mesh.Finish();
  }
  {
    // A unit cube the region objects are scaled from; never drawn.
    MeshBuilder mesh(NewSubModel(world, "region box"));
    mesh.Box(Vec(-0.5f, -0.5f, -0.5f), Vec(0.5f, 0.5f, 0.5f), kMatMarker, 1.0f);
    mesh.Finish();
  }
  {
    MeshBuilder mesh(NewSubModel(world, "marker"));
    mesh.Box(Vec(-0.5f, -0.5f, 0.0f), Vec(0.5f, 0.5f, 1.0f), kMatMarker, 1.0f);
    mesh.Finish();
  }
  DemoRandom rng(seed * 7u + 3u);
  for (int32_t i = 0; i < kSpruceKinds; ++i)
    BuildSpruce(world, ("spruce " + std::to_string(i + 1)).c_str(), rng);
  for (int32_t i = 0; i < kBoulderKinds; ++i)
    BuildBoulder(world, ("boulder " + std::to_string(i + 1)).c_str(), rng);
}

// ---- Brushes -------------------------------------------------------------------------------

// A frame on the course: origin on the line, u along it, v to the right, z up.
struct Frame {
  Vec origin;
  Vec u, v;
  Vec At(float du, float dv, float dz) const {
    return Vec(origin.x + u.x * du + v.x * dv, origin.y + u.y * du + v.y * dv, origin.z + dz);
  }
};

Frame FrameAt(const CourseLine& line, float s) {
  const CoursePoint c = line.At(s);
  Frame f;
  f.origin = c.p;
  f.u = Vec(c.dx, c.dy, 0.0f);
  f.v = CourseLine::Right(c);
  return f;
}

Plane PlaneThrough(const Vec& normal, const Vec& point) {
  Plane p;
  p.normal = Unit(normal);
  p.distance = Dot3(p.normal, point);
  return p;
}

// A prism across the course: its profile along u is the polygon (u, z) of the given points
// (counter-clockwise, convex), its width from v0 to v1; the bottom reaches below the ground.
void AddProfileBrush(BrushWorld& brushes, const Frame& f, const std::vector<std::pair<float, float>>& profile,
                     float v0, float v1, int32_t material) {
  std::vector<Plane> planes;
  const size_t n = profile.size();
  for (size_t i = 0; i < n; ++i) {
    const auto& a = profile[i];
    const auto& b = profile[(i + 1) % n];
    // Outward normal of the edge a->b in the (u, z) plane for a counter-clockwise polygon.
    const float du = b.first - a.first;
    const float dz = b.second - a.second;
    const Vec normal = Add(Mul(f.u, dz), Vec(0.0f, 0.0f, -du));
    planes.push_back(PlaneThrough(normal, f.At(a.first, 0.0f, a.second)));
  }
  planes.push_back(PlaneThrough(f.v, f.At(0.0f, v1, 0.0f)));
  planes.push_back(PlaneThrough(Mul(f.v, -1.0f), f.At(0.0f, v0, 0.0f)));
  brushes.AddConvexBrush(planes, material);
}

// The ground's lowest point under a footprint around a frame.
float GroundLowUnder(const DemoTerrain& terrain, const Frame& f, float u0, float u1, float v0, float v1) {
  float lo = 1e30f;
  for (float du = u0; du <= u1 + 0.01f; du += 4.0f) {
    for (float dv = v0; dv <= v1 + 0.01f; dv += 4.0f) {
      const Vec p = f.At(std::min(du, u1), std::min(dv, v1), 0.0f);
      lo = std::min(lo, terrain.HeightAt(p.x, p.y));
    }
  }
  return lo;
}

// A jump across the course: a ramp up, a flat top (table top) or a lip (kicker) and, for a
// table top, a ramp down. Heights follow the course's slope so the ramps meet the ground.
void AddJump(BrushWorld& brushes, const DemoTerrain& terrain, const CourseLine& line,
             const CourseFeature& feature, float halfWidth) {
  Frame f = FrameAt(line, feature.s);
  const CoursePoint ahead = line.At(feature.s + 10.0f);
  const CoursePoint behind = line.At(feature.s - 10.0f);
  const float slope = (ahead.p.z - behind.p.z) / 20.0f;
  const float h = feature.height;
  const float w = halfWidth - 4.0f;
  const float bottom = GroundLowUnder(terrain, f, -30.0f, 30.0f, -w, w) - kBuried - f.origin.z;
  auto z = [&](float u, float above) { return slope * u + above; };
  std::vector<std::pair<float, float>> profile;
  if (feature.kind == CourseFeature::kTableTop) {
    const float up = h * 3.2f;
    const float top = 10.0f;
    const float down = h * 4.0f;
    const float u0 = -top * 0.5f - up;
    const float u3 = top * 0.5f + down;
    profile = {{u0, z(u0, -0.6f)}, {u0, bottom}, {u3, bottom}, {u3, z(u3, -0.6f)},
               {top * 0.5f, z(top * 0.5f, h)}, {-top * 0.5f, z(-top * 0.5f, h)}};
  } else if (feature.kind == CourseFeature::kKicker) {
    const float up = h * 3.0f;
    profile = {{-up, z(-up, -0.6f)}, {-up, bottom}, {0.0f, bottom}, {0.0f, z(0.0f, h)}};
  } else {
    // Logs: a low hump of two short ramps.
    const float up = 4.0f;
    profile = {{-up, z(-up, -0.5f)}, {-up, bottom}, {up, bottom}, {up, z(up, -0.5f)},
               {0.0f, z(0.0f, h)}};
  }
  // The profile must run counter-clockwise in (u, z): reverse it when it does not.
  float area = 0.0f;
  for (size_t i = 0; i < profile.size(); ++i) {
    const auto& a = profile[i];
    const auto& b = profile[(i + 1) % profile.size()];
    area += a.first * b.second - b.first * a.second;
  }
  if (area < 0.0f) std::reverse(profile.begin(), profile.end());
  AddProfileBrush(brushes, f, profile, -w, w, kMatWood);
}

// A bridge over the creek: a deck with shallow ramps at both ends, rails and posts.
void AddBridge(BrushWorld& brushes, const DemoTerrain& terrain, const CourseLine& line,
               float s, float halfWidth) {
  const Frame f = FrameAt(line, s);
  // Longer than the creek channel is wide where it crosses, bends included.
  const float half = 46.0f;
  const float w = std::min(halfWidth - 6.0f, 12.0f);
  const float bottom = GroundLowUnder(terrain, f, -half, half, -w, w) - 2.0f - f.origin.z;
  const CoursePoint a = line.At(s - half);
  const CoursePoint b = line.At(s + half);
  const float slope = (b.p.z - a.p.z) / (2.0f * half);
  auto z = [&](float u, float above) { return slope * u + above; };
  const float deck = std::max(0.4f, -bottom - 1.5f);  // keep the deck a beam, not a block
  std::vector<std::pair<float, float>> profile = {
      {-half, z(-half, -0.7f)}, {-half + 10.0f, z(-half + 10.0f, 0.6f)},
      {half - 10.0f, z(half - 10.0f, 0.6f)}, {half, z(half, -0.7f)},
      {half - 10.0f, z(half - 10.0f, 0.6f - deck)}, {-half + 10.0f, z(-half + 10.0f, 0.6f - deck)}};
  float area = 0.0f;
  for (size_t i = 0; i < profile.size(); ++i) {
    const auto& p = profile[i];
    const auto& q = profile[(i + 1) % profile.size()];
    area += p.first * q.second - q.first * p.second;
  }
  if (area < 0.0f) std::reverse(profile.begin(), profile.end());
  AddProfileBrush(brushes, f, profile, -w, w, kMatWood);
  // Rails on posts along both sides of the middle span.
  for (int side = -1; side <= 1; side += 2) {
    const float v = static_cast<float>(side) * (w + 0.6f);
    const float rail0 = -half + 10.0f;
    const float rail1 = half - 10.0f;
    std::vector<std::pair<float, float>> railProfile = {
        {rail0, z(rail0, 3.2f)}, {rail1, z(rail1, 3.2f)}, {rail1, z(rail1, 3.8f)}, {rail0, z(rail0, 3.8f)}};
    AddProfileBrush(brushes, f, railProfile, v - 0.3f, v + 0.3f, kMatWood);
    for (float u = rail0; u <= rail1 + 0.1f; u += (rail1 - rail0) / 4.0f) {
      std::vector<std::pair<float, float>> post = {
          {u - 0.4f, bottom}, {u + 0.4f, bottom}, {u + 0.4f, z(u, 3.2f)}, {u - 0.4f, z(u, 3.2f)}};
      AddProfileBrush(brushes, f, post, v - 0.4f, v + 0.4f, kMatWood);
    }
  }
}

// A stone tunnel: two walls beside the course and a roof over it.
void AddTunnel(BrushWorld& brushes, const DemoTerrain& terrain, const CourseLine& line, float s,
               float halfWidth) {
  const float half = 26.0f;
  const float w = halfWidth + 1.0f;
  const Frame f = FrameAt(line, s);
  const CoursePoint a = line.At(s - half);
  const CoursePoint b = line.At(s + half);
  const float slope = (b.p.z - a.p.z) / (2.0f * half);
  auto z = [&](float u, float above) { return slope * u + above; };
  const float bottom = GroundLowUnder(terrain, f, -half, half, -w - 5.0f, w + 5.0f) - kBuried - f.origin.z;
  const float roof = 15.0f;
  const float thick = 5.0f;
  // Each wall's ends are cut back at 45 degrees from its inner face: a rider who strikes an
  // end beside the course slides off it into the tunnel, where a square end would stop the
  // bike head-on for good.
  for (int side = -1; side <= 1; side += 2) {
    const float s = static_cast<float>(side);
    const Vec out = Mul(f.v, s);  // away from the course
    std::vector<Plane> planes;
    planes.push_back(PlaneThrough(Mul(out, -1.0f), f.At(0.0f, s * w, 0.0f)));
    planes.push_back(PlaneThrough(out, f.At(0.0f, s * (w + thick), 0.0f)));
    planes.push_back(PlaneThrough(Vec(0.0f, 0.0f, -1.0f), f.At(0.0f, 0.0f, bottom)));
    planes.push_back(PlaneThrough(Sub(Vec(0.0f, 0.0f, 1.0f), Mul(f.u, slope)), f.At(0.0f, 0.0f, roof)));
    planes.push_back(PlaneThrough(Sub(Mul(f.u, -1.0f), out), f.At(-half, s * w, 0.0f)));
    planes.push_back(PlaneThrough(Sub(f.u, out), f.At(half, s * w, 0.0f)));
    brushes.AddConvexBrush(planes, kMatStone);
  }
  std::vector<std::pair<float, float>> top = {
      {-half, z(-half, roof)}, {half, z(half, roof)}, {half, z(half, roof + 4.0f)}, {-half, z(-half, roof + 4.0f)}};
  AddProfileBrush(brushes, f, top, -w - 6.0f, w + 6.0f, kMatStone);
}

// A boulder: a convex lump of planes round a centre, sunk into the ground.
void AddRock(BrushWorld& brushes, const DemoTerrain& terrain, DemoRandom& rng, float x, float y,
             float radius) {
  const float ground = terrain.HeightAt(x, y);
  float lo;
  float hi;
  terrain.RangeOver(x - radius, y - radius, x + radius, y + radius, lo, hi);
  const Vec centre(x, y, ground + radius * rng.In(0.15f, 0.45f));
  std::vector<Plane> planes;
  const int32_t ring = 7;
  const float twist = rng.In(0.0f, 2.0f * kPi);
  for (int32_t layer = 0; layer < 2; ++layer) {
    const float elevation = layer == 0 ? 0.15f : 0.75f;
    for (int32_t i = 0; i < ring; ++i) {
      const float a = twist + 2.0f * kPi * (static_cast<float>(i) + 0.5f * layer) / ring +
                      rng.In(-0.2f, 0.2f);
      const float e = elevation + rng.In(-0.1f, 0.1f);
      const Vec n(std::cos(a) * std::cos(e), std::sin(a) * std::cos(e), std::sin(e));
      const float d = radius * rng.In(0.8f, 1.1f);
      planes.push_back(PlaneThrough(n, Add(centre, Mul(n, d))));
    }
  }
  planes.push_back(PlaneThrough(Vec(rng.In(-0.2f, 0.2f), rng.In(-0.2f, 0.2f), 1.0f),
                                Add(centre, Vec(0.0f, 0.0f, radius * 0.8f))));
  planes.push_back(PlaneThrough(Vec(0.0f, 0.0f, -1.0f), Vec(x, y, lo - kBuried)));
  brushes.AddConvexBrush(planes, kMatStone);
}

// A spruce: a square trunk and two eight-sided cones of foliage.
void AddTree(BrushWorld& brushes, const DemoTerrain& terrain, DemoRandom& rng, float x, float y) {
  const float ground = terrain.HeightAt(x, y);
  float lo;
  float hi;
  terrain.RangeOver(x - 1.0f, y - 1.0f, x + 1.0f, y + 1.0f, lo, hi);
  const float height = rng.In(22.0f, 34.0f);
  const float trunk = rng.In(0.7f, 1.0f);
  brushes.AddBox(Vec(x - trunk, y - trunk, lo - kBuried), Vec(x + trunk, y + trunk, ground + height * 0.45f), kMatBark);
  const float twist = rng.In(0.0f, kPi / 4.0f);
  for (int32_t level = 0; level < 2; ++level) {
    const float base = ground + height * (level == 0 ? 0.22f : 0.5f);
    const float apex = ground + height * (level == 0 ? 0.75f : 1.0f);
    const float radius = height * (level == 0 ? 0.26f : 0.19f);
    std::vector<Plane> planes;
    const float slant = std::atan2(radius, apex - base);
    for (int32_t i = 0; i < 8; ++i) {
      const float a = twist + 2.0f * kPi * static_cast<float>(i) / 8.0f;
      const Vec n(std::cos(a) * std::cos(slant), std::sin(a) * std::cos(slant), std::sin(slant));
      planes.push_back(PlaneThrough(n, Vec(x, y, apex)));
    }
    planes.push_back(PlaneThrough(Vec(0.0f, 0.0f, -1.0f), Vec(x, y, base)));
    brushes.AddConvexBrush(planes, kMatLeaves);
  }
}

// The start arch: two posts and a beam over the starting line.
void AddStartArch(BrushWorld& brushes, const DemoTerrain& terrain, const CourseLine& line,
                  float s, float halfWidth) {
  const Frame f = FrameAt(line, s - 3.0f);
  const float w = halfWidth + 3.0f;
  const float bottom = GroundLowUnder(terrain, f, -1.0f, 1.0f, -w - 1.0f, w + 1.0f) - kBuried - f.origin.z;
  for (int side = -1; side <= 1; side += 2) {
    const float v = static_cast<float>(side) * w;
    std::vector<std::pair<float, float>> post = {{-0.8f, bottom}, {0.8f, bottom}, {0.8f, 25.0f}, {-0.8f, 25.0f}};
    AddProfileBrush(brushes, f, post, v - 0.8f, v + 0.8f, kMatWood);
  }
  std::vector<std::pair<float, float>> beam = {{-0.6f, 21.5f}, {0.6f, 21.5f}, {0.6f, 25.0f}, {-0.6f, 25.0f}};
  AddProfileBrush(brushes, f, beam, -w + 0.8f, w - 0.8f, kMatWood);
}

// True when (x, y) keeps clear of every line by at least clearance.
bool ClearOfCourse(const DemoCourse& course, float x, float y, float clearance) {
  if (DistanceToLine(course.line, x, y, nullptr) < clearance) return false;
  if (!course.cpuLine.points.empty() && DistanceToLine(course.cpuLine, x, y, nullptr) < clearance)
    return false;
  return true;
}

void BuildBrushes(BrushWorld& brushes, const DemoCourse& course, const DemoTerrain& terrain) {
  DemoRandom rng(course.seed * 31u + 7u);
  AddStartArch(brushes, terrain, course.line, course.startS, course.event == kEventGateRace ? 14.0f : course.halfWidth);
  // A gate race's humps are on both lanes.
  if (!course.cpuLine.points.empty()) {
    for (const CourseFeature& f : course.features)
      AddJump(brushes, terrain, course.cpuLine, f, 16.0f);
  }
  for (const CourseFeature& f : course.features) {
    switch (f.kind) {
      case CourseFeature::kBridge: AddBridge(brushes, terrain, course.line, f.s, course.halfWidth); break;
      case CourseFeature::kTunnel: AddTunnel(brushes, terrain, course.line, f.s, course.halfWidth); break;
      default:
        AddJump(brushes, terrain, course.line, f,
                course.cpuLine.points.empty() ? course.halfWidth : 16.0f);
        break;
    }
  }
  // The rock the computer lane forks round.
  if (course.forkS >= 0.0f) {
    const Frame f = FrameAt(course.cpuLine, course.forkBranchS);
    AddRock(brushes, terrain, rng, f.origin.x, f.origin.y, 4.5f);
  }
  // A few boulders and spruces beside the start are part of the world itself.
  const CoursePoint start = course.line.At(course.startS + 25.0f);
  const Vec right = CourseLine::Right(start);
  for (int32_t i = 0; i < 4; ++i) {
    const float side = i % 2 == 0 ? 1.0f : -1.0f;
    const float dist = course.halfWidth + 10.0f + 9.0f * static_cast<float>(i);
    const float along = 12.0f * static_cast<float>(i);
    const float x = start.p.x + right.x * dist * side + start.dx * along;
    const float y = start.p.y + right.y * dist * side + start.dy * along;
    if (!ClearOfCourse(course, x, y, course.halfWidth + 6.0f)) continue;
    if (i < 2) {
      AddRock(brushes, terrain, rng, x, y, 3.0f + static_cast<float>(i));
    } else {
      AddTree(brushes, terrain, rng, x, y);
    }
  }
}

// ---- Terrain object -------------------------------------------------------------------------

struct Weather;
Weather WeatherOf(const DemoCourse& course);

int32_t CellMaterial(const DemoTerrain& terrain, const DemoCourse& course, int32_t c, int32_t r,
                     float creekLevel) {
  const Vec p = terrain.GridPoint(c, r);
  const float d = terrain.CourseDistanceAt(c, r);
  const float edge = course.event == kEventGateRace ? 22.0f : course.halfWidth;
  if (d < edge - 2.0f) return kMatDirt;
  if (creekLevel > -1e29f && p.z < creekLevel) return kMatSand;
  if (terrain.SlopeAt(p.x + 8.0f, p.y + 8.0f) > 0.55f) return kMatRock;
  return kMatGrass;
}

// The light on a terrain cell from the world's three lights (see AddLights), as a 5-6-5 grey.
uint32_t CellLight(const DemoTerrain& terrain, int32_t c, int32_t r, const Vec& sun) {
  const int32_t c0 = std::max(0, c - 1), c1 = std::min(terrain.Columns() - 1, c + 1);
  const int32_t r0 = std::max(0, r - 1), r1 = std::min(terrain.Rows() - 1, r + 1);
  const Vec dc = Sub(terrain.GridPoint(c1, r), terrain.GridPoint(c0, r));
  const Vec dr = Sub(terrain.GridPoint(c, r1), terrain.GridPoint(c, r0));
  Vec n = Unit(Cross3(dr, dc));
  if (n.z < 0.0f) n = Mul(n, -1.0f);
  // The same lights as the world's faces have (AddLights).
  float light = kSunLight * std::max(0.0f, -Dot3(n, sun)) + kSkyLight * n.z;
  const Vec fills[4] = {Unit(Vec(1.0f, 0.0f, -0.25f)), Unit(Vec(-1.0f, 0.0f, -0.25f)),
                        Unit(Vec(0.0f, 1.0f, -0.25f)), Unit(Vec(0.0f, -1.0f, -0.25f))};
  for (const Vec& f : fills) light += kFillLight * std::max(0.0f, -Dot3(n, f));
  light = std::clamp(light, 30.0f / 255.0f, 1.0f);
  const uint32_t g = static_cast<uint32_t>(light * 255.0f);
  return ((g >> 3) << 11) | ((g >> 2) << 5) | (g >> 3);
}

Image* BuildHeightImage(const DemoTerrain& terrain, const DemoCourse& course, const Vec& sun) {
  Image* image = new Image(terrain.Columns(), terrain.Rows(), IPF_8888_ARGB, nullptr);
  if (image->pixels == nullptr) {
    delete image;
    return nullptr;
  }
  float creekLevel = -1e30f;
  if (course.creekS >= 0.0f) creekLevel = course.line.At(course.creekS).p.z - 3.0f;
  for (int32_t r = 0; r < terrain.Rows(); ++r) {
    for (int32_t c = 0; c < terrain.Columns(); ++c) {
      const uint32_t level = static_cast<uint32_t>(terrain.LevelAt(c, r));
      const uint32_t material = static_cast<uint32_t>(CellMaterial(terrain, course, c, r, creekLevel));
      // The cell's light is stored with it as the renderers read it: a 5-6-5 word in the top
      // half (the object is not marked for relighting).
      image->PutPixel(c, r, level | (material << 8) | (CellLight(terrain, c, r, sun) << 16));
    }
  }
  return image;
}

// ---- Objects ---------------------------------------------------------------------------------

Object3D* AddObject(Model3D& world, const char* name, int32_t subModel, const char* behaviour,
                    const Vec& position, float heading, const Vec& scale, int32_t extraFlags) {
  Object3D* object = new Object3D(&world);
  object->name.Assign(name);
  object->SetSubModel(subModel, 0);
  object->SetScale(scale, 0);
  object->SetAngles(Vec(0.0f, 0.0f, heading), 0);
  object->SetPosition(position);
  object->flags |= extraFlags;
  if (behaviour != nullptr) object->behaviourType.Assign(behaviour);
  // The object's box, which queries and the renderer test first, from its sub-model's.
  object->UpdateBounds();
  world.GetObjects().Append(object);
  return object;
}

void AddLine(Object3D* object, const std::string& line) {
  Str* text = new Str(line.c_str());
  object->parameterLines.Append(text);
}

// The heading (degrees about z) that turns an object's y axis along (dx, dy).
float HeadingOf(float dx, float dy) { return std::atan2(dy, dx) * kDegrees - 90.0f; }

std::string FormatFloat(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(v));
  return text;
}

void AddGate(Model3D& world, const DemoTerrain& terrain, const CourseLine& line, const CourseGate& g,
             int32_t node, int32_t subModel, float laneShift, int32_t forkTo, int32_t weight) {
  const CoursePoint c = line.At(g.s);
  const Vec r = CourseLine::Right(c);
  // The object's origin lies left of the gate's middle, so that computer riders, which aim at
  // points 3, 6, 9 ... feet along the gate's x axis, pass between the posts.
  const float across = g.offset - laneShift;
  const float x = c.p.x + r.x * across;
  const float y = c.p.y + r.y * across;
  // On the bridge the course runs above the ground: the gate stands on whichever is higher.
  const Vec position(x, y, std::max(terrain.HeightAt(x, y), c.p.z));
  char name[32];
  std::snprintf(name, sizeof name, forkTo >= 0 ? "fork %d" : "gate %d", node);
  const float heading = HeadingOf(c.dx, c.dy);
  // What the rider sees: the posts and banner, as scenery; the gate itself is the volume
  // between them with the gate behaviour, which the renderer leaves out (flag 0x2).
  if (forkTo < 0) {
    AddObject(world, (std::string(name) + " banner").c_str(), subModel, nullptr, position, heading,
              Vec(1.0f, 1.0f, 1.0f), Object3D::kFullBright);
  }
  const int32_t volume = g.slalom ? kSubSlalomVolume : kSubGateVolume;
  Object3D* gate = AddObject(world, name, volume, "Gate", position, heading,
                             Vec(1.0f, 1.0f, 1.0f), 0x2);
  AddLine(gate, "SpeedChange " + FormatFloat(g.slalom ? 28.0f : 35.0f));
  AddLine(gate, "NodeNumber " + std::to_string(node));
  if (g.isEnd) AddLine(gate, "IsEnd 1");
  if (forkTo >= 0) {
    AddLine(gate, "ForkToGateNumber " + std::to_string(forkTo));
    AddLine(gate, "ForkToGateWeight " + std::to_string(weight));
  }
}

void AddRegion(Model3D& world, const char* name, const Vec& centre, const Vec& size,
               const std::vector<std::string>& lines, float heading = 0.0f) {
  // Regions are volumes, not scenery: flag 0x2 keeps the renderer from drawing them.
  Object3D* region = AddObject(world, name, kSubRegion, "Region", centre, heading, size, 0x2);
  for (const std::string& line : lines) AddLine(region, line);
}

void AddSound(Model3D& world, const char* sound, const Vec& position, float volume) {
  Object3D* player = AddObject(world, sound, kSubMarker, "Sound play", position, 0.0f,
                               Vec(1.0f, 1.0f, 1.0f), 0x2);
  AddLine(player, std::string("sound ") + sound);
  AddLine(player, "ambient " + FormatFloat(volume));
  AddLine(player, "quadraticAtten 0.002");
  AddLine(player, "loop on");
}

// Boulders and spruces as placed objects, denser near the course so that the rider sees them
// go by; lit from the world's lights and solid to the riders.
void AddScenery(Model3D& world, const DemoCourse& course, const DemoTerrain& terrain) {
  DemoRandom rng(course.seed * 53u + 11u);
  const Vec lo = terrain.Origin();
  const Vec ext = terrain.Extent();
  const int32_t flags = Object3D::kCollidable | kStaticLighting | Object3D::kLightingStale;
  const int32_t rocks = course.event == kEventTrials ? 30 : 50;
  const int32_t trees = course.event == kEventTrials ? 40 : 110;
  int32_t placed = 0;
  for (int32_t attempt = 0; attempt < rocks * 20 && placed < rocks; ++attempt) {
    const CoursePoint c = course.line.At(rng.In(0.0f, course.line.length));
    const Vec r = CourseLine::Right(c);
    const float side = rng.Next() < 0.5f ? -1.0f : 1.0f;
    const float radius = rng.In(1.5f, course.event == kEventTrials ? 4.0f : 6.5f);
    const float dist = course.halfWidth + radius + rng.In(3.0f, 70.0f);
    const float x = c.p.x + r.x * dist * side;
    const float y = c.p.y + r.y * dist * side;
    if (!ClearOfCourse(course, x, y, course.halfWidth + radius + 2.0f)) continue;
    const int32_t kind = kSubBoulder + static_cast<int32_t>(rng.Next() * kBoulderKinds) % kBoulderKinds;
    const Vec scale(radius * rng.In(0.9f, 1.3f), radius * rng.In(0.8f, 1.1f), radius * rng.In(0.6f, 1.0f));
    AddObject(world, "boulder", kind, nullptr, Vec(x, y, terrain.HeightAt(x, y) - 0.2f * scale.z),
              rng.In(0.0f, 360.0f), scale, flags);
    ++placed;
  }
  placed = 0;
  for (int32_t attempt = 0; attempt < trees * 20 && placed < trees; ++attempt) {
    float x;
    float y;
    if (rng.Next() < 0.75f) {
      const CoursePoint c = course.line.At(rng.In(0.0f, course.line.length));
      const Vec r = CourseLine::Right(c);
      const float side = rng.Next() < 0.5f ? -1.0f : 1.0f;
      const float dist = course.halfWidth + rng.In(10.0f, 140.0f);
      x = c.p.x + r.x * dist * side;
      y = c.p.y + r.y * dist * side;
    } else {
      x = lo.x + rng.In(0.08f, 0.92f) * ext.x;
      y = lo.y + rng.In(0.08f, 0.92f) * ext.y;
    }
    if (!ClearOfCourse(course, x, y, course.halfWidth + 9.0f)) continue;
    if (terrain.SlopeAt(x, y) > 0.5f) continue;
    const int32_t kind = kSubSpruce + static_cast<int32_t>(rng.Next() * kSpruceKinds) % kSpruceKinds;
    const float height = rng.In(20.0f, 36.0f);
    AddObject(world, "spruce", kind, nullptr, Vec(x, y, terrain.HeightAt(x, y)), rng.In(0.0f, 360.0f),
              Vec(height, height, height), flags);
    ++placed;
  }
}

// Fog and sky colours by event, taken from the palette so that 8-bit frames fade into exactly
// the sky: a pale morning, a summer day, a deep mountain sky, an autumn haze.
struct Weather {
  uint32_t fog;
  float fogNear, fogFar;
  Vec sun;  // direction the sunlight travels
};

Weather WeatherOf(const DemoCourse& course) {
  Weather w;
  switch (course.event) {
    case kEventTrials: w = {DemoRampColour(kRampSky, 14), 450.0f, 1500.0f, Vec(0.45f, 0.55f, -0.7f)}; break;
    case kEventSingleTrack: w = {DemoRampColour(kRampSky, 13), 600.0f, 2200.0f, Vec(-0.5f, 0.35f, -0.75f)}; break;
    case kEventDownhill: w = {DemoRampColour(kRampSky, 12), 700.0f, 2600.0f, Vec(0.3f, -0.6f, -0.72f)}; break;
    default: w = {kDemoFogColour, 550.0f, 1900.0f, Vec(-0.35f, -0.5f, -0.78f)}; break;
  }
  w.fog &= 0xFFFFFF;
  w.sun = Unit(w.sun);
  return w;
}

void AddObjects(Model3D& world, const DemoCourse& course, const DemoTerrain& terrain) {
  // Terrain first: the height field the riders roll on.
  Object3D* ground = AddObject(world, "terrain", kSubTerrain, "Height Field", terrain.Origin(),
                               0.0f, terrain.Extent(), Object3D::kCollidable | Object3D::kHeightField);
  ground->SetMaterial(kMatHeights);
  AddLine(ground, "tilesPerImage " + std::to_string(kTerrainTiles));

  // The player's gates, numbered from 0 in course order; the lap (or the run) ends at the last.
  const bool twoLanes = !course.cpuLine.points.empty();
  const float wideShift = course.halfWidth - 4.0f;
  for (size_t i = 0; i < course.gates.size(); ++i) {
    const CourseGate& g = course.gates[i];
    const int32_t sub = g.slalom ? kSubSlalomGate : g.isEnd ? kSubFinishGate : kSubGate;
    AddGate(world, terrain, course.line, g, static_cast<int32_t>(i), sub, g.slalom ? 3.0f : wideShift,
            -1, 0);
  }
  // A gate race's computer rider has its own sequence from 100.
  if (twoLanes) {
    const int32_t first = 100;
    int32_t node = first;
    std::vector<std::pair<CourseGate, int32_t>> forks;
    for (size_t i = 0; i < course.cpuGates.size(); ++i) {
      AddGate(world, terrain, course.cpuLine, course.cpuGates[i], node++, kSubCpuGate, 3.0f, -1, 0);
      if (course.forkS >= 0.0f && i == 2) {
        // Two branch gates either side of the rock, each sending the rider on to the next gate
        // of the lane; the fork before them picks one.
        const int32_t left = node++;
        const int32_t right = node++;
        const int32_t after = node;
        CourseGate a;
        a.s = course.forkBranchS;
        a.offset = -course.forkOffset - 3.0f;
        a.slalom = true;
        CourseGate b = a;
        b.offset = course.forkOffset - 3.0f;
        AddGate(world, terrain, course.cpuLine, a, left, kSubCpuGate, 3.0f, after, -1);
        AddGate(world, terrain, course.cpuLine, b, right, kSubCpuGate, 3.0f, after, -1);
        CourseGate split;
        split.s = course.forkS;
        split.offset = -3.0f;
        split.slalom = true;
        forks.emplace_back(split, left);
        (void)right;
      }
    }
    // The split gate comes after the branch gates in object order, so that the lookup of its
    // node number finds the left branch's gate.
    for (const auto& fork : forks) {
      AddGate(world, terrain, course.cpuLine, fork.first, fork.second, kSubCpuGate, 3.0f,
              fork.second + 1, 50);
    }
  }

  // The starting line and the race's default region.
  const CoursePoint start = course.line.At(course.startS);
  const Vec startPos(start.p.x, start.p.y, terrain.HeightAt(start.p.x, start.p.y));
  AddObject(world, "starting line", kSubStartLine, nullptr, startPos, HeadingOf(start.dx, start.dy),
            Vec(1.0f, 1.0f, 1.0f), Object3D::kFullBright);
  const Weather weather = WeatherOf(course);
  const Vec o = terrain.Origin();
  const Vec e = terrain.Extent();
  AddRegion(world, "default region", Vec(o.x + e.x * 0.5f, o.y + e.y * 0.5f, o.z + e.z * 0.5f),
            Vec(e.x, e.y, e.z + 400.0f),
            {"fog 1", "fogR " + std::to_string((weather.fog >> 16) & 0xFF),
             "fogG " + std::to_string((weather.fog >> 8) & 0xFF),
             "fogB " + std::to_string(weather.fog & 0xFF), "fogNear " + FormatFloat(weather.fogNear),
             "fogFar " + FormatFloat(weather.fogFar)});

  // The creek: water to look at and a water region in it.
  if (course.creekS >= 0.0f) {
    const CoursePoint c = course.line.At(course.creekS);
    const float level = c.p.z - 5.5f;
    AddObject(world, "creek water", kSubWater, nullptr, Vec(c.p.x, c.p.y, level),
              HeadingOf(c.dx, c.dy), Vec(520.0f, 40.0f, 1.0f), 0);
    AddRegion(world, "creek", Vec(c.p.x, c.p.y, level - 2.0f), Vec(520.0f, 36.0f, 4.0f),
              {"type water"}, HeadingOf(c.dx, c.dy));
    AddSound(world, "ambient creek", Vec(c.p.x, c.p.y, level + 1.0f), 0.8f);
  }
  // A misty hollow beside the course.
  if (course.fogHollowS >= 0.0f) {
    const CoursePoint c = course.line.At(course.fogHollowS);
    const Vec r = CourseLine::Right(c);
    const float d = course.halfWidth + 70.0f;
    const float x = c.p.x + r.x * d;
    const float y = c.p.y + r.y * d;
    AddRegion(world, "mist", Vec(x, y, terrain.HeightAt(x, y) + 10.0f), Vec(120.0f, 120.0f, 30.0f),
              {"type fog", "fog 1", "fogR 190", "fogG 196", "fogB 200", "fogNear 20.0",
               "fogFar 160.0"});
  }
  // Ambient sounds along the course.
  AddSound(world, "ambient birds", Add(startPos, Vec(0.0f, 0.0f, 12.0f)), 0.6f);
  AddSound(world, "ambient crowd", Add(startPos, Vec(start.dy * 30.0f, -start.dx * 30.0f, 3.0f)), 0.7f);
  const CoursePoint mid = course.line.At(course.line.length * 0.5f);
  AddSound(world, "ambient wind", Vec(mid.p.x, mid.p.y, mid.p.z + 20.0f), 0.5f);
  // The music, looping everywhere at the MIDI device's volume: no attenuation.
  Object3D* music = AddObject(world, "ambient music", kSubMarker, "Sound play",
                              Add(startPos, Vec(0.0f, 0.0f, 6.0f)), 0.0f, Vec(1.0f, 1.0f, 1.0f), 0x2);
  AddLine(music, "sound ambient music");
  AddLine(music, "loop on");
}

// ---- Lights, light maps, cameras -------------------------------------------------------------

void AddLights(Model3D& world, const Weather& weather) {
  world.GetLights().Clear();
  struct LightSpec {
    Vec direction;
    float intensity;
    bool shadows;
    const char* name;
  };
  // The sun, the sky above and four low fills round the horizon for the light the sky and the
  // ground give back, so that no face in shade goes black.
  const LightSpec lights[kDemoLightCount] = {
      {weather.sun, kSunLight, true, "sun"},
      {Vec(0.0f, 0.0f, -1.0f), kSkyLight, false, "sky"},
      {Unit(Vec(1.0f, 0.0f, -0.25f)), kFillLight, false, "fill east"},
      {Unit(Vec(-1.0f, 0.0f, -0.25f)), kFillLight, false, "fill west"},
      {Unit(Vec(0.0f, 1.0f, -0.25f)), kFillLight, false, "fill north"},
      {Unit(Vec(0.0f, -1.0f, -0.25f)), kFillLight, false, "fill south"},
  };
  for (const LightSpec& spec : lights) {
    const int32_t flags = Light::kOn | (spec.shadows ? Light::kCastsShadows : 0);
    Light* light = new Light(Mul(spec.direction, -3000.0f), spec.direction, spec.intensity,
                             Light::kNoCone, Light::kDefaultRange, 0.0f, flags, &world);
    light->name.Assign(spec.name);
    // Daylight reaches every face; each texel's own normal and shadow decide the rest.
    for (int32_t f = 0; f < world.GetFaceCount(); ++f) light->litFaces.Append(f);
    world.GetLights().Append(light);
  }
}

void AddStartCamera(Model3D& world, const DemoCourse& course, const DemoTerrain& terrain) {
  const CoursePoint start = course.line.At(course.startS);
  const float back = 30.0f;
  const float x = start.p.x - start.dx * back;
  const float y = start.p.y - start.dy * back;
  const Vec position(x, y, terrain.HeightAt(x, y) + 8.0f);
  ViewTransformList& cameras = world.GetCameras();
  ViewTransform* camera = cameras.Count() > 0 ? cameras.ItemAt(0) : nullptr;
  if (camera == nullptr) {
    camera = new ViewTransform();
    cameras.Append(camera);
  }
  camera->name.Assign("Start");
  camera->SetPosition(position);
  // Heading as the race camera measures it: 90 - atan2 of the view direction.
  camera->SetAngles(Vec(6.0f, 0.0f, 90.0f - std::atan2(start.dy, start.dx) * kDegrees));
}

}  // namespace

// ---- The world ------------------------------------------------------------------------------

int BuildDemoWorld(int32_t event, int32_t track, Model3D& world, DemoWorldStats* stats,
                   std::string& error) {
  const DemoCourse course = MakeDemoCourse(event, track);
  world.name.Assign(course.name.c_str());
  DemoTerrain terrain;
  terrain.Build(course, kTerrainCell);

  if (!BuildMaterials(world, course.seed)) {
    error = course.name + ": a texture cannot be made";
    return 0;
  }
  Image* heights = BuildHeightImage(terrain, course, WeatherOf(course).sun);
  if (heights == nullptr) {
    error = course.name + ": the height image cannot be made";
    return 0;
  }
  world.GetMaterials()->ItemAt(kMatHeights)->images.Append(heights);
  BuildSubModels(world, course.event == kEventGateRace ? 14.0f : course.halfWidth, course.seed);

  // Geometry: brushes compiled into faces and a solid/empty tree.
  BrushWorld brushes;
  BuildBrushes(brushes, course, terrain);
  BSPTree* tree = new BSPTree(&world);
  BSPCompileStats compileStats;
  std::vector<BSPLeafCell> leafCells;
  BSPCompileOptions options;
  options.regions = true;
  options.mendTJunctions = true;
  if (!CompileBSP(brushes, world.vertices, world.faces, *tree, &compileStats, &leafCells, options)) {
    delete tree;
    error = course.name + ": the geometry does not compile";
    return 0;
  }
  world.bspTree = tree;
  tree->SetModel(&world);
  world.shadingKind = Model3D::kShadingLightMapped;
  world.flags |= Model3D::kHasBSPTree | LightModelData::kModelShadows;
  world.flags &= ~Model3D::kColourLightingBits;
  FacList& faces = world.GetFaces();
  for (int32_t i = 0; i < faces.Count(); ++i) faces.ItemAt(i)->ComputeTextureAxes(&world);

  const Weather weather = WeatherOf(course);
  AddLights(world, weather);
  world.RebuildCaches();
  for (int32_t i = 0; i < faces.Count(); ++i) {
    Fac* face = faces.ItemAt(i);
    face->lightMap = new LightMap();
    face->lightMap->Setup(&world, face);
    face->flags |= Fac::kHasLightMap;
  }

  // Visibility: faces buried in the ground are never seen, nor is anything from a leaf that
  // lies wholly underground; every other face from every leaf in front of it.
  auto buried = [&](int32_t f) {
    const Fac* face = faces.ItemAt(f);
    for (int32_t k = 0; k < face->vertexIndices.count; ++k) {
      const Vec& p = world.vertices.data[face->vertexIndices.data[k]];
      if (p.z > terrain.HeightAt(p.x, p.y) - 0.3f) return false;
    }
    return true;
  };
  auto underground = [&](const std::vector<Vec>& corners) {
    for (const Vec& p : corners) {
      if (p.z > terrain.HeightAt(p.x, p.y) - 1.0f) return false;
    }
    return true;
  };
  if (!FillLeafVisibility(faces, leafCells, buried, underground)) {
    error = course.name + ": the visibility lists do not fit in memory";
    return 0;
  }
  world.flags |= Model3D::kBSPTreeExtra;

  AddObjects(world, course, terrain);
  AddScenery(world, course, terrain);
  AddStartCamera(world, course, terrain);
  // A loaded object keeps the bounds stored with it, and collision queries (a rider passing
  // through a gate's volume) test those: they must be its sub-model's, placed.
  for (int32_t i = 0; i < world.GetObjectCount(); ++i) world.GetObject(i)->UpdateBounds();
  world.ComputeBounds(1);
  world.RebuildCaches();
  if (stats != nullptr) {
    stats->faces = faces.Count();
    stats->nodes = compileStats.nodes;
    stats->brushes = brushes.BrushCount();
    stats->mendedVertices = compileStats.mendedVertices;
    stats->gates = static_cast<int32_t>(course.gates.size() + course.cpuGates.size());
    for (const BSPLeafCell& cell : leafCells) {
      stats->visibleNodes += cell.leaf->visibleNodes.count;
      stats->visibleFaces += cell.leaf->visibleFaces.count;
    }
  }
  return 1;
}

std::string DemoWorldPath(int32_t event, int32_t track) {
  return std::string("library\\tracks\\") + DemoEventName(event) + " " + std::to_string(track) +
         ".3dd";
}

int MakeDemoWorlds(DemoContext& context) {
  const int32_t count = kDemoEventCount * kDemoTracksPerEvent;
  context.ParallelProcesses(count, [&](int i) {
    const int32_t event = i / kDemoTracksPerEvent;
    const int32_t track = i % kDemoTracksPerEvent + 1;
    Model3D world;
    DemoWorldStats stats;
    std::string error;
    if (!BuildDemoWorld(event, track, world, &stats, error)) {
      context.Error(error);
      return;
    }
    if (!context.WriteModel(DemoWorldPath(event, track), world)) return;
    context.Progress(std::string("world ") + DemoEventName(event) + " " + std::to_string(track) +
                     ": " + std::to_string(stats.faces) + " faces, " +
                     std::to_string(stats.gates) + " gates, " + std::to_string(stats.nodes) +
                     " nodes, " + std::to_string(stats.visibleNodes) + "+" +
                     std::to_string(stats.visibleFaces) + " visible, " +
                     std::to_string(stats.brushes) + " brushes, " + std::to_string(stats.mendedVertices) + " mended");
  });
  return context.Failed() ? 0 : 1;
}
