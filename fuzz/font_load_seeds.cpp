// Writes the seed corpus of the ".font" fuzzer: fonts written by FontCellArray's own writer,
// some followed by text to measure.
#include <cstdio>
#include <string>

#include "core/file_io.h"
#include "core/font.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"

namespace {

MemoryFileSystem files;

bool Seed(const char* folder, const char* name, int32_t cells, const std::string& text) {
  FontCellArray font;
  for (int32_t i = 0; i < cells; ++i) {
    if (!font.Append(FontCell{i * 9 % 256, i / 28 * 12, 6 + i % 4, 12})) return false;
  }
  FileIO io("seed.font");
  if (!io.Open(TypeIO::kFormatBinary, TypeIO::kWrite)) return false;
  const int written = font.Write(io);
  io.Close();
  std::string bytes;
  if (!written || !files.GetFile("seed.font", &bytes)) return false;
  bytes += text;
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
  const char* dir = argv[1];
  bool ok = true;
  ok &= Seed(dir, "full", kFontCellCount, "");
  ok &= Seed(dir, "full_text", kFontCellCount, "Lap 3 of 5: 01:23.45 ~`?");
  ok &= Seed(dir, "extra_cell", kFontCellCount + 1, "\t\xc8\xff A");
  ok &= Seed(dir, "short", 10, "Zz09");
  ok &= Seed(dir, "empty", 0, "   ");
  return ok ? 0 : 1;
}
