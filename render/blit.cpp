// Image blits and pixel conversion: two-stage clipping, the plain row copy and one row converter per pair of types.
#include <cstddef>
#include <cstring>

#include "core/image.h"
#include "core/palette.h"

namespace {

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

uint32_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

void Store16(uint8_t* p, uint32_t v) {
  const uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(p, &w, sizeof(w));
}

void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof(v)); }

// What a row converter needs besides the rows: the 256 destination values of an indexed
// source, or the destination palette for an 8-bit destination.
struct RowContext {
  const uint32_t* table;
  const Palette* palette;
};

using RowConverter = void (*)(const uint8_t* source, uint8_t* destination, int32_t count,
                              const RowContext& context);

// A source pixel as a 0xAARRGGBB word. Every channel is widened by a plain shift, so that a
// 16-bit value taken to 32 bits and back comes out unchanged.
template <int32_t Source>
uint32_t Decode(const uint8_t* p) {
  if constexpr (Source == IPF_1555_ARGB) {
    const uint32_t s = Load16(p);
    return ((s & 0x8000) ? 0x80000000u : 0u) | ((s >> 10) & 0x1F) << 19 | ((s >> 5) & 0x1F) << 11 |
           (s & 0x1F) << 3;
  } else if constexpr (Source == IPF_565_RGB) {
    const uint32_t s = Load16(p);
    return 0xFF000000u | ((s >> 11) & 0x1F) << 19 | ((s >> 5) & 0x3F) << 10 | (s & 0x1F) << 3;
  } else if constexpr (Source == IPF_888_RGB) {
    return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  } else if constexpr (Source == IPF_8888_ARGB) {
    return Load32(p);
  } else {
    static_assert(Source == IPF_4444_ARGB);
    const uint32_t s = Load16(p);
    return ((s >> 12) & 0xF) << 28 | ((s >> 8) & 0xF) << 20 | ((s >> 4) & 0xF) << 12 |
           (s & 0xF) << 4;
  }
}

// The destination value of a colour word (8-bit destinations search the palette).
template <int32_t Destination>
uint32_t Encode(uint32_t c, const Palette* palette) {
  const uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  if constexpr (Destination == IPF_8_I || Destination == IPF_8_A) {
    return static_cast<uint32_t>(palette->NearestIndex(c));
  } else if constexpr (Destination == IPF_1555_ARGB) {
    return (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
  } else if constexpr (Destination == IPF_565_RGB) {
    return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
  } else if constexpr (Destination == IPF_888_RGB) {
    return c & 0xFFFFFF;
  } else if constexpr (Destination == IPF_8888_ARGB) {
    return c;
  } else {
    static_assert(Destination == IPF_4444_ARGB);
    return (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4);
  }
}

// Stores a destination value of 1, 2, 3 (blue, green, red) or 4 bytes.
template <int32_t Bytes>
void Store(uint8_t* p, uint32_t v) {
  if constexpr (Bytes == 1) {
    *p = static_cast<uint8_t>(v);
  } else if constexpr (Bytes == 2) {
    Store16(p, v);
  } else if constexpr (Bytes == 3) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
  } else {
    Store32(p, v);
  }
}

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

// Entry i is grey level i: the colours of an 8-bit source that has no palette.
struct GreyRamp {
  uint8_t colours[Palette::kColourBytes];
  constexpr GreyRamp() : colours{} {
    for (int32_t i = 0; i < Palette::kColourBytes; ++i) colours[i] = static_cast<uint8_t>(i / 3);
  }
};
constexpr GreyRamp kGreyRamp;

// The destination value of each of 256 blue, green, red colours.
void BuildTable(const uint8_t* colours, int32_t destination, uint32_t* table) {
  for (int32_t i = 0; i < Palette::kColourCount; ++i) {
    const uint32_t word = 0xFF000000u | uint32_t(colours[3 * i + 2]) << 16 |
                          uint32_t(colours[3 * i + 1]) << 8 | colours[3 * i];
    switch (destination) {
      case IPF_1555_ARGB: table[i] = Encode<IPF_1555_ARGB>(word, nullptr); break;
      case IPF_565_RGB: table[i] = Encode<IPF_565_RGB>(word, nullptr); break;
      case IPF_888_RGB: table[i] = Encode<IPF_888_RGB>(word, nullptr); break;
      case IPF_8888_ARGB: table[i] = Encode<IPF_8888_ARGB>(word, nullptr); break;
      default: table[i] = Encode<IPF_4444_ARGB>(word, nullptr); break;
    }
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
