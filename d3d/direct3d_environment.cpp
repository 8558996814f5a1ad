// Direct3DEnvironment: bringing up and releasing the surfaces, z-buffer, device and viewport, and
// presenting the back buffer in full screen or into the window.
#include "d3d/direct3d_environment.h"

#include <cstring>

#include "platform/window.h"

namespace {

// Cooperative levels: full screen exclusive with reboot allowed, or the normal windowed level;
// both let the device leave the floating-point unit in single precision.
constexpr uint32_t kFullScreenLevel =
    DEVICE3D_COOP_FPU_SETUP | DEVICE3D_COOP_EXCLUSIVE | DEVICE3D_COOP_ALLOW_REBOOT | DEVICE3D_COOP_FULLSCREEN;
// Without the exclusive and full-screen bits the desktop keeps its display mode, which is why
// CreateDevice has to check the colour depth it finds.
constexpr uint32_t kWindowedLevel = DEVICE3D_COOP_FPU_SETUP | DEVICE3D_COOP_NORMAL;

}  // namespace

// Wipes the whole description first, so fields the caller leaves alone read as 0 and one variable
// can be reused for a second surface, as CreateSurfaces does. Call it before filling in fields,
// and pass the DEVICE3D_SD flag of each field set afterwards.
void InitSurfaceDesc(Device3DSurfaceDesc* desc, uint32_t flags, uint32_t caps) {
  std::memset(desc, 0, sizeof *desc);
  desc->size = DEVICE3D_SURFACE_DESC_SIZE;
  desc->flags = flags;
  desc->caps = caps;
  desc->format.size = DEVICE3D_PIXEL_FORMAT_SIZE;
}

// The clip rectangle starts at its top left corner (-1, 1) and runs 2 to the right and 2 down, so
// it spans -1 to 1 on both axes whatever the pixel size.
void InitViewport2(Device3DViewportDesc* viewport, int32_t width, int32_t height) {
  std::memset(viewport, 0, sizeof *viewport);
  viewport->size = DEVICE3D_VIEWPORT_DESC_SIZE;
  viewport->x = 0;
  viewport->y = 0;
  viewport->width = width;
  viewport->height = height;
  viewport->clipX = -1.0f;
  viewport->clipY = 1.0f;
  viewport->clipWidth = 2.0f;
  viewport->clipHeight = 2.0f;
  viewport->minZ = 0.0f;
  viewport->maxZ = 1.0f;
}

// Each accepted format overwrites the one before, so without a 16-bit format the last accepted one
// stays: offers of 24 then 32 bits leave 32, while 24, 16, 32 stops at 16. A format with further
// flags beside the z-buffer one is passed over.
int MatchZBufferFormat(const Device3DPixelFormat& format, void* context) {
  auto* environment = static_cast<Direct3DEnvironment*>(context);
  if (format.flags != DEVICE3D_PF_Z_BUFFER) return 1;
  environment->zBufferFormat = format;
  return format.bitCount == Direct3DEnvironment::kPreferredDepthBits ? 0 : 1;
}

Direct3DEnvironment::Direct3DEnvironment()
    : window(nullptr), fullScreen(0), width(0), height(0), screenRect{}, clientRect{}, primary(nullptr),
      backBuffer(nullptr), renderTarget(nullptr), zBuffer(nullptr), device(nullptr), viewport(nullptr),
      directDraw(nullptr), deviceDescription{}, surfaceMemory(0), zBufferFormat{}, deviceGuid{} {}

Direct3DEnvironment::~Direct3DEnvironment() { Destroy(); }

// The argument checks come before any member is changed, so those failures leave the object as it
// was. After them the first failing step skips the rest, and Destroy undoes the steps that
// succeeded. Call it on a new or destroyed object: the steps store their pointers without
// releasing earlier ones.
int Direct3DEnvironment::Create(PlatformWindow* newWindow, const Device3DGuid* driverGuid,
                                const Device3DGuid* newDeviceGuid, const Device3DSurfaceDesc* videoMode,
                                uint32_t flags) {
  if (newWindow == nullptr) return kNoWindow;
  if ((flags & kModeFullScreen) && videoMode == nullptr) return kNoVideoMode;
  if (newDeviceGuid == nullptr) return DEVICE3D_BAD_ARGUMENT;
  // Both members must be set before the first step, because CreateDirectDraw, CreateSurfaces and
  // Destroy read them.
  window = newWindow;
  fullScreen = (flags & kModeFullScreen) ? 1 : 0;
  int result = CreateDirectDraw(driverGuid);
  if (result == 0) result = CreateDirect3D(newDeviceGuid);
  if (result == 0) result = CreateSurfaces(videoMode);
  // Runs between the surfaces and the device: it needs the render target and its size, and the
  // device is then made on a target that already has its z-buffer attached.
  if (result == 0 && (flags & kModeZBuffer)) result = CreateZBuffer();
  if (result == 0) result = CreateDevice(newDeviceGuid);
  if (result == 0) result = CreateViewport();
  if (result != 0) Destroy();
  return result;
}

int Direct3DEnvironment::CreateDirectDraw(const Device3DGuid* driverGuid) {
  int error = DEVICE3D_FAILED;
  directDraw = Device3DDrawCreate(driverGuid, &error);
  // A null object must not be reported as success, so an error value of 0 is turned into
  // DEVICE3D_FAILED.
  if (directDraw == nullptr) return error != 0 ? error : DEVICE3D_FAILED;
  return Device3DSetCooperativeLevel(directDraw, window, fullScreen ? kFullScreenLevel : kWindowedLevel);
}

// Settles what the later steps depend on: the device description, the memory its z-buffer goes
// into and the depth format.
int Direct3DEnvironment::CreateDirect3D(const Device3DGuid* newDeviceGuid) {
  Device3DDeviceReport report{};
  int result = Device3DFindDevice(directDraw, *newDeviceGuid, &report);
  if (result != DEVICE3D_OK) return result;
  deviceGuid = *newDeviceGuid;
  // A non-zero colour model in the hardware description is the test for a hardware device;
  // otherwise the software description and system memory are used.
  if (report.hardware.colorModel != 0) {
    surfaceMemory = DEVICE3D_CAPS_VIDEO_MEMORY;
    deviceDescription = report.hardware;
  } else {
    surfaceMemory = DEVICE3D_CAPS_SYSTEM_MEMORY;
    deviceDescription = report.software;
  }
  // Cleared before the search because a size of 0 is how the check below recognises that no format
  // was accepted; a format from an earlier Create would hide that.
  std::memset(&zBufferFormat, 0, sizeof zBufferFormat);
  Device3DEnumerateZBufferFormats(directDraw, deviceGuid, MatchZBufferFormat, this);
  // The check applies whether or not Create was asked for a z-buffer.
  return zBufferFormat.size != 0 ? 0 : kNoZBufferFormat;
}

// Sets width and height, which the z-buffer and viewport steps use later, and leaves renderTarget
// as a second name for backBuffer, not a second surface to release.
int Direct3DEnvironment::CreateSurfaces(const Device3DSurfaceDesc* videoMode) {
  Device3DSurfaceDesc desc;
  int result;
  if (fullScreen) {
    width = videoMode->width;
    height = videoMode->height;
    clientRect = {0, 0, width, height};
    screenRect = clientRect;
    // The mode is switched before the primary is made, since the primary's description carries no
    // size of its own.
    result = Device3DSetDisplayMode(directDraw, width, height, static_cast<int32_t>(videoMode->format.bitCount),
                                    videoMode->refreshRate);
    if (result != DEVICE3D_OK) return result;
    InitSurfaceDesc(&desc, DEVICE3D_SD_CAPS | DEVICE3D_SD_BACK_BUFFER_COUNT,
                    DEVICE3D_CAPS_PRIMARY | DEVICE3D_CAPS_FLIP | DEVICE3D_CAPS_COMPLEX | DEVICE3D_CAPS_RENDER_3D);
    desc.backBufferCount = 1;
    result = Device3DCreateSurface(directDraw, desc, &primary);
    if (result != DEVICE3D_OK) return result;
    // The back buffer was created together with the primary as a flip chain and is only looked up
    // here, so Destroy does not release it separately in full screen.
    result = Device3DSurfaceGetAttached(primary, DEVICE3D_CAPS_BACK_BUFFER, &backBuffer);
    if (result != DEVICE3D_OK) return result;
  } else {
    int32_t size[2] = {0, 0};
    WindowGetClientSize(window, size);
    // A minimised window has no client area: no back buffer can be made for it.
    if (size[0] <= 0 || size[1] <= 0) return kNoSize;
    clientRect = {0, 0, size[0], size[1]};
    screenRect = clientRect;
    width = clientRect.right;
    height = clientRect.bottom;
    InitSurfaceDesc(&desc, DEVICE3D_SD_CAPS, DEVICE3D_CAPS_PRIMARY);
    result = Device3DCreateSurface(directDraw, desc, &primary);
    if (result != DEVICE3D_OK) return result;
    // The clipper ties copies onto the primary to the window, as a windowed primary stands for the
    // whole desktop.
    result = Device3DSurfaceSetClipperWindow(primary, window);
    if (result != DEVICE3D_OK) return result;
    InitSurfaceDesc(&desc, DEVICE3D_SD_CAPS | DEVICE3D_SD_WIDTH | DEVICE3D_SD_HEIGHT,
                    DEVICE3D_CAPS_OFFSCREEN | DEVICE3D_CAPS_RENDER_3D);
    desc.width = width;
    desc.height = height;
    result = Device3DCreateSurface(directDraw, desc, &backBuffer);
    if (result != DEVICE3D_OK) return result;
  }
  renderTarget = backBuffer;
  return 0;
}

int Direct3DEnvironment::CreateZBuffer() {
  // A device that removes hidden surfaces without a z-buffer gets none: zBuffer stays null and the
  // step still succeeds.
  if (deviceDescription.triCaps.rasterCaps & DEVICE3D_RASTER_Z_BUFFER_LESS_HSR) return 0;
  Device3DSurfaceDesc desc;
  InitSurfaceDesc(&desc, DEVICE3D_SD_CAPS | DEVICE3D_SD_WIDTH | DEVICE3D_SD_HEIGHT | DEVICE3D_SD_PIXEL_FORMAT,
                  DEVICE3D_CAPS_Z_BUFFER | surfaceMemory);
  desc.width = width;
  desc.height = height;
  // Replaces the whole pixel format, including the size InitSurfaceDesc set, with the one found by
  // CreateDirect3D.
  desc.format = zBufferFormat;
  int result = Device3DCreateSurface(directDraw, desc, &zBuffer);
  if (result != DEVICE3D_OK) return result;
  return Device3DSurfaceAttachZBuffer(renderTarget, zBuffer);
}

int Direct3DEnvironment::CreateDevice(const Device3DGuid* newDeviceGuid) {
  Device3DSurfaceDesc mode{};
  int result = Device3DGetDisplayMode(directDraw, &mode);
  if (result != DEVICE3D_OK) return result;
  // Reads the mode in force: the one set by CreateSurfaces in full screen, the desktop's in a
  // window. An 8-bit display is refused, 16 bits pass.
  if (mode.format.bitCount <= 8) return kPalettisedDisplay;
  return Device3DCreateDevice(directDraw, *newDeviceGuid, renderTarget, &device);
}

// The viewport is added to the device before its values are set and before it is made current; the
// first failure skips the remaining calls.
int Direct3DEnvironment::CreateViewport() {
  Device3DViewportDesc desc;
  InitViewport2(&desc, width, height);
  int result = Device3DCreateViewport(directDraw, &viewport);
  if (result == DEVICE3D_OK) result = Device3DAddViewport(device, viewport);
  if (result == DEVICE3D_OK) result = Device3DViewportSet(viewport, desc);
  if (result == DEVICE3D_OK) result = Device3DSetCurrentViewport(device, viewport);
  return result;
}

// Full screen swaps the flip chain; a window gets a copy of the back buffer. The wait argument
// matters only for the flip, as the copy waits in either case.
int Direct3DEnvironment::Present(int wait) {
  if (primary == nullptr) return DEVICE3D_FAILED;
  if (fullScreen) return Device3DSurfaceFlip(primary, wait ? DEVICE3D_FLIP_WAIT : 0);
  int32_t size[2] = {0, 0};
  WindowGetClientSize(window, size);
  clientRect = {0, 0, size[0], size[1]};
  // The window may have grown past the back buffer (or shrunk to nothing): show only what the back
  // buffer holds.
  Device3DRect source = clientRect;
  // The copy is never stretched. With an 800 x 600 back buffer and a client area of 1000 x 500,
  // source becomes 800 x 500 and the right-hand 200 columns are left untouched.
  if (source.right > width) source.right = width;
  if (source.bottom > height) source.bottom = height;
  if (source.right <= 0 || source.bottom <= 0) return 0;
  screenRect = {clientRect.left, clientRect.top, clientRect.left + source.right, clientRect.top + source.bottom};
  return Device3DSurfaceBlt(primary, &screenRect, backBuffer, &source, DEVICE3D_BLT_WAIT, nullptr);
}

int Direct3DEnvironment::RestoreSurfaces() {
  // In full screen the back buffer belongs to the primary's chain, so its slot is null and
  // restoring the primary covers it.
  Device3DSurface* surfaces[] = {primary, fullScreen ? nullptr : backBuffer, zBuffer};
  for (Device3DSurface* s : surfaces) {
    if (s == nullptr || Device3DSurfaceIsLost(s) != DEVICE3D_SURFACE_LOST) continue;
    int result = Device3DSurfaceRestore(s);
    if (result != DEVICE3D_OK) return result;
  }
  return 0;
}

// Releases in reverse order of dependence: viewport and device first, then the surfaces, then the
// object that made them. It copes with a half-finished Create, as null members are skipped.
void Direct3DEnvironment::Destroy() {
  if (viewport != nullptr) Device3DViewportRelease(viewport);
  if (device != nullptr) Device3DDeviceRelease(device);
  // The render target is the back buffer; a full-screen back buffer goes with its primary.
  if (!fullScreen && backBuffer != nullptr) Device3DSurfaceRelease(backBuffer);
  if (zBuffer != nullptr) Device3DSurfaceRelease(zBuffer);
  if (primary != nullptr) Device3DSurfaceRelease(primary);
  if (directDraw != nullptr) {
    // Gives up exclusive mode while the object still exists.
    if (window != nullptr) Device3DSetCooperativeLevel(directDraw, window, DEVICE3D_COOP_NORMAL);
    Device3DDrawRelease(directDraw);
  }
  // Clearing the pointers makes a second call harmless, such as the destructor's after a failed
  // Create.
  viewport = nullptr;
  device = nullptr;
  backBuffer = nullptr;
  renderTarget = nullptr;
  zBuffer = nullptr;
  primary = nullptr;
  directDraw = nullptr;
}
