// FileIO: the persistence stream on a buffered file, in binary (little-endian) or text form.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "core/type_io.h"

struct PlatformFile;

// Binary form: each value's bytes as they lie in memory (int 4, short 2, long 4, float 4,
// double 8, byte 1); an array is one block. Text form: one decimal number per line, an array
// as one line of numbers each followed by a space; an empty array writes nothing.
class FileIO : public TypeIO {
public:
  explicit FileIO(const char* name = nullptr);
  ~FileIO() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // Opens fileName: mode "r" for kRead, "w" for kWrite, "b" added for binary. 0 when the stream
  // is already open (it gains kErrReopen) or the file cannot be opened (the stream stays closed).
  int Open(int format, int direction) override;
  int Close() override;
  int Flush() override;

  int GetInt(int32_t* value) override;
  int PutInt(int32_t value) override;
  int GetShort(int16_t* value) override;
  int PutShort(int16_t value) override;
  int GetLong(int32_t* value) override;
  int PutLong(int32_t value) override;
  int GetFloat(float* value) override;
  int PutFloat(float value) override;
  int GetDouble(double* value) override;
  int PutDouble(double value) override;
  int GetChar(uint8_t* value) override;
  int PutChar(uint8_t value) override;
  int GetBytes(void* buffer, int n) override;
  int PutBytes(const void* buffer, int n) override;
  int GetInts(int32_t* values, int n) override;
  int PutInts(const int32_t* values, int n) override;
  int GetShorts(int16_t* values, int n) override;
  int PutShorts(const int16_t* values, int n) override;
  int GetLongs(int32_t* values, int n) override;
  int PutLongs(const int32_t* values, int n) override;
  int GetFloats(float* values, int n) override;
  int PutFloats(const float* values, int n) override;
  int GetDoubles(double* values, int n) override;
  int PutDoubles(const double* values, int n) override;
  int64_t BytesLeft() override;

  // Counted string: a 32-bit length m, then the m characters (binary: the bytes; text: one
  // line). GetString fails (kErrRead) on a negative m or one whose m + 1 bytes do not fit in
  // capacity; on success the buffer is zero-terminated. A null text is written as "".
  virtual int GetString(char* buffer, int capacity);
  virtual int PutString(const char* text);

  // Absolute byte position from the start of the file. Seek: 1, or 0 on a closed stream or a
  // failed seek (kErrSeek). Tell: the position, -1 on a closed stream or failure (kErrSeek).
  int Seek(int32_t position);
  int32_t Tell();
  // Bytes in the open file; -1 on a closed stream or failure (kErrSeek).
  int32_t Length();

  Str fileName;        // may be replaced while the stream is closed
  PlatformFile* file;  // null while closed
  int64_t readEnd;     // length of a file open for reading, -1 otherwise
};
