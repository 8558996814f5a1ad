// Screen presentation: a page of 8-bit indices or 5-6-5 pixels turned into 32-bit XRGB for showing.
#pragma once

#include <cstdint>

struct ScreenPaletteEntry;

// The 256 XRGB words of a palette's entries.
void ScreenPaletteToXrgb(const ScreenPaletteEntry* entries, uint32_t* out);

// Converts a page of width x height pixels. Source and destination rows are the given bytes
// apart. 8-bit pages look each index up in xrgb (256 words); 16-bit pages are 5-6-5, each
// channel widened by repeating its top bits so that full intensity stays full.
void ScreenConvertIndexed(const uint8_t* page, int32_t pagePitch, const uint32_t* xrgb,
                          uint32_t* out, int32_t outPitch, int32_t width, int32_t height);
void ScreenConvert565(const uint8_t* page, int32_t pagePitch, uint32_t* out, int32_t outPitch,
                      int32_t width, int32_t height);

// The XRGB word of every 5-6-5 value (65536 words, built on first use).
const uint32_t* ScreenXrgbOf565();
