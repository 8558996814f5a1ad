// Writes the seed corpus of the ".pal" fuzzer: palettes written by Palette::Write, some followed
// by the colours the fuzzer searches for.
#include <string>

#include "core/file_io.h"
#include "core/palette.h"
#include "fuzz/fuzz_support.h"

namespace {

// Returns false without writing a seed if the stream can't be made or Palette::Write reports 0.
// The tail follows the palette bytes directly: the fuzz target takes byte 768 as option bits and
// reads three-byte colours from byte 769.
bool Seed(const char* folder, const char* name, Palette& palette, const std::string& tail) {
  int written = 0;
  std::string bytes;
  const bool made = FuzzStream(TypeIO::kFormatBinary, &bytes,
                               [&](FileIO& io) { written = palette.Write(io); }, "seed.pal");
  if (!made || !written) return false;
  return WriteSeed(folder, name, bytes + tail);
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = SeedFolder(argc, argv);
  if (folder == nullptr) return 2;
  bool ok = true;
  Palette grey;
  for (int i = 0; i < 256; ++i) grey.colours[3 * i] = grey.colours[3 * i + 1] = grey.colours[3 * i + 2] =
      static_cast<unsigned char>(i);
  ok &= Seed(folder, "grey", grey, "");
  Palette varied;
  // The cast keeps the low eight bits, so the values wrap: i = 7 gives 270, stored as 14.
  for (int i = 0; i < 768; ++i) varied.colours[i] = static_cast<unsigned char>(i * 37 + 11);
  // The length 8 is needed because the tail holds a zero byte, where a plain C string would end.
  // Option 2 asks for the fade table.
  ok &= Seed(folder, "varied_searches", varied, std::string("\x02\x80\x01\xff\x00\x10\x20\x30", 8));
  Palette black;
  ok &= Seed(folder, "black_inverse", black, std::string("\x03\x01\x02\x03", 4));
  SetFileSystem(nullptr);
  return ok ? 0 : 1;
}
