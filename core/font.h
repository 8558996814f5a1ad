// FontCell and FontCellArray: bitmap font glyph rectangles, the character-to-cell table and text measuring.
#pragma once

#include <cstdint>

#include "core/arrays.h"
#include "core/type.h"
#include "core/type_io.h"

// One glyph's rectangle on the glyph sheet, in pixels. A plain record without virtual
// operations: it is registered (name "FontCell", parent Type) but its registry factory slot is
// empty, since registry factories make Type objects and a cell is not one; Create is the cell
// factory.
struct FontCell {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;

  static TypeRecord* ClassRecord();
  static FontCell* Create();  // a new zero-filled cell, or null when memory runs out

  bool operator==(const FontCell&) const = default;
};

// A cell travels as four int32: x, y, width, height.
template <>
struct ArrayElementIO<FontCell> {
  static void Read(TypeIO& stream, FontCell& c) {
    stream.ReadInt(c.x).ReadInt(c.y).ReadInt(c.width).ReadInt(c.height);
  }
  static void Write(TypeIO& stream, const FontCell& c) {
    stream.WriteInt(c.x).WriteInt(c.y).WriteInt(c.width).WriteInt(c.height);
  }
};

// Cells in granules of one, persisted cell by cell. New storage is zero-filled, so the cells
// of a Read cut short stay defined; cells are never searched by value.
class FontCellArrayBase : public Array<FontCell> {
public:
  static constexpr int32_t kShift = 0;

  FontCellArrayBase() : Array(kShift) {}

  int SetCapacity(int32_t n) override;
  // Cells are not compared: always -1.
  int32_t Find(const FontCell* value, int32_t start) const override;
};

// The glyph count of the fixed character set: A-Z, a-z, 0-9 and 32 punctuation characters.
constexpr int32_t kFontCellCount = 94;
// Table entry of every byte that is not a printable character (codes 0-31 and 127-255).
constexpr int32_t kFontCellNone = kFontCellCount;
// The space is not in the set: it advances the pen by this many pixels.
constexpr int32_t kFontSpaceAdvance = 8;

// Cell index of every byte value, shared by all fonts; filled by the first FontCellArray made.
extern int32_t cellIndexTable[256];

// Registered "FontCellArray": a bitmap font, one cell per character of the set, in set order.
// The ".font" file is the binary form of the array: int32 count, then four int32 per cell.
class FontCellArray : public FontCellArrayBase {
public:
  FontCellArray();  // empty; fills cellIndexTable when it has not been filled yet

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Reads a ".font" file. 1, or 0 when the file cannot be opened, is cut short, holds a negative
  // count or one its length cannot hold; on failure the font keeps what it held.
  int Load(const char* path);

  // The table entry of the character's byte value taken as unsigned.
  int32_t CellIndex(char character) const;

  // The cell a character draws, or null when its index is at or past the cell count (a short
  // font, or a character outside the set without a 95th cell): such characters draw nothing.
  // The space is drawn as an advance, never through its cell.
  const FontCell* CellFor(char character) const;

  // Width in pixels of the first length characters: 0 for a font without cells; otherwise 8
  // per space plus the cell width of every other character, 0 for a character without a cell.
  int32_t TextWidth(const char* text, int32_t length) const;
};
