// MenuPage and MenuItem: one page of the main menu as its ".mnu" file describes it, and the
// reader that checks the file before anything of it is used.
#pragma once

#include <cstddef>
#include <cstdint>

// Item types of a page.
constexpr int32_t kItemLink = 0;
constexpr int32_t kItemSwitch = 1;
constexpr int32_t kItemChooser = 2;         // value chooser with a picture per value
constexpr int32_t kItemNumber = 3;
constexpr int32_t kItemPreviewChooser = 4;  // value chooser with a turning 3-D preview
constexpr int32_t kItemKeyList = 5;         // the key-binding list
constexpr int32_t kItemTypeCount = 6;

// One item: 18 signed words. Words 0 and 1 are the size of its sizing picture (filled when the
// page is entered), word 2 its type; the rest by type (names fill consecutive words as
// zero-terminated text).
struct MenuItem {
  static constexpr int kWords = 18;
  // Word indices shared by the types.
  static constexpr int kWidth = 0;
  static constexpr int kHeight = 1;
  static constexpr int kType = 2;
  static constexpr int kSetting = 3;        // types 1..4
  static constexpr int kTarget = 3;         // type 0: code or command
  static constexpr int kLinkSetting = 4;    // type 0: setting set to the item's index, or -1
  static constexpr int kSwitchValue = 4;
  static constexpr int kMinimum = 4;        // types 2..4
  static constexpr int kMaximum = 5;
  // Type 2.
  static constexpr int kPictureX = 6;
  static constexpr int kPictureY = 7;
  static constexpr int kChooserLeftX = 8;
  static constexpr int kChooserRightX = 9;
  static constexpr int kChooserArrowsY = 10;
  static constexpr int kChooserValue = 11;
  // Type 3.
  static constexpr int kNumberArrowsX = 6;
  static constexpr int kNumberUpY = 7;
  static constexpr int kNumberDownY = 8;
  static constexpr int kNumberValue = 9;
  // Type 4.
  static constexpr int kPreviewX = 6;
  static constexpr int kPreviewY = 7;
  static constexpr int kPreviewWidth = 8;
  static constexpr int kPreviewHeight = 9;
  static constexpr int kPreviewModel = 10;  // words 10..12
  static constexpr int kPreviewUnused = 13;
  static constexpr int kPreviewLeftX = 14;
  static constexpr int kPreviewRightX = 15;
  static constexpr int kPreviewArrowsY = 16;
  static constexpr int kPreviewValue = 17;
  // Type 5.
  static constexpr int kListPicture = 3;    // words 3..5
  static constexpr int kListX = 6;
  static constexpr int kListPictureY = 7;
  static constexpr int kListRows = 8;
  static constexpr int kKeyColumnX = 9;
  static constexpr int kJoystickColumnX = 10;
  static constexpr int kMouseColumnX = 11;

  // A name in three words: at most 11 characters and the zero.
  static constexpr size_t kMaxNameLength = 11;
  // A target in one word: at most 3 characters and the zero.
  static constexpr size_t kMaxTargetLength = 3;

  int32_t words[kWords];

  // The text stored from word first on (always zero-terminated within the item).
  const char* Text(int first) const;
  // The word that holds the value of a type 1..4 item; -1 for other types.
  static int ValueWord(int32_t type);
};

// A page as read from its file.
struct MenuPage {
  static constexpr int kMaxItems = 5;
  static constexpr int kMaxKeyRows = 9;
  // A menu code: two letters and the zero.
  static constexpr size_t kMaxCodeLength = 2;
  static constexpr size_t kMaxBoxNameLength = 63;

  char code[kMaxCodeLength + 1];
  char boxName[kMaxBoxNameLength + 1];
  int32_t hasExit, hasBack, hasOk;
  int32_t itemCount;
  int32_t itemTypes[kMaxItems];
  MenuItem items[kMaxItems];
  char backCode[kMaxCodeLength + 1];
  char okCode[kMaxCodeLength + 1];
};

// Reads a page from the text of its file: its code, its box name, the three button flags, the
// item count, the items and the back and ok codes. Numbers are decimal, hexadecimal after "0x"
// or octal after a leading zero. The text comes from outside: a code longer than 2 characters,
// a box name longer than 63, button flags other than 0 or 1, or an item count outside 0..5
// refuse the page (0, nothing of it kept: itemCount 0). An item with a type outside 0..5, a
// name longer than 11 characters, a target longer than 3, a key list of more than 9 (or fewer
// than 0) rows, or that the text ends inside, ends the page there: the items read before it are
// kept (2). A back or ok code that is missing or too long clears its button (2). 1 when the
// whole page read. A reason for 0 or 2 goes into message (capacity bytes) when it is given.
int ReadMenuPage(const char* text, size_t length, MenuPage* page, char* message, size_t capacity);

// Opens ".\Library\menus\<code>.mnu" and reads it as ReadMenuPage does; -1 when the code is not
// a menu code (1 or 2 letters or digits) or the file cannot be opened or is larger than 64 KB.
int LoadMenuPage(const char* code, MenuPage* page, char* message, size_t capacity);
