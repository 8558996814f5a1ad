// Writes the seed corpus of the RIFF WAVE fuzzer: files saved by WaveSound in each layout, one
// with an odd data chunk and a chunk before it, and a non-PCM one.
#include <string>

#include "audio_net/wave_sound.h"
#include "fuzz/fuzz_support.h"

namespace {

// Seeds come by two routes. Saved fills a WaveSound, saves it through the fuzzer's file system and
// copies the file out, while main assembles the two remaining files chunk by chunk, with Le32
// giving numbers low byte first. Each result is folded in with &=, so a failed seed makes the exit
// code 1 without stopping the later ones.
std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

bool Saved(const char* folder, const char* name, int channels, int bits, int bytes) {
  WaveSound sound(nullptr);
  sound.channels = channels;
  sound.bitsPerSample = bits;
  sound.blockAlign = channels * bits / 8;
  sound.samplesPerSecond = 11025;
  sound.bytesPerSecond = 11025 * sound.blockAlign;
  // The cast wraps the ramp at 256: sample 7 is 259, stored as 3.
  for (int i = 0; i < bytes; ++i) sound.samples.Append(static_cast<uint8_t>(i * 37));
  MemoryFileSystem& files = FuzzFiles();
  if (sound.Save("seed.wav") != 0) return false;
  std::string file;
  return files.GetFile("seed.wav", &file) == 1 && WriteSeed(folder, name, file);
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = SeedFolder(argc, argv);
  if (dir == nullptr) return 2;
  bool ok = true;
  ok &= Saved(dir, "mono8", 1, 8, 101);
  ok &= Saved(dir, "stereo16", 2, 16, 400);
  ok &= Saved(dir, "mono16", 1, 16, 64);
  // The explicit lengths keep the embedded zero bytes, and the pieces add up to 4 + 4 + 4 + 4 =
  // 16, the size declared for this chunk below.
  const std::string fmt = std::string("\x01\x00\x01\x00", 4) + Le32(8000) + Le32(8000) + std::string("\x01\x00\x08\x00", 4);
  // Chunk sizes leave out the pad byte: "abc" declares 3 but takes 4 bytes.
  const std::string body = "WAVEfmt " + Le32(16) + fmt + "LIST" + Le32(3) + "abc" + std::string(1, '\0') +
                           "data" + Le32(5) + "12345" + std::string(1, '\0');
  ok &= WriteSeed(dir, "chunks", "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body);
  const std::string floatFmt = std::string("\x03\x00\x01\x00", 4) + Le32(8000) + Le32(32000) + std::string("\x04\x00\x20\x00\x00\x00", 6);
  const std::string floats = "WAVEfmt " + Le32(18) + floatFmt + "data" + Le32(8) + "12345678";
  ok &= WriteSeed(dir, "float", "RIFF" + Le32(static_cast<uint32_t>(floats.size())) + floats);
  return ok ? 0 : 1;
}
