// D3DTarget: an off-screen render target with a 16-bit depth buffer, the device and a viewport
// on the installed 3D device back-end, for tests that draw with the Direct3D renderer and read
// the picture back.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/image.h"
#include "platform/device3d.h"

class D3DTarget {
public:
  D3DTarget() = default;
  ~D3DTarget() { Close(); }
  D3DTarget(const D3DTarget&) = delete;
  D3DTarget& operator=(const D3DTarget&) = delete;

  // A width x height target of 16 bits (5-6-5) or 32 bits (x-8-8-8). False with a message.
  bool Open(int32_t w, int32_t h, int32_t bits, std::string& error) {
    // Mesa's software rasteriser then draws in the calling thread, so no rasteriser thread is
    // still at work when the test program exits and the leak checker stops every thread (that
    // stop has crashed on busy ones). A value set outside is kept.
    setenv("LP_NUM_THREADS", "0", 0);
    int code = 0;
    draw = Device3DDrawCreate(nullptr, &code);
    if (draw == nullptr) return Fail(error, "no 3D device");
    Device3DSetCooperativeLevel(draw, nullptr, DEVICE3D_COOP_NORMAL);
    struct Found {
      Device3DGuid guid{};
      bool any = false;
    } found;
    Device3DEnumerateDevices(
        draw,
        [](const Device3DDeviceReport& report, void* context) {
          Found* f = static_cast<Found*>(context);
          if (report.hardware.colorModel == 0) return 1;
          f->guid = report.guid;
          f->any = true;
          return 0;
        },
        &found);
    if (!found.any) return Fail(error, "no hardware device");
    Device3DSurfaceDesc desc{};
    desc.size = DEVICE3D_SURFACE_DESC_SIZE;
    desc.flags = DEVICE3D_SD_CAPS | DEVICE3D_SD_WIDTH | DEVICE3D_SD_HEIGHT | DEVICE3D_SD_PIXEL_FORMAT;
    desc.width = w;
    desc.height = h;
    desc.caps = DEVICE3D_CAPS_OFFSCREEN | DEVICE3D_CAPS_RENDER_3D | DEVICE3D_CAPS_VIDEO_MEMORY;
    desc.format.size = DEVICE3D_PIXEL_FORMAT_SIZE;
    desc.format.flags = DEVICE3D_PF_RGB;
    if (bits == 16) {
      desc.format.bitCount = 16;
      desc.format.redMask = 0xF800;
      desc.format.greenMask = 0x7E0;
      desc.format.blueMask = 0x1F;
    } else {
      desc.format.bitCount = 32;
      desc.format.redMask = 0xFF0000;
      desc.format.greenMask = 0xFF00;
      desc.format.blueMask = 0xFF;
    }
    if (Device3DCreateSurface(draw, desc, &target) != DEVICE3D_OK) return Fail(error, "no target");
    Device3DSurfaceDesc zDesc{};
    zDesc.size = DEVICE3D_SURFACE_DESC_SIZE;
    zDesc.flags = DEVICE3D_SD_CAPS | DEVICE3D_SD_WIDTH | DEVICE3D_SD_HEIGHT | DEVICE3D_SD_PIXEL_FORMAT;
    zDesc.width = w;
    zDesc.height = h;
    zDesc.caps = DEVICE3D_CAPS_Z_BUFFER | DEVICE3D_CAPS_VIDEO_MEMORY;
    zDesc.format.size = DEVICE3D_PIXEL_FORMAT_SIZE;
    zDesc.format.flags = DEVICE3D_PF_Z_BUFFER;
    zDesc.format.bitCount = 16;
    zDesc.format.redMask = 0xFFFF;
    if (Device3DCreateSurface(draw, zDesc, &zBuffer) != DEVICE3D_OK) return Fail(error, "no z");
    if (Device3DSurfaceAttachZBuffer(target, zBuffer) != DEVICE3D_OK) return Fail(error, "no attach");
    if (Device3DCreateDevice(draw, found.guid, target, &device) != DEVICE3D_OK)
      return Fail(error, "no device");
    if (Device3DCreateViewport(draw, &viewport) != DEVICE3D_OK) return Fail(error, "no viewport");
    Device3DAddViewport(device, viewport);
    Device3DViewportDesc port{};
    port.size = DEVICE3D_VIEWPORT_DESC_SIZE;
    port.width = w;
    port.height = h;
    port.scaleX = static_cast<float>(w) * 0.5f;
    port.scaleY = static_cast<float>(h) * 0.5f;
    port.clipX = -1.0f;
    port.clipY = 1.0f;
    port.clipWidth = 2.0f;
    port.clipHeight = 2.0f;
    port.minZ = 0.0f;
    port.maxZ = 1.0f;
    Device3DViewportSet(viewport, port);
    Device3DSetCurrentViewport(device, viewport);
    width = w;
    height = h;
    return true;
  }

  // The target's pixels as a 5-6-5 image of its size; false when it cannot be locked.
  bool ReadBack(Image& out) {
    Device3DSurfaceDesc locked{};
    locked.size = DEVICE3D_SURFACE_DESC_SIZE;
    if (Device3DSurfaceLock(target, nullptr, &locked, DEVICE3D_LOCK_WAIT | DEVICE3D_LOCK_READ_ONLY) !=
            DEVICE3D_OK ||
        locked.memory == nullptr)
      return false;
    const int32_t type = locked.format.bitCount == 16 ? IPF_565_RGB : IPF_8888_ARGB;
    const int32_t bytes = locked.format.bitCount / 8;
    Image view;
    view.Attach(width, height, type, locked.memory, locked.pitch / bytes, nullptr);
    out.SetFormat(width, height, IPF_565_RGB, 1);
    const int done = out.Blit(0, 0, width, height, &view, 0, 0);
    Device3DSurfaceUnlock(target, nullptr);
    return done == Image::kBlitDone;
  }

  void Close() {
    if (viewport != nullptr) Device3DViewportRelease(viewport);
    if (device != nullptr) Device3DDeviceRelease(device);
    if (target != nullptr) Device3DSurfaceRelease(target);
    if (zBuffer != nullptr) Device3DSurfaceRelease(zBuffer);
    if (draw != nullptr) Device3DDrawRelease(draw);
    viewport = nullptr;
    device = nullptr;
    zBuffer = nullptr;
    target = nullptr;
    draw = nullptr;
  }

  Device3DDraw* draw = nullptr;
  Device3DSurface* target = nullptr;
  Device3DSurface* zBuffer = nullptr;
  Device3DDevice* device = nullptr;
  Device3DViewport* viewport = nullptr;
  int32_t width = 0, height = 0;

private:
  bool Fail(std::string& error, const char* what) {
    error = std::string(what) + ": " + Device3DLastError();
    Close();
    return false;
  }
};
