// Writes the seed corpus of the object-reference fuzzer: streams made by TypeIO::WriteObject.
#include <cstdio>
#include <functional>
#include <string>

#include "fuzz/type_io_fuzz_support.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"

namespace {

MemoryFileSystem files;

// Writes one stream in the given format and stores it, behind its format byte, as a seed.
bool Seed(const char* folder, const char* name, int format, const std::function<void(TypeIO&)>& write) {
  FileIO io("stream");
  if (!io.Open(format, TypeIO::kWrite)) return false;
  write(io);
  io.Close();
  std::string bytes;
  files.GetFile("stream", &bytes);
  const char head = format == TypeIO::kFormatBinary ? static_cast<char>(kFuzzBinary) : 0;
  const std::string path = std::string(folder) + "/" + name + (format == TypeIO::kFormatBinary ? "_bin" : "_txt");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(&head, 1, 1, f) == 1 &&
                  std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  SetFileSystem(&files);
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
    ok &= Seed(argv[1], "null", format, [](TypeIO& s) { s.WriteObject(nullptr); });
    ok &= Seed(argv[1], "str_twice", format, [&](TypeIO& s) { s.WriteObject(&text).WriteObject(&text); });
    ok &= Seed(argv[1], "arrays", format, [&](TypeIO& s) {
      s.WriteObject(&ints).WriteObject(&bytes).WriteObject(&words).WriteObject(&empty);
    });
    ok &= Seed(argv[1], "list", format, [&](TypeIO& s) { s.WriteObject(&names).WriteObject(nullptr); });
    ok &= Seed(argv[1], "pairs", format, [&](TypeIO& s) { s.WriteObject(&outer).WriteObject(&inner); });
  }
  SetFileSystem(nullptr);
  return ok ? 0 : 1;
}
