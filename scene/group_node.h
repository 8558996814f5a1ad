// GroupNode: the transform node of a placed object's scene-node tree, and the base of every node.
#pragma once

#include <cstdint>

#include "core/matrix.h"
#include "core/str.h"
#include "core/type.h"
#include "core/type_io.h"
#include "core/vec.h"
#include "scene/collision.h"

class AnimationSetNode;
class AnimationSetPosition;
class Model3D;
class NodeList;
class ViewTransform;

// A node maps its own space into its parent's through matrix and keeps a box (in its own
// space) around its content and its children's boxes. Boxes are kept up to date along the
// parent chain as nodes are inserted, removed, moved or shown and hidden. Children are owned;
// the parent link is not.
class GroupNode : public Type {
public:
  // Revision of the record this build writes.
  static constexpr int32_t kRevision = 1;

  // flags.
  static constexpr uint32_t kOwnMatrix = 0x1;          // matrix is persisted; else identity
  static constexpr uint32_t kScaled = 0x2;             // matrix carries a scale other than 1
  static constexpr uint32_t kCameraFixed = 0x4;        // drawn with the camera's axis scales only
  static constexpr uint32_t kVisible = 0x10;           // own content drawn, collided, bounded
  static constexpr uint32_t kBoundsFrozen = 0x20;      // changes below do not reach this box
  static constexpr uint32_t kNamed = 0x40;             // name is persisted
  static constexpr uint32_t kCollidable = 0x100000;
  static constexpr uint32_t kCollidableSecondary = 0x200000;
  static constexpr uint32_t kQueryFlags = kCollidable | kCollidableSecondary;
  static constexpr uint32_t kBoundsEmpty = 0x20000000;  // nothing measured yet
  static constexpr uint32_t kHasChildren = 0x40000000;  // children list is persisted
  static constexpr uint32_t kChildrenVisible = 0x80000000u;
  static constexpr uint32_t kDefaultFlags = kBoundsEmpty | kVisible;

  // Modes of PropagateBounds.
  static constexpr int kChildAdded = 0;
  static constexpr int kChildRemoved = 1;
  static constexpr int kChildChanged = 2;

  // A child box within this distance of the parent's box counts as defining it.
  static constexpr float kBoundsTolerance = 0.001f;
  // Sweeps overlap a node box with this slack.
  static constexpr float kSweepTolerance = 0.001f;
  // Largest float: an inverted box and "no hit yet".
  static constexpr float kFloatMax = 3.4028235e38f;

  // Identity matrix, zero box, flags kDefaultFlags, no parent, children, name or animation.
  GroupNode();
  // Flags, matrix, box, a copy of the name and a deep copy of the children (each child's
  // parent is the new node); no parent and no animation. A child list or name that cannot be
  // had leaves the copy without it.
  GroupNode(const GroupNode& other);
  GroupNode& operator=(const GroupNode&) = delete;
  // Deletes the children (their parent links cleared first) and the name, then leaves the
  // parent's children list.
  ~GroupNode() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Record: revision (always stored), flags, box, then the matrix (kOwnMatrix), the name
  // (kNamed) and the children (kHasChildren). A revision below 1 gains kCollidable; read
  // children get this node as parent. 0 at the first stream error, when a name or child list
  // cannot be created, or when the children fail.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // --- Notifications (each forwards to every child that is a GroupNode) ------------------

  // A model's list of the given kind changed at index (kinds and operations of ModelChange).
  virtual void OnListChanged(int32_t index, int32_t kind, int32_t op, Model3D* model);
  // Binds the tree's sub-model references to a model (null unbinds).
  virtual void Bind(Model3D* model, int rebind);
  // Non-zero when the tree uses element index of the kind; the first non-zero child answer.
  virtual int Uses(int32_t index, int32_t kind);
  // The lights changed: lit colours below are stale.
  virtual void LightingChanged();
  // A new plain GroupNode with this node's group part (see the copy constructor); null when
  // memory runs out.
  virtual GroupNode* NewGroupCopy();
  // Grows (or with reset rebuilds) the box from the children's boxes.
  virtual void RecomputeBounds(int reset);
  // The query's segments (in parent space) against the tree below this node: the hit code of
  // the deepest test that improved the query's nearest hit, or -1. A hit leaves the query's
  // hit point and normal in parent space.
  virtual int32_t RayQuery(RayIntersectsData& query);
  // Sweeps a box of half-size radius from start to end (in parent space) through the tree;
  // returns the node hit, or null. outPoint and outNormal receive the nearest hit in the
  // caller's space. animation drives this node's matrix at time unless the node has its own
  // animation position.
  virtual GroupNode* SweepQuery(const Vec& start, const Vec& end, float radius, Vec& outPoint,
                                Vec& outNormal, Type* ignore, uint32_t flags,
                                AnimationSetNode* animation, float time);

  // --- Tree ---------------------------------------------------------------------------

  // Inserts child at index among the children (the list is created on first use). With
  // keepWorld the child's matrix becomes the one that keeps its world transform under this
  // node. The child gets this node as parent and its box is propagated. 1, or 0 when the list
  // cannot be created or the insertion fails (the caller then keeps the child).
  int InsertChild(GroupNode* child, int32_t index, int keepWorld);
  int AppendChild(GroupNode* child, int keepWorld);
  // Moves this node to the end of newParent's children; null only detaches (the caller then
  // owns the node). With keepWorld the world transform is kept. 1, or 0 when the insertion
  // fails (the node is then detached and the caller's).
  int SetParent(GroupNode* newParent, int keepWorld);
  // Detaches, propagates and deletes the child at index; 1 when a child was removed.
  int DeleteChild(int32_t index);
  // The child at index when it is a GroupNode, else null.
  GroupNode* ChildAt(int32_t index) const;
  int32_t ChildCount() const;
  GroupNode* GetParent() const { return parent; }

  // Box of child (one of this node's children or not) in this node's space: its eight box
  // corners mapped by its matrix, enclosed.
  static void ChildBoxInParent(const GroupNode& child, Vec& outMin, Vec& outMax);
  // Carries a change of child's box into parent and on upwards (modes kChildAdded,
  // kChildRemoved, kChildChanged). Stops at a frozen parent or an empty child box.
  static void PropagateBounds(GroupNode* parent, GroupNode* child, int mode);

  // --- Transform ----------------------------------------------------------------------

  // Each sets kOwnMatrix and propagates the box to the parent.
  void SetMatrix(const Matrix& value);
  void SetTranslation(const Vec& offset);
  // Euler angles in degrees; scale and translation are kept.
  void SetRotation(const Vec& angles);
  // kScaled is set unless the scale is exactly (1, 1, 1); translation and angles are kept.
  void SetScale(const Vec& scale);
  const Matrix& GetMatrix() const { return matrix; }
  Vec GetTranslation() const { return matrix.GetTranslation(); }
  Vec GetRotation() const { return matrix.GetEulerAngles(); }

  void LocalToParent(const Vec& point, Vec& out) const { matrix.TransformPoint(point, out); }
  void ParentToLocal(const Vec& point, Vec& out) const { matrix.InverseTransformPoint(point, out); }
  // Maps n points in place from world space into this node's space: the inverses of the
  // ancestors' matrices from the root down, then this node's (nodes without kOwnMatrix are
  // skipped).
  void WorldToLocal(Vec* points, int32_t n) const;

  // Pushes this node's matrix in front of the camera matrix, or for kCameraFixed loads a pure
  // scale made from the camera's axis scales; 1, or 0 when the camera's stack cannot grow.
  int PushRenderTransform(ViewTransform& camera) const;
  int PopRenderTransform(ViewTransform& camera) const;

  // --- Flags --------------------------------------------------------------------------

  // Visibility changes propagate the box, or without a parent recompute the node's own box.
  void SetVisible(int on);
  void SetChildrenVisible(int on);
  bool IsVisible() const { return (flags & kVisible) != 0; }
  bool AreChildrenVisible() const { return (flags & kChildrenVisible) != 0; }
  bool IsCollidable() const { return (flags & kCollidable) != 0; }
  bool IsCollidableSecondary() const { return (flags & kCollidableSecondary) != 0; }
  bool TakesPartInQueries() const { return (flags & kQueryFlags) != 0; }
  void SetCollidable(int on);

  // --- Fields -------------------------------------------------------------------------

  GroupNode* parent;               // not owned; null at the root
  NodeList* children;              // owned; null until the first insertion or read
  Matrix matrix;                   // node space to parent space
  Vec boundsMin, boundsMax;        // node space, children included
  uint32_t flags;
  Str* name;                       // owned; present with kNamed
  AnimationSetPosition* animation; // not owned, not persisted, not copied

protected:
  // Gives every GroupNode child this node as parent.
  void LinkChildren();
  // Forwarding helpers of the notification slots.
  void ChildrenOnListChanged(int32_t index, int32_t kind, int32_t op, Model3D* model);
  void ChildrenBind(Model3D* model, int rebind);
  int ChildrenUses(int32_t index, int32_t kind);
  void ChildrenLightingChanged();
  // Steps shared by the sweeps of the derived nodes: animation, local segment and box test.
  // False when the node takes no part; else the local segment and radius are filled.
  bool SweepLocalSegment(const Vec& start, const Vec& end, float radius,
                         AnimationSetNode*& animation, float& time, Vec& localStart,
                         Vec& localEnd, float& localRadius);
  // The children's half of a sweep: nearest child hit, later children against the shortened
  // segment. Returns the child's answer (or null); bestPoint and bestNormal hold its hit.
  GroupNode* SweepChildren(const Vec& localStart, const Vec& localEnd, float localRadius,
                           Vec& outPoint, Vec& outNormal, Type* ignore, uint32_t flags,
                           AnimationSetNode* animation, float time, Vec& bestPoint,
                           Vec& bestNormal, float& bestDistance);
  // The children's half of a ray query: every GroupNode child in list order; a child's answer
  // replaces result when it improved the query's nearest hit. Returns the result.
  int32_t RayQueryChildren(RayIntersectsData& query, int32_t result);
  // The query's space saved as a ray query enters this node (when it has its own matrix).
  struct RayQuerySpace {
    RayIntersectsData::SavedSpace saved;
    bool own = false;
  };
  // The opening of a ray query at this node: the query's filter and the node's part in
  // queries, then the query carried into the node's space with its segments and bounds. False
  // when the query is answered there, with the answer in result.
  bool RayQueryEnter(RayIntersectsData& query, RayQuerySpace& space, int32_t& result);
  // The close: puts back the query's space and, for a hit (result), maps the hit point and
  // normal from this node's space into the parent's.
  void RayQueryLeave(RayIntersectsData& query, const RayQuerySpace& space, int32_t result) const;
  // After a matrix change: the box is carried into the parent (kChildChanged).
  void PropagateToParent();
  // Drops the current name and children (before a read, and on destruction).
  void ClearGroupContent();

private:
  // Unlinks this node from its parent's list without deleting it; the parent link is cleared.
  void DetachFromParent();
};
