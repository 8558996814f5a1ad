// Point and PointArray: the projected vertex every renderer draws, and the growable array of them.
#pragma once

#include <cstdint>

#include "core/arrays.h"
#include "core/type.h"
#include "core/type_io.h"
#include "core/vec.h"

// A vertex after the camera: its position in normalised view space (x right, y depth, z up),
// its pixel position and depth value, its clip code and the attributes the clippers carry.
// A plain record registered under "Point" with Vec as its registry parent; like Vec it has no
// virtual operations, so its factory is Point::Create rather than the record's.
struct Point : public Vec {
  // Clip codes of the frustum (perspective: against x = +-y, z = +-y, y = 1, y = nearLimit;
  // orthographic: against x = +-1 and z = +-1).
  static constexpr int32_t kClipFar = 1;        // y > 1
  static constexpr int32_t kClipBelow = 2;      // z < -y (orthographic z < -1)
  static constexpr int32_t kClipAbove = 4;      // z > y (orthographic z > 1)
  static constexpr int32_t kClipLeft = 8;       // x < -y (orthographic x < -1)
  static constexpr int32_t kClipRight = 16;     // x > y (orthographic x > 1)
  static constexpr int32_t kClipNear = 32;      // y < nearLimit
  static constexpr int32_t kClipMade = 0x40;    // made by frustum clipping, not yet projected
  static constexpr int32_t kFrustumMask = 0x3F;
  // Clip codes of window clipping: window plane k has bit kClipWindowPlane0 >> k.
  static constexpr int32_t kClipWindowPlane0 = 0x2000;
  static constexpr int32_t kClipWindowFar = 0x4000;
  static constexpr int32_t kClipWindowNear = 0x8000;
  static constexpr int32_t kClipWindowMade = 0x10000;  // made by window clipping, not projected
  static constexpr int32_t kWindowMask = 0xFFFF;

  // Every field starts at zero.
  Point() = default;

  static TypeRecord* ClassRecord();
  static Point* Create();  // a new zeroed point, or null when memory runs out

  // Points compare by position alone (PointArray finds them by their view position).
  bool operator==(const Point& other) const { return x == other.x && y == other.y && z == other.z; }

  float screenX = 0.0f, screenY = 0.0f;
  float invDepth = 0.0f;   // nearLimit / y: 1 at the near plane, smaller further away
  int32_t clipCode = 0;
  uint32_t colour = 0;     // vertex colour word
  float u = 0.0f, v = 0.0f;            // texture coordinates
  float lightU = 0.0f, lightV = 0.0f;  // light-map coordinates
};

// Points in granules of 64. Appends and inserts copy only the position and the screen
// position of the given point; the record holds the positions alone.
class PointArrayBase : public Array<Point> {
public:
  static constexpr int32_t kShift = 6;

  PointArrayBase() : Array(kShift) {}

  // int32 count, then x, y, z of each point. Read sets the count, reserves and reads the
  // positions; 0 on a stream error or a negative count, and count 0 when the reservation fails.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // Copy the position and the screen position of the given point into the new slot; the
  // slot's other fields stay as they were (zero in fresh storage).
  int Append(const Point& element) override;
  int InsertAt(const Point& element, int32_t index) override;
  // First index >= start whose x, y and z equal the vector's exactly, else -1.
  using Array::Find;
  int32_t Find(const Vec* value, int32_t start) const;
  // One position, appended; 1 when the stream is good afterwards.
  int ReadItem(TypeIO& stream) override;
  int WriteItem(const Point& element, TypeIO& stream) override;

  // Growth (Array::SetCapacity) keeps the old points and zeroes every new slot; TakeAt copies
  // the whole point out; Find by Point compares positions.

private:
  // The fields an append or insert takes over.
  static void CopyPosition(Point& to, const Point& from);
};

// Registered "PointArray".
class PointArray : public PointArrayBase {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
};
