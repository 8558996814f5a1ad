// BSPTree: construction, numbering, the record, point location, face fix-ups and splitter choice.
#include "scene/bsp_tree.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "scene/fac.h"
#include "scene/file_version.h"
#include "scene/model3d.h"
#include "scene/model_change.h"

// Builds and maintains a tree that splits space by planes and files a model's faces under its
// nodes by index. A stored tree comes back through Read, which recurses through the child records
// and, at a root, numbers the nodes and then checks the indices against the whole tree. Point
// location walks the same planes, and face fix-ups shift the stored indices when the model's face
// list changes. Splitter choice weighs the faces in one node's front list as dividing planes,
// looking them up through the node's model pointer.
CRF_REGISTER_TYPE(BSPTree, "BSPTree", DefaultFactory<BSPTree>, Type::ClassRecord());
CRF_REGISTER_TYPE(BSPTreeList, "BSPTreeList", DefaultFactory<BSPTreeList>, List::ClassRecord());
CRF_REGISTER_TYPE(BSPRangeSelectInfo, "BSPRangeSelectInfo", DefaultFactory<BSPRangeSelectInfo>,
                  Type::ClassRecord());
// A plain record: the registry's factories make Type objects, so its slot stays empty and
// BSPViewVolumeSelectInfo::Create is its factory.
CRF_REGISTER_TYPE(BSPViewVolumeSelectInfo, "BSPViewVolumeSelectInfo", nullptr, nullptr);

BSPViewVolumeSelectInfo* BSPViewVolumeSelectInfo::Create() {
  return new (std::nothrow) BSPViewVolumeSelectInfo;
}

// The null centre makes SelectRange return at once until a sphere is set.
BSPRangeSelectInfo::BSPRangeSelectInfo() : centre(nullptr), radius(0.0f) {}

void BSPRangeSelectInfo::Visit(const IntArray&) {}

namespace {

float Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// True when any entry is negative.
bool HasNegative(const IntArray& list) {
  for (int32_t i = 0; i < list.count; ++i) {
    if (list.data[i] < 0) return true;
  }
  return false;
}

// True when every entry lies in 0..limit-1 (limit < 0: only non-negative).
bool InRange(const IntArray& list, int32_t limit) {
  for (int32_t i = 0; i < list.count; ++i) {
    const int32_t v = list.data[i];
    // With limit 3 the entries 0, 1 and 2 pass and 3 fails; limit 0 admits no entry, though an
    // empty list still passes.
    if (v < 0 || (limit >= 0 && v >= limit)) return false;
  }
  return true;
}

// Face fix-ups of one list; true when an entry changed. An entry at the largest index (a
// stored list can hold one; no model has that many faces) stays rather than overflowing.
bool RaiseFrom(IntArray& list, int32_t index) {
  bool changed = false;
  for (int32_t i = 0; i < list.count; ++i) {
    // For a face inserted at index 3, the list 2, 3, 5 becomes 2, 4, 6.
    if (list.data[i] >= index && list.data[i] < INT32_MAX) {
      ++list.data[i];
      changed = true;
    }
  }
  return changed;
}

bool LowerAbove(IntArray& list, int32_t index) {
  bool changed = false;
  for (int32_t i = 0; i < list.count; ++i) {
    // For a face removed at index 3, the list 2, 5 becomes 2, 4. Callers pass an index of at least
    // 0, so a lowered entry cannot become negative.
    if (list.data[i] > index) {
      --list.data[i];
      changed = true;
    }
  }
  return changed;
}

// The face at an index of the table, or null outside it.
const Fac* FaceAt(Fac* const* faces, int32_t faceCount, int32_t index) {
  return index >= 0 && index < faceCount ? faces[index] : nullptr;
}

// The candidate plane of a face: through its vertices 0, 2 and 1. False when the face lacks
// them.
bool CandidatePlane(const Fac* face, Plane& out) {
  // On failure the output plane is left untouched, so a caller must not use it after false.
  if (face == nullptr || face->GetVertexCount() < 3) return false;
  const Vec* v0 = face->VertexAt(0);
  const Vec* v1 = face->VertexAt(1);
  const Vec* v2 = face->VertexAt(2);
  if (v0 == nullptr || v1 == nullptr || v2 == nullptr) return false;
  out.SetFromPoints(*v0, *v2, *v1);
  return true;
}

}  // namespace

// ---- Construction ------------------------------------------------------------------------------

BSPTree::BSPTree(Model3D* model)
    : front(nullptr),
      back(nullptr),
      flags(0),
      number(-1),
      plane(),
      model(model),
      parent(nullptr) {}

BSPTree::~BSPTree() {
  delete front;
  delete back;
}

BSPTree* BSPTree::NewChild() {
  BSPTree* child = new (std::nothrow) BSPTree(model);
  // Nothing links the child from this side: the caller must store it in front or back, whose
  // destructor then owns it.
  if (child != nullptr) child->parent = this;
  return child;
}

void BSPTree::SetModel(Model3D* newModel) {
  model = newModel;
  if (front != nullptr) front->SetModel(newModel);
  if (back != nullptr) back->SetModel(newModel);
}

BSPModelData BSPTree::ModelData() const {
  BSPModelData data;
  if (model == nullptr) return data;
  data.modelFlags = model->flags;
  data.faces = &model->faces;
  // The pointers lead into the model's own arrays. An empty array gives null, which is what the
  // view-volume walks test before they emit faces.
  const IntArray& stream = model->GetFaceStream();
  const IntArray& offsets = model->GetFaceOffsets();
  data.faceStream = stream.count > 0 ? stream.data : nullptr;
  data.streamLength = stream.count;
  data.faceOffsets = offsets.count > 0 ? offsets.data : nullptr;
  data.offsetCount = offsets.count;
  return data;
}

int32_t BSPTree::NumberNodes(int32_t start) {
  // A root with two leaves started at 0 gives back 0, front 1, root 2 and returns 3. Started at 0,
  // the result is therefore also the node count.
  if (back != nullptr) start = back->NumberNodes(start);
  if (front != nullptr) start = front->NumberNodes(start);
  number = start;
  return start + 1;
}

int32_t BSPTree::CountNodes() const {
  int32_t n = 1;
  if (front != nullptr) n += front->CountNodes();
  if (back != nullptr) n += back->CountNodes();
  return n;
}

int BSPTree::CheckIndices(int32_t faceCount, int32_t nodeCount) const {
  if (!InRange(frontFaces, faceCount) || !InRange(backFaces, faceCount) ||
      !InRange(visibleFaces, faceCount) || !InRange(visibleNodes, nodeCount)) {
    return 0;
  }
  if (front != nullptr && !front->CheckIndices(faceCount, nodeCount)) return 0;
  if (back != nullptr && !back->CheckIndices(faceCount, nodeCount)) return 0;
  return 1;
}

// ---- Record ------------------------------------------------------------------------------------

int BSPTree::Read(TypeIO& stream) {
  int32_t depth = 0;
  // Counting ancestors keeps the limit measured from the real root when a lower node is read by
  // itself. The loop stops at kMaxReadDepth + 1, just enough for ReadNode to refuse.
  for (const BSPTree* p = parent; p != nullptr && depth <= kMaxReadDepth; p = p->parent) ++depth;
  return ReadNode(stream, depth);
}

int BSPTree::ReadNode(TypeIO& stream, int32_t depth) {
  // Tested before anything is deleted, so a node refused for its depth keeps its old children.
  if (depth > kMaxReadDepth) return 0;
  // A node read again replaces its subtree.
  delete front;
  delete back;
  // Cleared before the first read that can fail; otherwise an early return would leave pointers to
  // deleted nodes for the destructor to delete again.
  front = nullptr;
  back = nullptr;

  int32_t revision = 0;
  if (!ReadRevision(stream, revision)) return 0;
  if (!frontFaces.Read(stream)) return 0;
  if (!plane.Read(stream)) return 0;
  int32_t hasFront = 0;
  int32_t hasBack = 0;
  stream.ReadInt(flags).ReadInt(hasFront).ReadInt(hasBack);
  if (!stream.Good()) return 0;
  if (!auxIndices1.Read(stream)) return 0;
  // The five oldest versions store no back faces.
  if (FileVersionAtLeast(kFileVersionV7_6_97)) {
    if (!backFaces.Read(stream)) return 0;
  } else {
    // The node may hold entries from an earlier read, so lists absent from the record are emptied.
    backFaces.Clear();
  }
  if (flags & kVisibility) {
    if (!visibleNodes.Read(stream) || !visibleFaces.Read(stream) || !auxIndices2.Read(stream))
      return 0;
  } else {
    visibleNodes.Clear();
    visibleFaces.Clear();
    auxIndices2.Clear();
  }
  // No list may name a negative index; the upper bounds are checked once the tree is whole.
  if (HasNegative(frontFaces) || HasNegative(backFaces) || HasNegative(visibleFaces) ||
      HasNegative(visibleNodes)) {
    return 0;
  }

  if (hasFront != 0) {
    // The child is attached before it is read, so after a failure the partial subtree still has an
    // owner.
    front = NewChild();
    if (front == nullptr || !front->ReadNode(stream, depth + 1)) return 0;
  }
  if (hasBack != 0) {
    back = NewChild();
    if (back == nullptr || !back->ReadNode(stream, depth + 1)) return 0;
  }

  // Child calls skip this step: visible node numbers may name nodes stored later, so the bound is
  // known only when the recursion is back at the root.
  if (parent == nullptr) {
    const int32_t nodeCount = NumberNodes(0);
    const BSPModelData data = ModelData();
    // Without a model there is no face count, and -1 makes CheckIndices drop the upper bound for
    // faces.
    const int32_t faceCount = data.faces != nullptr ? data.faces->Count() : -1;
    if (!CheckIndices(faceCount, nodeCount)) return 0;
  }
  return 1;
}

int BSPTree::Write(TypeIO& stream) {
  if (!WriteRevision(stream, kRevision)) return 0;
  if (!frontFaces.Write(stream)) return 0;
  if (!plane.Write(stream)) return 0;
  // The field order must match ReadNode. These two values are all that tells the reader which
  // child records follow.
  stream.WriteInt(flags).WriteInt(front != nullptr ? 1 : 0).WriteInt(back != nullptr ? 1 : 0);
  if (!stream.Good()) return 0;
  if (!auxIndices1.Write(stream) || !backFaces.Write(stream)) return 0;
  // Without the flag the visibility lists are not stored, even if they hold entries.
  if (flags & kVisibility) {
    if (!visibleNodes.Write(stream) || !visibleFaces.Write(stream) || !auxIndices2.Write(stream))
      return 0;
  }
  // Children are stored front first, while NumberNodes goes back first; the record order and the
  // numbers are independent.
  if (front != nullptr && !front->Write(stream)) return 0;
  if (back != nullptr && !back->Write(stream)) return 0;
  return stream.Good() ? 1 : 0;
}

// ---- Point location ----------------------------------------------------------------------------

BSPTree* BSPTree::FindLeaf(const Vec& point) {
  BSPTree* node = this;
  while (node->parent != nullptr && node->parent->plane.Classify(point) == Plane::kBehind)
    node = node->parent;
  for (;;) {
    BSPTree* next = node->plane.Classify(point) == Plane::kBehind ? node->back : node->front;
    // The result is never null. It can be an internal node when the child on the point's side is
    // missing.
    if (next == nullptr) return node;
    node = next;
  }
}

// ---- Face fix-ups ------------------------------------------------------------------------------

int BSPTree::OnFaceListChanged(int32_t index, int32_t kind, int32_t op) {
  if ((kind & ModelChange::kFaces) == 0 || index < 0) return 0;
  bool changed = false;
  if (op & ModelChange::kAdded) {
    // The |= form always runs the call; a short-circuit || would skip the later lists once one had
    // changed.
    changed |= RaiseFrom(frontFaces, index);
    changed |= RaiseFrom(backFaces, index);
    changed |= RaiseFrom(visibleFaces, index);
  }
  if (op & ModelChange::kRemoved) {
    changed |= LowerAbove(frontFaces, index);
    changed |= LowerAbove(backFaces, index);
    changed |= LowerAbove(visibleFaces, index);
  }
  if (front != nullptr && front->OnFaceListChanged(index, kind, op)) changed = true;
  if (back != nullptr && back->OnFaceListChanged(index, kind, op)) changed = true;
  return changed ? 1 : 0;
}

// ---- Splitter choice ---------------------------------------------------------------------------

int32_t BSPTree::ChooseSplitter(Plane& outPlane) {
  const BSPModelData data = ModelData();
  if (data.faces == nullptr) return -1;
  // The list is walked once into a table: the counting below looks faces up at random.
  const int32_t faceCount = data.faces->Count();
  // At least one slot is requested, so an empty face list still gets a valid table.
  Fac** table = new (std::nothrow) Fac*[faceCount > 0 ? faceCount : 1];
  if (table == nullptr) return -1;
  int32_t k = 0;
  for (TypeRef* node = data.faces->Head(); node != nullptr && k < faceCount; node = node->next)
    table[k++] = static_cast<Fac*>(node->item);
  // Passing k, the entries actually filled, keeps unset slots out of reach if the list ends before
  // its count.
  const int32_t result = ChooseSplitterIn(outPlane, table, k);
  delete[] table;
  return result;
}

int32_t BSPTree::ChooseSplitterIn(Plane& outPlane, Fac* const* faces, int32_t faceCount) {
  const int32_t n = frontFaces.count;
  // 100 faces give a sample of 100, while 250 give 25.
  int32_t sample = n <= kSampleAll ? n : n / kSampleDivisor;
  if (sample < 1) sample = 1;
  int32_t best = kBestStart;
  int32_t result = -1;
  bool separated = false;
  Plane candidate;
  Plane last;
  bool haveLast = false;

  for (int32_t i = 0; i < n; ++i) {
    if (!CandidatePlane(FaceAt(faces, faceCount, frontFaces.data[i]), candidate)) continue;
    // Recorded before the tests below, so a face skipped for its normal or an ancestor's plane
    // still counts in the final coplanarity check.
    last = candidate;
    haveLast = true;
    // A degenerate face gives a non-finite normal, which must be skipped as well.
    if (!(Dot(candidate.normal, candidate.normal) >= kMinCandidateNormal)) continue;
    // An ancestor's plane has already divided this space, so using it again would separate
    // nothing.
    bool onAncestor = false;
    for (const BSPTree* a = parent; a != nullptr && !onAncestor; a = a->parent)
      onAncestor = a->plane.Equals(candidate);
    if (onAncestor) continue;

    int32_t splits = 0;
    int32_t reversed = 0;
    // Past the sample, counting goes on only while no coplanar face with the opposite normal has
    // been found. A candidate without one is therefore measured against the whole list.
    for (int32_t l = 0; l < n && (l < sample || reversed == 0); ++l) {
      if (l == i) continue;
      const Fac* other = FaceAt(faces, faceCount, frontFaces.data[l]);
      if (other == nullptr) continue;
      const int side = candidate.ClassifyFace(*other, kSplitTolerance);
      if (side == Plane::kOnPlane) {
        if (Dot(other->normal, candidate.normal) < 0.0f) ++reversed;
      } else if (side == Plane::kSpanning) {
        ++splits;
        // This flag is shared by all candidates: it records that some face was found off some
        // candidate's plane.
        separated = true;
      } else {
        separated = true;
      }
      // The candidate can no longer win, since only a strictly lower count replaces the best; on a
      // tie the earlier face stays.
      if (splits >= best) break;
    }
    if (splits < best) {
      best = splits;
      result = i;
    }
    // No count can beat zero. Without a separated face the loop goes on, since a count of zero may
    // only mean that everything is coplanar.
    if (best == 0 && separated) break;
  }

  // No face was found off a candidate's plane. If the first face lies in the last candidate's
  // plane and faces the same way, the answer is -1; otherwise face 0 is taken. A single face skips
  // this and keeps the loop's result.
  if (!separated && n > 1) {
    const Fac* first = FaceAt(faces, faceCount, frontFaces.data[0]);
    const bool samePlane = haveLast && first != nullptr &&
                           Dot(last.normal, first->normal) > kSameNormalDot &&
                           std::fabs(first->distance - last.distance) < kSameDistance;
    result = samePlane ? -1 : 0;
  }
  // The plane is computed again because candidate may by now belong to a later face than the
  // chosen one.
  if (result != -1) CandidatePlane(FaceAt(faces, faceCount, frontFaces.data[result]), outPlane);
  return result;
}
