// MemoryWriter: a binary persistence stream that collects what is written in memory.
#include "tools/lib/memory_writer.h"

#include <cstring>

MemoryWriter::MemoryWriter() { TypeIO::Open(kFormatBinary, kWrite); }

int MemoryWriter::Put(const void* data, int n) {
  if (n < 0) return 0;
  if (n == 0) return 1;
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + n);
  return 1;
}

int MemoryWriter::PutArray(const void* data, int n, int size) {
  if (n < 0) return 0;
  return Put(data, n * size);
}
