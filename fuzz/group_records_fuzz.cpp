// Fuzzes the group and surface-override list records over an in-memory file, in binary and
// text form, under every file version.
//
// Byte 0 of an input: bit 0 set reads binary, else text; bit 1 picks the list (0 groups,
// 1 surface overrides). Byte 1 picks fileVersion: 0-9 the versions oldest first, anything else
// a string outside the list. The rest is the stream. The seed writer uses the same layout.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/file_io.h"
#include "fuzz/fuzz_support.h"
#include "scene/brush_surface_override.h"
#include "scene/file_version.h"
#include "scene/group.h"

namespace {

constexpr uint8_t kOverrides = 0x02;

void RunGroups(int format) {
  GroupList list;
  {
    FileIO in("in.dat");
    if (!in.Open(format, TypeIO::kRead)) return;
    if (!list.Read(in)) return;
  }
  GroupList back;
  Check(FuzzRewrite(list, back, format) == 1);
  Check(back.Count() == list.Count());
  for (int32_t i = 0; i < list.Count(); ++i) {
    Group* a = static_cast<Group*>(list.At(i));
    Group* b = static_cast<Group*>(back.At(i));
    Check(a->groupValue == b->groupValue);
    Check(a->objectIndices.count == b->objectIndices.count);
    for (int32_t k = 0; k < a->objectIndices.count; ++k) {
      Check(a->objectIndices.data[k] == b->objectIndices.data[k]);
      Check(k == 0 || a->objectIndices.data[k - 1] <= a->objectIndices.data[k]);
    }
    // Names with line breaks do not survive the text form; the binary form keeps every byte.
    if (format == TypeIO::kFormatBinary) {
      const char* x = a->name.Text();
      const char* y = b->name.Text();
      Check(x != nullptr && y != nullptr && std::strcmp(x, y) == 0);
    }
    // The fix-up keeps the members ascending.
    a->OnListChanged(a->objectIndices.count > 0 ? a->objectIndices.data[0] : 0, 8, 2);
    for (int32_t k = 1; k < a->objectIndices.count; ++k) {
      Check(a->objectIndices.data[k - 1] <= a->objectIndices.data[k]);
    }
  }
}

void RunOverrides(int format) {
  BrushSurfaceOverrideList list;
  {
    FileIO in("in.dat");
    if (!in.Open(format, TypeIO::kRead)) return;
    if (!list.Read(in)) return;
  }
  BrushSurfaceOverrideList back;
  Check(FuzzRewrite(list, back, format) == 1);
  Check(back.Count() == list.Count());
  for (int32_t i = 0; i < list.Count(); ++i) {
    const BrushSurfaceOverride* a = list.ItemAt(i);
    const BrushSurfaceOverride* b = back.ItemAt(i);
    Check(a->surfaceIndex == b->surfaceIndex && a->materialIndex == b->materialIndex);
    Check(a->intA == b->intA && a->intB == b->intB);
    if (format == TypeIO::kFormatBinary) {
      Check(std::memcmp(a->floats, b->floats, sizeof a->floats) == 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int format = FuzzFormat(data[0]);
  SetFuzzVersion(data[1], "V0.0.0");
  FuzzFiles().AddFile("in.dat", data + 2, size - 2);
  if (data[0] & kOverrides) {
    RunOverrides(format);
  } else {
    RunGroups(format);
  }
  return 0;
}
