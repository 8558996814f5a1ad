// Writes the seed corpus of the MIDI file fuzzer: the demo set's music, and small files with
// running status, tempo changes, sysex and several tracks.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/lib/demo_sounds.h"

namespace {

// Chunk lengths in a MIDI file are big-endian, so the shifts give the same bytes on any host: 6
// becomes 00 00 00 06.
std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string Smf(int format, int division, const std::vector<std::string>& tracks) {
  // The braces list exactly the six bytes that Be32(6) announces. The track count has only its low
  // byte written, so at most 255 tracks fit.
  std::string f = "MThd" + Be32(6) + std::string{0, static_cast<char>(format), 0,
                                                 static_cast<char>(tracks.size()),
                                                 static_cast<char>(division >> 8), static_cast<char>(division)};
  for (const std::string& t : tracks) f += "MTrk" + Be32(static_cast<uint32_t>(t.size())) + t;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = SeedFolder(argc, argv);
  if (dir == nullptr) return 2;
  // The explicit length keeps the zero bytes, which would otherwise end the literal.
  const std::string end("\x00\xFF\x2F\x00", 4);
  bool ok = true;
  const std::vector<uint8_t> music = MakeDemoMusic();
  ok &= WriteSeed(dir, "music", std::string(music.begin(), music.end()));
  // After a delta of 16, 3C 00 reuses status 90, and velocity 0 releases the note.
  ok &= WriteSeed(dir, "running", Smf(0, 96, {std::string("\x00\x90\x3C\x40\x10\x3C\x00\x00\xFF\x51\x03\x07\xA1\x20\x20\xC0\x05", 17) + end}));
  // Sysex length 3 counts the closing F7. In the second track, delta 81 00 means 128 ticks.
  ok &= WriteSeed(dir, "sysex", Smf(1, 480, {std::string("\x00\xF0\x03\x7E\x7F\xF7\x64\xB0\x07\x64", 10) + end,
                                            std::string("\x05\x91\x30\x50\x81\x00\x81\x30\x00", 9) + end}));
  return ok ? 0 : 1;
}
