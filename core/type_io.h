// TypeIO: the typed persistence stream every engine object reads and writes itself through.
#pragma once

#include <cstdint>

#include "core/type.h"

// Objects transferred since a stream was opened, by index; element 0 is the null reference.
// Holds real pointers, so it is exact on 64-bit hosts.
class TypeIOObjectTable {
public:
  TypeIOObjectTable() = default;
  ~TypeIOObjectTable();
  TypeIOObjectTable(const TypeIOObjectTable&) = delete;
  TypeIOObjectTable& operator=(const TypeIOObjectTable&) = delete;

  int Reserve(int32_t capacity);  // 1, or 0 when the storage cannot be obtained
  int Append(Type* object);       // 1, or 0 when the table cannot grow
  int32_t Find(const Type* object, int32_t start) const;  // first index >= start, or -1
  Type* At(int32_t index) const { return items_[index]; }  // callers pass 0 <= index < Count()
  int32_t Count() const { return count_; }
  void Set(int32_t index, Type* object) { items_[index] = object; }  // 0 <= index < Count()
  void Clear() { count_ = 0; }

private:
  Type** items_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

class TypeIO : public Type {
public:
  // Flag bits.
  static constexpr int32_t kClosed = 0x01;
  static constexpr int32_t kBinary = 0x02;        // without it the stream is text
  static constexpr int32_t kRead = 0x10;
  static constexpr int32_t kWrite = 0x20;
  static constexpr int32_t kErrReopen = 0x40;     // opened while already open
  static constexpr int32_t kErrRead = 0x80;       // a read failed
  static constexpr int32_t kErrWrite = 0x100;     // a write failed
  static constexpr int32_t kErrSeek = 0x200;      // a seek failed
  static constexpr int32_t kErrDirection = 0x400; // transfer against the open direction
  static constexpr int32_t kErrorMask = kErrReopen | kErrRead | kErrWrite | kErrSeek | kErrDirection;

  // Format values for Open: bit kBinary selects binary; 0 (or 4) is text.
  static constexpr int kFormatText = 0;
  static constexpr int kFormatBinary = kBinary;

  // Object reference values besides table indices.
  static constexpr int32_t kNullObject = 0;
  static constexpr int32_t kNewObject = -1;  // followed by the class name and the object's data

  TypeIO();
  ~TypeIO() override;
  TypeIO(const TypeIO&) = delete;
  TypeIO& operator=(const TypeIO&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // Open (format, direction kRead or kWrite) and Close return 1 or 0.
  virtual int Open(int format, int direction);
  virtual int Close();
  virtual int Flush();
  virtual int Good();

  // Raw transfers: 1 on success, 0 on failure; they set no flag. A long is 32 bits.
  virtual int GetInt(int32_t* value);
  virtual int PutInt(int32_t value);
  virtual int GetShort(int16_t* value);
  virtual int PutShort(int16_t value);
  virtual int GetLong(int32_t* value);
  virtual int PutLong(int32_t value);
  virtual int GetFloat(float* value);
  virtual int PutFloat(float value);
  virtual int GetDouble(double* value);
  virtual int PutDouble(double value);
  virtual int GetChar(uint8_t* value);
  virtual int PutChar(uint8_t value);
  virtual int GetBytes(void* buffer, int n);
  virtual int PutBytes(const void* buffer, int n);
  virtual int GetInts(int32_t* values, int n);
  virtual int PutInts(const int32_t* values, int n);
  virtual int GetShorts(int16_t* values, int n);
  virtual int PutShorts(const int16_t* values, int n);
  virtual int GetLongs(int32_t* values, int n);
  virtual int PutLongs(const int32_t* values, int n);
  virtual int GetFloats(float* values, int n);
  virtual int PutFloats(const float* values, int n);
  virtual int GetDoubles(double* values, int n);
  virtual int PutDoubles(const double* values, int n);

  // Bytes left to read, or -1 when the medium cannot tell (a socket). Readers use it through
  // CanHold so that a damaged count is refused before it becomes a large allocation.
  virtual int64_t BytesLeft();
  // False when the stream cannot still hold n values of elementBytes each: in binary each takes
  // its size, in text at least two characters (a digit and its separator).
  bool CanHold(int64_t n, int elementBytes);

  // Chaining operators: check the direction (kErrDirection), then set kErrRead / kErrWrite
  // when the transfer fails. Earlier error bits do not stop them; test Good() once after a run.
  TypeIO& ReadInt(int32_t& value);
  TypeIO& ReadShort(int16_t& value);
  TypeIO& ReadFloat(float& value);
  TypeIO& ReadChar(uint8_t& value);
  TypeIO& WriteInt(int32_t value);
  TypeIO& WriteShort(int16_t value);
  TypeIO& WriteFloat(float value);
  TypeIO& WriteChar(uint8_t value);

  // Object references: 0 for null, the table index of an object already transferred, or -1
  // followed by the class name and the object's own data.
  TypeIO& WriteObject(Type* object);
  TypeIO& ReadObject(Type*& object);

  int32_t flags;
  TypeIOObjectTable* objectTable;  // created at the first open
};
