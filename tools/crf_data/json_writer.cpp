// JsonWriter: a small writer of one JSON value into a string, with escaped strings.
#include "tools/crf_data/json_writer.h"

#include <cmath>
#include <cstdio>

// Builds the JSON text by appending to one string, with BeforeValue called ahead of each key and
// value to place commas. A key takes the comma and sets afterKey_, so the value after it adds
// none: two members come out as {"a": 1, "b": 2}. hasItems_ holds one flag per open container, so
// Begin and End calls must pair up; nothing here checks this.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!hasItems_.empty()) {
    if (hasItems_.back()) out_ += ", ";
    hasItems_.back() = true;
  }
}

void JsonWriter::BeginObject() {
  BeforeValue();
  out_ += '{';
  hasItems_.push_back(false);
}

void JsonWriter::EndObject() {
  if (!hasItems_.empty()) hasItems_.pop_back();
  out_ += '}';
}

void JsonWriter::BeginArray() {
  BeforeValue();
  out_ += '[';
  hasItems_.push_back(false);
}

void JsonWriter::EndArray() {
  if (!hasItems_.empty()) hasItems_.pop_back();
  out_ += ']';
}

void JsonWriter::Key(const char* key) {
  BeforeValue();
  Quoted(key != nullptr ? key : "");
  out_ += ": ";
  afterKey_ = true;
}

void JsonWriter::Quoted(const char* text) {
  out_ += '"';
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    const unsigned char c = *p;
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out_ += escape;
        } else {
          out_ += static_cast<char>(c);
        }
    }
  }
  out_ += '"';
}

void JsonWriter::String(const char* text) {
  if (text == nullptr) {
    Null();
    return;
  }
  BeforeValue();
  Quoted(text);
}

void JsonWriter::Int(int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
}

void JsonWriter::Float(double value) {
  // Null makes its own BeforeValue call, so this must return before the one below.
  if (!std::isfinite(value)) {
    Null();
    return;
  }
  BeforeValue();
  // Nine significant digits give every single-precision value back exactly.
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  out_ += text;
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
}

void JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
}
