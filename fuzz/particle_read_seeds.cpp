// Writes the seed corpus of the Particle fuzzer: particle records written by Particle::Write,
// in binary and text form.
#include <cstdint>
#include <string>

#include "core/file_io.h"
#include "fuzz/fuzz_support.h"
#include "scene/behaviours/particle.h"

int main(int argc, char** argv) {
  const char* folder = SeedFolder(argc, argv);
  if (folder == nullptr) return 2;
  bool ok = true;
  for (uint8_t format : {uint8_t{0}, kFuzzBinary}) {
    // Format 0 is text, as the target reads binary only when bit 0 of the first byte is set.
    const std::string suffix = format ? "-bin" : "-txt";
    std::string stream;
    // Two records go back to back into one stream. The target tries up to four, so its third read
    // starts at the end of the stream.
    ok &= FuzzStream(FuzzFormat(format), &stream, [](FileIO& io) {
      Particle resting;
      resting.flags = Particle::kActive;
      resting.Write(io);
      Particle flying;
      flying.velocity = Vec(3, 0, -10);
      flying.spin = Vec(1.5f, 0, 0);
      // The flags switch on gravity, limited life and spin, so this record differs from the
      // resting one in flags as well as values.
      flying.flags = Particle::kGravity | Particle::kLimitedLife | Particle::kSpin | Particle::kActive;
      flying.storedValue = 2.5f;
      flying.life = 4.0f;
      flying.Write(io);
    });
    ok &= WriteSeed(folder, "particles" + suffix, format, stream);
  }
  SetFileSystem(nullptr);
  return ok ? 0 : 1;
}
