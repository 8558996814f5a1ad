// Fuzzes the text-form FileIO reads: numbers, arrays, counted strings and Str over outside text.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/file_io.h"
#include "core/str.h"
#include "fuzz/file_io_text_fuzz_support.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr int kPasses = 4;

// Arrays are exactly n long on the heap, so any write past them is caught.
template <class T>
void ReadArray(int n, int (FileIO::*get)(T*, int), FileIO& io) {
  std::unique_ptr<T[]> values(new T[n > 0 ? n : 1]);
  (io.*get)(values.get(), n);
}

void Run(uint8_t op, FileIO& io) {
  const int n = op >> 4;
  int32_t i = 0;
  int16_t h = 0;
  float f = 0;
  double d = 0;
  uint8_t c = 0;
  switch (op & 0x0f) {
    case kOpInt: io.GetInt(&i); break;
    case kOpShort: io.GetShort(&h); break;
    case kOpLong: io.GetLong(&i); break;
    case kOpFloat: io.GetFloat(&f); break;
    case kOpDouble: io.GetDouble(&d); break;
    case kOpChar: io.GetChar(&c); break;
    case kOpBytes: {
      std::unique_ptr<uint8_t[]> b(new uint8_t[n > 0 ? n : 1]);
      io.GetBytes(b.get(), n);
      break;
    }
    case kOpInts: ReadArray<int32_t>(n, &FileIO::GetInts, io); break;
    case kOpShorts: ReadArray<int16_t>(n, &FileIO::GetShorts, io); break;
    case kOpLongs: ReadArray<int32_t>(n, &FileIO::GetLongs, io); break;
    case kOpFloats: ReadArray<float>(n, &FileIO::GetFloats, io); break;
    case kOpDoubles: ReadArray<double>(n, &FileIO::GetDoubles, io); break;
    case kOpString: {
      std::unique_ptr<char[]> b(new char[n > 0 ? n : 1]);
      io.GetString(n > 0 ? b.get() : nullptr, n);
      break;
    }
    case kOpStr: {
      Str s;
      s.Read(io);
      break;
    }
    case kOpChain: io.ReadInt(i).ReadShort(h).ReadFloat(f).ReadChar(c); break;
    case kOpSeek:
      io.Seek(n);
      io.Tell();
      io.Length();
      break;
  }
  // Errors are sticky; reopening would lose the place, so clear them to keep reading.
  io.flags &= ~TypeIO::kErrorMask;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t ops = data[0] % kMaxOps;
  if (size < 1 + ops) return 0;
  FuzzFiles().AddFile("stream.txt", data + 1 + ops, size - 1 - ops);
  FileIO io("stream.txt");
  if (!io.Open(TypeIO::kFormatText, TypeIO::kRead)) return 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    for (size_t k = 0; k < ops; ++k) Run(data[1 + k], io);
  }
  io.Close();
  return 0;
}
