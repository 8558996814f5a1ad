// The Direct3D renderer's 2-D image caches: BlittedImage (an image held as device texture
// tiles) and DDSurfaceObj (an image held as a system-memory copy for blitting), with the tile
// layout they share.
#pragma once

#include <cstdint>

#include "core/type.h"
#include "scene/pointer_array.h"

struct Device3DSurface;
class Direct3DTexture;
class Direct3DTextureList;
class Image;

// How an image is split into textures no larger than the device allows.
struct TileLayout {
  int32_t tiled = 0;       // 1 when the image needs several textures
  int32_t tileWidth = 0;   // the tile size (the image's own size when not tiled)
  int32_t tileHeight = 0;
  int32_t columns = 1;     // tiles per row
  int32_t rows = 1;
};
// Tiled when the image exceeds the maximum or, without non-power-of-two textures, either side
// is not a power of two. A tile is the maximum halved until it is no larger than the image.
// Sizes below 1 give no tiles (columns and rows 0).
TileLayout ComputeTileLayout(int32_t width, int32_t height, int allowNonPowerOfTwo,
                             int32_t maxWidth, int32_t maxHeight);

// An image as device textures; the tiles belong to the renderer's texture list. A tile whose
// texture could not be made keeps its place as a null entry, so later tiles keep their index.
class BlittedImage : public Type {
public:
  BlittedImage() = default;
  ~BlittedImage() override = default;
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // (Re)makes the tiles from image; nothing when the image is the source and its size and type
  // are unchanged. A null image only releases the tiles. 1, or 0 when no tile could be made.
  int Build(Image* image, int allowNonPowerOfTwo, int32_t maxWidth, int32_t maxHeight,
            Direct3DTextureList* textureList);

  Image* source = nullptr;
  int32_t width = 0, height = 0, pixelType = 0;
  TileLayout layout;
  PointerArray<Direct3DTexture> tiles;  // row order; null = a tile that could not be made
};

// An image's system-memory surface for the blit path, made at the image's size when cached;
// the blit clips to the surface when the image has changed size since.
class DDSurfaceObj : public Type {
public:
  DDSurfaceObj(Image* from, Device3DSurface* copy, int32_t w, int32_t h)
      : image(from), surface(copy), width(w), height(h) {}
  ~DDSurfaceObj() override;  // releases the surface
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  Image* image;               // not owned
  Device3DSurface* surface;   // owned
  int32_t width, height;      // the surface's size
  uint32_t colourKey = 0;     // the source colour key in the surface's own pixel values
};
