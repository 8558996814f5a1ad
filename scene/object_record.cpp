// ObjectRecord: building a placed object's record and reading one from bytes that may come
// from a peer.
#include "scene/object_record.h"

#include <cstring>
#include <limits>

#include "core/arrays.h"
#include "scene/object3d.h"

namespace {

// Converts a placed object to a little-endian byte record and back. Build sizes the record with
// LengthFor, writes the fixed words at their offsets and then appends two length-prefixed texts.
// Parse reads the same layout, and ParseText carries a running offset from the first text to the
// second. Words are assembled byte by byte, so neither host byte order nor alignment matters. A
// parsed record's texts point into the caller's bytes, which must outlive their use.
constexpr size_t kAlign = 4;
constexpr size_t kWord = 4;

// Adding 3 and clearing the low two bits rounds up: 5 gives 8, while 8 stays 8. The mask works
// only while kAlign is a power of two.
size_t Pad4(size_t n) { return (n + (kAlign - 1)) & ~(kAlign - 1); }

uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void StoreU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

float LoadF32(const uint8_t* p) {
  const uint32_t bits = LoadU32(p);
  float v;
  // The bits are copied, not converted, so 0x3F800000 becomes 1.0f; memcpy does this without
  // breaking the aliasing rules.
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void StoreF32(uint8_t* p, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  StoreU32(p, bits);
}

Vec LoadVec(const uint8_t* p) { return Vec(LoadF32(p), LoadF32(p + 4), LoadF32(p + 8)); }

void StoreVec(uint8_t* p, const Vec& v) {
  StoreF32(p, v.x);
  StoreF32(p + 4, v.y);
  StoreF32(p + 8, v.z);
}

// Offsets of the fixed part.
constexpr size_t kIdAt = 0;
constexpr size_t kFlagsAt = 4;
constexpr size_t kPositionAt = 8;
constexpr size_t kScaleAt = 20;
constexpr size_t kAnglesAt = 32;
constexpr size_t kSubModelAt = 44;
constexpr size_t kMaterialAt = 48;

// A text at offset: count and bytes inside length; advances offset past its fill.
bool ParseText(const uint8_t* bytes, size_t length, size_t& offset, const char*& text,
               uint32_t& count) {
  // The first test keeps the subtraction from wrapping, because the previous text's fill may have
  // carried offset past the end: with length 62 and a first text of 6 bytes, offset goes from 56
  // to 64.
  if (offset > length || length - offset < kWord) return false;
  const uint32_t n = LoadU32(bytes + offset);
  offset += kWord;
  // Only the text's own bytes must be inside; its fill may lie past a body's length.
  if (n > length - offset) return false;
  const size_t padded = Pad4(static_cast<size_t>(n));
  // An empty text yields null, so readers must go by the count.
  text = n != 0 ? reinterpret_cast<const char*>(bytes + offset) : nullptr;
  count = n;
  offset += padded;
  return true;
}

}  // namespace

size_t ObjectRecord::LengthFor(size_t typeLength, size_t nameLength) {
  constexpr size_t kMax = std::numeric_limits<size_t>::max();
  // Holding each length below half the range keeps the padded sum from overflowing. Lengths 5 and
  // 3 give 60 + 8 + 4 = 72.
  if (typeLength > kMax / 2 - kMinimumBytes || nameLength > kMax / 2 - kMinimumBytes) return 0;
  return kMinimumBytes + Pad4(typeLength) + Pad4(nameLength);
}

int ObjectRecord::Parse(const uint8_t* bytes, size_t length) {
  // This one check covers every fixed load below, since the last of them ends at byte 52.
  if (bytes == nullptr || length < kMinimumBytes) return 0;
  networkId = LoadU32(bytes + kIdAt);
  flags = LoadU32(bytes + kFlagsAt);
  position = LoadVec(bytes + kPositionAt);
  scale = LoadVec(bytes + kScaleAt);
  angles = LoadVec(bytes + kAnglesAt);
  subModelIndex = static_cast<int32_t>(LoadU32(bytes + kSubModelAt));
  materialIndex = static_cast<int32_t>(LoadU32(bytes + kMaterialAt));
  size_t offset = kFixedBytes;
  if (!ParseText(bytes, length, offset, behaviourType, behaviourTypeLength)) return 0;
  if (!ParseText(bytes, length, offset, name, nameLength)) return 0;
  return 1;
}

int ObjectRecord::Build(const Object3D& object, ByteArray& out) {
  const char* type = object.behaviourType.Text();
  const char* name = object.name.Text();
  const size_t typeLength = type != nullptr ? std::strlen(type) : 0;
  const size_t nameLength = name != nullptr ? std::strlen(name) : 0;
  const size_t total = LengthFor(typeLength, nameLength);
  // The array counts in int32_t, so a larger total is refused even where size_t could hold it.
  if (total == 0 || total > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  if (out.capacity < static_cast<int32_t>(total) &&
      out.SetCapacity(static_cast<int32_t>(total)) == 0) {
    return 0;
  }
  uint8_t* p = out.data;
  // Clearing first makes the fill bytes zero; the copies below write only the texts' own bytes,
  // and reused storage may hold older data.
  std::memset(p, 0, total);
  StoreU32(p + kIdAt, object.GetNetworkId());
  StoreU32(p + kFlagsAt, static_cast<uint32_t>(object.flags));
  StoreVec(p + kPositionAt, object.position);
  StoreVec(p + kScaleAt, object.scale);
  StoreVec(p + kAnglesAt, object.angles);
  StoreU32(p + kSubModelAt, static_cast<uint32_t>(object.subModelIndex));
  StoreU32(p + kMaterialAt, static_cast<uint32_t>(object.materialIndex));
  size_t offset = kFixedBytes;
  StoreU32(p + offset, static_cast<uint32_t>(typeLength));
  offset += kWord;
  if (typeLength != 0) std::memcpy(p + offset, type, typeLength);
  offset += Pad4(typeLength);
  StoreU32(p + offset, static_cast<uint32_t>(nameLength));
  offset += kWord;
  if (nameLength != 0) std::memcpy(p + offset, name, nameLength);
  out.count = static_cast<int32_t>(total);
  return 1;
}
