// Writes the seed corpus of the display mode fuzzer: mode lists written by their own Write, in
// binary and text form.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/file_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "render/display.h"

namespace {

constexpr uint8_t kBinary = 0x01;

MemoryFileSystem files;

bool Seed(const char* folder, const std::string& name, uint8_t mode, Type& object) {
  FileIO io("stream.dat");
  if (!io.Open((mode & kBinary) ? TypeIO::kFormatBinary : TypeIO::kFormatText, TypeIO::kWrite))
    return false;
  object.Write(io);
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
  DisplayModeList empty, modes;
  const int32_t sizes[][3] = {{320, 200, 1}, {640, 480, 1}, {640, 480, 4}, {1280, 1024, 3}};
  for (const auto& s : sizes) {
    DisplayMode* mode = new DisplayMode(s[0], s[1], s[2], DisplayMode::AspectFor(s[0], s[1]), 0);
    mode->flags = DisplayModeFlagHardware;
    modes.Append(mode);
  }
  bool ok = true;
  ok &= Seed(argv[1], "empty_binary", kBinary, empty);
  ok &= Seed(argv[1], "modes_binary", kBinary, modes);
  ok &= Seed(argv[1], "modes_text", 0, modes);
  return ok ? 0 : 1;
}
