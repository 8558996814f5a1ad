// Writes the seed corpus of the ".pal" fuzzer: palettes written by Palette::Write, some followed
// by the colours the fuzzer searches for.
#include <cstdio>
#include <string>

#include "core/file_io.h"
#include "core/palette.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"

namespace {

MemoryFileSystem files;

bool Seed(const char* folder, const char* name, Palette& palette, const std::string& tail) {
  FileIO io("seed.pal");
  if (!io.Open(TypeIO::kFormatBinary, TypeIO::kWrite)) return false;
  const int written = palette.Write(io);
  io.Close();
  if (!written) return false;
  std::string bytes;
  files.GetFile("seed.pal", &bytes);
  bytes += tail;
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
  bool ok = true;
  Palette grey;
  for (int i = 0; i < 256; ++i) grey.colours[3 * i] = grey.colours[3 * i + 1] = grey.colours[3 * i + 2] =
      static_cast<unsigned char>(i);
  ok &= Seed(argv[1], "grey", grey, "");
  Palette varied;
  for (int i = 0; i < 768; ++i) varied.colours[i] = static_cast<unsigned char>(i * 37 + 11);
  ok &= Seed(argv[1], "varied_searches", varied, std::string("\x02\x80\x01\xff\x00\x10\x20\x30", 8));
  Palette black;
  ok &= Seed(argv[1], "black_inverse", black, std::string("\x03\x01\x02\x03", 4));
  SetFileSystem(nullptr);
  return ok ? 0 : 1;
}
