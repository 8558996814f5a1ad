// Fuzzes TGA import through Image::Load and the image filters: header, id text, colour map and
// rows from outside bytes, then an export and re-import of whatever was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/file_filter.h"
#include "core/filter_tga.h"
#include "core/image.h"
#include "core/palette.h"
#include "fuzz/fuzz_support.h"

namespace {

MemoryFileSystem& Files() {
  static MemoryFileSystem& files = [] () -> MemoryFileSystem& {
    static Filter_TGA filter;
    MemoryFileSystem& made = FuzzFiles();
    RegisterImageFilter(&filter);
    return made;
  }();
  return files;
}

bool SameRows(Image& a, Image& b) {
  if (a.pixelType != b.pixelType || a.width != b.width || a.height != b.height) return false;
  const size_t rowBytes = static_cast<size_t>(a.width) * ((a.bitsPerPixel + 7) / 8);
  for (int32_t y = 0; y < a.height; ++y) {
    if (std::memcmp(a.PixelAddress(0, y), b.PixelAddress(0, y), rowBytes) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Files().AddFile("fuzz.tga", data, size);
  Image image;
  if (!image.Load("fuzz.tga")) return 0;
  if (image.pixels == nullptr) std::abort();
  if (image.pixelType == IPF_8_I && (image.palette == nullptr || !image.ownsPalette)) std::abort();

  // What was imported exports, and reads back to the same pixels and palette.
  if (!image.Save("copy.tga")) std::abort();
  Image copy;
  if (!copy.Load("copy.tga")) std::abort();
  if (!SameRows(image, copy)) std::abort();
  if ((copy.palette == nullptr) != (image.palette == nullptr)) std::abort();
  if (copy.palette != nullptr &&
      std::memcmp(copy.palette->colours, image.palette->colours, Palette::kColourBytes) != 0) {
    std::abort();
  }
  return 0;
}
