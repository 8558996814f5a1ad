// Writes the seed corpus of the light-map read fuzzer: light-map lists of both texel formats and
// light lists written by their own Write in binary and text form, and maps in the older layouts
// under old versions.
#include <cstdint>
#include <string>

#include "core/file_io.h"
#include "fuzz/fuzz_support.h"
#include "scene/file_version.h"
#include "scene/light.h"
#include "scene/light_map.h"

namespace {

constexpr uint8_t kGrey = 0x02;
constexpr uint8_t kLights = 0x04;
constexpr uint8_t kCurrentIndex = kFileVersionCount - 1;

// One seed: the mode byte, the version byte, then what the list's Write put into a file.
bool Seed(const char* folder, const std::string& name, uint8_t mode, uint8_t version, Type& list) {
  std::string stream;
  if (!FuzzStream(FuzzFormat(mode), &stream, [&list](FileIO& io) { list.Write(io); })) {
    return false;
  }
  return WriteSeed(folder, name, mode, static_cast<char>(version) + stream);
}

// A map in the layout of files without a revision: four and one ignored values, two ignored
// phases, and the format only when the version has it.
class OldLightMap : public LightMap {
public:
  explicit OldLightMap(bool withFormat) : withFormat(withFormat) {}
  int Write(TypeIO& stream) override {
    texels.Write(stream);
    stream.WriteInt(width).WriteInt(height);
    for (int i = 0; i < 5; ++i) stream.WriteInt(0);
    for (const Vec* v : {&origin, &uStep, &vStep}) {
      stream.WriteFloat(v->x).WriteFloat(v->y).WriteFloat(v->z);
    }
    stream.WriteInt(0).WriteInt(0);
    if (withFormat) stream.WriteInt(format);
    return stream.Good() ? 1 : 0;
  }
  bool withFormat;
};

void Fill(LightMap& map, int32_t w, int32_t h, int32_t format) {
  map.format = format;
  map.width = w;
  map.height = h;
  const int32_t n = w * h * (format == LightMap::kFormatRGB565 ? 2 : 1);
  for (int32_t i = 0; i < n; ++i) map.texels.Append(static_cast<uint8_t>(30 + (i * 37) % 226));
  map.origin = Vec(1, 2, 0);
  map.uStep = Vec(2, 0, 0);
  map.vStep = Vec(0, -2, 0);
  map.uPhase = 0.25f;
  map.vPhase = 0.5f;
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = SeedFolder(argc, argv);
  if (folder == nullptr) return 2;
  fileVersion.Assign(kCurrentFileVersion);

  LightMapList maps;
  LightMap* grey = new LightMap();
  Fill(*grey, 6, 4, LightMap::kFormatGrey);
  LightMap* colour = new LightMap();
  Fill(*colour, 3, 5, LightMap::kFormatRGB565);
  maps.Append(grey);
  maps.Append(colour);
  maps.Append(new LightMap());  // an empty map

  LightMapList oldMaps;
  OldLightMap* withFormat = new OldLightMap(true);
  Fill(*withFormat, 2, 2, LightMap::kFormatRGB565);
  oldMaps.Append(withFormat);
  LightMapList oldestMaps;
  OldLightMap* withoutFormat = new OldLightMap(false);
  Fill(*withoutFormat, 4, 2, LightMap::kFormatGrey);
  oldestMaps.Append(withoutFormat);

  LightList lights;
  Light* lamp = new Light(Vec(1, 2, 3), Vec(0, 0, -1), 0.75f, 45.0f, 16.0f, 0.1f, 0x13, nullptr);
  lamp->name.Assign("Lamp");
  for (int32_t f : {2, 5, 9}) lamp->litFaces.Append(f);
  lights.Append(lamp);
  lights.Append(new Light(Vec(0, 0, 20), Vec(1, 1, 1), 1.0f, 180.0f, 32.0f, 0.0f, 1, nullptr));

  bool ok = true;
  ok &= Seed(folder, "maps_binary", kFuzzBinary, kCurrentIndex, maps);
  ok &= Seed(folder, "maps_text", 0, kCurrentIndex, maps);
  ok &= Seed(folder, "maps_grey_binary", kFuzzBinary | kGrey, kCurrentIndex, maps);
  ok &= Seed(folder, "maps_v8_1_97", kFuzzBinary, 8, oldMaps);
  ok &= Seed(folder, "maps_v7_30_97_grey", kFuzzBinary | kGrey, 7, oldMaps);
  ok &= Seed(folder, "maps_v7_13_97", kFuzzBinary, 6, oldestMaps);
  ok &= Seed(folder, "lights_binary", kFuzzBinary | kLights, kCurrentIndex, lights);
  ok &= Seed(folder, "lights_text", kLights, kCurrentIndex, lights);
  SetFileSystem(nullptr);
  return ok ? 0 : 1;
}
