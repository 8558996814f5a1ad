// Software renderer 2-D drawing: overlays in viewport coordinates - lines, rectangles, pixels,
// points, projected lines, textured rectangles and images.
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "core/arrays.h"
#include "core/image.h"
#include "render/point.h"
#include "render/soft/span_functions.h"
#include "render/soft/render_swiftmesh.h"
#include "scene/material.h"

namespace {

// DrawPoint writes a square of this side, centred on the rounded position.
constexpr int32_t kPointSize = 4;
constexpr int32_t kPointHalf = 2;
// Screen positions beyond this are off any buffer; keeps float-to-int conversions defined.
constexpr float kScreenLimit = 1048576.0f;
// Texture coordinates of the affine rasterisers span 0 .. 65535 over a texture.
constexpr float kTexelScale = 65535.0f;
// The full light level in a vertex colour.
constexpr uint32_t kFullLight = 0xFFFFFFFF;

// trunc (v + 0.5); false for NaN or a position that no buffer can hold.
bool RoundToPixel(float v, int32_t* out) {
  const float r = v + 0.5f;
  if (!(r > -kScreenLimit && r < kScreenLimit)) return false;
  *out = static_cast<int32_t>(r);
  return true;
}

// drawnRect becomes the smallest rectangle holding itself and [x0, x1) x [y0, y1).
void GrowDrawnRect(RenderSwiftmesh* r, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (x1 <= x0 || y1 <= y0) return;  // an empty rectangle draws nothing to record
  if (x0 < r->drawnRect[0]) r->drawnRect[0] = x0;
  if (y0 < r->drawnRect[1]) r->drawnRect[1] = y0;
  if (x1 > r->drawnRect[2]) r->drawnRect[2] = x1;
  if (y1 > r->drawnRect[3]) r->drawnRect[3] = y1;
}

// Moves a destination channel of 8 bits toward the source's by the alpha (both 0..255).
inline int32_t BlendChannel(int32_t d, int32_t s, int32_t a) {
  return d + ((s - d) * a + 128) / 256;
}

// One source pixel blended over one 5-6-5 pixel; s8 and alpha are 8-bit values.
inline uint16_t BlendOver565(uint16_t dst, int32_t sr, int32_t sg, int32_t sb, int32_t a) {
  const int32_t dr = ((dst >> 11) & 0x1F) * 8;
  const int32_t dg = ((dst >> 5) & 0x3F) * 4;
  const int32_t db = (dst & 0x1F) * 8;
  const int32_t r = BlendChannel(dr, sr, a) >> 3;
  const int32_t g = BlendChannel(dg, sg, a) >> 2;
  const int32_t b = BlendChannel(db, sb, a) >> 3;
  return static_cast<uint16_t>((r << 11) | (g << 5) | b);
}

// The translucency table of the bound material, or null when it has none of full size.
const uint8_t* MaterialTable(Material* m) {
  if (m == nullptr || m->translucencyTable == nullptr) return nullptr;
  if (m->translucencyTable->Count() < Material::kTranslucencyTableSize) return nullptr;
  return m->translucencyTable->data;
}

}  // namespace

void RenderSwiftmesh::DrawLine2D(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel) {
  colourBuffer.DrawLine(x0 + viewportX, y0 + viewportY, x1 + viewportX, y1 + viewportY, pixel);
}

void RenderSwiftmesh::FillRect2D(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel) {
  const int32_t bx0 = x0 + viewportX, by0 = y0 + viewportY;
  const int32_t bx1 = x1 + viewportX, by1 = y1 + viewportY;
  GrowDrawnRect(this, bx0, by0, bx1, by1);
  colourBuffer.FillRect(bx0, by0, bx1, by1, pixel);
}

void RenderSwiftmesh::SetPixel2D(int32_t x, int32_t y, uint32_t pixel) {
  const int64_t bx = int64_t{x} + viewportX, by = int64_t{y} + viewportY;
  // The buffer's own store does not clip; a pixel outside the buffer is dropped.
  if (bx < 0 || by < 0 || bx >= colourBuffer.width || by >= colourBuffer.height) return;
  colourBuffer.PutPixel(static_cast<int32_t>(bx), static_cast<int32_t>(by), pixel);
}

void RenderSwiftmesh::DrawPoint(Point* p) {
  if (p == nullptr || p->clipCode != 0 || colourBuffer.firstRow == nullptr) return;
  int32_t x = 0, y = 0;
  if (!RoundToPixel(p->screenX, &x) || !RoundToPixel(p->screenY, &y)) return;
  x += viewportX - kPointHalf;
  y += viewportY - kPointHalf;
  if (x < 0 || x > screenWidth - kPointSize || y < 0 || y > screenHeight - kPointSize) return;
  // The screen and the buffer normally agree; a buffer left smaller by a failed resize must
  // not be written past.
  if (x > colourBuffer.width - kPointSize || y > colourBuffer.height - kPointSize) return;
  const uint32_t pixel = ColourToPixel(p->colour);
  for (int32_t row = 0; row < kPointSize; ++row) {
    uint8_t* a = colourBuffer.PixelAddress(x, y + row);
    if (colourBuffer.bitsPerPixel == 8) {
      for (int32_t i = 0; i < kPointSize; ++i) a[i] = static_cast<uint8_t>(pixel);
    } else {
      uint16_t* w = reinterpret_cast<uint16_t*>(a);
      for (int32_t i = 0; i < kPointSize; ++i) w[i] = static_cast<uint16_t>(pixel);
    }
  }
}

void RenderSwiftmesh::DrawPoints(Point* pts, int32_t count) {
  if (pts == nullptr) return;
  for (int32_t i = 0; i < count; ++i) DrawPoint(&pts[i]);
}

void RenderSwiftmesh::DrawLine(Point* a, Point* b) {
  if (a == nullptr || b == nullptr) return;
  if ((a->clipCode & b->clipCode) != 0) return;
  Point ca = *a, cb = *b;
  if (ca.clipCode != 0 || cb.clipCode != 0) {
    const int kept = camera.GetProjectionKind() == ViewTransform::kPerspective
                         ? camera.ClipLine(&ca, &cb)
                         : camera.ClipLineOrtho(&ca, &cb);
    if (kept == 0) return;
  }
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (!RoundToPixel(ca.screenX, &x0) || !RoundToPixel(ca.screenY, &y0) ||
      !RoundToPixel(cb.screenX, &x1) || !RoundToPixel(cb.screenY, &y1)) {
    return;
  }
  colourBuffer.DrawLine(x0 + viewportX, y0 + viewportY, x1 + viewportX, y1 + viewportY,
                        ColourToPixel(a->colour));
}

void RenderSwiftmesh::DrawLines(Point* pairs, int32_t count) {
  if (pairs == nullptr) return;
  for (int32_t i = 0; i < count; ++i) DrawLine(&pairs[2 * i], &pairs[2 * i + 1]);
}

void RenderSwiftmesh::DrawTexturedRect(float x, float y, float w, float h, float u, float v,
                                       float tw, float th, float depth) {
  Image* texture = currentTexture;
  if (texture == nullptr || texture->width <= 0 || texture->height <= 0) return;
  // Every cut below divides by a size: empty rectangles draw nothing; positions that are not
  // numbers would reach integer conversions.
  if (!(w > 0.0f && h > 0.0f && tw > 0.0f && th > 0.0f)) return;
  for (float value : {x, y, w, h, u, v, tw, th, depth}) {
    if (!std::isfinite(value)) return;
  }
  const float vw = static_cast<float>(viewportWidth), vh = static_cast<float>(viewportHeight);
  const float texW = static_cast<float>(texture->width);
  const float texH = static_cast<float>(texture->height);

  // Against the viewport, the texel rectangle kept in proportion.
  if (x < 0.0f) {
    if (x + w <= 0.0f) return;
    const float f = -x / w;
    u += f * tw;
    tw -= f * tw;
    w += x;
    x = 0.0f;
  }
  if (x >= vw) return;
  if (x + w > vw) {
    const float visible = vw - x;
    tw = visible / w * tw;
    w = visible;
  }
  if (y < 0.0f) {
    if (y + h <= 0.0f) return;
    const float f = -y / h;
    v += f * th;
    th -= f * th;
    h += y;
    y = 0.0f;
  }
  if (y >= vh) return;
  if (y + h > vh) {
    const float visible = vh - y;
    th = visible / h * th;
    h = visible;
  }

  // Against the texture, the screen rectangle kept in proportion.
  if (u < 0.0f) {
    if (u + tw <= 0.0f) return;
    const float f = -u / tw;
    x += f * w;
    w -= f * w;
    tw += u;
    u = 0.0f;
  }
  if (u >= texW) return;
  if (u + tw > texW) {
    const float visible = texW - u;
    w = visible / tw * w;
    tw = visible;
  }
  if (v < 0.0f) {
    if (v + th <= 0.0f) return;
    const float f = -v / th;
    y += f * h;
    h -= f * h;
    th += v;
    v = 0.0f;
  }
  if (v >= texH) return;
  if (v + th > texH) {
    const float visible = texH - v;
    h = visible / th * h;
    th = visible;
  }
  if (!(w > 0.0f && h > 0.0f)) return;

  GrowDrawnRect(this, static_cast<int32_t>(x) + viewportX, static_cast<int32_t>(y) + viewportY,
                static_cast<int32_t>(x + w) + viewportX, static_cast<int32_t>(y + h) + viewportY);

  const float u0 = u * kTexelScale / texW, u1 = (u + tw) * kTexelScale / texW;
  const float v0 = v * kTexelScale / texH, v1 = (v + th) * kTexelScale / texH;
  Point corner[4];  // top-left, bottom-left, bottom-right, top-right
  const float sx[4] = {x, x, x + w, x + w};
  const float sy[4] = {y, y + h, y + h, y};
  const float cu[4] = {u0, u0, u1, u1};
  const float cv[4] = {v0, v1, v1, v0};
  for (int i = 0; i < 4; ++i) {
    corner[i].screenX = sx[i];
    corner[i].screenY = sy[i];
    corner[i].invDepth = depth;
    corner[i].clipCode = 0;
    corner[i].colour = kFullLight;
    corner[i].u = cu[i];
    corner[i].v = cv[i];
  }
  (this->*triangleRasteriser)(&corner[0], &corner[1], &corner[2], texture);
  (this->*triangleRasteriser)(&corner[0], &corner[2], &corner[3], texture);
}

void RenderSwiftmesh::DrawImage(int32_t x, int32_t y, int32_t w, int32_t h, Image* image,
                                int32_t sx, int32_t sy, int32_t imageFlags, float alpha) {
  if (image == nullptr || image->firstRow == nullptr || colourBuffer.firstRow == nullptr) return;
  if (w <= 0 || h <= 0) return;
  // In 64 bits: the sums below may leave the int32 range for extreme arguments.
  int64_t X = x, Y = y, W = w, H = h, SX = sx, SY = sy;
  // Against the viewport.
  if (X < 0) {
    if (W <= -X) return;
    W += X;
    SX -= X;
    X = 0;
  }
  if (X >= viewportWidth) return;
  if (X + W > viewportWidth) W = viewportWidth - X;
  if (Y < 0) {
    if (H <= -Y) return;
    H += Y;
    SY -= Y;
    Y = 0;
  }
  if (Y >= viewportHeight) return;
  if (Y + H > viewportHeight) H = viewportHeight - Y;
  // Against the image.
  if (SX < 0) {
    if (W <= -SX) return;
    W += SX;
    X -= SX;
    SX = 0;
  }
  if (SX >= image->width) return;
  if (SX + W > image->width) W = image->width - SX;
  if (SY < 0) {
    if (H <= -SY) return;
    H += SY;
    Y -= SY;
    SY = 0;
  }
  if (SY >= image->height) return;
  if (SY + H > image->height) H = image->height - SY;
  if (W <= 0 || H <= 0) return;

  X += viewportX;
  Y += viewportY;
  // The viewport lies inside the screen; the buffer is the screen's size unless a resize
  // failed, and the pixel loops below must stay inside it.
  if (X < 0 || Y < 0 || X + W > colourBuffer.width || Y + H > colourBuffer.height) {
    if (X < 0 || Y < 0 || X >= colourBuffer.width || Y >= colourBuffer.height) return;
    if (X + W > colourBuffer.width) W = colourBuffer.width - X;
    if (Y + H > colourBuffer.height) H = colourBuffer.height - Y;
  }
  const int32_t dx = static_cast<int32_t>(X), dy = static_cast<int32_t>(Y);
  const int32_t cw = static_cast<int32_t>(W), ch = static_cast<int32_t>(H);
  const int32_t srcX = static_cast<int32_t>(SX), srcY = static_cast<int32_t>(SY);
  GrowDrawnRect(this, dx, dy, dx + cw, dy + ch);

  SelectBlendMode(imageFlags, alpha, nullptr);

  const bool both8 = image->pixelType == IPF_8_I && colourBuffer.pixelType == IPF_8_I;
  switch (blendMode) {
    case kBlendOpaque:
      colourBuffer.Blit(dx, dy, cw, ch, image, srcX, srcY);
      return;
    case kBlendColourKey:
      if (!both8) return;
      for (int32_t row = 0; row < ch; ++row) {
        const uint8_t* s = image->PixelAddress(srcX, srcY + row);
        uint8_t* d = colourBuffer.PixelAddress(dx, dy + row);
        for (int32_t i = 0; i < cw; ++i) {
          if (s[i] != 0) d[i] = s[i];
        }
      }
      return;
    case kBlendTranslucent:
    case kBlendTranslucentKeyed: {
      if (!both8) return;
      const uint8_t* table = MaterialTable(currentMaterial);
      if (table == nullptr) return;
      const bool keyed = blendMode == kBlendTranslucentKeyed;
      for (int32_t row = 0; row < ch; ++row) {
        const uint8_t* s = image->PixelAddress(srcX, srcY + row);
        uint8_t* d = colourBuffer.PixelAddress(dx, dy + row);
        for (int32_t i = 0; i < cw; ++i) {
          if (keyed && s[i] == 0) continue;
          d[i] = table[s[i] * 256 + d[i]];
        }
      }
      return;
    }
    case kBlendAlpha: {
      if (image->pixelType == IPF_8_I) return;
      const bool alphaSource =
          image->pixelType == IPF_8888_ARGB || image->pixelType == IPF_4444_ARGB;
      // Only a 5-6-5 buffer blends; other buffers take the source as a plain copy.
      if (!alphaSource || colourBuffer.pixelType != IPF_565_RGB) {
        colourBuffer.Blit(dx, dy, cw, ch, image, srcX, srcY);
        return;
      }
      for (int32_t row = 0; row < ch; ++row) {
        const uint8_t* s = image->PixelAddress(srcX, srcY + row);
        uint16_t* d = reinterpret_cast<uint16_t*>(colourBuffer.PixelAddress(dx, dy + row));
        if (image->pixelType == IPF_8888_ARGB) {
          const uint32_t* sp = reinterpret_cast<const uint32_t*>(s);
          for (int32_t i = 0; i < cw; ++i) {
            const uint32_t c = sp[i];
            d[i] = BlendOver565(d[i], (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, c >> 24);
          }
        } else {
          const uint16_t* sp = reinterpret_cast<const uint16_t*>(s);
          for (int32_t i = 0; i < cw; ++i) {
            const uint32_t c = sp[i];
            d[i] = BlendOver565(d[i], ((c >> 8) & 0xF) * 16, ((c >> 4) & 0xF) * 16,
                                (c & 0xF) * 16, ((c >> 12) & 0xF) * 16);
          }
        }
      }
      return;
    }
    default:
      return;
  }
}
