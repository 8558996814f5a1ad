// DemoBikes: bike frames, forks, gears, wheel, shadow, marker and skin materials of the demo
// boxes, laid out on the rider's wheel points (axles 0.9 ahead and 2.91 behind the origin at
// the wheel radius 1.0833).
#include "tools/lib/demo_bikes.h"

#include <cmath>
#include <new>

#include "core/image.h"
#include "core/palette.h"
#include "core/str.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "tools/lib/demo_mesh.h"
#include "tools/lib/demo_palette.h"
#include "tools/lib/demo_textures.h"
#include "tools/lib/demo_vec.h"

namespace {

// Builds the bikes, wheel, shadow, arrow marker, rider skins and camera icon in code, from a few
// fixed points and colour tables. The functions that add sub-models first get their material
// indices, since the faces store them, then collect shapes in a DemoMesh and pass it to Insert,
// which makes it a named sub-model of the box. Materials are shared by name, and one that already
// has images is left as it is. Frame, fork and gears use one common space, so AddDemoBikeMesh
// joins them unmoved, while the wheel is made around the origin and placed at each axle. A call
// that returns 0 may leave earlier additions in the box.
constexpr float kWheelRadius = 1.0833f;
// The axles stand one wheel radius above z = 0, so the wheels just touch the ground. The stays and
// fork legs end at these points and follow a change here; the bars, saddle and crown are literal
// coordinates and do not.
const Vec kRearAxle(0.0f, -2.91f, kWheelRadius);
const Vec kFrontAxleInFork(0.0f, 0.9f, kWheelRadius);
const Vec kBottomBracket(0.0f, -1.55f, 1.0f);
const Vec kSeatCluster(0.0f, -2.0f, 2.75f);
const Vec kHeadTop(0.0f, 0.22f, 2.95f);
const Vec kHeadBottom(0.0f, 0.38f, 2.45f);

// Texture coordinates are on a 0 to 255 scale here, as in the hand-made vertices of the shadow and
// the arrow.
const DemoUv kFullUv{0.0f, 0.0f, 255.0f, 255.0f};

// The eight bikes: paint, second colour and build.
struct BikeStyle {
  uint32_t paint;
  uint32_t accent;
  float tube;       // main tube radius
  // Lowers only the rear end of the top tube: with 0.35 it ends at z = 2.75 - 0.35 = 2.40 and,
  // shifted by 0.06 * 0.35, at y = -2.021.
  float topDrop;    // how far the top tube slopes down to the seat
  bool suspension;  // a rear shock and a suspension fork
};
// The row number fixes names and texture seeds: row 2 becomes "frame3" and "fork3", with "bike3
// paint" on seed 22 and "bike3 accent" on seed 32. Seeds 20 + row and 30 + row stay apart for up
// to ten rows.
constexpr BikeStyle kBikes[kDemoBikeCount] = {
    {0xC8201E, 0xF0F0F0, 0.085f, 0.0f, false},  {0x2040C8, 0xE6C21E, 0.08f, 0.25f, false},
    {0xE6C21E, 0x202020, 0.09f, 0.1f, true},     {0x3C9632, 0xF0F0F0, 0.085f, 0.3f, false},
    {0xF07818, 0x202020, 0.1f, 0.2f, true},      {0x7A32B4, 0xC0C0C0, 0.08f, 0.0f, false},
    {0x303030, 0xC8201E, 0.095f, 0.35f, true},   {0xE8E8E8, 0x2040C8, 0.085f, 0.15f, false},
};

// Six male and six female looks: skin, hair, helmet, helmet trim, jersey, jersey trim,
// shorts, gloves, socks, shoes.
constexpr DemoSkinColours kMaleSkins[kDemoSkinsPerGender] = {
    {0xE0A882, 0x4A2A14, 0xC8201E, 0xF0F0F0, 0xC8201E, 0xF0F0F0, 0x202020, 0x202020, 0xF0F0F0, 0x303030},
    {0xC88A60, 0x1A1A1A, 0x2040C8, 0xE6C21E, 0x2040C8, 0xE6C21E, 0x283050, 0x303030, 0xE6C21E, 0x202020},
    {0xF0C0A0, 0xC89040, 0x3C9632, 0xF0F0F0, 0x3C9632, 0x202020, 0x3A3A3A, 0x202020, 0x3C9632, 0x503020},
    {0x8A5A3A, 0x101010, 0xF07818, 0x202020, 0xF07818, 0x202020, 0x202020, 0xF07818, 0xF0F0F0, 0x202020},
    {0xE8B898, 0x8A4A20, 0x7A32B4, 0xE6C21E, 0x7A32B4, 0xE6C21E, 0x202040, 0x7A32B4, 0x202020, 0x404040},
    {0xD09870, 0x302018, 0x202020, 0x00C0C0, 0x00A0A0, 0x202020, 0x505050, 0x202020, 0x00C0C0, 0xF0F0F0},
};
constexpr DemoSkinColours kFemaleSkins[kDemoSkinsPerGender] = {
    {0xF0C8A8, 0xE0C060, 0xF040A0, 0xF0F0F0, 0xF040A0, 0xF0F0F0, 0x202020, 0xF040A0, 0xF0F0F0, 0xF0F0F0},
    {0xC08058, 0x101010, 0x00A0A0, 0xF0F0F0, 0x00A0A0, 0x7A32B4, 0x202040, 0x202020, 0x7A32B4, 0x303030},
    {0xE8B090, 0xA04018, 0xE6C21E, 0x2040C8, 0xE6C21E, 0x2040C8, 0x2040C8, 0x202020, 0xF0F0F0, 0x2040C8},
    {0x9A6A48, 0x201010, 0xC8201E, 0x202020, 0xF0F0F0, 0xC8201E, 0xC8201E, 0x202020, 0xC8201E, 0x202020},
    {0xF4D0B8, 0x603018, 0x3C9632, 0xE6C21E, 0x3C9632, 0xE6C21E, 0x303030, 0x3C9632, 0xE6C21E, 0x404040},
    {0xD8A078, 0x2A1A10, 0x7A32B4, 0xF0F0F0, 0x9A52D4, 0xF0F0F0, 0x202020, 0xF0F0F0, 0x7A32B4, 0xF0F0F0},
};

// A material with one texture image of the kind (and, unreduced, its smaller levels).
int32_t TexturedMaterial(Model3D& box, const std::string& name, int32_t kind, uint32_t colour,
                         bool reduced, uint32_t seed, int32_t flags = 0) {
  const int32_t index = DemoMaterialIndex(box, name);
  if (index < 0) return -1;
  Material* m = box.GetMaterial(index);
  // A material with images was finished by an earlier call. Returning here keeps a second set of
  // images from being appended, and means that the first caller's colour, flags and size hold for
  // that name.
  if (m->images.Count() != 0) return index;
  m->colour = static_cast<int32_t>(colour & 0xFFFFFF);
  m->flags |= flags;
  const int32_t size = reduced ? kDemoTextureSmall : kDemoTextureMedium;
  if (!AddDemoTextureImages(*m, kind, size, seed, 4.0f, colour)) return -1;
  return index;
}

bool Insert(Model3D& box, const DemoMesh& mesh, const std::string& name) {
  Model3D* model = mesh.MakeSubModel(&box, name);
  if (model == nullptr) return false;
  LiftDemoNormals(*model);
  // The box takes the model over only when the insertion succeeds; after a failure it still
  // belongs to this function and has to be deleted here.
  if (box.InsertSubModel(model, box.GetSubModelCount()) < 0) {
    delete model;
    return false;
  }
  return true;
}

// Appends one frame to the mesh. Tube radii are multiples of the style's main radius, so a thicker
// build thickens the whole frame, while the seat post, saddle, shock and bracket shell keep fixed
// sizes.
void AddFrame(DemoMesh& m, const BikeStyle& s, int32_t sides, int32_t paint, int32_t accent,
              int32_t metal, int32_t saddle) {
  const float r = s.tube;
  const Vec seatTop(0.0f, kSeatCluster.y - 0.06f * s.topDrop, kSeatCluster.z - s.topDrop);
  // Main triangle.
  m.AddTube(kBottomBracket, kHeadBottom, r * 1.15f, r, sides, false, kFullUv, paint);
  m.AddTube(seatTop, kHeadTop, r * 0.9f, r * 0.9f, sides, false, kFullUv, paint);
  m.AddTube(kBottomBracket, kSeatCluster, r, r * 0.9f, sides, false, kFullUv, paint);
  m.AddTube(kHeadBottom, kHeadTop, r * 1.4f, r * 1.4f, sides, true, kFullUv, accent);
  // Rear triangle, one stay of each pair on each side of the wheel.
  for (float x : {0.2f, -0.2f}) {
    // The stays reach the axle 0.2 to each side, just outside the hub, whose ends WheelMesh puts
    // at 0.16. They close in towards the front: 0.1 from the middle at the bottom bracket and 0.06
    // at the seat cluster.
    const Vec axle(x, kRearAxle.y, kRearAxle.z);
    m.AddTube(Add(kBottomBracket, Vec(x * 0.5f, 0, 0)), axle, r * 0.6f, r * 0.5f, sides, false,
              kFullUv, paint);
    m.AddTube(Add(kSeatCluster, Vec(x * 0.3f, 0, -0.1f)), axle, r * 0.6f, r * 0.5f, sides, false,
              kFullUv, paint);
  }
  if (s.suspension) {
    m.AddTube(Vec(0, -1.75f, 2.0f), Vec(0, -2.45f, 2.1f), 0.1f, 0.1f, sides, true, kFullUv, accent);
  }
  // Seat post and saddle.
  const Vec saddleAt(0.0f, -2.15f, 3.12f);
  m.AddTube(kSeatCluster, Sub(saddleAt, Vec(0, -0.03f, 0.08f)), 0.06f, 0.06f, sides, false,
            kFullUv, metal);
  Vec k[8];
  for (int i = 0; i < 8; ++i) {
    // The bits of i pick the corner: 1 is the +x side, 2 the front end, 4 the top. Corner 0 is
    // (-0.24, -2.55, 3.08) and corner 7 is (0.1, -1.6, 3.22), which gives a saddle wide at the
    // back and narrow at the nose.
    const bool frontEnd = (i & 2) != 0;
    const float w = frontEnd ? 0.1f : 0.24f;
    k[i] = Vec((i & 1) ? w : -w, saddleAt.y + (frontEnd ? 0.55f : -0.4f), saddleAt.z + ((i & 4) ? 0.1f : -0.04f));
  }
  m.AddBoxCorners(k, kFullUv, kFullUv, saddle);
  // Bottom bracket shell.
  m.AddTube(Vec(-0.22f, kBottomBracket.y, kBottomBracket.z), Vec(0.22f, kBottomBracket.y, kBottomBracket.z),
            0.11f, 0.11f, sides, true, kFullUv, metal);
}

// Appends the fork and bars where they sit on the bike when steering straight, not around an
// origin of their own.
void AddFork(DemoMesh& m, const BikeStyle& s, int32_t sides, int32_t paint, int32_t metal,
             int32_t grip) {
  // Steerer, stem and bars.
  const Vec steererTop(0.0f, 0.2f, 3.22f);
  // The steerer runs through the head tube: its radius 0.07 is less than the slimmest head tube's,
  // 1.4 * 0.08 = 0.112.
  m.AddTube(Vec(0, 0.42f, 2.32f), steererTop, 0.07f, 0.07f, sides, false, kFullUv, metal);
  const Vec barMid(0.0f, 0.22f, 3.42f);
  m.AddTube(steererTop, barMid, 0.06f, 0.06f, sides, false, kFullUv, metal);
  m.AddTube(Vec(-0.84f, 0.22f, 3.42f), Vec(0.84f, 0.22f, 3.42f), 0.045f, 0.045f, sides, false,
            kFullUv, metal);
  for (float x : {1.0f, -1.0f}) {
    m.AddTube(Vec(0.84f * x, 0.22f, 3.42f), Vec(1.08f * x, 0.22f, 3.42f), 0.07f, 0.07f, sides, true,
              kFullUv, grip);
  }
  // Crown and legs down to the axle.
  m.AddTube(Vec(-0.26f, 0.44f, 2.3f), Vec(0.26f, 0.44f, 2.3f), 0.09f, 0.09f, sides, true, kFullUv,
            paint);
  for (float x : {0.22f, -0.22f}) {
    const Vec top(x, 0.46f, 2.3f), axle(x, kFrontAxleInFork.y, kFrontAxleInFork.z);
    if (s.suspension) {
      // A suspension leg is divided halfway, at about z = 1.69: a slim metal upper part goes into
      // a thicker painted lower part that tapers to the axle.
      const Vec mid = Lerp(top, axle, 0.5f);
      m.AddTube(top, mid, 0.07f, 0.07f, sides, false, kFullUv, metal);
      m.AddTube(mid, axle, 0.1f, 0.07f, sides, true, kFullUv, paint);
    } else {
      m.AddTube(top, axle, 0.07f, 0.05f, sides, true, kFullUv, paint);
    }
  }
}

// Palette index of a colour (for flat pictures).
uint32_t Index(uint32_t colour) {
  // Callers here pass an alpha byte of 0xFF with the colour, unlike the 24-bit colours in the
  // tables above.
  return static_cast<uint32_t>(DemoPalette().NearestIndex(colour));
}

}  // namespace

std::string DemoBikeFrameName(int32_t row) { return "frame" + std::to_string(row + 1); }
std::string DemoBikeForkName(int32_t row) { return "fork" + std::to_string(row + 1); }
// The skin number is already 1-based and goes into the name unchanged, whereas the frame and fork
// names add 1 to a 0-based row.
std::string DemoSkinName(bool male, int32_t skin) {
  return std::string(male ? "mskin" : "fskin") + std::to_string(skin);
}

// Looks the name up before adding anything, so repeated calls give the same index. A new material
// starts out grey; callers fill it in when they find its image list empty.
int32_t DemoMaterialIndex(Model3D& box, const std::string& name) {
  MaterialList* list = box.GetMaterials();
  if (list == nullptr) return -1;
  const int32_t found = list->IndexOfName(name.c_str());
  if (found >= 0) return found;
  Material* m = NewDemoMaterial(name, 0x7F7F7F);
  if (m == nullptr) return -1;
  // Appending at the end keeps the indices already stored in faces valid. When the box refuses the
  // material it is still ours to delete, and the negative index goes back to the caller.
  const int32_t index = box.InsertMaterial(m, box.GetMaterialCount());
  if (index < 0) delete m;
  return index;
}

namespace {

// Declared ahead because AddDemoBikeMesh needs it before its definition below.
int WheelMesh(Model3D& box, bool reduced, DemoMesh& w);

// The chainring, the rear cogs and the chain on the right of the frame.
void GearsMesh(int32_t gears, bool reduced, DemoMesh& g) {
  const Vec ring = Add(kBottomBracket, Vec(0.26f, 0, 0));
  const Vec cog(0.24f, kRearAxle.y, kRearAxle.z);
  g.AddRing(ring, Vec(1, 0, 0), 0.2f, 0.36f, 0.04f, reduced ? 8 : 12, kFullUv, gears);
  g.AddRing(cog, Vec(1, 0, 0), 0.05f, 0.18f, 0.08f, reduced ? 6 : 8, kFullUv, gears);
  // The chain is two straight runs, from the top of the chainring to the top of the cogs (z 1.36
  // to about 1.26) and between their lowest points (0.64 to about 0.90). The offsets 0.36 and 0.18
  // are the outer radii of the two rings and must change with them.
  g.AddLimb(Add(ring, Vec(0, 0, 0.36f)), Add(cog, Vec(0, 0, 0.18f)), Vec(1, 0, 0), 0.03f, 0.04f,
            0.03f, 0.04f, kFullUv, gears);
  g.AddLimb(Sub(ring, Vec(0, 0, 0.36f)), Sub(cog, Vec(0, 0, 0.18f)), Vec(1, 0, 0), 0.03f, 0.04f,
            0.03f, 0.04f, kFullUv, gears);
}

}  // namespace

// Adds 17 sub-models: a frame and a fork for each of the eight rows, and one set of gears that all
// bikes share. Metal, saddle and grip materials are shared too; only paint and accent belong to a
// row.
int AddDemoBikes(Model3D& box, bool reduced) {
  const int32_t sides = reduced ? 4 : 6;
  const int32_t metal = TexturedMaterial(box, "bike metal", kTexMetal, 0xB0B0B8, reduced, 11);
  const int32_t saddle = TexturedMaterial(box, "bike saddle", kTexCloth, 0x202020, reduced, 12);
  const int32_t grip = TexturedMaterial(box, "bike grips", kTexTyre, 0x202020, reduced, 13);
  const int32_t gears = TexturedMaterial(box, "gears", kTexMetal, 0x707078, reduced, 14);
  if (metal < 0 || saddle < 0 || grip < 0 || gears < 0) return 0;
  for (int32_t row = 0; row < kDemoBikeCount; ++row) {
    const BikeStyle& s = kBikes[row];
    const int32_t paint = TexturedMaterial(box, "bike" + std::to_string(row + 1) + " paint",
                                           kTexPaint, s.paint, reduced, 20u + row);
    const int32_t accent = TexturedMaterial(box, "bike" + std::to_string(row + 1) + " accent",
                                            kTexPaint, s.accent, reduced, 30u + row);
    if (paint < 0 || accent < 0) return 0;
    DemoMesh frame, fork;
    AddFrame(frame, s, sides, paint, accent, metal, saddle);
    AddFork(fork, s, sides, paint, metal, grip);
    if (!Insert(box, frame, DemoBikeFrameName(row)) || !Insert(box, fork, DemoBikeForkName(row)))
      return 0;
  }
  DemoMesh g;
  GearsMesh(gears, reduced, g);
  return Insert(box, g, "gears");
}

int AddDemoBikeMesh(Model3D& box, int32_t row, bool reduced, DemoMesh& mesh) {
  // Checked first because the row indexes kBikes below.
  if (row < 0 || row >= kDemoBikeCount) return 0;
  const int32_t sides = reduced ? 4 : 6;
  const int32_t metal = TexturedMaterial(box, "bike metal", kTexMetal, 0xB0B0B8, reduced, 11);
  const int32_t saddle = TexturedMaterial(box, "bike saddle", kTexCloth, 0x202020, reduced, 12);
  const int32_t grip = TexturedMaterial(box, "bike grips", kTexTyre, 0x202020, reduced, 13);
  const int32_t gears = TexturedMaterial(box, "gears", kTexMetal, 0x707078, reduced, 14);
  const BikeStyle& s = kBikes[row];
  const int32_t paint = TexturedMaterial(box, "bike" + std::to_string(row + 1) + " paint",
                                         kTexPaint, s.paint, reduced, 20u + row);
  const int32_t accent = TexturedMaterial(box, "bike" + std::to_string(row + 1) + " accent",
                                          kTexPaint, s.accent, reduced, 30u + row);
  // The mesh is still untouched here and stays so if the wheel fails, so a result of 0 never
  // leaves part of a bike in it. The names, seeds and colours match those of AddDemoBikes, so
  // either function can reuse the other's materials.
  if (metal < 0 || saddle < 0 || grip < 0 || gears < 0 || paint < 0 || accent < 0) return 0;
  DemoMesh wheel;
  if (!WheelMesh(box, reduced, wheel)) return 0;
  AddFrame(mesh, s, sides, paint, accent, metal, saddle);
  AddFork(mesh, s, sides, paint, metal, grip);
  GearsMesh(gears, reduced, mesh);
  // One wheel mesh, built around the origin, serves twice: each Append places a copy at an axle,
  // 3.81 apart.
  mesh.Append(wheel, kFrontAxleInFork);
  mesh.Append(wheel, kRearAxle);
  return 1;
}

namespace {

int WheelMesh(Model3D& box, bool reduced, DemoMesh& w) {
  const int32_t tyre = TexturedMaterial(box, "tyre", kTexTyre, 0x282828, reduced, 41);
  const int32_t rim = TexturedMaterial(box, "rim", kTexMetal, 0xC0C0C8, reduced, 42);
  if (tyre < 0 || rim < 0) return 0;
  const int32_t segments = reduced ? 12 : 18;
  // The wheel turns about x: it lies in the y-z plane around its axle at the origin.
  w.AddRing(Vec(0, 0, 0), Vec(1, 0, 0), kWheelRadius - 0.16f, kWheelRadius, 0.18f, segments,
            kFullUv, tyre);
  // The rim reaches from about 0.843 to 0.933 and the tyre starts at 0.923, so they overlap by
  // 0.01 and leave no gap between them.
  w.AddRing(Vec(0, 0, 0), Vec(1, 0, 0), kWheelRadius - 0.24f, kWheelRadius - 0.15f, 0.1f, segments,
            kFullUv, rim);
  w.AddTube(Vec(-0.16f, 0, 0), Vec(0.16f, 0, 0), 0.07f, 0.07f, 6, true, kFullUv, rim);
  const int32_t spokes = reduced ? 4 : 8;
  for (int32_t i = 0; i < spokes; ++i) {
    // Each limb crosses the whole wheel through the hub, so half a turn of angles is enough: 8
    // limbs, 22.5 degrees apart, show as 16 spokes. Their ends, at 0.883, lie within the rim's
    // band.
    const float a = 3.14159265f * static_cast<float>(i) / static_cast<float>(spokes);
    const Vec d(0.0f, std::cos(a), std::sin(a));
    const float reach = kWheelRadius - 0.2f;
    w.AddLimb(Mul(d, -reach), Mul(d, reach), Vec(1, 0, 0), 0.02f, 0.025f, 0.02f, 0.025f, kFullUv,
              rim);
  }
  return 1;
}

}  // namespace

int AddDemoWheel(Model3D& box, bool reduced) {
  DemoMesh w;
  return WheelMesh(box, reduced, w) && Insert(box, w, "wheel");
}

int AddDemoShadow(Model3D& box) {
  const int32_t index = DemoMaterialIndex(box, "shadow");
  if (index < 0) return 0;
  Material* m = box.GetMaterial(index);
  // Opacity and flags are set together with the image, so a box that already has the shadow
  // material keeps it unchanged.
  if (m->images.Count() == 0) {
    // A dark translucent blot; 8-bit modes blend it through the material's table.
    Image* image = new (std::nothrow) Image(kDemoTextureSmall, kDemoTextureSmall, IPF_8_I, &DemoPalette());
    // An image can exist without its pixels when memory runs out, so both are tested before
    // Append. Until Append succeeds the image belongs to this function, and deleting a null
    // pointer does nothing.
    if (image == nullptr || image->pixels == nullptr || !m->images.Append(image)) {
      delete image;
      return 0;
    }
    image->Clear(Index(0xFF101010u));
    m->colour = 0x101010;
    m->opacity = 0.5f;
    m->flags |= Material::kTranslucent | Material::kNoDepthWrite;
  }
  // An ellipse on the ground, 3 x 5.8 feet, its corner at the model's origin (the rider puts
  // the node 1.5 feet to the left of and behind the bike).
  DemoMesh s;
  constexpr int32_t kSegments = 12;
  const Vec centre(1.5f, 2.9f, 0.0f);
  const int32_t c = s.AddVertex(centre, 128, 128);
  int32_t ring[kSegments];
  for (int32_t i = 0; i < kSegments; ++i) {
    const float a = 2.0f * 3.14159265f * static_cast<float>(i) / kSegments;
    // The half-axes 1.1 and 2.9 put the rim at x 0.4 to 2.6 and y 0 to 5.8. Texture coordinates
    // follow the same angle at radius 100 around 128, so they stay within 28 to 228.
    ring[i] = s.AddVertex(Add(centre, Vec(1.1f * std::cos(a), 2.9f * std::sin(a), 0.0f)),
                          128 + 100 * std::cos(a), 128 + 100 * std::sin(a));
  }
  // A fan around the centre, wound anticlockwise seen from above so that it faces up. The
  // remainder closes it: the last triangle joins ring[11] to ring[0].
  for (int32_t i = 0; i < kSegments; ++i) s.AddTriangle(c, ring[i], ring[(i + 1) % kSegments], index);
  return Insert(box, s, "shadow");
}

int AddDemoMissedGateMarker(Model3D& box, bool reduced) {
  const int32_t red = TexturedMaterial(box, "marker red", kTexPaint, 0xF02010, reduced, 51);
  const int32_t yellow = TexturedMaterial(box, "marker yellow", kTexPaint, 0xFFD000, reduced, 52);
  if (red < 0 || yellow < 0) return 0;
  // An arrow along +y: a shaft and a four-sided head, 4 feet long.
  DemoMesh a;
  a.AddBox(Vec(-0.3f, -2.0f, -0.3f), Vec(0.3f, 0.5f, 0.3f), kFullUv, yellow);
  const Vec tip(0.0f, 2.0f, 0.0f);
  const Vec base[4] = {Vec(-0.9f, 0.5f, -0.9f), Vec(0.9f, 0.5f, -0.9f), Vec(0.9f, 0.5f, 0.9f),
                       Vec(-0.9f, 0.5f, 0.9f)};
  for (int i = 0; i < 4; ++i) {
    const Vec& p = base[i];
    const Vec& q = base[(i + 1) % 4];
    // Each side gets three vertices of its own, because a corner shared by two sides needs
    // different texture coordinates in each. The order p, tip, q is anticlockwise seen from
    // outside the head.
    const int32_t ia = a.AddVertex(p, 0, 255), ib = a.AddVertex(tip, 128, 0), ic = a.AddVertex(q, 255, 255);
    a.AddTriangle(ia, ib, ic, red);
  }
  const int32_t b0 = a.AddVertex(base[0], 0, 0), b1 = a.AddVertex(base[1], 255, 0);
  const int32_t b2 = a.AddVertex(base[2], 255, 255), b3 = a.AddVertex(base[3], 0, 255);
  // The back of the head, on its own four vertices, wound to face -y, away from the tip.
  a.AddTriangle(b0, b1, b2, red);
  a.AddTriangle(b0, b2, b3, red);
  return Insert(box, a, "missed gate marker");
}

int AddDemoSkins(Model3D& box, bool reduced) {
  const int32_t size = reduced ? kDemoTextureMedium : kDemoTextureLarge;
  for (int g = 0; g < 2; ++g) {
    for (int32_t skin = 1; skin <= kDemoSkinsPerGender; ++skin) {
      const DemoSkinColours& colours = g == 0 ? kMaleSkins[skin - 1] : kFemaleSkins[skin - 1];
      const int32_t index = DemoMaterialIndex(box, DemoSkinName(g == 0, skin));
      if (index < 0) return 0;
      Material* m = box.GetMaterial(index);
      // Skins made by an earlier call are kept, and the loop goes on to the next.
      if (m->images.Count() != 0) continue;
      m->colour = static_cast<int32_t>(colours.jersey);
      Image* argb = NewDemoSkinARGB(colours, size, static_cast<uint32_t>(g * 10 + skin));
      // The skin is drawn in full colour and then reduced to the palette. The full-colour picture
      // is only a step on the way and is deleted at once; if it could not be made, level is null
      // and the loop below is skipped.
      Image* level = argb != nullptr ? QuantiseToDemoPalette(*argb) : nullptr;
      delete argb;
      while (level != nullptr) {
        if (!m->images.Append(level)) {
          delete level;
          return 0;
        }
        // A reduced box gets a single level. Otherwise each level is made by halving the one
        // before, which the material already holds, until the small size is reached.
        if (reduced || level->width <= kDemoTextureSmall) break;
        level = HalveDemoTexture8(*level);
      }
      // Catches a first level that could not be made. If a later halving gives null, the loop just
      // ends and the skin keeps the levels it has.
      if (m->images.Count() == 0) return 0;
    }
  }
  return 1;
}

// The caller owns the picture and deletes it; null when memory runs out.
Image* NewDemoCameraImage() {
  constexpr int32_t kSide = 32;
  Image* image = new (std::nothrow) Image(kSide, kSide, IPF_8_I, &DemoPalette());
  if (image == nullptr) return nullptr;
  if (image->pixels == nullptr) {
    delete image;
    return nullptr;
  }
  image->Clear(0);
  // Later rectangles cover earlier ones, so the lens must follow the barrel and the highlight must
  // follow the body.
  const uint32_t body = Index(0xFF404040u), light = Index(0xFFC0C0C0u), lens = Index(0xFF40E0FFu);
  image->FillRect(4, 10, 24, 26, body);       // the body
  image->FillRect(8, 6, 16, 10, body);        // the viewfinder
  image->FillRect(24, 13, 30, 23, light);     // the lens barrel
  image->FillRect(26, 15, 29, 21, lens);
  image->FillRect(6, 12, 10, 15, light);      // a highlight
  return image;
}
