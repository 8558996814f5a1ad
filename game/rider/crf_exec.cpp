// CRFExec: construction, the rider's look and nodes, reset, the per-frame update, commands,
// contacts with other objects, and the "CRF" creator.
#include "game/rider/crf_exec.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "audio_net/engine_sounds.h"
#include "core/random.h"
#include "game/race/gate_exec.h"
#include "game/settings/game_settings.h"
#include "scene/behaviours/region_exec.h"
#include "scene/collision.h"
#include "scene/engine_models.h"
#include "scene/engine_objects.h"
#include "scene/group_node.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/object_node.h"

// Runs one rider from its look to its frame-by-frame motion. Reset picks bike and skin, builds the
// node tree, places the rider and settles it on the ground; Update then advances lap time, crash
// timer, animation and physics, in that order. Commands only set inputs such as pedal, steerInput
// and lean, or start a trick, and the frame step does the moving. The flags, state and crashTimer
// are shared by these paths and decide which input is accepted and whether physics runs.
CRF_REGISTER_TYPE(CRFExec, "CRFExec", nullptr, SmartSolid::ClassRecord());

namespace {

// Node layout of the bike, in feet.
const Vec kShadowPosition(-1.5f, -3.0f, -0.01f);
// Measured from the fork node, the wheel's parent, while the rear wheel is measured from the frame
// node.
const Vec kFrontWheelPosition(0.0f, 0.9f, 1.0833f);
const Vec kRearWheelPosition(0.0f, -2.91f, 1.0833f);

constexpr const char* kPlayerName = "You";
constexpr const char* kStartingLine = "starting line";
constexpr const char* kGearsName = "gears";
constexpr const char* kWheelName = "wheel";
constexpr const char* kShadowName = "shadow";

// Rider numbers run through one gender and then the other: 0 to 5 are female, 6 and up male.
constexpr int32_t kSkinsPerGender = 6;
// A computer rider is male when its draw is at most this.
constexpr int kMaleDrawLimit = 16383;
// Riders touching each other crash together on about one contact test in a hundred.
constexpr float kContactCrashChance = 0.01f;
// Redraws of a computer rider's skin before the next skin is taken instead.
constexpr int kSkinDrawLimit = 64;

constexpr int kQueryProbe = 0x2;

// Reaches exactly 1 when RandomNext gives RANDOM_MAX, so code that scales and floors the draw must
// clamp the top value.
float Draw() { return static_cast<float>(RandomNext()) / static_cast<float>(RANDOM_MAX); }

int32_t ClampSetting(int index, int32_t low, int32_t high) {
  const int32_t value = gameSettings.GetSetting(index);
  return value < low ? low : (value > high ? high : value);
}

}  // namespace

CRFExec::CRFExec(Object3D* owner) : SmartSolid(owner) {
  // The tables have to be filled before the first bike is taken from them.
  InitRiderTables();
  bike = riderTables.bikes[0];
  RunInFirstPass();
}

CRFExec::~CRFExec() = default;

TypeRecord* CRFExec::GetType() { return ClassRecord(); }

// Checks the type record before the cast, so null, an object without behaviour and an object of
// another kind all give null. Hit relies on this for whatever touches the rider.
CRFExec* RiderOf(Object3D* object) {
  if (object == nullptr) return nullptr;
  SmartSolid* behaviour = object->GetBehaviour();
  if (behaviour == nullptr || !IsKindOf(behaviour->GetType(), CRFExec::ClassRecord())) {
    return nullptr;
  }
  return static_cast<CRFExec*>(behaviour);
}

Model3D* CRFExec::WorldSubModel(const char* name) const {
  Model3D* world = World();
  if (world == nullptr || name == nullptr || name[0] == '\0') return nullptr;
  return FindSubModel(world, -1, name);
}

// An unknown name returns false and leaves the current model showing.
bool CRFExec::ShowModel(const char* name) {
  Model3D* model = WorldSubModel(name);
  if (model == nullptr) return false;
  SetObjectSubModel(owner, model);
  Model3D* world = World();
  MaterialList* materials = world->GetMaterials();
  // The skin is kept as an index into the world's material list, with -1 for none, and is put back
  // on after the model changes.
  if (materials != nullptr && skinMaterial >= 0 && skinMaterial < materials->Count()) {
    SetObjectMaterial(owner, world->GetMaterial(skinMaterial));
  }
  return true;
}

// Without a world, an owner, the named sound or a free voice, nothing plays and no error is
// reported.
void CRFExec::PlayRiderSound(const char* name, int32_t maximumVoices) {
  Model3D* world = World();
  if (world == nullptr || owner == nullptr) return;
  Sound* sound = FindSound(world, -1, name);
  if (sound == nullptr) return;
  Sound* free = GetFreeSoundVoice(sound, maximumVoices);
  if (free == nullptr) return;
  // Place, attenuation and volume are set on the voice before it starts.
  SetSoundPosition(free, owner->GetPosition());
  SetSoundAttenuation(free, 1.0f, 0.0f, 0.0002f);
  SetSoundVolume(free, effectsGain);
  PlaySound(free, 0);
}

// ---- Look and nodes -------------------------------------------------------------------------

void CRFExec::ChooseRiderLook() {
  const int32_t riderSetting = ClampSetting(kSettingRider, 0, kRiderMax);
  if (!(flags & kComputer)) {
    bikeIndex = ClampSetting(kSettingBike, 0, kBikeMax);
    bike = riderTables.bikes[bikeIndex];
    isMale = riderSetting >= kSkinsPerGender ? 1 : 0;
    voice = riderSetting % kSkinsPerGender;
    idleAnimation = isMale ? kMaleSitAnimation : kFemaleSitAnimation;
    // Setting 8 is male with 8 % 6 = 2, so the skin is "mskin3".
    std::snprintf(skinName, sizeof skinName, isMale ? "mskin%d" : "fskin%d",
                  riderSetting % kSkinsPerGender + 1);
    displayName = kPlayerName;
    return;
  }
  int32_t index = static_cast<int32_t>(std::floor(8.0f * Draw()));
  // A draw of exactly 1 floors to 8, and the clamp brings it back to the last bike.
  bikeIndex = index > kBikeCount - 1 ? kBikeCount - 1 : index;
  bike = riderTables.bikes[bikeIndex];
  isMale = RandomNext() <= kMaleDrawLimit ? 1 : 0;
  idleAnimation = isMale ? kMaleSitAnimation : kFemaleSitAnimation;
  // The player's skin of the same gender, 1..6 (outside that range for the other gender).
  const int32_t playerSkin = riderSetting - kSkinsPerGender * isMale + 1;
  int32_t skin = 0;
  for (int attempt = 0; attempt < kSkinDrawLimit; ++attempt) {
    skin = static_cast<int32_t>(std::floor(1.0f + 6.0f * Draw()));
    // The same top-end case: a draw of 1 gives 7 and is held to 6.
    if (skin > kSkinsPerGender) skin = kSkinsPerGender;
    if (skin != playerSkin) break;
  }
  // Still the player's skin after the last attempt, so the next one is taken, with 6 wrapping to
  // 1. Two computer riders may still share a skin.
  if (skin == playerSkin) skin = skin % kSkinsPerGender + 1;
  voice = skin;
  std::snprintf(skinName, sizeof skinName, isMale ? "mskin%d" : "fskin%d", skin);
  // Turns gender and skin back into the rider setting's numbering: male skin 3 gives 6 + 3 - 1 =
  // 8.
  const char* name = RiderName(isMale * kSkinsPerGender + skin - 1);
  displayName = name != nullptr ? name : "";
}

void CRFExec::BuildRiderNodes() {
  if (owner == nullptr || World() == nullptr) return;
  ShowModel(idleAnimation);
  // frameNode marks the tree as built, so a later Reset adds no second set of nodes and only binds
  // the models again, as the bike may have changed.
  if (frameNode == nullptr) {
    ObjectNode* root = GetObjectNode(owner);
    if (root == nullptr) return;
    shadowNode = AddChildNode(root);
    if (shadowNode != nullptr) {
      SetNodePosition(shadowNode, kShadowPosition);
      SetNodeFullBright(shadowNode, 1);
    }
    frameNode = AddChildNode(root);
    if (frameNode != nullptr) {
      forkNode = AddChildNode(frameNode);
      gearsNode = AddChildNode(frameNode);
      if (gearsNode != nullptr) SetNodeFullBright(gearsNode, 1);
      if (forkNode != nullptr) {
        frontWheelNode = AddChildNode(forkNode);
        if (frontWheelNode != nullptr) {
          SetNodePosition(frontWheelNode, kFrontWheelPosition);
          SetNodeFullBright(frontWheelNode, 1);
        }
      }
      rearWheelNode = AddChildNode(frameNode);
      if (rearWheelNode != nullptr) {
        SetNodePosition(rearWheelNode, kRearWheelPosition);
        SetNodeFullBright(rearWheelNode, 1);
      }
    }
  }
  Model3D* world = World();
  // A missing node or model is skipped, so the node keeps the model it had.
  auto bind = [](ObjectNode* node, Model3D* model) {
    if (node != nullptr && model != nullptr) SetNodeModel(node, model);
  };
  bind(frameNode, WorldSubModel(bike.frameModel));
  bind(gearsNode, WorldSubModel(kGearsName));
  if (gearsNode != nullptr && GetNodeModel(gearsNode) != nullptr) {
    if (Material* gears = FindMaterial(world, -1, kGearsName)) SetNodeMaterial(gearsNode, gears);
  }
  bind(forkNode, WorldSubModel(bike.forkModel));
  bind(frontWheelNode, WorldSubModel(kWheelName));
  bind(rearWheelNode, WorldSubModel(kWheelName));
  bind(shadowNode, WorldSubModel(kShadowName));
}

// ---- Reset and update -----------------------------------------------------------------------

int CRFExec::Reset() {
  Model3D* world = World();
  if (world == nullptr || owner == nullptr) return 1;
  // Comes first because it writes skinName, which the material lookup below needs.
  ChooseRiderLook();
  windSound = nullptr;
  skinMaterial = -1;
  if (Material* skin = FindMaterial(world, -1, skinName)) {
    if (MaterialList* materials = world->GetMaterials()) skinMaterial = materials->IndexOf(skin);
  }
  // Must follow the skin lookup, since ShowModel applies skinMaterial.
  BuildRiderNodes();
  velocity = Vec();
  airPitchStep = 0.0f;
  steerAngle = 0.0f;
  pedal = 0;
  lean = 0;
  steerInput = 0;
  state = kStateRiding;
  if (!(flags & kComputer)) {
    // Only a player's rider moves to the starting line; computer riders stay where they were
    // placed, as does the player when the world has no such object.
    if (Object3D* line = FindObject(world, -1, kStartingLine)) {
      SetObjectPosition(owner, line->GetPosition());
      SetObjectRotation(owner, line->GetAngles());
      // A shared rider hears of its new place only at the next queue walk; the contact below
      // needs it now.
      if (owner->flags & Object3D::kShared) {
        owner->SetPosition(line->GetPosition());
        owner->SetAngles(line->GetAngles(), 0);
      }
    }
  }
  // Wheel points, ground contact and the zero-second physics steps depend on the final position,
  // so they follow the placement and the cleared motion.
  ComputeWheelPoints(nullptr);
  GroundContact(0.0f, nullptr);
  RiderPhysicsStep(0.0f);
  RiderPhysicsStep(0.0f);
  poseIndex = -1;
  // With this setting on, the player is shown gate 0 from the start, and HideGateArrow leaves the
  // arrow in place. PointGateArrow refuses Trials as well.
  if (!(flags & kComputer) && gameSettings.GetSetting(kSettingGateGuidance) != 0 &&
      gameSettings.GetSetting(kSettingEvent) != kEventTrials) {
    nextGate = FindGateByNode(world, 0);
    if (nextGate != nullptr) {
      ShowMissedGateMarker(nextGate);
      PointGateArrow(nextGate->GetPosition());
    }
  }
  return 1;
}

int CRFExec::Update(float seconds) {
  // Until the rider is released no lap time, animation or physics advances.
  if (!(flags & kReleased) || owner == nullptr) return 1;
  if (arrowNode != nullptr) {
    if (GroupNode* parent = GetNodeParent(arrowNode)) {
      Vec target = arrowTarget;
      // The arrow is turned inside its parent's space, so the world target is converted first;
      // height plays no part in the angle.
      NodeWorldToLocal(parent, &target, 1);
      Vec at;
      GetNodePosition(arrowNode, at);
      const float dx = target.x - at.x;
      const float dy = target.y - at.y;
      // Zero degrees faces along +Y: a target at dx 0, dy 10 gives 90 - 90 = 0, and one at dx 10,
      // dy 0 gives -90.
      const float angle = std::atan2(dy, dx) * Matrix::kRadiansToDegrees - 90.0f;
      SetNodeRotation(arrowNode, Vec(0.0f, 0.0f, angle));
    }
  }
  // AdvanceLap can raise lap to kLapTimeCount when ten laps are raced, one past the last slot, so
  // the upper bound protects the array.
  if (!(flags & kFinished) && lap >= 0 && lap < kLapTimeCount) lapTimes[lap] += seconds;
  if (crashTimer > 0.0f) {
    crashTimer -= seconds;
    if (crashTimer < 0.0f) {
      crashTimer = 0.0f;
      flags &= ~kAttitudeCrash;
      // A crash whose animation never ran (its model is missing) ends with its timer.
      if (state >= kStateEndover && !(flags & kAnimating)) {
        state = kStateRiding;
        ShowModel(idleAnimation);
        poseIndex = -1;
      }
    }
    // Tested inside the branch entered with the timer running, so a long frame that uses up the
    // rest of the timer still shows the rider again.
    if (crashTimer <= kReappearSeconds) {
      if (ObjectNode* node = owner->GetNode()) {
        SetNodeVisible(node, 1);
        SetNodeChildrenVisible(node, 0);
      }
      // The flags are written only when one of the shown bits is missing, not on each frame of the
      // wait.
      if ((owner->flags & kOwnerShown) != kOwnerShown) {
        SetObjectFlags(owner, owner->flags | kOwnerShown);
      }
    }
  }
  // A set kAnimationStarted holds the key frame back; it is cleared further down, so the hold
  // lasts one update.
  if ((flags & kAnimating) && !(flags & kAnimationStarted)) {
    const int advance = AdvanceObjectKeyFrame(owner, 0, AnimationRateFor(state) * seconds);
    // A result of 0 stops the animation, 3 or 4 hands over to OnAnimationEnd, and other values let
    // it run on.
    if (advance == 0) {
      flags &= ~kAnimating;
    } else if (advance == 3 || advance == 4) {
      OnAnimationEnd();
    }
  }
  // During a crash the physics stands still while the rider is hidden. The timer is read again
  // here, so a crash that ended above gets its normal step at once.
  if (crashTimer > 0.0f) {
    ObjectNode* node = owner->GetNode();
    if (node == nullptr || IsNodeVisible(node)) RiderPhysicsStep(seconds);
  } else {
    RiderPhysicsStep(seconds);
  }
  flags &= ~kAnimationStarted;
  // Runs after the physics, so the pedal and steering chosen here take effect in the next update.
  // FinishRace sets kComputer too, which hands a finished player's rider to this control.
  if (flags & kComputer) ComputerRiderControl(seconds);
  return 1;
}

// ---- Commands and contacts ------------------------------------------------------------------

int CRFExec::Command(int code, void* data) {
  // During a trick or crash other commands are dropped, but letting go of pedal or brake still
  // clears pedal, so it is not left set afterwards.
  if (state != kStateRiding) {
    if (code == StopPedal || code == ReleaseBrake) pedal = 0;
    return 1;
  }
  const bool steering = code == SteerTo || code == SteerLeft || code == SteerRight ||
                        code == ReleaseSteerLeft || code == ReleaseSteerRight || code == BunnyHop;
  // Before the release only steering and the bunny hop reach the switch. Pedalling animates the
  // rider, and pedal keeps its 1, so the value is already there when Update begins to step the
  // physics.
  if (!(flags & kReleased) && !steering) {
    if (code == Pedal) {
      if (!(flags & kAnimating)) SetRiderPose(steerAngle);
      pedal = 1;
      flags |= kAnimating;
    } else if (code == StopPedal) {
      pedal = 0;
      flags &= ~kAnimating;
    }
    return 1;
  }
  switch (code) {
    case Pedal:
      // The pose is set only when no animation runs, so a repeated Pedal does not disturb it.
      if (!(flags & kAnimating)) SetRiderPose(steerAngle);
      pedal = 1;
      flags |= kPedalHeld | kAnimating;
      break;
    case StopPedal:
      pedal = 0;
      flags &= ~(kPedalHeld | kAnimating);
      break;
    case Brake:
      // kPedalHeld is left as it is, so ReleaseBrake can tell whether the pedal key is still down.
      pedal = -1;
      flags &= ~kAnimating;
      break;
    case ReleaseBrake:
      // Pedal, Brake, ReleaseBrake takes pedal through 1, -1 and back to 1; without the held pedal
      // it ends at 0.
      if (flags & kPedalHeld) {
        poseIndex = -1;
        SetRiderPose(steerAngle);
        pedal = 1;
        flags |= kPedalHeld | kAnimating;
      } else {
        pedal = 0;
      }
      break;
    case SteerLeft:
      keySteer = -1;
      steerInput = -1;
      break;
    case SteerRight:
      keySteer = 1;
      steerInput = 1;
      break;
    case ReleaseSteerLeft:
    case ReleaseSteerRight:
      steerInput = 0;
      break;
    case LeanBack:
      keySteer = 1;
      lean = -1;
      break;
    case LeanForward:
      keySteer = 1;
      lean = 1;
      break;
    case ReleaseLeanBack:
    case ReleaseLeanForward:
      keySteer = 0;
      lean = 0;
      break;
    case SteerTo:
      // The data must point to an int32_t holding the steering amount; null leaves the steering
      // unchanged.
      if (data == nullptr) break;
      keySteer = 0;
      steerInput = *static_cast<const int32_t*>(data);
      break;
    case Stand:
      flags |= kStanding;
      // Doubles the table's value, not the current one, so a second Stand changes nothing and Sit
      // can restore the original.
      bike.power = 2.0f * riderTables.bikes[bikeIndex].power;
      bike.brake = 2.0f * riderTables.bikes[bikeIndex].brake;
      break;
    case Sit:
      flags &= ~kStanding;
      bike.power = riderTables.bikes[bikeIndex].power;
      bike.brake = riderTables.bikes[bikeIndex].brake;
      break;
    case BunnyHop:
      // A hop needs the rear wheel on the ground; in the air the command is ignored.
      if (contact & kRearContact) StartTrick(kStateBunnyHop);
      break;
    case Trick: {
      if (data == nullptr) break;
      const int32_t trick = *static_cast<const int32_t*>(data);
      // Numbers outside the trick range are ignored, so this command cannot start a crash or
      // another state by its number.
      if (trick >= kFirstTrickNumber && trick <= kLastTrickNumber) StartTrick(trick);
      break;
    }
    default:
      break;
  }
  return 1;
}

// Each call makes its own draw, so a probe and the later notification can decide differently. A
// probe only reports the block, while another call crashes this rider and, when the querying
// object is also one, that rider too. It returns 0 in the remaining cases and leaves the hit point
// and normal unwritten.
int CRFExec::Hit(const Vec&, const Vec&, int, Vec&, Vec&, Object3D* querying, int queryFlags) {
  if (Draw() <= kContactCrashChance) {
    if (queryFlags & kQueryProbe) return RayIntersectsData::kTouchBlock;
    const Vec none;
    StartCrash(kStateEndover, kCrashExtraSeconds, nullptr, none);
    if (CRFExec* other = RiderOf(querying)) other->StartCrash(kStateEndover, kCrashExtraSeconds, nullptr, none);
  }
  return 0;
}

// ---- Creator ----------------------------------------------------------------------------------

CRFCreator::CRFCreator() : SmartSolidCreator(kName, kAuthor, kVersion) {}

CRFCreator::~CRFCreator() = default;

// The non-throwing new gives null when memory runs out, so the caller has to check.
SmartSolid* CRFCreator::Create(Object3D* owner) { return new (std::nothrow) CRFExec(owner); }

void RegisterCRFCreator() {
  static CRFCreator creator;  // built on the first call, destroyed at exit
  // The registry receives the creator's address, which stays valid after this returns because the
  // object is static. A repeated call registers the same object again.
  RegisterSmartSolidCreator(&creator);
  RegionExec::SetRiderClassRecord(CRFExec::ClassRecord());
}
