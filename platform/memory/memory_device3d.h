// In-memory 3D device: scripted drivers, devices, modes and formats, surfaces in memory, every
// call recorded, and faults to inject (refused surfaces, busy locks, lost surfaces).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/device3d.h"

struct MemoryDevice3DDevice {
    Device3DDeviceReport report{};
    std::vector<Device3DPixelFormat> zBufferFormats;
};

struct MemoryDevice3DDriver {
    Device3DDriverReport report{};
    Device3DDriverCaps hardware{};
    Device3DDriverCaps emulation{};
    std::vector<MemoryDevice3DDevice> devices;
    std::vector<Device3DSurfaceDesc> modes;  // full-screen modes (width, height, format)
    int refuseCreate = 0;                    // DrawCreate on this driver fails
};

// One DrawPrimitive or DrawIndexedPrimitive as the device received it.
struct MemoryDevice3DDraw {
    int32_t type = 0;
    uint32_t fvf = 0;
    uint32_t flags = 0;
    std::vector<uint8_t> vertices;   // count x the layout's size
    std::vector<uint16_t> indices;   // empty for DrawPrimitive
    int32_t count = 0;               // vertices (DrawPrimitive) or indices
    Device3DSurface* texture0 = nullptr;
    Device3DSurface* texture1 = nullptr;
};

class MemoryDevice3D final : public Device3DSystem {
public:
    MemoryDevice3D();
    ~MemoryDevice3D() override;

    // Scripted machine. By default: one primary driver that renders windowed with one hardware
    // device (every capability the engine asks for, 16- and 32-bit rendering, 16-bit depth) and
    // 640 x 480 and 800 x 600 in 5-6-5 and 32 bits; a 32-bit desktop; five texture formats
    // (5-6-5, 1-5-5-5, 4-4-4-4, 8-8-8-8, x-8-8-8).
    std::vector<MemoryDevice3DDriver> drivers;
    Device3DSurfaceDesc desktop{};
    std::vector<Device3DPixelFormat> textureFormats;
    // Answers of EnumerateSurfaces; empty: the request itself when it has a format.
    std::vector<Device3DSurfaceDesc> creatableSurfaces;

    // Faults.
    uint32_t refuseSurfaceCaps = 0;    // CreateSurface of a surface with any of these caps fails
    int refuseSurfaceCode = DEVICE3D_FAILED;
    int refuseDevice = 0;              // CreateDevice fails
    int refuseViewport = 0;            // CreateViewport fails
    int refuseCooperativeLevel = 0;
    int refuseDisplayMode = 0;
    int refuseBeginScene = 0;
    int busyLocks = 0;                 // the next locks report still drawing, even with WAIT
    int loseOnPresent = 0;             // the next flips and blits onto a primary report lost surfaces

    // What happened.
    std::vector<std::string> calls;    // one line per call that changes something: "Name args"
    std::vector<MemoryDevice3DDraw> draws;
    int32_t liveSurfaces = 0;
    int32_t liveDevices = 0;
    int32_t liveViewports = 0;
    int32_t liveDraws = 0;
    int32_t presents = 0;
    std::string lastError;

    // Calls whose line starts with prefix.
    int CountCalls(const std::string& prefix) const;
    // The pixels and description of a surface (tests read render targets and textures).
    static const std::vector<uint8_t>* PixelsOf(Device3DSurface* surface);
    static Device3DSurfaceDesc DescOf(Device3DSurface* surface);
    // Sets every device description's field to the full set the engine asks for.
    static Device3DDescription FullDescription();
    static Device3DSurfaceDesc ModeDesc(int32_t width, int32_t height, int32_t bits);

    int EnumerateDrivers(Device3DDriverCallback callback, void* context) override;
    Device3DDraw* DrawCreate(const Device3DGuid* driver, int* error) override;
    void DrawRelease(Device3DDraw* draw) override;
    int DrawGetCaps(Device3DDraw* draw, Device3DDriverCaps* hardware, Device3DDriverCaps* emulation) override;
    int EnumerateDevices(Device3DDraw* draw, Device3DDeviceCallback callback, void* context) override;
    int FindDevice(Device3DDraw* draw, const Device3DGuid& device, Device3DDeviceReport* out) override;
    int EnumerateDisplayModes(Device3DDraw* draw, Device3DModeCallback callback, void* context) override;
    int GetDisplayMode(Device3DDraw* draw, Device3DSurfaceDesc* out) override;
    int SetCooperativeLevel(Device3DDraw* draw, PlatformWindow* window, uint32_t flags) override;
    int SetDisplayMode(Device3DDraw* draw, int32_t width, int32_t height, int32_t bits,
                       int32_t refreshRate) override;
    int EnumerateZBufferFormats(Device3DDraw* draw, const Device3DGuid& device, Device3DFormatCallback callback,
                                void* context) override;
    int EnumerateSurfaces(Device3DDraw* draw, const Device3DSurfaceDesc& desc, uint32_t flags,
                          Device3DSurfaceCallback callback, void* context) override;
    int CreateSurface(Device3DDraw* draw, const Device3DSurfaceDesc& desc, Device3DSurface** out) override;
    void SurfaceRelease(Device3DSurface* surface) override;
    int SurfaceGetAttached(Device3DSurface* surface, uint32_t caps, Device3DSurface** out) override;
    int SurfaceAttachZBuffer(Device3DSurface* target, Device3DSurface* zBuffer) override;
    int SurfaceGetDesc(Device3DSurface* surface, Device3DSurfaceDesc* out) override;
    int SurfaceLock(Device3DSurface* surface, const Device3DRect* rect, Device3DSurfaceDesc* out,
                    uint32_t flags) override;
    int SurfaceUnlock(Device3DSurface* surface, const Device3DRect* rect) override;
    int SurfaceFlip(Device3DSurface* primary, uint32_t flags) override;
    int SurfaceBlt(Device3DSurface* dst, const Device3DRect* dstRect, Device3DSurface* src,
                   const Device3DRect* srcRect, uint32_t flags, const Device3DColourKey* key) override;
    int SurfaceSetColourKey(Device3DSurface* surface, uint32_t kind, const Device3DColourKey& key) override;
    int SurfaceIsLost(Device3DSurface* surface) override;
    int SurfaceRestore(Device3DSurface* surface) override;
    int SurfaceSetClipperWindow(Device3DSurface* primary, PlatformWindow* window) override;
    int SurfaceSetPalette(Device3DSurface* surface, const Device3DPaletteEntry* entries) override;
    int CreateDevice(Device3DDraw* draw, const Device3DGuid& device, Device3DSurface* renderTarget,
                     Device3DDevice** out) override;
    void DeviceRelease(Device3DDevice* device) override;
    int DeviceGetCaps(Device3DDevice* device, Device3DDescription* hardware, Device3DDescription* emulation) override;
    Device3DSurface* DeviceGetRenderTarget(Device3DDevice* device) override;
    int EnumerateTextureFormats(Device3DDevice* device, Device3DFormatCallback callback, void* context) override;
    int BeginScene(Device3DDevice* device) override;
    int EndScene(Device3DDevice* device) override;
    int SetRenderState(Device3DDevice* device, int32_t state, uint32_t value) override;
    int GetRenderState(Device3DDevice* device, int32_t state, uint32_t* value) override;
    int SetLightState(Device3DDevice* device, int32_t state, uint32_t value) override;
    int SetTextureStageState(Device3DDevice* device, int32_t stage, int32_t state, uint32_t value) override;
    int GetTextureStageState(Device3DDevice* device, int32_t stage, int32_t state, uint32_t* value) override;
    int SetTexture(Device3DDevice* device, int32_t stage, Device3DSurface* texture) override;
    int SetTransform(Device3DDevice* device, int32_t kind, const float matrix[16]) override;
    int GetTransform(Device3DDevice* device, int32_t kind, float matrix[16]) override;
    int DrawPrimitive(Device3DDevice* device, int32_t type, uint32_t fvf, const void* vertices, int32_t count,
                      uint32_t flags) override;
    int DrawIndexedPrimitive(Device3DDevice* device, int32_t type, uint32_t fvf, const void* vertices,
                             int32_t vertexCount, const uint16_t* indices, int32_t indexCount,
                             uint32_t flags) override;
    int AddViewport(Device3DDevice* device, Device3DViewport* viewport) override;
    int SetCurrentViewport(Device3DDevice* device, Device3DViewport* viewport) override;
    int CreateViewport(Device3DDraw* draw, Device3DViewport** out) override;
    void ViewportRelease(Device3DViewport* viewport) override;
    int ViewportSet(Device3DViewport* viewport, const Device3DViewportDesc& desc) override;
    int ViewportGet(Device3DViewport* viewport, Device3DViewportDesc* out) override;
    int ViewportClear(Device3DViewport* viewport, int32_t count, const Device3DRect* rects, uint32_t flags,
                      uint32_t colour, float z, uint32_t stencil) override;
    const char* LastError() override;

private:
    void Record(const std::string& line);
};
