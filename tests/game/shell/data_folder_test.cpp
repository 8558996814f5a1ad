// Tests of finding the track worlds: here first, then the drives in order, else a message.
#include "game/shell/data_folder.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "platform/memory/memory_message_box.h"

namespace {

class DataFolder : public ::testing::Test {
protected:
  void SetUp() override {
    // Both services are installed as pointers to this fixture's members, so TearDown has to clear
    // them before the members are destroyed.
    SetFileSystem(&files);
    SetMessageBoxSink(&boxes);
  }
  void TearDown() override {
    SetMessageBoxSink(nullptr);
    SetFileSystem(nullptr);
  }
  MemoryFileSystem files;
  MemoryMessageBoxSink boxes;
  // The filler lets a test tell a prefix that was emptied from one that was not written.
  char prefix[260] = "unset";
};

TEST_F(DataFolder, LocalLibraryWins) {
  files.AddFile("library/tracks/Single Track 1.3dd", "x");
  // Both places hold the tracks, so the empty prefix below shows that the local library was taken
  // and drive E was not.
  files.AddFile("/mnt/e/install/data/max/library/tracks/single track 1.3dd", "x");
  EXPECT_EQ(LocateDataFolder(prefix, sizeof prefix), 1);
  EXPECT_STREQ(prefix, "");
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(DataFolder, FirstDriveHoldingTheTracksGivesThePrefix) {
  // Drive E has nothing here, so the search must pass it and stop at F, before G.
  files.AddFile("/mnt/f/install/data/max/library/tracks/single track 1.3dd", "x");
  files.AddFile("/mnt/g/install/data/max/library/tracks/single track 1.3dd", "x");
  EXPECT_EQ(LocateDataFolder(prefix, sizeof prefix), 1);
  EXPECT_STREQ(prefix, "F:\\install\\data\\max\\library\\");
}

TEST_F(DataFolder, NowhereShowsItsOwnMessage) {
  EXPECT_EQ(LocateDataFolder(prefix, sizeof prefix), 0);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].caption, "Error");
  EXPECT_EQ(boxes.boxes[0].text,
            "Required data files are missing or corrupted; you may need to reinstall Crestfall.");
}

}  // namespace
