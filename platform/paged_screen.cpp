// PagedScreen: two pages, a palette and a loss mark per primary; conversion to XRGB at each flip.
#include "platform/paged_screen.h"

#include <cstring>
#include <new>

#include "platform/screen_present.h"

// Keeps a full-screen flip chain in ordinary memory. Open gives a device, SetMode records its size
// and depth, and CreatePrimary builds two pages from them, so the calls must come in that order.
// Callers lock a page, write 8-bit indices or 16-bit pixels, unlock and flip; Flip swaps the
// pages, turns the new front page into XRGB words and passes them to Present. The two surfaces of
// a chain share its lock, loss and palette state, and a lost chain refuses locks and flips until
// Restore succeeds.
struct ScreenDevice {
    PlatformWindow* window = nullptr;
    int32_t width = 0, height = 0, bits = 0;  // the mode set, 0 before
};

// The colours are kept as given and also converted once to XRGB, so Flip can use them directly. A
// change to entries must be followed by ScreenPaletteToXrgb, or flips go on showing the old
// colours.
struct ScreenPalette {
    ScreenPaletteEntry entries[SCREEN_PALETTE_ENTRIES];
    uint32_t xrgb[SCREEN_PALETTE_ENTRIES];
};

struct ScreenChain;

// A surface is a role, not a page: Lock works out the page from back and the chain's front index,
// so the same pointer stays usable across flips.
struct ScreenSurface {
    ScreenChain* chain = nullptr;
    bool back = false;
};

// Holds both surfaces and both pages, so one delete frees them together; device and palette are
// borrowed. The size and depth are copies, so a later SetMode does not disturb pages already
// allocated.
struct ScreenChain {
    ScreenDevice* device = nullptr;
    ScreenSurface primary, back;
    int32_t width = 0, height = 0, bits = 0, pitch = 0;
    std::vector<uint8_t> pages[2];
    int32_t front = 0;  // index of the page shown
    bool locked = false;
    bool lost = false;
    uint32_t mark = 0;
    ScreenPalette* palette = nullptr;
};

namespace {

// Loss is sticky: once the mark has differed, the chain stays lost even if the mark returns to its
// old value, until Restore clears it.
bool Lost(ScreenChain* chain, uint32_t mark) {
    if (chain->mark != mark) chain->lost = true;
    return chain->lost;
}

}  // namespace

ScreenDevice* PagedScreen::Open(PlatformWindow* window) {
    if (window == nullptr || !OpenScreen(window)) return nullptr;
    ScreenDevice* device = new (std::nothrow) ScreenDevice;
    if (device == nullptr) {
        CloseScreen(window);
        return nullptr;
    }
    device->window = window;
    ++openDevices_;
    return device;
}

// Primaries keep a pointer to their device, so they must not be locked, flipped or restored after
// this.
void PagedScreen::Close(ScreenDevice* device) {
    CloseScreen(device->window);
    delete device;
    --openDevices_;
}

int PagedScreen::EnumerateModes(ScreenDevice* device, ScreenModeCallback callback, void* context) {
    std::vector<ScreenModeReport> modes;
    ListModes(device->window, modes);
    for (const ScreenModeReport& mode : modes)
        if (!callback(mode, context)) break;
    return SCREEN_OK;
}

int PagedScreen::SetMode(ScreenDevice* device, int32_t width, int32_t height, int32_t bits) {
    if (width < 1 || height < 1 || (bits != 8 && bits != 16)) return SCREEN_FAILED;
    if (ApplyMode(device->window, width, height, bits) != SCREEN_OK) return SCREEN_FAILED;
    // Recorded after ApplyMode succeeds, so a refused mode leaves the previous values in place.
    device->width = width;
    device->height = height;
    device->bits = bits;
    return SCREEN_OK;
}

ScreenSurface* PagedScreen::CreatePrimary(ScreenDevice* device, int* error) {
    // A depth of 0 means that no mode has been set yet, so there is no size to build pages from.
    if (device->bits == 0) {
        *error = SCREEN_FAILED;
        return nullptr;
    }
    const int refusal = AllowPrimary();
    if (refusal != SCREEN_OK) {
        *error = refusal;
        return nullptr;
    }
    ScreenChain* chain = new (std::nothrow) ScreenChain;
    if (chain == nullptr) {
        *error = SCREEN_FAILED;
        return nullptr;
    }
    chain->device = device;
    chain->primary.chain = chain->back.chain = chain;
    chain->back.back = true;
    chain->width = device->width;
    chain->height = device->height;
    chain->bits = device->bits;
    // Rows a multiple of 8 bytes, as a display driver's pitch often is: callers must use the pitch.
    chain->pitch = ((device->width * (device->bits / 8)) + 7) & ~7;
    // For example, a 635-pixel row at 8 bits has a pitch of (635 + 7) & ~7 = 640 bytes, so 480
    // rows take 307200 bytes per page.
    const size_t bytes = static_cast<size_t>(chain->pitch) * device->height;
    chain->pages[0].assign(bytes, 0);
    chain->pages[1].assign(bytes, 0);
    // The baseline that Lost compares with later marks.
    chain->mark = LossMark(device->window);
    *error = SCREEN_OK;
    chains_.push_back(chain);
    ++livePrimaries_;
    return &chain->primary;
}

ScreenSurface* PagedScreen::GetBackBuffer(ScreenSurface* primary) {
    if (primary->back || !AllowBackBuffer()) return nullptr;
    return &primary->chain->back;
}

// Both surfaces live inside the chain, so a back buffer pointer dies here too. Passing the back
// surface does nothing.
void PagedScreen::ReleasePrimary(ScreenSurface* primary) {
    if (primary->back) return;
    for (size_t i = 0; i < chains_.size(); ++i)
        if (chains_[i] == primary->chain) chains_.erase(chains_.begin() + static_cast<long>(i));
    delete primary->chain;
    --livePrimaries_;
}

int PagedScreen::Lock(ScreenSurface* surface, void** memory, int32_t* pitch) {
    ScreenChain* chain = surface->chain;
    if (Lost(chain, LossMark(chain->device->window))) return SCREEN_LOST;
    if (chain->locked) return SCREEN_FAILED;
    const int busy = LockBusy();
    if (busy != SCREEN_OK) return busy;
    // One flag covers both pages: while either surface is locked, a second Lock and a Flip are
    // refused.
    chain->locked = true;
    *memory = chain->pages[surface->back ? 1 - chain->front : chain->front].data();
    *pitch = chain->pitch;
    return SCREEN_OK;
}

void PagedScreen::Unlock(ScreenSurface* surface) { surface->chain->locked = false; }

int PagedScreen::Flip(ScreenSurface* primary, int) {
    ScreenChain* chain = primary->chain;
    if (primary->back || chain->locked) return SCREEN_FAILED;
    if (Lost(chain, LossMark(chain->device->window))) return SCREEN_LOST;
    const int busy = FlipBusy();
    if (busy != SCREEN_OK) return busy;
    // The swap changes an index and copies no pixels; with front 0 the back surface was page 1,
    // and now it is page 0.
    chain->front = 1 - chain->front;
    frame_.resize(static_cast<size_t>(chain->width) * chain->height);
    const uint8_t* page = chain->pages[chain->front].data();
    if (chain->bits == 8) {
        // Without a palette, indices show as a grey ramp: index 128 becomes 0xFF808080.
        uint32_t grey[SCREEN_PALETTE_ENTRIES];
        const uint32_t* colours = chain->palette ? chain->palette->xrgb : grey;
        if (chain->palette == nullptr)
            for (uint32_t i = 0; i < 256; ++i) grey[i] = 0xFF000000u | i * 0x010101u;
        ScreenConvertIndexed(page, chain->pitch, colours, frame_.data(), chain->width * 4,
                             chain->width, chain->height);
    } else {
        ScreenConvert565(page, chain->pitch, frame_.data(), chain->width * 4, chain->width,
                         chain->height);
    }
    Present(chain->device->window, frame_.data(), chain->width, chain->height);
    return SCREEN_OK;
}

int PagedScreen::Restore(ScreenSurface* primary) {
    ScreenChain* chain = primary->chain;
    if (!Lost(chain, LossMark(chain->device->window))) return SCREEN_OK;
    // The back-end must agree first; a refusal leaves the chain lost. The fresh mark then becomes
    // the new baseline, and the pages keep their old contents.
    if (AllowRestore(chain->device->window) != SCREEN_OK) return SCREEN_FAILED;
    chain->lost = false;
    chain->mark = LossMark(chain->device->window);
    return SCREEN_OK;
}

ScreenPalette* PagedScreen::CreatePalette(ScreenDevice*, const ScreenPaletteEntry* entries) {
    if (!AllowPalette()) return nullptr;
    ScreenPalette* palette = new (std::nothrow) ScreenPalette;
    if (palette == nullptr) return nullptr;
    std::memcpy(palette->entries, entries, sizeof(palette->entries));
    ScreenPaletteToXrgb(palette->entries, palette->xrgb);
    ++livePalettes_;
    return palette;
}

// The palette is borrowed and may serve several chains. Null detaches it, which brings back the
// grey ramp at the next 8-bit flip.
int PagedScreen::AttachPalette(ScreenSurface* primary, ScreenPalette* palette) {
    if (primary->back || !AllowPalette()) return SCREEN_FAILED;
    primary->chain->palette = palette;
    return SCREEN_OK;
}

// The caller must keep first and count within the table. Nothing is redrawn: pages hold indices,
// so new colours appear at the next Flip.
int PagedScreen::SetPaletteEntries(ScreenPalette* palette, int32_t first, int32_t count,
                                   const ScreenPaletteEntry* entries) {
    std::memcpy(palette->entries + first, entries, sizeof(ScreenPaletteEntry) * count);
    ScreenPaletteToXrgb(palette->entries, palette->xrgb);
    return SCREEN_OK;
}

void PagedScreen::ReleasePalette(ScreenPalette* palette) {
    // Chains still using this palette must let go of it before the delete, or their next Flip
    // would read freed memory.
    for (ScreenChain* chain : chains_)
        if (chain->palette == palette) chain->palette = nullptr;
    delete palette;
    --livePalettes_;
}
