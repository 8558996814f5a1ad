// CRFExec race statistics: laps, finishing, the expected gate and its aimed point, and the
// arrow on the player's rider that points at a missed gate.
#include "game/race/gate_exec.h"
#include "game/rider/crf_exec.h"
#include "game/settings/game_settings.h"
#include "scene/engine_models.h"
#include "scene/engine_objects.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/object_node.h"

namespace {

const Vec kArrowPosition(-5.0f, 0.0f, 4.0f);

// The lap count the riders race: setting 14 held to the 10 laps that are timed.
int32_t RaceLaps() {
  const int32_t laps = gameSettings.GetSetting(kSettingLaps);
  return laps < 1 ? 1 : (laps > CRFExec::kLapTimeCount ? CRFExec::kLapTimeCount : laps);
}

}  // namespace

void CRFExec::ResetRaceStats() {
  flags &= ~kFinished;
  place = 0;
  score = 0;
  pendingPoints = 0;
  lap = 0;
  for (float& t : lapTimes) t = 0.0f;
  watchedNode = -1;
  watchedSeconds = 0.0f;
}

bool CRFExec::AdvanceLap() {
  const int32_t laps = RaceLaps();
  if (lap == laps) return false;
  ++lap;
  nextNode = 0;
  nextGate = nullptr;
  return lap == laps;
}

int CRFExec::FinishRace(int32_t newPlace) {
  if (flags & kFinished) return 0;
  flags |= kFinished | kComputer;
  place = newPlace;
  return 1;
}

void CRFExec::AimAtGate(Object3D* gate) {
  if (gate == nullptr) return;
  const float xScale = gate->GetScale().x;
  // A gate without width has no lanes: every rider aims at its origin.
  const float along = xScale != 0.0f ? static_cast<float>(laneOffset) / xScale : 0.0f;
  gate->GetMatrix().TransformPoint(Vec(along, 0.0f, 0.0f), nextGatePoint);
}

int CRFExec::PassGateNode(int32_t node) {
  if (node != nextNode) return 0;
  ++nextNode;
  nextGate = FindGateByNode(World(), nextNode);
  if (nextGate != nullptr) AimAtGate(nextGate);
  return 1;
}

void CRFExec::PointGateArrow(const Vec& point) {
  if (gameSettings.GetSetting(kSettingEvent) == kEventTrials || owner == nullptr) return;
  arrowTarget = point;
  if (arrowNode != nullptr) return;
  ObjectNode* root = GetObjectNode(owner);
  if (root == nullptr) return;
  arrowNode = AddChildNode(root);
  if (arrowNode == nullptr) return;
  SetNodePosition(arrowNode, kArrowPosition);
  if (Model3D* world = World()) {
    if (Model3D* model = FindSubModel(world, -1, kMissedGateMarker)) SetNodeModel(arrowNode, model);
  }
}

void CRFExec::HideGateArrow() {
  if (gameSettings.GetSetting(kSettingGateGuidance) != 0 || arrowNode == nullptr) return;
  if (GroupNode* parent = GetNodeParent(arrowNode)) DeleteChildNode(parent, arrowNode);
  arrowNode = nullptr;
}
