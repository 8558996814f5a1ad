// CRFExec: the rider-and-bike behaviour (look, bike, wheel-contact physics, commands, tricks
// and crashes, race statistics, computer control), its creator "CRF" and the rider commands.
#pragma once

#include <cstdint>

#include "core/matrix.h"
#include "core/vec.h"
#include "game/rider/rider_tables.h"
#include "scene/smart_solid.h"

class GroupNode;
class Model3D;
class Object3D;
class ObjectNode;
class Sound;

// Rider command codes; a release is its press code + 1 where one exists.
enum RiderCommand : int32_t {
  Pedal = 3,
  StopPedal = 4,
  Brake = 5,
  ReleaseBrake = 6,
  SteerLeft = 7,
  ReleaseSteerLeft = 8,
  SteerRight = 9,
  ReleaseSteerRight = 10,
  LeanBack = 11,
  ReleaseLeanBack = 12,
  LeanForward = 13,
  ReleaseLeanForward = 14,
  SteerTo = 15,
  Stand = 17,
  Sit = 18,
  BunnyHop = 19,
  ReleaseBunnyHop = 20,
  TrickModifier = 23,  // a binding value only, never sent
  Trick = 25,
};

class CRFExec : public SmartSolid {
public:
  // Rider flags.
  static constexpr int32_t kStanding = 0x1;
  static constexpr int32_t kGravityOn = 0x2;
  static constexpr int32_t kSweepOn = 0x4;
  static constexpr int32_t kConstructedMark = 0x10;  // set at construction; nothing tests it
  static constexpr int32_t kAnimating = 0x20;
  static constexpr int32_t kComputer = 0x40;
  static constexpr int32_t kAttitudeCrash = 0x80;
  static constexpr int32_t kAnimationStarted = 0x100;
  static constexpr int32_t kReleased = 0x200;
  static constexpr int32_t kFinished = 0x400;
  static constexpr int32_t kPedalHeld = 0x1000;
  static constexpr int32_t kInitialFlags = kGravityOn | kSweepOn | kConstructedMark;  // 22

  // Contact bits.
  static constexpr int32_t kFrontContact = 0x1;
  static constexpr int32_t kRearContact = 0x2;
  static constexpr int32_t kBothContact = kFrontContact | kRearContact;

  // Owner object flags of a visible, collided rider: collidable and a trigger participant.
  static constexpr int32_t kOwnerShown = 0x404000;

  static constexpr float kGravity = 32.2f;
  static constexpr float kInitialTargetSpeed = 35.0f;
  static constexpr int32_t kInitialPose = 4;
  static constexpr int32_t kLapTimeCount = 10;
  static constexpr int32_t kProbeCount = 9;
  static constexpr int32_t kProbeArraySize = 68;

  // Crash timing: the rider reappears for the last kReappearSeconds of a crash; a crash lasts
  // its extra seconds plus kCrashBaseSeconds.
  static constexpr float kReappearSeconds = 3.0f;
  static constexpr float kCrashBaseSeconds = 3.0f;
  static constexpr float kCrashExtraSeconds = 2.0f;

  explicit CRFExec(Object3D* owner);
  ~CRFExec() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  int Reset() override;
  int Update(float seconds) override;
  int Hit(const Vec& start, const Vec& end, int zero, Vec& hitPoint, Vec& hitNormal,
          Object3D* querying, int queryFlags) override;
  int Command(int code, void* data) override;

  // --- Look and nodes ---------------------------------------------------------------
  void ChooseRiderLook();
  void BuildRiderNodes();

  // --- Tricks, crashes and animation --------------------------------------------------
  void StartTrick(TrickState newState);
  void StartCrash(TrickState kind, float extraSeconds, const Vec* vector1, const Vec& vector2);
  void PlayWipeoutSounds();
  void SetRiderPose(float angle);
  // What follows when the key-frame advance reports a loop or a return to frame 0.
  void OnAnimationEnd();
  void SpawnWipeout();

  // --- Physics ------------------------------------------------------------------------
  void RiderPhysicsStep(float seconds);
  void ComputeWheelPoints(const Matrix* matrix);
  void GroundContact(float seconds, const Matrix* matrix);
  void SweepMove(const Vec& start, Vec& target, float seconds);
  // The nine segments from each probe point (world space) to that point plus the
  // displacement, start and end by turns: 18 points of out (which needs room for 36).
  void BuildProbePoints(const Vec& displacement, Vec* out);

  // --- Race statistics ----------------------------------------------------------------
  void ResetRaceStats();
  bool AdvanceLap();
  int FinishRace(int32_t newPlace);
  int PassGateNode(int32_t node);
  void PointGateArrow(const Vec& point);
  void HideGateArrow();

  // --- Computer control ---------------------------------------------------------------
  void ComputerRiderControl(float seconds);
  // Computer control's way out of a trap: kStuckSeconds without coming kStuckProgress feet
  // nearer the aimed point (against a wall, behind a tree, round and round a gate) puts the
  // rider back on the course kReturnDistance feet before its next gate, facing through it.
  static constexpr float kStuckSeconds = 10.0f;
  static constexpr float kStuckProgress = 2.0f;
  static constexpr float kReturnDistance = 20.0f;
  void WatchProgress(float seconds);
  void ReturnToCourse();

  // The frame node's matrix times the owner's: the bike frame in the world.
  Matrix FrameToWorld() const;
  // nextGatePoint := the gate's matrix applied to (laneOffset / the gate's x scale, 0, 0);
  // a zero x scale aims at the gate's origin.
  void AimAtGate(Object3D* gate);

  // --- Fields, in order -------------------------------------------------------------
  ObjectNode* frameNode = nullptr;
  ObjectNode* forkNode = nullptr;
  ObjectNode* frontWheelNode = nullptr;
  ObjectNode* rearWheelNode = nullptr;
  ObjectNode* shadowNode = nullptr;
  ObjectNode* gearsNode = nullptr;
  float steerVisual = 0.0f;
  Vec shadowOffset;
  int32_t skinMaterial = -1;
  int32_t voice = 0;
  ObjectNode* arrowNode = nullptr;
  Vec arrowTarget;
  Sound* windSound = nullptr;
  Vec probes[kProbeArraySize];
  int32_t bikeIndex = 0;
  BikeSpec bike{};
  int32_t isMale = 0;
  const char* idleAnimation = kFemaleSitAnimation;
  char skinName[12] = {};
  const char* displayName = "";
  float gravity = kGravity;
  int32_t contact = 0;
  Vec frontPoint, frontHit, frontNormal;
  float frontFallSpeed = 0.0f;
  Vec rearPoint, rearHit, rearNormal;
  float rearFallSpeed = 0.0f;
  Vec velocity;
  float airPitchStep = 0.0f;
  float steerAngle = 0.0f;
  int32_t pedal = 0;
  int32_t lean = 0;
  int32_t steerInput = 0;
  int32_t keySteer = 0;
  int32_t poseIndex = kInitialPose;
  float keyFramePos = 0.0f;
  int32_t flags = kInitialFlags;
  TrickState state = kStateRiding;
  float crashTimer = 0.0f;
  Vec crashVector1, crashVector2;
  Vec groundVelocity;
  Object3D* nextGate = nullptr;
  Vec nextGatePoint;
  float targetSpeed = kInitialTargetSpeed;
  int32_t nextNode = 0;
  int32_t laneOffset = 0;
  int32_t lap = 0;
  int32_t place = 0;
  float lapTimes[kLapTimeCount] = {};
  int32_t score = 0;
  int32_t pendingPoints = 0;
  // The race screen sets it to 1 for every opponent at the release; nothing else reads it.
  int32_t inputEnabled = 0;
  // The progress watch of computer control: the gate watched, the rider's distance from its
  // aimed point when it last came kStuckProgress nearer, and the seconds since.
  int32_t watchedNode = -1;
  float watchedDistance = 0.0f;
  float watchedSeconds = 0.0f;

private:
  Model3D* World() const { return GetModel(); }
  // The world sub-model and material by name (null when absent).
  Model3D* WorldSubModel(const char* name) const;
  // Sets the owner's sub-model to the named world model with the skin material; false when
  // the world has no such model (nothing changes then).
  bool ShowModel(const char* name);
  // A free voice of the world sound, placed at the rider at the effects gain and played
  // once; nothing when the sound is missing.
  void PlayRiderSound(const char* name, int32_t maximumVoices);
};

// The creator of CRFExec behaviours: type name "CRF".
class CRFCreator : public SmartSolidCreator {
public:
  static constexpr const char* kName = "CRF";
  static constexpr const char* kAuthor = "Brackenmoor, LLC.";
  static constexpr int32_t kVersion = 256;

  CRFCreator();
  ~CRFCreator() override;
  // A new CRFExec for the owner, or null when memory runs out.
  SmartSolid* Create(Object3D* owner) override;
};

// Builds the "CRF" creator on the first call and adds it to smartSolidCreators on every call;
// also makes CRFExec the rider class that regions recognise.
void RegisterCRFCreator();

// The rider behaviour of an object, or null when the object has none or another one.
CRFExec* RiderOf(Object3D* object);
