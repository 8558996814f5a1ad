// Fuzzes the array reads (block form of ByteArray, WordArray, IntArray; element form of their
// bases and of FloatArray) over an in-memory file, in binary and text form.
//
// Byte 0 of an input: bit 0 set reads binary, else text; bits 1-3 pick the array class (the
// order of the switch below; the seed writer uses the same). The rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/arrays.h"
#include "core/file_io.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr int kClassShift = 1;
constexpr uint8_t kClassMask = 0x07;

class TestFloats : public FloatArray {
public:
  TestFloats() : FloatArray(2) {}
};

template <class T>
void Run(Array<T>* (*make)(), int format, bool exactInText) {
  FileIO in("in.dat");
  if (!in.Open(format, TypeIO::kRead)) return;
  std::unique_ptr<Array<T>> array(make());
  const int ok = array->Read(in);
  in.Close();
  if (!ok) return;
  Check(array->count >= 0 && array->count <= array->capacity);
  Check(array->count == 0 || array->data != nullptr);
  if (format == TypeIO::kFormatText && !exactInText) return;
  // What was read writes out and reads back the same.
  FuzzWriteOut(*array, format);
  std::unique_ptr<Array<T>> again(make());
  Check(FuzzReadBack(*again, format) == 1);
  Check(again->count == array->count);
  Check(array->count == 0 ||
        std::memcmp(again->data, array->data, sizeof(T) * static_cast<size_t>(array->count)) == 0);
}

template <class A, class T>
Array<T>* New() {
  return new A;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int format = FuzzFormat(data[0]);
  FuzzFiles().AddFile("in.dat", data + 1, size - 1);
  switch ((data[0] >> kClassShift) & kClassMask) {
    case 0: Run<uint8_t>(New<ByteArray, uint8_t>, format, true); break;
    case 1: Run<uint8_t>(New<ByteArrayBase, uint8_t>, format, true); break;
    case 2: Run<uint16_t>(New<WordArray, uint16_t>, format, true); break;
    case 3: Run<uint16_t>(New<WordArrayBase, uint16_t>, format, true); break;
    case 4: Run<int32_t>(New<IntArray, int32_t>, format, true); break;
    case 5: Run<int32_t>(New<IntArrayBase, int32_t>, format, true); break;
    default: Run<float>(New<TestFloats, float>, format, false); break;
  }
  return 0;
}
