// Pixels of the 3D device's surfaces: packing colours by a pixel format's masks, reading and
// writing raw pixels, filling and copying rectangles between formats (shared by the back-ends).
#pragma once

#include <cstdint>

#include "platform/device3d.h"

// Bytes of one pixel: 1 for palettised formats, else the bit count rounded up to bytes; 0 for a
// format without bits.
int32_t Device3DBytesPerPixel(const Device3DPixelFormat& format);
// The raw value of a 0xAARRGGBB colour: each channel's top bits in its mask; a format without an
// alpha mask drops the alpha. Palettised formats take the alpha byte as the index.
uint32_t Device3DPackColour(const Device3DPixelFormat& format, uint32_t argb);
// The 0xAARRGGBB colour of a raw value, each channel widened by repeating its top bits; alpha 0xFF
// without an alpha mask. palette (256 0x00RRGGBB words or null) serves palettised formats.
uint32_t Device3DUnpackColour(const Device3DPixelFormat& format, uint32_t raw, const uint32_t* palette);
uint32_t Device3DReadPixel(const uint8_t* at, int32_t bytes);
void Device3DWritePixel(uint8_t* at, int32_t bytes, uint32_t raw);
// A pixel format from a bit count and masks (size set, flags RGB, plus ALPHA_PIXELS with an alpha
// mask).
Device3DPixelFormat Device3DRgbFormat(uint32_t bits, uint32_t red, uint32_t green, uint32_t blue,
                                      uint32_t alpha);
// Whether two formats store pixels alike (palette bit, bit count and masks).
bool Device3DSameLayout(const Device3DPixelFormat& a, const Device3DPixelFormat& b);
// Cuts a rectangle to [0, width) x [0, height); false when nothing is left.
bool Device3DClipRect(Device3DRect* rect, int32_t width, int32_t height);
// Fills a rectangle (already clipped) of raw pixels.
void Device3DFillPixels(uint8_t* memory, int32_t pitch, int32_t bytes, const Device3DRect& rect,
                        uint32_t raw);
// Copies a w x h block converting formats (scaling nearest when the sizes differ); pixels in the
// key (when given) are skipped.
void Device3DCopyPixels(uint8_t* dst, int32_t dstPitch, const Device3DPixelFormat& dstFormat,
                        int32_t dw, int32_t dh, const uint8_t* src, int32_t srcPitch,
                        const Device3DPixelFormat& srcFormat, const uint32_t* srcPalette,
                        int32_t sw, int32_t sh, const Device3DColourKey* key);
// A device description with every capability the engine asks for: RGB colour, Gouraud shading,
// alpha textures, the blend factors and comparisons, table and vertex fog, two texture stages,
// 16- and 32-bit rendering and 16-bit depth, textures up to maxTextureSize.
Device3DDescription Device3DFullDescription(uint32_t maxTextureSize);
