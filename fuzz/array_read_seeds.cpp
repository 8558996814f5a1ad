// Writes the seed corpus of the array fuzzer: each array class written by its own Write, in
// binary and text form.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/arrays.h"
#include "core/file_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"

namespace {

constexpr uint8_t kBinary = 0x01;
constexpr int kClassShift = 1;

MemoryFileSystem files;

class TestFloats : public FloatArray {
public:
  TestFloats() : FloatArray(2) {}
};

bool Seed(const char* folder, const std::string& name, uint8_t mode, Type& array) {
  FileIO io("stream.dat");
  if (!io.Open((mode & kBinary) ? TypeIO::kFormatBinary : TypeIO::kFormatText, TypeIO::kWrite)) {
    return false;
  }
  array.Write(io);
  io.Close();
  std::string bytes(1, static_cast<char>(mode));
  std::string stream;
  files.GetFile("stream.dat", &stream);
  bytes += stream;
  const std::string path = std::string(folder) + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

template <class A, class T>
void Fill(A& array, std::initializer_list<T> values) {
  for (T v : values) array.Append(v);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  SetFileSystem(&files);
  ByteArray bytes;
  ByteArrayBase bytesByElement;
  WordArray words;
  WordArrayBase wordsByElement;
  IntArray ints;
  IntArrayBase intsByElement;
  TestFloats floats;
  Fill(bytes, {uint8_t{0}, uint8_t{200}, uint8_t{65}, uint8_t{255}});
  Fill(bytesByElement, {uint8_t{1}, uint8_t{128}});
  Fill(words, {uint16_t{0}, uint16_t{0xffff}, uint16_t{0x8000}});
  Fill(wordsByElement, {uint16_t{7}, uint16_t{40000}});
  Fill(ints, {1, -2, INT32_MAX, INT32_MIN, 0});
  Fill(intsByElement, {3, -4, 5});
  Fill(floats, {1.5f, -0.1f, 3.0e8f});
  // Same order as the fuzzer's class switch.
  Type* arrays[] = {&bytes, &bytesByElement, &words, &wordsByElement, &ints, &intsByElement, &floats};
  bool ok = true;
  IntArray empty;
  for (uint8_t format : {uint8_t{0}, kBinary}) {
    const std::string suffix = format ? "-bin" : "-txt";
    for (int i = 0; i < 7; ++i) {
      const uint8_t mode = static_cast<uint8_t>(format | (i << kClassShift));
      ok &= Seed(argv[1], "class" + std::to_string(i) + suffix, mode, *arrays[i]);
    }
    ok &= Seed(argv[1], "empty" + suffix, static_cast<uint8_t>(format | (4 << kClassShift)), empty);
  }
  SetFileSystem(nullptr);
  return ok ? 0 : 1;
}
