// Writes the seed corpus of the display mode fuzzer: mode lists written by their own Write, in
// binary and text form.
#include <cstdint>
#include <string>

#include "core/file_io.h"
#include "fuzz/fuzz_support.h"
#include "render/display.h"

namespace {


bool Seed(const char* folder, const std::string& name, uint8_t mode, Type& object) {
  std::string stream;
  if (!FuzzStream(FuzzFormat(mode), &stream, [&object](FileIO& io) { object.Write(io); })) {
    return false;
  }
  return WriteSeed(folder, name, mode, stream);
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = SeedFolder(argc, argv);
  if (folder == nullptr) return 2;
  DisplayModeList empty, modes;
  const int32_t sizes[][3] = {{320, 200, 1}, {640, 480, 1}, {640, 480, 4}, {1280, 1024, 3}};
  for (const auto& s : sizes) {
    DisplayMode* mode = new DisplayMode(s[0], s[1], s[2], DisplayMode::AspectFor(s[0], s[1]), 0);
    mode->flags = DisplayModeFlagHardware;
    modes.Append(mode);
  }
  bool ok = true;
  ok &= Seed(folder, "empty_binary", kFuzzBinary, empty);
  ok &= Seed(folder, "modes_binary", kFuzzBinary, modes);
  ok &= Seed(folder, "modes_text", 0, modes);
  return ok ? 0 : 1;
}
