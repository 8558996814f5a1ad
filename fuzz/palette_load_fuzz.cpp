// Fuzzes Palette::Load of ".pal" files (768 raw bytes, or fewer or more), then the palette's
// searches and tables over what was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/palette.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzFiles().AddFile("fuzz.pal", data, size);
  Palette palette;
  const int loaded = palette.Load("fuzz.pal");
  if (loaded != (size >= 768 ? 1 : 0)) std::abort();
  if (!loaded) return 0;
  if (std::memcmp(palette.colours, data, 768) != 0) std::abort();

  // The byte after the palette picks the costly tables (each is a quarter-million-search job
  // without the inverse table); the bytes after it are colours to search for.
  const uint8_t options = size > 768 ? data[768] : 0;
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
