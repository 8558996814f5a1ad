// Tests of the page file reader: a whole page, numbers in three bases, and pages that come from
// outside with counts, types, names and codes out of bounds or cut short.
#include "game/screens/menu_page.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns the reader's result: 1 for a whole page, 0 for one refused outright, and 2 for one kept
// up to the point where it broke off. The message is dropped, so tests that need it call the
// reader themselves.
int Read(const std::string& text, MenuPage& page) {
  char message[160];
  return ReadMenuPage(text.data(), text.size(), &page, message, sizeof message);
}

TEST(MenuPage, ReadsEveryItemType) {
  // The first line holds the page code, the box, the flags for Exit, Back and OK, and the item
  // count. Each item starts with its type, and the codes for Back and OK close the text.
  const std::string text =
      "GF GF.box 0 1 1 5\n"
      "0 *1 -1\n"
      "1 0x7\n"
      "2 6 0 2 24 125 212 268 011\n"
      "3 20 0 10 262 3 25\n"
      "4 18 0 11 18 212 292 180 rider 0 212 268 11\n"
      "OP OK\n";
  MenuPage page;
  // Only five items fit: the sixth type (a list) cannot be on this page, so test it apart.
  ASSERT_EQ(Read(text, page), 1);
  EXPECT_STREQ(page.code, "GF");
  EXPECT_STREQ(page.boxName, "GF.box");
  EXPECT_EQ(page.itemCount, 5);
  EXPECT_STREQ(page.items[0].Text(MenuItem::kTarget), "*1");
  EXPECT_EQ(page.items[0].words[MenuItem::kLinkSetting], -1);
  EXPECT_EQ(page.items[1].words[MenuItem::kSetting], 7);
  EXPECT_EQ(page.items[2].words[MenuItem::kChooserArrowsY], 9);  // octal
  EXPECT_EQ(page.items[3].words[MenuItem::kNumberDownY], 25);
  EXPECT_STREQ(page.items[4].Text(MenuItem::kPreviewModel), "rider");
  EXPECT_EQ(page.items[4].words[MenuItem::kPreviewArrowsY], 11);
  EXPECT_STREQ(page.backCode, "OP");
  EXPECT_STREQ(page.okCode, "OK");

  // The page is read into the same object again, so the reader must replace what the first page
  // left. Here it all stands on one line, as line breaks count only as blanks.
  ASSERT_EQ(Read("CK CK.box 0 1 1 1 5 keys 20 100 9 230 360 490 CO CO", page), 1);
  EXPECT_STREQ(page.items[0].Text(MenuItem::kListPicture), "keys");
  EXPECT_EQ(page.items[0].words[MenuItem::kListRows], 9);
}

TEST(MenuPage, RefusesOrCutsPagesFromOutside) {
  struct Case {
    const char* what;
    const char* text;
    int result;
    int items;
  };
  // A fault in the opening fields refuses the page with 0. A later one gives 2 and keeps the items
  // completed before it: the type 6 case announces two items, reads the link and stops at the
  // second, so one remains. The number too large is 2 to the power of 32, one more than 32 bits
  // can hold.
  const Case cases[] = {
      {"item count above 5", "MM MM.box 1 0 0 6", 0, 0},
      {"item count below 0", "MM MM.box 1 0 0 -1", 0, 0},
      {"page code of 3 letters", "MMM MM.box 1 0 0 0", 0, 0},
      {"button flag 2", "MM MM.box 2 0 0 0", 0, 0},
      {"empty text", "", 0, 0},
      {"number too large", "MM MM.box 1 0 0 0x100000000", 0, 0},
      {"type 6", "MM MM.box 1 0 0 2 0 SP -1 6 1", 2, 1},
      {"type -1", "MM MM.box 1 0 0 1 -1 1", 2, 0},
      {"target of 4 characters", "MM MM.box 1 0 0 1 0 ABCD -1", 2, 0},
      {"model name of 12 characters", "SR SR.box 0 1 1 1 4 18 0 11 0 0 9 9 abcdefghijkl 0 1 2 3 MM SB", 2, 0},
      {"list of 10 rows", "CK CK.box 0 1 1 1 5 keys 20 100 10 230 360 490 CO CO", 2, 0},
      {"list picture of 12 characters", "CK CK.box 0 1 1 1 5 abcdefghijkl 20 100 9 1 2 3 CO CO", 2, 0},
      {"cut inside an item", "ST ST.box 0 1 1 2 1 7 2 16 0 4 24", 2, 1},
      {"not a number", "ST ST.box 0 1 1 1 1 seven", 2, 0},
      {"back code missing", "MM MM.box 0 1 0 1 0 SP -1", 2, 1},
      {"back code too long", "MM MM.box 0 1 0 1 0 SP -1 ABC", 2, 1},
  };
  for (const Case& c : cases) {
    MenuPage page;
    char message[160];
    const std::string text = c.text;
    EXPECT_EQ(ReadMenuPage(text.data(), text.size(), &page, message, sizeof message), c.result) << c.what;
    EXPECT_EQ(page.itemCount, c.items) << c.what;
    if (c.result != 1) {
      EXPECT_NE(message[0], 0) << c.what;
    }
  }
  // The cut page keeps no button whose code it never reached.
  MenuPage page;
  ASSERT_EQ(Read("MM MM.box 0 1 0 1 0 SP -1", page), 2);
  EXPECT_EQ(page.hasBack, 0);
}

TEST(MenuPage, TextWithoutZeroIsReadOnlyToItsLength) {
  const char bytes[] = {'M', 'M', ' ', 'B', ' ', '1', ' ', '0', ' ', '0', ' ', '0', 'X', 'X'};
  MenuPage page;
  char message[64];
  // The twelfth byte is the item count 0. Reading on would join the X characters to it and spoil
  // the number.
  EXPECT_EQ(ReadMenuPage(bytes, 12, &page, message, sizeof message), 1);
  EXPECT_EQ(page.hasExit, 1);
  EXPECT_EQ(LoadMenuPage("../x", &page, message, sizeof message), -1);
  EXPECT_EQ(LoadMenuPage("ABC", &page, message, sizeof message), -1);
}

}  // namespace
