// Writes the seed corpus of the TGA import fuzzer: exports of every pixel type, and files of the
// kinds other writers make (greyscale, 15-, 16- and 32-bit colour maps, id texts, top-left
// origin, 15-bit pixels) written with the filter's own header writer.
#include <string>

#include "core/file_filter.h"
#include "core/file_io.h"
#include "core/filter_tga.h"
#include "core/image.h"
#include "core/palette.h"
#include "fuzz/fuzz_support.h"

namespace {

bool CopyOut(const char* folder, const std::string& name) {
  std::string bytes;
  if (!FuzzFiles().GetFile("seed.tga", &bytes)) return false;
  return WriteSeed(folder, name, bytes);
}

// A file from a header filled by hand, a colour map of the header's size and pixel rows.
bool Handmade(const char* folder, const std::string& name, TgaHeader& header, const char* id) {
  const int64_t mapBytes = header.MapBytes();
  if (mapBytes > 0) {
    header.colourMap = new uint8_t[mapBytes];
    header.colourMapBytes = static_cast<int32_t>(mapBytes);
    for (int64_t i = 0; i < mapBytes; ++i) header.colourMap[i] = static_cast<uint8_t>(i * 29 + 3);
  }
  if (id != nullptr) header.idText.Assign(id);
  FileIO io("seed.tga");
  if (!io.Open(TypeIO::kFormatBinary, TypeIO::kWrite)) return false;
  bool ok = header.Write(io) == 1;
  const int rowBytes = header.width * ((header.pixelDepth + 7) / 8);
  std::string row(static_cast<size_t>(rowBytes), '\0');
  for (int y = 0; y < header.height && ok; ++y) {
    for (int i = 0; i < rowBytes; ++i) row[i] = static_cast<char>(i * 13 + y * 41);
    ok = io.PutBytes(row.data(), rowBytes) == 1;
  }
  io.Close();
  return ok && CopyOut(folder, name);
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = SeedFolder(argc, argv);
  if (folder == nullptr) return 2;
  FuzzFiles();  // saves go to the in-memory files
  Filter_TGA filter;
  RegisterImageFilter(&filter);
  Palette palette;
  for (int i = 0; i < Palette::kColourBytes; ++i) palette.colours[i] = static_cast<unsigned char>(i * 7);
  bool ok = true;
  for (int32_t type = IPF_8_I; type <= IPF_4444_ARGB; ++type) {
    Image image(5, 3, type, type == IPF_8_I ? &palette : nullptr);
    image.Clear(0x12345678u * static_cast<uint32_t>(type));
    image.DrawLine(0, 0, 4, 2, image.ColourToPixel(0xFFFF8040));
    ok &= image.Save("seed.tga") == 1 && CopyOut(folder, "type" + std::to_string(type));
  }

  struct Kind {
    const char* name;
    uint8_t imageType, mapType, mapEntryBits, depth, descriptor;
    uint16_t mapLength;
    const char* id;
  };
  const Kind kinds[] = {
      {"grey", TgaHeader::kTypeGreyscale, 0, 0, 8, 0, 0, nullptr},
      {"map16", TgaHeader::kTypeColourMapped, 1, 16, 8, 0, 12, nullptr},
      {"map15", TgaHeader::kTypeColourMapped, 1, 15, 8, 0, 7, "id"},
      {"map32", TgaHeader::kTypeColourMapped, 1, 32, 8, 0, 256, nullptr},
      {"topleft32", TgaHeader::kTypeTrueColour, 0, 0, 32, 0x28, 0, "made by hand"},
      {"pixels15", TgaHeader::kTypeTrueColour, 0, 0, 15, 0, 0, nullptr},
  };
  for (const Kind& k : kinds) {
    TgaHeader header;
    header.imageType = k.imageType;
    header.colourMapType = k.mapType;
    header.colourMapEntrySize = k.mapEntryBits;
    header.colourMapLength = k.mapLength;
    header.width = 6;
    header.height = 4;
    header.pixelDepth = k.depth;
    header.imageDescriptor = k.descriptor;
    ok &= Handmade(folder, k.name, header, k.id);
  }
  imageFilters.RemoveAt(imageFilters.IndexOf(&filter));
  SetFileSystem(nullptr);
  return ok ? 0 : 1;
}
