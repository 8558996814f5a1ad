// DemoFonts: the built-in face (our own dot patterns), glyph sheets with gradient and outline,
// the cell tables and the font boxes.
#include "tools/lib/demo_fonts.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/font.h"
#include "core/image.h"
#include "core/palette.h"
#include "core/str.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "tools/lib/demo_mesh.h"
#include "tools/lib/demo_palette.h"

namespace {

// The characters of the set in cell order.
constexpr char kCellOrder[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
    "`~!@#$%^&*()-_=+\\|[{]};:'\",<.>/?";
// The terminating zero is not a cell, hence the minus one. The 62 letters and digits and 32 signs
// make 94 cells; the space is not among them.
static_assert(sizeof(kCellOrder) - 1 == kFontCellCount, "one glyph per cell");

// The face: seven rows per glyph, '#' a dot; rows are of one width per glyph. Glyphs that
// descend are drawn two rows lower.
struct FaceGlyph {
  char c;
  // A glyph's width is read from its first row and then used to index the other six, so a shorter
  // row would be read past its end.
  const char* rows[7];
};

// DemoFaceGlyph searches this table by character, so its order need not follow kCellOrder; a
// cell's number comes from kCellOrder alone.
constexpr FaceGlyph kFace[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {"###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {'b', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "####."}},
    {'c', {".....", ".....", ".###.", "#....", "#....", "#...#", ".###."}},
    {'d', {"....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####"}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
    {'f', {"..##.", ".#..#", ".#...", "###..", ".#...", ".#...", ".#..."}},
    {'g', {".####", "#...#", "#...#", ".####", "....#", "....#", ".###."}},
    {'h', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#"}},
    {'i', {".#.", "...", "##.", ".#.", ".#.", ".#.", "###"}},
    {'j', {"...#", "....", "..##", "...#", "...#", "#..#", ".##."}},
    {'k', {"#...", "#...", "#..#", "#.#.", "##..", "#.#.", "#..#"}},
    {'l', {"##.", ".#.", ".#.", ".#.", ".#.", ".#.", "###"}},
    {'m', {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#...#", "#...#"}},
    {'n', {".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {'p', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'q', {".##.#", "#..##", "#...#", ".####", "....#", "....#", "....#"}},
    {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}},
    {'s', {".....", ".....", ".###.", "#....", ".###.", "....#", "####."}},
    {'t', {".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##."}},
    {'u', {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"}},
    {'v', {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'w', {".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."}},
    {'x', {".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"}},
    {'y', {"#...#", "#...#", "#...#", ".####", "....#", "....#", ".###."}},
    {'z', {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'`', {"#..", ".#.", "...", "...", "...", "...", "..."}},
    {'~', {".....", ".....", ".#..#", "#.#.#", "#..#.", ".....", "....."}},
    {'!', {"#", "#", "#", "#", "#", ".", "#"}},
    {'@', {".###.", "#...#", "#.###", "#.#.#", "#.###", "#....", ".####"}},
    {'#', {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."}},
    {'$', {"..#..", ".####", "#.#..", ".###.", "..#.#", "####.", "..#.."}},
    {'%', {"##..#", "##..#", "...#.", "..#..", ".#...", "#..##", "#..##"}},
    {'^', {"..#..", ".#.#.", "#...#", ".....", ".....", ".....", "....."}},
    {'&', {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"}},
    {'*', {".....", "..#..", "#.#.#", ".###.", "#.#.#", "..#..", "....."}},
    {'(', {"..#", ".#.", "#..", "#..", "#..", ".#.", "..#"}},
    {')', {"#..", ".#.", "..#", "..#", "..#", ".#.", "#.."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'_', {".....", ".....", ".....", ".....", ".....", ".....", "#####"}},
    {'=', {".....", ".....", "#####", ".....", "#####", ".....", "....."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    {'\\', {"#....", "#....", ".#...", "..#..", "...#.", "....#", "....#"}},
    {'|', {"#", "#", "#", "#", "#", "#", "#"}},
    {'[', {"###", "#..", "#..", "#..", "#..", "#..", "###"}},
    {'{', {"..#", ".#.", ".#.", "#..", ".#.", ".#.", "..#"}},
    {']', {"###", "..#", "..#", "..#", "..#", "..#", "###"}},
    {'}', {"#..", ".#.", ".#.", "..#", ".#.", ".#.", "#.."}},
    {';', {"..", "##", "##", "..", "##", ".#", "#."}},
    {':', {"..", "##", "##", "..", "##", "##", ".."}},
    {'\'', {"#", "#", ".", ".", ".", ".", "."}},
    {'"', {"#.#", "#.#", "...", "...", "...", "...", "..."}},
    {',', {"..", "..", "..", "..", "##", ".#", "#."}},
    {'<', {"...#", "..#.", ".#..", "#...", ".#..", "..#.", "...#"}},
    {'.', {"..", "..", "..", "..", "..", "##", "##"}},
    {'>', {"#...", ".#..", "..#.", "...#", "..#.", ".#..", "#..."}},
    {'/', {"....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."}},
    {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
};
// This compares counts only. A character of kCellOrder that has no entry here shows up when
// MakeDemoFont runs, which then returns 0.
static_assert(sizeof(kFace) / sizeof(kFace[0]) == kFontCellCount, "a glyph for every cell");

// Face rows of a cell: seven of the glyph plus two below the baseline.
constexpr int32_t kFaceRows = 9;
// The seven glyph rows plus this drop must fit in kFaceRows: 7 + 2 = 9. A larger drop would cut
// off the bottom of the descending letters.
constexpr int32_t kDropRows = 2;

// The two numbers after the names are the scale and the outline width in pixels, followed by the
// top and bottom colours and the sheet width. Cell height follows from the first two: the
// countdown font at 7 and 3 gets 9 * 7 + 2 * 3 = 69 pixels.
const std::vector<DemoFontStyle> kStyles = {
    {"default.font", "default font.box", "default font", 1, 1, 0xFFFFFF, 0xC8C8C8, 256},
    {"game.font", "Game Font.box", "game font", 2, 1, 0xFFF060, 0xF08010, 256},
    {"small game.font", "Small Game Font.box", "small game font", 1, 1, 0xFFF060, 0xF0A020, 256},
    {"places.font", "Places Font.box", "places font", 4, 2, 0xFFFFFF, 0x40A0F0, 512},
    {"countdown.font", "CountDown Font.box", "countdown font", 7, 3, 0xFFF040, 0xE02010, 512},
};

// Palette index nearest to the colour that is not the transparent index 0.
uint32_t Opaque(uint32_t colour) {
  const int32_t index = DemoPalette().NearestIndex(0xFF000000u | colour);
  // A colour whose nearest entry is 0 would turn into a hole in the glyph, so it is moved to the
  // first ramp entry.
  return static_cast<uint32_t>(index == 0 ? kDemoFirstRampEntry : index);
}

// Each channel is blended on its own, t = 0 giving a and t = 1 giving b; t must stay in that range
// or a channel could spill into its neighbour. Adding 0.5 rounds to nearest: 0xFF to 0xC8 at t =
// 0.5 is 227.5, stored as 228.
uint32_t MixColour(uint32_t a, uint32_t b, float t) {
  auto ch = [&](int shift) {
    const float ca = static_cast<float>((a >> shift) & 0xFF), cb = static_cast<float>((b >> shift) & 0xFF);
    return static_cast<uint32_t>(ca + (cb - ca) * t + 0.5f) << shift;
  };
  return ch(16) | ch(8) | ch(0);
}

}  // namespace

const std::vector<DemoFontStyle>& DemoFontStyles() { return kStyles; }

bool DemoFaceGlyph(char c, std::vector<std::string>& rows, int32_t& drop) {
  for (const FaceGlyph& g : kFace) {
    if (g.c != c) continue;
    rows.assign(g.rows, g.rows + 7);
    // Only these five letters hang below the baseline. Their patterns use all seven rows like the
    // others, and the caller shifts them down by the drop.
    drop = std::strchr("gjpqy", c) != nullptr ? kDropRows : 0;
    return true;
  }
  return false;
}

// Works in two passes over the same characters: the first measures and places the cells, which
// gives the sheet height, and the second draws into them. The cell table is filled last, so a
// failure before that leaves the caller's cells as they were.
int MakeDemoFont(const DemoFontStyle& style, Image& sheet, FontCellArray& cells) {
  const int32_t s = style.scale, o = style.outline;
  const int32_t gap = s >= 2 ? s : 1;  // blank columns after each glyph
  const int32_t cellHeight = kFaceRows * s + 2 * o;
  // Lay the cells out in rows across the sheet.
  std::vector<FontCell> layout;
  int32_t x = 0, y = 0;
  for (int32_t i = 0; i < kFontCellCount; ++i) {
    std::vector<std::string> rows;
    int32_t drop = 0;
    if (!DemoFaceGlyph(kCellOrder[i], rows, drop)) return 0;
    // The outline adds o pixels on both sides and the gap follows on the right. An 'A' in the game
    // font (scale 2, outline 1) is 5 * 2 + 2 + 2 = 14 wide, a '!' only 1 * 2 + 2 + 2 = 6.
    const int32_t width = static_cast<int32_t>(rows[0].size()) * s + 2 * o + gap;
    // A cell that ends exactly at the sheet's edge still fits. Cells are not split, so the sheet
    // must be at least as wide as the widest one.
    if (x + width > style.sheetWidth) {
      x = 0;
      y += cellHeight;
    }
    layout.push_back({x, y, width, cellHeight});
    x += width;
  }
  // y is the top of the last row of cells, so one more cell height closes the sheet.
  const int32_t height = y + cellHeight;
  if (!sheet.SetFormat(style.sheetWidth, height, IPF_8_I, 1)) return 0;
  sheet.SetPalette(new (std::nothrow) Palette(DemoPalette()), 1);
  sheet.SetColourTable(Image::kColourTableColours);
  // Index 0 is the transparent background. The gaps, and the pixels the drawing loop skips, keep
  // this value.
  sheet.Clear(0);
  // The outline colour is nearly black and could match entry 0, so it goes through Opaque as well.
  const uint32_t dark = Opaque(0x101010);
  for (int32_t i = 0; i < kFontCellCount; ++i) {
    std::vector<std::string> rows;
    int32_t drop = 0;
    // The result needs no test, since the first pass has already found every one of these
    // characters.
    DemoFaceGlyph(kCellOrder[i], rows, drop);
    const FontCell& cell = layout[static_cast<size_t>(i)];
    const int32_t w = static_cast<int32_t>(rows[0].size());
    auto dot = [&](int32_t col, int32_t row) {
      // The row counts from the top of the cell's nine face rows, so for a 'g' with a drop of 2,
      // row 2 reads the pattern's first row and rows 0 and 1 are empty.
      row -= drop;
      return col >= 0 && col < w && row >= 0 && row < 7 && rows[static_cast<size_t>(row)][static_cast<size_t>(col)] == '#';
    };
    // Pixel (px, py) of the glyph area: a dot at face (px / s, py / s).
    auto inside = [&](int32_t px, int32_t py) {
      // Integer division rounds towards zero, so -1 / 2 would give dot 0 and smear the glyph's
      // edge into the outline. Negative pixels must be refused before dividing.
      if (px < 0 || py < 0) return false;
      return dot(px / s, py / s);
    };
    // Pixel (0, 0) is the glyph's own corner, and the loops run o pixels beyond it on each side to
    // cover the outline. The gap columns to the right are not visited.
    for (int32_t py = -o; py < kFaceRows * s + o; ++py) {
      for (int32_t px = -o; px < w * s + o; ++px) {
        uint32_t value = 0;
        if (inside(px, py)) {
          // Top to bottom of the capital height, shaded; the top-left edge of a dot catches
          // the light.
          const float t = std::clamp(static_cast<float>(py) / static_cast<float>(7 * s), 0.0f, 1.0f);
          // At scale 2 the capital height is 14 pixels, so py = 7 gives the middle colour. The
          // rows below the baseline clamp to t = 1 and take the plain bottom colour.
          uint32_t colour = MixColour(style.top, style.bottom, t);
          // Touching dots merge, so only pixels with empty space to the left or above are
          // lightened. At scale 1 strokes are a single pixel wide and the highlight would cover
          // much of the shading, so it is left out.
          if (s >= 2 && (!inside(px - 1, py) || !inside(px, py - 1))) colour = MixColour(colour, 0xFFFFFF, 0.35f);
          value = Opaque(colour);
        } else {
          bool near = false;
          // An empty pixel belongs to the outline when a glyph pixel lies within o steps in both
          // directions, diagonals included, which gives square corners. With o = 3 up to 49
          // positions are tried, stopping at the first hit.
          for (int32_t dy = -o; dy <= o && !near; ++dy)
            for (int32_t dx = -o; dx <= o && !near; ++dx) near = inside(px + dx, py + dy);
          if (near) value = dark;
        }
        if (value != 0) sheet.PutPixel(cell.x + o + px, cell.y + o + py, value);
      }
    }
  }
  cells.Clear();
  // Cells are appended in kCellOrder order, so a cell's index in the table is its character's
  // place in that string.
  for (const FontCell& cell : layout) {
    if (!cells.Append(cell)) return 0;
  }
  return 1;
}

// Takes over the sheet whatever the result: on success it ends up in the box through the material,
// and on each failure it is freed here. The caller must not delete it or use it after a 0.
int MakeDemoFontBox(const DemoFontStyle& style, Image* sheet, Model3D& box) {
  Material* material = NewDemoMaterial(style.material, style.top, Material::kColourKey);
  if (material == nullptr) {
    delete sheet;
    return 0;
  }
  // Until this append succeeds the sheet is not part of the material, so the failure path frees
  // both separately.
  if (!material->images.Append(sheet)) {
    delete sheet;
    delete material;
    return 0;
  }
  if (box.InsertMaterial(material, box.GetMaterialCount()) < 0) {
    // The material holds the sheet by now, so deleting the material is enough; deleting the sheet
    // as well would free it twice.
    delete material;
    return 0;
  }
  box.name = Str(style.boxFile);
  return 1;
}
