// Shared by the text-stream fuzzer and its seed writer: the layout of a fuzz input.
//
// Byte 0: number of operations k (taken modulo kMaxOps); bytes 1..k: the operations; the rest:
// the text file. An operation's low four bits select the read, its high four bits give a count
// (array length, string buffer capacity or seek position).
#pragma once

#include <cstdint>

constexpr int kMaxOps = 32;

enum FuzzTextOp : uint8_t {
  kOpInt, kOpShort, kOpLong, kOpFloat, kOpDouble, kOpChar,
  kOpBytes, kOpInts, kOpShorts, kOpLongs, kOpFloats, kOpDoubles,
  kOpString, kOpStr, kOpChain, kOpSeek,
};

constexpr uint8_t FuzzOp(FuzzTextOp op, int count) {
  return static_cast<uint8_t>(op | (count << 4));
}
