// OpenGL back-end of the 3D device service: one driver and one device described from what GL
// reports, modes from SDL, surfaces kept in memory with render targets as framebuffer objects,
// textures as caches of their levels, the fixed-function pipeline for states and primitives.
// The context is an SDL GL window's when the program has one, else EGL surfaceless (llvmpipe).
#define GL_GLEXT_PROTOTYPES 1
// The extension headers declare their functions only when such a macro is set before they are
// included, so both defines must stay above the includes.
#define EGL_EGLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/device3d.h"
#include "platform/device3d_pixels.h"
#include "platform/gl/gl_backends.h"
#include "platform/sdl/sdl_init.h"
#include "platform/sdl/sdl_window.h"
#include "platform/window.h"

namespace {

// Read each time a device report is built. A device keeps the descriptions it was created with, so
// changing this later does not alter it.
int reportSoftware = 0;
// Works through GlWindowOf, which then answers null for every window. Besides the choice of
// context this also keeps the full-screen and resize calls away from the SDL window.
int forceHeadless = 0;

// Sixteen characters with no terminating zero: compare it with memcmp over 16 bytes, not as a
// string.
constexpr Device3DGuid kGlDeviceGuid = {{'C', 'r', 'e', 's', 't', 'f', 'a', 'l', 'l', ' ', 'O', 'p', 'e', 'n', 'G', 'L'}};
// Stands until ReadInfo gets a positive size from GL.
constexpr uint32_t kDefaultTextureLimit = 256;

// ---- Contexts -------------------------------------------------------------------------------

struct GlContext {
    // The other fields mean something only while this is true; window then tells whether the SDL
    // pair or the EGL pair is the one in use.
    bool made = false;
    bool window = false;  // an SDL GL window's context
    SDL_Window* sdlWindow = nullptr;
    SDL_GLContext sdlContext = nullptr;
    EGLDisplay eglDisplay = EGL_NO_DISPLAY;
    EGLContext eglContext = EGL_NO_CONTEXT;
    bool sdlVideo = false;  // we hold an SDL video reference
};

// One context serves every draw object, surface and device here. GL calls act on the context
// current on the calling thread, so they must come from the thread that made it.
GlContext context;
// While this is above 0 EnsureContext and the release paths keep the context, because GL names die
// with it. A flipping primary counts twice, once for itself and once for its back buffer; plain
// memory surfaces and textures do not count.
int32_t liveObjects = 0;  // surfaces, devices and viewports made in the context
// Draw objects not yet released. The release that brings this to 0 may drop the context.
int32_t liveDraws = 0;
std::string lastError;

// What GL reports, read once.
struct GlInfo {
    // read is set even when no context could be made, so the probe is not repeated. ok then stays
    // false, no driver is listed and DrawCreate refuses.
    bool read = false;
    bool ok = false;
    std::string vendor, renderer, version;
    uint32_t maxTexture = kDefaultTextureLimit;
};
GlInfo info;

// Unbinds the context before destroying it, then resets the record so that a second call returns
// at once. The EGL display stays initialised for the next context. GL names still held by records
// are worthless afterwards, hence the object count checked by the callers.
void DropContext() {
    if (!context.made) return;
    if (context.window) {
        SDL_GL_MakeCurrent(context.sdlWindow, nullptr);
        SDL_GL_DeleteContext(context.sdlContext);
    } else {
        // EGL only marks a context for deletion while it is current, so it has to be unbound first
        // for the destroy to take effect now.
        eglMakeCurrent(context.eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(context.eglDisplay, context.eglContext);
    }
    bool video = context.sdlVideo;
    context = GlContext{};
    if (video) SdlRelease(kSdlVideo);
}

// The surfaceless display, initialised once and kept for the run: terminating it unloads the
// driver, which then leaves its allocations behind at every new start.
EGLDisplay SurfacelessDisplay() {
    static EGLDisplay display = EGL_NO_DISPLAY;
    // Set before the attempt, so a failure is remembered too and later calls return EGL_NO_DISPLAY
    // without trying again.
    static bool tried = false;
    if (!tried) {
        tried = true;
        EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) display = d;
    }
    return display;
}

// Makes and binds an off-screen context. The shared record is filled in only after everything has
// succeeded; a failure leaves it untouched and puts the reason in lastError.
bool MakeEglContext() {
    EGLDisplay display = SurfacelessDisplay();
    if (display == EGL_NO_DISPLAY) {
        lastError = "EGL: no surfaceless display";
        return false;
    }
    // EGL's default API is OpenGL ES, and the context made next is of whichever API is bound.
    // Without this call the fixed-function calls further down would have no desktop GL behind
    // them.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        lastError = "EGL: no OpenGL API";
        return false;
    }
    // Choosing a config with the OpenGL bit finds none on the surfaceless platform: the context is
    // made without one and draws only into framebuffer objects.
    const EGLint compatibility[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                    EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                    EGL_NONE};
    EGLContext ctx = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, compatibility);
    // A driver that refuses version 4.5 with the compatibility profile may still give a context
    // when nothing particular is asked for.
    if (ctx == EGL_NO_CONTEXT) ctx = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    // Binding without draw and read surfaces means there is no default framebuffer, so all drawing
    // needs a framebuffer object. A context that cannot be bound is destroyed here, as nothing
    // else would know of it.
    if (ctx == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
        if (ctx != EGL_NO_CONTEXT) eglDestroyContext(display, ctx);
        lastError = "EGL: no OpenGL context";
        return false;
    }
    context.made = true;
    context.window = false;
    context.eglDisplay = display;
    context.eglContext = ctx;
    return true;
}

// Answers null for no window, for a window of another class, for one whose SDL window is gone and
// for one made without the OpenGL flag. Callers take null to mean that there is no window to draw
// in or resize.
SDL_Window* GlWindowOf(PlatformWindow* window) {
    if (window == nullptr || forceHeadless) return nullptr;
    auto* sdl = dynamic_cast<SdlWindow*>(window);
    if (sdl == nullptr || sdl->window == nullptr) return nullptr;
    return (SDL_GetWindowFlags(sdl->window) & SDL_WINDOW_OPENGL) ? sdl->window : nullptr;
}

bool MakeWindowContext(SDL_Window* window) {
    // Must be set before the context is created. The compatibility profile is needed because this
    // back-end draws with glBegin, matrix stacks and texture environments, which a core profile
    // does not have.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GLContext ctx = SDL_GL_CreateContext(window);
    // Fails without setting lastError, because EnsureContext goes on to try EGL and that attempt
    // records its own reason.
    if (ctx == nullptr) return false;
    if (SDL_GL_MakeCurrent(window, ctx) != 0) {
        SDL_GL_DeleteContext(ctx);
        return false;
    }
    // Interval 0 lets the buffer swap go ahead without waiting for the screen's refresh, so
    // ShowTarget does not pace its caller.
    SDL_GL_SetSwapInterval(0);
    context.made = true;
    context.window = true;
    context.sdlWindow = window;
    context.sdlContext = ctx;
    return true;
}

// A context for the window (its own GL context when it has one, else off-screen), made anew
// only while nothing lives in the old one.
bool EnsureContext(PlatformWindow* window) {
    SDL_Window* sdl = GlWindowOf(window);
    if (context.made) {
        // A request without a GL window is content with any context. A request with one fits only
        // if the context already belongs to that same window.
        bool fits = sdl ? (context.window && context.sdlWindow == sdl) : true;
        // An unsuitable context is kept while objects live in it, and the call still succeeds. For
        // example, after a render target is made off-screen, giving the draw object a GL window
        // leaves the drawing off-screen.
        if (fits || liveObjects > 0) return true;
        DropContext();
    }
    // If the window's context cannot be made the device still works off-screen; ShowTarget then
    // has nothing to show and returns success.
    if (sdl && MakeWindowContext(sdl)) return true;
    return MakeEglContext();
}

// Makes a context just to question it. EnumerateDrivers and DrawCreate call this first, so it may
// run before any window is known.
void ReadInfo() {
    if (info.read) return;
    if (!EnsureContext(nullptr)) {
        info.read = true;
        return;
    }
    // Copies each string, because GL's own may not outlive the context. glGetString gives null on
    // failure, and building a std::string from null is undefined, so that case becomes an empty
    // string.
    auto text = [](GLenum name) {
        const GLubyte* s = glGetString(name);
        return std::string(s ? reinterpret_cast<const char*>(s) : "");
    };
    info.vendor = text(GL_VENDOR);
    info.renderer = text(GL_RENDERER);
    info.version = text(GL_VERSION);
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    if (size > 0) info.maxTexture = static_cast<uint32_t>(size);
    // An empty renderer string is taken to mean that GL does not answer, which leaves the driver
    // unlisted.
    info.ok = !info.renderer.empty();
    info.read = true;
    // Drops the probe's context when nothing lives in it, so the first real request starts afresh
    // and can get the window's own context.
    if (liveObjects == 0) DropContext();
}

// ---- Records --------------------------------------------------------------------------------

struct GlSurface;

struct GlDraw : Device3DDraw {
    PlatformWindow* window = nullptr;
    // The flags last given to SetCooperativeLevel. SetDisplayMode works only while the full-screen
    // bit is among them.
    uint32_t level = 0;
    // Starts as the desktop's mode and changes with SetDisplayMode. Primary surfaces take their
    // size and format from it, and other surfaces their format when they name none.
    Device3DSurfaceDesc mode{};
    // Surfaces handed out by CreateSurface and not yet released, not owned. Back buffers and mip
    // levels are not listed; they are reached through next.
    std::vector<GlSurface*> made;
};

// A surface lives in two places. For a render target the GL colour buffer holds the true picture
// and pixels is a working copy, refreshed by ReadTarget and sent back by WriteTarget. For a
// texture pixels holds the truth and the GL texture is rebuilt from it.
struct GlSurface : Device3DSurface {
    GlDraw* draw = nullptr;
    Device3DSurfaceDesc desc{};
    std::vector<uint8_t> pixels;
    // pitch is the byte distance between rows and bytes the size of one pixel. Both stay 0 for a
    // z-buffer, which has no memory here.
    int32_t pitch = 0, bytes = 0;
    // Owned: deleting the top surface deletes the whole chain after it.
    std::unique_ptr<GlSurface> next;  // back buffer or next level
    // zBuffer and attachedTo are the two ends of one link, neither of them owning. Whoever clears
    // one must clear the other, or a later release would follow a pointer to a deleted record.
    GlSurface* zBuffer = nullptr;
    GlSurface* attachedTo = nullptr;
    // Set only on surfaces that CreateSurface hands out. SurfaceRelease ignores the rest, since
    // their top surface owns them.
    bool topLevel = false;
    bool orphaned = false;  // its maker is gone: only the record is left
    bool locked = false;
    // Flags and rectangle are kept from the lock because the unlock works from these and ignores
    // the rectangle passed to it.
    uint32_t lockFlags = 0;
    Device3DRect lockRect{};
    bool hasKey = false;
    // Bounds on raw pixel values, both inclusive, in the surface's own format rather than as
    // converted colours.
    Device3DColourKey key{};
    bool hasPalette = false;
    uint32_t palette[DEVICE3D_PALETTE_ENTRIES]{};
    PlatformWindow* window = nullptr;
    // GL objects: a render target's framebuffer and colour buffer, a z-buffer's depth buffer, a
    // texture's cache (rebuilt when a level changed).
    GLuint framebuffer = 0, colour = 0, depth = 0, texture = 0;
    // Starts true so that the first use uploads.
    bool textureDirty = true;
    // Points to itself on a top surface. Dirty marks, key and palette are looked up there, so a
    // change to any level refreshes the whole chain.
    GlSurface* top = nullptr;  // the surface that owns this level's chain
};

struct GlViewport;

// The setters only store values in this record. Nothing reaches GL until ApplyStates runs at the
// start of a draw, so states may be set in any order, inside or outside a scene.
struct GlDevice : Device3DDevice {
    GlSurface* target = nullptr;
    // Indexed by state number. Slot 0 is not reachable, as the setters and getters refuse it.
    uint32_t states[DEVICE3D_RS_COUNT]{};
    uint32_t lightStates[DEVICE3D_LS_COUNT]{};
    uint32_t stageStates[DEVICE3D_STAGES][DEVICE3D_TSS_COUNT]{};
    GlSurface* textures[DEVICE3D_STAGES]{};
    // Indexed by transform kind; each is stored row by row for row vectors.
    float transforms[4][16]{};
    bool inScene = false;
    GlViewport* viewport = nullptr;
    Device3DDescription hardware{}, software{};
};

// AddViewport sets device, which only makes the viewport eligible. It is used for drawing once
// SetCurrentViewport makes the device point back to it.
struct GlViewport : Device3DViewport {
    Device3DViewportDesc desc{};
    GlDevice* device = nullptr;
};

// These casts are unchecked, so a handle must come from this back-end. Null stays null, which lets
// several methods cast first and test afterwards.
GlSurface* S(Device3DSurface* s) { return static_cast<GlSurface*>(s); }
GlDevice* D(Device3DDevice* d) { return static_cast<GlDevice*>(d); }
GlViewport* V(Device3DViewport* v) { return static_cast<GlViewport*>(v); }
GlDraw* M(Device3DDraw* d) { return static_cast<GlDraw*>(d); }

void Identity(float m[16]) {
    std::fill(m, m + 16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// a x b for row-vector matrices stored row by row.
void Multiply(const float a[16], const float b[16], float out[16]) {
    // The product is built in a local array, so out may be the same matrix as a or b.
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    std::copy(r, r + 16, out);
}

// These two layouts are the only ones MakeRenderTarget accepts. The alpha mask is not compared, so
// a 32-bit format with alpha passes IsXrgb as well.
bool Is565(const Device3DPixelFormat& f) { return f.bitCount == 16 && f.redMask == 0xF800 && f.greenMask == 0x7E0 && f.blueMask == 0x1F; }
bool IsXrgb(const Device3DPixelFormat& f) { return f.bitCount == 32 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF; }

// Checks the size, then sets bytes and pitch and gives zeroed memory. A z-buffer passes the size
// check but gets no memory, and SurfaceLock later refuses it because pixels is empty.
bool AllocatePixels(GlSurface* s) {
    const Device3DSurfaceDesc& d = s->desc;
    // The limit keeps the sums in range: 16384 pixels of 4 bytes make a 65536-byte row, and 16384
    // such rows make 1 GiB.
    if (d.width <= 0 || d.height <= 0 || d.width > 16384 || d.height > 16384) return false;
    s->bytes = (d.caps & DEVICE3D_CAPS_Z_BUFFER) ? 0 : Device3DBytesPerPixel(d.format);
    if (d.caps & DEVICE3D_CAPS_Z_BUFFER) return true;
    if (s->bytes <= 0 || s->bytes > 4) return false;
    // Rounds the row up to a multiple of 4 bytes: 5 pixels of 2 bytes are 10 bytes and become 12.
    s->pitch = (d.width * s->bytes + 3) & ~3;
    s->pixels.assign(static_cast<size_t>(s->pitch) * d.height, 0);
    return true;
}

// Render targets hold 5-6-5 or 8-8-8 pixels in their colour buffer.
bool MakeRenderTarget(GlSurface* s) {
    const Device3DPixelFormat& f = s->desc.format;
    GLenum internal;
    if (Is565(f)) internal = GL_RGB565;
    else if (IsXrgb(f)) internal = GL_RGBA8;
    else return false;
    glGenFramebuffers(1, &s->framebuffer);
    glGenRenderbuffers(1, &s->colour);
    glBindRenderbuffer(GL_RENDERBUFFER, s->colour);
    glRenderbufferStorage(GL_RENDERBUFFER, internal, s->desc.width, s->desc.height);
    glBindFramebuffer(GL_FRAMEBUFFER, s->framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s->colour);
    // On failure the GL names stay in the surface and the caller has to free them with FreeGl, as
    // CreateSurface does.
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        glViewport(0, 0, s->desc.width, s->desc.height);
        // New storage has undefined contents, so it is cleared to match the zeroed memory. A
        // scissor left on would confine the clear to part of it.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    return complete;
}

// Needs the surface's context to be current. The names are zeroed afterwards, so a second call
// does nothing. The live count is left to the callers, who must test the names before calling
// this.
void FreeGl(GlSurface* s) {
    if (s->framebuffer) glDeleteFramebuffers(1, &s->framebuffer);
    if (s->colour) glDeleteRenderbuffers(1, &s->colour);
    if (s->depth) glDeleteRenderbuffers(1, &s->depth);
    if (s->texture) glDeleteTextures(1, &s->texture);
    s->framebuffer = s->colour = s->depth = s->texture = 0;
}

// GL read and draw formats of a render target's memory.
void PixelTransfer(const Device3DPixelFormat& f, GLenum* format, GLenum* type) {
    // MakeRenderTarget lets only two layouts through, so whatever is not 5-6-5 here is 8-8-8 in 32
    // bits. Such a word lies in little-endian memory as blue, green, red and a fourth byte, which
    // is what BGRA bytes describe.
    if (Is565(f)) {
        *format = GL_RGB;
        *type = GL_UNSIGNED_SHORT_5_6_5;
    } else {
        *format = GL_BGRA;
        *type = GL_UNSIGNED_BYTE;
    }
}

// Memory rows run top to bottom and so do the framebuffer's rows (row 0 at GL y 0): the device
// draws with y turned over, so reads and writes need no flip.
void ReadTarget(GlSurface* s, const Device3DRect& r) {
    // Refreshes only the given rectangle of the memory copy and leaves the rest as it was.
    GLenum format, type;
    PixelTransfer(s->desc.format, &format, &type);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s->framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Makes GL step by exactly one pitch per row, padding included. Five 16-bit pixels have a
    // pitch of 12, so the row length is 6 pixels. Alignment 1 keeps GL from adding padding of its
    // own.
    glPixelStorei(GL_PACK_ROW_LENGTH, s->pitch / s->bytes);
    glReadPixels(r.left, r.top, r.right - r.left, r.bottom - r.top, format, type,
                 s->pixels.data() + static_cast<size_t>(r.top) * s->pitch + static_cast<size_t>(r.left) * s->bytes);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

// Copies a rectangle of memory into the colour buffer with glDrawPixels. Those pixels go through
// GL's fragment stages like any drawing, so the tests, blending, fog, dithering and texturing that
// could change or drop them are turned off first.
void WriteTarget(GlSurface* s, const Device3DRect& r) {
    GLenum format, type;
    PixelTransfer(s->desc.format, &format, &type);
    // Saves the groups of state changed below so that glPopAttrib can put them back. The active
    // texture unit is not among them; the loop's end sets it back to unit 0 by hand.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_SCISSOR_BIT | GL_VIEWPORT_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_FOG);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DITHER);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Pixels drawn by glDrawPixels are textured too when a unit is enabled, so every stage has to
    // be off.
    for (int u = 0; u < DEVICE3D_STAGES; ++u) {
        glActiveTexture(GL_TEXTURE0 + u);
        glDisable(GL_TEXTURE_2D);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s->framebuffer);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, s->pitch / s->bytes);
    // Sets the position directly in framebuffer pixels. glRasterPos would send it through the
    // matrices and the viewport, and a position clipped there would draw nothing.
    glWindowPos2i(r.left, r.top);
    glDrawPixels(r.right - r.left, r.bottom - r.top, format, type,
                 s->pixels.data() + static_cast<size_t>(r.top) * s->pitch + static_cast<size_t>(r.left) * s->bytes);
    // Back to 0, meaning rows as long as the image, for later transfers that do not set it.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPopAttrib();
}

// Shows a render target in the window: a framebuffer blit (turning the rows over) and a swap;
// without a GL window there is nothing to show.
int ShowTarget(GlSurface* source, const Device3DRect& from, const Device3DRect& to) {
    if (!context.window) return DEVICE3D_OK;
    int w = 0, h = 0;
    // Asks for the size in pixels, which can differ from the window's size on a scaled screen.
    SDL_GL_GetDrawableSize(context.sdlWindow, &w, &h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source->framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The scissor test would limit both the clear and the blit. The clear paints black whatever
    // the destination rectangle leaves uncovered; each show needs it, as the back buffer's
    // contents are undefined after a swap.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Window rows count upwards in GL, so the destination's top and bottom are measured from the
    // height. In a window 480 high, source row 0 goes to y 480, the upper edge. Differing sizes
    // are scaled by picking the nearest pixel.
    glBlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, h - to.top, to.right, h - to.bottom,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    SDL_GL_SwapWindow(context.sdlWindow);
    return DEVICE3D_OK;
}

// Uploads a texture's levels as 8-8-8-8 words; colour-keyed texels get alpha 0.
void UploadTexture(GlSurface* top) {
    // The name is made once and reused; each upload gives its levels new storage. The texture
    // stays bound to whichever unit is active, so ApplyStates selects the unit before calling
    // this.
    if (!top->texture) glGenTextures(1, &top->texture);
    glBindTexture(GL_TEXTURE_2D, top->texture);
    // The words built below are tightly packed, so no row length may remain from another transfer.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    int level = 0;
    std::vector<uint32_t> words;
    // Every level is sent again even if only one changed, because the dirty mark is kept for the
    // whole chain.
    for (GlSurface* s = top; s; s = s->next.get(), ++level) {
        const Device3DSurfaceDesc& d = s->desc;
        words.resize(static_cast<size_t>(d.width) * d.height);
        for (int32_t y = 0; y < d.height; ++y) {
            const uint8_t* row = s->pixels.data() + static_cast<size_t>(y) * s->pitch;
            for (int32_t x = 0; x < d.width; ++x) {
                // The raw value is kept because the colour key is compared with it. Two raw values
                // can look alike once converted, yet only one of them may be the key.
                uint32_t raw = Device3DReadPixel(row + x * s->bytes, s->bytes);
                uint32_t argb = Device3DUnpackColour(d.format, raw, top->hasPalette ? top->palette : nullptr);
                // Key and palette come from the top surface for all levels. With low and high both
                // 0xF81F in a 5-6-5 texture, just that one magenta gets alpha 0 and can then be
                // dropped by the alpha test in ApplyStates.
                if (top->hasKey && raw >= top->key.low && raw <= top->key.high) argb &= 0x00FFFFFF;
                words[static_cast<size_t>(y) * d.width + x] = argb;
            }
        }
        // This format and type pair reads each word as 0xAARRGGBB regardless of the machine's byte
        // order.
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, d.width, d.height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     words.data());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // Tells GL where the chain ends: three levels give a maximum of 2. A chain that stops before
    // 1x1 would otherwise count as incomplete, and a mipmapped draw would behave as if the texture
    // were off.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level - 1);
    top->textureDirty = false;
}

// The state's value is the index into the table. Index 0 and values above 8 become GL_ALWAYS, so a
// state never set or set badly cannot hand GL an invalid enum.
GLenum CompareOf(uint32_t c) {
    static const GLenum kFunctions[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL,
                                        GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return c <= 8 ? kFunctions[c] : GL_ALWAYS;
}

// Same scheme as CompareOf, with GL_ONE for 0 and for values above 10.
GLenum BlendOf(uint32_t b) {
    static const GLenum kFactors[] = {GL_ONE, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                                      GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR,
                                      GL_ONE_MINUS_DST_COLOR};
    return b <= 10 ? kFactors[b] : GL_ONE;
}

// Any argument other than texture or current becomes the vertex colour. On unit 0 GL_PREVIOUS is
// the vertex colour as well, so stage 0 can use current before any earlier stage exists.
GLenum ArgOf(uint32_t a) {
    switch (a) {
        case DEVICE3D_TA_TEXTURE: return GL_TEXTURE;
        case DEVICE3D_TA_CURRENT: return GL_PREVIOUS;
        default: return GL_PRIMARY_COLOR;
    }
}

// One combiner (colour or alpha) of a stage.
void Combine(bool alpha, uint32_t op, uint32_t arg1, uint32_t arg2) {
    // Sets the combiner of the active texture unit, so the caller must select the unit first.
    GLenum mode = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
    GLenum src0 = alpha ? GL_SRC0_ALPHA : GL_SRC0_RGB, src1 = alpha ? GL_SRC1_ALPHA : GL_SRC1_RGB;
    GLenum operand0 = alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB, operand1 = alpha ? GL_OPERAND1_ALPHA : GL_OPERAND1_RGB;
    GLenum channel = alpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
    glTexEnvi(GL_TEXTURE_ENV, operand0, channel);
    glTexEnvi(GL_TEXTURE_ENV, operand1, channel);
    // Resets the scale each time, because the doubling set for MODULATE_2X would otherwise stay in
    // the unit for later operations.
    glTexEnvf(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE, 1.0f);
    switch (op) {
        case DEVICE3D_TOP_SELECT_ARG1:
            glTexEnvi(GL_TEXTURE_ENV, mode, GL_REPLACE);
            glTexEnvi(GL_TEXTURE_ENV, src0, ArgOf(arg1));
            break;
        // GL_REPLACE reads only source 0, so the second argument is placed there.
        case DEVICE3D_TOP_SELECT_ARG2:
            glTexEnvi(GL_TEXTURE_ENV, mode, GL_REPLACE);
            glTexEnvi(GL_TEXTURE_ENV, src0, ArgOf(arg2));
            break;
        case DEVICE3D_TOP_ADD:
            glTexEnvi(GL_TEXTURE_ENV, mode, GL_ADD);
            glTexEnvi(GL_TEXTURE_ENV, src0, ArgOf(arg1));
            glTexEnvi(GL_TEXTURE_ENV, src1, ArgOf(arg2));
            break;
        // Passes the previous result through. The alpha part can be disabled while the colour part
        // of the same stage still works.
        case DEVICE3D_TOP_DISABLE:
            glTexEnvi(GL_TEXTURE_ENV, mode, GL_REPLACE);
            glTexEnvi(GL_TEXTURE_ENV, src0, GL_PREVIOUS);
            break;
        // Modulate, its doubled form and any operation not listed above end here. Doubling happens
        // after the product, so 0.5 times 0.5 gives 0.5 instead of 0.25, and results above 1 are
        // clamped.
        default:
            glTexEnvi(GL_TEXTURE_ENV, mode, GL_MODULATE);
            glTexEnvi(GL_TEXTURE_ENV, src0, ArgOf(arg1));
            glTexEnvi(GL_TEXTURE_ENV, src1, ArgOf(arg2));
            if (op == DEVICE3D_TOP_MODULATE_2X) glTexEnvf(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE, 2.0f);
            break;
    }
}

// One white texel, bound where a stage is on but has no texture, so that multiplying by it changes
// nothing. It is made on first need and shared by all devices; 0 means not made, so it has to be
// zeroed when its context goes.
GLuint whiteTexture = 0;

// Brings GL in line with the device's states before a draw.
void ApplyStates(GlDevice* d) {
    // Binds the target for both drawing and reading, since transfers and other surfaces' set-up
    // may have bound something else.
    glBindFramebuffer(GL_FRAMEBUFFER, d->target->framebuffer);
    const uint32_t* s = d->states;
    // Without a current viewport GL keeps the one set last. The y needs no turning over, because
    // row 0 of the target is at GL y 0.
    if (d->viewport) {
        const Device3DViewportDesc& v = d->viewport->desc;
        glViewport(v.x, v.y, v.width, v.height);
        glDepthRange(v.minZ, v.maxZ);
    }
    glDisable(GL_SCISSOR_TEST);
    // Depth needs both the state and an attached z-buffer; the state alone is on by default, even
    // for a target without one.
    bool depth = s[DEVICE3D_RS_Z_ENABLE] && d->target->zBuffer;
    if (depth) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(CompareOf(s[DEVICE3D_RS_Z_FUNC]));
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(depth && s[DEVICE3D_RS_Z_WRITE_ENABLE] ? GL_TRUE : GL_FALSE);
    GlSurface* t0 = d->textures[0];
    // A keyed texture needs the alpha test to drop its texels of alpha 0. GL has one alpha test,
    // so an alpha test set by the caller takes precedence and the key then works only as far as
    // that test rejects alpha 0.
    bool keyed = s[DEVICE3D_RS_COLOR_KEY_ENABLE] && t0 && t0->hasKey;
    if (s[DEVICE3D_RS_ALPHA_TEST_ENABLE]) {
        glEnable(GL_ALPHA_TEST);
        // Only the low 8 bits of the reference count: 128 becomes about 0.502.
        glAlphaFunc(CompareOf(s[DEVICE3D_RS_ALPHA_FUNC]), static_cast<float>(s[DEVICE3D_RS_ALPHA_REF] & 0xFF) / 255.0f);
    } else if (keyed) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.0f);
    } else {
        glDisable(GL_ALPHA_TEST);
    }
    if (s[DEVICE3D_RS_ALPHA_BLEND_ENABLE]) {
        glEnable(GL_BLEND);
        glBlendFunc(BlendOf(s[DEVICE3D_RS_SRC_BLEND]), BlendOf(s[DEVICE3D_RS_DEST_BLEND]));
    } else {
        glDisable(GL_BLEND);
    }
    // The device turns y over, so its clockwise triangles are GL's counter-clockwise ones.
    if (s[DEVICE3D_RS_CULL_MODE] == DEVICE3D_CULL_CW) {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(GL_FRONT);
    } else if (s[DEVICE3D_RS_CULL_MODE] == DEVICE3D_CULL_CCW) {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    glShadeModel(s[DEVICE3D_RS_SHADE_MODE] == DEVICE3D_SHADE_FLAT ? GL_FLAT : GL_SMOOTH);
    if (s[DEVICE3D_RS_DITHER_ENABLE]) glEnable(GL_DITHER); else glDisable(GL_DITHER);
    // The sum adds the secondary colour, which EmitVertex takes from the specular colour, after
    // texturing.
    if (s[DEVICE3D_RS_SPECULAR_ENABLE]) glEnable(GL_COLOR_SUM); else glDisable(GL_COLOR_SUM);
    if (s[DEVICE3D_RS_FOG_ENABLE]) {
        glEnable(GL_FOG);
        uint32_t c = s[DEVICE3D_RS_FOG_COLOR];
        float colour[4] = {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, 1.0f};
        glFogfv(GL_FOG_COLOR, colour);
        uint32_t mode = s[DEVICE3D_RS_FOG_TABLE_MODE];
        if (mode == DEVICE3D_FOG_NONE) {
            // Vertex fog: the specular alpha is the fog factor, handed over as a fog coordinate.
            glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
            // With start 0 and end 1 the linear fog factor is 1 minus the coordinate. EmitVertex
            // sends 1 minus alpha/255, so the factor comes out as alpha/255: alpha 255 shows no
            // fog and alpha 0 the full fog colour.
            glFogi(GL_FOG_MODE, GL_LINEAR);
            glFogf(GL_FOG_START, 0.0f);
            glFogf(GL_FOG_END, 1.0f);
        } else {
            float start, end, density;
            // The state slots are integers holding the bits of a float, so they are copied rather
            // than converted: 0x3F800000 gives 1.0, where a cast would give about a billion.
            std::memcpy(&start, &s[DEVICE3D_RS_FOG_TABLE_START], 4);
            std::memcpy(&end, &s[DEVICE3D_RS_FOG_TABLE_END], 4);
            std::memcpy(&density, &s[DEVICE3D_RS_FOG_TABLE_DENSITY], 4);
            glFogi(GL_FOG_COORD_SRC, GL_FRAGMENT_DEPTH);
            glFogi(GL_FOG_MODE, mode == DEVICE3D_FOG_LINEAR ? GL_LINEAR : mode == DEVICE3D_FOG_EXP ? GL_EXP : GL_EXP2);
            glFogf(GL_FOG_START, start);
            glFogf(GL_FOG_END, end);
            glFogf(GL_FOG_DENSITY, density);
        }
    } else {
        glDisable(GL_FOG);
    }
    float world[16], modelView[16], projection[16];
    std::copy(d->transforms[DEVICE3D_TRANSFORM_WORLD], d->transforms[DEVICE3D_TRANSFORM_WORLD] + 16, world);
    // With row vectors the matrix applied first stands on the left, so world comes before view
    // here and the projection before the step into GL's space below.
    Multiply(world, d->transforms[DEVICE3D_TRANSFORM_VIEW], modelView);
    // Into GL's clip space: y turned over (rows run downwards) and depth from 0..1 to -1..1.
    const float toGl[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 2, 0, 0, 0, -1, 1};
    // The last matrix gives y = -y and z = 2z - w. A depth of 0 becomes -1 and a depth of 1 stays
    // 1 after the division by w.
    Multiply(d->transforms[DEVICE3D_TRANSFORM_PROJECTION], toGl, projection);
    glMatrixMode(GL_PROJECTION);
    // No transpose is needed. Rows for row vectors and GL's columns for column vectors put the
    // same numbers at the same places, with the translation at elements 12 to 14.
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(modelView);
    glDisable(GL_LIGHTING);
    // The first stage whose colour operation is disabled ends the chain. Later stages are switched
    // off too, whatever their own operations say.
    bool enabled = true;
    for (int u = 0; u < DEVICE3D_STAGES; ++u) {
        const uint32_t* t = d->stageStates[u];
        glActiveTexture(GL_TEXTURE0 + u);
        if (t[DEVICE3D_TSS_COLOR_OP] == DEVICE3D_TOP_DISABLE) enabled = false;
        if (!enabled) {
            glDisable(GL_TEXTURE_2D);
            continue;
        }
        GlSurface* tex = d->textures[u];
        if (tex) {
            // Uploading here, at the draw, means that several locks or blits between two draws
            // cost one upload.
            if (tex->textureDirty) UploadTexture(tex);
            glBindTexture(GL_TEXTURE_2D, tex->texture);
        } else {
            // The unit has to stay enabled for its combiner to run, and an enabled unit needs a
            // complete texture; a single white texel serves.
            if (!whiteTexture) {
                const uint32_t white = 0xFFFFFFFFu;
                glGenTextures(1, &whiteTexture);
                glBindTexture(GL_TEXTURE_2D, whiteTexture);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            }
            glBindTexture(GL_TEXTURE_2D, whiteTexture);
        }
        glEnable(GL_TEXTURE_2D);
        GLint wrap = t[DEVICE3D_TSS_ADDRESS] == DEVICE3D_TADDRESS_CLAMP    ? GL_CLAMP_TO_EDGE
                     : t[DEVICE3D_TSS_ADDRESS] == DEVICE3D_TADDRESS_MIRROR ? GL_MIRRORED_REPEAT
                                                                          : GL_REPEAT;
        // GL keeps wrapping and filters in the texture, not in the unit, so they are set again at
        // each draw from the stage that uses it.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        bool linear = t[DEVICE3D_TSS_MIN_FILTER] == DEVICE3D_TFILTER_LINEAR;
        GLint minFilter = linear ? GL_LINEAR : GL_NEAREST;
        // Mipmapped filters are chosen only when the surface has further levels. A single-level
        // texture keeps plain nearest or linear filtering whatever the mip filter state says.
        if (tex && tex->next) {
            if (t[DEVICE3D_TSS_MIP_FILTER] == DEVICE3D_TFILTER_MIP_POINT)
                minFilter = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            else if (t[DEVICE3D_TSS_MIP_FILTER] == DEVICE3D_TFILTER_MIP_LINEAR)
                minFilter = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                        t[DEVICE3D_TSS_MAG_FILTER] == DEVICE3D_TFILTER_LINEAR ? GL_LINEAR : GL_NEAREST);
        // The combiner settings made by Combine have an effect only in this environment mode.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        Combine(false, t[DEVICE3D_TSS_COLOR_OP], t[DEVICE3D_TSS_COLOR_ARG1], t[DEVICE3D_TSS_COLOR_ARG2]);
        Combine(true, t[DEVICE3D_TSS_ALPHA_OP], t[DEVICE3D_TSS_ALPHA_ARG1], t[DEVICE3D_TSS_ALPHA_ARG2]);
    }
    // Returns to unit 0, the unit that code outside this function expects to be active when it
    // binds a texture.
    glActiveTexture(GL_TEXTURE0);
}

// The draw methods have already checked the range of type, so the default case stands for the
// triangle fan.
GLenum PrimitiveOf(int32_t type) {
    switch (type) {
        case DEVICE3D_PT_POINT_LIST: return GL_POINTS;
        case DEVICE3D_PT_LINE_LIST: return GL_LINES;
        case DEVICE3D_PT_LINE_STRIP: return GL_LINE_STRIP;
        case DEVICE3D_PT_TRIANGLE_LIST: return GL_TRIANGLES;
        case DEVICE3D_PT_TRIANGLE_STRIP: return GL_TRIANGLE_STRIP;
        default: return GL_TRIANGLE_FAN;
    }
}

// Reads one packed vertex, in the order position, diffuse, specular, texture coordinates, moving
// the offset past each part that fvf says is there. With a diffuse colour and one coordinate set,
// the coordinates start at byte 16 and the vertex is 24 bytes long. memcpy is used because the
// data need not be aligned.
void EmitVertex(GlDevice* d, uint32_t fvf, const uint8_t* v) {
    float xyz[3];
    std::memcpy(xyz, v, 12);
    size_t at = 12;
    // What a vertex lacks gets neutral values: opaque white diffuse, and a black specular whose
    // alpha of 255 means no fog.
    uint32_t diffuse = 0xFFFFFFFFu, specular = 0xFF000000u;
    if (fvf & DEVICE3D_FVF_DIFFUSE) {
        std::memcpy(&diffuse, v + at, 4);
        at += 4;
    }
    if (fvf & DEVICE3D_FVF_SPECULAR) {
        std::memcpy(&specular, v + at, 4);
        at += 4;
    }
    int sets = static_cast<int>((fvf & DEVICE3D_FVF_TEX_MASK) >> DEVICE3D_FVF_TEX_SHIFT);
    float uv[2][2] = {{0, 0}, {0, 0}};
    // At most two coordinate sets are read; a set the vertex lacks stays 0, 0.
    for (int i = 0; i < sets && i < 2; ++i) std::memcpy(uv[i], v + at + 8 * i, 8);
    for (int u = 0; u < DEVICE3D_STAGES; ++u) {
        // The stage chooses its set, so two stages can share one. For an index of 2 or more no
        // coordinate is sent and the unit keeps its current one.
        uint32_t set = d->stageStates[u][DEVICE3D_TSS_TEX_COORD_INDEX];
        if (set < 2) glMultiTexCoord2f(GL_TEXTURE0 + u, uv[set][0], uv[set][1]);
    }
    glSecondaryColor3ub(static_cast<GLubyte>(specular >> 16), static_cast<GLubyte>(specular >> 8),
                        static_cast<GLubyte>(specular));
    // Turned round to match the fog range of 0 to 1 set in ApplyStates.
    glFogCoordf(1.0f - static_cast<float>(specular >> 24) / 255.0f);
    glColor4ub(static_cast<GLubyte>(diffuse >> 16), static_cast<GLubyte>(diffuse >> 8), static_cast<GLubyte>(diffuse),
               static_cast<GLubyte>(diffuse >> 24));
    // Must come last: this call emits the vertex with the colours and coordinates set before it.
    glVertex3f(xyz[0], xyz[1], xyz[2]);
}

// The modes SDL reports, each size once, as 5-6-5 and 8-8-8.
std::vector<Device3DSurfaceDesc> SdlModes() {
    std::vector<Device3DSurfaceDesc> modes;
    // If SDL video cannot be started the list is empty, and the enumeration then reports no modes.
    if (!SdlAcquire(kSdlVideo)) return modes;
    std::vector<std::pair<int, int>> sizes;
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) != 0 || m.w <= 0 || m.h <= 0) continue;
        // SDL lists a size again for each refresh rate and pixel format, so sizes already seen are
        // skipped.
        if (std::find(sizes.begin(), sizes.end(), std::make_pair(m.w, m.h)) == sizes.end()) sizes.push_back({m.w, m.h});
    }
    SdlRelease(kSdlVideo);
    std::sort(sizes.begin(), sizes.end());
    // Pairs sort by width, then height. The result is every size in 16 bits, then every size again
    // in 32 bits.
    for (uint32_t bits : {16u, 32u})
        for (auto [w, h] : sizes) {
            Device3DSurfaceDesc d{};
            d.size = DEVICE3D_SURFACE_DESC_SIZE;
            d.flags = DEVICE3D_SD_WIDTH | DEVICE3D_SD_HEIGHT | DEVICE3D_SD_PIXEL_FORMAT;
            d.width = w;
            d.height = h;
            d.format = bits == 16 ? Device3DRgbFormat(16, 0xF800, 0x7E0, 0x1F, 0) : Device3DRgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0);
            modes.push_back(d);
        }
    return modes;
}

// Describes the first display as it is now. If SDL gives no answer the result is 640x480 in 32
// bits, so a draw object has a usable mode even without a display.
Device3DSurfaceDesc DesktopMode() {
    Device3DSurfaceDesc d{};
    d.size = DEVICE3D_SURFACE_DESC_SIZE;
    d.flags = DEVICE3D_SD_WIDTH | DEVICE3D_SD_HEIGHT | DEVICE3D_SD_PIXEL_FORMAT;
    int bytes = 4;
    d.width = 640;
    d.height = 480;
    if (SdlAcquire(kSdlVideo)) {
        SDL_DisplayMode m;
        if (SDL_GetDesktopDisplayMode(0, &m) == 0) {
            if (m.w > 0 && m.h > 0) {
                d.width = m.w;
                d.height = m.h;
            }
            // SDL counts 8-8-8 in 32-bit words as 24 bits per pixel: the bytes tell the depth.
            if (SDL_BYTESPERPIXEL(m.format) == 2) bytes = 2;
        }
        SdlRelease(kSdlVideo);
    }
    d.format = bytes == 2 ? Device3DRgbFormat(16, 0xF800, 0x7E0, 0x1F, 0) : Device3DRgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0);
    return d;
}

// Holds no data of its own: the shared context and counts are file-level variables, and everything
// else is in the records behind the handles. The usual order is a draw object, its cooperative
// level, surfaces, a device on a render target, then draws inside a scene.
class GlDevice3DSystem final : public Device3DSystem {
public:
    int EnumerateDrivers(Device3DDriverCallback callback, void* ctx) override {
        ReadInfo();
        // Without a working GL the call still succeeds, but the callback is not called.
        if (!info.ok) return DEVICE3D_OK;
        Device3DDriverReport r{};
        std::snprintf(r.description, sizeof r.description, "OpenGL %.30s", info.vendor.c_str());
        std::snprintf(r.name, sizeof r.name, "display");
        callback(r, ctx);
        return DEVICE3D_OK;
    }
    Device3DDraw* DrawCreate(const Device3DGuid* driver, int* error) override {
        ReadInfo();
        // The one driver is chosen by passing null, so any explicit identifier is refused.
        if (driver != nullptr || !info.ok) {
            if (error) *error = DEVICE3D_NOT_FOUND;
            // When GL itself failed, lastError already has the reason from EGL and is left alone.
            if (info.ok) lastError = "no such driver";
            return nullptr;
        }
        GlDraw* d = new (std::nothrow) GlDraw;
        if (!d) {
            if (error) *error = DEVICE3D_FAILED;
            return nullptr;
        }
        d->mode = DesktopMode();
        ++liveDraws;
        return d;
    }
    void DrawRelease(Device3DDraw* draw) override {
        GlDraw* d = M(draw);
        // Surfaces still held (a renderer's textures) outlive their maker: their GL objects go
        // now, the records when their holder releases them.
        for (GlSurface* top : d->made)
            for (GlSurface* n = top; n; n = n->next.get()) {
                // Repeats the counting rule of CreateSurface: the primary counts although it has
                // no GL names, mip levels do not. It must be worked out before FreeGl, which
                // clears the names it looks at.
                bool gl = n->framebuffer || n->depth || (n == top && (n->desc.caps & DEVICE3D_CAPS_PRIMARY));
                if (context.made) FreeGl(n);
                if (gl) --liveObjects;
                n->draw = nullptr;
                // From here on the surface can only be released; locks and SetTexture refuse it.
                n->orphaned = true;
                // Both ends of the z-buffer link are cleared, so neither record points to the
                // other when their holders release them in whatever order.
                if (n->zBuffer) n->zBuffer->attachedTo = nullptr;
                if (n->attachedTo) n->attachedTo->zBuffer = nullptr;
                n->zBuffer = n->attachedTo = nullptr;
            }
        d->made.clear();
        delete d;
        // The last object gone, the context goes too (the next maker makes a fresh one).
        if (--liveDraws == 0 && liveObjects == 0) {
            if (whiteTexture && context.made) glDeleteTextures(1, &whiteTexture);
            whiteTexture = 0;
            DropContext();
        }
    }
    int DrawGetCaps(Device3DDraw*, Device3DDriverCaps* hardware, Device3DDriverCaps* emulation) override {
        if (hardware) *hardware = {DEVICE3D_DRIVER_CAPS_3D, DEVICE3D_DRIVER_CAPS2_CAN_RENDER_WINDOWED, 0, 0};
        if (emulation) *emulation = {};
        return DEVICE3D_OK;
    }
    // Fills either the hardware or the software description with the full abilities. The other
    // gets nothing but its size, so a caller can read it and finds no abilities in it.
    Device3DDeviceReport Report() {
        Device3DDeviceReport r{};
        r.guid = kGlDeviceGuid;
        std::snprintf(r.description, sizeof r.description, "OpenGL %.32s", info.version.c_str());
        std::snprintf(r.name, sizeof r.name, "%.39s", info.renderer.c_str());
        Device3DDescription full = Device3DFullDescription(info.maxTexture);
        if (reportSoftware) {
            r.software = full;
            r.hardware.size = DEVICE3D_DEVICE_DESC_SIZE;
        } else {
            r.hardware = full;
            r.software.size = DEVICE3D_DEVICE_DESC_SIZE;
        }
        return r;
    }
    // There is one device, so the callback's answer changes nothing.
    int EnumerateDevices(Device3DDraw*, Device3DDeviceCallback callback, void* ctx) override {
        Device3DDeviceReport r = Report();
        callback(r, ctx);
        return DEVICE3D_OK;
    }
    int FindDevice(Device3DDraw*, const Device3DGuid& guid, Device3DDeviceReport* out) override {
        if (std::memcmp(guid.bytes, kGlDeviceGuid.bytes, 16) != 0) return DEVICE3D_NOT_FOUND;
        if (out) *out = Report();
        return DEVICE3D_OK;
    }
    int EnumerateDisplayModes(Device3DDraw*, Device3DModeCallback callback, void* ctx) override {
        for (const Device3DSurfaceDesc& m : SdlModes())
            if (!callback(m, ctx)) break;
        return DEVICE3D_OK;
    }
    // Gives the mode recorded in the draw object, not what SDL reports now: after SetDisplayMode
    // this is the requested size even though the desktop keeps its own.
    int GetDisplayMode(Device3DDraw* draw, Device3DSurfaceDesc* out) override {
        if (!out) return DEVICE3D_BAD_ARGUMENT;
        *out = M(draw)->mode;
        return DEVICE3D_OK;
    }
    int SetCooperativeLevel(Device3DDraw* draw, PlatformWindow* window, uint32_t flags) override {
        GlDraw* d = M(draw);
        // Leaving full screen: the old window is restored before the new one replaces it in the
        // record, and the mode goes back to the desktop's.
        if (!(flags & DEVICE3D_COOP_FULLSCREEN) && d->level & DEVICE3D_COOP_FULLSCREEN) {
            if (SDL_Window* w = GlWindowOf(d->window)) SDL_SetWindowFullscreen(w, 0);
            d->mode = DesktopMode();
        }
        d->window = window;
        d->level = flags;
        // Going back to the normal level with nothing alive needs no context, so none is made.
        if (flags == DEVICE3D_COOP_NORMAL && liveObjects == 0) return DEVICE3D_OK;
        // This is normally where the window's context comes into being. It has to happen before
        // surfaces are created, because afterwards an existing context is no longer exchanged.
        if (!EnsureContext(window)) return DEVICE3D_FAILED;
        return DEVICE3D_OK;
    }
    int SetDisplayMode(Device3DDraw* draw, int32_t width, int32_t height, int32_t bits, int32_t refresh) override {
        GlDraw* d = M(draw);
        // Only a draw object at full-screen level may change the mode, and only to 16 or 32 bits,
        // the depths a render target can have.
        if (!(d->level & DEVICE3D_COOP_FULLSCREEN) || width <= 0 || height <= 0 || (bits != 16 && bits != 32))
            return DEVICE3D_FAILED;
        if (SDL_Window* w = GlWindowOf(d->window)) {
            SDL_SetWindowSize(w, width, height);
            // The window covers the desktop at the desktop's own resolution and the monitor's mode
            // is not switched. The requested size lives on in the record and so in the back
            // buffer, which SurfaceFlip stretches, for example from 640x480 to 1920x1080.
            SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        d->mode.width = width;
        d->mode.height = height;
        d->mode.refreshRate = refresh;
        d->mode.format = bits == 16 ? Device3DRgbFormat(16, 0xF800, 0x7E0, 0x1F, 0) : Device3DRgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0);
        return DEVICE3D_OK;
    }
    int EnumerateZBufferFormats(Device3DDraw*, const Device3DGuid& guid, Device3DFormatCallback callback, void* ctx) override {
        if (std::memcmp(guid.bytes, kGlDeviceGuid.bytes, 16) != 0) return DEVICE3D_NOT_FOUND;
        // The deeper format comes first, so a caller who stops at the first one gets 24 bits. The
        // mask has all depth bits set: 24 bits give 0xFFFFFF.
        for (uint32_t bits : {24u, 16u}) {
            Device3DPixelFormat f{DEVICE3D_PIXEL_FORMAT_SIZE, DEVICE3D_PF_Z_BUFFER, 0, bits, (1u << bits) - 1, 0, 0, 0};
            if (!callback(f, ctx)) break;
        }
        return DEVICE3D_OK;
    }
    int EnumerateSurfaces(Device3DDraw*, const Device3DSurfaceDesc& desc, uint32_t, Device3DSurfaceCallback callback,
                          void* ctx) override {
        // Memory surfaces take any format of 1 to 4 bytes.
        int32_t bytes = Device3DBytesPerPixel(desc.format);
        if ((desc.flags & DEVICE3D_SD_PIXEL_FORMAT) && bytes >= 1 && bytes <= 4) callback(desc, ctx);
        return DEVICE3D_OK;
    }

    // Builds the surface in a unique_ptr and hands it over only at the end, so an early return
    // deletes the records made so far and leaves *out null.
    int CreateSurface(Device3DDraw* draw, const Device3DSurfaceDesc& desc, Device3DSurface** out) override {
        if (!out) return DEVICE3D_BAD_ARGUMENT;
        *out = nullptr;
        GlDraw* d = M(draw);
        auto top = std::unique_ptr<GlSurface>(new (std::nothrow) GlSurface);
        if (!top) return DEVICE3D_OUT_OF_VIDEO_MEMORY;
        top->draw = d;
        top->desc = desc;
        top->desc.size = DEVICE3D_SURFACE_DESC_SIZE;
        // The surface uses its own memory, so a pointer in the caller's description is not kept.
        top->desc.memory = nullptr;
        top->topLevel = true;
        top->top = top.get();
        // Textures and plain memory surfaces need no context yet; a texture meets GL at its first
        // upload.
        bool gl = (desc.caps & (DEVICE3D_CAPS_PRIMARY | DEVICE3D_CAPS_RENDER_3D | DEVICE3D_CAPS_Z_BUFFER)) != 0;
        if (gl && !EnsureContext(d->window)) return DEVICE3D_FAILED;
        if (desc.caps & DEVICE3D_CAPS_PRIMARY) {
            // A primary always has the mode's size and format, whatever the description asked for.
            top->desc.width = d->mode.width;
            top->desc.height = d->mode.height;
            top->desc.format = d->mode.format;
            if (desc.caps & DEVICE3D_CAPS_FLIP) {
                // The primary itself gets neither memory nor a framebuffer; drawing goes to the
                // back buffer, and flips and blits show it in the window. A primary can therefore
                // not be locked.
                auto back = std::unique_ptr<GlSurface>(new (std::nothrow) GlSurface);
                if (!back) return DEVICE3D_OUT_OF_VIDEO_MEMORY;
                back->draw = d;
                back->desc = top->desc;
                // Swaps the primary and flip bits for those of a back buffer and a 3D target, so
                // that SurfaceGetAttached can find it by these bits.
                back->desc.caps = (desc.caps & ~(DEVICE3D_CAPS_PRIMARY | DEVICE3D_CAPS_FLIP)) | DEVICE3D_CAPS_BACK_BUFFER |
                                  DEVICE3D_CAPS_RENDER_3D;
                back->top = top.get();
                if (!AllocatePixels(back.get())) return DEVICE3D_FAILED;
                if (!MakeRenderTarget(back.get())) {
                    FreeGl(back.get());
                    lastError = "the back buffer's framebuffer is incomplete";
                    return DEVICE3D_INCOMPLETE;
                }
                // Counted apart from the primary. The release paths take it off again because it
                // has a framebuffer.
                ++liveObjects;
                top->next = std::move(back);
            }
        } else {
            // A description without the format flag gets the display mode's format.
            if (!(desc.flags & DEVICE3D_SD_PIXEL_FORMAT)) top->desc.format = d->mode.format;
            if (!AllocatePixels(top.get())) return DEVICE3D_FAILED;
            if (desc.caps & DEVICE3D_CAPS_Z_BUFFER) {
                glGenRenderbuffers(1, &top->depth);
                glBindRenderbuffer(GL_RENDERBUFFER, top->depth);
                glRenderbufferStorage(GL_RENDERBUFFER, top->desc.format.bitCount >= 24 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16,
                                      top->desc.width, top->desc.height);
            } else if (desc.caps & DEVICE3D_CAPS_RENDER_3D) {
                if (!MakeRenderTarget(top.get())) {
                    FreeGl(top.get());
                    lastError = "the render target's framebuffer is incomplete";
                    return DEVICE3D_INCOMPLETE;
                }
            }
            if (desc.caps & DEVICE3D_CAPS_MIP_MAP) {
                // 64 serves as no limit: the largest side allowed, 16384, needs 15 levels.
                int32_t want = (desc.flags & DEVICE3D_SD_MIP_MAP_COUNT) && desc.mipMapCount > 0 ? desc.mipMapCount : 64;
                GlSurface* at = top.get();
                int32_t w = top->desc.width, h = top->desc.height, levels = 1;
                // Halves both sides, each no lower than 1, until 1x1 or the wanted count: 64x16
                // gives 32x8, 16x4, 8x2, 4x1, 2x1 and 1x1, seven levels with the first.
                while ((w > 1 || h > 1) && levels < want) {
                    w = std::max(1, w / 2);
                    h = std::max(1, h / 2);
                    auto level = std::unique_ptr<GlSurface>(new (std::nothrow) GlSurface);
                    if (!level) return DEVICE3D_OUT_OF_VIDEO_MEMORY;
                    level->draw = d;
                    level->desc = top->desc;
                    level->desc.width = w;
                    level->desc.height = h;
                    level->top = top.get();
                    if (!AllocatePixels(level.get())) return DEVICE3D_FAILED;
                    at->next = std::move(level);
                    at = at->next.get();
                    ++levels;
                }
                // Each level's count says how many levels remain from it on, so a chain of seven
                // is numbered 7 down to 1.
                int32_t n = levels;
                for (GlSurface* s = top.get(); s; s = s->next.get()) s->desc.mipMapCount = n--;
            } else {
                top->desc.mipMapCount = 1;
            }
        }
        // Counted only once nothing can fail any more, so the early returns have nothing to take
        // back here.
        if (gl) ++liveObjects;
        d->made.push_back(top.get());
        *out = top.release();
        return DEVICE3D_OK;
    }
    void SurfaceRelease(Device3DSurface* surface) override {
        GlSurface* s = S(surface);
        if (!s->topLevel) return;
        // Its GL objects and its entry in the draw object went with DrawRelease, and draw is null,
        // so only the record is left to delete.
        if (s->orphaned) {
            delete s;
            return;
        }
        // A z-buffer is taken out of the target's framebuffer before its renderbuffer is deleted,
        // since GL detaches a deleted renderbuffer only from the framebuffer bound at that moment.
        // With the link cleared, later draws run without a depth test.
        if (s->attachedTo) {
            s->attachedTo->zBuffer = nullptr;
            if (context.made && s->attachedTo->framebuffer) {
                glBindFramebuffer(GL_FRAMEBUFFER, s->attachedTo->framebuffer);
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
            }
        }
        for (GlSurface* n = s; n; n = n->next.get()) {
            if (n->zBuffer) n->zBuffer->attachedTo = nullptr;
            // The same rule as in DrawRelease, and likewise before FreeGl clears the names.
            bool gl = n->framebuffer || n->depth || (n == s && (n->desc.caps & DEVICE3D_CAPS_PRIMARY));
            if (context.made) FreeGl(n);
            if (gl) --liveObjects;
        }
        auto& made = s->draw->made;
        // The entry must go before the record does, or DrawRelease would walk into deleted memory.
        made.erase(std::remove(made.begin(), made.end(), s), made.end());
        delete s;
    }
    int SurfaceGetAttached(Device3DSurface* surface, uint32_t caps, Device3DSurface** out) override {
        if (!out) return DEVICE3D_BAD_ARGUMENT;
        *out = nullptr;
        GlSurface* s = S(surface);
        // All the bits asked for must be present. The z-buffer is tried first, so it wins when
        // both attached surfaces match, as with caps of 0.
        if (s->zBuffer && (s->zBuffer->desc.caps & caps) == caps) *out = s->zBuffer;
        else if (s->next && (s->next->desc.caps & caps) == caps) *out = s->next.get();
        return *out ? DEVICE3D_OK : DEVICE3D_NOT_FOUND;
    }
    int SurfaceAttachZBuffer(Device3DSurface* target, Device3DSurface* zBuffer) override {
        GlSurface* t = S(target);
        GlSurface* z = S(zBuffer);
        // The z-buffer has to cover the whole target: for a 640x480 target a 800x600 one will do,
        // a 640x400 one will not.
        if (!z || !z->depth || !t->framebuffer || z->desc.width < t->desc.width || z->desc.height < t->desc.height)
            return DEVICE3D_FAILED;
        glBindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, z->depth);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
            return DEVICE3D_INCOMPLETE;
        }
        // Fresh depth storage is undefined, so it starts at 1.0, the far end. The depth mask
        // governs clears too and may be off from an earlier draw.
        glClearDepth(1.0);
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT);
        // Linked only after the framebuffer has proved complete, so a failure leaves no pointers
        // to undo.
        t->zBuffer = z;
        z->attachedTo = t;
        return DEVICE3D_OK;
    }
    int SurfaceGetDesc(Device3DSurface* surface, Device3DSurfaceDesc* out) override {
        if (!out) return DEVICE3D_BAD_ARGUMENT;
        *out = S(surface)->desc;
        // The stored description has no pitch and memory is given out only by a lock, so both
        // fields are set here.
        out->pitch = S(surface)->pitch;
        out->memory = nullptr;
        return DEVICE3D_OK;
    }
    int SurfaceLock(Device3DSurface* surface, const Device3DRect* rect, Device3DSurfaceDesc* out, uint32_t flags) override {
        GlSurface* s = S(surface);
        if (!out) return DEVICE3D_BAD_ARGUMENT;
        // One lock at a time. Empty pixels means a z-buffer or a primary, which have no memory to
        // lend.
        if (s->locked || s->pixels.empty() || s->orphaned) return DEVICE3D_FAILED;
        Device3DRect r = rect ? *rect : Device3DRect{0, 0, s->desc.width, s->desc.height};
        if (r.left < 0 || r.top < 0 || r.right > s->desc.width || r.bottom > s->desc.height || r.left >= r.right ||
            r.top >= r.bottom)
            return DEVICE3D_FAILED;
        // Brings the memory copy up to date first. A write-only lock skips this slow step and may
        // show old pixels; since the unlock sends the whole rectangle back, the caller must then
        // fill all of it.
        if (s->framebuffer && !(flags & DEVICE3D_LOCK_WRITE_ONLY)) ReadTarget(s, r);
        s->locked = true;
        s->lockFlags = flags;
        s->lockRect = r;
        *out = s->desc;
        out->pitch = s->pitch;
        // Points to the rectangle's first pixel, not the surface's, while the pitch is still that
        // of the full row.
        out->memory = s->pixels.data() + static_cast<size_t>(r.top) * s->pitch + static_cast<size_t>(r.left) * s->bytes;
        return DEVICE3D_OK;
    }
    int SurfaceUnlock(Device3DSurface* surface, const Device3DRect*) override {
        GlSurface* s = S(surface);
        if (!s->locked) return DEVICE3D_FAILED;
        s->locked = false;
        // A read-only lock changed nothing, so neither the colour buffer nor the cached texture is
        // touched.
        if (s->lockFlags & DEVICE3D_LOCK_READ_ONLY) return DEVICE3D_OK;
        if (s->framebuffer) WriteTarget(s, s->lockRect);
        if (s->top) s->top->textureDirty = true;
        return DEVICE3D_OK;
    }
    // Copies the back buffer to the window instead of exchanging pages, so the back buffer still
    // holds the same picture afterwards.
    int SurfaceFlip(Device3DSurface* primary, uint32_t) override {
        GlSurface* p = S(primary);
        if (!p->next || !p->next->framebuffer) return DEVICE3D_FAILED;
        Device3DRect all{0, 0, p->next->desc.width, p->next->desc.height};
        Device3DRect to = all;
        if (context.window) {
            int w = 0, h = 0;
            SDL_GL_GetDrawableSize(context.sdlWindow, &w, &h);
            to = {0, 0, w, h};
        }
        return ShowTarget(p->next.get(), all, to);
    }
    int SurfaceBlt(Device3DSurface* dst, const Device3DRect* dstRect, Device3DSurface* src, const Device3DRect* srcRect,
                   uint32_t flags, const Device3DColourKey* key) override {
        GlSurface* d = S(dst);
        GlSurface* s = S(src);
        if (!s) return DEVICE3D_BAD_ARGUMENT;
        Device3DRect sr = srcRect ? *srcRect : Device3DRect{0, 0, s->desc.width, s->desc.height};
        if (sr.left < 0 || sr.top < 0 || sr.right > s->desc.width || sr.bottom > s->desc.height || sr.left >= sr.right ||
            sr.top >= sr.bottom)
            return DEVICE3D_BAD_ARGUMENT;
        // A blit to the primary goes straight to the window and needs a source that GL can read, a
        // render target. Flags and colour key play no part here.
        if (d->desc.caps & DEVICE3D_CAPS_PRIMARY) {
            if (!s->framebuffer) return DEVICE3D_FAILED;
            // Without a destination rectangle the picture is placed at the source's own position
            // and size. ShowTarget clears the window first, so the part outside is black.
            Device3DRect dr = dstRect ? *dstRect : sr;
            return ShowTarget(s, sr, dr);
        }
        Device3DRect dr = dstRect ? *dstRect : Device3DRect{0, 0, d->desc.width, d->desc.height};
        if (dr.left < 0 || dr.top < 0 || dr.right > d->desc.width || dr.bottom > d->desc.height || dr.left >= dr.right ||
            dr.top >= dr.bottom)
            return DEVICE3D_BAD_ARGUMENT;
        // The copy is done in memory, so a render target's rectangle is fetched from GL first.
        if (s->framebuffer) ReadTarget(s, sr);
        // The destination is fetched too, because its whole rectangle is written back: any pixel
        // the copy leaves alone must hold its present colour.
        if (d->framebuffer) ReadTarget(d, dr);
        Device3DCopyPixels(d->pixels.data() + static_cast<size_t>(dr.top) * d->pitch + static_cast<size_t>(dr.left) * d->bytes,
                           d->pitch, d->desc.format, dr.right - dr.left, dr.bottom - dr.top,
                           s->pixels.data() + static_cast<size_t>(sr.top) * s->pitch + static_cast<size_t>(sr.left) * s->bytes,
                           s->pitch, s->desc.format, s->hasPalette ? s->palette : nullptr, sr.right - sr.left,
                           sr.bottom - sr.top, (flags & DEVICE3D_BLT_KEY_SRC) ? key : nullptr);
        if (d->framebuffer) WriteTarget(d, dr);
        if (d->top) d->top->textureDirty = true;
        return DEVICE3D_OK;
    }
    int SurfaceSetColourKey(Device3DSurface* surface, uint32_t, const Device3DColourKey& key) override {
        S(surface)->hasKey = true;
        S(surface)->key = key;
        // The key is worked into the texture's alpha at upload, so a new key needs a new upload.
        // The same goes for a new palette.
        S(surface)->textureDirty = true;
        return DEVICE3D_OK;
    }
    // Surfaces keep their own memory here, so none is reported lost and a restore has nothing to
    // do.
    int SurfaceIsLost(Device3DSurface*) override { return DEVICE3D_OK; }
    int SurfaceRestore(Device3DSurface*) override { return DEVICE3D_OK; }
    int SurfaceSetClipperWindow(Device3DSurface* primary, PlatformWindow* window) override {
        S(primary)->window = window;
        return DEVICE3D_OK;
    }
    int SurfaceSetPalette(Device3DSurface* surface, const Device3DPaletteEntry* entries) override {
        GlSurface* s = S(surface);
        if (!entries || !(s->desc.format.flags & DEVICE3D_PF_PALETTE_INDEXED8)) return DEVICE3D_FAILED;
        // Packs each entry as 0x00RRGGBB; its flags are not kept.
        for (int i = 0; i < DEVICE3D_PALETTE_ENTRIES; ++i)
            s->palette[i] = static_cast<uint32_t>(entries[i].red) << 16 | entries[i].green << 8 | entries[i].blue;
        s->hasPalette = true;
        s->textureDirty = true;
        return DEVICE3D_OK;
    }

    int CreateDevice(Device3DDraw* draw, const Device3DGuid& guid, Device3DSurface* renderTarget, Device3DDevice** out) override {
        if (!out || !renderTarget) return DEVICE3D_BAD_ARGUMENT;
        *out = nullptr;
        Device3DDeviceReport report{};
        if (FindDevice(draw, guid, &report) != DEVICE3D_OK) return DEVICE3D_NOT_FOUND;
        // The target needs a framebuffer, so it is a back buffer or a surface made with the 3D
        // capability; a primary is refused.
        if (!S(renderTarget)->framebuffer) return DEVICE3D_FAILED;
        GlDevice* d = new (std::nothrow) GlDevice;
        if (!d) return DEVICE3D_FAILED;
        d->target = S(renderTarget);
        d->hardware = report.hardware;
        d->software = report.software;
        for (auto& m : d->transforms) Identity(m);
        // Only defaults other than zero are written. The rest, such as blending, alpha test and
        // fog, are off because the arrays start zeroed.
        uint32_t* s = d->states;
        s[DEVICE3D_RS_Z_ENABLE] = 1;
        s[DEVICE3D_RS_Z_WRITE_ENABLE] = 1;
        s[DEVICE3D_RS_Z_FUNC] = DEVICE3D_CMP_LESS_EQUAL;
        s[DEVICE3D_RS_ALPHA_FUNC] = DEVICE3D_CMP_ALWAYS;
        s[DEVICE3D_RS_SRC_BLEND] = DEVICE3D_BLEND_ONE;
        s[DEVICE3D_RS_DEST_BLEND] = DEVICE3D_BLEND_ZERO;
        s[DEVICE3D_RS_CULL_MODE] = DEVICE3D_CULL_CCW;
        s[DEVICE3D_RS_SHADE_MODE] = DEVICE3D_SHADE_GOURAUD;
        for (int st = 0; st < DEVICE3D_STAGES; ++st) {
            uint32_t* t = d->stageStates[st];
            // Stage 0 multiplies its texture by the vertex colour and takes alpha from the
            // texture. All later stages start disabled, which ends the chain after stage 0.
            t[DEVICE3D_TSS_COLOR_OP] = st == 0 ? DEVICE3D_TOP_MODULATE : DEVICE3D_TOP_DISABLE;
            t[DEVICE3D_TSS_ALPHA_OP] = st == 0 ? DEVICE3D_TOP_SELECT_ARG1 : DEVICE3D_TOP_DISABLE;
            t[DEVICE3D_TSS_COLOR_ARG1] = DEVICE3D_TA_TEXTURE;
            t[DEVICE3D_TSS_COLOR_ARG2] = DEVICE3D_TA_CURRENT;
            t[DEVICE3D_TSS_ALPHA_ARG1] = DEVICE3D_TA_TEXTURE;
            t[DEVICE3D_TSS_ALPHA_ARG2] = DEVICE3D_TA_CURRENT;
            t[DEVICE3D_TSS_TEX_COORD_INDEX] = static_cast<uint32_t>(st);
            t[DEVICE3D_TSS_ADDRESS] = DEVICE3D_TADDRESS_WRAP;
            t[DEVICE3D_TSS_MAG_FILTER] = DEVICE3D_TFILTER_POINT;
            t[DEVICE3D_TSS_MIN_FILTER] = DEVICE3D_TFILTER_POINT;
            t[DEVICE3D_TSS_MIP_FILTER] = DEVICE3D_TFILTER_MIP_NONE;
        }
        // An existing device holds the context in place until DeviceRelease.
        ++liveObjects;
        *out = d;
        return DEVICE3D_OK;
    }
    void DeviceRelease(Device3DDevice* device) override {
        --liveObjects;
        delete D(device);
    }
    int DeviceGetCaps(Device3DDevice* device, Device3DDescription* hardware, Device3DDescription* emulation) override {
        if (hardware) *hardware = D(device)->hardware;
        if (emulation) *emulation = D(device)->software;
        return DEVICE3D_OK;
    }
    Device3DSurface* DeviceGetRenderTarget(Device3DDevice* device) override { return D(device)->target; }
    int EnumerateTextureFormats(Device3DDevice*, Device3DFormatCallback callback, void* ctx) override {
        // A format with nothing but 8 bits of alpha; its colour masks are 0.
        Device3DPixelFormat alpha8{DEVICE3D_PIXEL_FORMAT_SIZE, DEVICE3D_PF_ALPHA_PIXELS, 0, 8, 0, 0, 0, 0xFF};
        const Device3DPixelFormat formats[] = {
            Device3DRgbFormat(16, 0xF800, 0x7E0, 0x1F, 0),       Device3DRgbFormat(16, 0x7C00, 0x3E0, 0x1F, 0x8000),
            Device3DRgbFormat(16, 0xF00, 0xF0, 0xF, 0xF000),      Device3DRgbFormat(24, 0xFF0000, 0xFF00, 0xFF, 0),
            Device3DRgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), Device3DRgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0),
            alpha8};
        // A caller may stop at the first format that suits, so their order matters.
        for (const Device3DPixelFormat& f : formats)
            if (!callback(f, ctx)) break;
        return DEVICE3D_OK;
    }
    int BeginScene(Device3DDevice* device) override {
        // Scenes do not nest, and the draw methods refuse to work outside one.
        if (D(device)->inScene) return DEVICE3D_FAILED;
        D(device)->inScene = true;
        return DEVICE3D_OK;
    }
    int EndScene(Device3DDevice* device) override {
        if (!D(device)->inScene) return DEVICE3D_NOT_IN_SCENE;
        D(device)->inScene = false;
        // Sends the scene's commands on their way without waiting for them to finish.
        glFlush();
        return DEVICE3D_OK;
    }
    int SetRenderState(Device3DDevice* device, int32_t state, uint32_t value) override {
        if (state <= 0 || state >= DEVICE3D_RS_COUNT) return DEVICE3D_BAD_ARGUMENT;
        D(device)->states[state] = value;
        return DEVICE3D_OK;
    }
    int GetRenderState(Device3DDevice* device, int32_t state, uint32_t* value) override {
        if (state <= 0 || state >= DEVICE3D_RS_COUNT || !value) return DEVICE3D_BAD_ARGUMENT;
        *value = D(device)->states[state];
        return DEVICE3D_OK;
    }
    int SetLightState(Device3DDevice* device, int32_t state, uint32_t value) override {
        if (state <= 0 || state >= DEVICE3D_LS_COUNT) return DEVICE3D_BAD_ARGUMENT;
        D(device)->lightStates[state] = value;
        return DEVICE3D_OK;
    }
    int SetTextureStageState(Device3DDevice* device, int32_t stage, int32_t state, uint32_t value) override {
        if (stage < 0 || stage >= DEVICE3D_STAGES || state <= 0 || state >= DEVICE3D_TSS_COUNT) return DEVICE3D_BAD_ARGUMENT;
        D(device)->stageStates[stage][state] = value;
        return DEVICE3D_OK;
    }
    int GetTextureStageState(Device3DDevice* device, int32_t stage, int32_t state, uint32_t* value) override {
        if (stage < 0 || stage >= DEVICE3D_STAGES || state <= 0 || state >= DEVICE3D_TSS_COUNT || !value)
            return DEVICE3D_BAD_ARGUMENT;
        *value = D(device)->stageStates[stage][state];
        return DEVICE3D_OK;
    }
    int SetTexture(Device3DDevice* device, int32_t stage, Device3DSurface* texture) override {
        if (stage < 0 || stage >= DEVICE3D_STAGES) return DEVICE3D_BAD_ARGUMENT;
        if (texture && (!(S(texture)->desc.caps & DEVICE3D_CAPS_TEXTURE) || S(texture)->orphaned))
            return DEVICE3D_BAD_ARGUMENT;
        // A handle to any level is replaced by its top surface, so the whole chain is bound. Null
        // clears the stage, which then draws with the white texel if it is enabled.
        D(device)->textures[stage] = texture ? S(texture)->top : nullptr;
        return DEVICE3D_OK;
    }
    int SetTransform(Device3DDevice* device, int32_t kind, const float matrix[16]) override {
        if (kind < DEVICE3D_TRANSFORM_WORLD || kind > DEVICE3D_TRANSFORM_PROJECTION || !matrix) return DEVICE3D_BAD_ARGUMENT;
        std::copy(matrix, matrix + 16, D(device)->transforms[kind]);
        return DEVICE3D_OK;
    }
    int GetTransform(Device3DDevice* device, int32_t kind, float matrix[16]) override {
        if (kind < DEVICE3D_TRANSFORM_WORLD || kind > DEVICE3D_TRANSFORM_PROJECTION || !matrix) return DEVICE3D_BAD_ARGUMENT;
        std::copy(D(device)->transforms[kind], D(device)->transforms[kind] + 16, matrix);
        return DEVICE3D_OK;
    }
    int DrawPrimitive(Device3DDevice* device, int32_t type, uint32_t fvf, const void* vertices, int32_t count,
                      uint32_t) override {
        // A size of 0 marks a vertex format that cannot be drawn.
        int32_t size = Device3DVertexSize(fvf);
        if (!size || !vertices || count < 0 || type < DEVICE3D_PT_POINT_LIST || type > DEVICE3D_PT_TRIANGLE_FAN)
            return DEVICE3D_BAD_ARGUMENT;
        GlDevice* d = D(device);
        if (!d->inScene) return DEVICE3D_NOT_IN_SCENE;
        // Must run before glBegin, because GL allows little more than vertex calls between glBegin
        // and glEnd.
        ApplyStates(d);
        auto p = static_cast<const uint8_t*>(vertices);
        glBegin(PrimitiveOf(type));
        for (int32_t i = 0; i < count; ++i) EmitVertex(d, fvf, p + static_cast<size_t>(i) * size);
        glEnd();
        return DEVICE3D_OK;
    }
    int DrawIndexedPrimitive(Device3DDevice* device, int32_t type, uint32_t fvf, const void* vertices, int32_t vertexCount,
                             const uint16_t* indices, int32_t indexCount, uint32_t) override {
        int32_t size = Device3DVertexSize(fvf);
        if (!size || !vertices || !indices || vertexCount < 0 || indexCount < 0 || type < DEVICE3D_PT_POINT_LIST ||
            type > DEVICE3D_PT_TRIANGLE_FAN)
            return DEVICE3D_BAD_ARGUMENT;
        // All indices are checked before anything is drawn, so a bad one cannot read past the
        // vertices or leave half a primitive on the target. With 4 vertices, index 4 is refused.
        for (int32_t i = 0; i < indexCount; ++i)
            if (indices[i] >= vertexCount) return DEVICE3D_BAD_ARGUMENT;
        GlDevice* d = D(device);
        if (!d->inScene) return DEVICE3D_NOT_IN_SCENE;
        ApplyStates(d);
        auto p = static_cast<const uint8_t*>(vertices);
        glBegin(PrimitiveOf(type));
        for (int32_t i = 0; i < indexCount; ++i) EmitVertex(d, fvf, p + static_cast<size_t>(indices[i]) * size);
        glEnd();
        return DEVICE3D_OK;
    }
    int AddViewport(Device3DDevice* device, Device3DViewport* viewport) override {
        if (!viewport) return DEVICE3D_BAD_ARGUMENT;
        V(viewport)->device = D(device);
        return DEVICE3D_OK;
    }
    int SetCurrentViewport(Device3DDevice* device, Device3DViewport* viewport) override {
        // A viewport must first have been given to this same device with AddViewport.
        if (!viewport || V(viewport)->device != D(device)) return DEVICE3D_BAD_ARGUMENT;
        D(device)->viewport = V(viewport);
        return DEVICE3D_OK;
    }
    int CreateViewport(Device3DDraw*, Device3DViewport** out) override {
        if (!out) return DEVICE3D_BAD_ARGUMENT;
        GlViewport* v = new (std::nothrow) GlViewport;
        *out = v;
        if (!v) return DEVICE3D_FAILED;
        ++liveObjects;
        return DEVICE3D_OK;
    }
    void ViewportRelease(Device3DViewport* viewport) override {
        GlViewport* v = V(viewport);
        // If it is the current viewport the device forgets it, so the next draw does not read a
        // deleted record.
        if (v->device && v->device->viewport == v) v->device->viewport = nullptr;
        --liveObjects;
        delete v;
    }
    int ViewportSet(Device3DViewport* viewport, const Device3DViewportDesc& desc) override {
        // Only negative sizes are refused. The values are stored and reach GL at the next draw.
        if (desc.width < 0 || desc.height < 0) return DEVICE3D_BAD_ARGUMENT;
        V(viewport)->desc = desc;
        return DEVICE3D_OK;
    }
    int ViewportGet(Device3DViewport* viewport, Device3DViewportDesc* out) override {
        if (!out) return DEVICE3D_BAD_ARGUMENT;
        *out = V(viewport)->desc;
        return DEVICE3D_OK;
    }
    int ViewportClear(Device3DViewport* viewport, int32_t count, const Device3DRect* rects, uint32_t flags, uint32_t colour,
                      float z, uint32_t) override {
        GlViewport* v = V(viewport);
        if (!v->device || count < 0 || (count && !rects)) return DEVICE3D_BAD_ARGUMENT;
        // Clears the device's target, so a viewport without a device is refused above.
        GlSurface* t = v->device->target;
        glBindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
        // glClear ignores the viewport but obeys the scissor, which is how the clear is kept to
        // single rectangles.
        glEnable(GL_SCISSOR_TEST);
        // Colour and depth masks hold for clears as well, and the last draw may have left depth
        // writing off. They are not put back, since ApplyStates sets the depth mask before each
        // draw.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
                     (colour >> 24) / 255.0f);
        glClearDepth(std::min(1.0f, std::max(0.0f, z)));
        // A depth clear without an attached z-buffer is dropped. If nothing is left to clear, the
        // loop does not run.
        GLbitfield mask = ((flags & DEVICE3D_CLEAR_TARGET) ? GL_COLOR_BUFFER_BIT : 0) |
                          ((flags & DEVICE3D_CLEAR_Z_BUFFER) && t->zBuffer ? GL_DEPTH_BUFFER_BIT : 0);
        for (int32_t i = 0; i < count && mask; ++i) {
            Device3DRect r = rects[i];
            // Rectangles are in the target's own pixels and cut to its size, not to the viewport.
            // Rows already run from y 0, so the scissor takes them without turning over. A count
            // of 0 clears nothing.
            if (!Device3DClipRect(&r, t->desc.width, t->desc.height)) continue;
            glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
            glClear(mask);
        }
        glDisable(GL_SCISSOR_TEST);
        return DEVICE3D_OK;
    }
    // The text stays until another failure replaces it; success does not clear it. The pointer
    // holds only until then, so copy it to keep it.
    const char* LastError() override { return lastError.c_str(); }
};

}  // namespace

Device3DSystem* GlDevice3DSystemInstance() {
    // Made at the first call and kept until exit.
    static GlDevice3DSystem instance;
    return &instance;
}

void GlDevice3DReportSoftware(int on) { reportSoftware = on; }
void GlDevice3DForceHeadless(int on) { forceHeadless = on; }

int GlDevice3DReadTexture(Device3DSurface* texture, int level, uint32_t* out, int32_t count) {
    if (!texture || !out || !context.made) return 0;
    GlSurface* top = S(texture)->top;
    if (!top || top->orphaned || !(top->desc.caps & DEVICE3D_CAPS_TEXTURE)) return 0;
    // Uploads as a draw would, so the test reads what drawing would use, with key and palette
    // applied.
    if (top->textureDirty || !top->texture) UploadTexture(top);
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, top->texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    // A level the texture lacks has size 0. The other test protects the caller's buffer: 64x64
    // needs a count of at least 4096.
    if (w <= 0 || h <= 0 || w * h > count) return 0;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Uses the same word layout as the upload, so the words come back as they went in, with alpha
    // 0 where the colour key matched.
    glGetTexImage(GL_TEXTURE_2D, level, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
    return 1;
}

int GlDevice3DHasWindowContext() { return context.made && context.window ? 1 : 0; }
