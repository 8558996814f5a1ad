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
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"

namespace {

constexpr uint8_t kBinary = 0x01;

MemoryFileSystem& Files() {
  static MemoryFileSystem files;
  static bool installed = (SetFileSystem(&files), true);
  (void)installed;
  return files;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool SameText(const Str& a, const Str& b) {
  // A name read back is never null; one read from the input may hold an embedded NUL, where
  // its text ends.
  return a.Text() != nullptr && b.Text() != nullptr && std::strcmp(a.Text(), b.Text()) == 0;
}

void CheckRoundTrip(SoundList& list, int format) {
  {
    FileIO out("back.dat");
    Check(out.Open(format, TypeIO::kWrite) == 1);
    Check(list.Write(out) == 1);
    out.Close();
  }
  FileIO in("back.dat");
  Check(in.Open(format, TypeIO::kRead) == 1);
  SoundList back;
  Check(back.Read(in) == 1);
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
  MemoryFileSystem& files = Files();
  const int format = (data[0] & kBinary) ? TypeIO::kFormatBinary : TypeIO::kFormatText;
  files.AddFile("in.dat", data + 1, size - 1);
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
