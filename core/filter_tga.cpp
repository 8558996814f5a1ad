// Filter_TGA and TgaHeader: the image filter for uncompressed Truevision TGA files.
#include "core/filter_tga.h"

#include <cstring>
#include <new>

#include "core/arrays.h"
#include "core/file_io.h"
#include "core/image.h"
#include "core/palette.h"
#include "platform/files.h"

CRF_REGISTER_TYPE(Filter_TGA, "Filter_TGA", DefaultFactory<Filter_TGA>,
                  FileFilter::ClassRecord());

namespace {

// Capabilities of this filter: it reads and writes.
constexpr int32_t kTgaCapabilities = FileFilter::kCanImport | FileFilter::kCanExport;

// 1-5-5-5 words: five bits per channel, the alpha bit on top.
constexpr uint16_t kAlphaBit = 0x8000;
constexpr uint16_t kChannel5 = 0x1F;
constexpr int kWiden5 = 3;  // a 5-bit channel shifted up to 8 bits

// Bytes per pixel for the pixel depths this filter reads; 0 for every other depth, which is
// refused (a row of depth x width / 8 bytes would not match the pixels of any image type).
int32_t BytesPerPixelForDepth(int32_t depth) {
  switch (depth) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
  }
}

int32_t PixelTypeForDepth(int32_t depth) {
  switch (depth) {
    case 8: return IPF_8_I;
    case 15:
    case 16: return IPF_1555_ARGB;
    case 24: return IPF_888_RGB;
    default: return IPF_8888_ARGB;
  }
}

// Bits per pixel written for an image's pixel type; 0 for types that hold no pixels.
int32_t ExportBitsForType(int32_t type) {
  switch (type) {
    case IPF_8_I:
    case IPF_8_A: return 8;
    case IPF_1555_ARGB:
    case IPF_565_RGB:
    case IPF_4444_ARGB: return 16;
    case IPF_888_RGB: return 24;
    case IPF_8888_ARGB: return 32;
    default: return 0;
  }
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  }
  return *a == *b;
}

// The checks every filter call starts with: an info naming a file with the extension "tga"
// and an Image to fill or to save. The image, or null when the call is not ours.
Image* TgaTarget(FileFilterInfo* info) {
  if (info == nullptr || info->fileName == nullptr || info->fileName[0] == '\0') return nullptr;
  if (info->target == nullptr || !IsKindOf(info->target->GetType(), Image::ClassRecord())) {
    return nullptr;
  }
  Str extension(info->fileName);
  if (!extension.Extension() || extension.IsNull() || !EqualsNoCase(extension.Text(), "tga")) {
    return nullptr;
  }
  return static_cast<Image*>(info->target);
}

// 5-6-5 to 1-5-5-5 with the alpha bit set: green loses its lowest bit.
uint16_t Word565To1555(uint16_t v) {
  const uint16_t red = (v >> 11) & kChannel5;
  const uint16_t green = (v >> 6) & kChannel5;
  const uint16_t blue = v & kChannel5;
  return static_cast<uint16_t>(kAlphaBit | (red << 10) | (green << 5) | blue);
}

void FillGreyRamp(uint8_t* bgr) {
  for (int32_t i = 0; i < TgaHeader::kPaletteEntries; ++i) {
    bgr[3 * i] = bgr[3 * i + 1] = bgr[3 * i + 2] = static_cast<uint8_t>(i);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TgaHeader

TgaHeader::TgaHeader()
    : idLength(0),
      colourMapType(0),
      imageType(0),
      colourMapFirst(0),
      colourMapLength(0),
      colourMapEntrySize(0),
      xOrigin(0),
      yOrigin(0),
      width(0),
      height(0),
      pixelDepth(0),
      imageDescriptor(0),
      colourMap(nullptr),
      colourMapBytes(0) {}

TgaHeader::TgaHeader(int32_t width, int32_t height, int32_t bitsPerPixel, const Palette* palette)
    : TgaHeader() {
  this->width = static_cast<uint16_t>(width);
  this->height = static_cast<uint16_t>(height);
  pixelDepth = static_cast<uint8_t>(bitsPerPixel);
  if (bitsPerPixel != 8) {
    imageType = kTypeTrueColour;
    return;
  }
  imageType = kTypeColourMapped;
  colourMapType = 1;
  colourMapLength = kPaletteEntries;
  colourMapEntrySize = kExportMapEntryBits;
  colourMapBytes = Palette::kColourBytes;
  colourMap = new (std::nothrow) uint8_t[Palette::kColourBytes];
  if (colourMap == nullptr) {
    colourMapBytes = 0;  // Write refuses a header whose map is missing
    return;
  }
  if (palette != nullptr) {
    std::memcpy(colourMap, palette->colours, Palette::kColourBytes);
  } else {
    FillGreyRamp(colourMap);
  }
}

TgaHeader::~TgaHeader() { delete[] colourMap; }

int64_t TgaHeader::MapBytes() const {
  if (colourMapType == 0) return 0;
  return static_cast<int64_t>(MapEntryBytes()) * colourMapLength;
}

void TgaHeader::MapColour(int32_t n, uint8_t bgr[3]) const {
  bgr[0] = bgr[1] = bgr[2] = 0;
  if (colourMap == nullptr || n < 0 || n >= colourMapLength) return;
  const int32_t entryBytes = MapEntryBytes();
  if (static_cast<int64_t>(n + 1) * entryBytes > colourMapBytes) return;
  const uint8_t* entry = colourMap + static_cast<size_t>(n) * entryBytes;
  switch (colourMapEntrySize) {
    case 24:
    case 32:
      bgr[0] = entry[0];
      bgr[1] = entry[1];
      bgr[2] = entry[2];
      break;
    case 15:
    case 16: {
      const uint16_t w = static_cast<uint16_t>(entry[0] | (entry[1] << 8));
      bgr[0] = static_cast<uint8_t>((w & kChannel5) << kWiden5);
      bgr[1] = static_cast<uint8_t>(((w >> 5) & kChannel5) << kWiden5);
      bgr[2] = static_cast<uint8_t>(((w >> 10) & kChannel5) << kWiden5);
      break;
    }
    default:
      break;  // entry sizes this filter does not decode stay black
  }
}

int TgaHeader::Read(TypeIO& stream) {
  int16_t first = 0, length = 0, x = 0, y = 0, w = 0, h = 0;
  stream.ReadChar(idLength).ReadChar(colourMapType).ReadChar(imageType);
  stream.ReadShort(first).ReadShort(length).ReadChar(colourMapEntrySize);
  stream.ReadShort(x).ReadShort(y).ReadShort(w).ReadShort(h);
  stream.ReadChar(pixelDepth).ReadChar(imageDescriptor);
  if (!stream.Good()) return 0;
  // The 16-bit fields are unsigned in the file.
  colourMapFirst = static_cast<uint16_t>(first);
  colourMapLength = static_cast<uint16_t>(length);
  xOrigin = static_cast<uint16_t>(x);
  yOrigin = static_cast<uint16_t>(y);
  width = static_cast<uint16_t>(w);
  height = static_cast<uint16_t>(h);

  if (idLength != 0) {
    if (!idText.AllocateZeroed(idLength)) return 0;
    if (!stream.GetBytes(idText.text, idLength)) return 0;
  }

  delete[] colourMap;
  colourMap = nullptr;
  colourMapBytes = 0;
  const int64_t mapBytes = MapBytes();  // at most 32 x 65535 bytes
  if (mapBytes > 0) {
    colourMap = new (std::nothrow) uint8_t[static_cast<size_t>(mapBytes)];
    if (colourMap == nullptr) return 0;
    colourMapBytes = static_cast<int32_t>(mapBytes);
    if (!stream.GetBytes(colourMap, colourMapBytes)) return 0;
  }
  return stream.Good() ? 1 : 0;
}

int TgaHeader::Write(TypeIO& stream) {
  const size_t textLength = idText.IsNull() ? 0 : std::strlen(idText.Text());
  if (textLength > 255) return 0;  // the id length is one byte
  const int64_t mapBytes = MapBytes();
  if (mapBytes > 0 && (colourMap == nullptr || colourMapBytes < mapBytes)) return 0;
  idLength = static_cast<uint8_t>(textLength);

  stream.WriteChar(idLength).WriteChar(colourMapType).WriteChar(imageType);
  stream.WriteShort(static_cast<int16_t>(colourMapFirst))
      .WriteShort(static_cast<int16_t>(colourMapLength))
      .WriteChar(colourMapEntrySize);
  stream.WriteShort(static_cast<int16_t>(xOrigin)).WriteShort(static_cast<int16_t>(yOrigin));
  stream.WriteShort(static_cast<int16_t>(width)).WriteShort(static_cast<int16_t>(height));
  stream.WriteChar(pixelDepth).WriteChar(imageDescriptor);
  if (!stream.Good()) return 0;
  if (idLength != 0 && !stream.PutBytes(idText.Text(), idLength)) return 0;
  if (mapBytes > 0 && !stream.PutBytes(colourMap, static_cast<int>(mapBytes))) return 0;
  return stream.Good() ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Filter_TGA

Filter_TGA::Filter_TGA() : FileFilter("Targa TGA (.tga)", "Vantelle", "Image", kVersion) {
  filePattern = "*.tga";
  capabilities = kTgaCapabilities;
}

Filter_TGA::~Filter_TGA() {}

TypeRecord* Filter_TGA::GetType() { return ClassRecord(); }

// Reads the file's rows bottom-up into an image formatted for it. Every size is checked
// against the file before anything is allocated, so a short or damaged header cannot ask for
// more memory than the file could fill.
static int ImportTga(FileIO& io, Image* image) {
  TgaHeader header;
  if (!header.Read(io)) return 0;
  if (header.imageType != TgaHeader::kTypeColourMapped &&
      header.imageType != TgaHeader::kTypeTrueColour &&
      header.imageType != TgaHeader::kTypeGreyscale) {
    return 0;
  }
  const int32_t bytesPerPixel = BytesPerPixelForDepth(header.pixelDepth);
  if (bytesPerPixel == 0) return 0;
  const int32_t type = PixelTypeForDepth(header.pixelDepth);
  const int32_t width = header.width;
  const int32_t height = header.height;
  if (Image::BlockBytesFor(width, height, type) < 0) return 0;  // empty or too big

  const int64_t rowBytes = static_cast<int64_t>(bytesPerPixel) * width;
  const int32_t here = io.Tell();
  const int32_t length = io.Length();
  if (here >= 0 && length >= 0 && length - static_cast<int64_t>(here) < rowBytes * height) {
    return 0;  // the file cannot hold the rows its header announces
  }

  if (!image->SetFormat(width, height, type, 1)) return 0;
  image->UsePalette(nullptr);

  if (type == IPF_8_I) {
    Palette* palette = new (std::nothrow) Palette();
    if (palette == nullptr) return 0;
    if (header.imageType == TgaHeader::kTypeGreyscale) {
      // Grey levels index a ramp: level i is the colour (i, i, i).
      FillGreyRamp(palette->colours);
    } else {
      for (int32_t n = 0; n < Palette::kColourCount; ++n) {
        header.MapColour(n, palette->colours + 3 * n);
      }
    }
    // The image made the palette, so the image owns it. The colour table is filled after the
    // colours, so a colour-table mode of 1 shows them.
    image->SetPalette(palette, 1);
    image->SetColourTable(image->colourTableMode);
  }

  for (int32_t y = height - 1; y >= 0; --y) {
    uint8_t* row = image->firstRow + static_cast<int64_t>(y) * image->stride;
    if (!io.GetBytes(row, static_cast<int>(rowBytes))) return 0;
  }
  return 1;
}

int Filter_TGA::Import(FileFilterInfo* info) {
  Image* image = TgaTarget(info);
  if (image == nullptr) return 0;
  FileIO io(info->fileName);
  if (!io.Open(TypeIO::kFormatBinary, TypeIO::kRead)) return 0;
  const int result = ImportTga(io, image);
  io.Close();
  return result;
}

// Writes the header and the rows from the last row up to row 0.
static int ExportTga(FileIO& io, Image* image, int32_t bits) {
  TgaHeader header(image->width, image->height, bits, image->palette);
  if (!header.Write(io) || !io.Good()) return 0;

  const int32_t width = image->width;
  if (image->pixelType == IPF_565_RGB) {
    WordArray words;
    if (!words.SetCapacity(width)) return 0;
    words.count = width;
    for (int32_t y = image->height - 1; y >= 0; --y) {
      const uint8_t* row = image->firstRow + static_cast<int64_t>(y) * image->stride;
      for (int32_t x = 0; x < width; ++x) {
        uint16_t v;
        std::memcpy(&v, row + 2 * x, sizeof v);
        words.data[x] = Word565To1555(v);
      }
      if (!io.PutShorts(reinterpret_cast<const int16_t*>(words.data), width)) return 0;
    }
  } else {
    const int rowBytes = bits / 8 * width;
    for (int32_t y = image->height - 1; y >= 0; --y) {
      const uint8_t* row = image->firstRow + static_cast<int64_t>(y) * image->stride;
      if (!io.PutBytes(row, rowBytes)) return 0;
    }
  }
  // Buffered writes may only fail when the data leaves the buffer.
  if (FileFlush(io.file) != 0 || FileError(io.file) != 0) return 0;
  return 1;
}

int Filter_TGA::Export(FileFilterInfo* info) {
  Image* image = TgaTarget(info);
  if (image == nullptr) return 0;
  // Only a picture the header can describe is written: pixels present, a known pixel type and
  // sizes that fit the 16-bit fields. Refusing before the open leaves an existing file alone.
  // The rows must also be laid out for the pixel type (a failed SetFormat changes the type
  // alone), so that no row is read past its stride.
  const int32_t bits = ExportBitsForType(image->pixelType);
  if (bits == 0 || image->firstRow == nullptr || image->width < 1 || image->height < 1 ||
      image->width > UINT16_MAX || image->height > UINT16_MAX ||
      Image::BitsPerPixelOf(image->pixelType) != image->bitsPerPixel ||
      static_cast<int64_t>(bits / 8) * image->width > image->stride) {
    return 0;
  }
  FileIO io(info->fileName);
  if (!io.Open(TypeIO::kFormatBinary, TypeIO::kWrite)) return 0;
  const int result = ExportTga(io, image, bits);
  const int closed = io.Close();
  return result && closed ? 1 : 0;
}
