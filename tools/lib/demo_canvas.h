// DemoCanvas: a true-colour drawing surface for the demo set's menu pictures (panels, gradients,
// lines, rings and text in the tools' own 5 x 7 face), turned into 8-bit pictures of the set's
// palette.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Image;
class Palette;

class DemoCanvas {
public:
  DemoCanvas(int32_t width, int32_t height, uint32_t fill = 0xFF000000u);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  uint32_t Get(int32_t x, int32_t y) const;
  void Put(int32_t x, int32_t y, uint32_t colour);
  // Mixes colour over the pixel by amount 0..1.
  void Blend(int32_t x, int32_t y, uint32_t colour, float amount);

  void Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
  // Top colour to bottom colour over the rectangle's rows.
  void VerticalGradient(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t top, uint32_t bottom);
  // A bevelled panel: gradient body, a border of the given width, corners cut by 2 pixels and a
  // light line along the top inside the border.
  void Panel(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t top, uint32_t bottom,
             uint32_t border, int32_t borderWidth = 2);
  // A line of the given thickness (round ends).
  void Line(float x0, float y0, float x1, float y1, float thickness, uint32_t colour);
  // A filled disc, and a ring between two radii.
  void Disc(float cx, float cy, float radius, uint32_t colour);
  void Ring(float cx, float cy, float inner, float outer, uint32_t colour);
  // A filled triangle pointing left, right, up or down inside the box.
  enum Direction { kLeft, kRight, kUp, kDown };
  void Triangle(int32_t x, int32_t y, int32_t w, int32_t h, Direction direction, uint32_t colour);

  // Text in the 5 x 7 face, each dot scale x scale pixels, with a one-dot drop shadow when
  // shadow is not 0 (its colour). Returns the width drawn.
  int32_t Text(int32_t x, int32_t y, const std::string& text, int32_t scale, uint32_t colour,
               uint32_t shadow = 0);
  // Text with a top-to-bottom colour ramp and a dark outline of outline pixels.
  int32_t FancyText(int32_t x, int32_t y, const std::string& text, int32_t scale, uint32_t top,
                    uint32_t bottom, uint32_t outlineColour, int32_t outline);
  static int32_t TextWidth(const std::string& text, int32_t scale);
  static int32_t TextHeight(int32_t scale) { return 7 * scale; }

  // The canvas as an 8-bit picture owning a copy of the palette; ordered dithering softens
  // gradients when dither is set. Pixels of the colour key (when keyed) become index 0 and no
  // other pixel does. Null when memory runs out.
  Image* ToImage(const Palette& palette, bool dither, bool keyed = false,
                 uint32_t key = 0xFF000000u) const;

private:
  int32_t width_, height_;
  std::vector<uint32_t> pixels_;
};

// Linear mix of two 0xAARRGGBB colours.
uint32_t DemoMix(uint32_t a, uint32_t b, float t);
