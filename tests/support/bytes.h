// Test helpers for hand-made streams: int32 values as little-endian bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

inline void AppendLe32(std::vector<uint8_t>& bytes, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

inline std::vector<uint8_t> Le32Bytes(std::initializer_list<int32_t> values) {
  std::vector<uint8_t> bytes;
  for (int32_t v : values) AppendLe32(bytes, v);
  return bytes;
}
