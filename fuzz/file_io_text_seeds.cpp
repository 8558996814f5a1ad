// Writes the seed corpus of the text-stream fuzzer: texts made by FileIO's writers, each behind
// the reads that take it back.
#include <functional>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/str.h"
#include "fuzz/file_io_text_fuzz_support.h"
#include "fuzz/fuzz_support.h"

namespace {

// Runs write on an in-memory text file and stores a count byte, the operation bytes and the text
// as one seed. main pairs each list of reads with a writer that puts the same kinds of values in
// the same order. Keep ops shorter than kMaxOps: the count is taken modulo 32, so 32 operations
// would count as none.
bool Seed(const char* folder, const char* name, const std::vector<uint8_t>& ops,
          const std::function<void(FileIO&)>& write) {
  std::string text;
  if (!FuzzStream(TypeIO::kFormatText, &text, write, "stream.txt")) return false;
  std::string bytes(1, static_cast<char>(ops.size()));
  bytes.append(ops.begin(), ops.end());
  return WriteSeed(folder, name, bytes + text);
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = SeedFolder(argc, argv);
  if (dir == nullptr) return 2;
  bool ok = true;
  // &= does not short-circuit, so a failed seed still lets the later ones be written.
  ok &= Seed(dir, "singles",
             {FuzzOp(kOpInt, 0), FuzzOp(kOpShort, 0), FuzzOp(kOpLong, 0), FuzzOp(kOpFloat, 0),
              FuzzOp(kOpDouble, 0), FuzzOp(kOpChar, 0)},
             [](FileIO& io) {
               io.PutInt(-123456789);
               io.PutShort(-1);
               io.PutLong(2147483647);
               io.PutFloat(0.1f);
               io.PutDouble(3.141592653589793);
               io.PutChar(200);
             });
  // Each count must equal the length given to the matching Put call, and four bits hold at most
  // 15. Four ints give 7 | 4 << 4 = 71.
  ok &= Seed(dir, "arrays",
             {FuzzOp(kOpBytes, 3), FuzzOp(kOpInts, 4), FuzzOp(kOpShorts, 2), FuzzOp(kOpLongs, 0),
              FuzzOp(kOpFloats, 2), FuzzOp(kOpDoubles, 2)},
             [](FileIO& io) {
               const char b[] = {'h', 'i', '\x80'};
               // The lowest int32_t is written as a subtraction because 2147483648 does not fit an
               // int.
               const int32_t i[] = {1, -1, 0, -2147483647 - 1};
               const int16_t h[] = {-1, 7};
               const float f[] = {1.5f, -1e10f};
               const double d[] = {2.5, -1.0 / 3.0};
               io.PutBytes(b, 3);
               io.PutInts(i, 4);
               io.PutShorts(h, 2);
               io.PutLongs(nullptr, 0);
               io.PutFloats(f, 2);
               io.PutDoubles(d, 2);
             });
  // Capacity 12 holds the 11 characters of PALETTE.TGA and a terminating zero.
  ok &= Seed(dir, "strings",
             {FuzzOp(kOpString, 12), FuzzOp(kOpString, 1), FuzzOp(kOpStr, 0), FuzzOp(kOpSeek, 3),
              FuzzOp(kOpString, 4)},
             [](FileIO& io) {
               io.PutString("PALETTE.TGA");
               io.PutString(nullptr);
               Str s("library\\tracks");
               s.Write(io);
               io.PutString("abc");
             });
  // One chain operation covers a whole int, short, float, char row, so two cover these eight
  // values.
  ok &= Seed(dir, "chain", {FuzzOp(kOpChain, 0), FuzzOp(kOpChain, 0)}, [](FileIO& io) {
    io.WriteInt(5).WriteShort(-2).WriteFloat(-0.5f).WriteChar(65);
    io.WriteInt(-5).WriteShort(300).WriteFloat(1e30f).WriteChar(255);
  });
  SetFileSystem(nullptr);
  return ok ? 0 : 1;
}
