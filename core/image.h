// Image and ImageList: the engine's raster laid out as a top-down device-independent bitmap.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/str.h"
#include "core/type.h"

class Display;
class Palette;
class TypeIO;

// Pixel types; the codes are shared with display modes and the displays.
enum ImagePixelType : int32_t {
  IPF_None = 0,
  IPF_8_I = 1,          // 8-bit palette index
  IPF_8_A = 2,          // 8-bit alpha
  IPF_1555_ARGB = 3,    // 16-bit: alpha bit 15, red 10-14, green 5-9, blue 0-4
  IPF_565_RGB = 4,      // 16-bit: red 11-15, green 5-10, blue 0-4
  IPF_888_RGB = 5,      // 24-bit: bytes blue, green, red
  IPF_8888_ARGB = 6,    // 32-bit 0xAARRGGBB: bytes blue, green, red, alpha
  IPF_4444_ARGB = 7,    // 16-bit 4-4-4-4, alpha in the top nibble
};

// The 40-byte bitmap information header at the start of an owned pixel block.
struct BitmapInfoHeader {
  uint32_t size;            // 40
  int32_t width;
  int32_t height;           // minus the height: rows stored top-down
  uint16_t planes;          // 1
  uint16_t bitCount;
  uint32_t compression;     // kCompressionBitFields for types 3 and 4, else kCompressionNone
  uint32_t imageSize;       // image bytes
  int32_t xPixelsPerMetre;  // the remaining four are 0
  int32_t yPixelsPerMetre;
  uint32_t coloursUsed;
  uint32_t coloursImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40, "bitmap header is 40 bytes");

// A raster that owns (or merely views) pixel memory in device-independent bitmap layout, with a
// pixel type, an optional palette (a counted reference, destroyed only when owned) and a file
// name. Colours travel as 0xAARRGGBB words. Native files are ".image"; every other file type
// goes through imageFilters.
//
// Owned pixel block, one allocation: the 40-byte header, the colour table (1024 bytes for 8 bits
// per pixel, the three 32-bit masks for types 3 and 4, else none), then the rows. Row y starts
// at firstRow + y * stride; every row is filled up to a multiple of 4 bytes.
class Image : public Type {
public:
  // Bitmap header values.
  static constexpr int32_t kBitmapHeaderSize = 40;
  static constexpr uint32_t kCompressionNone = 0;
  static constexpr uint32_t kCompressionBitFields = 3;
  static constexpr int32_t kColourTableEntries = 256;
  static constexpr int32_t kColourTableBytes = 1024;   // 256 four-byte entries
  static constexpr int32_t kMaskBytes = 12;            // red, green and blue masks
  static constexpr uint32_t kMasks1555[3] = {0x7C00, 0x03E0, 0x001F};
  static constexpr uint32_t kMasks565[3] = {0xF800, 0x07E0, 0x001F};

  // Colour-table modes: the table holds the palette's colours, or the 16-bit indices 0..255.
  // Other values leave the table alone.
  static constexpr int32_t kColourTableIndices = 0;
  static constexpr int32_t kColourTableColours = 1;

  // ".image" files: seven int32 header fields, then the palette when the flag is 1.
  static constexpr int32_t kFileHeaderWords = 7;
  static constexpr int32_t kFileHasPalette = 1;

  // Empty: no pixels, no palette, size 0, colour-table mode 1.
  Image();
  // Colour-table mode 0. With positive width, height and bits per pixel: formatted and
  // allocated, and a given palette is copied into a new palette the image owns (the copy is
  // made even when the allocation fails, which leaves an empty image). With an empty format a
  // given palette is only referenced.
  Image(int32_t width, int32_t height, int32_t type, Palette* palette);
  ~Image() override;  // Release, then the name
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // The ".image" persistent form: seven int32 (width, height, bits per pixel, pixel type,
  // colour-table mode, stride, has palette), the palette's 768 bytes when it has one, then
  // (stride / 4) x height 32-bit words of rows. Read takes bits per pixel and stride from the
  // type and width, not from the data. 1 on success, 0 on failure.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // Releases this image and takes over the other's format, pixels, palette and ownership; the
  // other is left empty (sizes 0, no pixels, no palette, mode 0).
  virtual void TakeFrom(Image& other);
  // Frees an owned block, then allocates a new one for the current format (header, masks,
  // colour table by the current mode, rows zeroed). 1 when the image has pixels afterwards.
  virtual int Allocate();

  // Bits per pixel of a pixel type: 8, 15, 16, 24 or 32; 0 for IPF_None and unknown types.
  static int32_t BitsPerPixelOf(int32_t type);
  // Bytes from one row to the next: ((width x bit count + 31) / 32) x 4, bit count 16 for 15 bits
  // per pixel. Computed in 64 bits; the caller checks that the result fits.
  static int64_t StrideFor(int64_t width, int32_t bitsPerPixel);
  // Bytes of the owned block for a format (header, colour table, rows); -1 when the format is
  // empty or invalid or the block would not fit in 32 bits.
  static int64_t BlockBytesFor(int32_t width, int32_t height, int32_t type);

  // 1 or 0. With width < 1, height < 1 or fewer than 8 bits per pixel, or when the block would
  // not fit in 32 bits, stores only the pixel type and returns 0; otherwise stores the format
  // and returns Allocate() when allocate is set, else 1.
  int SetFormat(int32_t width, int32_t height, int32_t type, int allocate);
  // Gives an image with an owned block another size of its own pixel type inside that block,
  // when the rows fit in it: the header follows, the colour table and palette stay, totalBytes
  // stays the block's size and the rows keep whatever bytes they held. 1, or 0 with the image
  // unchanged (no owned block, or one too small).
  int FitInBlock(int32_t width, int32_t height);
  // Makes the image a view of memory it does not own (a display surface): the stride comes
  // from rowLength (pixels), the width from visibleWidth; the palette is referenced, not owned;
  // colour-table mode 0; no bitmap header. A format that SetFormat refuses leaves no pixels.
  void Attach(int32_t visibleWidth, int32_t height, int32_t type, void* memory, int32_t rowLength,
              Palette* palette);
  // Frees owned pixels; drops the palette (destroyed when owned); pixel pointers null;
  // colour-table mode 0. The format fields stay.
  void Release();
  // Drops the old palette (destroyed when owned), references the new one, records owned.
  void SetPalette(Palette* palette, int owned);
  // For 8 bits per pixel with a palette: remaps every pixel index from the current palette to
  // the nearest index in the new one. Then replaces the palette (referenced, not owned) and, for
  // 8 bits per pixel, refills the colour table by the current mode. Null detaches.
  void UsePalette(Palette* palette);
  // Stores the mode; types 3 and 4 get their masks; 8 bits per pixel: mode 1 copies the
  // palette's colours (blue, green, red, 0), mode 0 the 16-bit indices 0..255; mode 1 without a
  // palette leaves the table as it is. Images without a bitmap header only store the mode.
  void SetColourTable(int32_t mode);

  // 1 or 0. A given name becomes the image's name; an empty name gives 0. The extension "image"
  // (any case) reads the native form; any other name goes through imageFilters.
  int Load(const char* fileName);
  int Save(const char* fileName);

  // Address of pixel (x, y); null without pixels or for an unknown pixel width. No clipping.
  uint8_t* PixelAddress(int32_t x, int32_t y);
  // The pixel value for a 0xAARRGGBB colour in this image's type: 8 bits the palette's nearest
  // index (the alpha byte without a palette), 1-5-5-5, 5-6-5, 4-4-4-4 from the top bits of each
  // channel, 24 bits the low 24 bits, 32 bits the colour unchanged.
  uint32_t ColourToPixel(uint32_t colour);
  // Stores a pixel value by the pixel width (1, 2, 3 or 4 bytes). The caller passes a point
  // inside the image.
  void PutPixel(int32_t x, int32_t y, uint32_t value);
  // Bresenham line from (x0, y0) to (x1, y1), both ends included, each pixel clipped.
  void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t value);
  // Fills x0 <= x < x1, y0 <= y < y1 clipped to the image.
  void FillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t value);
  // Fills every pixel (whole rows with their fill bytes, except for 24 bits per pixel).
  void Clear(uint32_t value);

  // Blits and conversions (render/blit.cpp, render/image_display_blit.cpp). Blit results:
  static constexpr int kBlitDone = 0;
  static constexpr int kBlitNothing = 1;        // nothing left to copy after clipping
  static constexpr int kBlitNoConverter = 2;    // no row converter for the pair of types
  static constexpr int kBlitNoPalette = 3;      // an 8-bit destination without a palette
  // Copies source's rectangle (sx, sy, w, h) to (dx, dy) of this image, converting each pixel to
  // type, clipped to both images.
  int BlitConvert(int32_t type, int32_t dx, int32_t dy, int32_t w, int32_t h, Image* source,
                  int32_t sx, int32_t sy);
  // BlitConvert into this image's own pixel type.
  int Blit(int32_t dx, int32_t dy, int32_t w, int32_t h, Image* source, int32_t sx, int32_t sy);
  // Converts the whole image to type: 1 converted, 0 not (unchanged).
  int ConvertTo(int32_t type);
  // Scales source's rectangle (sx, sy, sw, sh) onto (dx, dy, dw, dh) of this image, each
  // destination pixel taking one source pixel by integer stepping and converting it to this
  // image's type (render/stretch_blit.cpp). kBlitDone (also when clipping leaves no pixel),
  // kBlitNothing when a rectangle lies wholly outside its image, kBlitNoConverter for a pair of
  // types without a stretcher.
  int StretchBlit(int32_t dx, int32_t dy, int32_t dw, int32_t dh, Image* source, int32_t sx,
                  int32_t sy, int32_t sw, int32_t sh);
  // Hands the rectangle at (sx, sy) to the display's Blit for the screen position (dx, dy).
  void BlitToDisplay(Display* display, int32_t dx, int32_t dy, int32_t width, int32_t height,
                     int32_t sx, int32_t sy);

  int32_t width;           // pixels per row that belong to the picture
  int32_t height;          // rows
  int32_t bitsPerPixel;    // 8, 15, 16, 24 or 32, from the pixel type
  int32_t imageBytes;      // height x stride
  int32_t totalBytes;      // the owned block: header, colour table and rows
  int32_t pixelType;       // ImagePixelType
  int32_t stride;          // bytes from one row to the next
  int32_t ownsPixels;      // the block was allocated here and is freed here
  int32_t ownsPalette;     // the palette is destroyed with the image
  Palette* palette;        // counted reference, or null
  uint8_t* pixels;         // first byte of row 0
  uint8_t* firstRow;       // start of row 0 (equal to pixels)
  Str name;                // file name used by Load and Save
  int32_t colourTableMode;
  BitmapInfoHeader* bitmapHeader;  // start of the owned block; null for views
  uint8_t* block;          // the allocation to free

private:
  void Plot(int32_t x, int32_t y, uint32_t value);
  void StorePixel(uint8_t* address, uint32_t value);
};

// Test seam: while set, no pixel block can be allocated (as when memory runs out).
extern bool imageAllocFails;

// Typed list of images.
class ImageList : public ListOf<Image> {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;
};
