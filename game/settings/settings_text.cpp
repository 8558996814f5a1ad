// Settings text files: whitespace-separated decimal integers read from a file, whole files written.
#include "game/settings/settings_text.h"

#include <charconv>

#include "platform/files.h"

namespace {

bool IsBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

int ReadDecimalInts(PlatformFile* f, int32_t* values, int n) {
  if (!f || !values) return 0;
  int count = 0;
  while (count < n) {
    int c = FileGetChar(f);
    while (IsBlank(c)) c = FileGetChar(f);
    if (c < 0) break;  // end of file or error
    bool negative = false;
    if (c == '+' || c == '-') {
      negative = (c == '-');
      c = FileGetChar(f);
    }
    // Accumulate as a 64-bit magnitude and stop growing once past 32 bits, so any number of
    // (leading-zero) digits is read without overflow.
    const int64_t limit = negative ? INT64_C(2147483648) : INT64_C(2147483647);
    int64_t magnitude = 0;
    int digits = 0;
    bool tooLarge = false;
    while (c >= '0' && c <= '9') {
      if (!tooLarge) {
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) tooLarge = true;
      }
      ++digits;
      c = FileGetChar(f);
    }
    // The token must end at a blank or at the end of the file.
    if (digits == 0 || tooLarge || (c >= 0 && !IsBlank(c))) break;
    values[count++] = static_cast<int32_t>(negative ? -magnitude : magnitude);
    if (c < 0) break;
  }
  return count;
}

int AppendDecimal(char* text, size_t capacity, size_t* used, int32_t value, char end) {
  if (!text || !used || *used > capacity) return 0;
  char* first = text + *used;
  char* last = text + capacity;
  std::to_chars_result r = std::to_chars(first, last, value);
  if (r.ec != std::errc() || r.ptr == last) return 0;
  *r.ptr = end;
  *used = static_cast<size_t>(r.ptr + 1 - text);
  return 1;
}

int WriteWholeFile(const char* name, const char* bytes, size_t n) {
  // Written beside the old file and renamed over it, so a failed save leaves the old one whole.
  return FileSaveWhole(name, bytes, n);
}
