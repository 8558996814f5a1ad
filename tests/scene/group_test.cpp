// Tests of object groups: the index fix-up on object list changes and the group records of
// every layout, checked against bytes written by Python.
#include "scene/group.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/str.h"
#include "core/type_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "scene/file_version.h"
#include "scene/model_change.h"
#include "tests/support/file_version_fixture.h"
#include "tests/support/python.h"

namespace {

// Python helpers for the records: a counted string and an int array.
const char* kPyRecords =
    "def i32(*v): return struct.pack('<%di' % len(v), *v)\n"
    "def s(t): b = t.encode(); return i32(len(b)) + b\n"
    "def arr(*v): return i32(len(v)) + (i32(*v) if v else b'')\n";

std::vector<int32_t> Members(const Group& g) {
  return std::vector<int32_t>(g.objectIndices.data, g.objectIndices.data + g.objectIndices.count);
}

void SetMembers(Group& g, const std::vector<int32_t>& members) {
  g.objectIndices.Clear();
  for (int32_t m : members) g.objectIndices.Append(m);
}

TEST(Group, NewGroupAndFactory) {
  Model3D* model = reinterpret_cast<Model3D*>(uintptr_t{0x4000});
  Group g(model);
  EXPECT_TRUE(g.name.IsNull());
  EXPECT_EQ(g.groupValue, 1);
  EXPECT_EQ(g.objectIndices.count, 0);
  EXPECT_EQ(g.model, model);

  Type* made = Group::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), Group::ClassRecord());
  EXPECT_EQ(static_cast<Group*>(made)->model, nullptr);
  EXPECT_EQ(static_cast<Group*>(made)->groupValue, 1);
  delete made;

  EXPECT_EQ(Group::ClassRecord()->parent, Type::ClassRecord());
  EXPECT_STREQ(Group::ClassRecord()->name, "Group");
  EXPECT_EQ(GroupList::ClassRecord()->parent, List::ClassRecord());
  EXPECT_STREQ(GroupList::ClassRecord()->name, "GroupList");
}

TEST(Group, MembersFollowTheObjectList) {
  // Each step starts from the result of the one before.
  struct Step {
    int32_t index, kind, operation;
    std::vector<int32_t> members;
  } steps[] = {
      {5, ModelChange::kObjects, ModelChange::kRemoved, {2, 8}},
      {2, ModelChange::kObjects, ModelChange::kAdded, {3, 9}},
      {4, ModelChange::kObjects, ModelChange::kRemoved, {3, 8}},  // not a member: shift only
      {9, ModelChange::kObjects, ModelChange::kAdded, {3, 8}},     // above every member
      {0, ModelChange::kObjects, ModelChange::kModified, {3, 8}},
      {0, ModelChange::kGroups, ModelChange::kRemoved, {3, 8}},
      {0, ModelChange::kMaterials, ModelChange::kAdded, {3, 8}},
      {ModelChange::kAllIndices, ModelChange::kEverything, ModelChange::kRemoved, {3, 8}},
      {3, ModelChange::kObjects, ModelChange::kRemoved, {7}},
      {7, ModelChange::kObjects, ModelChange::kRemoved, {}},
      {0, ModelChange::kObjects, ModelChange::kRemoved, {}},
      {0, ModelChange::kObjects, ModelChange::kAdded, {}},
  };
  Group g(nullptr);
  SetMembers(g, {2, 5, 9});
  int n = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(n++);
    g.OnListChanged(s.index, s.kind, s.operation);
    EXPECT_EQ(Members(g), s.members);
  }
}

TEST(Group, RemovingTheFirstAndLastMembers) {
  Group g(nullptr);
  SetMembers(g, {0, 1, 2, 3});
  g.OnListChanged(0, ModelChange::kObjects, ModelChange::kRemoved);
  EXPECT_EQ(Members(g), (std::vector<int32_t>{0, 1, 2}));
  g.OnListChanged(2, ModelChange::kObjects, ModelChange::kRemoved);
  EXPECT_EQ(Members(g), (std::vector<int32_t>{0, 1}));
}

TEST(GroupList, PassesChangesToEveryGroup) {
  GroupList list;
  Group* a = new Group(nullptr);
  Group* b = new Group(nullptr);
  SetMembers(*a, {2, 5, 9});
  SetMembers(*b, {5});
  list.Append(a);
  EXPECT_EQ(list.Append(new Str("not a group")), 1);  // a plain list takes any class
  list.Append(b);
  list.OnListChanged(5, ModelChange::kObjects, ModelChange::kRemoved);
  EXPECT_EQ(Members(*a), (std::vector<int32_t>{2, 8}));
  EXPECT_EQ(Members(*b), (std::vector<int32_t>{}));
}

class GroupRecord : public VersionedRecordStream {
protected:
  // Reads the object from the bytes, then expects the sentinel 0x5A5A that follows the record,
  // so that a reader that takes too much or too little is caught. Returns the read's result.
  int ReadFrom(Type& object, const std::string& bytes, bool sentinel = true) {
    files.AddFile("in.dat", bytes);
    FileIO io("in.dat");
    EXPECT_EQ(io.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    const int result = object.Read(io);
    if (result && sentinel) {
      int32_t next = 0;
      io.ReadInt(next);
      EXPECT_EQ(next, 0x5A5A);
    }
    return result;
  }
};

TEST_F(GroupRecord, CurrentLayoutMatchesPython) {
  Group g(nullptr);
  g.name.Assign("Trees");
  g.groupValue = 7;
  SetMembers(g, {1, 4, 10});
  const std::string expected = Python(std::string(kPyRecords) +
                                      "out.write(i32(2) + s('Trees') + i32(7) + arr(1, 4, 10))\n");
  EXPECT_EQ(Written(g), expected);

  // A null name is written with length 0 and reads back empty; no members writes a count 0.
  Group empty(nullptr);
  EXPECT_EQ(Written(empty),
            Python(std::string(kPyRecords) + "out.write(i32(2) + s('') + i32(1) + arr())\n"));
}

TEST_F(GroupRecord, EveryLayoutReads) {
  struct Case {
    const char* version;
    const char* python;  // the record, followed by the sentinel
    bool extraArrays;
  } cases[] = {
      {"V8.14.97", "out.write(i32(2) + s('Rocks') + i32(3) + arr(2, 5, 9) + i32(0x5A5A))\n", false},
      {"V8.14.97", "out.write(i32(7) + s('Rocks') + i32(3) + arr(2, 5, 9) + i32(0x5A5A))\n", false},
      // Revision 0 or 1 of the current version still carries the three old arrays.
      {"V8.14.97",
       "out.write(i32(1) + s('Rocks') + i32(3) + arr(2, 5, 9) + arr(1) + arr() + arr(4, 4) +"
       " i32(0x5A5A))\n",
       true},
      {"V8.14.97",
       "out.write(i32(0) + s('Rocks') + i32(3) + arr(2, 5, 9) + arr() + arr() + arr() +"
       " i32(0x5A5A))\n",
       true},
      // Older versions have no revision and always the three arrays.
      {"V8.1.97",
       "out.write(s('Rocks') + i32(3) + arr(2, 5, 9) + arr(8, 8, 8) + arr(1) + arr() +"
       " i32(0x5A5A))\n",
       true},
      {"V7.7.96",
       "out.write(s('Rocks') + i32(3) + arr(2, 5, 9) + arr() + arr(6) + arr() + i32(0x5A5A))\n",
       true},
      // A string outside the list counts as the current version: a revision is read.
      {"V9.9.99", "out.write(i32(2) + s('Rocks') + i32(3) + arr(2, 5, 9) + i32(0x5A5A))\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.python);
    fileVersion.Assign(c.version);
    Group g(nullptr);
    ASSERT_EQ(ReadFrom(g, Python(std::string(kPyRecords) + c.python)), 1);
    EXPECT_STREQ(g.name.Text(), "Rocks");
    EXPECT_EQ(g.groupValue, 3);
    EXPECT_EQ(Members(g), (std::vector<int32_t>{2, 5, 9}));
  }
}

TEST_F(GroupRecord, OldGroupWrittenBackInTheCurrentLayout) {
  fileVersion.Assign("V8.1.97");
  Group g(nullptr);
  ASSERT_EQ(ReadFrom(g, Python(std::string(kPyRecords) +
                               "out.write(s('Old') + i32(1) + arr(3) + arr(1) + arr(2) + arr(3) +"
                               " i32(0x5A5A))\n")),
            1);
  fileVersion.Assign(kCurrentFileVersion);
  EXPECT_EQ(Written(g),
            Python(std::string(kPyRecords) + "out.write(i32(2) + s('Old') + i32(1) + arr(3))\n"));
}

TEST_F(GroupRecord, RoundTripInBothForms) {
  for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
    SCOPED_TRACE(format);
    GroupList list;
    Group* a = new Group(nullptr);
    a->name.Assign("Default");
    Group* b = new Group(nullptr);
    b->name.Assign("Gates and flags");
    b->groupValue = -4;
    SetMembers(*b, {0, 3, 17});
    list.Append(a);
    list.Append(b);
    const std::string bytes = Written(list, format);

    files.AddFile("in.dat", bytes);
    FileIO io("in.dat");
    ASSERT_EQ(io.Open(format, TypeIO::kRead), 1);
    GroupList back;
    ASSERT_EQ(back.Read(io), 1);
    ASSERT_EQ(back.Count(), 2);
    Group* ra = static_cast<Group*>(back.At(0));
    Group* rb = static_cast<Group*>(back.At(1));
    EXPECT_STREQ(ra->name.Text(), "Default");
    EXPECT_EQ(ra->groupValue, 1);
    EXPECT_EQ(Members(*ra), (std::vector<int32_t>{}));
    EXPECT_STREQ(rb->name.Text(), "Gates and flags");
    EXPECT_EQ(rb->groupValue, -4);
    EXPECT_EQ(Members(*rb), (std::vector<int32_t>{0, 3, 17}));
    EXPECT_EQ(rb->model, nullptr);
  }
}

TEST_F(GroupRecord, UnorderedMembersAreSortedOnReading) {
  Group g(nullptr);
  ASSERT_EQ(ReadFrom(g, Python(std::string(kPyRecords) +
                               "out.write(i32(2) + s('Mixed') + i32(1) + arr(9, 2, 5) +"
                               " i32(0x5A5A))\n")),
            1);
  EXPECT_EQ(Members(g), (std::vector<int32_t>{2, 5, 9}));
  // So that removal finds the member.
  g.OnListChanged(5, ModelChange::kObjects, ModelChange::kRemoved);
  EXPECT_EQ(Members(g), (std::vector<int32_t>{2, 8}));
}

TEST_F(GroupRecord, DamagedRecordsFail) {
  struct Case {
    const char* version;
    const char* python;
  } cases[] = {
      {"V8.14.97", "out.write(b'')\n"},
      {"V8.14.97", "out.write(i32(2))\n"},
      {"V8.14.97", "out.write(i32(2) + i32(-5) + b'abc')\n"},           // bad name length
      {"V8.14.97", "out.write(i32(2) + s('G') + i32(1) + i32(-3))\n"},  // bad member count
      {"V8.14.97", "out.write(i32(2) + s('G') + i32(1) + i32(3) + i32(1, 2))\n"},  // short
      {"V8.14.97", "out.write(i32(2) + s('G') + i32(1) + i32(0x7FFFFFFF))\n"},     // huge count
      {"V8.14.97", "out.write(i32(2) + s('G'))\n"},
      {"V8.1.97", "out.write(s('G') + i32(1) + arr(1))\n"},              // old arrays missing
      {"V8.1.97", "out.write(s('G') + i32(1) + arr(1) + arr() + arr())\n"},
      {"V8.1.97", "out.write(s('G') + i32(1) + arr(1) + arr() + i32(-1) + arr())\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.python);
    fileVersion.Assign(c.version);
    Group g(nullptr);
    EXPECT_EQ(ReadFrom(g, Python(std::string(kPyRecords) + c.python), false), 0);

    // In a list the failed group is deleted and the list read fails (the sanitiser build
    // checks that nothing leaks).
    GroupList list;
    EXPECT_EQ(ReadFrom(list, Python(std::string(kPyRecords) + "out.write(i32(1))\n" + c.python),
                       false),
              0);
    EXPECT_EQ(list.Count(), 0);
  }
}

TEST_F(GroupRecord, FailedWriteIsReported) {
  Group g(nullptr);
  g.name.Assign("Big");
  for (int i = 0; i < 4096; ++i) g.objectIndices.Append(i);
  files.FailWritesAfter(64);
  FileIO io("out.dat");
  ASSERT_EQ(io.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  EXPECT_EQ(g.Write(io), 0);
  io.Close();
  files.ClearFaults();
}

}  // namespace
