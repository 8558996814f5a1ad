// MenuPage: reading and checking a ".mnu" page file.
#include "game/screens/menu_page.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace {

// Turns a page file into a MenuPage. LoadMenuPage checks the code, builds the path, reads the
// whole file into memory and hands the bytes to ReadMenuPage, which pulls whitespace-separated
// tokens in a fixed order: page code, box name, three button flags, item count, the items, then
// the back and ok codes whose flags are set. Tokens keeps the one read position, so each read must
// happen in file order, and a failed read leaves the meaning of what follows unknown. Faults go
// out as a return code plus an optional message.
constexpr size_t kMaxMenuFileBytes = 64 * 1024;
constexpr const char* kMenuFolder = ".\\Library\\menus\\";
constexpr const char* kMenuExtension = ".mnu";

// Whitespace-separated tokens of a text that need not end in a zero.
class Tokens {
public:
  Tokens(const char* text, size_t length) : text_(text), length_(length) {}

  // The next token into out (zero-terminated): false at the end of the text or when the token
  // does not fit capacity - 1 characters (it is skipped all the same).
  bool Next(char* out, size_t capacity, bool* tooLong) {
    *tooLong = false;
    while (at_ < length_ && IsSpace(text_[at_])) ++at_;
    // At the end of the text out is left unwritten, so callers must test the result before they
    // look at the token.
    if (at_ >= length_) return false;
    size_t n = 0;
    while (at_ < length_ && !IsSpace(text_[at_])) {
      // One place is kept for the closing zero. With capacity 4, "abcd" leaves "abc" in out, sets
      // tooLong and still moves past the "d", so the next call starts on a fresh token.
      if (n + 1 < capacity) {
        out[n++] = text_[at_];
      } else {
        *tooLong = true;
      }
      ++at_;
    }
    out[n] = 0;
    return !*tooLong;
  }

private:
  // A zero byte separates tokens like a blank does. The cast is needed because isspace is
  // undefined for negative char values.
  static bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0 || c == 0; }
  const char* text_;
  size_t length_;
  size_t at_ = 0;
};

// A signed integer: decimal, hexadecimal after "0x" or octal after a leading zero, within 32
// bits, the whole token.
bool ParseInt(const char* token, int32_t* out) {
  const char* p = token;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int base = 10;
  // The prefix picks the base: "0x1F" gives 1 * 16 + 15 = 31 and "010" gives 8. A lone "0" stays
  // decimal, since the octal case wants another character after the zero.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (p[0] == '0' && p[1] != 0) {
    base = 8;
    ++p;
  }
  // Refuses an empty token, a lone sign and a bare "0x".
  if (*p == 0) return false;
  int64_t value = 0;
  for (; *p != 0; ++p) {
    int digit;
    const char c = *p;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    // Catches digits the base doesn't have, such as the 8 in "08" or the letter in "1a".
    if (digit >= base) return false;
    value = value * base + digit;
    // Stopping here keeps the 64-bit value from overflowing on long tokens. 0x80000000 itself must
    // pass, because "-2147483648" reaches it before the sign is applied; without the minus the
    // range check below refuses it.
    if (value > 0x80000000LL) return false;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

// A negative item marks a fault of the page as a whole. A null or zero-sized message buffer is
// allowed and drops the text.
void Say(char* message, size_t capacity, const char* what, int item) {
  if (message == nullptr || capacity == 0) return;
  if (item >= 0) {
    std::snprintf(message, capacity, "menu page item %d: %s", item, what);
  } else {
    std::snprintf(message, capacity, "menu page: %s", what);
  }
}

// Stores a name of at most maxLength characters into consecutive words from first.
void StoreText(MenuItem& item, int first, const char* text) {
  char* bytes = reinterpret_cast<char*>(&item.words[first]);
  const size_t room = (MenuItem::kWords - first) * sizeof(int32_t);
  std::strncpy(bytes, text, room - 1);
  bytes[room - 1] = 0;
}

// The numbers of words first .. first + count - 1.
bool ReadInts(Tokens& tokens, MenuItem& item, int first, int count) {
  char token[32];
  bool tooLong;
  for (int w = first; w < first + count; ++w) {
    if (!tokens.Next(token, sizeof token, &tooLong) || !ParseInt(token, &item.words[w])) return false;
  }
  return true;
}

enum class ItemRead { kOk, kBad };

// Reads the type first, since it decides how many numbers and names follow and in what order.
// There is no item length in the file, so an unknown type can't be skipped.
ItemRead ReadItem(Tokens& tokens, MenuItem& item, int index, char* message, size_t capacity) {
  char token[64];
  bool tooLong;
  int32_t type = -1;
  if (!tokens.Next(token, sizeof token, &tooLong) || !ParseInt(token, &type)) {
    Say(message, capacity, "the file ends or holds no number where the type stands", index);
    return ItemRead::kBad;
  }
  if (type < 0 || type >= kItemTypeCount) {
    Say(message, capacity, "type outside 0..5", index);
    return ItemRead::kBad;
  }
  item.words[MenuItem::kType] = type;
  auto readName = [&](int first, size_t maxLength, const char* what) {
    char name[64];
    bool longName;
    // The order of the tests matters: when Next fails at the end of the text, name is
    // uninitialised and strlen must not run.
    if (!tokens.Next(name, sizeof name, &longName) || std::strlen(name) > maxLength) {
      Say(message, capacity, what, index);
      return false;
    }
    StoreText(item, first, name);
    return true;
  };
  bool ok = true;
  switch (type) {
    case kItemLink:
      ok = readName(MenuItem::kTarget, MenuItem::kMaxTargetLength,
                    "target missing or longer than 3 characters") &&
           ReadInts(tokens, item, MenuItem::kLinkSetting, 1);
      break;
    case kItemSwitch:
      ok = ReadInts(tokens, item, MenuItem::kSetting, 1);
      break;
    case kItemChooser:
      ok = ReadInts(tokens, item, MenuItem::kSetting, 8);
      break;
    case kItemNumber:
      ok = ReadInts(tokens, item, MenuItem::kSetting, 6);
      break;
    case kItemPreviewChooser:
      ok = ReadInts(tokens, item, MenuItem::kSetting, 7) &&
           readName(MenuItem::kPreviewModel, MenuItem::kMaxNameLength,
                    "model name missing or longer than 11 characters") &&
           ReadInts(tokens, item, MenuItem::kPreviewUnused, 4);
      break;
    case kItemKeyList:
      ok = readName(MenuItem::kListPicture, MenuItem::kMaxNameLength,
                    "picture name missing or longer than 11 characters") &&
           ReadInts(tokens, item, MenuItem::kListX, 6);
      // The row count is checked only once all the list's numbers are in; 0 rows is accepted.
      if (ok && (item.words[MenuItem::kListRows] < 0 ||
                 item.words[MenuItem::kListRows] > MenuPage::kMaxKeyRows)) {
        Say(message, capacity, "key list rows outside 0..9", index);
        return ItemRead::kBad;
      }
      break;
    default:
      break;
  }
  if (!ok) {
    // Keeps the more exact message readName may have left. This works only because ReadMenuPage
    // empties the message before the first item.
    if (message != nullptr && capacity > 0 && message[0] == 0) {
      Say(message, capacity, "the file ends or holds no number inside the item", index);
    }
    return ItemRead::kBad;
  }
  return ItemRead::kOk;
}

// out needs kMaxCodeLength + 1 characters and stays untouched on failure.
bool ReadCode(Tokens& tokens, char* out) {
  char token[16];
  bool tooLong;
  if (!tokens.Next(token, sizeof token, &tooLong) || std::strlen(token) > MenuPage::kMaxCodeLength)
    return false;
  std::strcpy(out, token);
  return true;
}

}  // namespace

// Returns a pointer into the item itself, valid only as long as the item is. Words without a zero
// byte before the item's end give "", so the caller never reads past it.
const char* MenuItem::Text(int first) const {
  if (first < 0 || first >= kWords) return "";
  const char* bytes = reinterpret_cast<const char*>(&words[first]);
  const size_t room = (kWords - first) * sizeof(int32_t);
  return std::memchr(bytes, 0, room) != nullptr ? bytes : "";
}

// The result is an index into words; -1 marks types without a value and must be tested before
// indexing.
int MenuItem::ValueWord(int32_t type) {
  switch (type) {
    case kItemSwitch: return kSwitchValue;
    case kItemChooser: return kChooserValue;
    case kItemNumber: return kNumberValue;
    case kItemPreviewChooser: return kPreviewValue;
    default: return -1;
  }
}

// Returns 0 with a zeroed page when the head is bad, 1 when all was read, and 2 when the page is
// usable only in part. Tokens after the last expected one are ignored.
int ReadMenuPage(const char* text, size_t length, MenuPage* page, char* message, size_t capacity) {
  if (message != nullptr && capacity > 0) message[0] = 0;
  if (page == nullptr) return 0;
  std::memset(page, 0, sizeof *page);
  if (text == nullptr) {
    Say(message, capacity, "no text", -1);
    return 0;
  }
  Tokens tokens(text, length);
  bool tooLong;
  if (!ReadCode(tokens, page->code)) {
    std::memset(page, 0, sizeof *page);
    Say(message, capacity, "the page code is missing or longer than 2 characters", -1);
    return 0;
  }
  if (!tokens.Next(page->boxName, sizeof page->boxName, &tooLong)) {
    std::memset(page, 0, sizeof *page);
    Say(message, capacity, "the box name is missing or too long", -1);
    return 0;
  }
  char token[32];
  // The exit, back and ok flags, then the item count.
  int32_t head[4];
  for (int32_t& value : head) {
    if (!tokens.Next(token, sizeof token, &tooLong) || !ParseInt(token, &value)) {
      std::memset(page, 0, sizeof *page);
      Say(message, capacity, "the button flags or the item count are missing", -1);
      return 0;
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (head[i] != 0 && head[i] != 1) {
      std::memset(page, 0, sizeof *page);
      Say(message, capacity, "a button flag other than 0 or 1", -1);
      return 0;
    }
  }
  if (head[3] < 0 || head[3] > MenuPage::kMaxItems) {
    std::memset(page, 0, sizeof *page);
    Say(message, capacity, "an item count outside 0..5", -1);
    return 0;
  }
  page->hasExit = head[0];
  page->hasBack = head[1];
  page->hasOk = head[2];
  int result = 1;
  const int32_t count = head[3];
  for (int32_t i = 0; i < count; ++i) {
    MenuItem item;
    std::memset(&item, 0, sizeof item);
    if (ReadItem(tokens, item, i, message, capacity) != ItemRead::kOk) {
      // Only the fully read items stay; the codes after them cannot be found.
      page->hasBack = 0;
      page->hasOk = 0;
      return 2;
    }
    // Items are copied and counted only once complete: if item 2 fails, itemCount is 2 and items 0
    // and 1 remain.
    page->items[i] = item;
    page->itemTypes[i] = item.words[MenuItem::kType];
    page->itemCount = i + 1;
  }
  // A code stands in the file only when its flag is set, so with hasBack at 0 the next token is
  // already the ok code. If the back code fails, ok is dropped too; if only the ok code fails, the
  // back button stays.
  if (page->hasBack != 0 && !ReadCode(tokens, page->backCode)) {
    page->hasBack = 0;
    page->hasOk = 0;
    Say(message, capacity, "the back code is missing or longer than 2 characters", -1);
    return 2;
  }
  if (page->hasOk != 0 && !ReadCode(tokens, page->okCode)) {
    page->hasOk = 0;
    Say(message, capacity, "the ok code is missing or longer than 2 characters", -1);
    return 2;
  }
  return result;
}

// Returns -1, with page untouched, when the code is unfit or the file can't be opened or read;
// otherwise the result of ReadMenuPage. Only a read failure or an oversized file sets a message
// along with -1.
int LoadMenuPage(const char* code, MenuPage* page, char* message, size_t capacity) {
  if (message != nullptr && capacity > 0) message[0] = 0;
  const size_t n = code != nullptr ? std::strlen(code) : 0;
  if (n == 0 || n > MenuPage::kMaxCodeLength) return -1;
  for (size_t i = 0; i < n; ++i) {
    // Letters and digits only, so the code can't add separators or dots to the path, and commands
    // such as "*X" never become file names.
    if (std::isalnum(static_cast<unsigned char>(code[i])) == 0) return -1;
  }
  char path[64];
  std::snprintf(path, sizeof path, "%s%s%s", kMenuFolder, code, kMenuExtension);
  PlatformFile* f = FileOpen(path, "r");
  if (f == nullptr) return -1;
  // The extra byte reveals an oversized file: 65536 bytes are accepted, while a longer file fills
  // 65537 and is refused.
  std::vector<char> bytes(kMaxMenuFileBytes + 1);
  const size_t got = FileRead(f, bytes.data(), bytes.size());
  // Must be asked before FileClose, while the handle is still open.
  const bool failed = FileError(f) != 0;
  FileClose(f);
  if (failed || got > kMaxMenuFileBytes) {
    Say(message, capacity, "the file cannot be read or is too large", -1);
    return -1;
  }
  return ReadMenuPage(bytes.data(), got, page, message, capacity);
}
