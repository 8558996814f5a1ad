// Image::StretchBlit: clipping that keeps the two rectangles' ratio, then nearest-sample stepping by error accumulation.
#include <cstdint>

#include "core/image.h"
#include "core/palette.h"
#include "render/pixel_codec.h"

namespace {

using namespace pixel_codec;

// Column stepping of one call: the whole step, the remainder and the error's start and fall.
struct ColumnSteps {
  int32_t step;      // sw / dw
  int32_t remainder; // sw mod dw
  int32_t start;     // remainder - dw: the error at each row's first pixel
};

// What a span stretcher needs besides its rows.
struct SpanContext {
  ColumnSteps columns;
  const uint32_t* table;   // destination values of the 256 indices of an indexed source
  const Palette* palette;  // the destination's palette for an 8-bit destination
};

using SpanStretcher = void (*)(uint8_t* out, const uint8_t* in, int32_t count,
                               const SpanContext& context);

constexpr int32_t BytesOf(int32_t type) {
  return type == IPF_8_I || type == IPF_8_A ? 1
         : type == IPF_888_RGB              ? 3
         : type == IPF_8888_ARGB            ? 4
                                            : 2;
}

constexpr bool IsIndexType(int32_t type) { return type == IPF_8_I || type == IPF_8_A; }

// Input: the first destination pixel of a row, the source pixel at the row's first column.
// Output: count destination pixels, each the converted source pixel under the stepping.
template <int32_t Destination, int32_t Source>
void StretchSpan(uint8_t* out, const uint8_t* in, int32_t count, const SpanContext& context) {
  constexpr int32_t kOut = BytesOf(Destination), kIn = BytesOf(Source);
  const int32_t fall = context.columns.remainder - count;
  int32_t error = context.columns.start;
  for (int32_t i = 0; i < count; ++i, out += kOut) {
    uint32_t value;
    if constexpr (IsIndexType(Destination) && IsIndexType(Source)) {
      value = *in;  // indices are copied, whatever the two palettes hold
    } else if constexpr (IsIndexType(Destination)) {
      value = static_cast<uint32_t>(context.palette->NearestIndex(Decode<Source>(in)));
    } else if constexpr (Source == IPF_8_I) {
      value = context.table[*in];
    } else if constexpr (Source == Destination) {
      value = kIn == 1 ? *in : kIn == 2 ? Load16(in) : kIn == 4 ? Load32(in)
                                                     : uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16;
    } else {
      value = Encode<Destination>(Decode<Source>(in), nullptr);
    }
    Store<kOut>(out, value);
    if (error < 0) {
      in += static_cast<intptr_t>(context.columns.step) * kIn;
      error += context.columns.remainder;
    } else {
      in += static_cast<intptr_t>(context.columns.step + 1) * kIn;
      error += fall;
    }
  }
}

template <int32_t Destination>
SpanStretcher ForSource(int32_t source) {
  switch (source) {
    case IPF_8_I: return StretchSpan<Destination, IPF_8_I>;
    case IPF_8_A:
      // An alpha source has no colour: only the byte copy into another 8-bit type exists.
      if constexpr (IsIndexType(Destination)) return StretchSpan<Destination, IPF_8_A>;
      return nullptr;
    case IPF_1555_ARGB: return StretchSpan<Destination, IPF_1555_ARGB>;
    case IPF_565_RGB: return StretchSpan<Destination, IPF_565_RGB>;
    case IPF_888_RGB: return StretchSpan<Destination, IPF_888_RGB>;
    case IPF_8888_ARGB: return StretchSpan<Destination, IPF_8888_ARGB>;
    case IPF_4444_ARGB: return StretchSpan<Destination, IPF_4444_ARGB>;
    default: return nullptr;
  }
}

SpanStretcher FindStretcher(int32_t destination, int32_t source) {
  switch (destination) {
    case IPF_8_I: return ForSource<IPF_8_I>(source);
    case IPF_8_A: return ForSource<IPF_8_A>(source);
    case IPF_1555_ARGB: return ForSource<IPF_1555_ARGB>(source);
    case IPF_565_RGB: return ForSource<IPF_565_RGB>(source);
    case IPF_888_RGB: return ForSource<IPF_888_RGB>(source);
    case IPF_8888_ARGB: return ForSource<IPF_8888_ARGB>(source);
    case IPF_4444_ARGB: return ForSource<IPF_4444_ARGB>(source);
    default: return nullptr;
  }
}

// One rectangle edge on one axis. The leading edge moves both rectangles' origins in step; the
// trailing edge cuts the far side. Each scales the other rectangle's size by the same ratio.
// False when the rectangle lies wholly outside. Both edges are tested on their own, so a
// rectangle hanging over one side only is still clipped there.
bool ClipLeading(int64_t& at, int64_t& size, int64_t& otherAt, int64_t& otherSize) {
  if (at >= 0) return true;
  if (at <= -size) return false;
  const int64_t moved = at * otherSize / size;  // zero or negative
  size += at;
  otherSize += moved;
  otherAt -= moved;
  at = 0;
  return true;
}

bool ClipTrailing(int64_t at, int64_t& size, int64_t& otherSize, int64_t limit) {
  // An origin at or past the far edge is outside even when the size was cut to 0 earlier.
  if (at >= limit) return false;
  if (at + size <= limit) return true;
  otherSize = otherSize * (limit - at) / size;
  size = limit - at;
  return true;
}

}  // namespace

int Image::StretchBlit(int32_t dx, int32_t dy, int32_t dw, int32_t dh, Image* source, int32_t sx,
                       int32_t sy, int32_t sw, int32_t sh) {
  if (source == nullptr || dw < 1 || dh < 1 || sw < 1 || sh < 1) return kBlitNothing;
  // 64 bits, so that no product of two sizes overflows.
  int64_t x = dx, y = dy, w = dw, h = dh, fromX = sx, fromY = sy, fromW = sw, fromH = sh;
  if (!ClipLeading(x, w, fromX, fromW) || !ClipTrailing(x, w, fromW, width)) return kBlitNothing;
  if (!ClipLeading(y, h, fromY, fromH) || !ClipTrailing(y, h, fromH, height)) return kBlitNothing;
  // The source edges scale the destination; a source size cut to 0 above stands for its one
  // column or row, which must itself lie inside the source.
  if (fromX < 0 && (fromW == 0 || !ClipLeading(fromX, fromW, x, w))) return kBlitNothing;
  if (!ClipTrailing(fromX, fromW, w, source->width)) return kBlitNothing;
  if (fromY < 0 && (fromH == 0 || !ClipLeading(fromY, fromH, y, h))) return kBlitNothing;
  if (!ClipTrailing(fromY, fromH, h, source->height)) return kBlitNothing;
  if (x < 0 || y < 0 || fromX < 0 || fromY < 0) return kBlitNothing;

  const SpanStretcher stretcher = FindStretcher(pixelType, source->pixelType);
  if (stretcher == nullptr || BytesOf(pixelType) != (bitsPerPixel == 15 ? 2 : bitsPerPixel / 8) ||
      BytesOf(source->pixelType) != (source->bitsPerPixel == 15 ? 2 : source->bitsPerPixel / 8))
    return kBlitNoConverter;
  // A colour source into an 8-bit destination searches the destination's palette.
  if (IsIndexType(pixelType) && !IsIndexType(source->pixelType) && palette == nullptr)
    return kBlitNoConverter;
  // Clipping may leave nothing to draw on an axis; the steps below divide by these sizes.
  if (w < 1 || h < 1) return kBlitDone;
  if (pixels == nullptr || source->pixels == nullptr) return kBlitNothing;

  uint32_t table[Palette::kColourCount];
  if (source->pixelType == IPF_8_I && !IsIndexType(pixelType))
    BuildTable(source->palette != nullptr ? source->palette->colours : kGreyRamp.colours, pixelType,
               table);
  const int32_t count = static_cast<int32_t>(w), rows = static_cast<int32_t>(h);
  const int32_t columnsIn = static_cast<int32_t>(fromW), rowsIn = static_cast<int32_t>(fromH);
  SpanContext context{{columnsIn / count, columnsIn % count, columnsIn % count - count}, table,
                      palette};

  const int32_t rowStep = rowsIn / rows, rowRemainder = rowsIn % rows;
  int32_t rowError = rowRemainder - rows;
  const uint8_t* in = source->PixelAddress(static_cast<int32_t>(fromX), static_cast<int32_t>(fromY));
  uint8_t* out = PixelAddress(static_cast<int32_t>(x), static_cast<int32_t>(y));
  for (int32_t r = 0; r < rows; ++r, out += stride) {
    stretcher(out, in, count, context);
    if (rowError < 0) {
      in += static_cast<intptr_t>(rowStep) * source->stride;
      rowError += rowRemainder;
    } else {
      in += static_cast<intptr_t>(rowStep + 1) * source->stride;
      rowError += rowRemainder - rows;
    }
  }
  return kBlitDone;
}
