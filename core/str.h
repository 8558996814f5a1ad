// Str and StrList: the engine's heap string (null or text) and the typed list of strings.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/type.h"

// One heap-allocated zero-terminated string that may be null. A null text and an empty text are
// different states: a default Str is null; a zero-length string read from a stream is empty.
// Every copy allocates exactly strlen + 1 bytes; a failed allocation leaves a null text.
class Str : public Type {
public:
  // Longest string Read accepts; a stored length beyond it is taken as a damaged stream rather
  // than an allocation request. Engine strings are names, paths and messages.
  static constexpr int32_t kMaxReadLength = 1 << 24;

  Str();                        // null text
  Str(const char* source);      // copy of source; null stays null
  Str(const Str& other);        // copy of other's text; null stays null
  Str& operator=(const Str& other);  // AssignStr
  ~Str() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // A 32-bit length and that many bytes, no terminator. A null text writes length 0; a length 0
  // reads back as an empty (not null) text. 1 on success, 0 on failure (text then null).
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // Copies source first, then frees the old text, so assigning a Str its own text is safe.
  // A null source leaves a null text.
  void Assign(const char* source);
  void AssignStr(const Str& other);
  // The decimal form of value.
  void AssignInt(int32_t value);
  // Replaces the text by n zero bytes (plus a terminating zero, so the text is always a valid
  // string); 1, or 0 with a null text when n is negative or the buffer cannot be obtained.
  int AllocateZeroed(int32_t n);

  // Appends source; a null source changes nothing, a null text becomes a copy. When the new
  // buffer cannot be obtained the text is freed and becomes null.
  void Append(const char* source);
  void AppendStr(const Str& other);

  // True when both texts are not null and equal byte for byte. Differs is its negation.
  bool Equals(const char* other) const;
  bool Differs(const char* other) const { return !Equals(other); }

  // Keeps the part after the last backslash. 0 for a null text or a failed allocation, else 1.
  int StripPath();
  // Keeps what follows the last dot of the file name (the part after the last backslash); a
  // file name without a dot leaves the text unchanged. 0 for a null text or a failed allocation.
  int Extension();

  // Replaces the text by the formatted result of a small %-formatter: conversion letters
  // b, d, o, x take a 32-bit int, f a double, p, s a pointer (any case, optional l or L
  // prefix); any other letter is copied alone and takes no argument. Null when nothing results.
  void Format(const char* format, ...);

  // The text, or null.
  const char* Text() const { return text; }
  bool IsNull() const { return text == nullptr; }

  // Owned by the Str: allocated with new[], freed with delete[].
  char* text;
};

// Typed list of Str; reading creates an empty Str per item and reads it.
class StrList : public ListOf<Str> {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
};
