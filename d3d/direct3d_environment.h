// Direct3DEnvironment: the device object behind a Direct3D display (surface maker, primary and back
// buffer, z-buffer, rendering device and viewport), with presenting, restoring and releasing.
#pragma once

#include <cstdint>

#include "platform/device3d.h"

struct PlatformWindow;

// One driver, one device and one video mode (or the desktop window) brought up on the game
// window. The renderer draws into the back buffer through the device and viewport.
class Direct3DEnvironment {
public:
  // Mode flags of Create.
  static constexpr uint32_t kModeFullScreen = 1;
  static constexpr uint32_t kModeBackBuffer = 2;
  static constexpr uint32_t kModeZBuffer = 4;
  // Failure codes of Create and its steps (success is 0).
  static constexpr int kNoWindow = -100;
  static constexpr int kNoVideoMode = -101;
  static constexpr int kNoZBufferFormat = -102;
  static constexpr int kPalettisedDisplay = -103;  // the device renders only into 16 bits or more
  static constexpr int kNoSize = -104;             // a window without a client area (minimised)
  // Depth bits wanted of a z-buffer format; the search stops at the first such format.
  static constexpr uint32_t kPreferredDepthBits = 16;

  Direct3DEnvironment();
  ~Direct3DEnvironment();
  Direct3DEnvironment(const Direct3DEnvironment&) = delete;
  Direct3DEnvironment& operator=(const Direct3DEnvironment&) = delete;

  // 0 on success, a failure code otherwise (everything made so far is released again). No window,
  // or full screen without a video mode, fails at once.
  int Create(PlatformWindow* window, const Device3DGuid* driverGuid, const Device3DGuid* deviceGuid,
             const Device3DSurfaceDesc* videoMode, uint32_t flags);
  // Releases every surface, the device, the viewport and the surface maker; the object stays
  // usable for another Create.
  void Destroy();
  // 0 on success; DEVICE3D_SURFACE_LOST when a surface was lost; another code otherwise.
  int Present(int wait);
  // Restores the primary, back buffer and z-buffer where lost: 0 or the first failure.
  int RestoreSurfaces();

  // The steps of Create, in order.
  int CreateDirectDraw(const Device3DGuid* driverGuid);
  int CreateDirect3D(const Device3DGuid* deviceGuid);
  int CreateSurfaces(const Device3DSurfaceDesc* videoMode);
  int CreateZBuffer();
  int CreateDevice(const Device3DGuid* deviceGuid);
  int CreateViewport();

  PlatformWindow* window;
  int32_t fullScreen;
  int32_t width, height;
  Device3DRect screenRect;  // where the back buffer is shown (the client area in window terms)
  Device3DRect clientRect;
  Device3DSurface* primary;
  Device3DSurface* backBuffer;
  Device3DSurface* renderTarget;  // the back buffer, as the device's target
  Device3DSurface* zBuffer;       // null when the device needs none
  Device3DDevice* device;
  Device3DViewport* viewport;
  Device3DDraw* directDraw;
  Device3DDescription deviceDescription;  // hardware description of a hardware device, else software
  uint32_t surfaceMemory;                 // DEVICE3D_CAPS_VIDEO_MEMORY or DEVICE3D_CAPS_SYSTEM_MEMORY
  Device3DPixelFormat zBufferFormat;
  Device3DGuid deviceGuid;  // the device the environment was made for
};

// Z-buffer format search: context is the environment. Keeps each format whose flags are exactly
// DEVICE3D_PF_Z_BUFFER and stops at the first of 16 bits: 1 for more, 0 to stop.
int MatchZBufferFormat(const Device3DPixelFormat& format, void* context);
// Zeroes a surface description and sets its size, flags, caps and the pixel format's size.
void InitSurfaceDesc(Device3DSurfaceDesc* desc, uint32_t flags, uint32_t caps);
// Zeroes a viewport description and fills it for width x height at (0, 0), clip volume x from -1,
// y from 1, width and height 2, depth 0 to 1.
void InitViewport2(Device3DViewportDesc* viewport, int32_t width, int32_t height);
