// Writes the seed corpus of the ".image" fuzzer: small images of every pixel type, with and
// without a palette, saved by Image::Save.
#include <string>

#include "core/image.h"
#include "core/palette.h"
#include "fuzz/fuzz_support.h"

namespace {

bool Seed(const char* folder, const std::string& name, Image& image) {
  if (!image.Save("seed.image")) return false;
  std::string bytes;
  FuzzFiles().GetFile("seed.image", &bytes);
  return WriteSeed(folder, name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = SeedFolder(argc, argv);
  if (folder == nullptr) return 2;
  FuzzFiles();  // saves go to the in-memory files
  Palette palette;
  for (int i = 0; i < 768; ++i) palette.colours[i] = static_cast<unsigned char>(i * 7);
  bool ok = true;
  for (int32_t type = IPF_8_I; type <= IPF_4444_ARGB; ++type) {
    Image image(5, 3, type, type <= IPF_8_A ? &palette : nullptr);
    image.colourTableMode = type == IPF_8_I ? Image::kColourTableColours : Image::kColourTableIndices;
    image.Clear(0x12345678u * static_cast<uint32_t>(type));
    image.DrawLine(0, 0, 4, 2, image.ColourToPixel(0xFFFF8040));
    ok &= Seed(folder, "type" + std::to_string(type), image);
  }
  Image wide(33, 1, IPF_888_RGB, nullptr);
  wide.Clear(0x00A0B0C0);
  ok &= Seed(folder, "wide", wide);
  SetFileSystem(nullptr);
  return ok ? 0 : 1;
}
