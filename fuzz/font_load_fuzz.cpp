// Fuzzes FontCellArray::Load of ".font" files, then measures and looks up every byte value with
// what was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/font.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t kCellBytes = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzFiles().AddFile("fuzz.font", data, size);

  // A font that a failed load must leave as it was.
  FontCellArray font;
  const FontCell kept{1, 2, 3, 4};
  if (!font.Append(kept)) return 0;

  int32_t n = -1;
  if (size >= 4) std::memcpy(&n, data, 4);
  const bool fits = n >= 0 && static_cast<uint64_t>(n) * kCellBytes <= size - 4;
  const int loaded = font.Load("fuzz.font");
  if (loaded != (size >= 4 && fits ? 1 : 0)) std::abort();
  if (!loaded) {
    if (font.count != 1 || !(font.data[0] == kept)) std::abort();
    return 0;
  }
  if (font.count != n) std::abort();
  if (n > 0 && std::memcmp(font.data, data + 4, static_cast<size_t>(n) * kCellBytes) != 0)
    std::abort();

  // Every byte either has a cell inside the font or none.
  for (int c = 0; c < 256; ++c) {
    const FontCell* cell = font.CellFor(static_cast<char>(c));
    if (cell != nullptr && (cell < font.data || cell >= font.data + font.count)) std::abort();
  }
  // The bytes after the cells are text to measure.
  const size_t textStart = 4 + static_cast<size_t>(n) * kCellBytes;
  const size_t textLength = size - textStart;
  if (textLength > 0 && textLength < 4096) {
    font.TextWidth(reinterpret_cast<const char*>(data + textStart),
                   static_cast<int32_t>(textLength));
  }
  return 0;
}
