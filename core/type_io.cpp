// TypeIO: the typed persistence stream every engine object reads and writes itself through.
#include "core/type_io.h"

#include <cstddef>
#include <new>

// Keeps the open state and the error bits together in one flags word, and supplies raw transfers
// that fail until a derived class overrides them. The chaining operators check the direction, call
// a raw transfer and turn its failure into an error bit that lasts until Close. WriteObject and
// ReadObject build on these and append an object to the table before its data moves, so both ends
// number objects alike and references back to one still in transfer resolve. Open must come first:
// it creates the table and puts null at index 0.
CRF_REGISTER_TYPE(TypeIO, "TypeIO", DefaultFactory<TypeIO>, Type::ClassRecord());

// ---- object table ----

TypeIOObjectTable::~TypeIOObjectTable() { delete[] items_; }

int TypeIOObjectTable::Reserve(int32_t capacity) {
  if (capacity <= capacity_) return 1;
  if (capacity < 0) return 0;
  // The old array goes only once the new one exists, so a failed allocation leaves the table as it
  // was.
  Type** grown = new (std::nothrow) Type*[static_cast<size_t>(capacity)];
  if (grown == nullptr) return 0;
  for (int32_t i = 0; i < count_; ++i) grown[i] = items_[i];
  delete[] items_;
  items_ = grown;
  capacity_ = capacity;
  return 1;
}

int TypeIOObjectTable::Append(Type* object) {
  if (count_ == capacity_) {
    // Grow by half again (at least 8) so that long streams append in amortised constant time.
    if (capacity_ > INT32_MAX - 8) return 0;
    // Capacities run 0, 8, 16, 24, 36: the minimum step of 8 applies until half the capacity
    // exceeds it.
    int32_t step = capacity_ / 2;
    if (step < 8) step = 8;
    if (capacity_ > INT32_MAX - step) step = INT32_MAX - capacity_;
    if (!Reserve(capacity_ + step)) return 0;
  }
  items_[count_++] = object;
  return 1;
}

int32_t TypeIOObjectTable::Find(const Type* object, int32_t start) const {
  for (int32_t i = start < 0 ? 0 : start; i < count_; ++i) {
    if (items_[i] == object) return i;
  }
  return -1;
}

// ---- stream ----

TypeIO::TypeIO() : flags(kClosed), objectTable(nullptr) {}

// Frees the table but none of the objects it lists, which it does not own.
TypeIO::~TypeIO() {
  if (objectTable != nullptr) {
    if (flags & (kRead | kWrite)) {
      objectTable->Clear();
      flags = kClosed;
    }
    delete objectTable;
    objectTable = nullptr;
  }
}

TypeRecord* TypeIO::GetType() { return ClassRecord(); }

int TypeIO::Open(int format, int direction) {
  if (objectTable == nullptr) {
    objectTable = new (std::nothrow) TypeIOObjectTable();
    if (objectTable == nullptr) return 0;
  }
  // Reserving a slot first means the Append of null below cannot fail.
  if (!objectTable->Reserve(1)) return 0;
  objectTable->Clear();
  objectTable->Append(nullptr);  // index 0 is the null reference
  if (flags & kClosed) {
    // Assignment also clears kClosed; binary reading gives 0x02 | 0x10 = 0x12.
    flags = format | direction;
    return Good();
  }
  // The first opening's format and direction stay, but its table entries are already gone.
  flags |= kErrReopen;
  return Good();
}

int TypeIO::Close() {
  if (objectTable != nullptr) objectTable->Clear();
  if (flags & kClosed) return 0;
  // This drops the error bits too, so ask Good before closing.
  flags = kClosed;
  return 1;
}

int TypeIO::Flush() { return 1; }

int TypeIO::Good() { return (flags & kErrorMask) == 0 ? 1 : 0; }

int TypeIO::GetInt(int32_t*) { return 0; }
int TypeIO::PutInt(int32_t) { return 0; }
int TypeIO::GetShort(int16_t*) { return 0; }
int TypeIO::PutShort(int16_t) { return 0; }
int TypeIO::GetLong(int32_t*) { return 0; }
int TypeIO::PutLong(int32_t) { return 0; }
int TypeIO::GetFloat(float*) { return 0; }
int TypeIO::PutFloat(float) { return 0; }
int TypeIO::GetDouble(double*) { return 0; }
int TypeIO::PutDouble(double) { return 0; }
int TypeIO::GetChar(uint8_t*) { return 0; }
int TypeIO::PutChar(uint8_t) { return 0; }
int TypeIO::GetBytes(void*, int) { return 0; }
int TypeIO::PutBytes(const void*, int) { return 0; }
int TypeIO::GetInts(int32_t*, int) { return 0; }
int TypeIO::PutInts(const int32_t*, int) { return 0; }
int TypeIO::GetShorts(int16_t*, int) { return 0; }
int TypeIO::PutShorts(const int16_t*, int) { return 0; }
int TypeIO::GetLongs(int32_t*, int) { return 0; }
int TypeIO::PutLongs(const int32_t*, int) { return 0; }
int TypeIO::GetFloats(float*, int) { return 0; }
int TypeIO::PutFloats(const float*, int) { return 0; }
int TypeIO::GetDoubles(double*, int) { return 0; }
int TypeIO::PutDoubles(const double*, int) { return 0; }

// ---- chaining operators ----

TypeIO& TypeIO::ReadInt(int32_t& value) {
  // A closed stream has neither direction bit, so it fails here too and value stays untouched.
  if (!(flags & kRead)) {
    flags |= kErrDirection;
  } else if (!GetInt(&value)) {
    flags |= kErrRead;
  }
  return *this;
}

TypeIO& TypeIO::ReadShort(int16_t& value) {
  if (!(flags & kRead)) {
    flags |= kErrDirection;
  } else if (!GetShort(&value)) {
    flags |= kErrRead;
  }
  return *this;
}

TypeIO& TypeIO::ReadFloat(float& value) {
  if (!(flags & kRead)) {
    flags |= kErrDirection;
  } else if (!GetFloat(&value)) {
    flags |= kErrRead;
  }
  return *this;
}

TypeIO& TypeIO::ReadChar(uint8_t& value) {
  if (!(flags & kRead)) {
    flags |= kErrDirection;
  } else if (!GetChar(&value)) {
    flags |= kErrRead;
  }
  return *this;
}

TypeIO& TypeIO::WriteInt(int32_t value) {
  if (!(flags & kWrite)) {
    flags |= kErrDirection;
  } else if (!PutInt(value)) {
    flags |= kErrWrite;
  }
  return *this;
}

TypeIO& TypeIO::WriteShort(int16_t value) {
  if (!(flags & kWrite)) {
    flags |= kErrDirection;
  } else if (!PutShort(value)) {
    flags |= kErrWrite;
  }
  return *this;
}

TypeIO& TypeIO::WriteFloat(float value) {
  if (!(flags & kWrite)) {
    flags |= kErrDirection;
  } else if (!PutFloat(value)) {
    flags |= kErrWrite;
  }
  return *this;
}

TypeIO& TypeIO::WriteChar(uint8_t value) {
  if (!(flags & kWrite)) {
    flags |= kErrDirection;
  } else if (!PutChar(value)) {
    flags |= kErrWrite;
  }
  return *this;
}

// ---- object references ----

TypeIO& TypeIO::WriteObject(Type* object) {
  if (object == nullptr) return WriteInt(kNullObject);
  // Find's -1 for an unknown object equals kNewObject, so the result is written as it stands. The
  // first object goes out as -1, name and data; a repeat goes out as 1.
  const int32_t index = objectTable != nullptr ? objectTable->Find(object, 0) : -1;
  WriteInt(index);
  if (!Good() || index != kNewObject) return *this;
  if (!object->GetType()->WriteName(*this)) {
    flags |= kErrWrite;
    return *this;
  }
  if (!objectTable->Append(object)) {
    flags |= kErrWrite;
    return *this;
  }
  // An object that cannot write itself leaves a stream no reader can follow.
  if (!object->Write(*this)) flags |= kErrWrite;
  return *this;
}

TypeIO& TypeIO::ReadObject(Type*& object) {
  int32_t v = 0;
  ReadInt(v);
  // Without this return, a failed read would leave v at 0 and pass for a null reference.
  if (!Good()) return *this;
  const int32_t count = objectTable != nullptr ? objectTable->Count() : 0;
  if (v == kNewObject) {
    TypeRecord* record = FindTypeByName(*this);
    Type* created = record != nullptr ? record->Create() : nullptr;
    if (created == nullptr) {
      flags |= kErrRead;
      return *this;
    }
    // Appending before Read matches the writer's order; otherwise nested objects would take this
    // one's index.
    if (!objectTable->Append(created)) {
      // The object's data stays unread, so the stream cannot go on.
      delete created;
      flags |= kErrRead;
      return *this;
    }
    const int32_t index = objectTable->Count() - 1;
    // Both tests are needed: Read may return 1 although a chaining operator inside it set an error
    // bit.
    if (created->Read(*this) && Good()) {
      object = created;
    } else {
      // Drop the table's reference too, so no later index can reach the destroyed object.
      objectTable->Set(index, nullptr);
      delete created;
      flags |= kErrRead;
    }
    return *this;
  }
  // With one object transferred count is 2, so 0 and 1 are accepted, while 2 and -2 are refused.
  if (v < 0 || v >= count) {
    flags |= kErrRead;  // not an object transferred on this stream
    return *this;
  }
  object = objectTable->At(v);
  return *this;
}

int64_t TypeIO::BytesLeft() { return -1; }

bool TypeIO::CanHold(int64_t n, int elementBytes) {
  if (n < 0) return false;
  const int64_t left = BytesLeft();
  if (left < 0) return true;
  const int64_t each = (flags & kBinary) ? elementBytes : 2;
  // Dividing avoids the overflow n * each could cause. With 10 bytes left and 4-byte elements,
  // binary allows 2 values and text 5.
  return each <= 0 || n <= left / each;
}
