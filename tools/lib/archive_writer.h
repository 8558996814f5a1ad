// WriteArchive: the archive file "engine.gbl" from named objects in their binary form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/demo_data.h"

// Header words the archive begins with; the reader keeps them without meaning.
inline constexpr int32_t kArchiveHeaderWord1 = 0x314C4247;  // "GBL1"
inline constexpr int32_t kArchiveHeaderWord2 = 0;

// The archive's bytes: two header words, the entry count, the entry table (reserved 0, name,
// data offset, kind) and then each item's data in table order.
std::vector<uint8_t> BuildArchive(const std::vector<ArchiveItem>& items);
