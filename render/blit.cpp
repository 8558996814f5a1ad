// Image blits and pixel conversion: two-stage clipping, the plain row copy and one row converter per pair of types.
#include <cstddef>
#include <cstring>

#include "core/image.h"
#include "core/palette.h"
#include "render/pixel_codec.h"

namespace {

using namespace pixel_codec;

// Bytes a pixel of the type takes in a row (15 bits count as 16); 0 for an unknown type.
int32_t BytesOfType(int32_t type) {
  switch (Image::BitsPerPixelOf(type)) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
  }
}

int32_t BytesOfBits(int32_t bits) { return bits == 15 ? 2 : bits / 8; }

// What a row converter needs besides the rows: the 256 destination values of an indexed
// source, or the destination palette for an 8-bit destination.
struct RowContext {
  const uint32_t* table;
  const Palette* palette;
};

using RowConverter = void (*)(const uint8_t* source, uint8_t* destination, int32_t count,
                              const RowContext& context);

template <int32_t Source, int32_t Destination>
void ConvertRow(const uint8_t* source, uint8_t* destination, int32_t count,
                const RowContext& context) {
  constexpr int32_t kIn = Source == IPF_888_RGB ? 3 : Source == IPF_8888_ARGB ? 4 : 2;
  constexpr int32_t kOut = Destination == IPF_8_I || Destination == IPF_8_A ? 1
                           : Destination == IPF_888_RGB                     ? 3
                           : Destination == IPF_8888_ARGB                   ? 4
                                                                            : 2;
  for (int32_t i = 0; i < count; ++i, source += kIn, destination += kOut)
    Store<kOut>(destination, Encode<Destination>(Decode<Source>(source), context.palette));
}

// An indexed source: each index looks up its destination value.
template <int32_t Bytes>
void TableRow(const uint8_t* source, uint8_t* destination, int32_t count,
              const RowContext& context) {
  for (int32_t i = 0; i < count; ++i, destination += Bytes)
    Store<Bytes>(destination, context.table[source[i]]);
}

// Converters by [source type][destination type]; null where there is none. Equal types take the
// plain row copy and never come here; alpha images convert to nothing and nothing converts
// between the two 8-bit types.
template <int32_t Source>
constexpr RowConverter kFromColour[8] = {
    nullptr,
    Source == IPF_8_I ? nullptr : ConvertRow<Source, IPF_8_I>,
    Source == IPF_8_A ? nullptr : ConvertRow<Source, IPF_8_A>,
    Source == IPF_1555_ARGB ? nullptr : ConvertRow<Source, IPF_1555_ARGB>,
    Source == IPF_565_RGB ? nullptr : ConvertRow<Source, IPF_565_RGB>,
    Source == IPF_888_RGB ? nullptr : ConvertRow<Source, IPF_888_RGB>,
    Source == IPF_8888_ARGB ? nullptr : ConvertRow<Source, IPF_8888_ARGB>,
    Source == IPF_4444_ARGB ? nullptr : ConvertRow<Source, IPF_4444_ARGB>,
};

constexpr RowConverter kFromIndex[8] = {nullptr,      nullptr,      nullptr,      TableRow<2>,
                                        TableRow<2>,  TableRow<3>,  TableRow<4>,  TableRow<2>};

RowConverter FindConverter(int32_t source, int32_t destination) {
  if (destination < 0 || destination > IPF_4444_ARGB) return nullptr;
  switch (source) {
    case IPF_8_I: return kFromIndex[destination];
    case IPF_1555_ARGB: return kFromColour<IPF_1555_ARGB>[destination];
    case IPF_565_RGB: return kFromColour<IPF_565_RGB>[destination];
    case IPF_888_RGB: return kFromColour<IPF_888_RGB>[destination];
    case IPF_8888_ARGB: return kFromColour<IPF_8888_ARGB>[destination];
    case IPF_4444_ARGB: return kFromColour<IPF_4444_ARGB>[destination];
    default: return nullptr;
  }
}

// Clips one axis of a rectangle against [0, size) on the side the position belongs to, moving
// the other side's position along. False when nothing is left.
bool ClipAxis(int64_t& position, int64_t& other, int64_t& length, int64_t size) {
  if (position < 0) {
    if (position <= -length) return false;
    other -= position;
    length += position;
    position = 0;
  }
  if (position + length > size) {
    if (position >= size) return false;
    length = size - position;
  }
  return true;
}

}  // namespace

int Image::BlitConvert(int32_t type, int32_t dx, int32_t dy, int32_t w, int32_t h,
                       Image* source, int32_t sx, int32_t sy) {
  if (source == nullptr || w < 1 || h < 1) return kBlitNothing;
  // First against this image, then against the source; 64 bits so that no shift overflows.
  int64_t x = dx, y = dy, fromX = sx, fromY = sy, cw = w, ch = h;
  if (!ClipAxis(x, fromX, cw, width) || !ClipAxis(y, fromY, ch, height)) return kBlitNothing;
  if (!ClipAxis(fromX, x, cw, source->width) || !ClipAxis(fromY, y, ch, source->height))
    return kBlitNothing;
  if (pixels == nullptr || source->pixels == nullptr) return kBlitNothing;

  // The rows are laid out for the images' own pixel widths: a type of another width would write
  // past them.
  const int32_t outBytes = BytesOfType(type);
  const int32_t inBytes = BytesOfType(source->pixelType);
  if (outBytes == 0 || outBytes != BytesOfBits(bitsPerPixel) || inBytes == 0 ||
      inBytes != BytesOfBits(source->bitsPerPixel))
    return kBlitNoConverter;

  const int32_t rows = static_cast<int32_t>(ch);
  const int32_t count = static_cast<int32_t>(cw);
  const int32_t inStride = source->stride, outStride = stride;
  const uint8_t* in = source->PixelAddress(static_cast<int32_t>(fromX), static_cast<int32_t>(fromY));
  uint8_t* out = PixelAddress(static_cast<int32_t>(x), static_cast<int32_t>(y));

  if (source->pixelType == type) {
    const size_t rowBytes = static_cast<size_t>(count) * static_cast<size_t>(inBytes);
    // Within one image, a copy downwards runs from the bottom row so that it reads rows before
    // it overwrites them.
    if (source == this && y > fromY) {
      for (int32_t r = rows - 1; r >= 0; --r)
        std::memmove(out + static_cast<std::ptrdiff_t>(r) * outStride,
                     in + static_cast<std::ptrdiff_t>(r) * inStride, rowBytes);
    } else {
      for (int32_t r = 0; r < rows; ++r, in += inStride, out += outStride)
        std::memmove(out, in, rowBytes);
    }
    return kBlitDone;
  }

  const RowConverter converter = FindConverter(source->pixelType, type);
  if (converter == nullptr) return kBlitNoConverter;
  // A colour source into an 8-bit type is a nearest-colour search in this image's palette.
  if ((type == IPF_8_I || type == IPF_8_A) && palette == nullptr) return kBlitNoPalette;

  uint32_t table[Palette::kColourCount];
  RowContext context{table, palette};
  if (source->pixelType == IPF_8_I)
    BuildTable(source->palette != nullptr ? source->palette->colours : kGreyRamp.colours, type,
               table);
  for (int32_t r = 0; r < rows; ++r, in += inStride, out += outStride)
    converter(in, out, count, context);
  return kBlitDone;
}

int Image::Blit(int32_t dx, int32_t dy, int32_t w, int32_t h, Image* source, int32_t sx,
                int32_t sy) {
  return BlitConvert(pixelType, dx, dy, w, h, source, sx, sy);
}

int Image::ConvertTo(int32_t type) {
  if (bitsPerPixel < 8 || width < 1 || height < 1 || pixelType == type || pixels == nullptr)
    return 0;
  const int32_t newBits = BitsPerPixelOf(type);
  if (newBits == 0) return 0;

  const bool sixteen = (bitsPerPixel == 15 || bitsPerPixel == 16) && (newBits == 15 || newBits == 16);
  // An owned 4-4-4-4 block has no room for the masks of 1-5-5-5 and 5-6-5 ahead of its rows, so
  // that change is made in a new block.
  const bool needsMasks = type == IPF_1555_ARGB || type == IPF_565_RGB;
  const bool hasMasks = pixelType == IPF_1555_ARGB || pixelType == IPF_565_RGB;
  const bool roomForTable = bitmapHeader == nullptr || !needsMasks || hasMasks;
  if ((sixteen && roomForTable) || (bitsPerPixel == 8 && newBits == 8)) {
    if (BlitConvert(type, 0, 0, width, height, this, 0, 0) != kBlitDone) return 0;
    pixelType = type;
    bitsPerPixel = newBits;
    if (bitmapHeader != nullptr)
      bitmapHeader->compression = needsMasks ? kCompressionBitFields : kCompressionNone;
    SetColourTable(kColourTableColours);
    return 1;
  }

  Palette* colours = palette;
  if (type == IPF_8_I && colours == nullptr) colours = defaultPalette;
  Image* converted = new (std::nothrow) Image(width, height, type, colours);
  if (converted == nullptr) return 0;
  if (converted->pixels == nullptr ||
      converted->BlitConvert(type, 0, 0, width, height, this, 0, 0) != kBlitDone) {
    delete converted;
    return 0;
  }
  if (type != IPF_8_I) converted->SetColourTable(kColourTableColours);
  if (newBits != 8) SetPalette(nullptr, 0);
  TakeFrom(*converted);
  delete converted;
  return 1;
}
