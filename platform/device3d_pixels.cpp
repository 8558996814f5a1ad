// Pixels of the 3D device's surfaces: colour packing by masks, raw access, fills and copies.
#include "platform/device3d_pixels.h"

#include <algorithm>
#include <cstring>

namespace {

// Converts colours between 8-bit-per-channel ARGB and raw surface pixels, and fills, copies and
// rescales blocks of those pixels. The channel masks drive the conversion: a mask's lowest set bit
// gives the channel's shift and its number of set bits the width, so no table of known formats is
// needed. A pixel travels as a uint32_t put together byte by byte, and a copy goes through ARGB
// only when the two layouts differ. Nothing is kept between calls, and only the clip helper looks
// at bounds, so callers clip first and pass memory and pitches that fit.
int ShiftOf(uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Each round clears the lowest set bit, so the loop runs once per set bit: 0xF800 gives 5. The
// channel code treats this count as a width, which holds only for masks whose bits are contiguous.
int BitsOf(uint32_t mask) {
    int n = 0;
    for (; mask; mask &= mask - 1) ++n;
    return n;
}

// The top bits of an 8-bit channel value placed in mask.
uint32_t PackChannel(uint32_t value8, uint32_t mask) {
    if (!mask) return 0;
    int bits = BitsOf(mask);
    // For the 6-bit mask 0x07E0, value 0x80 becomes 0x80 >> 2 = 0x20 and lands as 0x0400. Channels
    // wider than 8 bits get the value in their top bits and zeros below.
    uint32_t v = bits >= 8 ? (value8 << (bits - 8)) : (value8 >> (8 - bits));
    return (v << ShiftOf(mask)) & mask;
}

// The channel in mask widened to 8 bits by repeating its top bits.
uint32_t UnpackChannel(uint32_t raw, uint32_t mask) {
    // Besides giving 0 for a missing channel, this keeps a width of 0 out of the loop below, which
    // would then never fill up.
    if (!mask) return 0;
    int bits = BitsOf(mask);
    uint32_t v = (raw & mask) >> ShiftOf(mask);
    if (bits >= 8) return v >> (bits - 8);
    uint32_t out = 0;
    int filled = 0;
    // Repeating the bits maps full scale to full scale, which a plain shift would not. With 5
    // bits, 0x10 becomes 0x210 after two rounds (10 bits filled), and dropping the 2 extra bits
    // gives 0x84; 0x1F gives 0xFF.
    while (filled < 8) {
        out = (out << bits) | v;
        filled += bits;
    }
    return (out >> (filled - 8)) & 0xFF;
}

}  // namespace

int32_t Device3DBytesPerPixel(const Device3DPixelFormat& format) {
    if (format.flags & DEVICE3D_PF_PALETTE_INDEXED8) return 1;
    // 15 bits round up to 2 bytes and 24 bits give 3. A bit count of 0 gives 0, which
    // Device3DCopyPixels takes as a reason to copy nothing.
    return static_cast<int32_t>((format.bitCount + 7) / 8);
}

uint32_t Device3DPackColour(const Device3DPixelFormat& format, uint32_t argb) {
    if (format.flags & DEVICE3D_PF_PALETTE_INDEXED8) return argb >> 24;
    return PackChannel((argb >> 16) & 0xFF, format.redMask) | PackChannel((argb >> 8) & 0xFF, format.greenMask) |
           PackChannel(argb & 0xFF, format.blueMask) | PackChannel(argb >> 24, format.alphaMask);
}

uint32_t Device3DUnpackColour(const Device3DPixelFormat& format, uint32_t raw, const uint32_t* palette) {
    // The palette word's top byte is masked off and replaced by 0xFF, so indexed pixels come out
    // opaque whatever it holds. Without a palette each index reads as opaque black.
    if (format.flags & DEVICE3D_PF_PALETTE_INDEXED8)
        return 0xFF000000u | (palette ? palette[raw & 0xFF] & 0xFFFFFF : 0);
    uint32_t a = format.alphaMask ? UnpackChannel(raw, format.alphaMask) : 0xFF;
    return a << 24 | UnpackChannel(raw, format.redMask) << 16 | UnpackChannel(raw, format.greenMask) << 8 |
           UnpackChannel(raw, format.blueMask);
}

// Puts the lowest byte first whatever the host's byte order, and needs no alignment, so 3-byte
// pixels work too: the bytes 00 F8 read as 0xF800. Bytes past the fourth are ignored.
uint32_t Device3DReadPixel(const uint8_t* at, int32_t bytes) {
    uint32_t v = 0;
    for (int32_t i = 0; i < bytes && i < 4; ++i) v |= static_cast<uint32_t>(at[i]) << (8 * i);
    return v;
}

void Device3DWritePixel(uint8_t* at, int32_t bytes, uint32_t raw) {
    // Same byte order as Device3DReadPixel, so a value survives the round trip. No more than the
    // pixel's own bytes are touched, which keeps the neighbour of a 24-bit pixel intact.
    for (int32_t i = 0; i < bytes && i < 4; ++i) at[i] = static_cast<uint8_t>(raw >> (8 * i));
}

Device3DPixelFormat Device3DRgbFormat(uint32_t bits, uint32_t red, uint32_t green, uint32_t blue,
                                      uint32_t alpha) {
    Device3DPixelFormat f{};
    f.size = DEVICE3D_PIXEL_FORMAT_SIZE;
    f.flags = DEVICE3D_PF_RGB | (alpha ? DEVICE3D_PF_ALPHA_PIXELS : 0);
    f.bitCount = bits;
    f.redMask = red;
    f.greenMask = green;
    f.blueMask = blue;
    f.alphaMask = alpha;
    return f;
}

bool Device3DSameLayout(const Device3DPixelFormat& a, const Device3DPixelFormat& b) {
    // Of the flags only the palette bit counts; formats that differ in other flags but share bit
    // count and masks can still be copied raw.
    return (a.flags & DEVICE3D_PF_PALETTE_INDEXED8) == (b.flags & DEVICE3D_PF_PALETTE_INDEXED8) &&
           a.bitCount == b.bitCount && a.redMask == b.redMask && a.greenMask == b.greenMask &&
           a.blueMask == b.blueMask && a.alphaMask == b.alphaMask;
}

// Changes the rectangle in place even when it returns false, and its edges may then be crossed.
// With width 8, left -5 and right 10 become 0 and 8.
bool Device3DClipRect(Device3DRect* r, int32_t width, int32_t height) {
    r->left = std::max(r->left, 0);
    r->top = std::max(r->top, 0);
    r->right = std::min(r->right, width);
    r->bottom = std::min(r->bottom, height);
    return r->left < r->right && r->top < r->bottom;
}

void Device3DFillPixels(uint8_t* memory, int32_t pitch, int32_t bytes, const Device3DRect& rect,
                        uint32_t raw) {
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        // The offset is computed in 64 bits so that a far row times a large pitch does not
        // overflow.
        uint8_t* row = memory + static_cast<int64_t>(y) * pitch;
        // Right and bottom are exclusive, so an empty or crossed rectangle writes nothing.
        for (int32_t x = rect.left; x < rect.right; ++x) Device3DWritePixel(row + x * bytes, bytes, raw);
    }
}

void Device3DCopyPixels(uint8_t* dst, int32_t dstPitch, const Device3DPixelFormat& dstFormat,
                        int32_t dw, int32_t dh, const uint8_t* src, int32_t srcPitch,
                        const Device3DPixelFormat& srcFormat, const uint32_t* srcPalette,
                        int32_t sw, int32_t sh, const Device3DColourKey* key) {
    // Also protects the scaling below, which divides by dh and dw.
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    int32_t db = Device3DBytesPerPixel(dstFormat), sb = Device3DBytesPerPixel(srcFormat);
    if (db <= 0 || sb <= 0) return;
    // Indexed pixels count as alike only when no source palette is given; their indexes are then
    // copied as they are.
    bool same = Device3DSameLayout(dstFormat, srcFormat) &&
                !(srcFormat.flags & DEVICE3D_PF_PALETTE_INDEXED8 && srcPalette);
    for (int32_t y = 0; y < dh; ++y) {
        // Nearest row, rounded down: 2 source rows stretched to 4 are read as 0, 0, 1, 1. Columns
        // are picked the same way below.
        const uint8_t* srow = src + static_cast<int64_t>(y * sh / dh) * srcPitch;
        uint8_t* drow = dst + static_cast<int64_t>(y) * dstPitch;
        // Only the widths have to match, because the source row has already been chosen for the
        // height. Copying row by row respects pitches that differ, and the two blocks must not
        // overlap, as memcpy requires.
        if (same && !key && sw == dw) {
            std::memcpy(drow, srow, static_cast<size_t>(dw) * db);
            continue;
        }
        for (int32_t x = 0; x < dw; ++x) {
            uint32_t raw = Device3DReadPixel(srow + static_cast<int64_t>(x * sw / dw) * sb, sb);
            // The key is compared with the raw source value before any conversion, as one whole
            // number with both ends included. A match leaves the destination pixel as it was.
            if (key && raw >= key->low && raw <= key->high) continue;
            uint32_t out = same ? raw
                                : Device3DPackColour(dstFormat, Device3DUnpackColour(srcFormat, raw, srcPalette));
            Device3DWritePixel(drow + x * db, db, out);
        }
    }
}

Device3DDescription Device3DFullDescription(uint32_t maxTextureSize) {
    // Starts from zero, so a field not set below reports 0.
    Device3DDescription d{};
    d.size = DEVICE3D_DEVICE_DESC_SIZE;
    d.flags = DEVICE3D_DD_COLOR_MODEL | DEVICE3D_DD_DEV_CAPS | DEVICE3D_DD_TRI_CAPS | DEVICE3D_DD_BIT_DEPTHS;
    d.colorModel = DEVICE3D_COLOR_RGB;
    d.devCaps = DEVICE3D_DEVCAPS_HW_RASTERIZATION | DEVICE3D_DEVCAPS_DRAW_PRIMITIVES;
    d.transformCaps = {8, 1};
    d.clipping = 1;
    d.lightingCaps = {16, 0, 0, 0};
    Device3DPrimitiveCaps& t = d.triCaps;
    t.size = 56;
    t.rasterCaps = DEVICE3D_RASTER_DITHER | DEVICE3D_RASTER_Z_TEST | DEVICE3D_RASTER_FOG_VERTEX | DEVICE3D_RASTER_FOG_TABLE;
    t.zCmpCaps = DEVICE3D_CMP_CAPS_ALL;
    t.alphaCmpCaps = DEVICE3D_CMP_CAPS_ALL;
    t.srcBlendCaps = 0x3FF;
    t.destBlendCaps = 0x3FF;
    t.shadeCaps = DEVICE3D_SHADE_COLOR_FLAT_RGB | DEVICE3D_SHADE_COLOR_GOURAUD_RGB | DEVICE3D_SHADE_COLOR_GOURAUD_MONO |
                  DEVICE3D_SHADE_ALPHA_GOURAUD_BLEND | DEVICE3D_SHADE_FOG_GOURAUD;
    t.textureCaps = DEVICE3D_TEXTURE_PERSPECTIVE | DEVICE3D_TEXTURE_ALPHA | DEVICE3D_TEXTURE_TRANSPARENCY;
    t.textureFilterCaps = DEVICE3D_FILTER_NEAREST | DEVICE3D_FILTER_LINEAR | DEVICE3D_FILTER_MIP_NEAREST;
    t.textureBlendCaps = 0;
    t.textureAddressCaps = DEVICE3D_ADDRESS_CAPS_WRAP | DEVICE3D_ADDRESS_CAPS_CLAMP;
    // Lines get a copy of the triangle capabilities, so this has to come after the last change
    // made through t.
    d.lineCaps = t;
    d.deviceRenderBitDepth = DEVICE3D_BITDEPTH_16 | DEVICE3D_BITDEPTH_32;
    d.deviceZBufferBitDepth = DEVICE3D_BITDEPTH_16;
    d.maxVertexCount = 65535;
    d.minTextureWidth = d.minTextureHeight = 1;
    d.maxTextureWidth = d.maxTextureHeight = maxTextureSize;
    d.maxTextureRepeat = 256;
    d.maxTextureAspectRatio = 256;
    d.maxAnisotropy = 1;
    d.guardBandLeft = d.guardBandTop = -2048.0f;
    d.guardBandRight = d.guardBandBottom = 2047.0f;
    d.fvfCaps = 2;
    d.textureOpCaps = DEVICE3D_TOP_CAPS_DISABLE | DEVICE3D_TOP_CAPS_SELECT_ARG1 | DEVICE3D_TOP_CAPS_SELECT_ARG2 |
                      DEVICE3D_TOP_CAPS_MODULATE;
    d.maxTextureBlendStages = 2;
    d.maxSimultaneousTextures = 2;
    return d;
}

