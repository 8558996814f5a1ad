// HeadlessRace: a race run without a screen on a world with gates, as the race screen runs
// it: a session on the one-machine server, computer opponents made at the starting line, the
// release, a fixed step of 1/60 s, standings, a scripted player and the Trials time limit.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio_net/local_server.h"
#include "core/random.h"
#include "game/race/gate_exec.h"
#include "game/race/race_step.h"
#include "game/rider/crf_exec.h"
#include "game/settings/game_settings.h"
#include "scene/engine_models.h"
#include "scene/engine_objects.h"
#include "scene/model3d.h"
#include "scene/object3d.h"

namespace headless_race {

inline constexpr const char* kPlayerName = "local client";
inline constexpr float kFrameSeconds = 1.0f / 60.0f;
inline constexpr int32_t kGateRaceFirstNode = 100;

struct RiderResult {
  bool finished = false;
  int32_t place = 0;
  int32_t lap = 0;
  int32_t score = 0;
  float lapTimes[CRFExec::kLapTimeCount] = {};
  std::vector<int32_t> nodes;  // every expected-gate number the rider moved on to, in order
};

struct RaceResult {
  std::vector<RiderResult> riders;  // the player first
  float seconds = 0.0f;             // simulated time until every rider finished (or the limit)
  bool allFinished = false;
  bool allFinite = true;
};

class HeadlessRace {
public:
  // The world must hold its gates and "starting line"; the race binds its own server.
  HeadlessRace(Model3D* world, int32_t event, int32_t laps, int32_t opponents)
      : world_(world), event_(event) {
    gameSettings.SetSetting(kSettingEvent, event);
    gameSettings.SetSetting(kSettingGateGuidance, 0);
    gameSettings.SetSetting(kSettingLaps, laps);
    gameSettings.SetSetting(kSettingLimitSwitch, event == kEventTrials ? 1 : 0);
    gameSettings.SetSetting(kSettingTimeLimit, 1);
    if (event == kEventDownhill || event == kEventGateRace) gameSettings.SetSetting(kSettingLaps, 1);
    if (event == kEventGateRace) opponents = 1;
    opponents_ = opponents;
  }
  ~HeadlessRace() {
    server_.StopSession();
    server_.AttachModel(nullptr);
    world_->SetServer(nullptr);
  }

  // Starts the session and the opponents; false when the player's rider is missing.
  bool Start() {
    ResetFinishingPlaces();
    AttachModelServer(world_, &server_);
    if (server_.StartSession(kPlayerName, "CRF") == 0) return false;
    Object3D* player = FindObject(world_, -1, kPlayerName);
    player_ = RiderOf(player);
    if (player_ == nullptr) return false;
    player_->ResetRaceStats();
    riders_.push_back(player_);
    Object3D* line = FindObject(world_, -1, "starting line");
    Matrix m;
    Matrix shift;
    if (line != nullptr) {
      m = line->GetMatrix();
      const Vec x = line->GetMatrix().GetAxisX();
      shift.MakeTranslation(Vec(3.0f * x.x, 3.0f * x.y, 3.0f * x.z));
    }
    for (int32_t i = 0; i < opponents_; ++i) {
      m.Multiply(shift);
      Object3D* object = CreateObject(world_, nullptr);
      if (object == nullptr) return false;
      object->SetMatrix(m);
      SetObjectBehaviour(object, "CRF");
      CRFExec* rider = RiderOf(object);
      if (rider == nullptr) return false;
      rider->flags |= CRFExec::kComputer;
      rider->ChooseRiderLook();
      rider->laneOffset = 3 * (i + 1);
      rider->ResetRaceStats();
      if (event_ == kEventGateRace) rider->nextNode = kGateRaceFirstNode;
      if (AddObject(world_, object) == nullptr) return false;
      riders_.push_back(rider);
    }
    // The countdown ends: everyone is released.
    for (CRFExec* rider : riders_) {
      rider->inputEnabled = 1;
      rider->flags |= CRFExec::kReleased;
    }
    results_.riders.resize(riders_.size());
    finishedSeen_.assign(riders_.size(), false);
    for (size_t i = 0; i < riders_.size(); ++i) results_.riders[i].nodes.push_back(riders_[i]->nextNode);
    return true;
  }

  // The player's bike rides itself from here on, as the computer riders do (it aims afresh at
  // its next gate).
  void ComputerRidesPlayer() {
    computerPlayer_ = true;
    player_->flags |= CRFExec::kComputer;
    player_->nextGate = nullptr;
  }

  // One frame: the player's commands, the world step, standings and the time limit.
  void Frame(float seconds = kFrameSeconds) {
    if (!(player_->flags & CRFExec::kFinished) && !computerPlayer_) Drive(*player_);
    StepRace(&server_, seconds);
    if (event_ == kEventTrials && (player_->flags & CRFExec::kFinished) == 0 &&
        static_cast<int32_t>(player_->lapTimes[0]) / 60 >= gameSettings.GetSetting(kSettingTimeLimit)) {
      player_->flags |= CRFExec::kFinished;
    }
    if (!(player_->flags & CRFExec::kFinished)) OrderRiders();
    elapsed_ += seconds;
    for (size_t i = 0; i < riders_.size(); ++i) {
      CRFExec* r = riders_[i];
      std::vector<int32_t>& nodes = results_.riders[i].nodes;
      // Finished riders ride on under computer control; their course is what came before.
      if (!finishedSeen_[i] && nodes.back() != r->nextNode) nodes.push_back(r->nextNode);
      if (r->flags & CRFExec::kFinished) finishedSeen_[i] = true;
      const Vec& p = r->owner->GetPosition();
      if (!Finite(p) || !Finite(r->velocity)) results_.allFinite = false;
    }
  }

  bool AllFinished() const {
    for (CRFExec* r : riders_) {
      if (!(r->flags & CRFExec::kFinished)) return false;
    }
    return true;
  }

  // Runs until every rider finished or the simulated limit, in steps of the given length.
  RaceResult Run(float limitSeconds, float frameSeconds = kFrameSeconds) {
    while (elapsed_ < limitSeconds && !AllFinished()) Frame(frameSeconds);
    results_.seconds = elapsed_;
    results_.allFinished = AllFinished();
    for (size_t i = 0; i < riders_.size(); ++i) {
      RiderResult& out = results_.riders[i];
      out.finished = (riders_[i]->flags & CRFExec::kFinished) != 0;
      out.place = riders_[i]->place;
      out.lap = riders_[i]->lap;
      out.score = riders_[i]->score;
      for (int k = 0; k < CRFExec::kLapTimeCount; ++k) out.lapTimes[k] = riders_[i]->lapTimes[k];
    }
    return results_;
  }

  const std::vector<CRFExec*>& Riders() const { return riders_; }
  CRFExec* Player() const { return player_; }
  LocalServer& Server() { return server_; }

private:
  static bool Finite(const Vec& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
  }

  // The scripted player: pedal below 40 feet per second, and steer through SteerTo towards
  // the middle of the expected gate.
  void Drive(CRFExec& rider) {
    const float speed = rider.velocity.Length();
    if (speed < 40.0f && rider.pedal != 1) rider.Command(Pedal, nullptr);
    if (speed > 45.0f && rider.pedal == 1) rider.Command(StopPedal, nullptr);
    Object3D* gate = FindGateByNode(world_, rider.nextNode);
    if (gate == nullptr) return;
    // The middle of the gate's span along its X axis.
    const float middle = 0.5f * (gate->GetBoundsMin().x + gate->GetBoundsMax().x);
    Vec target;
    gate->GetMatrix().TransformPoint(Vec(middle, 0.0f, 0.0f), target);
    Vec local;
    rider.owner->GetMatrix().InverseTransformPoint(target, local);
    const float bearing = std::atan2(local.x, local.y) * 57.29578f;
    float wanted = bearing < -20.0f ? -20.0f : (bearing > 20.0f ? 20.0f : bearing);
    if (wanted > 0.5f) wanted += 5.0f;
    if (wanted < -0.5f) wanted -= 5.0f;
    float input = (wanted - rider.steerAngle) * 10.0f;
    input = input < -45.0f ? -45.0f : (input > 45.0f ? 45.0f : input);
    int32_t value = static_cast<int32_t>(input);
    rider.Command(SteerTo, &value);
  }

  // Next-gate number for the standings: computer riders of a gate race count from 100.
  int32_t GateNumber(const CRFExec& r) const {
    return event_ == kEventGateRace && (r.flags & CRFExec::kComputer) &&
                   !(&r == player_) ? r.nextNode - kGateRaceFirstNode : r.nextNode;
  }

  // True when r ranks ahead of s.
  bool Beats(const CRFExec& r, const CRFExec& s) const {
    if (event_ == kEventTrials) return s.score < r.score;
    const bool rf = (r.flags & CRFExec::kFinished) != 0;
    const bool sf = (s.flags & CRFExec::kFinished) != 0;
    if (sf && !rf) return false;
    if (rf && !sf) return true;
    if (rf && sf && s.place > r.place) return true;
    if (s.lap != r.lap) return s.lap < r.lap;
    if (GateNumber(s) != GateNumber(r)) return GateNumber(s) < GateNumber(r);
    return s.owner->GetPosition().DistanceSquared(s.nextGatePoint) >=
           r.owner->GetPosition().DistanceSquared(s.nextGatePoint);
  }

  void OrderRiders() {
    standings_.clear();
    standings_.push_back(player_);
    for (size_t i = 1; i < riders_.size(); ++i) {
      CRFExec* r = riders_[i];
      size_t at = standings_.size();
      for (size_t k = 0; k < standings_.size(); ++k) {
        if (Beats(*r, *standings_[k])) {
          at = k;
          break;
        }
      }
      standings_.insert(standings_.begin() + static_cast<long>(at), r);
    }
    for (size_t k = 0; k < standings_.size(); ++k) standings_[k]->place = static_cast<int32_t>(k + 1);
  }

  Model3D* world_;
  int32_t event_;
  int32_t opponents_ = 0;
  LocalServer server_;
  CRFExec* player_ = nullptr;
  std::vector<CRFExec*> riders_;
  std::vector<CRFExec*> standings_;
  RaceResult results_;
  std::vector<bool> finishedSeen_;
  float elapsed_ = 0.0f;
  bool computerPlayer_ = false;
};

}  // namespace headless_race
