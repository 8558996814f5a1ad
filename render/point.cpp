// Point and PointArray: registration, position-only appends and the position record.
#include "render/point.h"

#include <cstring>
#include <new>

// Like Vec, Point is a plain record: no Type factory in its record (see Point::Create).
CRF_REGISTER_TYPE(Point, "Point", nullptr, Vec::ClassRecord());
CRF_REGISTER_TYPE(PointArray, "PointArray", DefaultFactory<PointArray>, Type::ClassRecord());

Point* Point::Create() { return new (std::nothrow) Point(); }

void PointArrayBase::CopyPosition(Point& to, const Point& from) {
  to.x = from.x;
  to.y = from.y;
  to.z = from.z;
  to.screenX = from.screenX;
  to.screenY = from.screenY;
}

int PointArrayBase::Append(const Point& element) {
  // At this count, count + 1 would overflow.
  if (count == INT32_MAX) return 0;
  const Point copy = element;  // the element may live in the storage that growth frees
  if (capacity < count + 1 && !SetCapacity(count + 1)) return 0;
  CopyPosition(data[count], copy);
  ++count;
  return 1;
}

int PointArrayBase::InsertAt(const Point& element, int32_t index) {
  if (index < 0 || index > count || count == INT32_MAX) return 0;
  // Besides growth, the shift below can move or overwrite an element that lies in this array.
  const Point copy = element;
  if (!SetCapacity(count + 1)) return 0;
  if (index < count) {
    // The ranges overlap, hence memmove: with 5 points and index 2, points 2 to 4 move to 3 to 5.
    std::memmove(data + index + 1, data + index, static_cast<size_t>(count - index) * sizeof(Point));
  }
  CopyPosition(data[index], copy);
  ++count;
  return 1;
}

// The comparison is exact, with no tolerance; a NaN coordinate matches nothing.
int32_t PointArrayBase::Find(const Vec* value, int32_t start) const {
  if (value == nullptr || start < 0) return -1;
  for (int32_t i = start; i < count; ++i) {
    if (data[i].x == value->x && data[i].y == value->y && data[i].z == value->z) return i;
  }
  return -1;
}

// Reads into a local point first, so a failed read adds nothing.
int PointArrayBase::ReadItem(TypeIO& stream) {
  Point p;
  stream.ReadFloat(p.x).ReadFloat(p.y).ReadFloat(p.z);
  if (!stream.Good()) return 0;
  return Append(p);
}

int PointArrayBase::WriteItem(const Point& element, TypeIO& stream) {
  stream.WriteFloat(element.x).WriteFloat(element.y).WriteFloat(element.z);
  return stream.Good() ? 1 : 0;
}

int PointArrayBase::Write(TypeIO& stream) {
  // The count goes first because Read needs it to reserve storage before the positions.
  stream.WriteInt(count);
  if (!stream.Good()) return 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!WriteItem(data[i], stream)) return 0;
  }
  return 1;
}

int PointArrayBase::Read(TypeIO& stream) {
  int32_t n = 0;
  stream.ReadInt(n);
  if (!stream.Good() || n < 0) return 0;
  count = n;
  // Each point takes 3 * 4 = 12 bytes in the record. The count is checked before SetCapacity, so a
  // rejected one reserves nothing.
  if (!CountFitsRead(stream, n, 3 * static_cast<int>(sizeof(float))) || !SetCapacity(n)) {
    count = 0;
    return 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    // Only x, y and z are overwritten; a reused slot keeps its other fields.
    Point& p = data[i];
    stream.ReadFloat(p.x).ReadFloat(p.y).ReadFloat(p.z);
    if (!stream.Good()) return 0;
  }
  return 1;
}
