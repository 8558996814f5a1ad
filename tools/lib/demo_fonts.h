// DemoFonts: the demo set's bitmap fonts, drawn from the tools' own built-in 5 x 7 face,
// scaled, shaded and outlined onto glyph sheets; each font is a ".font" cell file and a box
// whose material holds the sheet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FontCellArray;
class Image;
class Model3D;

// One font of the set.
struct DemoFontStyle {
  const char* cellFile;  // "game.font"
  const char* boxFile;   // "Game Font.box"
  const char* material;  // "game font": the material the race looks up
  int32_t scale;         // pixels per dot of the face
  int32_t outline;       // dark border in pixels
  uint32_t top, bottom;  // the glyphs' colours at their top and bottom (0xRRGGBB)
  int32_t sheetWidth;    // the glyph sheet's width in pixels
};

// The five fonts: "default.font", "game.font", "small game.font", "places.font",
// "countdown.font", with their boxes.
const std::vector<DemoFontStyle>& DemoFontStyles();

// The glyph sheet (8-bit in the demo palette, index 0 the transparent background) and the 94
// cells in the set's order. 1, or 0 when memory runs out.
int MakeDemoFont(const DemoFontStyle& style, Image& sheet, FontCellArray& cells);

// The font's box: a top-level model whose only material, named style.material, holds the sheet
// (the box takes the image). 1, or 0 when memory runs out.
int MakeDemoFontBox(const DemoFontStyle& style, Image* sheet, Model3D& box);

// The built-in face's dots of a character of the set (rows top to bottom, '#' set), the rows
// it drops below the baseline (2 for g, j, p, q, y), and false for a character not in the set.
bool DemoFaceGlyph(char c, std::vector<std::string>& rows, int32_t& drop);
