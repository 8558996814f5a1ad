// WipeoutExec: a tumbling fragment of crash debris (the rider's body or the bike) that flies,
// falls, bounces and rolls until its life ends, and its creator "Wipeout".
#pragma once

#include <cstdint>

#include "core/vec.h"
#include "scene/smart_solid.h"

class WipeoutExec : public SmartSolid {
public:
  // Debris falls with this gravity, feet per second squared.
  static constexpr float kGravity = 31.653748f;
  // The share of the motion that counts as rolling, and the roll in radians per foot (a ball
  // of radius 0.45 feet).
  static constexpr float kRollShare = 0.3f;
  static constexpr float kRollPerFoot = 2.22222f;
  // The probe segments start this far below the rolling centre, the second one foot ahead.
  static constexpr float kProbeDrop = 1.5f;
  // Query flags of the debris probes.
  static constexpr uint32_t kQueryFlags = 10;
  // Owner flag: debris is collided by queries.
  static constexpr int32_t kOwnerCollidable = 0x4000;

  // All fields zero; the owner runs in the first pass and is collidable.
  explicit WipeoutExec(Object3D* owner);
  ~WipeoutExec() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // 1 after queueing its own removal at the end of its life, else 0.
  int Update(float seconds) override;

  Vec velocity;
  Vec spawnVector;    // set by the spawner, not used by the motion
  Vec centre;         // the rolling centre in the owner's space
  float spawnValue = 0.0f;  // set by the spawner, not used by the motion
  float life = 0.0f;

private:
  bool removed = false;  // the removal is queued once
};

class WipeoutCreator : public SmartSolidCreator {
public:
  static constexpr const char* kName = "Wipeout";
  static constexpr const char* kAuthor = "Brackenmoor, LLC.";
  static constexpr int32_t kVersion = 256;

  WipeoutCreator();
  ~WipeoutCreator() override;
  // A new WipeoutExec for the owner, or null when memory runs out.
  SmartSolid* Create(Object3D* owner) override;
};

// Builds the "Wipeout" creator on the first call and adds it to smartSolidCreators on every
// call.
void RegisterWipeoutCreator();

// The wipeout behaviour of an object, or null.
WipeoutExec* WipeoutOf(Object3D* object);
