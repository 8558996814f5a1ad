// Direct3DDisplay: the display of the Direct3D build, with the process-wide driver, device and mode
// records it enumerates (logged to "d3d modes.txt"), back-buffer locking and read-back.
#pragma once

#include <cstdint>

#include "core/image.h"
#include "platform/device3d.h"
#include "render/display.h"
#include "render/window_display.h"

class Direct3DEnvironment;
struct PlatformFile;
struct PlatformWindow;

// The build's extra pixel type: 32 bits with red in bits 22-31, green 10-21 and blue 0-9.
constexpr int32_t kPixelType101010 = 8;

constexpr int32_t kD3DNameChars = 40;  // 39 characters and the end

// Enumeration records, singly linked, owned by the driver list.
struct Direct3DModeInfo {
  Device3DSurfaceDesc surfaceDesc;
  char name[kD3DNameChars];  // "%ld x %ld x %ld": width, height, bits
  Direct3DModeInfo* next;
};

struct Direct3DDeviceInfo {
  Device3DGuid guid;
  Device3DGuid* guidPointer;  // points at guid
  char name[kD3DNameChars];
  Device3DDescription description;
  int32_t isHardware;
  int32_t compatibleWithDesktop;  // a video mode with the desktop's bit depth exists
  int32_t windowed;               // the device may draw into the desktop window
  Direct3DModeInfo* defaultMode;
  Direct3DModeInfo* firstMode;
  Direct3DDeviceInfo* next;
};

struct Direct3DDriverInfo {
  Device3DGuid guid;
  Device3DGuid* guidPointer;  // points at guid; null for the primary display driver
  char description[kD3DNameChars];
  char name[kD3DNameChars];
  Device3DDriverCaps hardwareCaps;
  Device3DDriverCaps emulationCaps;
  int32_t monitor;
  Direct3DDeviceInfo* currentDevice;
  Direct3DDeviceInfo* firstDevice;
  Direct3DDriverInfo* next;
};

// Device confirmation: 1 accept, -1 reject.
using Direct3DConfirmCallback = int (*)(const Device3DDescription& description,
                                        const Device3DDriverCaps& driverHardwareCaps);

// One mode of a Direct3D display: a (device, video mode) pair, or the windowed pseudo-mode (no
// video mode, width and height 0). Not registered.
class Direct3DDisplayMode : public DisplayMode {
public:
  Direct3DDisplayMode() : driver(nullptr), device(nullptr), videoMode(nullptr) {}
  Direct3DDriverInfo* driver;
  Direct3DDeviceInfo* device;
  Direct3DModeInfo* videoMode;  // null for the windowed pseudo-mode
};

class Direct3DDisplay : public DCDisplay {
public:
  static constexpr const char* kModesLogName = "d3d modes.txt";
  // Tries of a back-buffer lock while the device reports that it is still drawing.
  static constexpr int32_t kLockTries = 64;

  // Without window, without environment, no mode current; counts one more live display.
  Direct3DDisplay();
  // One live display fewer; the last one frees the driver records.
  ~Direct3DDisplay() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // 0 without a current mode or window; a full-screen mode's size or the window's client size, 1.
  int GetSize(int32_t out[2]) override;
  // 0 outside the list or when the mode cannot be brought up (no mode current then); 1.
  int SetMode(int32_t index) override;
  // Releases the environment's device objects (the environment stays); no mode current; 0.
  int Close() override;
  // The first live display enumerates (and logs); every call appends the modes; 1 with modes.
  int EnumerateModes(int32_t minWidth, int32_t minHeight, int32_t minBits, int32_t maxWidth,
                     int32_t maxHeight, int32_t maxBits) override;
  // Presents the back buffer; a lost surface is restored and counts as success.
  int Flip(int wait) override;
  int BeginPalette() override { return 1; }
  int EndPalette() override { return 1; }
  // Copies the back buffer's rectangle (sx, sy, w, h) into image at (dx, dy).
  void CopyToImage(Image* image, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t sx,
                   int32_t sy) override;

  // The environment's surface maker, device and viewport (nulls without one).
  void GetDeviceInterfaces(Device3DDraw** directDraw, Device3DDevice** device,
                           Device3DViewport** viewport);
  // Locks the render target once for any number of nested calls; staging views its pixels. 1 or 0.
  int LockBackBuffer();
  void UnlockBackBuffer();
  // The device's mode record, or null.
  Direct3DDisplayMode* CurrentMode();

  static int CheckDevice(const Device3DDescription& description, const Device3DDriverCaps& hardwareCaps);
  static void LogDeviceDescription(PlatformFile* log, const Device3DDescription& description);

  Direct3DEnvironment* environment;
  int32_t ownsEnvironment;
  int32_t lockCount;
  Image staging;  // wraps the locked back buffer; owns no pixels
  Device3DRect lockRect;
};

// A new Direct3D display for the factory's variant (the window is set, no canvas); null when out
// of memory.
Display* MakeDirect3DDisplay(PlatformWindow* window, int windowed);

// Enumeration of the process-wide records.
int EnumerateDirect3DDrivers(Direct3DConfirmCallback confirm);
void FreeDirect3DDrivers();
Direct3DDriverInfo* GetFirstDirect3DDriver();
Direct3DDriverInfo* GetSelectedDirect3DDriver();
void SelectDirect3DDevice();
void UpdateDesktopCompatibility();
int EnumDriverCallback(const Device3DDriverReport& report, void* context);
int EnumDeviceCallback(const Device3DDeviceReport& report, void* context);
int EnumModeCallback(const Device3DSurfaceDesc& mode, void* context);
// The pixel type of a format, 0 when none fits.
int32_t PixelFormatFromMasks(int32_t paletteIndexed, uint32_t bits, uint32_t red, uint32_t green,
                             uint32_t blue, uint32_t alpha);
int32_t PixelFormatFromMasks(const Device3DPixelFormat& format);
// Process-wide state, for tests.
int32_t LiveDirect3DDisplays();
int Direct3DDeviceWasEnumerated();
int ReferenceRasterizerWasEnumerated();
