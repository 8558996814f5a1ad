// Direct3DTexture and Direct3DTextureList: texture surfaces of images and materials, their levels
// loaded through locks with the engine's pixel conversions, and the texture-format map with its log.
#include "d3d/direct3d_texture.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/image.h"
#include "core/palette.h"
#include "d3d/direct3d_environment.h"
#include "platform/files.h"
#include "scene/material.h"

// Turns engine images and materials into device texture surfaces. BuildFormatMap has to run first:
// it asks the device which formats it offers and records, for each engine pixel format, the device
// format and engine code to use instead. CreateTextureSurface then looks up an image's type in
// that map, and Load locks each level and copies the image in, converted to the recorded code. A
// second table, filled in the same call, holds the system-memory formats handed out by
// GetStagingFormat. In both tables an engine code is stored at index code - 1, and code 0 means
// there is no format.
CRF_REGISTER_TYPE(Direct3DTexture, "Direct3DTexture", DefaultFactory<Direct3DTexture>, Type::ClassRecord());
CRF_REGISTER_TYPE(Direct3DTextureList, "Direct3DTextureList", DefaultFactory<Direct3DTextureList>,
                  List::ClassRecord());

namespace {

// Side of the system-memory surface asked about for a staging format.
constexpr int32_t kStagingSurfaceSide = 16;
// The fields a surface request fills in here; CreateTextureSurface adds the mip-map count when
// there are several levels.
constexpr uint32_t kSurfaceDescFlags = DEVICE3D_SD_CAPS | DEVICE3D_SD_HEIGHT | DEVICE3D_SD_WIDTH | DEVICE3D_SD_PIXEL_FORMAT;

// A line that does not fit is cut: vsnprintf returns the length it wanted, so anything from 256 up
// is written as the 255 characters the buffer really holds. A null log is ignored.
void LogPrint(PlatformFile* log, const char* format, ...) {
  if (log == nullptr) return;
  char line[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n > 0) FileWrite(log, line, static_cast<size_t>(n < static_cast<int>(sizeof line) ? n : sizeof line - 1));
}

// One probe of the map: a template and the engine code it records.
struct Probe {
  // Bits per pixel, then the number of bits of each channel; TextureFormatTemplate turns these
  // into masks.
  uint32_t bits, red, green, blue, alpha;
  int palettised;
  int32_t code;
};

struct ProbeRow {
  // The engine format this row finds a device format for. Only the first count probes are tried,
  // in order.
  int32_t engineCode;
  Probe probes[6];
  int32_t count;
};

// The preference order of the map, row by row.
const ProbeRow kProbeRows[] = {
    {IPF_1555_ARGB, {{16, 5, 5, 5, 1, 0, 3}}, 1},
    {IPF_565_RGB, {{16, 5, 6, 5, 0, 0, 4}, {24, 8, 8, 8, 0, 0, 5}, {32, 8, 8, 8, 0, 0, 6}, {16, 5, 5, 5, 1, 0, 3}}, 4},
    {IPF_888_RGB, {{24, 8, 8, 8, 0, 0, 5}, {32, 8, 8, 8, 0, 0, 6}, {16, 5, 6, 5, 0, 0, 4}}, 3},
    {IPF_8888_ARGB, {{32, 8, 8, 8, 8, 0, 6}, {16, 4, 4, 4, 4, 0, 7}, {16, 5, 5, 5, 1, 0, 3}}, 3},
    {IPF_4444_ARGB, {{16, 4, 4, 4, 4, 0, 7}, {32, 8, 8, 8, 8, 0, 6}}, 2},
    {IPF_8_I,
     {{16, 5, 6, 5, 0, 0, 4}, {16, 5, 5, 5, 1, 0, 3}, {24, 8, 8, 8, 0, 0, 5}, {32, 8, 8, 8, 0, 0, 6},
      {32, 8, 8, 8, 8, 0, 6}, {8, 0, 0, 0, 0, 1, 1}},
     6},
    {IPF_8_A, {{8, 0, 0, 0, 8, 0, 2}}, 1},
};

// The template asked for each engine code's staging format (index code - 1).
const Probe kStagingTemplates[kTextureFormatCodes] = {
    {16, 5, 6, 5, 0, 0, 1}, {8, 0, 0, 0, 8, 0, 2}, {16, 5, 5, 5, 1, 0, 3}, {16, 5, 6, 5, 0, 0, 4},
    {24, 8, 8, 8, 0, 0, 5}, {32, 8, 8, 8, 8, 0, 6}, {16, 4, 4, 4, 4, 0, 7},
};

// The wanted format is a separate copy because record is overwritten by the match.
struct FormatSearch {
  Device3DPixelFormat* record;
  Device3DPixelFormat wanted;
};

// Compares the palette flag, the bit count and the four masks; other flags are not compared, so a
// difference in alpha is caught by the alpha mask. Returns 1 to go on and 0 to stop at the first
// match.
int MatchTextureFormat(const Device3DPixelFormat& format, void* context) {
  auto* search = static_cast<FormatSearch*>(context);
  const Device3DPixelFormat& t = search->wanted;
  if ((format.flags & DEVICE3D_PF_PALETTE_INDEXED8) != (t.flags & DEVICE3D_PF_PALETTE_INDEXED8)) return 1;
  if (format.bitCount != t.bitCount || format.redMask != t.redMask || format.greenMask != t.greenMask ||
      format.blueMask != t.blueMask || format.alphaMask != t.alphaMask)
    return 1;
  *search->record = format;
  // Marks the record as found: templates carry a size of 0, and FindDeviceTextureFormat tests for
  // a non-zero one.
  search->record->size = DEVICE3D_PIXEL_FORMAT_SIZE;
  return 0;
}

struct LogWalk {
  PlatformFile* log;
};

// Returning 1 on each call makes the enumeration run through the device's whole list.
int LogTextureFormat(const Device3DPixelFormat& format, void* context) {
  LogPixelFormat(static_cast<LogWalk*>(context)->log, format);
  return 1;
}

// Each surface overwrites the last, so the final one offered is kept; with none offered the
// caller's zeroed description stays as it was.
int KeepLastSurface(const Device3DSurfaceDesc& desc, void* context) {
  *static_cast<Device3DSurfaceDesc*>(context) = desc;
  return 1;
}

}  // namespace

const char* TextureFormatName(int32_t code) {
  static const char* const kNames[] = {"IPF_None",     "IPF_8_I",     "IPF_8_A",       "IPF_1555_ARGB",
                                       "IPF_565_RGB",  "IPF_888_RGB", "IPF_8888_ARGB", "IPF_4444_ARGB"};
  // The upper bound is inclusive because the table has eight names, code 0 included.
  return code >= 0 && code <= kTextureFormatCodes ? kNames[code] : kNames[0];
}

// Load divides a surface's pitch by this and copies nothing when it is 0.
int32_t TextureCodeBytes(int32_t code) {
  switch (code) {
    case IPF_8_I:
    case IPF_8_A: return 1;
    case IPF_1555_ARGB:
    case IPF_565_RGB:
    case IPF_4444_ARGB: return 2;
    case IPF_888_RGB: return 3;
    case IPF_8888_ARGB: return 4;
    default: return 0;
  }
}

// Packs the channels from the lowest bit up in the order blue, green, red, alpha. For 5, 6, 5 and
// no alpha the masks are blue 0x1F, green 0x3F << 5 = 0x7E0, red 0x1F << 11 = 0xF800 and alpha 0.
// The size is left at 0 so that a template is not taken for a format that was found.
Device3DPixelFormat TextureFormatTemplate(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a,
                                          int palettised) {
  Device3DPixelFormat f{};
  f.flags = palettised ? DEVICE3D_PF_PALETTE_INDEXED8 : (a > 0 ? DEVICE3D_PF_ALPHA_PIXELS : 0);
  f.bitCount = bits;
  f.blueMask = (1u << b) - 1;
  f.greenMask = ((1u << g) - 1) << b;
  f.redMask = ((1u << r) - 1) << (b + g);
  // A shift by 32 or more is undefined for a 32-bit value, so that width gets its mask directly.
  f.alphaMask = a >= 32 ? 0xFFFFFFFFu : ((1u << a) - 1) << (b + g + r);
  return f;
}

// The record goes in as a template with size 0. Without a match it still holds that template, and
// the caller has to clear it.
int FindDeviceTextureFormat(Device3DDevice* device, Device3DPixelFormat* record) {
  FormatSearch search{record, *record};
  Device3DEnumerateTextureFormats(device, MatchTextureFormat, &search);
  return record->size != 0 ? 1 : 0;
}

void LogPixelFormat(PlatformFile* log, const Device3DPixelFormat& f) {
  LogPrint(log, "Size: %d\n", static_cast<int>(f.size));
  LogPrint(log, "Flags: %04x\n", f.flags);
  LogPrint(log, "FourCC: %d\n", static_cast<int>(f.fourCC));
  LogPrint(log, "Bits: %d\n", static_cast<int>(f.bitCount));
  LogPrint(log, "R Mask: %04x\n", f.redMask);
  LogPrint(log, "G Mask: %04x\n", f.greenMask);
  LogPrint(log, "B Mask: %04x\n", f.blueMask);
  LogPrint(log, "A Mask: %04x\n\n\n", f.alphaMask);
}

// Asks which surface could be created for the template, without creating one, and names the answer
// by its masks. No answer leaves the format all zero and gives code 0, as do masks outside the
// layouts tested below.
int32_t StagingSurfaceFormat(Device3DDraw* directDraw, const Device3DPixelFormat& templateFormat,
                             Device3DPixelFormat* out) {
  Device3DSurfaceDesc desc;
  InitSurfaceDesc(&desc, kSurfaceDescFlags, DEVICE3D_CAPS_SYSTEM_MEMORY);
  desc.width = desc.height = kStagingSurfaceSide;
  desc.format = templateFormat;
  desc.format.size = DEVICE3D_PIXEL_FORMAT_SIZE;
  // The template's own flags do not say RGB, which a surface request needs, so they are rebuilt
  // from the palette flag and the alpha mask.
  if (templateFormat.flags & DEVICE3D_PF_PALETTE_INDEXED8)
    desc.format.flags = DEVICE3D_PF_PALETTE_INDEXED8;
  else
    desc.format.flags = DEVICE3D_PF_RGB | (templateFormat.alphaMask ? DEVICE3D_PF_ALPHA_PIXELS : 0);
  Device3DSurfaceDesc result{};
  Device3DEnumerateSurfaces(directDraw, desc, DEVICE3D_ENUM_CAN_BE_CREATED | DEVICE3D_ENUM_MATCH, KeepLastSurface,
                            &result);
  const Device3DPixelFormat& f = result.format;
  if (out != nullptr) *out = f;
  if ((f.flags & DEVICE3D_PF_PALETTE_INDEXED8) && f.bitCount == 8) return IPF_8_I;
  if (f.redMask == 0xF800 && f.greenMask == 0x7E0 && f.blueMask == 0x1F) return IPF_565_RGB;
  // The alpha mask is not looked at, so 5-5-5 without alpha counts as IPF_1555_ARGB too.
  if (f.redMask == 0x7C00 && f.greenMask == 0x3E0 && f.blueMask == 0x1F) return IPF_1555_ARGB;
  if (f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF) {
    // A 32-bit format keeps the 32-bit layout with or without alpha; only 24 bits are 8-8-8.
    if (f.alphaMask == 0xFF000000u || f.bitCount == 32) return IPF_8888_ARGB;
    return IPF_888_RGB;
  }
  return 0;
}

Direct3DTexture::Direct3DTexture()
    : surface(nullptr), texture(nullptr), material(nullptr), image(nullptr), deviceCode(0) {}

Direct3DTexture::~Direct3DTexture() { Release(); }

// Both pointers name the same surface, so it is released once and both are cleared; that also
// makes repeated calls harmless.
void Direct3DTexture::Release() {
  if (surface != nullptr) Device3DSurfaceRelease(surface);
  surface = nullptr;
  texture = nullptr;
}

int Direct3DTexture::CreateFromImage(Image* source, Direct3DTextureList* list) {
  Release();
  // Load tells the two kinds of texture apart by this pointer, so a texture reused for an image
  // must drop its material.
  material = nullptr;
  image = source;
  if (list == nullptr || !list->CreateTextureSurface(source, 1, &surface, &deviceCode)) return 0;
  texture = surface;
  return Load();
}

int Direct3DTexture::CreateFromMaterial(Material* source, Direct3DTextureList* list) {
  Release();
  material = source;
  image = source != nullptr ? source->images.ItemAt(0) : nullptr;
  // A null material gives 0 levels, which CreateTextureSurface refuses.
  int32_t levels = source != nullptr ? source->images.Count() : 0;
  if (list == nullptr || !list->CreateTextureSurface(image, levels, &surface, &deviceCode)) return 0;
  texture = surface;
  return Load();
}

// Walks the level chain from the top, pairing level i with image i of the material; an image
// texture has the one pair. A null image, a failed lock or a missing next level ends the walk
// early, and the result is still 1.
int Direct3DTexture::Load() {
  if (surface == nullptr) return 0;
  int32_t count = material != nullptr ? material->images.Count() : 1;
  int32_t bytes = TextureCodeBytes(deviceCode);
  Device3DSurface* level = surface;
  for (int32_t i = 0; i < count && level != nullptr && bytes > 0; ++i) {
    Image* source = material != nullptr ? material->images.ItemAt(i) : image;
    Device3DSurfaceDesc desc{};
    if (source == nullptr || Device3DSurfaceLock(level, nullptr, &desc, DEVICE3D_LOCK_WAIT) != DEVICE3D_OK) break;
    // The view has the level's own size, so an image larger than its level is cut to it.
    Image view;
    // The pitch is in bytes and the view wants its row length in pixels: a pitch of 512 at 2 bytes
    // gives 256. The view writes straight into the locked memory, so Blit does the pixel
    // conversion on the way.
    view.Attach(desc.width, desc.height, deviceCode, desc.memory, desc.pitch / bytes, source->palette);
    view.Blit(0, 0, source->width, source->height, source, 0, 0);
    // The view is released before the unlock, since the memory it points to belongs to the level
    // only while that is locked.
    view.Release();
    Device3DSurfaceUnlock(level, nullptr);
    // A level that reports a count of 1 or less has none below it.
    if (desc.mipMapCount <= 1) break;
    Device3DSurface* next = nullptr;
    if (Device3DSurfaceGetAttached(level, DEVICE3D_CAPS_TEXTURE | DEVICE3D_CAPS_MIP_MAP, &next) != DEVICE3D_OK) break;
    level = next;
  }
  return 1;
}

Direct3DTextureList::Direct3DTextureList()
    : directDraw(nullptr), device(nullptr), deviceFormats{}, deviceCodes{}, stagingFormats{}, stagingCodes{} {}

// The texture joins the list only once it is created and loaded; if either that or the append
// fails it is deleted, and its destructor releases the surface.
Direct3DTexture* Direct3DTextureList::AddImage(Image* source) {
  auto* t = new (std::nothrow) Direct3DTexture();
  if (t == nullptr) return nullptr;
  if (!t->CreateFromImage(source, this) || !Append(t)) {
    delete t;
    return nullptr;
  }
  return t;
}

// Works as AddImage does, but the surface gets one level for each image of the material.
Direct3DTexture* Direct3DTextureList::AddMaterial(Material* source) {
  auto* t = new (std::nothrow) Direct3DTexture();
  if (t == nullptr) return nullptr;
  if (!t->CreateFromMaterial(source, this) || !Append(t)) {
    delete t;
    return nullptr;
  }
  return t;
}

// Both tables are rebuilt from scratch, so a call after a device change leaves nothing of the old
// one. A null device leaves the device codes at 0, and a null directDraw the staging codes.
int Direct3DTextureList::BuildFormatMap(Device3DDraw* newDirectDraw, Device3DDevice* newDevice) {
  directDraw = newDirectDraw;
  device = newDevice;
  std::memset(deviceFormats, 0, sizeof deviceFormats);
  std::memset(deviceCodes, 0, sizeof deviceCodes);
  for (const ProbeRow& row : kProbeRows) {
    Device3DPixelFormat& record = deviceFormats[row.engineCode - 1];
    for (int32_t i = 0; i < row.count; ++i) {
      const Probe& p = row.probes[i];
      // The first probe that matches wins. If the device offers only 32-bit 8-8-8 without alpha,
      // the IPF_565_RGB row fails on its 16 and 24-bit probes, matches the third and records code
      // 6, so 565 images are expanded on loading.
      record = TextureFormatTemplate(p.bits, p.red, p.green, p.blue, p.alpha, p.palettised);
      if (device != nullptr && FindDeviceTextureFormat(device, &record)) {
        deviceCodes[row.engineCode - 1] = p.code;
        break;
      }
      // Removes the unmatched template, so a row where no probe matches ends as all zero.
      std::memset(&record, 0, sizeof record);
    }
  }
  // Mode w+ replaces the previous log. A log that cannot be opened is skipped without affecting
  // the map.
  PlatformFile* log = FileOpen(kLogName, "w+");
  if (log != nullptr) {
    LogWalk walk{log};
    if (device != nullptr) Device3DEnumerateTextureFormats(device, LogTextureFormat, &walk);
    for (int32_t code = 1; code <= kTextureFormatCodes; ++code) {
      LogPrint(log, "Pixel-format Map: %s to %s\n", TextureFormatName(code), TextureFormatName(deviceCodes[code - 1]));
      LogPixelFormat(log, deviceFormats[code - 1]);
    }
    FileClose(log);
  }
  for (int32_t code = 1; code <= kTextureFormatCodes; ++code) {
    const Probe& p = kStagingTemplates[code - 1];
    Device3DPixelFormat t = TextureFormatTemplate(p.bits, p.red, p.green, p.blue, p.alpha, p.palettised);
    // The code comes from the format the system answers with, which can differ from the one the
    // template asked for.
    stagingCodes[code - 1] = directDraw != nullptr ? StagingSurfaceFormat(directDraw, t, &stagingFormats[code - 1]) : 0;
    if (directDraw == nullptr) std::memset(&stagingFormats[code - 1], 0, sizeof stagingFormats[code - 1]);
  }
  return 1;
}

// Creates the surface in the mapped device format but does not fill it; Load does that, using the
// code returned in outCode.
int Direct3DTextureList::CreateTextureSurface(Image* source, int32_t levels, Device3DSurface** out,
                                              int32_t* outCode) {
  if (source == nullptr || levels < 1 || out == nullptr || outCode == nullptr) return 0;
  *out = nullptr;
  // The type indexes the map tables, so it is checked against 1 to 7 first.
  int32_t type = source->pixelType;
  if (type < 1 || type > kTextureFormatCodes || directDraw == nullptr) return 0;
  *outCode = deviceCodes[type - 1];
  // An engine format the device has no format for is refused before a surface is asked for.
  if (*outCode == 0) return 0;
  Device3DSurfaceDesc desc;
  uint32_t caps = DEVICE3D_CAPS_TEXTURE;
  uint32_t flags = kSurfaceDescFlags;
  if (levels > 1) {
    caps |= DEVICE3D_CAPS_MIP_MAP | DEVICE3D_CAPS_COMPLEX;
    flags |= DEVICE3D_SD_MIP_MAP_COUNT;
  }
  InitSurfaceDesc(&desc, flags, caps);
  desc.width = source->width;
  desc.height = source->height;
  // A single level passes 0 here, and the matching flag is left out above.
  desc.mipMapCount = levels > 1 ? levels : 0;
  // Leaves it to the texture manager to move the surface in and out of video memory, which is why
  // no memory type is requested in caps.
  desc.caps2 = DEVICE3D_CAPS2_TEXTURE_MANAGE;
  desc.format = deviceFormats[type - 1];
  if (Device3DCreateSurface(directDraw, desc, out) != DEVICE3D_OK || *out == nullptr) {
    *out = nullptr;
    return 0;
  }
  // Needed only if the device format itself is palettised; for the other formats the palette
  // colours are resolved while Load copies the pixels.
  if (*outCode == IPF_8_I && source->palette != nullptr) {
    Device3DPaletteEntry entries[DEVICE3D_PALETTE_ENTRIES];
    for (int32_t i = 0; i < DEVICE3D_PALETTE_ENTRIES; ++i) {
      uint32_t c = source->palette->ColourAt(i);
      // Splits a colour held as 0xRRGGBB: 0x112233 becomes 0x11, 0x22, 0x33, with 0xFF in the last
      // byte.
      entries[i] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 0xFF};
    }
    Device3DSurfaceSetPalette(*out, entries);
  }
  return 1;
}

// The code is both input and output. One outside 1 to 7 is answered with a cleared format and code
// 0, still with a result of 1, so callers have to test the code as well.
int Direct3DTextureList::GetStagingFormat(Device3DPixelFormat* out, int32_t* code) {
  if (code == nullptr) return 0;
  if (*code < 1 || *code > kTextureFormatCodes) {
    if (out != nullptr) std::memset(out, 0, sizeof *out);
    *code = 0;
    return 1;
  }
  // Copied before the code is replaced, because the index comes from the caller's original code.
  if (out != nullptr) *out = stagingFormats[*code - 1];
  *code = stagingCodes[*code - 1];
  return 1;
}
