// Writes the seed corpus of the Str fuzzer: strings and string lists written by Str::Write and
// StrList::Write, in binary and text form.
#include <cstdint>
#include <functional>
#include <string>

#include "core/file_io.h"
#include "core/str.h"
#include "fuzz/fuzz_support.h"

namespace {

// Must stay equal to the bit the fuzz target tests, or list seeds would be read as single strings.
constexpr uint8_t kAsList = 0x02;

// The same mode byte chooses the stream's format and is stored with the seed, so the target reads
// the bytes in the form they were written.
bool Seed(const char* folder, const std::string& name, uint8_t mode,
          const std::function<void(FileIO&)>& write) {
  std::string stream;
  if (!FuzzStream(FuzzFormat(mode), &stream, write)) return false;
  return WriteSeed(folder, name, mode, stream);
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = SeedFolder(argc, argv);
  if (folder == nullptr) return 2;
  bool ok = true;
  for (uint8_t format : {uint8_t{0}, kFuzzBinary}) {
    const std::string suffix = format ? "-bin" : "-txt";
    // Four strings in a row, so the target's fifth read starts at the end of the stream. The last
    // one holds bytes above 0x7f.
    ok &= Seed(folder, "strings" + suffix, format, [](FileIO& io) {
      Str("library\\tracks\\single track 1.3dd").Write(io);
      Str().Write(io);
      Str("").Write(io);
      Str("\xe9t\xe9 \x7f").Write(io);
    });
    // The list bit is added to the format, giving mode 2 for text and 3 for binary.
    ok &= Seed(folder, "list" + suffix, format | kAsList, [](FileIO& io) {
      StrList list;
      list.Append(new Str("Image"));
      list.Append(new Str("palette.tga"));
      list.Append(new Str());
      list.Write(io);
    });
  }
  SetFileSystem(nullptr);
  return ok ? 0 : 1;
}
