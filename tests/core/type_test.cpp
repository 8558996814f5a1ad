// Tests of the class registry: registration, IsKindOf, factories, class names in streams,
// and the registry being empty once the program has exited.
#include "core/type.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/arrays.h"
#include "core/file_io.h"
#include "core/list.h"
#include "core/matrix.h"
#include "core/str.h"
#include "core/time_interval.h"
#include "core/type_io.h"
#include "core/vec.h"
#include "tests/support/bytes.h"

namespace {

// Runs before every registration and is destroyed after every unregistration (init priorities
// are ordered across the whole program), so its destructor sees the registry as exit leaves it.
struct RegistryExitCheck {
  ~RegistryExitCheck() {
    if (typeRegistry != nullptr) {
      std::fprintf(stderr, "registry not empty at exit: %s\n",
                   typeRegistry->name != nullptr ? typeRegistry->name : "?");
      // The program is already exiting when this runs, and calling std::exit again would be
      // undefined. std::_Exit ends at once with status 3, which the last test of the file expects.
      std::_Exit(3);
    }
  }
};
// 101 is the lowest priority open to user code; lower numbers are constructed earlier and so
// destroyed later.
__attribute__((init_priority(101))) RegistryExitCheck registryExitCheck;

// Binary in-memory stream: ints as 4 little-endian bytes, byte arrays as they are.
class MemoryStream : public TypeIO {
public:
  // The bytes are copied straight from memory, so the little-endian form depends on a
  // little-endian host.
  int GetInt(int32_t* value) override { return GetBytes(value, 4); }
  int PutInt(int32_t value) override { return PutBytes(&value, 4); }
  int GetBytes(void* buffer, int n) override {
    // A negative count must be refused before the cast, which would turn it into a huge size. The
    // subtraction cannot wrap, because position moves only after this check has passed. A short
    // read copies nothing and leaves position alone.
    if (n < 0 || bytes.size() - position < static_cast<size_t>(n)) return 0;
    // A count of 0 succeeds without calling memcpy, as data() of an empty vector may be null.
    if (n > 0) std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(n));
    position += static_cast<size_t>(n);
    return 1;
  }
  int PutBytes(const void* buffer, int n) override {
    // Reports failure before anything is appended, so a refused write leaves the contents
    // unchanged.
    if (n < 0 || failWrites) return 0;
    const auto* p = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), p, p + n);
    return 1;
  }

  // Writes append at the end and reads advance position, independently of each other. Neither
  // looks at the mode the stream was opened in.
  std::vector<uint8_t> bytes;
  size_t position = 0;
  bool failWrites = false;
};

int registryLength() {
  int n = 0;
  for (TypeRecord* r = typeRegistry; r != nullptr; r = r->next) ++n;
  return n;
}

// Compares addresses, so another record with the same name does not count.
bool IsRegistered(const TypeRecord* record) {
  for (TypeRecord* r = typeRegistry; r != nullptr; r = r->next) {
    if (r == record) return true;
  }
  return false;
}

// A class registered by the test itself, with a counted factory.
class Probe : public Type {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
};
CRF_REGISTER_TYPE(Probe, "Probe", DefaultFactory<Probe>, Type::ClassRecord());

Type* FailingFactory() { return nullptr; }

TEST(TypeRegistry, CoreClassesCarryTheirNamesAndParents) {
  struct Case {
    TypeRecord* record;
    const char* name;
    TypeRecord* parent;
  };
  const Case cases[] = {
      {Type::ClassRecord(), "Type", nullptr},
      {List::ClassRecord(), "List", Type::ClassRecord()},
      {TypeRef::ClassRecord(), "TypeRef", Type::ClassRecord()},
      {Str::ClassRecord(), "Str", Type::ClassRecord()},
      {StrList::ClassRecord(), "StrList", List::ClassRecord()},
      {ByteArray::ClassRecord(), "ByteArray", Type::ClassRecord()},
      {IntArray::ClassRecord(), "IntArray", Type::ClassRecord()},
      {WordArray::ClassRecord(), "WordArray", Type::ClassRecord()},
      {TypeIO::ClassRecord(), "TypeIO", Type::ClassRecord()},
      {FileIO::ClassRecord(), "FileIO", TypeIO::ClassRecord()},
      {Matrix::ClassRecord(), "Matrix", Type::ClassRecord()},
      {TimeInterval::ClassRecord(), "TimeInterval", Type::ClassRecord()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(IsRegistered(c.record));
    EXPECT_STREQ(c.record->name, c.name);
    EXPECT_EQ(c.record->parent, c.parent);
    // The factory makes an object of exactly that class.
    Type* object = c.record->Create();
    ASSERT_NE(object, nullptr);
    // GetType is virtual, so a factory that built a base class object would give itself away here
    // by returning the base's record.
    EXPECT_EQ(object->GetType(), c.record);
    delete object;
  }
  // Vec is a root of its own and has no Type factory (it is not a Type).
  EXPECT_TRUE(IsRegistered(Vec::ClassRecord()));
  EXPECT_STREQ(Vec::ClassRecord()->name, "Vec");
  EXPECT_EQ(Vec::ClassRecord()->parent, nullptr);
  EXPECT_EQ(Vec::ClassRecord()->Create(), nullptr);
}

TEST(TypeRegistry, RootIsNotPersistent) {
  Type* root = Type::ClassRecord()->Create();
  ASSERT_NE(root, nullptr);
  MemoryStream stream;
  // Open for writing, so the refusal of Write below is the root's own and not a matter of
  // direction.
  ASSERT_EQ(stream.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  EXPECT_EQ(root->Write(stream), 0);
  EXPECT_EQ(root->Read(stream), 0);
  // The refusal comes before a single byte is sent.
  EXPECT_TRUE(stream.bytes.empty());
  delete root;
}

TEST(TypeRegistry, IsKindOfFollowsRegistryParents) {
  // A small hierarchy of local records: A <- B <- C, and a separate root R.
  TypeRecord a{}, b{}, c{}, r{};
  RegisterType(&a, "A", nullptr, Type::ClassRecord());
  RegisterType(&b, "B", nullptr, &a);
  RegisterType(&c, "C", nullptr, &b);
  RegisterType(&r, "R", nullptr, nullptr);
  struct Case {
    const TypeRecord* record;
    const TypeRecord* base;
    bool expected;
  };
  // The parents of c run B, A, Type, so it is a kind of each of them and of itself, while the
  // reverse direction fails. The parent of r is null, so it is not even a kind of Type.
  const Case cases[] = {
      {&a, &a, true}, {&c, &c, true}, {&r, &r, true},
      {&c, &b, true}, {&c, &a, true}, {&c, Type::ClassRecord(), true},
      {&a, &c, false}, {&b, &c, false}, {&r, Type::ClassRecord(), false}, {&c, &r, false},
      {List::ClassRecord(), Type::ClassRecord(), true},
      {Type::ClassRecord(), List::ClassRecord(), false},
      {TypeRef::ClassRecord(), List::ClassRecord(), false},
      {StrList::ClassRecord(), List::ClassRecord(), true},
      {StrList::ClassRecord(), Type::ClassRecord(), true},
      {StrList::ClassRecord(), StrList::ClassRecord(), true},
      {List::ClassRecord(), StrList::ClassRecord(), false},
      {StrList::ClassRecord(), Str::ClassRecord(), false},
      {FileIO::ClassRecord(), TypeIO::ClassRecord(), true},
      {TypeIO::ClassRecord(), FileIO::ClassRecord(), false},
      {Vec::ClassRecord(), Type::ClassRecord(), false},
      {Vec::ClassRecord(), Vec::ClassRecord(), true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.record->name) + " of " + k.base->name);
    EXPECT_EQ(IsKindOf(k.record, k.base), k.expected);
  }
  // The records live on this function's stack and must leave the registry before it returns, or
  // the list would lead into dead memory. The checks above are EXPECTs, which do not return early,
  // so these calls are reached after a mismatch too.
  UnregisterType(&r);
  UnregisterType(&c);
  UnregisterType(&b);
  UnregisterType(&a);
}

TEST(TypeRegistry, RegisterLinksInFrontAndUnregisterUnlinks) {
  TypeRecord* oldHead = typeRegistry;
  // Lengths are compared with this starting value, since the total depends on how many classes the
  // program registers.
  const int oldLength = registryLength();
  TypeRecord first{}, second{}, third{}, stranger{};
  // The return value is the record passed in, which lets a caller register and keep the pointer in
  // one step.
  EXPECT_EQ(RegisterType(&first, "First", DefaultFactory<Probe>, Type::ClassRecord()), &first);
  EXPECT_EQ(first.next, oldHead);
  EXPECT_EQ(first.factory, &DefaultFactory<Probe>);
  EXPECT_STREQ(first.name, "First");
  EXPECT_EQ(first.parent, Type::ClassRecord());
  RegisterType(&second, "Second", nullptr, nullptr);
  RegisterType(&third, "Third", nullptr, nullptr);
  EXPECT_EQ(typeRegistry, &third);
  EXPECT_EQ(third.next, &second);
  // The list now starts third, second, first, followed by the old head.
  EXPECT_EQ(registryLength(), oldLength + 3);

  // Never registered, then a middle record, then the same again: only the middle one changes it.
  UnregisterType(&stranger);
  EXPECT_EQ(registryLength(), oldLength + 3);
  UnregisterType(&second);
  EXPECT_EQ(typeRegistry, &third);
  // With second gone, its predecessor is joined to its successor.
  EXPECT_EQ(third.next, &first);
  UnregisterType(&second);
  EXPECT_EQ(registryLength(), oldLength + 2);
  // The head moves on.
  UnregisterType(&third);
  // There is no predecessor when the head is removed, so typeRegistry itself has to change.
  EXPECT_EQ(typeRegistry, &first);
  UnregisterType(&first);
  // The list is back as it was found, which the tests that run later rely on.
  EXPECT_EQ(typeRegistry, oldHead);
  EXPECT_EQ(registryLength(), oldLength);
}

TEST(TypeRegistry, CreateNeedsAWorkingFactory) {
  TypeRecord none{}, failing{};
  none.name = "None";
  failing.name = "Failing";
  failing.factory = FailingFactory;
  // These records are filled in by hand and not registered: Create works from the record's own
  // factory, and there is nothing to unregister afterwards.
  EXPECT_EQ(none.Create(), nullptr);
  EXPECT_EQ(failing.Create(), nullptr);
  Type* probe = Probe::ClassRecord()->Create();
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->GetType(), Probe::ClassRecord());
  delete probe;
}

// ---- class names in streams ----

TEST(TypeNames, WriteNameThenFindGivesTheSameRecord) {
  for (TypeRecord* record : {Type::ClassRecord(), List::ClassRecord(), TypeRef::ClassRecord(),
                             Probe::ClassRecord()}) {
    SCOPED_TRACE(record->name);
    MemoryStream out;
    ASSERT_EQ(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
    EXPECT_EQ(record->WriteName(out), 1);
    // A 32-bit little-endian length, then the bytes without terminator.
    std::vector<uint8_t> expected;
    // For "List" the expected bytes are 04 00 00 00 4C 69 73 74.
    AppendLe32(expected, static_cast<int32_t>(std::strlen(record->name)));
    expected.insert(expected.end(), record->name, record->name + std::strlen(record->name));
    EXPECT_EQ(out.bytes, expected);

    MemoryStream in;
    in.bytes = out.bytes;
    ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    // The record itself is compared, not its name. This holds as long as no newer record carries
    // the same name.
    EXPECT_EQ(FindTypeByName(in), record);
  }
}

TEST(TypeNames, WriteNameRefusesBadLengthsAndReportsStreamFailure) {
  // The two sides of the limit: 255 characters is the longest name accepted, 256 the first one
  // refused.
  const std::string longest(255, 'n'), tooLong(256, 'n');
  struct Case {
    const char* name;
    bool failWrites;
    int expected;
    size_t bytesWritten;
  };
  // A refused name leaves 0 bytes, so its length is checked before the length field goes out. The
  // longest name gives 4 + 255 = 259 bytes.
  const Case cases[] = {
      {"", false, 0, 0},
      {nullptr, false, 0, 0},
      {tooLong.c_str(), false, 0, 0},
      {longest.c_str(), false, 1, 4 + 255},
      {"Probe", true, 0, 0},
  };
  for (const Case& c : cases) {
    // The null name needs its own branch, because strlen of a null pointer is undefined.
    SCOPED_TRACE(c.name != nullptr ? std::strlen(c.name) : 0);
    TypeRecord record{};
    record.name = c.name;
    MemoryStream out;
    out.failWrites = c.failWrites;
    ASSERT_EQ(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
    EXPECT_EQ(record.WriteName(out), c.expected);
    EXPECT_EQ(out.bytes.size(), c.bytesWritten);
  }
  // A stream not open for writing takes nothing.
  MemoryStream reading;
  ASSERT_EQ(reading.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  // MemoryStream would accept bytes in any mode, so the refusal has to come from the code above
  // it.
  EXPECT_EQ(Probe::ClassRecord()->WriteName(reading), 0);
}

TEST(TypeNames, FindTypeByNameRefusesBadLengthsWithoutReadingTheBytes) {
  for (int32_t length : {0, 256, -1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(length);
    MemoryStream in;
    AppendLe32(in.bytes, length);
    // 300 bytes are more than the lengths 0 and 256 ask for, so refusing those cannot be put down
    // to a short stream.
    in.bytes.insert(in.bytes.end(), 300, 'T');
    ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    EXPECT_EQ(FindTypeByName(in), nullptr);
    // The 4 bytes of the length are consumed and the name bytes stay unread.
    EXPECT_EQ(in.position, 4u);
  }
}

TEST(TypeNames, FindTypeByNameMatchesExactlyAndNewestFirst) {
  struct Case {
    std::string bytes;
    TypeRecord* expected;
  };
  // "Lis" and "Lists" sit on either side of the real name, so a prefix match in either direction
  // would be caught, as would one that ignores case.
  const Case cases[] = {
      {"List", List::ClassRecord()},
      {"list", nullptr},
      {"LIST", nullptr},
      {"Lis", nullptr},
      {"Lists", nullptr},
      {"NoSuchClass", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    MemoryStream in;
    AppendLe32(in.bytes, static_cast<int32_t>(c.bytes.size()));
    in.bytes.insert(in.bytes.end(), c.bytes.begin(), c.bytes.end());
    ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    EXPECT_EQ(FindTypeByName(in), c.expected);
  }

  // A later registration of the same name is found first.
  TypeRecord shadow{};
  // Registration puts the record at the front, so a search from the head meets it before the
  // class's own record.
  RegisterType(&shadow, "Probe", nullptr, nullptr);
  MemoryStream in;
  AppendLe32(in.bytes, 5);
  in.bytes.insert(in.bytes.end(), {'P', 'r', 'o', 'b', 'e'});
  ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  EXPECT_EQ(FindTypeByName(in), &shadow);
  // Needed for two reasons: the record is on the stack, and other tests look up "Probe" and expect
  // the class's own record.
  UnregisterType(&shadow);
}

TEST(TypeNames, FindTypeByNameFailsOnShortOrFailedStreams) {
  // Length says 5, only 3 bytes follow.
  MemoryStream shortName;
  AppendLe32(shortName.bytes, 5);
  shortName.bytes.insert(shortName.bytes.end(), {'P', 'r', 'o'});
  ASSERT_EQ(shortName.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  // The stream refuses to give 5 bytes when 3 are left, and the partial name must not be matched.
  EXPECT_EQ(FindTypeByName(shortName), nullptr);

  // No length at all.
  MemoryStream empty;
  ASSERT_EQ(empty.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  // Here the read of the length already fails.
  EXPECT_EQ(FindTypeByName(empty), nullptr);

  // An error bit already set.
  MemoryStream failed;
  AppendLe32(failed.bytes, 4);
  failed.bytes.insert(failed.bytes.end(), {'L', 'i', 's', 't'});
  ASSERT_EQ(failed.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  // The bytes are complete and "List" is registered, so the error bit is the one thing that can
  // make the lookup fail.
  failed.flags |= TypeIO::kErrRead;
  EXPECT_EQ(FindTypeByName(failed), nullptr);
}

// ---- exit ----

TEST(TypeRegistryExit, RegistryIsEmptyAfterExit) {
  // If the registry were empty already, finding it empty after exit would prove nothing.
  ASSERT_NE(typeRegistry, nullptr);
  // The child exits normally; every exit handler runs, then RegistryExitCheck looks.
  EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
  // And it would notice a record left behind.
  static TypeRecord leftBehind{};
  // The statement runs in a child process, so this process's registry never gets the record. The
  // record is static because its name is still read while the child exits. By then the other
  // classes have unregistered, LeftBehind remains at the head, and the check prints its name and
  // ends with status 3.
  EXPECT_EXIT(
      {
        RegisterType(&leftBehind, "LeftBehind", nullptr, nullptr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "registry not empty at exit: LeftBehind");
}

}  // namespace
