// Path and PathList: a model's named curve of straight and cubic Bezier segments, and the list of them.
#pragma once

#include <cstdint>

#include "core/arrays.h"
#include "core/list.h"
#include "core/str.h"
#include "core/type.h"
#include "core/type_io.h"
#include "scene/fixed_array.h"
#include "scene/vec_array.h"

class Model3D;

// Control points in a row: a straight segment uses two consecutive points, a Bezier segment
// four (start, two control points, end), and consecutive segments share their end and start
// point. Bit i of bezierMask makes segment i a Bezier; segments 32 and above are straight, and
// so is a marked segment without four control points left.
class Path : public Type {
public:
  // Revision of the record this build writes.
  static constexpr int32_t kRevision = 1;
  // Chords that measure one Bezier segment.
  static constexpr int32_t kBezierChords = 1000;
  // Bits in bezierMask; later segments are straight.
  static constexpr int32_t kMaskBits = 32;

  Path();
  ~Path() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Record: [revision], lengthSum, length, userValues, segmentLengths, controlPoints,
  // bezierMask, materialIndices, name. 0 at the first field that cannot be read.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // A change the model announces (ModelChange kinds and operations). Paths: when this path is
  // the model's path at the index, its lengths are recomputed and the result is 1. Materials:
  // material indices shift with an added or removed material; the result is whether the index
  // was among them before. Anything else: 0.
  virtual int OnListChanged(int32_t index, int32_t kind, int32_t operation, Model3D* model);

  // The same, with the model's path at the index already found (null when there is none).
  int OnListChangedAt(int32_t index, int32_t kind, int32_t operation, const Path* pathAtIndex);

  // Length of segment i: the Bezier measured with 1000 chords, or the distance between the
  // straight segment's two points; 0 for a segment the points do not reach.
  float SegmentLength(int32_t i) const;
  // Number of segments the control points make.
  int32_t SegmentCount() const;
  // Resizes segmentLengths to the segment count and fills it; lengthSum and length become the
  // sum (0 without segments).
  void UpdateLengths();

  // True when segment i, starting at control point first, is drawn as a cubic Bezier.
  bool IsBezierSegment(int32_t i, int32_t first) const;

  float length;
  float lengthSum;
  VecArray controlPoints;
  FixedArray userValues;
  FixedArray segmentLengths;
  int32_t bezierMask;
  IntArray materialIndices;
  Str name;
};

// Registered "PathList": takes any object; ReadItem makes a path and reads it.
class PathList : public List {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // 1 when a path was read and appended; a path that fails to read is deleted.
  int ReadItem(TypeIO& stream) override;
};
