// PaletteHandle: the window display's logical palette, a platform object holding 256 entries.
#pragma once

#include <cstdint>

// One entry of a logical palette: the colour and its flags.
struct PaletteHandleEntry {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t flags;
};

// A logical palette as the window display's canvas takes it. Made by CreatePaletteHandle and
// freed by DeletePaletteHandle; it keeps the entries it was made with.
class PaletteHandle {
public:
  static constexpr uint16_t kVersion = 0x300;     // the logical palette layout we build
  static constexpr int32_t kMaxEntries = 256;
  static constexpr uint8_t kNoCollapse = 0x04;    // entry flag: never map onto another entry

  uint16_t version;
  int32_t entryCount;
  PaletteHandleEntry entries[kMaxEntries];
};

// A new palette holding count entries (1..256) copied from entries; null for a bad count, null
// entries or when memory runs out.
PaletteHandle* CreatePaletteHandle(uint16_t version, int32_t count, const PaletteHandleEntry* entries);
// Frees a palette made by CreatePaletteHandle; null is ignored.
void DeletePaletteHandle(PaletteHandle* handle);
