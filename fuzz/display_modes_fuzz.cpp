// Fuzzes display mode list reads over an in-memory file, in binary and text form, and checks that
// what was read writes out and reads back the same.
//
// Byte 0 of an input: bit 0 set reads binary, else text. The rest is the stream.
#include <cstddef>
#include <cstdint>

#include "core/file_io.h"
#include "fuzz/fuzz_support.h"
#include "render/display.h"

namespace {


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int format = FuzzFormat(data[0]);
  FuzzFiles().AddFile("in.dat", data + 1, size - 1);
  DisplayModeList modes;
  {
    FileIO in("in.dat");
    if (!in.Open(format, TypeIO::kRead)) return 0;
    const int ok = modes.Read(in);
    in.Close();
    if (!ok) return 0;
  }
  for (int32_t i = 0; i < modes.Count(); ++i) {
    DisplayMode* mode = modes.ItemAt(i);
    Check(mode != nullptr && (mode->flags & DisplayModeFlagClearedOnRead) == 0);
    Check(mode->reserved == DisplayMode::kReservedDefault);
  }
  if (format != TypeIO::kFormatBinary) return 0;  // text floats need not print back exactly
  FuzzWriteOut(modes, format);
  DisplayModeList again;
  Check(FuzzReadBack(again, format) == 1);
  Check(again.Count() == modes.Count());
  for (int32_t i = 0; i < modes.Count(); ++i) {
    DisplayMode* a = modes.ItemAt(i);
    DisplayMode* b = again.ItemAt(i);
    Check(a->width == b->width && a->height == b->height && a->pixelType == b->pixelType &&
          a->flags == b->flags);
    Check(a->aspect == b->aspect || (a->aspect != a->aspect && b->aspect != b->aspect));
  }
  return 0;
}
