// Tests of Str and StrList: null versus empty, copies, appends, file-name parts, the formatter,
// and persistence checked against bytes and texts made by an independent writer (Python).
#include "core/str.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/file_io.h"
#include "core/type_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "tests/support/largest_allocation.h"
#include "tests/support/python.h"
#include "tests/support/stream_fixture.h"

namespace {

// Runs strings through assignment, formatting and storage, keeping null text apart from empty text
// throughout. The stream tests write a string, compare the result with bytes made by a Python
// script, then read those same bytes back, so an error shared by writer and reader cannot hide.
// Storage does not keep the null state: null is written as length 0 and comes back as an empty
// string. Damaged input must leave null text without a huge allocation, and a stream with
// switchable failures shows where writing stops.
class StrStream : public RecordStream {};

TEST(StrRegistry, NamesAndParents) {
  EXPECT_STREQ(Str::ClassRecord()->name, "Str");
  EXPECT_EQ(Str::ClassRecord()->parent, Type::ClassRecord());
  EXPECT_STREQ(StrList::ClassRecord()->name, "StrList");
  EXPECT_EQ(StrList::ClassRecord()->parent, List::ClassRecord());
  EXPECT_TRUE(IsKindOf(StrList::ClassRecord(), List::ClassRecord()));
  Type* made = Str::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), Str::ClassRecord());
  EXPECT_EQ(static_cast<Str*>(made)->text, nullptr);
  delete made;
}

TEST(Str, NullAndEmptyAreDifferentStates) {
  Str none;
  Str empty("");
  EXPECT_EQ(none.text, nullptr);
  ASSERT_NE(empty.text, nullptr);
  EXPECT_STREQ(empty.text, "");

  Str copyOfNone(none);
  Str copyOfEmpty(empty);
  EXPECT_EQ(copyOfNone.text, nullptr);
  ASSERT_NE(copyOfEmpty.text, nullptr);
  // Separate buffers matter because each string can replace its text on its own; a shared one
  // would leave the other string dangling.
  EXPECT_NE(copyOfEmpty.text, empty.text);  // its own buffer

  Str fromNull(static_cast<const char*>(nullptr));
  EXPECT_EQ(fromNull.text, nullptr);
}

TEST(Str, AssignCopiesBeforeFreeing) {
  Str s("camera.image");
  // The source is the buffer about to be replaced, so it must be copied before the old buffer is
  // freed.
  s.Assign(s.text);  // own text
  EXPECT_STREQ(s.text, "camera.image");
  // Skipping the seven characters of "camera." points inside the buffer, so a check for equal
  // pointers alone would not be enough.
  s.Assign(s.text + 7);  // a tail of its own text
  EXPECT_STREQ(s.text, "image");
  s = s;
  EXPECT_STREQ(s.text, "image");
  s.Assign(nullptr);
  EXPECT_EQ(s.text, nullptr);

  Str other("x");
  other.AssignStr(s);  // null stays null
  EXPECT_EQ(other.text, nullptr);
}

TEST(Str, AssignInt) {
  // INT32_MIN is the hard case, since its positive counterpart does not fit in 32 bits.
  const struct { int32_t value; const char* text; } cases[] = {
      {0, "0"}, {12, "12"}, {-5, "-5"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
  for (const auto& c : cases) {
    Str s("old");
    s.AssignInt(c.value);
    EXPECT_STREQ(s.text, c.text);
  }
}

TEST(Str, AllocateZeroed) {
  Str s("old");
  ASSERT_EQ(s.AllocateZeroed(6), 1);
  ASSERT_NE(s.text, nullptr);
  // The size excludes the terminator, so a request for 6 gives seven zero bytes, index 6 included.
  for (int i = 0; i <= 6; ++i) EXPECT_EQ(s.text[i], 0);
  ASSERT_EQ(s.AllocateZeroed(0), 1);
  ASSERT_NE(s.text, nullptr);  // an empty, valid string
  EXPECT_STREQ(s.text, "");
  // A negative size fails and also drops the previous text; the string does not keep its old
  // contents.
  EXPECT_EQ(s.AllocateZeroed(-1), 0);
  EXPECT_EQ(s.text, nullptr);
}

TEST(Str, Append) {
  // Adding null changes nothing, so null plus null stays null, while empty plus empty stays an
  // empty string.
  const struct { const char* start; const char* added; const char* result; } cases[] = {
      {nullptr, nullptr, nullptr}, {nullptr, "ab", "ab"}, {"ab", nullptr, "ab"},
      {"ab", "cd", "abcd"},        {"", "", ""},          {"library\\", "x.3dd", "library\\x.3dd"}};
  for (const auto& c : cases) {
    Str s(c.start);
    s.Append(c.added);
    if (c.result == nullptr) {
      EXPECT_EQ(s.text, nullptr);
    } else {
      EXPECT_STREQ(s.text, c.result);
    }
  }
  Str self("ab");
  // The source is the string itself, so its old text must still be readable while the longer
  // result is built.
  self.AppendStr(self);
  EXPECT_STREQ(self.text, "abab");
  // Offset 2 in "abab" is the tail "ab", again inside the buffer being replaced.
  self.Append(self.text + 2);
  EXPECT_STREQ(self.text, "ababab");
}

TEST(Str, EqualsAndDiffers) {
  // Case counts, and null equals nothing, not even another null. Differs is the exact opposite, so
  // two null strings differ.
  const struct { const char* text; const char* other; bool equal; } cases[] = {
      {"Image", "Image", true}, {"Image", "image", false}, {"", "", true},
      {"Image", nullptr, false}, {nullptr, "Image", false}, {nullptr, nullptr, false},
      {"ab", "abc", false}};
  for (const auto& c : cases) {
    Str s(c.text);
    EXPECT_EQ(s.Equals(c.other), c.equal) << (c.text ? c.text : "(null)");
    EXPECT_EQ(s.Differs(c.other), !c.equal);
  }
}

TEST(Str, FileNameParts) {
  // StripPath keeps what follows the last backslash. Extension keeps what follows the last dot of
  // the file name, but leaves the whole text and still returns 1 when that name has no dot, so
  // callers cannot detect a missing extension from the result. Only null text returns 0.
  const struct { const char* text; int stripResult; const char* stripped; int extResult;
                 const char* extension; } cases[] = {
      {"library\\tracks\\single track 1.3dd", 1, "single track 1.3dd", 1, "3dd"},
      {"palette.tga", 1, "palette.tga", 1, "tga"},
      {"tracks.v2\\readme", 1, "readme", 1, "tracks.v2\\readme"},  // dot only in a folder
      {"noext", 1, "noext", 1, "noext"},
      {"a\\b.c.d", 1, "b.c.d", 1, "d"},
      {"folder\\", 1, "", 1, "folder\\"},
      {"name.", 1, "name.", 1, ""},
      {nullptr, 0, nullptr, 0, nullptr}};
  for (const auto& c : cases) {
    // Both calls change the text in place, so each needs its own string.
    Str strip(c.text);
    EXPECT_EQ(strip.StripPath(), c.stripResult);
    Str ext(c.text);
    EXPECT_EQ(ext.Extension(), c.extResult);
    if (c.text == nullptr) {
      EXPECT_EQ(strip.text, nullptr);
      EXPECT_EQ(ext.text, nullptr);
    } else {
      EXPECT_STREQ(strip.text, c.stripped) << c.text;
      EXPECT_STREQ(ext.text, c.extension) << c.text;
    }
  }
}

TEST(Str, FormatIntegers) {
  // In the binary conversion the width counts the prefix: "%#08b" with 5 is "0b" plus six digits,
  // eight characters in all. Precision sets the least number of digits, so "%.4b" gives 0101, and
  // precision 0 with value 0 gives none. In "%u%d" the unsupported u is copied as a letter and
  // leaves the 4 for the d.
  const struct { const char* format; int32_t value; const char* result; } cases[] = {
      {"screen %d.tga", 12, "screen 12.tga"},
      {"%d", -7, "-7"},
      {"%5d|", 42, "   42|"},
      {"%-4d|", 3, "3   |"},
      {"%03d", 7, "007"},
      {"%x", 255, "ff"},
      {"%X", 255, "FF"},
      {"%o", 8, "10"},
      {"%D", 9, "9"},           // letters compare without case
      {"%b", 5, "101"},
      {"%B", 5, "101"},
      {"%#b", 5, "0b101"},
      {"%6b|", 5, "   101|"},
      {"%-6b|", 5, "101   |"},
      {"%06b", 5, "000101"},
      {"%.4b", 5, "0101"},
      {"%#08b", 5, "0b000101"},
      {"%.0b|", 0, "|"},
      {"%b", 0, "0"},
      {"%b", -1, "11111111111111111111111111111111"},
      {"%ld", 123456, "123456"},  // the l prefix still takes a 32-bit int
      {"%i", 99, "i"},          // letters outside the set take no argument
      {"%u%d", 4, "u4"},
      {"%c", 65, "c"},
      {"%%d", 1, "%d"},         // no escape: the doubled sign runs to the next letter
      {"%*d", 8, "8"},          // '*' is dropped: it would take a second argument
      {"tail %", 1, "tail "},   // no conversion letter: nothing appended
      {"tail %l", 1, "tail "},
  };
  for (const auto& c : cases) {
    Str s("old");
    s.Format(c.format, c.value);
    EXPECT_STREQ(s.text, c.result) << c.format;
  }
}

TEST(Str, FormatOtherArguments) {
  Str s;
  s.Format("library\\%s", "palette.tga");
  EXPECT_STREQ(s.text, "library\\palette.tga");
  // The l and L prefixes make no difference here: all three arguments are passed as double.
  s.Format("%f|%.2lf|%LF", 1.5, 2.25, 3.0);
  EXPECT_STREQ(s.text, "1.500000|2.25|3.000000");
  s.Format("%s and %d", "one", 2);
  EXPECT_STREQ(s.text, "one and 2");
  s.Format("%S!", "upper");  // S is the narrow string here too
  EXPECT_STREQ(s.text, "upper!");
  s.Format("%200d", 1);  // wider than the formatter's scratch buffer
  ASSERT_NE(s.text, nullptr);
  EXPECT_EQ(std::strlen(s.text), 200u);
  // The result is 199 blanks and then the digit, so index 199 is the last character; a cut-off
  // result would lose it.
  EXPECT_EQ(s.text[199], '1');
  s.Format("");
  EXPECT_EQ(s.text, nullptr);  // nothing produced
  // A format that yields no characters leaves null text, not an empty string, even though an
  // argument was supplied.
  s.Format("%s", "");
  EXPECT_EQ(s.text, nullptr);
}

TEST_F(StrStream, BinaryFormMatchesIndependentWriter) {
  // The binary form is a four-byte little-endian length and then the bytes, without a terminator.
  // The length counts bytes, not characters: the last case is 4.
  const struct { const char* text; std::string python; } cases[] = {
      {"hello", "out.write(struct.pack('<i', 5) + b'hello')"},
      {"", "out.write(struct.pack('<i', 0))"},
      {nullptr, "out.write(struct.pack('<i', 0))"},
      {"\xc3\xa9t\xe9", "out.write(struct.pack('<i', 4) + bytes([0xc3, 0xa9, 0x74, 0xe9]))"},
  };
  for (const auto& c : cases) {
    Str s(c.text);
    const std::string golden = Python(c.python);
    // Each script writes at least the four length bytes, so an empty result means that Python
    // produced nothing to compare with.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(WrittenWith(TypeIO::kFormatBinary, [&](TypeIO& io) { EXPECT_EQ(s.Write(io), 1); }),
              golden);
    // Reading the independent bytes gives the text; null comes back empty, not null.
    FileIO in;
    OpenOn(in, golden, TypeIO::kFormatBinary);
    Str back("old");
    EXPECT_EQ(back.Read(in), 1);
    ASSERT_NE(back.text, nullptr);
    EXPECT_STREQ(back.text, c.text != nullptr ? c.text : "");
  }
}

TEST_F(StrStream, TextFormMatchesIndependentWriter) {
  // The length on its own line, then the characters as signed decimal codes on one line.
  const std::string golden = Python(
      "s = bytes([0x41, 0x62, 0xe9, 0x20])\n"
      "out.write(('%d\\n' % len(s)).encode())\n"
      "out.write(''.join('%d ' % (b - 256 if b > 127 else b) for b in s).encode() + b'\\n')\n"
      "out.write(('%d\\n' % 0).encode())\n");
  // The script's own output is pinned first. Byte 0xe9 is 233, written as 233 - 256 = -23, and a
  // length of 0 has no line of codes after it.
  ASSERT_EQ(golden, "4\n65 98 -23 32 \n0\n");
  Str s("Ab\xe9 ");
  Str none;
  EXPECT_EQ(WrittenWith(TypeIO::kFormatText, [&](TypeIO& io) {
              EXPECT_EQ(s.Write(io), 1);
              EXPECT_EQ(none.Write(io), 1);
            }),
            golden);
  FileIO in;
  OpenOn(in, golden, TypeIO::kFormatText);
  Str a, b;
  EXPECT_EQ(a.Read(in), 1);
  // The second read succeeds only if the first consumed exactly its own length and codes.
  EXPECT_EQ(b.Read(in), 1);
  EXPECT_STREQ(a.text, "Ab\xe9 ");
  ASSERT_NE(b.text, nullptr);
  EXPECT_STREQ(b.text, "");
}

TEST_F(StrStream, BadStoredLengthsFailWithNullText) {
  // The lengths are negative, over the limit of 2^24, or larger than the data that follows. 2^31 -
  // 1 is also where adding one for the terminator would overflow a signed int. The last two cases
  // end before the four length bytes are complete.
  const struct { const char* name; std::string python; } cases[] = {
      {"minus one", "out.write(struct.pack('<i', -1) + b'abcd')"},
      {"most negative", "out.write(struct.pack('<i', -2**31))"},
      {"near 2^31", "out.write(struct.pack('<i', 2**31 - 1) + b'abcd')"},
      {"2^31 - 16", "out.write(struct.pack('<i', 2**31 - 16))"},
      {"beyond the read limit", "out.write(struct.pack('<i', (1 << 24) + 1) + b'abcd')"},
      {"longer than the data", "out.write(struct.pack('<i', 9) + b'abcd')"},
      {"short length", "out.write(b'\\x05\\x00')"},
      {"empty stream", "pass"},
  };
  for (const auto& c : cases) {
    FileIO in;
    OpenOn(in, Python(c.python), TypeIO::kFormatBinary);
    Str s("old");
    // The counter is cleared after the script has run and the stream is open, so only allocations
    // from here on are measured.
    largestRequest = 0;
    EXPECT_EQ(s.Read(in), 0) << c.name;
    EXPECT_EQ(s.text, nullptr) << c.name;
    // The bound is 1 MiB, far below what most of the stored lengths would ask for.
    EXPECT_LT(largestRequest, size_t{1} << 20) << c.name;  // nothing absurd was asked for
  }
  // The counter sees Read's requests (so the bound above means something).
  {
    FileIO in;
    OpenOn(in, Python("out.write(struct.pack('<i', 3000) + b'x' * 3000)"), TypeIO::kFormatBinary);
    Str s;
    largestRequest = 0;
    EXPECT_EQ(s.Read(in), 1);
    // 3000 characters plus the terminator.
    EXPECT_EQ(largestRequest, 3001u);
  }
  // The same in text form.
  FileIO in;
  OpenOn(in, "-1\n65 \n", TypeIO::kFormatText);
  Str s("old");
  EXPECT_EQ(s.Read(in), 0);
  EXPECT_EQ(s.text, nullptr);
}

// A write stream whose int and byte transfers can be made to fail.
class FailingStream : public TypeIO {
public:
  int PutInt(int32_t) override { return intsWork; }
  int PutBytes(const void*, int n) override {
    // The count is recorded even when the call is set to fail, so a test can tell a refused
    // transfer from one never tried.
    bytesAsked = n;
    return bytesWork;
  }
  int intsWork = 1;
  int bytesWork = 1;
  // -1 means that PutBytes has not been called; 0 would be a possible count.
  int bytesAsked = -1;
};

TEST(StrWrite, Failures) {
  Str s("abc");
  {
    FailingStream io;  // never opened: the length is refused
    EXPECT_EQ(s.Write(io), 0);
    EXPECT_NE(io.flags & TypeIO::kErrDirection, 0);
    EXPECT_EQ(io.bytesAsked, -1);
  }
  // When the length fails, no bytes are attempted and asked stays -1. When the bytes fail, all 3
  // were asked for and the write still returns 0.
  const struct { int ints, bytes, result, asked; } cases[] = {
      {1, 1, 1, 3}, {0, 1, 0, -1}, {1, 0, 0, 3}};
  for (const auto& c : cases) {
    FailingStream io;
    ASSERT_EQ(io.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
    io.intsWork = c.ints;
    io.bytesWork = c.bytes;
    EXPECT_EQ(s.Write(io), c.result);
    EXPECT_EQ(io.bytesAsked, c.asked);
  }
  // A null text sends only its length.
  FailingStream io;
  ASSERT_EQ(io.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  // Byte transfers would now fail, so the success below shows that none was made.
  io.bytesWork = 0;
  Str none;
  EXPECT_EQ(none.Write(io), 1);
  EXPECT_EQ(io.bytesAsked, -1);
}

TEST_F(StrStream, StrListRoundTrip) {
  const std::string golden = Python(
      "out.write(struct.pack('<i', 3))\n"
      "for s in [b'tracks', b'', b'single track 1']:\n"
      "    out.write(struct.pack('<i', len(s)) + s)\n");
  StrList list;
  list.Append(new Str("tracks"));
  // The null item is stored like the empty one in the script, which is why it reads back as "".
  list.Append(new Str());
  list.Append(new Str("single track 1"));
  EXPECT_EQ(WrittenWith(TypeIO::kFormatBinary, [&](TypeIO& io) { EXPECT_EQ(list.Write(io), 1); }),
            golden);

  FileIO in;
  OpenOn(in, golden, TypeIO::kFormatBinary);
  StrList back;
  ASSERT_EQ(back.Read(in), 1);
  ASSERT_EQ(back.Count(), 3);
  EXPECT_STREQ(back.ItemAt(0)->text, "tracks");
  EXPECT_STREQ(back.ItemAt(1)->text, "");
  EXPECT_STREQ(back.ItemAt(2)->text, "single track 1");

  // A damaged item stops the read; the items before it stay.
  FileIO bad;
  // The count promises two items: "a" is whole, and the second has a stored length of -1.
  OpenOn(bad, Python("out.write(struct.pack('<i', 2) + struct.pack('<i', 1) + b'a' +"
                       " struct.pack('<i', -1))"),
           TypeIO::kFormatBinary);
  StrList partial;
  EXPECT_EQ(partial.Read(bad), 0);
  ASSERT_EQ(partial.Count(), 1);
  EXPECT_STREQ(partial.ItemAt(0)->text, "a");
  // A StrList takes only Str itself.
  EXPECT_EQ(partial.AppendRef(&partial), 0);
}

}  // namespace
