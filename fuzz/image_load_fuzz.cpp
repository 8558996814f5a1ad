// Fuzzes Image::Load of ".image" files: header, palette and rows from outside bytes, then the
// pixel operations and a save/load round trip of whatever was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/image.h"
#include "core/palette.h"
#include "fuzz/fuzz_support.h"

namespace {

// Valid formats above this size are legitimately allocated by Load; the fuzzer skips them to keep
// its memory small. Formats beyond 32 bits are still fed in: Load must refuse them.
constexpr int64_t kMaxFuzzBlockBytes = int64_t{16} << 20;

int32_t Word(const uint8_t* data, size_t size, size_t index) {
  uint32_t v = 0;
  if (size >= 4 * (index + 1)) std::memcpy(&v, data + 4 * index, 4);
  return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int32_t width = Word(data, size, 0);
  const int32_t height = Word(data, size, 1);
  const int32_t type = Word(data, size, 3);
  if (Image::BlockBytesFor(width, height, type) > kMaxFuzzBlockBytes) return 0;
  FuzzFiles().AddFile("fuzz.image", data, size);
  Image image;
  if (!image.Load("fuzz.image")) return 0;

  // Whatever was read saves and reads back to the same pixels and palette.
  if (!image.Save("copy.image")) std::abort();
  Image copy;
  if (!copy.Load("copy.image")) std::abort();
  if (copy.imageBytes != image.imageBytes ||
      std::memcmp(copy.firstRow, image.firstRow, static_cast<size_t>(image.imageBytes)) != 0) {
    std::abort();
  }
  if ((copy.palette == nullptr) != (image.palette == nullptr)) std::abort();
  if (copy.palette != nullptr && std::memcmp(copy.palette->colours, image.palette->colours, 768) != 0) {
    std::abort();
  }

  // Pixel operations with coordinates taken from the data, partly outside the image.
  const int32_t x0 = (Word(data, size, 2) & 0xFF) - 64, y0 = (Word(data, size, 5) & 0xFF) - 64;
  const int32_t x1 = width - x0, y1 = height - y0;
  const uint32_t colour = static_cast<uint32_t>(Word(data, size, 4));
  const uint32_t value = image.ColourToPixel(colour);
  image.DrawLine(x0, y0, x1, y1, value);
  image.FillRect(x0, y0, x1, y1, value);
  image.PutPixel(width - 1, height - 1, value);
  if (image.palette != nullptr) image.UsePalette(defaultPalette);
  image.Clear(value);
  return 0;
}
