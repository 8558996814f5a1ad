// PaletteHandle: the window display's logical palette, a platform object holding 256 entries.
#include "platform/palette_handle.h"

#include <cstring>
#include <new>

// Builds and frees fixed-size palettes: count is checked before the copy so that it cannot overrun
// the 256 slots, and the parentheses in new PaletteHandle() zero the slots beyond count.
PaletteHandle* CreatePaletteHandle(uint16_t version, int32_t count, const PaletteHandleEntry* entries) {
  if (entries == nullptr || count < 1 || count > PaletteHandle::kMaxEntries) return nullptr;
  PaletteHandle* handle = new (std::nothrow) PaletteHandle();
  if (handle == nullptr) return nullptr;
  handle->version = version;
  handle->entryCount = count;
  std::memcpy(handle->entries, entries, sizeof(PaletteHandleEntry) * static_cast<size_t>(count));
  return handle;
}

void DeletePaletteHandle(PaletteHandle* handle) { delete handle; }
