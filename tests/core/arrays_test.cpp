// Tests of the growable arrays: granules, inserts and removals, searches, the IntArray index
// fix-ups, and both persistence forms checked against an independent writer (Python).
#include "core/arrays.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/type_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "tests/support/largest_allocation.h"
#include "tests/support/python.h"
#include "tests/support/stream_fixture.h"

namespace {

// Appends the values one by one and checks that each call returns 1. ASSERT_EQ returns from this
// helper, not from the calling test, so after a failed append the caller goes on with a shorter
// array. T is deduced from the braces, so their elements must share one type, which is why callers
// spell out uint8_t{1} or uint16_t{1}.
template <class A, class T>
void Fill(A& array, std::initializer_list<T> values) {
  for (T v : values) ASSERT_EQ(array.Append(v), 1);
}

// Copies the first count elements, not the whole capacity, so spare slots don't enter a
// comparison. It needs data to cover count; after SetCapacity(0) on a filled array that no longer
// holds.
template <class T>
std::vector<T> Contents(const Array<T>& array) {
  return std::vector<T>(array.data, array.data + array.count);
}

TEST(ArrayRegistry, NamesAndParents) {
  const struct { TypeRecord* record; const char* name; } cases[] = {
      {ByteArray::ClassRecord(), "ByteArray"},
      {WordArray::ClassRecord(), "WordArray"},
      {IntArray::ClassRecord(), "IntArray"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(c.record->name, c.name);
    EXPECT_EQ(c.record->parent, Type::ClassRecord());
    // Create hands back a heap object that the caller owns, hence the delete through the base
    // pointer below.
    Type* made = c.record->Create();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetType(), c.record);
    delete made;
  }
  // The unregistered bases answer with the root's record.
  IntArrayBase base;
  EXPECT_EQ(base.GetType(), Type::ClassRecord());
}

TEST(Array, CapacityGrowsInGranules) {
  IntArray ints;
  Fill(ints, {1, 2, 3, 4, 5});
  // Five ints round up to two granules of 4, giving 8.
  EXPECT_EQ(ints.capacity, 8);
  EXPECT_EQ(ints.count, 5);

  // Appends reallocate once per granule only.
  ByteArray bytes;
  std::vector<int32_t> capacities;
  // 33 appends cross two granule borders of 16: the 17th moves the capacity to 32 and the 33rd to
  // 48. Growth is by one fixed step, not by doubling.
  for (int i = 0; i < 33; ++i) {
    ASSERT_EQ(bytes.Append(static_cast<uint8_t>(i)), 1);
    capacities.push_back(bytes.capacity);
  }
  EXPECT_EQ(capacities[0], 16);
  EXPECT_EQ(capacities[15], 16);
  EXPECT_EQ(capacities[16], 32);
  EXPECT_EQ(capacities[32], 48);

  WordArray words;
  Fill(words, {uint16_t{1}});
  EXPECT_EQ(words.capacity, 16);
  // The constructor argument is a shift: 3 means a granule of 1 << 3 = 8, so a single element
  // already gives capacity 8.
  FloatArray floats(3);
  Fill(floats, {1.0f});
  EXPECT_EQ(floats.capacity, 8);
}

TEST(Array, SetCapacity) {
  IntArray a;
  Fill(a, {1, 2, 3, 4, 5});
  int32_t* storage = a.data;
  EXPECT_EQ(a.SetCapacity(7), 1);  // rounds to the same 8: nothing moves
  EXPECT_EQ(a.data, storage);
  // 9 rounds up to 12, so this call does change the capacity, and the five elements must survive
  // it.
  EXPECT_EQ(a.SetCapacity(9), 1);
  EXPECT_EQ(a.capacity, 12);
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  // Zero gives up the storage but leaves count at 5, so code that reads elements by count must not
  // run after this until count is put right.
  EXPECT_EQ(a.SetCapacity(0), 1);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.capacity, 0);
  EXPECT_EQ(a.count, 5);  // count is the caller's
}

TEST(Array, SetCapacityOverflowFailsWithoutChange) {
  // Each rounds past INT32_MAX (or is negative) for both granules.
  const int32_t sizes[] = {INT32_MAX, INT32_MAX - 2, -1, INT32_MIN};
  // INT32_MAX - 2 is 2147483645; rounded up to a multiple of 4 or of 16 it becomes 2147483648, one
  // more than an int32_t can hold. The two negative sizes have to be refused as well.
  for (int32_t n : sizes) {
    IntArray ints;
    Fill(ints, {7, 8});
    ByteArray bytes;
    Fill(bytes, {uint8_t{9}});
    int32_t* intData = ints.data;
    uint8_t* byteData = bytes.data;
    // Reset after the fills, whose own allocations would otherwise be counted. Zero afterwards
    // shows that both calls failed before asking for memory.
    largestRequest = 0;
    EXPECT_EQ(ints.SetCapacity(n), 0) << n;
    EXPECT_EQ(bytes.SetCapacity(n), 0) << n;
    EXPECT_EQ(largestRequest, 0u) << n;
    EXPECT_EQ(ints.data, intData);
    EXPECT_EQ(ints.capacity, 4);
    EXPECT_EQ(Contents(ints), (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(bytes.data, byteData);
    EXPECT_EQ(bytes.capacity, 16);
  }
  // The counter sees the engine's requests (so the zero above means something).
  IntArray control;
  largestRequest = 0;
  ASSERT_EQ(control.SetCapacity(100), 1);
  // 100 is already a multiple of 4, so the request is exactly 400 bytes with no rounding added.
  EXPECT_EQ(largestRequest, 100 * sizeof(int32_t));
  // Past the last multiple of 16 that fits.
  ByteArray bytes;
  // INT32_MAX - 15 is 2147483632, a multiple of 16. This size is one more, so it rounds up to
  // 2^31.
  EXPECT_EQ(bytes.SetCapacity(INT32_MAX - 14), 0);
  EXPECT_EQ(bytes.capacity, 0);
}

TEST(Array, InsertRemoveTake) {
  IntArray a;
  Fill(a, {10, 20, 30});
  // The value comes first and the index second. An insert accepts indexes 0 to count, count
  // meaning the end, while a removal stops at count - 1.
  EXPECT_EQ(a.InsertAt(5, 0), 1);
  EXPECT_EQ(a.InsertAt(25, 3), 1);
  EXPECT_EQ(a.InsertAt(40, a.count), 1);  // at the end
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{5, 10, 20, 25, 30, 40}));
  EXPECT_EQ(a.InsertAt(1, -1), 0);
  EXPECT_EQ(a.InsertAt(1, a.count + 1), 0);
  EXPECT_EQ(a.RemoveAt(-1), 0);
  EXPECT_EQ(a.RemoveAt(a.count), 0);
  EXPECT_EQ(a.RemoveAt(0), 1);
  EXPECT_EQ(a.RemoveAt(a.count - 1), 1);
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{10, 20, 25, 30}));
  EXPECT_EQ(a.capacity, 8);  // removal keeps the capacity
  EXPECT_EQ(a.TakeAt(1), 20);
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{10, 25, 30}));
  // The 0 returned here looks the same as a stored zero, so the unchanged count is what shows that
  // nothing was removed.
  EXPECT_EQ(a.TakeAt(3), 0);  // out of range: nothing taken
  EXPECT_EQ(a.count, 3);
  // Appending or inserting an element of the array itself while it grows.
  IntArray b;
  Fill(b, {1, 2, 3, 4});
  // Four ints fill the granule, so this append has to grow the storage while its argument names an
  // element of the old block. The value must be kept across the move.
  EXPECT_EQ(b.Append(*b.At(0)), 1);
  // Element 4 is the 1 just appended. Shifting everything up puts the 4 from slot 3 into that
  // slot, so reading the argument after the shift would insert 4 instead of 1.
  EXPECT_EQ(b.InsertAt(*b.At(4), 0), 1);
  EXPECT_EQ(Contents(b), (std::vector<int32_t>{1, 1, 2, 3, 4, 1}));

  WordArray w;
  Fill(w, {uint16_t{0xffff}});
  // 0xffff must come back as 65535; sign extension would turn it into -1.
  EXPECT_EQ(w.TakeAt(0), 0xffff);  // the value in the low 16 bits
}

TEST(Array, InsertResetsCapacity) {
  ByteArray a;
  ASSERT_EQ(a.SetCapacity(64), 1);
  Fill(a, {uint8_t{1}, uint8_t{2}, uint8_t{3}});
  EXPECT_EQ(a.capacity, 64);
  EXPECT_EQ(a.InsertAt(uint8_t{9}, 1), 1);
  // InsertAt sizes the storage for the new count, so 4 elements give 16 and the reserve of 64 is
  // lost. The appends above kept it, so space reserved ahead helps appends but not inserts.
  EXPECT_EQ(a.capacity, 16);
  EXPECT_EQ(Contents(a), (std::vector<uint8_t>{1, 9, 2, 3}));
}

TEST(Array, FindAndIndexOfAddress) {
  IntArray a;
  Fill(a, {4, 7, 4, 9});
  const int32_t four = 4, nine = 9, missing = 5;
  // The search begins at start and returns the first match, so from 1 it skips the 4 at index 0
  // and finds the one at 2. A start below 0, or at or past count, gives -1 and is not clamped.
  const struct { const int32_t* value; int32_t start; int32_t index; } cases[] = {
      {&four, 0, 0}, {&four, 1, 2}, {&four, 3, -1}, {&nine, 0, 3},
      {&missing, 0, -1}, {&four, 4, -1}, {&four, 100, -1}, {&four, -1, -1}};
  for (const auto& c : cases) EXPECT_EQ(a.Find(c.value, c.start), c.index) << c.start;

  EXPECT_EQ(a.IndexOfAddress(a.data), 0);
  EXPECT_EQ(a.IndexOfAddress(a.data + 3), 3);
  EXPECT_EQ(a.IndexOfAddress(a.data + 4), -1);  // beyond count, inside capacity
  EXPECT_EQ(a.IndexOfAddress(a.data - 1), -1);
  IntArray empty;
  EXPECT_EQ(empty.IndexOfAddress(a.data), -1);
  EXPECT_EQ(empty.Find(&four, 0), -1);

  FloatArray f(2);
  Fill(f, {1.5f, -0.0f});
  const float zero = 0.0f, half = 1.5f;
  // The bit patterns of -0.0f and 0.0f differ, so comparing raw bytes would miss this match.
  EXPECT_EQ(f.Find(&zero, 0), 1);  // compared as floats: -0 equals 0
  EXPECT_EQ(f.Find(&half, 0), 0);
}

TEST(IntArray, BinarySearch) {
  IntArray a;
  Fill(a, {1, 3, 5, 7});
  // Both bounds are inclusive: 7 is missed in 0..2 because it sits at index 3, while 2..2 still
  // examines one element. Bounds outside the array (-1, or 4 with four elements) and a reversed
  // range give -1.
  const struct { int32_t value, lo, hi, index; } cases[] = {
      {5, 0, 3, 2}, {1, 0, 3, 0}, {7, 0, 3, 3}, {3, 0, 3, 1}, {4, 0, 3, -1},
      {9, 0, 3, -1}, {0, 0, 3, -1}, {7, 0, 2, -1}, {5, 2, 2, 2}, {5, 3, 3, -1},
      {5, -1, 3, -1}, {5, 0, 4, -1}, {5, 3, 1, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(a.BinarySearch(c.value, c.lo, c.hi), c.index)
        << c.value << " in " << c.lo << ".." << c.hi;
  }
  IntArray empty;
  // With no elements even 0..0 is out of range, since hi must be below count.
  EXPECT_EQ(empty.BinarySearch(1, 0, 0), -1);
  // Every element of a longer array is found.
  IntArray big;
  for (int32_t i = 0; i < 100; ++i) ASSERT_EQ(big.Append(i * 2), 1);
  for (int32_t i = 0; i < 100; ++i) {
    EXPECT_EQ(big.BinarySearch(i * 2, 0, 99), i);
    // The array holds the even numbers 0 to 198, so each odd value falls in a gap between
    // neighbours, and the last one, 199, lies past the end.
    EXPECT_EQ(big.BinarySearch(i * 2 + 1, 0, 99), -1);
  }
}

TEST(IntArray, IndexFixUps) {
  IntArray a;
  Fill(a, {1, 2, 3, 4});
  // The limit itself is left alone: 2 stays while 3 and 4 drop to 2 and 3, so two equal values can
  // result.
  a.DecrementAbove(2);
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{1, 2, 2, 3}));
  IntArray b;
  Fill(b, {1, 2, 3});
  // Here the limit is included: 2 becomes 3 and 3 becomes 4, which leaves the value 2 unused.
  b.IncrementFrom(2);
  EXPECT_EQ(Contents(b), (std::vector<int32_t>{1, 3, 4}));
  IntArray c;
  Fill(c, {-1, 0, 5});
  c.IncrementFrom(0);
  EXPECT_EQ(Contents(c), (std::vector<int32_t>{-1, 1, 6}));
  // Undoes the increment above: 1 and 6 go back to 0 and 5, while -1 equals the limit and is not
  // touched.
  c.DecrementAbove(-1);
  EXPECT_EQ(Contents(c), (std::vector<int32_t>{-1, 0, 5}));
}

TEST(Array, TakeFromLeavesSourceEmptyAndUsable) {
  IntArray from;
  Fill(from, {1, 2, 3, 4, 5});
  IntArray to;
  Fill(to, {9});
  int32_t* storage = from.data;
  to.TakeFrom(from);
  // The block itself changes hands, with no copy of the elements, so pointers into the source's
  // storage now belong to the destination.
  EXPECT_EQ(to.data, storage);
  EXPECT_EQ(Contents(to), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(to.capacity, 8);
  EXPECT_EQ(from.data, nullptr);
  EXPECT_EQ(from.count, 0);
  EXPECT_EQ(from.capacity, 0);
  // The emptied source can allocate again from null storage.
  EXPECT_EQ(from.Append(6), 1);
  EXPECT_EQ(Contents(from), (std::vector<int32_t>{6}));
  // The shift travels too.
  FloatArray wide(4), narrow(0);
  Fill(wide, {1.0f});
  narrow.TakeFrom(wide);
  // The capacity was rounded to granules of 16, so the shift that produced it has to move along
  // with the block.
  EXPECT_EQ(narrow.shift, 4);
  // Taking the fields and then emptying the source would wipe the array when both are the same
  // object.
  to.TakeFrom(to);  // itself: nothing changes
  EXPECT_EQ(to.count, 5);
}

// ---- persistence ------------------------------------------------------------------------------

class ArrayStream : public RecordStream {};

// Python lines that print the values in each text form.
const char* const kPyText =
    "def line(fmt, v): out.write((fmt % v).encode())\n"
    "def block(fmt, vs):\n"
    "    if vs: out.write((''.join(fmt % v for v in vs) + '\\n').encode())\n";

// The binary form is a 4-byte little-endian count followed by the packed elements. The registered
// classes and their bases must produce identical bytes, so either can read what the other wrote.
// The expected bytes come from Python's struct, where '<' fixes the byte order and turns padding
// off.
TEST_F(ArrayStream, BinaryFormsMatchIndependentWriter) {
  IntArray ints;
  Fill(ints, {1, -2, 0x7fffffff, INT32_MIN});
  IntArrayBase intsByElement;
  Fill(intsByElement, {1, -2, 0x7fffffff, INT32_MIN});
  const std::string intGolden =
      Python("v = [1, -2, 0x7fffffff, -2**31]\nout.write(struct.pack('<i%di' % len(v), len(v), *v))");
  EXPECT_EQ(Written(ints, TypeIO::kFormatBinary), intGolden);
  EXPECT_EQ(Written(intsByElement, TypeIO::kFormatBinary), intGolden);  // same bytes

  ByteArray bytes;
  Fill(bytes, {uint8_t{0}, uint8_t{200}, uint8_t{65}});
  ByteArrayBase bytesByElement;
  Fill(bytesByElement, {uint8_t{0}, uint8_t{200}, uint8_t{65}});
  const std::string byteGolden = Python("out.write(struct.pack('<i', 3) + bytes([0, 200, 65]))");
  EXPECT_EQ(Written(bytes, TypeIO::kFormatBinary), byteGolden);
  EXPECT_EQ(Written(bytesByElement, TypeIO::kFormatBinary), byteGolden);

  WordArray words;
  Fill(words, {uint16_t{1}, uint16_t{0xffff}, uint16_t{0x8000}});
  WordArrayBase wordsByElement;
  Fill(wordsByElement, {uint16_t{1}, uint16_t{0xffff}, uint16_t{0x8000}});
  const std::string wordGolden = Python("out.write(struct.pack('<i3H', 3, 1, 0xffff, 0x8000))");
  EXPECT_EQ(Written(words, TypeIO::kFormatBinary), wordGolden);
  EXPECT_EQ(Written(wordsByElement, TypeIO::kFormatBinary), wordGolden);

  FloatArray floats(2);
  Fill(floats, {1.5f, -0.1f});
  // struct rounds -0.1 to a 32-bit float, the same value as the literal -0.1f, so the bytes can be
  // compared exactly.
  const std::string floatGolden = Python("out.write(struct.pack('<i2f', 2, 1.5, -0.1))");
  EXPECT_EQ(Written(floats, TypeIO::kFormatBinary), floatGolden);

  IntArray empty;
  EXPECT_EQ(Written(empty, TypeIO::kFormatBinary), Python("out.write(struct.pack('<i', 0))"));

  // And back: each array reads the independent bytes.
  IntArray intsBack;
  ASSERT_EQ(ReadFrom(intsBack, intGolden, TypeIO::kFormatBinary), 1);
  EXPECT_EQ(Contents(intsBack), Contents(ints));
  // Reading sizes the storage by the same rounding as appending: four ints fit one granule of 4.
  EXPECT_EQ(intsBack.capacity, 4);
  IntArrayBase intsByElementBack;
  ASSERT_EQ(ReadFrom(intsByElementBack, intGolden, TypeIO::kFormatBinary), 1);
  EXPECT_EQ(Contents(intsByElementBack), Contents(ints));
  ByteArray bytesBack;
  ASSERT_EQ(ReadFrom(bytesBack, byteGolden, TypeIO::kFormatBinary), 1);
  EXPECT_EQ(Contents(bytesBack), Contents(bytes));
  WordArray wordsBack;
  ASSERT_EQ(ReadFrom(wordsBack, wordGolden, TypeIO::kFormatBinary), 1);
  EXPECT_EQ(Contents(wordsBack), Contents(words));
  WordArrayBase wordsByElementBack;
  ASSERT_EQ(ReadFrom(wordsByElementBack, wordGolden, TypeIO::kFormatBinary), 1);
  EXPECT_EQ(Contents(wordsByElementBack), Contents(words));
  FloatArray floatsBack(2);
  ASSERT_EQ(ReadFrom(floatsBack, floatGolden, TypeIO::kFormatBinary), 1);
  EXPECT_EQ(Contents(floatsBack), Contents(floats));
}

// An array of class A holding the three test values of its element type, or an empty one.
template <class A, class T>
Type* Make(bool filled, T a, T b, T c) {
  // The caller owns the result and deletes it through Type*.
  auto* array = new A;
  if (filled) Fill(*array, {a, b, c});
  return array;
}
// Naming the element type explicitly lets the plain literals convert to it, and gives every maker
// the same signature so that they fit one table of function pointers.
template <class A>
Type* MakeInts(bool filled) { return Make<A, int32_t>(filled, 3, -4, 5); }
// 200 and 255 lie above 127, so the text shows whether bytes are printed as signed numbers.
template <class A>
Type* MakeBytes(bool filled) { return Make<A, uint8_t>(filled, 3, 200, 255); }
// 40000 and 65535 lie above 32767, so a signed 16-bit print would show up as negative numbers.
template <class A>
Type* MakeWords(bool filled) { return Make<A, uint16_t>(filled, 3, 40000, 65535); }
// Make builds its arrays with new A and no arguments, so this type supplies the shift itself.
struct FixedFloats : FloatArray {
  FixedFloats() : FloatArray(2) {}
};

// Both text forms start with a count line. The block form then puts the elements on one line, each
// followed by a space, so 3, -4, 5 ends in "5 " and a newline; the other form gives each element
// its own line. Bytes print as signed numbers, 200 as -56 and 255 as -1, while words stay
// unsigned.
TEST_F(ArrayStream, TextFormsMatchIndependentWriter) {
  const struct { const char* name; Type* (*make)(bool); std::string python; } cases[] = {
      {"IntArray block", MakeInts<IntArray>,
       "v = [3, -4, 5]\nline('%d\\n', len(v))\nblock('%d ', v)"},
      {"IntArrayBase per line", MakeInts<IntArrayBase>,
       "v = [3, -4, 5]\nline('%d\\n', len(v))\nfor x in v: line('%d\\n', x)"},
      {"ByteArray block, signed", MakeBytes<ByteArray>,
       "v = [3, 200, 255]\nline('%d\\n', len(v))\n"
       "block('%d ', [x - 256 if x > 127 else x for x in v])"},
      {"ByteArrayBase per line", MakeBytes<ByteArrayBase>,
       "v = [3, 200, 255]\nline('%d\\n', len(v))\n"
       "for x in v: line('%d\\n', x - 256 if x > 127 else x)"},
      {"WordArray block, unsigned", MakeWords<WordArray>,
       "v = [3, 40000, 65535]\nline('%d\\n', len(v))\nblock('%d ', v)"},
      {"WordArrayBase per line", MakeWords<WordArrayBase>,
       "v = [3, 40000, 65535]\nline('%d\\n', len(v))\nfor x in v: line('%d\\n', x)"},
      {"FloatArray per line", [](bool filled) { return Make<FixedFloats, float>(filled, 3.0f, -4.25f, 5.5f); },
       "v = [3.0, -4.25, 5.5]\nline('%d\\n', len(v))\nfor x in v: line('%.6f\\n', x)"},
  };
  for (const auto& c : cases) {
    const std::string golden = Python(std::string(kPyText) + c.python);
    // Stops the test when the Python side yields nothing, since empty output would be no reference
    // to compare with.
    ASSERT_FALSE(golden.empty());
    Type* array = c.make(true);
    EXPECT_EQ(Written(*array, TypeIO::kFormatText), golden) << c.name;
    // A fresh array of the same class reads it back and writes it out the same.
    Type* back = c.make(false);
    EXPECT_EQ(ReadFrom(*back, golden, TypeIO::kFormatText), 1) << c.name;
    // Through Type* the elements can't be read directly, so writing them again shows what was
    // read. For bytes this proves that -56 goes back in as a value that prints as -56.
    EXPECT_EQ(Written(*back, TypeIO::kFormatText), golden) << c.name;
    delete back;
    delete array;
  }
  // An empty block array is its count line alone.
  IntArray empty;
  // With no elements the block form leaves out its line altogether, including the newline.
  EXPECT_EQ(Written(empty, TypeIO::kFormatText), "0\n");
  ByteArray emptyBytes;
  EXPECT_EQ(Written(emptyBytes, TypeIO::kFormatText), "0\n");
}

// The counts fail for different reasons. 2^31 - 1 can't be rounded up to a granule within int32_t,
// and 2^30 four-byte elements need 2^32 bytes, which wraps to 0 in 32 bits. A count of 1000000 is
// acceptable as a number, but only 8 bytes follow it.
TEST_F(ArrayStream, BadStoredCountsFail) {
  // Every form refuses these counts; none of them is allocated for.
  const struct { const char* name; std::string python; } cases[] = {
      {"minus one", "out.write(struct.pack('<ii', -1, 5))"},
      {"most negative", "out.write(struct.pack('<i', -2**31))"},
      {"near 2^31", "out.write(struct.pack('<ii', 2**31 - 1, 5))"},
      {"2^30", "out.write(struct.pack('<ii', 2**30, 5))"},
      {"beyond the read limit", "out.write(struct.pack('<i', (1 << 28) + 1) + b'\\0' * 8)"},
      {"short count", "out.write(b'\\x01\\x00')"},
      {"more than the file holds", "out.write(struct.pack('<i', 1000000) + b'\\0' * 8)"},
  };
  for (const auto& c : cases) {
    const std::string bytes = Python(c.python);
    Type* arrays[] = {new ByteArray, new ByteArrayBase, new WordArray, new WordArrayBase,
                      new IntArray, new IntArrayBase, new FixedFloats};
    for (Type* a : arrays) {
      // Cleared before each read, so the figure covers this array alone. The limit below is 1 MiB
      // instead of zero, which leaves room for small requests during the read; a million ints
      // would need 4000000 bytes and exceed it.
      largestRequest = 0;
      EXPECT_EQ(ReadFrom(*a, bytes, TypeIO::kFormatBinary), 0) << c.name;
      EXPECT_LT(largestRequest, size_t{1} << 20) << c.name;
      delete a;
    }
  }
  // The same count in text form.
  IntArray ints;
  EXPECT_EQ(ReadFrom(ints, "-1\n", TypeIO::kFormatText), 0);
  IntArrayBase intsByElement;
  EXPECT_EQ(ReadFrom(intsByElement, "-1\n", TypeIO::kFormatText), 0);
}

TEST_F(ArrayStream, ShortData) {
  // The count promises five ints but only three follow.
  const std::string bytes = Python("out.write(struct.pack('<i3i', 5, 1, 2, 3))");
  // Block form: nothing counted.
  IntArray block;
  Fill(block, {9});
  EXPECT_EQ(ReadFrom(block, bytes, TypeIO::kFormatBinary), 0);
  // The 9 held before is gone too: a failed block read doesn't restore the earlier contents.
  EXPECT_EQ(block.count, 0);
  // Element form: the count stands, with the elements read so far.
  IntArrayBase element;
  EXPECT_EQ(ReadFrom(element, bytes, TypeIO::kFormatBinary), 0);
  // count says 5 although three elements arrived, so slots 3 and 4 are not checked here. A caller
  // has to go by the return value, not by count.
  ASSERT_EQ(element.count, 5);
  EXPECT_EQ(element.data[0], 1);
  EXPECT_EQ(element.data[2], 3);
  // A zero count reads as an empty array.
  IntArray zero;
  Fill(zero, {1, 2});
  EXPECT_EQ(ReadFrom(zero, Python("out.write(struct.pack('<i', 0))"), TypeIO::kFormatBinary), 1);
  EXPECT_EQ(zero.count, 0);
}

TEST_F(ArrayStream, SingleElements) {
  // Four values of different widths packed without gaps, 11 bytes in all. The ReadItem calls below
  // must follow this order, because each one consumes the width of its own element type from the
  // shared stream.
  const std::string bytes = Python("out.write(struct.pack('<ihBf', 7, -2, 200, 0.5))");
  FileIO io;
  OpenOn(io, bytes, TypeIO::kFormatBinary);
  IntArray ints;
  WordArray words;
  ByteArray byteArray;
  FloatArray floats(2);
  EXPECT_EQ(ints.ReadItem(io), 1);
  EXPECT_EQ(words.ReadItem(io), 1);
  EXPECT_EQ(byteArray.ReadItem(io), 1);
  EXPECT_EQ(floats.ReadItem(io), 1);
  // A read at the end returns 0 and appends nothing, which is why ints still holds just the 7
  // below.
  EXPECT_EQ(ints.ReadItem(io), 0);  // the end
  EXPECT_EQ(Contents(ints), (std::vector<int32_t>{7}));
  // -2 written as a signed 16-bit number has the bits 0xfffe, which the unsigned element keeps.
  EXPECT_EQ(Contents(words), (std::vector<uint16_t>{0xfffe}));
  EXPECT_EQ(Contents(byteArray), (std::vector<uint8_t>{200}));
  EXPECT_EQ(Contents(floats), (std::vector<float>{0.5f}));

  // The registered arrays write no single elements; the bases do.
  FileIO out("items.dat");
  ASSERT_EQ(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  EXPECT_EQ(ints.WriteItem(1, out), 0);
  EXPECT_EQ(words.WriteItem(1, out), 0);
  EXPECT_EQ(byteArray.WriteItem(1, out), 0);
  IntArrayBase base;
  EXPECT_EQ(base.WriteItem(7, out), 1);
  EXPECT_EQ(floats.WriteItem(0.5f, out), 1);
  out.Close();
  std::string written;
  ASSERT_EQ(files.GetFile("items.dat", &written), 1);
  // Eight bytes, one int and one float, show that the three refused calls left nothing in the
  // file.
  EXPECT_EQ(written, Python("out.write(struct.pack('<if', 7, 0.5))"));
}

// A write stream that refuses everything after the first transfer.
class RefusingStream : public TypeIO {
public:
  // The test looks at allow before the decrement: starting from 1, the first call succeeds and the
  // next finds 0 and fails. After that the counter is negative, so later calls fail as well.
  int PutInt(int32_t) override { return allow-- > 0; }
  int PutBytes(const void*, int) override { return allow-- > 0; }
  int PutShorts(const int16_t*, int) override { return allow-- > 0; }
  int PutInts(const int32_t*, int) override { return allow-- > 0; }
  int PutChar(uint8_t) override { return allow-- > 0; }
  int allow = 0;
};

TEST(ArrayWrite, FailuresReportZero) {
  // With 0 the first transfer is refused; with 1 the first passes and a later one fails. Both must
  // make the whole write return 0, so a failure after the start can't be lost.
  for (int allow = 0; allow < 2; ++allow) {
    IntArray ints;
    Fill(ints, {1});
    ByteArray bytes;
    Fill(bytes, {uint8_t{1}});
    WordArray words;
    Fill(words, {uint16_t{1}});
    ByteArrayBase byElement;
    // Two elements written one at a time, so a refusal inside the element loop has to reach the
    // caller too.
    Fill(byElement, {uint8_t{1}, uint8_t{2}});
    Type* arrays[] = {&ints, &bytes, &words, &byElement};
    for (Type* a : arrays) {
      RefusingStream io;
      ASSERT_EQ(io.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
      // Set after Open, so the allowance is counted from the array's own first transfer.
      io.allow = allow;
      EXPECT_EQ(a->Write(io), 0) << allow;
    }
  }
}

}  // namespace
