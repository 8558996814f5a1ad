// Writes the seed corpus of the archive fuzzer: archives whose table is written by the library's
// own entry writer and whose data by the image, palette, font and model writers.
#include <cstdint>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/font.h"
#include "core/image.h"
#include "core/library.h"
#include "core/palette.h"
#include "fuzz/fuzz_support.h"
#include "scene/file_version.h"
#include "scene/model3d.h"

namespace {

// The kind is stored in the table as given and is not checked against the bytes, so an entry can
// carry a kind that does not match its data.
struct Asset {
  const char* name;
  int32_t kind;
  std::string bytes;  // the object's binary form
};

std::string Written(Type& object) {
  std::string bytes;
  FuzzStream(TypeIO::kFormatBinary, &bytes, [&object](FileIO& io) { object.Write(io); }, "object.bin");
  return bytes;
}

// The archive of the assets: two header words, the table, then each asset's data.
std::string Archive(const std::vector<Asset>& assets) {
  Library table;
  // Offsets count from the start of the archive, so the whole table must be measured before any
  // entry gets one. A lone asset named sky.image would start at 12 + 16 + 9 = 37. These sizes must
  // agree with what the header and the table writer emit.
  int32_t offset = 12;
  for (const Asset& a : assets) offset += 16 + static_cast<int32_t>(std::string(a.name).size());
  for (const Asset& a : assets) {
    LibraryEntry* entry = new LibraryEntry(&table);
    entry->name.Assign(a.name);
    entry->kind = a.kind;
    entry->dataOffset = offset;
    // Advanced only after the entry has taken its own start. The data must later be appended in
    // this same order, without padding, or the offsets point at the wrong asset.
    offset += static_cast<int32_t>(a.bytes.size());
    table.Append(entry);
  }
  std::string bytes;
  const bool made = FuzzStream(TypeIO::kFormatBinary, &bytes, [&table](FileIO& io) {
    io.WriteInt(0x4C424700).WriteInt(1);
    table.Write(io);
  }, "table.bin");
  // A table that could not be written yields no archive, rather than asset bytes with no table
  // before them.
  if (!made) return "";
  for (const Asset& a : assets) bytes += a.bytes;
  return bytes;
}

}  // namespace

// Exits with 2 when there is no seed folder, 1 when any seed could not be written and 0 otherwise.
int main(int argc, char** argv) {
  const char* folder = SeedFolder(argc, argv);
  if (folder == nullptr) return 2;
  // Set before any object is written, to the version the fuzzer also assigns before loading, so
  // that model bodies agree with their reader.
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

  // The extension does not decide the form of the data: Board.TGA holds an image in the library's
  // binary form, like sky.image.
  const std::vector<Asset> all = {
      {"palette.pal", LibraryEntry::kKindPalette, Written(palette)},
      {"sky.image", LibraryEntry::kKindImage, Written(truecolour)},
      {"Board.TGA", LibraryEntry::kKindImage, Written(indexed)},
      {"default.font", LibraryEntry::kKindFont, Written(font)},
      {"skins.box", LibraryEntry::kKindModel, Written(model)},
  };
  bool ok = true;
  // The &= does not short-circuit, so one failed seed does not keep the later ones from being
  // written.
  ok &= WriteSeed(folder, "all_kinds", Archive(all));
  ok &= WriteSeed(folder, "empty", Archive({}));
  // One name lies in a subfolder, one climbs out of the folder, and the last pairs palette bytes
  // with kind 9.
  ok &= WriteSeed(folder, "odd_names",
             Archive({{"sub\\colours.pal", LibraryEntry::kKindPalette, Written(palette)},
                      {"..\\outside.pal", LibraryEntry::kKindPalette, Written(palette)},
                      {"colours.pal", 9, Written(palette)}}));
  std::string cut = Archive(all);
  // Only the tail is lost; the table still gives the full layout, so the last asset's data runs
  // past the end.
  cut.resize(cut.size() - 40);
  ok &= WriteSeed(folder, "cut", cut);
  return ok ? 0 : 1;
}
