// Fuzzes Palette::Load of ".pal" files (768 raw bytes, or fewer or more), then the palette's
// searches and tables over what was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/palette.h"
#include "fuzz/fuzz_support.h"

namespace {

// FNV-1a over the input: picks, the same way every time for one input, the few inputs that
// also build the costly tables.
uint32_t InputHash(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

// One input in this many that asks for the costly tables builds them: each is about a million
// instrumented comparisons, and their work depends on nothing but the colours, so a few runs
// cover them while the rest of the target runs at full speed.
constexpr uint32_t kCostlyTableShare = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The remap below searches the default palette 256 times; its inverse table (built once)
  // makes that a lookup, as it is in the game once the palette is set up.
  static const bool defaultTable = defaultPalette->BuildInverseTable() != 0;
  (void)defaultTable;
  FuzzFiles().AddFile("fuzz.pal", data, size);
  Palette palette;
  const int loaded = palette.Load("fuzz.pal");
  if (loaded != (size >= 768 ? 1 : 0)) std::abort();
  if (!loaded) return 0;
  if (std::memcmp(palette.colours, data, 768) != 0) std::abort();

  // The byte after the palette picks the costly tables (each is a quarter-million-search job
  // without the inverse table); the bytes after it are colours to search for.
  const bool costly = InputHash(data, size) % kCostlyTableShare == 0;
  const uint8_t options = size > 768 && costly ? data[768] : 0;
  if ((options & 1) != 0 && !palette.BuildInverseTable()) std::abort();
  if ((options & 2) != 0) {
    static uint8_t fade[32 * 256];
    palette.FadeTable(fade, size > 771 ? uint32_t(data[769]) << 16 | uint32_t(data[770]) << 8 | data[771] : 0);
  }
  for (size_t i = 769; i + 3 <= size && i < 769 + 3 * 16; i += 3) {
    const uint32_t colour = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
    const int32_t found = palette.NearestIndex(colour);
    if (found < 0 || found > 255) std::abort();
  }
  uint8_t remap[256];
  palette.RemapTable(*defaultPalette, remap);
  palette.Handle();
  return 0;
}
