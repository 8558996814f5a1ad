// Fuzzes the light-map list record (and the light list record) over an in-memory file, in binary
// and text form, under every file version, then samples, re-textures and round-trips what was read.
//
// Byte 0 of an input: bit 0 set reads binary, else text; bit 1 sets the list's grey option;
// bit 2 reads a light list instead. Byte 1 picks fileVersion: 0-9 the versions oldest first,
// anything else a string outside the list. The rest is the stream. The seed writer uses the same
// layout.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/file_io.h"
#include "core/image.h"
#include "fuzz/fuzz_support.h"
#include "scene/file_version.h"
#include "scene/light.h"
#include "scene/light_map.h"

namespace {

constexpr uint8_t kGrey = 0x02;
constexpr uint8_t kLights = 0x04;

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(const Vec& a, const Vec& b) {
  return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

void ExerciseMap(LightMap& map, LightList& dynamicLights) {
  // Every map read holds exactly its texels.
  Check(map.format == LightMap::kFormatGrey || map.format == LightMap::kFormatRGB565);
  Check(map.width >= 0 && map.height >= 0);
  Check(int64_t{map.texels.count} == int64_t{map.width} * map.height * map.BytesPerTexel());
  if (map.texels.count > 0) Check(map.HasTexels());

  // Samples on, beside and far off the map, and at its stored frame's own points.
  const Vec points[] = {map.origin, Vec(0, 0, 0), Vec(1e30f, -1e30f, 3), Vec(-7, 2, 9)};
  for (const Vec& p : points) map.SampleAt(p);
  Vec last = map.origin;
  last.Add(Vec(map.uStep.x * static_cast<float>(map.width), map.uStep.y * static_cast<float>(map.width),
               map.uStep.z * static_cast<float>(map.width)));
  map.SampleAt(last);

  // Texture images of each size rule, with and without dynamic lights.
  if (int64_t{map.width} * map.height <= 4096) {
    map.BuildTextureImage(LightMap::kTexturePowerOfTwo, &dynamicLights);
    map.flags |= LightMap::kAddDynamic;
    map.BuildTextureImage(LightMap::kTextureMultipleOf4, &dynamicLights);
    map.BuildTextureImage(1, &dynamicLights);
    if (map.surface != nullptr) {
      Check(map.surface->width == map.width && map.surface->height == map.height);
    }
    map.BuildTextureImage(LightMap::kTextureDelete, &dynamicLights);
    Check(map.surface == nullptr);
  }
}

void RunMaps(int format, bool grey) {
  LightMapList list;
  list.SetOption(grey ? 1 : 0);
  {
    FileIO in("in.dat");
    if (!in.Open(format, TypeIO::kRead)) return;
    if (!list.Read(in)) return;
  }
  LightList dynamicLights;
  dynamicLights.Append(new Light(Vec(1, 2, 3), Vec(1, 1, 1), 0.5f, 180.0f, 4.0f, 0.1f, 0, nullptr));
  for (int32_t i = 0; i < list.Count(); ++i) {
    LightMap* map = list.MapAt(i);
    Check(map != nullptr);
    if (grey) Check(map->format == LightMap::kFormatGrey);
    ExerciseMap(*map, dynamicLights);
  }
  LightMapList back;
  Check(FuzzRewrite(list, back, format) == 1);
  Check(back.Count() == list.Count());
  for (int32_t i = 0; i < list.Count(); ++i) {
    const LightMap* a = list.MapAt(i);
    const LightMap* b = back.MapAt(i);
    Check(a->format == b->format && a->width == b->width && a->height == b->height);
    Check(a->texels.count == b->texels.count);
    Check(a->texels.count == 0 ||
          std::memcmp(a->texels.data, b->texels.data, static_cast<size_t>(a->texels.count)) == 0);
    if (format == TypeIO::kFormatBinary) {
      Check(SameBits(a->origin, b->origin) && SameBits(a->uStep, b->uStep) &&
            SameBits(a->vStep, b->vStep));
      Check(SameBits(a->uPhase, b->uPhase) && SameBits(a->vPhase, b->vPhase));
    }
  }
}

void RunLights(int format) {
  LightList list;
  {
    FileIO in("in.dat");
    if (!in.Open(format, TypeIO::kRead)) return;
    if (!list.Read(in)) return;
  }
  const LightModelData none;
  for (int32_t i = 0; i < list.Count(); ++i) {
    Light* light = list.LightAt(i);
    Check(light != nullptr);
    light->IntensityAt(light->position, Vec(0, 0, 1), none);
    light->IntensityAt(Vec(0, 0, 0), Vec(0, 0, 1), none);
    light->CutOffDistance();
    // The fix-ups keep the list's indices in order when they were in order.
    light->OnListChanged(3, 2, 1, none);
    light->OnListChanged(light->litFaces.count > 0 ? light->litFaces.data[0] : 0, 2, 2, none);
  }
  list.IntensityAt(Vec(1, 1, 1), Vec(0, 0, 1), none);
  list.ColorAt(Vec(1, 1, 1), Vec(0, 0, 1), none);
  LightList::DynamicIntensityAt(&list, Vec(1, 1, 1), Vec(0, 0, 1));
  LightList back;
  Check(FuzzRewrite(list, back, format) == 1);
  Check(back.Count() == list.Count());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int format = FuzzFormat(data[0]);
  SetFuzzVersion(data[1], "V0.0.0");
  FuzzFiles().AddFile("in.dat", data + 2, size - 2);
  if (data[0] & kLights) {
    RunLights(format);
  } else {
    RunMaps(format, (data[0] & kGrey) != 0);
  }
  return 0;
}
