// Writes the seed corpus of the ".font" fuzzer: fonts written by FontCellArray's own writer,
// some followed by text to measure.
#include <string>

#include "core/file_io.h"
#include "core/font.h"
#include "fuzz/fuzz_support.h"

namespace {

// Builds a font of the given number of cells, has it write itself to memory, and appends text
// after the last cell. The values vary by index: cell 30 is {14, 12, 8, 12}.
bool Seed(const char* folder, const char* name, int32_t cells, const std::string& text) {
  FontCellArray font;
  for (int32_t i = 0; i < cells; ++i) {
    if (!font.Append(FontCell{i * 9 % 256, i / 28 * 12, 6 + i % 4, 12})) return false;
  }
  int written = 0;
  std::string bytes;
  const bool made = FuzzStream(TypeIO::kFormatBinary, &bytes,
                               [&](FileIO& io) { written = font.Write(io); }, "seed.font");
  // FuzzStream ignores what the callback returns, so the writer's own result is checked as well.
  if (!made || !written) return false;
  return WriteSeed(folder, name, bytes + text);
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = SeedFolder(argc, argv);
  if (dir == nullptr) return 2;
  bool ok = true;
  ok &= Seed(dir, "full", kFontCellCount, "");
  ok &= Seed(dir, "full_text", kFontCellCount, "Lap 3 of 5: 01:23.45 ~`?");
  // The space also ends the \xff escape, which would otherwise take in the A.
  ok &= Seed(dir, "extra_cell", kFontCellCount + 1, "\t\xc8\xff A");
  // Ten cells put the text at byte 4 + 10 * 16 = 164.
  ok &= Seed(dir, "short", 10, "Zz09");
  ok &= Seed(dir, "empty", 0, "   ");
  return ok ? 0 : 1;
}
