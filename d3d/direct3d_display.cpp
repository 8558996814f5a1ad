// Direct3DDisplay: driver, device and mode enumeration with the device checks and their log, the
// modes offered, mode switches, presenting, back-buffer locks and read-back.
#include "d3d/direct3d_display.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/palette.h"
#include "d3d/direct3d_environment.h"
#include "platform/files.h"
#include "platform/window.h"

// Builds process-wide lists of Direct3D drivers, their devices and the devices' video modes, and
// turns them into the modes a display offers, switches to and locks for pixel access. Enumeration
// nests three callbacks: a driver report starts a device walk, and each device kept so far starts
// a mode walk. EnumerateModes flattens the lists into mode entries that point back into the
// records, and SetMode hands an entry's identifiers to the environment. The lists are shared by
// the live displays and freed when the last one is destroyed. Pixel access goes through
// LockBackBuffer and UnlockBackBuffer, whose calls must pair up.
CRF_REGISTER_TYPE(Direct3DDisplay, "Direct3DDisplay", DefaultFactory<Direct3DDisplay>, Display::ClassRecord());

namespace {

// Devices the enumeration treats by identity: the null device is skipped, the reference
// rasterizer is remembered.
constexpr Device3DGuid kNullDeviceGuid = {
    {0x22, 0xDF, 0x67, 0x87, 0xCC, 0xBA, 0xD1, 0x11, 0x89, 0x69, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8}};
constexpr Device3DGuid kReferenceRasterizerGuid = {
    {0x43, 0x66, 0x93, 0x50, 0xE9, 0x13, 0xD1, 0x11, 0x89, 0xAA, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};

// The default mode of a device is 640 x 480 at 16 bits when it is listed, else the first mode in
// the list.
constexpr int32_t kDefaultModeWidth = 640;
constexpr int32_t kDefaultModeHeight = 480;
constexpr uint32_t kDefaultModeBits = 16;

int32_t liveDisplays = 0;
// Head of the owning list, in the order the drivers were reported.
Direct3DDriverInfo* driverList = nullptr;
// Borrowed pointer into driverList, so FreeDirect3DDrivers must clear it together with the list.
Direct3DDriverInfo* selectedDriver = nullptr;
// Kept here because the enumeration's context pointer already carries the walk. A negative answer
// rejects a device; a null callback accepts it.
Direct3DConfirmCallback confirmCallback = nullptr;
// Open only while EnumerateModes runs the enumeration. At other times it is null, which makes
// LogPrint drop its output.
PlatformFile* modesLog = nullptr;
// Set as soon as a device other than the null device is reported, so it says nothing about whether
// that device was kept.
int deviceEnumerated = 0;
int referenceEnumerated = 0;
// Refreshed by UpdateDesktopCompatibility; EnumerateModes derives the windowed mode's pixel type
// from it.
uint32_t desktopBits = 0;

bool SameGuid(const Device3DGuid& a, const Device3DGuid& b) { return std::memcmp(a.bytes, b.bytes, 16) == 0; }

// The precision of 39 leaves room for the end in a 40-character field, so it must change together
// with kD3DNameChars. A null name becomes an empty one.
void CopyName(char* to, const char* from) { std::snprintf(to, kD3DNameChars, "%.39s", from ? from : ""); }

// Formats into a fixed buffer and does nothing for a null log. vsnprintf returns the length the
// full text would have had, so a 300-character line is clamped to the 255 characters actually
// stored; a negative result, a formatting error, writes nothing.
void LogPrint(PlatformFile* log, const char* format, ...) {
  if (log == nullptr) return;
  char line[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n > 0) FileWrite(log, line, static_cast<size_t>(n < static_cast<int>(sizeof line) ? n : sizeof line - 1));
}

// Walks of the enumeration callbacks.
struct DriverWalk {
  // The driver being filled. It joins driverList only after the walk, once it is known to have a
  // device.
  Direct3DDriverInfo* driver;
  Device3DDraw* draw;
  uint32_t desktopBits;
  bool outOfMemory;
};

// Context of one device's mode walk; the flag tells a stop for lack of memory from a normal end.
struct ModeWalk {
  Direct3DDeviceInfo* device;
  bool outOfMemory;
};

// Only the depth counts here, at whatever resolution.
bool HasModeOfDepth(const Direct3DDeviceInfo* device, uint32_t bits) {
  for (const Direct3DModeInfo* m = device->firstMode; m != nullptr; m = m->next)
    if (m->surfaceDesc.format.bitCount == bits) return true;
  return false;
}

// Frees the modes and then the device, but does not unlink it: the caller must have read
// device->next beforehand, or never have linked the device.
void FreeDevice(Direct3DDeviceInfo* device) {
  while (device->firstMode != nullptr) {
    Direct3DModeInfo* next = device->firstMode->next;
    delete device->firstMode;
    device->firstMode = next;
  }
  delete device;
}

// The desktop's bits per pixel, read on the primary display driver.
uint32_t ReadDesktopBits() {
  // Returns 0 when the driver or its mode cannot be read. No kept mode matches 0, since
  // EnumModeCallback drops depths of 8 bits or less, so every device then counts as incompatible
  // with the desktop.
  int error = 0;
  Device3DDraw* draw = Device3DDrawCreate(nullptr, &error);
  if (draw == nullptr) return 0;
  Device3DSurfaceDesc mode{};
  uint32_t bits = Device3DGetDisplayMode(draw, &mode) == DEVICE3D_OK ? mode.format.bitCount : 0;
  Device3DDrawRelease(draw);
  return bits;
}

// Works from the depth alone, so a 16-bit desktop is taken as 565. Other depths give 0, and
// EnumerateModes then offers no windowed mode.
int32_t PixelTypeOfDesktop(uint32_t bits) {
  switch (bits) {
    case 8: return IPF_8_I;
    case 16: return IPF_565_RGB;
    case 24: return IPF_888_RGB;
    case 32: return IPF_8888_ARGB;
    default: return 0;
  }
}

}  // namespace

// Matches the colour masks exactly; a near miss gives 0. Alpha is examined only at 8 bits, so 16
// bits with masks 0x7C00, 0x3E0 and 0x1F is IPF_1555_ARGB even when the alpha mask is 0.
int32_t PixelFormatFromMasks(int32_t paletteIndexed, uint32_t bits, uint32_t red, uint32_t green, uint32_t blue,
                             uint32_t alpha) {
  switch (bits) {
    case 8:
      if (paletteIndexed && alpha == 0) return IPF_8_I;
      if (alpha == 0xFF) return IPF_8_A;
      return 0;
    case 16:
      if (red == 0xF00 && green == 0xF0 && blue == 0xF) return IPF_4444_ARGB;
      if (red == 0x7C00 && green == 0x3E0 && blue == 0x1F) return IPF_1555_ARGB;
      if (red == 0xF800 && green == 0x7E0 && blue == 0x1F) return IPF_565_RGB;
      return 0;
    case 24:
      return red == 0xFF0000 && green == 0xFF00 && blue == 0xFF ? IPF_888_RGB : 0;
    case 32:
      if (red == 0xFF0000 && green == 0xFF00 && blue == 0xFF) return IPF_8888_ARGB;
      if (red == 0xFFC00000 && green == 0x3FFC00 && blue == 0x3FF) return kPixelType101010;
      return 0;
    default:
      return 0;
  }
}

int32_t PixelFormatFromMasks(const Device3DPixelFormat& f) {
  return PixelFormatFromMasks((f.flags & DEVICE3D_PF_PALETTE_INDEXED8) ? 1 : 0, f.bitCount, f.redMask, f.greenMask,
                              f.blueMask, f.alphaMask);
}

int32_t LiveDirect3DDisplays() { return liveDisplays; }
int Direct3DDeviceWasEnumerated() { return deviceEnumerated; }
int ReferenceRasterizerWasEnumerated() { return referenceEnumerated; }
Direct3DDriverInfo* GetFirstDirect3DDriver() { return driverList; }
Direct3DDriverInfo* GetSelectedDirect3DDriver() { return selectedDriver; }

// Returns 1 to go on with the next mode and 0 to stop. Modes of 16, 24 and 32 bits need the
// matching bit in the device's render depths, and palette depths are passed over.
int EnumModeCallback(const Device3DSurfaceDesc& mode, void* context) {
  auto* walk = static_cast<ModeWalk*>(context);
  Direct3DDeviceInfo* device = walk->device;
  uint32_t depths = device->description.deviceRenderBitDepth;
  uint32_t bits = mode.format.bitCount;
  if (bits == 32 && !(depths & DEVICE3D_BITDEPTH_32)) return 1;
  if (bits == 24 && !(depths & DEVICE3D_BITDEPTH_24)) return 1;
  if (bits == 16 && !(depths & DEVICE3D_BITDEPTH_16)) return 1;
  if (bits <= 8) return 1;
  // Value initialisation makes next null, which the walk to the tail depends on.
  auto* record = new (std::nothrow) Direct3DModeInfo{};
  if (record == nullptr) {
    walk->outOfMemory = true;
    return 0;
  }
  record->surfaceDesc = mode;
  std::snprintf(record->name, kD3DNameChars, "%ld x %ld x %ld", static_cast<long>(mode.width),
                static_cast<long>(mode.height), static_cast<long>(bits));
  // Walking the address of the link rather than the record lets an empty list and a filled one
  // take the same path, and keeps the reported order.
  Direct3DModeInfo** tail = &device->firstMode;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = record;
  return 1;
}

// Filters one reported device, collects its modes and links it to the driver being filled.
// Rejected devices return 1 so that the walk goes on; 0 ends it when memory runs out.
int EnumDeviceCallback(const Device3DDeviceReport& report, void* context) {
  auto* walk = static_cast<DriverWalk*>(context);
  if (walk == nullptr || walk->driver == nullptr) return 0;
  Direct3DDriverInfo* driver = walk->driver;
  if (SameGuid(report.guid, kNullDeviceGuid)) return 1;
  deviceEnumerated = 1;
  // A hardware description with any flag set marks a hardware device; otherwise the software
  // description is used for every later test.
  int isHardware = report.hardware.flags != 0 ? 1 : 0;
  const Device3DDescription& description = isHardware ? report.hardware : report.software;
  // Software devices are kept only under the primary driver, the one whose guidPointer is null.
  if (!isHardware && driver->guidPointer != nullptr) return 1;
  if (confirmCallback != nullptr && confirmCallback(description, driver->hardwareCaps) < 0) return 1;
  auto* device = new (std::nothrow) Direct3DDeviceInfo{};
  if (device == nullptr) {
    walk->outOfMemory = true;
    return 0;
  }
  device->guid = report.guid;
  // Points into the record itself, so a record must not be copied or moved: the copy would still
  // refer to the old one.
  device->guidPointer = &device->guid;
  CopyName(device->name, report.name);
  device->description = description;
  device->isHardware = isHardware;
  ModeWalk modes{device, false};
  Device3DEnumerateDisplayModes(walk->draw, EnumModeCallback, &modes);
  device->defaultMode = device->firstMode;
  for (Direct3DModeInfo* m = device->firstMode; m != nullptr; m = m->next)
    if (m->surfaceDesc.width == kDefaultModeWidth && m->surfaceDesc.height == kDefaultModeHeight &&
        m->surfaceDesc.format.bitCount == kDefaultModeBits) {
      device->defaultMode = m;
      break;
    }
  // Windowed drawing needs both the driver's capability and a mode of the desktop's depth. Only
  // the primary driver's devices are marked windowed at this stage; SelectDirect3DDevice can
  // change the mark on the device it picks.
  if ((driver->hardwareCaps.caps2 & DEVICE3D_DRIVER_CAPS2_CAN_RENDER_WINDOWED) &&
      HasModeOfDepth(device, walk->desktopBits)) {
    device->compatibleWithDesktop = 1;
    if (driver->guidPointer == nullptr) device->windowed = 1;
  }
  // A device without a usable mode is dropped before anything links to it.
  if (device->firstMode == nullptr) {
    FreeDevice(device);
  } else {
    Direct3DDeviceInfo** tail = &driver->firstDevice;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = device;
    // The current device is chosen only among kept devices, so it never points at a freed one.
    if (isHardware || (driver->currentDevice == nullptr && (report.software.colorModel & DEVICE3D_COLOR_RGB)))
      driver->currentDevice = device;
  }
  if (SameGuid(report.guid, kReferenceRasterizerGuid)) referenceEnumerated = 1;
  // A mode walk cut short keeps the modes found so far, but ends the device walk.
  return modes.outOfMemory ? 0 : 1;
}

// Builds one driver record around a temporary draw object. A driver that cannot be opened is
// skipped with 1, and only lack of memory stops the enumeration.
int EnumDriverCallback(const Device3DDriverReport& report, void* context) {
  bool* outOfMemory = static_cast<bool*>(context);
  int error = 0;
  Device3DDraw* draw = Device3DDrawCreate(report.hasGuid ? &report.guid : nullptr, &error);
  if (draw == nullptr) return 1;
  auto* driver = new (std::nothrow) Direct3DDriverInfo{};
  if (driver == nullptr) {
    Device3DDrawRelease(draw);
    if (outOfMemory != nullptr) *outOfMemory = true;
    return 0;
  }
  driver->guid = report.guid;
  // Null stands for the primary display driver, both in the tests here and when SetMode passes the
  // pointer on.
  driver->guidPointer = report.hasGuid ? &driver->guid : nullptr;
  CopyName(driver->description, report.description);
  CopyName(driver->name, report.name);
  driver->monitor = report.monitor;
  Device3DDrawGetCaps(draw, &driver->hardwareCaps, &driver->emulationCaps);
  Device3DSurfaceDesc mode{};
  DriverWalk walk{driver, draw, Device3DGetDisplayMode(draw, &mode) == DEVICE3D_OK ? mode.format.bitCount : 0, false};
  Device3DEnumerateDevices(draw, EnumDeviceCallback, &walk);
  // Drivers that ended up with no device are discarded, so every listed driver has at least one.
  if (driver->firstDevice != nullptr) {
    Direct3DDriverInfo** tail = &driverList;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = driver;
    // A provisional choice: SelectDirect3DDevice replaces it when one of its passes finds a
    // device.
    if (driver->guidPointer == nullptr) selectedDriver = driver;
  } else {
    delete driver;
  }
  // Needed on both paths, and possible here because the records hold copies and no reference to
  // the draw object.
  Device3DDrawRelease(draw);
  if (walk.outOfMemory && outOfMemory != nullptr) *outOfMemory = true;
  return walk.outOfMemory ? 0 : 1;
}

// Appends to driverList without clearing it, so it must start from an empty list; a second run
// without FreeDirect3DDrivers would list the drivers twice. The selection runs even after memory
// ran out, over whatever was kept.
int EnumerateDirect3DDrivers(Direct3DConfirmCallback confirm) {
  confirmCallback = confirm;
  referenceEnumerated = 0;
  bool outOfMemory = false;
  Device3DEnumerateDrivers(EnumDriverCallback, &outOfMemory);
  SelectDirect3DDevice();
  return outOfMemory ? 0 : 1;
}

// Mode entries made by EnumerateModes point into these records and must not be used afterwards.
void FreeDirect3DDrivers() {
  while (driverList != nullptr) {
    Direct3DDriverInfo* next = driverList->next;
    while (driverList->firstDevice != nullptr) {
      // Holds the following device, read before FreeDevice destroys the record containing the
      // link.
      Direct3DDeviceInfo* device = driverList->firstDevice->next;
      FreeDevice(driverList->firstDevice);
      driverList->firstDevice = device;
    }
    delete driverList;
    driverList = next;
  }
  selectedDriver = nullptr;
}

// Reads the desktop depth afresh and overwrites the compatibility found during enumeration. The
// windowed marks stay as they are.
void UpdateDesktopCompatibility() {
  desktopBits = ReadDesktopBits();
  for (Direct3DDriverInfo* d = driverList; d != nullptr; d = d->next)
    for (Direct3DDeviceInfo* v = d->firstDevice; v != nullptr; v = v->next)
      v->compatibleWithDesktop = HasModeOfDepth(v, desktopBits) ? 1 : 0;
}

// Takes the first device that fits the earliest pass. When no device fits, the earlier selection
// stays.
void SelectDirect3DDevice() {
  UpdateDesktopCompatibility();
  struct Pass {
    int hardware;
    int windowed;
  };
  // In order: windowed hardware, windowed software, full-screen hardware, full-screen software. A
  // software device that can draw in the desktop window therefore wins over a hardware device that
  // can only run full screen.
  const Pass passes[] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
  for (const Pass& pass : passes)
    for (Direct3DDriverInfo* d = driverList; d != nullptr; d = d->next) {
      if (pass.windowed && !(d->hardwareCaps.caps2 & DEVICE3D_DRIVER_CAPS2_CAN_RENDER_WINDOWED)) continue;
      for (Direct3DDeviceInfo* v = d->firstDevice; v != nullptr; v = v->next) {
        if (v->isHardware != pass.hardware) continue;
        if (pass.windowed && !v->compatibleWithDesktop) continue;
        // Also clears the mark when a full-screen pass makes the choice.
        v->windowed = pass.windowed;
        selectedDriver = d;
        d->currentDevice = v;
        return;
      }
    }
}

// Confirmation callback for the enumeration: logs the description, then tests the triangle
// capabilities in order and reports only the first that fails. The negative result makes
// EnumDeviceCallback skip the device.
int Direct3DDisplay::CheckDevice(const Device3DDescription& description, const Device3DDriverCaps&) {
  if (modesLog != nullptr) {
    LogPrint(modesLog, "\n\n");
    LogDeviceDescription(modesLog, description);
  }
  const Device3DPrimitiveCaps& tri = description.triCaps;
  // A monochrome device announces Gouraud shading through a different bit, so the bit to test
  // follows the colour model.
  uint32_t gouraud = description.colorModel == DEVICE3D_COLOR_MONO ? DEVICE3D_SHADE_COLOR_GOURAUD_MONO
                                                                   : DEVICE3D_SHADE_COLOR_GOURAUD_RGB;
  const char* failure = nullptr;
  if (!(tri.shadeCaps & gouraud)) {
    failure = "Gouraud shade support fails\n";
  } else if (description.textureOpCaps == 0 || description.textureOpCaps == DEVICE3D_TOP_CAPS_DISABLE) {
    // A device whose only texture operation is "disable" is treated like one with none.
    failure = "Texture operation support fails\n";
  } else if (!(tri.textureCaps & DEVICE3D_TEXTURE_ALPHA)) {
    failure = "Alpha texture support fails\n";
  } else if (!(((tri.srcBlendCaps & DEVICE3D_BLEND_CAPS_SRC_ALPHA) && (tri.srcBlendCaps & DEVICE3D_BLEND_CAPS_DEST_COLOR)) ||
               (tri.destBlendCaps & DEVICE3D_BLEND_CAPS_SRC_COLOR))) {
    // Reached only when both alternatives are missing: source alpha together with destination
    // colour as source factors, or source colour as a destination factor.
    failure = "Source alpha blend support fails\n";
  } else if (!((tri.destBlendCaps & DEVICE3D_BLEND_CAPS_ZERO) && (tri.destBlendCaps & DEVICE3D_BLEND_CAPS_INV_SRC_ALPHA))) {
    failure = "Destination alpha blend support fails\n";
  } else if (!(tri.zCmpCaps & DEVICE3D_CMP_CAPS_LESS_EQUAL)) {
    failure = "Depth buffer compare support fails\n";
  }
  if (failure != nullptr) {
    LogPrint(modesLog, "%s", failure);
    return -1;
  }
  LogPrint(modesLog, "Device is OK\n");
  return 1;
}

namespace {

// Shared by the line and triangle capabilities; kind is the prefix that tells them apart in the
// log, as in "dpcTriCaps.dwShadeCaps".
void LogPrimitiveCaps(PlatformFile* log, const char* kind, const Device3DPrimitiveCaps& c) {
  LogPrint(log, "%s.dwSize: %d\n", kind, static_cast<int>(c.size));
  LogPrint(log, "%s.dwMiscCaps: 0x%08x\n", kind, c.miscCaps);
  LogPrint(log, "%s.dwRasterCaps: 0x%08x\n", kind, c.rasterCaps);
  LogPrint(log, "%s.dwZCmpCaps: 0x%08x\n", kind, c.zCmpCaps);
  LogPrint(log, "%s.dwSrcBlendCaps: 0x%08x\n", kind, c.srcBlendCaps);
  LogPrint(log, "%s.dwDestBlendCaps: 0x%08x\n", kind, c.destBlendCaps);
  LogPrint(log, "%s.dwAlphaCmpCaps: 0x%08x\n", kind, c.alphaCmpCaps);
  LogPrint(log, "%s.dwShadeCaps: 0x%08x\n", kind, c.shadeCaps);
  LogPrint(log, "%s.dwTextureCaps: 0x%08x\n", kind, c.textureCaps);
  LogPrint(log, "%s.dwTextureFilterCaps: 0x%08x\n", kind, c.textureFilterCaps);
  LogPrint(log, "%s.dwTextureBlendCaps: 0x%08x\n", kind, c.textureBlendCaps);
  LogPrint(log, "%s.dwTextureAddressCaps: 0x%08x\n", kind, c.textureAddressCaps);
  LogPrint(log, "%s.dwStippleWidth: %d\n", kind, static_cast<int>(c.stippleWidth));
  LogPrint(log, "%s.dwStippleHeight: %d\n", kind, static_cast<int>(c.stippleHeight));
}

}  // namespace

void Direct3DDisplay::LogDeviceDescription(PlatformFile* log, const Device3DDescription& d) {
  // The %d conversions read an int from the variable arguments, so the unsigned fields are
  // converted first.
  auto I = [](uint32_t v) { return static_cast<int>(v); };
  LogPrint(log, "dwSize: %d\n", I(d.size));
  LogPrint(log, "dwFlags: 0x%08x\n", d.flags);
  LogPrint(log, "dcmColorModel: %d\n", I(d.colorModel));
  LogPrint(log, "dwDevCaps: 0x%08x\n", d.devCaps);
  LogPrint(log, "dtcTransformCaps.dwSize: %d\n", I(d.transformCaps.size));
  LogPrint(log, "dtcTransformCaps.dwCaps: 0x%08x\n", d.transformCaps.caps);
  LogPrint(log, "bClipping: %d\n", d.clipping);
  LogPrint(log, "dlcLightingCaps.dwSize: %d\n", I(d.lightingCaps.size));
  LogPrint(log, "dlcLightingCaps.dwCaps: 0x%08x\n", d.lightingCaps.caps);
  LogPrint(log, "dlcLightingCaps.dwLightingModel: %d\n", I(d.lightingCaps.lightingModel));
  LogPrint(log, "dlcLightingCaps.dwNumLights: %d\n", I(d.lightingCaps.numLights));
  LogPrimitiveCaps(log, "dpcLineCaps", d.lineCaps);
  LogPrimitiveCaps(log, "dpcTriCaps", d.triCaps);
  LogPrint(log, "dwDeviceRenderBitDepth: 0x%08x\n", d.deviceRenderBitDepth);
  LogPrint(log, "dwDeviceZBufferBitDepth: 0x%08x\n", d.deviceZBufferBitDepth);
  LogPrint(log, "dwMaxBufferSize: %d\n", I(d.maxBufferSize));
  LogPrint(log, "dwMaxVertexCount: %d\n", I(d.maxVertexCount));
  LogPrint(log, "dwMinTextureWidth: %d\n", I(d.minTextureWidth));
  LogPrint(log, "dwMinTextureHeight: %d\n", I(d.minTextureHeight));
  LogPrint(log, "dwMaxTextureWidth: %d\n", I(d.maxTextureWidth));
  LogPrint(log, "dwMaxTextureHeight: %d\n", I(d.maxTextureHeight));
  LogPrint(log, "dwMinStippleWidth: %d\n", I(d.minStippleWidth));
  LogPrint(log, "dwMaxStippleWidth: %d\n", I(d.maxStippleWidth));
  LogPrint(log, "dwMinStippleHeight: %d\n", I(d.minStippleHeight));
  LogPrint(log, "dwMaxStippleHeight: %d\n", I(d.maxStippleHeight));
  LogPrint(log, "dwMaxTextureRepeat: %d\n", I(d.maxTextureRepeat));
  LogPrint(log, "dwMaxTextureAspectRatio: %d\n", I(d.maxTextureAspectRatio));
  LogPrint(log, "dwMaxAnisotropy: %d\n", I(d.maxAnisotropy));
  LogPrint(log, "dvGuardBandLeft: %f\n", static_cast<double>(d.guardBandLeft));
  LogPrint(log, "dvGuardBandTop: %f\n", static_cast<double>(d.guardBandTop));
  LogPrint(log, "dvGuardBandRight: %f\n", static_cast<double>(d.guardBandRight));
  LogPrint(log, "dvGuardBandBottom: %f\n", static_cast<double>(d.guardBandBottom));
  LogPrint(log, "dvExtentsAdjust: %f\n", static_cast<double>(d.extentsAdjust));
  LogPrint(log, "dwStencilCaps: 0x%08x\n", d.stencilCaps);
  LogPrint(log, "dwFVFCaps: 0x%08x\n", d.fvfCaps);
  LogPrint(log, "dwTextureOpCaps: 0x%08x\n", d.textureOpCaps);
  LogPrint(log, "wMaxTextureBlendStages: %d\n", static_cast<int>(d.maxTextureBlendStages));
  LogPrint(log, "wMaxSimultaneousTextures: %d\n", static_cast<int>(d.maxSimultaneousTextures));
}

Direct3DDisplay::Direct3DDisplay()
    : DCDisplay(nullptr, nullptr), environment(nullptr), ownsEnvironment(0), lockCount(0), lockRect{} {
  ++liveDisplays;
}

Direct3DDisplay::~Direct3DDisplay() {
  while (lockCount > 0) UnlockBackBuffer();
  // Must follow the unlocking above, which reaches the render target through the environment's
  // device.
  if (ownsEnvironment) delete environment;
  environment = nullptr;
  staging.Release();
  if (--liveDisplays == 0) FreeDirect3DDrivers();
}

// The second argument is not read: whether the display runs windowed depends on the mode later
// given to SetMode.
Display* MakeDirect3DDisplay(PlatformWindow* window, int) {
  auto* display = new (std::nothrow) Direct3DDisplay();
  if (display != nullptr) display->SetWindow(window, nullptr);
  return display;
}

// The cast relies on the list holding Direct3DDisplayMode entries, the type EnumerateModes
// appends.
Direct3DDisplayMode* Direct3DDisplay::CurrentMode() {
  if (modeIndex < 0) return nullptr;
  return static_cast<Direct3DDisplayMode*>(modes.ItemAt(modeIndex));
}

// The size and depth limits are ignored. Each device contributes its windowed mode first, if it
// has one, and then its video modes.
int Direct3DDisplay::EnumerateModes(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  // Later displays reuse the records the first one made.
  if (liveDisplays == 1 && driverList == nullptr) {
    modesLog = FileOpen(kModesLogName, "w");
    // If the log could not be opened, enumeration still runs, just without output.
    EnumerateDirect3DDrivers(Direct3DDisplay::CheckDevice);
    if (modesLog != nullptr) FileClose(modesLog);
    modesLog = nullptr;
  }
  for (Direct3DDriverInfo* d = driverList; d != nullptr; d = d->next)
    for (Direct3DDeviceInfo* v = d->firstDevice; v != nullptr; v = v->next) {
      // Two names of up to 39 characters, the separator and the end need 81 characters, and 84 are
      // available.
      char name[2 * kD3DNameChars + 4];
      std::snprintf(name, sizeof name, "%s, %s", d->description, v->name);
      int32_t flags = v->isHardware ? DisplayModeFlagHardware : 0;
      int32_t desktopType = PixelTypeOfDesktop(desktopBits);
      // The entry has no videoMode and leaves its size alone; SetMode, GetSize and LockBackBuffer
      // recognise it by these.
      if (v->windowed && v->compatibleWithDesktop && desktopType != 0) {
        auto* mode = new (std::nothrow) Direct3DDisplayMode();
        if (mode == nullptr) return modes.Count() > 0 ? 1 : 0;
        mode->pixelType = desktopType;
        mode->flags = flags;
        mode->name = name;
        mode->driver = d;
        mode->device = v;
        // An entry the list did not take is freed here, and the loop carries on.
        if (!modes.Append(mode)) delete mode;
      }
      for (Direct3DModeInfo* m = v->firstMode; m != nullptr; m = m->next) {
        auto* mode = new (std::nothrow) Direct3DDisplayMode();
        if (mode == nullptr) return modes.Count() > 0 ? 1 : 0;
        mode->width = m->surfaceDesc.width;
        mode->height = m->surfaceDesc.height;
        // A format that matches no known masks gives 0, and the mode is still listed.
        mode->pixelType = PixelFormatFromMasks(m->surfaceDesc.format);
        mode->flags = flags;
        mode->name = name;
        mode->driver = d;
        mode->device = v;
        mode->videoMode = m;
        if (!modes.Append(mode)) delete mode;
      }
    }
  return modes.Count() > 0 ? 1 : 0;
}

// The index and entry are checked before anything is closed, so a bad index leaves the current
// mode running. A failed creation does not bring the previous mode back.
int Direct3DDisplay::SetMode(int32_t index) {
  if (index < 0 || index >= modes.Count()) return 0;
  auto* mode = static_cast<Direct3DDisplayMode*>(modes.ItemAt(index));
  if (mode == nullptr || mode->driver == nullptr || mode->device == nullptr) return 0;
  if (environment == nullptr) {
    environment = new (std::nothrow) Direct3DEnvironment();
    if (environment == nullptr) return 0;
    ownsEnvironment = 1;
  }
  // The old device objects must go before Create makes new ones in the same environment, which is
  // kept across mode switches.
  if (modeIndex != -1) Close();
  modeIndex = index;
  bool full = mode->videoMode != nullptr && mode->width != 0;
  uint32_t flags = Direct3DEnvironment::kModeBackBuffer | Direct3DEnvironment::kModeZBuffer |
                   (full ? Direct3DEnvironment::kModeFullScreen : 0);
  // The windowed mode passes no surface description and no full-screen flag. A result of 0 means
  // success.
  int result = environment->Create(window, mode->driver->guidPointer, mode->device->guidPointer,
                                   mode->videoMode != nullptr ? &mode->videoMode->surfaceDesc : nullptr, flags);
  if (result != 0) {
    modeIndex = -1;
    return 0;
  }
  return 1;
}

int Direct3DDisplay::Close() {
  // A lock still held goes with the surfaces.
  if (lockCount > 0) {
    // Collapses nested locks: a count of 3 becomes 1, and the single unlock then brings it to 0
    // and really releases the surface. This has to come before Destroy, because the unlock needs
    // the device.
    lockCount = 1;
    UnlockBackBuffer();
  }
  if (environment != nullptr && modeIndex != -1) environment->Destroy();
  modeIndex = -1;
  return 0;
}

int Direct3DDisplay::GetSize(int32_t out[2]) {
  if (modeIndex == -1 || window == nullptr) return 0;
  Direct3DDisplayMode* mode = CurrentMode();
  if (mode != nullptr && mode->width != 0) {
    out[0] = mode->width;
    out[1] = mode->height;
    return 1;
  }
  // Cleared first so that the caller gets defined values even if the query writes nothing.
  out[0] = out[1] = 0;
  WindowGetClientSize(window, out);
  return 1;
}

int Direct3DDisplay::Flip(int wait) {
  if (environment == nullptr) return 0;
  int result = environment->Present(wait);
  // The frame that met the lost surface is not presented again here; the next call shows a new
  // one.
  if (result == DEVICE3D_SURFACE_LOST) {
    environment->RestoreSurfaces();
    return 1;
  }
  return result == 0 ? 1 : 0;
}

// Null out pointers are skipped. The results still belong to the environment, and Close releases
// its device objects.
void Direct3DDisplay::GetDeviceInterfaces(Device3DDraw** directDraw, Device3DDevice** device,
                                          Device3DViewport** viewport) {
  if (directDraw != nullptr) *directDraw = environment != nullptr ? environment->directDraw : nullptr;
  if (device != nullptr) *device = environment != nullptr ? environment->device : nullptr;
  if (viewport != nullptr) *viewport = environment != nullptr ? environment->viewport : nullptr;
}

int Direct3DDisplay::LockBackBuffer() {
  if (environment == nullptr || environment->device == nullptr) return 0;
  // Nested locks share the first one's rectangle, pixel type and staging view.
  if (lockCount > 0) {
    ++lockCount;
    return 1;
  }
  Device3DSurface* target = Device3DDeviceGetRenderTarget(environment->device);
  if (target == nullptr) return 0;
  Direct3DDisplayMode* mode = CurrentMode();
  if (mode != nullptr && mode->width == 0) {
    int32_t size[2] = {0, 0};
    WindowGetClientSize(window, size);
    // The client area may have grown past the back buffer since it was made.
    lockRect = {0, 0, size[0] < environment->width ? size[0] : environment->width,
                size[1] < environment->height ? size[1] : environment->height};
  } else {
    lockRect = {0, 0, environment->width, environment->height};
  }
  // An empty client area is refused before the surface is touched.
  if (lockRect.right <= 0 || lockRect.bottom <= 0) return 0;
  Device3DSurfaceDesc desc{};
  // Starting from the busy code lets the loop run at least once; the loop ends on any other result
  // or after 64 tries.
  int result = DEVICE3D_STILL_DRAWING;
  // A device that stays busy gives up after a bounded number of tries.
  for (int32_t tries = 0; tries < kLockTries && result == DEVICE3D_STILL_DRAWING; ++tries)
    result = Device3DSurfaceLock(target, &lockRect, &desc, DEVICE3D_LOCK_WAIT);
  if (result != DEVICE3D_OK) return 0;
  // The surface is locked but unusable. As lockCount is still 0, UnlockBackBuffer would ignore it,
  // so it must be unlocked here.
  if (desc.memory == nullptr) {
    Device3DSurfaceUnlock(target, &lockRect);
    return 0;
  }
  // From here on the type comes from the surface actually locked, not from the mode's record.
  pixelType = PixelFormatFromMasks(desc.format);
  // Staging presents 10-bit pixels as an ordinary 32-bit type so that addresses come out right,
  // but the colours in it are not valid 8888 values; CopyToImage checks pixelType for this reason.
  int32_t viewType = pixelType == kPixelType101010 ? IPF_8888_ARGB : pixelType;
  // The pitch is in bytes and is converted to pixels: 1280 bytes give 640 at 16 bits, 1920 give
  // 640 at 24 bits, and 2560 give 640 at 32 bits. Other types keep the byte count.
  int32_t rowLength = desc.pitch;
  switch (pixelType) {
    case IPF_1555_ARGB:
    case IPF_565_RGB: rowLength = desc.pitch / 2; break;
    case IPF_888_RGB: rowLength = desc.pitch / 3; break;
    case IPF_8888_ARGB:
    case kPixelType101010: rowLength = desc.pitch / 4; break;
    default: break;
  }
  staging.Attach(lockRect.right - lockRect.left, lockRect.bottom - lockRect.top, viewType, desc.memory, rowLength,
                 defaultPalette);
  // Set last, so each failure above leaves the count at 0 and only a successful call needs an
  // unlock.
  lockCount = 1;
  return 1;
}

// Surplus calls are ignored, and only the outermost one releases the surface.
void Direct3DDisplay::UnlockBackBuffer() {
  if (lockCount <= 0) return;
  if (--lockCount > 0) return;
  if (environment != nullptr && environment->device != nullptr) {
    Device3DSurface* target = Device3DDeviceGetRenderTarget(environment->device);
    // Uses the same rectangle as the lock, which is why lockRect is a member.
    if (target != nullptr) Device3DSurfaceUnlock(target, &lockRect);
  }
  // The view refers to surface memory that is no longer valid after the unlock.
  staging.Release();
}

// Takes its own lock, nested if the caller already holds one. Every path past a successful lock
// reaches the unlock at the end.
void Direct3DDisplay::CopyToImage(Image* image, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t sx,
                                  int32_t sy) {
  if (image == nullptr || !LockBackBuffer()) return;
  if (pixelType != kPixelType101010) {
    image->Blit(dx, dy, w, h, &staging, sx, sy);
  } else if (image->ConvertTo(IPF_8888_ARGB) || image->pixelType == IPF_8888_ARGB) {
    // Clip the rectangle to the back buffer and to the image, as the blits of the other types do.
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    // A negative source start moves the destination and shrinks the size: sy = -5, dy = 0, h = 20
    // becomes sy = 0, dy = 5, h = 15.
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    // Comes after the source clip because that can still leave dx negative. It only raises sx, so
    // the source start stays in range.
    if (dx < 0) { sx -= dx; w += dx; dx = 0; }
    if (dy < 0) { sy -= dy; h += dy; dy = 0; }
    // The far edges are clipped last, since they depend on the final start positions. A rectangle
    // wholly outside ends with a size of 0 or less, and the loops do not run.
    if (sx + w > staging.width) w = staging.width - sx;
    if (sy + h > staging.height) h = staging.height - sy;
    if (dx + w > image->width) w = image->width - dx;
    if (dy + h > image->height) h = image->height - dy;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // Copying through memcpy avoids any demand on the alignment or type of the pixel memory.
        uint32_t p;
        std::memcpy(&p, staging.PixelAddress(sx + x, sy + y), 4);
        // Keeps the top 8 bits of each channel and sets alpha to opaque: 0xFFC00000, full red,
        // becomes 0xFFFF0000, and 0x003FFC00, full green, becomes 0xFF00FF00.
        uint32_t out = 0xFF000000u | ((p >> 24) & 0xFF) << 16 | ((p >> 14) & 0xFF) << 8 | ((p >> 2) & 0xFF);
        std::memcpy(image->PixelAddress(dx + x, dy + y), &out, 4);
      }
    // On this path the image ends as 16-bit 565, whatever type it had before.
    image->ConvertTo(IPF_565_RGB);
  }
  UnlockBackBuffer();
}
