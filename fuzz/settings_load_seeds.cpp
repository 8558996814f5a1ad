// Writes the seed corpus of the settings and key-binding loaders: files the game saves (defaults
// and edited tables), and short, damaged and out-of-range variants of them.
#include <cstdio>
#include <string>

#include "game/settings/game_settings.h"
#include "game/settings/key_bindings.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"

namespace {

// The bytes a save wrote into memory.
template <class Save>
std::string Saved(MemoryFileSystem& files, const char* name, Save save) {
  // A failed save or a missing file gives an empty string, which main treats as an error. The
  // bytes are copied out because the next save uses the same file name.
  std::string bytes;
  if (!save() || !files.GetFile(name, &bytes)) return std::string();
  return bytes;
}

// Runs after main has uninstalled the memory file system, so the corpus folder is not looked up
// there. The file is closed even after a short write, and either failure returns false.
bool Seed(const std::string& folder, const char* name, const std::string& bytes) {
  const std::string path = folder + "/" + name;
  PlatformFile* f = FileOpen(path.c_str(), "wb");
  if (!f) return false;
  const bool wrote = FileWrite(f, bytes.data(), bytes.size()) == bytes.size();
  return FileClose(f) == 0 && wrote;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];

  // Make the files in memory with the game's own writers.
  MemoryFileSystem memory;
  SetFileSystem(&memory);
  GameSettings settings;
  const std::string defaultCfg = Saved(memory, kSettingsFileName, [&] { return settings.SaveSettings(); });
  // Gives -7, -4, -1, 2 and so on, a different value for each setting. Two of them are replaced
  // below.
  for (int i = 0; i < GameSettings::kCount; ++i) settings.settings[i] = i * 3 - 7;
  settings.settings[kSettingTrack] = 40;
  // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit an int
  // before the minus sign is applied.
  settings.settings[2] = -2147483647 - 1;
  const std::string oddCfg = Saved(memory, kSettingsFileName, [&] { return settings.SaveSettings(); });
  KeyBindings keys;
  const std::string defaultKey = Saved(memory, kKeyBindingsFileName, [&] { return keys.SaveKeys(); });
  keys.Bind(kDeviceKeyboard, 'S', kActionPedal);
  keys.Bind(kDeviceJoystick, 2, kActionBoost);
  // These two codes go straight into the tables, so Bind has no say in them.
  keys.keyboard[kActionBrake] = 300;
  keys.mouse[kActionBoost] = -9;
  const std::string oddKey = Saved(memory, kKeyBindingsFileName, [&] { return keys.SaveKeys(); });
  SetFileSystem(nullptr);

  // Checked before the seeds are written, but a failure here does not stop them: it only makes the
  // exit code 1.
  bool ok = !defaultCfg.empty() && !oddCfg.empty() && !defaultKey.empty() && !oddKey.empty();
  ok &= Seed(folder, "cfg_default", defaultCfg);
  ok &= Seed(folder, "cfg_out_of_range", oddCfg);
  ok &= Seed(folder, "cfg_short", defaultCfg.substr(0, defaultCfg.size() / 2));
  // Keeps the first nine bytes, then adds a letter inside a number, a plus sign with a leading
  // zero, a negative zero and a trailing tab.
  ok &= Seed(folder, "cfg_damaged", defaultCfg.substr(0, 9) + "x1\r\n+07 -0\t");
  ok &= Seed(folder, "key_default", defaultKey);
  ok &= Seed(folder, "key_edited", oddKey);
  // Two whole key files in a row, then a number too large for 32 bits.
  ok &= Seed(folder, "key_oversized", defaultKey + defaultKey + "99999999999\n");
  return ok ? 0 : 1;
}
