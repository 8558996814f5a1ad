// Tests of the screen base class: the base answers of its operations, the shared mouse and
// stick positions, the display-mode switch and stepping the scene through the world's server.
#include "game/screens/interaction_mode.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/image.h"
#include "game/screens/shell_context.h"
#include "render/display.h"
#include "render/memory_display.h"
#include "render/model_view.h"
#include "render/render3d.h"
#include "render/view_transform.h"
#include "scene/engine_models.h"
#include "scene/model3d.h"
#include "tests/support/recording_server.h"

namespace {

// One forwarded call, kept as its three arguments. The defaulted comparison lets whole vectors be
// matched at once, so a missing, extra or misordered event fails the test as well as a wrong
// value.
struct Event {
  int32_t kind, x, y;
  bool operator==(const Event&) const = default;
};

// Records the events the base forwards.
class EventScreen : public InteractionMode {
public:
  explicit EventScreen(ShellContext* shell) : InteractionMode(shell) {}
  int MouseEvent(int32_t kind, int32_t x, int32_t y) override {
    mouse.push_back({kind, x, y});
    // Both handlers return distinct nonzero values, 7 here and 9 for the stick, so a test can tell
    // that the forwarding call passed on the handler's own result and not the base answer of 0.
    return 7;
  }
  int JoystickEvent(int32_t kind, int32_t x, int32_t y) override {
    stick.push_back({kind, x, y});
    return 9;
  }
  std::vector<Event> mouse, stick;
};

TEST(InteractionMode, BaseAnswers) {
  ShellContext shell;
  InteractionMode screen(&shell);
  EXPECT_EQ(screen.GetType(), InteractionMode::ClassRecord());
  EXPECT_TRUE(IsKindOf(screen.GetType(), Type::ClassRecord()));
  EXPECT_EQ(InteractionMode::ClassRecord()->Create(), nullptr);  // no factory
  EXPECT_EQ(screen.GetContext(), &shell);
  // The base agrees to be entered and left with 1 but answers input with 0, so a derived screen
  // overrides only the operations it cares about.
  EXPECT_EQ(screen.Activate(), 1);
  EXPECT_EQ(screen.Deactivate(), 1);
  EXPECT_EQ(screen.MouseEvent(InteractionMode::kMouseLeftDown, 1, 2), 0);
  EXPECT_EQ(screen.KeyEvent(InteractionMode::kKeyDown, 13), 0);
  EXPECT_EQ(screen.JoystickEvent(InteractionMode::kJoystickAxes, 1, 2), 0);
  EXPECT_EQ(screen.Reserved(1, 2), 0);
  EXPECT_EQ(screen.Frame(0.25f), InteractionMode::kFrameKeep);
}

TEST(InteractionMode, MouseAndStickPositionsAreSharedByEveryScreen) {
  ShellContext shell;
  EventScreen first(&shell), second(&shell);
  // The position reaches the handler as given, 30 and 40; the 640 and 480 passed with it leave no
  // trace in the event.
  EXPECT_EQ(first.MouseMove(30, 40, 640, 480), 7);
  EXPECT_EQ(first.mouse, (std::vector<Event>{{InteractionMode::kMouseMove, 30, 40}}));
  EXPECT_EQ(InteractionMode::lastMouseX, 30);
  EXPECT_EQ(InteractionMode::lastMouseY, 40);
  // Another screen's button event carries the position the first one saw.
  EXPECT_EQ(second.MouseButton(InteractionMode::kMouseRightUp), 7);
  EXPECT_EQ(second.mouse, (std::vector<Event>{{InteractionMode::kMouseRightUp, 30, 40}}));

  EXPECT_EQ(first.JoystickAxes(-100, 250, 1000, 1000), 9);
  // The button numbers 3 and 0 do not appear in the recorded events: x and y are the -100 and 250
  // that the first screen's axes call stored.
  EXPECT_EQ(second.JoystickButton(InteractionMode::kJoystickButtonDown, 3), 9);
  EXPECT_EQ(second.JoystickButton(InteractionMode::kJoystickButtonUp, 0), 9);
  EXPECT_EQ(first.stick, (std::vector<Event>{{InteractionMode::kJoystickAxes, -100, 250}}));
  EXPECT_EQ(second.stick, (std::vector<Event>{{InteractionMode::kJoystickButtonDown, -100, 250},
                                              {InteractionMode::kJoystickButtonUp, -100, 250}}));
  EXPECT_EQ(InteractionMode::lastStickX, -100);
  EXPECT_EQ(InteractionMode::lastStickY, 250);
}

// A view with a memory display offering modes and a plain renderer.
class DisplaySwitch : public ::testing::Test {
protected:
  void SetUp() override {
    shell.view = &view;
    view.SetRenderer(&renderer);
    view.SetDisplay(&display);
    InteractionMode::hardwareModesOnly = false;
  }
  // The flag is static and outlives a test, so it is reset here as well as in SetUp. The renderer
  // and display are declared after the view and destroyed before it, so the view must let go of
  // both first.
  void TearDown() override {
    InteractionMode::hardwareModesOnly = false;
    view.SetRenderer(nullptr);
    view.SetDisplay(nullptr);
  }
  // Offers the modes {width, height, pixel type[, hardware]} in order and lists them.
  static void Offer(MemoryDisplay& to, const std::vector<std::vector<int32_t>>& modes) {
    for (const auto& m : modes) to.OfferMode(m[0], m[1], m[2]);
    // The hardware flag can be set only after this call, because it goes on the listed modes and
    // not on the offered ones. The count check guards the loop's assumption that row i became item
    // i. A failed assertion leaves only this function; the calling test goes on.
    ASSERT_EQ(to.EnumerateModes(0, 0, 0, 4096, 4096, 32), static_cast<int>(modes.size()));
    for (size_t i = 0; i < modes.size(); ++i) {
      if (modes[i].size() > 3 && modes[i][3] != 0) {
        to.modes.ItemAt(static_cast<int32_t>(i))->flags |= DisplayModeFlagHardware;
      }
    }
  }
  void Offer(const std::vector<std::vector<int32_t>>& modes) { Offer(display, modes); }

  ShellContext shell;
  ModelView view;
  Render3D renderer;
  MemoryDisplay display;
  InteractionMode screen{&shell};
};

TEST_F(DisplaySwitch, ChoosesTheFirstHardwareModeElseTheLastOtherOne) {
  struct Case {
    const char* what;
    std::vector<std::vector<int32_t>> modes;  // width, height, type, hardware
    int32_t width, height, kind;
    // Position in the order offered. It gives both expectations: the return value is 1 for any
    // index from 0 up, and the display's modeIndex must equal it, -1 being what a display holds
    // before any switch.
    int32_t expectedIndex;  // -1: refused
  };
  // Kind 0 accepts any pixel type, so the first row skips 800 by 600 and ends at index 2, the
  // later of two plain matches. Types 3 and 4 stand in for each other, but a request for 6 takes
  // neither 1 nor 4.
  const std::vector<Case> cases = {
      {"last plain match wins", {{640, 480, 4}, {800, 600, 4}, {640, 480, 6}}, 640, 480, 0, 2},
      {"first hardware match wins", {{640, 480, 4, 1}, {640, 480, 6, 1}, {640, 480, 1}}, 640,
       480, 0, 0},
      {"hardware beats a later plain", {{640, 480, 1}, {640, 480, 4, 1}, {640, 480, 6}}, 640, 480,
       0, 1},
      {"565 asked, 1555 offered", {{640, 480, 3}, {640, 480, 1}}, 640, 480, 4, 0},
      {"1555 asked, 565 offered", {{640, 480, 1}, {640, 480, 4}}, 640, 480, 3, 1},
      {"kind must fit", {{640, 480, 1}, {640, 480, 4}}, 640, 480, 6, -1},
      {"size must fit", {{640, 480, 4}, {800, 600, 4}}, 1024, 768, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a display with no current mode; otherwise a mode set by an earlier case
    // could satisfy the request without any choice being made. The fixture's display goes back
    // into the view before this one is destroyed.
    MemoryDisplay fresh;
    Offer(fresh, c.modes);
    view.SetDisplay(&fresh);
    EXPECT_EQ(screen.SwitchDisplayMode(c.width, c.height, c.kind), c.expectedIndex >= 0 ? 1 : 0);
    EXPECT_EQ(fresh.modeIndex, c.expectedIndex);
    view.SetDisplay(&display);
  }
}

TEST_F(DisplaySwitch, RendererTakesTheNewSizeAndAspect) {
  Offer({{320, 200, 4}, {640, 480, 4}});
  ASSERT_EQ(screen.SwitchDisplayMode(320, 200, 4), 1);
  EXPECT_EQ(display.modeIndex, 0);
  EXPECT_EQ(renderer.GetScreenWidth(), 320);
  EXPECT_EQ(renderer.GetScreenHeight(), 200);
  EXPECT_FLOAT_EQ(renderer.GetCamera()->aspect, DisplayMode::AspectFor(320, 200));
  ASSERT_EQ(screen.SwitchDisplayMode(640, 480, 0), 1);
  EXPECT_EQ(renderer.GetScreenWidth(), 640);
  // The camera's aspect is not width over height: 640 by 480 gives 1.0, not 1.33.
  EXPECT_FLOAT_EQ(renderer.GetCamera()->aspect, 1.0f);
}

TEST_F(DisplaySwitch, TheCurrentModeIsKeptWithoutSwitching) {
  Offer({{640, 480, 4}, {640, 480, 1}});
  ASSERT_EQ(screen.SwitchDisplayMode(640, 480, 1), 1);
  ASSERT_EQ(display.modeIndex, 1);
  // Counted after the first switch, so an unchanged number proves that the next two requests never
  // reached the display. The second of them asks for kind 0, which the current mode satisfies
  // whatever its type.
  const int32_t sets = display.CountCalls(MemoryDisplay::kCallSetMode);
  display.refuseModes = true;  // a switch would fail
  EXPECT_EQ(screen.SwitchDisplayMode(640, 480, 1), 1);
  EXPECT_EQ(screen.SwitchDisplayMode(640, 480, 0), 1);
  EXPECT_EQ(display.CountCalls(MemoryDisplay::kCallSetMode), sets);
  // Another kind at the same size does switch, and the refusal shows.
  EXPECT_EQ(screen.SwitchDisplayMode(640, 480, 4), 0);
  display.refuseModes = false;
  EXPECT_EQ(screen.SwitchDisplayMode(640, 480, 4), 1);
  EXPECT_EQ(display.modeIndex, 0);
}

TEST_F(DisplaySwitch, HardwareOnlyBuildRefusesPlainModes) {
  Offer({{640, 480, 4}, {800, 600, 4, 1}});
  InteractionMode::hardwareModesOnly = true;
  // Size and type both match the first mode, so only the missing hardware flag can cause this
  // refusal.
  EXPECT_EQ(screen.SwitchDisplayMode(640, 480, 4), 0);
  EXPECT_EQ(display.modeIndex, -1);
  EXPECT_EQ(screen.SwitchDisplayMode(800, 600, 4), 1);
  EXPECT_EQ(display.modeIndex, 1);
}

TEST_F(DisplaySwitch, WithoutDisplayOrRendererNothingSwitches) {
  Offer({{640, 480, 4}});
  ShellContext empty;
  InteractionMode lost(&empty);
  EXPECT_EQ(lost.SwitchDisplayMode(640, 480, 4), 0);
  // A null context is tolerated too, not just a context without a view.
  InteractionMode orphan(nullptr);
  EXPECT_EQ(orphan.SwitchDisplayMode(640, 480, 4), 0);
  view.SetRenderer(nullptr);
  // The display switches, but without a renderer to follow it the switch fails.
  EXPECT_EQ(screen.SwitchDisplayMode(640, 480, 4), 0);
}

TEST(InteractionModeStepScene, StepsTheWorldsServer) {
  Model3D world;
  ModelView view;
  view.SetModel(&world);
  ShellContext shell;
  shell.view = &view;
  // The step goes from the context to its view, the view's model and that model's server. The test
  // breaks this chain at the server and at the view, and expects 0 each time.
  InteractionMode screen(&shell);
  // No server: 0, nothing to step.
  EXPECT_EQ(screen.StepScene(0.1f), 0);
  RecordingServer server;
  AttachModelServer(&world, &server);
  EXPECT_EQ(screen.StepScene(0.1f), 1);
  // The server is declared after the model and is destroyed first, so it is detached while both
  // still exist.
  AttachModelServer(&world, nullptr);
  view.SetModel(nullptr);
  // No view, no world: 0.
  ShellContext empty;
  InteractionMode lost(&empty);
  EXPECT_EQ(lost.StepScene(0.1f), 0);
}

}  // namespace
