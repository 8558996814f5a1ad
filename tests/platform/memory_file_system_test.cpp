// Tests of the in-memory file back-end: its fault hooks and its own rules for names.
#include "platform/memory/memory_file_system.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the global file calls against an in-memory back-end and checks both the results and the
// bytes it holds. Each test gets a fresh back-end with one eight-byte file, installed before the
// body runs and taken out after it. The body opens files through the global calls, and uses the
// member directly to set faults, add fixtures or fetch contents. Every handle has to be closed
// within the test, because the teardown expects an open count of zero.
class MemoryFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(memory.AddFile("Library/abcdefgh.dat", "abcdefgh"), 1);
        SetFileSystem(&memory);
    }
    void TearDown() override {
        SetFileSystem(nullptr);
        EXPECT_EQ(memory.OpenCount(), 0);
    }
    MemoryFileSystem memory;
};

TEST_F(MemoryFileSystemTest, FailNextOpenFailsOnce) {
    memory.FailNextOpen();
    EXPECT_EQ(FileOpen("library\\ABCDEFGH.DAT", "rb"), nullptr);
    PlatformFile* f = FileOpen("library\\ABCDEFGH.DAT", "rb");
    ASSERT_NE(f, nullptr);
    FileClose(f);
}

TEST_F(MemoryFileSystemTest, WritesFailAfterTheBudget) {
    // The budget counts bytes over successive writes, not calls: 3 of the 5 go in the first write,
    // 2 of the next 4 fit, then nothing does.
    memory.FailWritesAfter(5);
    PlatformFile* f = FileOpen("out.dat", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FileWrite(f, "123", 3), 3u);
    EXPECT_EQ(FileError(f), 0);
    EXPECT_EQ(FileWrite(f, "4567", 4), 2u);  // cut short, as on a full disk
    EXPECT_NE(FileError(f), 0);
    EXPECT_EQ(FileWrite(f, "8", 1), 0u);
    EXPECT_NE(FileFlush(f), 0);
    FileClose(f);
    std::string bytes;
    ASSERT_EQ(memory.GetFile("OUT.DAT", &bytes), 1);
    EXPECT_EQ(bytes, "12345");

    // The append starts after the five bytes that got through, so 5 + 3 gives eight.
    memory.ClearFaults();
    f = FileOpen("out.dat", "ab");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FileWrite(f, "678", 3), 3u);
    FileClose(f);
    ASSERT_EQ(memory.GetFile("out.dat", &bytes), 1);
    EXPECT_EQ(bytes, "12345678");
}

TEST_F(MemoryFileSystemTest, TruncatedReadsEndEarly) {
    memory.TruncateReads(4);
    PlatformFile* f = FileOpen("library/abcdefgh.dat", "rb");
    ASSERT_NE(f, nullptr);
    char buf[8];
    EXPECT_EQ(FileRead(f, buf, 8), 4u);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_NE(FileEof(f), 0);
    EXPECT_EQ(FileGetChar(f), -1);
    // The cut did not change the file: the same handle now goes on from position 4, where 'e' is.
    memory.ClearFaults();
    EXPECT_EQ(FileGetChar(f), 'e');
    FileClose(f);
}

TEST_F(MemoryFileSystemTest, HandlesShareTheBytesAndOutliveRemoval) {
    PlatformFile* r = FileOpen("library/abcdefgh.dat", "rb");
    PlatformFile* w = FileOpen("library/abcdefgh.dat", "r+b");
    ASSERT_NE(r, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(FileWrite(w, "AB", 2), 2u);
    // Removal takes the name away at once, yet both handles keep the bytes alive, so r still reads
    // the AB written through w.
    EXPECT_EQ(FileRemove("library/abcdefgh.dat"), 0);
    EXPECT_EQ(memory.FileCount(), 0);
    char buf[3];
    EXPECT_EQ(FileRead(r, buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "ABc");
    EXPECT_EQ(memory.OpenCount(), 2);
    FileClose(r);
    FileClose(w);
}

TEST_F(MemoryFileSystemTest, SeekingPastTheEndThenWritingFillsWithZeros) {
    PlatformFile* f = FileOpen("gap.dat", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FileSeek(f, 3, FILE_SEEK_SET), 0);
    EXPECT_EQ(FileWrite(f, "x", 1), 1u);
    // Seeking alone adds no bytes: the file is still four bytes long at the end.
    EXPECT_EQ(FileSeek(f, INT64_MAX, FILE_SEEK_SET), 0);
    EXPECT_EQ(FileSeek(f, 1, FILE_SEEK_CUR), -1);  // would overflow
    FileClose(f);
    std::string bytes;
    ASSERT_EQ(memory.GetFile("gap.dat", &bytes), 1);
    // The length is given because a string built from the literal alone would stop at its first
    // zero byte.
    EXPECT_EQ(bytes, std::string("\0\0\0x", 4));
}

TEST_F(MemoryFileSystemTest, DriveFoldersResolveWithoutCase) {
    ASSERT_EQ(memory.AddFile("/mnt/d/Install/Data/Max/engine.gbl", "GBL"), 1);
    char out[128];
    ASSERT_GT(ResolvePath("d:\\INSTALL\\data\\max\\ENGINE.GBL", out, sizeof out), 0);
    EXPECT_STREQ(out, "/mnt/d/Install/Data/Max/engine.gbl");
    std::string bytes;
    EXPECT_EQ(memory.GetFile("D:\\install\\data\\max\\engine.gbl", &bytes), 1);
    EXPECT_EQ(bytes, "GBL");
}

TEST_F(MemoryFileSystemTest, FixtureNamesAreTakenAsSpelt) {
    EXPECT_EQ(memory.AddFile("Library/ABCDEFGH.dat", "other"), 1);  // a second spelling
    EXPECT_EQ(memory.FileCount(), 2);
    EXPECT_EQ(memory.AddFile("Library", "x"), 0);        // a folder is in the way
    EXPECT_EQ(memory.AddFolder("Library/abcdefgh.dat"), 0);  // a file is in the way
    EXPECT_EQ(memory.AddFile("Library/abcdefgh.dat/x", "x"), 0);
    EXPECT_EQ(memory.AddFile("a/../b", "x"), 0);
    EXPECT_EQ(memory.AddFile(nullptr, "x"), 0);
    std::string bytes;
    EXPECT_EQ(memory.GetFile("library", &bytes), 0);
}

}  // namespace
