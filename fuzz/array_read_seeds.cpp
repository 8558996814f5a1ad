// Writes the seed corpus of the array fuzzer: each array class written by its own Write, in
// binary and text form.
#include <cstdint>
#include <string>

#include "core/arrays.h"
#include "core/file_io.h"
#include "fuzz/fuzz_support.h"

namespace {

// The fuzzer decodes the class from bits 1-3 with the same shift, so a change here must be made
// there too.
constexpr int kClassShift = 1;

// Gives FloatArray a default constructor; the argument matches the one in the fuzzer's own
// TestFloats, which reads this seed.
class TestFloats : public FloatArray {
public:
  TestFloats() : FloatArray(2) {}
};

// The mode is used twice: it picks the form the array is written in, and it goes out with the
// stream so the fuzzer reads that same form.
bool Seed(const char* folder, const std::string& name, uint8_t mode, Type& array) {
  std::string stream;
  if (!FuzzStream(FuzzFormat(mode), &stream, [&array](FileIO& io) { array.Write(io); })) {
    return false;
  }
  return WriteSeed(folder, name, mode, stream);
}

template <class A, class T>
void Fill(A& array, std::initializer_list<T> values) {
  for (T v : values) array.Append(v);
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = SeedFolder(argc, argv);
  if (folder == nullptr) return 2;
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
  // -0.1 has no exact binary form; the fuzzer does not compare floats read from text.
  Fill(floats, {1.5f, -0.1f, 3.0e8f});
  // Same order as the fuzzer's class switch.
  Type* arrays[] = {&bytes, &bytesByElement, &words, &wordsByElement, &ints, &intsByElement, &floats};
  bool ok = true;
  IntArray empty;
  for (uint8_t format : {uint8_t{0}, kFuzzBinary}) {
    const std::string suffix = format ? "-bin" : "-txt";
    for (int i = 0; i < 7; ++i) {
      // For i = 6 in text form the mode is 6 << 1 = 12, and the fuzzer gets back (12 >> 1) & 7 =
      // 6, its default case, TestFloats.
      const uint8_t mode = static_cast<uint8_t>(format | (i << kClassShift));
      ok &= Seed(folder, "class" + std::to_string(i) + suffix, mode, *arrays[i]);
    }
    // Class 4 is IntArray, the type of the empty array.
    ok &= Seed(folder, "empty" + suffix, static_cast<uint8_t>(format | (4 << kClassShift)), empty);
  }
  SetFileSystem(nullptr);
  return ok ? 0 : 1;
}
