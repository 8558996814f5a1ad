// DemoCanvas: drawing and the conversion into the set's 8-bit palette.
#include "tools/lib/demo_canvas.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>

#include "core/image.h"
#include "core/palette.h"
#include "tools/lib/demo_fonts.h"

namespace {

// Dots to the right of this column are ignored both when a glyph is measured and when it is drawn,
// so the two agree.
constexpr int32_t kFaceWidth = 5;
constexpr int32_t kSpaceAdvance = 4;  // dots per blank

// 4 x 4 ordered dither thresholds, centred on 0.
constexpr float kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

int32_t Channel(uint32_t c, int shift) { return static_cast<int32_t>((c >> shift) & 0xFF); }

// The columns a glyph uses: its first and the dots it spans (narrow letters such as I keep
// their own width, so text reads evenly).
void GlyphColumns(const std::vector<std::string>& rows, int32_t* first, int32_t* width) {
  // The bounds start crossed, so they stay crossed when no dot is set. A glyph whose only dots lie
  // in column 2 ends with lo = hi = 2 and a width of 1.
  int32_t lo = kFaceWidth, hi = -1;
  for (const std::string& row : rows) {
    for (int32_t d = 0; d < static_cast<int32_t>(row.size()) && d < kFaceWidth; ++d) {
      if (row[d] == '#') {
        lo = std::min(lo, d);
        hi = std::max(hi, d);
      }
    }
  }
  // A glyph with no set dots takes the full face width, so the width is at least 1 in every case.
  if (hi < lo) {
    *first = 0;
    *width = kFaceWidth;
    return;
  }
  *first = lo;
  *width = hi - lo + 1;
}

// The dots a character advances by: its width and one blank column.
int32_t Advance(char c) {
  std::vector<std::string> rows;
  int32_t drop = 0;
  // This is the same test and the same advance as in ForEachGlyph, without the scale. The two must
  // change together, or measured text no longer matches drawn text.
  if (c == ' ' || !DemoFaceGlyph(c, rows, drop)) return kSpaceAdvance;
  int32_t first, width;
  GlyphColumns(rows, &first, &width);
  return width + 1;
}

// A glyph placed on the canvas: its rows of dots, the left edge of its first used column, its
// top, and the dot size in pixels.
struct PlacedGlyph {
  // A reference to the row buffer that ForEachGlyph reuses for the next character, so a
  // PlacedGlyph must not be kept after the callback returns.
  const std::vector<std::string>& rows;
  int32_t left;
  int32_t top;
  int32_t first;
  int32_t scale;

  // dot(px, py) at the top-left corner of every set dot, row by row.
  template <class Dot>
  void ForEachDot(Dot dot) const {
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t d = 0; d < rows[r].size() && d < static_cast<size_t>(kFaceWidth); ++d) {
        if (rows[r][d] != '#') continue;
        // Subtracting first moves the leftmost used column onto left: with left 10, first 2 and
        // scale 3, a dot in column 4 starts at x = 16.
        dot(left + (static_cast<int32_t>(d) - first) * scale,
            top + static_cast<int32_t>(r) * scale);
      }
    }
  }
};

// Walks text from x with the glyphs' tops at y (a glyph's drop lowers it), calling
// drawGlyph(glyph) for each glyph left to right (blanks and unknown characters only advance);
// returns the advance in pixels.
template <class DrawGlyph>
int32_t ForEachGlyph(int32_t x, int32_t y, const std::string& text, int32_t scale,
                     DrawGlyph drawGlyph) {
  std::vector<std::string> rows;
  int32_t at = x;
  for (char c : text) {
    int32_t drop = 0;
    if (c == ' ' || !DemoFaceGlyph(c, rows, drop)) {
      at += kSpaceAdvance * scale;
      continue;
    }
    int32_t first, width;
    GlyphColumns(rows, &first, &width);
    drawGlyph(PlacedGlyph{rows, at, y + drop * scale, first, scale});
    at += (width + 1) * scale;
  }
  // The sum still holds the blank column after the last glyph, which TextWidth leaves out, so for
  // non-empty text it is one scale larger.
  return at - x;
}

}  // namespace

// Out-of-range t is clamped and the alpha of both inputs is dropped for 0xFF. The added 0.5 rounds
// to nearest: 0 to 255 at t = 0.5 gives 127.5, stored as 128.
uint32_t DemoMix(uint32_t a, uint32_t b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  auto mix = [&](int shift) {
    const float ca = static_cast<float>(Channel(a, shift));
    const float cb = static_cast<float>(Channel(b, shift));
    return static_cast<uint32_t>(ca + (cb - ca) * t + 0.5f) << shift;
  };
  return 0xFF000000u | mix(16) | mix(8) | mix(0);
}

// Sizes below 1 are raised to 1, so the buffer is never empty. The fill is stored as given,
// without the opaque alpha that Put and Blend force.
DemoCanvas::DemoCanvas(int32_t width, int32_t height, uint32_t fill)
    : width_(std::max(width, 1)), height_(std::max(height, 1)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), fill) {}

uint32_t DemoCanvas::Get(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<size_t>(y) * width_ + x];
}

// Pixels outside the canvas are dropped here and in Blend. The shapes below rely on that and do no
// clipping of their own.
void DemoCanvas::Put(int32_t x, int32_t y, uint32_t colour) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<size_t>(y) * width_ + x] = colour | 0xFF000000u;
}

void DemoCanvas::Blend(int32_t x, int32_t y, uint32_t colour, float amount) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint32_t& p = pixels_[static_cast<size_t>(y) * width_ + x];
  p = DemoMix(p, colour, amount);
}

void DemoCanvas::Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  for (int32_t j = y; j < y + h; ++j)
    for (int32_t i = x; i < x + w; ++i) Put(i, j, colour);
}

void DemoCanvas::VerticalGradient(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t top,
                                  uint32_t bottom) {
  for (int32_t j = 0; j < h; ++j) {
    // Dividing by h - 1 makes the last row exactly the bottom colour: five rows get t = 0, 0.25,
    // 0.5, 0.75 and 1. A single row takes the top colour and avoids a division by zero.
    const uint32_t c = DemoMix(top, bottom, h > 1 ? static_cast<float>(j) / (h - 1) : 0.0f);
    for (int32_t i = 0; i < w; ++i) Put(x + i, y + j, c);
  }
}

void DemoCanvas::Panel(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t top, uint32_t bottom,
                       uint32_t border, int32_t borderWidth) {
  constexpr int32_t kCut = 3;
  for (int32_t j = 0; j < h; ++j) {
    const uint32_t body = DemoMix(top, bottom, h > 1 ? static_cast<float>(j) / (h - 1) : 0.0f);
    for (int32_t i = 0; i < w; ++i) {
      // Cut corners: pixels beyond the diagonal stay as they are.
      const int32_t dx = std::min(i, w - 1 - i), dy = std::min(j, h - 1 - j);
      // dx and dy count from the nearest side, so one test serves all four corners. Sums 0 and 1
      // are skipped, which is three pixels per corner.
      if (dx + dy < kCut - 1) continue;
      // The third condition carries the border along the cut: at border width 2, pixels with dx +
      // dy of 2 or 3 belong to it.
      const bool edge = dx < borderWidth || dy < borderWidth || dx + dy < kCut - 1 + borderWidth;
      Put(x + i, y + j, edge ? border : body);
    }
  }
  // A light line inside the top border.
  for (int32_t i = borderWidth + 2; i < w - borderWidth - 2; ++i) {
    // This has to follow the body loop, because it mixes a quarter of white into the ramp already
    // drawn there.
    Blend(x + i, y + borderWidth, 0xFFFFFFFFu, 0.25f);
  }
}

void DemoCanvas::Line(float x0, float y0, float x1, float y1, float thickness, uint32_t colour) {
  const float r = thickness * 0.5f;
  // The box is one pixel wider than the line on each side, to hold the soft fringe.
  const int32_t minX = static_cast<int32_t>(std::floor(std::min(x0, x1) - r - 1));
  const int32_t maxX = static_cast<int32_t>(std::ceil(std::max(x0, x1) + r + 1));
  const int32_t minY = static_cast<int32_t>(std::floor(std::min(y0, y1) - r - 1));
  const int32_t maxY = static_cast<int32_t>(std::ceil(std::max(y0, y1) + r + 1));
  const float dx = x1 - x0, dy = y1 - y0;
  const float length2 = dx * dx + dy * dy;
  for (int32_t y = minY; y <= maxY; ++y) {
    for (int32_t x = minX; x <= maxX; ++x) {
      const float px = static_cast<float>(x) + 0.5f - x0, py = static_cast<float>(y) + 0.5f - y0;
      // t is the place on the segment nearest to the pixel's centre. Clamping it gives the round
      // ends, and a segment of zero length keeps t = 0 and becomes a dot.
      float t = length2 > 0.0f ? (px * dx + py * dy) / length2 : 0.0f;
      t = std::clamp(t, 0.0f, 1.0f);
      const float ex = px - t * dx, ey = py - t * dy;
      const float d = std::sqrt(ex * ex + ey * ey);
      // Coverage falls from 1 to 0 over one pixel around the edge: with thickness 4, distance 1.5
      // is solid, 2.0 is mixed by half and 2.5 is untouched.
      if (d <= r - 0.5f) {
        Put(x, y, colour);
      } else if (d < r + 0.5f) {
        Blend(x, y, colour, r + 0.5f - d);
      }
    }
  }
}

void DemoCanvas::Disc(float cx, float cy, float radius, uint32_t colour) {
  // A negative inner radius switches off the inner edge in Ring. Zero would not do, as it leaves a
  // pixel at distance 0 only half covered.
  Ring(cx, cy, -1.0f, radius, colour);
}

void DemoCanvas::Ring(float cx, float cy, float inner, float outer, uint32_t colour) {
  for (int32_t y = static_cast<int32_t>(cy - outer - 1); y <= static_cast<int32_t>(cy + outer + 1); ++y) {
    for (int32_t x = static_cast<int32_t>(cx - outer - 1); x <= static_cast<int32_t>(cx + outer + 1); ++x) {
      const float px = static_cast<float>(x) + 0.5f - cx, py = static_cast<float>(y) + 0.5f - cy;
      const float d = std::sqrt(px * px + py * py);
      float cover = std::clamp(outer + 0.5f - d, 0.0f, 1.0f);
      // The smaller of the outer and inner coverage wins, so a ring thinner than a pixel is drawn
      // faintly instead of solid.
      if (inner >= 0.0f) cover = std::min(cover, std::clamp(d - inner + 0.5f, 0.0f, 1.0f));
      if (cover >= 1.0f) {
        Put(x, y, colour);
      } else if (cover > 0.0f) {
        Blend(x, y, colour, cover);
      }
    }
  }
}

void DemoCanvas::Triangle(int32_t x, int32_t y, int32_t w, int32_t h, Direction direction,
                          uint32_t colour) {
  for (int32_t j = 0; j < h; ++j) {
    for (int32_t i = 0; i < w; ++i) {
      // Pixel centres are scaled to 0..1 in both directions, so each shape fits its box at any
      // size. For kLeft the tip is at u = 0, and at u = 0.5 the rows from v = 0.25 to 0.75 are
      // filled.
      const float u = (static_cast<float>(i) + 0.5f) / static_cast<float>(w);
      const float v = (static_cast<float>(j) + 0.5f) / static_cast<float>(h);
      bool inside = false;
      switch (direction) {
        case kLeft: inside = std::fabs(v - 0.5f) <= u * 0.5f; break;
        case kRight: inside = std::fabs(v - 0.5f) <= (1.0f - u) * 0.5f; break;
        case kUp: inside = std::fabs(u - 0.5f) <= v * 0.5f; break;
        case kDown: inside = std::fabs(u - 0.5f) <= (1.0f - v) * 0.5f; break;
      }
      if (inside) Put(x + i, y + j, colour);
    }
  }
}

int32_t DemoCanvas::TextWidth(const std::string& text, int32_t scale) {
  int32_t dots = 0;
  for (char c : text) dots += Advance(c);
  // The blank column after the last character is taken off: two glyphs 5 dots wide make 6 + 6 - 1
  // = 11 dots, or 22 pixels at scale 2. Empty text gives 0.
  return dots > 0 ? (dots - 1) * scale : 0;
}

int32_t DemoCanvas::Text(int32_t x, int32_t y, const std::string& text, int32_t scale,
                         uint32_t colour, uint32_t shadow) {
  return ForEachGlyph(x, y, text, scale, [&](const PlacedGlyph& glyph) {
    // Each glyph draws its shadow before its face. Shadows fall to the right and down, so that of
    // a later glyph cannot cover an earlier face.
    for (int pass = shadow != 0 ? 0 : 1; pass < 2; ++pass) {
      // The shadow is shifted by half a dot, at least one pixel: scale 5 gives 2 and scale 1 gives
      // 1.
      const int32_t off = pass == 0 ? std::max(1, scale / 2) : 0;
      glyph.ForEachDot([&](int32_t px, int32_t py) {
        Fill(px + off, py + off, scale, scale, pass == 0 ? shadow : colour);
      });
    }
  });
}

int32_t DemoCanvas::FancyText(int32_t x, int32_t y, const std::string& text, int32_t scale,
                              uint32_t top, uint32_t bottom, uint32_t outlineColour,
                              int32_t outline) {
  // Outline first, then the face with its ramp.
  for (int pass = 0; pass < 2; ++pass) {
    // The whole text is walked once per pass, because an outline wider than the one-dot gap would
    // otherwise paint over the face of the glyph before it.
    ForEachGlyph(x, y, text, scale, [&](const PlacedGlyph& glyph) {
      glyph.ForEachDot([&](int32_t px, int32_t py) {
        if (pass == 0) {
          Fill(px - outline, py - outline, scale + 2 * outline, scale + 2 * outline + 1,
               outlineColour);
        } else {
          for (int32_t j = 0; j < scale; ++j) {
            // The ramp is measured from the top of the text, not of the glyph, so all letters
            // share it. Dots lowered past the seventh row go beyond 1 and DemoMix holds them at
            // the bottom colour.
            const float t = static_cast<float>(py + j - y) / static_cast<float>(7 * scale);
            Fill(px, py + j, scale, 1, DemoMix(top, bottom, t));
          }
        }
      });
    });
  }
  return TextWidth(text, scale);
}

Image* DemoCanvas::ToImage(const Palette& palette, bool dither, bool keyed, uint32_t key) const {
  Image* image = new (std::nothrow) Image();
  if (image == nullptr) return nullptr;
  Palette* own = new (std::nothrow) Palette(palette);
  // Until SetPalette hands the palette copy to the picture, both objects must be freed here on
  // failure; deleting a null pointer does nothing.
  if (own == nullptr || !image->SetFormat(width_, height_, IPF_8_I, 1)) {
    delete own;
    delete image;
    return nullptr;
  }
  image->SetPalette(own, 1);
  image->SetColourTable(Image::kColourTableColours);
  // Remembers the index for each distinct colour, so the palette is searched once per colour and
  // not once per pixel.
  std::unordered_map<uint32_t, int32_t> nearest;
  auto lookup = [&](uint32_t colour) {
    auto found = nearest.find(colour);
    if (found != nearest.end()) return found->second;
    int32_t index = palette.NearestIndex(colour | 0xFF000000u);
    // Index 0 is the colour key of keyed pictures: a black pixel elsewhere takes the next
    // darkest entry instead.
    if (keyed && index == 0) {
      index = palette.NearestIndex(0xFF181818u);
      // If even the dark grey maps to 0, index 1 is forced, which keeps index 0 for key pixels
      // alone.
      if (index == 0) index = 1;
    }
    nearest.emplace(colour, index);
    return index;
  };
  for (int32_t y = 0; y < height_; ++y) {
    for (int32_t x = 0; x < width_; ++x) {
      uint32_t c = pixels_[static_cast<size_t>(y) * width_ + x];
      // The key is compared before dithering, which could shift a key pixel away from it or move
      // another colour onto it. Alpha is ignored.
      if (keyed && (c & 0xFFFFFFu) == (key & 0xFFFFFFu)) {
        image->PutPixel(x, y, 0);
        continue;
      }
      if (dither) {
        // The thresholds 0 to 15 become offsets from -9 to 9, repeating every 4 pixels. All three
        // channels get the same offset, so the dither changes brightness more than hue.
        const float offset = (kBayer[y & 3][x & 3] - 7.5f) * 1.2f;
        auto shift = [&](int s) {
          const float v = static_cast<float>(Channel(c, s)) + offset;
          // Clamping comes before the cast, since converting a negative float to an unsigned type
          // is undefined.
          return static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f)) << s;
        };
        c = 0xFF000000u | shift(16) | shift(8) | shift(0);
      }
      image->PutPixel(x, y, static_cast<uint32_t>(lookup(c)));
    }
  }
  return image;
}
