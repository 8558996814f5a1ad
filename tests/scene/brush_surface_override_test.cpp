// Tests of per-surface overrides: defaults, copies, the list's class rule and the record of
// every file version, checked against bytes written by Python.
#include "scene/brush_surface_override.h"

#include <gtest/gtest.h>

#include <string>

#include "core/file_io.h"
#include "core/str.h"
#include "core/type_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "scene/file_version.h"
#include "tests/support/file_version_fixture.h"
#include "tests/support/python.h"

namespace {

// A class derived from the override, which the override list must refuse.
class DerivedOverride : public BrushSurfaceOverride {
public:
  // The record is a function-local static, so every call returns the same address and types can be
  // compared by pointer. Its parent is the override's record, so a check that accepted derived
  // classes would let this one in; only an exact comparison refuses it.
  static TypeRecord* ClassRecord() {
    static TypeRecord record = {nullptr, nullptr, "DerivedOverride",
                                BrushSurfaceOverride::ClassRecord()};
    return &record;
  }
  TypeRecord* GetType() override { return ClassRecord(); }
};

TEST(BrushSurfaceOverride, DefaultsCopiesAndRegistration) {
  BrushSurfaceOverride o;
  EXPECT_EQ(o.surfaceIndex, -1);
  EXPECT_EQ(o.materialIndex, -1);
  EXPECT_EQ(o.intA, 0);
  EXPECT_EQ(o.intB, 0);
  EXPECT_EQ(o.floats[0], 0.0f);
  EXPECT_EQ(o.floats[1], 0.0f);
  EXPECT_EQ(o.floats[2], 0.0f);

  // Every field gets a different value, so a copy that swaps or drops one cannot pass by chance.
  o.surfaceIndex = 3;
  o.materialIndex = 7;
  o.intA = -2;
  o.intB = 11;
  o.floats[0] = 1.5f;
  o.floats[1] = -2.5f;
  o.floats[2] = 8.0f;
  BrushSurfaceOverride copy(o);
  EXPECT_EQ(copy.surfaceIndex, 3);
  EXPECT_EQ(copy.materialIndex, 7);
  EXPECT_EQ(copy.intA, -2);
  EXPECT_EQ(copy.intB, 11);
  EXPECT_EQ(copy.floats[0], 1.5f);
  EXPECT_EQ(copy.floats[1], -2.5f);
  EXPECT_EQ(copy.floats[2], 8.0f);

  // Creation through the class record must give the same defaults as the constructor, which the -1
  // below samples. The caller owns the object and deletes it.
  Type* made = BrushSurfaceOverride::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), BrushSurfaceOverride::ClassRecord());
  EXPECT_EQ(static_cast<BrushSurfaceOverride*>(made)->materialIndex, -1);
  delete made;
  EXPECT_STREQ(BrushSurfaceOverride::ClassRecord()->name, "BrushSurfaceOverride");
  EXPECT_EQ(BrushSurfaceOverride::ClassRecord()->parent, Type::ClassRecord());
  EXPECT_STREQ(BrushSurfaceOverrideList::ClassRecord()->name, "BrushSurfaceOverrideList");
  EXPECT_EQ(BrushSurfaceOverrideList::ClassRecord()->parent, List::ClassRecord());
}

TEST(BrushSurfaceOverrideList, AcceptsExactlyTheOverrideClass) {
  BrushSurfaceOverrideList list;
  // An accepted element belongs to the list, so it is not deleted here, in contrast to the refused
  // ones below.
  EXPECT_EQ(list.Append(new BrushSurfaceOverride()), 1);
  DerivedOverride* derived = new DerivedOverride();
  EXPECT_EQ(list.Append(derived), 0);  // refused: the caller keeps it
  delete derived;
  Str* text = new Str("x");
  EXPECT_EQ(list.Append(text), 0);
  delete text;
  BrushSurfaceOverride stack;
  // AppendRef lists an object without taking ownership, which is what allows one on the stack.
  EXPECT_EQ(list.AppendRef(&stack), 1);
  EXPECT_EQ(list.Count(), 2);
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class OverrideRecord : public VersionedRecordStream {};

// In the stream intB comes last, after the three floats, not beside intA. The record is seven
// little-endian four-byte values without padding, 28 bytes. All three floats, 1e10 included, are
// exact in single precision, so the bytes can be compared directly.
TEST_F(OverrideRecord, WrittenAsPythonPacksIt) {
  BrushSurfaceOverride o;
  o.surfaceIndex = 4;
  o.materialIndex = 2;
  o.intA = -9;
  o.intB = 123456;
  o.floats[0] = 0.25f;
  o.floats[1] = -3.0f;
  o.floats[2] = 1e10f;
  EXPECT_EQ(Written(o), Python("out.write(struct.pack('<iiifffi', 4, 2, -9, 0.25, -3.0, 1e10,"
                               " 123456))\n"));
  // A list is its element count followed by the bare records: 4 + 2 * 28 = 60 bytes. The second
  // element is a default one, which pins the -1 indices in the stream.
  BrushSurfaceOverrideList list;
  list.Append(new BrushSurfaceOverride(o));
  list.Append(new BrushSurfaceOverride());
  EXPECT_EQ(Written(list),
            Python("out.write(struct.pack('<i', 2) +"
                   " struct.pack('<iiifffi', 4, 2, -9, 0.25, -3.0, 1e10, 123456) +"
                   " struct.pack('<iiifffi', -1, -1, 0, 0, 0, 0, 0))\n"));
}

TEST_F(OverrideRecord, IntBOnlyFromV7_5_97On) {
  // The record with intB 77 and a sentinel after it; the four oldest versions stop before intB,
  // so there the 77 is what follows the record.
  const std::string bytes =
      Python("out.write(struct.pack('<iiifffii', 5, 6, 7, 1.0, 2.0, 3.0, 77, 0x5A5A))\n");
  // Version strings do not sort by age: "V7.7.96" comes after "V7.5.97" as text, yet it is the one
  // without intB.
  struct Case {
    const char* version;
    bool hasIntB;
  } cases[] = {
      {"V7.7.96", false},  {"V6.2.97", false},  {"V6.17.97", false}, {"V6.32.97", false},
      {"V7.5.97", true},   {"V7.6.97", true},   {"V7.13.97", true},  {"V7.30.97", true},
      {"V8.1.97", true},   {"V8.14.97", true},  {"V9.0.0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // The record carries no version of its own, so the current one must be set before Read.
    fileVersion.Assign(c.version);
    files.AddFile("in.dat", bytes);
    FileIO io("in.dat");
    ASSERT_EQ(io.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    BrushSurfaceOverride o;
    ASSERT_EQ(o.Read(io), 1);
    EXPECT_EQ(o.surfaceIndex, 5);
    EXPECT_EQ(o.materialIndex, 6);
    EXPECT_EQ(o.intA, 7);
    EXPECT_EQ(o.floats[0], 1.0f);
    EXPECT_EQ(o.floats[1], 2.0f);
    EXPECT_EQ(o.floats[2], 3.0f);
    // When the field is absent, intB keeps the constructor's 0.
    EXPECT_EQ(o.intB, c.hasIntB ? 77 : 0);
    // Reading one more integer shows how far Read went. After 28 bytes it is the sentinel 0x5A5A;
    // after the older 24 bytes it is the 77 that was not consumed.
    int32_t next = 0;
    io.ReadInt(next);
    EXPECT_EQ(next, c.hasIntB ? 0x5A5A : 77);
  }
}

TEST_F(OverrideRecord, RoundTripInBothForms) {
  for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
    SCOPED_TRACE(format);
    BrushSurfaceOverrideList list;
    BrushSurfaceOverride* o = new BrushSurfaceOverride();
    o->surfaceIndex = 12;
    o->materialIndex = 0;
    o->intA = 3;
    o->intB = -8;
    o->floats[0] = 0.1f;
    // Near 65536 neighbouring floats are about 0.0039 apart, so six decimals are enough to recover
    // this value exactly, and the comparisons below need no tolerance.
    o->floats[1] = 65535.99f;
    o->floats[2] = -0.375f;  // the text form keeps six decimals
    list.Append(o);
    // A second element shows that reading the first one stops exactly at its end, in either
    // format.
    list.Append(new BrushSurfaceOverride());
    const std::string bytes = Written(list, format);
    files.AddFile("in.dat", bytes);
    FileIO io("in.dat");
    ASSERT_EQ(io.Open(format, TypeIO::kRead), 1);
    BrushSurfaceOverrideList back;
    ASSERT_EQ(back.Read(io), 1);
    ASSERT_EQ(back.Count(), 2);
    const BrushSurfaceOverride* r = back.ItemAt(0);
    EXPECT_EQ(r->surfaceIndex, 12);
    EXPECT_EQ(r->materialIndex, 0);
    EXPECT_EQ(r->intA, 3);
    EXPECT_EQ(r->intB, -8);
    EXPECT_EQ(r->floats[0], 0.1f);
    EXPECT_EQ(r->floats[1], 65535.99f);
    EXPECT_EQ(r->floats[2], -0.375f);
    EXPECT_EQ(back.ItemAt(1)->materialIndex, -1);
  }
}

TEST_F(OverrideRecord, CutOffRecordsFail) {
  // The count of 1 plus one record makes 32 bytes, so the cuts run from 4 to 30. Steps of two end
  // both between fields and in the middle of one; the cut at 4 leaves the count with no record
  // behind it.
  const std::string whole = Python("out.write(struct.pack('<iiiifffi', 1, 5, 6, 7, 1, 2, 3, 4))\n");
  // Every cut inside the list's one record (after the count) fails; the element is deleted.
  for (size_t cut = 4; cut < whole.size(); cut += 2) {
    SCOPED_TRACE(cut);
    files.AddFile("in.dat", whole.substr(0, cut));
    FileIO io("in.dat");
    ASSERT_EQ(io.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    BrushSurfaceOverrideList list;
    EXPECT_EQ(list.Read(io), 0);
    // A half-read element must not remain in the list, and the stream itself must report the
    // failure too.
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(io.Good());
  }
}

TEST_F(OverrideRecord, FailedWriteIsReported) {
  BrushSurfaceOverrideList list;
  // The list packs to 4 + 2000 * 28 = 56004 bytes, so that the fault is met during Write, whose
  // result is checked before the file is closed.
  for (int i = 0; i < 2000; ++i) list.Append(new BrushSurfaceOverride());
  files.FailWritesAfter(40);
  FileIO io("out.dat");
  ASSERT_EQ(io.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  EXPECT_EQ(list.Write(io), 0);
  io.Close();
  // The fault is lifted only after Close, so closing a stream that has already failed is exercised
  // as well.
  files.ClearFaults();
}

}  // namespace
