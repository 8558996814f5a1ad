// Fuzzes Str::Read and StrList::Read over an in-memory file, in binary and text form.
//
// Byte 0 of an input: bit 0 set reads binary, else text; bit 1 set reads one StrList, else up
// to eight Str in a row. The rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/file_io.h"
#include "core/str.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr uint8_t kAsList = 0x02;
constexpr int kMaxStrings = 8;

// A string that was read writes out and reads back as the same text (up to an embedded NUL,
// where the text ends).
void CheckRoundTrip(const Str& s, int format) {
  FuzzWriteOut(const_cast<Str&>(s), format);
  Str back;
  Check(FuzzReadBack(back, format) == 1);
  Check(back.text != nullptr && std::strcmp(back.text, s.text) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const int format = FuzzFormat(mode);
  FuzzFiles().AddFile("in.dat", data + 1, size - 1);
  FileIO in("in.dat");
  if (!in.Open(format, TypeIO::kRead)) return 0;

  if (mode & kAsList) {
    StrList list;
    const int ok = list.Read(in);
    for (int32_t i = 0; i < list.Count(); ++i) Check(list.ItemAt(i)->text != nullptr);
    if (ok) Check(in.Good());
    return 0;
  }
  for (int i = 0; i < kMaxStrings; ++i) {
    Str s("before");
    if (!s.Read(in)) {
      Check(s.text == nullptr);  // a failed read never leaves text behind
      break;
    }
    Check(s.text != nullptr);
    CheckRoundTrip(s, format);
  }
  return 0;
}
