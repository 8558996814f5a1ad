// FileIO: the persistence stream on a buffered file, in binary (little-endian) or text form.
#include "core/file_io.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/files.h"

// The binary form is the values' bytes in memory order, which is the stored little-endian form.
static_assert(std::endian::native == std::endian::little, "binary streams assume a little-endian host");

CRF_REGISTER_TYPE(FileIO, "FileIO", DefaultFactory<FileIO>, TypeIO::ClassRecord());

namespace {

// Longest number a text read accepts: "%.12f" of the largest double is about 320 characters.
constexpr size_t kMaxNumberText = 400;
// A formatted value never needs more: the same bound plus sign, point and separator.
constexpr size_t kFormatBuffer = kMaxNumberText + 16;
// Characters the line read after a value takes: at most two, stopping after the line end.
constexpr int kLineRestLimit = 3;

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
int Lower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

int SkipSpace(PlatformFile* f) {
  int c = FileGetChar(f);
  while (c >= 0 && IsSpace(c)) c = FileGetChar(f);
  return c;
}

// "%d": optional sign and decimal digits after white space. Values outside int32 fail.
bool ScanInt(PlatformFile* f, int32_t* out) {
  int c = SkipSpace(f);
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = FileGetChar(f);
  }
  if (!IsDigit(c)) {
    if (c >= 0) FileUngetChar(f, c);
    return false;
  }
  int64_t magnitude = 0;
  bool overflow = false;
  while (IsDigit(c)) {
    if (!overflow) {
      magnitude = magnitude * 10 + (c - '0');
      if (magnitude > (int64_t{1} << 31)) overflow = true;
    }
    c = FileGetChar(f);
  }
  if (c >= 0) FileUngetChar(f, c);
  const int64_t value = negative ? -magnitude : magnitude;
  if (overflow || value > INT32_MAX || value < INT32_MIN) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

// Collects the text of one "%f"-style number after white space: a decimal mantissa with an
// optional exponent, or inf, infinity, nan. The first character after it is pushed back.
bool ScanFloatText(PlatformFile* f, char* text, size_t cap) {
  size_t n = 0;
  auto put = [&](int c) {
    if (n + 1 >= cap) return false;
    text[n++] = static_cast<char>(c);
    return true;
  };
  int c = SkipSpace(f);
  if (c == '+' || c == '-') {
    if (c == '-' && !put(c)) return false;
    c = FileGetChar(f);
  }
  if (Lower(c) == 'i' || Lower(c) == 'n') {
    char word[9];
    size_t w = 0;
    while (c >= 0 && w < 8 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      word[w++] = static_cast<char>(Lower(c));
      c = FileGetChar(f);
    }
    if (c >= 0) FileUngetChar(f, c);
    word[w] = '\0';
    if (std::strcmp(word, "inf") != 0 && std::strcmp(word, "infinity") != 0 &&
        std::strcmp(word, "nan") != 0) {
      return false;
    }
    for (size_t i = 0; i < w; ++i) {
      if (!put(word[i])) return false;
    }
    text[n] = '\0';
    return true;
  }
  size_t digits = 0;
  while (IsDigit(c)) {
    if (!put(c)) return false;
    ++digits;
    c = FileGetChar(f);
  }
  if (c == '.') {
    if (!put(c)) return false;
    c = FileGetChar(f);
    while (IsDigit(c)) {
      if (!put(c)) return false;
      ++digits;
      c = FileGetChar(f);
    }
  }
  if (digits == 0) {
    if (c >= 0) FileUngetChar(f, c);
    return false;
  }
  if (c == 'e' || c == 'E') {
    if (!put(c)) return false;
    c = FileGetChar(f);
    if (c == '+' || c == '-') {
      if (!put(c)) return false;
      c = FileGetChar(f);
    }
    size_t exponentDigits = 0;
    while (IsDigit(c)) {
      if (!put(c)) return false;
      ++exponentDigits;
      c = FileGetChar(f);
    }
    if (exponentDigits == 0) {
      if (c >= 0) FileUngetChar(f, c);
      return false;
    }
  }
  if (c >= 0) FileUngetChar(f, c);
  text[n] = '\0';
  return true;
}

// "%lf": the nearest double; out-of-range magnitudes become infinity or zero as strtod gives.
bool ScanDouble(PlatformFile* f, double* out) {
  char text[kMaxNumberText];
  if (!ScanFloatText(f, text, sizeof text)) return false;
  const char* end = text + std::strlen(text);
  double value = 0.0;
  const std::from_chars_result r = std::from_chars(text, end, value);
  if (r.ec == std::errc::result_out_of_range) {
    value = std::strtod(text, nullptr);
  } else if (r.ec != std::errc() || r.ptr != end) {
    return false;
  }
  *out = value;
  return true;
}

// "%f": the nearest float.
bool ScanFloat(PlatformFile* f, float* out) {
  char text[kMaxNumberText];
  if (!ScanFloatText(f, text, sizeof text)) return false;
  const char* end = text + std::strlen(text);
  float value = 0.0f;
  const std::from_chars_result r = std::from_chars(text, end, value);
  if (r.ec == std::errc::result_out_of_range) {
    value = std::strtof(text, nullptr);
  } else if (r.ec != std::errc() || r.ptr != end) {
    return false;
  }
  *out = value;
  return true;
}

// fgets-style line read of the given limit: at most limit - 1 characters, stopping after a line
// end (which is kept). Returns the number of characters stored; buffer is always terminated.
size_t ReadLine(PlatformFile* f, char* buffer, size_t limit) {
  size_t n = 0;
  while (n + 1 < limit) {
    const int c = FileGetChar(f);
    if (c < 0) break;
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  return n;
}

// After a text value: consume the rest of its line; fails only when nothing at all follows.
bool ConsumeLineEnd(PlatformFile* f) {
  char rest[kLineRestLimit];
  return ReadLine(f, rest, sizeof rest) > 0;
}

bool WriteText(PlatformFile* f, const char* text, size_t n) {
  return FileWrite(f, text, n) == n;
}

template <class... Args>
bool WriteFormatted(PlatformFile* f, const char* format, Args... args) {
  char buffer[kFormatBuffer];
  const int n = std::snprintf(buffer, sizeof buffer, format, args...);
  if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) return false;
  return WriteText(f, buffer, static_cast<size_t>(n));
}

// Binary single values and blocks.
bool ReadBlock(PlatformFile* f, void* buffer, int n, size_t elementSize) {
  if (n < 0) return false;
  if (n == 0) return true;
  const size_t bytes = static_cast<size_t>(n) * elementSize;  // n < 2^31, elements <= 8 bytes
  return FileRead(f, buffer, bytes) == bytes;
}

bool WriteBlock(PlatformFile* f, const void* buffer, int n, size_t elementSize) {
  if (n < 0) return false;
  if (n == 0) return true;
  const size_t bytes = static_cast<size_t>(n) * elementSize;
  return FileWrite(f, buffer, bytes) == bytes;
}

template <class T>
bool ReadValue(PlatformFile* f, T* value) {
  T v;
  if (FileRead(f, &v, sizeof v) != sizeof v) return false;
  *value = v;
  return true;
}

template <class T>
bool WriteValue(PlatformFile* f, T value) {
  return FileWrite(f, &value, sizeof value) == sizeof value;
}

// Text arrays: every value formatted and followed by a space, then one line end.
template <class T, class Format>
bool WriteTextArray(PlatformFile* f, const T* values, int n, Format format) {
  if (n < 0) return false;
  if (n == 0) return true;
  for (int i = 0; i < n; ++i) {
    if (!format(values[i])) return false;
  }
  return WriteText(f, "\n", 1);
}

template <class T, class Scan>
bool ReadTextArray(PlatformFile* f, T* values, int n, Scan scan) {
  if (n < 0) return false;
  if (n == 0) return true;
  for (int i = 0; i < n; ++i) {
    if (!scan(&values[i])) return false;
  }
  return ConsumeLineEnd(f);
}

}  // namespace

FileIO::FileIO(const char* name) : fileName(name), file(nullptr), readEnd(-1) {}

FileIO::~FileIO() {
  if (TypeIO::Close() == 1 && file != nullptr) FileClose(file);
  file = nullptr;
}

TypeRecord* FileIO::GetType() { return ClassRecord(); }

int FileIO::Open(int format, int direction) {
  if (!TypeIO::Open(format, direction)) return 0;
  char mode[4];
  size_t n = 0;
  if (flags & kRead) mode[n++] = 'r';
  if (flags & kWrite) mode[n++] = 'w';
  if (flags & kBinary) mode[n++] = 'b';
  mode[n] = '\0';
  file = fileName.Text() != nullptr ? FileOpen(fileName.Text(), mode) : nullptr;
  if (file == nullptr) {
    TypeIO::Close();
    return 0;
  }
  // The length of a file being read is taken once, so that bounds checks cost no seeks.
  readEnd = -1;
  if (flags & kRead) {
    if (FileSeek(file, 0, FILE_SEEK_END) == 0) readEnd = FileTell(file);
    if (FileSeek(file, 0, FILE_SEEK_SET) != 0) readEnd = -1;
  }
  return 1;
}

int64_t FileIO::BytesLeft() {
  if (file == nullptr || readEnd < 0 || !(flags & kRead)) return -1;
  const int64_t at = FileTell(file);
  if (at < 0) return -1;
  return at >= readEnd ? 0 : readEnd - at;
}

// A close that loses buffered data (a full disk) is a failure: callers that save files
// check it so that a short file is never reported as written.
int FileIO::Close() {
  if (TypeIO::Close() != 1) return 0;
  int closed = 1;
  if (file != nullptr && FileClose(file) != 0) closed = 0;
  file = nullptr;
  return closed;
}

int FileIO::Flush() {
  if (file != nullptr && FileFlush(file) != 0) {
    flags |= kErrWrite;
    return 0;
  }
  return 1;
}

int FileIO::Seek(int32_t position) {
  if (file == nullptr) return 0;
  if (FileSeek(file, position, FILE_SEEK_SET) != 0) {
    flags |= kErrSeek;
    return 0;
  }
  return 1;
}

int32_t FileIO::Tell() {
  if (file == nullptr) return -1;
  const int64_t position = FileTell(file);
  if (position < 0 || position > INT32_MAX) {
    flags |= kErrSeek;
    return -1;
  }
  return static_cast<int32_t>(position);
}

int32_t FileIO::Length() {
  if (file == nullptr) return -1;
  const int64_t here = FileTell(file);
  if (here < 0 || FileSeek(file, 0, FILE_SEEK_END) != 0) {
    flags |= kErrSeek;
    return -1;
  }
  const int64_t end = FileTell(file);
  if (FileSeek(file, here, FILE_SEEK_SET) != 0 || end < 0 || end > INT32_MAX) {
    flags |= kErrSeek;
    return -1;
  }
  return static_cast<int32_t>(end);
}

// ---- single values ----

int FileIO::GetInt(int32_t* value) {
  if (file == nullptr) return 0;
  if (flags & kBinary) return ReadValue(file, value);
  int32_t v = 0;
  if (!ScanInt(file, &v) || !ConsumeLineEnd(file)) return 0;
  *value = v;
  return 1;
}

int FileIO::PutInt(int32_t value) {
  if (file == nullptr) return 0;
  if (flags & kBinary) return WriteValue(file, value);
  return WriteFormatted(file, "%d\n", value);
}

int FileIO::GetShort(int16_t* value) {
  if (file == nullptr) return 0;
  if (flags & kBinary) return ReadValue(file, value);
  int32_t v = 0;
  if (!ScanInt(file, &v) || !ConsumeLineEnd(file)) return 0;
  *value = static_cast<int16_t>(static_cast<uint16_t>(v));
  return 1;
}

int FileIO::PutShort(int16_t value) {
  if (file == nullptr) return 0;
  if (flags & kBinary) return WriteValue(file, value);
  return WriteFormatted(file, "%d\n", static_cast<int>(static_cast<uint16_t>(value)));
}

int FileIO::GetLong(int32_t* value) { return FileIO::GetInt(value); }

int FileIO::PutLong(int32_t value) { return FileIO::PutInt(value); }

int FileIO::GetFloat(float* value) {
  if (file == nullptr) return 0;
  if (flags & kBinary) return ReadValue(file, value);
  float v = 0.0f;
  if (!ScanFloat(file, &v) || !ConsumeLineEnd(file)) return 0;
  *value = v;
  return 1;
}

int FileIO::PutFloat(float value) {
  if (file == nullptr) return 0;
  if (flags & kBinary) return WriteValue(file, value);
  return WriteFormatted(file, "%.6f\n", static_cast<double>(value));
}

int FileIO::GetDouble(double* value) {
  if (file == nullptr) return 0;
  if (flags & kBinary) return ReadValue(file, value);
  double v = 0.0;
  if (!ScanDouble(file, &v) || !ConsumeLineEnd(file)) return 0;
  *value = v;
  return 1;
}

int FileIO::PutDouble(double value) {
  if (file == nullptr) return 0;
  if (flags & kBinary) return WriteValue(file, value);
  return WriteFormatted(file, "%.12f\n", value);
}

int FileIO::GetChar(uint8_t* value) {
  if (file == nullptr) return 0;
  if (flags & kBinary) return ReadValue(file, value);
  int32_t v = 0;
  if (!ScanInt(file, &v) || !ConsumeLineEnd(file)) return 0;
  *value = static_cast<uint8_t>(v);
  return 1;
}

int FileIO::PutChar(uint8_t value) {
  if (file == nullptr) return 0;
  if (flags & kBinary) return WriteValue(file, value);
  return WriteFormatted(file, "%d\n", static_cast<int>(static_cast<int8_t>(value)));
}

// ---- arrays ----

int FileIO::GetBytes(void* buffer, int n) {
  if (file == nullptr) return 0;
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  if (flags & kBinary) return ReadBlock(file, bytes, n, 1);
  return ReadTextArray(file, bytes, n, [this](uint8_t* out) {
    int32_t v = 0;
    if (!ScanInt(file, &v)) return false;
    *out = static_cast<uint8_t>(v);
    return true;
  });
}

int FileIO::PutBytes(const void* buffer, int n) {
  if (file == nullptr) return 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  if (flags & kBinary) return WriteBlock(file, bytes, n, 1);
  return WriteTextArray(file, bytes, n, [this](uint8_t v) {
    return WriteFormatted(file, "%d ", static_cast<int>(static_cast<int8_t>(v)));
  });
}

int FileIO::GetInts(int32_t* values, int n) {
  if (file == nullptr) return 0;
  if (flags & kBinary) return ReadBlock(file, values, n, sizeof *values);
  return ReadTextArray(file, values, n, [this](int32_t* out) { return ScanInt(file, out); });
}

int FileIO::PutInts(const int32_t* values, int n) {
  if (file == nullptr) return 0;
  if (flags & kBinary) return WriteBlock(file, values, n, sizeof *values);
  return WriteTextArray(file, values, n, [this](int32_t v) { return WriteFormatted(file, "%d ", v); });
}

int FileIO::GetShorts(int16_t* values, int n) {
  if (file == nullptr) return 0;
  if (flags & kBinary) return ReadBlock(file, values, n, sizeof *values);
  return ReadTextArray(file, values, n, [this](int16_t* out) {
    int32_t v = 0;
    if (!ScanInt(file, &v)) return false;
    *out = static_cast<int16_t>(static_cast<uint16_t>(v));
    return true;
  });
}

int FileIO::PutShorts(const int16_t* values, int n) {
  if (file == nullptr) return 0;
  if (flags & kBinary) return WriteBlock(file, values, n, sizeof *values);
  return WriteTextArray(file, values, n, [this](int16_t v) {
    return WriteFormatted(file, "%d ", static_cast<int>(static_cast<uint16_t>(v)));
  });
}

int FileIO::GetLongs(int32_t* values, int n) { return FileIO::GetInts(values, n); }

int FileIO::PutLongs(const int32_t* values, int n) { return FileIO::PutInts(values, n); }

int FileIO::GetFloats(float* values, int n) {
  if (file == nullptr) return 0;
  if (flags & kBinary) return ReadBlock(file, values, n, sizeof *values);
  return ReadTextArray(file, values, n, [this](float* out) { return ScanFloat(file, out); });
}

int FileIO::PutFloats(const float* values, int n) {
  if (file == nullptr) return 0;
  if (flags & kBinary) return WriteBlock(file, values, n, sizeof *values);
  return WriteTextArray(file, values, n, [this](float v) {
    return WriteFormatted(file, "%.6f ", static_cast<double>(v));
  });
}

int FileIO::GetDoubles(double* values, int n) {
  if (file == nullptr) return 0;
  if (flags & kBinary) return ReadBlock(file, values, n, sizeof *values);
  return ReadTextArray(file, values, n, [this](double* out) { return ScanDouble(file, out); });
}

int FileIO::PutDoubles(const double* values, int n) {
  if (file == nullptr) return 0;
  if (flags & kBinary) return WriteBlock(file, values, n, sizeof *values);
  // Arrays of doubles keep six decimals, unlike a single double.
  return WriteTextArray(file, values, n, [this](double v) { return WriteFormatted(file, "%.6f ", v); });
}

// ---- counted strings ----

int FileIO::GetString(char* buffer, int capacity) {
  int32_t m = 0;
  ReadInt(m);
  if (!Good()) return 0;
  // The m characters and the terminator must fit; a length that does not leaves the stream
  // unable to go on, so it counts as a failed read.
  if (m < 0 || buffer == nullptr || capacity < 1 || m > capacity - 1) {
    flags |= kErrRead;
    return 0;
  }
  if (flags & kBinary) {
    if (!GetBytes(buffer, m)) return 0;
    buffer[m] = '\0';
    return 1;
  }
  // A text line read of limit m + 1; with m = 0 it stores only the terminator, as fgets does.
  if (m == 0) {
    buffer[0] = '\0';
    return 1;
  }
  return ReadLine(file, buffer, static_cast<size_t>(m) + 1) > 0 ? 1 : 0;
}

int FileIO::PutString(const char* text) {
  if (text == nullptr) text = "";
  const size_t length = std::strlen(text);
  if (length > static_cast<size_t>(INT32_MAX)) return 0;
  const int32_t m = static_cast<int32_t>(length);
  WriteInt(m);
  if (!Good()) return 0;
  if (flags & kBinary) return PutBytes(text, m);
  return WriteText(file, text, length) && WriteText(file, "\n", 1) ? 1 : 0;
}
