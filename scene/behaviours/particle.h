// Particle: the point-mass integrator (gravity, limited life, collision against a model, spin).
#pragma once

#include <cstdint>

#include "core/type.h"
#include "core/vec.h"

class Model3D;
class Object3D;
class TypeIO;

// A position and velocity advanced by a time step. The model and the ignored object are not
// owned.
class Particle : public Type {
public:
  // flags bits.
  static constexpr int32_t kGravity = 0x2;   // velocity.z loses kGravityAcceleration per second
  static constexpr int32_t kCollide = 0x4;   // collide with model
  static constexpr int32_t kContact = 0x8;   // with kCollide: point-in-solid test, not a sweep
  static constexpr int32_t kLimitedLife = 0x10;
  static constexpr int32_t kActive = 0x20;   // ProjectileExec moves only an active particle
  static constexpr int32_t kSpin = 0x40;

  // Step result bits.
  static constexpr int kStepHit = 4;
  static constexpr int kStepExpired = 16;

  static constexpr float kGravityAcceleration = 31.653748f;  // units per second squared
  // Contact-mode time that must pass before a point inside solid space counts as a hit.
  static constexpr float kContactDelay = 0.1f;

  // Record revision written; the revision read is ignored.
  static constexpr int32_t kRevision = 0;

  // Every field zero; the model is stored.
  explicit Particle(Model3D* model = nullptr);
  ~Particle() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // Revision, velocity, spin, flags, storedValue and life. 1, or 0 when the stream fails
  // (nothing is changed then).
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // Advances by seconds: position and angles (degrees) in/out. The result has kStepExpired when
  // the life ran out in this step and kStepHit when something was hit (position then stays).
  int Step(float seconds, Vec& position, Vec& angles);

  Vec position;
  Vec velocity;      // units per second
  Vec spin;          // x: spin rate in radians per second about spinAxis; y, z only stored
  Vec spinAxis;
  int32_t flags;
  float storedValue; // carried and stored
  float life;        // seconds left; in contact mode the time spent in contact mode
  Model3D* model;    // collided against; not owned
  Object3D* ignoreObject;  // skipped by the sweep; not owned
  Vec hitPoint;
  Vec hitNormal;
};
