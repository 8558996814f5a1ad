// Fuzzes TypeIO::ReadObject: object references, class names and object data from outside bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/type_io_fuzz_support.h"

namespace {

constexpr int kMaxObjects = 64;

MemoryFileSystem& Files() {
  static MemoryFileSystem& files = [] () -> MemoryFileSystem& {
    LinkCoreClasses();
    return FuzzFiles();
  }();
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Files().AddFile("stream", data + 1, size - 1);
  FileIO io("stream");
  const int format = FuzzFormat(data[0]);
  if (!io.Open(format, TypeIO::kRead)) return 0;
  for (int i = 0; i < kMaxObjects && io.Good(); ++i) {
    Type* object = nullptr;
    io.ReadObject(object);
    if (object != nullptr) object->GetType();
  }
  // The table holds every object created and still alive, each once; the stream owns none.
  TypeIOObjectTable* table = io.objectTable;
  for (int32_t i = 1; table != nullptr && i < table->Count(); ++i) delete table->At(i);
  io.Close();
  return 0;
}
