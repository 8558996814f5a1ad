// Tests of the model stream versions: list order, range gates and the revision field of records.
#include "scene/file_version.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "tests/support/file_version_fixture.h"
#include "tests/support/temp_files.h"

namespace {

// Checks how a version string steers the reading of model files. The tests assign fileVersion, the
// state that the range gates and ReadRevision consult, and then look at the answer or at how many
// integers a read consumes. Versions are compared by their position in the list, and a string
// outside the list behaves like the current version. It must therefore be set before a read
// starts.
class FileVersionTest : public FileVersionKept {};

TEST_F(FileVersionTest, TenVersionsOldestFirst) {
  const char* expected[] = {"V7.7.96",  "V6.2.97",  "V6.17.97", "V6.32.97", "V7.5.97",
                            "V7.6.97",  "V7.13.97", "V7.30.97", "V8.1.97",  "V8.14.97"};
  // A fatal check, because the loop below indexes the ten expected strings by this count and would
  // run past them if the list grew.
  ASSERT_EQ(kFileVersionCount, 10);
  for (int i = 0; i < kFileVersionCount; ++i) {
    EXPECT_STREQ(kFileVersions[i], expected[i]);
    EXPECT_EQ(VersionIndex(expected[i]), i);
    EXPECT_EQ(VersionIndex(Str(expected[i])), i);
  }
  EXPECT_STREQ(kCurrentFileVersion, "V8.14.97");
  // Exact, byte for byte.
  const char* strangers[] = {"V8.14.98", "v8.14.97", "V8.14.97 ", "", "V9"};
  for (const char* s : strangers) EXPECT_EQ(VersionIndex(s), -1) << s;
  EXPECT_EQ(VersionIndex(static_cast<const char*>(nullptr)), -1);
  EXPECT_EQ(VersionIndex(Str()), -1);
}

TEST_F(FileVersionTest, RangeGatesFollowTheListOrder) {
  // Positions decide: V6.2.97 is entry 1 and V7.7.96 entry 0, so the first gate is met although 6
  // is less than 7.
  const struct {
    const char* current;
    const char* gate;
    bool atLeast;
  } cases[] = {
      {"V6.2.97", "V7.7.96", true},    // the list's order, not the numbers'
      {"V7.7.96", "V6.2.97", false},
      {"V6.32.97", "V6.32.97", true},
      {"V6.32.97", "V7.5.97", false},
      {"V8.1.97", "V8.14.97", false},
      {"V8.14.97", "V8.14.97", true},
      {"V8.14.97", "V7.7.96", true},
      {"V10.0.0", "V8.14.97", true},   // a stranger reads as the current version
      {"V8.14.97", "V5.0.0", false},   // a gate not in the list is never met
  };
  for (const auto& c : cases) {
    fileVersion.Assign(c.current);
    EXPECT_EQ(FileVersionAtLeast(c.gate), c.atLeast) << c.current << " >= " << c.gate;
  }
  // A null version also counts as the current one and so meets the newest gate.
  fileVersion.Assign(nullptr);
  EXPECT_TRUE(FileVersionAtLeast(kCurrentFileVersion));
}

// Every record begins with its revision, but only under versions that are not one of the nine
// older ones.
TEST_F(FileVersionTest, RevisionIsReadOnlyOutsideTheOlderVersions) {
  const std::string path = TempDir() + "/record";
  for (int format : {TypeIO::kFormatBinary, TypeIO::kFormatText}) {
    {
      FileIO out(path.c_str());
      ASSERT_EQ(out.Open(format, TypeIO::kWrite), 1);
      // The file holds 13 and then 77 whichever version reads it. A reader that expects a revision
      // gets 13 and leaves 77; an older version gets revision 0 without consuming anything, so its
      // next integer is 13.
      ASSERT_EQ(WriteRevision(out, 13), 1);
      out.WriteInt(77);
      out.Close();
    }
    struct Case {
      const char* version;
      bool carriesRevision;
    };
    std::vector<Case> cases;
    // Only entry 9, the newest, carries a revision; entries 0 to 8 are the older versions.
    for (int i = 0; i < kFileVersionCount; ++i) cases.push_back({kFileVersions[i], i == 9});
    cases.push_back({"V1.0.0", true});  // none of the older strings
    cases.push_back({nullptr, true});
    for (const Case& c : cases) {
      fileVersion.Assign(c.version);
      EXPECT_EQ(FileVersionIsOlder(), !c.carriesRevision) << (c.version ? c.version : "null");
      FileIO in(path.c_str());
      ASSERT_EQ(in.Open(format, TypeIO::kRead), 1);
      // The odd starting value shows that ReadRevision stores 0 itself under older versions.
      int32_t revision = -5;
      ASSERT_EQ(ReadRevision(in, revision), 1);
      int32_t next = 0;
      in.ReadInt(next);
      EXPECT_EQ(revision, c.carriesRevision ? 13 : 0) << (c.version ? c.version : "null");
      EXPECT_EQ(next, c.carriesRevision ? 77 : 13) << (c.version ? c.version : "null");
      in.Close();
    }
  }
}

TEST_F(FileVersionTest, MissingRevisionFailsOnlyWhenOneIsExpected) {
  const std::string path = TempDir() + "/empty";
  { FILE* f = std::fopen(path.c_str(), "wb"); ASSERT_NE(f, nullptr); std::fclose(f); }
  for (const char* version : {"V8.14.97", "V8.1.97"}) {
    fileVersion.Assign(version);
    FileIO in(path.c_str());
    ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
    int32_t revision = -5;
    // In an empty file the current version fails for want of an integer. The older one succeeds
    // because it reads nothing, which also leaves the stream in a good state.
    const int expected = fileVersion.Equals("V8.14.97") ? 0 : 1;
    EXPECT_EQ(ReadRevision(in, revision), expected) << version;
    EXPECT_EQ(revision, 0) << version;
    EXPECT_EQ(in.Good() != 0, expected == 1) << version;
  }
}

}  // namespace
