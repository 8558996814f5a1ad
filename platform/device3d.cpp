// 3D device: the free functions, routed to the installed back-end (OpenGL by default).
#include "platform/device3d.h"

#include <atomic>

#include "platform/gl/gl_backends.h"

namespace {
// Forwards 3D device calls to one replaceable back-end, so callers hold opaque pointers and never
// name an implementation. The usual path runs from a driver to a draw object, from that to
// surfaces and a device, and then to states and primitives inside a scene. Each call that takes a
// handle checks that handle for null first, then looks up the back-end and returns its answer
// unchanged. Handles belong to the back-end that made them, so a swap must come before the first
// one is created or after the last is released.
std::atomic<Device3DSystem*> installed{nullptr};
}

void SetDevice3DSystem(Device3DSystem* backend) { installed.store(backend); }

// Null in the pointer stands for the default, so the OpenGL instance is requested on demand rather
// than when the program loads. The pointer is read once into a local, so a swap from another
// thread between the test and the return cannot yield null.
Device3DSystem* GetDevice3DSystem() {
    Device3DSystem* b = installed.load();
    return b ? b : GlDevice3DSystemInstance();
}

// Works from the layout bits alone and needs no back-end. For example 0x1C2 gives 12 + 4 + 4 + 8 =
// 28 bytes, and 0x282, with no diffuse but two coordinate sets, gives 12 + 4 + 16 = 32.
int32_t Device3DVertexSize(uint32_t fvf) {
    if (!(fvf & DEVICE3D_FVF_XYZ)) return 0;
    // The coordinate sets are a number held in bits 8 to 11, not separate flags: combining TEX1
    // and TEX2 gives 0x300, which reads as 3 sets and is refused below.
    uint32_t sets = (fvf & DEVICE3D_FVF_TEX_MASK) >> DEVICE3D_FVF_TEX_SHIFT;
    if (sets > 2) return 0;
    // Three floats of position, which the test above has made certain are present.
    int32_t size = 12;
    if (fvf & DEVICE3D_FVF_DIFFUSE) size += 4;
    if (fvf & DEVICE3D_FVF_SPECULAR) size += 4;
    return size + static_cast<int32_t>(sets) * 8;
}

int Device3DEnumerateDrivers(Device3DDriverCallback callback, void* context) {
    return GetDevice3DSystem()->EnumerateDrivers(callback, context);
}

// A null driver goes through unchecked because it is a valid request for the primary display
// driver, unlike the null handles refused elsewhere.
Device3DDraw* Device3DDrawCreate(const Device3DGuid* driver, int* error) {
    return GetDevice3DSystem()->DrawCreate(driver, error);
}

// The pointer is passed by value, so the caller's copy stays non-null after the release. Clear it
// there, since the null test cannot catch a second release. The same holds for the surface, device
// and viewport releases.
void Device3DDrawRelease(Device3DDraw* draw) {
    if (draw) GetDevice3DSystem()->DrawRelease(draw);
}

int Device3DDrawGetCaps(Device3DDraw* draw, Device3DDriverCaps* hardware, Device3DDriverCaps* emulation) {
    return draw ? GetDevice3DSystem()->DrawGetCaps(draw, hardware, emulation) : DEVICE3D_BAD_ARGUMENT;
}

// The context pointer reaches the callback by way of the back-end and is not read here. A null
// draw object returns an error before the callback has run, so anything the callback gathers stays
// as the caller set it.
int Device3DEnumerateDevices(Device3DDraw* draw, Device3DDeviceCallback callback, void* context) {
    return draw ? GetDevice3DSystem()->EnumerateDevices(draw, callback, context) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DFindDevice(Device3DDraw* draw, const Device3DGuid& device, Device3DDeviceReport* out) {
    return draw ? GetDevice3DSystem()->FindDevice(draw, device, out) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DEnumerateDisplayModes(Device3DDraw* draw, Device3DModeCallback callback, void* context) {
    return draw ? GetDevice3DSystem()->EnumerateDisplayModes(draw, callback, context) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DGetDisplayMode(Device3DDraw* draw, Device3DSurfaceDesc* out) {
    return draw ? GetDevice3DSystem()->GetDisplayMode(draw, out) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DSetCooperativeLevel(Device3DDraw* draw, PlatformWindow* window, uint32_t flags) {
    return draw ? GetDevice3DSystem()->SetCooperativeLevel(draw, window, flags) : DEVICE3D_BAD_ARGUMENT;
}

// Set the exclusive full-screen level through Device3DSetCooperativeLevel first, as the mode
// switch depends on it.
int Device3DSetDisplayMode(Device3DDraw* draw, int32_t width, int32_t height, int32_t bits, int32_t refreshRate) {
    return draw ? GetDevice3DSystem()->SetDisplayMode(draw, width, height, bits, refreshRate) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DEnumerateZBufferFormats(Device3DDraw* draw, const Device3DGuid& device, Device3DFormatCallback callback, void* context) {
    return draw ? GetDevice3DSystem()->EnumerateZBufferFormats(draw, device, callback, context) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DEnumerateSurfaces(Device3DDraw* draw, const Device3DSurfaceDesc& desc, uint32_t flags, Device3DSurfaceCallback callback, void* context) {
    return draw ? GetDevice3DSystem()->EnumerateSurfaces(draw, desc, flags, callback, context) : DEVICE3D_BAD_ARGUMENT;
}

// With a null draw object *out is not written, so test the result before using the pointer or set
// it to null beforehand. The other calls here with out parameters leave them untouched in the same
// way when their handle is null.
int Device3DCreateSurface(Device3DDraw* draw, const Device3DSurfaceDesc& desc, Device3DSurface** out) {
    return draw ? GetDevice3DSystem()->CreateSurface(draw, desc, out) : DEVICE3D_BAD_ARGUMENT;
}

void Device3DSurfaceRelease(Device3DSurface* surface) {
    if (surface) GetDevice3DSystem()->SurfaceRelease(surface);
}

int Device3DSurfaceGetAttached(Device3DSurface* surface, uint32_t caps, Device3DSurface** out) {
    return surface ? GetDevice3DSystem()->SurfaceGetAttached(surface, caps, out) : DEVICE3D_BAD_ARGUMENT;
}

// Only the target is tested here; a null z-buffer goes on to the back-end. Attach before
// Device3DCreateDevice, which expects the render target to have its z-buffer already.
int Device3DSurfaceAttachZBuffer(Device3DSurface* target, Device3DSurface* zBuffer) {
    return target ? GetDevice3DSystem()->SurfaceAttachZBuffer(target, zBuffer) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DSurfaceGetDesc(Device3DSurface* surface, Device3DSurfaceDesc* out) {
    return surface ? GetDevice3DSystem()->SurfaceGetDesc(surface, out) : DEVICE3D_BAD_ARGUMENT;
}

// The rows of the locked area are out->pitch bytes apart, which may be more than width times pixel
// size, so step by the pitch. Pair a successful lock with Device3DSurfaceUnlock, because locking a
// surface that is already locked fails.
int Device3DSurfaceLock(Device3DSurface* surface, const Device3DRect* rect, Device3DSurfaceDesc* out, uint32_t flags) {
    return surface ? GetDevice3DSystem()->SurfaceLock(surface, rect, out, flags) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DSurfaceUnlock(Device3DSurface* surface, const Device3DRect* rect) {
    return surface ? GetDevice3DSystem()->SurfaceUnlock(surface, rect) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DSurfaceFlip(Device3DSurface* primary, uint32_t flags) {
    return primary ? GetDevice3DSystem()->SurfaceFlip(primary, flags) : DEVICE3D_BAD_ARGUMENT;
}

// Only the destination is tested here. Null rectangles are meaningful, standing for whole
// surfaces, and the key matters when DEVICE3D_BLT_KEY_SRC is set in flags.
int Device3DSurfaceBlt(Device3DSurface* dst, const Device3DRect* dstRect, Device3DSurface* src, const Device3DRect* srcRect, uint32_t flags, const Device3DColourKey* key) {
    return dst ? GetDevice3DSystem()->SurfaceBlt(dst, dstRect, src, srcRect, flags, key) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DSurfaceSetColourKey(Device3DSurface* surface, uint32_t kind, const Device3DColourKey& key) {
    return surface ? GetDevice3DSystem()->SurfaceSetColourKey(surface, kind, key) : DEVICE3D_BAD_ARGUMENT;
}

// A null surface gives DEVICE3D_BAD_ARGUMENT, so compare with DEVICE3D_SURFACE_LOST before
// restoring; a plain non-zero test would take a missing surface for a lost one.
int Device3DSurfaceIsLost(Device3DSurface* surface) {
    return surface ? GetDevice3DSystem()->SurfaceIsLost(surface) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DSurfaceRestore(Device3DSurface* surface) {
    return surface ? GetDevice3DSystem()->SurfaceRestore(surface) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DSurfaceSetClipperWindow(Device3DSurface* primary, PlatformWindow* window) {
    return primary ? GetDevice3DSystem()->SurfaceSetClipperWindow(primary, window) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DSurfaceSetPalette(Device3DSurface* surface, const Device3DPaletteEntry* entries) {
    return surface ? GetDevice3DSystem()->SurfaceSetPalette(surface, entries) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DCreateDevice(Device3DDraw* draw, const Device3DGuid& device, Device3DSurface* renderTarget, Device3DDevice** out) {
    return draw ? GetDevice3DSystem()->CreateDevice(draw, device, renderTarget, out) : DEVICE3D_BAD_ARGUMENT;
}

void Device3DDeviceRelease(Device3DDevice* device) {
    if (device) GetDevice3DSystem()->DeviceRelease(device);
}

int Device3DDeviceGetCaps(Device3DDevice* device, Device3DDescription* hardware, Device3DDescription* emulation) {
    return device ? GetDevice3DSystem()->DeviceGetCaps(device, hardware, emulation) : DEVICE3D_BAD_ARGUMENT;
}

// Returns a pointer rather than a result code, so a null device shows up as a null surface. The
// result is borrowed and must not be released on the device's behalf.
Device3DSurface* Device3DDeviceGetRenderTarget(Device3DDevice* device) {
    return device ? GetDevice3DSystem()->DeviceGetRenderTarget(device) : nullptr;
}

int Device3DEnumerateTextureFormats(Device3DDevice* device, Device3DFormatCallback callback, void* context) {
    return device ? GetDevice3DSystem()->EnumerateTextureFormats(device, callback, context) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DBeginScene(Device3DDevice* device) {
    return device ? GetDevice3DSystem()->BeginScene(device) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DEndScene(Device3DDevice* device) {
    return device ? GetDevice3DSystem()->EndScene(device) : DEVICE3D_BAD_ARGUMENT;
}

// The value is a raw 32-bit word whose meaning depends on the state. Fog distances must be passed
// as the bits of a float, so 1.0 goes in as 0x3F800000; a plain conversion to integer would send
// 1, a tiny fraction.
int Device3DSetRenderState(Device3DDevice* device, int32_t state, uint32_t value) {
    return device ? GetDevice3DSystem()->SetRenderState(device, state, value) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DGetRenderState(Device3DDevice* device, int32_t state, uint32_t* value) {
    return device ? GetDevice3DSystem()->GetRenderState(device, state, value) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DSetLightState(Device3DDevice* device, int32_t state, uint32_t value) {
    return device ? GetDevice3DSystem()->SetLightState(device, state, value) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DSetTextureStageState(Device3DDevice* device, int32_t stage, int32_t state, uint32_t value) {
    return device ? GetDevice3DSystem()->SetTextureStageState(device, stage, state, value) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DGetTextureStageState(Device3DDevice* device, int32_t stage, int32_t state, uint32_t* value) {
    return device ? GetDevice3DSystem()->GetTextureStageState(device, stage, state, value) : DEVICE3D_BAD_ARGUMENT;
}

// A null texture is let through because it unbinds the stage; only the device is tested.
int Device3DSetTexture(Device3DDevice* device, int32_t stage, Device3DSurface* texture) {
    return device ? GetDevice3DSystem()->SetTexture(device, stage, texture) : DEVICE3D_BAD_ARGUMENT;
}

// An array parameter is really a pointer, so the compiler does not enforce the 16: the caller must
// supply that many floats, here and in Device3DGetTransform.
int Device3DSetTransform(Device3DDevice* device, int32_t kind, const float matrix[16]) {
    return device ? GetDevice3DSystem()->SetTransform(device, kind, matrix) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DGetTransform(Device3DDevice* device, int32_t kind, float matrix[16]) {
    return device ? GetDevice3DSystem()->GetTransform(device, kind, matrix) : DEVICE3D_BAD_ARGUMENT;
}

// The layout in fvf must match the vertex data, since the data is an untyped pointer;
// Device3DVertexSize gives the bytes from one vertex to the next.
int Device3DDrawPrimitive(Device3DDevice* device, int32_t type, uint32_t fvf, const void* vertices, int32_t count, uint32_t flags) {
    return device ? GetDevice3DSystem()->DrawPrimitive(device, type, fvf, vertices, count, flags) : DEVICE3D_BAD_ARGUMENT;
}

// The two counts are separate: a square drawn as a triangle list has 4 vertices and 6 indices.
// Being 16 bits wide, an index can reach no further than vertex 65535.
int Device3DDrawIndexedPrimitive(Device3DDevice* device, int32_t type, uint32_t fvf, const void* vertices, int32_t vertexCount, const uint16_t* indices, int32_t indexCount, uint32_t flags) {
    return device ? GetDevice3DSystem()->DrawIndexedPrimitive(device, type, fvf, vertices, vertexCount, indices, indexCount, flags) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DAddViewport(Device3DDevice* device, Device3DViewport* viewport) {
    return device ? GetDevice3DSystem()->AddViewport(device, viewport) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DSetCurrentViewport(Device3DDevice* device, Device3DViewport* viewport) {
    return device ? GetDevice3DSystem()->SetCurrentViewport(device, viewport) : DEVICE3D_BAD_ARGUMENT;
}

// Viewports are made from the draw object but are added to, and made current on, a device.
int Device3DCreateViewport(Device3DDraw* draw, Device3DViewport** out) {
    return draw ? GetDevice3DSystem()->CreateViewport(draw, out) : DEVICE3D_BAD_ARGUMENT;
}

void Device3DViewportRelease(Device3DViewport* viewport) {
    if (viewport) GetDevice3DSystem()->ViewportRelease(viewport);
}

int Device3DViewportSet(Device3DViewport* viewport, const Device3DViewportDesc& desc) {
    return viewport ? GetDevice3DSystem()->ViewportSet(viewport, desc) : DEVICE3D_BAD_ARGUMENT;
}

int Device3DViewportGet(Device3DViewport* viewport, Device3DViewportDesc* out) {
    return viewport ? GetDevice3DSystem()->ViewportGet(viewport, out) : DEVICE3D_BAD_ARGUMENT;
}

// Acts on a viewport, with no device argument, so the target cleared is that of the device the
// viewport was added to.
int Device3DViewportClear(Device3DViewport* viewport, int32_t count, const Device3DRect* rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
    return viewport ? GetDevice3DSystem()->ViewportClear(viewport, count, rects, flags, colour, z, stencil) : DEVICE3D_BAD_ARGUMENT;
}

// Asks the back-end in use now. A call refused here for a null handle never reaches the back-end,
// so this text does not describe that refusal and may still tell of an earlier failure.
const char* Device3DLastError() {
    return GetDevice3DSystem()->LastError();
}
