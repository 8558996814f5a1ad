// Writes the seed corpus of the archive fuzzer: archives whose table is written by the library's
// own entry writer and whose data by the image, palette, font and model writers.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/font.h"
#include "core/image.h"
#include "core/library.h"
#include "core/palette.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "scene/file_version.h"
#include "scene/model3d.h"

namespace {

MemoryFileSystem files;

struct Asset {
  const char* name;
  int32_t kind;
  std::string bytes;  // the object's binary form
};

std::string Written(Type& object) {
  FileIO io("object.bin");
  if (!io.Open(TypeIO::kFormatBinary, TypeIO::kWrite)) return "";
  object.Write(io);
  io.Close();
  std::string bytes;
  files.GetFile("object.bin", &bytes);
  return bytes;
}

// The archive of the assets: two header words, the table, then each asset's data.
std::string Archive(const std::vector<Asset>& assets) {
  Library table;
  int32_t offset = 12;
  for (const Asset& a : assets) offset += 16 + static_cast<int32_t>(std::string(a.name).size());
  for (const Asset& a : assets) {
    LibraryEntry* entry = new LibraryEntry(&table);
    entry->name.Assign(a.name);
    entry->kind = a.kind;
    entry->dataOffset = offset;
    offset += static_cast<int32_t>(a.bytes.size());
    table.Append(entry);
  }
  FileIO io("table.bin");
  if (!io.Open(TypeIO::kFormatBinary, TypeIO::kWrite)) return "";
  io.WriteInt(0x4C424700).WriteInt(1);
  table.Write(io);
  io.Close();
  std::string bytes;
  files.GetFile("table.bin", &bytes);
  for (const Asset& a : assets) bytes += a.bytes;
  return bytes;
}

bool Seed(const char* folder, const char* name, const std::string& bytes) {
  const std::string path = std::string(folder) + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  SetFileSystem(&files);
  fileVersion.Assign(kCurrentFileVersion);

  Palette palette;
  for (int i = 0; i < Palette::kColourBytes; ++i) palette.colours[i] = static_cast<uint8_t>(i * 5);
  Image truecolour(4, 3, IPF_8888_ARGB, nullptr);
  truecolour.Clear(0xFF336699u);
  Image indexed(5, 2, IPF_8_I, &palette);
  indexed.Clear(7);
  FontCellArray font;
  for (int32_t i = 0; i < 6; ++i) font.Append(FontCell{i * 8, 0, 7, 12});
  Model3D model;
  model.name.Assign("skins");
  model.InsertVertex(Vec(1.0f, 2.0f, 3.0f), 0);
  model.InsertVertex(Vec(-1.0f, 0.5f, 2.0f), 1);

  const std::vector<Asset> all = {
      {"palette.pal", LibraryEntry::kKindPalette, Written(palette)},
      {"sky.image", LibraryEntry::kKindImage, Written(truecolour)},
      {"Board.TGA", LibraryEntry::kKindImage, Written(indexed)},
      {"default.font", LibraryEntry::kKindFont, Written(font)},
      {"skins.box", LibraryEntry::kKindModel, Written(model)},
  };
  bool ok = true;
  ok &= Seed(argv[1], "all_kinds", Archive(all));
  ok &= Seed(argv[1], "empty", Archive({}));
  ok &= Seed(argv[1], "odd_names",
             Archive({{"sub\\colours.pal", LibraryEntry::kKindPalette, Written(palette)},
                      {"..\\outside.pal", LibraryEntry::kKindPalette, Written(palette)},
                      {"colours.pal", 9, Written(palette)}}));
  std::string cut = Archive(all);
  cut.resize(cut.size() - 40);
  ok &= Seed(argv[1], "cut", cut);
  return ok ? 0 : 1;
}
