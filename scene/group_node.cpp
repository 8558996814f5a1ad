// GroupNode: tree upkeep, bounds propagation, transforms, records and sweeps of the base node.
#include "scene/group_node.h"

#include <new>

#include "core/list.h"
#include "render/view_transform.h"
#include "scene/animation_set_node.h"
#include "scene/collision.h"
#include "scene/node_list.h"

// Keeps a tree of nodes whose boxes lie in their own space and whose matrices lead to the parent's
// space. The children list owns the nodes while parent is a plain back pointer, so the two have to
// change together. Matrix setters, InsertChild and DeleteChild end in PropagateBounds, which
// climbs the parent pointers until a level is unaffected. Ray queries carry one shared query
// object into a node's space and back out, whereas sweeps hand a converted segment down and bring
// the best hit up.
CRF_REGISTER_TYPE(GroupNode, "GroupNode", DefaultFactory<GroupNode>, Type::ClassRecord());

namespace {

bool IsGroupNode(Type* item) {
  return item != nullptr && IsKindOf(item->GetType(), GroupNode::ClassRecord());
}

// Only a box shrunk to a single point counts; a flat one such as (0,0,0) to (4,4,0) still has an
// extent and is kept.
bool IsDegenerate(const Vec& lo, const Vec& hi) {
  return lo.x == hi.x && lo.y == hi.y && lo.z == hi.z;
}

// Any axis on which b reaches the box's faces (within the tolerance) or beyond.
bool TouchesBox(const Vec& boxMin, const Vec& boxMax, const Vec& bMin, const Vec& bMax) {
  // One of the six tests is enough. With a tolerance below 2, a box of 2..5 on all axes inside a
  // parent of 0..10 touches nothing, but one that reaches 10 on x alone does.
  const float t = GroupNode::kBoundsTolerance;
  return boxMin.x + t >= bMin.x || boxMin.y + t >= bMin.y || boxMin.z + t >= bMin.z ||
         boxMax.x - t <= bMax.x || boxMax.y - t <= bMax.y || boxMax.z - t <= bMax.z;
}

void Normalise(Vec& v) {
  const float length = v.Length();
  // A zero vector stays as it is, since dividing by its length would give non-finite components.
  if (length > 0.0f) v.Scale(1.0f / length);
}

// local = local x inverse(M_root) x ... x inverse(M_node), from the root down.
void ApplyInverseChain(const GroupNode* node, Matrix& local) {
  if (node == nullptr) return;
  // The ancestors come first because a world matrix ends in the root's factor: W = L x M_node x
  // M_root gives L = W x inverse(M_root) x inverse(M_node).
  ApplyInverseChain(node->parent, local);
  if ((node->flags & GroupNode::kOwnMatrix) == 0) return;
  Matrix inverse(node->matrix);
  inverse.Invert();
  local.Multiply(inverse);
}

void InverseChainPoints(const GroupNode* node, Vec* points, int32_t n) {
  if (node == nullptr) return;
  // The root is undone first, so each inverse meets points in the space its matrix leads to. With
  // the root shifted by 10 on x and the node by 2, a point at 15 becomes 5 and then 3.
  InverseChainPoints(node->parent, points, n);
  if ((node->flags & GroupNode::kOwnMatrix) == 0) return;
  Matrix inverse(node->matrix);
  inverse.Invert();
  inverse.TransformPoints(points, n);
}

}  // namespace

GroupNode::GroupNode()
    : parent(nullptr),
      children(nullptr),
      flags(kDefaultFlags),
      name(nullptr),
      animation(nullptr) {}

// The copy starts detached: parent and animation are null whatever the source had. If the name or
// the child list cannot be allocated, the copy goes on without it and drops the matching flag, so
// that flags agree with the parts it holds.
GroupNode::GroupNode(const GroupNode& other)
    : Type(),
      parent(nullptr),
      children(nullptr),
      matrix(other.matrix),
      boundsMin(other.boundsMin),
      boundsMax(other.boundsMax),
      flags(other.flags),
      name(nullptr),
      animation(nullptr) {
  if (other.name != nullptr) {
    name = new (std::nothrow) Str(*other.name);
    if (name == nullptr) flags &= ~kNamed;
  }
  if (other.children != nullptr) {
    children = new (std::nothrow) NodeList(*other.children);
    if (children == nullptr) {
      flags &= ~kHasChildren;
    } else {
      LinkChildren();
    }
  }
}

GroupNode::~GroupNode() {
  ClearGroupContent();
  // Matters for a node deleted on its own, which must leave its parent's list. One deleted through
  // ClearGroupContent or DeleteChild has a null parent by now and touches no list.
  DetachFromParent();
}

void GroupNode::ClearGroupContent() {
  if (children != nullptr) {
    // Cleared first so that a child going away does not look for itself in this list.
    TypeRef walk;
    for (Type* item = walk.First(*children); item != nullptr; item = walk.Next()) {
      if (IsGroupNode(item)) static_cast<GroupNode*>(item)->parent = nullptr;
    }
    delete children;
    // Back to null because Read calls this on a live node and can fail before new parts are set.
    children = nullptr;
  }
  delete name;
  name = nullptr;
}

void GroupNode::DetachFromParent() {
  if (parent == nullptr) return;
  if (parent->children != nullptr) {
    const int32_t index = parent->children->IndexOf(this);
    if (index >= 0) parent->children->DetachAt(index);
  }
  parent = nullptr;
}

void GroupNode::LinkChildren() {
  if (children == nullptr) return;
  TypeRef walk;
  for (Type* item = walk.First(*children); item != nullptr; item = walk.Next()) {
    if (IsGroupNode(item)) static_cast<GroupNode*>(item)->parent = this;
  }
}

// ---- Records ---------------------------------------------------------------------------

int GroupNode::Read(TypeIO& stream) {
  ClearGroupContent();
  int32_t revision = 0;
  int32_t storedFlags = 0;
  stream.ReadInt(revision).ReadInt(storedFlags);
  if (!stream.Good()) return 0;
  flags = static_cast<uint32_t>(storedFlags);
  // A record below kRevision makes the node collidable whatever its stored flags say.
  if (revision < kRevision) flags |= kCollidable;
  if (!boundsMin.Read(stream) || !boundsMax.Read(stream)) return 0;
  if (flags & kOwnMatrix) {
    if (!matrix.Read(stream)) return 0;
  } else {
    // Replaces a matrix left from before the read. ChildBoxInParent and PushRenderTransform use
    // matrix without looking at kOwnMatrix, so it has to be the identity when the flag is off.
    matrix.MakeIdentity();
  }
  if (flags & kNamed) {
    name = new (std::nothrow) Str();
    if (name == nullptr || !name->Read(stream)) return 0;
  }
  if (flags & kHasChildren) {
    children = new (std::nothrow) NodeList();
    if (children == nullptr) return 0;
    const int ok = children->Read(stream);
    // Linked also after a failure: the part read stays a consistent tree.
    LinkChildren();
    if (!ok) return 0;
  }
  return 1;
}

// The flags go out first and tell Read which parts follow. A flag whose part is absent is
// therefore still honoured, with an empty name or a single 0 for the child list; otherwise Read
// would take the following data for that part.
int GroupNode::Write(TypeIO& stream) {
  stream.WriteInt(kRevision).WriteInt(static_cast<int32_t>(flags));
  if (!stream.Good()) return 0;
  if (!boundsMin.Write(stream) || !boundsMax.Write(stream)) return 0;
  if ((flags & kOwnMatrix) && !matrix.Write(stream)) return 0;
  if (flags & kNamed) {
    Str none;
    if (!(name != nullptr ? name->Write(stream) : none.Write(stream))) return 0;
  }
  if (flags & kHasChildren) {
    if (children != nullptr) {
      if (!children->Write(stream)) return 0;
    } else {
      stream.WriteInt(0);
      if (!stream.Good()) return 0;
    }
  }
  return 1;
}

// ---- Notifications ---------------------------------------------------------------------

void GroupNode::ChildrenOnListChanged(int32_t index, int32_t kind, int32_t op, Model3D* model) {
  if (children == nullptr) return;
  TypeRef walk;
  for (Type* item = walk.First(*children); item != nullptr; item = walk.Next()) {
    if (IsGroupNode(item)) static_cast<GroupNode*>(item)->OnListChanged(index, kind, op, model);
  }
}

void GroupNode::ChildrenBind(Model3D* model, int rebind) {
  if (children == nullptr) return;
  TypeRef walk;
  for (Type* item = walk.First(*children); item != nullptr; item = walk.Next()) {
    if (IsGroupNode(item)) static_cast<GroupNode*>(item)->Bind(model, rebind);
  }
}

int GroupNode::ChildrenUses(int32_t index, int32_t kind) {
  if (children == nullptr) return 0;
  TypeRef walk;
  for (Type* item = walk.First(*children); item != nullptr; item = walk.Next()) {
    if (!IsGroupNode(item)) continue;
    const int answer = static_cast<GroupNode*>(item)->Uses(index, kind);
    // The first non-zero answer ends the walk and is passed up unchanged; later children are not
    // asked.
    if (answer != 0) return answer;
  }
  return 0;
}

void GroupNode::ChildrenLightingChanged() {
  if (children == nullptr) return;
  TypeRef walk;
  for (Type* item = walk.First(*children); item != nullptr; item = walk.Next()) {
    if (IsGroupNode(item)) static_cast<GroupNode*>(item)->LightingChanged();
  }
}

// The base node has nothing of its own to adjust and only forwards. Each child's own OnListChanged
// then passes the change a level further down.
void GroupNode::OnListChanged(int32_t index, int32_t kind, int32_t op, Model3D* model) {
  ChildrenOnListChanged(index, kind, op, model);
}

void GroupNode::Bind(Model3D* model, int rebind) { ChildrenBind(model, rebind); }

int GroupNode::Uses(int32_t index, int32_t kind) { return ChildrenUses(index, kind); }

void GroupNode::LightingChanged() { ChildrenLightingChanged(); }

GroupNode* GroupNode::NewGroupCopy() {
  return new (std::nothrow) GroupNode(static_cast<const GroupNode&>(*this));
}

// ---- Bounds ----------------------------------------------------------------------------

void GroupNode::ChildBoxInParent(const GroupNode& child, Vec& outMin, Vec& outMax) {
  const Vec& lo = child.boundsMin;
  const Vec& hi = child.boundsMax;
  outMin = Vec(kFloatMax, kFloatMax, kFloatMax);
  outMax = Vec(-kFloatMax, -kFloatMax, -kFloatMax);
  // A rotated box no longer lies along the axes, so all eight corners are transformed and their
  // extremes taken. Bits 0, 1 and 2 of corner choose the high end of x, y and z: corner 5 is
  // (hi.x, lo.y, hi.z).
  for (int corner = 0; corner < 8; ++corner) {
    const Vec p((corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z);
    Vec q;
    child.matrix.TransformPoint(p, q);
    outMin.Min(q);
    outMax.Max(q);
  }
}

void GroupNode::RecomputeBounds(int reset) {
  const bool noChildren = children == nullptr || children->Count() == 0;
  if ((flags & kBoundsEmpty) && noChildren) return;
  if (reset) {
    boundsMin = Vec(kFloatMax, kFloatMax, kFloatMax);
    boundsMax = Vec(-kFloatMax, -kFloatMax, -kFloatMax);
  }
  bool contributed = false;
  if (children != nullptr) {
    TypeRef walk;
    for (Type* item = walk.First(*children); item != nullptr; item = walk.Next()) {
      if (!IsGroupNode(item)) continue;
      const GroupNode* child = static_cast<GroupNode*>(item);
      if (child->flags & kBoundsEmpty) continue;
      // A child is left out only when both bits are off; either one alone keeps its box in the
      // parent's.
      if ((child->flags & (kVisible | kChildrenVisible)) == 0) continue;
      if (IsDegenerate(child->boundsMin, child->boundsMax)) continue;
      Vec lo, hi;
      ChildBoxInParent(*child, lo, hi);
      boundsMin.Min(lo);
      boundsMax.Max(hi);
      contributed = true;
    }
  }
  if (contributed) {
    flags &= ~kBoundsEmpty;
  } else if (reset) {
    // No child counted, so the inverted start box must not remain. kBoundsEmpty is left as it was.
    boundsMin = Vec();
    boundsMax = Vec();
  }
}

void GroupNode::PropagateBounds(GroupNode* parent, GroupNode* child, int mode) {
  // Walks upwards one level per pass; each level decides whether the next one is affected.
  while (parent != nullptr && child != nullptr) {
    // A frozen parent keeps its box and also ends the walk for the levels above it. An empty child
    // has no box to offer.
    if ((parent->flags & kBoundsFrozen) || (child->flags & kBoundsEmpty)) return;
    Vec lo, hi;
    ChildBoxInParent(*child, lo, hi);
    if (parent->flags & kBoundsEmpty) {
      // An empty parent's old box means nothing, so it is rebuilt from the children instead of
      // grown. Levels above then treat this as a change, not as an addition.
      parent->RecomputeBounds(1);
      if (!TouchesBox(parent->boundsMin, parent->boundsMax, lo, hi)) return;
      mode = kChildChanged;
    } else if (mode == kChildAdded) {
      // A degenerate box does not count in a recomputed box, so it does not grow one either.
      if (IsDegenerate(child->boundsMin, child->boundsMax)) return;
      // The results are added rather than joined with ||, which would skip Max once Min had
      // changed something. For a parent of 0..10 and a child of 4..12 on x, Max raises the end to
      // 12 and the walk goes on; a child of 4..8 changes nothing and ends it.
      const int changed = parent->boundsMin.Min(lo) + parent->boundsMax.Max(hi);
      if (changed == 0) return;
    } else {
      if (!TouchesBox(parent->boundsMin, parent->boundsMax, lo, hi)) return;
      parent->RecomputeBounds(1);
    }
    child = parent;
    parent = parent->parent;
  }
}

void GroupNode::PropagateToParent() {
  if (parent != nullptr) PropagateBounds(parent, this, kChildChanged);
}

// ---- Tree ------------------------------------------------------------------------------

int GroupNode::InsertChild(GroupNode* child, int32_t index, int keepWorld) {
  if (child == nullptr || child->parent != nullptr) return 0;
  // A node cannot be placed below itself.
  for (const GroupNode* up = this; up != nullptr; up = up->parent) {
    // A loop in the parent pointers would keep upward walks such as this one from ending.
    if (up == child) return 0;
  }
  if (children == nullptr) {
    children = new (std::nothrow) NodeList();
    if (children == nullptr) return 0;
  }
  const bool wasEmpty = children->Count() == 0;
  // Inserted as a reference and then owned: a failed insertion leaves the child to the caller.
  if (!children->InsertRefAt(child, index)) return 0;
  TypeRef* node = children->Head();
  // Finds the list entry just inserted: index 0 is the head itself, index 2 takes two steps.
  for (int32_t i = 0; i < index && node != nullptr; ++i) node = node->next;
  if (node != nullptr) node->owned = 1;
  flags |= kHasChildren;
  // With the first child the old box is declared empty, so PropagateBounds rebuilds it from the
  // children rather than growing it.
  if (wasEmpty) flags |= kBoundsEmpty;
  // The child has no parent yet, so its matrix is its world placement. Under a root shifted by 10
  // on x, a child at 15 gets a local 5 and stays where it was. This has to precede
  // PropagateBounds, which reads the child's matrix.
  if (keepWorld) {
    Matrix local(child->matrix);
    ApplyInverseChain(this, local);
    child->matrix = local;
    child->flags |= kOwnMatrix;
  }
  child->parent = this;
  PropagateBounds(this, child, kChildAdded);
  return 1;
}

int GroupNode::AppendChild(GroupNode* child, int keepWorld) {
  return InsertChild(child, children != nullptr ? children->Count() : 0, keepWorld);
}

int GroupNode::SetParent(GroupNode* newParent, int keepWorld) {
  for (const GroupNode* up = newParent; up != nullptr; up = up->parent) {
    if (up == this) return 0;
  }
  // Multiplying by the ancestors from the nearest upwards turns the matrix into a world placement,
  // which InsertChild later converts for the new parent. It must run before the detach, which
  // clears parent.
  if (keepWorld) {
    bool moved = false;
    for (const GroupNode* up = parent; up != nullptr; up = up->parent) {
      if ((up->flags & kOwnMatrix) == 0) continue;
      matrix.Multiply(up->matrix);
      moved = true;
    }
    if (moved) flags |= kOwnMatrix;
  }
  GroupNode* old = parent;
  if (old != nullptr) {
    DetachFromParent();
    PropagateBounds(old, this, kChildRemoved);
  }
  // Without a new parent the node ends as a root that no list owns.
  if (newParent == nullptr) return 1;
  return newParent->AppendChild(this, keepWorld);
}

int GroupNode::DeleteChild(int32_t index) {
  if (children == nullptr) return 0;
  Type* item = children->DetachAt(index);
  if (item == nullptr) return 0;
  if (IsGroupNode(item)) {
    GroupNode* child = static_cast<GroupNode*>(item);
    child->parent = nullptr;
    // The child is off the list but still alive: its box can be read here, while a refit no longer
    // counts it.
    PropagateBounds(this, child, kChildRemoved);
  }
  delete item;
  return 1;
}

GroupNode* GroupNode::ChildAt(int32_t index) const {
  if (children == nullptr) return nullptr;
  Type* item = children->At(index);
  return IsGroupNode(item) ? static_cast<GroupNode*>(item) : nullptr;
}

int32_t GroupNode::ChildCount() const { return children != nullptr ? children->Count() : 0; }

// ---- Transform -------------------------------------------------------------------------

void GroupNode::SetMatrix(const Matrix& value) {
  matrix = value;
  // Without this bit the inverse chains and the queries would pass the matrix over. The refit
  // comes last because it uses the new matrix.
  flags |= kOwnMatrix;
  PropagateToParent();
}

void GroupNode::SetTranslation(const Vec& offset) {
  matrix.SetTranslation(offset);
  flags |= kOwnMatrix;
  PropagateToParent();
}

void GroupNode::SetRotation(const Vec& angles) {
  matrix.ReplaceRotation(angles);
  flags |= kOwnMatrix;
  PropagateToParent();
}

void GroupNode::SetScale(const Vec& scale) {
  matrix.ReplaceScale(scale);
  // Unit scale clears only kScaled. kOwnMatrix stays on, because the matrix may still hold a
  // rotation or a translation.
  if (scale.x == 1.0f && scale.y == 1.0f && scale.z == 1.0f) {
    flags &= ~kScaled;
  } else {
    flags |= kScaled;
  }
  flags |= kOwnMatrix;
  PropagateToParent();
}

void GroupNode::WorldToLocal(Vec* points, int32_t n) const {
  if (points == nullptr || n <= 0) return;
  InverseChainPoints(this, points, n);
}

int GroupNode::PushRenderTransform(ViewTransform& camera) const {
  if (flags & kCameraFixed) {
    Matrix scale;
    scale.MakeScale(camera.scale);
    return camera.PushLoad(scale);
  }
  return camera.PushPreMultiply(matrix);
}

int GroupNode::PopRenderTransform(ViewTransform& camera) const { return camera.PopMatrix(); }

// ---- Flags -----------------------------------------------------------------------------

void GroupNode::SetVisible(int on) {
  if (on) {
    flags |= kVisible;
  } else {
    flags &= ~kVisible;
  }
  if (parent != nullptr) {
    PropagateToParent();
  } else {
    RecomputeBounds(1);
  }
}

void GroupNode::SetChildrenVisible(int on) {
  if (on) {
    flags |= kChildrenVisible;
  } else {
    flags &= ~kChildrenVisible;
  }
  if (parent != nullptr) {
    PropagateToParent();
  } else {
    RecomputeBounds(1);
  }
}

// No refit is needed, as RecomputeBounds does not look at kCollidable.
void GroupNode::SetCollidable(int on) {
  if (on) {
    flags |= kCollidable;
  } else {
    flags &= ~kCollidable;
  }
}

// ---- Ray queries -----------------------------------------------------------------------

int32_t GroupNode::RayQueryChildren(RayIntersectsData& query, int32_t result) {
  if (children == nullptr) return result;
  TypeRef walk;
  for (Type* item = walk.First(*children); item != nullptr; item = walk.Next()) {
    if (!IsGroupNode(item)) continue;
    // The query is shared, so a child may answer with a hit farther than one already found. If
    // nearest is 5 and this child's hit lies at 7, nearest stays 5 and the earlier result stands;
    // a tie also keeps the earlier one.
    const float before = query.nearest;
    const int32_t answer = static_cast<GroupNode*>(item)->RayQuery(query);
    // Only a child that found a nearer hit has its hit in the fields now.
    if (answer != RayIntersectsData::kNoHit && query.nearest < before) result = answer;
  }
  return result;
}

// On true the caller must finish with RayQueryLeave. On false the query's space has not been
// changed and result is already final.
bool GroupNode::RayQueryEnter(RayIntersectsData& query, RayQuerySpace& space, int32_t& result) {
  if (query.flags & RayIntersectsData::kUseFilter) {
    const int answer = query.Filter(this);
    if (answer == RayIntersectsData::kFilterNoHit) {
      result = RayIntersectsData::kNoHit;
      return false;
    }
    if (answer == RayIntersectsData::kFilterHitNow) {
      result = 0;
      return false;
    }
  }
  if (!TakesPartInQueries()) {
    result = RayIntersectsData::kNoHit;
    return false;
  }
  space.own = (flags & kOwnMatrix) != 0;
  if (space.own) query.EnterSpace(matrix, space.saved);
  query.TransformSegments();
  query.RecomputeBounds();
  return true;
}

void GroupNode::RayQueryLeave(RayIntersectsData& query, const RayQuerySpace& space,
                              int32_t result) const {
  if (!space.own) return;
  query.LeaveSpace(space.saved);
  // After a miss the hit fields may still hold an earlier sibling's hit, already in the outer
  // space, which must not be transformed again.
  if (result == RayIntersectsData::kNoHit) return;
  matrix.TransformPoint(query.hitPoint, query.hitPoint);
  matrix.TransformVector(query.hitNormal, query.hitNormal);
  Normalise(query.hitNormal);
}

int32_t GroupNode::RayQuery(RayIntersectsData& query) {
  RayQuerySpace space;
  int32_t result = RayIntersectsData::kNoHit;
  if (!RayQueryEnter(query, space, result)) return result;
  if (query.BoundsOverlap(boundsMin, boundsMax)) result = RayQueryChildren(query, result);
  // Runs even when the box was missed, since the query is still in this node's space and the next
  // sibling expects the parent's.
  RayQueryLeave(query, space, result);
  return result;
}

// ---- Sweeps ----------------------------------------------------------------------------

bool GroupNode::SweepLocalSegment(const Vec& start, const Vec& end, float radius,
                                  AnimationSetNode*& set, float& time, Vec& localStart,
                                  Vec& localEnd, float& localRadius) {
  if (!TakesPartInQueries()) return false;
  // The node's own animation takes precedence over the set handed down. Both parameters are
  // references, so the caller passes the replacement on to the children.
  if (animation != nullptr) {
    set = animation->set;
    time = animation->time;
  }
  if (set != nullptr) {
    // The pose goes into the node's own matrix and remains there after the sweep.
    set->Evaluate(matrix, time);
    flags |= kOwnMatrix;
  }
  if (flags & kOwnMatrix) {
    const Vec scale = matrix.GetScale();
    // Dividing by the smallest scale gives the largest local radius, so uneven scaling never makes
    // it too small. For radius 2 and scale (1, 2, 4) it is 2, although 0.5 would do along z.
    float smallest = scale.x;
    if (scale.y < smallest) smallest = scale.y;
    if (scale.z < smallest) smallest = scale.z;
    localRadius = radius / smallest;
    Matrix inverse(matrix);
    inverse.Invert();
    inverse.TransformPoint(start, localStart);
    inverse.TransformPoint(end, localEnd);
  } else {
    localRadius = radius;
    localStart = start;
    localEnd = end;
  }
  Vec lo = localStart;
  Vec hi = localStart;
  lo.Min(localEnd);
  hi.Max(localEnd);
  const float t = kSweepTolerance;
  return boundsMin.x - t < hi.x && boundsMin.y - t < hi.y && boundsMin.z - t < hi.z &&
         boundsMax.x + t > lo.x && boundsMax.y + t > lo.y && boundsMax.z + t > lo.z;
}

GroupNode* GroupNode::SweepChildren(const Vec& localStart, const Vec& localEnd, float localRadius,
                                    Vec& outPoint, Vec& outNormal, Type* ignore, uint32_t queryFlags,
                                    AnimationSetNode* set, float time, Vec& bestPoint,
                                    Vec& bestNormal, float& bestDistance) {
  bestDistance = kFloatMax;
  if (children == nullptr) return nullptr;
  GroupNode* result = nullptr;
  Vec currentEnd = localEnd;
  int32_t taking = 0;  // position among the query-taking children, which the set pairs with
  TypeRef walk;
  for (Type* item = walk.First(*children); item != nullptr; item = walk.Next()) {
    if (!IsGroupNode(item)) continue;
    GroupNode* child = static_cast<GroupNode*>(item);
    if (!child->TakesPartInQueries()) continue;
    AnimationSetNode* childSet = nullptr;
    if (set != nullptr) {
      GroupNode* paired = set->ChildAt(taking);
      if (paired != nullptr && IsKindOf(paired->GetType(), AnimationSetNode::ClassRecord())) {
        childSet = static_cast<AnimationSetNode*>(paired);
      }
    }
    // Counted before the sweep so that a miss uses up a position too. If the first of three
    // children takes no part, the second pairs with position 0 and the third with 1.
    ++taking;
    GroupNode* hit = child->SweepQuery(localStart, currentEnd, localRadius, outPoint, outNormal,
                                       ignore, queryFlags, childSet, time);
    if (hit == nullptr) continue;
    // The child has returned its hit in this node's space, so it can be measured from localStart.
    // Squared lengths order hits just as lengths do.
    const float distance = outPoint.DistanceSquared(localStart);
    if (distance < bestDistance) {
      bestDistance = distance;
      // Later children only need to be tested up to this hit.
      currentEnd = outPoint;
      // Kept apart from outPoint and outNormal, which later children may overwrite.
      bestPoint = outPoint;
      bestNormal = outNormal;
      result = hit;
    }
  }
  return result;
}

GroupNode* GroupNode::SweepQuery(const Vec& start, const Vec& end, float radius, Vec& outPoint,
                                 Vec& outNormal, Type* ignore, uint32_t queryFlags,
                                 AnimationSetNode* set, float time) {
  Vec localStart, localEnd;
  float localRadius = radius;
  if (!SweepLocalSegment(start, end, radius, set, time, localStart, localEnd, localRadius)) {
    return nullptr;
  }
  Vec bestPoint, bestNormal;
  float bestDistance = kFloatMax;
  GroupNode* result = SweepChildren(localStart, localEnd, localRadius, outPoint, outNormal, ignore,
                                    queryFlags, set, time, bestPoint, bestNormal, bestDistance);
  if (result == nullptr) return nullptr;
  if ((flags & kOwnMatrix) && parent != nullptr) {
    // The level above measures the hit from a start in its own space, so the hit is taken there
    // first. The normal needs a new unit length because the matrix may scale.
    matrix.TransformPoint(bestPoint, outPoint);
    matrix.TransformVector(bestNormal, outNormal);
    Normalise(outNormal);
  } else {
    outPoint = bestPoint;
    outNormal = bestNormal;
  }
  return result;
}
