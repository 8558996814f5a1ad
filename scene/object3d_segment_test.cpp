// Object3D::SegmentTest: one placed object against a collision query (behaviour, node tree, height
// field or sub-model), with the touch protocol of trigger participants.
#include "scene/collision.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/object_node.h"
#include "scene/smart_solid.h"

namespace {

void Normalise(Vec& v) {
  const float length = v.Length();
  if (length > 0.0f) v.Scale(1.0f / length);
}

// After the object's test gave result: a trigger participant's behaviour answers in the probe
// phase. -1 (ignore) and -2 (pass through) put the saved hit back, -3 (block) and codes of 0 or
// more keep the new one. The trigger's own hit is kept for the touch list either way.
int32_t TouchProtocol(Object3D* object, RayIntersectsData& query,
                      const RayIntersectsData::SavedHit& saved, int32_t result) {
  if ((query.flags & RayIntersectsData::kProbe) == 0) return result;
  if ((object->flags & Object3D::kTriggerParticipant) == 0) return result;
  SmartSolid* behaviour = object->GetBehaviour();
  if (behaviour == nullptr) return result;
  const int32_t answer = behaviour->OnRayHit(&query);
  query.touchFraction = query.nearest;
  query.touchPoint = query.hitPoint;
  query.touchNormal = query.hitNormal;
  if (answer == RayIntersectsData::kNoHit || answer == RayIntersectsData::kTouchPass) {
    query.RestoreHit(saved);
  }
  return answer;
}

}  // namespace

int32_t Object3D::SegmentTest(RayIntersectsData& query, int allowBehaviourTest) {
  if (query.flags & RayIntersectsData::kUseFilter) {
    const int answer = query.Filter(this);
    if (answer == RayIntersectsData::kFilterNoHit) return RayIntersectsData::kNoHit;
    if (answer == RayIntersectsData::kFilterHitNow) return 0;
  }
  RayIntersectsData::SavedHit saved;
  query.SaveHit(saved);

  // The behaviour answers for an object it draws itself.
  if (allowBehaviourTest && (flags & kBehaviourDraws)) {
    const int32_t answer =
        behaviour != nullptr ? behaviour->DrawOrTest(0, SmartSolid::kPassTest, &query)
                             : RayIntersectsData::kNoHit;
    if (answer != RayIntersectsData::kNoHit) return answer;
    return TouchProtocol(this, query, saved, RayIntersectsData::kNoHit);
  }

  const float before = query.nearest;
  int32_t result = RayIntersectsData::kNoHit;
  if (node != nullptr || (flags & kHasNode)) {
    // The node tree carries the object's transform in its root.
    if (node == nullptr) return RayIntersectsData::kNoHit;
    node->SetCollidable((flags & kCollidable) != 0 ? 1 : 0);
    result = node->RayQuery(query);
    if (result == RayIntersectsData::kNoHit || !(query.nearest < before)) {
      return RayIntersectsData::kNoHit;
    }
    query.hitObject = this;
  } else if (flags & kHeightField) {
    Image* image = TerrainImage();
    if (image == nullptr) return RayIntersectsData::kNoHit;
    result = HeightFieldWalk(query, this, matrix, *image);
    if (result == RayIntersectsData::kNoHit) return RayIntersectsData::kNoHit;
  } else {
    Model3D* subModel = GetSubModel();
    if (subModel == nullptr) return RayIntersectsData::kNoHit;
    const int32_t modelFlags = subModel->GetFlags();
    if (modelFlags & RayIntersectsData::kModelNotCollided) return RayIntersectsData::kNoHit;
    RayIntersectsData::SavedSpace space;
    query.EnterSpace(matrix, space);
    query.TransformSegments();
    query.RecomputeBounds();
    if (query.BoundsOverlap(boundsMin, boundsMax)) {
      if (modelFlags & RayIntersectsData::kModelSubScene) {
        // A sub-scene's own answer is its business; here it is a hit (code 0) or none.
        subModel->QueryObjects(query);
        result = 0;
      } else if (modelFlags & RayIntersectsData::kModelBox) {
        result = query.SegmentsVsBox(boundsMin, boundsMax);
      } else {
        result = subModel->SegmentsVsModel(query);
      }
      // Only a hit nearer than every earlier one is this object's; the hit fields of an
      // earlier, nearer hit stay as they are, in the caller's space.
      if (result != RayIntersectsData::kNoHit && query.nearest < before) {
        query.hitObject = this;
        matrix.TransformPoint(query.hitPoint, query.hitPoint);
        matrix.TransformVector(query.hitNormal, query.hitNormal);
        Normalise(query.hitNormal);
      } else {
        result = RayIntersectsData::kNoHit;
      }
    }
    query.LeaveSpace(space);
    if (result == RayIntersectsData::kNoHit) return RayIntersectsData::kNoHit;
  }
  return TouchProtocol(this, query, saved, result);
}
