// Writes the seed corpus of the Str fuzzer: strings and string lists written by Str::Write and
// StrList::Write, in binary and text form.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "core/file_io.h"
#include "core/str.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"

namespace {

constexpr uint8_t kBinary = 0x01;
constexpr uint8_t kAsList = 0x02;

MemoryFileSystem files;

bool Seed(const char* folder, const std::string& name, uint8_t mode,
          const std::function<void(FileIO&)>& write) {
  FileIO io("stream.dat");
  if (!io.Open((mode & kBinary) ? TypeIO::kFormatBinary : TypeIO::kFormatText, TypeIO::kWrite)) {
    return false;
  }
  write(io);
  io.Close();
  std::string bytes(1, static_cast<char>(mode));
  std::string stream;
  files.GetFile("stream.dat", &stream);
  bytes += stream;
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
  for (uint8_t format : {uint8_t{0}, kBinary}) {
    const std::string suffix = format ? "-bin" : "-txt";
    ok &= Seed(argv[1], "strings" + suffix, format, [](FileIO& io) {
      Str("library\\tracks\\single track 1.3dd").Write(io);
      Str().Write(io);
      Str("").Write(io);
      Str("\xe9t\xe9 \x7f").Write(io);
    });
    ok &= Seed(argv[1], "list" + suffix, format | kAsList, [](FileIO& io) {
      StrList list;
      list.Append(new Str("Image"));
      list.Append(new Str("palette.tga"));
      list.Append(new Str());
      list.Write(io);
    });
  }
  SetFileSystem(nullptr);
  return ok ? 0 : 1;
}
