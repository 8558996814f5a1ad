// Fuzzes the surface array's count-only read over an in-memory file, in binary and text form.
//
// Byte 0 of an input: bit 0 set reads binary, else text. The rest is the stream.
#include <cstddef>
#include <cstdint>

#include "core/file_io.h"
#include "fuzz/fuzz_support.h"
#include "render/soft/world_surfaces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int format = FuzzFormat(data[0]);
  FuzzFiles().AddFile("in.dat", data + 1, size - 1);
  FileIO in("in.dat");
  if (!in.Open(format, TypeIO::kRead)) return 0;
  SurfaceArray surfaces;
  const int ok = surfaces.Read(in);
  in.Close();
  if (!ok) {
    Check(surfaces.count == 0 || surfaces.count <= surfaces.capacity);
    return 0;
  }
  Check(surfaces.count >= 0 && surfaces.count <= surfaces.capacity);
  Check(surfaces.capacity % 2 == 0);
  // Every surface read is fresh: flags 0, key -1, no links.
  for (int32_t i = 0; i < surfaces.count; ++i) {
    const Surface& s = surfaces.data[i];
    Check(s.flags == 0 && s.key == Surface::kBackgroundKey && s.prev == nullptr && s.next == nullptr);
  }
  // The count writes out and reads back.
  FuzzWriteOut(surfaces, format);
  SurfaceArray again;
  Check(FuzzReadBack(again, format) == 1);
  Check(again.count == surfaces.count);
  return 0;
}
