// Tests of Library and LibraryEntry: archives laid out by Python's struct, shared objects and
// their counts, targets, loose files, unsafe names and failures that must leave nothing behind.
#include "core/library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/file_io.h"
#include "core/filter_tga.h"
#include "core/font.h"
#include "core/image.h"
#include "core/palette.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "scene/file_version.h"
#include "scene/model3d.h"
#include "tests/support/python.h"

namespace {

// The test archive: good entries of the three core kinds, then entries whose data is damaged
// or missing. Each entry's name, offset and kind are laid out as the game's archive has them.
const char* const kArchiveScript = R"(
def s(t):
    b = t.encode()
    return struct.pack('<i', len(b)) + b
image = struct.pack('<7i', 3, 2, 32, 6, 0, 12, 0) + struct.pack('<6I', *[0xFF000000 | i * 0x10203 for i in range(6)])
palette = bytes((i * 7) % 256 for i in range(768))
font = struct.pack('<i', 3) + b''.join(struct.pack('<4i', i, 2 * i, i + 1, 10 + i) for i in range(3))
huge = struct.pack('<7i', 30000, 30000, 32, 6, 0, 120000, 0)
short_image = struct.pack('<7i', 3, 2, 32, 6, 0, 12, 0) + struct.pack('<2I', 1, 2)
blobs = [image, palette, font, huge, short_image]
entries = [('Sky.image', 0, 1), ('palette.PAL', 1, 3), ('default.font', 2, 4), ('odd.thing', 1, 9),
           ('huge.image', 3, 1), ('short.image', 4, 1), ('short.pal', 'short', 3),
           ('negative.image', 'negative', 1), ('past.image', 'past', 1), ('font.as.image', 2, 1)]
table = 12 + sum(16 + len(name.encode()) for name, _, _ in entries)
starts, at = [], table
for b in blobs:
    starts.append(at)
    at += len(b)
total = at
def offset(where):
    if where == 'short': return total - 100
    if where == 'negative': return -4
    if where == 'past': return total + 1000
    return starts[where]
out.write(struct.pack('<iii', 0x12345678, -7, len(entries)))
for name, where, kind in entries:
    out.write(struct.pack('<i', 0) + s(name) + struct.pack('<ii', offset(where), kind))
for b in blobs:
    out.write(b)
)";

// Has to match the number of entries in the script above; tests also use it as the index of the
// first entry added after the archive's own.
constexpr int kArchiveEntries = 10;

// Repeats the script's formula for the sky image. Its rows are three pixels wide, so pixel (2, 1)
// is word 1 x 3 + 2 = 5, or 0xFF050A0F.
uint32_t ImageWord(int i) { return 0xFF000000u | static_cast<uint32_t>(i) * 0x10203u; }

// A ".image" file of our own writer for loose files: w x h, 32 bits, pixel i = seed + i.
std::string ImageFileBytes(MemoryFileSystem& fs, int32_t w, int32_t h, uint32_t seed) {
  // Save goes through the global file system, so fs has to be the one currently set. The fixture
  // sees to that.
  Image image(w, h, IPF_8888_ARGB, nullptr);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) image.PutPixel(x, y, seed + static_cast<uint32_t>(y * w + x));
  }
  EXPECT_EQ(image.Save("scratch.image"), 1);
  std::string bytes;
  EXPECT_EQ(fs.GetFile("scratch.image", &bytes), 1);
  // The scratch file is removed so that the test's folder holds just the files it adds itself.
  fs.Remove("scratch.image");
  return bytes;
}

// Copies four bytes, so it suits 32-bit images alone, and the image must have pixels. Using memcpy
// avoids reading a byte address through a uint32_t pointer.
uint32_t PixelOf(Image* image, int32_t x, int32_t y) {
  uint32_t v = 0;
  std::memcpy(&v, image->PixelAddress(x, y), 4);
  return v;
}

class LibraryTest : public ::testing::Test {
protected:
  void SetUp() override {
    // From here on libraries and images work in memory, and each test starts with a new file
    // system that holds just the archive.
    SetFileSystem(&fs);
    archiveBytes = CheckedPython(kArchiveScript);
    // Twelve bytes are the header alone, so anything not longer has no entries to test.
    ASSERT_GT(archiveBytes.size(), 12u);
    fs.AddFile("engine.gbl", archiveBytes);
  }
  // The global pointer is cleared while fs still exists; the fixture's members are destroyed after
  // TearDown.
  void TearDown() override { SetFileSystem(nullptr); }

  LibraryEntry* Entry(Library& library, int32_t index) {
    // The cast is unchecked and relies on the table holding nothing but entries, and on the caller
    // having checked the count first.
    return static_cast<LibraryEntry*>(library.At(index));
  }

  MemoryFileSystem fs;
  std::string archiveBytes;
};

TEST_F(LibraryTest, LoadReadsHeaderAndTableAndClosesTheArchive) {
  Library library;
  ASSERT_EQ(library.Load("engine.gbl"), 1);
  EXPECT_EQ(library.headerWord1, 0x12345678);
  EXPECT_EQ(library.headerWord2, -7);
  ASSERT_EQ(library.Count(), kArchiveEntries);
  // Load closes the archive once the table is read. Later reads open it again for as long as they
  // need it.
  EXPECT_EQ(library.openCount, 0);
  EXPECT_EQ(fs.OpenCount(), 0);
  LibraryEntry* sky = Entry(library, 0);
  EXPECT_STREQ(sky->name.Text(), "Sky.image");
  EXPECT_EQ(sky->kind, LibraryEntry::kKindImage);
  // Loading reads names, offsets and kinds but no data; an object is made at the first Get.
  EXPECT_EQ(sky->object, nullptr);
  EXPECT_EQ(sky->shareCount, 0);
  EXPECT_EQ(sky->library, &library);
  EXPECT_STREQ(Entry(library, 3)->name.Text(), "odd.thing");
  // An unknown kind and a negative offset are kept as they were read. Load does not judge them,
  // and the failure comes when the object is asked for.
  EXPECT_EQ(Entry(library, 3)->kind, 9);
  EXPECT_EQ(Entry(library, 7)->dataOffset, -4);
}

TEST_F(LibraryTest, SharedObjectsAreFoundWithoutCaseAndCounted) {
  Library library;
  ASSERT_EQ(library.Load("engine.gbl"), 1);
  // A null target asks for the shared object. The first call reads it from the archive, and later
  // calls return the same pointer and add to the count.
  Type* first = library.Get(nullptr, "SKY.IMAGE", 0);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->GetType(), Image::ClassRecord());
  Image* sky = static_cast<Image*>(first);
  EXPECT_EQ(sky->width, 3);
  EXPECT_EQ(sky->height, 2);
  EXPECT_EQ(PixelOf(sky, 2, 1), ImageWord(5));
  EXPECT_EQ(library.Get(nullptr, "sky.image", 0), first);
  EXPECT_EQ(Entry(library, 0)->shareCount, 2);
  EXPECT_EQ(fs.OpenCount(), 0);

  library.Release(first);
  EXPECT_EQ(Entry(library, 0)->object, first);
  // From here on first points at a destroyed object. It may still be passed as a value to look
  // for, but must not be dereferenced.
  library.Release(first);
  EXPECT_EQ(Entry(library, 0)->object, nullptr);  // destroyed at the last release
  EXPECT_EQ(Entry(library, 0)->shareCount, 0);
  library.Release(first);  // no longer held: nothing changes
  EXPECT_EQ(Entry(library, 0)->shareCount, 0);

  Image* again = static_cast<Image*>(library.Get(nullptr, "Sky.image", 0));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(PixelOf(again, 0, 0), ImageWord(0));
  EXPECT_EQ(Entry(library, 0)->shareCount, 1);

  Palette* palette = static_cast<Palette*>(library.Get(nullptr, "Palette.pal", 0));
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->GetType(), Palette::ClassRecord());
  // Byte 767 was written as 767 x 7 = 5369, which is 249 modulo 256. As the last byte it shows
  // that the whole palette was read.
  EXPECT_EQ(palette->colours[767], (767 * 7) % 256);
  FontCellArray* font = static_cast<FontCellArray*>(library.Get(nullptr, "DEFAULT.FONT", 0));
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->Count(), 3);
  // The script writes cell i as i, 2i, i + 1, 10 + i, so the last cell is 2, 4, 3, 12.
  EXPECT_EQ(font->data[2], (FontCell{2, 4, 3, 12}));
  // The library destroys what it still shares.
}

TEST_F(LibraryTest, ReleaseOfAForeignPointerChangesNothing) {
  Library library;
  ASSERT_EQ(library.Load("engine.gbl"), 1);
  Type* sky = library.Get(nullptr, "sky.image", 0);
  ASSERT_NE(sky, nullptr);
  Image foreign;
  // The foreign image has the same class as the shared one, so Release has to go by the pointer
  // and not by the type.
  library.Release(&foreign);
  library.Release(nullptr);
  EXPECT_EQ(Entry(library, 0)->shareCount, 1);
  EXPECT_EQ(Entry(library, 0)->object, sky);
}

TEST_F(LibraryTest, TargetsAreFilledWithoutSharing) {
  Library library;
  ASSERT_EQ(library.Load("engine.gbl"), 1);
  Image target;
  // With a target, Get fills the caller's object and returns it. The library keeps no reference,
  // so nothing has to be released.
  EXPECT_EQ(library.Get(&target, "sky.IMAGE", 1), &target);
  EXPECT_EQ(PixelOf(&target, 1, 0), ImageWord(1));
  EXPECT_EQ(Entry(library, 0)->object, nullptr);
  EXPECT_EQ(Entry(library, 0)->shareCount, 0);

  // With a share out, a target read leaves the count alone.
  Type* shared = library.Get(nullptr, "sky.image", 0);
  Image second;
  EXPECT_EQ(library.Get(&second, "sky.image", 0), &second);
  EXPECT_EQ(Entry(library, 0)->shareCount, 1);
  EXPECT_NE(shared, &second);

  // A target of another class is refused.
  Palette wrong;
  // The target's class has to fit the entry's kind. Otherwise Get returns null, and closes the
  // archive as it does after a success.
  EXPECT_EQ(library.Get(&wrong, "sky.image", 0), nullptr);
  EXPECT_EQ(library.Count(), kArchiveEntries);
  EXPECT_EQ(fs.OpenCount(), 0);
}

// Entries whose data cannot give an object: each fails, counts nothing, keeps no object, and
// leaves the archive closed so that the next read starts afresh.
TEST_F(LibraryTest, DamagedEntriesFailAndLeaveNothing) {
  Library library;
  ASSERT_EQ(library.Load("engine.gbl"), 1);
  // Each entry fails for its own reason: the huge image would need 3600000000 bytes, the short
  // image has two of its six pixels, and the short palette starts 100 bytes before the end of the
  // file. The font read as an image gives a width of 3 and a height of 0.
  const char* const names[] = {"odd.thing",      "huge.image", "short.image",  "short.pal",
                               "negative.image", "past.image", "font.as.image"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // Loose files are allowed in this call, so the failure also shows that the archive's entry was
    // the one used.
    EXPECT_EQ(library.Get(nullptr, name, 1), nullptr);
    LibraryEntry* entry = library.FindEntry(name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->object, nullptr);
    EXPECT_EQ(entry->shareCount, 0);
    // Every early exit has to undo its open. A count left at 1 would keep the archive open, and
    // the next read would start from wherever the failed one stopped.
    EXPECT_EQ(library.openCount, 0);
    EXPECT_EQ(fs.OpenCount(), 0);
  }
  // A name in the archive never falls back to a loose file, even when one exists.
  fs.AddFile("library/short.pal", std::string(768, '\x01'));
  EXPECT_EQ(library.Get(nullptr, "short.pal", 1), nullptr);
  Palette target;
  // The rule holds for a target too, although the loose palette has the right class and a full 768
  // bytes.
  EXPECT_EQ(library.Get(&target, "short.pal", 1), nullptr);
  EXPECT_EQ(library.Count(), kArchiveEntries);
  // A good entry still loads after the failures.
  EXPECT_NE(library.Get(nullptr, "palette.pal", 0), nullptr);
}

TEST_F(LibraryTest, CutTableKeepsTheEntriesReadSoFar) {
  // Cut inside the third entry record.
  const size_t cut = 12 + (16 + 9) + (16 + 11) + 6;
  // An entry takes 16 bytes plus its name: 12 + 25 + 27 + 6 = 70. The cut leaves the third record
  // with its first word and half of its name length.
  fs.AddFile("cut.gbl", archiveBytes.substr(0, cut));
  Library library;
  EXPECT_EQ(library.Load("cut.gbl"), 0);
  // Load reports the failure but does not empty the table, so a caller that ignores the result
  // still works with two entries.
  EXPECT_EQ(library.Count(), 2);
  EXPECT_EQ(fs.OpenCount(), 0);
  // The two entries point past the cut: their data cannot be read.
  EXPECT_EQ(library.Get(nullptr, "sky.image", 0), nullptr);
}

TEST_F(LibraryTest, MissingArchiveLeavesLooseFilesOnly) {
  fs.AddFile("library/sky.image", ImageFileBytes(fs, 2, 2, 40));
  Library library;
  EXPECT_EQ(library.Load("no such.gbl"), 0);
  EXPECT_EQ(library.Count(), 0);
  EXPECT_EQ(library.openCount, 0);
  // With 0 as the last argument a name missing from the table is simply not found, whatever lies
  // in the folder.
  EXPECT_EQ(library.Get(nullptr, "sky.image", 0), nullptr);
  Image* sky = static_cast<Image*>(library.Get(nullptr, "sky.image", 1));
  ASSERT_NE(sky, nullptr);
  // The pixels are 40 + y x 2 + x, so the last one is 43. A library whose Load failed can still
  // serve loose files.
  EXPECT_EQ(PixelOf(sky, 1, 1), 43u);
}

TEST_F(LibraryTest, LooseFilesJoinTheTableOnceAndComeBackFromTheirFile) {
  fs.AddFile("library/Extra.image", ImageFileBytes(fs, 2, 1, 100));
  Library library;
  ASSERT_EQ(library.Load("engine.gbl"), 1);
  EXPECT_EQ(library.Get(nullptr, "extra.image", 0), nullptr);  // not allowed: no entry
  EXPECT_EQ(library.Count(), kArchiveEntries);

  Type* extra = library.Get(nullptr, "EXTRA.image", 1);
  ASSERT_NE(extra, nullptr);
  ASSERT_EQ(library.Count(), kArchiveEntries + 1);
  LibraryEntry* entry = Entry(library, kArchiveEntries);
  // The new entry takes the name as the caller wrote it, not the spelling of the file.
  EXPECT_STREQ(entry->name.Text(), "EXTRA.image");
  EXPECT_EQ(entry->kind, LibraryEntry::kKindImage);
  EXPECT_EQ(entry->shareCount, 1);
  EXPECT_EQ(library.Get(nullptr, "extra.IMAGE", 1), extra);
  EXPECT_EQ(library.Count(), kArchiveEntries + 1);
  EXPECT_EQ(entry->shareCount, 2);

  // After the last release the object is read again from the loose file, not from the archive.
  library.Release(extra);
  library.Release(extra);
  EXPECT_EQ(entry->object, nullptr);
  // The flag is 0 here because the name is in the table by now; permission is needed just to add a
  // loose file, not to read it again.
  Image* again = static_cast<Image*>(library.Get(nullptr, "extra.image", 0));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->width, 2);
  EXPECT_EQ(PixelOf(again, 1, 0), 101u);
  Image target;
  EXPECT_EQ(library.Get(&target, "extra.image", 0), &target);
  EXPECT_EQ(PixelOf(&target, 0, 0), 100u);
  EXPECT_EQ(entry->shareCount, 1);
  EXPECT_EQ(fs.OpenCount(), 0);
}

TEST_F(LibraryTest, LooseTargetsNeverJoinTheTable) {
  fs.AddFile("library/extra.image", ImageFileBytes(fs, 1, 1, 7));
  fs.AddFile("library/colours.pal", std::string(768, '\x05'));
  Library library;
  Image image;
  // A target can be filled without a loaded archive. The library has no object to share
  // afterwards, so it makes no entry.
  EXPECT_EQ(library.Get(&image, "extra.image", 1), &image);
  EXPECT_EQ(PixelOf(&image, 0, 0), 7u);
  Palette palette;
  EXPECT_EQ(library.Get(&palette, "colours.pal", 1), &palette);
  // The palette came from a file filled with the byte 5, so this value shows that the target was
  // really filled.
  EXPECT_EQ(palette.colours[100], 5);
  EXPECT_EQ(library.Get(&palette, "extra.image", 1), nullptr);  // wrong class
  EXPECT_EQ(library.Count(), 0);
}

TEST_F(LibraryTest, LooseFilesThatCannotBeLoadedGiveNull) {
  fs.AddFile("library/noext", std::string(768, '\x05'));
  fs.AddFile("library/picture.bmp", std::string(64, 'B'));  // no bitmap importer
  fs.AddFile("library/notes.txt", "text");
  // 700 bytes are too few for the 768 of a palette, just as the 10 bytes of the next file are too
  // few for an image's 28-byte header.
  fs.AddFile("library/short.pal", std::string(700, '\x05'));
  fs.AddFile("library/bad.image", std::string(10, '\0'));
  Library library;
  for (const char* name : {"noext", "picture.bmp", "notes.txt", "short.pal", "bad.image",
                           "missing.image", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(library.Get(nullptr, name, 1), nullptr);
    Palette palette;
    // The second call takes the route with a target, which has to refuse the same names even
    // though it makes no entry that would need undoing.
    EXPECT_EQ(library.Get(&palette, name, 1), nullptr);
  }
  EXPECT_EQ(library.Get(nullptr, nullptr, 1), nullptr);
  // An entry may join the table only after its object was read. Otherwise a failed name would stay
  // there and hide a file added later.
  EXPECT_EQ(library.Count(), 0);
  EXPECT_EQ(fs.OpenCount(), 0);
}

TEST_F(LibraryTest, LooseTgaFilesGoThroughTheImageFilter) {
  // The global list keeps pointing at the filter after this test, so a local object would leave it
  // with a dangling pointer.
  static Filter_TGA tga;  // outlives the filter list's reference
  // The test may run more than once in a process. The filter is then still registered and must not
  // be added a second time.
  if (imageFilters.IndexOf(&tga) < 0) {
    ASSERT_EQ(RegisterImageFilter(&tga), 1);
  }
  fs.AddFolder("library");
  {
    Image picture(2, 2, IPF_888_RGB, nullptr);
    picture.PutPixel(1, 0, 0x123456);
    // Saving uses the same filter as the load below, so it has to be registered first, and the
    // folder must exist.
    ASSERT_EQ(picture.Save("library/pic.tga"), 1);
  }
  Library library;
  Image* pic = static_cast<Image*>(library.Get(nullptr, "Pic.TGA", 1));
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->width, 2);
  EXPECT_EQ(library.Count(), 1);
}

// Names that would leave the loose-file folder are refused before any file is opened, even
// when the file they point at exists.
TEST_F(LibraryTest, UnsafeLooseNamesAreRefused) {
  const std::string bytes = ImageFileBytes(fs, 1, 1, 9);
  // The files are really there, so a name that got through would load and the test would notice. A
  // null result can then only come from the refusal.
  fs.AddFile("secret.image", bytes);
  fs.AddFile("/secret.image", bytes);
  fs.AddFile("/mnt/d/secret.image", bytes);
  fs.AddFile("library/sub/ok.image", bytes);
  fs.AddFile("library/a..b.image", bytes);
  Library library;
  const char* const refused[] = {"..\\secret.image",      "../secret.image",
                                 "sub\\..\\..\\secret.image", "sub/../../secret.image",
                                 "..",                     "\\secret.image",
                                 "/secret.image",          "D:\\secret.image",
                                 "d:secret.image"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    // The check is static and needs no library, so it can be used before an entry exists.
    EXPECT_FALSE(Library::IsSafeName(name));
    EXPECT_EQ(library.Get(nullptr, name, 1), nullptr);
    Image target;
    EXPECT_EQ(library.Get(&target, name, 1), nullptr);
    LibraryEntry entry(&library);
    // FromFile has to refuse the name by itself as well, because it can be called without going
    // through Get.
    EXPECT_EQ(entry.FromFile(name), 0);
  }
  EXPECT_EQ(library.Count(), 0);
  // Sub-folders and dots inside a name stay allowed.
  EXPECT_NE(library.Get(nullptr, "sub\\ok.image", 1), nullptr);
  // Two dots are a step to the parent folder only when they are a whole path part; inside a file
  // name they are ordinary characters.
  EXPECT_NE(library.Get(nullptr, "a..b.image", 1), nullptr);
  EXPECT_EQ(library.Count(), 2);
}

// Little-endian words and counted strings, as the archive and the model header lay them out.
std::string Word(int32_t v) {
  std::string b(4, '\0');
  // Copies the host's own byte order, so the result matches the archive's layout on little-endian
  // machines.
  std::memcpy(b.data(), &v, 4);
  return b;
}
std::string Counted(const std::string& text) { return Word(static_cast<int32_t>(text.size())) + text; }

// The body of a model named name with vertices (i, 2i, 3i), by our own writer.
std::string ModelBody(MemoryFileSystem& fs, const char* name, int vertexCount) {
  Model3D model;
  model.name.Assign(name);
  for (int i = 0; i < vertexCount; ++i) {
    const float f = static_cast<float>(i);
    // Inserting vertex i at position i appends it, so the order in the file is the order of the
    // loop.
    model.InsertVertex(Vec(f, 2 * f, 3 * f), i);
  }
  FileIO out("body.bin");
  EXPECT_EQ(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
  EXPECT_EQ(model.Write(out), 1);
  // The file is closed before its bytes are fetched, since buffered data might otherwise be
  // missing from the body.
  EXPECT_EQ(out.Close(), 1);
  std::string bytes;
  EXPECT_EQ(fs.GetFile("body.bin", &bytes), 1);
  fs.Remove("body.bin");
  return bytes;
}

TEST_F(LibraryTest, ModelsComeFromTheArchiveAndFromLooseFiles) {
  // The version is a global, so it is set here and not left to whatever an earlier test assigned.
  // It has to happen before the first body is written.
  fileVersion.Assign(kCurrentFileVersion);
  const std::string body = ModelBody(fs, "skins", 3);
  // Header, two entries (the second starting four bytes into the body), then the body.
  const std::string names[2] = {"Skins.box", "cut.box"};
  // The data begins where the table ends: 12 + 2 x 16 + 9 + 7 = 60. The good entry points there
  // and the broken one at 64.
  const int32_t table = 12 + 2 * 16 + static_cast<int32_t>(names[0].size() + names[1].size());
  std::string archive = Word(1) + Word(2) + Word(2);
  // A record is a reserved word, the counted name, the data offset and the kind, in the order
  // LibraryEntry reads them.
  archive += Word(0) + Counted(names[0]) + Word(table) + Word(LibraryEntry::kKindModel);
  archive += Word(0) + Counted(names[1]) + Word(table + 4) + Word(LibraryEntry::kKindModel);
  archive += body;
  fs.AddFile("models.gbl", archive);
  // A loose model file begins with a signature and a version as counted strings. In the archive
  // the entry points straight at the body, so the two sources need different reading steps.
  fs.AddFile("library/World.3dd", Counted("R3DD") + Counted(kCurrentFileVersion) +
                                      ModelBody(fs, "world", 5));

  Library library;
  ASSERT_EQ(library.Load("models.gbl"), 1);
  Type* shared = library.Get(nullptr, "skins.BOX", 0);
  ASSERT_NE(shared, nullptr);
  ASSERT_EQ(shared->GetType(), Model3D::ClassRecord());
  Model3D* skins = static_cast<Model3D*>(shared);
  // The model's name comes from its body, while the library finds it by the entry's name, so the
  // two may differ.
  EXPECT_STREQ(skins->GetName(), "skins");
  EXPECT_EQ(skins->GetVertexCount(), 3);
  EXPECT_TRUE(skins->IsTopLevel());
  EXPECT_EQ(skins->GetParent(), nullptr);
  EXPECT_EQ(library.Get(nullptr, "skins.box", 0), shared);

  Model3D target;
  EXPECT_EQ(library.Get(&target, "Skins.Box", 0), &target);
  EXPECT_EQ(target.GetVertexCount(), 3);
  // Two shared requests were counted. Filling the target in between added nothing.
  EXPECT_EQ(library.FindEntry("skins.box")->shareCount, 2);

  // Read from four bytes in, the body is out of step and fails.
  EXPECT_EQ(library.Get(nullptr, "cut.box", 0), nullptr);
  EXPECT_EQ(library.FindEntry("cut.box")->object, nullptr);

  Model3D* world = static_cast<Model3D*>(library.Get(nullptr, "world.3DD", 1));
  ASSERT_NE(world, nullptr);
  EXPECT_STREQ(world->GetName(), "world");
  EXPECT_EQ(world->GetVertexCount(), 5);
  // Two entries came from the archive and one joined from the folder.
  EXPECT_EQ(library.Count(), 3);
  Model3D worldTarget;
  // The world model is in the table now, so the flag can be 0, but its data still comes from the
  // loose file with its header.
  EXPECT_EQ(library.Get(&worldTarget, "WORLD.3dd", 0), &worldTarget);
  EXPECT_EQ(worldTarget.GetVertexCount(), 5);
  EXPECT_EQ(fs.OpenCount(), 0);
}

TEST(LibraryPath, LoosePathIsBuiltWithinItsBuffer) {
  char path[Library::kMaxLoosePath];
  ASSERT_EQ(Library::LoosePath("sky.image", path, sizeof path), 1);
  EXPECT_STREQ(path, "library\\sky.image");
  char small[17];
  // The prefix has 8 characters and the name 9, and the closing zero makes 18. A buffer of 17
  // would hold the text but not its end, so the call fails.
  EXPECT_EQ(Library::LoosePath("sky.image", small, sizeof small), 0);  // needs 18 bytes
  char exact[18];
  EXPECT_EQ(Library::LoosePath("sky.image", exact, sizeof exact), 1);
  const std::string longName = std::string(300, 'a') + ".image";
  EXPECT_EQ(Library::LoosePath(longName.c_str(), path, sizeof path), 0);
  // A path that does not fit leaves an empty string and not a shortened one, which might name a
  // different file.
  EXPECT_EQ(path[0], '\0');
  Library library;
  EXPECT_EQ(library.Get(nullptr, longName.c_str(), 1), nullptr);
}

TEST_F(LibraryTest, FailedAppendDestroysTheNewEntryAndItsObject) {
  fs.AddFile("library/extra.image", ImageFileBytes(fs, 1, 1, 3));
  Library library;
  ASSERT_EQ(library.Load("engine.gbl"), 1);
  {
    // Use up every pooled node while no new one can be made.
    listNodeAllocFails = true;
    List hog;
    Image dummy;
    // AppendRef does not take ownership, so one image can fill the list again and again. The loop
    // ends when the pool is empty, because new nodes cannot be allocated.
    while (hog.AppendRef(&dummy) == 1) {
    }
    // The file is read successfully and the failure comes when the entry is added, so the finished
    // object has to be destroyed together with its entry.
    EXPECT_EQ(library.Get(nullptr, "extra.image", 1), nullptr);  // the leak checker watches
    listNodeAllocFails = false;
    // Clearing gives the nodes back to the pool. It happens while dummy still exists, as dummy is
    // declared after hog and therefore destroyed before it.
    hog.Clear();
  }
  EXPECT_EQ(library.Count(), kArchiveEntries);
  // The same request succeeds once nodes can be had again, so the failed attempt left nothing that
  // blocks the name.
  Type* extra = library.Get(nullptr, "extra.image", 1);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(library.Count(), kArchiveEntries + 1);
}

TEST_F(LibraryTest, NestedOperationsShareTheOpenArchive) {
  Library library;
  ASSERT_EQ(library.Load("engine.gbl"), 1);
  // OpenArchive counts its callers. The Get inside raises the count to 2 and lowers it to 1 again,
  // so the file is opened once and stays open until the outer close.
  ASSERT_EQ(library.OpenArchive(), 1);
  EXPECT_EQ(fs.OpenCount(), 1);
  EXPECT_NE(library.Get(nullptr, "sky.image", 0), nullptr);
  EXPECT_EQ(library.openCount, 1);
  EXPECT_EQ(fs.OpenCount(), 1);
  library.CloseArchive();
  EXPECT_EQ(fs.OpenCount(), 0);
  library.CloseArchive();  // unbalanced: nothing happens
  EXPECT_EQ(library.openCount, 0);
}

TEST(LibraryEntryRecord, WritesAndReadsItsFourFields) {
  MemoryFileSystem fs;
  SetFileSystem(&fs);
  // An entry can be written and read without a library, as long as its object is not needed.
  LibraryEntry entry;
  entry.name.Assign("skins.box");
  entry.dataOffset = 0x1234;
  entry.kind = LibraryEntry::kKindModel;
  {
    FileIO out("entry.bin");
    ASSERT_EQ(out.Open(TypeIO::kFormatBinary, TypeIO::kWrite), 1);
    EXPECT_EQ(entry.Write(out), 1);
    ASSERT_EQ(out.Close(), 1);
  }
  std::string bytes;
  ASSERT_EQ(fs.GetFile("entry.bin", &bytes), 1);
  // The record is 4 + 4 + 9 + 4 + 4 = 25 bytes. The name has its length in front and no closing
  // zero.
  const std::string expected = CheckedPython(
      "out.write(struct.pack('<ii', 0, 9) + b'skins.box' + struct.pack('<ii', 0x1234, 2))\n");
  EXPECT_EQ(bytes, expected);

  // The reserved word is ignored on reading.
  fs.AddFile("entry.bin", CheckedPython("out.write(struct.pack('<ii', 77, 4) + b'a.tg' + struct.pack('<ii', 5, 1))\n"));
  LibraryEntry back;
  FileIO in("entry.bin");
  ASSERT_EQ(in.Open(TypeIO::kFormatBinary, TypeIO::kRead), 1);
  EXPECT_EQ(back.Read(in), 1);
  EXPECT_STREQ(back.name.Text(), "a.tg");
  EXPECT_EQ(back.dataOffset, 5);
  EXPECT_EQ(back.kind, 1);
  EXPECT_EQ(back.Read(in), 0);  // nothing more
  // The handle belongs to the local file system, so it is closed before that is taken away.
  in.Close();
  SetFileSystem(nullptr);
}

TEST(LibraryEntryKind, FromTheLastExtensionWithoutCase) {
  const struct {
    const char* name;
    int32_t kind;
  } cases[] = {
      {"palette.tga", LibraryEntry::kKindImage}, {"x.BMP", LibraryEntry::kKindImage},
      {"a.b.Image", LibraryEntry::kKindImage},   {"skins.box", LibraryEntry::kKindModel},
      {"World.3DD", LibraryEntry::kKindModel},   {"default.pal", LibraryEntry::kKindPalette},
      {"default.Font", LibraryEntry::kKindFont}, {"image", LibraryEntry::kKindNone},
      {"x.image.txt", LibraryEntry::kKindNone},  {"x.", LibraryEntry::kKindNone},
      {"", LibraryEntry::kKindNone},             {"x.tgaa", LibraryEntry::kKindNone},
  };
  // The part after the last dot decides and has to match in full. So x.image.txt counts as txt,
  // tgaa is not tga, and a bare word without a dot has no kind even when it spells an extension.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LibraryEntry::KindOfName(c.name), c.kind);
  }
  EXPECT_EQ(LibraryEntry::KindOfName(nullptr), LibraryEntry::kKindNone);
}

}  // namespace
