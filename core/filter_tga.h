// Filter_TGA and TgaHeader: the image filter for uncompressed Truevision TGA files.
#pragma once

#include <cstdint>

#include "core/file_filter.h"
#include "core/str.h"

class Image;
class Palette;
class TypeIO;

// The eighteen header bytes of a TGA file, its id text and its colour map. Not registered.
class TgaHeader {
public:
  // Header sizes and values this filter uses.
  static constexpr int32_t kHeaderBytes = 18;
  static constexpr uint8_t kTypeColourMapped = 1;  // uncompressed, colour-mapped
  static constexpr uint8_t kTypeTrueColour = 2;    // uncompressed, true colour
  static constexpr uint8_t kTypeGreyscale = 3;     // uncompressed, greyscale
  static constexpr int32_t kPaletteEntries = 256;
  static constexpr uint8_t kExportMapEntryBits = 24;

  TgaHeader();  // every field 0, no id text, no colour map
  // The export header of an image: 8 bits per pixel gives a colour-mapped file with a 256-entry
  // 24-bit map (the palette's colours, or a grey ramp when there is none); the other depths a
  // true-colour file without a map.
  TgaHeader(int32_t width, int32_t height, int32_t bitsPerPixel, const Palette* palette);
  ~TgaHeader();
  TgaHeader(const TgaHeader&) = delete;
  TgaHeader& operator=(const TgaHeader&) = delete;

  // Reads the header fields, then the id text when idLength is not 0, then the colour map when
  // colourMapType is not 0. 1 when everything was read and the stream is good, else 0.
  int Read(TypeIO& stream);
  // Writes the same in the same order; idLength is taken from the id text. 1 or 0.
  int Write(TypeIO& stream);

  // Bytes one colour-map entry takes in the file: entry sizes are rounded up to whole bytes,
  // so 15-bit entries take two bytes as 16-bit ones do.
  int32_t MapEntryBytes() const { return (colourMapEntrySize + 7) / 8; }
  // Bytes of the whole colour map in the file (0 without a map).
  int64_t MapBytes() const;
  // The colour of map entry n as blue, green, red; black for entries beyond the map or of a
  // size this filter does not decode.
  void MapColour(int32_t n, uint8_t bgr[3]) const;

  uint8_t idLength;
  uint8_t colourMapType;
  uint8_t imageType;
  uint16_t colourMapFirst;   // not applied on import
  uint16_t colourMapLength;  // number of map entries
  uint8_t colourMapEntrySize;  // bits per map entry
  uint16_t xOrigin;
  uint16_t yOrigin;
  uint16_t width;
  uint16_t height;
  uint8_t pixelDepth;
  uint8_t imageDescriptor;  // origin bits not applied: rows are always taken bottom-up
  Str idText;
  uint8_t* colourMap;  // MapBytes() bytes, owned; null without a map
  int32_t colourMapBytes;
};

// Imports uncompressed colour-mapped, true-colour and greyscale TGA files into an Image and
// exports an Image as a TGA file. Refuses every file name whose extension is not "tga".
class Filter_TGA : public FileFilter {
public:
  static constexpr int32_t kVersion = 256;

  Filter_TGA();  // "Targa TGA (.tga)" by "Vantelle", handles "Image", pattern "*.tga"
  ~Filter_TGA() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // The target of the info must be an Image. 1 on success, 0 on any refusal or I/O failure;
  // the file is always closed before returning.
  int Import(FileFilterInfo* info) override;
  int Export(FileFilterInfo* info) override;
};
