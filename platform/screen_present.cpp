// Screen presentation: the per-frame conversion of a page into the 32-bit words the window shows.
#include "platform/screen_present.h"

#include "platform/fullscreen_surface.h"

namespace {

// 5-6-5 to XRGB for every 16-bit value, built once.
struct Table565 {
    uint32_t words[65536];
    Table565() {
        for (uint32_t v = 0; v < 65536; ++v) {
            // Green has six bits and sits between the two five-bit channels.
            const uint32_t r5 = v >> 11, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
            // Repeating the top bits spreads each channel over 0 to 255: a five-bit 31 becomes 248
            // | 7 = 255 and 16 becomes 128 | 4 = 132. So 0xF800 ends up as 0xFFFF0000.
            const uint32_t r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4), b = (b5 << 3) | (b5 >> 2);
            words[v] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
};

const Table565& Words565() {
    // Built by the first caller; the language makes other threads wait until the table is
    // complete.
    static const Table565 table;
    return table;
}

}  // namespace

// The top byte is set to 0xFF in each word, and out must have room for SCREEN_PALETTE_ENTRIES
// words.
void ScreenPaletteToXrgb(const ScreenPaletteEntry* entries, uint32_t* out) {
    for (int32_t i = 0; i < SCREEN_PALETTE_ENTRIES; ++i)
        out[i] = 0xFF000000u | uint32_t(entries[i].red) << 16 | uint32_t(entries[i].green) << 8 |
                 entries[i].blue;
}

void ScreenConvertIndexed(const uint8_t* page, int32_t pagePitch, const uint32_t* xrgb,
                          uint32_t* out, int32_t outPitch, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        // Pitches are in bytes, so rows are stepped on byte pointers; the row offset is computed
        // at pointer width.
        const uint8_t* in = page + static_cast<intptr_t>(y) * pagePitch;
        uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) +
                                                    static_cast<intptr_t>(y) * outPitch);
        for (int32_t x = 0; x < width; ++x) row[x] = xrgb[in[x]];
    }
}

void ScreenConvert565(const uint8_t* page, int32_t pagePitch, uint32_t* out, int32_t outPitch,
                      int32_t width, int32_t height) {
    // Fetched once before the loops, so the check for a built table is not repeated per pixel.
    const uint32_t* words = ScreenXrgbOf565();
    for (int32_t y = 0; y < height; ++y) {
        const uint16_t* in =
            reinterpret_cast<const uint16_t*>(page + static_cast<intptr_t>(y) * pagePitch);
        uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) +
                                                    static_cast<intptr_t>(y) * outPitch);
        for (int32_t x = 0; x < width; ++x) row[x] = words[in[x]];
    }
}

const uint32_t* ScreenXrgbOf565() { return Words565().words; }
