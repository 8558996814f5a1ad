// Tests that every engine library's classes are registered in a program that refers to none of
// them: a class is found by its name alone, as a stream would name it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/type.h"
#include "core/type_io.h"
#include "tests/support/bytes.h"

namespace {

// Binary in-memory stream that only reads.
class NameStream : public TypeIO {
public:
  explicit NameStream(const std::string& name) {
    AppendLe32(bytes, static_cast<int32_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
  }
  int GetInt(int32_t* value) override { return GetBytes(value, 4); }
  int PutInt(int32_t) override { return 0; }
  int GetBytes(void* buffer, int n) override {
    if (n < 0 || bytes.size() - position < static_cast<size_t>(n)) return 0;
    if (n > 0) std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(n));
    position += static_cast<size_t>(n);
    return 1;
  }
  int PutBytes(const void*, int) override { return 0; }

  std::vector<uint8_t> bytes;
  size_t position = 0;
};

// One class of each library that registers classes; none is named anywhere else in this
// program, so only a link that keeps every library whole registers them.
TEST(LinkedTypes, EveryLibraryRegistersItsClasses) {
  struct Case {
    const char* library;
    const char* className;
  };
  const Case cases[] = {
      {"core", "FontCellArray"},
      {"scene", "RegionExec"},
      {"render", "GP_EnvironmentMap"},
      {"render_soft", "RenderSwiftmesh"},
      {"audio_net", "LocalServer"},
      {"game", "GateExec"},
      {"d3d", "Direct3DTextureList"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    NameStream in(c.className);
    ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    TypeRecord* record = FindTypeByName(in);
    ASSERT_NE(record, nullptr) << c.className;
    EXPECT_STREQ(record->name, c.className);
  }
}

}  // namespace
