// Tests of KeyBindings: defaults, display names, the capture rule, and "CRF.KEY" against
// Python-written bytes, with missing, short, oversized and damaged files and codes no device has.
#include "game/settings/key_bindings.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "tests/support/python.h"

namespace {

// Checks the table of key, mouse and joystick codes by copying it into a plain Table and comparing
// it whole with an expected one. Read and Store move codes between a KeyBindings and a Table, and
// PythonKeysFile turns a Table into file bytes that do not come from the code under test. Tests on
// the KeyBindingsTest fixture save and load in a memory file system that is installed before each
// of them; the plain TEST cases touch no files. Loads start from kCustom, so a default found
// afterwards was put there by the load.
constexpr int kActions = KeyBindings::kActionCount;

// keyboard, mouse, joystick of each action.
using Table = std::array<std::array<int32_t, 3>, kActions>;

// The rows stand in action order. -1 means unbound; in the mouse and joystick columns 0 and up are
// buttons and -2 to -5 are axes. So {90, 1, 1} is Brake on Z, the right mouse button and joystick
// button 2.
constexpr Table kDefaults = {{
    {65, 0, 0}, {90, 1, 1}, {37, -2, -2}, {39, -3, -3}, {38, -4, -4},
    {40, -5, -5}, {83, -1, 2}, {18, -1, 3}, {17, -1, -1},
}};

// Valid codes, every one differing from its default.
constexpr Table kCustom = {{
    {87, 1, 3}, {255, 0, 2}, {0, -3, -3}, {-1, -2, -2}, {222, -5, -5},
    {96, -4, -4}, {32, -1, 1}, {16, 1, 0}, {13, 0, -1},
}};

Table Read(const KeyBindings& k) {
  Table t;
  for (int a = 0; a < kActions; ++a) t[a] = {k.keyboard[a], k.mouse[a], k.joystick[a]};
  return t;
}

// Writes the fields directly, past the checks of Bind and LoadKeys, so a test can also set up
// codes that neither would let in.
void Store(KeyBindings& k, const Table& t) {
  for (int a = 0; a < kActions; ++a) {
    k.keyboard[a] = t[a][0];
    k.mouse[a] = t[a][1];
    k.joystick[a] = t[a][2];
  }
}

// The file Python writes for the table, "%i %i %i\n" per action.
std::string PythonKeysFile(const Table& t) {
  // Builds the inside of a Python list of tuples: the first default row becomes "(65,0,0),".
  // Python accepts the comma after the last tuple.
  std::string rows;
  for (const auto& r : t)
    rows += "(" + std::to_string(r[0]) + "," + std::to_string(r[1]) + "," + std::to_string(r[2]) + "),";
  // The doubled backslash leaves the escape for Python to resolve, so the line feed in the
  // expected bytes is Python's own.
  return PythonBytes("b''.join(b'%d %d %d\\n' % r for r in [" + rows + "])");
}

class KeyBindingsTest : public ::testing::Test {
protected:
  void SetUp() override { SetFileSystem(&fs); }
  // The installed pointer refers to a member of the fixture, so it has to be withdrawn before the
  // fixture is destroyed.
  void TearDown() override { SetFileSystem(nullptr); }
  // Loads bytes from "CRF.KEY" into bindings that start from kCustom, so defaults show.
  int LoadBytes(const std::string& bytes, KeyBindings* k) {
    // Tests call this several times on one file system, so each call has to replace the bytes of
    // the call before.
    fs.AddFile("CRF.KEY", bytes);
    Store(*k, kCustom);
    return k->LoadKeys();
  }

  MemoryFileSystem fs;
};

TEST(KeyBindingsDefaults, TableAndNames) {
  KeyBindings k;
  EXPECT_EQ(Read(k), kDefaults);
  EXPECT_EQ(Read(keyBindings), kDefaults);
  // Moves the table away from the defaults first; otherwise DefaultKeys could do nothing and still
  // pass.
  Store(k, kCustom);
  k.DefaultKeys();
  EXPECT_EQ(Read(k), kDefaults);

  const char* actions[kActions] = {"Pedal", "Brake", "Turn Left", "Turn Right", "Lean Forward",
                                   "Lean Back", "Bunny Hop", "Do Trick", "Boost"};
  const char* keys[kActions] = {"A", "Z", "Left", "Right", "Up", "Down", "S", "Alt", "Ctrl"};
  const char* mice[kActions] = {"Left Button", "Right Button", "+X Axis", "-X Axis", "+Y Axis",
                                "-Y Axis", "--", "--", "--"};
  const char* sticks[kActions] = {"Button 1", "Button 2", "+X Axis", "-X Axis", "+Y Axis",
                                  "-Y Axis", "Button 3", "Button 4", "--"};
  for (int a = 0; a < kActions; ++a) {
    EXPECT_STREQ(KeyBindings::ActionName(a), actions[a]);
    EXPECT_STREQ(KeyBindings::KeyName(k.keyboard[a]), keys[a]);
    EXPECT_STREQ(KeyBindings::MouseCodeName(k.mouse[a]), mice[a]);
    EXPECT_STREQ(KeyBindings::JoystickCodeName(k.joystick[a]), sticks[a]);
  }
  // An index on either side of 0 to 8 gives an empty string, not the "--" that stands for an
  // unbound code.
  EXPECT_STREQ(KeyBindings::ActionName(-1), "");
  EXPECT_STREQ(KeyBindings::ActionName(9), "");
}

TEST(KeyBindingsNames, EveryKeyCode) {
  std::map<int, std::string> named = {
      {8, "Backspace"}, {9, "Tab"}, {12, "Clear"}, {13, "Enter"}, {16, "Shift"}, {17, "Ctrl"},
      {18, "Alt"}, {19, "Pause"}, {20, "CapsLock"}, {27, "ESC"}, {32, "Space"}, {33, "PgUp"},
      {34, "PgDn"}, {35, "End"}, {36, "Home"}, {37, "Left"}, {38, "Up"}, {39, "Right"},
      {40, "Down"}, {41, "Select"}, {42, "PrintScr"}, {43, "Execute"}, {44, "SnapShot"},
      {45, "Insert"}, {46, "Delete"}, {47, "Help"}, {106, "KPAD *"}, {107, "KPAD +"},
      {108, "SEPARATOR"}, {109, "KPAD -"}, {110, "KPAD ."}, {111, "KPAD /"}, {144, "NUMLOCK"},
      {145, "SCRLOCK"}, {186, ";"}, {187, "="}, {188, ","}, {189, "-"}, {190, "."}, {191, "/"},
      {192, "`"}, {219, "["}, {220, "\\"}, {221, "]"}, {222, "'"}};
  for (int d = 0; d <= 9; ++d) named[48 + d] = std::string(1, char('0' + d));
  for (int l = 0; l < 26; ++l) named[65 + l] = std::string(1, char('A' + l));
  for (int d = 0; d <= 9; ++d) named[96 + d] = "KPAD " + std::to_string(d);
  // Must follow the loop above, which has just stored "KPAD 5" for 101; the expected name of this
  // key has no space.
  named[101] = "KPAD5";
  // Runs past both ends of the key codes 0 to 255. A code that is not in the map has to give "--",
  // so gaps inside the range are checked as well.
  for (int code = -8; code <= 300; ++code) {
    auto it = named.find(code);
    EXPECT_EQ(KeyBindings::KeyName(code), it == named.end() ? std::string("--") : it->second)
        << code;
  }
  EXPECT_STREQ(KeyBindings::KeyName(101), "KPAD5");
  EXPECT_STREQ(KeyBindings::KeyName(112), "--");
  for (int32_t code : {INT32_MIN, INT32_MAX}) EXPECT_STREQ(KeyBindings::KeyName(code), "--");
}

// Both devices share the axis codes -2 to -5 and differ in their buttons: the mouse has two, the
// joystick four. -1 lies between buttons and axes and names neither.
TEST(KeyBindingsNames, MouseAndJoystickCodes) {
  struct Case {
    int32_t code;
    const char* mouse;
    const char* joystick;
  };
  const Case cases[] = {
      {0, "Left Button", "Button 1"}, {1, "Right Button", "Button 2"}, {2, "--", "Button 3"},
      {3, "--", "Button 4"},          {4, "--", "--"},                 {-1, "--", "--"},
      {-2, "+X Axis", "+X Axis"},     {-3, "-X Axis", "-X Axis"},      {-4, "+Y Axis", "+Y Axis"},
      {-5, "-Y Axis", "-Y Axis"},     {-6, "--", "--"},                {INT32_MIN, "--", "--"},
      {INT32_MAX, "--", "--"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(KeyBindings::MouseCodeName(c.code), c.mouse) << c.code;
    EXPECT_STREQ(KeyBindings::JoystickCodeName(c.code), c.joystick) << c.code;
  }
}

// Bind gives the row the code and sets any other action holding it on the same device to -1. A row
// that holds an axis keeps it, and a bad device, row or code changes nothing.
TEST(KeyBindingsBind, CaptureRule) {
  struct Case {
    const char* what;
    int device;
    int32_t code;
    int row;
    // Changes from the defaults: {action, device, code}.
    std::vector<std::array<int32_t, 3>> changes;
  };
  // A refused capture must not clear another action either: when Turn Left keeps its axis, Brake
  // keeps the right button. The cases with a missing button or axis use rows unbound on that
  // device, so only the code can be the reason for the refusal.
  const Case cases[] = {
      {"S for Pedal clears Bunny Hop", kDeviceKeyboard, 'S', kActionPedal,
       {{kActionPedal, 0, 'S'}, {kActionBunnyHop, 0, -1}}},
      {"a free key", kDeviceKeyboard, 'Q', kActionBoost, {{kActionBoost, 0, 'Q'}}},
      {"right button for Turn Left: an axis stays", kDeviceMouse, 1, kActionTurnLeft, {}},
      {"the key it already has", kDeviceKeyboard, 'A', kActionPedal, {}},
      {"left button for the unbound Bunny Hop", kDeviceMouse, 0, kActionBunnyHop,
       {{kActionBunnyHop, 1, 0}, {kActionPedal, 1, -1}}},
      {"button 3 for Boost", kDeviceJoystick, 2, kActionBoost,
       {{kActionBoost, 2, 2}, {kActionBunnyHop, 2, -1}}},
      {"joystick axis on a joystick axis row", kDeviceJoystick, 0, kActionLeanBack, {}},
      {"no capture row", kDeviceKeyboard, 'Q', -1, {}},
      {"row past the last", kDeviceKeyboard, 'Q', kActions, {}},
      {"unknown device", 3, 'Q', kActionPedal, {}},
      {"negative device", -1, 'Q', kActionPedal, {}},
      {"key code past the key table", kDeviceKeyboard, 256, kActionPedal, {}},
      {"negative key code", kDeviceKeyboard, -2, kActionPedal, {}},
      {"no third mouse button", kDeviceMouse, 2, kActionBunnyHop, {}},
      {"no fifth joystick button", kDeviceJoystick, 4, kActionBoost, {}},
      {"no sixth axis", kDeviceJoystick, -6, kActionBoost, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyBindings k;
    k.Bind(c.device, c.code, c.row);
    Table expect = kDefaults;
    // The device number serves as the column, so keyboard, mouse and joystick must stay 0, 1 and
    // 2. In the first case Pedal goes from 65 to 83 and Bunny Hop from 83 to -1.
    for (const auto& ch : c.changes) expect[ch[0]][ch[1]] = ch[2];
    EXPECT_EQ(Read(k), expect);
  }
  // The cleared action shows as unbound.
  KeyBindings k;
  k.Bind(kDeviceKeyboard, 'S', kActionPedal);
  EXPECT_STREQ(KeyBindings::KeyName(k.keyboard[kActionBunnyHop]), "--");
  EXPECT_STREQ(KeyBindings::KeyName(k.keyboard[kActionPedal]), "S");
}

TEST_F(KeyBindingsTest, SaveWritesPythonBytes) {
  KeyBindings k;
  EXPECT_EQ(k.SaveKeys(), 1);
  std::string bytes;
  ASSERT_EQ(fs.GetFile("CRF.KEY", &bytes), 1);
  EXPECT_EQ(bytes, PythonKeysFile(kDefaults));
  // Stored codes are written as they are, whatever they are.
  Table odd = kCustom;
  // Saving does not check ranges, so this row must come out as "-2147483648 2147483647 77"; codes
  // are brought into range when they are loaded.
  odd[4] = {INT32_MIN, INT32_MAX, 77};
  Store(k, odd);
  EXPECT_EQ(k.SaveKeys(), 1);
  ASSERT_EQ(fs.GetFile("CRF.KEY", &bytes), 1);
  EXPECT_EQ(bytes, PythonKeysFile(odd));
  // The second save replaced the first file and left no other file beside it.
  EXPECT_EQ(fs.FileCount(), 1);
}

TEST_F(KeyBindingsTest, LoadReadsPythonFile) {
  fs.AddFile("Crf.Key", PythonKeysFile(kCustom));  // names resolve without case
  KeyBindings k;
  EXPECT_EQ(k.LoadKeys(), 1);
  EXPECT_EQ(Read(k), kCustom);
  EXPECT_EQ(fs.OpenCount(), 0);

  // This object starts with the defaults, so the custom codes can only reach it through the saved
  // file.
  KeyBindings back;
  ASSERT_EQ(k.SaveKeys(), 1);
  EXPECT_EQ(back.LoadKeys(), 1);
  EXPECT_EQ(Read(back), kCustom);
}

// The result 0 tells that nothing was read, yet the table is usable: the old codes give way to the
// defaults. Loading does not create the file.
TEST_F(KeyBindingsTest, MissingFileGivesDefaults) {
  KeyBindings k;
  Store(k, kCustom);
  EXPECT_EQ(k.LoadKeys(), 0);
  EXPECT_EQ(Read(k), kDefaults);
  EXPECT_EQ(fs.FileCount(), 0);
}

// A file whose reading stops early keeps the codes it read; the codes after take defaults.
TEST_F(KeyBindingsTest, ShortOversizedAndDamagedFiles) {
  const std::string all = PythonKeysFile(kCustom);
  // The first n codes of kCustom, each followed by its separator.
  auto first = [&](int n) {
    size_t at = 0;
    // Each step moves just past the next separator, so first(4) is "87 1 3\n255 ". n must not
    // exceed 27: after the last separator the search fails and npos + 1 wraps to 0.
    for (int i = 0; i < n; ++i) at = all.find_first_of(" \n", at) + 1;
    return all.substr(0, at);
  };
  struct Case {
    const char* what;
    std::string bytes;
    int expectRead;
    int expectResult;
  };
  // The result is 1 only when all 27 codes were read, whatever follows them. A number above 32
  // bits stops the reading and is not cut down to fit.
  const Case cases[] = {
      {"empty", "", 0, 0},
      {"one line", first(3), 3, 0},
      {"half an action", first(4), 4, 0},
      {"all on one line", [&] {
         // Turns the line feeds into spaces, which shows that the reader counts codes and does not
         // depend on lines.
         std::string s = all;
         for (char& ch : s) if (ch == '\n') ch = ' ';
         return s;
       }(), 27, 1},
      {"extra lines", all + "1 2 3\n4 5 6\n", 27, 1},
      {"text in the middle", first(10) + "Ctrl 0 0\n", 10, 0},
      {"above 32 bits", first(7) + "4294967296\n", 7, 0},
      {"binary junk", first(2) + "\x80\x81\n", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyBindings k;
    EXPECT_EQ(LoadBytes(c.bytes, &k), c.expectResult);
    Table expect = kDefaults;
    // Code i belongs to action i / 3 and device i % 3. With 4 codes read, i = 3 sets only the
    // keyboard code of Brake, whose row becomes {255, 1, 1}.
    for (int i = 0; i < c.expectRead; ++i) expect[i / 3][i % 3] = kCustom[i / 3][i % 3];
    EXPECT_EQ(Read(k), expect);
    EXPECT_EQ(fs.OpenCount(), 0);
  }
}

// A code outside its device's range becomes -1 but does not stop the reading, so the load still
// returns 1. The accepted ranges are -1 to 255 for keys, -5 to 1 for the mouse and -5 to 3 for the
// joystick.
TEST_F(KeyBindingsTest, CodesNoDeviceHasLoadUnbound) {
  struct Case {
    int device;
    int32_t code;
    int32_t loaded;
  };
  const Case cases[] = {
      {kDeviceKeyboard, 256, -1}, {kDeviceKeyboard, -2, -1},     {kDeviceKeyboard, INT32_MIN, -1},
      {kDeviceKeyboard, 0, 0},    {kDeviceKeyboard, 255, 255},   {kDeviceKeyboard, -1, -1},
      {kDeviceMouse, 2, -1},      {kDeviceMouse, -6, -1},        {kDeviceMouse, INT32_MAX, -1},
      {kDeviceMouse, -5, -5},     {kDeviceMouse, 1, 1},          {kDeviceJoystick, 4, -1},
      {kDeviceJoystick, -6, -1},  {kDeviceJoystick, 3, 3},       {kDeviceJoystick, -2, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    SCOPED_TRACE(c.code);
    Table t = kDefaults;
    // The keyboard default of Boost is 17, so those cases tell unbound from default. Mouse code 1
    // also belongs to Brake and both keep it: loading does not clear duplicates as Bind does.
    t[kActionBoost][c.device] = c.code;
    KeyBindings k;
    EXPECT_EQ(LoadBytes(PythonKeysFile(t), &k), 1);
    t[kActionBoost][c.device] = c.loaded;
    EXPECT_EQ(Read(k), t);
  }
}

TEST_F(KeyBindingsTest, FailedSavesReportFailure) {
  const std::string good = PythonKeysFile(kDefaults);
  fs.AddFile("CRF.KEY", good);
  KeyBindings k;
  // The table must differ from the file on disk, or a save that wrongly went through would not
  // show in the bytes.
  Store(k, kCustom);
  fs.FailNextOpen();
  EXPECT_EQ(k.SaveKeys(), 0);
  std::string bytes;
  ASSERT_EQ(fs.GetFile("CRF.KEY", &bytes), 1);
  EXPECT_EQ(bytes, good);

  // A write cut short half-way leaves the old file whole.
  fs.FailWritesAfter(20);
  EXPECT_EQ(k.SaveKeys(), 0);
  // Lifts the write limit, which would otherwise also hit the saves below.
  fs.ClearFaults();
  EXPECT_EQ(fs.OpenCount(), 0);
  ASSERT_EQ(fs.GetFile("CRF.KEY", &bytes), 1);
  EXPECT_EQ(bytes, good);
  // The unfinished new file must be gone too, not just kept apart from the old one.
  EXPECT_EQ(fs.FileCount(), 1);

  // The new bytes take the old file's place by a rename, so a failure in this last step must still
  // leave the old bytes under the name.
  fs.FailNextRename();
  EXPECT_EQ(k.SaveKeys(), 0);
  ASSERT_EQ(fs.GetFile("CRF.KEY", &bytes), 1);
  EXPECT_EQ(bytes, good);
  // The rename fault lasts for one call, so the same save now succeeds and the changed bytes show
  // that it was the faults that held back the earlier ones.
  EXPECT_EQ(k.SaveKeys(), 1);
  ASSERT_EQ(fs.GetFile("CRF.KEY", &bytes), 1);
  EXPECT_NE(bytes, good);
}

}  // namespace
