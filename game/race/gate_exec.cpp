// GateExec: gates of a course, the "Gate" creator and its parameter lines, gate lookup and the
// missed-gate marker.
#include "game/race/gate_exec.h"

#include <new>

#include "core/random.h"
#include "game/rider/crf_exec.h"
#include "game/rider/ground_cast.h"
#include "game/settings/game_settings.h"
#include "scene/collision.h"
#include "scene/engine_models.h"
#include "scene/engine_objects.h"
#include "scene/model3d.h"
#include "scene/object3d.h"

// GateCreator builds a GateExec for an object, and the constructor reads the gate's settings from
// its parameters. From then on Hit drives everything: it ignores whatever is not a rider, sets the
// rider's target speed, and then finishes the run, picks a fork, reports a missed gate or counts a
// passed one. A miss puts a marker on the expected gate, found by its node number, and passing
// that gate later removes it. Finishing places come from one counter shared by all gates, so
// ResetFinishingPlaces must run before places are to start at 1 again.
CRF_REGISTER_TYPE(GateExec, "GateExec", nullptr, SmartSolid::ClassRecord());

int32_t nextPlace = 1;

namespace {

constexpr int kQueryProbe = 0x2;
constexpr int kIgnore = RayIntersectsData::kNoHit;
constexpr int kPassThrough = RayIntersectsData::kTouchPass;

constexpr const char* kParameterLines[] = {
    "SpeedChange 35.0", "DoTrick 0.0f",        "NodeNumber 0",        "IsStart 0",
    "IsEnd 0",          "ForkToGateNumber -1", "ForkToGateWeight 50",
};

// The marker stands this far above the ground found under the gate, cast from kCastAbove
// above the gate down to kCastBelow below it.
constexpr float kMarkerHeight = 10.0f;
constexpr float kCastAbove = 100.0f;
constexpr float kCastBelow = 156.0f;
const Vec kMarkerAngles(-90.0f, 0.0f, 0.0f);

constexpr int32_t kPercent = 100;

}  // namespace

void ResetFinishingPlaces() { nextPlace = 1; }

GateExec::GateExec(Object3D* owner) : SmartSolid(owner) {
  speedChange = GetParamFloat("SpeedChange", kDefaultSpeedChange);
  // Read as a float and cut to a whole number, since the default parameter line writes it as 0.0f.
  doTrick = static_cast<int32_t>(GetParamFloat("DoTrick", 0.0f));
  nodeNumber = GetParamInt("NodeNumber", 0);
  isStart = GetParamFloat("IsStart", 0.0f);
  isEnd = GetParamFloat("IsEnd", 0.0f);
  forkToGateNumber = GetParamInt("ForkToGateNumber", kNoFork);
  // A second parameter name for the same setting, consulted only when the first yields no fork.
  if (forkToGateNumber == kNoFork) forkToGateNumber = GetParamInt("ForkToGate", kNoFork);
  forkToGateWeight = GetParamInt("ForkToGateWeight", kDefaultForkWeight);
  RunInFirstPass();
  ModifyOwnerFlags(kOwnerTrigger, 0);
}

GateExec::~GateExec() = default;

TypeRecord* GateExec::GetType() { return ClassRecord(); }

int GateExec::Reset() { return 1; }

int GateExec::Hit(const Vec&, const Vec&, int, Vec&, Vec&, Object3D* querying, int queryFlags) {
  if (querying == nullptr) return kIgnore;
  CRFExec* rider = RiderOf(querying);
  // Probes are answered before anything below changes the rider, the marker or the finishing
  // places.
  if (queryFlags & kQueryProbe) return rider != nullptr ? kPassThrough : kIgnore;
  if (rider == nullptr) return kIgnore;
  // Set ahead of all the branches, so it holds even for a gate taken out of order or in trials.
  rider->targetSpeed = speedChange;
  const bool player = !(rider->flags & CRFExec::kComputer);
  const int32_t event = gameSettings.GetSetting(kSettingEvent);
  // A downhill run ends here for the player without a lap count or a check for missed gates. The
  // finished flag keeps a second touch from using up another place.
  if (event == kEventDownhill && player && isEnd != 0.0f) {
    if (rider->flags & CRFExec::kFinished) return kIgnore;
    rider->nextNode = nodeNumber;
    rider->FinishRace(nextPlace);
    ++nextPlace;
    return kIgnore;
  }
  if (forkToGateNumber != kNoFork) {
    // Scales the draw to 0..100, in 64 bits so that the product cannot overflow. With weight 50,
    // results 0 to 50 keep this gate's own node and 51 to 100 take the fork.
    const int32_t p = static_cast<int32_t>(static_cast<int64_t>(RandomNext()) * kPercent / RANDOM_MAX);
    rider->nextNode = p <= forkToGateWeight ? nodeNumber : forkToGateNumber;
    rider->nextGate = nullptr;
    return kIgnore;
  }
  if (player && event == kEventTrials) return kIgnore;
  Model3D* world = GetModel();
  // With nextNode 5, gates 4 and 5 go on to PassGateNode, while 3 or 6 counts as a miss and marks
  // gate 5. Computer riders skip this test.
  if (player && (nodeNumber < rider->nextNode - 1 || nodeNumber > rider->nextNode)) {
    if (Object3D* expected = FindGateByNode(world, rider->nextNode)) {
      ShowMissedGateMarker(expected);
      rider->PointGateArrow(expected->GetPosition());
    }
    return kIgnore;
  }
  if (rider->PassGateNode(nodeNumber) == 0) return kIgnore;
  // A marker here means the player missed this gate before. Guidance then moves on to the next
  // gate if the setting is on; otherwise the arrow is hidden.
  if (marker != nullptr && player) {
    RemoveObject(world, marker);
    // Must be cleared, because ShowMissedGateMarker adds nothing while a gate still holds a
    // marker.
    marker = nullptr;
    if (gameSettings.GetSetting(kSettingGateGuidance) != 0) {
      if (Object3D* next = FindGateByNode(world, rider->nextNode)) {
        ShowMissedGateMarker(next);
        rider->PointGateArrow(next->GetPosition());
      }
    } else {
      rider->HideGateArrow();
    }
  }
  if (isEnd != 0.0f) {
    // AdvanceLap stands first in the condition, so it is called even for a rider who has already
    // finished.
    if (rider->AdvanceLap() && !(rider->flags & CRFExec::kFinished)) {
      rider->FinishRace(nextPlace);
      ++nextPlace;
    }
  }
  return kIgnore;
}

Object3D* FindGateByNode(Model3D* world, int32_t node) {
  if (world == nullptr) return nullptr;
  const int32_t count = world->GetObjectCount();
  for (int32_t i = 0; i < count; ++i) {
    Object3D* object = world->GetObject(i);
    SmartSolid* behaviour = object != nullptr ? object->GetBehaviour() : nullptr;
    // The type test must precede the cast, as objects can carry other behaviours. Of several gates
    // with the same number, the first in object order is returned.
    if (behaviour == nullptr || !IsKindOf(behaviour->GetType(), GateExec::ClassRecord())) continue;
    if (static_cast<GateExec*>(behaviour)->nodeNumber == node) return object;
  }
  return nullptr;
}

void ShowMissedGateMarker(Object3D* gate) {
  if (gate == nullptr) return;
  SmartSolid* behaviour = gate->GetBehaviour();
  if (behaviour == nullptr || !IsKindOf(behaviour->GetType(), GateExec::ClassRecord())) return;
  GateExec* exec = static_cast<GateExec*>(behaviour);
  Model3D* world = gate->GetModel();
  if (exec->marker != nullptr || world == nullptr) return;
  Object3D* marker = CreateObject(world, nullptr);
  if (marker == nullptr) return;
  // Without its model the marker is an object without a sub-model.
  marker->SetSubModel(Object3D::kNoSubModel, 0);
  if (Model3D* model = FindSubModel(world, -1, kMissedGateMarker)) SetObjectSubModel(marker, model);
  const Vec at = gate->GetPosition();
  Vec hit, normal;
  Vec position(at.x, at.y, at.z + kMarkerHeight);
  // For a gate at height 50 the cast runs from 150 down to -106. Ground at 20 puts the marker at
  // 30; with no ground found it stays at 60, measured from the gate.
  if (CastToGround(world, Vec(at.x, at.y, at.z + kCastAbove), Vec(at.x, at.y, at.z - kCastBelow),
                   gate, hit, normal)) {
    position = Vec(hit.x, hit.y, hit.z + kMarkerHeight);
  }
  SetObjectPosition(marker, position);
  SetObjectRotation(marker, kMarkerAngles);
  // Keeps what AddObject returns, which is the pointer Hit later passes to RemoveObject.
  exec->marker = AddObject(world, marker);
}

GateCreator::GateCreator() : SmartSolidCreator(kName, kAuthor, kVersion) {}

GateCreator::~GateCreator() = default;

SmartSolid* GateCreator::Create(Object3D* owner) { return new (std::nothrow) GateExec(owner); }

int GateCreator::DescribeParameters(StrList& lines) {
  for (const char* text : kParameterLines) {
    Str* line = new (std::nothrow) Str(text);
    if (line != nullptr) lines.Append(line);  // a failed Append destroys the line
  }
  return 1;
}

void RegisterGateCreator() {
  static GateCreator creator;  // built on the first call, destroyed at exit
  RegisterSmartSolidCreator(&creator);
}
