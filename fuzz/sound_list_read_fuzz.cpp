// Fuzzes SoundList::Read over an in-memory file, in binary and text form.
//
// Byte 0 of an input: bit 0 set reads binary, else text. The rest is the stream. A list that
// reads holds only sounds, and writes out and reads back as the same names.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "audio_net/sound.h"
#include "core/file_io.h"
#include "core/type_io.h"
#include "fuzz/fuzz_support.h"

namespace {


bool SameText(const Str& a, const Str& b) {
  // A name read back is never null; one read from the input may hold an embedded NUL, where
  // its text ends.
  return a.Text() != nullptr && b.Text() != nullptr && std::strcmp(a.Text(), b.Text()) == 0;
}

void CheckRoundTrip(SoundList& list, int format) {
  FuzzWriteOut(list, format);
  SoundList back;
  Check(FuzzReadBack(back, format) == 1);
  Check(back.Count() == list.Count());
  for (int32_t i = 0; i < list.Count(); ++i) {
    Sound* a = list.SoundAt(i);
    Sound* b = back.SoundAt(i);
    Check(b != nullptr && b->GetType() == a->GetType());
    Check(SameText(a->name, b->name) && SameText(a->fileName, b->fileName));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int format = FuzzFormat(data[0]);
  FuzzFiles().AddFile("in.dat", data + 1, size - 1);
  FileIO in("in.dat");
  if (!in.Open(format, TypeIO::kRead)) return 0;

  SoundList list;
  const int ok = list.Read(in);
  // Whatever was read, complete or not, is a list of sounds without device.
  for (int32_t i = 0; i < list.Count(); ++i) {
    Sound* s = list.SoundAt(i);
    Check(s != nullptr && s->device == nullptr);
  }
  if (ok) CheckRoundTrip(list, format);
  return 0;
}
