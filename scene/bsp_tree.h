// BSPTree and its helpers: the space-partitioning tree of a world model's faces, its view-volume
// and range selections, box visibility and segment traces.
#pragma once

#include <cstdint>

#include "core/arrays.h"
#include "core/list.h"
#include "core/type.h"
#include "core/type_io.h"
#include "core/vec.h"
#include "scene/plane.h"

class Fac;
class FacList;
class Model3D;
class ViewTransform;

// What the tree's queries read from their model: its flags, its faces and its face stream.
// BSPTree::ModelData fills it from the owning model; tools and tests that hold faces without a
// model fill it themselves. Sizes bound every index the walks take from the tree.
struct BSPModelData {
  int32_t modelFlags = 0;               // BSPTree::kModelVisibility: visibility walk
  FacList* faces = nullptr;             // the model's faces, by face index
  const int32_t* faceStream = nullptr;  // per-face records: material, vertex count, indices...
  int32_t streamLength = 0;             // ints in faceStream
  const int32_t* faceOffsets = nullptr; // stream position of each face's vertex count
  int32_t offsetCount = 0;              // entries in faceOffsets (the face count)
};

// Working record of the view-volume selection. A plain record (registered with no parent, no
// virtual operations); its factory returns it uninitialised.
struct BSPViewVolumeSelectInfo {
  const Vec* points;    // pointCount corner points, then the eye point
  int32_t pointCount;   // 4 for a perspective camera, 7 for an orthographic one
  const ViewTransform* viewRecord;  // the camera; not read by the walks
  uint8_t* marks;
  const int32_t* faceStream;
  const int32_t* faceOffsets;
  int32_t* order;       // output: selection number of each selected face, by face index
  int32_t nextOrder;
  // Bounds of the buffers above: an index outside them is passed over.
  int32_t markCount;
  int32_t streamLength;
  int32_t offsetCount;

  static TypeRecord* ClassRecord();
  static BSPViewVolumeSelectInfo* Create();  // uninitialised; null when memory runs out
};

// The sphere handed to BSPTree::SelectRange; users derive and receive each reached node's face
// lists through Visit (the base does nothing).
class BSPRangeSelectInfo : public Type {
public:
  BSPRangeSelectInfo();
  ~BSPRangeSelectInfo() override = default;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  virtual void Visit(const IntArray& faceIndices);

  const Vec* centre;
  float radius;
};

// One node of the tree; the root stands for the tree. An internal node splits space by its
// plane: the front child holds the space where Plane::Classify gives 1 or 0 (points on the
// plane belong to the front), the back child the space where it gives -1. A node with
// kSolid or kEmpty is a leaf. Nodes are numbered in post order (back subtree, front subtree,
// the node), so the root has the highest number; mark buffers are indexed by these numbers.
class BSPTree : public Type {
public:
  static constexpr int32_t kRevision = 1;

  // Flag bits.
  static constexpr int32_t kVisibility = 1;  // carries visibleNodes, visibleFaces, auxIndices2
  static constexpr int32_t kSolid = 4;       // solid leaf
  static constexpr int32_t kEmpty = 8;       // empty leaf

  // Model flag: the leaves carry visibility lists and the selection uses them.
  static constexpr int32_t kModelVisibility = 0x80;

  // Mark bits, one byte per index; the same buffer is indexed by face index, vertex index and
  // node number, each kind using its own bits.
  static constexpr uint8_t kMarkVertexUsed = 0x01;
  static constexpr uint8_t kMarkFaceSelected = 0x02;
  static constexpr uint8_t kMarkFaceVisible = 0x04;   // input: face potentially visible
  static constexpr uint8_t kMarkNodePlain = 0x20;     // plain walk visited / node potentially visible
  static constexpr uint8_t kMarkNodeVisited = 0x40;   // visibility walk visited

  // Points of a view volume besides the eye.
  static constexpr int32_t kPerspectivePoints = 4;
  static constexpr int32_t kOrthographicPoints = 7;
  static constexpr int kBoxCorners = 8;

  // Traces: the band around a plane, and the parallel limit of the two end distances.
  static constexpr float kTraceBand = 0.0001f;
  static constexpr float kTraceParallel = 0.000001f;
  // FindSolidHit's band (also its parallel limit).
  static constexpr float kSolidHitBand = 0.0001f;
  // TraceSegmentToFace: containment tolerance of the hit point.
  static constexpr float kFaceContainTolerance = 0.01f;

  // ChooseSplitter: faces counted for every candidate up to this many, else a tenth; the start
  // of the best split count; the shortest usable candidate normal; coplanarity limits.
  static constexpr int32_t kSampleAll = 100;
  static constexpr int32_t kSampleDivisor = 10;
  static constexpr int32_t kBestStart = 0x7FFF;
  static constexpr float kMinCandidateNormal = 0.5f;
  static constexpr float kSplitTolerance = 0.001f;
  static constexpr float kSameNormalDot = 0.999f;
  static constexpr float kSameDistance = 0.001f;

  // A stored tree deeper than this fails to read: every walk recurses along a path.
  static constexpr int32_t kMaxReadDepth = 2048;

  // A root with no parent and no children, flags 0, number -1.
  explicit BSPTree(Model3D* model = nullptr);
  // Destroys both children.
  ~BSPTree() override;
  BSPTree(const BSPTree&) = delete;
  BSPTree& operator=(const BSPTree&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Record: [revision], frontFaces, plane, flags, has front, has back, auxIndices1, backFaces
  // (not in files of the five oldest versions), visibleNodes, visibleFaces and auxIndices2
  // (with kVisibility), then the front and back child records. The root numbers the tree
  // once it is read. 0 at the first stream error, when a child cannot be made or fails, or
  // when the record is bad: a negative face or node index, a node number beyond the tree, a
  // face index beyond the model's faces, or a tree deeper than kMaxReadDepth. The nodes read
  // so far stay attached.
  int Read(TypeIO& stream) override;
  // Always writes the revision and backFaces. 1 when the stream stays good.
  int Write(TypeIO& stream) override;

  // Index into frontFaces of the best splitting face, or -1; outPlane gets its plane. Reads
  // the model's faces.
  virtual int32_t ChooseSplitter(Plane& outPlane);
  // A new node whose parent is this node and whose model is this node's; null when memory
  // runs out.
  virtual BSPTree* NewChild();

  // The same over a table of faces by face index (null entries are passed over).
  int32_t ChooseSplitterIn(Plane& outPlane, Fac* const* faces, int32_t faceCount);

  // Numbers the back subtree, the front subtree, then this node, from start; returns the next
  // free number.
  int32_t NumberNodes(int32_t start);
  // Stores the model in every node.
  void SetModel(Model3D* newModel);
  // The flags, faces and face stream of the owning model (empty without one).
  BSPModelData ModelData() const;

  bool IsLeaf() const { return (flags & (kSolid | kEmpty)) != 0; }
  bool IsSolid() const { return (flags & kSolid) != 0; }

  // Leaf for a point: from this node up while the point is behind the parent's plane, then
  // down (front when not behind) until the child to take is missing.
  BSPTree* FindLeaf(const Vec& point);

  // Clears markCount marks, then walks the tree from this node (the root) marking the faces the
  // camera's view volume can reach (kMarkFaceSelected), their vertices (kMarkVertexUsed) and
  // numbering them front to back in order. Plain walk unless the model has kModelVisibility;
  // the visibility walk takes eyeLeaf's lists. Returns the number of faces selected.
  int32_t SelectViewVolume(BSPTree* eyeLeaf, ViewTransform* camera, uint8_t* marks,
                           int32_t markCount, int32_t* order);
  // The same with the model's data given.
  int32_t SelectViewVolume(BSPTree* eyeLeaf, ViewTransform* camera, uint8_t* marks,
                           int32_t markCount, int32_t* order, const BSPModelData& data);

  // Visits the face lists of every node whose plane the sphere reaches.
  void SelectRange(BSPRangeSelectInfo& info);

  // 1 when the box of 8 corners may be visible after a view-volume selection into marks. After
  // a plain selection, which has no visibility data, every box may be visible.
  int IsBoxVisible(const uint8_t* marks, const Vec* corners);

  // The node whose plane the segment crossed last before entering a solid leaf, or null; on a
  // hit outPoint is the entry point and outNormal the crossed plane's normal (facing start).
  BSPTree* TraceSegment(const Vec& start, const Vec& end, Vec& outPoint, Vec& outNormal,
                        BSPTree* lastCrossed);
  // outPoint = end, then the number of the node TraceSegment finds, or -1.
  int32_t TraceSegmentNumber(const Vec& start, const Vec& end, Vec& outPoint, Vec& outNormal);
  // Index of the face hit, or -1; reads the model's faces.
  int32_t TraceSegmentToFace(const Vec& start, const Vec& end, Vec& outPoint, Vec& outNormal);
  // The same over the given faces.
  int32_t TraceSegmentToFace(const Vec& start, const Vec& end, Vec& outPoint, Vec& outNormal,
                             FacList* faces);
  // Nearest hit of every mapped segment of a collision query (the second half of its points);
  // a hit nearer than the query's nearest fraction is recorded in it. Returns the number of the
  // nearest node hit here, -1 when nothing was.
  template <class Query>
  int32_t TraceSegments(Query& query);

  // Where the segment first enters a solid leaf below node; false when it does not.
  static bool FindSolidHit(const BSPTree* node, const Vec& start, const Vec& end, Vec& out);

  // Face index fix-up of every node for a change of the model's faces (ModelChange kinds and
  // operations). 1 when any entry changed.
  int OnFaceListChanged(int32_t index, int32_t kind, int32_t op);

  // Node count of the subtree.
  int32_t CountNodes() const;
  // 1 when every face index of the subtree lies in 0..faceCount-1 (faceCount < 0: only
  // non-negative) and every visible node number in 0..nodeCount-1.
  int CheckIndices(int32_t faceCount, int32_t nodeCount) const;

  // What the view-volume walks read of every node they pass comes first, close together: a
  // walk's cost is mostly the cache lines of nodes it reaches.
  IntArray frontFaces;    // faces in the plane facing the same way
  IntArray backFaces;     // faces in the plane facing the other way
  BSPTree* front;         // owned
  BSPTree* back;          // owned
  int32_t flags;
  int32_t number;         // post-order number, -1 until numbered
  Plane plane;            // zero normal at leaves
  IntArray visibleNodes;  // (kVisibility) node numbers seen from this leaf
  IntArray visibleFaces;  // (kVisibility) faces seen from this leaf
  IntArray auxIndices1;   // kept and written unchanged
  IntArray auxIndices2;   // (kVisibility) kept and written unchanged
  Model3D* model;         // not owned; the same in every node
  BSPTree* parent;        // not owned; null at the root

private:
  int ReadNode(TypeIO& stream, int32_t depth);
  void WalkPlain(BSPViewVolumeSelectInfo& info);
  void WalkVisibility(BSPViewVolumeSelectInfo& info);
  void EmitFaces(const IntArray& faces, BSPViewVolumeSelectInfo& info, bool needVisibleMark);
  int BoxVisible(const uint8_t* marks, const Vec* corners) const;
};

// Registered "BSPTreeList": a List of BSPTree objects. Its item reader is the plain list's,
// which fails, so only an empty list reads back.
class BSPTreeList : public List {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
};

template <class Query>
int32_t BSPTree::TraceSegments(Query& query) {
  int32_t result = -1;
  const int32_t n = query.segmentCount;
  const Vec* mapped = query.points + 2 * n;
  for (int32_t k = 0; k < n; ++k) {
    const Vec& start = mapped[2 * k];
    const Vec& end = mapped[2 * k + 1];
    Vec point;
    Vec normal;
    BSPTree* hit = TraceSegment(start, end, point, normal, nullptr);
    if (hit == nullptr) continue;
    const Vec d(end.x - start.x, end.y - start.y, end.z - start.z);
    const Vec h(point.x - start.x, point.y - start.y, point.z - start.z);
    const float f = (h.x * d.x + h.y * d.y + h.z * d.z) / (d.x * d.x + d.y * d.y + d.z * d.z);
    if (f < query.nearest) {
      query.nearest = f;
      query.hitObject = this;
      query.hitNode = hit;
      query.hitIndex = hit->number;
      query.hitPoint = point;
      query.hitNormal = normal;
      result = hit->number;
    }
  }
  return result;
}
