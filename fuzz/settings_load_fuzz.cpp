// Fuzz target for the settings and key-binding loaders: the input is both "CRF.CFG" and
// "CRF.KEY" in memory. Every loaded value must lie in its range, every code be one its device
// has, and what was loaded must save and load back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/settings/game_settings.h"
#include "game/settings/key_bindings.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"

namespace {

MemoryFileSystem& Files() {
  static MemoryFileSystem files;
  static const bool installed = (SetFileSystem(&files), true);
  (void)installed;
  return files;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool InRange(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

void CheckSettings(const GameSettings& s) {
  Check(InRange(s.GetSetting(kSettingEvent), kEventNone, kEventGateRace));
  Check(InRange(s.GetSetting(kSettingDisplaySize), 0, kDisplaySizeMax));
  Check(InRange(s.GetSetting(kSettingCdVolume), 0, kVolumeMax));
  Check(InRange(s.GetSetting(kSettingEffectsVolume), 0, kVolumeMax));
  Check(InRange(s.GetSetting(kSettingOpponents), 0, kOpponentsMax));
  Check(InRange(s.GetSetting(kSettingTrack), 0, kTrackMax));
  Check(InRange(s.GetSetting(kSettingBike), 0, kBikeMax));
  Check(InRange(s.GetSetting(kSettingRider), 0, kRiderMax));
  Check(InRange(s.GetSetting(kSettingGamma), 0, kGammaMax));
}

void CheckKeys(const KeyBindings& k) {
  for (int device = 0; device < kDeviceCount; ++device)
    for (int a = 0; a < KeyBindings::kActionCount; ++a) {
      const int32_t code = k.Codes(device)[a];
      Check(KeyBindings::IsDeviceCode(device, code) == 1);
      Check(KeyBindings::KeyName(code) != nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFileSystem& files = Files();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Check(files.AddFile(kSettingsFileName, bytes) == 1);
  Check(files.AddFile(kKeyBindingsFileName, bytes) == 1);

  GameSettings settings;
  settings.LoadSettings();
  CheckSettings(settings);
  KeyBindings keys;
  keys.LoadKeys();
  CheckKeys(keys);
  Check(files.OpenCount() == 0);

  // What was loaded is written in full and reads back as it was.
  Check(settings.SaveSettings() == 1);
  Check(keys.SaveKeys() == 1);
  GameSettings settingsBack;
  Check(settingsBack.LoadSettings() == 1);
  for (int i = 0; i < GameSettings::kCount; ++i)
    Check(settingsBack.GetSetting(i) == settings.GetSetting(i));
  KeyBindings keysBack;
  Check(keysBack.LoadKeys() == 1);
  for (int device = 0; device < kDeviceCount; ++device)
    for (int a = 0; a < KeyBindings::kActionCount; ++a)
      Check(keysBack.Codes(device)[a] == keys.Codes(device)[a]);
  Check(files.OpenCount() == 0);
  Check(files.FileCount() == 2);
  return 0;
}
