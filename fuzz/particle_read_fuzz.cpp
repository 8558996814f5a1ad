// Fuzzes Particle::Read over an in-memory file, in binary and text form.
//
// Byte 0 of an input: bit 0 set reads binary, else text. The rest is the stream, read as up to
// four particles in a row.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/file_io.h"
#include "fuzz/fuzz_support.h"
#include "scene/behaviours/particle.h"

namespace {

constexpr int kMaxParticles = 4;

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int format = FuzzFormat(data[0]);
  FuzzFiles().AddFile("in.dat", data + 1, size - 1);
  FileIO in("in.dat");
  if (!in.Open(format, TypeIO::kRead)) return 0;
  for (int i = 0; i < kMaxParticles; ++i) {
    Particle p;
    p.flags = 0x5a;
    if (!p.Read(in)) {
      Check(p.flags == 0x5a);  // a failed read changes nothing
      break;
    }
    // What was read writes and reads back as the same fields (binary keeps every bit).
    FuzzWriteOut(p, TypeIO::kFormatBinary);
    Particle back;
    Check(FuzzReadBack(back, TypeIO::kFormatBinary) == 1);
    Check(back.flags == p.flags && SameBits(back.life, p.life) &&
          SameBits(back.storedValue, p.storedValue) && SameBits(back.velocity.x, p.velocity.x) &&
          SameBits(back.spin.z, p.spin.z));
    // Stepping what was read never touches anything outside the particle (no model).
    Vec position, angles;
    p.Step(0.016f, position, angles);
  }
  return 0;
}
