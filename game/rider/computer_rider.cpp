// CRFExec computer control: aiming at the next gate's lane point, holding the gate's speed
// with a catch-up rule, matching landing slopes, the riding position and Trials tricks.
#include <cmath>

#include "core/random.h"
#include "game/race/gate_exec.h"
#include "game/rider/crf_exec.h"
#include "game/rider/ground_cast.h"
#include "game/settings/game_settings.h"
#include "scene/engine_objects.h"
#include "scene/object3d.h"
#include "scene/object_node.h"

namespace {

// Riders placed worse than kCatchUpPlace aim kCatchUpSpeed above the gate's speed; the others
// hold kSpeedMargin below it.
constexpr int32_t kCatchUpPlace = 2;
constexpr float kCatchUpSpeed = 20.0f;
constexpr float kSpeedMargin = 2.0f;
// Within 10 degrees of straight ahead the steering is centred.
constexpr float kStraightCosine = 0.984808f;
constexpr int32_t kBehindSteer = 15;
constexpr int32_t kSharpTurn = 40;
constexpr float kSharpTurnSpeedSquared = 1225.0f;
constexpr float kBrakeForTurnDistanceSquared = 22500.0f;
constexpr int32_t kSteerInputLimit = 45;
// Landing-slope lean: only within kLandingHeight of the ground.
constexpr float kLandingHeight = 10.0f;
constexpr float kLeanForwardSlope = 0.4f;
constexpr float kLeanBackSlope = 0.2f;
// Riding position values that replace the bike's own.
constexpr float kStandPower = 49.5f;
constexpr float kStandBrake = 1.0f;
constexpr float kSitPower = 33.0f;
constexpr float kSitBrake = 0.5f;
// A Trials trick starts when rising faster than this, with an extra push.
constexpr float kRisingSpeed = 0.01f;
constexpr float kTrickPush = 5.0f;
// The ground under a rider put back on the course is found from this far above and below.
constexpr float kReturnCastAbove = 100.0f;
constexpr float kReturnCastBelow = 400.0f;

}  // namespace

void CRFExec::ComputerRiderControl(float seconds) {
  (void)seconds;
  if (owner == nullptr) return;
  if (nextGate == nullptr) {
    if (Object3D* gate = FindGateByNode(World(), nextNode)) {
      nextGate = gate;
      AimAtGate(gate);
    }
  }
  if (!(flags & kReleased)) return;
  WatchProgress(seconds);

  const float speedSquared =
      velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z;
  const float threshold = place > kCatchUpPlace ? targetSpeed + kCatchUpSpeed
                                                : targetSpeed - kSpeedMargin;
  const float hold = targetSpeed - kSpeedMargin;
  if (speedSquared < threshold * threshold) {
    pedal = 1;
    SetRiderPose(steerAngle);
    flags |= kAnimating;
  } else if (speedSquared > hold * hold) {
    pedal = -1;
    if (state == kStateRiding) flags &= ~kAnimating;
  }

  Vec local;
  owner->GetMatrix().InverseTransformPoint(nextGatePoint, local);
  if (local.y < 0.0f && std::fabs(local.x) < -local.y) {
    steerInput = kBehindSteer;
  } else {
    const float flat = std::sqrt(local.x * local.x + local.y * local.y);
    // A point straight above or below counts as straight ahead.
    float c = flat > 0.0f ? local.y / flat : 1.0f;
    if (c > 1.0f) c = 1.0f;
    if (c < -1.0f) c = -1.0f;
    if (c >= kStraightCosine) {
      steerInput = 0;
      steerAngle = 0.0f;
    } else {
      steerInput = static_cast<int32_t>(std::acos(c) * Matrix::kRadiansToDegrees);
      if (local.x < 0.0f) steerInput = -steerInput;
      if ((steerInput > kSharpTurn || steerInput < -kSharpTurn) &&
          speedSquared > kSharpTurnSpeedSquared) {
        const float distanceSquared = local.x * local.x + local.y * local.y + local.z * local.z;
        pedal = distanceSquared <= kBrakeForTurnDistanceSquared ? -1 : 0;
        if (state == kStateRiding) flags &= ~kAnimating;
      }
      if (steerInput > kSteerInputLimit) steerInput = kSteerInputLimit;
      if (steerInput < -kSteerInputLimit) steerInput = -kSteerInputLimit;
    }
  }
  keySteer = 0;
  lean = 0;

  if (contact == 0) {
    if (velocity.z < 0.0f && frontPoint.z - frontHit.z < kLandingHeight &&
        rearPoint.z - rearHit.z < kLandingHeight) {
      Vec n;
      owner->GetMatrix().TransformVectorTransposed(frontNormal, n);
      if (n.y > kLeanForwardSlope) {
        lean = 1;
      } else if (n.y < kLeanBackSlope) {
        lean = -1;
      }
    }
    pedal = 0;
    if (state == kStateRiding) flags &= ~kAnimating;
  }

  if (place >= kCatchUpPlace) {
    flags |= kStanding;
    bike.power = kStandPower;
    bike.brake = kStandBrake;
  } else {
    flags &= ~kStanding;
    bike.power = kSitPower;
    bike.brake = kSitBrake;
  }

  if (gameSettings.GetSetting(kSettingEvent) == kEventTrials && contact == 0 &&
      velocity.z > kRisingSpeed && state == kStateRiding) {
    velocity.z += kTrickPush;
    int32_t trick = 1 + static_cast<int32_t>(static_cast<int64_t>(RandomNext()) * 9 / 32768);
    if (trick < kFirstTrickNumber) trick = kFirstTrickNumber;
    if (trick > kLastTrickNumber) trick = kLastTrickNumber;
    StartTrick(trick);
  }
}

void CRFExec::WatchProgress(float seconds) {
  if (owner == nullptr || nextGate == nullptr || !(seconds > 0.0f)) return;
  const float distance = owner->GetPosition().Distance(nextGatePoint);
  if (watchedNode != nextNode || !(distance >= watchedDistance - kStuckProgress)) {
    watchedNode = nextNode;
    watchedDistance = distance;
    watchedSeconds = 0.0f;
    return;
  }
  watchedSeconds += seconds;
  // A crash runs its course first: the rider is shown again at its end.
  if (watchedSeconds < kStuckSeconds || crashTimer > 0.0f || state != kStateRiding) return;
  ReturnToCourse();
  watchedNode = -1;
}

void CRFExec::ReturnToCourse() {
  Model3D* world = World();
  if (world == nullptr || owner == nullptr || nextGate == nullptr) return;
  const Vec scale = nextGate->GetScale();
  const float across = scale.x != 0.0f ? static_cast<float>(laneOffset) / scale.x : 0.0f;
  const float back = scale.y != 0.0f ? kReturnDistance / scale.y : 0.0f;
  const Matrix& gate = nextGate->GetMatrix();
  Vec at;
  gate.TransformPoint(Vec(across, -back, 0.0f), at);
  Vec hit, normal;
  if (CastToGround(world, Vec(at.x, at.y, at.z + kReturnCastAbove),
                   Vec(at.x, at.y, at.z - kReturnCastBelow), owner, hit, normal)) {
    at = hit;
  }
  const Vec ahead = gate.GetAxisY();
  const float heading = (ahead.x != 0.0f || ahead.y != 0.0f)
                            ? std::atan2(ahead.y, ahead.x) * Matrix::kRadiansToDegrees - 90.0f
                            : owner->GetAngles().z;
  const Vec angles(0.0f, 0.0f, heading);
  SetObjectPosition(owner, at);
  SetObjectRotation(owner, angles);
  // A shared rider hears of its new place only at the next queue walk; the contact below
  // needs it now.
  if (owner->flags & Object3D::kShared) {
    owner->SetPosition(at);
    owner->SetAngles(angles, 0);
  }
  velocity = Vec();
  airPitchStep = 0.0f;
  steerAngle = 0.0f;
  steerInput = 0;
  pedal = 0;
  lean = 0;
  frontFallSpeed = 0.0f;
  rearFallSpeed = 0.0f;
  ComputeWheelPoints(nullptr);
  GroundContact(0.0f, nullptr);
  RiderPhysicsStep(0.0f);
  RiderPhysicsStep(0.0f);
}
