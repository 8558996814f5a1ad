// Tests of GameSettings: defaults, index checks, volume side effects, "CRF.CFG" against
// Python-written bytes, missing, short, oversized and damaged files, ranges and page defaults.
#include "game/settings/game_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "tests/support/python.h"
#include "tests/support/temp_files.h"

namespace {

using Values = std::array<int32_t, GameSettings::kCount>;

constexpr Values kDefaults = {-1, 1, 1, 1, 1, -1, 1, 1, 1, 0, 10, 10, 3, 4, 3, 9, 0, 0, 0, 0, 8, 5};

// Values inside every range, all differing from the defaults.
constexpr Values kCustom = {0, 0, 7, -3, 0, 2, 2, 0, 0, 1, 4, 6, 12, 9, 5, 123456, 4, 7, 11, 1, 0, 9};

Values Read(const GameSettings& s) {
  Values v;
  for (int i = 0; i < GameSettings::kCount; ++i) v[i] = s.GetSetting(i);
  return v;
}

void Store(GameSettings& s, const Values& v) {
  for (int i = 0; i < GameSettings::kCount; ++i) s.settings[i] = v[i];
}

// The file Python writes for the values, "%i\n" per setting.
std::string PythonSettingsFile(const Values& v) {
  std::string list;
  for (int32_t x : v) list += std::to_string(x) + ",";
  return PythonBytes("b''.join(b'%d\\n' % x for x in [" + list + "])");
}

// Every volume a load or SetSetting applies, in order.
struct VolumeCall {
  char line;  // 'c' CD, 'w' wave output
  int level;
  bool operator==(const VolumeCall&) const = default;
};
std::vector<VolumeCall> volumeCalls;
int RecordCd(int level) {
  volumeCalls.push_back({'c', level});
  return 0;
}
void RecordWave(int level) { volumeCalls.push_back({'w', level}); }

class SettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetFileSystem(&fs);
    GameSettings::SetVolumeSetters(RecordCd, RecordWave);
    volumeCalls.clear();
    effectsGain = 0.25f;
  }
  void TearDown() override {
    GameSettings::SetVolumeSetters(nullptr, nullptr);
    SetFileSystem(nullptr);
  }
  // Loads bytes from "CRF.CFG" into a table that starts from kCustom, so defaults show.
  int LoadBytes(const std::string& bytes, GameSettings* s) {
    fs.AddFile("CRF.CFG", bytes);
    Store(*s, kCustom);
    return s->LoadSettings();
  }

  MemoryFileSystem fs;
};

TEST_F(SettingsTest, DefaultsAndIndexChecks) {
  GameSettings s;
  EXPECT_EQ(Read(s), kDefaults);
  EXPECT_EQ(Read(gameSettings), kDefaults);
  for (int i = 0; i < GameSettings::kCount; ++i) EXPECT_EQ(GameSettings::DefaultSetting(i), kDefaults[i]);
  // The first menu without a settings file: no event, 3 opponents, 3 laps, gamma 8, volumes 10.
  EXPECT_EQ(s.GetSetting(kSettingEvent), kEventNone);
  EXPECT_EQ(s.GetSetting(kSettingOpponents), 3);
  EXPECT_EQ(s.GetSetting(kSettingLaps), 3);
  EXPECT_EQ(s.GetSetting(kSettingGamma), 8);
  EXPECT_EQ(s.GetSetting(kSettingCdVolume), 10);
  EXPECT_EQ(s.GetSetting(kSettingEffectsVolume), 10);

  for (int bad : {22, -1, INT_MIN, INT_MAX}) {
    EXPECT_EQ(s.GetSetting(bad), -1);
    EXPECT_EQ(GameSettings::DefaultSetting(bad), -1);
    s.SetSetting(bad, 5);
    EXPECT_EQ(Read(s), kDefaults);
  }
  EXPECT_TRUE(volumeCalls.empty());
}

TEST_F(SettingsTest, SetSettingStoresAndAppliesVolumes) {
  GameSettings s;
  s.SetSetting(kSettingLaps, -7);
  EXPECT_EQ(s.GetSetting(kSettingLaps), -7);
  EXPECT_TRUE(volumeCalls.empty());
  EXPECT_EQ(effectsGain, 0.25f);

  s.SetSetting(kSettingCdVolume, 3);
  EXPECT_EQ(effectsGain, 0.25f);
  s.SetSetting(kSettingEffectsVolume, 0);
  EXPECT_EQ(effectsGain, 1.0f);
  EXPECT_EQ(volumeCalls, (std::vector<VolumeCall>{{'c', 3}, {'w', 0}}));
  EXPECT_EQ(s.GetSetting(kSettingCdVolume), 3);
  EXPECT_EQ(s.GetSetting(kSettingEffectsVolume), 0);

  // Without installed setters the values are only stored.
  GameSettings::SetVolumeSetters(nullptr, nullptr);
  s.SetSetting(kSettingCdVolume, 9);
  s.SetSetting(kSettingEffectsVolume, 8);
  EXPECT_EQ(volumeCalls.size(), 2u);
  EXPECT_EQ(s.GetSetting(kSettingCdVolume), 9);
}

TEST_F(SettingsTest, SaveWritesPythonBytes) {
  GameSettings s;
  EXPECT_EQ(s.SaveSettings(), 1);
  std::string bytes;
  ASSERT_EQ(fs.GetFile("CRF.CFG", &bytes), 1);
  EXPECT_EQ(bytes, PythonSettingsFile(kDefaults));

  // Any stored value, the widest included, is written as it is; an existing file is replaced.
  Values wide = kCustom;
  wide[2] = INT32_MIN;
  wide[15] = INT32_MAX;
  wide[kSettingTrack] = 99;  // out of range values are stored and saved unchanged
  Store(s, wide);
  EXPECT_EQ(s.SaveSettings(), 1);
  ASSERT_EQ(fs.GetFile("CRF.CFG", &bytes), 1);
  EXPECT_EQ(bytes, PythonSettingsFile(wide));
  EXPECT_EQ(fs.FileCount(), 1);
}

TEST_F(SettingsTest, LoadReadsPythonFileThroughSetSetting) {
  fs.AddFile("crf.cfg", PythonSettingsFile(kCustom));  // names resolve without case
  GameSettings s;
  EXPECT_EQ(s.LoadSettings(), 1);
  EXPECT_EQ(Read(s), kCustom);
  EXPECT_EQ(volumeCalls, (std::vector<VolumeCall>{{'c', kCustom[10]}, {'w', kCustom[11]}}));
  EXPECT_EQ(effectsGain, 1.0f);
  EXPECT_EQ(fs.OpenCount(), 0);
}

TEST_F(SettingsTest, MissingFileGivesDefaultsAndAppliesVolumes) {
  GameSettings s;
  Store(s, kCustom);
  EXPECT_EQ(s.LoadSettings(), 0);
  EXPECT_EQ(Read(s), kDefaults);
  EXPECT_EQ(volumeCalls, (std::vector<VolumeCall>{{'c', 10}, {'w', 10}}));
  EXPECT_EQ(effectsGain, 1.0f);
  EXPECT_EQ(fs.FileCount(), 0);  // loading never makes the file
}

TEST_F(SettingsTest, SaveThenLoadRoundTrips) {
  GameSettings a, b;
  Store(a, kCustom);
  ASSERT_EQ(a.SaveSettings(), 1);
  EXPECT_EQ(b.LoadSettings(), 1);
  EXPECT_EQ(Read(b), kCustom);
}

// A file whose reading stops early keeps what it read; the settings after it take defaults.
TEST_F(SettingsTest, ShortOversizedAndDamagedFiles) {
  const std::string all = PythonSettingsFile(kCustom);
  // The first n settings of kCustom as Python writes them.
  auto first = [&](int n) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) at = all.find('\n', at) + 1;
    return all.substr(0, at);
  };
  struct Case {
    const char* what;
    std::string bytes;
    int expectRead;  // settings taken from kCustom; the rest are defaults
    int expectResult;
  };
  const Case cases[] = {
      {"empty", "", 0, 0},
      {"blanks only", " \n\t\r\n", 0, 0},
      {"five lines", first(5), 5, 0},
      {"last number missing", all.substr(0, all.size() - 2), 21, 0},
      {"last line without its line feed", all.substr(0, all.size() - 1), 22, 1},
      {"extra lines after 22", all + "77\n88\n", 22, 1},
      {"junk after 22", all + "garbage\x01\xff", 22, 1},
      {"word at line 3", first(3) + "abc\n" + all.substr(first(4).size()), 3, 0},
      {"number glued to letters", first(3) + "12abc\n", 3, 0},
      {"sign without digits", first(2) + "-\n", 2, 0},
      {"hex is not decimal", first(1) + "0x10\n", 1, 0},
      {"above 32 bits", first(4) + "2147483648\n", 4, 0},
      {"below 32 bits", first(4) + "-2147483649\n", 4, 0},
      {"huge digit run", first(4) + std::string(5000, '9') + "\n", 4, 0},
      {"NUL byte", first(6) + std::string("\0\n", 2), 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameSettings s;
    EXPECT_EQ(LoadBytes(c.bytes, &s), c.expectResult);
    Values expect = kDefaults;
    for (int i = 0; i < c.expectRead; ++i) expect[i] = kCustom[i];
    EXPECT_EQ(Read(s), expect);
    EXPECT_EQ(fs.OpenCount(), 0);
  }
}

TEST_F(SettingsTest, LoadAcceptsAnyBlankSignsAndLeadingZeros) {
  Values v = kCustom;
  v[2] = INT32_MIN;
  v[3] = INT32_MAX;
  std::string bytes;
  for (int i = 0; i < GameSettings::kCount; ++i) {
    const char* sep[] = {" ", "\r\n", "\t", "\n\n", "\v", "\f"};
    std::string number = std::to_string(v[i]);
    if (i == 7) number = "+" + number;
    if (i == 8) number = "0000000000000000000" + number;  // decimal, never octal
    bytes += number + sep[i % 6];
  }
  v[8] = kCustom[8];
  GameSettings s;
  EXPECT_EQ(LoadBytes(bytes, &s), 1);
  EXPECT_EQ(Read(s), v);
}

TEST_F(SettingsTest, LoadBringsValuesIntoTheirRanges) {
  struct Case {
    int index;
    int32_t stored;
    int32_t loaded;
  };
  const Case cases[] = {
      {kSettingEvent, -2, -1},          {kSettingEvent, 4, 3},        {kSettingEvent, -1, -1},
      {kSettingDisplaySize, -1, 0},     {kSettingDisplaySize, 3, 2},  {kSettingCdVolume, 11, 10},
      {kSettingCdVolume, INT32_MIN, 0}, {kSettingEffectsVolume, -5, 0},
      {kSettingEffectsVolume, INT32_MAX, 10},
      {kSettingOpponents, 13, 12},      {kSettingOpponents, -1, 0},   {kSettingTrack, 5, 4},
      {kSettingTrack, -1, 0},           {kSettingBike, 8, 7},         {kSettingBike, -3, 0},
      {kSettingRider, 12, 11},          {kSettingRider, -1, 0},       {kSettingGamma, 11, 10},
      {kSettingGamma, -1, 0},
      // Settings without a range keep any value.
      {kSettingLimitSwitch, INT32_MIN, INT32_MIN}, {kSettingLaps, -4, -4},
      {kSettingTimeLimit, 100000, 100000},         {kSettingMouseSensitivity, -9, -9},
      {15, INT32_MAX, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    SCOPED_TRACE(c.stored);
    Values v = kDefaults;
    v[c.index] = c.stored;
    GameSettings s;
    volumeCalls.clear();
    EXPECT_EQ(LoadBytes(PythonSettingsFile(v), &s), 1);
    v[c.index] = c.loaded;
    EXPECT_EQ(Read(s), v);
    // The volume applied is the one stored.
    EXPECT_EQ(volumeCalls, (std::vector<VolumeCall>{{'c', v[10]}, {'w', v[11]}}));
  }
}

TEST_F(SettingsTest, FailedSavesReportFailure) {
  const std::string good = PythonSettingsFile(kDefaults);
  fs.AddFile("CRF.CFG", good);
  GameSettings s;
  Store(s, kCustom);

  // A file that cannot be opened is skipped and the old one stays.
  fs.FailNextOpen();
  EXPECT_EQ(s.SaveSettings(), 0);
  std::string bytes;
  ASSERT_EQ(fs.GetFile("CRF.CFG", &bytes), 1);
  EXPECT_EQ(bytes, good);

  // A write cut short half-way (a full disk) is a failure, not a success, and the old file is
  // left whole.
  fs.FailWritesAfter(10);
  EXPECT_EQ(s.SaveSettings(), 0);
  fs.ClearFaults();
  EXPECT_EQ(fs.OpenCount(), 0);
  ASSERT_EQ(fs.GetFile("CRF.CFG", &bytes), 1);
  EXPECT_EQ(bytes, good);
  EXPECT_EQ(fs.FileCount(), 1);  // nothing left beside it
  GameSettings back;
  EXPECT_EQ(back.LoadSettings(), 1);
  EXPECT_EQ(Read(back), kDefaults);

  // So is a new file that cannot take the old one's place.
  fs.FailNextRename();
  EXPECT_EQ(s.SaveSettings(), 0);
  ASSERT_EQ(fs.GetFile("CRF.CFG", &bytes), 1);
  EXPECT_EQ(bytes, good);
  EXPECT_EQ(fs.FileCount(), 1);
  EXPECT_EQ(s.SaveSettings(), 1);
  EXPECT_EQ(back.LoadSettings(), 1);
  EXPECT_EQ(Read(back), kCustom);
}

TEST_F(SettingsTest, RestoreDefaultsByPage) {
  struct Case {
    const char* page;
    std::vector<int> reset;
    int result;
  };
  const Case cases[] = {
      {"GO", {1, 2, 3, 4}, 1},
      {"GF", {6, 7, 8, 9, 20}, 1},
      {"SO", {10, 11}, 1},
      {"CO", {19, 21}, 1},
      {"CK", {}, 0},
      {"MM", {}, 0},
      {"go", {}, 0},
      {"", {}, 0},
      {nullptr, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page ? c.page : "null");
    GameSettings s;
    Store(s, kCustom);
    volumeCalls.clear();
    EXPECT_EQ(s.RestoreDefaults(c.page), c.result);
    Values expect = kCustom;
    for (int i : c.reset) expect[i] = kDefaults[i];
    EXPECT_EQ(Read(s), expect);
    EXPECT_TRUE(volumeCalls.empty());  // stored only
  }
}

// The same file on the host file system, in a folder of its own.
TEST(SettingsHostFiles, SaveAndLoadOnDisk) {
  const std::string path = TempDir() + "/CRF.CFG";
  GameSettings a;
  Store(a, kCustom);
  ASSERT_EQ(a.SaveSettings(path.c_str()), 1);
  EXPECT_EQ(ReadFile(path), PythonSettingsFile(kCustom));
  WriteFile(path, PythonSettingsFile(kDefaults));
  EXPECT_EQ(a.LoadSettings(path.c_str()), 1);
  EXPECT_EQ(Read(a), kDefaults);
  // A folder that does not exist cannot be written.
  EXPECT_EQ(a.SaveSettings((TempDir() + "/missing/CRF.CFG").c_str()), 0);
}

}  // namespace
