// Tests of the file service: path resolution, text mode and the file calls on both back-ends.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory/memory_file_system.h"
#include "platform/posix/posix_file_system.h"

namespace {

namespace fs = std::filesystem;

// A folder tree to test against: on the host (a fresh temp folder) or in memory (under "/data").
class Tree {
public:
    // Virtual because the fixture deletes its tree through a pointer to this base.
    virtual ~Tree() = default;
    virtual void MakeFile(const std::string& rel, const std::string& bytes) = 0;
    virtual void MakeFolder(const std::string& rel) = 0;
    // The tree keeps ownership. In the memory case the file system dies with the tree, so it must
    // be uninstalled first.
    virtual FileSystem* System() = 0;
    // Has no trailing slash; At and the Make functions add the separator.
    std::string root;
};

class HostTree : public Tree {
public:
    HostTree() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/plat_files_XXXXXX";
        root = mkdtemp(name);
    }
    ~HostTree() override { fs::remove_all(root); }
    void MakeFile(const std::string& rel, const std::string& bytes) override {
        fs::path p = fs::path(root) / rel;
        fs::create_directories(p.parent_path());
        // Binary mode keeps CR LF pairs as given, which the text mode test depends on. A file
        // already there is overwritten.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    void MakeFolder(const std::string& rel) override { fs::create_directories(fs::path(root) / rel); }
    FileSystem* System() override { return PosixFileSystemInstance(); }
};

class MemoryTree : public Tree {
public:
    MemoryTree() {
        root = "/data";
        memory.AddFolder(root.c_str());
    }
    void MakeFile(const std::string& rel, const std::string& bytes) override {
        // A failed ASSERT returns from this function alone, not from the calling test, though the
        // test is still marked as failed.
        ASSERT_EQ(memory.AddFile((root + "/" + rel).c_str(), bytes), 1);
    }
    void MakeFolder(const std::string& rel) override {
        ASSERT_EQ(memory.AddFolder((root + "/" + rel).c_str()), 1);
    }
    FileSystem* System() override { return &memory; }
    MemoryFileSystem memory;
};

// Turns a negative result into a marker that no expected path equals. The string is built from the
// returned length, so a wrong length fails the comparison even when the text is right.
std::string Resolved(const std::string& path) {
    char out[1024];
    int n = ResolvePath(path.c_str(), out, sizeof out);
    return n < 0 ? std::string("<fail>") : std::string(out, static_cast<size_t>(n));
}

// Reads until a call returns 0, so short reads in the middle do no harm. The file stays open and
// belongs to the caller.
std::string ReadAll(PlatformFile* f) {
    std::string s;
    char buf[7];  // small, so CR LF pairs fall across read calls
    size_t n;
    while ((n = FileRead(f, buf, sizeof buf)) > 0) s.append(buf, n);
    return s;
}

std::string ReadFile(const std::string& path, const char* mode) {
    PlatformFile* f = FileOpen(path.c_str(), mode);
    // A marker instead of an empty string keeps a failed open apart from an empty file.
    if (!f) return "<no file>";
    std::string s = ReadAll(f);
    FileClose(f);
    return s;
}

// Every test runs against both back-ends, which must agree.
class FilesTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (std::string(GetParam()) == "posix") tree.reset(new HostTree);
        else tree.reset(new MemoryTree);
        // Files are made through the tree and not through this service, so the set-up does not
        // lean on the calls under test.
        SetFileSystem(tree->System());
        tree->MakeFile("palette.tga", "PAL");
        tree->MakeFile("Library/Tracks/Single Track 1.3dd", "TRACK");
        // Two names that differ only in case test the choice between an exact and a loose match.
        // The host folder must therefore be case-sensitive.
        tree->MakeFile("Case.txt", "upper");
        tree->MakeFile("case.txt", "lower");
        tree->MakeFolder("Data/Max");
    }
    void TearDown() override {
        // Passing nullptr brings back the default back-end, and must come before the reset, which
        // destroys the memory file system.
        SetFileSystem(nullptr);
        tree.reset();
    }
    std::string At(const std::string& rel) { return tree->root + "/" + rel; }
    std::unique_ptr<Tree> tree;
};

TEST_P(FilesTest, ResolvesDataPathsAgainstTheEntries) {
    struct Case { const char* given; const char* host; };
    // Parts that exist take the spelling on disk; from the first missing part on, the given
    // spelling is kept. A ".." cancels the part before it even when that folder does not exist.
    // For CASE.TXT both files match loosely, and Case.txt wins because 'C' (67) sorts before 'c'
    // (99).
    const Case cases[] = {
        {"PALETTE.TGA", "palette.tga"},                                          // mixed case
        {"library\\tracks\\single track 1.3dd", "Library/Tracks/Single Track 1.3dd"},  // backslashes
        {"LIBRARY/Tracks\\SINGLE TRACK 1.3DD", "Library/Tracks/Single Track 1.3dd"},
        {"library\\tracks\\New Track.3dd", "Library/Tracks/New Track.3dd"},      // missing last
        {"library\\Missing\\Sub\\X.TXT", "Library/Missing/Sub/X.TXT"},           // missing folder
        {"library\\tracks\\..\\..\\PALETTE.TGA", "palette.tga"},                 // ".."
        {"missing\\..\\palette.tga", "palette.tga"},
        {"library\\.\\tracks", "Library/Tracks"},
        {"library\\\\tracks\\", "Library/Tracks/"},                              // doubled, trailing
        {"data\\max\\", "Data/Max/"},
        {"case.txt", "case.txt"},                                                // exact spelling wins
        {"Case.txt", "Case.txt"},
        {"CASE.TXT", "Case.txt"},                                                // else the smallest
    };
    for (const Case& c : cases)
        EXPECT_EQ(Resolved(At(c.given)), At(c.host)) << c.given;
    EXPECT_EQ(Resolved(tree->root + "\\Library\\.."), tree->root);
}

TEST_P(FilesTest, MapsDriveLetters) {
    // The drive letter is lowered and becomes a folder under /mnt. Nothing has to exist there, and
    // a trailing separator is kept.
    EXPECT_EQ(Resolved("D:\\Install\\Data\\"), "/mnt/d/Install/Data/");
    EXPECT_EQ(Resolved("z:/x.dat"), "/mnt/z/x.dat");
    EXPECT_EQ(Resolved("E:"), "/mnt/e");
    // A, B and C are not data drives: the name stays as given and resolves nowhere.
    EXPECT_EQ(Resolved("C:\\x"), "C:/x");
}

TEST_P(FilesTest, ResolveReportsAShortBuffer) {
    std::string host = At("palette.tga");
    // One byte more than the path, for the terminator. This is the smallest size that works: the
    // result is the length without the terminator, and a buffer of exactly that length fails with
    // -1.
    std::vector<char> out(host.size() + 1);
    EXPECT_EQ(ResolvePath(At("PALETTE.TGA").c_str(), out.data(), out.size()),
              static_cast<int>(host.size()));
    EXPECT_EQ(std::string(out.data()), host);
    EXPECT_EQ(ResolvePath(At("PALETTE.TGA").c_str(), out.data(), host.size()), -1);
    EXPECT_EQ(ResolvePath(At("PALETTE.TGA").c_str(), out.data(), 0), -1);
    EXPECT_EQ(ResolvePath(nullptr, out.data(), out.size()), -1);
}

TEST_P(FilesTest, OpensByAnySpellingAndWritesOverTheExistingFile) {
    EXPECT_EQ(ReadFile(At("LIBRARY\\TRACKS\\single track 1.3DD"), "rb"), "TRACK");
    // Writing through another spelling must reach the existing palette.tga, not make a second file
    // beside it.
    PlatformFile* f = FileOpen(At("PALETTE.TGA").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FileWrite(f, "NEW", 3), 3u);
    EXPECT_EQ(FileClose(f), 0);
    EXPECT_EQ(ReadFile(At("palette.tga"), "rb"), "NEW");
    // A new file keeps the spelling it was created with.
    f = FileOpen(At("library\\tracks\\Made Here.3dd").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    FileClose(f);
    EXPECT_EQ(Resolved(At("LIBRARY\\TRACKS\\MADE HERE.3DD")), At("Library/Tracks/Made Here.3dd"));
}

TEST_P(FilesTest, RefusesWhatIsNoFile) {
    EXPECT_EQ(FileOpen(At("nothing.dat").c_str(), "rb"), nullptr);
    EXPECT_EQ(FileOpen(At("data\\max").c_str(), "rb"), nullptr);         // a folder
    EXPECT_EQ(FileOpen(At("palette.tga\\").c_str(), "rb"), nullptr);     // a file as a folder
    // A write mode creates the file but not the folders above it.
    EXPECT_EQ(FileOpen(At("no folder\\x.dat").c_str(), "wb"), nullptr);  // parent missing
    EXPECT_EQ(FileOpen(At("palette.tga").c_str(), "q"), nullptr);        // bad modes
    // Binary and text exclude each other, so naming both is a bad mode.
    EXPECT_EQ(FileOpen(At("palette.tga").c_str(), "rbt"), nullptr);
    EXPECT_EQ(FileOpen(At("palette.tga").c_str(), ""), nullptr);
    EXPECT_EQ(FileOpen(nullptr, "rb"), nullptr);
    EXPECT_EQ(FileOpen("", "rb"), nullptr);
}

TEST_P(FilesTest, TextModeReadsCrLfAndLfAlike) {
    // In text mode a CR is dropped just when an LF follows directly. The double CR before d and
    // the lone CR at the very end have no such LF and stay. With the 7-byte buffer, the first
    // binary read ends between the two CRs.
    const std::string raw = "a\r\nb\nc\r\rd\r\n\r\ne\r";
    tree->MakeFile("text.txt", raw);
    EXPECT_EQ(ReadFile(At("text.txt"), "r"), "a\nb\nc\r\rd\n\ne\r");
    EXPECT_EQ(ReadFile(At("text.txt"), "rb"), raw);

    PlatformFile* f = FileOpen(At("text.txt").c_str(), "rt");
    ASSERT_NE(f, nullptr);
    std::string got;
    for (int c; (c = FileGetChar(f)) >= 0;) got += static_cast<char>(c);
    EXPECT_EQ(got, "a\nb\nc\r\rd\n\ne\r");
    // Running into the end sets the end mark but is not an error.
    EXPECT_NE(FileEof(f), 0);
    EXPECT_EQ(FileError(f), 0);
    FileClose(f);

    // Writing in text mode leaves the bytes as they are.
    f = FileOpen(At("out.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FileWrite(f, "1\n2\n", 4), 4u);
    FileClose(f);
    EXPECT_EQ(ReadFile(At("out.txt"), "rb"), "1\n2\n");
}

TEST_P(FilesTest, UngetSeekTellAndEndOfFile) {
    tree->MakeFile("n.txt", "12345");
    PlatformFile* f = FileOpen(At("n.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(FileGetChar(f), '1');
    EXPECT_EQ(FileGetChar(f), '2');
    // Handing a byte back moves the position too: two bytes were read, so it goes from 2 to 1, and
    // the next read starts with that '2'.
    EXPECT_EQ(FileUngetChar(f, '2'), '2');
    EXPECT_EQ(FileUngetChar(f, 'x'), -1);  // one byte of push-back
    EXPECT_EQ(FileTell(f), 1);
    char buf[8] = {};
    EXPECT_EQ(FileRead(f, buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "23");
    // -1 is the end-of-file value and not a byte, so it cannot be handed back.
    EXPECT_EQ(FileUngetChar(f, -1), -1);

    EXPECT_EQ(FileRead(f, buf, 8), 2u);  // short at the end
    EXPECT_NE(FileEof(f), 0);
    EXPECT_EQ(FileGetChar(f), -1);
    // Two before the end of five bytes is position 3. A successful seek also clears the end mark.
    EXPECT_EQ(FileSeek(f, -2, FILE_SEEK_END), 0);
    EXPECT_EQ(FileEof(f), 0);
    EXPECT_EQ(FileTell(f), 3);
    EXPECT_EQ(FileGetChar(f), '4');
    EXPECT_EQ(FileSeek(f, 1, FILE_SEEK_SET), 0);
    EXPECT_EQ(FileSeek(f, 2, FILE_SEEK_CUR), 0);
    EXPECT_EQ(FileGetChar(f), '4');
    // A seek to before the start or with an unknown origin fails and leaves the position alone, so
    // it is still 4 after reading the '4'.
    EXPECT_EQ(FileSeek(f, -10, FILE_SEEK_SET), -1);
    EXPECT_EQ(FileSeek(f, 0, 7), -1);
    EXPECT_EQ(FileTell(f), 4);
    // Writing to a file opened for reading fails and marks the error.
    EXPECT_EQ(FileWrite(f, "x", 1), 0u);
    EXPECT_NE(FileError(f), 0);
    EXPECT_EQ(FileClose(f), 0);
}

TEST_P(FilesTest, UpdateModeSwitchesBetweenReadingAndWriting) {
    tree->MakeFile("u.dat", "abcdef");
    PlatformFile* f = FileOpen(At("u.dat").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    char buf[4] = {};
    EXPECT_EQ(FileRead(f, buf, 2), 2u);
    // The write goes on where the read stopped, so XY lands on cd and the next byte read is e.
    EXPECT_EQ(FileWrite(f, "XY", 2), 2u);  // no seek needed in between
    EXPECT_EQ(FileGetChar(f), 'e');
    EXPECT_EQ(FileUngetChar(f, 'e'), 'e');
    EXPECT_EQ(FileWrite(f, "Z", 1), 1u);   // writes over the byte handed back
    EXPECT_EQ(FileFlush(f), 0);
    EXPECT_EQ(FileClose(f), 0);
    EXPECT_EQ(ReadFile(At("u.dat"), "rb"), "abXYZf");

    f = FileOpen(At("u.dat").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    // The seek itself succeeds, yet the write still goes to the end of the file.
    EXPECT_EQ(FileSeek(f, 0, FILE_SEEK_SET), 0);
    EXPECT_EQ(FileWrite(f, "!", 1), 1u);   // appends whatever the position
    FileClose(f);
    EXPECT_EQ(ReadFile(At("u.dat"), "rb"), "abXYZf!");
}

TEST_P(FilesTest, ExistsAndRemove) {
    EXPECT_EQ(FileExists(At("PALETTE.TGA").c_str()), 1);
    EXPECT_EQ(FileExists(At("data\\MAX").c_str()), 1);
    EXPECT_EQ(FileExists(At("data\\MAX\\").c_str()), 1);
    EXPECT_EQ(FileExists(At("nothing").c_str()), 0);
    EXPECT_EQ(FileExists(""), 0);
    EXPECT_EQ(FileExists(nullptr), 0);
    EXPECT_EQ(FileRemove(At("Palette.TGA").c_str()), 0);
    EXPECT_EQ(FileExists(At("palette.tga").c_str()), 0);
    // The file is already gone, so a second removal reports failure.
    EXPECT_EQ(FileRemove(At("palette.tga").c_str()), -1);
    EXPECT_EQ(FileRemove(At("data\\max").c_str()), -1);  // folders are not removed
    EXPECT_EQ(FileExists(At("data\\max").c_str()), 1);
}

TEST_P(FilesTest, RenameReplacesTheTargetInOneStep) {
    tree->MakeFile("old.cfg", "OLD");
    tree->MakeFile("x.new", "NEW");
    // Both names are given in another spelling, and the target is replaced rather than joined by a
    // second file.
    EXPECT_EQ(FileRename(At("X.NEW").c_str(), At("OLD.CFG").c_str()), 0);
    EXPECT_EQ(ReadFile(At("old.cfg"), "rb"), "NEW");
    EXPECT_EQ(FileExists(At("x.new").c_str()), 0);
    // With the source gone the rename fails, and the target must survive, as the next rename needs
    // it.
    EXPECT_EQ(FileRename(At("x.new").c_str(), At("old.cfg").c_str()), -1);  // no source
    EXPECT_EQ(FileRename(At("old.cfg").c_str(), At("fresh.cfg").c_str()), 0);
    EXPECT_EQ(ReadFile(At("fresh.cfg"), "rb"), "NEW");
    // A folder is never replaced; the file stays where it was.
    EXPECT_EQ(FileRename(At("fresh.cfg").c_str(), At("data\\max").c_str()), -1);
    EXPECT_EQ(ReadFile(At("fresh.cfg"), "rb"), "NEW");
    EXPECT_EQ(FileExists(At("data\\max\\").c_str()), 1);
    EXPECT_EQ(FileRename(nullptr, At("fresh.cfg").c_str()), -1);
}

TEST_P(FilesTest, SafeSaveReplacesTheOldFileOnlyWhenCommitted) {
    tree->MakeFile("CRF.CFG", "old settings");
    const std::string path = At("crf.cfg");
    {
        SafeSave save;
        ASSERT_EQ(save.Begin(path.c_str(), "w"), 1);
        // The refused second Begin must not disturb the save in progress: the write after it still
        // goes to the first file.
        EXPECT_EQ(save.Begin(path.c_str(), "w"), 0);  // one save at a time
        ASSERT_EQ(FileWrite(save.File(), "new", 3), 3u);
        // Until the commit the old file is there as it was.
        EXPECT_EQ(ReadFile(At("CRF.CFG"), "rb"), "old settings");
        EXPECT_EQ(save.Commit(), 1);
        // A commit ends the save, so there is no file left to write to and a second commit has
        // nothing to do.
        EXPECT_EQ(save.File(), nullptr);
        EXPECT_EQ(save.Commit(), 0);
    }
    EXPECT_EQ(ReadFile(At("CRF.CFG"), "rb"), "new");
    // New bytes are gathered in a file named after the target plus this suffix; after a commit or
    // an abandoned save it must be gone.
    EXPECT_EQ(FileExists((path + SafeSave::kSafeSaveSuffix).c_str()), 0);
    {
        SafeSave abandoned;  // never committed: the destructor drops the new file
        ASSERT_EQ(abandoned.Begin(path.c_str(), "wb"), 1);
        FileWrite(abandoned.File(), "lost", 4);
    }
    EXPECT_EQ(ReadFile(At("CRF.CFG"), "rb"), "new");
    EXPECT_EQ(FileExists((path + SafeSave::kSafeSaveSuffix).c_str()), 0);
    // A rename that cannot happen (a folder in the way) fails and leaves no new file.
    EXPECT_EQ(FileSaveWhole(At("data\\max").c_str(), "x", 1), 0);
    EXPECT_EQ(FileExists(At("data\\max\\").c_str()), 1);
    EXPECT_EQ(FileExists(At("data\\max.new").c_str()), 0);
    EXPECT_EQ(FileSaveWhole(path.c_str(), "whole", 5), 1);
    EXPECT_EQ(ReadFile(path, "rb"), "whole");
    SafeSave refused;
    EXPECT_EQ(refused.Begin(path.c_str(), "r"), 0);  // not a write mode
    EXPECT_EQ(refused.Begin(nullptr, "w"), 0);
}

TEST(SafeSaveFaults, AFailedWriteOrRenameLeavesTheOldFileWhole) {
    MemoryFileSystem memory;
    SetFileSystem(&memory);
    // Old and new contents have the same length but different bytes, so a half-written mix would
    // show up in the comparison.
    const std::string old(100, 'o');
    memory.AddFile("HighScores.dat", old);
    const std::string fresh(100, 'n');
    // The disk fills half-way through the new file.
    memory.FailWritesAfter(50);
    // The write fails after 50 of the 100 bytes. The save must report 0, keep the old file and
    // remove the partial one, so the file count stays at 1.
    EXPECT_EQ(FileSaveWhole("HighScores.dat", fresh.data(), fresh.size()), 0);
    memory.ClearFaults();
    std::string bytes;
    ASSERT_EQ(memory.GetFile("HighScores.dat", &bytes), 1);
    EXPECT_EQ(bytes, old);
    EXPECT_EQ(memory.GetFile("HighScores.dat.new", &bytes), 0);
    EXPECT_EQ(memory.FileCount(), 1);
    // The rename is refused.
    memory.FailNextRename();
    EXPECT_EQ(FileSaveWhole("HighScores.dat", fresh.data(), fresh.size()), 0);
    ASSERT_EQ(memory.GetFile("HighScores.dat", &bytes), 1);
    EXPECT_EQ(bytes, old);
    EXPECT_EQ(memory.FileCount(), 1);
    // The new file cannot be made.
    memory.FailNextOpen();
    EXPECT_EQ(FileSaveWhole("HighScores.dat", fresh.data(), fresh.size()), 0);
    ASSERT_EQ(memory.GetFile("HighScores.dat", &bytes), 1);
    EXPECT_EQ(bytes, old);
    // None of the three failed saves may leave a file open.
    EXPECT_EQ(memory.OpenCount(), 0);
    // No ClearFaults is needed before this: the rename and open faults each strike once and are
    // used up, so the same save now succeeds.
    EXPECT_EQ(FileSaveWhole("HighScores.dat", fresh.data(), fresh.size()), 1);
    ASSERT_EQ(memory.GetFile("HighScores.dat", &bytes), 1);
    EXPECT_EQ(bytes, fresh);
    SetFileSystem(nullptr);
}

// The parameter becomes the end of each test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Backends, FilesTest, ::testing::Values("posix", "memory"),
                         [](const auto& info) { return std::string(info.param); });

TEST(FileRouting, OpenFilesStayWithTheirBackEnd) {
    EXPECT_EQ(GetFileSystem(), PosixFileSystemInstance());
    // The same name with different contents in both shows which back-end answered.
    MemoryFileSystem a, b;
    a.AddFile("x.dat", "from a");
    b.AddFile("x.dat", "from b");
    SetFileSystem(&a);
    PlatformFile* f = FileOpen("x.dat", "rb");
    ASSERT_NE(f, nullptr);
    // Switching affects later opens only. The open file goes on reading from the first back-end,
    // and closing it brings that one's open count back to 0.
    SetFileSystem(&b);
    EXPECT_EQ(ReadAll(f), "from a");
    EXPECT_EQ(ReadFile("x.dat", "rb"), "from b");
    EXPECT_EQ(FileClose(f), 0);
    EXPECT_EQ(a.OpenCount(), 0);
    SetFileSystem(nullptr);
    EXPECT_EQ(GetFileSystem(), PosixFileSystemInstance());
}

// A null file gives each call its ordinary failure value: 0 for the byte counts, -1 for the
// others, and a non-zero error mark, so callers can check results without testing the pointer
// first.
TEST(FileRouting, NullFilesFailQuietly) {
    char buf[4];
    EXPECT_EQ(FileClose(nullptr), -1);
    EXPECT_EQ(FileRead(nullptr, buf, 4), 0u);
    EXPECT_EQ(FileWrite(nullptr, buf, 4), 0u);
    EXPECT_EQ(FileGetChar(nullptr), -1);
    EXPECT_EQ(FileUngetChar(nullptr, 'a'), -1);
    EXPECT_EQ(FileSeek(nullptr, 0, FILE_SEEK_SET), -1);
    EXPECT_EQ(FileTell(nullptr), -1);
    EXPECT_EQ(FileFlush(nullptr), -1);
    EXPECT_NE(FileError(nullptr), 0);
}

}  // namespace
