// ProjectileExec: particle flight, bounces and removal of the owner; its creator.
#include "scene/behaviours/projectile_exec.h"

#include <new>

#include "scene/engine_objects.h"
#include "scene/object3d.h"

// Advances a particle on each update and makes the owner follow it until the flight ends. A step
// with neither hit nor expiry copies the new pose to the owner; a hit spends a bounce if one is
// left; anything else clears the active flag and queues the owner's removal. Cleared, that flag
// makes later updates return 0.
CRF_REGISTER_TYPE(ProjectileExec, "ProjectileExec", nullptr, SmartSolid::ClassRecord());

namespace {

constexpr const char* kCreatorName = "Projectile";
constexpr const char* kCreatorAuthor = "Vantelle";
constexpr int32_t kCreatorVersion = 256;

}  // namespace

ProjectileExec::ProjectileExec(Object3D* owner) : SmartSolid(owner), bouncesLeft(0) {
  RunInFirstPass();
  if (owner != nullptr) {
    particle.position = owner->position;
    particle.model = owner->GetModel();
  }
  particle.flags |= Particle::kActive;
  particle.ignoreObject = owner;
}

ProjectileExec::~ProjectileExec() = default;

TypeRecord* ProjectileExec::GetType() { return ClassRecord(); }

int ProjectileExec::Update(float seconds) {
  if (!(particle.flags & Particle::kActive)) return 0;
  if (owner == nullptr) return 0;
  Vec p = particle.position;
  Vec angles = *GetObjectRotation(owner);
  const int r = particle.Step(seconds, p, angles);
  if (!(r & (Particle::kStepHit | Particle::kStepExpired))) {
    SetObjectPosition(owner, p);
    SetObjectRotation(owner, angles);
    return 1;
  }
  // A hit is tested before expiry, so a step reporting both still bounces while a bounce is left.
  // The owner keeps its old pose in this update.
  if ((r & Particle::kStepHit) && bouncesLeft > 0) {
    --bouncesLeft;
    const Vec& n = particle.hitNormal;
    Vec& v = particle.velocity;
    const float d = v.x * n.x + v.y * n.y + v.z * n.z;
    // Mirrors v about the surface and scales it, which needs n of unit length: v (10, 0, -10) with
    // n (0, 0, 1) gives d = -10, mirrored (10, 0, 10), kept (3, 0, 3).
    v = Vec(kBounceKeep * (v.x - 2.0f * d * n.x), kBounceKeep * (v.y - 2.0f * d * n.y),
            kBounceKeep * (v.z - 2.0f * d * n.z));
    particle.ignoreObject = owner;
    return 1;
  }
  // Cleared first because the removal is only queued: an update arriving before it takes effect
  // then does nothing.
  particle.flags &= ~Particle::kActive;
  RemoveObject(GetModel(), owner);  // queued on the model's server, which removes the owner
  return 1;
}

int ProjectileExec::RemoveOwner() { return RemoveObject(GetModel(), owner); }

ProjectileCreator::ProjectileCreator()
    : SmartSolidCreator(kCreatorName, kCreatorAuthor, kCreatorVersion) {}

ProjectileCreator::~ProjectileCreator() = default;

SmartSolid* ProjectileCreator::Create(Object3D* owner) {
  return new (std::nothrow) ProjectileExec(owner);
}

void RegisterProjectileCreator() {
  static ProjectileCreator creator;  // built on the first call, destroyed at exit
  RegisterSmartSolidCreator(&creator);
}
