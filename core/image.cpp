// Image and ImageList: the engine's raster laid out as a top-down device-independent bitmap.
#include "core/image.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#include "core/file_filter.h"
#include "core/file_io.h"
#include "core/palette.h"
#include "core/type_io.h"

// Keeps a raster in one heap block: a bitmap header, then a colour table or channel masks where
// the type needs them, then the rows from top to bottom. SetFormat derives the sizes from width,
// height and type, and Allocate builds the block from them; Attach points the image at a caller's
// memory instead, without a block or header. Palettes are counted references that the image may
// also own, and SetPalette is where they are taken up and dropped. Load and Save use Read and
// Write for the native extension and hand other names to the filter list. Drawing clips first,
// then goes through PixelAddress and StorePixel.
CRF_REGISTER_TYPE(Image, "Image", DefaultFactory<Image>, Type::ClassRecord());
CRF_REGISTER_TYPE(ImageList, "ImageList", DefaultFactory<ImageList>, List::ClassRecord());

TypeRecord* ImageList::GetType() { return ClassRecord(); }

// While this is true, Allocate skips the allocation and takes the same path as when memory runs
// out.
bool imageAllocFails = false;

Image::Image()
    : width(0), height(0), bitsPerPixel(0), imageBytes(0), totalBytes(0), pixelType(IPF_None),
      stride(0), ownsPixels(0), ownsPalette(0), palette(nullptr), pixels(nullptr),
      firstRow(nullptr), name(), colourTableMode(kColourTableColours), bitmapHeader(nullptr),
      block(nullptr) {}

// With a valid size and type the image makes and owns a copy of the palette, so the caller keeps
// its own. Otherwise it only refers to the caller's palette and has no pixels.
Image::Image(int32_t width, int32_t height, int32_t type, Palette* palette) : Image() {
  // Set before SetFormat, because Allocate fills the colour table by this mode. The index table
  // does not depend on a palette, so the palette may follow later.
  colourTableMode = kColourTableIndices;
  if (width > 0 && height > 0 && BitsPerPixelOf(type) > 0) {
    SetFormat(width, height, type, 1);
    if (palette != nullptr) {
      Palette* copy = new (std::nothrow) Palette(*palette);
      if (copy != nullptr) SetPalette(copy, 1);
    }
  } else {
    SetPalette(palette, 0);
  }
}

Image::~Image() { Release(); }

TypeRecord* Image::GetType() { return ClassRecord(); }

// 1-5-5-5 reports 15 although it is stored in 16 bits; that keeps it apart from the 16-bit types
// wherever the code switches on the depth. 0 marks a type without pixels.
int32_t Image::BitsPerPixelOf(int32_t type) {
  switch (type) {
    case IPF_8_I:
    case IPF_8_A:
      return 8;
    case IPF_1555_ARGB:
      return 15;
    case IPF_565_RGB:
    case IPF_4444_ARGB:
      return 16;
    case IPF_888_RGB:
      return 24;
    case IPF_8888_ARGB:
      return 32;
    default:
      return 0;
  }
}

// Rows are rounded up to whole 4-byte words. Five pixels at 24 bits are 120 bits: (120 + 31) / 32
// = 4 words, so 16 bytes, of which the last is fill.
int64_t Image::StrideFor(int64_t width, int32_t bitsPerPixel) {
  const int64_t bitCount = bitsPerPixel == 15 ? 16 : bitsPerPixel;
  return ((width * bitCount + 31) / 32) * 4;
}

// Colour table (or masks) that follows the header in an owned block.
static int32_t ColourTableBytesFor(int32_t type, int32_t bitsPerPixel) {
  if (bitsPerPixel == 8) return Image::kColourTableBytes;
  if (type == IPF_1555_ARGB || type == IPF_565_RGB) return Image::kMaskBytes;
  return 0;
}

int64_t Image::BlockBytesFor(int32_t width, int32_t height, int32_t type) {
  const int32_t bits = BitsPerPixelOf(type);
  if (width < 1 || height < 1 || bits < 8) return -1;
  // A stride is below 2^34 for any int32 width; the rows are checked by division, so no product
  // can overflow.
  const int64_t limit = std::numeric_limits<int32_t>::max();
  const int64_t rowBytes = StrideFor(width, bits);
  // Header and table count towards the limit too, so a result that is not -1 fits in an int32.
  // Allocate relies on this when it narrows the result to totalBytes.
  const int64_t extra = kBitmapHeaderSize + ColourTableBytesFor(type, bits);
  if (rowBytes > (limit - extra) / height) return -1;
  return rowBytes * height + extra;
}

// With allocate 0 only the sizes change and an existing block stays as it is, which is why Attach
// releases first.
int Image::SetFormat(int32_t width, int32_t height, int32_t type, int allocate) {
  // Sizes from files are checked here: a block whose byte count does not fit is refused rather
  // than allocated short.
  if (BlockBytesFor(width, height, type) < 0) {
    // Only the type changes on refusal; the sizes, depth and pixels stay those of the former
    // format.
    pixelType = type;
    return 0;
  }
  this->width = width;
  this->height = height;
  bitsPerPixel = BitsPerPixelOf(type);
  pixelType = type;
  stride = static_cast<int32_t>(StrideFor(width, bitsPerPixel));
  // Cannot overflow: BlockBytesFor has already accepted these rows plus the header.
  imageBytes = stride * height;
  return allocate ? Allocate() : 1;
}

// The old block goes before the new one is requested, so a failure leaves the image without pixels
// rather than with its former ones. Borrowed memory is only forgotten, not freed.
int Image::Allocate() {
  if (ownsPixels) delete[] block;
  block = nullptr;
  bitmapHeader = nullptr;
  pixels = nullptr;
  firstRow = nullptr;
  ownsPixels = 0;
  totalBytes = 0;
  const int64_t bytes = BlockBytesFor(width, height, pixelType);
  // The depth test catches a type that a refused SetFormat left beside the sizes of another depth.
  if (bytes < 0 || BitsPerPixelOf(pixelType) != bitsPerPixel) return 0;
  // Zeroed, so that fill bytes and rows a short file leaves unread are defined.
  if (!imageAllocFails) block = new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]();
  if (block == nullptr) return 0;
  totalBytes = static_cast<int32_t>(bytes);
  bitmapHeader = reinterpret_cast<BitmapInfoHeader*>(block);
  bitmapHeader->size = kBitmapHeaderSize;
  bitmapHeader->width = width;
  // A negative height marks the rows of a device-independent bitmap as running top-down, so row 0
  // is the first in memory.
  bitmapHeader->height = -height;
  bitmapHeader->planes = 1;
  bitmapHeader->bitCount = static_cast<uint16_t>(bitsPerPixel == 15 ? 16 : bitsPerPixel);
  // These two types are described by the channel masks that SetColourTable puts after the header.
  bitmapHeader->compression =
      pixelType == IPF_1555_ARGB || pixelType == IPF_565_RGB ? kCompressionBitFields : kCompressionNone;
  bitmapHeader->imageSize = static_cast<uint32_t>(imageBytes);
  pixels = block + kBitmapHeaderSize + ColourTableBytesFor(pixelType, bitsPerPixel);
  firstRow = pixels;
  ownsPixels = 1;
  // Needs bitmapHeader and block in place, since SetColourTable only records the mode when there
  // is no header.
  SetColourTable(colourTableMode);
  return 1;
}

// Changes the size within the existing block without moving pixel bytes, so old rows no longer
// line up once the stride differs. Fill bytes count: an 8-bit 100 x 100 image has 10000 bytes of
// rows, while 50 x 200 needs 52 x 200 = 10400 and is refused.
int Image::FitInBlock(int32_t newWidth, int32_t newHeight) {
  if (!ownsPixels || block == nullptr || bitmapHeader == nullptr) return 0;
  const int64_t bytes = BlockBytesFor(newWidth, newHeight, pixelType);
  // totalBytes keeps the allocated size, so an image that was made smaller can grow again up to
  // it.
  if (bytes < 0 || bytes > totalBytes) return 0;
  width = newWidth;
  height = newHeight;
  stride = static_cast<int32_t>(StrideFor(width, bitsPerPixel));
  imageBytes = stride * height;
  bitmapHeader->width = width;
  bitmapHeader->height = -height;
  bitmapHeader->imageSize = static_cast<uint32_t>(imageBytes);
  return 1;
}

// The memory stays the caller's and must outlive its use here. Its rows must be spaced as
// StrideFor gives for rowLength, that is, rounded up to 4 bytes.
void Image::Attach(int32_t visibleWidth, int32_t height, int32_t type, void* memory,
                   int32_t rowLength, Palette* palette) {
  Release();
  SetPalette(palette, 0);
  colourTableMode = kColourTableIndices;
  if (memory == nullptr || !SetFormat(rowLength, height, type, 0)) return;
  // The stride was derived from rowLength; only now is the width cut to the visible part. With a
  // rowLength of 640, 600 visible pixels and 16 bits, rows stay 1280 bytes apart while clipping
  // stops at x = 600.
  width = visibleWidth;
  pixels = static_cast<uint8_t*>(memory);
  firstRow = pixels;
}

// Width, height, type and stride keep their old values; a null firstRow is what tells that there
// are no pixels.
void Image::Release() {
  if (ownsPixels) delete[] block;
  block = nullptr;
  bitmapHeader = nullptr;
  pixels = nullptr;
  firstRow = nullptr;
  ownsPixels = 0;
  SetPalette(nullptr, 0);
  colourTableMode = kColourTableIndices;
}

// A held palette carries one reference from this image whether it is owned or not, but only an
// owned one is deleted. A borrowed palette must still exist when the image lets go of it, because
// its count is lowered then.
void Image::SetPalette(Palette* newPalette, int owned) {
  if (newPalette == palette) {
    // Dropping first would destroy the palette that is being set.
    if (palette != nullptr) ownsPalette = owned ? 1 : 0;
    return;
  }
  if (palette != nullptr) {
    palette->DropRef();
    if (ownsPalette) delete palette;
  }
  palette = newPalette;
  ownsPalette = 0;
  if (palette != nullptr) {
    palette->AddRef();
    ownsPalette = owned ? 1 : 0;
  }
}

// Switches to a borrowed palette and rewrites 8-bit pixels to indices of the new one. Passing null
// just drops the palette and leaves the pixels alone, as the TGA import does before it sets its
// own.
void Image::UsePalette(Palette* newPalette) {
  if (newPalette != nullptr && newPalette == palette) {
    // The indices already belong to this palette; only the table is refreshed, in case its colours
    // have changed.
    if (bitsPerPixel == 8) SetColourTable(colourTableMode);
    return;
  }
  if (bitsPerPixel == 8 && palette != nullptr && newPalette != nullptr && firstRow != nullptr) {
    uint8_t remap[Palette::kColourCount];
    // Must come before SetPalette, which may delete the old palette.
    palette->RemapTable(*newPalette, remap);
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = firstRow + static_cast<size_t>(y) * stride;
      for (int32_t x = 0; x < width; ++x) row[x] = remap[row[x]];
    }
  }
  SetPalette(newPalette, 0);
  if (bitsPerPixel == 8 && newPalette != nullptr) SetColourTable(colourTableMode);
}

// The mode is kept even without a header, so that a later Allocate applies it.
void Image::SetColourTable(int32_t mode) {
  colourTableMode = mode;
  if (bitmapHeader == nullptr) return;
  uint8_t* table = block + kBitmapHeaderSize;
  if (pixelType == IPF_1555_ARGB || pixelType == IPF_565_RGB) {
    std::memcpy(table, pixelType == IPF_1555_ARGB ? kMasks1555 : kMasks565, kMaskBytes);
    return;
  }
  if (bitsPerPixel != 8) return;
  if (mode == kColourTableColours) {
    // Without a palette the table keeps its contents; callers therefore set the palette first and
    // call this afterwards.
    if (palette == nullptr) return;
    for (int32_t i = 0; i < kColourTableEntries; ++i) {
      // Three-byte palette colours become four-byte table entries in the same channel order:
      // colour 2 goes from bytes 6-8 to bytes 8-10, and byte 11 is 0.
      table[4 * i] = palette->colours[3 * i];
      table[4 * i + 1] = palette->colours[3 * i + 1];
      table[4 * i + 2] = palette->colours[3 * i + 2];
      table[4 * i + 3] = 0;
    }
  } else if (mode == kColourTableIndices) {
    // Index entries are 16-bit words, half the size of colour entries, so the clearing removes old
    // colours behind them. Entry 5 is the word 5 at bytes 10 and 11.
    std::memset(table, 0, kColourTableBytes);
    for (int32_t i = 0; i < kColourTableEntries; ++i) {
      const uint16_t index = static_cast<uint16_t>(i);
      std::memcpy(table + 2 * i, &index, sizeof(index));
    }
  }
}

// Moves pixels and palette without copying them. The other image ends up empty, so its destructor
// frees nothing that now belongs here; the name is not moved.
void Image::TakeFrom(Image& other) {
  if (&other == this) return;
  Release();
  width = other.width;
  height = other.height;
  bitsPerPixel = other.bitsPerPixel;
  imageBytes = other.imageBytes;
  totalBytes = other.totalBytes;
  pixelType = other.pixelType;
  stride = other.stride;
  ownsPixels = other.ownsPixels;
  ownsPalette = other.ownsPalette;
  palette = other.palette;  // the reference moves with it: the count stays as it is
  pixels = other.pixels;
  firstRow = other.firstRow;
  colourTableMode = other.colourTableMode;
  bitmapHeader = other.bitmapHeader;
  block = other.block;

  other.width = other.height = other.bitsPerPixel = 0;
  other.imageBytes = other.totalBytes = other.stride = 0;
  other.pixelType = IPF_None;
  other.ownsPixels = other.ownsPalette = 0;
  other.palette = nullptr;
  other.pixels = other.firstRow = nullptr;
  other.colourTableMode = kColourTableIndices;
  other.bitmapHeader = nullptr;
  other.block = nullptr;
}

int Image::Read(TypeIO& stream) {
  Release();
  int32_t fileWidth = 0, fileHeight = 0, fileBits = 0, type = 0, mode = 0, fileStride = 0,
          hasPalette = 0;
  stream.ReadInt(fileWidth).ReadInt(fileHeight).ReadInt(fileBits).ReadInt(type);
  stream.ReadInt(mode).ReadInt(fileStride).ReadInt(hasPalette);
  if (!stream.Good()) return 0;
  // The rows must fit in what the stream still holds before they are allocated.
  if (BlockBytesFor(fileWidth, fileHeight, type) >= 0 &&
      !stream.CanHold(StrideFor(fileWidth, BitsPerPixelOf(type)) / 4 * fileHeight, 4)) {
    return 0;
  }
  // Bits per pixel and stride come from the type and width, not from the file.
  if (!SetFormat(fileWidth, fileHeight, type, 1)) return 0;
  if (hasPalette == kFileHasPalette) {
    Palette* filePalette = new (std::nothrow) Palette();
    if (filePalette == nullptr) return 0;
    // Handed to the image before it is read, so a failed read leaves no palette without an owner.
    SetPalette(filePalette, 1);
    if (!filePalette->Read(stream) || !stream.Good()) return 0;
  }
  // Follows the palette, because the colour mode copies the palette's colours into the table.
  SetColourTable(mode);
  // Rows travel as whole 32-bit words, fill bytes included; the stride is a multiple of 4, so the
  // division is exact.
  return stream.GetInts(reinterpret_cast<int32_t*>(pixels), (stride / 4) * height) ? 1 : 0;
}

int Image::Write(TypeIO& stream) {
  const int32_t words = (stride / 4) * height;
  // Sizes can be set without pixels, for example after Release; such an image is refused before
  // anything is written.
  if (words > 0 && pixels == nullptr) return 0;
  stream.WriteInt(width).WriteInt(height).WriteInt(bitsPerPixel).WriteInt(pixelType);
  stream.WriteInt(colourTableMode).WriteInt(stride).WriteInt(palette != nullptr ? kFileHasPalette : 0);
  if (!stream.Good()) return 0;
  if (palette != nullptr && (!palette->Write(stream) || !stream.Good())) return 0;
  return stream.PutInts(reinterpret_cast<const int32_t*>(pixels), words) ? 1 : 0;
}

// True when the name's extension is "image" in any letter case.
static bool HasNativeExtension(const Str& fileName) {
  Str extension(fileName);
  if (!extension.Extension() || extension.Text() == nullptr) return false;
  static const char kNative[] = "image";
  const char* e = extension.Text();
  // The loop includes the terminating zero, so "images" fails at its sixth character. A shorter
  // name such as "imag" fails at its own terminator, so nothing behind it is read.
  for (size_t i = 0; i < sizeof(kNative); ++i) {
    char c = e[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kNative[i]) return false;
  }
  return true;
}

// A null file name loads again from the remembered name. The old pixels are released first, so a
// failed load does not bring them back.
int Image::Load(const char* fileName) {
  Release();
  if (fileName != nullptr) name.Assign(fileName);
  if (name.Text() == nullptr || name.Text()[0] == '\0') return 0;
  if (!HasNativeExtension(name)) {
    FileFilterInfo info(name.Text(), this);
    return imageFilters.Import(&info);
  }
  FileIO file(name.Text());
  if (!file.Open(TypeIO::kFormatBinary, TypeIO::kRead)) return 0;
  // Block transfers set no flag: a short file shows in Read's result, not only in the stream.
  const int read = Read(file);
  const int good = file.Good();
  file.Close();
  return read && good ? 1 : 0;
}

int Image::Save(const char* fileName) {
  if (fileName != nullptr) name.Assign(fileName);
  if (name.Text() == nullptr || name.Text()[0] == '\0') return 0;
  if (!HasNativeExtension(name)) {
    FileFilterInfo info(name.Text(), this);
    return imageFilters.Export(&info);
  }
  FileIO file(name.Text());
  if (!file.Open(TypeIO::kFormatBinary, TypeIO::kWrite)) return 0;
  const int written = Write(file);
  const int good = file.Good();
  // Closing can be the moment buffered data reaches the file, so its result counts as well.
  const int closed = file.Close();
  return written && good && closed ? 1 : 0;
}

// Does no range check; callers clip first. At 24 bits with a stride of 16, pixel (3, 2) lies at 2
// x 16 + 3 x 3 = byte 41.
uint8_t* Image::PixelAddress(int32_t x, int32_t y) {
  if (firstRow == nullptr) return nullptr;
  const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(y) * stride;
  switch (bitsPerPixel) {
    case 8:
      return firstRow + row + x;
    case 15:
    case 16:
      return firstRow + row + static_cast<std::ptrdiff_t>(x) * 2;
    case 24:
      return firstRow + row + static_cast<std::ptrdiff_t>(x) * 3;
    case 32:
      return firstRow + row + static_cast<std::ptrdiff_t>(x) * 4;
    default:
      return nullptr;
  }
}

// Turns a 0xAARRGGBB colour into the value StorePixel expects for this format, keeping each
// channel's top bits. 0xFF804020 becomes 0xC104 in 1-5-5-5, 0x8204 in 5-6-5 and 0xF842 in 4-4-4-4.
uint32_t Image::ColourToPixel(uint32_t colour) {
  const uint32_t a = colour >> 24;
  const uint32_t r = (colour >> 16) & 0xFF;
  const uint32_t g = (colour >> 8) & 0xFF;
  const uint32_t b = colour & 0xFF;
  switch (bitsPerPixel) {
    case 8:
      // Without a palette the alpha byte itself becomes the pixel.
      return palette != nullptr ? static_cast<uint32_t>(palette->NearestIndex(colour)) : a;
    case 15:
      return ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case 16:
      if (pixelType == IPF_4444_ARGB) return ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
      return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    case 24:
      return colour & 0xFFFFFF;
    case 32:
      return colour;
    default:
      return 0;
  }
}

// Takes a value already in the pixel format and drops the bits above its width. Words are copied
// with memcpy, so the address need not be aligned.
void Image::StorePixel(uint8_t* p, uint32_t value) {
  switch (bitsPerPixel) {
    case 8:
      *p = static_cast<uint8_t>(value);
      break;
    case 15:
    case 16: {
      const uint16_t word = static_cast<uint16_t>(value);
      std::memcpy(p, &word, sizeof(word));
      break;
    }
    case 24:
      p[0] = static_cast<uint8_t>(value);
      p[1] = static_cast<uint8_t>(value >> 8);
      p[2] = static_cast<uint8_t>(value >> 16);
      break;
    case 32:
      // The whole 0xAARRGGBB word: bytes blue, green, red, alpha.
      std::memcpy(p, &value, sizeof(value));
      break;
    default:
      break;
  }
}

// Checks only that there are pixels; the coordinates must lie inside the image. Plot is the
// clipped form.
void Image::PutPixel(int32_t x, int32_t y, uint32_t value) {
  uint8_t* p = PixelAddress(x, y);
  if (p != nullptr) StorePixel(p, value);
}

void Image::Plot(int32_t x, int32_t y, uint32_t value) {
  if (x >= 0 && x < width && y >= 0 && y < height) PutPixel(x, y, value);
}

// Steps along the longer axis and moves the other one when the error term passes the longer delta.
// From (0, 0) to (4, 2) the error starts at 2 and the points are (0, 0), (1, 0), (2, 1), (3, 1)
// and (4, 2). Points outside are clipped one by one, so the parts of a line outside the image
// still take time.
void Image::DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t value) {
  // Deltas and error term in 64 bits: the ends may lie anywhere in the int32 range.
  const int64_t dx = int64_t(x1) - x0;
  const int64_t dy = int64_t(y1) - y0;
  const int32_t sx = dx < 0 ? -1 : 1;
  const int32_t sy = dy < 0 ? -1 : 1;
  const int64_t adx = dx < 0 ? -dx : dx;
  const int64_t ady = dy < 0 ? -dy : dy;
  int32_t x = x0;
  int32_t y = y0;
  if (ady < adx) {
    int64_t err = adx >> 1;
    while (x != x1) {
      Plot(x, y, value);
      x += sx;
      err += ady;
      if (err > adx) {
        y += sy;
        err -= adx;
      }
    }
  } else {
    int64_t err = ady >> 1;
    while (y != y1) {
      Plot(x, y, value);
      err += adx;
      if (err > ady) {
        x += sx;
        err -= ady;
      }
      y += sy;
    }
  }
  // The loops stop before the end point; drawing it here also makes a line of length zero a single
  // point.
  Plot(x1, y1, value);
}

// The right and bottom edges are exclusive. In an image 10 wide, x from -3 to 4 is clipped to 0 to
// 4 and fills four pixels per row; an empty or reversed rectangle draws nothing.
void Image::FillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t value) {
  if (firstRow == nullptr) return;
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > width) x1 = width;
  if (y1 > height) y1 = height;
  if (x1 - x0 <= 0 || y1 - y0 <= 0) return;
  // Every type is filled by its pixel width (types 2 and 7 as 8 and 16 bits).
  const int32_t n = x1 - x0;
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* p = PixelAddress(x0, y);
    if (p == nullptr) return;
    switch (bitsPerPixel) {
      case 8:
        std::memset(p, static_cast<uint8_t>(value), static_cast<size_t>(n));
        break;
      case 15:
      case 16:
        for (int32_t i = 0; i < n; ++i) StorePixel(p + 2 * i, value);
        break;
      case 24:
        for (int32_t i = 0; i < n; ++i) StorePixel(p + 3 * i, value);
        break;
      case 32:
        for (int32_t i = 0; i < n; ++i) StorePixel(p + 4 * i, value);
        break;
      default:
        return;
    }
  }
}

void Image::Clear(uint32_t value) {
  if (firstRow == nullptr) return;
  // Three-byte pixels do not repeat within a 4-byte word, so they are stored one by one and the
  // fill bytes stay untouched.
  if (bitsPerPixel == 24) {
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* p = firstRow + static_cast<size_t>(y) * stride;
      for (int32_t x = 0; x < width; ++x, p += 3) StorePixel(p, value);
    }
    return;
  }
  uint32_t pattern = value;
  // The pixel is repeated to fill a word: 0x5A becomes 0x5A5A5A5A, and below a 16-bit 0x1234
  // becomes 0x12341234.
  if (bitsPerPixel == 8) pattern = (value & 0xFF) * 0x01010101u;
  if (bitsPerPixel == 15 || bitsPerPixel == 16) pattern = (value & 0xFFFF) * 0x00010001u;
  // Covers whole strides, so fill bytes are written too, and in attached memory also the part of
  // each row beyond the visible width.
  const size_t words = static_cast<size_t>(stride / 4) * static_cast<size_t>(height);
  uint8_t* p = firstRow;
  for (size_t i = 0; i < words; ++i, p += 4) std::memcpy(p, &pattern, sizeof(pattern));
}
