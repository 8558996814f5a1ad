// Tests of TypeIO: flags, open/close, the chaining operators and object references.
#include "core/type_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/file_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "tests/support/python.h"
#include "tests/support/stream_fixture.h"

namespace {

// A stream whose transfers succeed or fail on demand and count their calls.
class ScriptedIO : public TypeIO {
public:
  // The same number decides whether a getter stores 7 and what the transfer returns, so at 0 the
  // caller's variable stays as it was.
  int result = 1;
  // Attempts are counted before the result is looked at, so failed transfers count too, and a zero
  // sum means the transfer was not reached.
  int gets = 0;
  int puts = 0;
  int GetInt(int32_t* v) override { ++gets; if (result) *v = 7; return result; }
  int PutInt(int32_t) override { ++puts; return result; }
  int GetShort(int16_t* v) override { ++gets; if (result) *v = 7; return result; }
  int PutShort(int16_t) override { ++puts; return result; }
  int GetFloat(float* v) override { ++gets; if (result) *v = 7; return result; }
  int PutFloat(float) override { ++puts; return result; }
  int GetChar(uint8_t* v) override { ++gets; if (result) *v = 7; return result; }
  int PutChar(uint8_t) override { ++puts; return result; }
};

// A persistent class of the tests: one int32; Read fails on the value -99.
class Probe : public Type {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
  // A value of -99 leaves the stream good, so that failure shows up in the return value alone; a
  // short stream is caught by Good().
  int Read(TypeIO& s) override { s.ReadInt(value); return s.Good() && value != -99; }
  int Write(TypeIO& s) override { s.WriteInt(value); return s.Good(); }
  // Objects constructed minus objects destroyed; a test compares it before and after a failed read
  // to find leaks.
  static int live;
  Probe() { ++live; }
  ~Probe() override { --live; }
  int32_t value = 0;
};
int Probe::live = 0;
// The expected streams below spell out this name and its length, 11, so a new name must be changed
// there too.
CRF_REGISTER_TYPE(Probe, "TypeIOProbe", DefaultFactory<Probe>, Type::ClassRecord());

// Registered, but with no factory.
class Unmade : public Type {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
};
// The name can be found in the registry, but there is nothing to build an object with. It is 12
// characters long, as the matching bad-input row states.
CRF_REGISTER_TYPE(Unmade, "TypeIOUnmade", nullptr, Type::ClassRecord());

class TypeIOStream : public RecordStream {
protected:
  std::string Bytes() {
    std::string b;
    files.GetFile("s.bin", &b);
    return b;
  }
  void Put(const std::string& bytes) { files.AddFile("s.bin", bytes); }
};

TEST(TypeIO, RegisteredWithParents) {
  EXPECT_STREQ(TypeIO::ClassRecord()->name, "TypeIO");
  EXPECT_EQ(TypeIO::ClassRecord()->parent, Type::ClassRecord());
  EXPECT_STREQ(FileIO::ClassRecord()->name, "FileIO");
  EXPECT_EQ(FileIO::ClassRecord()->parent, TypeIO::ClassRecord());
  TypeIO io;
  FileIO f("x");
  EXPECT_EQ(io.GetType(), TypeIO::ClassRecord());
  EXPECT_EQ(f.GetType(), FileIO::ClassRecord());
  // A stream is a Type but not a persistent one: its own Read and Write refuse, whichever stream
  // they are given.
  EXPECT_EQ(io.Read(f), 0);
  EXPECT_EQ(io.Write(f), 0);
}

TEST(TypeIO, OpenCloseProtocol) {
  TypeIO io;
  EXPECT_EQ(io.flags, TypeIO::kClosed);
  EXPECT_EQ(io.objectTable, nullptr);
  EXPECT_EQ(io.Close(), 0);  // never opened: no table, already closed

  ASSERT_EQ(io.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  // Compared whole rather than masked, so this also shows that Open removed the closed bit.
  EXPECT_EQ(io.flags, TypeIO::kBinary | TypeIO::kRead);
  ASSERT_NE(io.objectTable, nullptr);
  // Entry 0 is a null pointer from the start. That makes reference 0 mean null and gives the first
  // real object index 1.
  EXPECT_EQ(io.objectTable->Count(), 1);
  EXPECT_EQ(io.objectTable->At(0), nullptr);
  EXPECT_EQ(io.Good(), 1);

  // Opened again: keeps its state and gains the reopen error.
  EXPECT_EQ(io.Open(TypeIO::kFormatText, TypeIO::kWrite), 0);
  // Nothing of the refused text/write request gets in: the mode bits are those of the first Open.
  EXPECT_EQ(io.flags, TypeIO::kBinary | TypeIO::kRead | TypeIO::kErrReopen);
  EXPECT_EQ(io.Good(), 0);

  // Closing succeeds in spite of the reopen error, and it wipes that bit together with the mode
  // bits.
  EXPECT_EQ(io.Close(), 1);
  EXPECT_EQ(io.flags, TypeIO::kClosed);
  EXPECT_EQ(io.Close(), 0);

  // Text formats 0 and 4 leave the binary bit clear; a fresh open clears old errors.
  ASSERT_EQ(io.Open(4, TypeIO::kWrite), 1);
  // Masked, because other bits that format 4 might set are not part of what is checked here.
  EXPECT_EQ(io.flags & (TypeIO::kBinary | TypeIO::kWrite | TypeIO::kClosed), TypeIO::kWrite);
  EXPECT_EQ(io.Flush(), 1);
}

TEST(TypeIO, ErrorMaskCoversEveryErrorBit) {
  // Five adjacent bits: 0x40 + 0x80 + 0x100 + 0x200 + 0x400 = 0x7c0. A new error bit has to be
  // added to the mask as well.
  EXPECT_EQ(TypeIO::kErrorMask, 0x7c0);
  for (int32_t bit : {TypeIO::kErrReopen, TypeIO::kErrRead, TypeIO::kErrWrite, TypeIO::kErrSeek,
                      TypeIO::kErrDirection}) {
    TypeIO io;
    io.Open(TypeIO::kFormatBinary, TypeIO::kRead);
    // The bit is set by hand on a fresh stream, so no bit from an earlier round can make Good()
    // return 0.
    io.flags |= bit;
    EXPECT_EQ(io.Good(), 0) << bit;
  }
}

TEST(TypeIO, BaseTransfersDoNothing) {
  TypeIO io;
  io.Open(TypeIO::kFormatBinary, TypeIO::kWrite);
  int32_t i = 5;
  EXPECT_EQ(io.PutInt(1), 0);
  EXPECT_EQ(io.GetInt(&i), 0);
  // Even an empty transfer reports failure in the base class.
  EXPECT_EQ(io.PutDoubles(nullptr, 0), 0);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(io.flags, TypeIO::kBinary | TypeIO::kWrite);  // the raw transfers set no flag
}

// Each chaining operator: the wrong direction sets 0x400 and transfers nothing; a failing
// transfer sets 0x80 (read) or 0x100 (write); bits accumulate over a run.
TEST(TypeIO, ChainingOperators) {
  struct Op {
    const char* name;
    bool isRead;
    void (*run)(TypeIO&);
  };
  // These are static so that the lambdas can use them without capturing; a capturing lambda would
  // not convert to the plain function pointer in Op.
  static int32_t i32;
  static int16_t i16;
  static float f32;
  static uint8_t u8;
  const Op ops[] = {
      {"ReadInt", true, [](TypeIO& s) { s.ReadInt(i32); }},
      {"ReadShort", true, [](TypeIO& s) { s.ReadShort(i16); }},
      {"ReadFloat", true, [](TypeIO& s) { s.ReadFloat(f32); }},
      {"ReadChar", true, [](TypeIO& s) { s.ReadChar(u8); }},
      {"WriteInt", false, [](TypeIO& s) { s.WriteInt(1); }},
      {"WriteShort", false, [](TypeIO& s) { s.WriteShort(1); }},
      {"WriteFloat", false, [](TypeIO& s) { s.WriteFloat(1); }},
      {"WriteChar", false, [](TypeIO& s) { s.WriteChar(1); }},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    const int right = op.isRead ? TypeIO::kRead : TypeIO::kWrite;
    const int wrong = op.isRead ? TypeIO::kWrite : TypeIO::kRead;
    const int32_t failBit = op.isRead ? TypeIO::kErrRead : TypeIO::kErrWrite;

    ScriptedIO s;
    s.Open(TypeIO::kFormatBinary, wrong);
    // The variables outlive a round and may hold the 7 of an earlier successful read, so they are
    // set back before checking that nothing is stored.
    i32 = 3; i16 = 3; f32 = 3; u8 = 3;
    op.run(s);
    EXPECT_EQ(s.flags & TypeIO::kErrorMask, TypeIO::kErrDirection);
    EXPECT_EQ(s.gets + s.puts, 0);
    EXPECT_TRUE(i32 == 3 && i16 == 3 && f32 == 3 && u8 == 3);

    ScriptedIO t;
    t.Open(TypeIO::kFormatBinary, right);
    op.run(t);
    // One good transfer comes first, which shows that the error bit found later comes from the
    // failing calls.
    EXPECT_EQ(t.Good(), 1);
    t.result = 0;
    op.run(t);
    op.run(t);  // attempted again despite the error already set
    EXPECT_EQ(t.flags & TypeIO::kErrorMask, failBit);
    // One success plus two failures makes 3.
    EXPECT_EQ(t.gets + t.puts, 3);
  }
}

TEST(TypeIO, ChainingOnClosedStreamIsWrongDirection) {
  ScriptedIO s;
  int32_t v = 1;
  // A closed stream has neither the read nor the write bit, so both links of the chain are refused
  // and set the same error bit.
  s.ReadInt(v).WriteInt(2);
  EXPECT_EQ(s.flags, TypeIO::kClosed | TypeIO::kErrDirection);
  EXPECT_EQ(s.gets + s.puts, 0);
}

TEST_F(TypeIOStream, ObjectWrittenOnceThenByIndex) {
  Probe a;
  a.value = 0x1234;
  {
    FileIO w("s.bin");
    ASSERT_EQ(w.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
    // The first call writes -1, the class name and the object's data, and records the object at
    // index 1. The second writes just 1. The null pointer writes 0 and adds nothing to the table.
    w.WriteObject(&a).WriteObject(&a).WriteObject(nullptr);
    EXPECT_EQ(w.Good(), 1);
    EXPECT_EQ(w.objectTable->Count(), 2);
    ASSERT_EQ(w.Close(), 1);
  }
  // The expected stream is 31 bytes: -1, the length 11, 11 name bytes, the value 0x1234, then the
  // references 1 and 0.
  const std::string golden = Python(
      "import struct,sys; n=b\"TypeIOProbe\"; "
      "sys.stdout.buffer.write(struct.pack(\"<ii\",-1,len(n))+n+struct.pack(\"<iii\",0x1234,1,0))");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(Bytes(), golden);

  FileIO r("s.bin");
  ASSERT_EQ(r.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  Type* first = nullptr;
  Type* second = nullptr;
  // Starts out non-null so that reading reference 0 is seen to store a null pointer.
  Type* third = &a;
  r.ReadObject(first).ReadObject(second).ReadObject(third);
  ASSERT_EQ(r.Good(), 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(third, nullptr);
  EXPECT_EQ(first->GetType(), Probe::ClassRecord());
  EXPECT_EQ(static_cast<Probe*>(first)->value, 0x1234);
  // The caller owns what ReadObject created. Both pointers name one object, so it is deleted once.
  delete first;
}

TEST_F(TypeIOStream, ReopeningEmptiesTheTable) {
  Probe a;
  FileIO w("s.bin");
  ASSERT_EQ(w.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  w.WriteObject(&a);
  w.Close();
  // Close drops the null entry too, yet the table itself stays allocated.
  EXPECT_EQ(w.objectTable->Count(), 0);
  ASSERT_EQ(w.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  w.WriteObject(&a);  // new again: -1 and the name
  w.Close();
  int32_t head;
  ASSERT_GE(Bytes().size(), 4u);
  std::memcpy(&head, Bytes().data(), 4);
  // Had the entry for the object survived the Close, this would be the reference 1.
  EXPECT_EQ(head, -1);
}

TEST_F(TypeIOStream, ObjectsInTextForm) {
  Probe a;
  a.value = -5;
  FileIO w("s.txt");
  ASSERT_EQ(w.Open(TypeIO::kFormatText, TypeIO::kWrite), 1);
  w.WriteObject(&a).WriteObject(&a);
  ASSERT_EQ(w.Close(), 1);
  std::string text;
  files.GetFile("s.txt", &text);
  // In text form an integer takes a line of its own, while the name's bytes are decimal codes with
  // a space after each and one newline at the end: -1, 11, then 84 121 112 and so on.
  EXPECT_EQ(text, Python("import sys; n=b\"TypeIOProbe\"; sys.stdout.write(\"%d\\n%d\\n\" % (-1, len(n)) + "
                         "\"\".join(\"%d \" % c for c in n) + \"\\n%d\\n%d\\n\" % (-5, 1))"));
  FileIO r("s.txt");
  ASSERT_EQ(r.Open(TypeIO::kFormatText, TypeIO::kRead), 1);
  Type* x = nullptr;
  Type* y = nullptr;
  r.ReadObject(x).ReadObject(y);
  ASSERT_EQ(r.Good(), 1);
  EXPECT_EQ(x, y);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(static_cast<Probe*>(x)->value, -5);
  delete x;
}

// Bad references and unknown classes set the read-failed bit and leave the pointer alone.
TEST_F(TypeIOStream, ReadObjectRejectsBadInput) {
  // A reference is valid from -1 up to the table count minus 1. A freshly opened stream has count
  // 1, so 1 is already out of range. In the last row the object with value 4 raises the count to
  // 2, which makes the reference 2 the first bad one.
  const struct {
    const char* name;
    const char* python;  // bytes of the stream, written by Python
  } cases[] = {
      {"below -1", "struct.pack(\"<i\",-2)"},
      {"most negative", "struct.pack(\"<i\",-2**31)"},
      {"index at count", "struct.pack(\"<i\",1)"},
      {"index far out", "struct.pack(\"<i\",2**31-1)"},
      {"short reference", "b\"\\x01\\x00\""},
      {"unknown class", "struct.pack(\"<ii\",-1,5)+b\"Nope!\""},
      {"class name case", "struct.pack(\"<ii\",-1,11)+b\"typeioprobe\""},
      {"name length 0", "struct.pack(\"<ii\",-1,0)"},
      {"name length 256", "struct.pack(\"<ii\",-1,256)+b\"x\"*256"},
      {"negative name length", "struct.pack(\"<ii\",-1,-3)"},
      {"class without factory", "struct.pack(\"<ii\",-1,12)+b\"TypeIOUnmade\""},
      {"object data cut off", "struct.pack(\"<ii\",-1,11)+b\"TypeIOProbe\"+b\"\\x01\""},
      {"object read fails", "struct.pack(\"<ii\",-1,11)+b\"TypeIOProbe\"+struct.pack(\"<i\",-99)"},
      {"reference past table after one object",
       "struct.pack(\"<ii\",-1,11)+b\"TypeIOProbe\"+struct.pack(\"<ii\",4,2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes =
        Python(std::string("import struct,sys; sys.stdout.buffer.write(") + c.python + ")");
    ASSERT_FALSE(bytes.empty());
    Put(bytes);
    FileIO r("s.bin");
    ASSERT_EQ(r.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    Probe sentinel;
    // Taken after the sentinel is constructed, since the sentinel is a Probe and is counted too.
    const int before = Probe::live;
    Type* p = &sentinel;
    r.ReadObject(p);
    if (r.Good()) {  // the last case: the first object reads fine, the next reference is bad
      ASSERT_NE(p, &sentinel);
      // The good object must go before the final count, or it would look like a leak.
      delete p;
      p = &sentinel;
      r.ReadObject(p);
    }
    EXPECT_EQ(r.flags & TypeIO::kErrorMask, TypeIO::kErrRead);
    EXPECT_EQ(p, &sentinel);
    EXPECT_EQ(Probe::live, before);  // nothing created survives a failed read
  }
}

TEST_F(TypeIOStream, WriteObjectFailures) {
  Probe a;
  {
    FileIO r("s.bin");
    Put("");
    ASSERT_EQ(r.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    r.WriteObject(&a).WriteObject(nullptr);
    // The direction bit stands alone, without the write-failed bit.
    EXPECT_EQ(r.flags & TypeIO::kErrorMask, TypeIO::kErrDirection);
  }
  {
    // The reference is written but the name is cut off.
    FileIO w("s.bin");
    ASSERT_EQ(w.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
    // The marker -1 takes 4 bytes, so a limit of 6 falls inside the 4-byte length that comes
    // before the name.
    files.FailWritesAfter(6);
    w.WriteObject(&a);
    EXPECT_EQ(w.flags & TypeIO::kErrorMask, TypeIO::kErrWrite);
    // The one entry is the null at index 0.
    EXPECT_EQ(w.objectTable->Count(), 1);  // not recorded: a later write would not refer to it
    // Lifted while the stream still exists, so the fault does not reach its destruction.
    files.ClearFaults();
  }
}

// An object that cannot write itself leaves a stream no reader could follow.
TEST_F(TypeIOStream, WriteObjectOfNonPersistentClassFails) {
  Type* bare = Type::ClassRecord()->Create();
  ASSERT_NE(bare, nullptr);
  FileIO w("s.bin");
  ASSERT_EQ(w.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  w.WriteObject(bare);
  // The stream itself is working here. The object's Write returns 0, and WriteObject turns that
  // into the write-failed bit.
  EXPECT_EQ(w.flags & TypeIO::kErrorMask, TypeIO::kErrWrite);
  delete bare;
}

TEST(TypeIO, DestroyingAnOpenStreamIsClean) {
  TypeIO* io = new TypeIO();
  // Open allocates the table, so the destructor has something to free without a Close before it.
  io->Open(TypeIO::kFormatBinary, TypeIO::kRead);
  delete io;  // the sanitizer build checks the table is freed
}

}  // namespace
