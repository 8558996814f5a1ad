// Tests of LightMap and LightMapList: the record of every revision and file version against
// Python-written bytes, damaged records, sizing over a face, lighting against the Lambert formula
// per texel, the solid test with edge fill, bilinear sampling, texture images, and the light
// maps that faces read, write and set up.
#include "scene/light_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/image.h"
#include "scene/bsp_tree.h"
#include "scene/fac.h"
#include "scene/file_version.h"
#include "scene/light.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/model_change.h"
#include "scene/vec_array.h"
#include "tests/support/file_version_fixture.h"
#include "tests/support/python.h"

namespace {

// One square face from (x0, y0) to (x0 + size, y0 + size) in z = 0, facing up, with the texture
// frame at the world origin repeating every 8 units, and a material whose first image is
// imageW x imageH.
struct OneFace {
  VecArray vertices;
  FacList faces{&vertices};
  MaterialList materials;
  LightList lights;
  Fac* face = nullptr;

  explicit OneFace(float size = 8.0f, float x0 = 0.0f, float y0 = 0.0f, int32_t shift = 0,
                   int32_t imageW = 64, int32_t imageH = 64) {
    vertices.Append(Vec(x0, y0, 0));
    vertices.Append(Vec(x0 + size, y0, 0));
    vertices.Append(Vec(x0 + size, y0 + size, 0));
    vertices.Append(Vec(x0, y0 + size, 0));
    face = new Fac(&vertices, 0, 0);
    for (int32_t i = 0; i < 4; ++i) face->vertexIndices.Append(i);
    face->ComputePlane();
    face->origin = Vec(0, 0, 0);
    face->uAxis = Vec(8, 0, 0);
    face->vAxis = Vec(0, 8, 0);
    faces.Append(face);
    Material* material = new Material();
    material->lightMapShift = shift;
    if (imageW > 0) material->images.Append(new Image(imageW, imageH, IPF_8_I, nullptr));
    materials.Append(material);
  }

  LightModelData Data(int32_t modelFlags = 0) {
    LightModelData data;
    data.modelFlags = modelFlags;
    data.faces = &faces;
    data.materials = &materials;
    data.staticLights = &lights;
    return data;
  }

  // A point light that reaches the face (its lit-face list holds face 0).
  Light* AddLight(const Vec& p, float intensity, uint32_t colour = 0xFFFFFFFFu, float range = 100.0f,
                  float attenuation = 0.0f) {
    Light* light = new Light(p, Vec(1, 1, 1), intensity, Light::kNoCone, range, attenuation,
                             Light::kOn | Light::kPoint, nullptr);
    light->colour = static_cast<int32_t>(colour);
    lights.Append(light);
    light->CollectFaces(Data());
    return light;
  }
};

// What the Lambert rule gives a point of the face (normal +z) for one point light, in double.
double Lambert(const Vec& p, const Vec& light, double intensity, double range = 100.0,
               double attenuation = 0.0) {
  const double lx = light.x - p.x, ly = light.y - p.y, lz = light.z - p.z;
  const double dist = std::sqrt(lx * lx + ly * ly + lz * lz);
  const double c = lz / dist;
  if (c <= 0) return 0;
  double v = intensity;
  if (attenuation > 0 && dist > range) v = std::max(0.0, intensity - (dist - range) * attenuation);
  return c * v;
}

int Limit(double v) { return std::clamp(static_cast<int>(std::trunc(v)), 30, 255); }

uint32_t Word(const LightMap& map, int32_t k) {
  return map.texels.data[2 * k] | (uint32_t{map.texels.data[2 * k + 1]} << 8);
}

// A map of the given texels laid out with 2-unit steps from the origin.
void FillMap(LightMap& map, int32_t w, int32_t h, std::initializer_list<uint32_t> values,
             int32_t format = LightMap::kFormatGrey) {
  map.MakeEmpty();
  map.format = format;
  map.width = w;
  map.height = h;
  for (uint32_t v : values) {
    map.texels.Append(static_cast<uint8_t>(v & 0xFF));
    if (format == LightMap::kFormatRGB565) map.texels.Append(static_cast<uint8_t>(v >> 8));
  }
  map.origin = Vec(0, 0, 0);
  map.uStep = Vec(2, 0, 0);
  map.vStep = Vec(0, 2, 0);
}

class LightMapRecord : public VersionedRecordStream {};

// The record in Python. rev None: no revision field; fmt None: no format field. Older
// revisions carry their ignored values, filled with 0x55.
const char* kPyMap = R"(
def lmap(rev, texels, w, h, frame, phases, fmt):
    b = b'' if rev is None else struct.pack('<i', rev)
    r = 0 if rev is None else rev
    b += struct.pack('<i', len(texels)) + bytes(texels)
    b += struct.pack('<ii', w, h)
    if r <= 1: b += struct.pack('<4i', 0x55, 0x55, 0x55, 0x55)
    if r <= 2: b += struct.pack('<i', 0x55)
    b += struct.pack('<9f', *frame)
    if r >= 4: b += struct.pack('<2f', *phases)
    else: b += struct.pack('<2i', 0x55, 0x55)
    if fmt is not None: b += struct.pack('<i', fmt)
    return b
FRAME = [1,2,3, 2,0,0, 0,-2,0]
)";

}  // namespace

// ---- Registry ----------------------------------------------------------------------------------

TEST(LightMapRegistry, ClassesAndDefaults) {
  LightMap map;
  EXPECT_STREQ(map.GetType()->name, "LightMap");
  EXPECT_EQ(map.GetType()->parent, Type::ClassRecord());
  EXPECT_EQ(map.format, LightMap::kFormatGrey);
  EXPECT_EQ(map.width, 0);
  EXPECT_EQ(map.flags, 0u);
  EXPECT_EQ(map.surface, nullptr);
  EXPECT_EQ(map.SampleAt(Vec(0, 0, 0)), 0u);
  LightMapList list;
  EXPECT_STREQ(list.GetType()->name, "LightMapList");
  EXPECT_EQ(list.GetType()->parent, List::ClassRecord());
  EXPECT_EQ(list.option, 0);
}

// ---- Record ------------------------------------------------------------------------------------

TEST_F(LightMapRecord, CurrentLayoutAgainstPythonAndBack) {
  LightMap map;
  FillMap(map, 3, 2, {30, 40, 50, 60, 70, 255});
  map.origin = Vec(1, 2, 3);
  map.vStep = Vec(0, -2, 0);
  map.uPhase = 0.25f;
  map.vPhase = 0.5f;
  map.flags = LightMap::kSurfaceBuilt;
  const std::string golden = Python(std::string(kPyMap) +
      "out.write(lmap(4, [30,40,50,60,70,255], 3, 2, FRAME, [0.25, 0.5], 1))");
  EXPECT_EQ(Written(map), golden);

  for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
    LightMap back;
    back.flags = LightMap::kStale | LightMap::kSurfaceBuilt;
    ASSERT_EQ(ReadFrom(back, Written(map, format), format), 1) << format;
    EXPECT_EQ(back.flags, 0u);  // reading clears the flags
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    ASSERT_EQ(back.texels.count, 6);
    EXPECT_EQ(back.texels.data[5], 255);
    EXPECT_EQ(back.origin.z, 3.0f);
    EXPECT_EQ(back.uStep.x, 2.0f);
    EXPECT_EQ(back.vStep.y, -2.0f);
    EXPECT_EQ(back.uPhase, 0.25f);
    EXPECT_EQ(back.vPhase, 0.5f);
    EXPECT_EQ(back.format, LightMap::kFormatGrey);
  }
}

TEST_F(LightMapRecord, EveryRevisionAndFileVersion) {
  struct Case {
    const char* version;
    const char* rev;  // Python: None without the field
    bool hasFormat;
    float phase;      // the phases read
  };
  const Case cases[] = {
      {kCurrentFileVersion, "4", true, 0.75f}, {kCurrentFileVersion, "3", true, 0.0f},
      {kCurrentFileVersion, "2", true, 0.0f},  {kCurrentFileVersion, "1", true, 0.0f},
      {kCurrentFileVersion, "0", true, 0.0f},  {kFileVersionV8_1_97, "None", true, 0.0f},
      {kFileVersionV7_30_97, "None", true, 0.0f}, {kFileVersionV7_13_97, "None", false, 0.0f},
      {kFileVersionV7_7_96, "None", false, 0.0f},
  };
  for (const Case& c : cases) {
    fileVersion.Assign(c.version);
    // An RGB565 map where the format is stored, else an 8-bit one of the same bytes.
    const std::string fmt = c.hasFormat ? "4" : "None";
    const std::string bytes = Python(std::string(kPyMap) + "out.write(lmap(" + c.rev +
                                     ", [0x1F,0xF8, 0xE0,0x07], " +
                                     (c.hasFormat ? "2, 1" : "4, 1") +
                                     ", FRAME, [0.75, 0.75], " + fmt + "))");
    LightMap back;
    ASSERT_EQ(ReadFrom(back, bytes), 1) << c.version << " " << c.rev;
    EXPECT_EQ(back.format, c.hasFormat ? LightMap::kFormatRGB565 : LightMap::kFormatGrey);
    EXPECT_EQ(back.width, c.hasFormat ? 2 : 4);
    EXPECT_EQ(back.texels.count, 4);
    EXPECT_EQ(back.origin.y, 2.0f);
    EXPECT_EQ(back.vStep.y, -2.0f);
    EXPECT_EQ(back.uPhase, c.phase);
    EXPECT_EQ(back.vPhase, c.phase);
  }
}

TEST_F(LightMapRecord, GreyOptionReadsColourAsIntensity) {
  // A white and a black texel, then pure red: R 248 x 0.3 = 74.4.
  const std::string bytes = Python(std::string(kPyMap) +
      "import struct as s\n"
      "out.write(s.pack('<i', 1) + lmap(4, [0xFF,0xFF, 0,0, 0x00,0xF8], 3, 1, FRAME, [0,0], 4))");
  LightMapList grey;
  grey.SetOption(1);
  ASSERT_EQ(ReadFrom(grey, bytes), 1);
  LightMap* map = grey.MapAt(0);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->format, LightMap::kFormatGrey);
  ASSERT_EQ(map->texels.count, 3);
  EXPECT_EQ(map->texels.data[0], 250);
  EXPECT_EQ(map->texels.data[1], 0);
  EXPECT_EQ(map->texels.data[2], 74);
  EXPECT_EQ(map->flags, LightMap::kReadAsGrey);

  LightMapList colour;
  ASSERT_EQ(ReadFrom(colour, bytes), 1);
  EXPECT_EQ(colour.MapAt(0)->format, LightMap::kFormatRGB565);
  EXPECT_EQ(colour.MapAt(0)->texels.count, 6);
  EXPECT_EQ(colour.MapAt(0)->SampleAt(Vec(1, 2, 3)), 0xF8FCF8u);
}

TEST_F(LightMapRecord, DamagedRecordsFailAndLeaveTheMap) {
  struct Case {
    const char* what;
    const char* python;
  };
  const Case cases[] = {
      {"format 2", "lmap(4, [1,2,3,4], 2, 2, FRAME, [0,0], 2)"},
      {"format 0", "lmap(4, [1,2,3,4], 2, 2, FRAME, [0,0], 0)"},
      {"colour map with one byte per texel", "lmap(4, [1,2,3,4], 2, 2, FRAME, [0,0], 4)"},
      {"more texels than the size", "lmap(4, [1,2,3,4,5], 2, 2, FRAME, [0,0], 1)"},
      {"fewer texels than the size", "lmap(4, [1,2,3], 2, 2, FRAME, [0,0], 1)"},
      {"negative width", "lmap(4, [], -2, 0, FRAME, [0,0], 1)"},
      {"negative sizes", "lmap(4, [1,2,3,4], -2, -2, FRAME, [0,0], 1)"},
      {"size product beyond 32 bits", "lmap(4, [1], 65536, 65537, FRAME, [0,0], 1)"},
      {"negative byte count", "struct.pack('<ii', 4, -1)"},
      {"byte count beyond the data", "struct.pack('<ii', 4, 1000) + bytes(10)"},
      {"cut before the format", "lmap(4, [1,2,3,4], 2, 2, FRAME, [0,0], None)"},
      {"cut in the frame", "lmap(4, [1,2,3,4], 2, 2, FRAME, [0,0], 1)[:30]"},
  };
  for (const Case& c : cases) {
    LightMap map;
    FillMap(map, 1, 1, {99});
    const std::string bytes = Python(std::string(kPyMap) + "out.write(" + c.python + ")");
    EXPECT_EQ(ReadFrom(map, bytes), 0) << c.what;
    EXPECT_EQ(map.width, 1) << c.what;
    ASSERT_EQ(map.texels.count, 1) << c.what;
    EXPECT_EQ(map.texels.data[0], 99) << c.what;
  }
  // The list deletes the map that failed.
  LightMapList list;
  EXPECT_EQ(ReadFrom(list, Python(std::string(kPyMap) +
                                  "out.write(struct.pack('<i', 1) + lmap(4, [1], 2, 2, FRAME, "
                                  "[0,0], 1))")),
            0);
  EXPECT_EQ(list.Count(), 0);
}

// ---- Sizing ------------------------------------------------------------------------------------

TEST(LightMapSetup, SizesFromTheTextureAndShift) {
  struct Case {
    int32_t shift, imageW, imageH;
    int32_t width, height;
    float uStep, vStep;
  };
  // One repeat of a 64-pixel texture: (65 + 15) >> 4 = 5, plus 1.
  const Case cases[] = {{0, 64, 64, 6, 6, 2.0f, 2.0f}, {1, 64, 64, 4, 4, 4.0f, 4.0f},
                        {0, 64, 32, 6, 4, 2.0f, 4.0f}, {2, 256, 16, 6, 2, 2.0f, 32.0f},
                        {0, 1, 1, 2, 2, 128.0f, 128.0f}};
  for (const Case& c : cases) {
    OneFace f(8.0f, 0, 0, c.shift, c.imageW, c.imageH);
    LightMap map;
    ASSERT_EQ(map.Setup(f.Data(), f.face), 1) << c.shift << " " << c.imageW;
    EXPECT_EQ(map.width, c.width) << c.shift << " " << c.imageW;
    EXPECT_EQ(map.height, c.height) << c.shift << " " << c.imageH;
    EXPECT_FLOAT_EQ(map.uStep.x, c.uStep);
    EXPECT_FLOAT_EQ(map.vStep.y, c.vStep);
    EXPECT_EQ(map.texels.count, c.width * c.height);
    EXPECT_EQ(map.flags & (LightMap::kStale | LightMap::kResized),
              LightMap::kStale | LightMap::kResized);
  }
}

TEST(LightMapSetup, OriginAndPhases) {
  // A face from x = -3 to 9 and y = 2.5 to 14.5 on a frame repeating every 8 from the origin.
  OneFace f(12.0f, -3.0f, 2.5f);
  LightMap map;
  ASSERT_EQ(map.Setup(f.Data(), f.face), 1);
  EXPECT_FLOAT_EQ(map.origin.x, -3.0f);
  EXPECT_FLOAT_EQ(map.origin.y, 2.5f);
  EXPECT_FLOAT_EQ(map.uPhase, 1.0f - 3.0f / 8.0f);
  EXPECT_FLOAT_EQ(map.vPhase, 2.5f / 8.0f);
  // 12 units are 96 pixels and the margin one more: (97 + 15) >> 4 = 7, plus 1.
  EXPECT_EQ(map.width, 8);
}

TEST(LightMapSetup, FailuresLeaveAnEmptyMap) {
  struct Case {
    const char* what;
    int broken;
  };
  for (const Case& c : {Case{"u axis without length", 0}, Case{"v axis without length", 1},
                        Case{"no material library", 2}, Case{"material -1", 3},
                        Case{"material without images", 4}, Case{"face without vertices", 5},
                        Case{"shift out of range", 6}, Case{"size out of range", 7}}) {
    OneFace f(8.0f, 0, 0, 0, c.broken == 4 ? 0 : 64, 64);
    LightModelData data = f.Data();
    switch (c.broken) {
      case 0: f.face->uAxis = Vec(0, 0, 0); break;
      case 1: f.face->vAxis = Vec(0, 0, 0); break;
      case 2: data.materials = nullptr; break;
      case 3: f.face->material = -1; break;
      case 5: f.face->vertexIndices.Clear(); break;
      case 6: f.materials.ItemAt(0)->lightMapShift = 40; break;
      case 7: f.face->uAxis = Vec(1e-6f, 0, 0); break;
      default: break;
    }
    LightMap map;
    FillMap(map, 2, 2, {1, 2, 3, 4});
    EXPECT_EQ(map.Setup(data, f.face), 0) << c.what;
    EXPECT_EQ(map.width, 0) << c.what;
    EXPECT_EQ(map.height, 0) << c.what;
    EXPECT_EQ(map.texels.count, 0) << c.what;
    EXPECT_NE(map.flags & LightMap::kResized, 0u) << c.what;
    EXPECT_EQ(map.SampleAt(Vec(1, 1, 0)), 0u) << c.what;
  }
  LightMap map;
  EXPECT_EQ(map.Setup(LightModelData(), nullptr), 1);  // a null face asks nothing
}

// ---- Lighting ----------------------------------------------------------------------------------

TEST(LightMapCompute, GreyTexelsFollowLambert) {
  struct Case {
    Vec light;
    float intensity, range, attenuation;
  };
  const Case cases[] = {{Vec(3, 5, 4), 0.8f, 100, 0}, {Vec(-2, 9, 1.5f), 1.0f, 100, 0},
                        {Vec(4, 4, 2), 1.0f, 3.0f, 0.2f}, {Vec(10, 1, 6), 2.5f, 100, 0}};
  for (const Case& c : cases) {
    OneFace f;
    f.AddLight(c.light, c.intensity, 0xFFFFFFFFu, c.range, c.attenuation);
    LightMap map;
    ASSERT_EQ(map.Setup(f.Data(), f.face), 1);
    ASSERT_EQ(map.format, LightMap::kFormatGrey);
    ASSERT_EQ(map.width, 6);
    for (int32_t row = 0; row < map.height; ++row) {
      for (int32_t col = 0; col < map.width; ++col) {
        const Vec p(2.0f * col, 2.0f * row, 0);
        const int expected = Limit(255.0 * Lambert(p, c.light, c.intensity, c.range, c.attenuation));
        EXPECT_NEAR(map.texels.data[row * map.width + col], expected, 1)
            << c.light.x << " texel " << col << "," << row;
      }
    }
  }
}

TEST(LightMapCompute, ColourTexelsFollowLambert) {
  OneFace f;
  const Vec light(5, 2, 3);
  f.AddLight(light, 1.0f, 0xFFC08040u);
  f.AddLight(Vec(1, 7, 5), 0.5f, 0xFF2040FFu);
  LightMap map;
  ASSERT_EQ(map.Setup(f.Data(LightModelData::kModelColour), f.face), 1);
  ASSERT_EQ(map.format, LightMap::kFormatRGB565);
  ASSERT_EQ(map.texels.count, 2 * 36);
  for (int32_t k = 0; k < 36; ++k) {
    const Vec p(2.0f * (k % 6), 2.0f * (k / 6), 0);
    const double a = Lambert(p, light, 1.0), b = Lambert(p, Vec(1, 7, 5), 0.5);
    const int r = Limit(0xC0 * a + 0x20 * b), g = Limit(0x80 * a + 0x40 * b),
              bl = Limit(0x40 * a + 0xFF * b);
    int32_t tr = 0, tg = 0, tb = 0;
    LightMap::UnpackRGB565(Word(map, k), tr, tg, tb);
    // The stored channels are the top 5, 6 and 5 bits of the limited values.
    EXPECT_NEAR(tr, r & 0xF8, 8) << k;
    EXPECT_NEAR(tg, g & 0xFC, 4) << k;
    EXPECT_NEAR(tb, bl & 0xF8, 8) << k;
  }
}

TEST(LightMapCompute, LimitsInEveryChannel) {
  for (int32_t flags : {0, LightModelData::kModelColour}) {
    OneFace f;
    f.AddLight(Vec(4, 4, 1), 50.0f, 0xFFFF0000u);  // far too bright red
    f.AddLight(Vec(4, 4, -3), 1.0f);               // below the face: nothing
    LightMap map;
    ASSERT_EQ(map.Setup(f.Data(flags), f.face), 1);
    const int32_t n = map.width * map.height;
    for (int32_t k = 0; k < n; ++k) {
      const uint32_t c = map.TexelColour(k % map.width, k / map.width);
      for (int shift : {16, 8, 0}) {
        const uint32_t v = (c >> shift) & 0xFF;
        EXPECT_GE(v, flags != 0 ? 24u : 30u);  // 30 keeps its top bits in RGB565
        EXPECT_LE(v, 255u);
      }
      if (flags != 0) {
        EXPECT_EQ(Word(map, k), 0xF8E3u) << k;  // red 255, green and blue 30
      } else {
        EXPECT_EQ(map.texels.data[k], 255) << k;
      }
    }
    // With no light at all every texel is the floor.
    OneFace dark;
    LightMap unlit;
    ASSERT_EQ(unlit.Setup(dark.Data(flags), dark.face), 1);
    EXPECT_EQ(unlit.TexelColour(2, 3), 0x1E1E1Eu & (flags != 0 ? 0xF8FCF8u : 0xFFFFFFu));
  }
}

TEST(LightMapCompute, LightsChosenByListOrByReach) {
  OneFace f;
  Light* light = f.AddLight(Vec(4, 4, 4), 1.0f);
  light->litFaces.Clear();  // the light no longer lists the face
  LightMap map;
  ASSERT_EQ(map.Setup(f.Data(), f.face), 1);
  EXPECT_EQ(map.texels.data[0], 30);
  // A model whose tree carries visibility data asks the reach test instead.
  const int32_t byReach = LightModelData::kModelHasTree | LightModelData::kModelVisibility;
  ASSERT_EQ(map.Compute(f.Data(byReach), f.face), 1);
  EXPECT_NEAR(map.texels.data[0], Limit(255.0 * Lambert(Vec(0, 0, 0), Vec(4, 4, 4), 1.0)), 1);
  ASSERT_EQ(map.Compute(f.Data(LightModelData::kModelHasTree), f.face), 1);
  EXPECT_EQ(map.texels.data[0], 30);
  // Beyond the light's cut-off the reach test refuses the face.
  light->attenuation = 1.0f;
  light->range = 1.0f;
  light->position = Vec(4, 4, 3);
  ASSERT_EQ(map.Compute(f.Data(byReach), f.face), 1);
  EXPECT_EQ(map.texels.data[0], 30);
}

// Sizes beyond the largest map (set directly, not through Setup) fail and leave an empty map
// rather than the old texels under the new size.
TEST(LightMapCompute, OversizedMapFailsAndIsLeftEmpty) {
  struct Case {
    int32_t width, height, modelFlags;
  };
  const Case cases[] = {{4097, 4097, 0},
                        {INT32_MAX, 2, LightModelData::kModelColour},
                        {2, INT32_MAX, 0},
                        {INT32_MAX, INT32_MAX, LightModelData::kModelColour}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    OneFace f;
    f.AddLight(Vec(4, 4, 4), 1.0f);
    LightMap map;
    ASSERT_EQ(map.Setup(f.Data(), f.face), 1);
    ASSERT_GT(map.texels.count, 0);
    map.width = c.width;
    map.height = c.height;
    EXPECT_EQ(map.Compute(f.Data(c.modelFlags), f.face), 0);
    EXPECT_EQ(map.width, 0);
    EXPECT_EQ(map.height, 0);
    EXPECT_EQ(map.texels.count, 0);
    EXPECT_EQ(map.texels.data, nullptr);
    EXPECT_FALSE(map.HasTexels());
    EXPECT_EQ(map.SampleAt(Vec(1, 1, 0)), 0u);
  }
}

TEST(LightMapCompute, SolidTexelsLitAtTheEdgeThenFilled) {
  // Solid space from x = 8 on; the face covers 0..8 x 0..8, texels run 0..10 in steps of 2.
  OneFace f;
  BSPTree root;
  root.plane.normal = Vec(1, 0, 0);
  root.plane.distance = 8.0f;
  root.front = root.NewChild();
  root.back = root.NewChild();
  root.front->flags = BSPTree::kSolid;
  root.back->flags = BSPTree::kEmpty;
  root.NumberNodes(0);
  const Vec lightAt(7, 4, 1.5f);
  f.AddLight(lightAt, 1.0f);
  LightModelData data = f.Data(LightModelData::kModelShadows);
  data.bspTree = &root;
  LightMap map;
  ASSERT_EQ(map.Setup(data, f.face), 1);
  ASSERT_EQ(map.width, 6);
  ASSERT_EQ(map.height, 6);

  // First pass: texels beyond x = 8 are lit where the face meets the solid, at x = 8; those
  // beyond y = 8 in empty space where they are.
  double first[6][6];
  for (int row = 0; row < 6; ++row) {
    for (int col = 0; col < 6; ++col) {
      Vec p(2.0f * col, 2.0f * row, 0);
      if (col == 5) p.x = 8.0f;
      if (col == 5 && row == 5) p.y = 8.0f;
      first[row][col] = Limit(255.0 * Lambert(p, lightAt, 1.0));
    }
  }
  // Edge fill: every texel off the face takes the mean of its neighbours.
  for (int row = 0; row < 6; ++row) {
    for (int col = 0; col < 6; ++col) {
      int expected = static_cast<int>(first[row][col]);
      if (col == 5 || row == 5) {
        int sum = 0, count = 0;
        for (int dv = -1; dv <= 1; ++dv) {
          for (int du = -1; du <= 1; ++du) {
            const int c = col + du, r = row + dv;
            if ((du == 0 && dv == 0) || c < 0 || r < 0 || c > 5 || r > 5) continue;
            sum += static_cast<int>(first[r][c]);
            ++count;
          }
        }
        expected = sum / count;
      }
      EXPECT_NEAR(map.texels.data[row * 6 + col], expected, 1) << col << "," << row;
    }
  }

  // Without the model's shadow flag nothing moves and nothing is filled.
  ASSERT_EQ(map.Compute(f.Data(), f.face), 1);
  EXPECT_NEAR(map.texels.data[5], Limit(255.0 * Lambert(Vec(10, 0, 0), lightAt, 1.0)), 1);
}

// ---- Sampling ----------------------------------------------------------------------------------

TEST(LightMapSample, BilinearInsideAndClampedAtTheEdges) {
  LightMap map;
  FillMap(map, 3, 2, {100, 200, 50, 10, 20, 30});
  struct Case {
    Vec p;
    uint32_t grey;
  };
  const Case cases[] = {
      {Vec(0, 0, 0), 100},      // texel (0, 0) exactly
      {Vec(1, 0, 0), 150},      // halfway between 100 and 200
      {Vec(0, 1, 0), 55},       // halfway down
      {Vec(1, 1, 0), 82},       // (100 + 200 + 10 + 20) / 4, truncated
      {Vec(4, 0, 0), 50},       // last column
      {Vec(4, 1, 0), 40},       // last column, between the rows
      {Vec(4, 2, 0), 30},       // last texel
      {Vec(1, 2, 0), 15},       // last row
      {Vec(9, 9, 0), 30},       // beyond both ends
      {Vec(-5, -5, 0), 100},    // before both ends
      {Vec(-5, 1, 0), 55},      // before the first column
      {Vec(1, 0, 7), 150},      // off the plane: the projection counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map.SampleAt(c.p), c.grey * 0x010101u) << c.p.x << "," << c.p.y;
  }
  // One texel wide or high.
  FillMap(map, 1, 1, {77});
  EXPECT_EQ(map.SampleAt(Vec(1, 1, 0)), 77u * 0x010101u);
  // Steps without length give the first texel rather than NaN arithmetic.
  map.uStep = Vec(0, 0, 0);
  EXPECT_EQ(map.SampleAt(Vec(1, 1, 0)), 77u * 0x010101u);
}

TEST(LightMapSample, ColourTexels) {
  LightMap map;
  FillMap(map, 2, 1, {0xF800, 0x001F}, LightMap::kFormatRGB565);
  EXPECT_EQ(map.SampleAt(Vec(0, 0, 0)), 0xF80000u);
  EXPECT_EQ(map.SampleAt(Vec(1, 0, 0)), 0x7C007Cu);
  EXPECT_EQ(map.SampleAt(Vec(2, 0, 0)), 0x0000F8u);
  // Texels that do not match the size are not read.
  map.texels.count = 3;
  EXPECT_EQ(map.SampleAt(Vec(0, 0, 0)), 0u);
}

// ---- Texture images ----------------------------------------------------------------------------

TEST(LightMapTexture, SizesByMode) {
  struct Case {
    int32_t mode, width, height, imageW, imageH;
  };
  const Case cases[] = {{2, 5, 1, 8, 2},  {2, 40, 2, 64, 8}, {2, 3, 3, 4, 4},  {3, 6, 2, 8, 4},
                        {3, 8, 5, 8, 5},  {1, 6, 2, 6, 2},   {4, 3, 7, 3, 7}};
  for (const Case& c : cases) {
    LightMap map;
    std::vector<uint32_t> values(static_cast<size_t>(c.width * c.height), 60);
    FillMap(map, c.width, c.height, {});
    for (uint32_t v : values) map.texels.Append(static_cast<uint8_t>(v));
    map.flags = LightMap::kResized | LightMap::kStale;
    ASSERT_EQ(map.BuildTextureImage(c.mode, static_cast<LightList*>(nullptr)), 1) << c.mode;
    ASSERT_NE(map.surface, nullptr);
    EXPECT_EQ(map.surface->width, c.imageW) << c.mode << " " << c.width;
    EXPECT_EQ(map.surface->height, c.imageH) << c.mode << " " << c.height;
    EXPECT_EQ(map.surface->pixelType, IPF_8_I);
    EXPECT_EQ(map.flags, 0u);
  }
}

TEST(LightMapTexture, FillCopiesRepeatsAndReuses) {
  LightMap map;
  FillMap(map, 3, 2, {10, 20, 30, 40, 50, 60});
  ASSERT_EQ(map.BuildTextureImage(LightMap::kTextureMultipleOf4, static_cast<LightList*>(nullptr)),
            1);
  Image* image = map.surface;
  ASSERT_EQ(image->width, 4);
  ASSERT_EQ(image->height, 4);
  const uint8_t expected[4][4] = {{10, 20, 30, 30}, {40, 50, 60, 60}, {40, 50, 60, 60}, {0, 0, 0, 0}};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(*image->PixelAddress(x, y), expected[y][x]) << x << "," << y;
  }
  // The same size reuses the image; another size resizes it; mode 0 deletes it.
  ASSERT_EQ(map.BuildTextureImage(LightMap::kTextureMultipleOf4, static_cast<LightList*>(nullptr)),
            1);
  EXPECT_EQ(map.surface, image);
  ASSERT_EQ(map.BuildTextureImage(1, static_cast<LightList*>(nullptr)), 1);
  EXPECT_EQ(map.surface, image);
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(*image->PixelAddress(2, 1), 60);
  EXPECT_EQ(map.BuildTextureImage(LightMap::kTextureDelete, static_cast<LightList*>(nullptr)), 1);
  EXPECT_EQ(map.surface, nullptr);
  // An empty map makes no image.
  LightMap empty;
  EXPECT_EQ(empty.BuildTextureImage(1, static_cast<LightList*>(nullptr)), 0);
  EXPECT_EQ(empty.surface, nullptr);
}

TEST(LightMapTexture, DynamicLightsAddedOnce) {
  LightList dynamicLights;
  // 2 above texel (0, 0), intensity 0.5: d = 1, dist 2, adds 0.5 there.
  Light* light = new Light(Vec(0, 0, 2), Vec(1, 1, 1), 0.5f, 180.0f, 100.0f, 0.0f, 0, nullptr);
  light->colour = static_cast<int32_t>(0xFF0080FFu);
  dynamicLights.Append(light);

  LightMap grey;
  FillMap(grey, 2, 1, {200, 100});
  // The maps' normal is vStep x uStep, here -z: turn the steps so that it faces the light.
  grey.vStep = Vec(0, -2, 0);
  grey.flags = LightMap::kAddDynamic | LightMap::kStale;
  ASSERT_EQ(grey.BuildTextureImage(1, &dynamicLights), 1);
  EXPECT_EQ(*grey.surface->PixelAddress(0, 0), 255);  // 200 + 127, limited
  // Texel (1, 0) lies 2 across: d = 1, dist sqrt(8).
  const float at1 = 1.0f / std::sqrt(8.0f);
  EXPECT_EQ(*grey.surface->PixelAddress(1, 0), 100 + static_cast<int>(255.0f * at1));
  EXPECT_EQ(grey.flags, LightMap::kStale);  // still to be rebuilt without the dynamic lights
  EXPECT_EQ(grey.texels.data[0], 200);      // the stored texels stay
  ASSERT_EQ(grey.FillTextureImage(&dynamicLights), 1);
  EXPECT_EQ(*grey.surface->PixelAddress(0, 0), 200);
  EXPECT_EQ(grey.flags, 0u);

  LightMap colour;
  FillMap(colour, 1, 1, {LightMap::PackRGB565(64, 64, 64)}, LightMap::kFormatRGB565);
  colour.vStep = Vec(0, -2, 0);
  colour.flags = LightMap::kAddDynamic;
  ASSERT_EQ(colour.BuildTextureImage(1, &dynamicLights), 1);
  EXPECT_EQ(colour.surface->pixelType, IPF_565_RGB);
  const uint8_t* px = colour.surface->PixelAddress(0, 0);
  // Red + 0, green + 64, blue + 127.5 truncated.
  EXPECT_EQ(px[0] | (px[1] << 8), LightMap::PackRGB565(64, 128, 191));
}

// ---- Faces and their light maps ----------------------------------------------------------------

TEST_F(LightMapRecord, FacesReadAndWriteTheirMaps) {
  OneFace f;
  f.AddLight(Vec(3, 5, 4), 0.8f);
  LightMap* map = new LightMap();
  ASSERT_EQ(map->Setup(f.Data(LightModelData::kModelColour), f.face), 1);
  f.face->lightMap = map;
  f.face->flags |= Fac::kHasLightMap;
  const std::string bytes = Written(*f.face);

  Fac back(&f.vertices, 0, 0);
  ASSERT_EQ(ReadFrom(back, bytes), 1);
  ASSERT_NE(back.lightMap, nullptr);
  EXPECT_EQ(back.lightMap->format, LightMap::kFormatRGB565);
  EXPECT_EQ(back.lightMap->width, 6);
  EXPECT_EQ(back.lightMap->texels.count, 72);
  EXPECT_EQ(back.lightMap->SampleAt(Vec(3, 3, 0)), map->SampleAt(Vec(3, 3, 0)));
  int32_t packed[4];
  f.face->PackTexCoords(Fac::kPackLightMapExtent, 0x7FFF, 0x7FFF, packed);
  EXPECT_EQ(packed[2], 26213 << 16 | 26213);  // (8, 8) of a 10-unit frame: trunc(32767 x 0.8)

  // A face of a grey-loading list reads the colour map as intensity.
  Fac greyFace(&f.vertices, 0, Fac::kGreyLightMap);
  ASSERT_EQ(ReadFrom(greyFace, bytes), 1);
  ASSERT_NE(greyFace.lightMap, nullptr);
  EXPECT_EQ(greyFace.lightMap->format, LightMap::kFormatGrey);
  EXPECT_EQ(greyFace.lightMap->texels.count, 36);

  // A damaged map fails the face and leaves it without one.
  std::string broken = bytes;
  broken.resize(bytes.size() - 4);
  Fac failed(&f.vertices, 0, 0);
  EXPECT_EQ(ReadFrom(failed, broken), 0);
  EXPECT_EQ(failed.lightMap, nullptr);
  EXPECT_EQ(failed.flags & Fac::kHasLightMap, 0u);
}

TEST(LightMapFaces, FailedSetupThroughTheFaceLeavesNoSizedMap) {
  // The face's vertex moves; without a model there is no material to size the map by, so the
  // map the face keeps is empty rather than sized for the old shape.
  OneFace f;
  LightMap* map = new LightMap();
  ASSERT_EQ(map->Setup(f.Data(), f.face), 1);
  f.face->lightMap = map;
  f.face->flags |= Fac::kHasLightMap;
  f.vertices.data[2] = Vec(9, 9, 0);
  f.face->OnListChanged(2, ModelChange::kVertices, ModelChange::kModified, nullptr);
  EXPECT_EQ(f.face->lightMap, map);
  EXPECT_EQ(map->width, 0);
  EXPECT_EQ(map->height, 0);
  EXPECT_EQ(map->texels.count, 0);
  EXPECT_EQ(map->SampleAt(Vec(1, 1, 0)), 0u);
  // Without a material image a new map is not even made.
  EXPECT_EQ(f.face->SetLightMap(1, nullptr), 1);
  EXPECT_EQ(f.face->lightMap, nullptr);
  EXPECT_EQ(f.face->flags & Fac::kHasLightMap, 0u);
}

TEST(LightMapFaces, NewMaterialWithoutAnImageDropsTheMap) {
  Model3D model(1, nullptr);
  Material* textured = new Material();
  textured->images.Append(new Image(64, 64, IPF_8_I, nullptr));
  ASSERT_EQ(model.InsertMaterial(textured, -1), 0);
  ASSERT_EQ(model.InsertMaterial(new Material(), -1), 1);  // no images
  for (const Vec& v : {Vec(0, 0, 0), Vec(8, 0, 0), Vec(8, 8, 0), Vec(0, 8, 0)}) {
    model.InsertVertex(v, -1);
  }
  Fac* face = new Fac(&model.vertices, 0, 0);
  for (int32_t i : {0, 1, 2, 3}) face->vertexIndices.Append(i);
  face->ComputePlane();
  face->origin = Vec(0, 0, 0);
  face->uAxis = Vec(8, 0, 0);
  face->vAxis = Vec(0, 8, 0);
  ASSERT_EQ(model.InsertFace(face, -1), 0);

  // Sized through the model: its material library gives the texture.
  LightMap* map = new LightMap();
  ASSERT_EQ(map->Setup(&model, face), 1);
  EXPECT_EQ(map->width, 6);
  EXPECT_GT(map->texels.data[0], 30);  // the model's default light shines on it

  // A material without images, then no material at all: the face drops its map rather than
  // keeping one sized for the old texture.
  face->lightMap = map;
  face->flags |= Fac::kHasLightMap;
  face->SetMaterial(1, 0, &model);
  EXPECT_EQ(face->material, 1);
  EXPECT_EQ(face->lightMap, nullptr);
  EXPECT_EQ(face->flags & Fac::kHasLightMap, 0u);

  face->material = 0;
  face->lightMap = new LightMap();
  ASSERT_EQ(face->lightMap->Setup(&model, face), 1);
  face->flags |= Fac::kHasLightMap;
  face->SetMaterial(-1, 0, &model);
  EXPECT_EQ(face->material, -1);
  EXPECT_EQ(face->lightMap, nullptr);
  EXPECT_EQ(face->flags & Fac::kHasLightMap, 0u);

  // Back on the textured material the face makes its own map, sized from the model's image.
  face->material = 0;
  ASSERT_EQ(face->SetLightMap(1, &model), 1);
  ASSERT_NE(face->lightMap, nullptr);
  EXPECT_EQ(face->lightMap->width, 6);
  EXPECT_NE(face->flags & Fac::kHasLightMap, 0u);
}
