// GameSettings: the game's 22 integer options by index, their defaults and the file "CRF.CFG".
#include "game/settings/game_settings.h"

#include <cstring>
#include <iterator>

#include "game/settings/settings_text.h"
#include "platform/files.h"

float effectsGain = 1.0f;
GameSettings gameSettings;

GameSettings::CdVolumeSetter GameSettings::cdVolumeSetter_ = nullptr;
GameSettings::WaveVolumeSetter GameSettings::waveVolumeSetter_ = nullptr;

namespace {

constexpr int32_t kDefaults[GameSettings::kCount] = {
    -1, 1, 1, 1, 1, kEventNone, 1, 1, 1, 0, kVolumeMax, kVolumeMax,
    3, 4, 3, 9, 0, 0, 0, 0, 8, 5,
};

// The inclusive range of a setting; settings without one take any value.
struct SettingRange {
  int index;
  int32_t low;
  int32_t high;
};

constexpr SettingRange kRanges[] = {
    {kSettingEvent, kEventNone, kEventGateRace},
    {kSettingDisplaySize, 0, kDisplaySizeMax},
    {kSettingCdVolume, 0, kVolumeMax},
    {kSettingEffectsVolume, 0, kVolumeMax},
    {kSettingOpponents, 0, kOpponentsMax},
    {kSettingTrack, 0, kTrackMax},
    {kSettingBike, 0, kBikeMax},
    {kSettingRider, 0, kRiderMax},
    {kSettingGamma, 0, kGammaMax},
};

// A value read from the file, brought into its setting's range: the track, bike and rider index
// tables and the volumes and gamma scale by them.
int32_t ClampToRange(int index, int32_t value) {
  for (const SettingRange& r : kRanges) {
    if (r.index != index) continue;
    if (value < r.low) return r.low;
    if (value > r.high) return r.high;
  }
  return value;
}

// Room for 22 lines of at most 11 characters and a line feed.
constexpr size_t kSettingsTextCapacity = GameSettings::kCount * 12;

}  // namespace

void GameSettings::SetVolumeSetters(CdVolumeSetter cdAudio, WaveVolumeSetter waveOut) {
  cdVolumeSetter_ = cdAudio;
  waveVolumeSetter_ = waveOut;
}

GameSettings::GameSettings() {
  for (int i = 0; i < kCount; ++i) settings[i] = kDefaults[i];
}

int32_t GameSettings::DefaultSetting(int index) {
  return index >= 0 && index < kCount ? kDefaults[index] : -1;
}

void GameSettings::SetSetting(int index, int32_t value) {
  if (index < 0 || index >= kCount) return;
  settings[index] = value;
  if (index == kSettingCdVolume) {
    if (cdVolumeSetter_) cdVolumeSetter_(value);
  } else if (index == kSettingEffectsVolume) {
    effectsGain = 1.0f;
    if (waveVolumeSetter_) waveVolumeSetter_(value);
  }
}

int32_t GameSettings::GetSetting(int index) const {
  return index >= 0 && index < kCount ? settings[index] : -1;
}

int GameSettings::LoadSettings(const char* fileName) {
  int32_t values[kCount];
  int read = 0;
  if (PlatformFile* f = FileOpen(fileName, "r")) {
    read = ReadDecimalInts(f, values, kCount);
    FileClose(f);
  }
  for (int i = 0; i < kCount; ++i)
    SetSetting(i, i < read ? ClampToRange(i, values[i]) : kDefaults[i]);
  return read == kCount ? 1 : 0;
}

int GameSettings::SaveSettings(const char* fileName) const {
  // The whole text is made first so that the file is written in one piece.
  char text[kSettingsTextCapacity];
  size_t used = 0;
  for (int i = 0; i < kCount; ++i)
    if (!AppendDecimal(text, sizeof text, &used, GetSetting(i), '\n')) return 0;
  return WriteWholeFile(fileName, text, used);
}

int GameSettings::RestoreDefaults(const char* pageCode) {
  if (!pageCode) return 0;
  static constexpr int kGeneral[] = {1, 2, 3, 4};
  static constexpr int kGraphics[] = {kSettingDisplaySize, kSettingFog, 8, kSettingFirstImageOnly,
                                      kSettingGamma};
  static constexpr int kSound[] = {kSettingCdVolume, kSettingEffectsVolume};
  static constexpr int kControls[] = {kSettingJoystickInRace, kSettingMouseSensitivity};
  auto reset = [this](const int* indices, size_t n) {
    for (size_t k = 0; k < n; ++k) settings[indices[k]] = kDefaults[indices[k]];
    return 1;
  };
  if (std::strcmp(pageCode, "GO") == 0) return reset(kGeneral, std::size(kGeneral));
  if (std::strcmp(pageCode, "GF") == 0) return reset(kGraphics, std::size(kGraphics));
  if (std::strcmp(pageCode, "SO") == 0) return reset(kSound, std::size(kSound));
  if (std::strcmp(pageCode, "CO") == 0) return reset(kControls, std::size(kControls));
  return 0;
}
