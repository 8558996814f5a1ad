// Main window: creation and the window procedure (activation, size, close, keys and mouse without buffered input).
#include "game/shell/main_window.h"

#include <cstdio>

#include "audio_net/engine_sounds.h"
#include "core/time_interval.h"
#include "game/screens/interaction_mode.h"
#include "game/screens/interaction_mode_list.h"
#include "game/screens/shell_context.h"
#include "game/shell/direct_input.h"
#include "game/shell/program_flags.h"
#include "render/render_wrappers.h"

int32_t mainWindowExtraFlags = 0;
PlatformWindow* mainWindow = nullptr;

namespace {

// The window procedure's own screenshot counter (the buffered path keeps another).
int32_t messageScreenshots = 0;

constexpr int32_t kVirtualKeyEscape = 27;
constexpr int32_t kVirtualKeyAlt = 18;
constexpr int32_t kVirtualKeySnapshot = 44;

Model3D* WorldModel() {
  return shellContext.view != nullptr ? ViewSystem::GetModel(shellContext.view) : nullptr;
}

void Activate(int active) {
  appActive = active ? 1 : 0;
  if (!active) {
    if (Model3D* world = WorldModel()) PauseModelSounds(world);
    if (useDirectInput) UnacquireDirectInput();
  } else {
    // The time spent inactive is not a frame.
    globalTimer.Tick();
    if (Model3D* world = WorldModel()) ResumeModelSounds(world);
    if (useDirectInput) AcquireDirectInput();
  }
}

void KeyMessage(const WindowMessage& m, InteractionMode* top) {
  const int down = m.kind == WINDOW_MSG_KEY_DOWN;
  const int32_t vk = m.virtualKey;
  if (top == nullptr) {
    if (down && vk == kVirtualKeyEscape) RequestMainWindowClose();
    return;
  }
  // A key without a virtual-key code is no key to the screens.
  if (vk == 0) return;
  // The Alt key itself reaches the screens through the main loop's key-state poll.
  if (m.system && vk == kVirtualKeyAlt) return;
  if (!down && vk == kVirtualKeySnapshot) {
    TakeScreenshot(messageScreenshots);
    return;
  }
  top->KeyEvent(down ? InteractionMode::kKeyDown : InteractionMode::kKeyUp, vk);
}

void MouseMessage(const WindowMessage& m, InteractionMode* top) {
  if (top == nullptr) return;
  if (m.kind == WINDOW_MSG_MOUSE_MOVE) {
    int32_t size[2] = {0, 0};
    WindowGetClientSize(mainWindow, size);
    top->MouseMove(m.x, m.y, size[0], size[1]);
    return;
  }
  const bool right = m.button == WINDOW_BUTTON_RIGHT;
  int32_t kind;
  if (m.kind == WINDOW_MSG_BUTTON_DOWN) {
    const bool twice = m.clicks == 2;
    kind = right ? (twice ? InteractionMode::kMouseRightDoubleClick : InteractionMode::kMouseRightDown)
                 : (twice ? InteractionMode::kMouseLeftDoubleClick : InteractionMode::kMouseLeftDown);
  } else {
    kind = right ? InteractionMode::kMouseRightUp : InteractionMode::kMouseLeftUp;
  }
  top->MouseButton(kind);
}

}  // namespace

const char* CreateMainWindow(const char* title, int windowed) {
  const int32_t flags = (windowed ? WINDOW_RESIZABLE : WINDOW_FULLSCREEN) | mainWindowExtraFlags;
  mainWindow = WindowCreate(title, kWindowedWidth, kWindowedHeight, flags);
  if (mainWindow == nullptr) {
    // The box shows the stage's text; why the system refused goes to standard error.
    std::fprintf(stderr, "Window: %s\n", WindowLastError());
    return "Window: CreateWindowEx failed.";
  }
  if (windowed) WindowSetClientRect(mainWindow, kWindowedX, kWindowedY, kWindowedWidth, kWindowedHeight);
  WindowShowCursor(mainWindow, 0);
  messageScreenshots = 0;
  return nullptr;
}

void DestroyMainWindow() {
  if (mainWindow == nullptr) return;
  WindowShow(mainWindow, 0);
  WindowDestroy(mainWindow);
  mainWindow = nullptr;
}

InteractionMode* TopScreen() {
  return shellContext.modes != nullptr ? shellContext.modes->Top() : nullptr;
}

void RequestMainWindowClose() {
  WindowMessage close;
  close.kind = WINDOW_MSG_CLOSE;
  WindowPostMessage(mainWindow, close);
}

int MainWindowProc(const WindowMessage& m) {
  InteractionMode* top = TopScreen();
  switch (m.kind) {
    case WINDOW_MSG_QUIT: return 1;
    case WINDOW_MSG_SIZE:
      // A minimised window reports no client area: nothing to size the renderer to.
      if (windowedMode && m.x > 0 && m.y > 0 && shellContext.view != nullptr) {
        if (Render3D* renderer = ViewSystem::GetRenderer(shellContext.view))
          RenderSystem::SetScreenSize(renderer, m.x, m.y);
      }
      return 0;
    case WINDOW_MSG_CLOSE:
      // Closing is the main loop's decision: only once the last screen has gone.
      if (quitRequested) {
        WindowMessage quit;
        quit.kind = WINDOW_MSG_QUIT;
        WindowPostMessage(mainWindow, quit);
      }
      return 0;
    case WINDOW_MSG_ACTIVATE:
      Activate(m.value);
      WindowShowCursor(mainWindow, 0);
      return 0;
    case WINDOW_MSG_USER:
      if (m.value == kReacquireMouse) AcquireDirectInputDevice(kReacquireMouse);
      else if (m.value == kReacquireKeyboard) AcquireDirectInputDevice(kReacquireKeyboard);
      return 0;
    case WINDOW_MSG_KEY_DOWN:
    case WINDOW_MSG_KEY_UP:
      if (!useDirectInput) KeyMessage(m, top);
      return 0;
    case WINDOW_MSG_MOUSE_MOVE:
    case WINDOW_MSG_BUTTON_DOWN:
    case WINDOW_MSG_BUTTON_UP:
      if (!useDirectInput) MouseMessage(m, top);
      return 0;
    default: return 0;
  }
}
