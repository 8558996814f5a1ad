// Tests of the window procedure, buffered input, the joystick, screenshots and the CD player on the in-memory platform.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/file_filter.h"
#include "core/filter_tga.h"
#include "core/palette.h"
#include "game/screens/interaction_mode.h"
#include "game/screens/interaction_mode_list.h"
#include "game/screens/shell_context.h"
#include "game/settings/game_settings.h"
#include "game/shell/cd_player.h"
#include "game/shell/direct_input.h"
#include "game/shell/joystick_input.h"
#include "game/shell/main_window.h"
#include "game/shell/program_flags.h"
#include "platform/cd_audio.h"
#include "platform/files.h"
#include "platform/memory/memory_input.h"
#include "platform/memory/memory_joystick.h"
#include "platform/memory/memory_message_box.h"
#include "platform/memory/memory_window.h"
#include "platform/mixer_volume.h"
#include "render/memory_display.h"
#include "render/model_view.h"
#include "tests/support/python.h"
#include "tests/support/temp_files.h"

namespace {

// A screen that records what reaches it.
class RecordingScreen : public InteractionMode {
public:
  // The base gets the address of the global context, which SetUp and TearDown overwrite in place,
  // so the pointer taken before SetUp stays good for the whole test.
  RecordingScreen() : InteractionMode(&shellContext) {}
  // The expected logs show 1 for a press and 2 for a release; the code is a virtual key, not a
  // scan code.
  int KeyEvent(int32_t state, int32_t code) override {
    log.push_back("key " + std::to_string(state) + " " + std::to_string(code));
    return 0;
  }
  int MouseEvent(int32_t kind, int32_t x, int32_t y) override {
    log.push_back("mouse " + std::to_string(kind) + " " + std::to_string(x) + " " + std::to_string(y));
    return 0;
  }
  int MouseMove(int32_t x, int32_t y, int32_t w, int32_t h) override {
    log.push_back("move " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                  std::to_string(h));
    return 0;
  }
  int MouseButton(int32_t kind) override {
    log.push_back("button " + std::to_string(kind));
    return 0;
  }
  int JoystickButton(int32_t state, int32_t button) override {
    log.push_back("joy " + std::to_string(state) + " " + std::to_string(button));
    return 0;
  }
  int JoystickAxes(int32_t x, int32_t y, int32_t rx, int32_t ry) override {
    log.push_back("axes " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(rx) + " " +
                  std::to_string(ry));
    return 0;
  }
  // Entries stay in call order, so comparing the whole vector also catches an event that should
  // not have arrived.
  std::vector<std::string> log;
};

// Puts in-memory services behind the shell's global hooks for one test. Tests queue window
// messages or device events, run Dispatch or a poll function, then read what the screen logged.
// The services are members, so TearDown has to unhook them before the fixture dies.
class ShellTest : public ::testing::Test {
protected:
  // The window system must be in place before CreateMainWindow, which makes its window there.
  // Flags and context are reset first so that nothing carries over from an earlier test.
  void SetUp() override {
    SetWindowSystem(&windows);
    SetBufferedInput(&input);
    SetJoystickSource(&joystick);
    SetMessageBoxSink(&boxes);
    ResetProgramFlags();
    shellContext = ShellContext();
    // Events find their screen through this pointer: what a test pushes on the stack is what
    // receives input.
    shellContext.modes = &stack;
    // Creation answers nullptr on success and an error text otherwise. The second argument 1 asks
    // for a resizable window, 0 for a full-screen one.
    ASSERT_EQ(CreateMainWindow(kMainWindowTitle, 1), nullptr);
  }
  // Undoes SetUp from the inside out: input and window are shut down while their services are
  // still hooked up, and the stack is emptied before the context pointing to it is cleared.
  // ShutdownDirectInput also runs after tests that never started buffered input.
  void TearDown() override {
    ShutdownDirectInput();
    DestroyMainWindow();
    while (stack.Top() != nullptr) stack.Pop();
    shellContext = ShellContext();
    SetMessageBoxSink(nullptr);
    SetJoystickSource(nullptr);
    SetBufferedInput(nullptr);
    SetWindowSystem(nullptr);
    ResetProgramFlags();
  }
  // Runs the procedure over every waiting message; 1 when the quit message came.
  int Dispatch() {
    WindowMessage m;
    // Results are ored together, so a quit is remembered even if later messages return 0. A
    // message posted while another is handled is picked up by the same loop.
    int quit = 0;
    while (WindowGetMessage(mainWindow, &m, 0)) quit |= MainWindowProc(m);
    return quit;
  }
  // Fields other than the kind and the key keep their defaults; a test that needs the system flag
  // sets it afterwards.
  static WindowMessage Key(int32_t kind, int32_t vk) {
    WindowMessage m;
    m.kind = kind;
    m.virtualKey = vk;
    return m;
  }

  MemoryWindowSystem windows;
  MemoryBufferedInput input;
  MemoryJoystick joystick;
  MemoryMessageBoxSink boxes;
  InteractionModeList stack;
  RecordingScreen screen;
};

TEST_F(ShellTest, TheWindowIsCrestfallAtSixForty) {
  MemoryWindow* w = MemoryWindowSystem::Of(mainWindow);
  EXPECT_EQ(w->title, "Crestfall");
  EXPECT_EQ(w->width, 640);
  EXPECT_EQ(w->height, 480);
  EXPECT_TRUE(w->flags & WINDOW_RESIZABLE);
  EXPECT_FALSE(w->cursorShown);
  DestroyMainWindow();
  ASSERT_EQ(CreateMainWindow(kMainWindowTitle, 0), nullptr);
  EXPECT_TRUE(MemoryWindowSystem::Of(mainWindow)->flags & WINDOW_FULLSCREEN);
  // The window is still open here, so the refusal touches just the next creation. Clearing it and
  // creating again shows that a failed attempt does not block a later one, and gives TearDown a
  // window to destroy.
  windows.refuseCreate = true;
  DestroyMainWindow();
  EXPECT_STREQ(CreateMainWindow(kMainWindowTitle, 1), "Window: CreateWindowEx failed.");
  windows.refuseCreate = false;
  ASSERT_EQ(CreateMainWindow(kMainWindowTitle, 1), nullptr);
}

TEST_F(ShellTest, CloseIsIgnoredUntilQuitIsRequested) {
  // With buffered input off, the window procedure itself passes key messages on to the screen.
  useDirectInput = 0;
  stack.Push(&screen);
  // While a screen is on the stack, Escape is an ordinary key for it. The close message that
  // follows is swallowed, so Dispatch returns 0.
  windows.Script(mainWindow, Key(WINDOW_MSG_KEY_DOWN, 27));
  WindowMessage close;
  close.kind = WINDOW_MSG_CLOSE;
  windows.Script(mainWindow, close);
  EXPECT_EQ(Dispatch(), 0);
  EXPECT_EQ(screen.log, std::vector<std::string>{"key 1 27"});
  stack.Pop();
  windows.Script(mainWindow, Key(WINDOW_MSG_KEY_DOWN, 27));  // Escape on an empty stack
  EXPECT_EQ(Dispatch(), 0);                                  // asks to close, still ignored
  quitRequested = 1;
  // The same Escape now ends the program: the close it asks for is handled within this Dispatch,
  // and quitRequested lets it through.
  windows.Script(mainWindow, Key(WINDOW_MSG_KEY_DOWN, 27));
  EXPECT_EQ(Dispatch(), 1);
}

TEST_F(ShellTest, MessageKeysAndMouseReachTheTopScreenWithoutBufferedInput) {
  useDirectInput = 0;
  stack.Push(&screen);
  windows.Script(mainWindow, Key(WINDOW_MSG_KEY_DOWN, 65));
  windows.Script(mainWindow, Key(WINDOW_MSG_KEY_UP, 65));
  windows.Script(mainWindow, Key(WINDOW_MSG_KEY_DOWN, 0));  // a key without a virtual key
  // Alt arrives as a system key and must not reach the screen, although it has a valid virtual
  // key.
  WindowMessage alt = Key(WINDOW_MSG_KEY_DOWN, 18);
  alt.system = 1;
  windows.Script(mainWindow, alt);
  WindowMessage move;
  move.kind = WINDOW_MSG_MOUSE_MOVE;
  move.x = 7;
  move.y = 9;
  windows.Script(mainWindow, move);
  WindowMessage press;
  press.kind = WINDOW_MSG_BUTTON_DOWN;
  press.button = WINDOW_BUTTON_RIGHT;
  // The click count changes the code sent: a double click of the right button is logged as 7.
  press.clicks = 2;
  windows.Script(mainWindow, press);
  Dispatch();
  // Six messages leave four entries, as the key without a code and the system key are dropped. The
  // move carries the window size, 640 by 480, after the position.
  EXPECT_EQ(screen.log, (std::vector<std::string>{"key 1 65", "key 2 65", "move 7 9 640 480", "button 7"}));
}

TEST_F(ShellTest, ActivationAndAMinimisedSizeAreHandled) {
  WindowMessage off;
  off.kind = WINDOW_MSG_ACTIVATE;
  off.value = 0;
  windows.Script(mainWindow, off);
  Dispatch();
  EXPECT_EQ(appActive, 0);
  off.value = 1;
  windows.Script(mainWindow, off);
  windows.Resize(mainWindow, 0, 0);  // minimised: nothing to size, no crash without a view
  Dispatch();
  EXPECT_EQ(appActive, 1);
}

TEST_F(ShellTest, TheScanCodeTableHoldsTheKeysOfTheGame) {
  // Each pair is a scan code and its virtual key. Different keys may share a value: 12 (minus) and
  // 210 (Insert) both give 45, and 40 (apostrophe) and 205 (right arrow) both give 39, so a screen
  // cannot tell them apart.
  const int32_t pairs[][2] = {{1, 27}, {2, 49}, {11, 48}, {12, 45}, {13, 61}, {14, 8}, {28, 13}, {29, 17},
                              {39, 59}, {40, 39}, {41, 96}, {42, 16}, {43, 92}, {51, 44}, {52, 46},
                              {53, 47}, {54, 16}, {55, 42}, {56, 18}, {57, 32}, {58, 20}, {59, 112},
                              {68, 121}, {69, 144}, {70, 145}, {71, 36}, {74, 109}, {76, 53}, {78, 107},
                              {83, 46}, {87, 122}, {88, 123}, {141, 13}, {157, 17}, {181, 111},
                              {183, 44}, {184, 18}, {199, 36}, {200, 38}, {201, 33}, {203, 37},
                              {205, 39}, {207, 35}, {208, 40}, {209, 34}, {210, 45}, {211, 46}};
  // The count guards the entries that the pairs leave out: adding or losing a key changes it even
  // when all the pairs still match.
  int nonZero = 0;
  for (int32_t s = 0; s < kScanCodeCount; ++s) nonZero += dikToVirtualKey[s] != 0;
  EXPECT_EQ(nonZero, 100);
  for (const auto& p : pairs) EXPECT_EQ(VirtualKeyOfScanCode(p[0]), p[1]) << p[0];
  EXPECT_EQ(VirtualKeyOfScanCode(156), 0);  // keypad Enter has no key
  EXPECT_EQ(VirtualKeyOfScanCode(222), 0);
  // A negative code must answer 0 instead of indexing in front of the table.
  EXPECT_EQ(VirtualKeyOfScanCode(-1), 0);
}

TEST_F(ShellTest, BufferedKeysGoThroughTheTableAndTheCommaTakesTwoScreenshots) {
  ASSERT_EQ(InitDirectInput(), nullptr);
  stack.Push(&screen);
  input.Key(30, 1);   // A
  input.Key(156, 1);  // keypad Enter: no key, never sent as 0
  input.Key(30, 0);
  input.Key(51, 1);   // comma: screenshot on press and release
  input.Key(51, 0);
  PollDirectInput();
  // Scan code 30 becomes 65. The comma has a table entry, 44, yet does not show up here, because
  // the screenshot takes the key before the screen sees it.
  EXPECT_EQ(screen.log, (std::vector<std::string>{"key 1 65", "key 2 65"}));
  // No display here: both screenshots were tried and none written.
  EXPECT_EQ(DirectInputScreenshotCounter(), 0);
}

TEST_F(ShellTest, RaceMouseMotionIsScaledAndMenuMotionClamped) {
  ASSERT_EQ(InitDirectInput(), nullptr);
  stack.Push(&screen);
  // At sensitivity 5 race motion is doubled, so 10 counts arrive as 20.
  gameSettings.SetSetting(kSettingMouseSensitivity, 5);
  inRace = 1;
  input.Mouse(INPUT_MOUSE_X, 10);
  PollDirectInput();
  EXPECT_TRUE(MemoryWindowSystem::Of(mainWindow)->relativeMouse);
  ASSERT_EQ(screen.log.size(), 1u);
  EXPECT_EQ(screen.log[0], "move 20 0 45 45");
  screen.log.clear();
  inRace = 0;
  // In menus the position is held to 0..640 by 0..480 after each event: -50 gives x 0, 900 gives y
  // 480, and 700 gives x 640 while y stays at 480.
  input.Mouse(INPUT_MOUSE_X, -50);
  input.Mouse(INPUT_MOUSE_Y, 900);
  input.Mouse(INPUT_MOUSE_X, 700);
  PollDirectInput();
  EXPECT_FALSE(MemoryWindowSystem::Of(mainWindow)->relativeMouse);
  EXPECT_EQ(screen.log, (std::vector<std::string>{"move 0 0 45 45", "move 0 480 45 45", "move 640 480 45 45"}));
  gameSettings.SetSetting(kSettingMouseSensitivity, 5);
}

TEST_F(ShellTest, OnlyButtonEventsSendAButton) {
  ASSERT_EQ(InitDirectInput(), nullptr);
  stack.Push(&screen);
  inRace = 1;
  input.Mouse(INPUT_MOUSE_BUTTON0, INPUT_PRESSED);
  input.Mouse(INPUT_MOUSE_Y, 3);
  input.Mouse(INPUT_MOUSE_BUTTON1, 0);
  PollDirectInput();
  // Each event first sends a move, and a button event adds its code after it: 2 for button 0
  // pressed, 6 for button 1 released. The Y motion of 3 is doubled to 6, and the release repeats
  // that position since it adds no motion.
  EXPECT_EQ(screen.log, (std::vector<std::string>{"move 0 0 45 45", "button 2", "move 0 6 45 45",
                                                  "move 0 6 45 45", "button 6"}));
}

TEST_F(ShellTest, ALostDeviceAsksForReacquiring) {
  ASSERT_EQ(InitDirectInput(), nullptr);
  input.LoseAll();
  appActive = 0;
  PollDirectInput();
  WindowMessage m;
  std::vector<int32_t> asked;
  // Written out instead of calling Dispatch, because the value of each request has to be noted
  // before the procedure handles it. Handling the requests is what acquires the devices again,
  // even with appActive at 0.
  while (WindowGetMessage(mainWindow, &m, 0)) {
    if (m.kind == WINDOW_MSG_USER) asked.push_back(m.value);
    MainWindowProc(m);
  }
  EXPECT_EQ(asked, (std::vector<int32_t>{kReacquireMouse, kReacquireKeyboard}));
  EXPECT_TRUE(input.devices[0]->acquired);
  EXPECT_TRUE(input.devices[1]->acquired);
}

TEST_F(ShellTest, WithoutAJoystickAWarningAndZero) {
  EXPECT_EQ(InitJoystick(), 0);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "There are no joystick devices installed.");
  EXPECT_EQ(boxes.boxes[0].icon, MESSAGE_BOX_WARNING);
  joystick.count = 1;
  joystick.failCaps = true;
  EXPECT_EQ(InitJoystick(), 0);
  joystick.failCaps = false;
  // A stick whose X range is empty is refused, just like one whose limits cannot be read.
  joystick.caps.xMax = joystick.caps.xMin;
  EXPECT_EQ(InitJoystick(), 0);
}

TEST_F(ShellTest, JoystickLimitsAreLoggedAndAxesSentRelativeToThem) {
  const std::string dir = TempDir() + "/joy";
  mkdir(dir.c_str(), 0700);
  // InitJoystick writes its log to the current folder, so the test moves to a folder of its own
  // and leaves it at the end.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  joystick.count = 1;
  joystick.caps = {100, 1100, 200, 700, 4};
  ASSERT_EQ(InitJoystick(), 1);
  EXPECT_EQ(ReadFile(dir + "/joy info.txt"),
            "joyDevCaps.wXmin: 100\njoyDevCaps.wYmin: 200\njoyDevCaps.wXmax: 1100\njoyDevCaps.wYmax: 700\n");
  stack.Push(&screen);
  // A grid of positions over the whole range.
  for (int32_t gy = 0; gy < 3; ++gy)
    for (int32_t gx = 0; gx < 3; ++gx) {
      screen.log.clear();
      // Raw positions run from the minimum to the maximum of each axis. The screen gets them less
      // the minimum, with the range behind: raw 600, 450 becomes 500, 250 of 1000, 500.
      joystick.state = {100 + gx * 500, 200 + gy * 250, 0};
      PollJoystick();
      ASSERT_EQ(screen.log.size(), 1u);
      EXPECT_EQ(screen.log[0], "axes " + std::to_string(gx * 500) + " " + std::to_string(gy * 250) + " 1000 500");
    }
  screen.log.clear();
  // 0x5 sets bits 0 and 2, so buttons 0 and 2 are reported in state 2. Going to 0x4 clears bit 0,
  // which reports button 0 in state 3.
  joystick.state.buttons = 0x5;
  PollJoystick();
  joystick.state.buttons = 0x4;
  PollJoystick();
  EXPECT_EQ(screen.log[0], "joy 2 0");
  EXPECT_EQ(screen.log[1], "joy 2 2");
  EXPECT_EQ(screen.log[3], "joy 3 0");
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(ShellTest, ScreenshotsTakeTheNextFreeNumberAndAreTgaFiles) {
  static Filter_TGA filter;
  // Static, so that repeating the test in one process registers the filter once; the filter is
  // static too and outlives the test that handed out its address.
  static const bool registered = RegisterImageFilter(&filter) == 1;
  ASSERT_TRUE(registered);
  MemoryDisplay display;
  display.OfferMode(8, 4, IPF_565_RGB);
  display.EnumerateModes(0, 0, 8, 1600, 1200, 32);
  ASSERT_EQ(display.SetMode(0), 1);
  // 0xF800 has all five red bits of a 5-6-5 pixel set and no others, which must read back as 255,
  // 0, 0.
  display.FillRect(0, 0, 8, 4, 0xF800);
  ModelView view;
  view.display = &display;
  shellContext.view = &view;
  const std::string dir = TempDir() + "/shots";
  mkdir(dir.c_str(), 0700);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // Number 1 is taken beforehand. The press saves number 0, the release skips 1 and saves 2, and
  // the counter ends at 3.
  WriteFile(dir + "/screen 1.tga", "kept");
  ASSERT_EQ(InitDirectInput(), nullptr);
  stack.Push(&screen);
  input.Key(51, 1);
  input.Key(51, 0);
  PollDirectInput();
  EXPECT_EQ(ReadFile(dir + "/screen 1.tga"), "kept");
  EXPECT_EQ(DirectInputScreenshotCounter(), 3);
  // Pillow reads both shots as the red screen.
  for (const char* name : {"screen 0.tga", "screen 2.tga"}) {
    const std::string answer = CheckedPython("from PIL import Image\nim = Image.open('" + dir + "/" + name +
                                             "').convert('RGB')\nprint(im.size, im.getpixel((7, 3)))\n");
    EXPECT_EQ(answer, "(8, 4) (255, 0, 0)\n") << name;
  }
  // The view and display are locals that are gone before TearDown runs, so the global context must
  // let go of them here.
  view.display = nullptr;
  shellContext.view = nullptr;
  ASSERT_EQ(chdir("/"), 0);
}

TEST(CdPlayerTest, OpeningFailsAndTheGameGoesOn) {
  // The count is shared by the whole process, so the test compares against its starting value.
  const int32_t before = CdAudioOpenAttempts();
  CdPlayer player;
  player.Prepare();
  testing::internal::CaptureStderr();
  player.Play(2, 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Couldn't open CD player\n");
  EXPECT_EQ(CdAudioOpenAttempts(), before + 1);
  // Stop and Close have to cope with a player that never opened.
  player.Stop();
  player.Close();
}

TEST(CdPlayerTest, VolumeLevelsBecomeOurGainsHeldToTheirRange) {
  // Levels 0 to 10 spread over 0 to 65535 and the fraction is dropped: 3 gives 19660.5, so 19660.
  // Levels outside are held to the ends, so -4 gives 0 and 12 gives 65535.
  const int32_t levels[][2] = {{0, 0}, {10, 65535}, {5, 32767}, {3, 19660}, {-4, 0}, {12, 65535}};
  for (const auto& l : levels) EXPECT_EQ(VolumeControlValue(l[0]), uint32_t(l[1])) << l[0];
  // From here on a change of a volume setting goes straight to the mixer, until the setters are
  // taken out again below.
  InstallVolumeSetters();
  gameSettings.SetSetting(kSettingCdVolume, 3);
  EXPECT_EQ(MixerGetVolume(MIXER_LINE_MUSIC), 19660u);
  gameSettings.SetSetting(kSettingEffectsVolume, 0);
  EXPECT_EQ(MixerGain(MIXER_LINE_EFFECTS), 0.0f);
  gameSettings.SetSetting(kSettingEffectsVolume, 10);
  EXPECT_EQ(MixerGain(MIXER_LINE_EFFECTS), 1.0f);
  gameSettings.SetSetting(kSettingCdVolume, 10);
  GameSettings::SetVolumeSetters(nullptr, nullptr);
}

}  // namespace
