// OpenGL back-end of the 3D device service (placeholder refusing every request until the context
// code lands).
#include "platform/gl/gl_backends.h"

#include "platform/device3d.h"

namespace {
int reportSoftware = 0;
int forceHeadless = 0;

class GlDevice3DSystem final : public Device3DSystem {
public:
    int EnumerateDrivers(Device3DDriverCallback /*callback*/, void* /*context*/) override { return DEVICE3D_OK; }
    Device3DDraw* DrawCreate(const Device3DGuid* /*driver*/, int* error) override { if (error) *error = DEVICE3D_UNSUPPORTED; return nullptr; }
    void DrawRelease(Device3DDraw* /*draw*/) override {}
    int DrawGetCaps(Device3DDraw* /*draw*/, Device3DDriverCaps* /*hardware*/, Device3DDriverCaps* /*emulation*/) override { return DEVICE3D_UNSUPPORTED; }
    int EnumerateDevices(Device3DDraw* /*draw*/, Device3DDeviceCallback /*callback*/, void* /*context*/) override { return DEVICE3D_UNSUPPORTED; }
    int FindDevice(Device3DDraw* /*draw*/, const Device3DGuid& /*device*/, Device3DDeviceReport* /*out*/) override { return DEVICE3D_UNSUPPORTED; }
    int EnumerateDisplayModes(Device3DDraw* /*draw*/, Device3DModeCallback /*callback*/, void* /*context*/) override { return DEVICE3D_UNSUPPORTED; }
    int GetDisplayMode(Device3DDraw* /*draw*/, Device3DSurfaceDesc* /*out*/) override { return DEVICE3D_UNSUPPORTED; }
    int SetCooperativeLevel(Device3DDraw* /*draw*/, PlatformWindow* /*window*/, uint32_t /*flags*/) override { return DEVICE3D_UNSUPPORTED; }
    int SetDisplayMode(Device3DDraw* /*draw*/, int32_t /*width*/, int32_t /*height*/, int32_t /*bits*/, int32_t /*refreshRate*/) override { return DEVICE3D_UNSUPPORTED; }
    int EnumerateZBufferFormats(Device3DDraw* /*draw*/, const Device3DGuid& /*device*/, Device3DFormatCallback /*callback*/, void* /*context*/) override { return DEVICE3D_UNSUPPORTED; }
    int EnumerateSurfaces(Device3DDraw* /*draw*/, const Device3DSurfaceDesc& /*desc*/, uint32_t /*flags*/, Device3DSurfaceCallback /*callback*/, void* /*context*/) override { return DEVICE3D_UNSUPPORTED; }
    int CreateSurface(Device3DDraw* /*draw*/, const Device3DSurfaceDesc& /*desc*/, Device3DSurface** /*out*/) override { return DEVICE3D_UNSUPPORTED; }
    void SurfaceRelease(Device3DSurface* /*surface*/) override {}
    int SurfaceGetAttached(Device3DSurface* /*surface*/, uint32_t /*caps*/, Device3DSurface** /*out*/) override { return DEVICE3D_UNSUPPORTED; }
    int SurfaceAttachZBuffer(Device3DSurface* /*target*/, Device3DSurface* /*zBuffer*/) override { return DEVICE3D_UNSUPPORTED; }
    int SurfaceGetDesc(Device3DSurface* /*surface*/, Device3DSurfaceDesc* /*out*/) override { return DEVICE3D_UNSUPPORTED; }
    int SurfaceLock(Device3DSurface* /*surface*/, const Device3DRect* /*rect*/, Device3DSurfaceDesc* /*out*/, uint32_t /*flags*/) override { return DEVICE3D_UNSUPPORTED; }
    int SurfaceUnlock(Device3DSurface* /*surface*/, const Device3DRect* /*rect*/) override { return DEVICE3D_UNSUPPORTED; }
    int SurfaceFlip(Device3DSurface* /*primary*/, uint32_t /*flags*/) override { return DEVICE3D_UNSUPPORTED; }
    int SurfaceBlt(Device3DSurface* /*dst*/, const Device3DRect* /*dstRect*/, Device3DSurface* /*src*/, const Device3DRect* /*srcRect*/, uint32_t /*flags*/, const Device3DColourKey* /*key*/) override { return DEVICE3D_UNSUPPORTED; }
    int SurfaceSetColourKey(Device3DSurface* /*surface*/, uint32_t /*kind*/, const Device3DColourKey& /*key*/) override { return DEVICE3D_UNSUPPORTED; }
    int SurfaceIsLost(Device3DSurface* /*surface*/) override { return DEVICE3D_UNSUPPORTED; }
    int SurfaceRestore(Device3DSurface* /*surface*/) override { return DEVICE3D_UNSUPPORTED; }
    int SurfaceSetClipperWindow(Device3DSurface* /*primary*/, PlatformWindow* /*window*/) override { return DEVICE3D_UNSUPPORTED; }
    int SurfaceSetPalette(Device3DSurface* /*surface*/, const Device3DPaletteEntry* /*entries*/) override { return DEVICE3D_UNSUPPORTED; }
    int CreateDevice(Device3DDraw* /*draw*/, const Device3DGuid& /*device*/, Device3DSurface* /*renderTarget*/, Device3DDevice** /*out*/) override { return DEVICE3D_UNSUPPORTED; }
    void DeviceRelease(Device3DDevice* /*device*/) override {}
    int DeviceGetCaps(Device3DDevice* /*device*/, Device3DDescription* /*hardware*/, Device3DDescription* /*emulation*/) override { return DEVICE3D_UNSUPPORTED; }
    Device3DSurface* DeviceGetRenderTarget(Device3DDevice* /*device*/) override { return nullptr; }
    int EnumerateTextureFormats(Device3DDevice* /*device*/, Device3DFormatCallback /*callback*/, void* /*context*/) override { return DEVICE3D_UNSUPPORTED; }
    int BeginScene(Device3DDevice* /*device*/) override { return DEVICE3D_UNSUPPORTED; }
    int EndScene(Device3DDevice* /*device*/) override { return DEVICE3D_UNSUPPORTED; }
    int SetRenderState(Device3DDevice* /*device*/, int32_t /*state*/, uint32_t /*value*/) override { return DEVICE3D_UNSUPPORTED; }
    int GetRenderState(Device3DDevice* /*device*/, int32_t /*state*/, uint32_t* /*value*/) override { return DEVICE3D_UNSUPPORTED; }
    int SetLightState(Device3DDevice* /*device*/, int32_t /*state*/, uint32_t /*value*/) override { return DEVICE3D_UNSUPPORTED; }
    int SetTextureStageState(Device3DDevice* /*device*/, int32_t /*stage*/, int32_t /*state*/, uint32_t /*value*/) override { return DEVICE3D_UNSUPPORTED; }
    int GetTextureStageState(Device3DDevice* /*device*/, int32_t /*stage*/, int32_t /*state*/, uint32_t* /*value*/) override { return DEVICE3D_UNSUPPORTED; }
    int SetTexture(Device3DDevice* /*device*/, int32_t /*stage*/, Device3DSurface* /*texture*/) override { return DEVICE3D_UNSUPPORTED; }
    int SetTransform(Device3DDevice* /*device*/, int32_t /*kind*/, const float /*matrix*/[16]) override { return DEVICE3D_UNSUPPORTED; }
    int GetTransform(Device3DDevice* /*device*/, int32_t /*kind*/, float /*matrix*/[16]) override { return DEVICE3D_UNSUPPORTED; }
    int DrawPrimitive(Device3DDevice* /*device*/, int32_t /*type*/, uint32_t /*fvf*/, const void* /*vertices*/, int32_t /*count*/, uint32_t /*flags*/) override { return DEVICE3D_UNSUPPORTED; }
    int DrawIndexedPrimitive(Device3DDevice* /*device*/, int32_t /*type*/, uint32_t /*fvf*/, const void* /*vertices*/, int32_t /*vertexCount*/, const uint16_t* /*indices*/, int32_t /*indexCount*/, uint32_t /*flags*/) override { return DEVICE3D_UNSUPPORTED; }
    int AddViewport(Device3DDevice* /*device*/, Device3DViewport* /*viewport*/) override { return DEVICE3D_UNSUPPORTED; }
    int SetCurrentViewport(Device3DDevice* /*device*/, Device3DViewport* /*viewport*/) override { return DEVICE3D_UNSUPPORTED; }
    int CreateViewport(Device3DDraw* /*draw*/, Device3DViewport** /*out*/) override { return DEVICE3D_UNSUPPORTED; }
    void ViewportRelease(Device3DViewport* /*viewport*/) override {}
    int ViewportSet(Device3DViewport* /*viewport*/, const Device3DViewportDesc& /*desc*/) override { return DEVICE3D_UNSUPPORTED; }
    int ViewportGet(Device3DViewport* /*viewport*/, Device3DViewportDesc* /*out*/) override { return DEVICE3D_UNSUPPORTED; }
    int ViewportClear(Device3DViewport* /*viewport*/, int32_t /*count*/, const Device3DRect* /*rects*/, uint32_t /*flags*/, uint32_t /*colour*/, float /*z*/, uint32_t /*stencil*/) override { return DEVICE3D_UNSUPPORTED; }
    const char* LastError() override { return "the OpenGL 3D device is not available yet"; }
};
}  // namespace

Device3DSystem* GlDevice3DSystemInstance() {
    static GlDevice3DSystem instance;
    return &instance;
}

void GlDevice3DReportSoftware(int on) { reportSoftware = on; }
void GlDevice3DForceHeadless(int on) { forceHeadless = on; }
