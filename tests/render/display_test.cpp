// Tests of the display interface: base defaults, pixel packing, modes and their record, the flat calls, the memory display.
#include "render/display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/image.h"
#include "core/palette.h"
#include "render/memory_display.h"
#include "tests/support/python.h"
#include "tests/support/stream_fixture.h"

namespace {

// The base class touches no screen: its drawing and mode calls return 0, and only the bookkeeping
// of mode index and palette works.
TEST(DisplayTest, BaseDefaults) {
  Display display;
  EXPECT_EQ(display.palette, nullptr);
  EXPECT_EQ(display.paletteActive, 0);
  EXPECT_EQ(display.pixelType, 0);
  EXPECT_EQ(display.modeIndex, -1);
  EXPECT_EQ(display.modes.Count(), 0);

  int32_t size[2] = {7, 8};
  EXPECT_EQ(display.GetSize(size), 0);  // no mode: out untouched
  EXPECT_EQ(size[0], 7);
  EXPECT_EQ(size[1], 8);
  EXPECT_EQ(display.SetMode(0), 0);
  EXPECT_EQ(display.EnumerateModes(0, 0, 8, 1600, 1200, 32), 0);
  EXPECT_EQ(display.Flip(1), 0);
  EXPECT_EQ(display.Clear(0), 0);
  EXPECT_EQ(display.AttachImage(nullptr), 0);
  EXPECT_EQ(display.PresentRect(0, 0, 1, 1), 0);
  EXPECT_EQ(display.GetPixel(0, 0), 0u);

  // A mode in the list makes GetSize report it.
  display.modes.Append(new DisplayMode(640, 480, IPF_565_RGB, 1.0f, 0));
  display.modeIndex = 0;
  EXPECT_EQ(display.GetSize(size), 1);
  EXPECT_EQ(size[0], 640);
  EXPECT_EQ(size[1], 480);
  display.modeIndex = 5;  // not in the list
  EXPECT_EQ(display.GetSize(size), 0);

  // SetPalette brackets the change; Close leaves the mode and ends the palette.
  Palette palette;
  // The base returns 0 although it stores the palette and marks it active, so this result can't be
  // read as a failure.
  EXPECT_EQ(display.SetPalette(&palette), 0);
  EXPECT_EQ(display.palette, &palette);
  EXPECT_EQ(display.paletteActive, 1);
  // A mode is set again so that the reset to -1 by Close can be seen.
  display.modeIndex = 0;
  EXPECT_EQ(display.Close(), 0);
  EXPECT_EQ(display.modeIndex, -1);
  EXPECT_EQ(display.paletteActive, 0);
}

TEST(DisplayTest, ColourToPixelPacking) {
  struct Case {
    int32_t type;
    uint32_t colour;
    uint32_t pixel;
  };
  // Worked for 0xFF8040C0, with red 0x80, green 0x40 and blue 0xC0: 565 keeps 16, 16 and 24,
  // giving 0x8000 + 0x200 + 0x18 = 0x8218. 1555 keeps 16, 8 and 24 plus the top alpha bit, giving
  // 0xC118; alpha 0x7F lacks that bit and gives 0x4118. 888 drops alpha, and the alpha-only type
  // keeps nothing else. IPF_None and the unknown type 9 pass the colour through unchanged.
  const Case cases[] = {
      {IPF_565_RGB, 0xFF8040C0, 0x8218},   {IPF_1555_ARGB, 0xFF8040C0, 0xC118},
      {IPF_1555_ARGB, 0x7F8040C0, 0x4118}, {IPF_888_RGB, 0xFF8040C0, 0x8040C0},
      {IPF_4444_ARGB, 0xFF8040C0, 0xF84C}, {IPF_8888_ARGB, 0xFF8040C0, 0xFF8040C0},
      {IPF_8_A, 0x5A8040C0, 0x5A},         {IPF_None, 0x12345678, 0x12345678},
      {9, 0x12345678, 0x12345678},
  };
  Display display;
  for (const Case& c : cases) {
    display.pixelType = c.type;
    EXPECT_EQ(display.ColourToPixel(c.colour), c.pixel) << "type " << c.type;
  }
  // 8-bit index: the palette's nearest entry; index 0 while no palette is set.
  display.pixelType = IPF_8_I;
  EXPECT_EQ(display.ColourToPixel(0xFF8040C0), 0u);
  Palette palette;
  const uint8_t colour[3] = {0xC0, 0x40, 0x80};  // blue, green, red
  // Only entry 77 is written. The colour looked up below differs from it by one in each channel,
  // so an exact match would not be enough to find it.
  palette.SetColours(colour, 77, 1);
  display.palette = &palette;
  EXPECT_EQ(display.ColourToPixel(0xFF8141C1), 77u);
}

TEST(DisplayTest, AspectRule) {
  struct Case {
    int32_t w, h;
    float aspect;
  };
  // The usual value is height / (width * 0.75): 320 x 200 gives 200 / 240, and 640 x 960 gives 960
  // / 480 = 2. The exceptions yield exactly 1: 1280 x 1024, for which the formula would give about
  // 1.07, zero or negative widths, and the tiny sizes 1 x 480 and 2 x 1. 2 x 3 still follows the
  // formula, 3 / 1.5 = 2.
  const Case cases[] = {
      {640, 480, 1.0f},  {800, 600, 1.0f},  {1280, 1024, 1.0f},      {1600, 1200, 1.0f},
      {320, 240, 1.0f},  {320, 200, 200.0f / 240.0f}, {640, 400, 400.0f / 480.0f},
      {1, 480, 1.0f},    {0, 0, 1.0f},      {0, 480, 1.0f},          {-5, 10, 1.0f},
      {2, 1, 1.0f},      {2, 3, 2.0f},      {640, 960, 960.0f / 480.0f},
  };
  for (const Case& c : cases) {
    const float a = DisplayMode::AspectFor(c.w, c.h);
    // A zero width must not turn into an infinite or undefined ratio through the division.
    EXPECT_TRUE(std::isfinite(a)) << c.w << " x " << c.h;
    EXPECT_FLOAT_EQ(a, c.aspect) << c.w << " x " << c.h;
  }
  // These compare exactly, where EXPECT_FLOAT_EQ above allows a few units of rounding.
  EXPECT_EQ(DisplayMode::AspectFor(640, 480), 1.0f);
  EXPECT_EQ(DisplayMode::AspectFor(1280, 1024), 1.0f);
  // Single precision, as the camera gets it.
  EXPECT_EQ(DisplayMode::AspectFor(320, 200), 200.0f / (320.0f * 0.75f));
}

// The stream fixture supplies Written, ReadFrom and Python; the subclass gives the record tests a
// suite name of their own.
class DisplayModeRecord : public RecordStream {};

// The two constructors differ in reserved: the default leaves -1, while the full one ends with 0.
TEST_F(DisplayModeRecord, DefaultsAndFullConstructor) {
  DisplayMode mode;
  EXPECT_EQ(mode.width, 0);
  EXPECT_EQ(mode.height, 0);
  EXPECT_EQ(mode.reserved, -1);
  EXPECT_EQ(mode.pixelType, 0);
  EXPECT_EQ(mode.flags, 0);
  EXPECT_EQ(mode.aspect, 1.0f);
  // An unset name may be a null pointer or an empty string; both count as no name.
  EXPECT_EQ(mode.name.Text() == nullptr || mode.name.Text()[0] == 0, true);
  DisplayMode full(320, 200, IPF_8_I, 0.5f, 0);
  EXPECT_EQ(full.width, 320);
  EXPECT_EQ(full.height, 200);
  EXPECT_EQ(full.pixelType, IPF_8_I);
  EXPECT_EQ(full.aspect, 0.5f);
  EXPECT_EQ(full.reserved, 0);
  EXPECT_EQ(full.flags, 0);
}

// The record is 20 bytes: four little-endian int32 and a float32, checked against Python.
TEST_F(DisplayModeRecord, RecordMatchesAnIndependentWriter) {
  DisplayMode mode(320, 200, IPF_565_RGB, DisplayMode::AspectFor(320, 200), 0);
  // Both flag bits are set, so the record holds 3. The writer stores them as they are; the lower
  // bit is dropped only when the record is read.
  mode.flags = DisplayModeFlagHardware | DisplayModeFlagClearedOnRead;
  mode.name.Assign("not stored");
  const std::string bytes = Written(mode);
  EXPECT_EQ(bytes.size(), 20u);
  EXPECT_EQ(bytes, Python("out.write(struct.pack('<iiiif', 320, 200, 4, 3, 200.0 / 240.0))"));

  // The name and reserved are not part of the record, so reading must leave them as they were:
  // "kept" and the default -1.
  DisplayMode back;
  back.name.Assign("kept");
  EXPECT_EQ(ReadFrom(back, bytes), 1);
  EXPECT_EQ(back.width, 320);
  EXPECT_EQ(back.height, 200);
  EXPECT_EQ(back.pixelType, IPF_565_RGB);
  EXPECT_EQ(back.flags, DisplayModeFlagHardware);  // bit value 1 cleared
  EXPECT_EQ(back.aspect, mode.aspect);
  EXPECT_EQ(back.reserved, -1);
  EXPECT_STREQ(back.name.Text(), "kept");
}

TEST_F(DisplayModeRecord, TextFormRoundTrip) {
  DisplayMode mode(1024, 768, IPF_8_I, 1.0f, 0);
  // Only the hardware flag is set here, since the other bit would not survive the reading and the
  // round trip would not be equal.
  mode.flags = DisplayModeFlagHardware;
  const std::string text = Written(mode, TypeIO::kFormatText);
  DisplayMode back;
  EXPECT_EQ(ReadFrom(back, text, TypeIO::kFormatText), 1);
  EXPECT_EQ(back.width, 1024);
  EXPECT_EQ(back.height, 768);
  EXPECT_EQ(back.pixelType, IPF_8_I);
  EXPECT_EQ(back.flags, DisplayModeFlagHardware);
  EXPECT_EQ(back.aspect, 1.0f);
}

TEST_F(DisplayModeRecord, ShortRecordsFail) {
  const std::string full = Python("out.write(struct.pack('<iiiif', 640, 480, 1, 0, 1.0))");
  // The lengths stop before the first field, after width and height, before the aspect, and one
  // byte short of the end. Even where width and height are complete they may not be stored, so a
  // failed read leaves the mode at its defaults.
  for (size_t n : {0u, 8u, 16u, 19u}) {
    // The input file of the previous length has to go before the next one is written.
    files.Remove("in.dat");
    DisplayMode mode;
    EXPECT_EQ(ReadFrom(mode, full.substr(0, n)), 0) << n;
    EXPECT_EQ(mode.width, 0) << n;  // nothing stored from a short record
    EXPECT_EQ(mode.aspect, 1.0f) << n;
  }
}

// A list is an int32 count followed by that many 20-byte records. The first mode is stored with
// flags 1 and reads as 0; the second has 2 and keeps it.
TEST_F(DisplayModeRecord, ListReadsItsModes) {
  const std::string bytes = Python(
      "out.write(struct.pack('<i', 2))\n"
      "out.write(struct.pack('<iiiif', 640, 480, 1, 1, 1.0))\n"
      "out.write(struct.pack('<iiiif', 320, 200, 4, 2, 0.8333))\n");
  DisplayModeList list;
  EXPECT_EQ(ReadFrom(list, bytes), 1);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.ItemAt(0)->width, 640);
  EXPECT_EQ(list.ItemAt(0)->flags, 0);
  EXPECT_EQ(list.ItemAt(1)->pixelType, IPF_565_RGB);
  EXPECT_EQ(list.ItemAt(1)->flags, DisplayModeFlagHardware);
  // Written back with bit value 1 gone.
  EXPECT_EQ(Written(list), Python(
      "out.write(struct.pack('<i', 2))\n"
      "out.write(struct.pack('<iiiif', 640, 480, 1, 0, 1.0))\n"
      "out.write(struct.pack('<iiiif', 320, 200, 4, 2, 0.8333))\n"));

  // A mode cut short is dropped and the read fails.
  files.Remove("in.dat");
  // Two bytes less leaves the count, the whole first mode and 18 of the 20 bytes of the second, so
  // one mode remains in the list although the result is 0.
  DisplayModeList shortList;
  EXPECT_EQ(ReadFrom(shortList, bytes.substr(0, bytes.size() - 2)), 0);
  EXPECT_EQ(shortList.Count(), 1);
}

TEST(DisplayTest, Registration) {
  EXPECT_STREQ(Display::ClassRecord()->name, "Display");
  EXPECT_EQ(Display::ClassRecord()->parent, Type::ClassRecord());
  EXPECT_EQ(DisplayMode::ClassRecord()->parent, Type::ClassRecord());
  EXPECT_EQ(DisplayModeList::ClassRecord()->parent, List::ClassRecord());
  EXPECT_EQ(MemoryDisplay::ClassRecord()->parent, Display::ClassRecord());
  // Creation through the class record must give the right dynamic type and the same defaults as
  // the constructor. The caller owns the object and deletes it.
  Type* made = Display::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), Display::ClassRecord());
  EXPECT_EQ(static_cast<Display*>(made)->modeIndex, -1);
  delete made;
  made = DisplayMode::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(static_cast<DisplayMode*>(made)->reserved, -1);
  delete made;
  EXPECT_TRUE(DisplayModeList().Accepts(DisplayMode::ClassRecord()));
}

// The game's start-up limits on a display that offers a few modes.
class DisplaySystemTest : public ::testing::Test {
protected:
  void SetUp() override {
    display.OfferMode(320, 200, IPF_8_I);
    display.OfferMode(640, 480, IPF_565_RGB);
    display.OfferMode(2048, 1536, IPF_565_RGB);  // too large for the limits
    display.OfferMode(800, 600, IPF_8888_ARGB);
  }
  // Members are destroyed in reverse order of declaration, so the palette has to stay above the
  // display.
  Palette palette;  // outlives the display, which refers to it
  MemoryDisplay display;
};

TEST_F(DisplaySystemTest, ModesAndTheirLookup) {
  // Three of the four offers pass: 2048 x 1536 exceeds the limit of 1600 x 1200. The others keep
  // the order in which they were offered.
  EXPECT_EQ(DisplaySystem::EnumerateModes(&display, 0, 0, 8, 1600, 1200, 32), 3);
  EXPECT_EQ(DisplaySystem::GetModeCount(&display), 3);
  DisplayMode* first = DisplaySystem::GetMode(&display, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width, 320);
  EXPECT_FLOAT_EQ(first->aspect, 200.0f / 240.0f);
  EXPECT_EQ(first->reserved, 0);
  EXPECT_STREQ(first->name.Text(), MemoryDisplay::kModeName);
  EXPECT_EQ(DisplaySystem::GetMode(&display, 1)->aspect, 1.0f);
  EXPECT_EQ(DisplaySystem::GetMode(&display, 3), nullptr);
  EXPECT_EQ(DisplaySystem::GetMode(&display, -1), nullptr);
  // Enumerations append: a second call lists the same modes again; tighter limits list fewer.
  EXPECT_EQ(DisplaySystem::EnumerateModes(&display, 0, 0, 16, 1600, 1200, 16), 4);
}

TEST_F(DisplaySystemTest, SetModeCloseAndSize) {
  DisplaySystem::EnumerateModes(&display, 0, 0, 8, 1600, 1200, 32);
  int32_t size[2] = {0, 0};
  EXPECT_EQ(DisplaySystem::GetSize(&display, size), 0);
  EXPECT_EQ(DisplaySystem::GetModeIndex(&display), -1);
  // Index 1 is the 640 x 480 mode; its pixel type and size must reach both the display and its
  // screen image.
  EXPECT_EQ(DisplaySystem::SetMode(&display, 1), 1);
  EXPECT_EQ(DisplaySystem::GetModeIndex(&display), 1);
  EXPECT_EQ(display.pixelType, IPF_565_RGB);
  EXPECT_EQ(DisplaySystem::GetSize(&display, size), 1);
  EXPECT_EQ(size[0], 640);
  EXPECT_EQ(size[1], 480);
  EXPECT_EQ(display.screen.width, 640);
  EXPECT_EQ(display.screen.pixelType, IPF_565_RGB);

  // A refused change, whether from a bad index or from the display itself, leaves the current mode
  // in force.
  EXPECT_EQ(DisplaySystem::SetMode(&display, 7), 0);  // not in the list
  EXPECT_EQ(DisplaySystem::GetModeIndex(&display), 1);
  display.refuseModes = true;
  EXPECT_EQ(DisplaySystem::SetMode(&display, 0), 0);
  display.refuseModes = false;

  // Index -1 is not looked up in the list but routed to Close, whose result is returned: 1 from
  // this display, 0 from the base display below.
  EXPECT_EQ(DisplaySystem::SetMode(&display, -1), 1);  // closes
  EXPECT_EQ(DisplaySystem::GetModeIndex(&display), -1);
  EXPECT_EQ(display.CountCalls(MemoryDisplay::kCallClose), 1);
  EXPECT_EQ(display.screen.pixels, nullptr);

  // The base Close through the flat call.
  Display plain;
  plain.modeIndex = 3;
  // The 0 is the base Close's own result; the mode index is reset all the same.
  EXPECT_EQ(DisplaySystem::SetMode(&plain, -1), 0);
  EXPECT_EQ(DisplaySystem::GetModeIndex(&plain), -1);
}

TEST_F(DisplaySystemTest, PaletteAndFlipReportSuccess) {
  DisplaySystem::EnumerateModes(&display, 0, 0, 8, 1600, 1200, 32);
  ASSERT_EQ(DisplaySystem::SetMode(&display, 0), 1);
  EXPECT_EQ(DisplaySystem::SetPalette(&display, &palette), 1);  // the display itself said 0
  EXPECT_EQ(display.palette, &palette);
  EXPECT_EQ(display.paletteActive, 1);
  EXPECT_EQ(display.screen.palette, &palette);
  // End before the store, begin after it.
  const size_t n = display.calls.size();
  // The last two log entries show the bracket: the old palette is ended before the pointer
  // changes, and the new one begun afterwards.
  EXPECT_EQ(display.calls[n - 2].kind, MemoryDisplay::kCallEndPalette);
  EXPECT_EQ(display.calls[n - 1].kind, MemoryDisplay::kCallBeginPalette);

  EXPECT_EQ(DisplaySystem::Flip(&display, 1), 1);
  // The flat call reports 1 even for a flip that fails. The failed flip is logged but not counted,
  // hence one flip and two logged calls.
  display.failFlips = true;
  EXPECT_EQ(DisplaySystem::Flip(&display, 0), 1);
  EXPECT_EQ(display.flips, 1);
  EXPECT_EQ(display.CountCalls(MemoryDisplay::kCallFlip), 2);

  // A null display is refused everywhere.
  int32_t size[2];
  EXPECT_EQ(DisplaySystem::EnumerateModes(nullptr, 0, 0, 0, 1, 1, 1), 0);
  EXPECT_EQ(DisplaySystem::GetModeCount(nullptr), 0);
  EXPECT_EQ(DisplaySystem::GetMode(nullptr, 0), nullptr);
  EXPECT_EQ(DisplaySystem::SetMode(nullptr, 0), 0);
  EXPECT_EQ(DisplaySystem::GetModeIndex(nullptr), -1);
  EXPECT_EQ(DisplaySystem::GetSize(nullptr, size), 0);
  EXPECT_EQ(DisplaySystem::SetPalette(nullptr, &palette), 0);
  EXPECT_EQ(DisplaySystem::Flip(nullptr, 0), 0);
  // This call has no result to check; the test passes by returning from it.
  DisplaySystem::CopyToImage(nullptr, nullptr, 0, 0, 1, 1, 0, 0);
}

// Drawing lands in the screen image and is logged; screenshots copy it back out.
TEST_F(DisplaySystemTest, MemoryDisplayDrawsAndRecords) {
  DisplaySystem::EnumerateModes(&display, 0, 0, 8, 1600, 1200, 32);
  ASSERT_EQ(DisplaySystem::SetMode(&display, 2), 1);  // 800 x 600, 32-bit
  EXPECT_EQ(display.Clear(0xFF000000), 1);
  // Right and bottom are exclusive and the rectangle is clipped to the screen, so -5..3 by -5..2
  // paints columns 0 to 2 and rows 0 to 1. The four pixels checked lie on either side of that
  // corner.
  display.FillRect(-5, -5, 3, 2, 0xFF112233);
  EXPECT_EQ(display.GetPixel(0, 0), 0xFF112233u);
  EXPECT_EQ(display.GetPixel(2, 1), 0xFF112233u);
  EXPECT_EQ(display.GetPixel(3, 1), 0xFF000000u);
  EXPECT_EQ(display.GetPixel(2, 2), 0xFF000000u);
  display.SetPixel(900, 10, 1);  // outside: not drawn
  // Both end points of a line are drawn, unlike the right and bottom edges of a rectangle.
  display.DrawLine(10, 10, 13, 11, 0xFFFFFFFF);
  EXPECT_EQ(display.GetPixel(10, 10), 0xFFFFFFFFu);
  EXPECT_EQ(display.GetPixel(13, 11), 0xFFFFFFFFu);
  // With exclusive edges 24 and 23 the frame's last column is 23 and its last row 22; the inside
  // stays black.
  display.FrameRect(20, 20, 24, 23, 0xFF00FF00);
  EXPECT_EQ(display.GetPixel(20, 20), 0xFF00FF00u);
  EXPECT_EQ(display.GetPixel(23, 22), 0xFF00FF00u);
  EXPECT_EQ(display.GetPixel(21, 21), 0xFF000000u);

  Image picture(4, 3, IPF_565_RGB, nullptr);
  // Full red in 565 is 31 in five bits. The blit shifts it up to 0xF8 without filling the low bits
  // and sets alpha to 0xFF, which gives 0xFFF80000.
  picture.Clear(0xF800);  // red
  picture.BlitToDisplay(&display, 100, 50, 4, 3, 0, 0);
  const MemoryDisplay::Call& blit = display.calls.back();
  EXPECT_EQ(blit.kind, MemoryDisplay::kCallBlit);
  EXPECT_EQ(blit.image, &picture);
  EXPECT_EQ(blit.args, (std::vector<int32_t>{100, 50, 4, 3, 0, 0}));
  EXPECT_EQ(display.GetPixel(100, 50), 0xFFF80000u);
  EXPECT_EQ(display.GetPixel(103, 52), 0xFFF80000u);
  // The 4 x 3 picture at 100, 50 ends at column 103 and row 52, so column 104 still shows the
  // cleared screen.
  EXPECT_EQ(display.GetPixel(104, 52), 0xFF000000u);

  EXPECT_EQ(display.PresentRect(0, 0, 10, 10), 0);  // nothing attached
  Image frame(800, 600, IPF_8888_ARGB, nullptr);
  frame.Clear(0xFF0000FF);
  EXPECT_EQ(display.AttachImage(&frame), 1);
  // The arguments are edges, not a size: rows 500 to 504 are copied from the attached image, and
  // row 505 is left alone.
  EXPECT_EQ(display.PresentRect(700, 500, 710, 505), 1);
  EXPECT_EQ(display.GetPixel(705, 502), 0xFF0000FFu);
  EXPECT_EQ(display.GetPixel(705, 505), 0xFF000000u);

  Image shot(8, 8, IPF_8888_ARGB, nullptr);
  // The last two arguments are the source corner on the screen. Pixel 2, 2 of the shot is
  // therefore screen pixel 100, 50, the red corner of the picture, and pixel 0, 0 is the black one
  // at 98, 48.
  DisplaySystem::CopyToImage(&display, &shot, 0, 0, 8, 8, 98, 48);
  uint32_t corner;
  // PixelAddress gives bytes; memcpy reads four of them as one value without alignment or aliasing
  // trouble.
  std::memcpy(&corner, shot.PixelAddress(2, 2), 4);
  EXPECT_EQ(corner, 0xFFF80000u);
  std::memcpy(&corner, shot.PixelAddress(0, 0), 4);
  EXPECT_EQ(corner, 0xFF000000u);
  EXPECT_EQ(display.CountCalls(MemoryDisplay::kCallCopyToImage), 1);

  // A null display is left alone by the image.
  picture.BlitToDisplay(nullptr, 0, 0, 4, 3, 0, 0);
}

}  // namespace
