// Particle: stepping (gravity, life, collision, spin) and its record.
#include "scene/behaviours/particle.h"

#include "core/matrix.h"
#include "core/type_io.h"
#include "scene/collision.h"
#include "scene/engine_models.h"
#include "scene/object3d.h"

// Advances a point mass by one time step and stores part of its state in a record. Step applies
// life and gravity first, then moves the point with or without a collision test, then turns the
// angles. The caller's position and angles are updated in place, and the position member receives
// a copy at the end.
CRF_REGISTER_TYPE(Particle, "Particle", nullptr, Type::ClassRecord());

namespace {

// Sweep query flags: trigger participants are asked, plus the sweep bit of the model query.
constexpr uint32_t kSweepQueryFlags = RayIntersectsData::kProbe | 0x8;

}  // namespace

Particle::Particle(Model3D* model)
    : flags(0), storedValue(0.0f), life(0.0f), model(model), ignoreObject(nullptr) {}

Particle::~Particle() = default;

TypeRecord* Particle::GetType() { return ClassRecord(); }

// Reads into locals and assigns only after the last value arrives, which keeps a failed read from
// changing anything. Position, spinAxis, model and the hit fields are not in the record and keep
// their values.
int Particle::Read(TypeIO& stream) {
  int32_t revision = 0;
  stream.ReadInt(revision);
  if (stream.flags & TypeIO::kErrorMask) return 0;
  Vec newVelocity, newSpin;
  if (!newVelocity.Read(stream) || !newSpin.Read(stream)) return 0;
  int32_t newFlags = 0;
  stream.ReadInt(newFlags);
  if (stream.flags & TypeIO::kErrorMask) return 0;
  float newStored = 0.0f, newLife = 0.0f;
  if (!stream.GetFloat(&newStored) || !stream.GetFloat(&newLife)) return 0;
  velocity = newVelocity;
  spin = newSpin;
  flags = newFlags;
  storedValue = newStored;
  life = newLife;
  return 1;
}

int Particle::Write(TypeIO& stream) {
  stream.WriteInt(kRevision);
  if (stream.flags & TypeIO::kErrorMask) return 0;
  if (!velocity.Write(stream) || !spin.Write(stream)) return 0;
  stream.WriteInt(flags);
  if (stream.flags & TypeIO::kErrorMask) return 0;
  if (!stream.PutFloat(storedValue) || !stream.PutFloat(life)) return 0;
  return 1;
}

int Particle::Step(float seconds, Vec& p, Vec& angles) {
  int result = 0;
  if (flags & kLimitedLife) {
    life -= seconds;
    // Life of exactly zero has not expired: 0.5 left and a 0.5 second step expires on the
    // following step. An expiring particle still moves.
    if (life < 0.0f) result = kStepExpired;
  }
  // Velocity changes before the move uses it: from rest, 0.1 seconds gives velocity.z of about
  // -3.165 and a drop of about 0.317.
  if (flags & kGravity) velocity.z -= seconds * kGravityAcceleration;
  Vec next(p.x + seconds * velocity.x, p.y + seconds * velocity.y, p.z + seconds * velocity.z);

  // Collision needs a model: without one the particle flies free.
  if (!(flags & kCollide) || model == nullptr) {
    p = next;
  } else {
    if (flags & kContact) {
      life += seconds;
      // Here life counts up as a clock. From 0 without limited life, steps of 0.04 reach 0.12 on
      // the third, the first that can hit.
      if (IsPointInModel(model, next) && life > kContactDelay) {
        ignoreObject = nullptr;
        hitPoint = Vec(0.0f, 0.0f, 0.0f);
        hitNormal = Vec(0.0f, 0.0f, 0.0f);
        result |= kStepHit;
      }
    } else {
      const Vec before = position;
      Object3D* thing = nullptr;
      bool hit = SweepModel(model, &thing, p, next, 0.0f, hitPoint, hitNormal, ignoreObject,
                            kSweepQueryFlags);
      // A behaviour told of the touch moved the particle: continue from there.
      if (position.x != before.x || position.y != before.y || position.z != before.z) {
        next = position;
        hit = false;
      }
      if (hit) {
        // Remembered so that the next sweep, starting from the same place, skips the object just
        // hit.
        ignoreObject = thing;
        result |= kStepHit;
      }
    }
    if (!(result & kStepHit)) p = next;
  }

  if (flags & kSpin) {
    Matrix rotation;
    rotation.FromEuler(angles);
    Matrix turn;
    turn.MakeAxisAngle(spinAxis, spin.x * seconds);
    rotation.Multiply(turn);
    rotation.ToEuler(angles);
  }
  position = p;
  return result;
}
