// ProjectileExec and its creator "Projectile": moves the owner as a particle, bounces it off
// what it hits while bounces are left, and removes the owner when its flight ends.
#pragma once

#include <cstdint>

#include "scene/behaviours/particle.h"
#include "scene/smart_solid.h"

class ProjectileExec : public SmartSolid {
public:
  // Share of the speed a bounce keeps.
  static constexpr float kBounceKeep = 0.3f;

  // Runs in the first pass; the particle starts at the owner's position in the owner's model,
  // active, ignoring the owner, with no bounces.
  explicit ProjectileExec(Object3D* owner);
  ~ProjectileExec() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // Steps the particle and moves the owner, bounces, or ends the flight. 0 when inactive, else 1.
  int Update(float seconds) override;
  // Queues the owner's removal through its model's server; RemoveObject's result.
  virtual int RemoveOwner();

  int32_t bouncesLeft;
  Particle particle;
};

class ProjectileCreator : public SmartSolidCreator {
public:
  ProjectileCreator();
  ~ProjectileCreator() override;

  // A new ProjectileExec for the owner, or null when memory runs out.
  SmartSolid* Create(Object3D* owner) override;
};

// Builds the "Projectile" creator on the first call and adds it to smartSolidCreators on every
// call.
void RegisterProjectileCreator();
