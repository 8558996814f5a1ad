// DemoMenus: the pages, the pictures drawn for them and the boxes that hold them.
#include "tools/lib/demo_menus.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>

#include "core/image.h"
#include "core/library.h"
#include "core/palette.h"
#include "game/screens/previews.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "tools/lib/demo_bikes.h"
#include "tools/lib/demo_canvas.h"
#include "tools/lib/demo_data.h"
#include "tools/lib/demo_mesh.h"
#include "tools/lib/demo_rider.h"
#include "tools/lib/demo_sounds.h"

namespace {

// ---- The look ------------------------------------------------------------------------------

constexpr uint32_t kPanelTop = 0xFF2C4C86u;
constexpr uint32_t kPanelBottom = 0xFF16284Eu;
constexpr uint32_t kPanelBorder = 0xFF7FA8DEu;
constexpr uint32_t kHoverTop = 0xFF3F6DB8u;
constexpr uint32_t kHoverBottom = 0xFF1E3C74u;
constexpr uint32_t kHoverBorder = 0xFFFFD24Au;
constexpr uint32_t kLabel = 0xFFF2F4F8u;
constexpr uint32_t kHoverLabel = 0xFFFFE070u;
constexpr uint32_t kShadow = 0xFF0A1020u;
constexpr uint32_t kArrow = 0xFFA8C8F0u;
constexpr uint32_t kGoldTop = 0xFFFFF0A0u;
constexpr uint32_t kGoldBottom = 0xFFF08C18u;
constexpr uint32_t kOutline = 0xFF101828u;
constexpr uint32_t kOnColour = 0xFF48C860u;
constexpr uint32_t kOffColour = 0xFF8A5050u;
constexpr uint32_t kDark = 0xFF0E1830u;

// ---- The layout (pixels of the 640 x 480 page) ----------------------------------------------

constexpr int32_t kItemWidth = 300;
// Items share one 300 x 38 picture size, and the arrow offsets below are measured inside it.
// PageText writes those offsets into the page files while AddItemPictures draws with the same
// constants, so a changed value moves the drawn arrow and the written position together, provided
// both the files and the boxes are made again.
constexpr int32_t kItemHeight = 38;
constexpr int32_t kLabelX = 16;
constexpr int32_t kArrowSide = 16;         // left and right arrows
constexpr int32_t kUpDownWidth = 14;
constexpr int32_t kUpDownHeight = 10;
constexpr int32_t kLeftArrowX = 212;       // from the item's left edge
constexpr int32_t kRightArrowX = 268;
constexpr int32_t kSideArrowsY = 11;
constexpr int32_t kNumberArrowsX = 262;
constexpr int32_t kUpY = 3;
constexpr int32_t kDownY = 25;
constexpr int32_t kPictureX = 24;          // chooser pictures
constexpr int32_t kPictureY = 125;
constexpr int32_t kPictureWidth = 280;
constexpr int32_t kPictureHeight = 200;
constexpr int32_t kPreviewX = 18;
constexpr int32_t kPreviewY = 212;
constexpr int32_t kPreviewWidth = 292;
constexpr int32_t kPreviewHeight = 180;
constexpr int32_t kKeyListX = 20;
constexpr int32_t kKeyListY = 100;
constexpr int32_t kKeyListWidth = 600;
constexpr int32_t kKeyListHeight = 270;
// Page coordinates, as PageText writes them; the key list's picture starts at kKeyListX, so
// AddItemPictures takes that off before it draws the headings.
constexpr int32_t kKeyColumns[3] = {230, 360, 490};
constexpr int32_t kButtonWidth = 90;
constexpr int32_t kButtonHeight = 40;
constexpr int32_t kDefaultsWidth = 140;
constexpr int32_t kDefaultsHeight = 34;
constexpr int32_t kBarWidth = 320;
constexpr int32_t kBarHeight = 20;
constexpr int32_t kOverlayWidth = 524;
constexpr int32_t kOverlayHeight = 140;
constexpr int32_t kScreenWidth = 640;
constexpr int32_t kScreenHeight = 480;
// The rider preview's models: moved along y so the bike's middle is on the axis, and scaled.
constexpr float kRiderPreviewCentre = 1.0f;
// The centre is added to y and the drop taken from z before the scale is applied, so both are in
// the model's unscaled units and need no change when the scale does.
constexpr float kRiderPreviewScale = 1.45f;
constexpr float kRiderPreviewDrop = 0.4f;
constexpr float kBikePreviewCentre = 1.0f;
constexpr float kBikePreviewScale = 2.2f;
constexpr float kBikePreviewDrop = 1.8f;

// ---- The pages ------------------------------------------------------------------------------

enum ItemKind { kLink = 0, kSwitch = 1, kChooser = 2, kNumber = 3, kPreview = 4, kKeys = 5 };
// Tells MakePageBox which extra pictures a chooser needs, one per value or one per value and
// event. A chooser with kNoPictures, such as the one of the high scores, gets its panel and arrows
// and nothing more.
enum PictureSet { kNoPictures, kTrackPictures, kScreenSizePictures };

// One row of a page. PageText turns it into a line of the page file and AddItemPictures into
// pictures, and both name or order it by its position in Page::items.
struct Item {
  ItemKind kind;
  const char* label;
  const char* target;  // links: the code; previews: the model name
  // Goes into the page file as it stands, with -1 on the items that have none. Pages that edit the
  // same value repeat its number: the opponents are 12 on both "ST" and "SK", the laps 14.
  int setting;
  int minimum;
  // Inclusive: MakePageBox makes pictures from minimum up to and including maximum, so a track
  // chooser of 0 to 4 has five tracks.
  int maximum;
  PictureSet pictures;
};

// One page of the menu. Its code is also the stem of its file names: "OP" gives OP.mnu and OP.box.
struct Page {
  const char* code;
  const char* title;
  const char* altTitle;  // null: the title
  // Flags, written as 0 or 1. back and ok also decide whether backCode and okCode are written at
  // all; a code whose flag is 0 is not used.
  int exit, back, ok;
  std::vector<Item> items;
  const char* backCode;
  const char* okCode;
};

Item Link(const char* label, const char* target, int setting = -1) {
  return {kLink, label, target, setting, 0, 0, kNoPictures};
}
// The range 0 to 1 is there to fill the struct; PageText writes nothing but the setting for a
// switch.
Item Switch(const char* label, int setting) { return {kSwitch, label, "", setting, 0, 1, kNoPictures}; }
Item Number(const char* label, int setting, int minimum, int maximum) {
  return {kNumber, label, "", setting, minimum, maximum, kNoPictures};
}
Item Chooser(const char* label, int setting, int minimum, int maximum, PictureSet pictures) {
  return {kChooser, label, "", setting, minimum, maximum, pictures};
}
// The model name is a stem that a number completes: with "rider" and a maximum of 11 the models
// run from rider0 to rider11, the names MakePreviewBox gives them. A higher maximum needs more
// models in that box.
Item Preview(const char* label, const char* model, int setting, int maximum) {
  return {kPreview, label, model, setting, 0, maximum, kNoPictures};
}
// "keys" serves twice, as the name in the page file's line and as the material that holds the
// list's picture, so the two agree as long as both read target.
Item Keys() { return {kKeys, "", "keys", -1, 0, 0, kNoPictures}; }

// The table is built on the first call and lives until the program ends, so references and
// FindPage's pointers into it stay valid. Its order is the order in which codes, box names and
// files come out.
const std::vector<Page>& Pages() {
  static const std::vector<Page> pages = {
      {"MM", "MAIN MENU", nullptr, 1, 0, 0,
       {Link("RACE", "SP"), Link("RIDER AND BIKE", "SR"), Link("HIGH SCORES", "HS"),
        Link("OPTIONS", "OP"), Link("QUIT", "QU")},
       "", ""},
      {"QU", "QUIT GAME?", nullptr, 0, 1, 0,
       {Link("YES, QUIT", "*X"), Link("NO, KEEP RIDING", "MM")}, "MM", ""},
      {"SP", "CHOOSE EVENT", "FREE RIDE", 0, 1, 0,
       {Link("TRIALS", "ST", 5), Link("SINGLE TRACK", "ST", 5), Link("DOWNHILL", "ST", 5),
        Link("GATE RACE", "ST", 5), Link("RACE RULES", "SK")},
       "MM", ""},
      {"ST", "CHOOSE TRACK", nullptr, 0, 1, 1,
       {Chooser("TRACK", 16, 0, 4, kTrackPictures), Number("OPPONENTS", 12, 0, 12),
        Number("LAPS", 14, 1, 9), Link("TIME LIMIT", "TR")},
       "*2", "*1"},
      {"TR", "TIME LIMIT", nullptr, 0, 1, 1,
       {Switch("TIME LIMIT", 0), Number("MINUTES", 13, 1, 9)}, "ST", "ST"},
      {"SK", "RACE RULES", nullptr, 0, 1, 1,
       {Switch("TIME LIMITS", 0), Number("OPPONENTS", 12, 0, 12), Number("LAPS", 14, 1, 9)},
       "SP", "SP"},
      {"SR", "CHOOSE RIDER", nullptr, 0, 1, 1, {Preview("RIDER", "rider", 18, 11)}, "MM", "SB"},
      {"SB", "CHOOSE BIKE", nullptr, 0, 1, 1, {Preview("BIKE", "bike", 17, 7)}, "SR", "MM"},
      {"HS", "HIGH SCORES", nullptr, 0, 1, 0, {Chooser("EVENT", -1, 0, 3, kNoPictures)}, "MM", ""},
      {"OP", "OPTIONS", nullptr, 0, 1, 0,
       {Link("GAME", "GO"), Link("GRAPHICS", "GF"), Link("SOUND", "SO"), Link("CONTROLS", "CO")},
       "MM", ""},
      {"GO", "GAME", nullptr, 0, 1, 1,
       {Switch("RACE TEXTS", 1), Switch("SPEED READOUT", 2), Switch("RIDER NAMES", 3),
        Switch("GATE GUIDANCE", 4)},
       "OP", "OP"},
      {"GF", "GRAPHICS", nullptr, 0, 1, 1,
       {Chooser("SCREEN SIZE", 6, 0, 2, kScreenSizePictures), Switch("FOG", 7),
        Switch("DETAIL", 8), Switch("SHARP TEXTURES", 9), Number("BRIGHTNESS", 20, 0, 10)},
       "OP", "OP"},
      {"SO", "SOUND", nullptr, 0, 1, 1,
       {Number("MUSIC", 10, 1, 10), Number("EFFECTS", 11, 1, 10)}, "OP", "OP"},
      {"CO", "CONTROLS", nullptr, 0, 1, 1,
       {Switch("JOYSTICK", 19), Link("KEYS AND BUTTONS", "CK"), Number("MOUSE SPEED", 21, 1, 10)},
       "OP", "OP"},
      {"CK", "KEY BINDINGS", nullptr, 0, 1, 1, {Keys()}, "CO", "CO"},
  };
  return pages;
}

// Compares the text of the codes, case included, and gives null for a code that is not in the
// table. The pointer is into the static table, so callers must not delete it.
const Page* FindPage(const std::string& code) {
  for (const Page& page : Pages()) {
    if (code == page.code) return &page;
  }
  return nullptr;
}

// The one place where a page's box name is formed. The page file, the list of boxes and the box's
// own name take it from here, which keeps them in step.
std::string BoxFileOf(const Page& page) { return std::string(page.code) + ".box"; }

// Builds the page file: code, box file, the three button flags and the item count, one line per
// item, then the codes of the buttons in use. "TR" comes out as the lines "TR", "TR.box", "0 1 1",
// "2", "1 0", "3 13 1 9 262 3 25", "ST", "ST".
std::string PageText(const Page& page) {
  std::string text;
  auto add = [&](const std::string& token) { text += token; };
  // snprintf cuts a longer line to fit, and the cut would take the line break with it and join the
  // line to the next. The present items stay far below the limit; a much longer model name or code
  // would have to be checked against it.
  char line[160];
  std::snprintf(line, sizeof line, "%s\n%s\n%d %d %d\n%d\n", page.code, BoxFileOf(page).c_str(),
                page.exit, page.back, page.ok, static_cast<int>(page.items.size()));
  add(line);
  for (const Item& item : page.items) {
    // The digit that opens each format is the item's ItemKind value, typed in by hand. Renumbering
    // the enum without changing these strings would give items the wrong kind in the page files.
    switch (item.kind) {
      case kLink:
        std::snprintf(line, sizeof line, "0 %s %d\n", item.target, item.setting);
        break;
      case kSwitch:
        std::snprintf(line, sizeof line, "1 %d\n", item.setting);
        break;
      case kChooser:
        std::snprintf(line, sizeof line, "2 %d %d %d %d %d %d %d %d\n", item.setting, item.minimum,
                      item.maximum, kPictureX, kPictureY, kLeftArrowX, kRightArrowX, kSideArrowsY);
        break;
      case kNumber:
        std::snprintf(line, sizeof line, "3 %d %d %d %d %d %d\n", item.setting, item.minimum,
                      item.maximum, kNumberArrowsX, kUpY, kDownY);
        break;
      case kPreview:
        std::snprintf(line, sizeof line, "4 %d %d %d %d %d %d %d %s 0 %d %d %d\n", item.setting,
                      item.minimum, item.maximum, kPreviewX, kPreviewY, kPreviewWidth,
                      kPreviewHeight, item.target, kLeftArrowX, kRightArrowX, kSideArrowsY);
        break;
      case kKeys:
        std::snprintf(line, sizeof line, "5 %s %d %d %d %d %d %d\n", item.target, kKeyListX,
                      kKeyListY, 9, kKeyColumns[0], kKeyColumns[1], kKeyColumns[2]);
        break;
    }
    add(line);
  }
  // The number of closing lines depends on the flags in the header: "MM" has neither line, "SP"
  // just the back code, "ST" the back code and then the ok code. The order of the two has to stay,
  // since nothing in the lines tells them apart.
  if (page.back != 0) add(std::string(page.backCode) + "\n");
  if (page.ok != 0) add(std::string(page.okCode) + "\n");
  return text;
}

// ---- Pictures -------------------------------------------------------------------------------

// A picture into a material of the box: 1, or 0 when memory runs out.
int AddPicture(Model3D& box, const std::string& name, const DemoCanvas& canvas,
               const Palette& palette, bool dither = false, bool keyed = false) {
  // Ownership moves in steps: the image is this function's until the material's list takes it, and
  // the material is this function's until the box takes it. Each failure below therefore deletes
  // just what has not been handed on yet.
  Image* image = canvas.ToImage(palette, dither, keyed);
  if (image == nullptr) return 0;
  // keyed has to reach both the conversion above and the material's flag here; a picture converted
  // with a key but held by a material without the flag, or the reverse, would not match.
  Material* material = NewDemoMaterial(name, 0xFFFFFF, keyed ? Material::kColourKey : 0);
  if (material == nullptr) {
    delete image;
    return 0;
  }
  if (!material->images.Append(image)) {
    delete image;
    delete material;
    return 0;
  }
  // Added at the end, so the materials stand in the order of the calls. On failure the image is
  // not deleted on its own, because it is already in the material's list.
  if (box.InsertMaterial(material, box.GetMaterialCount()) < 0) {
    delete material;
    return 0;
  }
  return 1;
}

// Paints across the full canvas, so it has to come before the label, the arrows and the switch's
// box, which it would otherwise cover.
void ItemBody(DemoCanvas& c, bool hover) {
  c.Panel(0, 0, c.Width(), c.Height(), hover ? kHoverTop : kPanelTop,
          hover ? kHoverBottom : kPanelBottom, hover ? kHoverBorder : kPanelBorder);
}

// Centres the label vertically for whatever height the canvas has. The width is not checked: on a
// chooser or preview the label has 212 - 16 = 196 pixels before it meets the left arrow.
void ItemLabel(DemoCanvas& c, const char* label, bool hover) {
  c.Text(kLabelX, (c.Height() - DemoCanvas::TextHeight(2)) / 2, label, 2,
         hover ? kHoverLabel : kLabel, kShadow);
}

// Draws the arrows at rest into the item's own picture. Each triangle is 10 x 12, set 3 and 2
// pixels inside its 16 x 16 place. The slot runs from x = 232 for 32 pixels, to 263, which leaves
// 4 pixels free on either side between the two places.
void SideArrows(DemoCanvas& c, uint32_t colour) {
  c.Triangle(kLeftArrowX + 3, kSideArrowsY + 2, kArrowSide - 6, kArrowSide - 4, DemoCanvas::kLeft,
             colour);
  c.Triangle(kRightArrowX + 3, kSideArrowsY + 2, kArrowSide - 6, kArrowSide - 4,
             DemoCanvas::kRight, colour);
  // A slot between the arrows.
  c.Fill(kLeftArrowX + kArrowSide + 4, kSideArrowsY + 7, kRightArrowX - kLeftArrowX - kArrowSide - 8,
         2, DemoMix(colour, kDark, 0.5f));
}

// Here the triangles are 10 x 8 inside places of 14 x 10, at y = 4 and y = 26, so both fit in the
// item's 38 rows with the value's well between them.
void UpDownArrows(DemoCanvas& c, uint32_t colour) {
  c.Triangle(kNumberArrowsX + 2, kUpY + 1, kUpDownWidth - 4, kUpDownHeight - 2, DemoCanvas::kUp,
             colour);
  c.Triangle(kNumberArrowsX + 2, kDownY + 1, kUpDownWidth - 4, kUpDownHeight - 2,
             DemoCanvas::kDown, colour);
}

// The hover pictures of the arrows: a lit key with a gold triangle.
DemoCanvas ArrowKey(int32_t w, int32_t h, DemoCanvas::Direction direction) {
  // The size is that of the arrow's place in the item, so the lit key covers the resting triangle
  // when it is put at the position PageText writes. The triangle keeps 2 pixels from the edge: 12
  // x 12 on a side arrow, 10 x 6 on an up or down arrow.
  DemoCanvas c(w, h, kHoverTop);
  c.Panel(0, 0, w, h, 0xFF5C8CDCu, 0xFF2C5CA8u, kHoverBorder, 1);
  c.Triangle(2, 2, w - 4, h - 4, direction, kHoverLabel);
  return c;
}

// Makes an item's pictures under names that start with its index. Item 0 of "GF", a chooser, gives
// 0_n, 0_h, 0_left and 0_right; item 1, a switch, gives 1_n0, 1_n1, 1_h0 and 1_h1. Moving an item
// within its page therefore renames its pictures, and the page file has to be written again with
// them.
int AddItemPictures(Model3D& box, const Page& page, size_t index, const Palette& palette) {
  const Item& item = page.items[index];
  const std::string i = std::to_string(index);
  // Once a picture fails this stays 0, and the && in the later steps then keeps AddPicture from
  // being called, so nothing more is added to the box.
  int ok = 1;
  if (item.kind == kKeys) {
    DemoCanvas c(kKeyListWidth, kKeyListHeight);
    c.Panel(0, 0, kKeyListWidth, kKeyListHeight, 0xFF1A2E58u, 0xFF0C1834u, kPanelBorder);
    const char* heads[4] = {"ACTION", "KEY", "JOYSTICK", "MOUSE"};
    // From page to picture coordinates: the columns 230, 360 and 490 become 210, 340 and 470 once
    // the list's left edge of 20 is taken off. Without that the headings would stand 20 pixels to
    // the right of the columns in the page file.
    const int32_t xs[4] = {5, kKeyColumns[0] - kKeyListX, kKeyColumns[1] - kKeyListX,
                           kKeyColumns[2] - kKeyListX};
    for (int h = 0; h < 4; ++h) c.Text(xs[h], 10, heads[h], 1, kHoverLabel, kShadow);
    c.Fill(4, 24, kKeyListWidth - 8, 1, kPanelBorder);
    // Faint stripes under every other row.
    for (int r = 0; r < 9; ++r) {
      // Odd rows get the stripe: 1, 3, 5 and 7, at y = 50, 90, 130 and 170. The rows are 20 pixels
      // high from y = 30 on, so the ninth ends at 210 and the closing line below stands at 212.
      if (r % 2 == 1) c.Fill(3, 30 + 20 * r, kKeyListWidth - 6, 20, 0xFF14264Au);
    }
    c.Fill(4, 30 + 20 * 9 + 2, kKeyListWidth - 8, 1, kPanelBorder);
    c.Text(8, kKeyListHeight - 16, "CLICK A ROW, THEN PRESS A KEY OR BUTTON", 1, 0xFF8CA8D0u);
    // The key list is one picture without a hover state, named by target and not by index, so the
    // naming scheme below is left out.
    return AddPicture(box, item.target, c, palette);
  }
  for (int hover = 0; hover < 2; ++hover) {
    const char* state = hover != 0 ? "_h" : "_n";
    if (item.kind == kSwitch) {
      // The word and colour of a switch are part of its picture, so it needs four of them: two
      // hover states times off and on. The digit after the state is the value, 0 for off.
      for (int on = 0; on < 2; ++on) {
        DemoCanvas c(kItemWidth, kItemHeight);
        ItemBody(c, hover != 0);
        ItemLabel(c, item.label, hover != 0);
        // The box starts at x = 226 and is 58 wide, which leaves 16 pixels at the right, the same
        // margin the label has at the left. At y = 8 with a height of 22 it also has 8 pixels free
        // below.
        const int32_t bx = kItemWidth - 74, by = 8;
        c.Panel(bx, by, 58, kItemHeight - 16, on != 0 ? kOnColour : kOffColour,
                DemoMix(on != 0 ? kOnColour : kOffColour, kDark, 0.5f), kOutline, 1);
        const char* word = on != 0 ? "ON" : "OFF";
        c.Text(bx + (58 - DemoCanvas::TextWidth(word, 2)) / 2, by + 4, word, 2, kLabel, kShadow);
        ok = ok && AddPicture(box, i + state + std::to_string(on), c, palette);
      }
      // A switch has had its pictures by now; going on would add one more without the digit and
      // without the on and off box.
      continue;
    }
    DemoCanvas c(kItemWidth, kItemHeight);
    ItemBody(c, hover != 0);
    ItemLabel(c, item.label, hover != 0);
    if (item.kind == kLink) {
      const uint32_t colour = hover != 0 ? kHoverLabel : kArrow;
      c.Triangle(kItemWidth - 26, 12, 9, 14, DemoCanvas::kRight, colour);
    } else if (item.kind == kChooser || item.kind == kPreview) {
      SideArrows(c, hover != 0 ? kLabel : kArrow);
    } else if (item.kind == kNumber) {
      // The well drawn after the arrows covers x = 240 to 295 and y = 12 to 24. The up triangle
      // ends at row 11 and the down triangle starts at row 26, so it passes between them without
      // cutting into either. Moving kUpY or kDownY has to keep that gap.
      UpDownArrows(c, hover != 0 ? kLabel : kArrow);
      // A well behind the value.
      c.Fill(kNumberArrowsX - 22, kUpY + 9, 56, 13, DemoMix(kPanelBottom, kDark, 0.6f));
    }
    ok = ok && AddPicture(box, i + state, c, palette);
  }
  // Just the lit arrows are made apart; the resting ones are already in the _n and _h pictures.
  if (item.kind == kChooser || item.kind == kPreview) {
    ok = ok && AddPicture(box, i + "_left", ArrowKey(kArrowSide, kArrowSide, DemoCanvas::kLeft), palette) &&
         AddPicture(box, i + "_right", ArrowKey(kArrowSide, kArrowSide, DemoCanvas::kRight), palette);
  }
  if (item.kind == kNumber) {
    ok = ok && AddPicture(box, i + "_up", ArrowKey(kUpDownWidth, kUpDownHeight, DemoCanvas::kUp), palette) &&
         AddPicture(box, i + "_down", ArrowKey(kUpDownWidth, kUpDownHeight, DemoCanvas::kDown), palette);
  }
  return ok;
}

// Hills across a picture: a ridge line from a few sines.
float Ridge(float x, float base, float amplitude, float phase) {
  // The three weights add up to 1, so the ridge stays within base plus or minus amplitude: base 70
  // and amplitude 22 give 48 to 92. Callers rely on that to keep hills inside their pictures. y
  // grows downwards, so a smaller result is a higher hill. The phase enters each sine with another
  // factor, so a new phase changes the shape and does not just slide it.
  return base + amplitude * (0.6f * std::sin(x * 0.045f + phase) + 0.3f * std::sin(x * 0.11f + phase * 2.3f) +
                             0.1f * std::sin(x * 0.31f + phase * 0.7f));
}

// A track's picture: its landscape, the course as a dashed line, the event and the name.
DemoCanvas TrackPicture(int32_t event, int32_t track) {
  // Indexed by event without a check, here and in kGrounds, so event has to be 0 to 3. A fifth
  // event needs a row in both tables. The first colour is the upper one, the second the lower.
  static const uint32_t kSkies[4][2] = {{0xFF5A8ED8u, 0xFFF0D8A8u}, {0xFF3C78C0u, 0xFFB8DCF0u},
                                        {0xFF28508Cu, 0xFFD8E8F8u}, {0xFF40609Cu, 0xFFE8C8D8u}};
  static const uint32_t kGrounds[4][2] = {{0xFFB08850u, 0xFF6A4A28u}, {0xFF4C8C3Cu, 0xFF1E4A1Cu},
                                          {0xFF8C8C94u, 0xFF3E3E48u}, {0xFF5C9C50u, 0xFF2A5A28u}};
  DemoCanvas c(kPictureWidth, kPictureHeight);
  c.Panel(0, 0, kPictureWidth, kPictureHeight, kPanelTop, kPanelBottom, kPanelBorder);
  const int32_t x0 = 8, y0 = 8, w = kPictureWidth - 16, h = 132;
  // The sky goes in first; the loop below writes just the pixels under a ridge and leaves this
  // gradient standing above them.
  c.VerticalGradient(x0, y0, w, h, kSkies[event][0], kSkies[event][1]);
  // With tracks 0 to 4, event * 5 + track differs for each pair: event 1, track 2 gives 7 and a
  // phase of 11.9. A sixth track would share its number, and so its landscape, with the first
  // track of the next event.
  const float phase = static_cast<float>(event * 5 + track) * 1.7f;
  for (int32_t x = 0; x < w; ++x) {
    const float fx = static_cast<float>(x);
    const float far = Ridge(fx, 70.0f, 22.0f, phase);
    const float near = Ridge(fx + 40.0f, 98.0f, 14.0f, phase + 1.3f);
    for (int32_t y = 0; y < h; ++y) {
      const float fy = static_cast<float>(y);
      // The near hills are tested first because the two ranges can overlap: the far ridge can sink
      // to row 92 while the near one can rise to 84. In the other order the far hills would be
      // drawn in front.
      if (fy > near) {
        c.Put(x0 + x, y0 + y, DemoMix(kGrounds[event][0], kGrounds[event][1], (fy - near) / 40.0f));
      } else if (fy > far) {
        c.Put(x0 + x, y0 + y, DemoMix(DemoMix(kGrounds[event][1], kSkies[event][1], 0.55f),
                                      kGrounds[event][1], (fy - far) / 60.0f));
      }
    }
  }
  if (event == 2) {  // snow on the downhill peaks
    for (int32_t x = 0; x < w; ++x) {
      // Has to use the same arguments as far above, or the snow would leave the ridge line. Snow
      // lies 6 pixels deep and just where the ridge is above row 62; the near hills start at row
      // 84 at the highest, so it does not reach them.
      const float top = Ridge(static_cast<float>(x), 70.0f, 22.0f, phase);
      for (int32_t y = static_cast<int32_t>(top); y < top + 6 && top < 62; ++y) c.Put(x0 + x, y0 + y, 0xFFF4F8FFu);
    }
  }
  // The course: a winding dashed line over the near ground.
  float px = 12.0f, py = 0.0f;
  // 49 points make 48 steps of 5 pixels, and the even ones are drawn: from point 1 to 2, 3 to 4,
  // up to 47 to 48, which gives 24 dashes. Point 0 has no point before it and is left out. The
  // line stays between rows 86 and 122 of the landscape.
  for (int32_t s = 0; s <= 48; ++s) {
    const float t = static_cast<float>(s) / 48.0f;
    const float x = 12.0f + t * (w - 24);
    const float y = 104.0f + 12.0f * std::sin(t * 6.0f + phase) + 6.0f * std::sin(t * 17.0f + phase);
    if (s > 0 && s % 2 == 0) c.Line(x0 + px, y0 + py, x0 + x, y0 + y, 2.5f, 0xFFFFF4D0u);
    // Kept up to date on the skipped steps too; otherwise a dash would start where the last one
    // ended and the line would have no gaps.
    px = x;
    py = y;
  }
  if (event == 3) {  // gates along the course
    for (int g = 0; g < 6; ++g) {
      const float gx = 30.0f + g * 40.0f;
      const uint32_t colour = g % 2 == 0 ? 0xFFE03030u : 0xFF3050E0u;
      c.Fill(x0 + static_cast<int32_t>(gx), y0 + 84, 3, 22, colour);
      c.Fill(x0 + static_cast<int32_t>(gx) + 14, y0 + 84, 3, 22, colour);
      c.Fill(x0 + static_cast<int32_t>(gx), y0 + 84, 17, 3, colour);
    }
  }
  c.Fill(x0, y0 + h, w, 1, kPanelBorder);
  char number[32];
  // Tracks count from 0 in the code and in the picture names but from 1 on the picture: track 0
  // reads "TRACK 1".
  std::snprintf(number, sizeof number, "TRACK %d", track + 1);
  c.Text(14, y0 + h + 10, number, 1, kHoverLabel, kShadow);
  c.Text(14, y0 + h + 26, TrackNameOf(event, track), 2, kLabel, kShadow);
  return c;
}

DemoCanvas ScreenSizePicture(int32_t size) {
  // size indexes this table and kScales, so it has to be 0 to 2, the range of the screen size
  // chooser on "GF". Another size means one more entry in both and a higher maximum there.
  static const char* const kSizes[3] = {"320 X 200", "640 X 480", "800 X 600"};
  static const float kScales[3] = {0.4f, 0.8f, 1.0f};
  DemoCanvas c(kPictureWidth, kPictureHeight);
  c.Panel(0, 0, kPictureWidth, kPictureHeight, kPanelTop, kPanelBottom, kPanelBorder);
  // A monitor whose screen grows with the size.
  const int32_t mw = 200, mh = 130, mx = (kPictureWidth - mw) / 2, my = 16;
  c.Panel(mx, my, mw, mh, 0xFF505868u, 0xFF303440u, 0xFF9098A8u, 2);
  c.Fill(mx + mw / 2 - 20, my + mh, 40, 10, 0xFF404450u);
  c.Fill(mx + mw / 2 - 40, my + mh + 10, 80, 5, 0xFF505868u);
  // The screen may take the monitor less 12 pixels on each side, 176 x 106. The scales make that
  // 70 x 42, 140 x 84 and the full 176 x 106, with fractions cut off, and the line below centres
  // the result.
  const int32_t sw = static_cast<int32_t>((mw - 24) * kScales[size]);
  const int32_t sh = static_cast<int32_t>((mh - 24) * kScales[size]);
  const int32_t sx = mx + (mw - sw) / 2, sy = my + (mh - sh) / 2;
  c.VerticalGradient(sx, sy, sw, sh, 0xFF4C8CE0u, 0xFFB8E0F8u);
  for (int32_t x = 0; x < sw; ++x) {
    // Stretches the columns back to the full 176, so the same hills appear at each size: column 35
    // of 70 and column 88 of 176 both read the ridge at 88. The height and amplitude follow sh for
    // the same reason. The max keeps a zero width from being divided by.
    const float r = Ridge(static_cast<float>(x) * 176.0f / std::max(sw, 1), sh * 0.62f, sh * 0.12f, 2.0f);
    for (int32_t y = static_cast<int32_t>(r); y < sh; ++y) c.Put(sx + x, sy + y, 0xFF3C7C34u);
  }
  const std::string text = kSizes[size];
  c.Text((kPictureWidth - DemoCanvas::TextWidth(text, 2)) / 2, 172, text, 2, kLabel, kShadow);
  return c;
}

DemoCanvas Title(const char* text) {
  // A text wider than 300 pixels at scale 4 drops to scale 3; nothing smaller is tried. The canvas
  // is 64 pixels wider than the text: 40 before it, clear of the slant, and 24 after.
  const int32_t scale = DemoCanvas::TextWidth(text, 4) > 300 ? 3 : 4;
  const int32_t w = DemoCanvas::TextWidth(text, scale) + 64;
  const int32_t h = 56;
  // The same colour as Backdrop's header band, so the corner left of the slanted edge does not
  // show as a box when the title stands on that band. Change the two together, along with the Put
  // below.
  DemoCanvas c(w, h, 0xFF101C38u);
  // A banner with a slanted left edge over the header band.
  for (int32_t y = 0; y < h; ++y) {
    const uint32_t band = DemoMix(0xFF20386Cu, 0xFF0E1A36u, static_cast<float>(y) / (h - 1));
    for (int32_t x = 0; x < w; ++x) {
      // Falls from 28 at the top row to 0 at the bottom one. With the 3 pixel gold line the slant
      // reaches x = 30 at most, short of the text at 40.
      const int32_t edge = (h - y) / 2;
      if (x < edge) {
        c.Put(x, y, 0xFF101C38u);
      } else if (x < edge + 3) {
        c.Put(x, y, kHoverBorder);
      } else {
        c.Put(x, y, band);
      }
    }
  }
  c.Fill(0, h - 3, w, 3, kHoverBorder);
  c.FancyText(40, (h - 3 - DemoCanvas::TextHeight(scale)) / 2, text, scale, kGoldTop, kGoldBottom,
              kOutline, 2);
  return c;
}

DemoCanvas Button(const char* text, int32_t w, int32_t h, bool hover) {
  // Both hover states come out at the same size with the text in the same place, so one can
  // replace the other without a jump.
  DemoCanvas c(w, h, 0xFF0E1A36u);
  c.Panel(0, 0, w, h, hover ? 0xFF5C8CDCu : kPanelTop, hover ? 0xFF28509Cu : kPanelBottom,
          hover ? kHoverBorder : kPanelBorder, 2);
  c.Text((w - DemoCanvas::TextWidth(text, 2)) / 2, (h - DemoCanvas::TextHeight(2)) / 2, text, 2,
         hover ? kHoverLabel : kLabel, kShadow);
  return c;
}

// The page backdrop shared by every page: a night-blue sky, ranges of hills, the header band
// with the game's name and the band of the buttons.
DemoCanvas Backdrop(bool bands) {
  DemoCanvas c(kScreenWidth, kScreenHeight);
  c.VerticalGradient(0, 0, kScreenWidth, kScreenHeight, 0xFF0C1630u, 0xFF24507Cu);
  for (int32_t x = 0; x < kScreenWidth; ++x) {
    const float fx = static_cast<float>(x);
    // The far ridge lies between rows 316 and 384 and the near one between 376 and 428. They can
    // meet, so the near one is tested first below.
    const float far = Ridge(fx * 0.6f, 350.0f, 34.0f, 0.5f);
    const float near = Ridge(fx * 0.8f + 90.0f, 402.0f, 26.0f, 2.1f);
    for (int32_t y = 0; y < kScreenHeight; ++y) {
      const float fy = static_cast<float>(y);
      if (fy > near) {
        c.Put(x, y, DemoMix(0xFF0E2A26u, 0xFF061210u, (fy - near) / 80.0f));
      } else if (fy > far) {
        c.Put(x, y, DemoMix(0xFF1E3E5Au, 0xFF12283Cu, (fy - far) / 60.0f));
      }
    }
  }
  // A few stars.
  uint32_t seed = 12345u;
  for (int s = 0; s < 90; ++s) {
    // A linear congruential generator with a fixed start, so the stars fall in the same places on
    // each run. The product wraps at 32 bits, which is well defined for unsigned values. The
    // positions take the bits from 8 up, as the lowest bits of such a generator repeat after a few
    // steps.
    seed = seed * 1103515245u + 12345u;
    const int32_t x = static_cast<int32_t>((seed >> 8) % kScreenWidth);
    seed = seed * 1103515245u + 12345u;
    // Rows 84 to 303, above the highest far hill at 316, so no star lands on the ground. The
    // header band drawn afterwards covers those in rows 84 to 91.
    const int32_t y = 84 + static_cast<int32_t>((seed >> 8) % 220);
    c.Blend(x, y, 0xFFFFFFFFu, 0.35f + 0.4f * static_cast<float>((seed >> 4) & 7) / 7.0f);
  }
  // The high-score screen takes the landscape without the bands; it has its own heading where they
  // would be.
  if (!bands) return c;
  // Both ends have the same colour, which makes a plain band. It matches the ground colour of
  // Title.
  c.VerticalGradient(0, 0, kScreenWidth, 90, 0xFF101C38u, 0xFF101C38u);
  c.Fill(0, 90, kScreenWidth, 2, kPanelBorder);
  c.FancyText(20, 22, "CRESTFALL", 3, 0xFFE8F0FFu, 0xFF8CB0E0u, kOutline, 2);
  c.Text(22, 52, "OFF-ROAD BICYCLE RACING", 1, 0xFF8CA8D0u);
  // Darkens the landscape and does not paint it over, so the hills still show behind the buttons.
  // The two lines below are laid on the strip's first and last rows and have to come after it.
  for (int32_t y = 398; y < 462; ++y) {
    for (int32_t x = 0; x < kScreenWidth; ++x) c.Blend(x, y, 0xFF000000u, 0.45f);
  }
  c.Fill(0, 398, kScreenWidth, 1, DemoMix(kPanelBorder, kDark, 0.4f));
  c.Fill(0, 461, kScreenWidth, 1, DemoMix(kPanelBorder, kDark, 0.4f));
  return c;
}

DemoCanvas Cursor() {
  // Each row must have exactly 11 characters and there must be 19 rows, as the loops below read
  // that many. 'X' is the edge, 'o' the body, and any other character leaves the canvas black.
  static const char* const kShape[19] = {
      "X..........", "XX.........", "XoX........", "XooX.......", "XoooX......", "XooooX.....",
      "XoooooX....", "XooooooX...", "XoooooooX..", "XooooooooX.", "XoooooXXXXX", "XooXooX....",
      "XoX.XooX...", "XX..XooX...", "X....XooX..", ".....XooX..", "......XooX.", "......XooX.",
      ".......XX..",
  };
  DemoCanvas c(11, 19, 0xFF000000u);
  for (int32_t y = 0; y < 19; ++y) {
    for (int32_t x = 0; x < 11; ++x) {
      const char p = kShape[y][x];
      if (p == 'X') c.Put(x, y, 0xFF202838u);
      if (p == 'o') c.Put(x, y, DemoMix(0xFFFFFFFFu, 0xFFFFD24Au, static_cast<float>(y) / 24.0f));
    }
  }
  return c;
}

int MakeSharedBox(const Palette& palette, Model3D& box) {
  // The backdrop is dithered for its long gradients. The cursor is the one picture of the menus
  // that is keyed.
  int ok = AddPicture(box, "background", Backdrop(true), palette, true) &&
           AddPicture(box, "cursor", Cursor(), palette, false, true);
  const struct {
    const char* name;
    const char* text;
    int32_t w, h;
  } buttons[] = {{"exit", "EXIT", kButtonWidth, kButtonHeight},
                 {"back", "BACK", kButtonWidth, kButtonHeight},
                 {"ok", "OK", kButtonWidth, kButtonHeight},
                 {"defaults", "DEFAULTS", kDefaultsWidth, kDefaultsHeight}};
  for (const auto& b : buttons) {
    // The state suffixes are those of the items: "exit" gives exit_n and exit_h.
    ok = ok && AddPicture(box, std::string(b.name) + "_n", Button(b.text, b.w, b.h, false), palette) &&
         AddPicture(box, std::string(b.name) + "_h", Button(b.text, b.w, b.h, true), palette);
  }
  ok = ok && AddPicture(box, "left", ArrowKey(kArrowSide, kArrowSide, DemoCanvas::kLeft), palette) &&
       AddPicture(box, "right", ArrowKey(kArrowSide, kArrowSide, DemoCanvas::kRight), palette) &&
       AddPicture(box, "up", ArrowKey(kUpDownWidth, kUpDownHeight, DemoCanvas::kUp), palette) &&
       AddPicture(box, "down", ArrowKey(kUpDownWidth, kUpDownHeight, DemoCanvas::kDown), palette);
  // The highlight bar fades into the panels to its right.
  DemoCanvas bar(kBarWidth, kBarHeight);
  for (int32_t x = 0; x < kBarWidth; ++x) {
    const float t = static_cast<float>(x) / (kBarWidth - 1);
    for (int32_t y = 0; y < kBarHeight; ++y) {
      const uint32_t body = DemoMix(0xFF3C6CC0u, 0xFF24447Cu, static_cast<float>(y) / (kBarHeight - 1));
      // Squaring t holds the bar's colour longer at the left: halfway along just a quarter of the
      // fade is done, and the last column is the plain end colour.
      bar.Put(x, y, DemoMix(body, 0xFF0E1A36u, t * t));
    }
  }
  // After the loop, which writes all the bar's pixels and would cover the strip.
  bar.Fill(0, 0, 3, kBarHeight, kHoverBorder);
  ok = ok && AddPicture(box, "bar", bar, palette);
  // The stage behind the previews: a floor and a soft light.
  DemoCanvas stage(kPreviewWidth, kPreviewHeight);
  stage.Panel(0, 0, kPreviewWidth, kPreviewHeight, 0xFF1C3460u, 0xFF0A1428u, kPanelBorder);
  for (int32_t y = 2; y < kPreviewHeight - 2; ++y) {
    for (int32_t x = 2; x < kPreviewWidth - 2; ++x) {
      // An ellipse of light centred at 80 percent of the height, row 144, as wide as the stage and
      // 63 rows up and down. glow is 1 at its centre and 0 from its edge on; the max stops it from
      // turning negative outside. The loops keep 2 pixels from the edge to leave the border alone.
      const float dx = (x - kPreviewWidth * 0.5f) / (kPreviewWidth * 0.5f);
      const float dy = (y - kPreviewHeight * 0.8f) / (kPreviewHeight * 0.35f);
      const float glow = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
      stage.Blend(x, y, 0xFF6C9CE0u, glow * 0.5f);
    }
  }
  ok = ok && AddPicture(box, "modelbk", stage, palette, true);
  DemoCanvas overlay(kOverlayWidth, kOverlayHeight);
  overlay.Panel(0, 0, kOverlayWidth, kOverlayHeight, 0xFF1A2E58u, 0xFF0C1834u, kPanelBorder);
  overlay.Text(12, 9, "TRACK", 1, kHoverLabel, kShadow);
  overlay.Text(166, 9, "RIDER", 1, kHoverLabel, kShadow);
  overlay.Text(375, 9, "BEST", 1, kHoverLabel, kShadow);
  overlay.Fill(6, 21, kOverlayWidth - 12, 1, kPanelBorder);
  for (int r = 0; r < 5; ++r) {
    if (r % 2 == 1) overlay.Fill(3, 25 + 20 * r, kOverlayWidth - 6, 20, 0xFF14264Au);
  }
  ok = ok && AddPicture(box, "overlay", overlay, palette);
  // The sounds come last and just if each picture went in, so a failed box is given up before they
  // are added.
  return ok && AddDemoMenuSounds(box);
}

// With softwareTracks the page is not read: the names and ranges are fixed to the track chooser
// being item 0 of "ST" with tracks 0 to 4. Moving that chooser or changing its range has to be
// repeated here. The box's name is then the one MakeDemoMenuBox has set.
int MakePageBox(const Page& page, const Palette& palette, Model3D& box, bool softwareTracks) {
  if (softwareTracks) {
    // The software renderer's overlay of the track page: the track pictures only.
    for (int32_t e = 0; e < 4; ++e)
      for (int32_t t = 0; t < 5; ++t)
        if (!AddPicture(box, "0_i" + std::to_string(t) + "_" + std::to_string(e), TrackPicture(e, t), palette, true))
          return 0;
    return 1;
  }
  // Both names are made on each page, so alttitle exists even where it shows the same text as
  // title. Just "SP" has another one, "FREE RIDE".
  int ok = AddPicture(box, "title", Title(page.title), palette) &&
           AddPicture(box, "alttitle", Title(page.altTitle != nullptr ? page.altTitle : page.title), palette);
  for (size_t i = 0; i < page.items.size() && ok; ++i) {
    ok = AddItemPictures(box, page, i, palette);
    const Item& item = page.items[i];
    const std::string prefix = std::to_string(i) + "_i";
    if (item.pictures == kTrackPictures) {
      // The loops run by event, but the name puts the track first: 0_i2_3 is track 2 of event 3.
      for (int32_t e = 0; e < 4 && ok; ++e)
        for (int32_t t = item.minimum; t <= item.maximum && ok; ++t)
          ok = AddPicture(box, prefix + std::to_string(t) + "_" + std::to_string(e), TrackPicture(e, t), palette, true);
    } else if (item.pictures == kScreenSizePictures) {
      for (int32_t s = item.minimum; s <= item.maximum && ok; ++s)
        ok = AddPicture(box, prefix + std::to_string(s), ScreenSizePicture(s), palette, true);
    }
  }
  box.name = Str(BoxFileOf(page).c_str());
  return ok;
}

// ---- Preview models -------------------------------------------------------------------------

void Shift(Model3D* model, const Vec& by) {
  // Rename gives null when it finds no such sub-model, and the move is then skipped without an
  // error. The vertices are changed in place, so the box's caches have to be rebuilt afterwards,
  // as MakePreviewBox does at its end.
  if (model == nullptr) return;
  for (int32_t v = 0; v < model->GetVertexCount(); ++v) {
    Vec* p = model->GetVertex(v);
    p->x += by.x;
    p->y += by.y;
    p->z += by.z;
  }
}

// Renames the last sub-model named from to the name to.
Model3D* Rename(Model3D& box, const char* from, const std::string& to) {
  // Searches from the end, so of several sub-models with the same name the newest is taken. The
  // null test on the name comes before the string is built, since std::string may not be made from
  // a null pointer.
  for (int32_t i = box.GetSubModelCount() - 1; i >= 0; --i) {
    Model3D* sub = box.GetSubModel(i);
    if (sub != nullptr && sub->name.Text() != nullptr && std::string(sub->name.Text()) == from) {
      sub->name = Str(to.c_str());
      return sub;
    }
  }
  return nullptr;
}

int MakePreviewBox(Model3D& box, bool reduced) {
  // Before the riders, because their materials are looked up by name in the box below; a skin that
  // is not there ends the work.
  if (!AddDemoSkins(box, reduced)) return 0;
  // Riders 0..5 in the women's skins, 6..11 in the men's, each seated on a bike of its own
  // colour, as one model.
  for (int32_t r = 0; r < kPreviewRiderCount; ++r) {
    const bool male = r >= kPreviewRiderCount / 2;
    // The skins of a gender are numbered from 1, hence the + 1. Where there are fewer skins or
    // bikes than riders the remainders start over, so a rider still gets one.
    const int32_t skin = DemoMaterialIndex(box, DemoSkinName(male, r % kDemoSkinsPerGender + 1));
    if (skin < 0) return 0;
    DemoMesh mesh;
    BuildDemoRiderRestMesh(male, skin, mesh);
    // Adds the bike to the rider's mesh, so this has to come before the positions are moved and
    // scaled; otherwise rider and bike would no longer fit each other.
    if (!AddDemoBikeMesh(box, r % kDemoBikeCount, reduced, mesh)) return 0;
    // Centred on the turntable's axis and enlarged for the stage.
    for (Vec& p : mesh.positions) {
      // For example (0, 1, 2.4) becomes (0, 2.9, 2.9): y is 1 + 1, z is 2.4 - 0.4, and both are
      // then multiplied by 1.45.
      p = Vec(p.x * kRiderPreviewScale, (p.y + kRiderPreviewCentre) * kRiderPreviewScale,
              (p.z - kRiderPreviewDrop) * kRiderPreviewScale);
    }
    Model3D* model = mesh.MakeSubModel(&box, "rider" + std::to_string(r));
    if (model != nullptr) LiftDemoNormals(*model);
    // The model is this function's until the box takes it, so a failed insert deletes it here. If
    // MakeSubModel gave null, the delete does nothing.
    if (model == nullptr || box.InsertSubModel(model, box.GetSubModelCount()) < 0) {
      delete model;
      return 0;
    }
  }
  if (!AddDemoBikes(box, reduced) || !AddDemoWheel(box, reduced)) return 0;
  // The offsets are in unscaled units and have to be applied before the loop below. That loop adds
  // 1 to y and multiplies by 2.2, so 0.9 becomes 4.18 and the back wheel's -2.91 becomes about
  // -4.2: the wheels end up nearly the same distance from the turntable's axis.
  Shift(Rename(box, "wheel", "front_wheel"), Vec(0.0f, 0.9f, 1.0833f));
  // The first wheel has its new name by now, so the search for "wheel" finds the second one.
  if (!AddDemoWheel(box, reduced)) return 0;
  Shift(Rename(box, "wheel", "back_wheel"), Vec(0.0f, -2.91f, 1.0833f));
  // The bike page's models: centred on the turntable's axis and enlarged for the stage.
  for (int32_t i = 0; i < box.GetSubModelCount(); ++i) {
    Model3D* sub = box.GetSubModel(i);
    // The riders were centred and enlarged in their own loop; doing it again would scale them by
    // 1.45 and by 2.2. rfind with position 0 tests whether the name starts with "rider", so a bike
    // part must not be given such a name. A sub-model without a name is treated as a bike part.
    if (sub == nullptr || (sub->name.Text() != nullptr && std::string(sub->name.Text()).rfind("rider", 0) == 0))
      continue;
    for (int32_t v = 0; v < sub->GetVertexCount(); ++v) {
      Vec* p = sub->GetVertex(v);
      *p = Vec(p->x * kBikePreviewScale, (p->y + kBikePreviewCentre) * kBikePreviewScale,
               (p->z - kBikePreviewDrop) * kBikePreviewScale);
    }
  }
  // After the last change to the vertices, so that nothing the box has worked out from them keeps
  // the old positions.
  box.RebuildCaches();
  return 1;
}

// ---- The high-score screen and the splash ---------------------------------------------------

DemoCanvas HighScoreBackdrop() {
  DemoCanvas c = Backdrop(false);
  c.FancyText((kScreenWidth - DemoCanvas::TextWidth("NEW RECORD!", 6)) / 2, 70, "NEW RECORD!", 6,
              kGoldTop, kGoldBottom, kOutline, 3);
  // A cup.
  const float cx = kScreenWidth * 0.5f;
  // The bowl is a disc with its upper half squared off: the fill covers rows 136 to 169 and x =
  // 286 to 354, the full width of the disc, so the rim is flat and the bottom stays round. The
  // highlight comes last, on top of both.
  c.Disc(cx, 170.0f, 34.0f, 0xFFE8B030u);
  c.Fill(static_cast<int32_t>(cx) - 34, 136, 69, 34, 0xFFE8B030u);
  c.Ring(cx - 40.0f, 160.0f, 8.0f, 13.0f, 0xFFC89020u);
  c.Ring(cx + 40.0f, 160.0f, 8.0f, 13.0f, 0xFFC89020u);
  c.Fill(static_cast<int32_t>(cx) - 6, 200, 12, 22, 0xFFC89020u);
  c.Panel(static_cast<int32_t>(cx) - 30, 222, 60, 14, 0xFF8C6418u, 0xFF5C400Cu, 0xFFE8B030u, 1);
  c.Fill(static_cast<int32_t>(cx) - 20, 142, 10, 40, 0xFFFFE8A0u);
  const std::string prompt = "TYPE YOUR NAME AND PRESS ENTER";
  c.Text((kScreenWidth - DemoCanvas::TextWidth(prompt, 2)) / 2, 262, prompt, 2, kLabel, kShadow);
  c.Panel(236, 296, 200, 30, 0xFF0C1834u, 0xFF1A2E58u, kHoverBorder, 2);
  const std::string hint = "ESCAPE KEEPS THE NAME VORN";
  c.Text((kScreenWidth - DemoCanvas::TextWidth(hint, 1)) / 2, 344, hint, 1, 0xFF8CA8D0u);
  return c;
}

DemoCanvas Splash() {
  DemoCanvas c(kScreenWidth, kScreenHeight);
  c.VerticalGradient(0, 0, kScreenWidth, 300, 0xFF1A2450u, 0xFFF09850u);
  // Starts with the colour the upper gradient ends with, so no seam shows at row 300. The sun goes
  // on after both and before the hills, which can then cover its lower part.
  c.VerticalGradient(0, 300, kScreenWidth, 180, 0xFFF09850u, 0xFFF8C078u);
  c.Disc(430.0f, 268.0f, 46.0f, 0xFFFFE0A0u);
  for (int32_t x = 0; x < kScreenWidth; ++x) {
    const float fx = static_cast<float>(x);
    const float far = Ridge(fx * 0.5f, 300.0f, 40.0f, 1.0f);
    const float mid = Ridge(fx * 0.7f + 50.0f, 350.0f, 30.0f, 2.5f);
    // A bell-shaped hill: about row 430 far away and 90 rows higher at x = 200, with a ripple of
    // up to 6 rows. The rider below is placed by hand on that crest.
    const float near = 430.0f - 90.0f * std::exp(-std::pow((fx - 200.0f) / 170.0f, 2.0f)) +
                       6.0f * std::sin(fx * 0.05f);
    for (int32_t y = 0; y < kScreenHeight; ++y) {
      const float fy = static_cast<float>(y);
      if (fy > near) {
        c.Put(x, y, 0xFF140C1Cu);
      } else if (fy > mid) {
        c.Put(x, y, DemoMix(0xFF503050u, 0xFF2C1C38u, (fy - mid) / 80.0f));
      } else if (fy > far) {
        c.Put(x, y, DemoMix(0xFF9C5C6Cu, 0xFF6C4060u, (fy - far) / 80.0f));
      }
    }
  }
  // A rider on the crest, in silhouette.
  const uint32_t ink = 0xFF140C1Cu;
  // On the middle of the crest, where the hill's top is at about row 337. The wheels reach a
  // little below it, and since ink is the colour of the near hill they run into one silhouette. If
  // the hill moves, this point has to move with it.
  const float bx = 200.0f, by = 334.0f;
  c.Ring(bx - 26.0f, by, 13.0f, 17.0f, ink);
  c.Ring(bx + 26.0f, by, 13.0f, 17.0f, ink);
  c.Line(bx - 26.0f, by, bx - 4.0f, by - 2.0f, 3.0f, ink);
  c.Line(bx - 4.0f, by - 2.0f, bx + 16.0f, by - 24.0f, 3.0f, ink);
  c.Line(bx - 26.0f, by, bx - 10.0f, by - 26.0f, 3.0f, ink);
  c.Line(bx - 10.0f, by - 26.0f, bx + 16.0f, by - 24.0f, 3.0f, ink);
  c.Line(bx + 16.0f, by - 24.0f, bx + 26.0f, by, 3.0f, ink);
  c.Line(bx - 10.0f, by - 26.0f, bx - 4.0f, by - 2.0f, 3.0f, ink);
  c.Line(bx + 14.0f, by - 28.0f, bx + 20.0f, by - 32.0f, 3.0f, ink);
  c.Line(bx - 10.0f, by - 28.0f, bx - 2.0f, by - 56.0f, 7.0f, ink);   // body
  c.Disc(bx + 2.0f, by - 64.0f, 7.0f, ink);                            // head
  c.Line(bx - 2.0f, by - 52.0f, bx + 18.0f, by - 32.0f, 4.0f, ink);   // arm
  c.Line(bx - 8.0f, by - 30.0f, bx + 4.0f, by - 14.0f, 5.0f, ink);    // leg
  c.Line(bx + 4.0f, by - 14.0f, bx - 4.0f, by - 2.0f, 4.0f, ink);
  const std::string name = "CRESTFALL";
  c.FancyText((kScreenWidth - DemoCanvas::TextWidth(name, 9)) / 2, 56, name, 9, 0xFFFFF4C8u,
              0xFFF07818u, 0xFF140C1Cu, 4);
  const std::string line = "OFF-ROAD BICYCLE RACING";
  c.Text((kScreenWidth - DemoCanvas::TextWidth(line, 2)) / 2, 140, line, 2, 0xFFFFE8C0u, 0xFF2A1830u);
  return c;
}

// These names are compared letter by letter in MakeDemoMenuBox, case included, and MakeDemoMenus
// also uses them as archive names and as paths under "library". The capital letters of an
// extension therefore count.
constexpr const char* kSharedBox = "menus\\menus.box";
constexpr const char* kTrackOverlayBox = "menus\\ST_s.BOX";
constexpr const char* kPreviewBox = "menus\\menumodels.box";
constexpr const char* kSoftwarePreviewBox = "menus\\menumodels_s.box";
constexpr const char* kHighScoreBox = "menus\\HighScore.box";
constexpr const char* kSplashBox = "menus\\Splash Screen.box";

}  // namespace

std::vector<std::string> DemoMenuCodes() {
  std::vector<std::string> codes;
  for (const Page& page : Pages()) codes.emplace_back(page.code);
  return codes;
}

// An unknown code gives an empty string and not an error; a page that exists has at least its
// header lines.
std::string DemoMenuPageText(const std::string& code) {
  const Page* page = FindPage(code);
  return page != nullptr ? PageText(*page) : std::string();
}

// The shared box, one box per page and five more, 21 names for the 15 pages. Each has to be known
// to MakeDemoMenuBox, as MakeDemoMenus stops at the first that is not.
std::vector<std::string> DemoMenuBoxNames() {
  std::vector<std::string> names = {kSharedBox};
  for (const Page& page : Pages()) names.push_back("menus\\" + BoxFileOf(page));
  names.insert(names.end(),
               {kTrackOverlayBox, kPreviewBox, kSoftwarePreviewBox, kHighScoreBox, kSplashBox});
  return names;
}

int MakeDemoMenuBox(const std::string& name, const Palette& palette, Model3D& box) {
  // The part after the first backslash. Without one, find gives npos, and npos + 1 wraps to 0, so
  // the whole name is taken; such a name matches nothing below and the result is 0.
  const std::string file = name.substr(name.find('\\') + 1);
  box.name = Str(file.c_str());
  if (name == kSharedBox) return MakeSharedBox(palette, box);
  // FindPage's result is used without a test, so the table has to keep a page with the code "ST".
  if (name == kTrackOverlayBox) return MakePageBox(*FindPage("ST"), palette, box, true);
  if (name == kPreviewBox) return MakePreviewBox(box, false);
  if (name == kSoftwarePreviewBox) return MakePreviewBox(box, true);
  if (name == kHighScoreBox) {
    return AddPicture(box, "background", HighScoreBackdrop(), palette, true) &&
           AddDemoHighScoreSounds(box);
  }
  if (name == kSplashBox) return AddPicture(box, "Splash Screen 640x480", Splash(), palette, true);
  for (const Page& page : Pages()) {
    if (name == "menus\\" + BoxFileOf(page)) return MakePageBox(page, palette, box, false);
  }
  // An unknown name gives the same 0 as a lack of memory. The box has had its name set by then.
  return 0;
}

// Writes the page files first and then makes the boxes one after another. It stops at the first
// failure, and what was written before that stays.
int MakeDemoMenus(DemoContext& context) {
  for (const Page& page : Pages()) {
    const std::string text = PageText(page);
    if (!context.WriteBytes(std::string("library\\menus\\") + page.code + ".mnu",
                            std::vector<uint8_t>(text.begin(), text.end())))
      return 0;
  }
  for (const std::string& name : DemoMenuBoxNames()) {
    // Made anew for each name and freed at the end of the pass, so the pictures of just one box
    // are in memory at a time.
    auto box = std::make_unique<Model3D>();
    if (!MakeDemoMenuBox(name, context.GetPalette(), *box)) {
      context.Error("the menu box \"" + name + "\" cannot be made");
      return 0;
    }
    // The file lies under "library" while the archive uses the name without that folder. The
    // archive is not touched when the file cannot be written.
    if (!context.WriteModel("library\\" + name, *box) ||
        !context.AddToArchive(name, LibraryEntry::kKindModel, *box))
      return 0;
    context.Progress("menus: " + name);
  }
  return 1;
}
