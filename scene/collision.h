// RayIntersectsData, TouchList and the box and height-field tests: the collision query record
// that is carried through models, placed objects, scene nodes and BSP trees.
#pragma once

#include <cstdint>

#include "core/matrix.h"
#include "core/type.h"
#include "core/type_io.h"
#include "core/vec.h"
#include "scene/plane.h"
#include "scene/pointer_array.h"

class Image;
class Object3D;

// One query: n segments in the caller's space (points 0 .. 2n-1, start and end by turns),
// followed by the same 2n points mapped into the space of the level being tested. Each level
// (model, object, node) maps the segments into its own space, tests, and leaves matrix and
// bounds as it found them, so the query ends in the caller's space with only the hit fields
// changed. Hit points and normals are reported in the space of the level that holds the query
// when the test returns. Users derive from it to filter what is tested.
class RayIntersectsData : public Type {
public:
  // Query flags.
  static constexpr uint32_t kOnlyConstructed = 0x1;  // only objects with Object3D::kConstructed
  static constexpr uint32_t kProbe = 0x2;            // trigger participants are asked
  static constexpr uint32_t kPointTest = 0x10;       // with kProbe: point-tested objects too
  static constexpr uint32_t kUseFilter = 0x200000;   // Filter is consulted at every level

  // Answers of Filter.
  static constexpr int kFilterNoHit = 2;   // nothing is hit at that level
  static constexpr int kFilterHitNow = 3;  // hit code 0 at once

  // Hit codes: kNoHit, 0 or more a hit, and the behaviours' touch answers.
  static constexpr int32_t kNoHit = -1;
  static constexpr int32_t kTouchPass = -2;   // pass through, tell me later
  static constexpr int32_t kTouchBlock = -3;  // block, tell me later
  // Box face codes: 2i + kMinFace for the minimum face of axis i, 2i for the maximum face.
  static constexpr int32_t kMinFace = 1;

  // nearest before any hit, and the tolerance of the box tests.
  static constexpr float kNoHitFraction = 3.4028235e38f;
  static constexpr float kTolerance = 0.001f;

  // Sub-model flags the queries read: not collided, a box model (its bounds are the solid),
  // a sub-scene (its own geometry and objects are queried).
  static constexpr int32_t kModelNotCollided = 0x800;
  static constexpr int32_t kModelBox = 0x4000;
  static constexpr int32_t kModelSubScene = 0x8000;

  // Scans nested deeper than this are not run, and a model already being scanned further out
  // is not scanned again inside itself: a model placed inside itself (through its objects)
  // would otherwise recurse without end.
  static constexpr int32_t kMaxSceneDepth = 32;

  // No segments, flags 0, nothing ignored, identity matrix, nearest kNoHitFraction, no hit.
  RayIntersectsData();
  ~RayIntersectsData() override;
  RayIntersectsData(const RayIntersectsData&) = delete;
  RayIntersectsData& operator=(const RayIntersectsData&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
  // A query is not persistent: 0.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;
  // Asked at every model, object and node under kUseFilter with that model, object or node:
  // kFilterNoHit, kFilterHitNow, or anything else to go on. The base answers kFilterNoHit.
  virtual int Filter(Type* modelOrNode);

  // Stores the array, which must hold 4n points, and n (a negative n or null array counts as
  // none); copies the 2n points into the second half and sets the bounds around them.
  void SetSegments(Vec* newPoints, int32_t n);
  // Second-half point k := first-half point k mapped by the inverse of matrix.
  void TransformSegments();
  // The bounds become the box around the 2n second-half points.
  void RecomputeBounds();
  // True when the bounds and the box overlap, faces included.
  bool BoundsOverlap(const Vec& boxMin, const Vec& boxMax) const;
  // Every mapped segment against the axis-aligned box; the face code of the nearest hit that
  // beat nearest (nearest, hitPoint, hitNormal and hitIndex updated, hitNode cleared), or -1.
  int32_t SegmentsVsBox(const Vec& boxMin, const Vec& boxMax);

  // --- Levels -------------------------------------------------------------------------

  // What a level saves before it moves the query into its own space (plain copies of the
  // matrices' elements and kinds).
  struct SavedSpace {
    float matrix[4][4];
    float inverse[4][4];
    int32_t matrixKind, inverseKind;
    bool identity;
    Vec boundsMin, boundsMax;
  };
  // matrix := local x matrix (the level's space becomes the current one); the inverse is kept
  // in step without a new inversion of the product.
  void EnterSpace(const Matrix& local, SavedSpace& saved);
  // Puts back matrix and bounds as EnterSpace found them.
  void LeaveSpace(const SavedSpace& saved);

  // What the touch protocol saves before an object's geometry is tested.
  struct SavedHit {
    float nearest;
    Type* hitObject;
    Type* hitNode;
    int32_t hitIndex;
    Vec hitPoint, hitNormal;
  };
  void SaveHit(SavedHit& saved) const;
  void RestoreHit(const SavedHit& saved);

  // --- Fields -------------------------------------------------------------------------

  Vec* points;              // 4n points; not owned
  int32_t segmentCount;     // n
  uint32_t flags;           // query flags
  Type* ignore;             // an object (object scans) or a face (face tests) not tested
  Vec boundsMin, boundsMax; // box around the mapped points
  float nearest;            // fraction of the nearest hit so far along its segment
  Matrix matrix;            // caller space to the current level's parent space
  Type* hitObject;          // object, model or tree hit; null when none
  Type* hitNode;            // scene node or BSP node hit; null for faces and height fields
  int32_t hitIndex;         // hit code of the nearest hit, -1 none
  Vec hitPoint, hitNormal;  // nearest hit, in the space of the level that holds the query

  // The trigger's own hit of the last touch answer (kTouchPass or kTouchBlock), taken before a
  // pass-through puts the earlier hit back; the touch list records it.
  float touchFraction;
  Vec touchPoint, touchNormal;

  // The models whose object scans are running, outermost first (see kMaxSceneDepth).
  int32_t sceneDepth;
  const Type* scenePath[kMaxSceneDepth];

private:
  // The inverse of matrix, and the matrix it was made from: TransformSegments inverts again
  // only when matrix was changed other than through EnterSpace and LeaveSpace.
  Matrix inverse;
  Matrix inverseSource;
  bool identity;  // matrix is exactly the identity (levels then skip the products)
  void EnsureInverse();
};

// The inverse of a matrix (Gauss-Jordan, as Matrix::Invert), kept in a small program-wide cache
// keyed by where the matrix lives and checked against its contents, so the matrices of placed
// objects and nodes are inverted once rather than on every query. The reference stays valid
// until the next call.
const Matrix& CachedInverse(const Matrix& matrix);

// One touch of a trigger participant during a scan, told to its behaviour after the scan.
struct TouchEntry {
  Object3D* object;
  Vec point, normal;
  int32_t code;
  float fraction;
};

// The touches of the current scans, kept for the whole run. Entries are allocated once and
// reused; each scan notifies and drops only the entries it added itself, so a scan nested in
// another (a sub-scene) leaves the outer scan's touches alone.
class TouchList {
public:
  // Appends a touch; 1, or 0 when no entry can be had (the touch is dropped).
  static int Add(Object3D* object, const Vec& point, const Vec& normal, int32_t code,
                 float fraction);
  // Tells every entry from first on, in order, whose fraction is not greater than the query's
  // nearest: the object's behaviour gets SmartSolid::OnRayHit (query) with kProbe cleared for
  // the duration. Then those entries are dropped.
  static void Notify(RayIntersectsData& query, int32_t first);
  // Entries in use; a scan starts its own entries at this position.
  static int32_t InUse();
  // Entries allocated so far.
  static int32_t Allocated();
  // The entry at index in use, or null.
  static const TouchEntry* EntryAt(int32_t index);

private:
  PointerArray<TouchEntry> entries;
  int32_t inUse = 0;

  TouchList() = default;
  ~TouchList();
  static TouchList& Instance();
};

// Segment start..end against the axis-aligned box: the face code (2i + 1 minimum face of axis
// i, 2i maximum face; x before y before z) with hitPoint and outNormal, or -1 (hitPoint zero
// when the ends pass the box). A segment starting inside the box never hits it.
int32_t SegmentBox(const Vec& start, const Vec& end, Vec& hitPoint, Vec& outNormal,
                   const Vec& boxMin, const Vec& boxMax);

// The eight corner segments of a box of half-size radius swept from start to end: 16 points,
// start and end by turns, corners in the order (x0,y0,z0), (x1,y0,z0), (x1,y1,z0), (x0,y1,z0),
// (x0,y1,z1), (x0,y0,z1), (x1,y0,z1), (x1,y1,z1) with x0 = start.x - radius, x1 = start.x +
// radius and likewise y and z.
void BuildCornerSegments(const Vec& start, const Vec& end, float radius, Vec* points);
inline constexpr int32_t kCornerSegments = 8;

// One triangle of a height-field cell (normal, distance, corner origin, edges uAxis and vAxis)
// against the segment, seen along up for the inside test: 0 with hitPoint and hitNormal when
// the segment comes down through it from its front side, else -1.
int32_t HeightFieldCellTest(const Vec& start, const Vec& end, Vec& hitPoint, Vec& hitNormal,
                            const Vec& up, const Plane& triangle);

// The height-field test of a placed object: every segment of the query (mapped into the query's
// current space) against the cells of the 32-bit terrain image laid out by the object's matrix.
// The nearest hit beating nearest is recorded with the object as hitObject and code 0; returns
// 0, or -1 without such a hit or for an image that cannot be walked.
int32_t HeightFieldWalk(RayIntersectsData& query, Object3D* object, const Matrix& placement,
                        const Image& image);
// Height-field image layout: 32-bit pixels (IPF_8888_ARGB), byte 0 the height, byte 1 the cell
// material with kHeightFieldHole marking a hole.
inline constexpr int32_t kHeightFieldPixelType = 6;
inline constexpr int32_t kHeightFieldHeightByte = 0;
inline constexpr int32_t kHeightFieldHoleByte = 1;
inline constexpr uint8_t kHeightFieldHole = 255;
inline constexpr float kHeightFieldLevels = 255.0f;
