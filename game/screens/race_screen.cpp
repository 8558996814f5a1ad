// CRFInteractionMode: activation, the race frame (world set-up, cameras, countdowns, standings,
// crowd, HUD) and the race result.
#include "game/screens/race_screen.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "audio_net/engine_sounds.h"
#include "audio_net/sound_device.h"
#include "core/font.h"
#include "core/image.h"
#include "core/library.h"
#include "core/palette.h"
#include "game/race/gamma.h"
#include "game/race/race_step.h"
#include "game/race/world_loading.h"
#include "game/rider/crf_exec.h"
#include "game/screens/interaction_mode_list.h"
#include "game/screens/shell_context.h"
#include "game/settings/game_settings.h"
#include "game/settings/key_bindings.h"
#include "game/shell/direct_input.h"
#include "game/shell/main_window.h"
#include "game/shell/program_flags.h"
#include "render/display.h"
#include "render/model_view.h"
#include "render/render3d.h"
#include "render/render_wrappers.h"
#include "scene/behaviours/region_exec.h"
#include "scene/engine_models.h"
#include "scene/engine_objects.h"
#include "scene/iserver.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/object3d.h"

// Runs one race from start to result. Activate clamps the settings, switches the display, loads
// the palette and starts the session; Frame then steps the world, and on the first frame after a
// world load SetUpWorld fetches the fonts, applies the fog and places the opponents. After that,
// each frame with a player moves the camera, renders, ranks the riders into the shared standings
// list and draws the HUD from it. The start countdown releases the riders. The end countdown
// stores raceResult and hands over to nextScreen, and Deactivate detaches the world from its
// server.
float raceResult = 0.0f;

CRF_REGISTER_TYPE(CRFInteractionMode, "CRFInteractionMode", nullptr,
                  InteractionMode::ClassRecord());

namespace {

constexpr const char* kClientArgument = "client";
constexpr const char* kServerArgument = "server";
constexpr size_t kArgumentPrefix = 7;  // the dash and six letters

constexpr const char* kGameFontMaterial = "game font";
constexpr const char* kSmallGameFontMaterial = "small game font";
constexpr const char* kGameFontCells = "game.font";
constexpr const char* kSmallGameFontCells = "small game.font";
constexpr const char* kPlacesFontMaterial = "places font";
constexpr const char* kPlacesFontCells = "places.font";
constexpr const char* kCountdownFontMaterial = "countdown font";
constexpr const char* kCountdownFontCells = "countdown.font";
constexpr const char* kDefaultRegion = "default region";
constexpr const char* kStartingLine = "starting line";
constexpr const char* kCrowdClap = "crowd_clap";
constexpr const char* kCrowdBummer = "crowd_bummer";

constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kHeadingOffset = 90.0f;
constexpr uint32_t kBlack = 0xFF000000u;
// These three offsets are in local space: TransformPoint turns them into world points through the
// matrix of the starting line for the first and of the rider's object for the other two.
const Vec kStartCameraOffset(0.0f, -25.0f, 30.0f);
const Vec kRiderEyeOffset(0.0f, -0.6f, 5.46f);
const Vec kFixedCameraOffset(20.0f, 40.0f, 10.0f);

// Pixel kinds tried for the race's display mode, at the race size and then at 640 x 480.
constexpr int32_t kRaceSizeKinds[] = {IPF_8_I, IPF_565_RGB, IPF_1555_ARGB, 0};
// Both lists are tried from left to right and the first kind that the display accepts ends the
// search.
constexpr int32_t kFallbackKinds[] = {IPF_8_I, IPF_565_RGB, 0};

// Twelve opponents plus the player make thirteen places, so a raised kMaxOpponents needs more
// names here; PlaceName takes its upper bound from the size of this table.
const char* const kPlaceNames[] = {"1st", "2nd", "3rd", "4th",  "5th",  "6th",  "7th",
                                   "8th", "9th", "10th", "11th", "12th", "13th"};

// A null pointer compares equal to an empty string, so a world without a name can be compared
// without a separate test.
bool SameText(const char* a, const char* b) {
  return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

// The heading that looks from the camera at the target; the old one when they are level.
float HeadingTowards(const Vec& camera, const Vec& target, float current) {
  const float dx = target.x - camera.x;
  const float dy = target.y - camera.y;
  if (std::fabs(dx) <= CRFInteractionMode::kHeadingEpsilon &&
      std::fabs(dy) <= CRFInteractionMode::kHeadingEpsilon) {
    return current;
  }
  // Converts an angle measured from the X axis into one measured from the Y axis in the opposite
  // sense. A target straight along +Y gives atan2 = 90 degrees and heading 0; one along +X gives 0
  // and heading 90.
  return kHeadingOffset - std::atan2(dy, dx) * kDegreesPerRadian;
}

// An archive share of a font's cells, or null.
FontCellArray* LoadCells(Library* library, const char* name) {
  // A non-null result is a share that ReleaseFonts must give back. An entry of another type is
  // released here at once, so a failed load leaves no share behind.
  if (library == nullptr) return nullptr;
  Type* loaded = library->Get(nullptr, name, 1);
  if (loaded == nullptr) return nullptr;
  if (!IsKindOf(loaded->GetType(), FontCellArray::ClassRecord())) {
    library->Release(loaded);
    return nullptr;
  }
  return static_cast<FontCellArray*>(loaded);
}

int32_t FirstCellHeight(const FontCellArray* cells) {
  return cells != nullptr && cells->count > 0 ? cells->data[0].height : 0;
}

// Guards the text drawing: without both cells and picture the text is left out, and a missing font
// does not stop the race.
bool Usable(const FontCellArray* cells, const Image* image) {
  return cells != nullptr && cells->count > 0 && image != nullptr;
}

}  // namespace

// The option letters are compared without regard to case, and the value follows them with no
// space: "-clientBob" gives the name "Bob". A bare "-client" keeps the default name, because an
// empty name could not serve to find the player's object later. The name goes both to StartSession
// and to the lookup in PlayerRider.
CRFInteractionMode::CRFInteractionMode(ShellContext* shell) : InteractionMode(shell) {
  clientName.Assign(kLocalClientName);
  if (shell != nullptr && shell->argv != nullptr) {
    for (int i = 0; i < shell->argc; ++i) {
      const char* arg = shell->argv[i];
      if (arg == nullptr || arg[0] != '-') continue;
      // Six matching letters after the dash prove that the argument has at least seven characters,
      // so index 7 is at worst its terminating zero and can be read.
      if (strncasecmp(arg + 1, kClientArgument, 6) == 0 && arg[kArgumentPrefix] != '\0') {
        clientName.Assign(arg + kArgumentPrefix);
      } else if (strncasecmp(arg + 1, kServerArgument, 6) == 0) {
        serverName.Assign(arg + kArgumentPrefix);
      }
    }
  }
  int32_t size[2] = {0, 0};
  if (WindowGetClientSize(mainWindow, size) != 0) {
    clientWidth = size[0];
    clientHeight = size[1];
  }
  BuildInputTables();
}

CRFInteractionMode::~CRFInteractionMode() {
  ReleaseFonts();
  standings.Clear();
  if (racePalette != nullptr) {
    // The display must not keep a palette that goes with the picture.
    ModelView* view = context != nullptr ? context->view : nullptr;
    Display* display = view != nullptr ? ViewSystem::GetDisplay(view) : nullptr;
    // Only a display that still points at this very palette is redirected; one that has since been
    // given another keeps it.
    if (display != nullptr && display->palette == racePalette->palette) {
      DisplaySystem::SetPalette(display, defaultPalette);
    }
    delete racePalette;
    racePalette = nullptr;
  }
}

TypeRecord* CRFInteractionMode::GetType() { return ClassRecord(); }

void CRFInteractionMode::BuildInputTables() { input.Build(keyBindings); }

const char* CRFInteractionMode::PlaceName(int32_t place) {
  if (place < 1 || place > static_cast<int32_t>(sizeof kPlaceNames / sizeof kPlaceNames[0])) {
    return "";
  }
  return kPlaceNames[place - 1];
}

// Called at activation, at world set-up and on destruction. Only the cells are given back to the
// library; the material and image pointers are just dropped, since the world owns them. Every
// pointer ends null, so a repeated call does nothing.
void CRFInteractionMode::ReleaseFonts() {
  Library* library = context != nullptr ? context->library : nullptr;
  for (FontCellArray** cells : {&gameFontCells, &placesFontCells, &countdownFontCells}) {
    if (*cells != nullptr && library != nullptr) library->Release(*cells);
    *cells = nullptr;
  }
  gameFontMaterial = nullptr;
  gameFontImage = nullptr;
  placesFontImage = nullptr;
  countdownFontImage = nullptr;
}

// ---- Activation -------------------------------------------------------------------------------

int CRFInteractionMode::SwitchToRaceMode() {
  ModelView* view = context->view;
  Display* display = ViewSystem::GetDisplay(view);
  DisplayMode* current = DisplaySystem::GetMode(display, DisplaySystem::GetModeIndex(display));
  int32_t size[2] = {0, 0};
  if (current == nullptr || current->width == 0 || current->height == 0) return 1;  // windowed
  // A matching size is enough to keep the mode; the pixel kind is not compared here.
  if (DisplaySystem::GetSize(display, size) != 0 && size[0] == raceWidth && size[1] == raceHeight) {
    return 1;
  }
  for (int32_t kind : kRaceSizeKinds) {
    if (SwitchDisplayMode(raceWidth, raceHeight, kind) != 0) return 1;
  }
  for (int32_t kind : kFallbackKinds) {
    if (SwitchDisplayMode(kRaceWidth, kRaceHeight, kind) != 0) return 1;
  }
  return 0;
}

int CRFInteractionMode::LoadRacePalette() {
  Library* library = context->library;
  Display* display = ViewSystem::GetDisplay(context->view);
  // A fresh copy each race: the correction is applied to it once, for the current level.
  Image* picture = new (std::nothrow) Image();
  if (picture == nullptr) return 0;
  // The library fills the picture passed in, so this screen owns the result and deletes it itself,
  // unlike the font cells, which are released to the library.
  if (library == nullptr || library->Get(picture, kPaletteImageName, 1) == nullptr ||
      picture->palette == nullptr) {
    std::fprintf(stderr, "Race: \"%s\" is missing or has no palette.\n", kPaletteImageName);
    delete picture;
    return 0;
  }
  if (display != nullptr) display->Clear(0);
  SetDefaultPalette(picture->palette);
  ApplyGamma(picture);
  if (display != nullptr) DisplaySystem::SetPalette(display, picture->palette);
  // The old picture goes only after the display has been pointed at the new palette; deleting it
  // earlier would leave the display with a freed palette for a moment.
  delete racePalette;
  racePalette = picture;
  return 1;
}

// The order matters: settings are clamped before anything uses them as array bounds, the display
// mode is changed before the viewport is saved, and the server is attached to the world before the
// session starts. Opponents and fonts are not made here but by SetUpWorld during the first frame
// that has a stepped world.
int CRFInteractionMode::Activate() {
  inRace = 1;
  leaveRequested = 0;
  cameraMode = kCameraFollow;
  fixedCameraPoint = Vec();

  const int32_t event = gameSettings.GetSetting(kSettingEvent);
  cameraDistance = event == kEventTrials ? kTrialsCameraDistance : kCameraDistance;
  laps = gameSettings.GetSetting(kSettingLaps);
  opponentCount = gameSettings.GetSetting(kSettingOpponents);
  timeLimit = gameSettings.GetSetting(kSettingTimeLimit);
  // These two events are a single run, and the setting itself is rewritten so that other readers
  // of it see one lap too.
  if (event == kEventDownhill || event == kEventGateRace) {
    laps = 1;
    gameSettings.SetSetting(kSettingLaps, 1);
  }
  if (event == kEventGateRace) opponentCount = 1;
  // The tables behind these hold 12 opponents and 10 lap times.
  if (opponentCount < 0) opponentCount = 0;
  if (opponentCount > kMaxOpponents) opponentCount = kMaxOpponents;
  if (laps < 1) laps = 1;
  if (laps > kMaxTimedLaps) laps = kMaxTimedLaps;

  startCountdown = kCountdownSeconds;
  endCountdown = 0.0f;
  crowdPlayed = 0;
  for (Object3D*& opponent : opponents) opponent = nullptr;
  standings.Clear();
  ReleaseFonts();
  worldReady = 0;
  playerObject = nullptr;

  ModelView* view = context != nullptr ? context->view : nullptr;
  Render3D* renderer = view != nullptr ? ViewSystem::GetRenderer(view) : nullptr;
  Model3D* world = view != nullptr ? ViewSystem::GetModel(view) : nullptr;
  if (view == nullptr || renderer == nullptr || world == nullptr || SwitchToRaceMode() == 0 ||
      LoadRacePalette() == 0) {
    inRace = 0;
    return 0;
  }

  if (mainWindow != nullptr) WindowWarpMouse(mainWindow, clientWidth / 2, clientHeight / 2);
  // Read after the mode switch, so these are the race's own viewport values. Frame restores them
  // after clearing outside the viewport, SetUpWorld picks the font size by the width, and the HUD
  // is laid out in them.
  savedViewport[0] = RenderSystem::GetViewportX(renderer);
  savedViewport[1] = RenderSystem::GetViewportY(renderer);
  savedViewport[2] = RenderSystem::GetViewportWidth(renderer);
  savedViewport[3] = RenderSystem::GetViewportHeight(renderer);
  RenderSystem::SetNearFar(renderer, kNearPlane, kFarPlane);
  RenderSystem::InvalidateAll(renderer);

  IServer* server = context->localServer;
  if (server == nullptr) {
    inRace = 0;
    return 0;
  }
  // A session left running is ended first, so that the new one starts with this race's client name
  // and behaviour.
  if (server->IsActive() != 0) server->StopSession();
  AttachModelServer(world, server);
  if (server->StartSession(clientName.Text(), kSessionBehaviour) == 0) {
    inRace = 0;
    return 0;
  }
  leaveRequested = 0;
  // With worldReady at 0 the next frame runs SetUpWorld, and with no cached object PlayerRider
  // looks the player up in the new session.
  worldReady = 0;
  playerObject = nullptr;
  BuildInputTables();
  return 1;
}

// Sounds stop while the world is still attached, then the session ends, and only then is the link
// between server and world cut on both sides. The cached object pointers are dropped as well,
// because they refer to objects of that session. Fonts and palette stay held until the next
// activation or destruction.
int CRFInteractionMode::Deactivate() {
  inRace = 0;
  ModelView* view = context != nullptr ? context->view : nullptr;
  Display* display = view != nullptr ? ViewSystem::GetDisplay(view) : nullptr;
  Model3D* world = view != nullptr ? ViewSystem::GetModel(view) : nullptr;
  if (display != nullptr) display->Clear(0);
  if (world != nullptr) {
    StopModelSounds(world);
    IServer* server = GetModelServer(world);
    if (server != nullptr) {
      server->StopSession();
      server->AttachModel(nullptr);
    }
    AttachModelServer(world, nullptr);
  }
  standings.Clear();
  for (Object3D*& opponent : opponents) opponent = nullptr;
  playerObject = nullptr;
  return 1;
}

// ---- World set-up -----------------------------------------------------------------------------

void CRFInteractionMode::SetUpWorld(Model3D* world, Render3D* renderer) {
  Library* library = context->library;
  ReleaseFonts();
  const bool small = savedViewport[2] < kRaceWidth;
  gameFontMaterial = FindMaterial(world, -1, small ? kSmallGameFontMaterial : kGameFontMaterial);
  gameFontImage = GetMaterialImage(gameFontMaterial, 0);
  gameFontCells = LoadCells(library, small ? kSmallGameFontCells : kGameFontCells);
  placesFontImage = GetMaterialImage(FindMaterial(world, -1, kPlacesFontMaterial), 0);
  placesFontCells = LoadCells(library, kPlacesFontCells);
  countdownFontImage = GetMaterialImage(FindMaterial(world, -1, kCountdownFontMaterial), 0);
  countdownFontCells = LoadCells(library, kCountdownFontCells);

  Object3D* region = FindObject(world, -1, kDefaultRegion);
  SmartSolid* behaviour = region != nullptr ? region->GetBehaviour() : nullptr;
  // The type is checked before the cast because a region object may carry another behaviour, whose
  // fields would be read wrongly.
  if (behaviour != nullptr && IsKindOf(behaviour->GetType(), RegionExec::ClassRecord())) {
    const RegionExec* exec = static_cast<const RegionExec*>(behaviour);
    regionFlags = exec->typeFlags;
    fogColour = exec->fogColour;
    fogNear = exec->fogNear;
    fogFar = exec->fogFar;
    masterColour = exec->masterColour;
    clearFlag = kClearForRegion;
  }
  // Fog needs both the player's setting and the region's own flag; either one alone leaves it off.
  const int fog = gameSettings.GetSetting(kSettingFog) != 0 && (regionFlags & RegionExec::kFog) != 0;
  RenderSystem::SetFog(renderer, fog, fogNear, fogFar, fogColour);

  Object3D* line = FindObject(world, -1, kStartingLine);
  if (line != nullptr) {
    Vec camera;
    line->GetMatrix().TransformPoint(kStartCameraOffset, camera);
    // The old heading is passed on as the fallback for a camera that stands exactly above the
    // line, where no direction can be computed.
    const Vec* old = RenderSystem::GetCameraAngles(renderer);
    Vec angles(kCameraPitch, 0.0f,
               HeadingTowards(camera, line->GetPosition(), old != nullptr ? old->z : 0.0f));
    RenderSystem::SetCameraPosition(renderer, &camera);
    RenderSystem::SetCameraAngles(renderer, &angles);
  }

  IServer* server = GetModelServer(world);
  // Only the host creates the opponents; on any other server this leaves the opponents array as
  // Activate cleared it.
  if (server == nullptr || server->IsHost() == 0) return;
  Matrix m;
  Matrix shift;
  if (line != nullptr) {
    m = line->GetMatrix();
    const Vec x = line->GetMatrix().GetAxisX();
    // The step is the line's X axis scaled by the spacing of 3, so the grid follows the line
    // however it is turned. The loop applies it once more per opponent, giving offsets 3, 6, 9 and
    // so on, the same numbers that go into laneOffset.
    shift.MakeTranslation(
        Vec(kOpponentSpacing * x.x, kOpponentSpacing * x.y, kOpponentSpacing * x.z));
  }
  const int32_t event = gameSettings.GetSetting(kSettingEvent);
  for (int32_t i = 0; i < opponentCount; ++i) {
    m.Multiply(shift);
    Object3D* object = CreateObject(world, nullptr);
    if (object == nullptr) break;
    SetObjectMatrix(object, m);
    SetObjectBehaviour(object, kSessionBehaviour);
    CRFExec* rider = RiderOf(object);
    if (rider != nullptr) {
      rider->flags |= CRFExec::kComputer;
      rider->ChooseRiderLook();
      rider->laneOffset = static_cast<int32_t>(kOpponentSpacing) * (i + 1);
      rider->ResetRaceStats();
      // Set after ResetRaceStats so that the reset cannot undo it. Computer riders in a Gate Race
      // use a node range of their own starting at 100, which GateNumber takes off again.
      if (event == kEventGateRace) rider->nextNode = kGateRaceFirstNode;
    }
    // The pointer kept is the one AddObject returns, and the standings and the start release work
    // through it. A failed creation ends the loop and leaves the remaining slots null, which the
    // readers skip.
    opponents[i] = AddObject(world, object);
  }
}

// ---- Standings --------------------------------------------------------------------------------

int32_t CRFInteractionMode::GateNumber(const CRFExec& rider) const {
  if (gameSettings.GetSetting(kSettingEvent) == kEventGateRace &&
      (rider.flags & CRFExec::kComputer) != 0) {
    return rider.nextNode - kGateRaceFirstNode;
  }
  return rider.nextNode;
}

// Outside Trials the tests run from strongest to weakest: finished before unfinished, then earlier
// place, lap, gate and finally distance. Each later test is meaningful only because the earlier
// ones tied; distance, for example, is compared only between riders on the same lap and gate.
bool CRFInteractionMode::Beats(const CRFExec& r, const CRFExec& s) const {
  if (gameSettings.GetSetting(kSettingEvent) == kEventTrials) return s.score < r.score;
  const bool rFinished = (r.flags & CRFExec::kFinished) != 0;
  const bool sFinished = (s.flags & CRFExec::kFinished) != 0;
  if (sFinished && !rFinished) return false;
  if (rFinished && !sFinished) return true;
  // The places are those of the previous ordering, since OrderRiders renumbers only after its list
  // is complete. A finished rider with place 2 therefore stays ahead of one with place 3.
  if (rFinished && sFinished && s.place > r.place) return true;
  if (s.lap != r.lap) return s.lap < r.lap;
  const int32_t sGate = GateNumber(s);
  const int32_t rGate = GateNumber(r);
  if (sGate != rGate) return sGate < rGate;
  if (s.owner == nullptr || r.owner == nullptr) return false;
  // Both distances go to the same gate point, so they are comparable, and squared values order the
  // same way without a square root. At equal distance r goes ahead.
  return s.owner->GetPosition().DistanceSquared(s.nextGatePoint) >=
         r.owner->GetPosition().DistanceSquared(s.nextGatePoint);
}

// An insertion sort that starts with the player: each opponent goes in before the first rider it
// beats, or at the end if it beats none. Without a player rider the list stays empty and the
// places are left untouched.
void CRFInteractionMode::OrderRiders() {
  standings.Clear();
  if (RiderOf(playerObject) == nullptr) return;
  standings.AppendRef(playerObject);
  for (int32_t i = 0; i < opponentCount; ++i) {
    CRFExec* r = RiderOf(opponents[i]);
    if (r == nullptr) continue;
    int32_t at = standings.Count();
    for (int32_t k = 0; k < standings.Count(); ++k) {
      CRFExec* s = RiderOf(static_cast<Object3D*>(standings.At(k)));
      if (s != nullptr && Beats(*r, *s)) {
        at = k;
        break;
      }
    }
    standings.InsertRefAt(opponents[i], at);
  }
  for (int32_t k = 0; k < standings.Count(); ++k) {
    CRFExec* rider = RiderOf(static_cast<Object3D*>(standings.At(k)));
    if (rider != nullptr) rider->place = k + 1;
  }
}

float CRFInteractionMode::RaceResultOf(const CRFExec& player) const {
  switch (gameSettings.GetSetting(kSettingEvent)) {
    case kEventTrials:
      return static_cast<float>(player.score);
    case kEventSingleTrack: {
      // The clamp keeps the loop inside the ten lap times and the divisor above zero. Three laps
      // of 60, 66 and 63 seconds give 63.
      const int32_t n = laps < 1 ? 1 : (laps > kMaxTimedLaps ? kMaxTimedLaps : laps);
      float sum = 0.0f;
      for (int32_t i = 0; i < n; ++i) sum += player.lapTimes[i];
      return sum / static_cast<float>(n);
    }
    default:
      return player.lapTimes[0];
  }
}

// The object is looked up once and then cached, and the rider's statistics are reset at that
// moment only, so later calls during the race do not wipe them. Null is normal while the session
// has not yet produced the object; Frame then shows a black view.
CRFExec* CRFInteractionMode::PlayerRider() {
  if (playerObject == nullptr) {
    ModelView* view = context != nullptr ? context->view : nullptr;
    Model3D* world = view != nullptr ? ViewSystem::GetModel(view) : nullptr;
    if (world == nullptr) return nullptr;
    playerObject = FindObject(world, -1, clientName.Text());
    if (playerObject == nullptr) return nullptr;
    if (CRFExec* rider = RiderOf(playerObject)) rider->ResetRaceStats();
  }
  return RiderOf(playerObject);
}

// ---- Frame ------------------------------------------------------------------------------------

void CRFInteractionMode::PlaceCamera(CRFExec& rider, Render3D* renderer) {
  Object3D* owner = rider.owner;
  if (owner == nullptr) return;
  const bool trials = gameSettings.GetSetting(kSettingEvent) == kEventTrials;
  Vec target = owner->GetPosition();
  target.z += trials ? kTrialsTargetHeight : kTargetHeight;

  const Vec* position = RenderSystem::GetCameraPosition(renderer);
  const Vec* oldAngles = RenderSystem::GetCameraAngles(renderer);
  Vec camera = position != nullptr ? *position : Vec();
  Vec angles = oldAngles != nullptr ? *oldAngles : Vec();

  // The camera trails on a leash: it moves only once it is farther than the distance.
  const Vec d(camera.x - target.x, camera.y - target.y, camera.z - target.z);
  const float squared = d.x * d.x + d.y * d.y + d.z * d.z;
  if (squared > cameraDistance * cameraDistance) {
    // Pulls the camera along the straight line to the target until it is exactly cameraDistance
    // away. At distance 10 and a camera 20 away the scale is 0.5, so it moves halfway in. Its
    // direction from the target does not change.
    const float scale = cameraDistance / std::sqrt(squared);
    camera = Vec(target.x + d.x * scale, target.y + d.y * scale, target.z + d.z * scale);
  }
  if (cameraDistance > 1.0f) {
    angles = Vec(kCameraPitch, 0.0f, HeadingTowards(camera, target, angles.z));
  }
  const Matrix& m = owner->GetMatrix();
  if (cameraMode == kCameraRiderEye) {
    m.TransformPoint(kRiderEyeOffset, camera);
    Matrix inverse = m;
    inverse.Invert();
    inverse.ToEulerRotating(angles);
  }
  RenderSystem::SetCameraPosition(renderer, &camera);
  RenderSystem::SetCameraAngles(renderer, &angles);
  // The listener is set before the ahead and fixed views override the position, so in those modes
  // sound is heard from the leash position, not from the picture's viewpoint.
  if (SoundDevice* wave = ViewSystem::GetWaveDevice(context->view)) {
    SetSoundListener(wave, camera, angles);
  }
  if (cameraMode == kCameraAhead) {
    Vec ahead;
    // A point in front of the rider in its own space, then raised along world Z. The next frame
    // starts its leash from here, and because the leash keeps the direction, the heading then
    // looks back at the rider.
    m.TransformPoint(Vec(0.0f, cameraDistance, 0.0f), ahead);
    ahead.z += kAheadCameraRise;
    RenderSystem::SetCameraPosition(renderer, &ahead);
  } else if (cameraMode == kCameraFixedPoint) {
    // Chosen once from the rider's current position and then kept in world space, so the rider can
    // move away from it. Zeroing the point makes the next frame choose a new one.
    if (fixedCameraPoint.x == 0.0f && fixedCameraPoint.y == 0.0f && fixedCameraPoint.z == 0.0f) {
      m.TransformPoint(kFixedCameraOffset, fixedCameraPoint);
    }
    RenderSystem::SetCameraPosition(renderer, &fixedCameraPoint);
  }
}

void CRFInteractionMode::PlayCrowd(Model3D* world, CRFExec& player) {
  if (crowdPlayed != 0) return;
  // Set before the sound is looked up, so a missing sound or a lack of free voices is not tried
  // again on later frames.
  crowdPlayed = 1;
  const bool first = standings.Count() > 0 && standings.At(0) == playerObject;
  Sound* sound = FindSound(world, -1, first ? kCrowdClap : kCrowdBummer);
  Sound* voice = sound != nullptr ? GetFreeSoundVoice(sound, kCrowdVoices) : nullptr;
  if (voice == nullptr) return;
  const Vec* listener = RenderSystem::GetCameraPosition(ViewSystem::GetRenderer(context->view));
  SetSoundPosition(voice, listener != nullptr ? *listener : player.owner->GetPosition());
  SetSoundVolume(voice, effectsGain);
  PlaySound(voice, 0);
}

// Draws in viewport coordinates after the scene, so it must follow RenderView. The start countdown
// and the finish message come before the test of the HUD setting and therefore appear even with
// HUD texts switched off.
void CRFInteractionMode::DrawHud(CRFExec& player, Render3D* renderer) {
  const int32_t width = savedViewport[2];
  const int32_t height = savedViewport[3];
  char text[96];

  if (startCountdown > 0.0f && Usable(countdownFontCells, countdownFontImage)) {
    // Truncation plus one makes the number count whole seconds still running: 4.98 shows 5 and 0.3
    // shows 1.
    std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(startCountdown) + 1);
    const int32_t w = countdownFontCells->TextWidth(text, static_cast<int32_t>(std::strlen(text)));
    DrawText((width - w) / 2, (height - FirstCellHeight(countdownFontCells)) / 2, text, kWholeText,
             countdownFontCells, countdownFontImage);
  }
  if (gameFontMaterial != nullptr) {
    RenderSystem::SetMaterial(renderer, gameFontMaterial, gameFontMaterial->flags,
                              gameFontMaterial->opacity);
  }
  const bool gameFont = Usable(gameFontCells, gameFontImage);
  const int32_t event = gameSettings.GetSetting(kSettingEvent);
  // Only fills the shared text buffer; line() must follow to draw it. 75.9 seconds become "01:15",
  // negative times show as "00:00", and minutes run on past 59 because there is no hour field.
  const auto clock = [&](float seconds, const char* label) {
    const int32_t whole = seconds > 0.0f ? static_cast<int32_t>(seconds) : 0;
    std::snprintf(text, sizeof text, "%s%02d:%02d", label, whole / 60, whole % 60);
  };

  if ((player.flags & CRFExec::kFinished) != 0) {
    if (!gameFont) return;
    if (event == kEventTrials) {
      std::snprintf(text, sizeof text, "You finished %s with %d points!", PlaceName(player.place),
                    player.score);
    } else {
      std::snprintf(text, sizeof text, "You finished in %s place!", PlaceName(player.place));
    }
    const int32_t w = gameFontCells->TextWidth(text, static_cast<int32_t>(std::strlen(text)));
    DrawText((width - w) / 2, (height - FirstCellHeight(gameFontCells)) / 2, text, kWholeText,
             gameFontCells, gameFontImage);
    return;
  }
  if (gameSettings.GetSetting(kSettingHudTexts) == 0) return;

  const int32_t placesHeight = Usable(placesFontCells, placesFontImage)
                                   ? FirstCellHeight(placesFontCells) : 0;
  if (placesHeight > 0) {
    std::snprintf(text, sizeof text, "%d", standings.IndexOf(playerObject) + 1);
    DrawText(kHudMargin, height - placesHeight - kHudMargin, text, kWholeText, placesFontCells,
             placesFontImage);
  }
  if (!gameFont) return;
  const int32_t lineHeight = FirstCellHeight(gameFontCells);
  // Lines are stacked upwards from above the big place number. With height 480, a places font of
  // 40 and lines of 16, the first line is at 398 and the second at 382, so the text drawn first is
  // the lowest.
  int32_t y = height - 2 * placesHeight - kHudMargin;
  const auto line = [&]() {
    DrawText(kHudMargin, y, text, kWholeText, gameFontCells, gameFontImage);
    y -= lineHeight;
  };
  // Keeps the index inside the ten lap times; the lap text below still shows the rider's own
  // count.
  const int32_t lap = player.lap < 0 ? 0 : (player.lap >= kMaxTimedLaps ? kMaxTimedLaps - 1 : player.lap);
  switch (event) {
    case kEventTrials:
      std::snprintf(text, sizeof text, "Score: %d", player.score);
      line();
      clock(player.lapTimes[0], "Time: ");
      line();
      break;
    case kEventSingleTrack:
      clock(player.lapTimes[lap], "Time: ");
      line();
      std::snprintf(text, sizeof text, "Lap: %d / %d", player.lap + 1, laps);
      line();
      break;
    case kEventDownhill:
      clock(player.lapTimes[0], "Time: ");
      line();
      break;
    case kEventGateRace:
      std::snprintf(text, sizeof text, "Gate: %d", player.nextNode);
      line();
      clock(player.lapTimes[0], "Time: ");
      line();
      break;
    default:
      break;
  }
}

// End countdown and leaving are handled before the world is stepped, so no further simulation runs
// once the race is over. The countdowns use the real frame time, while StepScene gets the limited
// one, so on a stalled frame they advance further than the world does.
int CRFInteractionMode::Frame(float seconds) {
  if (endCountdown > 0.0f) {
    endCountdown -= seconds;
    if (endCountdown <= 0.0f) {
      leaveRequested = 1;
      CRFExec* player = PlayerRider();
      // The result is stored before the modes are replaced, so the next screen finds it ready.
      // With no next screen set, leaveRequested makes the following frame pop this one.
      raceResult = player != nullptr ? RaceResultOf(*player) : 0.0f;
      if (nextScreen != nullptr && context != nullptr && context->modes != nullptr) {
        context->modes->Replace(nextScreen);
      }
      return kFrameKeep;
    }
  }
  if (leaveRequested != 0) return kFramePop;
  // The world simulates at most a tenth of a second per frame: a stalled frame slows the race
  // instead of reversing velocities through the damping and tunnelling through gates.
  if (StepScene(RaceStepSeconds(seconds)) == 0) return kFramePop;

  ModelView* view = context->view;
  Model3D* world = ViewSystem::GetModel(view);
  Render3D* renderer = ViewSystem::GetRenderer(view);
  Display* display = ViewSystem::GetDisplay(view);
  if (world == nullptr || renderer == nullptr) return kFramePop;

  CRFExec* player = PlayerRider();
  const char* name = GetModelName(world);
  // The load counter catches a world loaded again under the same name, which the name comparison
  // alone would miss.
  if (!SameText(name, worldName.Text()) || worldLoadCount != worldLoadSeen) {
    worldName.Assign(name);
    worldLoadSeen = worldLoadCount;
    worldReady = 0;
  }
  if (worldReady == 0) {
    worldReady = 1;
    SetUpWorld(world, renderer);
  }

  if (player != nullptr) {
    PlaceCamera(*player, renderer);
    int32_t dirty[4];
    if (RenderSystem::GetDirtyBounds(renderer, dirty) != 0) {
      // The viewport is widened to the whole screen because the dirty area may lie outside the
      // race's viewport; the saved one must be back before RenderView draws the scene.
      RenderSystem::SetViewport(renderer, 0, 0, RenderSystem::GetScreenWidth(renderer),
                                RenderSystem::GetScreenHeight(renderer));
      RenderSystem::FillRect2D(renderer, dirty[0], dirty[1], dirty[2], dirty[3], 0);
      RenderSystem::SetViewport(renderer, savedViewport[0], savedViewport[1], savedViewport[2],
                                savedViewport[3]);
    }
    RenderSystem::RenderView(renderer, clearFlag, fogColour);

    if (startCountdown >= 0.0f) {
      startCountdown -= seconds;
      // Happens once per race: below zero the outer test no longer passes. Until then the riders
      // lack kReleased, and computer riders get their input enabled here too.
      if (startCountdown < 0.0f) {
        ResetMouse();
        for (int32_t i = 0; i < opponentCount; ++i) {
          CRFExec* rider = RiderOf(opponents[i]);
          if (rider == nullptr) continue;
          rider->inputEnabled = 1;
          rider->flags |= CRFExec::kReleased;
        }
        player->flags |= CRFExec::kReleased;
      }
    }
    // The lap time is cut to whole minutes: a limit of 2 is reached at 120 seconds, not at 119.9.
    // Testing endCountdown against zero keeps a running countdown from being restarted.
    if (gameSettings.GetSetting(kSettingEvent) == kEventTrials &&
        gameSettings.GetSetting(kSettingLimitSwitch) != 0 && endCountdown == 0.0f &&
        static_cast<int32_t>(player->lapTimes[0]) / 60 >= timeLimit) {
      endCountdown = kCountdownSeconds;
      player->flags |= CRFExec::kFinished;
    }
    // Ordering stops once the player has finished, so the place in the finish message and the
    // crowd's choice cannot change while opponents ride on.
    if ((player->flags & CRFExec::kFinished) == 0) {
      OrderRiders();
    } else if (endCountdown == 0.0f) {
      endCountdown = kCountdownSeconds;
    }
    // An exact comparison works because the value was assigned from the same constant in this
    // frame, and the subtraction comes only at the start of the next.
    if (endCountdown == kCountdownSeconds) PlayCrowd(world, *player);

    DrawHud(*player, renderer);
    RenderSystem::ValidateRect(renderer, 0, 0, RenderSystem::GetScreenWidth(renderer),
                               RenderSystem::GetScreenHeight(renderer));
  } else {
    RenderSystem::ClearViewport(renderer, Render3D::kClearColour | Render3D::kClearDepth, kBlack,
                                0.0f);
  }
  RenderSystem::Present(renderer);
  DisplaySystem::Flip(display, 0);
  return kFrameKeep;
}
