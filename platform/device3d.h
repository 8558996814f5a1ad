// 3D device: drivers, devices and modes, surfaces with their pixel formats, locks, z-buffers, the
// rendering device with its states, transforms, textures and primitives, viewports and clears.
#pragma once

#include <cstdint>

struct PlatformWindow;

// Back-end records; each back-end derives its own, callers only hold the pointers.
// The surface maker on one driver (display modes, surfaces, palettes).
struct Device3DDraw {
    virtual ~Device3DDraw() = default;
};
// A primary, back buffer, z-buffer, off-screen plain or texture surface.
struct Device3DSurface {
    virtual ~Device3DSurface() = default;
};
// The rendering device on a render target.
struct Device3DDevice {
    virtual ~Device3DDevice() = default;
};
// A viewport of a device.
struct Device3DViewport {
    virtual ~Device3DViewport() = default;
};

// Results. Operations return DEVICE3D_OK (0) or one of the negative codes.
constexpr int DEVICE3D_OK = 0;
constexpr int DEVICE3D_FAILED = -1;
constexpr int DEVICE3D_SURFACE_LOST = -2;          // the surface memory was taken: restore it
constexpr int DEVICE3D_STILL_DRAWING = -3;         // busy: ask again
constexpr int DEVICE3D_OUT_OF_VIDEO_MEMORY = -4;
constexpr int DEVICE3D_NOT_FOUND = -5;             // no such device, attached surface, format
constexpr int DEVICE3D_BAD_ARGUMENT = -6;
constexpr int DEVICE3D_UNSUPPORTED = -7;           // the device cannot do what was asked
constexpr int DEVICE3D_INCOMPLETE = -8;            // the render target could not be completed
constexpr int DEVICE3D_NOT_IN_SCENE = -9;          // drawing outside BeginScene / EndScene

// Sizes the records report in their size fields (the logs print them).
constexpr uint32_t DEVICE3D_PIXEL_FORMAT_SIZE = 32;
constexpr uint32_t DEVICE3D_SURFACE_DESC_SIZE = 124;
constexpr uint32_t DEVICE3D_VIEWPORT_DESC_SIZE = 44;
constexpr uint32_t DEVICE3D_DEVICE_DESC_SIZE = 252;

constexpr int32_t DEVICE3D_NAME_CHARS = 40;  // name buffers: at most 39 characters and the end

// A device or driver identity: 16 bytes.
struct Device3DGuid {
    uint8_t bytes[16];
};

struct Device3DRect {
    int32_t left, top, right, bottom;  // half-open: [left, right) x [top, bottom)
};

// ---- Pixel formats ----------------------------------------------------------------------------

constexpr uint32_t DEVICE3D_PF_ALPHA_PIXELS = 0x1;       // the alpha mask is used
constexpr uint32_t DEVICE3D_PF_PALETTE_INDEXED8 = 0x20;  // 8-bit indices into a palette
constexpr uint32_t DEVICE3D_PF_RGB = 0x40;               // the colour masks are used
constexpr uint32_t DEVICE3D_PF_Z_BUFFER = 0x400;         // a depth format: bitCount depth bits
constexpr uint32_t DEVICE3D_PF_STENCIL = 0x4000;         // a depth format with stencil bits

// One pixel format. size is DEVICE3D_PIXEL_FORMAT_SIZE when filled, 0 for "no format". For a depth
// format bitCount is its depth and redMask its depth mask.
struct Device3DPixelFormat {
    uint32_t size;
    uint32_t flags;
    uint32_t fourCC;
    uint32_t bitCount;
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
    uint32_t alphaMask;
};

// ---- Surface descriptions ---------------------------------------------------------------------

// Which fields of a surface description are given.
constexpr uint32_t DEVICE3D_SD_CAPS = 0x1;
constexpr uint32_t DEVICE3D_SD_HEIGHT = 0x2;
constexpr uint32_t DEVICE3D_SD_WIDTH = 0x4;
constexpr uint32_t DEVICE3D_SD_PITCH = 0x8;
constexpr uint32_t DEVICE3D_SD_BACK_BUFFER_COUNT = 0x20;
constexpr uint32_t DEVICE3D_SD_PIXEL_FORMAT = 0x1000;
constexpr uint32_t DEVICE3D_SD_MIP_MAP_COUNT = 0x20000;
constexpr uint32_t DEVICE3D_SD_REFRESH_RATE = 0x40000;

// Surface capabilities (caps).
constexpr uint32_t DEVICE3D_CAPS_PRIMARY = 0x1;         // the visible surface
constexpr uint32_t DEVICE3D_CAPS_FLIP = 0x2;            // a flipping chain (full screen)
constexpr uint32_t DEVICE3D_CAPS_BACK_BUFFER = 0x4;     // the back buffer of a flipping chain
constexpr uint32_t DEVICE3D_CAPS_COMPLEX = 0x8;         // made with its attached surfaces
constexpr uint32_t DEVICE3D_CAPS_OFFSCREEN = 0x10;      // an off-screen plain surface
constexpr uint32_t DEVICE3D_CAPS_RENDER_3D = 0x20;      // usable as a device's render target
constexpr uint32_t DEVICE3D_CAPS_VIDEO_MEMORY = 0x40;
constexpr uint32_t DEVICE3D_CAPS_Z_BUFFER = 0x80;
constexpr uint32_t DEVICE3D_CAPS_SYSTEM_MEMORY = 0x800;
constexpr uint32_t DEVICE3D_CAPS_TEXTURE = 0x1000;
constexpr uint32_t DEVICE3D_CAPS_MIP_MAP = 0x400000;
// Second capability word (caps2).
constexpr uint32_t DEVICE3D_CAPS2_TEXTURE_MANAGE = 0x10;

// A surface as asked for and as reported. A lock fills memory (the first row of the locked
// rectangle) and pitch (bytes from one row to the next); mipMapCount is the number of levels from
// this one to the smallest (1 for the last level or a surface without levels).
struct Device3DSurfaceDesc {
    uint32_t size;
    uint32_t flags;  // DEVICE3D_SD_...
    int32_t width;
    int32_t height;
    int32_t pitch;
    int32_t backBufferCount;
    int32_t mipMapCount;
    int32_t refreshRate;
    void* memory;
    Device3DPixelFormat format;
    uint32_t caps;   // DEVICE3D_CAPS_...
    uint32_t caps2;  // DEVICE3D_CAPS2_...
};

// A source colour key: pixels whose raw value lies in [low, high] are not drawn.
struct Device3DColourKey {
    uint32_t low;
    uint32_t high;
};

// One palette entry as a palettised surface takes it.
struct Device3DPaletteEntry {
    uint8_t red, green, blue, flags;
};
constexpr int32_t DEVICE3D_PALETTE_ENTRIES = 256;

// ---- Drivers and devices ----------------------------------------------------------------------

// Driver capabilities.
constexpr uint32_t DEVICE3D_DRIVER_CAPS_3D = 0x1;                  // caps: 3-D acceleration
constexpr uint32_t DEVICE3D_DRIVER_CAPS2_CAN_RENDER_WINDOWED = 0x80000;  // caps2

struct Device3DDriverCaps {
    uint32_t caps;
    uint32_t caps2;
    uint32_t videoMemoryTotal;  // bytes
    uint32_t videoMemoryFree;
};

// One driver as enumerated. hasGuid 0 marks the primary display driver (made with a null GUID).
struct Device3DDriverReport {
    Device3DGuid guid;
    int32_t hasGuid;
    char description[DEVICE3D_NAME_CHARS];
    char name[DEVICE3D_NAME_CHARS];
    int32_t monitor;  // 0 without one
};

// Colour models of a device description.
constexpr uint32_t DEVICE3D_COLOR_MONO = 1;
constexpr uint32_t DEVICE3D_COLOR_RGB = 2;

// Description fields that are set (flags).
constexpr uint32_t DEVICE3D_DD_COLOR_MODEL = 0x1;
constexpr uint32_t DEVICE3D_DD_DEV_CAPS = 0x2;
constexpr uint32_t DEVICE3D_DD_TRI_CAPS = 0x10;
constexpr uint32_t DEVICE3D_DD_BIT_DEPTHS = 0x100;

// Device capabilities (devCaps).
constexpr uint32_t DEVICE3D_DEVCAPS_HW_RASTERIZATION = 0x1;
constexpr uint32_t DEVICE3D_DEVCAPS_DRAW_PRIMITIVES = 0x2;
constexpr uint32_t DEVICE3D_DEVCAPS_TEXTURE_VIDEO_MEMORY = 0x4;

// Bit depths a device renders to or keeps depth in (deviceRenderBitDepth, deviceZBufferBitDepth).
constexpr uint32_t DEVICE3D_BITDEPTH_8 = 0x1;
constexpr uint32_t DEVICE3D_BITDEPTH_16 = 0x2;
constexpr uint32_t DEVICE3D_BITDEPTH_24 = 0x4;
constexpr uint32_t DEVICE3D_BITDEPTH_32 = 0x8;

// Primitive capabilities: raster caps.
constexpr uint32_t DEVICE3D_RASTER_DITHER = 0x1;
constexpr uint32_t DEVICE3D_RASTER_Z_TEST = 0x10;
constexpr uint32_t DEVICE3D_RASTER_FOG_VERTEX = 0x80;
constexpr uint32_t DEVICE3D_RASTER_FOG_TABLE = 0x100;
constexpr uint32_t DEVICE3D_RASTER_Z_BUFFER_LESS_HSR = 0x8000;  // hidden surfaces without a z-buffer
// Comparison caps (z and alpha): bit (compare - 1) for each DEVICE3D_CMP_ value.
constexpr uint32_t DEVICE3D_CMP_CAPS_LESS_EQUAL = 0x8;
constexpr uint32_t DEVICE3D_CMP_CAPS_ALL = 0xFF;
// Blend caps (source and destination): bit (blend - 1) for each DEVICE3D_BLEND_ value.
constexpr uint32_t DEVICE3D_BLEND_CAPS_ZERO = 0x1;
constexpr uint32_t DEVICE3D_BLEND_CAPS_ONE = 0x2;
constexpr uint32_t DEVICE3D_BLEND_CAPS_SRC_COLOR = 0x4;
constexpr uint32_t DEVICE3D_BLEND_CAPS_INV_SRC_COLOR = 0x8;
constexpr uint32_t DEVICE3D_BLEND_CAPS_SRC_ALPHA = 0x10;
constexpr uint32_t DEVICE3D_BLEND_CAPS_INV_SRC_ALPHA = 0x20;
constexpr uint32_t DEVICE3D_BLEND_CAPS_DEST_ALPHA = 0x40;
constexpr uint32_t DEVICE3D_BLEND_CAPS_INV_DEST_ALPHA = 0x80;
constexpr uint32_t DEVICE3D_BLEND_CAPS_DEST_COLOR = 0x100;
constexpr uint32_t DEVICE3D_BLEND_CAPS_INV_DEST_COLOR = 0x200;
// Shade caps.
constexpr uint32_t DEVICE3D_SHADE_COLOR_FLAT_MONO = 0x1;
constexpr uint32_t DEVICE3D_SHADE_COLOR_FLAT_RGB = 0x2;
constexpr uint32_t DEVICE3D_SHADE_COLOR_GOURAUD_MONO = 0x4;
constexpr uint32_t DEVICE3D_SHADE_COLOR_GOURAUD_RGB = 0x8;
constexpr uint32_t DEVICE3D_SHADE_ALPHA_GOURAUD_BLEND = 0x10;
constexpr uint32_t DEVICE3D_SHADE_FOG_GOURAUD = 0x20;
// Texture caps.
constexpr uint32_t DEVICE3D_TEXTURE_PERSPECTIVE = 0x1;
constexpr uint32_t DEVICE3D_TEXTURE_POW2 = 0x2;    // sizes must be powers of two
constexpr uint32_t DEVICE3D_TEXTURE_ALPHA = 0x4;   // alpha in textures
constexpr uint32_t DEVICE3D_TEXTURE_TRANSPARENCY = 0x8;  // colour-keyed textures
// Texture filter caps.
constexpr uint32_t DEVICE3D_FILTER_NEAREST = 0x1;
constexpr uint32_t DEVICE3D_FILTER_LINEAR = 0x2;
constexpr uint32_t DEVICE3D_FILTER_MIP_NEAREST = 0x4;
constexpr uint32_t DEVICE3D_FILTER_MIP_LINEAR = 0x8;
// Texture address caps.
constexpr uint32_t DEVICE3D_ADDRESS_CAPS_WRAP = 0x1;
constexpr uint32_t DEVICE3D_ADDRESS_CAPS_MIRROR = 0x2;
constexpr uint32_t DEVICE3D_ADDRESS_CAPS_CLAMP = 0x4;
// Texture operation caps: bit (op - 1) for each DEVICE3D_TOP_ value.
constexpr uint32_t DEVICE3D_TOP_CAPS_DISABLE = 0x1;
constexpr uint32_t DEVICE3D_TOP_CAPS_SELECT_ARG1 = 0x2;
constexpr uint32_t DEVICE3D_TOP_CAPS_SELECT_ARG2 = 0x4;
constexpr uint32_t DEVICE3D_TOP_CAPS_MODULATE = 0x8;
// Vertex format caps: the number of texture coordinate sets in the low 16 bits.
constexpr uint32_t DEVICE3D_FVF_CAPS_TEX_COORD_MASK = 0xFFFF;

struct Device3DTransformCaps {
    uint32_t size;
    uint32_t caps;
};

struct Device3DLightingCaps {
    uint32_t size;
    uint32_t caps;
    uint32_t lightingModel;
    uint32_t numLights;
};

// What a device can do with one kind of primitive (lines, triangles).
struct Device3DPrimitiveCaps {
    uint32_t size;
    uint32_t miscCaps;
    uint32_t rasterCaps;
    uint32_t zCmpCaps;
    uint32_t srcBlendCaps;
    uint32_t destBlendCaps;
    uint32_t alphaCmpCaps;
    uint32_t shadeCaps;
    uint32_t textureCaps;
    uint32_t textureFilterCaps;
    uint32_t textureBlendCaps;
    uint32_t textureAddressCaps;
    uint32_t stippleWidth;
    uint32_t stippleHeight;
};

// A device description. colorModel 0 means "not this kind": a hardware device has a colour model
// in its hardware description, a software device only in its software description.
struct Device3DDescription {
    uint32_t size;
    uint32_t flags;
    uint32_t colorModel;
    uint32_t devCaps;
    Device3DTransformCaps transformCaps;
    int32_t clipping;
    Device3DLightingCaps lightingCaps;
    Device3DPrimitiveCaps lineCaps;
    Device3DPrimitiveCaps triCaps;
    uint32_t deviceRenderBitDepth;
    uint32_t deviceZBufferBitDepth;
    uint32_t maxBufferSize;
    uint32_t maxVertexCount;
    uint32_t minTextureWidth, minTextureHeight;
    uint32_t maxTextureWidth, maxTextureHeight;
    uint32_t minStippleWidth, maxStippleWidth;
    uint32_t minStippleHeight, maxStippleHeight;
    uint32_t maxTextureRepeat;
    uint32_t maxTextureAspectRatio;
    uint32_t maxAnisotropy;
    float guardBandLeft, guardBandTop, guardBandRight, guardBandBottom;
    float extentsAdjust;
    uint32_t stencilCaps;
    uint32_t fvfCaps;
    uint32_t textureOpCaps;
    uint16_t maxTextureBlendStages;
    uint16_t maxSimultaneousTextures;
};

// One device of a driver as enumerated.
struct Device3DDeviceReport {
    Device3DGuid guid;
    char description[DEVICE3D_NAME_CHARS];
    char name[DEVICE3D_NAME_CHARS];
    Device3DDescription hardware;
    Device3DDescription software;
};

// Enumeration callbacks: return 1 for more, 0 to stop.
using Device3DDriverCallback = int (*)(const Device3DDriverReport& driver, void* context);
using Device3DDeviceCallback = int (*)(const Device3DDeviceReport& device, void* context);
using Device3DModeCallback = int (*)(const Device3DSurfaceDesc& mode, void* context);
using Device3DFormatCallback = int (*)(const Device3DPixelFormat& format, void* context);
using Device3DSurfaceCallback = int (*)(const Device3DSurfaceDesc& desc, void* context);

// ---- Rendering states -------------------------------------------------------------------------

// Comparisons (depth and alpha tests).
constexpr uint32_t DEVICE3D_CMP_NEVER = 1;
constexpr uint32_t DEVICE3D_CMP_LESS = 2;
constexpr uint32_t DEVICE3D_CMP_EQUAL = 3;
constexpr uint32_t DEVICE3D_CMP_LESS_EQUAL = 4;
constexpr uint32_t DEVICE3D_CMP_GREATER = 5;
constexpr uint32_t DEVICE3D_CMP_NOT_EQUAL = 6;
constexpr uint32_t DEVICE3D_CMP_GREATER_EQUAL = 7;
constexpr uint32_t DEVICE3D_CMP_ALWAYS = 8;

// Blend factors.
constexpr uint32_t DEVICE3D_BLEND_ZERO = 1;
constexpr uint32_t DEVICE3D_BLEND_ONE = 2;
constexpr uint32_t DEVICE3D_BLEND_SRC_COLOR = 3;
constexpr uint32_t DEVICE3D_BLEND_INV_SRC_COLOR = 4;
constexpr uint32_t DEVICE3D_BLEND_SRC_ALPHA = 5;
constexpr uint32_t DEVICE3D_BLEND_INV_SRC_ALPHA = 6;
constexpr uint32_t DEVICE3D_BLEND_DEST_ALPHA = 7;
constexpr uint32_t DEVICE3D_BLEND_INV_DEST_ALPHA = 8;
constexpr uint32_t DEVICE3D_BLEND_DEST_COLOR = 9;
constexpr uint32_t DEVICE3D_BLEND_INV_DEST_COLOR = 10;

// Culling: which screen winding is not drawn (clockwise as seen with y growing downwards).
constexpr uint32_t DEVICE3D_CULL_NONE = 1;
constexpr uint32_t DEVICE3D_CULL_CW = 2;
constexpr uint32_t DEVICE3D_CULL_CCW = 3;

// Fog modes.
constexpr uint32_t DEVICE3D_FOG_NONE = 0;
constexpr uint32_t DEVICE3D_FOG_EXP = 1;
constexpr uint32_t DEVICE3D_FOG_EXP2 = 2;
constexpr uint32_t DEVICE3D_FOG_LINEAR = 3;

// Shading.
constexpr uint32_t DEVICE3D_SHADE_FLAT = 1;
constexpr uint32_t DEVICE3D_SHADE_GOURAUD = 2;

// Render states and what their values mean. Booleans are 0 or 1; colours are 0xAARRGGBB; the fog
// table start and end are the bits of a float.
enum Device3DRenderState : int32_t {
    DEVICE3D_RS_TEXTURE_PERSPECTIVE = 1,  // boolean (always perspective-correct on our back-ends)
    DEVICE3D_RS_Z_ENABLE = 2,             // boolean: depth test and depth writes possible
    DEVICE3D_RS_Z_WRITE_ENABLE = 3,       // boolean
    DEVICE3D_RS_Z_FUNC = 4,               // DEVICE3D_CMP_
    DEVICE3D_RS_ALPHA_TEST_ENABLE = 5,    // boolean
    DEVICE3D_RS_ALPHA_FUNC = 6,           // DEVICE3D_CMP_
    DEVICE3D_RS_ALPHA_REF = 7,            // 0..255
    DEVICE3D_RS_ALPHA_BLEND_ENABLE = 8,   // boolean
    DEVICE3D_RS_SRC_BLEND = 9,            // DEVICE3D_BLEND_
    DEVICE3D_RS_DEST_BLEND = 10,          // DEVICE3D_BLEND_
    DEVICE3D_RS_CULL_MODE = 11,           // DEVICE3D_CULL_
    DEVICE3D_RS_SHADE_MODE = 12,          // DEVICE3D_SHADE_
    DEVICE3D_RS_DITHER_ENABLE = 13,       // boolean
    DEVICE3D_RS_SPECULAR_ENABLE = 14,     // boolean: the specular colour is added
    DEVICE3D_RS_COLOR_KEY_ENABLE = 15,    // boolean: texels in a texture's colour key are not drawn
    DEVICE3D_RS_FOG_ENABLE = 16,          // boolean
    DEVICE3D_RS_FOG_COLOR = 17,           // colour
    DEVICE3D_RS_FOG_TABLE_MODE = 18,      // DEVICE3D_FOG_: table (per pixel) fog; NONE uses the
                                          // specular alpha of each vertex as its fog factor
    DEVICE3D_RS_FOG_TABLE_START = 19,     // float bits, in view-space depth
    DEVICE3D_RS_FOG_TABLE_END = 20,       // float bits
    DEVICE3D_RS_FOG_TABLE_DENSITY = 21,   // float bits
    DEVICE3D_RS_COUNT = 22,
};

// Light states.
enum Device3DLightState : int32_t {
    DEVICE3D_LS_AMBIENT = 1,  // colour
    DEVICE3D_LS_COUNT = 2,
};

// Texture stage operations.
constexpr uint32_t DEVICE3D_TOP_DISABLE = 1;      // this stage and every later one are off
constexpr uint32_t DEVICE3D_TOP_SELECT_ARG1 = 2;
constexpr uint32_t DEVICE3D_TOP_SELECT_ARG2 = 3;
constexpr uint32_t DEVICE3D_TOP_MODULATE = 4;
constexpr uint32_t DEVICE3D_TOP_MODULATE_2X = 5;
constexpr uint32_t DEVICE3D_TOP_ADD = 6;

// Texture stage arguments.
constexpr uint32_t DEVICE3D_TA_DIFFUSE = 0;
constexpr uint32_t DEVICE3D_TA_CURRENT = 1;  // the previous stage's result (diffuse at stage 0)
constexpr uint32_t DEVICE3D_TA_TEXTURE = 2;
constexpr uint32_t DEVICE3D_TA_SPECULAR = 4;

// Texture addressing.
constexpr uint32_t DEVICE3D_TADDRESS_WRAP = 1;
constexpr uint32_t DEVICE3D_TADDRESS_MIRROR = 2;
constexpr uint32_t DEVICE3D_TADDRESS_CLAMP = 3;

// Texture filters: magnification and minification POINT or LINEAR; mip filter NONE, POINT, LINEAR.
constexpr uint32_t DEVICE3D_TFILTER_POINT = 1;
constexpr uint32_t DEVICE3D_TFILTER_LINEAR = 2;
constexpr uint32_t DEVICE3D_TFILTER_MIP_NONE = 1;
constexpr uint32_t DEVICE3D_TFILTER_MIP_POINT = 2;
constexpr uint32_t DEVICE3D_TFILTER_MIP_LINEAR = 3;

// Texture stage states.
enum Device3DStageState : int32_t {
    DEVICE3D_TSS_COLOR_OP = 1,         // DEVICE3D_TOP_
    DEVICE3D_TSS_COLOR_ARG1 = 2,       // DEVICE3D_TA_
    DEVICE3D_TSS_COLOR_ARG2 = 3,
    DEVICE3D_TSS_ALPHA_OP = 4,
    DEVICE3D_TSS_ALPHA_ARG1 = 5,
    DEVICE3D_TSS_ALPHA_ARG2 = 6,
    DEVICE3D_TSS_TEX_COORD_INDEX = 7,  // which coordinate set of the vertex this stage reads
    DEVICE3D_TSS_ADDRESS = 8,          // DEVICE3D_TADDRESS_ (both directions)
    DEVICE3D_TSS_MAG_FILTER = 9,       // DEVICE3D_TFILTER_
    DEVICE3D_TSS_MIN_FILTER = 10,
    DEVICE3D_TSS_MIP_FILTER = 11,
    DEVICE3D_TSS_COUNT = 12,
};
constexpr int32_t DEVICE3D_STAGES = 2;  // texture stages the back-ends offer

// ---- Transforms, vertices, primitives ---------------------------------------------------------

// Transform kinds. Matrices are 16 floats, row by row, applied to row vectors: v' = v x M, so the
// translation is in elements 12, 13, 14. Positions go through world, view and projection; after
// the projection x/w and y/w run from -1 to 1 across the viewport (y upwards), z/w from 0 at the
// near plane to 1 at the far plane.
constexpr int32_t DEVICE3D_TRANSFORM_WORLD = 1;
constexpr int32_t DEVICE3D_TRANSFORM_VIEW = 2;
constexpr int32_t DEVICE3D_TRANSFORM_PROJECTION = 3;

// Vertex layout bits. The fields follow in this order, each present when its bit is: x, y, z
// (float each); diffuse colour (u32 0xAARRGGBB); specular colour (u32; its alpha is the vertex's
// fog factor, 255 no fog, 0 full fog); then 1 or 2 texture coordinate sets (u, v floats each).
// Without DEVICE3D_FVF_DIFFUSE the diffuse colour is opaque white.
constexpr uint32_t DEVICE3D_FVF_XYZ = 0x2;
constexpr uint32_t DEVICE3D_FVF_DIFFUSE = 0x40;
constexpr uint32_t DEVICE3D_FVF_SPECULAR = 0x80;
constexpr uint32_t DEVICE3D_FVF_TEX1 = 0x100;
constexpr uint32_t DEVICE3D_FVF_TEX2 = 0x200;
constexpr uint32_t DEVICE3D_FVF_TEX_MASK = 0xF00;
constexpr int32_t DEVICE3D_FVF_TEX_SHIFT = 8;
// The three layouts the renderer sends.
constexpr uint32_t DEVICE3D_FVF_LIT_TEX1 = 0x1C2;        // 28 bytes: xyz, diffuse, specular, uv
constexpr uint32_t DEVICE3D_FVF_LIGHTMAPPED = 0x282;     // 32 bytes: xyz, specular, uv, uv
constexpr uint32_t DEVICE3D_FVF_DIFFUSE_TEX1 = 0x142;    // 24 bytes: xyz, diffuse, uv
// Bytes of one vertex of a layout; 0 for a layout without DEVICE3D_FVF_XYZ or with more than two
// coordinate sets.
int32_t Device3DVertexSize(uint32_t fvf);

// Primitive types.
constexpr int32_t DEVICE3D_PT_POINT_LIST = 1;
constexpr int32_t DEVICE3D_PT_LINE_LIST = 2;
constexpr int32_t DEVICE3D_PT_LINE_STRIP = 3;
constexpr int32_t DEVICE3D_PT_TRIANGLE_LIST = 4;
constexpr int32_t DEVICE3D_PT_TRIANGLE_STRIP = 5;
constexpr int32_t DEVICE3D_PT_TRIANGLE_FAN = 6;

// Draw flags. Without DONOT_CLIP the device clips to the view volume; with it the caller promises
// the vertices lie inside (the back-ends clip all the same).
constexpr uint32_t DEVICE3D_DP_WAIT = 0x1;
constexpr uint32_t DEVICE3D_DP_DONOT_CLIP = 0x4;

// Clear flags.
constexpr uint32_t DEVICE3D_CLEAR_TARGET = 0x1;
constexpr uint32_t DEVICE3D_CLEAR_Z_BUFFER = 0x2;

// A viewport: its rectangle on the render target in pixels, the clip volume it maps there and
// the depth range. scaleX/scaleY and maxX/maxY are kept for callers that describe the viewport by
// scale; the back-ends draw from x, y, width, height, minZ and maxZ.
struct Device3DViewportDesc {
    uint32_t size;
    int32_t x, y, width, height;
    float scaleX, scaleY, maxX, maxY;
    float clipX, clipY, clipWidth, clipHeight;
    float minZ, maxZ;
};

// ---- Flags of the surface maker ---------------------------------------------------------------

// Cooperative levels.
constexpr uint32_t DEVICE3D_COOP_FULLSCREEN = 0x1;
constexpr uint32_t DEVICE3D_COOP_ALLOW_REBOOT = 0x2;
constexpr uint32_t DEVICE3D_COOP_NORMAL = 0x8;
constexpr uint32_t DEVICE3D_COOP_EXCLUSIVE = 0x10;
constexpr uint32_t DEVICE3D_COOP_FPU_SETUP = 0x800;

// Lock flags.
constexpr uint32_t DEVICE3D_LOCK_WAIT = 0x1;       // wait while the surface is still being drawn
constexpr uint32_t DEVICE3D_LOCK_READ_ONLY = 0x10; // the pixels are not written back
constexpr uint32_t DEVICE3D_LOCK_WRITE_ONLY = 0x20;  // the pixels need not be read first

// Blit flags.
constexpr uint32_t DEVICE3D_BLT_WAIT = 0x1;
constexpr uint32_t DEVICE3D_BLT_KEY_SRC = 0x2;  // the given source colour key is applied

// Flip flags.
constexpr uint32_t DEVICE3D_FLIP_WAIT = 0x1;

// Colour key kinds (SurfaceSetColourKey).
constexpr uint32_t DEVICE3D_CKEY_SRC_BLT = 0x1;

// Surface enumeration flags.
constexpr uint32_t DEVICE3D_ENUM_CAN_BE_CREATED = 0x2;
constexpr uint32_t DEVICE3D_ENUM_MATCH = 0x8;

// ---- The service ------------------------------------------------------------------------------

// Enumeration. Drivers: every driver of the machine (at least the primary display driver when a
// device can be made at all). The other enumerations work on a surface maker.
int Device3DEnumerateDrivers(Device3DDriverCallback callback, void* context);
// A surface maker on a driver (null: the primary display driver); null with *error set when
// refused.
Device3DDraw* Device3DDrawCreate(const Device3DGuid* driver, int* error);
// Releases the maker (null is ignored). Surfaces still held keep their records (a later release
// frees them) but can no longer be drawn with or locked on the OpenGL device.
void Device3DDrawRelease(Device3DDraw* draw);
// The driver's hardware and emulation capabilities (either out may be null).
int Device3DDrawGetCaps(Device3DDraw* draw, Device3DDriverCaps* hardware, Device3DDriverCaps* emulation);
int Device3DEnumerateDevices(Device3DDraw* draw, Device3DDeviceCallback callback, void* context);
// The device with that identity: DEVICE3D_OK with *out filled, or DEVICE3D_NOT_FOUND.
int Device3DFindDevice(Device3DDraw* draw, const Device3DGuid& device, Device3DDeviceReport* out);
// Full-screen modes the driver offers (width, height, refresh rate, pixel format).
int Device3DEnumerateDisplayModes(Device3DDraw* draw, Device3DModeCallback callback, void* context);
// The mode shown now (the desktop's until a full-screen mode is set).
int Device3DGetDisplayMode(Device3DDraw* draw, Device3DSurfaceDesc* out);
int Device3DSetCooperativeLevel(Device3DDraw* draw, PlatformWindow* window, uint32_t flags);
// Switches to a full-screen mode (needs the exclusive full-screen level).
int Device3DSetDisplayMode(Device3DDraw* draw, int32_t width, int32_t height, int32_t bits,
                           int32_t refreshRate);
// Depth formats the device can use.
int Device3DEnumerateZBufferFormats(Device3DDraw* draw, const Device3DGuid& device,
                                    Device3DFormatCallback callback, void* context);
// Reports the descriptions of the surfaces that could be made for desc (DEVICE3D_ENUM_ flags).
int Device3DEnumerateSurfaces(Device3DDraw* draw, const Device3DSurfaceDesc& desc, uint32_t flags,
                              Device3DSurfaceCallback callback, void* context);

// Surfaces. A flipping primary (DEVICE3D_CAPS_FLIP | COMPLEX with a back-buffer count) owns its
// back buffer, a mip-mapped texture (DEVICE3D_CAPS_MIP_MAP | COMPLEX) its further levels: they
// are reached with GetAttachedSurface and go with their owner. Surfaces keep their pixels in
// memory in the format they were made with.
int Device3DCreateSurface(Device3DDraw* draw, const Device3DSurfaceDesc& desc, Device3DSurface** out);
// Releases a surface made by CreateSurface and its attached chain; a z-buffer attached to it is
// detached (null is ignored).
void Device3DSurfaceRelease(Device3DSurface* surface);
// The attached surface with all of caps (back buffer, next mip level, z-buffer): DEVICE3D_OK with
// *out, or DEVICE3D_NOT_FOUND. The caller holds no reference: it lives as long as its owner.
int Device3DSurfaceGetAttached(Device3DSurface* surface, uint32_t caps, Device3DSurface** out);
// Attaches a z-buffer to a render target.
int Device3DSurfaceAttachZBuffer(Device3DSurface* target, Device3DSurface* zBuffer);
int Device3DSurfaceGetDesc(Device3DSurface* surface, Device3DSurfaceDesc* out);
// Locks a rectangle (null: the whole surface): DEVICE3D_OK with out->memory, out->pitch and the
// rest of the description; DEVICE3D_STILL_DRAWING (without DEVICE3D_LOCK_WAIT), SURFACE_LOST,
// FAILED (already locked, rectangle outside the surface).
int Device3DSurfaceLock(Device3DSurface* surface, const Device3DRect* rect, Device3DSurfaceDesc* out,
                        uint32_t flags);
int Device3DSurfaceUnlock(Device3DSurface* surface, const Device3DRect* rect);
// Shows the back buffer of a flipping primary.
int Device3DSurfaceFlip(Device3DSurface* primary, uint32_t flags);
// Copies a rectangle of src onto dst (null rectangles: the whole surfaces; sizes may differ),
// converting between their formats. With DEVICE3D_BLT_KEY_SRC the source pixels in key are
// skipped. A windowed primary takes rectangles of its window's client area.
int Device3DSurfaceBlt(Device3DSurface* dst, const Device3DRect* dstRect, Device3DSurface* src,
                       const Device3DRect* srcRect, uint32_t flags, const Device3DColourKey* key);
// Gives a surface a colour key (DEVICE3D_CKEY_SRC_BLT): texels in it are not drawn while
// DEVICE3D_RS_COLOR_KEY_ENABLE is on.
int Device3DSurfaceSetColourKey(Device3DSurface* surface, uint32_t kind, const Device3DColourKey& key);
// DEVICE3D_OK, or DEVICE3D_SURFACE_LOST while the surface needs restoring.
int Device3DSurfaceIsLost(Device3DSurface* surface);
int Device3DSurfaceRestore(Device3DSurface* surface);
// Binds a windowed primary to its window: blits go to the window's client area.
int Device3DSurfaceSetClipperWindow(Device3DSurface* primary, PlatformWindow* window);
// Sets the 256 colours of a palettised surface.
int Device3DSurfaceSetPalette(Device3DSurface* surface, const Device3DPaletteEntry* entries);

// The rendering device on a render target (with its z-buffer attached first when it has one).
int Device3DCreateDevice(Device3DDraw* draw, const Device3DGuid& device, Device3DSurface* renderTarget,
                         Device3DDevice** out);
void Device3DDeviceRelease(Device3DDevice* device);
int Device3DDeviceGetCaps(Device3DDevice* device, Device3DDescription* hardware,
                          Device3DDescription* emulation);
// The device's render target (no reference is held).
Device3DSurface* Device3DDeviceGetRenderTarget(Device3DDevice* device);
// The texture formats the device takes.
int Device3DEnumerateTextureFormats(Device3DDevice* device, Device3DFormatCallback callback, void* context);
int Device3DBeginScene(Device3DDevice* device);
int Device3DEndScene(Device3DDevice* device);
int Device3DSetRenderState(Device3DDevice* device, int32_t state, uint32_t value);
int Device3DGetRenderState(Device3DDevice* device, int32_t state, uint32_t* value);
int Device3DSetLightState(Device3DDevice* device, int32_t state, uint32_t value);
int Device3DSetTextureStageState(Device3DDevice* device, int32_t stage, int32_t state, uint32_t value);
int Device3DGetTextureStageState(Device3DDevice* device, int32_t stage, int32_t state, uint32_t* value);
// Binds a texture surface (its top level and its mip chain) to a stage; null unbinds.
int Device3DSetTexture(Device3DDevice* device, int32_t stage, Device3DSurface* texture);
int Device3DSetTransform(Device3DDevice* device, int32_t kind, const float matrix[16]);
int Device3DGetTransform(Device3DDevice* device, int32_t kind, float matrix[16]);
// Draws count vertices of the layout fvf as primitives of the type, between BeginScene and
// EndScene. A count that does not make one whole primitive draws nothing.
int Device3DDrawPrimitive(Device3DDevice* device, int32_t type, uint32_t fvf, const void* vertices,
                          int32_t count, uint32_t flags);
// The same with vertices chosen by 16-bit indices (each below vertexCount).
int Device3DDrawIndexedPrimitive(Device3DDevice* device, int32_t type, uint32_t fvf,
                                 const void* vertices, int32_t vertexCount, const uint16_t* indices,
                                 int32_t indexCount, uint32_t flags);
int Device3DAddViewport(Device3DDevice* device, Device3DViewport* viewport);
int Device3DSetCurrentViewport(Device3DDevice* device, Device3DViewport* viewport);

// Viewports.
int Device3DCreateViewport(Device3DDraw* draw, Device3DViewport** out);
void Device3DViewportRelease(Device3DViewport* viewport);
int Device3DViewportSet(Device3DViewport* viewport, const Device3DViewportDesc& desc);
int Device3DViewportGet(Device3DViewport* viewport, Device3DViewportDesc* out);
// Clears rectangles of the device's render target and z-buffer (DEVICE3D_CLEAR_ flags): colour
// 0xAARRGGBB, depth z (0 near .. 1 far), each rectangle cut to the render target.
int Device3DViewportClear(Device3DViewport* viewport, int32_t count, const Device3DRect* rects,
                          uint32_t flags, uint32_t colour, float z, uint32_t stencil);

// Text of the last failure of the back-end (never null).
const char* Device3DLastError();

// A 3D device back-end; the free functions route to the installed one.
class Device3DSystem {
public:
    virtual ~Device3DSystem() = default;
    virtual int EnumerateDrivers(Device3DDriverCallback callback, void* context) = 0;
    virtual Device3DDraw* DrawCreate(const Device3DGuid* driver, int* error) = 0;
    virtual void DrawRelease(Device3DDraw* draw) = 0;
    virtual int DrawGetCaps(Device3DDraw* draw, Device3DDriverCaps* hardware,
                            Device3DDriverCaps* emulation) = 0;
    virtual int EnumerateDevices(Device3DDraw* draw, Device3DDeviceCallback callback, void* context) = 0;
    virtual int FindDevice(Device3DDraw* draw, const Device3DGuid& device, Device3DDeviceReport* out) = 0;
    virtual int EnumerateDisplayModes(Device3DDraw* draw, Device3DModeCallback callback, void* context) = 0;
    virtual int GetDisplayMode(Device3DDraw* draw, Device3DSurfaceDesc* out) = 0;
    virtual int SetCooperativeLevel(Device3DDraw* draw, PlatformWindow* window, uint32_t flags) = 0;
    virtual int SetDisplayMode(Device3DDraw* draw, int32_t width, int32_t height, int32_t bits,
                               int32_t refreshRate) = 0;
    virtual int EnumerateZBufferFormats(Device3DDraw* draw, const Device3DGuid& device,
                                        Device3DFormatCallback callback, void* context) = 0;
    virtual int EnumerateSurfaces(Device3DDraw* draw, const Device3DSurfaceDesc& desc, uint32_t flags,
                                  Device3DSurfaceCallback callback, void* context) = 0;

    virtual int CreateSurface(Device3DDraw* draw, const Device3DSurfaceDesc& desc, Device3DSurface** out) = 0;
    virtual void SurfaceRelease(Device3DSurface* surface) = 0;
    virtual int SurfaceGetAttached(Device3DSurface* surface, uint32_t caps, Device3DSurface** out) = 0;
    virtual int SurfaceAttachZBuffer(Device3DSurface* target, Device3DSurface* zBuffer) = 0;
    virtual int SurfaceGetDesc(Device3DSurface* surface, Device3DSurfaceDesc* out) = 0;
    virtual int SurfaceLock(Device3DSurface* surface, const Device3DRect* rect, Device3DSurfaceDesc* out,
                            uint32_t flags) = 0;
    virtual int SurfaceUnlock(Device3DSurface* surface, const Device3DRect* rect) = 0;
    virtual int SurfaceFlip(Device3DSurface* primary, uint32_t flags) = 0;
    virtual int SurfaceBlt(Device3DSurface* dst, const Device3DRect* dstRect, Device3DSurface* src,
                           const Device3DRect* srcRect, uint32_t flags, const Device3DColourKey* key) = 0;
    virtual int SurfaceSetColourKey(Device3DSurface* surface, uint32_t kind, const Device3DColourKey& key) = 0;
    virtual int SurfaceIsLost(Device3DSurface* surface) = 0;
    virtual int SurfaceRestore(Device3DSurface* surface) = 0;
    virtual int SurfaceSetClipperWindow(Device3DSurface* primary, PlatformWindow* window) = 0;
    virtual int SurfaceSetPalette(Device3DSurface* surface, const Device3DPaletteEntry* entries) = 0;

    virtual int CreateDevice(Device3DDraw* draw, const Device3DGuid& device, Device3DSurface* renderTarget,
                             Device3DDevice** out) = 0;
    virtual void DeviceRelease(Device3DDevice* device) = 0;
    virtual int DeviceGetCaps(Device3DDevice* device, Device3DDescription* hardware,
                              Device3DDescription* emulation) = 0;
    virtual Device3DSurface* DeviceGetRenderTarget(Device3DDevice* device) = 0;
    virtual int EnumerateTextureFormats(Device3DDevice* device, Device3DFormatCallback callback,
                                        void* context) = 0;
    virtual int BeginScene(Device3DDevice* device) = 0;
    virtual int EndScene(Device3DDevice* device) = 0;
    virtual int SetRenderState(Device3DDevice* device, int32_t state, uint32_t value) = 0;
    virtual int GetRenderState(Device3DDevice* device, int32_t state, uint32_t* value) = 0;
    virtual int SetLightState(Device3DDevice* device, int32_t state, uint32_t value) = 0;
    virtual int SetTextureStageState(Device3DDevice* device, int32_t stage, int32_t state, uint32_t value) = 0;
    virtual int GetTextureStageState(Device3DDevice* device, int32_t stage, int32_t state, uint32_t* value) = 0;
    virtual int SetTexture(Device3DDevice* device, int32_t stage, Device3DSurface* texture) = 0;
    virtual int SetTransform(Device3DDevice* device, int32_t kind, const float matrix[16]) = 0;
    virtual int GetTransform(Device3DDevice* device, int32_t kind, float matrix[16]) = 0;
    virtual int DrawPrimitive(Device3DDevice* device, int32_t type, uint32_t fvf, const void* vertices,
                              int32_t count, uint32_t flags) = 0;
    virtual int DrawIndexedPrimitive(Device3DDevice* device, int32_t type, uint32_t fvf, const void* vertices,
                                     int32_t vertexCount, const uint16_t* indices, int32_t indexCount,
                                     uint32_t flags) = 0;
    virtual int AddViewport(Device3DDevice* device, Device3DViewport* viewport) = 0;
    virtual int SetCurrentViewport(Device3DDevice* device, Device3DViewport* viewport) = 0;

    virtual int CreateViewport(Device3DDraw* draw, Device3DViewport** out) = 0;
    virtual void ViewportRelease(Device3DViewport* viewport) = 0;
    virtual int ViewportSet(Device3DViewport* viewport, const Device3DViewportDesc& desc) = 0;
    virtual int ViewportGet(Device3DViewport* viewport, Device3DViewportDesc* out) = 0;
    virtual int ViewportClear(Device3DViewport* viewport, int32_t count, const Device3DRect* rects,
                              uint32_t flags, uint32_t colour, float z, uint32_t stencil) = 0;

    virtual const char* LastError() = 0;
};

// Installs a back-end (not owned); null restores the OpenGL one.
void SetDevice3DSystem(Device3DSystem* system);
Device3DSystem* GetDevice3DSystem();
