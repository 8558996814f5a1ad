// The 2-D image caches of the Direct3D renderer: tile layout, BlittedImage tiles and the
// system-memory copies of DDSurfaceObj.
#include "d3d/image_caches.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "core/image.h"
#include "d3d/direct3d_texture.h"
#include "d3d/render_direct3d.h"
#include "platform/device3d.h"
#include "platform/files.h"
#include "scene/material.h"

// Draws 2-D images through the Direct3D renderer along two paths. DrawImage clips the request and
// sets the render state, then chooses: plain or colour-keyed images are copied by DrawImageBlit
// from a cached surface, and images with other effects are drawn by DrawImageTextured as textured
// quads. Both caches are keyed by the image pointer and filled on first use, with a list beside
// each map holding the same entries. BlittedImage cuts an image into tiles the device accepts, and
// its textures live in the renderer's texture list. DrawTexturedRect stands apart and draws with
// the material that is already current.
CRF_REGISTER_TYPE(BlittedImage, "BlittedImage", DefaultFactory<BlittedImage>,
                  Type::ClassRecord());
CRF_REGISTER_TYPE(DDSurfaceObj, "DDSurfaceObj", nullptr, Type::ClassRecord());

namespace {

// A power of two has a single bit set, so n & (n - 1) clears it to 0: 64 & 63 is 0, while 100 & 99
// is 96.
bool PowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// Halves the maximum until it no longer exceeds the side: 256 for a side of 100 goes 256, 128, 64.
// A power-of-two maximum therefore gives a power-of-two tile, and the result is at least 1.
int32_t TileSide(int32_t maximum, int32_t side) {
  int32_t tile = maximum > 0 ? maximum : 1;
  while (tile > side && tile > 1) tile >>= 1;
  return tile;
}

}  // namespace

// An image is tiled when it exceeds the maximum on either axis, or has a side that is not a power
// of two while the device requires one. For 300 x 100 with a maximum of 256 x 256 the tiles are
// 256 x 64, in 2 columns (299 / 256 + 1) and 2 rows (99 / 64 + 1). An empty image gets 0 columns
// and rows, which Build refuses.
TileLayout ComputeTileLayout(int32_t width, int32_t height, int allowNonPowerOfTwo,
                             int32_t maxWidth, int32_t maxHeight) {
  TileLayout layout;
  if (width < 1 || height < 1) {
    layout.columns = layout.rows = 0;
    return layout;
  }
  if (maxWidth < 1) maxWidth = 1;
  if (maxHeight < 1) maxHeight = 1;
  layout.tiled = width > maxWidth || height > maxHeight ||
                 (!allowNonPowerOfTwo && (!PowerOfTwo(width) || !PowerOfTwo(height)));
  // One texture of the image's exact size; columns and rows keep their initial values.
  if (!layout.tiled) {
    layout.tileWidth = width;
    layout.tileHeight = height;
    return layout;
  }
  layout.tileWidth = TileSide(maxWidth, width);
  layout.tileHeight = TileSide(maxHeight, height);
  layout.columns = (width - 1) / layout.tileWidth + 1;
  layout.rows = (height - 1) / layout.tileHeight + 1;
  return layout;
}

// Does nothing if the image pointer, size and pixel type are those of the last build, so changed
// pixels alone do not cause a rebuild. Otherwise the old tiles are given back first. A null image
// only gives back the tiles, which has to be done before an entry is deleted. The result is 1 when
// at least one tile could be made.
int BlittedImage::Build(Image* image, int allowNonPowerOfTwo, int32_t maxWidth,
                        int32_t maxHeight, Direct3DTextureList* textureList) {
  if (image != nullptr && image == source && image->width == width && image->height == height &&
      image->pixelType == pixelType)
    return 1;
  // The tiles go back to the texture list, which deletes them.
  for (int32_t i = 0; i < tiles.Count(); ++i) {
    Direct3DTexture* tile = tiles.At(i);
    if (tile == nullptr || textureList == nullptr) continue;
    // Looked up by pointer each time, since every removal can shift the positions of the textures
    // that remain.
    const int32_t at = textureList->IndexOf(tile);
    if (at >= 0) textureList->RemoveAt(at);
  }
  tiles.Clear();
  source = image;
  if (image == nullptr) return 1;
  width = image->width;
  height = image->height;
  pixelType = image->pixelType;
  layout = ComputeTileLayout(width, height, allowNonPowerOfTwo, maxWidth, maxHeight);
  if (textureList == nullptr || layout.columns < 1 || layout.rows < 1) return 0;
  // Room for all tiles is reserved up front, before any texture is made.
  if (!tiles.Reserve(layout.columns * layout.rows)) return 0;
  if (!layout.tiled) {
    // A failed texture is stored as null; drawing leaves it out and the result here is 0.
    tiles.Append(textureList->AddImage(image));
    return tiles.At(0) != nullptr ? 1 : 0;
  }
  // One scratch image of the tile size serves all tiles, with the source's type and palette so
  // that its pixels are copied as they are.
  Image scratch(layout.tileWidth, layout.tileHeight, image->pixelType, image->palette);
  if (scratch.firstRow == nullptr) {
    // Fills each slot with null so that the grid index used for drawing still finds an entry.
    for (int32_t i = 0; i < layout.columns * layout.rows; ++i) tiles.Append(nullptr);
    return 0;
  }
  int made = 0;
  for (int32_t y = 0; y < height; y += layout.tileHeight) {
    for (int32_t x = 0; x < width; x += layout.tileWidth) {
      // Tiles at the right and bottom edges may reach past the image; clearing keeps the previous
      // tile's pixels from showing up there.
      scratch.Clear(0);
      scratch.Blit(0, 0, layout.tileWidth, layout.tileHeight, image, x, y);
      Direct3DTexture* tile = textureList->AddImage(&scratch);
      // The texture keeps no use of the scratch image once loaded.
      if (tile != nullptr) {
        // The scratch image is reused for the next tile and gone after this call, so the texture
        // must not keep pointing to it.
        tile->image = nullptr;
        made = 1;
      }
      // Appended even when null: tiles are stored row by row, and drawing finds one at row *
      // columns + column.
      tiles.Append(tile);
    }
  }
  return made;
}

// The entry owns its surface. Once it has been constructed, deleting it is what releases the
// surface.
DDSurfaceObj::~DDSurfaceObj() { Device3DSurfaceRelease(surface); }

// ---- 2-D images of the Direct3D renderer -----------------------------------------------------

namespace {

// Render flags that keep an image on the blit path: none, or the colour key alone.
constexpr uint32_t kPathMask = 0x7FFE0703u;
// Compared after masking with kPathMask, so flags outside that mask have no say in the choice of
// path.
constexpr uint32_t kBlitColourKeyOnly = 0x100u;
// Source colour keys of the blit path by pixel type.
constexpr uint32_t kKey1555 = 0x8000u;
constexpr uint32_t kKey8888 = 0xFF000000u;
constexpr uint32_t kKey4444 = 0xF000u;
// The surface description the blit log writes: its size, flags and caps.
constexpr uint32_t kSurfaceDescFlags =
    DEVICE3D_SD_CAPS | DEVICE3D_SD_HEIGHT | DEVICE3D_SD_WIDTH | DEVICE3D_SD_PIXEL_FORMAT;

// For types with alpha the key is the alpha bits alone, which is opaque black; the other types use
// 0.
uint32_t BlitColourKey(int32_t pixelType) {
  switch (pixelType) {
    case IPF_1555_ARGB: return kKey1555;
    case IPF_8888_ARGB: return kKey8888;
    case IPF_4444_ARGB: return kKey4444;
    default: return 0;
  }
}

struct FormatMasks {
  uint32_t flags, bits, r, g, b, a;
};

// The masks are the layouts TextureFormatTemplate computes, written out: 565, for instance, has
// red 0xF800, green 0x7E0 and blue 0x1F. An unknown type gives all zeros.
FormatMasks MasksOf(int32_t pixelType) {
  switch (pixelType) {
    case IPF_8_I: return {0x20, 8, 0, 0, 0, 0};
    case IPF_8_A: return {0x41, 8, 0, 0, 0, 0xFF};
    case IPF_1555_ARGB: return {0x41, 16, 0x7C00, 0x3E0, 0x1F, 0x8000};
    case IPF_565_RGB: return {0x40, 16, 0xF800, 0x7E0, 0x1F, 0};
    case IPF_888_RGB: return {0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0};
    case IPF_8888_ARGB: return {0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
    case IPF_4444_ARGB: return {0x41, 16, 0xF00, 0xF0, 0xF, 0xF000};
    default: return {0, 0, 0, 0, 0, 0};
  }
}

void Print(PlatformFile* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Print(PlatformFile* f, const char* format, ...) {
  char line[128];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  // Text beyond the 127 characters the buffer can hold is cut off.
  if (n > 0) FileWrite(f, line, static_cast<size_t>(n < 127 ? n : 127));
}

void LogBlitPixelFormat(PlatformFile* f, const Device3DPixelFormat& m) {
  Print(f, "Size: %d\n", static_cast<int>(m.size));
  Print(f, "Flags: %04x\n", m.flags);
  Print(f, "FourCC: %d\n", static_cast<int>(m.fourCC));
  Print(f, "Bits: %d\n", static_cast<int>(m.bitCount));
  Print(f, "R Mask: %08x\n", m.redMask);
  Print(f, "G Mask: %08x\n", m.greenMask);
  Print(f, "B Mask: %08x\n", m.blueMask);
  Print(f, "A Mask: %08x\n\n\n", m.alphaMask);
}

void LogSurfaceDesc(PlatformFile* f, const Device3DSurfaceDesc& d) {
  Print(f, "\nSize: %d\n", static_cast<int>(d.size));
  Print(f, "Flags: %08x\n", d.flags);
  Print(f, "Width: %d\n", d.width);
  Print(f, "Height: %d\n", d.height);
  Print(f, "Pitch: %d\n", d.pitch);
  Print(f, "dwCaps: %08x\n", d.caps);
  Print(f, "dwCaps2: %08x\n", d.caps2);
  LogBlitPixelFormat(f, d.format);
}

// The context is the open log file; returning 1 asks for the next surface.
int LogSurfaceCallback(const Device3DSurfaceDesc& desc, void* context) {
  LogSurfaceDesc(static_cast<PlatformFile*>(context), desc);
  return 1;
}

// Converts a locked surface's pitch from bytes to pixels; 0 for an unknown type makes the caller
// fall back to the image width.
int32_t BytesPerPixelOf(int32_t type) {
  switch (type) {
    case IPF_8_I: case IPF_8_A: return 1;
    case IPF_1555_ARGB: case IPF_565_RGB: case IPF_4444_ARGB: return 2;
    case IPF_888_RGB: return 3;
    case IPF_8888_ARGB: return 4;
    default: return 0;
  }
}

}  // namespace

// Clips first to the viewport, then to the image, moving the source and destination together, as
// there is no scaling. Both draw methods rely on receiving a rectangle that is not empty and lies
// inside the image.
void RenderDirect3D::DrawImage(int32_t x, int32_t y, int32_t w, int32_t h, Image* image,
                               int32_t sx, int32_t sy, int32_t imageFlags, float alpha) {
  if (image == nullptr || w < 1 || h < 1 || device == nullptr) return;
  // The viewport's own rectangle (its origin is added only when blitting).
  if (x < 0) {
    if (x <= -w) return;
    // With x = -10, w = 50 and sx = 0 this gives w = 40, sx = 10 and x = 0: the ten hidden columns
    // are skipped in the image as well.
    w += x;
    sx -= x;
    x = 0;
  }
  if (x + w > viewportWidth) {
    if (x >= viewportWidth) return;
    w = viewportWidth - x;
  }
  if (y < 0) {
    if (y <= -h) return;
    h += y;
    sy -= y;
    y = 0;
  }
  if (y + h > viewportHeight) {
    if (y >= viewportHeight) return;
    h = viewportHeight - y;
  }
  // The image's own rectangle.
  if (sx < 0) {
    if (sx <= -w) return;
    // The left edge moves right by as much as the width shrinks, so the right edge stays put and
    // the viewport clipping above still holds.
    x -= sx;
    w += sx;
    sx = 0;
  }
  if (sx + w >= image->width) {
    if (sx >= image->width) return;
    w = image->width - sx;
  }
  if (sy < 0) {
    if (sy <= -h) return;
    y -= sy;
    h += sy;
    sy = 0;
  }
  if (sy + h >= image->height) {
    if (sy >= image->height) return;
    h = image->height - sy;
  }
  if (w < 1 || h < 1) return;
  uint32_t flags = static_cast<uint32_t>(imageFlags);
  // Alpha modulation has no meaning without translucency, so it is dropped before the state is set
  // and the path chosen.
  if ((flags & kD3DFlagTranslucent) == 0) flags &= ~kD3DFlagAlphaModulated;
  // Must come before either draw method, since both read currentFlags.
  ApplyRenderFlags(flags, alpha);
  const uint32_t m = flags & kPathMask;
  if (m == 0 || m == kBlitColourKeyOnly) {
    DrawImageBlit(x, y, w, h, image, sx, sy);
  } else {
    DrawImageTextured(x, y, w, h, image, sx, sy);
  }
}

// Finds or builds the image's tiles, then draws one quad for each tile the source rectangle
// touches. An image that fits in one texture takes a single quad.
void RenderDirect3D::DrawImageTextured(int32_t x, int32_t y, int32_t w, int32_t h, Image* image,
                                       int32_t sx, int32_t sy) {
  BlittedImage* entry = blittedMap.Find(image);
  if (entry == nullptr) {
    entry = new (std::nothrow) BlittedImage();
    if (entry == nullptr) return;
    // The second argument is 1 when the device has no power-of-two restriction. The result is not
    // checked, because tiles that failed are null and skipped below.
    entry->Build(image, (hardwareDesc.triCaps.textureCaps & DEVICE3D_TEXTURE_POW2) == 0, maxTextureWidth, maxTextureHeight, textures);
    if (!blittedMap.Insert(image, entry) || !blittedImages.Append(entry)) {
      blittedMap.Remove(image);
      // Hands the tiles back to the texture list, which owns them; deleting the entry alone would
      // leave them there.
      entry->Build(nullptr, 0, 0, 0, textures);
      delete entry;
      return;
    }
  } else {
    // An image whose size or type changed gets new tiles.
    entry->Build(image, (hardwareDesc.triCaps.textureCaps & DEVICE3D_TEXTURE_POW2) == 0, maxTextureWidth, maxTextureHeight, textures);
  }
  if (!EnsureScene()) return;
  const bool opaque = (currentFlags & kD3DFlagTranslucent) == 0;
  // The quads lie at the near plane, so writing their depth would hide whatever is drawn after
  // them. The last line of the method turns writing on again, under the same condition.
  if (opaque) RS(DEVICE3D_RS_Z_WRITE_ENABLE, 0);
  // White in the low 24 bits leaves the texture's colours unchanged; only the alpha varies.
  const uint32_t diffuse = vertexAlpha | 0x00FFFFFFu;
  const TileLayout& layout = entry->layout;
  auto quad = [&](float qx0, float qy0, float qx1, float qy1, float u0, float v0, float u1,
                  float v1, Direct3DTexture* texture) {
    if (texture == nullptr) return;  // a tile that could not be made is left out
    // The corners go top left, bottom left, bottom right, top right, which a triangle fan turns
    // into two triangles.
    D3DImageVertex v[4];
    const float xs[4] = {qx0, qx0, qx1, qx1};
    const float ys[4] = {qy0, qy1, qy1, qy0};
    const float us[4] = {u0, u0, u1, u1};
    const float vs[4] = {v0, v1, v1, v0};
    for (int i = 0; i < 4; ++i) {
      float p[3];
      NearPlanePoint(xs[i], ys[i], p);
      v[i] = D3DImageVertex{p[0], p[1], p[2], diffuse, us[i], vs[i]};
    }
    BindTexture(texture);
    FlushTriangles();
    Device3DDrawPrimitive(device, DEVICE3D_PT_TRIANGLE_FAN, DEVICE3D_FVF_DIFFUSE_TEX1, v, 4, 0);
  };
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  if (!layout.tiled) {
    const float iw = static_cast<float>(image->width), ih = static_cast<float>(image->height);
    // Texture coordinates are fractions of the whole image: columns 16 to 48 of a 64-wide image
    // run from 0.25 to 0.75.
    quad(fx, fy, fx + static_cast<float>(w), fy + static_cast<float>(h),
         static_cast<float>(sx) / iw, static_cast<float>(sy) / ih,
         static_cast<float>(sx + w) / iw, static_cast<float>(sy + h) / ih, entry->tiles.At(0));
  } else {
    const int32_t tw = layout.tileWidth, th = layout.tileHeight;
    // Starts at the tile row holding sy and stops after the last one the rectangle reaches.
    for (int32_t row = sy / th; row * th < sy + h && row < layout.rows; ++row) {
      const int32_t ty0 = row * th;
      const int32_t y0 = sy > ty0 ? sy : ty0;
      const int32_t y1 = sy + h < ty0 + th ? sy + h : ty0 + th;
      for (int32_t col = sx / tw; col * tw < sx + w && col < layout.columns; ++col) {
        const int32_t tx0 = col * tw;
        const int32_t x0 = sx > tx0 ? sx : tx0;
        const int32_t x1 = sx + w < tx0 + tw ? sx + w : tx0 + tw;
        // Fractions of the tile, not the image. With 256-wide tiles, sx = 200 and w = 100, column
        // 0 covers image columns 200 to 256 with u from 0.78125 to 1, and column 1 covers 256 to
        // 300 with u from 0 to 0.171875, drawn 56 pixels further right.
        const float u0 = static_cast<float>(x0 - tx0) / static_cast<float>(tw);
        const float u1 = x1 == tx0 + tw ? 1.0f : static_cast<float>(x1 - tx0) / static_cast<float>(tw);
        const float v0 = static_cast<float>(y0 - ty0) / static_cast<float>(th);
        const float v1 = y1 == ty0 + th ? 1.0f : static_cast<float>(y1 - ty0) / static_cast<float>(th);
        quad(fx + static_cast<float>(x0 - sx), fy + static_cast<float>(y0 - sy),
             fx + static_cast<float>(x1 - sx), fy + static_cast<float>(y1 - sy), u0, v0, u1, v1,
             entry->tiles.At(row * layout.columns + col));
      }
    }
  }
  // The quads bound textures of their own, so the record of the current material is cleared;
  // otherwise a later draw could take the old one for still bound.
  currentMaterial = nullptr;
  currentTexture = nullptr;
  currentMaterialIndex = -1;
  if (opaque) RS(DEVICE3D_RS_Z_WRITE_ENABLE, 1);
}

// Copies from a system-memory surface that is made on the first call for an image and reused from
// then on. A found entry is used as it is, without copying the image's pixels again.
void RenderDirect3D::DrawImageBlit(int32_t x, int32_t y, int32_t w, int32_t h, Image* image,
                                   int32_t sx, int32_t sy) {
  if (directDraw == nullptr || renderTarget == nullptr) return;
  DDSurfaceObj* entry = surfaceMap.Find(image);
  if (entry == nullptr) {
    Device3DSurfaceDesc desc{};
    desc.size = DEVICE3D_SURFACE_DESC_SIZE;
    desc.flags = kSurfaceDescFlags;
    desc.width = image->width;
    desc.height = image->height;
    desc.caps = DEVICE3D_CAPS_SYSTEM_MEMORY;
    int32_t code = image->pixelType;
    // Only under this option is the staging format asked for; it fills desc.format, and the code
    // comes back as the type the image should have. Without the option desc.format keeps size 0
    // and is built from the image's type below.
    if ((options & kAutoPrepare) != 0 && textures != nullptr &&
        textures->GetStagingFormat(&desc.format, &code) && code != image->pixelType) {
      // Converts the caller's own image, not a copy, so its pixelType is the new one from here on.
      // An image with no staging format is not drawn.
      if (code == 0 || !image->ConvertTo(code)) return;
    }
    // The surface holds the image in a format the copy can be made in: its own, or 32 bits
    // for the 8-bit types.
    int32_t surfaceType = image->pixelType;
    if (desc.format.size == 0) {
      if (surfaceType == IPF_8_I || surfaceType == IPF_8_A) surfaceType = IPF_8888_ARGB;
      const FormatMasks m = MasksOf(surfaceType);
      desc.format = Device3DPixelFormat{DEVICE3D_PIXEL_FORMAT_SIZE, m.flags, 0, m.bits, m.r, m.g,
                                        m.b, m.a};
    }
    // Appends to the log once per attempt to create a surface; draws that find an entry do not
    // reach this.
    if (PlatformFile* log = FileOpen("blit info.txt", "a")) {
      Print(log, "Trying to create surface:\n");
      LogSurfaceDesc(log, desc);
      Print(log, "EnumSurfaces finds surface:\n");
      Device3DEnumerateSurfaces(directDraw, desc,
                                DEVICE3D_ENUM_CAN_BE_CREATED | DEVICE3D_ENUM_MATCH,
                                LogSurfaceCallback, log);
      Print(log, "\n");
      FileClose(log);
    }
    Device3DSurface* surface = nullptr;
    const int made = Device3DCreateSurface(directDraw, desc, &surface);
    if (made != DEVICE3D_OK || surface == nullptr) {
      if (PlatformFile* log = FileOpen("blit info.txt", "a")) {
        Print(log, "IDirectDraw4::CreateSurface failed!\n\n\n");
        LogBlitPixelFormat(log, desc.format);
        Print(log, "error code: 0x%08x\n", static_cast<uint32_t>(made));
        FileClose(log);
      }
      return;
    }
    Device3DSurfaceDesc locked{};
    locked.size = DEVICE3D_SURFACE_DESC_SIZE;
    if (Device3DSurfaceLock(surface, nullptr, &locked, DEVICE3D_LOCK_WAIT) != DEVICE3D_OK ||
        locked.memory == nullptr) {
      // A surface that cannot be filled is not kept: the next call tries again.
      Device3DSurfaceRelease(surface);
      return;
    }
    const int32_t bytes = BytesPerPixelOf(surfaceType);
    Image view;
    // The view lays an image over the locked memory, so Blit fills the surface and widens 8-bit
    // pixels through the palette where needed.
    view.Attach(image->width, image->height, surfaceType, locked.memory,
                bytes > 0 ? locked.pitch / bytes : image->width, image->palette);
    view.Blit(0, 0, image->width, image->height, image, 0, 0);
    Device3DSurfaceUnlock(surface, nullptr);
    // Passes the surface to the entry. Until this succeeds, each failure has to release the
    // surface by hand; afterwards deleting the entry does it.
    entry = new (std::nothrow) DDSurfaceObj(image, surface, image->width, image->height);
    if (entry == nullptr) {
      Device3DSurfaceRelease(surface);
      return;
    }
    // Taken from the type after any conversion, as that is what the surface holds.
    entry->colourKey = BlitColourKey(image->pixelType);
    if (surfaceType != image->pixelType) {
      // An 8-bit image was widened: its key (index 0) is what index 0 became.
      Image index(1, 1, image->pixelType, image->palette);
      Image widened(1, 1, surfaceType, nullptr);
      if (index.firstRow != nullptr && widened.firstRow != nullptr) {
        index.Clear(0);
        widened.Blit(0, 0, 1, 1, &index, 0, 0);
        // Reading 32 bits is right here because the types differ only when the surface was widened
        // to IPF_8888_ARGB.
        entry->colourKey = *reinterpret_cast<const uint32_t*>(widened.firstRow);
      }
    }
    if (!surfaceMap.Insert(image, entry) || !surfaceImages.Append(entry)) {
      // The map entry is removed before the delete so that no later lookup finds a dangling
      // pointer.
      surfaceMap.Remove(image);
      delete entry;
      return;
    }
  }
  // The surface keeps the size it was made with: a rectangle of an image that has grown since
  // is cut to the surface.
  if (sx + w > entry->width) w = entry->width - sx;
  // A start beyond the surface makes the size negative, which the next check catches: height 64,
  // sy = 70 gives h = -6.
  if (sy + h > entry->height) h = entry->height - sy;
  if (w < 1 || h < 1) return;
  // The target rectangle is in render-target pixels, so the viewport's origin is added here; the
  // source rectangle has no such offset.
  const Device3DRect to{viewportX + x, viewportY + y, viewportX + x + w, viewportY + y + h};
  const Device3DRect from{sx, sy, sx + w, sy + h};
  uint32_t flags = DEVICE3D_BLT_WAIT;
  Device3DColourKey key{0, 0};
  if (currentFlags & kD3DFlagColourKey) {
    flags |= DEVICE3D_BLT_KEY_SRC;
    // Equal low and high limits make the key a single colour.
    key.low = key.high = entry->colourKey;
  }
  // Triangles still queued go out first, so the image lands on top of what was drawn before it.
  FlushTriangles();
  Device3DSurfaceBlt(renderTarget, &to, entry->surface, &from, flags, &key);
}

// Screen position and size are in pixels, u, v, tw and th in texels of the material's first image,
// so this path can stretch. It binds no texture and relies on the current material being set up
// already. The last argument is ignored.
void RenderDirect3D::DrawTexturedRect(float x, float y, float w, float h, float u, float v,
                                      float tw, float th, float) {
  if (device == nullptr || currentMaterial == nullptr) return;
  Image* first = currentMaterial->images.Count() > 0 ? currentMaterial->images.ItemAt(0) : nullptr;
  // Written as !(w > 0) so that a NaN size is turned away as well; the clipping below divides by w
  // and h.
  if (first == nullptr || first->width < 1 || first->height < 1 || !(w > 0.0f) || !(h > 0.0f))
    return;
  // The texel rectangle follows the screen rectangle's clipping in proportion.
  const float sw = static_cast<float>(screenWidth), sh = static_cast<float>(screenHeight);
  float x0 = x, y0 = y, x1 = x + w, y1 = y + h;
  float u0 = u, v0 = v, u1 = u + tw, v1 = v + th;
  // The part cut off is removed from the texels in the same ratio: x = -10, w = 100 and tw = 50
  // move u0 on by 10 / 100 * 50 = 5.
  if (x0 < 0.0f) { u0 += (0.0f - x0) / w * tw; x0 = 0.0f; }
  if (y0 < 0.0f) { v0 += (0.0f - y0) / h * th; y0 = 0.0f; }
  if (x1 > sw) { u1 -= (x1 - sw) / w * tw; x1 = sw; }
  if (y1 > sh) { v1 -= (y1 - sh) / h * th; y1 = sh; }
  // Tested before EnsureScene, so a rectangle that is entirely off screen does not start a scene.
  if (!(x1 > x0) || !(y1 > y0) || !EnsureScene()) return;
  // Turns texels into fractions of the first image: texel 32 of a 128-wide image becomes 0.25.
  const float su = 1.0f / static_cast<float>(first->width);
  const float sv = 1.0f / static_cast<float>(first->height);
  const uint32_t diffuse = vertexAlpha | 0x00FFFFFFu;
  const float xs[4] = {x0, x0, x1, x1}, ys[4] = {y0, y1, y1, y0};
  const float us[4] = {u0, u0, u1, u1}, vs[4] = {v0, v1, v1, v0};
  D3DImageVertex quad[4];
  for (int i = 0; i < 4; ++i) {
    float p[3];
    NearPlanePoint(xs[i], ys[i], p);
    quad[i] = D3DImageVertex{p[0], p[1], p[2], diffuse, us[i] * su, vs[i] * sv};
  }
  FlushTriangles();
  Device3DDrawPrimitive(device, DEVICE3D_PT_TRIANGLE_FAN, DEVICE3D_FVF_DIFFUSE_TEX1, quad, 4, 0);
}
