// Tests of the TGA image filter: hand-built files, exports byte by byte, and cross-checks with
// Pillow and ImageMagick.
#include "core/filter_tga.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/image.h"
#include "core/palette.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"

namespace {

// The tools are looked up at fixed paths. Where one is missing, the cross-checks that need it are
// skipped and do not fail.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kConvert = "/usr/bin/convert";

// ---------------------------------------------------------------------------------------------
// Fixture helpers

struct TgaFields {
  // The defaults describe an uncompressed true-colour picture of one 24-bit pixel. Tests name just
  // the fields they change, and designated initialisers must keep the order of declaration.
  uint8_t mapType = 0;
  uint8_t imageType = 2;
  uint16_t mapFirst = 0;
  uint16_t mapLength = 0;
  uint8_t mapEntryBits = 0;
  uint16_t width = 1;
  uint16_t height = 1;
  uint8_t depth = 24;
  // The low four bits give the number of alpha bits, and 0x20 marks a file whose rows start at the
  // top.
  uint8_t descriptor = 0;
};

void Put16(std::string& s, uint16_t v) {
  // TGA stores words low byte first: 0x1234 becomes 34 12.
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}

// A TGA file: the header, the id text, the colour map and the pixel bytes as given.
std::string TgaBytes(const TgaFields& f, const std::string& map, const std::string& pixels,
                     const std::string& id = "") {
  std::string s;
  // The id length is a single byte, so id may have at most 255 characters.
  s.push_back(static_cast<char>(id.size()));
  s.push_back(static_cast<char>(f.mapType));
  s.push_back(static_cast<char>(f.imageType));
  Put16(s, f.mapFirst);
  Put16(s, f.mapLength);
  s.push_back(static_cast<char>(f.mapEntryBits));
  // The two words written as 0 are the x and y origin.
  Put16(s, 0);
  Put16(s, 0);
  Put16(s, f.width);
  Put16(s, f.height);
  s.push_back(static_cast<char>(f.depth));
  s.push_back(static_cast<char>(f.descriptor));
  // The header is 18 bytes long. The importer has to work out where the map and the pixels begin
  // from the lengths in it.
  return s + id + map + pixels;
}

// Takes ints so that values above 127 can be written without casts; each keeps its low byte.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Each value becomes two bytes, low byte first, as in 16-bit map entries: 0x7C00 gives 00 7C.
std::string Words(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) Put16(s, static_cast<uint16_t>(v));
  return s;
}

// Runs a test body against files held in memory; checks that every file was closed.
class MemoryFiles {
public:
  // The file system is replaced for the whole program, so a test holds one such object and creates
  // it before it touches files.
  MemoryFiles() { SetFileSystem(&fs); }
  ~MemoryFiles() {
    EXPECT_EQ(fs.OpenCount(), 0);
    // fs is destroyed right after this body, so the pointer to it must be withdrawn here.
    SetFileSystem(nullptr);
  }
  MemoryFileSystem fs;
};

int ImportFile(const char* name, Image& image) {
  // The filter is called directly, not through imageFilters, so a result of 0 comes from the
  // filter itself.
  Filter_TGA filter;
  FileFilterInfo info(name, &image);
  return filter.Import(&info);
}

int ExportFile(const char* name, Image& image) {
  Filter_TGA filter;
  FileFilterInfo info(name, &image);
  return filter.Export(&info);
}

std::string Row(Image& image, int32_t y, int32_t bytes) {
  // Steps by stride but copies just the bytes asked for, which leaves out any fill at the end of a
  // row.
  return std::string(reinterpret_cast<const char*>(image.firstRow + y * image.stride), bytes);
}

std::string PaletteEntry(const Palette& p, int i) {
  // A palette entry is three bytes in the order blue, green, red.
  return std::string(reinterpret_cast<const char*>(p.colours + 3 * i), 3);
}

// A deterministic picture of every pixel type: distinct bytes that vary along x and y.
uint8_t PatternByte(int32_t x, int32_t y, int32_t k) {
  // The sum wraps at 256: x 6, y 4, k 0 gives 222 + 404 + 13 = 639, stored as 127.
  return static_cast<uint8_t>(x * 37 + y * 101 + k * 59 + 13);
}

void FillPattern(Image& image) {
  // Rounds up to whole bytes, so 24 bits give 3.
  const int32_t bytes = (image.bitsPerPixel + 7) / 8;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      // Writing through PixelAddress touches the pixels alone and leaves fill bytes as they are.
      uint8_t* p = image.PixelAddress(x, y);
      for (int32_t k = 0; k < bytes; ++k) p[k] = PatternByte(x, y, k);
    }
  }
}

Palette MakePalette() {
  Palette p;
  for (int i = 0; i < Palette::kColourCount; ++i) {
    // The channels run at different steps, so swapped channels show up: entry 2 is blue 15, green
    // 253, red 11.
    p.colours[3 * i] = static_cast<uint8_t>(i * 7 + 1);
    p.colours[3 * i + 1] = static_cast<uint8_t>(255 - i);
    p.colours[3 * i + 2] = static_cast<uint8_t>(i * 3 + 5);
  }
  return p;
}

// ---------------------------------------------------------------------------------------------
// Module

TEST(FilterTgaTest, ModuleFieldsAndRegistry) {
  Filter_TGA filter;
  EXPECT_STREQ(filter.description, "Targa TGA (.tga)");
  EXPECT_STREQ(filter.author, "Vantelle");
  EXPECT_STREQ(filter.handledType, "Image");
  EXPECT_EQ(filter.version, 256);
  EXPECT_EQ(filter.interfaceVersion, 1);
  EXPECT_EQ(filter.reserved, 0);
  EXPECT_STREQ(filter.filePattern, "*.tga");
  EXPECT_EQ(filter.capabilities, 3);
  EXPECT_EQ(filter.GetType(), Filter_TGA::ClassRecord());
  EXPECT_STREQ(Filter_TGA::ClassRecord()->name, "Filter_TGA");
  EXPECT_EQ(Filter_TGA::ClassRecord()->parent, FileFilter::ClassRecord());
  Type* made = Filter_TGA::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), Filter_TGA::ClassRecord());
  delete made;
}

TEST(FilterTgaTest, RefusesCallsThatAreNotItsOwn) {
  MemoryFiles files;
  // All the names get the same valid contents, so a refusal of one of these files can only be due
  // to its name.
  const std::string good = TgaBytes({.width = 1, .height = 1, .depth = 24}, "", Bytes({1, 2, 3}));
  for (const char* name : {"pic.tga", "PALETTE.TGA", "pic.tga.bak", "pic.png", "pictga", "tga\\x"}) {
    files.fs.AddFile(name, good);
  }
  struct Case {
    const char* name;
    int expected;
  };
  // The extension must stand at the end, behind a point, and in any case of letters. The folder
  // named tga does not count as an extension, and the last two names have no file at all.
  const Case cases[] = {
      {"pic.tga", 1},     {"PALETTE.TGA", 1}, {"pic.tga.bak", 0}, {"pic.png", 0},
      {"pictga", 0},      {"tga\\x", 0},      {"missing.tga", 0}, {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    EXPECT_EQ(ImportFile(c.name, image), c.expected);
  }

  Filter_TGA filter;
  Image image;
  // A Palette is not null and can be passed as a target, so the filter has to check the type of
  // the target and not just the pointer.
  Palette notAnImage;
  FileFilterInfo noName(nullptr, &image), noTarget("pic.tga", nullptr),
      wrongTarget("pic.tga", &notAnImage);
  EXPECT_EQ(filter.Import(nullptr), 0);
  EXPECT_EQ(filter.Import(&noName), 0);
  EXPECT_EQ(filter.Import(&noTarget), 0);
  EXPECT_EQ(filter.Import(&wrongTarget), 0);
  EXPECT_EQ(filter.Export(nullptr), 0);
  EXPECT_EQ(filter.Export(&noTarget), 0);
  EXPECT_EQ(filter.Export(&wrongTarget), 0);
}

// ---------------------------------------------------------------------------------------------
// Import

TEST(FilterTgaTest, ImportsTrueColourRowsBottomUp) {
  MemoryFiles files;
  struct Case {
    const char* label;
    uint8_t depth;
    uint8_t descriptor;
    int32_t type;
    int32_t pixelBytes;
  };
  const Case cases[] = {
      {"16 bits", 16, 0, IPF_1555_ARGB, 2},
      {"15 bits in 16-bit words", 15, 0, IPF_1555_ARGB, 2},
      {"24 bits", 24, 0, IPF_888_RGB, 3},
      {"32 bits", 32, 8, IPF_8888_ARGB, 4},
      // The origin bits are not applied: a top-left file comes out upside down.
      {"24 bits, top-left origin", 24, 0x20, IPF_888_RGB, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int32_t w = 3, h = 2, rowBytes = w * c.pixelBytes;
    std::string bottom, top;
    // Bottom bytes run from 10 to at most 21 and top bytes from 100 to at most 111, so a swapped
    // or shifted row cannot match by chance.
    for (int32_t i = 0; i < rowBytes; ++i) {
      bottom.push_back(static_cast<char>(10 + i));
      top.push_back(static_cast<char>(100 + i));
    }
    TgaFields f{.width = w, .height = h, .depth = c.depth, .descriptor = c.descriptor};
    // The file has the bottom row first. The id text is 10 bytes long, and if it were not skipped
    // all pixels would shift by that much.
    files.fs.AddFile("t.tga", TgaBytes(f, "", bottom + top, "an id text"));
    Image image;
    ASSERT_EQ(ImportFile("t.tga", image), 1);
    EXPECT_EQ(image.pixelType, c.type);
    EXPECT_EQ(image.width, w);
    EXPECT_EQ(image.height, h);
    EXPECT_EQ(image.palette, nullptr);
    // Row 0 of the image is the top of the picture, so it must hold the row that came last in the
    // file.
    EXPECT_EQ(Row(image, 0, rowBytes), top);
    EXPECT_EQ(Row(image, 1, rowBytes), bottom);
  }
}

TEST(FilterTgaTest, ImportsColourMapsOfEveryEntrySize) {
  MemoryFiles files;
  struct Case {
    const char* label;
    uint8_t entryBits;
    uint16_t first;
    std::string map;  // three entries
    std::vector<std::string> colours;  // blue, green, red of the three entries
  };
  // In 1-5-5-5 the word 0x7C00 has red 31 and the rest 0, and 31 << 3 = 248 lands in the third
  // byte. 0x0421 has 1 in each channel, which gives 8, and the top bit of 0x801F is ignored.
  const Case cases[] = {
      {"24-bit entries", 24, 0, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}),
       {Bytes({1, 2, 3}), Bytes({4, 5, 6}), Bytes({7, 8, 9})}},
      {"32-bit entries drop the fourth byte", 32, 0, Bytes({1, 2, 3, 99, 4, 5, 6, 98, 7, 8, 9, 97}),
       {Bytes({1, 2, 3}), Bytes({4, 5, 6}), Bytes({7, 8, 9})}},
      {"16-bit entries are 1-5-5-5 shifted up by 3", 16, 0, Words({0x7C00, 0x03E0, 0x801F}),
       {Bytes({0, 0, 248}), Bytes({0, 248, 0}), Bytes({248, 0, 0})}},
      {"15-bit entries take two bytes", 15, 0, Words({0x7C00, 0x0421, 0x7FFF}),
       {Bytes({0, 0, 248}), Bytes({8, 8, 8}), Bytes({248, 248, 248})}},
      {"8-bit entries are not decoded", 8, 0, Bytes({50, 60, 70}),
       {Bytes({0, 0, 0}), Bytes({0, 0, 0}), Bytes({0, 0, 0})}},
      {"the first-entry field is not applied", 24, 2, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}),
       {Bytes({1, 2, 3}), Bytes({4, 5, 6}), Bytes({7, 8, 9})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TgaFields f{.mapType = 1, .imageType = 1, .mapFirst = c.first, .mapLength = 3,
                .mapEntryBits = c.entryBits, .width = 4, .height = 1, .depth = 8};
    // The pixels follow the map directly, so a wrong entry size would also spoil the row. Index
    // 200 lies beyond the three entries and must still be kept as it is.
    files.fs.AddFile("m.tga", TgaBytes(f, c.map, Bytes({2, 0, 1, 200}), "id"));
    Image image;
    ASSERT_EQ(ImportFile("m.tga", image), 1);
    EXPECT_EQ(image.pixelType, IPF_8_I);
    ASSERT_NE(image.palette, nullptr);
    // The palette was made by the import, so the image has to own it in order to free it.
    EXPECT_EQ(image.ownsPalette, 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(PaletteEntry(*image.palette, i), c.colours[i]) << i;
    // Entries beyond the map are black.
    for (int i = 3; i < 256; ++i) EXPECT_EQ(PaletteEntry(*image.palette, i), Bytes({0, 0, 0}));
    EXPECT_EQ(Row(image, 0, 4), Bytes({2, 0, 1, 200}));
  }
}

TEST(FilterTgaTest, GreyscaleImportsWithAnOwnedGreyRamp) {
  MemoryFiles files;
  TgaFields f{.imageType = 3, .width = 4, .height = 1, .depth = 8};
  files.fs.AddFile("grey.tga", TgaBytes(f, "", Bytes({0, 17, 128, 255})));
  Image image;
  ASSERT_EQ(ImportFile("grey.tga", image), 1);
  EXPECT_EQ(image.pixelType, IPF_8_I);
  ASSERT_NE(image.palette, nullptr);
  EXPECT_EQ(image.ownsPalette, 1);
  // Entry i is the grey i, i, i, so a pixel value is at once its index and its brightness.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(PaletteEntry(*image.palette, i), Bytes({i, i, i}));
  EXPECT_EQ(Row(image, 0, 4), Bytes({0, 17, 128, 255}));
}

TEST(FilterTgaTest, ColourTableFollowsTheImagesMode) {
  MemoryFiles files;
  TgaFields f{.mapType = 1, .imageType = 1, .mapLength = 2, .mapEntryBits = 24, .width = 1,
              .height = 1, .depth = 8};
  files.fs.AddFile("m.tga", TgaBytes(f, Bytes({10, 20, 30, 40, 50, 60}), Bytes({1})));
  struct Case {
    int32_t mode;
    std::string entry1;  // the colour table's second entry, four bytes
  };
  const Case cases[] = {{Image::kColourTableIndices, Bytes({1, 0, 0, 0})},
                        {Image::kColourTableColours, Bytes({40, 50, 60, 0})}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Image image;
    // The mode is set before the import, which must respect it when it gives the image its new
    // format.
    image.colourTableMode = c.mode;
    ASSERT_EQ(ImportFile("m.tga", image), 1);
    ASSERT_NE(image.bitmapHeader, nullptr);
    // The colour table lies in the image's block directly behind the bitmap header.
    const uint8_t* table = image.block + Image::kBitmapHeaderSize;
    // Index tables have 2-byte entries, so the second entry starts at offset 2 and holds 1, and
    // two bytes are compared. Colour tables have 4-byte entries, so it starts at offset 4 with 40,
    // 50, 60, 0.
    if (c.mode == Image::kColourTableIndices) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(table + 2), 2), c.entry1.substr(0, 2));
    } else {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(table + 4), 4), c.entry1);
    }
  }
}

TEST(FilterTgaTest, ReplacesWhatTheImageHeldBefore) {
  MemoryFiles files;
  files.fs.AddFile("t.tga", TgaBytes({.width = 2, .height = 1, .depth = 24}, "",
                                     Bytes({1, 2, 3, 4, 5, 6})));
  Palette palette = MakePalette();
  // The image starts out larger, with another pixel type and a palette, so anything left over from
  // it would show after the import.
  Image image(8, 8, IPF_8_I, &palette);
  ASSERT_NE(image.palette, nullptr);
  ASSERT_EQ(ImportFile("t.tga", image), 1);
  EXPECT_EQ(image.pixelType, IPF_888_RGB);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.palette, nullptr);
  EXPECT_EQ(Row(image, 0, 6), Bytes({1, 2, 3, 4, 5, 6}));
}

TEST(FilterTgaTest, RefusesDamagedAndUnsupportedFiles) {
  MemoryFiles files;
  const std::string pixels8(64, '\x05');  // enough for a 2 x 2 picture at any depth
  struct Case {
    const char* label;
    std::string file;
  };
  std::vector<Case> cases;
  // These are types other than the three uncompressed ones with pixels, 1, 2 and 3. The standard
  // uses 9, 10 and 11 for their run-length forms.
  for (int type : {0, 9, 10, 11, 32, 255}) {
    cases.push_back({"image type", TgaBytes({.imageType = uint8_t(type), .width = 2, .height = 2,
                                             .depth = 24}, "", pixels8)});
  }
  // Depths other than 8, 15, 16, 24 and 32 have no pixel type: refused rather than read with
  // rows of the wrong length.
  for (int depth : {0, 1, 4, 7, 12, 17, 23, 31, 33, 48, 64, 255}) {
    cases.push_back({"depth", TgaBytes({.width = 2, .height = 2, .depth = uint8_t(depth)}, "",
                                       pixels8)});
  }
  cases.push_back({"zero width", TgaBytes({.width = 0, .height = 2, .depth = 24}, "", pixels8)});
  cases.push_back({"zero height", TgaBytes({.width = 2, .height = 0, .depth = 24}, "", pixels8)});
  // Sizes whose byte count does not fit in 32 bits are refused, never allocated short.
  cases.push_back({"32767 x 32767 x 32",
                   TgaBytes({.width = 32767, .height = 32767, .depth = 32}, "", pixels8)});
  // 65535 x 65535 x 4 is 17,179,344,900 bytes. The case before needs 4,294,705,156, which fits in
  // an unsigned 32-bit number but not in a signed one.
  cases.push_back({"65535 x 65535 x 32",
                   TgaBytes({.width = 65535, .height = 65535, .depth = 32}, "", pixels8)});
  // A size that fits but that the file cannot fill is refused before anything is allocated.
  cases.push_back({"32767 x 32767 x 8 in a small file",
                   TgaBytes({.imageType = 3, .width = 32767, .height = 32767, .depth = 8}, "",
                            pixels8)});
  // The file has 18 bytes of header, 3 of id, 6 of map and 4 of pixels, 31 in all. The cuts below
  // end inside each of these parts in turn.
  const std::string whole = TgaBytes({.mapType = 1, .imageType = 1, .mapLength = 2,
                                      .mapEntryBits = 24, .width = 2, .height = 2, .depth = 8},
                                     Bytes({1, 2, 3, 4, 5, 6}), Bytes({0, 1, 1, 0}), "abc");
  cases.push_back({"short header", whole.substr(0, 10)});
  // 19 bytes leave one of the three id characters; the next cut leaves four of the six map bytes.
  cases.push_back({"short id text", whole.substr(0, 19)});
  cases.push_back({"short colour map", whole.substr(0, 18 + 3 + 4)});
  cases.push_back({"one byte short of the rows", whole.substr(0, whole.size() - 1)});
  cases.push_back({"empty file", ""});
  ASSERT_EQ(whole.size(), 18u + 3 + 6 + 4);
  {
    // Without this check the cut files might be refused for some fault that the whole file has
    // too.
    files.fs.AddFile("ok.tga", whole);
    Image image;
    EXPECT_EQ(ImportFile("ok.tga", image), 1);  // the uncut file is good
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    files.fs.AddFile("bad.tga", c.file);
    // A new image for each case means that a null pixels pointer proves that nothing was
    // allocated.
    Image image;
    EXPECT_EQ(ImportFile("bad.tga", image), 0);
    // Every refusal comes before anything is allocated.
    EXPECT_EQ(image.pixels, nullptr);
  }
}

TEST(FilterTgaTest, HugeSizesAreRefusedWithoutPixels) {
  MemoryFiles files;
  // 32767 x 32767 needs 1,073,676,289 bytes at depth 8, which fits in 32 bits, and four times that
  // at depth 32, which does not fit in a signed one. Both must be refused with 16 pixel bytes in
  // the file.
  for (int depth : {8, 32}) {
    files.fs.AddFile("huge.tga",
                     TgaBytes({.imageType = 2, .width = 32767, .height = 32767,
                               .depth = uint8_t(depth)}, "", std::string(16, '\0')));
    Image image;
    EXPECT_EQ(ImportFile("huge.tga", image), 0);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.totalBytes, 0);
  }
}

TEST(FilterTgaTest, FailedAllocationIsRefused) {
  MemoryFiles files;
  files.fs.AddFile("t.tga", TgaBytes({.width = 1, .height = 1, .depth = 24}, "", Bytes({1, 2, 3})));
  Image image;
  // The switch is global. EXPECT does not leave the test, so the line that turns it off again is
  // reached even when the check fails.
  imageAllocFails = true;
  EXPECT_EQ(ImportFile("t.tga", image), 0);
  imageAllocFails = false;
  EXPECT_EQ(image.pixels, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Export

TEST(FilterTgaTest, ExportsEightBitImagesWithA24BitMap) {
  MemoryFiles files;
  Palette palette = MakePalette();
  struct Case {
    const char* label;
    int32_t type;
    const Palette* palette;
  };
  const Case cases[] = {{"indexed with palette", IPF_8_I, &palette},
                        {"indexed without palette: grey ramp", IPF_8_I, nullptr},
                        {"alpha: grey ramp", IPF_8_A, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Image image(3, 2, c.type, nullptr);
    // The 1 passes ownership of the copy to the image, which frees it. The local palette stays as
    // the reference for the comparison.
    if (c.palette != nullptr) image.SetPalette(new Palette(*c.palette), 1);
    FillPattern(image);
    ASSERT_EQ(ExportFile("out.tga", image), 1);
    std::string file;
    ASSERT_EQ(files.fs.GetFile("out.tga", &file), 1);
    // Read in order: no id, map type 1, image type 1, first entry 0, 256 entries (00 01) of 24
    // bits, origin 0, width 3, height 2, depth 8, descriptor 0.
    const std::string header = Bytes({0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0, 3, 0, 2, 0, 8, 0});
    // The map takes 256 x 3 = 768 bytes and the pixels 3 x 2 = 6. Rows are written without fill
    // bytes.
    ASSERT_EQ(file.size(), 18u + 768 + 6);
    EXPECT_EQ(file.substr(0, 18), header);
    // All 256 entries are written, whichever indices the pixels use.
    for (int i = 0; i < 256; ++i) {
      const std::string expected =
          c.palette ? PaletteEntry(*c.palette, i) : Bytes({i, i, i});
      ASSERT_EQ(file.substr(18 + 3 * i, 3), expected) << i;
    }
    EXPECT_EQ(file.substr(18 + 768, 3), Row(image, 1, 3));
    EXPECT_EQ(file.substr(18 + 768 + 3, 3), Row(image, 0, 3));
  }
}

TEST(FilterTgaTest, ExportsTrueColourTypesAsImageType2) {
  MemoryFiles files;
  struct Case {
    int32_t type;
    int depth;
    int32_t readBackType;
  };
  // A 16-bit TGA has no mark for 4-4-4-4 words, so such an image comes back as 1-5-5-5 with the
  // same bits.
  const Case cases[] = {{IPF_1555_ARGB, 16, IPF_1555_ARGB},
                        {IPF_4444_ARGB, 16, IPF_1555_ARGB},
                        {IPF_888_RGB, 24, IPF_888_RGB},
                        {IPF_8888_ARGB, 32, IPF_8888_ARGB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Image image(3, 2, c.type, nullptr);
    FillPattern(image);
    ASSERT_EQ(ExportFile("out.tga", image), 1);
    std::string file;
    ASSERT_EQ(files.fs.GetFile("out.tga", &file), 1);
    const int rowBytes = 3 * c.depth / 8;
    ASSERT_EQ(file.size(), 18u + 2 * rowBytes);
    // The descriptor is 0 for 32-bit files too: no alpha bits are declared even though the fourth
    // byte is written.
    EXPECT_EQ(file.substr(0, 18), Bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, c.depth, 0}));
    // The words or bytes unchanged, bottom row first.
    EXPECT_EQ(file.substr(18, rowBytes), Row(image, 1, rowBytes));
    EXPECT_EQ(file.substr(18 + rowBytes, rowBytes), Row(image, 0, rowBytes));

    Image back;
    ASSERT_EQ(ImportFile("out.tga", back), 1);
    EXPECT_EQ(back.pixelType, c.readBackType);
    // Bytes are compared and not colours, so the check also holds for 4-4-4-4, where the type
    // changes on the way.
    EXPECT_EQ(Row(back, 0, rowBytes), Row(image, 0, rowBytes));
    EXPECT_EQ(Row(back, 1, rowBytes), Row(image, 1, rowBytes));
  }
}

TEST(FilterTgaTest, Exports565As1555WithTheAlphaBitSet) {
  MemoryFiles files;
  struct Case {
    uint16_t in;
    uint16_t out;
  };
  // 0x1234 has red 2, green 17 and blue 20. Green loses its lowest bit and becomes 8, so the
  // result is 0x8000 + 0x0800 + 0x0100 + 0x0014 = 0x8914. For the same reason 0x0020, green 1,
  // turns into plain 0x8000.
  const Case cases[] = {{0x0000, 0x8000}, {0xFFFF, 0xFFFF}, {0xF800, 0xFC00},
                        {0x07E0, 0x83E0}, {0x001F, 0x801F}, {0x0020, 0x8000},
                        {0x0040, 0x8020}, {0x1234, 0x8914}};
  const int32_t n = static_cast<int32_t>(std::size(cases));
  Image image(n, 2, IPF_565_RGB, nullptr);
  for (int32_t x = 0; x < n; ++x) {
    image.PutPixel(x, 0, cases[x].in);
    // The lower row is pure green throughout, so it cannot be mistaken for the upper row with the
    // cases.
    image.PutPixel(x, 1, 0x07E0);
  }
  ASSERT_EQ(ExportFile("565.tga", image), 1);
  std::string file;
  ASSERT_EQ(files.fs.GetFile("565.tga", &file), 1);
  ASSERT_EQ(file.size(), 18u + 2 * 2 * n);
  EXPECT_EQ(file[2], 2);
  EXPECT_EQ(file[16], 16);
  for (int32_t x = 0; x < n; ++x) {
    SCOPED_TRACE(x);
    uint16_t bottom, top;
    // memcpy avoids reading a word through a pointer that may not be aligned for it.
    std::memcpy(&bottom, file.data() + 18 + 2 * x, 2);
    // The upper row follows the header and the 2 * n bytes of the lower row, at offset 18 + 16 =
    // 34.
    std::memcpy(&top, file.data() + 18 + 2 * n + 2 * x, 2);
    EXPECT_EQ(bottom, 0x83E0);
    EXPECT_EQ(top, cases[x].out);
    EXPECT_TRUE(top & 0x8000);
  }
}

TEST(FilterTgaTest, RefusesImagesItCannotDescribe) {
  MemoryFiles files;
  Image empty;
  EXPECT_EQ(ExportFile("empty.tga", empty), 0);
  Image noType(2, 2, IPF_None, nullptr);
  EXPECT_EQ(ExportFile("none.tga", noType), 0);
  Image wide(70000, 1, IPF_8_A, nullptr);
  // The image must really have pixels, so that its width is what makes the export fail.
  ASSERT_NE(wide.pixels, nullptr);
  EXPECT_EQ(ExportFile("wide.tga", wide), 0);  // the width field has 16 bits
  // A failed SetFormat changes the pixel type alone: the rows no longer fit the type.
  Image retyped(4, 2, IPF_8_I, nullptr);
  // The rows were made for 4 pixels of one byte, but the type now asks for 16 bytes a row. An
  // export that trusted the type would read past each row.
  EXPECT_EQ(retyped.SetFormat(0, 0, IPF_8888_ARGB, 1), 0);
  ASSERT_NE(retyped.firstRow, nullptr);
  EXPECT_EQ(ExportFile("retyped.tga", retyped), 0);
  Image good(2, 2, IPF_888_RGB, nullptr);
  EXPECT_EQ(ExportFile("good.tga.bak", good), 0);
  // The checks must come before the file is opened for writing, or a refused export would leave an
  // empty file behind.
  EXPECT_EQ(files.fs.FileCount(), 0);  // nothing was created
}

TEST(FilterTgaTest, WriteFailuresReturnZero) {
  MemoryFiles files;
  // The two images take different ways through the export: this one has its words converted, the
  // other has a colour map before its rows.
  Image image(64, 64, IPF_565_RGB, nullptr);
  FillPattern(image);
  Image eight(64, 64, IPF_8_I, nullptr);
  struct Case {
    Image* image;
    size_t fileBytes;
  };
  // The sizes come to 8210 and 4882 bytes.
  const Case cases[] = {{&image, 18 + 2 * 64 * 64}, {&eight, 18 + 768 + 64 * 64}};
  for (const Case& c : cases) {
    // The limits stop the export at the first byte, inside the header, right after the header,
    // halfway, and at the very last byte.
    for (size_t budget : {size_t(0), size_t(5), size_t(18), c.fileBytes / 2, c.fileBytes - 1}) {
      SCOPED_TRACE(budget);
      files.fs.FailWritesAfter(budget);
      EXPECT_EQ(ExportFile("out.tga", *c.image), 0);
      files.fs.ClearFaults();
    }
    // With room for exactly the expected size the export succeeds, which also shows that nothing
    // is written behind the pixels.
    files.fs.FailWritesAfter(c.fileBytes);
    EXPECT_EQ(ExportFile("out.tga", *c.image), 1);
    files.fs.ClearFaults();
  }
  // The fault is used up by one open, so the second export must work again.
  files.fs.FailNextOpen();
  EXPECT_EQ(ExportFile("out.tga", image), 0);
  EXPECT_EQ(ExportFile("out.tga", image), 1);
}

TEST(FilterTgaTest, ImageLoadAndSaveReachTheFilterThroughImageFilters) {
  MemoryFiles files;
  files.fs.AddFolder("library");
  Filter_TGA filter;
  // The list keeps a reference to this local filter, so it has to be taken out again before the
  // test returns.
  ASSERT_EQ(RegisterImageFilter(&filter), 1);
  Palette palette = MakePalette();
  Image saved(5, 3, IPF_8_I, &palette);
  FillPattern(saved);
  // The name is saved in mixed case and loaded in lower case, so both the extension test and the
  // file lookup must ignore case.
  EXPECT_EQ(saved.Save("library\\Palette.TGA"), 1);
  Image loaded;
  EXPECT_EQ(loaded.Load("library\\palette.tga"), 1);
  EXPECT_EQ(loaded.pixelType, IPF_8_I);
  ASSERT_NE(loaded.palette, nullptr);
  EXPECT_EQ(loaded.ownsPalette, 1);
  EXPECT_EQ(std::memcmp(loaded.palette->colours, palette.colours, Palette::kColourBytes), 0);
  for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(Row(loaded, y, 5), Row(saved, y, 5));
  EXPECT_EQ(loaded.colourTableMode, Image::kColourTableIndices);
  EXPECT_EQ(loaded.Load("library\\missing.tga"), 0);
  // The position is looked up and not assumed to be 0, so other registered filters are left alone.
  imageFilters.RemoveAt(imageFilters.IndexOf(&filter));
}

// ---------------------------------------------------------------------------------------------
// Cross-checks with independent readers and writers

class TempDir {
public:
  TempDir() {
    char pattern[] = "/tmp/crf_tga_XXXXXX";
    const char* made = mkdtemp(pattern);
    // When mkdtemp fails, path stays empty. The tests check for that before they write anything.
    if (made != nullptr) path = made;
  }
  ~TempDir() {
    // An empty path means that there is no folder to remove.
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

bool HavePillow() {
  // An interpreter alone is not enough, PIL must import as well. When the interpreter is missing,
  // the second test is not run.
  return access(kPython, X_OK) == 0 &&
         std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
}

int RunCommand(const std::string& command) { return std::system(command.c_str()); }

std::string ReadWholeFile(const std::string& path) {
  // A file that cannot be opened gives an empty string, so callers find a missing dump by checking
  // its size.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The colour of one pixel as red, green, blue, alpha, the way a reader shows it. 5-bit channels
// are widened by a shift; callers compare their top five bits.
struct Rgba {
  int r, g, b, a;
};

Rgba ImportedColour(Image& image, int32_t x, int32_t y) {
  const uint8_t* p = image.PixelAddress(x, y);
  switch (image.pixelType) {
    case IPF_8_I: {
      // Palette entries are stored blue first, so the bytes are taken in reverse to give red,
      // green, blue.
      const uint8_t* c = image.palette->colours + 3 * p[0];
      return {c[2], c[1], c[0], 255};
    }
    case IPF_1555_ARGB: {
      const int v = p[0] | (p[1] << 8);
      // The word is put together low byte first. 0x7C00 gives red 31 << 3 = 248, and the top bit
      // is not used as alpha.
      return {((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3, 255};
    }
    case IPF_888_RGB:
      return {p[2], p[1], p[0], 255};
    case IPF_8888_ARGB:
      return {p[2], p[1], p[0], p[3]};
    default:
      // No byte equals -1, so an unexpected pixel type fails the first comparison.
      return {-1, -1, -1, -1};
  }
}

// The colour a reader should show for a pixel of an exported image, and whether its channels
// carry only five bits.
Rgba ExportedColour(Image& image, int32_t x, int32_t y, bool* fiveBits) {
  const uint8_t* p = image.PixelAddress(x, y);
  *fiveBits = false;
  switch (image.pixelType) {
    case IPF_8_I:
    case IPF_8_A: {
      // Without a palette the export writes a grey ramp, so the reader should show the index
      // itself as the brightness.
      if (image.palette == nullptr) return {p[0], p[0], p[0], 255};
      const uint8_t* c = image.palette->colours + 3 * p[0];
      return {c[2], c[1], c[0], 255};
    }
    case IPF_1555_ARGB:
    case IPF_4444_ARGB: {  // written unchanged, read as 1-5-5-5
      *fiveBits = true;
      const int v = p[0] | (p[1] << 8);
      // For 4-4-4-4 the bits fall into other channels: 0x0F00 is read as red 3 << 3 = 24 and green
      // 24 << 3 = 192.
      return {((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3, 255};
    }
    case IPF_565_RGB: {
      *fiveBits = true;
      const int v = p[0] | (p[1] << 8);
      // Green is shifted by 6 and not by 5, because the export drops the lowest of its six bits:
      // 0x0040 gives 1 << 3 = 8.
      return {((v >> 11) & 31) << 3, ((v >> 6) & 31) << 3, (v & 31) << 3, 255};
    }
    case IPF_888_RGB:
      return {p[2], p[1], p[0], 255};
    case IPF_8888_ARGB:
      return {p[2], p[1], p[0], p[3]};
    default:
      return {-1, -1, -1, -1};
  }
}

TEST(FilterTgaCrossCheck, ImportsWhatPillowWrites) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow is not installed at /usr/bin/python3";
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  // Each mode at 7 x 5 (odd, so rows have fill bytes), plus the pixels as Pillow sees them.
  WriteWholeFile(dir / "write.py", R"PY(
import sys
from PIL import Image
out = sys.argv[1]
w, h = 7, 5
def rgb(x, y):
    return ((x * 37 + y * 11) % 256, (x * 5 + y * 71 + 30) % 256, (x * 91 + y * 3 + 7) % 256)
pictures = {}
im = Image.new("RGB", (w, h))
for y in range(h):
    for x in range(w):
        im.putpixel((x, y), rgb(x, y))
pictures["RGB"] = im
im = Image.new("RGBA", (w, h))
for y in range(h):
    for x in range(w):
        im.putpixel((x, y), rgb(x, y) + ((x * 40 + y * 9) % 256,))
pictures["RGBA"] = im
im = Image.new("L", (w, h))
for y in range(h):
    for x in range(w):
        im.putpixel((x, y), (x * 36 + y * 50) % 256)
pictures["L"] = im
im = Image.new("P", (w, h))
palette = []
for i in range(200):
    palette += [(i * 3) % 256, (255 - i) % 256, (i * 7 + 1) % 256]
im.putpalette(palette)
for y in range(h):
    for x in range(w):
        im.putpixel((x, y), (x * 29 + y * 13) % 200)
pictures["P"] = im
for mode, im in pictures.items():
    im.save(f"{out}/{mode}.tga")
    with open(f"{out}/{mode}.rgba", "wb") as f:
        f.write(im.convert("RGBA").tobytes())
)PY");
  // For each mode the script leaves a TGA file and a dump of the same picture as RGBA bytes, named
  // after the mode.
  ASSERT_EQ(RunCommand(std::string(kPython) + " " + (dir / "write.py") + " " + dir.path), 0);

  struct Case {
    const char* mode;
    int32_t type;
  };
  const Case cases[] = {{"RGB", IPF_888_RGB}, {"RGBA", IPF_8888_ARGB}, {"L", IPF_8_I},
                        {"P", IPF_8_I}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Image image;
    const std::string tga = dir / (std::string(c.mode) + ".tga");
    ASSERT_EQ(ImportFile(tga.c_str(), image), 1);
    EXPECT_EQ(image.pixelType, c.type);
    ASSERT_EQ(image.width, 7);
    ASSERT_EQ(image.height, 5);
    const std::string raw = ReadWholeFile(dir / (std::string(c.mode) + ".rgba"));
    // 7 x 5 pixels of 4 bytes, 140 in all. This also catches a dump that is missing or cut short.
    ASSERT_EQ(raw.size(), 7u * 5 * 4);
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 7; ++x) {
        // The dump has the top row first with no fill, so pixel 2,1 starts at 4 * (7 + 2) = 36.
        // Comparing by position therefore also checks the order of the rows.
        const uint8_t* want = reinterpret_cast<const uint8_t*>(raw.data()) + 4 * (y * 7 + x);
        const Rgba got = ImportedColour(image, x, y);
        ASSERT_EQ(got.r, want[0]) << x << "," << y;
        ASSERT_EQ(got.g, want[1]) << x << "," << y;
        ASSERT_EQ(got.b, want[2]) << x << "," << y;
        // Files without alpha are expected as 255, which is what both the conversion to RGBA and
        // ImportedColour give.
        ASSERT_EQ(got.a, want[3]) << x << "," << y;
      }
    }
  }
}

// Every pixel type exported by us, as the reader sees it: one RGBA dump per file.
struct Reader {
  const char* name;
  bool (*available)();
  // Builds the shell command that reads tga and writes its pixels to raw as RGBA, one byte a
  // channel and top row first. dir is there for a helper script.
  std::string (*command)(const std::string& tga, const std::string& raw, const TempDir& dir);
  bool readsAlpha;  // whether the reader shows the alpha of a 32-bit file with descriptor 0
};

std::string PillowCommand(const std::string& tga, const std::string& raw, const TempDir& dir) {
  // The script is written anew for each command. If Pillow cannot read the file, Python ends with
  // a nonzero status and the caller's check fails.
  WriteWholeFile(dir / "read.py", R"PY(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
with open(sys.argv[2], "wb") as f:
    f.write(im.convert("RGBA").tobytes())
)PY");
  return std::string(kPython) + " " + (dir / "read.py") + " " + tga + " " + raw;
}

bool HaveConvert() { return access(kConvert, X_OK) == 0; }

std::string ConvertCommand(const std::string& tga, const std::string& raw, const TempDir&) {
  // -auto-orient turns the picture upright according to the orientation in the file, so the dump
  // starts with the top row like Pillow's.
  return std::string(kConvert) + " " + tga + " -auto-orient -depth 8 rgba:" + raw + " 2>/dev/null";
}

void CheckExportsReadBack(const Reader& reader) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  Palette palette = MakePalette();
  struct Case {
    const char* label;
    int32_t type;
    bool withPalette;
  };
  const Case cases[] = {
      {"IPF_8_I", IPF_8_I, true},        {"IPF_8_I grey", IPF_8_I, false},
      {"IPF_8_A", IPF_8_A, false},       {"IPF_1555_ARGB", IPF_1555_ARGB, false},
      {"IPF_565_RGB", IPF_565_RGB, false}, {"IPF_888_RGB", IPF_888_RGB, false},
      {"IPF_8888_ARGB", IPF_8888_ARGB, false}, {"IPF_4444_ARGB", IPF_4444_ARGB, false},
  };
  // An odd width makes rows of 7, 14, 21 or 28 bytes, so fill bytes written by mistake would
  // change the picture for some of the types.
  const int32_t w = 7, h = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Image image(w, h, c.type, c.withPalette ? &palette : nullptr);
    FillPattern(image);
    const std::string tga = dir / "out.tga", raw = dir / "out.rgba";
    // The names are reused in each case, so the old dump is removed. Otherwise a reader that wrote
    // nothing could be judged by the dump of the case before.
    std::filesystem::remove(raw);
    ASSERT_EQ(ExportFile(tga.c_str(), image), 1);
    ASSERT_EQ(RunCommand(reader.command(tga, raw, dir)), 0);
    const std::string got = ReadWholeFile(raw);
    ASSERT_EQ(got.size(), size_t(w) * h * 4);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        bool fiveBits = false;
        const Rgba want = ExportedColour(image, x, y, &fiveBits);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(got.data()) + 4 * (y * w + x);
        // Readers may widen five bits in different ways: 31 can become 248 or 255. Both give 248
        // under the mask 0xF8, which is also the form ExportedColour returns.
        const int mask = fiveBits ? 0xF8 : 0xFF;
        ASSERT_EQ(p[0] & mask, want.r) << x << "," << y;
        ASSERT_EQ(p[1] & mask, want.g) << x << "," << y;
        ASSERT_EQ(p[2] & mask, want.b) << x << "," << y;
        // Alpha is left out just for 32-bit files with a reader that does not show it. For the
        // other types it must be 255.
        if (c.type != IPF_8888_ARGB || reader.readsAlpha) {
          ASSERT_EQ(p[3], want.a) << x << "," << y;
        }
      }
    }
  }
}

TEST(FilterTgaCrossCheck, PillowReadsOurExports) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow is not installed at /usr/bin/python3";
  CheckExportsReadBack({"Pillow", HavePillow, PillowCommand, true});
}

TEST(FilterTgaCrossCheck, ImageMagickReadsOurExports) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick is not installed at /usr/bin/convert";
  CheckExportsReadBack({"ImageMagick", HaveConvert, ConvertCommand, true});
}

}  // namespace
