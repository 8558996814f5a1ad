// Start-up, the main loop and shutdown: every system brought up in a fixed order, one frame of
// the top screen per pass, and the teardown in the reverse order.
#include "game/shell/startup.h"

#include <cstdint>
#include <ctime>

#include "audio_net/remote_server.h"
#include "audio_net/server_registry.h"
#include "audio_net/sound_device.h"
#include "audio_net/sound_device_registry.h"
#include "core/file_filter.h"
#include "core/filter_tga.h"
#include "core/image.h"
#include "core/library.h"
#include "core/palette.h"
#include "core/random.h"
#include "core/time_interval.h"
#include "game/race/game_behaviours.h"
#include "game/race/world_loading.h"
#include "game/screens/interaction_mode.h"
#include "game/screens/interaction_mode_list.h"
#include "game/screens/shell_context.h"
#include "game/settings/game_settings.h"
#include "game/shell/cd_player.h"
#include "game/shell/command_line.h"
#include "game/shell/data_folder.h"
#include "game/shell/direct_input.h"
#include "game/shell/joystick_input.h"
#include "game/shell/main_window.h"
#include "game/shell/program_flags.h"
#include "platform/files.h"
#include "platform/joystick.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "render/display.h"
#include "render/display_factory.h"
#include "render/engine_views.h"
#include "render/model_view.h"
#include "render/render_wrappers.h"
#include "scene/engine_models.h"
#include "scene/iserver.h"
#include "scene/model3d.h"

ProgramObjects programObjects;
InteractionModeList modeStack;
Library gameLibrary;

namespace {

// The start mode's limits and its preferred size.
constexpr int32_t kMaxModeWidth = 1600;
constexpr int32_t kMaxModeHeight = 1200;
constexpr int32_t kMinModeBits = 8;
constexpr int32_t kMaxModeBits = 32;
constexpr int32_t kStartWidth = 640;
constexpr int32_t kStartHeight = 480;
// Pixel types the render system draws in: 5-6-5 when accelerated, else the 8-bit palette.
constexpr int kAcceleratedPixelType = 4;
constexpr int kSoftwarePixelType = 1;
// The virtual key of Alt, sent as a key event without buffered input.
constexpr int32_t kAltKey = 18;
// The joystick setting: the joystick is read during a race only while it is on.
constexpr int kJoystickSetting = 19;

FirstScreenFactory firstScreenFactory = nullptr;
StartupVariant startupVariant;
InteractionMode* firstScreen = nullptr;
int lastAltState = 0;

// Creates (or empties) a log file and closes it at once.
void EmptyLog(const char* name) {
  if (PlatformFile* f = FileOpen(name, "w")) FileClose(f);
}

bool ModeIsStartMode(DisplayMode* mode, int windowed) {
  if ((mode->flags & DisplayModeFlagHardware) == 0) return false;
  return windowed ? mode->width == 0 && mode->height == 0
                  : mode->width == kStartWidth && mode->height == kStartHeight;
}

}  // namespace

void SetFirstScreenFactory(FirstScreenFactory factory) { firstScreenFactory = factory; }
void SetStartupVariant(const StartupVariant& variant) { startupVariant = variant; }

const char* InitDisplay() {
  Display* display = nullptr;
  if (CreateDisplay(mainWindow, windowedMode, &display) != kFactoryOk)
    return "Display: create failed.";
  programObjects.display = display;
  if (display->EnumerateModes(0, 0, kMinModeBits, kMaxModeWidth, kMaxModeHeight, kMaxModeBits) ==
      0) {
    return "Display: mode detect failed.";
  }
  const int32_t count = display->modes.Count();
  if (count == 0) return "Display: no suitable modes.";
  int32_t chosen = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (ModeIsStartMode(static_cast<DisplayMode*>(display->modes.At(i)), windowedMode)) {
      chosen = i;
      break;
    }
  }
  if (startupVariant.requireHardwareMode != 0 &&
      (static_cast<DisplayMode*>(display->modes.At(chosen))->flags & DisplayModeFlagHardware) ==
          0) {
    return "Display: no suitable modes.";
  }
  if (display->SetMode(chosen) == 0) {
    bool switched = false;
    for (int32_t i = 0; i < count && !switched; ++i) switched = display->SetMode(i) != 0;
    if (!switched) return "Display: mode switch failed.";
  }
  if (display->SetPalette(defaultPalette) == 0) return "Display: palette switch failed.";
  return nullptr;
}

const char* RunGame(int argc, char** argv) {
  ProgramObjects& o = programObjects;
  // 1-2. Options.
  windowedMode = 0;
  bool quickMatch = false;
  for (int i = 0; i < argc; ++i) {
    if (IsDashOption(argv[i], "windowed")) windowedMode = 1;
    if (IsDashOption(argv[i], "quickMatch")) quickMatch = true;
    if (IsDashOption(argv[i], "noDirectInput")) useDirectInput = 0;
  }
  if (quickMatch && defaultPalette != nullptr) defaultPalette->BuildInverseTable();

  // 3-6. Window, input, joystick, display.
  if (const char* text = CreateMainWindow(kMainWindowTitle, windowedMode)) return text;
  if (useDirectInput != 0) {
    if (const char* text = InitDirectInput()) return text;
    o.directInputUp = true;
  }
  joystickPresent = InitJoystick();
  if (const char* text = InitDisplay()) return text;

  // 7. Render system.
  if (o.display == nullptr) return "Rendering: display system must be initialized first.";
  if (CreateRenderSystem(&o.renderSystem) != kFactoryOk) {
    o.renderSystem = nullptr;
    return "Rendering: rendering system initialization failed.";
  }
  Render3D* r = o.renderSystem;
  RenderSystem::SetPixelType(
      r, RenderSystem::IsAccelerated(r) ? kAcceleratedPixelType : kSoftwarePixelType);
  RenderSystem::SetAutoPrepare(r, 1);
  int32_t size[2] = {0, 0};
  o.display->GetSize(size);
  if (RenderSystem::SetScreenSize(r, size[0], size[1]) == 0 ||
      RenderSystem::SetProjectionKind(r, 0) == 0) {
    return "Render: rendering system failed.";
  }

  // 8. Sound devices; start-up goes on without them.
  AcquireWaveDevice(mainWindow, &o.waveDevice);
  AcquireMIDIDevice(mainWindow, &o.midiDevice);

  // 9. The world model and its view.
  if (CreateModel(&o.model) != 0) {
    o.model = nullptr;
    return "Model: model create failed.";
  }
  if (CreateView(r, o.display, o.waveDevice, o.midiDevice, &o.view) != 0) {
    o.view = nullptr;
    return "Model: view create failed.";
  }
  o.view->SetModel(o.model);

  // 10. Servers, with the world-load callback.
  if (CreateLocalServer(&o.localServer) != kServerOk) {
    o.localServer = nullptr;
    return "Server: local server create failed.";
  }
  if (CreateRemoteServer(&o.remoteServer) != kServerOk) {
    o.remoteServer = nullptr;
    return "Server: remote server create failed.";
  }
  o.localServer->SetCallback(OnServerWorldLoad, nullptr);
  o.remoteServer->SetCallback(OnServerWorldLoad, nullptr);

  // 11-12. Bind the model afresh, solid drawing; the shell record.
  o.view->SetModel(nullptr);
  o.view->SetModel(o.model);
  RenderSystem::SetSolidMode(r, 1);
  shellContext.view = o.view;
  shellContext.library = &gameLibrary;
  shellContext.modes = &modeStack;
  shellContext.remoteServer = o.remoteServer;
  shellContext.localServer = o.localServer;
  shellContext.argc = argc;
  shellContext.argv = argv;

  // 13-15. The first screen, the timer, the keyboard.
  firstScreen = firstScreenFactory != nullptr ? firstScreenFactory() : nullptr;
  if (firstScreen == nullptr) return "Interface: interaction mode create failed; out of memory.";
  if (modeStack.Push(firstScreen) == 0) {
    delete firstScreen;
    firstScreen = nullptr;
    return "Interface: interaction mode activate failed.";
  }
  globalTimer.Tick();
  if (useDirectInput != 0) AcquireDirectInputDevice(kReacquireKeyboard);

  float elapsed = 0.0f;
  while (MainLoopPass(elapsed)) {
  }

  // The first screen deletes what it made (the splash screen the main menu).
  delete firstScreen;
  firstScreen = nullptr;
  modeStack.Clear();
  TeardownProgram();
  return nullptr;
}

bool MainLoopPass(float& elapsed) {
  // 1. Input.
  if (appActive != 0 && modeStack.Top() != nullptr) {
    if (useDirectInput == 0) {
      const int alt = WindowKeyHeld(kAltKey);
      if (alt != lastAltState) {
        modeStack.Top()->KeyEvent(alt != 0 ? 1 : 2, kAltKey);
        lastAltState = alt;
      }
    }
    if (joystickPresent != 0 && (gameSettings.GetSetting(kJoystickSetting) != 0 || inRace == 0)) {
      PollJoystick();
    }
    if (useDirectInput != 0) PollDirectInput();
  }

  // 2. At most one message while active; while inactive only messages, until active again.
  WindowMessage message;
  if (appActive != 0) {
    if (WindowPeekMessage(mainWindow) != 0 && WindowGetMessage(mainWindow, &message, 1) != 0 &&
        MainWindowProc(message) != 0) {
      return false;
    }
  } else {
    while (appActive == 0) {
      if (WindowGetMessage(mainWindow, &message, 1) == 0) return false;
      if (MainWindowProc(message) != 0) return false;
    }
  }

  // 3. One frame of the top screen; the last screen gone ends the program.
  InteractionMode* top = modeStack.Top();
  if (top == nullptr) {
    quitRequested = 1;
    RequestMainWindowClose();
  } else if (top->Frame(elapsed) == 1) {
    modeStack.Pop();
    if (modeStack.Top() == nullptr) {
      quitRequested = 1;
      RequestMainWindowClose();
    }
  }

  // 4. The time this pass took is the next frame's step.
  elapsed = globalTimer.Tick();
  return true;
}

void TeardownProgram() {
  ProgramObjects& o = programObjects;
  if (o.localServer != nullptr && DestroyServer(o.localServer) == kServerOk)
    o.localServer = nullptr;
  if (o.remoteServer != nullptr && DestroyServer(o.remoteServer) == kServerOk)
    o.remoteServer = nullptr;
  if (o.view != nullptr && DestroyModelOrView(o.view) == 0) o.view = nullptr;
  if (o.model != nullptr && DestroyModelOrView(o.model) == 0) o.model = nullptr;
  if (o.waveDevice != nullptr && ReleaseWaveDevice(o.waveDevice) == 0) o.waveDevice = nullptr;
  if (o.midiDevice != nullptr && ReleaseMIDIDevice(o.midiDevice) == 0) o.midiDevice = nullptr;
  if (o.renderSystem != nullptr && DestroyRenderSystem(o.renderSystem) == kFactoryOk) {
    o.renderSystem = nullptr;
  }
  if (o.display != nullptr && DestroyDisplay(o.display) == kFactoryOk) o.display = nullptr;
  // Whatever a screen made through the factory goes while the platform is still up.
  ClearFactoryRegistries();
  if (o.directInputUp) {
    ShutdownDirectInput();
    o.directInputUp = false;
  }
  JoystickShutdown();
  joystickPresent = 0;
  DestroyMainWindow();
  shellContext = ShellContext();
}

int GameMain(const char* commandLine) {
  // Floats are single precision throughout: the build keeps every float in float arithmetic (no
  // fused multiply-add, no fast-math), which is what the 24-bit x87 setting gave the game.
  RandomSeed(static_cast<unsigned>(std::time(nullptr)));
  EmptyLog("blit info.txt");
  InstallGameBehaviours();
  InstallVolumeSetters();
  gameLibrary.Load("engine.gbl");
  static Filter_TGA tgaFilter;
  static bool filterRegistered = false;
  if (!filterRegistered) filterRegistered = RegisterImageFilter(&tgaFilter) != 0;

  Image paletteImage;
  if (gameLibrary.Get(&paletteImage, "palette.tga", 1) == nullptr ||
      paletteImage.palette == nullptr) {
    MessageBoxShow(nullptr,
                   "Required data files are missing or corrupted; please reinstall Crestfall.",
                   "Crestfall", MESSAGE_BOX_ERROR);
    return 1;
  }
  SetDefaultPalette(paletteImage.palette);
  if (LocateDataFolder(dataPrefix, sizeof dataPrefix) == 0) return 1;

  const char* text = SplitCommandLine(commandLine);
  if (text == nullptr) text = RunGame(commandArgs.count, commandArgs.args);
  TeardownProgram();
  commandArgs.Free();
  if (text != nullptr) {
    MessageBoxShow(nullptr, text, "Error", MESSAGE_BOX_ERROR);
    return 1;
  }
  return 0;
}
