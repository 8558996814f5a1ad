// CRFInteractionMode: the screen of a running race (session, world set-up, cameras,
// countdowns, standings, crowd sounds, HUD and the result) and raceResult, the result it hands
// to the high-score screen.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/str.h"
#include "core/vec.h"
#include "game/screens/interaction_mode.h"
#include "game/screens/race_input.h"

class CRFExec;
class FontCellArray;
class Image;
class Material;
class Model3D;
class Object3D;
class Render3D;

// The result of the last race: Trials points, else seconds (the mean lap time in Single
// Track, the run's time in Downhill and Gate Race).
extern float raceResult;

class CRFInteractionMode : public InteractionMode {
public:
  static constexpr int32_t kMaxOpponents = 12;
  static constexpr int32_t kMaxTimedLaps = 10;

  // Camera modes.
  static constexpr int32_t kCameraFollow = 0;       // F1
  static constexpr int32_t kCameraAhead = 1;        // F3: ahead of the rider and above
  static constexpr int32_t kCameraFixedPoint = 2;   // F2
  static constexpr int32_t kCameraRiderEye = 3;     // F4

  static constexpr float kTrialsCameraDistance = 15.0f;
  static constexpr float kCameraDistance = 10.0f;
  static constexpr float kTrialsTargetHeight = 12.0f;
  static constexpr float kTargetHeight = 8.0f;
  static constexpr float kCameraPitch = 30.0f;
  static constexpr float kAheadCameraRise = 10.0f;
  static constexpr float kHeadingEpsilon = 0.00001f;
  static constexpr float kCountdownSeconds = 5.0f;  // the start and the finished screen
  static constexpr float kNearPlane = 2.0f;
  static constexpr float kFarPlane = 4096.0f;
  static constexpr float kOpponentSpacing = 3.0f;   // along the starting line's X axis
  static constexpr int32_t kGateRaceFirstNode = 100;
  static constexpr int32_t kCrowdVoices = 2;
  static constexpr int32_t kClearForRegion = 0x20;
  static constexpr int32_t kRaceWidth = 640;
  static constexpr int32_t kRaceHeight = 480;
  static constexpr int32_t kHudMargin = 2;

  static constexpr const char* kLocalClientName = "local client";
  static constexpr const char* kSessionBehaviour = "CRF";
  static constexpr const char* kPaletteImageName = "GamePalette.tga";

  // Reads the "-client<name>" and "-server<name>" arguments, keeps the window's client size
  // (its centre is where the cursor goes at activation), sets the race size to 640 x 480 and
  // builds the input tables.
  explicit CRFInteractionMode(ShellContext* context);
  // Releases the font cells and the race palette; the standings list goes with the screen.
  ~CRFInteractionMode() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // Sets the race up and starts the one-player session; 0 refuses (display mode, palette,
  // server or session), with inRace cleared.
  int Activate() override;
  // Stops the world's sounds and the session; clears inRace.
  int Deactivate() override;
  int KeyEvent(int32_t state, int32_t code) override;
  int MouseButton(int32_t kind) override;
  int MouseMove(int32_t x, int32_t y, int32_t width, int32_t height) override;
  int JoystickButton(int32_t state, int32_t button) override;
  int JoystickAxes(int32_t x, int32_t y, int32_t rangeX, int32_t rangeY) override;
  // One race frame: kFrameKeep; kFramePop after Escape or a failed world step.
  int Frame(float seconds) override;

  // Rebuilds the input tables from the key bindings.
  void BuildInputTables();
  // The player's rider, looking its object up by clientName when needed; null without one.
  CRFExec* PlayerRider();
  // The riders ordered best first into standings, numbered from place 1.
  void OrderRiders();
  // The result of the player's race as the high-score screen takes it.
  float RaceResultOf(const CRFExec& player) const;
  // "1st" .. "13th"; "" outside 1..13.
  static const char* PlaceName(int32_t place);

  // --- Fields -------------------------------------------------------------------------

  Str clientName;               // "local client" or the "-client" argument's text
  Str serverName;               // the "-server" argument's text; kept, not used
  Object3D* playerObject = nullptr;
  float cameraDistance = kCameraDistance;
  int32_t cameraMode = kCameraFollow;
  Vec fixedCameraPoint;         // all zero: not chosen yet
  float startCountdown = 0.0f;
  float endCountdown = 0.0f;
  int32_t leaveRequested = 0;
  int32_t worldReady = 0;
  Str worldName;                // a copy of the world model's name at its set-up
  int32_t raceWidth = kRaceWidth;
  int32_t raceHeight = kRaceHeight;
  int32_t savedViewport[4] = {0, 0, 0, 0};
  // Region data: the main menu sets it before each race, world set-up copies it from the
  // world's "default region".
  uint32_t regionFlags = 0;
  uint32_t masterColour = 0;
  uint32_t fogColour = 0;
  float fogNear = 0.0f;
  float fogFar = 0.0f;
  int32_t clearFlag = 0;
  Object3D* opponents[kMaxOpponents] = {};
  List standings;               // Object3D references, best first
  InteractionMode* nextScreen = nullptr;  // the high-score screen, set by the main menu
  int32_t laps = 1;
  int32_t opponentCount = 0;
  int32_t timeLimit = 0;
  RaceInputTables input{};
  int32_t clientWidth = 0;      // the window's client size at construction
  int32_t clientHeight = 0;

  // Fonts of the HUD: materials and images belong to the world, the cells are archive shares.
  Material* gameFontMaterial = nullptr;
  Image* gameFontImage = nullptr;
  FontCellArray* gameFontCells = nullptr;
  Image* placesFontImage = nullptr;
  FontCellArray* placesFontCells = nullptr;
  Image* countdownFontImage = nullptr;
  FontCellArray* countdownFontCells = nullptr;

  // The race palette picture ("GamePalette.tga"), owned and corrected once per load; the
  // display refers to its palette while the race runs.
  Image* racePalette = nullptr;
  int32_t crowdPlayed = 0;      // the finish crowd has been heard this race
  int32_t worldLoadSeen = -1;   // worldLoadCount at the last world set-up

private:
  void SetUpWorld(Model3D* world, Render3D* renderer);
  void ReleaseFonts();
  void PlaceCamera(CRFExec& rider, Render3D* renderer);
  void DrawHud(CRFExec& player, Render3D* renderer);
  void PlayCrowd(Model3D* world, CRFExec& player);
  int SwitchToRaceMode();
  int LoadRacePalette();
  // True when rider r ranks ahead of rider s.
  bool Beats(const CRFExec& r, const CRFExec& s) const;
  int32_t GateNumber(const CRFExec& rider) const;
  // Sends a command to the player's rider.
  void Send(CRFExec& rider, int32_t code);
  void SendValue(CRFExec& rider, int32_t code, int32_t value);
};
