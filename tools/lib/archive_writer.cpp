// WriteArchive: the archive file "engine.gbl" from named objects in their binary form.
#include "tools/lib/archive_writer.h"

#include <cstring>

namespace {

// Lays out an archive in memory: header, entry table, then data. PutWord copies integers in the
// machine's own byte order. Data offsets count from the start of the archive, so the table's full
// size must be known before the first entry is written.
void PutWord(std::vector<uint8_t>& out, int32_t value) {
  uint8_t b[4];
  std::memcpy(b, &value, 4);
  out.insert(out.end(), b, b + 4);
}

}  // namespace

std::vector<uint8_t> BuildArchive(const std::vector<ArchiveItem>& items) {
  // 12 bytes of header, then per entry four words and the name: one item named "a.pal" has its
  // data at 12 + 16 + 5 = 33.
  int64_t offset = 12;
  for (const ArchiveItem& item : items) offset += 16 + static_cast<int64_t>(item.name.size());
  std::vector<uint8_t> out;
  PutWord(out, kArchiveHeaderWord1);
  PutWord(out, kArchiveHeaderWord2);
  PutWord(out, static_cast<int32_t>(items.size()));
  for (const ArchiveItem& item : items) {
    PutWord(out, 0);
    PutWord(out, static_cast<int32_t>(item.name.size()));
    out.insert(out.end(), item.name.begin(), item.name.end());
    PutWord(out, static_cast<int32_t>(offset));
    PutWord(out, item.kind);
    offset += static_cast<int64_t>(item.bytes.size());
  }
  for (const ArchiveItem& item : items) out.insert(out.end(), item.bytes.begin(), item.bytes.end());
  return out;
}
