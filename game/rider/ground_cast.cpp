// CastToGround: a downward query that skips trigger-only objects.
#include "game/rider/ground_cast.h"

#include "scene/collision.h"
#include "scene/engine_models.h"
#include "scene/object3d.h"

namespace {

// A one-segment query whose filter passes over trigger-only objects.
class GroundQuery : public RayIntersectsData {
public:
  // Anything that is null or not an Object3D goes on to the ordinary test, and the kind check must
  // come first because the cast below is unchecked. An object with both flags, trigger and
  // collidable, still counts as ground.
  int Filter(Type* modelOrNode) override {
    if (modelOrNode != nullptr && IsKindOf(modelOrNode->GetType(), Object3D::ClassRecord())) {
      const int32_t flags = static_cast<Object3D*>(modelOrNode)->flags;
      if ((flags & Object3D::kTriggerParticipant) && !(flags & Object3D::kCollidable)) {
        return kFilterNoHit;
      }
    }
    return 0;  // go on
  }
};

}  // namespace

bool CastToGround(Model3D* world, const Vec& start, const Vec& end, Type* ignore, Vec& hitPoint,
                  Vec& hitNormal) {
  if (world == nullptr) return false;
  Vec points[4] = {start, end};
  GroundQuery query;
  query.SetSegments(points, 1);
  query.ignore = ignore;
  query.flags = RayIntersectsData::kUseFilter;
  const int32_t rc = QueryModelObjects(world, &query);
  // The outputs are written only after a hit, so a caller needs its own answer for false;
  // GroundContact puts a level plane at height zero there.
  if (rc == RayIntersectsData::kNoHit || query.hitObject == nullptr) return false;
  hitPoint = query.hitPoint;
  hitNormal = query.hitNormal;
  return true;
}
