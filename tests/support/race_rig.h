// RaceRig: the race screen on the demo data set as start-up sets it up, with an in-memory
// display: the archive, the palette, the software renderer, the world model and its view, the
// one-machine server with the world-load callback, the screen stack and shellContext.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio_net/local_server.h"
#include "audio_net/sound_device.h"
#include "core/file_filter.h"
#include "core/font.h"
#include "core/filter_tga.h"
#include "core/image.h"
#include "core/library.h"
#include "core/time_interval.h"
#include "game/race/game_behaviours.h"
#include "game/race/gate_exec.h"
#include "game/rider/crf_exec.h"
#include "game/race/world_loading.h"
#include "game/screens/interaction_mode_list.h"
#include "game/screens/race_screen.h"
#include "game/screens/shell_context.h"
#include "game/settings/game_settings.h"
#include "game/settings/key_bindings.h"
#include "game/shell/program_flags.h"
#include "render/memory_display.h"
#include "render/model_view.h"
#include "render/render_wrappers.h"
#include "render/soft/render_swiftmesh.h"
#include "render/view_transform.h"
#include "scene/engine_models.h"
#include "scene/engine_objects.h"
#include "scene/model3d.h"

#ifndef CRF_DEMO_DATA_DIR
#define CRF_DEMO_DATA_DIR "data"
#endif

namespace race_rig {

// The demo data folder: $CRF_DEMO_DATA, else the build's set.
inline std::string DataDir() {
  const char* dir = std::getenv("CRF_DEMO_DATA");
  return dir != nullptr && dir[0] != '\0' ? dir : CRF_DEMO_DATA_DIR;
}

// The world name the main menu hands the server: "tracks\<event> <track>".
inline std::string WorldName(int32_t event, int32_t track) {
  static const char* const kEvents[] = {"Trials", "Single Track", "Downhill", "Gate Race"};
  return std::string("tracks\\") + kEvents[event] + " " + std::to_string(track);
}

// The software renderer, recording the 2-D image draws (the HUD's text cells) since the last
// ClearDraws.
class HudRecordingRenderer : public RenderSwiftmesh {
public:
  struct Draw {
    int32_t x, y, w, h;
    Image* image;
    int32_t sx, sy;
  };
  void DrawImage(int32_t x, int32_t y, int32_t w, int32_t h, Image* image, int32_t sx, int32_t sy,
                 int32_t flags, float alpha) override {
    draws.push_back({x, y, w, h, image, sx, sy});
    RenderSwiftmesh::DrawImage(x, y, w, h, image, sx, sy, flags, alpha);
  }
  std::vector<Draw> draws;
};

// One line of text read back from the draws of one font image: the characters whose cells were
// drawn on one row, left to right, with a space for each gap of the space's advance.
struct TextLine {
  int32_t x = 0, y = 0;
  std::string text;
};

// The lines drawn from the font image with the given cells, in draw order.
inline std::vector<TextLine> ReadText(const std::vector<HudRecordingRenderer::Draw>& draws,
                                      const Image* image, const FontCellArray* cells) {
  std::vector<TextLine> lines;
  if (image == nullptr || cells == nullptr) return lines;
  int32_t nextX = 0;
  for (const auto& d : draws) {
    if (d.image != image) continue;
    char c = '?';
    for (int code = 33; code < 127; ++code) {
      const FontCell* cell = cells->CellFor(static_cast<char>(code));
      if (cell != nullptr && cell->x == d.sx && cell->y == d.sy && cell->width == d.w &&
          cell->height == d.h) {
        c = static_cast<char>(code);
        break;
      }
    }
    if (lines.empty() || lines.back().y != d.y || d.x < nextX) {
      lines.push_back({d.x, d.y, ""});
    } else {
      for (int32_t gap = d.x - nextX; gap >= kFontSpaceAdvance; gap -= kFontSpaceAdvance) {
        lines.back().text += ' ';
      }
    }
    lines.back().text += c;
    nextX = d.x + d.w;
  }
  return lines;
}

inline void InstallOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  static Filter_TGA tga;
  RegisterImageFilter(&tga);
  InstallGameBehaviours();
}

// The scripted player: the race keys as a person presses them. It follows the line through the
// middle of the next gate, holding Left or Right while that line lies more than a few degrees
// off the bike's heading; it pedals up to 35 feet per second and brakes down to 15 for a sharp
// turn.
struct KeyDriver {
  static constexpr int32_t kPedalKey = 65, kBrakeKey = 90, kLeftKey = 37, kRightKey = 39;

  CRFInteractionMode* race;
  Model3D* world;
  bool pedal = false;
  bool brake = false;
  int32_t steer = 0;  // the key held: kLeftKey, kRightKey or 0

  void Key(int32_t key, bool down) { race->KeyEvent(down ? 1 : 2, key); }
  void Step(CRFExec& p) {
    if ((p.flags & CRFExec::kFinished) != 0) return;
    Object3D* gate = FindGateByNode(world, p.nextNode);
    if (gate == nullptr) return;
    // Aim 15 feet further along the line than the rider is (a point short of the gate while
    // far), so the bike lines up before the gate and rides on through it.
    Vec inGate, target, local;
    gate->GetMatrix().InverseTransformPoint(p.owner->GetPosition(), inGate);
    // A rider that went by the gate without passing through it turns back to come at it again.
    const float along =
        (inGate.y < -40.0f || inGate.y > 10.0f) ? -20.0f : std::fmin(inGate.y + 15.0f, 25.0f);
    gate->GetMatrix().TransformPoint(Vec(4.0f, along, 0.0f), target);
    p.owner->GetMatrix().InverseTransformPoint(target, local);
    const float bearing = std::atan2(local.x, local.y) * 57.29578f;
    const float speed = p.velocity.Length();
    const float top = std::fabs(bearing) > 35.0f ? 15.0f : 40.0f;
    const bool wantPedal = speed < top - 5.0f;
    const bool wantBrake = speed > top + 8.0f;
    // A crash stops the pedalling with the key still held: let go and press it again.
    if (pedal && wantPedal && !wantBrake && p.state == kStateRiding && p.pedal != 1) {
      Key(kPedalKey, pedal = false);
    }
    if (wantPedal != pedal) Key(kPedalKey, pedal = wantPedal);
    if (wantBrake != brake) Key(kBrakeKey, brake = wantBrake);
    const int32_t want = bearing > 3.0f ? kRightKey : (bearing < -3.0f ? kLeftKey : 0);
    if (want != steer) {
      if (steer != 0) Key(steer, false);
      if (want != 0) Key(want, true);
      steer = want;
    }
  }
};

class RaceRig {
public:
  // A display of one mode (width x height, displayType 1 or 4) and the renderer drawing in
  // rendererType: 8-bit as start-up sets the software renderer (a 5-6-5 display then shows its
  // frames through the race palette). ok() is false when the data folder or its archive is
  // missing.
  RaceRig(int32_t width, int32_t height, int32_t displayType, int32_t rendererType = IPF_8_I,
          const std::string& dataDir = DataDir()) {
    InstallOnce();
    if (getcwd(cwd_, sizeof cwd_) == nullptr || chdir(dataDir.c_str()) != 0) return;
    entered_ = true;
    if (library.Load("engine.gbl") == 0) return;
    {
      Image palette;
      if (library.Get(&palette, "palette.tga", 1) == nullptr || palette.palette == nullptr) return;
      SetDefaultPalette(palette.palette);
    }
    display.OfferMode(width, height, displayType);
    if (display.EnumerateModes(0, 0, 8, 1600, 1200, 32) == 0 || display.SetMode(0) == 0) return;
    renderer.SetPixelType(rendererType);
    renderer.SetAutoPrepare(1);
    renderer.SetScreenSize(width, height);
    renderer.SetProjectionKind(ViewTransform::kPerspective);
    if (CreateModel(&world) != 0) return;
    view.SetRenderer(&renderer);
    view.SetDisplay(&display);
    view.SetWaveDevice(&listener);
    view.SetModel(world);
    RenderSystem::SetSolidMode(&renderer, 1);
    server.SetCallback(OnServerWorldLoad, nullptr);
    shellContext = ShellContext();
    shellContext.view = &view;
    shellContext.library = &library;
    shellContext.modes = &modes;
    shellContext.localServer = &server;
    ResetProgramFlags();
    gameSettings = GameSettings();
    keyBindings = KeyBindings();
    race = new CRFInteractionMode(&shellContext);
    ok_ = true;
  }

  ~RaceRig() {
    while (modes.Top() != nullptr && modes.Pop() != 0) {
    }
    delete race;
    server.StopSession();
    server.AttachModel(nullptr);
    if (world != nullptr) {
      world->SetServer(nullptr);
      view.SetModel(nullptr);
      DestroyModelOrView(world);
    }
    view.SetRenderer(nullptr);
    view.SetDisplay(nullptr);
    view.SetWaveDevice(nullptr);
    objectPool.Clear();
    shellContext = ShellContext();
    gameSettings = GameSettings();
    if (entered_) (void)chdir(cwd_);
  }
  RaceRig(const RaceRig&) = delete;
  RaceRig& operator=(const RaceRig&) = delete;

  bool ok() const { return ok_; }

  // The main menu's start of a race: the settings, the race pushed, the world named.
  bool Start(int32_t event, int32_t track, int32_t laps, int32_t opponents) {
    gameSettings.SetSetting(kSettingEvent, event);
    gameSettings.SetSetting(kSettingTrack, track - 1);
    gameSettings.SetSetting(kSettingLaps, laps);
    gameSettings.SetSetting(kSettingOpponents, opponents);
    race->regionFlags = 0;
    race->masterColour = 0xFFFFFF;
    race->fogColour = 0xDEDDBD;
    race->fogNear = 2048.0f;
    race->fogFar = 4096.0f;
    race->raceWidth = display.screen.width;
    race->raceHeight = display.screen.height;
    if (modes.Push(race) == 0) return false;
    IServer* s = GetModelServer(world);
    if (s == nullptr) return false;
    s->SetWorld(WorldName(event, track).c_str());
    return true;
  }

  // One main-loop pass: the race frame; kFramePop pops it as the main loop does.
  int Frame(float seconds) {
    InteractionMode* top = modes.Top();
    if (top == nullptr) return 0;
    renderer.draws.clear();
    const int result = top->Frame(seconds);
    if (result == InteractionMode::kFramePop) modes.Pop();
    return result;
  }

  // The finished picture of the last frame.
  Image& Picture() { return display.screen; }

  // The text the last frame drew in each of the race's fonts.
  std::vector<TextLine> GameText() const {
    return ReadText(renderer.draws, race->gameFontImage, race->gameFontCells);
  }
  std::vector<TextLine> PlacesText() const {
    return ReadText(renderer.draws, race->placesFontImage, race->placesFontCells);
  }
  std::vector<TextLine> CountdownText() const {
    return ReadText(renderer.draws, race->countdownFontImage, race->countdownFontCells);
  }

  Library library;
  MemoryDisplay display;
  HudRecordingRenderer renderer;
  SoundDevice listener;  // the view's wave device: it only keeps the listener
  ModelView view;
  Model3D* world = nullptr;
  LocalServer server;
  InteractionModeList modes;
  CRFInteractionMode* race = nullptr;

private:
  char cwd_[4096] = {};
  bool entered_ = false;
  bool ok_ = false;
};

}  // namespace race_rig
