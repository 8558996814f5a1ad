// GameSettings: the game's 22 integer options by index, their defaults and the file "CRF.CFG".
#pragma once

#include <cstdint>

// Indices of the settings that the game reads by meaning.
constexpr int kSettingLimitSwitch = 0;     // Trials time limit on; menu pages show everything
constexpr int kSettingHudTexts = 1;
constexpr int kSettingGateGuidance = 4;
constexpr int kSettingEvent = 5;           // kEventNone or 0..3
constexpr int kSettingDisplaySize = 6;     // 0 320 x 200, 1 640 x 480, 2 800 x 600
constexpr int kSettingFog = 7;
constexpr int kSettingFirstImageOnly = 9;  // multi-image world materials on the accelerated renderer
constexpr int kSettingCdVolume = 10;
constexpr int kSettingEffectsVolume = 11;
constexpr int kSettingOpponents = 12;
constexpr int kSettingTimeLimit = 13;      // minutes
constexpr int kSettingLaps = 14;
constexpr int kSettingTrack = 16;
constexpr int kSettingBike = 17;
constexpr int kSettingRider = 18;
constexpr int kSettingJoystickInRace = 19;
constexpr int kSettingGamma = 20;
constexpr int kSettingMouseSensitivity = 21;

// Values of the event setting.
constexpr int kEventNone = -1;
constexpr int kEventTrials = 0;
constexpr int kEventSingleTrack = 1;
constexpr int kEventDownhill = 2;
constexpr int kEventGateRace = 3;

// Ranges of the settings that have one (inclusive).
constexpr int kVolumeMax = 10;
constexpr int kDisplaySizeMax = 2;
constexpr int kOpponentsMax = 12;
constexpr int kTrackMax = 4;
constexpr int kBikeMax = 7;
constexpr int kRiderMax = 11;
constexpr int kGammaMax = 10;

// The settings file in the current folder.
inline constexpr const char* kSettingsFileName = "CRF.CFG";

// The volume factor of every game sound effect; setting the effects volume resets it to 1.
extern float effectsGain;

class GameSettings {
public:
  static constexpr int kCount = 22;

  // Applies a volume level 0..10 to the system's CD line or wave output. The CD and volume code
  // installs them; until then a volume setting is only stored.
  using CdVolumeSetter = int (*)(int level);
  using WaveVolumeSetter = void (*)(int level);
  static void SetVolumeSetters(CdVolumeSetter cdAudio, WaveVolumeSetter waveOut);

  // Starts at the defaults (stored only: no volume is applied).
  GameSettings();

  // The default of setting index; -1 for an index outside 0..21.
  static int32_t DefaultSetting(int index);

  // Stores value; 10 also sets the CD volume; 11 also sets effectsGain to 1 and the effects
  // volume. An index outside 0..21 changes nothing.
  void SetSetting(int index, int32_t value);
  // The value; -1 for an index outside 0..21.
  int32_t GetSetting(int index) const;

  // Reads "CRF.CFG" (22 whitespace-separated decimal integers) and passes each, in index order,
  // to SetSetting. A value outside its setting's range is brought to the nearest end of it. When
  // the file cannot be opened, every setting gets its default; when it ends early or holds
  // something other than an integer, the settings from there on get their defaults. 1 when all
  // 22 came from the file, else 0.
  int LoadSettings(const char* fileName = kSettingsFileName);
  // Writes every setting as "%i\n" to "CRF.CFG". 1 when the whole file was written, 0 when it
  // could not be opened or the write failed (no message either way).
  int SaveSettings(const char* fileName = kSettingsFileName) const;

  // Resets the settings shown on a menu page ("GO", "GF", "SO", "CO"); values are stored only.
  // 1 when the page has settings defaults, 0 for any other code (including "CK", whose defaults
  // are the key bindings').
  int RestoreDefaults(const char* pageCode);

  int32_t settings[kCount];

private:
  static CdVolumeSetter cdVolumeSetter_;
  static WaveVolumeSetter waveVolumeSetter_;
};

// The one table the game reads.
extern GameSettings gameSettings;
