// Tests of FileIO: binary and text encodings against Python's struct and % formatting.
#include "core/file_io.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/str.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "tests/support/python.h"
#include "tests/support/stream_fixture.h"

namespace {

// The same values in every encoding test. Floats are given to Python as their exact doubles.
const int32_t kInt = -123456789;
// A negative short tells the two encodings apart: binary keeps FE FF, while text prints it as
// unsigned, 65534.
const int16_t kShort = -2;
const int32_t kLong = 2147483647;
// 0.1 has no exact float. Text holds 0.100000, and converting that gives the same float again.
const float kFloat = 0.1f;
const double kDouble = 3.141592653589793;
// A value above 127 shows the sign handling: text prints 200 as 200 - 256 = -56.
const uint8_t kChar = 200;
const char kBytes[] = {'h', 'i', '\x80'};
const int32_t kInts[] = {1, -1, 0, INT32_MIN};
const int16_t kShorts[] = {-1, 32767, -32768};
const int32_t kLongs[] = {7, -7};
// 1.5 and 1e10 are exact as floats and survive six decimals; the middle value does not and needs a
// tolerance when read back.
const float kFloats[] = {1.5f, -0.333333343f, 1e10f};
const double kDoubles[] = {2.5, -1.0 / 3.0};

// Python's view of the values above.
const char* kPyValues =
    "import struct,sys; F=lambda x: struct.unpack(\"<f\",struct.pack(\"<f\",x))[0]; "
    "i=-123456789; h=-2; l=2147483647; f=F(0.1); d=3.141592653589793; c=200; "
    "by=b\"hi\\x80\"; ii=[1,-1,0,-2**31]; hh=[-1,32767,-32768]; ll=[7,-7]; "
    "ff=[F(1.5),F(-0.333333343),F(1e10)]; dd=[2.5,-1.0/3.0]; ";

// Neither encoding stores types or array counts, so the order and the counts here are the format.
// ReadAll and the Python golden data must change together with this function.
void WriteAll(FileIO& io) {
  EXPECT_EQ(io.PutInt(kInt), 1);
  EXPECT_EQ(io.PutShort(kShort), 1);
  EXPECT_EQ(io.PutLong(kLong), 1);
  EXPECT_EQ(io.PutFloat(kFloat), 1);
  EXPECT_EQ(io.PutDouble(kDouble), 1);
  EXPECT_EQ(io.PutChar(kChar), 1);
  EXPECT_EQ(io.PutBytes(kBytes, 3), 1);
  EXPECT_EQ(io.PutInts(kInts, 4), 1);
  EXPECT_EQ(io.PutShorts(kShorts, 3), 1);
  EXPECT_EQ(io.PutLongs(kLongs, 2), 1);
  EXPECT_EQ(io.PutFloats(kFloats, 3), 1);
  EXPECT_EQ(io.PutDoubles(kDoubles, 2), 1);
}

// Reads back what WriteAll wrote; doubles compare within what the encoding keeps.
void ReadAll(FileIO& io, double doubleTolerance, double arrayDoubleTolerance) {
  int32_t i = 0, l = 0;
  int16_t h = 0;
  float f = 0;
  double d = 0;
  uint8_t c = 0;
  char by[3] = {};
  int32_t ii[4] = {}, ll[2] = {};
  int16_t hh[3] = {};
  float ff[3] = {};
  double dd[2] = {};
  // The values have no markers between them, so after one failed read the rest would be taken from
  // the wrong place. ASSERT leaves the helper at the first failure.
  ASSERT_EQ(io.GetInt(&i), 1);
  ASSERT_EQ(io.GetShort(&h), 1);
  ASSERT_EQ(io.GetLong(&l), 1);
  ASSERT_EQ(io.GetFloat(&f), 1);
  ASSERT_EQ(io.GetDouble(&d), 1);
  ASSERT_EQ(io.GetChar(&c), 1);
  ASSERT_EQ(io.GetBytes(by, 3), 1);
  ASSERT_EQ(io.GetInts(ii, 4), 1);
  ASSERT_EQ(io.GetShorts(hh, 3), 1);
  ASSERT_EQ(io.GetLongs(ll, 2), 1);
  ASSERT_EQ(io.GetFloats(ff, 3), 1);
  ASSERT_EQ(io.GetDoubles(dd, 2), 1);
  EXPECT_EQ(i, kInt);
  EXPECT_EQ(h, kShort);
  EXPECT_EQ(l, kLong);
  EXPECT_EQ(f, kFloat);  // six decimals bring a float back to itself here
  EXPECT_NEAR(d, kDouble, doubleTolerance);
  EXPECT_EQ(c, kChar);
  EXPECT_EQ(std::memcmp(by, kBytes, 3), 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(ii[k], kInts[k]);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(hh[k], kShorts[k]);
  for (int k = 0; k < 2; ++k) EXPECT_EQ(ll[k], kLongs[k]);
  EXPECT_EQ(ff[0], kFloats[0]);
  // Text keeps -0.333333 of this value, which is off by about 3.4e-7.
  EXPECT_NEAR(ff[1], kFloats[1], 1e-6);
  EXPECT_EQ(ff[2], kFloats[2]);
  // Arrays of doubles get their own tolerance because text gives them six decimals, where a single
  // double gets twelve.
  for (int k = 0; k < 2; ++k) EXPECT_NEAR(dd[k], kDoubles[k], arrayDoubleTolerance);
  uint8_t extra;
  EXPECT_EQ(io.GetChar(&extra), 0);  // nothing after the last value
}

class FileIOTest : public RecordStream {
protected:
  // Returns the stored bytes with no conversion, so line ends and trailing blanks count in the
  // comparisons.
  std::string Contents(const char* name = "data\\f.dat") {
    std::string b;
    files.GetFile(name, &b);
    return b;
  }
};

TEST_F(FileIOTest, BinaryIsLittleEndianMemoryOrder) {
  files.AddFolder("data");
  // The file is written under an upper-case name and read under a lower-case one, so the test also
  // needs names to match without regard to case.
  FileIO w("DATA\\F.DAT");
  ASSERT_EQ(w.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  WriteAll(w);
  ASSERT_EQ(w.Close(), 1);
  const std::string golden = Python(std::string(kPyValues) +
      "o=struct.pack(\"<ihifdB\",i,h,l,f,d,c)+by+struct.pack(\"<4i3h2i3f2d\",*ii,*hh,*ll,*ff,*dd); "
      "sys.stdout.buffer.write(o)");
  // The single values take 4 + 2 + 4 + 4 + 8 + 1 = 23 bytes, and the arrays follow with no counts
  // and no padding, 84 bytes in all.
  ASSERT_EQ(golden.size(), 23u + 3 + 16 + 6 + 8 + 12 + 16);
  EXPECT_EQ(Contents(), golden);

  FileIO r("data\\f.dat");
  ASSERT_EQ(r.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  // Binary keeps each bit of a double, so no tolerance is allowed.
  ReadAll(r, 0.0, 0.0);
}

TEST_F(FileIOTest, TextFormats) {
  files.AddFolder("data");
  FileIO w("data\\f.dat");
  ASSERT_EQ(w.Open(TypeIO::kFormatText, TypeIO::kWrite), 1);
  WriteAll(w);
  ASSERT_EQ(w.Close(), 1);
  // Each single value has its own line. An array is one line in which a blank follows each
  // element, the last one too. The masks and the subtractions of 256 turn Python's numbers into
  // unsigned shorts and signed chars.
  const std::string golden = Python(std::string(kPyValues) +
      "S=lambda fmt,xs: \"\".join(fmt % x for x in xs)+\"\\n\"; "
      "o=\"%d\\n\" % i + \"%d\\n\" % (h & 0xffff) + \"%d\\n\" % l + \"%.6f\\n\" % f + "
      "\"%.12f\\n\" % d + \"%d\\n\" % (c-256) + S(\"%d \",[b-256 if b>127 else b for b in by]) + "
      "S(\"%d \",ii) + S(\"%d \",[x & 0xffff for x in hh]) + S(\"%d \",ll) + S(\"%.6f \",ff) + "
      "S(\"%.6f \",dd); sys.stdout.write(o)");
  // Catches a Python run that printed nothing before the texts are compared.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(Contents(), golden);
  EXPECT_NE(Contents().find("\n65534\n"), std::string::npos);  // the short as unsigned

  FileIO r("data\\f.dat");
  ASSERT_EQ(r.Open(TypeIO::kFormatText, TypeIO::kRead), 1);
  // Twelve decimals are off by at most 5e-13 and six by at most 5e-7, so both tolerances leave a
  // little room.
  ReadAll(r, 1e-12, 1e-6);
}

// Single values that the text form prints in a particular way.
TEST_F(FileIOTest, TextSingleValueForms) {
  const struct {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers and fit in the
    // table.
    int (*put)(FileIO&);
    const char* text;
  } cases[] = {
      {"char 200 is signed", [](FileIO& f) { return f.PutChar(200); }, "-56\n"},
      {"short -1 is unsigned", [](FileIO& f) { return f.PutShort(-1); }, "65535\n"},
      {"long", [](FileIO& f) { return f.PutLong(INT32_MIN); }, "-2147483648\n"},
      {"float", [](FileIO& f) { return f.PutFloat(-2.5f); }, "-2.500000\n"},
      {"double", [](FileIO& f) { return f.PutDouble(1.0 / 3.0); }, "0.333333333333\n"},
      {"empty array", [](FileIO& f) { return f.PutInts(nullptr, 0); }, ""},
      {"double array has six decimals", [](FileIO& f) {
         const double v[] = {1.0 / 3.0};
         return f.PutDoubles(v, 1);
       }, "0.333333 \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileIO w("t.txt");
    // Opening for writing replaces the text of the previous case, so the file holds one value at a
    // time.
    ASSERT_EQ(w.Open(TypeIO::kFormatText, TypeIO::kWrite), 1);
    EXPECT_EQ(c.put(w), 1);
    w.Close();
    EXPECT_EQ(Contents("t.txt"), c.text);
  }

  // The same conversions backwards: -56 must come back as the byte 200 and 65535 as the short -1.
  files.AddFile("t.txt", std::string("-56\n65535\n"));
  FileIO r("t.txt");
  ASSERT_EQ(r.Open(TypeIO::kFormatText, TypeIO::kRead), 1);
  uint8_t c = 0;
  int16_t s = 0;
  // The Read calls return the stream so they can be chained. A failure shows in the flags, so one
  // Good() check covers the chain.
  r.ReadChar(c).ReadShort(s);
  EXPECT_EQ(r.Good(), 1);
  EXPECT_EQ(c, 200);
  EXPECT_EQ(s, -1);
}

// Empty arrays leave no line; the next value follows directly, in both directions.
TEST_F(FileIOTest, EmptyArraysInText) {
  FileIO w("t.txt");
  ASSERT_EQ(w.Open(TypeIO::kFormatText, TypeIO::kWrite), 1);
  w.WriteInt(4);
  // A null pointer is accepted together with a count of 0.
  EXPECT_EQ(w.PutBytes(nullptr, 0), 1);
  EXPECT_EQ(w.PutFloats(nullptr, 0), 1);
  w.WriteInt(5);
  w.Close();
  EXPECT_EQ(Contents("t.txt"), "4\n5\n");

  FileIO r("t.txt");
  ASSERT_EQ(r.Open(TypeIO::kFormatText, TypeIO::kRead), 1);
  int32_t a = 0, b = 0;
  r.ReadInt(a);
  // Reading an empty array must not take a line. If it did, the next ReadInt would miss the 5.
  EXPECT_EQ(r.GetInts(nullptr, 0), 1);
  r.ReadInt(b);
  EXPECT_EQ(r.Good(), 1);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 5);
}

// Text another writer made: CR LF line ends, extra blanks, exponents, signs.
TEST_F(FileIOTest, TextReadsLooseInput) {
  // One line for each read below: a signed integer, a negative one, a float with an exponent, an
  // array split by a blank and a tab, and a fraction without a leading digit.
  files.AddFile("t.txt", std::string("  +12\r\n-3 \r\n1e2\n 1 2\t3 \n-.5\n"));
  FileIO r("t.txt");
  ASSERT_EQ(r.Open(TypeIO::kFormatText, TypeIO::kRead), 1);
  int32_t a = 0, b = 0;
  float f = 0;
  int32_t v[3] = {};
  double d = 0;
  r.ReadInt(a).ReadInt(b).ReadFloat(f);
  EXPECT_EQ(r.GetInts(v, 3), 1);
  EXPECT_EQ(r.GetDouble(&d), 1);
  EXPECT_EQ(r.Good(), 1);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, -3);
  EXPECT_EQ(f, 100.0f);
  // Packs the array into one number, 1 + 20 + 300 = 321, so elements in the wrong order would
  // show.
  EXPECT_EQ(v[0] + v[1] * 10 + v[2] * 100, 321);
  EXPECT_EQ(d, -0.5);
}

// Malformed or missing text fails the transfer and leaves the value unchanged.
TEST_F(FileIOTest, TextReadFailures) {
  // The first two cases also watch the target: if the failed read changed v from 9, 10 is added
  // and the expected 0 is missed.
  const struct {
    const char* name;
    const char* text;
    int (*get)(FileIO&);
  } cases[] = {
      {"letters", "abc\n", [](FileIO& f) { int32_t v = 9; return f.GetInt(&v) + (v != 9) * 10; }},
      {"empty file", "", [](FileIO& f) { int32_t v = 9; return f.GetInt(&v) + (v != 9) * 10; }},
      {"no line end after the value", "5", [](FileIO& f) { int32_t v = 9; return f.GetInt(&v); }},
      {"beyond int32", "2147483648\n", [](FileIO& f) { int32_t v = 9; return f.GetInt(&v); }},
      {"sign only", "-\n", [](FileIO& f) { int32_t v = 9; return f.GetInt(&v); }},
      {"exponent without digits", "1e\n", [](FileIO& f) { float v = 9; return f.GetFloat(&v); }},
      {"lone point", ".\n", [](FileIO& f) { double v = 9; return f.GetDouble(&v); }},
      {"short array", "1 2\n", [](FileIO& f) { int32_t v[3]; return f.GetInts(v, 3); }},
      {"negative count", "1\n", [](FileIO& f) { int32_t v[1]; return f.GetInts(v, -1); }},
      {"huge number text", nullptr, [](FileIO& f) { double v = 9; return f.GetDouble(&v); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null text selects 5000 sevens and a line end, for which the read must return 0.
    files.AddFile("t.txt", c.text != nullptr ? std::string(c.text) : std::string(5000, '7') + "\n");
    FileIO r("t.txt");
    ASSERT_EQ(r.Open(TypeIO::kFormatText, TypeIO::kRead), 1);
    EXPECT_EQ(c.get(r), 0);
    EXPECT_EQ(r.Good(), 1);  // the raw transfers set no flag
  }
}

TEST_F(FileIOTest, TextSpecialFloats) {
  files.AddFile("t.txt", std::string("inf\n-INFINITY\nnan\n1e39\n1e-50\n"));
  FileIO r("t.txt");
  ASSERT_EQ(r.Open(TypeIO::kFormatText, TypeIO::kRead), 1);
  // e starts at 1, so the 0 expected at the end must have been stored by the read: 1e-50 is too
  // small for a float.
  float a = 0, b = 0, c = 0, d = 0, e = 1;
  r.ReadFloat(a).ReadFloat(b).ReadFloat(c).ReadFloat(d).ReadFloat(e);
  EXPECT_EQ(r.Good(), 1);
  // The largest float is about 3.4e38, so values beyond 3e38 stand for infinity here.
  EXPECT_TRUE(a > 3e38f && b < -3e38f);
  // NaN is the one float value that is not equal to itself.
  EXPECT_NE(c, c);
  EXPECT_TRUE(d > 3e38f);  // out of range: infinity, as the C library's conversion gives
  EXPECT_EQ(e, 0.0f);
}

TEST_F(FileIOTest, BinaryShortFileFailsTheTransferPastItsEnd) {
  // Six bytes: an int32 5 and an int16 1. The second ReadInt needs four bytes and finds two.
  files.AddFile("b.bin", Python("import struct,sys; sys.stdout.buffer.write(struct.pack(\"<ih\",5,1))"));
  FileIO r("b.bin");
  ASSERT_EQ(r.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  int32_t a = 0, b = 0;
  r.ReadInt(a);
  EXPECT_EQ(r.Good(), 1);
  EXPECT_EQ(a, 5);
  r.ReadInt(b);
  // The mask is needed because flags also holds the state of the open stream.
  EXPECT_EQ(r.flags & TypeIO::kErrorMask, TypeIO::kErrRead);
  // The two bytes that were left would have given 1 if a partial value had been stored.
  EXPECT_EQ(b, 0);
  int32_t arr[2];
  // A count of 0 succeeds even after the failed read, while a negative count is refused.
  EXPECT_EQ(r.GetInts(arr, 0), 1);
  EXPECT_EQ(r.GetInts(arr, -1), 0);
}

TEST_F(FileIOTest, WriteFailureSetsWriteBit) {
  for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
    SCOPED_TRACE(format);
    FileIO w("w.bin");
    ASSERT_EQ(w.Open(format, TypeIO::kWrite), 1);
    // Binary ints take 4 bytes, so the second one crosses the limit of 5. In text each takes 2, so
    // the third one does.
    files.FailWritesAfter(5);
    w.WriteInt(1).WriteInt(2).WriteInt(3);
    EXPECT_EQ(w.flags & TypeIO::kErrorMask, TypeIO::kErrWrite);
    const int32_t v[] = {1, 2, 3};
    EXPECT_EQ(w.PutInts(v, 3), 0);
    // The lost bytes are reported again when the file is closed.
    EXPECT_EQ(w.Close(), 0);
    // Close reports the failure in its result and still resets the flags, so the write bit is gone
    // afterwards.
    EXPECT_EQ(w.flags, TypeIO::kClosed);
    // Lifts the write limit so that the second format starts with a working file system.
    files.ClearFaults();
  }
}

TEST_F(FileIOTest, OpenAndCloseLifecycle) {
  FileIO missing("no such file.dat");
  EXPECT_EQ(missing.Open(TypeIO::kFormatBinary, TypeIO::kRead), 0);
  EXPECT_EQ(missing.flags, TypeIO::kClosed);  // closed, no error bit
  EXPECT_EQ(missing.file, nullptr);
  // Closing a stream that never opened returns 0 and is harmless, so a caller need not track
  // whether Open succeeded.
  EXPECT_EQ(missing.Close(), 0);

  FileIO unnamed;
  EXPECT_EQ(unnamed.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 0);

  // The fault hits a single open. The refused stream must leave no open handle, and the next Open
  // of the same name works.
  files.FailNextOpen();
  FileIO refused("x.bin");
  EXPECT_EQ(refused.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 0);
  EXPECT_EQ(files.OpenCount(), 0);

  // Opened twice: 0 and the reopen bit; the first file stays open and usable.
  FileIO w("x.bin");
  ASSERT_EQ(w.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  PlatformFile* first = w.file;
  EXPECT_EQ(w.Open(TypeIO::kFormatText, TypeIO::kRead), 0);
  EXPECT_EQ(w.flags & TypeIO::kErrorMask, TypeIO::kErrReopen);
  EXPECT_EQ(w.file, first);
  // The refused Open asked for text and reading, yet the stream still writes in binary, as the
  // bytes checked below show.
  EXPECT_EQ(w.PutInt(9), 1);
  EXPECT_EQ(w.Flush(), 1);
  EXPECT_EQ(w.Close(), 1);
  // The reopen bit is cleared by Close as well, so the object can be used again.
  EXPECT_EQ(w.flags, TypeIO::kClosed);
  EXPECT_EQ(w.file, nullptr);
  EXPECT_EQ(w.Close(), 0);
  EXPECT_EQ(files.OpenCount(), 0);
  // The length is given because the text contains zero bytes; without it the string would end
  // after the first byte.
  EXPECT_EQ(Contents("x.bin"), std::string("\x09\0\0\0", 4));

  // The name can be replaced between uses; destroying an open stream closes its file.
  w.fileName.Assign("y.bin");
  {
    // The stream is made with new so that delete fixes the moment at which the file must be
    // closed.
    FileIO* d = new FileIO("x.bin");
    ASSERT_EQ(d->Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    EXPECT_EQ(files.OpenCount(), 1);
    delete d;
    EXPECT_EQ(files.OpenCount(), 0);
  }
  ASSERT_EQ(w.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  w.Close();
  // The files are x.bin and y.bin. The opens that failed created nothing.
  EXPECT_EQ(files.FileCount(), 2);

  // Transfers on a closed stream fail without touching anything.
  int32_t v = 3;
  EXPECT_EQ(w.GetInt(&v), 0);
  EXPECT_EQ(w.PutDouble(1), 0);
  EXPECT_EQ(w.GetString(nullptr, 0), 0);
  // The failed GetInt left the caller's value as it was.
  EXPECT_EQ(v, 3);
}

TEST_F(FileIOTest, SeekTellLength) {
  FileIO f("s.bin");
  EXPECT_EQ(f.Seek(0), 0);
  EXPECT_EQ(f.flags, TypeIO::kClosed);  // no seek error on a closed stream
  EXPECT_EQ(f.Tell(), -1);
  EXPECT_EQ(f.Length(), -1);

  // Three ints of 4 bytes: 10 at offset 0, 20 at offset 4 and 30 at offset 8.
  files.AddFile("s.bin", Python("import struct,sys; sys.stdout.buffer.write(struct.pack(\"<iii\",10,20,30))"));
  ASSERT_EQ(f.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  EXPECT_EQ(f.Length(), 12);
  EXPECT_EQ(f.Tell(), 0);
  ASSERT_EQ(f.Seek(8), 1);
  int32_t v = 0;
  f.ReadInt(v);
  EXPECT_EQ(v, 30);
  EXPECT_EQ(f.Tell(), 12);
  ASSERT_EQ(f.Seek(4), 1);
  EXPECT_EQ(f.Length(), 12);
  EXPECT_EQ(f.Tell(), 4);  // Length keeps the position
  f.ReadInt(v);
  EXPECT_EQ(v, 20);
  EXPECT_EQ(f.Good(), 1);
  // On an open stream a bad offset sets the seek bit, unlike the Seek on the closed stream above.
  EXPECT_EQ(f.Seek(-1), 0);
  EXPECT_EQ(f.flags & TypeIO::kErrorMask, TypeIO::kErrSeek);
}

TEST_F(FileIOTest, CountedStrings) {
  for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
    SCOPED_TRACE(format);
    FileIO w("s.dat");
    ASSERT_EQ(w.Open(format, TypeIO::kWrite), 1);
    EXPECT_EQ(w.PutString("PALETTE.TGA"), 1);
    // A null string is written like an empty one, with length 0, so the reader gets an empty
    // string back.
    EXPECT_EQ(w.PutString(nullptr), 1);
    EXPECT_EQ(w.PutString("x y"), 1);
    w.WriteInt(77);
    w.Close();
    // Binary has a 4-byte length and then the characters. Text has the length on one line and the
    // characters on the next, so the empty string becomes a 0 and a blank line.
    const std::string golden = format == TypeIO::kFormatBinary
        ? Python("import struct,sys; o=b\"\"; "
                 "o+=b\"\".join(struct.pack(\"<i\",len(s))+s for s in [b\"PALETTE.TGA\",b\"\",b\"x y\"]); "
                 "sys.stdout.buffer.write(o+struct.pack(\"<i\",77))")
        : Python("import sys; sys.stdout.write(\"\".join(\"%d\\n%s\\n\" % (len(s),s) "
                 "for s in [\"PALETTE.TGA\",\"\",\"x y\"]) + \"77\\n\")");
    EXPECT_EQ(Contents("s.dat"), golden);

    FileIO r("s.dat");
    ASSERT_EQ(r.Open(format, TypeIO::kRead), 1);
    // The buffers test the limits: 12 bytes hold the 11 characters and the terminator exactly, and
    // 1 byte holds just the terminator of the empty string.
    char a[12], b[1], c[8];
    // The fill means that the terminator must come from GetString and not from memory that
    // happened to be zero.
    std::memset(a, 'z', sizeof a);
    EXPECT_EQ(r.GetString(a, sizeof a), 1);
    EXPECT_STREQ(a, "PALETTE.TGA");
    EXPECT_EQ(r.GetString(b, sizeof b), 1);
    EXPECT_STREQ(b, "");
    EXPECT_EQ(r.GetString(c, sizeof c), 1);
    EXPECT_STREQ(c, "x y");
    int32_t tail = 0;
    r.ReadInt(tail);
    // 77 is found only if each string read took its own line end along.
    EXPECT_EQ(tail, 77);
    EXPECT_EQ(r.Good(), 1);
  }
}

TEST_F(FileIOTest, GetStringTextStopsAtLineEnd) {
  // The stored length promises 6 characters, but the line ends after "ab". The line end is kept in
  // the result, and the next line is not touched.
  files.AddFile("s.txt", std::string("6\nab\ncdef\n"));
  FileIO r("s.txt");
  ASSERT_EQ(r.Open(TypeIO::kFormatText, TypeIO::kRead), 1);
  char buffer[7];
  EXPECT_EQ(r.GetString(buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "ab\n");
}

// A stored length that is negative or does not fit the caller's buffer fails the read.
TEST_F(FileIOTest, GetStringRejectsBadLengths) {
  // With length 4 and capacity 4 the characters alone would fit, but a fifth byte is needed for
  // the terminator.
  const struct {
    const char* name;
    int32_t length;
    int capacity;
  } cases[] = {
      {"negative", -1, 16},
      {"most negative", INT32_MIN, 16},
      {"needs room for the terminator", 4, 4},
      {"far too long", INT32_MAX, 16},
      {"no buffer room at all", 0, 0},
  };
  for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (format ? " binary" : " text"));
      // Binary takes the int32 as it lies in memory, which is the file's order on a little-endian
      // machine.
      std::string bytes = format == TypeIO::kFormatBinary
          ? std::string(reinterpret_cast<const char*>(&c.length), 4)
          : std::to_string(c.length) + "\n";
      // There is enough text behind the length for the short cases, so they fail because of the
      // buffer and not because the file ends.
      bytes += "abcdefghijklmnop\n";
      files.AddFile("s.dat", bytes);
      FileIO r("s.dat");
      ASSERT_EQ(r.Open(format, TypeIO::kRead), 1);
      char buffer[16];
      std::memset(buffer, 'q', sizeof buffer);
      EXPECT_EQ(r.GetString(buffer, c.capacity), 0);
      EXPECT_EQ(r.flags & TypeIO::kErrorMask, TypeIO::kErrRead);
      EXPECT_EQ(buffer[0], 'q');  // nothing stored
    }
  }
}

// A Str in a text stream: its length line, then a line of decimal character codes.
TEST_F(FileIOTest, StrInTextStream) {
  // The byte C3 is 195, which the text form prints as the signed value 195 - 256 = -61.
  Str s("Hi\xC3");
  FileIO w("s.txt");
  ASSERT_EQ(w.Open(TypeIO::kFormatText, TypeIO::kWrite), 1);
  EXPECT_EQ(s.Write(w), 1);
  w.Close();
  EXPECT_EQ(Contents("s.txt"), "3\n72 105 -61 \n");
  FileIO r("s.txt");
  ASSERT_EQ(r.Open(TypeIO::kFormatText, TypeIO::kRead), 1);
  Str t;
  EXPECT_EQ(t.Read(r), 1);
  EXPECT_TRUE(t.Equals("Hi\xC3"));
}

// The POSIX back-end with a real folder: names resolve case-insensitively.
TEST(FileIOPosix, RoundTripThroughRealFile) {
  // mkdtemp replaces the X characters in place, so the name must be a writable array.
  char dir[] = "/tmp/crf-fileio-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/Round.DAT";
  {
    FileIO w(path.c_str());
    ASSERT_EQ(w.Open(TypeIO::kFormatText, TypeIO::kWrite), 1);
    // 0.25 is exact in six decimals, so the value read back can be compared for equality.
    w.WriteInt(-8).WriteFloat(0.25f);
    ASSERT_EQ(w.Close(), 1);
  }
  // The name differs from the one written in the case of the file name and in its separator, a
  // backslash.
  const std::string other = std::string(dir) + "\\round.dat";
  FileIO r(other.c_str());
  ASSERT_EQ(r.Open(TypeIO::kFormatText, TypeIO::kRead), 1);
  int32_t i = 0;
  float f = 0;
  r.ReadInt(i).ReadFloat(f);
  EXPECT_EQ(r.Good(), 1);
  EXPECT_EQ(i, -8);
  EXPECT_EQ(f, 0.25f);
  // The file is closed and removed first, because the folder can be removed only when it is empty.
  r.Close();
  std::remove(path.c_str());
  std::remove(dir);
}

}  // namespace
