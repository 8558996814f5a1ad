// Tests of KeyFrame and KeyFrameList: the record against Python-written bytes, round trips,
// every file version, damaged records, lookup by name and checked links between frames.
#include "scene/key_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "core/file_io.h"
#include "core/image.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "scene/file_version.h"
#include "tests/support/file_version_fixture.h"
#include "tests/support/python.h"

namespace {

// The key-frame record, with or without the revision.
const char* kPyFrame = R"(
def frame(hasrev):
    b = struct.pack('<i', 0) if hasrev else b''
    b += struct.pack('<2i', 7, 2) + struct.pack('<i', 4) + b'Jump'
    b += struct.pack('<f', 2.5)
    b += struct.pack('<i', 2) + struct.pack('<6f', 1, 2, 3, -0.125, 1e-3, 65536)
    return b
)";

// Fixture for the key-frame tests, which write frames to byte strings and read them back under a
// file version a test can choose.
class KeyFrameTest : public VersionedRecordStream {};

// The frame that kPyFrame describes.
void FillFrame(KeyFrame& k) {
  // These values mirror the ones packed by kPyFrame, in the same order, so a change here needs the
  // same change there. With the revision the record takes 4 + 8 + 4 + 4 + 4 + 4 + 24 = 52 bytes.
  k.tag = 7;
  k.nextFrame = 2;
  k.name.Assign("Jump");
  k.blendLength = 2.5f;
  k.positions.Append(Vec(1, 2, 3));
  // 1e-3 has no exact float form, so the text encoding must write enough digits to bring back the
  // same float.
  k.positions.Append(Vec(-0.125f, 1e-3f, 65536));
}

// Compares floats exactly, without a tolerance.
void ExpectSameFrame(KeyFrame& a, KeyFrame& b) {
  EXPECT_EQ(a.tag, b.tag);
  EXPECT_EQ(a.nextFrame, b.nextFrame);
  EXPECT_STREQ(a.name.Text(), b.name.Text());
  EXPECT_EQ(a.blendLength, b.blendLength);
  // Stops the helper before the loop can index past the shorter list; the calling test still goes
  // on.
  ASSERT_EQ(a.positions.Count(), b.positions.Count());
  for (int32_t i = 0; i < a.positions.Count(); ++i) {
    EXPECT_TRUE(*a.positions.At(i) == *b.positions.At(i)) << i;
  }
}

// Makes a heap frame for a list to take; the tests append it and never delete it themselves.
KeyFrame* Frame(const char* name, int32_t next) {
  KeyFrame* k = new KeyFrame();
  k->name.Assign(name);
  k->nextFrame = next;
  return k;
}

TEST_F(KeyFrameTest, NewFrameIsEmpty) {
  KeyFrame k;
  EXPECT_EQ(k.tag, 0);
  EXPECT_EQ(k.nextFrame, 0);
  EXPECT_TRUE(k.name.IsNull());
  EXPECT_EQ(k.blendLength, 0.0f);
  EXPECT_EQ(k.positions.Count(), 0);
  EXPECT_STREQ(KeyFrame::ClassRecord()->name, "KeyFrame");
  EXPECT_EQ(KeyFrame::ClassRecord()->parent, Type::ClassRecord());
  EXPECT_STREQ(KeyFrameList::ClassRecord()->name, "KeyFrameList");
  EXPECT_EQ(KeyFrameList::ClassRecord()->parent, List::ClassRecord());
}

// Pins field order, widths and the leading revision of 0 against bytes packed independently, which
// a round trip alone could not do.
TEST_F(KeyFrameTest, WritesTheRecordLayout) {
  KeyFrame k;
  FillFrame(k);
  EXPECT_EQ(Written(k), Python(std::string(kPyFrame) + "out.write(frame(True))\n"));
}

TEST_F(KeyFrameTest, RoundTripIsExactInBothEncodings) {
  for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
    SCOPED_TRACE(format);
    KeyFrame k;
    FillFrame(k);
    const std::string first = Written(k, format);
    KeyFrame back;
    // A reader that appended instead of replacing would end with three positions and fail the
    // count check.
    back.positions.Append(Vec(9, 9, 9));  // reading replaces what was there
    ASSERT_EQ(ReadFrom(back, first, format), 1);
    ExpectSameFrame(k, back);
    EXPECT_EQ(back.tag, 7);
    // Writing the copy again must give the same bytes, which also catches differences the field
    // comparison does not look at.
    EXPECT_EQ(Written(back, format), first);
  }
}

TEST_F(KeyFrameTest, ReadsWithAndWithoutRevision) {
  struct Case {
    const char* version;
    bool revisionStored;
  };
  // The revision field appears between V8.1.97 and V8.14.97. V1.0 stores it too, so versions
  // cannot be ordered by their leading number.
  const Case cases[] = {{"V7.7.96", false}, {"V7.13.97", false}, {"V8.1.97", false},
                        {"V8.14.97", true}, {"V1.0", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    fileVersion.Assign(c.version);
    // The extra integer after the record shows where reading stopped. A reader wrong about the
    // revision would be four bytes off and return another tail.
    const std::string bytes = Python(std::string(kPyFrame) + "out.write(frame(" +
                                     (c.revisionStored ? "True" : "False") +
                                     ") + struct.pack('<i', 0x5A5A))\n");
    KeyFrame expected;
    FillFrame(expected);
    KeyFrame k;
    int32_t tail = 0;
    ASSERT_EQ(ReadFrom(k, bytes, TypeIO::kFormatBinary, &tail), 1);
    EXPECT_EQ(tail, 0x5A5A);
    ExpectSameFrame(expected, k);
  }
}

TEST_F(KeyFrameTest, DamagedRecordsFail) {
  KeyFrame full;
  FillFrame(full);
  const std::string bytes = Written(full);
  // Tries each proper prefix, from no bytes at all to one byte short, so a cut inside any field
  // must fail.
  for (size_t n = 0; n < bytes.size(); ++n) {
    KeyFrame k;
    EXPECT_EQ(ReadFrom(k, bytes.substr(0, n)), 0) << n;
  }
  struct Case {
    const char* what;
    const char* bytes;  // Python expression
  };
  // The four leading integers are revision, tag, nextFrame and name length. The position cases use
  // name length 0, so the blend length and then the count follow directly. 0x7FFFFFFF positions of
  // 12 bytes each would overflow a 32-bit byte size.
  const Case cases[] = {
      {"negative name length", "struct.pack('<4i', 0, 0, 0, -5)"},
      {"huge name length", "struct.pack('<4i', 0, 0, 0, 0x7FFFFFFF) + b'ab'"},
      {"negative position count", "struct.pack('<4i', 0, 0, 0, 0) + struct.pack('<f', 1) + "
                                  "struct.pack('<i', -1)"},
      {"huge position count", "struct.pack('<4i', 0, 0, 0, 0) + struct.pack('<f', 1) + "
                              "struct.pack('<i', 0x7FFFFFFF) + struct.pack('<3f', 1, 2, 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyFrame k;
    EXPECT_EQ(ReadFrom(k, Python(std::string("out.write(") + c.bytes + ")\n")), 0);
  }
}

TEST_F(KeyFrameTest, ListReadStopsAtABadFrameAndKeepsTheGoodOnes) {
  KeyFrameList list;
  KeyFrame* a = new KeyFrame();
  FillFrame(*a);
  ASSERT_EQ(list.Append(a), 1);
  ASSERT_EQ(list.Append(Frame("Land", 0)), 1);
  const std::string bytes = Written(list);
  KeyFrameList back;
  ASSERT_EQ(ReadFrom(back, bytes), 1);
  ASSERT_EQ(back.Count(), 2);
  ExpectSameFrame(*a, *back.FrameAt(0));
  ExpectSameFrame(*list.FrameAt(1), *back.FrameAt(1));
  KeyFrameList cut;
  // "Land" has no positions, so its record ends with the four-byte position count, and dropping
  // two bytes cuts into it. The read returns 0 yet the first frame stays, so a failed read does
  // not mean an empty list.
  EXPECT_EQ(ReadFrom(cut, bytes.substr(0, bytes.size() - 2)), 0);
  ASSERT_EQ(cut.Count(), 1);
  ExpectSameFrame(*a, *cut.FrameAt(0));
}

TEST_F(KeyFrameTest, FindsByExactName) {
  KeyFrameList list;
  for (const char* n : {"Idle", "Jump", "jump", "Jump"}) list.Append(Frame(n, 0));
  EXPECT_EQ(list.IndexOfName("Jump"), 1);  // the first of two
  EXPECT_EQ(list.FindByName("Jump"), list.At(1));
  EXPECT_EQ(list.IndexOfName("jump"), 2);
  EXPECT_EQ(list.IndexOfName("JUMP"), -1);  // differs only in case
  EXPECT_EQ(list.FindByName("JUMP"), nullptr);
  EXPECT_EQ(list.IndexOfName("Jum"), -1);
  EXPECT_EQ(list.IndexOfName(nullptr), -1);
  EXPECT_EQ(list.FindByName(nullptr), nullptr);
  KeyFrameList empty;
  EXPECT_EQ(empty.IndexOfName("Idle"), -1);
  // Only key frames carry names: another class in the list is passed over.
  KeyFrameList mixed;
  // The image takes index 0, so the frame is found at 1: indices count all items, not just key
  // frames.
  mixed.Append(new Image());
  mixed.Append(Frame("Idle", 0));
  EXPECT_EQ(mixed.IndexOfName("Idle"), 1);
  EXPECT_EQ(mixed.FrameAt(0), nullptr);
}

// nextFrame comes from the file: every index outside the list gives no frame.
TEST_F(KeyFrameTest, FollowingFrameIsChecked) {
  // FollowingFrame takes a frame's position, reads its nextFrame and returns the frame there. A
  // link of 0 ends the walk, so the first frame can never be a successor.
  KeyFrameList list;
  list.Append(Frame("a", 1));
  list.Append(Frame("b", 2));
  list.Append(Frame("c", 0));           // ends the walk
  list.Append(Frame("d", 4));           // one past the end
  list.Append(Frame("e", -1));          // negative
  list.Append(Frame("f", 0x7FFFFFFF));  // far out
  EXPECT_EQ(list.FollowingFrame(0), list.At(1));
  EXPECT_EQ(list.FollowingFrame(1), list.At(2));
  EXPECT_EQ(list.FollowingFrame(2), nullptr);
  // Index 4 was past the end when "d" was appended, but the finished list holds six frames, so it
  // now reaches "e". Links are judged against the count at lookup.
  EXPECT_EQ(list.FollowingFrame(3), list.At(4));
  EXPECT_EQ(list.FollowingFrame(4), nullptr);
  EXPECT_EQ(list.FollowingFrame(5), nullptr);
  // The argument is checked as well as the link: 6 equals the count and -1 lies before the start.
  EXPECT_EQ(list.FollowingFrame(6), nullptr);
  EXPECT_EQ(list.FollowingFrame(-1), nullptr);
  // A link of 6 equals the count, the smallest index that is out of range.
  static_cast<KeyFrame*>(list.At(3))->nextFrame = 6;
  EXPECT_EQ(list.FollowingFrame(3), nullptr);
}

}  // namespace
