// Writes the seed corpus of the object-reference fuzzer: streams made by TypeIO::WriteObject.
#include <functional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/type_io_fuzz_support.h"

namespace {

// Writes one stream in the given format and stores it, behind its format byte, as a seed.
bool Seed(const char* folder, const char* name, int format, const std::function<void(TypeIO&)>& write) {
  std::string bytes;
  if (!FuzzStream(format, &bytes, write, "stream")) return false;
  const uint8_t head = format == TypeIO::kFormatBinary ? kFuzzBinary : 0;
  return WriteSeed(folder, std::string(name) + (format == TypeIO::kFormatBinary ? "_bin" : "_txt"),
                   head, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = SeedFolder(argc, argv);
  if (folder == nullptr) return 2;
  LinkCoreClasses();

  Str text("library\\tracks\\single track 1.3dd");
  Str empty("");
  IntArray ints;
  for (int32_t v : {3, -1, 70000, 0, 5}) ints.Append(v);
  ByteArray bytes;
  for (uint8_t v : {1, 200, 0}) bytes.Append(v);
  WordArray words;
  words.Append(65535);
  StrList names;
  names.Append(new Str("Gate"));
  names.Append(new Str("CRF"));
  FuzzPair inner;
  inner.tag = 2;
  inner.first = &text;
  FuzzPair outer;
  outer.tag = 1;
  outer.first = &inner;
  outer.second = &outer;  // refers back to itself while it is being read

  bool ok = true;
  for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
    ok &= Seed(folder, "null", format, [](TypeIO& s) { s.WriteObject(nullptr); });
    ok &= Seed(folder, "str_twice", format, [&](TypeIO& s) { s.WriteObject(&text).WriteObject(&text); });
    ok &= Seed(folder, "arrays", format, [&](TypeIO& s) {
      s.WriteObject(&ints).WriteObject(&bytes).WriteObject(&words).WriteObject(&empty);
    });
    ok &= Seed(folder, "list", format, [&](TypeIO& s) { s.WriteObject(&names).WriteObject(nullptr); });
    ok &= Seed(folder, "pairs", format, [&](TypeIO& s) { s.WriteObject(&outer).WriteObject(&inner); });
  }
  SetFileSystem(nullptr);
  return ok ? 0 : 1;
}
