// Writes the seed corpus of the surface array fuzzer: arrays of a few counts in binary and text.
#include <cstdint>
#include <string>

#include "core/file_io.h"
#include "fuzz/fuzz_support.h"
#include "render/soft/world_surfaces.h"

int main(int argc, char** argv) {
  const char* folder = SeedFolder(argc, argv);
  if (folder == nullptr) return 2;
  int written = 0;
  for (int32_t n : {0, 1, 7, 4096}) {
    SurfaceArray surfaces;
    if (n > 0 && !surfaces.SetCapacity(n)) return 1;
    surfaces.count = n;
    for (const uint8_t mode : {kFuzzBinary, uint8_t{0}}) {
      std::string stream;
      if (!FuzzStream(FuzzFormat(mode), &stream, [&surfaces](FileIO& io) { surfaces.Write(io); })) {
        return 1;
      }
      const std::string name = std::string(mode ? "binary_" : "text_") + std::to_string(n);
      if (!WriteSeed(folder, name, mode, stream)) return 1;
      ++written;
    }
  }
  return written > 0 ? 0 : 1;
}
