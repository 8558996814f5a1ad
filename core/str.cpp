// Str and StrList: copies, appends, comparison, file-name parts, the %-formatter, persistence.
#include "core/str.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/type_io.h"

CRF_REGISTER_TYPE(Str, "Str", DefaultFactory<Str>, Type::ClassRecord());
CRF_REGISTER_TYPE(StrList, "StrList", DefaultFactory<StrList>, List::ClassRecord());

namespace {

// A new buffer holding the n bytes at source and a terminator; null when it cannot be had.
char* CopyBytes(const char* source, size_t n) {
  char* copy = new (std::nothrow) char[n + 1];
  if (copy == nullptr) return nullptr;
  if (n > 0) std::memcpy(copy, source, n);
  copy[n] = '\0';
  return copy;
}

char* CopyText(const char* source) {
  return source == nullptr ? nullptr : CopyBytes(source, std::strlen(source));
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The formatter's growing result; a failed allocation marks it failed and drops the text.
class FormatBuffer {
public:
  ~FormatBuffer() { delete[] text_; }
  void Add(const char* bytes, size_t n) {
    if (failed_ || n == 0) return;
    if (length_ + n + 1 > capacity_) {
      size_t want = capacity_ == 0 ? 64 : capacity_;
      while (want < length_ + n + 1) want *= 2;
      char* grown = new (std::nothrow) char[want];
      if (grown == nullptr) {
        Fail();
        return;
      }
      if (length_ > 0) std::memcpy(grown, text_, length_);
      delete[] text_;
      text_ = grown;
      capacity_ = want;
    }
    std::memcpy(text_ + length_, bytes, n);
    length_ += n;
    text_[length_] = '\0';
  }
  void Fail() {
    failed_ = true;
    delete[] text_;
    text_ = nullptr;
    length_ = capacity_ = 0;
  }
  // Hands the text over (null when nothing was produced or an allocation failed).
  char* Release() {
    if (failed_ || length_ == 0) return nullptr;
    char* t = text_;
    text_ = nullptr;
    return t;
  }

private:
  char* text_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
  bool failed_ = false;
};

// Formats one value with the C formatter and adds it to out.
template <class Value>
void AddFormatted(FormatBuffer& out, const char* spec, Value value) {
  char scratch[128];
  const int n = std::snprintf(scratch, sizeof scratch, spec, value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof scratch) {
    out.Add(scratch, static_cast<size_t>(n));
    return;
  }
  // A wide field: format again into a buffer of the exact size.
  char* big = new (std::nothrow) char[static_cast<size_t>(n) + 1];
  if (big == nullptr) {
    out.Fail();
    return;
  }
  std::snprintf(big, static_cast<size_t>(n) + 1, spec, value);
  out.Add(big, static_cast<size_t>(n));
  delete[] big;
}

// Binary digits of value with printf's integer flags, width and precision: not every C run-time
// knows a 'b' conversion, so it is done here. spec is "%" followed by flags, width, precision.
void AddBinary(FormatBuffer& out, const char* spec, uint32_t value) {
  bool left = false, zero = false, alternate = false;
  const char* p = spec + 1;
  for (; *p == '-' || *p == '0' || *p == '#' || *p == '+' || *p == ' '; ++p) {
    if (*p == '-') left = true;
    if (*p == '0') zero = true;
    if (*p == '#') alternate = true;
  }
  size_t width = 0;
  for (; *p >= '0' && *p <= '9'; ++p) width = width < 100000 ? width * 10 + (*p - '0') : width;
  bool hasPrecision = false;
  size_t precision = 0;
  if (*p == '.') {
    hasPrecision = true;
    for (++p; *p >= '0' && *p <= '9'; ++p) {
      precision = precision < 100000 ? precision * 10 + (*p - '0') : precision;
    }
  }
  char digits[32];
  size_t n = 0;
  for (uint32_t v = value; v != 0; v >>= 1) digits[n++] = static_cast<char>('0' + (v & 1));
  if (n == 0 && !(hasPrecision && precision == 0)) digits[n++] = '0';
  const size_t leadingZeros = precision > n ? precision - n : 0;
  const size_t prefix = (alternate && value != 0) ? 2 : 0;
  const size_t body = prefix + leadingZeros + n;
  const size_t pad = width > body ? width - body : 0;
  const bool zeroPad = zero && !left && !hasPrecision;
  auto repeat = [&out](char c, size_t count) {
    for (size_t i = 0; i < count; ++i) out.Add(&c, 1);
  };
  if (!left && !zeroPad) repeat(' ', pad);
  if (prefix != 0) out.Add("0b", 2);
  if (zeroPad) repeat('0', pad);
  repeat('0', leadingZeros);
  for (size_t i = n; i > 0; --i) out.Add(&digits[i - 1], 1);
  if (left) repeat(' ', pad);
}

}  // namespace

Str::Str() : text(nullptr) {}

Str::Str(const char* source) : text(CopyText(source)) {}

Str::Str(const Str& other) : Type(), text(CopyText(other.text)) {}

Str& Str::operator=(const Str& other) {
  AssignStr(other);
  return *this;
}

Str::~Str() { delete[] text; }

void Str::Assign(const char* source) {
  char* copy = CopyText(source);
  delete[] text;
  text = copy;
}

void Str::AssignStr(const Str& other) { Assign(other.text); }

void Str::AssignInt(int32_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
  Assign(digits);
}

int Str::AllocateZeroed(int32_t n) {
  delete[] text;
  text = nullptr;
  if (n < 0) return 0;
  // One byte beyond the n asked for keeps the text terminated even when the caller fills all n.
  text = new (std::nothrow) char[static_cast<size_t>(n) + 1]();
  return text != nullptr ? 1 : 0;
}

void Str::Append(const char* source) {
  if (source == nullptr) return;
  if (text == nullptr) {
    text = CopyText(source);
    return;
  }
  const size_t a = std::strlen(text);
  const size_t b = std::strlen(source);
  char* joined = new (std::nothrow) char[a + b + 1];
  if (joined != nullptr) {
    std::memcpy(joined, text, a);
    std::memcpy(joined + a, source, b + 1);
  }
  delete[] text;
  text = joined;
}

// Append builds the joined text before freeing the old one, so other may be this Str.
void Str::AppendStr(const Str& other) { Append(other.text); }

bool Str::Equals(const char* other) const {
  return text != nullptr && other != nullptr && std::strcmp(text, other) == 0;
}

int Str::StripPath() {
  if (text == nullptr) return 0;
  const char* slash = std::strrchr(text, '\\');
  if (slash == nullptr) return 1;
  char* rest = CopyText(slash + 1);
  if (rest == nullptr) return 0;
  delete[] text;
  text = rest;
  return 1;
}

int Str::Extension() {
  if (text == nullptr) return 0;
  const char* slash = std::strrchr(text, '\\');
  const char* name = slash != nullptr ? slash + 1 : text;
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr) return 1;
  char* extension = CopyText(dot + 1);
  if (extension == nullptr) return 0;
  delete[] text;
  text = extension;
  return 1;
}

void Str::Format(const char* format, ...) {
  FormatBuffer out;
  va_list args;
  va_start(args, format);
  const char* p = format != nullptr ? format : "";
  while (*p != '\0') {
    if (*p != '%') {
      const char* run = p;
      while (*p != '\0' && *p != '%') ++p;
      out.Add(run, static_cast<size_t>(p - run));
      continue;
    }
    // Collect the directive: '%', every non-letter, then the first letter (and the letter
    // after an l or L prefix).
    ++p;
    const char* flags = p;
    while (*p != '\0' && !IsLetter(*p)) ++p;
    const char* flagsEnd = p;
    if (*p == '\0') break;  // no conversion letter: nothing appended
    char letter = *p++;
    if (letter == 'l' || letter == 'L') {
      if (*p == '\0') break;
      letter = *p++;
    }
    // The directive handed to the C formatter: the flags, width and precision as written
    // (without '*' and '$', which would make it take arguments we do not pass) and the
    // conversion letter mapped onto the C set for the argument we do pass. The l/L prefix is
    // dropped: our integers are 32 bits and our floats doubles.
    char conversion;
    switch (Lower(letter)) {
      case 'b': conversion = 'b'; break;
      case 'd': conversion = 'd'; break;
      case 'o': conversion = 'o'; break;
      case 'x': conversion = letter; break;  // x or X
      case 'f': conversion = letter; break;  // f or F
      case 'p': conversion = 'p'; break;
      case 's': conversion = 's'; break;
      default: conversion = 0; break;
    }
    if (conversion == 0) {
      out.Add(&letter, 1);
      continue;
    }
    const size_t flagCount = static_cast<size_t>(flagsEnd - flags);
    char small[64];
    char* spec = flagCount + 3 <= sizeof small ? small : new (std::nothrow) char[flagCount + 3];
    if (spec == nullptr) {
      out.Fail();
      break;
    }
    size_t k = 0;
    spec[k++] = '%';
    for (const char* f = flags; f < flagsEnd; ++f) {
      if (*f != '*' && *f != '$') spec[k++] = *f;
    }
    spec[k++] = conversion;
    spec[k] = '\0';
    switch (conversion) {
      case 'b':
        AddBinary(out, spec, static_cast<uint32_t>(va_arg(args, int32_t)));
        break;
      case 'd': case 'o': case 'x': case 'X':
        AddFormatted(out, spec, static_cast<int>(va_arg(args, int32_t)));
        break;
      case 'f': case 'F':
        AddFormatted(out, spec, va_arg(args, double));
        break;
      case 'p':
        AddFormatted(out, spec, va_arg(args, void*));
        break;
      case 's':
        AddFormatted(out, spec, va_arg(args, const char*));
        break;
    }
    if (spec != small) delete[] spec;
  }
  va_end(args);
  delete[] text;
  text = out.Release();
}

int Str::Read(TypeIO& stream) {
  delete[] text;
  text = nullptr;
  int32_t n = 0;
  stream.ReadInt(n);
  if (!stream.Good() || n < 0 || n > kMaxReadLength || !stream.CanHold(n, 1)) return 0;
  char* buffer = new (std::nothrow) char[static_cast<size_t>(n) + 1];
  if (buffer == nullptr) return 0;
  if (n > 0 && !stream.GetBytes(buffer, n)) {
    delete[] buffer;
    return 0;
  }
  buffer[n] = '\0';
  text = buffer;
  return 1;
}

int Str::Write(TypeIO& stream) {
  const size_t length = text != nullptr ? std::strlen(text) : 0;
  // The stored length is an int32; a longer text cannot be written faithfully.
  if (length > static_cast<size_t>(INT32_MAX)) return 0;
  const int32_t n = static_cast<int32_t>(length);
  stream.WriteInt(n);
  if (!stream.Good()) return 0;
  if (text != nullptr && !stream.PutBytes(text, n)) return 0;
  return 1;
}
