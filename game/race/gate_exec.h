// GateExec: the course gate behaviour (speed changes, forks, gate order, laps and finishing
// places), its creator "Gate", gate lookup by node number and the missed-gate marker.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/vec.h"
#include "scene/smart_solid.h"

class Model3D;
class Object3D;

class GateExec : public SmartSolid {
public:
  static constexpr float kDefaultSpeedChange = 35.0f;
  static constexpr int32_t kNoFork = -1;
  static constexpr int32_t kDefaultForkWeight = 50;
  // Owner flag: the gate takes part in queries as a trigger.
  static constexpr int32_t kOwnerTrigger = 0x400000;

  // Reads the owner's parameter lines; runs in the first pass.
  explicit GateExec(Object3D* owner);
  ~GateExec() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  int Reset() override;
  // -2 to a rider in the testing phase of a query (gates are never solid), else -1; the
  // touch notification after the query acts on the rider that passed.
  int Hit(const Vec& start, const Vec& end, int zero, Vec& hitPoint, Vec& hitNormal,
          Object3D* querying, int queryFlags) override;

  float speedChange = kDefaultSpeedChange;
  int32_t doTrick = 0;
  int32_t nodeNumber = 0;
  float isStart = 0.0f;
  float isEnd = 0.0f;
  int32_t forkToGateNumber = kNoFork;
  int32_t forkToGateWeight = kDefaultForkWeight;
  Object3D* marker = nullptr;
};

class GateCreator : public SmartSolidCreator {
public:
  static constexpr const char* kName = "Gate";
  static constexpr const char* kAuthor = "Brackenmoor, LLC.";
  static constexpr int32_t kVersion = 256;

  GateCreator();
  ~GateCreator() override;
  // A new GateExec for the owner, or null when memory runs out.
  SmartSolid* Create(Object3D* owner) override;
  // The seven default lines, in order; 1.
  int DescribeParameters(StrList& lines) override;
};

// Builds the "Gate" creator on the first call and adds it to smartSolidCreators on every call.
void RegisterGateCreator();

// The next finishing place handed out on the loaded course.
extern int32_t nextPlace;
// Starts the finishing places at 1; the world loader calls it for every newly loaded world
// (gates added during a race leave the places alone).
void ResetFinishingPlaces();

// The first world object, in object order, whose behaviour is a GateExec with that node
// number; null when none (or without a world).
Object3D* FindGateByNode(Model3D* world, int32_t node);
// Shows the missed-gate marker 10 feet above the ground under the gate, once per gate.
void ShowMissedGateMarker(Object3D* gate);

// The name of the marker model above missed gates and of the rider's arrow.
inline constexpr const char* kMissedGateMarker = "missed gate marker";
