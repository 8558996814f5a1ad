// Path and PathList: segment walking, lengths, the model's change notices and the path record.
#include "scene/path.h"

#include <new>

#include "scene/file_version.h"
#include "scene/model3d.h"
#include "scene/model_change.h"

// Measures curves of straight and cubic Bezier segments, updates them on model changes and stores
// them in records. SegmentCount and SegmentLength both walk from the first control point and let
// IsBezierSegment decide each step, so they agree on where a segment starts. UpdateLengths
// combines them into the cached lengths. Editing the control points does not refresh that cache:
// UpdateLengths must run, as it does on a change notice for this path.
CRF_REGISTER_TYPE(Path, "Path", DefaultFactory<Path>, Type::ClassRecord());
CRF_REGISTER_TYPE(PathList, "PathList", DefaultFactory<PathList>, List::ClassRecord());

namespace {

// Points a Bezier segment takes beyond its first; a straight segment takes one.
constexpr int32_t kBezierStep = 3;

// The model's path at an index, or null (also without a model).
const Path* ModelPathAt(Model3D* model, int32_t index) {
  return model != nullptr ? model->GetPath(index) : nullptr;
}

}  // namespace

Path::Path() : length(0.0f), lengthSum(0.0f), bezierMask(0) {}

Path::~Path() = default;

bool Path::IsBezierSegment(int32_t i, int32_t first) const {
  // Indices past the mask are rejected before the shift, because shifting a 32-bit value by 32 or
  // more is undefined.
  if (i < 0 || i >= kMaskBits) return false;
  if ((static_cast<uint32_t>(bezierMask) >> i & 1u) == 0) return false;
  // A marked segment needs its start and three more points.
  return static_cast<int64_t>(first) + kBezierStep < controlPoints.count;
}

float Path::SegmentLength(int32_t i) const {
  if (i < 0) return 0.0f;
  const int32_t n = controlPoints.count;
  int32_t first = 0;
  // Segment starts are not stored, so the earlier segments are walked to find this one. With six
  // points and only bit 0 set, segment 0 covers points 0 to 3, segment 1 starts at 3 and segment 2
  // at 4.
  for (int32_t k = 0; k < i && first < n; ++k)
    first += IsBezierSegment(k, first) ? kBezierStep : 1;
  const Vec* p = controlPoints.data;
  if (IsBezierSegment(i, first))
    return BezierLength(p[first], p[first + 1], p[first + 2], p[first + 3], kBezierChords);
  if (first + 1 >= n) return 0.0f;
  return p[first].Distance(p[first + 1]);
}

int32_t Path::SegmentCount() const {
  const int32_t n = controlPoints.count;
  int32_t segments = 0;
  // The last point starts no segment, so zero or one point gives 0. Six points with only bit 0 set
  // step through 0, 3, 4 and 5, which makes three segments.
  for (int32_t first = 0; first < n - 1; ++segments)
    first += IsBezierSegment(segments, first) ? kBezierStep : 1;
  return segments;
}

void Path::UpdateLengths() {
  const int32_t segments = SegmentCount();
  segmentLengths.count = 0;
  if (!segmentLengths.SetCapacity(segments)) segmentLengths.Clear();
  float sum = 0.0f;
  // When storage could not be had, nothing is measured and both sums become 0.
  if (segmentLengths.capacity >= segments) {
    for (int32_t i = 0; i < segments; ++i) {
      const float l = SegmentLength(i);
      segmentLengths.data[i] = l;
      sum += l;
    }
    segmentLengths.count = segments;
  }
  lengthSum = sum;
  length = sum;
}

int Path::OnListChanged(int32_t index, int32_t kind, int32_t operation, Model3D* model) {
  const Path* atIndex = kind == ModelChange::kPaths ? ModelPathAt(model, index) : nullptr;
  return OnListChangedAt(index, kind, operation, atIndex);
}

int Path::OnListChangedAt(int32_t index, int32_t kind, int32_t operation,
                          const Path* pathAtIndex) {
  if (kind == ModelChange::kPaths) {
    // A path does not know its own index, so it recognises itself by address.
    if (pathAtIndex != this) return 0;
    UpdateLengths();
    return 1;
  }
  if (kind == ModelChange::kMaterials) {
    // The search runs before the shift, because afterwards the same index may stand for another
    // material.
    const bool used = materialIndices.Find(&index, 0) >= 0;
    if (operation == ModelChange::kAdded) materialIndices.IncrementFrom(index);
    else if (operation == ModelChange::kRemoved) materialIndices.DecrementAbove(index);
    return used ? 1 : 0;
  }
  return 0;
}

int Path::Read(TypeIO& stream) {
  int32_t revision = 0;
  if (!ReadRevision(stream, revision)) return 0;
  // No field depends on the revision yet.
  stream.ReadFloat(lengthSum);
  if (!stream.Good()) return 0;
  stream.ReadFloat(length);
  if (!stream.Good()) return 0;
  if (!userValues.Read(stream)) return 0;
  if (!segmentLengths.Read(stream)) return 0;
  if (!controlPoints.Read(stream)) return 0;
  stream.ReadInt(bezierMask);
  if (!stream.Good()) return 0;
  if (!materialIndices.Read(stream)) return 0;
  if (!name.Read(stream)) return 0;
  return stream.Good() ? 1 : 0;
}

int Path::Write(TypeIO& stream) {
  if (!WriteRevision(stream, kRevision)) return 0;
  stream.WriteFloat(lengthSum).WriteFloat(length);
  if (!stream.Good()) return 0;
  if (!userValues.Write(stream) || !segmentLengths.Write(stream) ||
      !controlPoints.Write(stream)) {
    return 0;
  }
  stream.WriteInt(bezierMask);
  if (!stream.Good()) return 0;
  if (!materialIndices.Write(stream) || !name.Write(stream)) return 0;
  return stream.Good() ? 1 : 0;
}

int PathList::ReadItem(TypeIO& stream) {
  // With nothrow, a failed allocation arrives as a null path instead of an exception.
  return ReadAndAppend(new (std::nothrow) Path(), stream);
}
