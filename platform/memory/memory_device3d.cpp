// In-memory 3D device: scripted enumeration, surfaces in memory, recorded calls, injected faults.
#include "platform/memory/memory_device3d.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/device3d_pixels.h"

namespace {

struct MemSurface;

// One opened driver. It holds an index into the scripted drivers, not a copy, so that entry must
// keep its place while this object lives.
struct MemDraw : Device3DDraw {
    MemoryDevice3D* owner = nullptr;
    size_t driver = 0;
    PlatformWindow* window = nullptr;
    uint32_t level = 0;
    std::vector<MemSurface*> made;  // top-level surfaces still alive
    // The desktop at first, then what SetDisplayMode picks. Primary surfaces copy its size and
    // format when created, so a later change does not resize them.
    Device3DSurfaceDesc mode{};
};

// A surface and, through next, the rest of its chain. Only the top one is handed out by
// CreateSurface and released by the caller; deleting it frees the later links with it.
struct MemSurface : Device3DSurface {
    MemDraw* draw = nullptr;
    Device3DSurfaceDesc desc{};
    std::vector<uint8_t> pixels;
    int32_t pitch = 0;
    int32_t bytes = 0;
    std::unique_ptr<MemSurface> next;  // back buffer of a flipping primary, or the next mip level
    MemSurface* zBuffer = nullptr;     // attached z-buffer (not owned)
    MemSurface* attachedTo = nullptr;  // for a z-buffer: its render target
    bool topLevel = false;
    bool locked = false;
    bool lost = false;
    bool hasKey = false;
    Device3DColourKey key{};
    bool hasPalette = false;
    uint32_t palette[DEVICE3D_PALETTE_ENTRIES]{};
    PlatformWindow* window = nullptr;
};

struct MemViewport;

// Target, textures and viewport are plain pointers that the device does not own. State arrays are
// indexed directly by state number.
struct MemDevice : Device3DDevice {
    MemSurface* target = nullptr;
    Device3DDescription hardware{};
    Device3DDescription software{};
    uint32_t states[DEVICE3D_RS_COUNT]{};
    uint32_t lightStates[DEVICE3D_LS_COUNT]{};
    uint32_t stageStates[DEVICE3D_STAGES][DEVICE3D_TSS_COUNT]{};
    Device3DSurface* textures[DEVICE3D_STAGES]{};
    float transforms[4][16]{};
    bool inScene = false;
    MemViewport* viewport = nullptr;
};

// Belongs to the last device it was added to; device stays null until AddViewport.
struct MemViewport : Device3DViewport {
    Device3DViewportDesc desc{};
    MemDevice* device = nullptr;
};

// These four casts are unchecked, so a handle must have been made by this kind of device. Null
// stays null, which lets SurfaceBlt test its source after the cast.
MemSurface* S(Device3DSurface* s) { return static_cast<MemSurface*>(s); }
MemDevice* D(Device3DDevice* d) { return static_cast<MemDevice*>(d); }
MemViewport* V(Device3DViewport* v) { return static_cast<MemViewport*>(v); }
MemDraw* M(Device3DDraw* d) { return static_cast<MemDraw*>(d); }

bool SameGuid(const Device3DGuid& a, const Device3DGuid& b) { return std::memcmp(a.bytes, b.bytes, 16) == 0; }

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}

void Identity(float m[16]) {
    std::fill(m, m + 16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Device3DSurface pixels for a description; false for a size or format that cannot be held.
bool Allocate(MemSurface* s) {
    const Device3DSurfaceDesc& d = s->desc;
    // The upper bound also keeps the sizes below in range: at most 8192 * 4 = 32768 bytes a row
    // and 268435456 bytes in all.
    if (d.width <= 0 || d.height <= 0 || d.width > 8192 || d.height > 8192) return false;
    // A depth format is measured by its bit count rounded up to whole bytes, so 15 and 16 bits
    // both give 2.
    s->bytes = (d.caps & DEVICE3D_CAPS_Z_BUFFER) ? static_cast<int32_t>((d.format.bitCount + 7) / 8)
                                                  : Device3DBytesPerPixel(d.format);
    if (s->bytes <= 0 || s->bytes > 4) return false;
    // Rows are padded to a multiple of four bytes: 5 pixels of 2 bytes take 10, and (10 + 3) & ~3
    // gives 12. Code that walks rows must step by this pitch.
    s->pitch = (d.width * s->bytes + 3) & ~3;
    s->pixels.assign(static_cast<size_t>(s->pitch) * d.height, 0);
    return true;
}

}  // namespace

Device3DDescription MemoryDevice3D::FullDescription() { return Device3DFullDescription(256); }

// Describes a display mode of the given depth. Depths 8, 16 and 24 are matched exactly; any other
// number, 15 included, falls through to the 32-bit layout.
Device3DSurfaceDesc MemoryDevice3D::ModeDesc(int32_t width, int32_t height, int32_t bits) {
    Device3DSurfaceDesc d{};
    d.size = DEVICE3D_SURFACE_DESC_SIZE;
    d.flags = DEVICE3D_SD_WIDTH | DEVICE3D_SD_HEIGHT | DEVICE3D_SD_PIXEL_FORMAT | DEVICE3D_SD_REFRESH_RATE;
    d.width = width;
    d.height = height;
    d.refreshRate = 60;
    if (bits == 8) {
        d.format.size = DEVICE3D_PIXEL_FORMAT_SIZE;
        d.format.flags = DEVICE3D_PF_PALETTE_INDEXED8 | DEVICE3D_PF_RGB;
        d.format.bitCount = 8;
    } else if (bits == 16) {
        d.format = Device3DRgbFormat(16, 0xF800, 0x7E0, 0x1F, 0);
    } else if (bits == 24) {
        d.format = Device3DRgbFormat(24, 0xFF0000, 0xFF00, 0xFF, 0);
    } else {
        d.format = Device3DRgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0);
    }
    return d;
}

// Builds the default script from the inside out, one device within one driver. The order matters
// because push_back copies: anything set on a local after it is pushed would not reach the stored
// entry.
MemoryDevice3D::MemoryDevice3D() {
    MemoryDevice3DDriver driver;
    std::snprintf(driver.report.description, sizeof driver.report.description, "Memory display driver");
    std::snprintf(driver.report.name, sizeof driver.report.name, "display");
    driver.hardware.caps = DEVICE3D_DRIVER_CAPS_3D;
    driver.hardware.caps2 = DEVICE3D_DRIVER_CAPS2_CAN_RENDER_WINDOWED;
    MemoryDevice3DDevice device;
    device.report.guid.bytes[0] = 0x3D;
    std::snprintf(device.report.description, sizeof device.report.description, "Memory rasterizer");
    std::snprintf(device.report.name, sizeof device.report.name, "Memory HAL");
    device.report.hardware = FullDescription();
    device.report.software.size = DEVICE3D_DEVICE_DESC_SIZE;
    Device3DPixelFormat z{};
    z.size = DEVICE3D_PIXEL_FORMAT_SIZE;
    z.flags = DEVICE3D_PF_Z_BUFFER;
    z.bitCount = 16;
    // For a depth format the red mask field carries the depth mask, and ViewportClear scales depth
    // values by it.
    z.redMask = 0xFFFF;
    device.zBufferFormats.push_back(z);
    driver.devices.push_back(device);
    for (int32_t bits : {16, 32}) {
        driver.modes.push_back(ModeDesc(640, 480, bits));
        driver.modes.push_back(ModeDesc(800, 600, bits));
    }
    drivers.push_back(driver);
    // The desktop size is not in the driver's mode list, so SetDisplayMode refuses 1024 x 768
    // unless such a mode is added.
    desktop = ModeDesc(1024, 768, 32);
    textureFormats = {Device3DRgbFormat(16, 0xF800, 0x7E0, 0x1F, 0), Device3DRgbFormat(16, 0x7C00, 0x3E0, 0x1F, 0x8000),
                      Device3DRgbFormat(16, 0xF00, 0xF0, 0xF, 0xF000),
                      Device3DRgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
                      Device3DRgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0)};
}

MemoryDevice3D::~MemoryDevice3D() = default;

// Where a method logs decides what the log shows: SetRenderState logs before its checks, so
// refused calls appear too, while DrawCreate, SurfaceAttachZBuffer and SurfaceSetPalette log only
// once they have succeeded.
void MemoryDevice3D::Record(const std::string& line) { calls.push_back(line); }

// Matches the start of each line, so "SetTexture" also counts the SetTextureStageState lines,
// while "SetTexture " with the space does not. An empty prefix counts every line.
int MemoryDevice3D::CountCalls(const std::string& prefix) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
        return c.compare(0, prefix.size(), prefix) == 0;
    }));
}

// Hands out the live pixel storage, not a copy. SurfaceFlip swaps the contents behind it, and the
// pointer dies with the surface.
const std::vector<uint8_t>* MemoryDevice3D::PixelsOf(Device3DSurface* surface) {
    return surface ? &S(surface)->pixels : nullptr;
}

// Fills in the real pitch, which Allocate keeps outside desc, so read the pitch through here. Null
// gives an empty description.
Device3DSurfaceDesc MemoryDevice3D::DescOf(Device3DSurface* surface) {
    Device3DSurfaceDesc d = surface ? S(surface)->desc : Device3DSurfaceDesc{};
    if (surface) d.pitch = S(surface)->pitch;
    return d;
}

// A callback that returns zero ends the walk early, and the result is still success. The other
// enumerations treat it the same way.
int MemoryDevice3D::EnumerateDrivers(Device3DDriverCallback callback, void* context) {
    Record("EnumerateDrivers");
    for (const MemoryDevice3DDriver& d : drivers)
        if (!callback(d.report, context)) break;
    return DEVICE3D_OK;
}

// A null guid selects the first driver whose report carries no guid; a given one must match in all
// 16 bytes. On failure the result is null and the code goes to error, if that is given.
Device3DDraw* MemoryDevice3D::DrawCreate(const Device3DGuid* guid, int* error) {
    for (size_t i = 0; i < drivers.size(); ++i) {
        const Device3DDriverReport& r = drivers[i].report;
        bool match = guid ? (r.hasGuid && SameGuid(r.guid, *guid)) : !r.hasGuid;
        if (!match) continue;
        // Stops instead of continuing, so a refusing driver is not replaced by a later one that
        // also matches.
        if (drivers[i].refuseCreate) break;
        MemDraw* d = new (std::nothrow) MemDraw;
        if (!d) break;
        d->owner = this;
        d->driver = i;
        d->mode = desktop;
        ++liveDraws;
        Record("DrawCreate " + std::to_string(i));
        return d;
    }
    if (error) *error = DEVICE3D_NOT_FOUND;
    lastError = "no such driver";
    return nullptr;
}

// Back buffers and mip levels hold the same draw pointer as their top surface, so whole chains are
// walked. SurfaceRelease tests that pointer for null and so leaves the deleted object alone.
void MemoryDevice3D::DrawRelease(Device3DDraw* draw) {
    MemDraw* d = M(draw);
    // Surfaces still held outlive their maker; their records go when their holder releases them.
    for (MemSurface* s : d->made)
        for (MemSurface* n = s; n; n = n->next.get()) n->draw = nullptr;
    d->made.clear();
    Record("DrawRelease");
    --liveDraws;
    delete d;
}

int MemoryDevice3D::DrawGetCaps(Device3DDraw* draw, Device3DDriverCaps* hardware, Device3DDriverCaps* emulation) {
    const MemoryDevice3DDriver& d = drivers[M(draw)->driver];
    if (hardware) *hardware = d.hardware;
    if (emulation) *emulation = d.emulation;
    return DEVICE3D_OK;
}

int MemoryDevice3D::EnumerateDevices(Device3DDraw* draw, Device3DDeviceCallback callback, void* context) {
    for (const MemoryDevice3DDevice& d : drivers[M(draw)->driver].devices)
        if (!callback(d.report, context)) break;
    return DEVICE3D_OK;
}

int MemoryDevice3D::FindDevice(Device3DDraw* draw, const Device3DGuid& guid, Device3DDeviceReport* out) {
    for (const MemoryDevice3DDevice& d : drivers[M(draw)->driver].devices)
        if (SameGuid(d.report.guid, guid)) {
            if (out) *out = d.report;
            return DEVICE3D_OK;
        }
    return DEVICE3D_NOT_FOUND;
}

int MemoryDevice3D::EnumerateDisplayModes(Device3DDraw* draw, Device3DModeCallback callback, void* context) {
    for (const Device3DSurfaceDesc& m : drivers[M(draw)->driver].modes)
        if (!callback(m, context)) break;
    return DEVICE3D_OK;
}

int MemoryDevice3D::GetDisplayMode(Device3DDraw* draw, Device3DSurfaceDesc* out) {
    if (!out) return DEVICE3D_BAD_ARGUMENT;
    *out = M(draw)->mode;
    return DEVICE3D_OK;
}

// Must come before SetDisplayMode, which needs the fullscreen flag stored here. A refusal leaves
// window, level and mode as they were.
int MemoryDevice3D::SetCooperativeLevel(Device3DDraw* draw, PlatformWindow* window, uint32_t flags) {
    Record("SetCooperativeLevel " + Hex(flags));
    if (refuseCooperativeLevel) return DEVICE3D_FAILED;
    M(draw)->window = window;
    M(draw)->level = flags;
    if (!(flags & DEVICE3D_COOP_FULLSCREEN)) M(draw)->mode = desktop;
    return DEVICE3D_OK;
}

// Succeeds only at the fullscreen level and for a listed mode of the same width, height and depth.
// The refresh rate is logged but takes no part in the match. A failure keeps the current mode.
int MemoryDevice3D::SetDisplayMode(Device3DDraw* draw, int32_t width, int32_t height, int32_t bits,
                                   int32_t refreshRate) {
    Record("SetDisplayMode " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(bits) +
           " " + std::to_string(refreshRate));
    MemDraw* d = M(draw);
    if (refuseDisplayMode || !(d->level & DEVICE3D_COOP_FULLSCREEN)) return DEVICE3D_FAILED;
    for (const Device3DSurfaceDesc& m : drivers[d->driver].modes)
        if (m.width == width && m.height == height && static_cast<int32_t>(m.format.bitCount) == bits) {
            d->mode = m;
            return DEVICE3D_OK;
        }
    return DEVICE3D_FAILED;
}

int MemoryDevice3D::EnumerateZBufferFormats(Device3DDraw* draw, const Device3DGuid& guid,
                                            Device3DFormatCallback callback, void* context) {
    for (const MemoryDevice3DDevice& d : drivers[M(draw)->driver].devices)
        if (SameGuid(d.report.guid, guid)) {
            for (const Device3DPixelFormat& f : d.zBufferFormats)
                if (!callback(f, context)) break;
            return DEVICE3D_OK;
        }
    return DEVICE3D_NOT_FOUND;
}

// Scripted surfaces, when there are any, are reported whatever was asked for. Otherwise the
// request itself is echoed if it names a pixel format; without one nothing is reported, yet the
// call succeeds.
int MemoryDevice3D::EnumerateSurfaces(Device3DDraw*, const Device3DSurfaceDesc& desc, uint32_t flags,
                                      Device3DSurfaceCallback callback, void* context) {
    Record("EnumerateSurfaces " + Hex(flags));
    if (!creatableSurfaces.empty()) {
        for (const Device3DSurfaceDesc& d : creatableSurfaces)
            if (!callback(d, context)) break;
    } else if (desc.flags & DEVICE3D_SD_PIXEL_FORMAT) {
        callback(desc, context);
    }
    return DEVICE3D_OK;
}

// Builds the whole chain under a unique_ptr and hands it over only at the end, so a failure on the
// way frees what was built and leaves out null.
int MemoryDevice3D::CreateSurface(Device3DDraw* draw, const Device3DSurfaceDesc& desc, Device3DSurface** out) {
    if (!out) return DEVICE3D_BAD_ARGUMENT;
    *out = nullptr;
    MemDraw* d = M(draw);
    Record("CreateSurface " + std::to_string(desc.width) + "x" + std::to_string(desc.height) + " caps " +
           Hex(desc.caps) + " bits " + std::to_string(desc.format.bitCount));
    // One shared bit is enough to refuse, so a mask covering primary and z-buffer refuses either
    // kind.
    if (desc.caps & refuseSurfaceCaps) return refuseSurfaceCode;
    auto top = std::unique_ptr<MemSurface>(new (std::nothrow) MemSurface);
    if (!top) return DEVICE3D_OUT_OF_VIDEO_MEMORY;
    top->draw = d;
    top->desc = desc;
    top->desc.size = DEVICE3D_SURFACE_DESC_SIZE;
    top->desc.memory = nullptr;
    top->topLevel = true;
    if (desc.caps & DEVICE3D_CAPS_PRIMARY) {
        if (desc.caps & DEVICE3D_CAPS_FLIP) {
            // The flipping chain takes the display mode's size and format.
            top->desc.width = d->mode.width;
            top->desc.height = d->mode.height;
            top->desc.format = d->mode.format;
            if (!Allocate(top.get())) return DEVICE3D_FAILED;
            auto back = std::unique_ptr<MemSurface>(new (std::nothrow) MemSurface);
            if (!back) return DEVICE3D_OUT_OF_VIDEO_MEMORY;
            back->draw = d;
            back->desc = top->desc;
            // The back buffer keeps the request's other caps. SurfaceGetAttached can find it by
            // the back-buffer bit, and SurfaceBlt does not treat it as a primary.
            back->desc.caps = (desc.caps & ~(DEVICE3D_CAPS_PRIMARY | DEVICE3D_CAPS_FLIP)) | DEVICE3D_CAPS_BACK_BUFFER;
            if (!Allocate(back.get())) return DEVICE3D_FAILED;
            top->next = std::move(back);
            ++liveSurfaces;
        } else {
            top->desc.width = d->mode.width;
            top->desc.height = d->mode.height;
            top->desc.format = d->mode.format;
            if (!Allocate(top.get())) return DEVICE3D_FAILED;
        }
    } else {
        if (!(desc.flags & DEVICE3D_SD_PIXEL_FORMAT)) top->desc.format = d->mode.format;
        if (!(desc.caps & DEVICE3D_CAPS_Z_BUFFER) && top->desc.format.bitCount == 0) return DEVICE3D_FAILED;
        if (!Allocate(top.get())) return DEVICE3D_FAILED;
        if (desc.caps & DEVICE3D_CAPS_MIP_MAP) {
            // Levels halve down to 1 x 1 unless a count is given.
            int32_t want = (desc.flags & DEVICE3D_SD_MIP_MAP_COUNT) ? desc.mipMapCount : 64;
            // Counts the levels before building them. 64 x 16 goes to 32 x 8, 16 x 4, 8 x 2, 4 x
            // 1, 2 x 1 and 1 x 1, which makes 7. The default limit of 64 is never reached, as 8192
            // needs only 13 halvings.
            int32_t levels = 1;
            for (int32_t w = top->desc.width, h = top->desc.height; (w > 1 || h > 1) && levels < want; ++levels) {
                w = std::max(1, w / 2);
                h = std::max(1, h / 2);
            }
            MemSurface* at = top.get();
            int32_t w = top->desc.width, h = top->desc.height;
            for (int32_t i = 1; i < levels; ++i) {
                w = std::max(1, w / 2);
                h = std::max(1, h / 2);
                auto level = std::unique_ptr<MemSurface>(new (std::nothrow) MemSurface);
                if (!level) return DEVICE3D_OUT_OF_VIDEO_MEMORY;
                level->draw = d;
                level->desc = top->desc;
                level->desc.width = w;
                level->desc.height = h;
                if (!Allocate(level.get())) return DEVICE3D_FAILED;
                at->next = std::move(level);
                at = at->next.get();
                ++liveSurfaces;
            }
            int32_t count = levels;
            // Each level states how many are left from itself down: 7 levels get 7, 6, 5 and so on
            // to 1.
            for (MemSurface* s = top.get(); s; s = s->next.get()) s->desc.mipMapCount = count--;
        } else {
            top->desc.mipMapCount = 1;
        }
    }
    ++liveSurfaces;
    d->made.push_back(top.get());
    *out = top.release();
    return DEVICE3D_OK;
}

// Frees a top surface with its chain. Calls for a back buffer or lower mip level do nothing and
// are not logged, because the chain still owns them.
void MemoryDevice3D::SurfaceRelease(Device3DSurface* surface) {
    MemSurface* s = S(surface);
    if (!s->topLevel) return;
    // Both directions of the z-buffer link are cut, so target and z-buffer can be released in
    // either order.
    if (s->zBuffer) s->zBuffer->attachedTo = nullptr;
    if (s->attachedTo) s->attachedTo->zBuffer = nullptr;
    for (MemSurface* n = s->next.get(); n; n = n->next.get()) {
        if (n->zBuffer) n->zBuffer->attachedTo = nullptr;
        --liveSurfaces;
    }
    // Null when DrawRelease came first; the list then no longer exists.
    if (s->draw) {
        auto& made = s->draw->made;
        made.erase(std::remove(made.begin(), made.end(), s), made.end());
    }
    Record("SurfaceRelease caps " + Hex(s->desc.caps));
    --liveSurfaces;
    delete s;
}

// Finds a surface that has all the asked bits: the attached z-buffer first, then the next link
// only. To reach a deeper mip level, call again on the level returned. The result stays owned as
// before.
int MemoryDevice3D::SurfaceGetAttached(Device3DSurface* surface, uint32_t caps, Device3DSurface** out) {
    if (!out) return DEVICE3D_BAD_ARGUMENT;
    *out = nullptr;
    MemSurface* s = S(surface);
    if (s->zBuffer && (s->zBuffer->desc.caps & caps) == caps) {
        *out = s->zBuffer;
        return DEVICE3D_OK;
    }
    if (s->next && (s->next->desc.caps & caps) == caps) {
        *out = s->next.get();
        return DEVICE3D_OK;
    }
    return DEVICE3D_NOT_FOUND;
}

// Links the two without taking ownership. The z-buffer must be at least as wide and high as the
// target: 800 x 600 depth serves a 640 x 480 target, but not the reverse.
int MemoryDevice3D::SurfaceAttachZBuffer(Device3DSurface* target, Device3DSurface* zBuffer) {
    if (!zBuffer) return DEVICE3D_BAD_ARGUMENT;
    MemSurface* t = S(target);
    MemSurface* z = S(zBuffer);
    if (!(z->desc.caps & DEVICE3D_CAPS_Z_BUFFER) || z->desc.width < t->desc.width || z->desc.height < t->desc.height)
        return DEVICE3D_FAILED;
    t->zBuffer = z;
    z->attachedTo = t;
    Record("SurfaceAttachZBuffer");
    return DEVICE3D_OK;
}

int MemoryDevice3D::SurfaceGetDesc(Device3DSurface* surface, Device3DSurfaceDesc* out) {
    if (!out) return DEVICE3D_BAD_ARGUMENT;
    *out = DescOf(surface);
    out->memory = nullptr;
    return DEVICE3D_OK;
}

// Gives direct access to the pixels until SurfaceUnlock. A surface takes one lock at a time, even
// for separate rectangles, and an empty or outside rectangle is refused rather than clipped.
int MemoryDevice3D::SurfaceLock(Device3DSurface* surface, const Device3DRect* rect, Device3DSurfaceDesc* out,
                                uint32_t flags) {
    MemSurface* s = S(surface);
    Record("SurfaceLock " + Hex(flags));
    if (!out) return DEVICE3D_BAD_ARGUMENT;
    // Injected delay: with busyLocks at 2, the next two locks report still drawing and the third
    // goes on to the other checks.
    if (busyLocks > 0) {
        --busyLocks;
        return DEVICE3D_STILL_DRAWING;
    }
    if (s->lost) return DEVICE3D_SURFACE_LOST;
    if (s->locked || s->pixels.empty()) return DEVICE3D_FAILED;
    Device3DRect r = rect ? *rect : Device3DRect{0, 0, s->desc.width, s->desc.height};
    if (r.left < 0 || r.top < 0 || r.right > s->desc.width || r.bottom > s->desc.height || r.left >= r.right ||
        r.top >= r.bottom)
        return DEVICE3D_FAILED;
    s->locked = true;
    *out = DescOf(surface);
    // Size and pitch still describe the whole surface; only the address moves to the rectangle's
    // corner. At pitch 12 and 2 bytes a pixel, top 3 and left 2 give 3 * 12 + 2 * 2 = 40.
    out->memory = s->pixels.data() + static_cast<size_t>(r.top) * s->pitch + static_cast<size_t>(r.left) * s->bytes;
    return DEVICE3D_OK;
}

int MemoryDevice3D::SurfaceUnlock(Device3DSurface* surface, const Device3DRect*) {
    MemSurface* s = S(surface);
    Record("SurfaceUnlock");
    if (!s->locked) return DEVICE3D_FAILED;
    s->locked = false;
    return DEVICE3D_OK;
}

// Presents by swapping pixel vectors with the back buffer, so the old front image lands there.
// Both have the same size and format, so pitch and description stay right without copying.
int MemoryDevice3D::SurfaceFlip(Device3DSurface* primary, uint32_t flags) {
    MemSurface* p = S(primary);
    Record("SurfaceFlip " + Hex(flags));
    // Injected loss: each count uses up one present, marks both buffers lost and leaves the pixels
    // and the presents count alone.
    if (loseOnPresent > 0) {
        --loseOnPresent;
        p->lost = true;
        if (p->next) p->next->lost = true;
        return DEVICE3D_SURFACE_LOST;
    }
    if (!p->next) return DEVICE3D_FAILED;
    if (p->lost || p->next->lost) return DEVICE3D_SURFACE_LOST;
    std::swap(p->pixels, p->next->pixels);
    ++presents;
    return DEVICE3D_OK;
}

// Copies a rectangle between surfaces, a null rectangle meaning the whole surface. A primary
// target also counts as a present and has its rectangle clipped, while any other target must
// contain its rectangle or the call is refused.
int MemoryDevice3D::SurfaceBlt(Device3DSurface* dst, const Device3DRect* dstRect, Device3DSurface* src,
                               const Device3DRect* srcRect, uint32_t flags, const Device3DColourKey* key) {
    MemSurface* d = S(dst);
    MemSurface* s = S(src);
    if (!s) return DEVICE3D_BAD_ARGUMENT;
    Device3DRect sr = srcRect ? *srcRect : Device3DRect{0, 0, s->desc.width, s->desc.height};
    Device3DRect dr = dstRect ? *dstRect : Device3DRect{0, 0, d->desc.width, d->desc.height};
    Record("SurfaceBlt " + std::to_string(dr.left) + "," + std::to_string(dr.top) + "," + std::to_string(dr.right) +
           "," + std::to_string(dr.bottom) + " from " + std::to_string(sr.left) + "," + std::to_string(sr.top) + "," +
           std::to_string(sr.right) + "," + std::to_string(sr.bottom) + " " + Hex(flags));
    bool toPrimary = (d->desc.caps & DEVICE3D_CAPS_PRIMARY) != 0;
    if (toPrimary && loseOnPresent > 0) {
        --loseOnPresent;
        d->lost = true;
        return DEVICE3D_SURFACE_LOST;
    }
    if (d->lost || s->lost) return DEVICE3D_SURFACE_LOST;
    // Rectangles must lie inside their surfaces (a windowed primary takes any screen rectangle).
    if (sr.left < 0 || sr.top < 0 || sr.right > s->desc.width || sr.bottom > s->desc.height || sr.left >= sr.right ||
        sr.top >= sr.bottom)
        return DEVICE3D_BAD_ARGUMENT;
    if (toPrimary) {
        // Counted before clipping, so a blit that falls wholly outside the primary still counts as
        // a present and succeeds.
        ++presents;
        Device3DRect clipped = dr;
        if (!Device3DClipRect(&clipped, d->desc.width, d->desc.height)) return DEVICE3D_OK;
        dr = clipped;
        // A primary is not given enlarged images: a 640-wide source sent to an 800-wide area fills
        // only the leftmost 640 columns.
        if (dr.right - dr.left > sr.right - sr.left) dr.right = dr.left + (sr.right - sr.left);
        if (dr.bottom - dr.top > sr.bottom - sr.top) dr.bottom = dr.top + (sr.bottom - sr.top);
    } else if (dr.left < 0 || dr.top < 0 || dr.right > d->desc.width || dr.bottom > d->desc.height ||
               dr.left >= dr.right || dr.top >= dr.bottom) {
        return DEVICE3D_BAD_ARGUMENT;
    }
    // The palette goes along only if the source has one set, and the key only if the flags ask for
    // it. That key is this call's argument, not one stored by SurfaceSetColourKey.
    Device3DCopyPixels(d->pixels.data() + static_cast<size_t>(dr.top) * d->pitch + static_cast<size_t>(dr.left) * d->bytes,
                       d->pitch, d->desc.format, dr.right - dr.left, dr.bottom - dr.top,
                       s->pixels.data() + static_cast<size_t>(sr.top) * s->pitch + static_cast<size_t>(sr.left) * s->bytes,
                       s->pitch, s->desc.format, s->hasPalette ? s->palette : nullptr, sr.right - sr.left,
                       sr.bottom - sr.top, (flags & DEVICE3D_BLT_KEY_SRC) ? key : nullptr);
    return DEVICE3D_OK;
}

int MemoryDevice3D::SurfaceSetColourKey(Device3DSurface* surface, uint32_t kind, const Device3DColourKey& key) {
    Record("SurfaceSetColourKey " + Hex(kind) + " " + Hex(key.low) + " " + Hex(key.high));
    S(surface)->hasKey = true;
    S(surface)->key = key;
    return DEVICE3D_OK;
}

int MemoryDevice3D::SurfaceIsLost(Device3DSurface* surface) {
    return S(surface)->lost ? DEVICE3D_SURFACE_LOST : DEVICE3D_OK;
}

// Clears the loss from this surface down its chain, so restoring a primary restores its back
// buffer too. Pixels are not touched.
int MemoryDevice3D::SurfaceRestore(Device3DSurface* surface) {
    Record("SurfaceRestore caps " + Hex(S(surface)->desc.caps));
    for (MemSurface* s = S(surface); s; s = s->next.get()) s->lost = false;
    return DEVICE3D_OK;
}

int MemoryDevice3D::SurfaceSetClipperWindow(Device3DSurface* primary, PlatformWindow* window) {
    Record("SurfaceSetClipperWindow");
    S(primary)->window = window;
    return DEVICE3D_OK;
}

int MemoryDevice3D::SurfaceSetPalette(Device3DSurface* surface, const Device3DPaletteEntry* entries) {
    if (!entries) return DEVICE3D_BAD_ARGUMENT;
    MemSurface* s = S(surface);
    if (!(s->desc.format.flags & DEVICE3D_PF_PALETTE_INDEXED8)) return DEVICE3D_FAILED;
    // Red 0x12, green 0x34 and blue 0x56 pack to 0x123456.
    for (int i = 0; i < DEVICE3D_PALETTE_ENTRIES; ++i)
        s->palette[i] = static_cast<uint32_t>(entries[i].red) << 16 | entries[i].green << 8 | entries[i].blue;
    s->hasPalette = true;
    Record("SurfaceSetPalette");
    return DEVICE3D_OK;
}

// The guid must be one that the draw object's driver lists. The render target is kept as a plain
// pointer, so it must outlive its use here.
int MemoryDevice3D::CreateDevice(Device3DDraw* draw, const Device3DGuid& guid, Device3DSurface* renderTarget,
                                 Device3DDevice** out) {
    if (!out || !renderTarget) return DEVICE3D_BAD_ARGUMENT;
    *out = nullptr;
    Record("CreateDevice");
    if (refuseDevice) return DEVICE3D_FAILED;
    Device3DDeviceReport report{};
    if (FindDevice(draw, guid, &report) != DEVICE3D_OK) return DEVICE3D_NOT_FOUND;
    MemDevice* d = new (std::nothrow) MemDevice;
    if (!d) return DEVICE3D_FAILED;
    d->target = S(renderTarget);
    d->hardware = report.hardware;
    d->software = report.software;
    for (auto& m : d->transforms) Identity(m);
    // Starts with depth test and depth writes on, and with blending that replaces the old pixel:
    // source times one plus destination times zero.
    d->states[DEVICE3D_RS_Z_ENABLE] = 1;
    d->states[DEVICE3D_RS_Z_WRITE_ENABLE] = 1;
    d->states[DEVICE3D_RS_Z_FUNC] = DEVICE3D_CMP_LESS_EQUAL;
    d->states[DEVICE3D_RS_ALPHA_FUNC] = DEVICE3D_CMP_ALWAYS;
    d->states[DEVICE3D_RS_SRC_BLEND] = DEVICE3D_BLEND_ONE;
    d->states[DEVICE3D_RS_DEST_BLEND] = DEVICE3D_BLEND_ZERO;
    d->states[DEVICE3D_RS_CULL_MODE] = DEVICE3D_CULL_CCW;
    d->states[DEVICE3D_RS_SHADE_MODE] = DEVICE3D_SHADE_GOURAUD;
    // Stage 0 modulates texture with current colour, and the later stages start disabled. Each
    // stage reads the coordinate set of its own number.
    for (int s = 0; s < DEVICE3D_STAGES; ++s) {
        d->stageStates[s][DEVICE3D_TSS_COLOR_OP] = s == 0 ? DEVICE3D_TOP_MODULATE : DEVICE3D_TOP_DISABLE;
        d->stageStates[s][DEVICE3D_TSS_ALPHA_OP] = s == 0 ? DEVICE3D_TOP_SELECT_ARG1 : DEVICE3D_TOP_DISABLE;
        d->stageStates[s][DEVICE3D_TSS_COLOR_ARG1] = DEVICE3D_TA_TEXTURE;
        d->stageStates[s][DEVICE3D_TSS_COLOR_ARG2] = DEVICE3D_TA_CURRENT;
        d->stageStates[s][DEVICE3D_TSS_ALPHA_ARG1] = DEVICE3D_TA_TEXTURE;
        d->stageStates[s][DEVICE3D_TSS_ALPHA_ARG2] = DEVICE3D_TA_CURRENT;
        d->stageStates[s][DEVICE3D_TSS_TEX_COORD_INDEX] = static_cast<uint32_t>(s);
        d->stageStates[s][DEVICE3D_TSS_ADDRESS] = DEVICE3D_TADDRESS_WRAP;
        d->stageStates[s][DEVICE3D_TSS_MAG_FILTER] = DEVICE3D_TFILTER_POINT;
        d->stageStates[s][DEVICE3D_TSS_MIN_FILTER] = DEVICE3D_TFILTER_POINT;
        d->stageStates[s][DEVICE3D_TSS_MIP_FILTER] = DEVICE3D_TFILTER_MIP_NONE;
    }
    ++liveDevices;
    *out = d;
    return DEVICE3D_OK;
}

void MemoryDevice3D::DeviceRelease(Device3DDevice* device) {
    Record("DeviceRelease");
    --liveDevices;
    delete D(device);
}

int MemoryDevice3D::DeviceGetCaps(Device3DDevice* device, Device3DDescription* hardware,
                                  Device3DDescription* emulation) {
    if (hardware) *hardware = D(device)->hardware;
    if (emulation) *emulation = D(device)->software;
    return DEVICE3D_OK;
}

Device3DSurface* MemoryDevice3D::DeviceGetRenderTarget(Device3DDevice* device) { return D(device)->target; }

int MemoryDevice3D::EnumerateTextureFormats(Device3DDevice*, Device3DFormatCallback callback, void* context) {
    for (const Device3DPixelFormat& f : textureFormats)
        if (!callback(f, context)) break;
    return DEVICE3D_OK;
}

// Scenes do not nest: a second BeginScene fails until EndScene. Both draw calls need the flag set
// here.
int MemoryDevice3D::BeginScene(Device3DDevice* device) {
    Record("BeginScene");
    if (refuseBeginScene || D(device)->inScene) return DEVICE3D_FAILED;
    D(device)->inScene = true;
    return DEVICE3D_OK;
}

int MemoryDevice3D::EndScene(Device3DDevice* device) {
    Record("EndScene");
    if (!D(device)->inScene) return DEVICE3D_NOT_IN_SCENE;
    D(device)->inScene = false;
    return DEVICE3D_OK;
}

// A bad state number is logged and refused. The value is stored unchecked, so GetRenderState
// returns exactly what was set.
int MemoryDevice3D::SetRenderState(Device3DDevice* device, int32_t state, uint32_t value) {
    Record("SetRenderState " + std::to_string(state) + " " + std::to_string(value));
    if (state <= 0 || state >= DEVICE3D_RS_COUNT) return DEVICE3D_BAD_ARGUMENT;
    D(device)->states[state] = value;
    return DEVICE3D_OK;
}

int MemoryDevice3D::GetRenderState(Device3DDevice* device, int32_t state, uint32_t* value) {
    if (state <= 0 || state >= DEVICE3D_RS_COUNT || !value) return DEVICE3D_BAD_ARGUMENT;
    *value = D(device)->states[state];
    return DEVICE3D_OK;
}

int MemoryDevice3D::SetLightState(Device3DDevice* device, int32_t state, uint32_t value) {
    Record("SetLightState " + std::to_string(state) + " " + std::to_string(value));
    if (state <= 0 || state >= DEVICE3D_LS_COUNT) return DEVICE3D_BAD_ARGUMENT;
    D(device)->lightStates[state] = value;
    return DEVICE3D_OK;
}

int MemoryDevice3D::SetTextureStageState(Device3DDevice* device, int32_t stage, int32_t state, uint32_t value) {
    Record("SetTextureStageState " + std::to_string(stage) + " " + std::to_string(state) + " " + std::to_string(value));
    if (stage < 0 || stage >= DEVICE3D_STAGES || state <= 0 || state >= DEVICE3D_TSS_COUNT) return DEVICE3D_BAD_ARGUMENT;
    D(device)->stageStates[stage][state] = value;
    return DEVICE3D_OK;
}

int MemoryDevice3D::GetTextureStageState(Device3DDevice* device, int32_t stage, int32_t state, uint32_t* value) {
    if (stage < 0 || stage >= DEVICE3D_STAGES || state <= 0 || state >= DEVICE3D_TSS_COUNT || !value)
        return DEVICE3D_BAD_ARGUMENT;
    *value = D(device)->stageStates[stage][state];
    return DEVICE3D_OK;
}

// Null unbinds the stage. The texture is held by pointer only, so unbind it before releasing the
// surface.
int MemoryDevice3D::SetTexture(Device3DDevice* device, int32_t stage, Device3DSurface* texture) {
    Record(std::string("SetTexture ") + std::to_string(stage) + (texture ? " texture" : " null"));
    if (stage < 0 || stage >= DEVICE3D_STAGES) return DEVICE3D_BAD_ARGUMENT;
    if (texture && !(S(texture)->desc.caps & DEVICE3D_CAPS_TEXTURE)) return DEVICE3D_BAD_ARGUMENT;
    D(device)->textures[stage] = texture;
    return DEVICE3D_OK;
}

int MemoryDevice3D::SetTransform(Device3DDevice* device, int32_t kind, const float matrix[16]) {
    Record("SetTransform " + std::to_string(kind));
    if (kind < DEVICE3D_TRANSFORM_WORLD || kind > DEVICE3D_TRANSFORM_PROJECTION || !matrix) return DEVICE3D_BAD_ARGUMENT;
    std::copy(matrix, matrix + 16, D(device)->transforms[kind]);
    return DEVICE3D_OK;
}

int MemoryDevice3D::GetTransform(Device3DDevice* device, int32_t kind, float matrix[16]) {
    if (kind < DEVICE3D_TRANSFORM_WORLD || kind > DEVICE3D_TRANSFORM_PROJECTION || !matrix) return DEVICE3D_BAD_ARGUMENT;
    std::copy(D(device)->transforms[kind], D(device)->transforms[kind] + 16, matrix);
    return DEVICE3D_OK;
}

// Rasterizes nothing: the call is checked and a copy of it, vertices included, is added to draws.
// A count of 0 is stored as an empty draw. Argument errors are reported before a missing scene.
int MemoryDevice3D::DrawPrimitive(Device3DDevice* device, int32_t type, uint32_t fvf, const void* vertices,
                                  int32_t count, uint32_t flags) {
    Record("DrawPrimitive " + std::to_string(type) + " " + Hex(fvf) + " " + std::to_string(count));
    int32_t size = Device3DVertexSize(fvf);
    if (!size || !vertices || count < 0 || type < DEVICE3D_PT_POINT_LIST || type > DEVICE3D_PT_TRIANGLE_FAN)
        return DEVICE3D_BAD_ARGUMENT;
    if (!D(device)->inScene) return DEVICE3D_NOT_IN_SCENE;
    MemoryDevice3DDraw d;
    d.type = type;
    d.fvf = fvf;
    d.flags = flags;
    d.count = count;
    auto p = static_cast<const uint8_t*>(vertices);
    d.vertices.assign(p, p + static_cast<size_t>(count) * size);
    d.texture0 = D(device)->textures[0];
    d.texture1 = D(device)->textures[1];
    draws.push_back(std::move(d));
    return DEVICE3D_OK;
}

// Works as DrawPrimitive, with the indices copied too. Here count holds the number of indices; the
// vertex count follows from the size of the vertex copy.
int MemoryDevice3D::DrawIndexedPrimitive(Device3DDevice* device, int32_t type, uint32_t fvf, const void* vertices,
                                         int32_t vertexCount, const uint16_t* indices, int32_t indexCount,
                                         uint32_t flags) {
    Record("DrawIndexedPrimitive " + std::to_string(type) + " " + Hex(fvf) + " " + std::to_string(indexCount));
    int32_t size = Device3DVertexSize(fvf);
    if (!size || !vertices || !indices || vertexCount < 0 || indexCount < 0 || type < DEVICE3D_PT_POINT_LIST ||
        type > DEVICE3D_PT_TRIANGLE_FAN)
        return DEVICE3D_BAD_ARGUMENT;
    // One bad index refuses the whole call: with 4 vertices, 3 is the highest allowed. The vertex
    // copy thus covers every copied index.
    for (int32_t i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount) return DEVICE3D_BAD_ARGUMENT;
    if (!D(device)->inScene) return DEVICE3D_NOT_IN_SCENE;
    MemoryDevice3DDraw d;
    d.type = type;
    d.fvf = fvf;
    d.flags = flags;
    d.count = indexCount;
    auto p = static_cast<const uint8_t*>(vertices);
    d.vertices.assign(p, p + static_cast<size_t>(vertexCount) * size);
    d.indices.assign(indices, indices + indexCount);
    d.texture0 = D(device)->textures[0];
    d.texture1 = D(device)->textures[1];
    draws.push_back(std::move(d));
    return DEVICE3D_OK;
}

// Must come before SetCurrentViewport, which accepts only viewports added to the same device.
// Adding alone does not make one current.
int MemoryDevice3D::AddViewport(Device3DDevice* device, Device3DViewport* viewport) {
    Record("AddViewport");
    if (!viewport) return DEVICE3D_BAD_ARGUMENT;
    V(viewport)->device = D(device);
    return DEVICE3D_OK;
}

int MemoryDevice3D::SetCurrentViewport(Device3DDevice* device, Device3DViewport* viewport) {
    Record("SetCurrentViewport");
    if (!viewport || V(viewport)->device != D(device)) return DEVICE3D_BAD_ARGUMENT;
    D(device)->viewport = V(viewport);
    return DEVICE3D_OK;
}

int MemoryDevice3D::CreateViewport(Device3DDraw*, Device3DViewport** out) {
    if (!out) return DEVICE3D_BAD_ARGUMENT;
    *out = nullptr;
    Record("CreateViewport");
    if (refuseViewport) return DEVICE3D_FAILED;
    MemViewport* v = new (std::nothrow) MemViewport;
    if (!v) return DEVICE3D_FAILED;
    ++liveViewports;
    *out = v;
    return DEVICE3D_OK;
}

void MemoryDevice3D::ViewportRelease(Device3DViewport* viewport) {
    Record("ViewportRelease");
    MemViewport* v = V(viewport);
    // If this viewport is its device's current one, the device forgets it, so no pointer to freed
    // memory stays there.
    if (v->device && v->device->viewport == v) v->device->viewport = nullptr;
    --liveViewports;
    delete v;
}

// Negative sizes are refused and the earlier values kept. The position is not compared with the
// render target.
int MemoryDevice3D::ViewportSet(Device3DViewport* viewport, const Device3DViewportDesc& desc) {
    Record("ViewportSet " + std::to_string(desc.x) + " " + std::to_string(desc.y) + " " + std::to_string(desc.width) +
           " " + std::to_string(desc.height));
    if (desc.width < 0 || desc.height < 0) return DEVICE3D_BAD_ARGUMENT;
    V(viewport)->desc = desc;
    return DEVICE3D_OK;
}

int MemoryDevice3D::ViewportGet(Device3DViewport* viewport, Device3DViewportDesc* out) {
    if (!out) return DEVICE3D_BAD_ARGUMENT;
    *out = V(viewport)->desc;
    return DEVICE3D_OK;
}

// Fills the given rectangles of the render target and, if asked, of its attached z-buffer. A count
// of 0 clears nothing. The viewport must have been added to a device but need not be the current
// one.
int MemoryDevice3D::ViewportClear(Device3DViewport* viewport, int32_t count, const Device3DRect* rects,
                                  uint32_t flags, uint32_t colour, float z, uint32_t) {
    Record("ViewportClear " + std::to_string(count) + " " + Hex(flags) + " " + Hex(colour));
    MemViewport* v = V(viewport);
    if (!v->device || !v->device->target || count < 0 || (count && !rects)) return DEVICE3D_BAD_ARGUMENT;
    MemSurface* t = v->device->target;
    for (int32_t i = 0; i < count; ++i) {
        Device3DRect r = rects[i];
        if (!Device3DClipRect(&r, t->desc.width, t->desc.height)) continue;
        if (flags & DEVICE3D_CLEAR_TARGET)
            Device3DFillPixels(t->pixels.data(), t->pitch, t->bytes, r, Device3DPackColour(t->desc.format, colour));
        // SurfaceAttachZBuffer demands a z-buffer at least as large as its target, so the
        // rectangle clipped to the target fits here too.
        if ((flags & DEVICE3D_CLEAR_Z_BUFFER) && t->zBuffer) {
            MemSurface* zb = t->zBuffer;
            // Depth is clamped to 0..1 before scaling: with mask 0xFFFF, 0.5 gives 32767.5, stored
            // as 32767, and 1 gives 65535.
            float c = std::min(1.0f, std::max(0.0f, z));
            uint32_t mask = zb->desc.format.redMask ? zb->desc.format.redMask : 0xFFFF;
            // Scaling in double keeps a 32-bit mask exact; as a float, 0xFFFFFFFF would round up
            // to a value too large for uint32_t.
            Device3DFillPixels(zb->pixels.data(), zb->pitch, zb->bytes, r,
                               static_cast<uint32_t>(static_cast<double>(c) * mask));
        }
    }
    return DEVICE3D_OK;
}

// DrawCreate writes this text when it fails, and a later success does not clear it. The pointer
// holds until the text next changes.
const char* MemoryDevice3D::LastError() { return lastError.c_str(); }
