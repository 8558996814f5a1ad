// MemoryWriter: a binary persistence stream that collects what is written in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "core/type_io.h"

// Open for binary writing from construction; every value goes out little-endian as FileIO's
// binary form writes it, so the bytes can be placed in an archive or a file unchanged.
class MemoryWriter : public TypeIO {
public:
  MemoryWriter();

  int PutInt(int32_t value) override { return Put(&value, 4); }
  int PutShort(int16_t value) override { return Put(&value, 2); }
  int PutLong(int32_t value) override { return Put(&value, 4); }
  int PutFloat(float value) override { return Put(&value, 4); }
  int PutDouble(double value) override { return Put(&value, 8); }
  int PutChar(uint8_t value) override { return Put(&value, 1); }
  int PutBytes(const void* buffer, int n) override { return Put(buffer, n); }
  int PutInts(const int32_t* values, int n) override { return PutArray(values, n, 4); }
  int PutShorts(const int16_t* values, int n) override { return PutArray(values, n, 2); }
  int PutLongs(const int32_t* values, int n) override { return PutArray(values, n, 4); }
  int PutFloats(const float* values, int n) override { return PutArray(values, n, 4); }
  int PutDoubles(const double* values, int n) override { return PutArray(values, n, 8); }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }

private:
  int Put(const void* data, int n);
  int PutArray(const void* data, int n, int size);
  std::vector<uint8_t> bytes_;
};
