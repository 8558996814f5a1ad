// Race input: the tables built from the key bindings and what the race screen sends the
// player's rider for each key, mouse and joystick event, with the trick modifier, the camera
// and fog keys, Escape, the finished screen, and codes or ranges that cannot be used.
#include "game/screens/race_input.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/rider/crf_exec.h"
#include "game/screens/race_screen.h"
#include "game/screens/shell_context.h"
#include "game/settings/key_bindings.h"
#include "game/shell/program_flags.h"
#include "render/model_view.h"
#include "render/soft/render_swiftmesh.h"
#include "render/render_wrappers.h"
#include "scene/engine_objects.h"
#include "scene/model3d.h"
#include "scene/object3d.h"

namespace {

// One command the rider received: its code and the 32-bit value it carried (kNoValue for none).
struct Sent {
  int32_t code;
  int32_t value;
  bool operator==(const Sent&) const = default;
};
constexpr int32_t kNoValue = -99999;

// The player's rider, recording the commands instead of acting on them.
class RecordingRider : public CRFExec {
public:
  explicit RecordingRider(Object3D* owner) : CRFExec(owner) {}
  int Command(int code, void* data) override {
    sent.push_back({code, data != nullptr ? *static_cast<int32_t*>(data) : kNoValue});
    return 1;
  }
  std::vector<Sent> sent;
};

// A world holding the player's object "local client" with a recording rider, shown by a view
// with the software renderer (for the fog key).
class RaceInput : public ::testing::Test {
protected:
  void SetUp() override {
    ResetProgramFlags();
    keyBindings = KeyBindings();
    Object3D* object = CreateObject(&world, nullptr);
    ASSERT_NE(object, nullptr);
    SetObjectName(object, CRFInteractionMode::kLocalClientName);
    rider = new RecordingRider(object);
    object->behaviour = rider;
    ASSERT_NE(AddObject(&world, object), nullptr);
    view.SetRenderer(&renderer);
    view.SetModel(&world);
    shell.view = &view;
    race = std::make_unique<CRFInteractionMode>(&shell);
  }
  void TearDown() override {
    view.SetModel(nullptr);
    view.SetRenderer(nullptr);
    keyBindings = KeyBindings();
    ResetProgramFlags();
  }
  // The commands sent since the last call.
  std::vector<Sent> Take() { return std::exchange(rider->sent, {}); }
  static Sent Code(int32_t code) { return {code, kNoValue}; }

  Model3D world;
  RenderSwiftmesh renderer;
  ModelView view;
  ShellContext shell;
  RecordingRider* rider = nullptr;
  std::unique_ptr<CRFInteractionMode> race;
};

TEST_F(RaceInput, DefaultKeysPressAndRelease) {
  const struct {
    const char* what;
    int32_t key;
    int32_t press, release;
  } cases[] = {
      {"A pedals", 65, Pedal, StopPedal},
      {"Z brakes", 90, Brake, ReleaseBrake},
      {"Left steers left", 37, SteerLeft, ReleaseSteerLeft},
      {"Right steers right", 39, SteerRight, ReleaseSteerRight},
      {"Up leans forward", 38, LeanForward, ReleaseLeanForward},
      {"Down leans back", 40, LeanBack, ReleaseLeanBack},
      {"S hops", 83, BunnyHop, ReleaseBunnyHop},
      {"Ctrl stands for a boost", 17, Stand, Sit},
      {"the keypad plus always hops", 107, BunnyHop, ReleaseBunnyHop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyDown, c.key), 1);
    EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyUp, c.key), 1);
    EXPECT_EQ(Take(), (std::vector<Sent>{Code(c.press), Code(c.release)}));
  }
  // A key without a binding is not consumed.
  EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyDown, 81), 0);
  EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyDown, 300), 0);
  EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyDown, -4), 0);
  EXPECT_TRUE(Take().empty());
}

TEST_F(RaceInput, TablesFollowTheBindingsInTheirFillingOrder) {
  // Pedal and Lean Back on one key: Lean Back fills later and wins.
  keyBindings.keyboard[kActionPedal] = 66;
  keyBindings.keyboard[kActionLeanBack] = 66;
  // The keypad plus keeps the hop even when bound to something else.
  keyBindings.keyboard[kActionBrake] = 107;
  // Codes a damaged bindings file might hold: outside every table, they are left out.
  keyBindings.keyboard[kActionTurnLeft] = 256;
  keyBindings.mouse[kActionBoost] = 7;
  keyBindings.joystick[kActionBoost] = 4;
  keyBindings.mouse[kActionLeanForward] = kCodeAxisPlusY;
  race->BuildInputTables();
  EXPECT_EQ(race->input.keyCommand[66], LeanBack);
  EXPECT_EQ(race->input.keyCommand[107], BunnyHop);
  EXPECT_EQ(race->input.keyCommand[37], 0);  // Turn Left's key is gone
  EXPECT_EQ(race->input.mouseCommand[0], Pedal);
  EXPECT_EQ(race->input.mouseCommand[1], Brake);
  EXPECT_EQ(race->input.joystickCommand[0], Pedal);
  EXPECT_EQ(race->input.joystickCommand[1], Brake);
  EXPECT_EQ(race->input.joystickCommand[2], BunnyHop);
  EXPECT_EQ(race->input.joystickCommand[3], TrickModifier);
  const uint8_t grid[9] = {SteerLeft, LeanBack, SteerRight, SteerLeft, ReleaseSteerLeft,
                           SteerRight, SteerLeft, LeanForward, SteerRight};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(race->input.joystickGrid[i], grid[i]) << i;
    EXPECT_EQ(race->input.trickCell[i], i + 1) << i;
  }
  const int32_t trickKeys[8] = {36, 38, 33, 37, 39, 35, 40, 34};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(race->input.keyTrick[trickKeys[i]], i + 1) << i;
  int32_t trickKeysSet = 0;
  for (int k = 0; k < 256; ++k) trickKeysSet += race->input.keyTrick[k] != 0 ? 1 : 0;
  EXPECT_EQ(trickKeysSet, 8);
  EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyDown, 66), 1);
  EXPECT_EQ(Take(), (std::vector<Sent>{Code(LeanBack)}));
}

TEST_F(RaceInput, TheTrickModifierTurnsDirectionsIntoTricksAndLetsReleasesThrough) {
  const int32_t alt = 18;
  EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyDown, 65), 1);   // pedalling
  EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyDown, 37), 1);   // steering left
  EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyDown, alt), 1);  // the modifier: nothing sent
  EXPECT_EQ(race->input.trickHeld, 1);
  EXPECT_EQ(Take(), (std::vector<Sent>{Code(Pedal), Code(SteerLeft)}));
  const struct {
    int32_t key, trick;
  } tricks[] = {{36, 1}, {38, 2}, {33, 3}, {37, 4}, {39, 5}, {35, 6}, {40, 7}, {34, 8}};
  for (const auto& t : tricks) {
    EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyDown, t.key), 1);
    EXPECT_EQ(Take(), (std::vector<Sent>{{Trick, t.trick}})) << t.key;
  }
  // Other presses are swallowed while the modifier is held.
  EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyDown, 90), 1);
  EXPECT_TRUE(Take().empty());
  // Releases still reach the rider: the held steer and pedal are let go.
  EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyUp, 37), 1);
  EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyUp, 65), 1);
  EXPECT_EQ(Take(), (std::vector<Sent>{Code(ReleaseSteerLeft), Code(StopPedal)}));
  EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyUp, alt), 1);
  EXPECT_EQ(race->input.trickHeld, 0);
  EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyDown, 38), 1);
  EXPECT_EQ(Take(), (std::vector<Sent>{Code(LeanForward)}));
}

TEST_F(RaceInput, CameraFogAndEscapeKeys) {
  const struct {
    int32_t key, mode;
  } cameras[] = {{112, 0}, {113, 2}, {114, 1}, {115, 3}};
  for (const auto& c : cameras) {
    race->fixedCameraPoint = Vec(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyDown, c.key), 1);
    EXPECT_EQ(race->cameraMode, c.mode);
    // Only F2 forgets the fixed point.
    EXPECT_EQ(race->fixedCameraPoint.Length() == 0.0f, c.key == 113) << c.key;
  }
  // F5 toggles the fog on its release, keeping its range and colour.
  RenderSystem::SetFog(&renderer, 1, 100.0f, 900.0f, 0x123456);
  EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyDown, 116), 0);
  EXPECT_NE(RenderSystem::IsFogOn(&renderer), 0);
  EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyUp, 116), 0);
  EXPECT_EQ(RenderSystem::IsFogOn(&renderer), 0);
  race->KeyEvent(InteractionMode::kKeyUp, 116);
  EXPECT_NE(RenderSystem::IsFogOn(&renderer), 0);
  EXPECT_EQ(RenderSystem::GetFogStart(&renderer), 100.0f);
  EXPECT_EQ(RenderSystem::GetFogEnd(&renderer), 900.0f);
  uint32_t colour = 0;
  RenderSystem::GetFogColour(&renderer, &colour);
  EXPECT_EQ(colour & 0xFFFFFFu, 0x123456u);
  // F9 is consumed and does nothing.
  EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyDown, 120), 1);
  // Escape asks to leave.
  EXPECT_EQ(race->leaveRequested, 0);
  race->KeyEvent(InteractionMode::kKeyDown, 27);
  EXPECT_EQ(race->leaveRequested, 1);
  EXPECT_TRUE(Take().empty());
  // On the finished screen every key is swallowed and only takes back a pending Escape.
  race->endCountdown = 3.0f;
  EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyDown, 65), 1);
  EXPECT_EQ(race->leaveRequested, 0);
  EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyDown, 113), 1);
  EXPECT_EQ(race->cameraMode, 3);
  EXPECT_TRUE(Take().empty());
}

TEST_F(RaceInput, MouseButtons) {
  const struct {
    int32_t kind;
    int32_t expected;  // 0: not consumed
  } cases[] = {
      {InteractionMode::kMouseLeftDown, Pedal},      {InteractionMode::kMouseLeftUp, StopPedal},
      {InteractionMode::kMouseLeftDoubleClick, StopPedal},
      {InteractionMode::kMouseRightDown, Brake},     {InteractionMode::kMouseRightUp, ReleaseBrake},
      {InteractionMode::kMouseRightDoubleClick, ReleaseBrake},
      {0, 0}, {InteractionMode::kMouseMove, 0}, {8, 0}, {-1, 0}, {200, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(race->MouseButton(c.kind), c.expected != 0 ? 1 : 0) << c.kind;
    const std::vector<Sent> sent = Take();
    if (c.expected != 0) {
      EXPECT_EQ(sent, (std::vector<Sent>{Code(c.expected)})) << c.kind;
    } else {
      EXPECT_TRUE(sent.empty()) << c.kind;
    }
  }
}

TEST_F(RaceInput, DoTrickOnTheRightButtonTurnsUpIntoATrick) {
  keyBindings.mouse[kActionBrake] = kCodeUnbound;
  keyBindings.mouse[kActionDoTrick] = kMouseRightButton;
  race->BuildInputTables();
  EXPECT_EQ(race->MouseButton(InteractionMode::kMouseRightDown), 1);
  EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyDown, 38), 1);
  EXPECT_EQ(Take(), (std::vector<Sent>{{Trick, 2}}));
  EXPECT_EQ(race->MouseButton(InteractionMode::kMouseRightUp), 1);
  EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyDown, 38), 1);
  EXPECT_EQ(Take(), (std::vector<Sent>{Code(LeanForward)}));
}

// SteerTo of a position, worked out here: the position over the size in 1/65536ths, times 45
// over 32768.
int32_t ExpectedSteer(int64_t position, int64_t size) { return static_cast<int32_t>(position * 65536 / size * 45 / 32768); }

TEST_F(RaceInput, MouseSteersThroughSteerTo) {
  // Buffered input in a race: one poll's scaled motion with a size of 45.
  useDirectInput = 1;
  const int32_t motions[] = {0, 1, 10, -10, 22, -45, 100};
  for (int32_t m : motions) {
    EXPECT_EQ(race->MouseMove(m, 7, 45, 45), 1);
    EXPECT_EQ(Take(), (std::vector<Sent>{{SteerTo, ExpectedSteer(m, 45)}})) << m;
  }
  EXPECT_EQ(ExpectedSteer(10, 45), 19);  // about two steering units per unit of motion
  // Window messages: client positions, steering about the middle of the client area.
  useDirectInput = 0;
  const struct {
    int32_t x, expected;
  } positions[] = {{320, 0}, {640, 45}, {0, -45}, {480, 22}, {160, -22}};
  for (const auto& p : positions) {
    EXPECT_EQ(race->MouseMove(p.x, 100, 640, 480), 1);
    EXPECT_EQ(Take(), (std::vector<Sent>{{SteerTo, p.expected}})) << p.x;
  }
  // A minimised window has no size: nothing to scale by.
  EXPECT_EQ(race->MouseMove(10, 10, 0, 480), 0);
  EXPECT_EQ(race->MouseMove(10, 10, 640, 0), 0);
  EXPECT_EQ(race->MouseMove(10, 10, -5, -5), 0);
  EXPECT_TRUE(Take().empty());
}

TEST_F(RaceInput, MouseChoosesTricksByCellWhileTheModifierIsHeld) {
  race->KeyEvent(InteractionMode::kKeyDown, 18);
  useDirectInput = 0;
  const struct {
    int32_t x, y, trick;
  } cells[] = {{0, 0, 1}, {320, 0, 2}, {639, 0, 3}, {0, 240, 4}, {320, 240, 5},
               {639, 240, 6}, {0, 479, 7}, {320, 479, 8}, {639, 479, 9}};
  for (const auto& c : cells) {
    EXPECT_EQ(race->MouseMove(c.x, c.y, 640, 480), 1);
    EXPECT_EQ(Take(), (std::vector<Sent>{{Trick, c.trick}})) << c.x << "," << c.y;
  }
  // A fast motion lands beyond the grid: it is held to the outer cells.
  useDirectInput = 1;
  EXPECT_EQ(race->MouseMove(1000, -1000, 45, 45), 1);
  EXPECT_EQ(Take(), (std::vector<Sent>{{Trick, 3}}));
  EXPECT_EQ(race->MouseMove(-100000, 100000, 45, 45), 1);
  EXPECT_EQ(Take(), (std::vector<Sent>{{Trick, 7}}));
}

TEST_F(RaceInput, JoystickButtons) {
  const struct {
    int32_t button, press;
  } cases[] = {{0, Pedal}, {1, Brake}, {2, BunnyHop}};
  for (const auto& c : cases) {
    EXPECT_EQ(race->JoystickButton(InteractionMode::kJoystickButtonDown, c.button), 1);
    EXPECT_EQ(race->JoystickButton(InteractionMode::kJoystickButtonUp, c.button), 1);
    EXPECT_EQ(Take(), (std::vector<Sent>{Code(c.press), Code(c.press + 1)})) << c.button;
  }
  // States other than down and up, and buttons outside 0..3, are not for the race.
  EXPECT_EQ(race->JoystickButton(0, 0), 0);
  EXPECT_EQ(race->JoystickButton(1, 0), 0);
  EXPECT_EQ(race->JoystickButton(InteractionMode::kJoystickButtonDown, 4), 0);
  EXPECT_EQ(race->JoystickButton(InteractionMode::kJoystickButtonDown, -1), 0);
  EXPECT_TRUE(Take().empty());
  // Button 4 is the trick modifier: the stick then picks tricks by cell.
  EXPECT_EQ(race->JoystickButton(InteractionMode::kJoystickButtonDown, 3), 1);
  EXPECT_EQ(race->input.trickHeld, 1);
  EXPECT_EQ(race->JoystickAxes(0, 0, 1000, 1000), 1);
  EXPECT_EQ(race->JoystickAxes(500, 500, 1000, 1000), 1);
  EXPECT_EQ(race->JoystickAxes(1000, 1000, 1000, 1000), 1);
  EXPECT_EQ(Take(), (std::vector<Sent>{{Trick, 1}, {Trick, 5}, {Trick, 9}}));
  EXPECT_EQ(race->JoystickButton(InteractionMode::kJoystickButtonUp, 3), 1);
  EXPECT_EQ(race->input.trickHeld, 0);
}

TEST_F(RaceInput, StickCellsSteerAndLean) {
  // (x - range / 2) x 32767 / range, worked out here; then x 45 / 32768.
  const auto data = [](int64_t x, int64_t range) {
    return static_cast<int32_t>((x - range / 2) * 32767 / range * 45 / 32768);
  };
  // The leftmost sixth at the vertical centre steers left, every poll.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(race->JoystickAxes(0, 500, 1000, 1000), 1);
    EXPECT_EQ(Take(), (std::vector<Sent>{{SteerLeft, data(0, 1000)}}));
  }
  EXPECT_EQ(race->JoystickAxes(1000, 500, 1000, 1000), 1);
  EXPECT_EQ(Take(), (std::vector<Sent>{{SteerRight, data(1000, 1000)}}));
  // The cells' edges lie at the sixths.
  EXPECT_EQ(race->JoystickAxes(166, 500, 1000, 1000), 1);
  EXPECT_EQ(Take()[0].code, SteerLeft);
  EXPECT_EQ(race->JoystickAxes(170, 500, 1000, 1000), 1);
  EXPECT_EQ(Take()[0].code, ReleaseSteerLeft);
  // Pushed up the rider leans back; back in the centre the lean is let go.
  EXPECT_EQ(race->JoystickAxes(500, 0, 1000, 1000), 1);
  EXPECT_EQ(Take(), (std::vector<Sent>{{LeanBack, data(500, 1000)}}));
  EXPECT_EQ(race->JoystickAxes(500, 500, 1000, 1000), 1);
  EXPECT_EQ(Take(), (std::vector<Sent>{{ReleaseSteerLeft, 0}, Code(ReleaseLeanBack)}));
  EXPECT_EQ(race->JoystickAxes(500, 1000, 1000, 1000), 1);
  EXPECT_EQ(race->JoystickAxes(490, 510, 1000, 1000), 1);
  EXPECT_EQ(Take(), (std::vector<Sent>{{LeanForward, 0}, {ReleaseSteerLeft, 0}, Code(ReleaseLeanForward)}));
  // Centred again without a lean: only the steering is let go.
  EXPECT_EQ(race->JoystickAxes(500, 500, 1000, 1000), 1);
  EXPECT_EQ(Take(), (std::vector<Sent>{{ReleaseSteerLeft, 0}}));
  // A reading beyond the limits is held to the outer cells.
  EXPECT_EQ(race->JoystickAxes(5000, -5000, 1000, 1000), 1);
  EXPECT_EQ(Take()[0].code, SteerRight);
  // A stick without a range sends nothing.
  EXPECT_EQ(race->JoystickAxes(0, 500, 0, 1000), 0);
  EXPECT_EQ(race->JoystickAxes(0, 500, 1000, 0), 0);
  EXPECT_TRUE(Take().empty());
}

TEST_F(RaceInput, NothingWithoutThePlayersRider) {
  SetObjectName(world.GetObject(0), "someone else");
  race->playerObject = nullptr;
  EXPECT_EQ(race->KeyEvent(InteractionMode::kKeyDown, 65), 0);
  EXPECT_EQ(race->MouseButton(InteractionMode::kMouseLeftDown), 0);
  EXPECT_EQ(race->MouseMove(1, 1, 45, 45), 0);
  EXPECT_EQ(race->JoystickButton(InteractionMode::kJoystickButtonDown, 0), 0);
  EXPECT_EQ(race->JoystickAxes(0, 0, 100, 100), 0);
  EXPECT_TRUE(Take().empty());
}

TEST(RaceScreenArguments, ClientAndServerNamesFromTheCommandLine) {
  char a0[] = "-windowed", a1[] = "-CLIENTRider Two", a2[] = "-serverHost", a3[] = "client";
  char* argv[] = {a0, a1, a2, a3};
  ShellContext shell;
  shell.argc = 4;
  shell.argv = argv;
  CRFInteractionMode race(&shell);
  EXPECT_STREQ(race.clientName.Text(), "Rider Two");
  EXPECT_STREQ(race.serverName.Text(), "Host");
  ShellContext none;
  CRFInteractionMode plain(&none);
  EXPECT_STREQ(plain.clientName.Text(), "local client");
  EXPECT_TRUE(plain.serverName.IsNull());
  EXPECT_EQ(plain.raceWidth, 640);
  EXPECT_EQ(plain.raceHeight, 480);
  EXPECT_EQ(plain.cameraDistance, 10.0f);
}

}  // namespace
