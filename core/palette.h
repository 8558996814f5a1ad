// Palette: the 256 colours of 8-bit images and display modes, nearest-colour search and tables.
#pragma once

#include <cstdint>

#include "core/type.h"

class ByteArray;
class PaletteHandle;
class TypeIO;

// 256 colours stored as blue, green, red bytes (entry i at bytes 3i..3i+2). Colour words passed
// in and out are 0xAARRGGBB; the alpha byte is ignored by every operation here. The GDI-side
// palette and the inverse table are built on request and not refreshed when colours change.
class Palette : public Type {
public:
  static constexpr int32_t kColourCount = 256;
  static constexpr int32_t kColourBytes = 768;         // the persistent form and ".pal" file
  static constexpr int32_t kInverseTableSize = 4096;   // 4 bits per channel
  static constexpr int32_t kFadeSteps = 32;            // rows of a fade table
  // Larger than the largest possible squared distance 3 x 255^2.
  static constexpr int32_t kFarDistance = 0x30000;

  // 256 black colours, no GDI palette, no inverse table, count 0. Constant-initialised, so the
  // default palette is usable from any static initialiser.
  constexpr Palette() : gdiPalette(nullptr), inverseTable(nullptr), referenceCount(0), colours{} {}
  // Copies the 256 colours only.
  Palette(const Palette& other);
  Palette& operator=(const Palette&) = delete;
  ~Palette() override;  // destroys the inverse table, deletes the GDI palette

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // The 768 colour bytes as one block; 1 on success, 0 when the block transfer fails.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // Reads a ".pal" file (768 raw bytes); 1, or 0 when it cannot be opened or is short.
  int Load(const char* path);

  // Copies count blue-green-red triples from colours into entries first..first + count - 1;
  // nothing unless 0 <= first, 0 <= count and first + count <= 256.
  void SetColours(const uint8_t* source, int32_t first, int32_t count);

  void AddRef() { ++referenceCount; }
  void DropRef() { --referenceCount; }

  // Index 0..255 nearest to the colour: one lookup with the inverse table, else an exact linear
  // search in which ties at equal non-zero distance go to the later index and an exact match
  // returns the first matching entry.
  int32_t NearestIndex(uint32_t colour) const;

  // Builds the 4096-entry inverse table from the current colours; 1, or 0 (no table) when its
  // storage cannot be obtained.
  int BuildInverseTable();

  // out[i] = other's nearest index to this palette's colour i (256 bytes).
  void RemapTable(const Palette& other, uint8_t* out) const;

  // A 32-step fade from colour to each entry: out[s * 256 + i] for s 0..31 (32 x 256 bytes).
  // Row 0 is the colour itself; row 31 lies 31/32 of the way to each entry. Returns 1.
  int FadeTable(uint8_t* out, uint32_t colour) const;

  // The GDI-side palette, built on the first call (entry 0 black, 255 white, 1..254 the colours
  // with the no-collapse flag); later calls return the same one. Null when it cannot be made.
  PaletteHandle* Handle();

  // Colour of entry i as 0xFFRRGGBB.
  uint32_t ColourAt(int32_t i) const {
    const uint8_t* c = colours + 3 * i;
    return 0xFF000000u | (uint32_t(c[2]) << 16) | (uint32_t(c[1]) << 8) | c[0];
  }

  PaletteHandle* gdiPalette;   // null until Handle is asked
  ByteArray* inverseTable;     // 4096 entries, or null
  int32_t referenceCount;      // images referring to the palette; informational
  uint8_t colours[kColourBytes];
};

// The engine's current palette for 8-bit output; start-up fills it from "palette.tga".
extern Palette* defaultPalette;
