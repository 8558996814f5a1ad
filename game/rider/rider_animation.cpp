// CRFExec tricks, crashes and animations: starting a trick or crash with its voices, the end
// of an animation (hop, trick score, debris), and the seven-pose riding animation.
#include <cmath>
#include <cstdio>

#include "core/random.h"
#include "game/rider/crf_exec.h"
#include "scene/engine_models.h"
#include "scene/engine_objects.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/object_node.h"

namespace {

// A cheer or a landing grunt plays on one draw in three.
constexpr int kOneInThree = 10922;
constexpr int32_t kWipeoutVoices = 5;
constexpr int32_t kCheerVoices = 0;
// The bunny hop's upward push and where its animation goes on in the air.
constexpr float kHopSpeed = 20.0f;
constexpr float kHopAirFrame = 4.0f;
// Trick points: frames x (1 + draw x kScoreSpread) x kPointsPerSecond / rate, so 500 to 650
// points per second of trick.
constexpr float kScoreSpread = 0.000009155553f;
constexpr float kPointsPerSecond = 500.0f;
// Steering dead zone and the scale beyond it.
constexpr float kPoseDeadZone = 5.0f;
constexpr float kPoseScale = 1.125f;
constexpr float kPoseStep = 0.0666667f;
constexpr float kPoseHalfRange = 45.0f;

float Draw() { return static_cast<float>(RandomNext()) / static_cast<float>(RANDOM_MAX); }

}  // namespace

void CRFExec::StartTrick(TrickState newState) {
  if (newState < kFirstTrickNumber || newState >= kStateCount || owner == nullptr) return;
  const char* name = AnimationNameFor(newState, isMale);
  Model3D* model = WorldSubModel(name);
  // A trick without its model would never end: the rider stays riding.
  if (newState < kStateEndover && model == nullptr) return;
  state = newState;
  if (newState < kStateEndover) {
    if (RandomNext() < kOneInThree) {
      const int n = static_cast<int>(std::floor(1.0f + 6.0f * Draw()));
      char sound[32];
      std::snprintf(sound, sizeof sound, isMale ? "m%dyahoo%d" : "f%dyahoo%d", voice, n);
      PlayRiderSound(sound, kCheerVoices);
    }
  } else {
    PlayWipeoutSounds();
  }
  SetObjectKeyFrame(owner, 0.0f, nullptr);
  if (ShowModel(name)) flags |= kAnimating | kAnimationStarted;
  SetObjectKeyFrame(owner, 1.0f, nullptr);
}

void CRFExec::PlayWipeoutSounds() {
  char sound[32];
  const int n = static_cast<int>(std::floor(1.0f + 2.0f * Draw()));
  std::snprintf(sound, sizeof sound, isMale ? "m%dwipeout%d" : "f%dwipeout%d", voice, n);
  PlayRiderSound(sound, kWipeoutVoices);
  PlayRiderSound("crash_tumble", kWipeoutVoices);
}

void CRFExec::StartCrash(TrickState kind, float extraSeconds, const Vec* vector1,
                         const Vec& vector2) {
  pendingPoints = 0;
  if (crashTimer > 0.0f) return;
  crashTimer = crashTimer + extraSeconds + kCrashBaseSeconds;
  if (vector1 != nullptr) {
    crashVector1 = *vector1;
    crashVector2 = vector2;
  }
  StartTrick(kind);
}

void CRFExec::OnAnimationEnd() {
  flags |= kAnimating;
  if (state == kStateRiding) return;
  if (state == kStateBunnyHop) {
    if (contact != 0) velocity.z += kHopSpeed;
    state = kStateHopAirborne;
    SetObjectKeyFrame(owner, kHopAirFrame, nullptr);
    return;
  }
  if (state >= kStateEndover) {
    SpawnWipeout();
  } else if (state >= kStateFirstTrick && state <= kStateLastTrick) {
    Model3D* model = owner != nullptr ? owner->GetSubModel() : nullptr;
    const float frames = model != nullptr ? static_cast<float>(GetModelKeyFrameCount(model)) : 0.0f;
    const float draw = static_cast<float>(RandomNext());
    pendingPoints += static_cast<int32_t>(frames * (1.0f + draw * kScoreSpread) *
                                          kPointsPerSecond / AnimationRateFor(state));
  }
  state = kStateRiding;
  flags &= ~kAnimating;
  ShowModel(idleAnimation);
  if (pedal == 1) {
    poseIndex = -1;
    SetRiderPose(steerAngle);
  }
}

void CRFExec::SetRiderPose(float angle) {
  if (state != kStateRiding || owner == nullptr) return;
  float a = 0.0f;
  if (angle > kPoseDeadZone) {
    a = (angle - kPoseDeadZone) * kPoseScale;
  } else if (angle < -kPoseDeadZone) {
    a = (angle + kPoseDeadZone) * kPoseScale;
  }
  if (flags & kStanding) {
    idleAnimation = isMale ? kMaleStandAnimation : kFemaleStandAnimation;
  } else {
    idleAnimation = isMale ? kMaleSitAnimation : kFemaleSitAnimation;
  }
  Model3D* idle = WorldSubModel(idleAnimation);
  if (idle != nullptr && owner->GetSubModel() != idle) ShowModel(idleAnimation);
  int32_t pose = static_cast<int32_t>((a + kPoseHalfRange) * kPoseStep);
  pose = (pose < 0 ? 0 : (pose > kPoseCount - 1 ? kPoseCount - 1 : pose)) + 1;
  if (pose != poseIndex) {
    poseIndex = pose;
    const float k = GetObjectKeyFrame(owner);
    const float position = static_cast<float>(kFramesPerPose * pose - kFramesPerPose) + k -
                           static_cast<float>(kFramesPerPose) *
                               std::floor((k - 1.0f) / static_cast<float>(kFramesPerPose));
    SetObjectKeyFrame(owner, position, nullptr);
    keyFramePos = position;
  }
  steerVisual = -a;
  if (forkNode != nullptr) SetNodeRotation(forkNode, Vec(0.0f, 0.0f, kForkAngles[pose - 1]));
  if (pedal == 1) flags |= kAnimating;
}
