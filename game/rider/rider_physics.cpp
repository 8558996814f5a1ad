// CRFExec physics: the two wheel ground points, ground contact, the per-step motion with drive,
// damping, side grip, gravity and steering, the nine-probe impact sweep and the crash limits.
#include "game/rider/rider_physics.h"

#include <cmath>
#include <cstdio>

#include "audio_net/engine_sounds.h"
#include "audio_net/sound.h"
#include "core/random.h"
#include "game/rider/crf_exec.h"
#include "game/rider/ground_cast.h"
#include "game/settings/game_settings.h"
#include "scene/collision.h"
#include "scene/engine_models.h"
#include "scene/engine_objects.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/object_node.h"

using namespace rider_physics;

namespace {

constexpr int kOneInThree = 10922;
constexpr int32_t kLandingVoices = 0;

float Dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Scaled(const Vec& v, float s) { return Vec(v.x * s, v.y * s, v.z * s); }
Vec Plus(const Vec& a, const Vec& b) { return Vec(a.x + b.x, a.y + b.y, a.z + b.z); }
Vec Minus(const Vec& a, const Vec& b) { return Vec(a.x - b.x, a.y - b.y, a.z - b.z); }
bool Finite(const Vec& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
float Clamp01(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }

// A segment query of the probe segments; true with the hit fraction, point and normal when
// something solid was hit.
bool ProbeQuery(Model3D* world, Vec* points, int32_t count, Type* ignore, float& fraction,
                Vec& point, Vec& normal) {
  RayIntersectsData query;
  query.SetSegments(points, count);
  query.ignore = ignore;
  query.flags = kSweepQueryFlags;
  const int32_t rc = QueryModelObjects(world, &query);
  if (rc == RayIntersectsData::kNoHit || query.hitObject == nullptr) return false;
  fraction = Clamp01(query.nearest);
  point = query.hitPoint;
  normal = query.hitNormal;
  return true;
}

}  // namespace

Matrix CRFExec::FrameToWorld() const {
  Matrix m;
  if (frameNode != nullptr) m = *GetNodeMatrix(frameNode);
  if (owner != nullptr) m.Multiply(owner->GetMatrix());
  return m;
}

// A null matrix means the owner's present placement. RiderPhysicsStep passes a trial placement
// instead, before the owner itself has moved. Its later formula for the origin undoes this one, so
// the wheel offsets, kWheelLift and kOriginShare have to agree.
void CRFExec::ComputeWheelPoints(const Matrix* matrix) {
  if (matrix == nullptr) {
    if (owner == nullptr) return;
    matrix = &owner->GetMatrix();
  }
  const Vec y = matrix->GetAxisY();
  const Vec z = matrix->GetAxisZ();
  const Vec o = matrix->GetTranslation();
  frontPoint = Minus(Plus(o, Scaled(y, kFrontWheelAhead)), Scaled(z, kWheelLift));
  rearPoint = Minus(Minus(o, Scaled(y, kRearWheelBehind)), Scaled(z, kWheelLift));
}

// Contact is rebuilt from zero on each call, and the wheel points are moved as well as read: a
// wheel at the ground is set exactly on it. The stored normals serve the friction of the next
// step.
void CRFExec::GroundContact(float seconds, const Matrix* matrix) {
  if (matrix == nullptr) {
    if (owner == nullptr) return;
    matrix = &owner->GetMatrix();
  }
  Model3D* world = World();
  contact = 0;
  struct Wheel {
    Vec* point;
    Vec* hit;
    Vec* normal;
    float* fallSpeed;
    int32_t bit;
  };
  Wheel wheels[2] = {{&frontPoint, &frontHit, &frontNormal, &frontFallSpeed, kFrontContact},
                     {&rearPoint, &rearHit, &rearNormal, &rearFallSpeed, kRearContact}};
  for (Wheel& w : wheels) {
    Vec& p = *w.point;
    // The ray starts above the wheel so that ground the wheel has already sunk into is still below
    // the start. The depth is measured from that raised start, not from the wheel.
    const Vec start(p.x, p.y, p.z + kCastRaise);
    const Vec end(p.x, p.y, start.z - kCastDepth);
    Vec hit, normal;
    bool found = false;
    if (world != nullptr) {
      found = CastToGround(world, start, end, owner, hit, normal);
    }
    // With no usable hit the ground is the level plane z = 0, which also keeps a rider beyond the
    // world's edge from falling without end.
    if (!found || !Finite(hit)) {
      hit = Vec(p.x, p.y, 0.0f);
      normal = Vec(0.0f, 0.0f, 1.0f);
    }
    *w.hit = hit;
    *w.normal = normal;
    if (p.z <= hit.z + kContactTolerance) {
      p.z = hit.z;
      contact |= w.bit;
      *w.fallSpeed = 0.0f;
    }
  }
  if (shadowNode != nullptr) SetNodePosition(shadowNode, shadowOffset);
  Vec local;
  matrix->InverseTransformPoint(frontHit, local);
  shadowOffset = Plus(local, kShadowFromFrontHit);
  // A wheel hanging while the other touches falls on its own.
  auto fall = [&](Vec& p, const Vec& hit, float& speed, int32_t bit) {
    // The speed is kept between calls, so the drop grows until the wheel lands. From rest, with
    // gravity 32.2 and a step of 0.1 s, the speed becomes -3.22 and the wheel drops 0.322.
    speed -= gravity * seconds;
    p.z += speed * seconds;
    if (p.z <= hit.z + kContactTolerance) {
      p.z = hit.z;
      contact |= bit;
      speed = 0.0f;
    }
  };
  // With both wheels in the air neither falls here, since gravity in the rider's velocity already
  // carries the whole bike. A fall that ends on the ground can turn single contact into
  // kBothContact.
  if (contact == kRearContact) {
    fall(frontPoint, frontHit, frontFallSpeed, kFrontContact);
  } else if (contact == kFrontContact) {
    fall(rearPoint, rearHit, rearFallSpeed, kRearContact);
  }
}

void CRFExec::BuildProbePoints(const Vec& displacement, Vec* out) {
  const Matrix m = FrameToWorld();
  for (int i = 0; i < kProbeCount; ++i) {
    Vec p;
    m.TransformPoint(kProbePoints[i], p);
    out[2 * i] = p;
    out[2 * i + 1] = Plus(p, displacement);
  }
}

// The target is both input and result: the wished position goes in and the reachable one comes
// out. After a hit the rider stops at the surface, loses the velocity into it and spends the rest
// of the move sliding along it.
void CRFExec::SweepMove(const Vec& start, Vec& target, float seconds) {
  (void)seconds;
  Model3D* world = World();
  const Vec d = Minus(target, start);
  if (world == nullptr) return;
  BuildProbePoints(d, probes);
  float t = 0.0f;
  Vec hitPoint, n;
  if (!ProbeQuery(world, probes, kProbeCount, owner, t, hitPoint, n)) {
    target = Plus(start, d);
    return;
  }
  // During a trick any impact is a crash, whatever its force. It is tested first because the first
  // crash wins: StartCrash sets the timer to 2 + 3 = 5 seconds, and later calls in the same step
  // then only clear the pending points.
  if (state != kStateRiding && state != kStateBunnyHop && state != kStateHopAirborne) {
    StartCrash(riderTables.crashKindForState[state], kCrashExtraSeconds, &n, velocity);
  }
  const Vec dHit = Scaled(d, t);
  Vec pHit = Plus(start, dHit);
  // Stop clear of the surface hit, on the side the probes came from: probes left touching it
  // would find it again at once when sliding along it, and the rider could never move again.
  const float nLength = n.Length();
  if (nLength > 0.0f && std::isfinite(nLength)) {
    const float away = Dot(d, n) > 0.0f ? -kImpactClearance : kImpactClearance;
    pHit = Plus(pHit, Scaled(n, away / nLength));
  }
  const float length = d.Length();
  float r = 0.0f;
  if (length > 0.0f) {
    // The share of the move still unspent: with a length of 2 and t = 0.25, 0.5 is used and r is
    // 0.75.
    r = (length - dHit.Length()) / length;
    if (r < 0.0f) r = 0.0f;
  }
  const float nn = Dot(n, n);
  Vec j;
  // The change of velocity that cancels motion along the normal. For n = (0, 0, 1) and velocity
  // (0, 10, -8) it is (0, 0, 8), leaving (0, 10, 0). Dividing by nn allows for a normal that is
  // not of unit length.
  if (nn > 0.0f) j = Scaled(n, -(Dot(velocity, n) / nn));
  const Matrix& m = owner->GetMatrix();
  Vec jl, vl;
  // The crash limits are meant in the rider's own axes, x sideways, y ahead and z up, so both
  // vectors are turned into them. The velocity is still the one before the impact.
  m.TransformVectorTransposed(j, jl);
  m.TransformVectorTransposed(velocity, vl);
  if (std::fabs(vl.x) > kSideImpactCrash) {
    StartCrash(kStatePancakeLeft, kCrashExtraSeconds, &n, hitPoint);
  }
  // The strongest axis of the push decides the kind of impact: z is a landing, y a head-on hit, x
  // a knock from the side. A wall ahead pushes backwards, so jl.y is negative there.
  const int axis = jl.DominantAxis();
  if (axis == 2) {
    if (jl.z > 2.0f * gravity) StartCrash(kStateNutSmash, kCrashExtraSeconds, &n, hitPoint);
  } else if (axis == 1) {
    if (jl.y < kHeadOnCrash) StartCrash(kStateEndover, kCrashExtraSeconds, &n, hitPoint);
  } else if (jl.x > kSideKnockCrash || jl.x < -kSideKnockCrash) {
    StartCrash(jl.x > 0.0f ? kStatePancakeLeft : kStatePancakeRight, kCrashExtraSeconds, &n,
               hitPoint);
  }
  // Landing sounds depend on the state as it is now, so a crash begun above that changed it also
  // silences the sounds of plain riding.
  if (axis == 2) {
    if (jl.z > kHardLanding && state == kStateRiding) {
      if (RandomNext() < kOneInThree) {
        char sound[32];
        std::snprintf(sound, sizeof sound, isMale ? "m%dLandGrunt" : "f%dLandGrunt", voice);
        PlayRiderSound(sound, kLandingVoices);
      }
      PlayRiderSound("landBunnyHop", kLandingVoices);
    } else if (jl.z > kHardLanding && state >= kStateFirstTrick && state <= kStateHopAirborne) {
      PlayRiderSound("LandTrick", kLandingVoices);
    } else if (jl.z > kSoftLanding && jl.z <= kHardLanding && state == kStateRiding) {
      PlayRiderSound("chainslap", kLandingVoices);
    }
  }
  velocity = Plus(velocity, j);
  // The unspent move without its part into the surface. With d = (0, 2, -1), n = (0, 0, 1) and r =
  // 0.75 the slide is (0, 1.5, 0).
  const Vec slide = Scaled(Minus(d, Scaled(n, Dot(d, n))), r);
  BuildProbePoints(slide, probes);
  float t2 = 0.0f;
  Vec p2, n2;
  // A second obstacle just shortens the slide; there is no third pass, and the velocity is not
  // changed again.
  if (ProbeQuery(world, probes, kProbeCount, owner, t2, p2, n2)) {
    target = Plus(pHit, Scaled(slide, t2));
  } else {
    target = Plus(pHit, slide);
  }
}

// Drive and friction use the contact left by the previous step; then come the move, the new
// attitude from the wheel points, fresh contact, gravity and steering. Position and attitude stay
// in locals until the end, so the probes start from the old placement and a bad step can be
// dropped.
void CRFExec::RiderPhysicsStep(float s) {
  if (owner == nullptr) return;
  Vec p = owner->GetPosition();
  Vec angles = owner->GetAngles();
  const Vec w = rearPoint;
  const Vec oldVelocity = velocity;
  bool writePosition = false;
  bool writeAttitude = false;

  Matrix m;
  // The heading includes the visible steering angle left by SetRiderPose, so drive and side grip
  // follow the steered direction rather than the frame's.
  m.MakeAxisRotation(Matrix::kRotationZ, steerVisual);
  if (frameNode != nullptr) m.Multiply(*GetNodeMatrix(frameNode));
  m.Multiply(owner->GetMatrix());
  const Vec heading = m.GetAxisY();
  const Vec side = m.GetAxisX();

  if (state == kStateRiding && contact != 0 && pedal == 1) {
    velocity = Plus(velocity, Scaled(heading, bike.power * s));
  }
  if (contact != 0) {
    Vec normal;
    if (contact == kBothContact) {
      normal = owner->GetMatrix().GetAxisZ();
    } else if (contact == kFrontContact) {
      normal = frontNormal;
    } else {
      normal = rearNormal;
    }
    // The velocity along the ground: its part along the normal taken away.
    const Vec u = Minus(velocity, Scaled(normal, Dot(velocity, normal)));
    groundVelocity = u;
    if (Dot(u, u) > kMovingSquared) {
      // Damping takes a share of the ground speed, not a fixed amount: at k = 0.05 a speed of 20
      // loses 1. Braking adds to the rolling resistance.
      const float k = (bike.rollingResistance + (pedal == -1 ? bike.brake : 0.0f)) * s;
      const Vec friction = Scaled(u, k);
      velocity = Minus(velocity, friction);
      // Grip opposes the sideways slip. Slip within the band from kGripLow to kGripHigh is
      // ignored, and a correction that is too strong throws the rider off below.
      float g = -Dot(u, side);
      if (g > kGripLow && g < kGripHigh) g = 0.0f;
      g *= bike.sideGrip;
      const Vec grip = Scaled(side, g);
      velocity = Plus(velocity, grip);
      Vec local;
      owner->GetMatrix().TransformVectorTransposed(grip, local);
      if (local.x > kSlideCrash || local.x < -kSlideCrash) {
        StartCrash(local.x > 0.0f ? kStatePancakeLeft : kStatePancakeRight, kCrashExtraSeconds,
                   &friction, velocity);
      }
    }
  } else {
    velocity = Minus(velocity, Scaled(velocity, bike.airDrag * s));
  }

  if (rearWheelNode != nullptr) {
    Vec spin;
    GetNodeRotation(rearWheelNode, spin);
    // Distance taken as radians, which is the turn of a wheel of radius 1: 10 units per second for
    // 0.1 s gives about 57.3 degrees. A wheel off the ground keeps its angle.
    spin.x -= std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y) * s *
              Matrix::kRadiansToDegrees;
    spin.x = std::fmod(spin.x, 360.0f);
    if (contact & kRearContact) SetNodeRotation(rearWheelNode, spin);
    if ((contact & kFrontContact) && frontWheelNode != nullptr) SetNodeRotation(frontWheelNode, spin);
  }

  // A rider at rest skips the whole placement, and contact keeps its last value.
  if (velocity.x != 0.0f || velocity.y != 0.0f || velocity.z != 0.0f) {
    Vec target = Plus(p, Scaled(velocity, s));
    if ((flags & kSweepOn) && World() != nullptr) SweepMove(p, target, s);
    const Vec move = Minus(target, p);
    frontPoint = Plus(frontPoint, move);
    rearPoint = Plus(rearPoint, move);
    if (contact == kBothContact) {
      // With both wheels down the front leads and the rear trails from its old place, which is
      // what turns the bike. If the gap is 1.25 wheelbases the factor is 0.2, so the rear moves
      // 0.25 wheelbase and exactly one remains.
      rearPoint = w;
      const Vec d = Minus(frontPoint, rearPoint);
      const float distance = d.Length();
      // Coinciding points give no direction to trail along.
      if (distance > 0.0f) rearPoint = Plus(rearPoint, Scaled(d, 1.0f - kWheelBase / distance));
    }
    const Vec d = Minus(frontPoint, rearPoint);
    const float flat = std::sqrt(d.x * d.x + d.y * d.y);
    float pitch = angles.x;
    float yaw = angles.z;
    if (flat > 0.0f || d.z != 0.0f) pitch = std::atan2(d.z, flat) * Matrix::kRadiansToDegrees;
    if (contact == 0) {
      pitch += airPitchStep;
    } else {
      airPitchStep = 0.0f;
    }
    // The bike faces along its y axis while atan2 measures from x: wheels lined up along +y give
    // 90, hence a yaw of 0.
    if (flat > 0.0f) yaw = std::atan2(d.y, d.x) * Matrix::kRadiansToDegrees - 90.0f;
    if (contact != kBothContact) {
      yaw -= steerAngle * s * (keySteer ? kAirKeyTurn : 1.0f);
      angles = Vec(pitch, angles.y, yaw);
    } else {
      Matrix a;
      a.FromEuler(Vec(pitch, 0.0f, yaw));
      Matrix turn;
      // The lean grows with speed times steering and turns about the bike's own forward axis.
      // Starting from zero roll each step keeps it from adding up.
      turn.MakeAxisAngle(a.GetAxisY(), velocity.Length() * steerAngle * kLeanPerSpeedSteer);
      a.Multiply(turn);
      a.ToEuler(angles);
    }
    Matrix placed;
    placed.SetTransform(angles, target, Object3D::kUnitScale);
    ComputeWheelPoints(&placed);
    GroundContact(s, &placed);
    // Trick points count only once both wheels are down; a crash before that has cleared them.
    if (contact == kBothContact) {
      score += pendingPoints;
      pendingPoints = 0;
    }
    // The origin is worked out from the wheel points after GroundContact has set them on the
    // ground, so the rider follows the terrain.
    p = Plus(Plus(Scaled(rearPoint, 1.0f - kOriginShare), Scaled(frontPoint, kOriginShare)),
             Scaled(placed.GetAxisZ(), kWheelLift));
    writePosition = true;
    writeAttitude = true;
  }

  // Added after the move, so this pull first shows in the next step's motion.
  if (flags & kGravityOn) velocity.z -= gravity * s;

  if (state == kStateRiding) {
    if (contact != kBothContact) {
      // The pitch change is stored for the next step, which applies it only if no wheel touches
      // and otherwise clears it.
      airPitchStep = -static_cast<float>(lean) * s * kAirRate;
      if (lean != 0) writeAttitude = true;
      if (keySteer) {
        steerAngle = steerInput != 0 ? -static_cast<float>(steerInput) * s * kAirRate : 0.0f;
        writeAttitude = true;
      }
    }
  }
  if (state == kStateRiding && steerInput != 0) {
    steerAngle += keySteer ? bike.keySteerRate * s * static_cast<float>(steerInput)
                           : static_cast<float>(steerInput) * s;
    float limit = kSteerLimit;
    if (contact & kFrontContact) {
      const float speedSquared = Dot(velocity, velocity);
      if (speedSquared > kFastSpeedSquared) {
        limit = kFastSteerLimit;
      } else if (speedSquared > kSlowSpeedSquared) {
        // Between the two speeds the limit drops by one degree per unit of speed: at kSlowSpeed +
        // 5 it is kSteerLimit - 5. It applies only while the front wheel is on the ground.
        limit = kSteerLimit - (std::sqrt(speedSquared) - kSlowSpeed);
      }
    }
    if (steerAngle > limit) steerAngle = limit;
    if (steerAngle < -limit) steerAngle = -limit;
  } else if (steerAngle != 0.0f && keySteer) {
    steerAngle *= kSteerDecay;
    if (std::fabs(steerAngle) < kSteerRest) steerAngle = 0.0f;
  }

  // Nothing that is not a number reaches the rider's place: a step that made one is dropped.
  if (!Finite(p) || !Finite(angles) || !Finite(velocity) || !std::isfinite(steerAngle)) {
    // The owner has not been moved yet, so recomputing the wheel points from its matrix undoes
    // their part of the step.
    velocity = Finite(oldVelocity) ? oldVelocity : Vec();
    if (!std::isfinite(steerAngle)) steerAngle = 0.0f;
    ComputeWheelPoints(nullptr);
    writePosition = false;
    writeAttitude = false;
  }
  if (writePosition) SetObjectPosition(owner, p);
  if (writeAttitude) {
    const Vec none;
    // The angle is held at its limit before it is written. The null vector leaves the stored crash
    // vectors as they were, and the flag is set even if a crash is already running.
    if (angles.x > kPitchLimit || angles.x < -kPitchLimit) {
      angles.x = angles.x > 0.0f ? kPitchLimit : -kPitchLimit;
      StartCrash(kStateFallBack, kCrashExtraSeconds, nullptr, none);
      flags |= kAttitudeCrash;
    }
    if (angles.y > kRollLimit) {
      angles.y = kRollLimit;
      StartCrash(kStatePancakeLeft, kCrashExtraSeconds, nullptr, none);
      flags |= kAttitudeCrash;
    } else if (angles.y < -kRollLimit) {
      angles.y = -kRollLimit;
      StartCrash(kStatePancakeRight, kCrashExtraSeconds, nullptr, none);
      flags |= kAttitudeCrash;
    }
    SetObjectRotation(owner, angles);
  }
  // This also sets steerVisual, which the next step reads for its heading.
  if (state == kStateRiding) SetRiderPose(steerAngle);
  if (!(flags & kComputer)) {
    // Wind is for a human rider. The sound is looked up until found and then kept; its volume
    // follows speed, and it is started only when silent so that it does not restart each step.
    if (windSound == nullptr && World() != nullptr) windSound = FindSound(World(), -1, kWindSoundName);
    if (windSound != nullptr) {
      SetSoundLooping(windSound, 1);
      SetSoundVolume(windSound, (kWindBase + velocity.Length() / kWindSpeed) * effectsGain);
      if (windSound->IsPlaying() == 0) PlaySound(windSound, 0);
    }
  }
}
