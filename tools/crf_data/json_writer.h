// JsonWriter: a small writer of one JSON value into a string, with escaped strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Values are written in order; the writer puts the commas and colons. Strings are written as
// ASCII: quotes, backslashes and control characters escaped, and every byte from 0x80 up as
// the code point of the same number (the engine's names are single-byte text). Numbers that
// JSON cannot hold (NaN, infinities) are written as null.
class JsonWriter {
public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The key of the next member of the object being written.
  void Key(const char* key);

  // A null text is written as null.
  void String(const char* text);
  void Int(int64_t value);
  void Float(double value);
  void Bool(bool value);
  void Null();

  // Key and value in one call.
  void Member(const char* key, const char* text) { Key(key); String(text); }
  void Member(const char* key, int64_t value) { Key(key); Int(value); }
  void MemberBool(const char* key, bool value) { Key(key); Bool(value); }

  const std::string& Text() const { return out_; }

private:
  void BeforeValue();
  void Quoted(const char* text);

  std::string out_;
  std::vector<bool> hasItems_;  // per open object or array: something written already
  bool afterKey_ = false;
};
