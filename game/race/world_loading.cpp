// OnServerWorldLoad and ShowLoadingImage: a race world loaded on the server's world message.
#include "game/race/world_loading.h"

#include <cstring>
#include <string>

#include "core/image.h"
#include "core/library.h"
#include "core/time_interval.h"
#include "game/race/gamma.h"
#include "game/race/gate_exec.h"
#include "game/screens/shell_context.h"
#include "game/settings/game_settings.h"
#include "game/shell/program_flags.h"
#include "render/display.h"
#include "render/model_view.h"
#include "render/render3d.h"
#include "render/render_wrappers.h"
#include "scene/engine_models.h"
#include "scene/iserver.h"
#include "scene/material.h"
#include "scene/model3d.h"

// Turns a server's load-world message into a playable race world held by the view's one Model3D.
// OnServerWorldLoad checks the name, shows the loading picture, takes the model off the view, then
// loads the world and merges boxes and fonts into it. Gamma or the software overlays follow,
// because they work on what has been merged by then. The model's server hears the outcome before
// the model is named and goes back on the view.
const char* const kRaceAssetBoxes[8] = {
    "skins.box", "bikes\\shadow.box", "bikes\\wheel mesh.box", "gamebikes.box",
    "misc.box",  "sounds.box",        "ambient sounds.box",    "tricks.box"};

// Goes up once for an accepted name, after the load attempt; a refused message leaves it alone.
int32_t worldLoadCount = 0;

// OnServerWorldLoad recognises the Single Track overlay by its place at index 0, so that entry
// must stay first.
const char* const kSoftwareOverlayBoxes[4] = {"single track_s.box", "skins_s.box",
                                              "gamebikes_s.box", "objects_s.box"};

namespace {

constexpr const char* kGameFontBox = "Game Font.box";
constexpr const char* kSmallGameFontBox = "Small Game Font.box";
constexpr const char* kPlacesFontBox = "Places Font.box";
constexpr const char* kCountdownFontBox = "CountDown Font.box";
constexpr uint32_t kLoadingClearColour = 0xFF000000u;
constexpr size_t kLengthBytes = 4;

// Adds a box through the archive, or as a file without one.
int AddBox(Model3D* world, const char* name, Library* library) {
  return AddModelFile(world, name, library);
}

// Accelerated renderers draw world materials from their first image only; a material with
// several images (other than terrain) keeps the rest.
void DropFirstImages(Model3D* world) {
  for (int32_t index = 0;; ++index) {
    Material* material = FindMaterial(world, index, nullptr);
    if (material == nullptr) break;
    const char* name = material->name.Text();
    // A lone image stays, as removing it would leave the material with none.
    if (material->images.Count() <= 1) continue;
    // A material without a name cannot be terrain, so it loses its first image like the others.
    if (name != nullptr && std::strncmp(name, kTerrainPrefix, std::strlen(kTerrainPrefix)) == 0) {
      continue;
    }
    material->images.RemoveAt(0);
  }
}

// Tries one source only: dataPrefix when set, else a plain file without a library, else the
// archive. The prefix is joined as it stands, so it has to bring its own separator.
int LoadWorld(Model3D* world, const char* name, Library* library) {
  if (dataPrefix[0] != '\0') {
    std::string path = std::string(dataPrefix) + name;
    return LoadModelFile(world, path.c_str());
  }
  if (library == nullptr) return LoadModelFile(world, name);
  return library->Get(world, name, 1) != nullptr ? 1 : 0;
}

}  // namespace

int WorldNameFromMessage(const void* body, size_t bodyLength, char* out, size_t capacity) {
  if (out == nullptr || capacity == 0) return 0;
  // Emptied before the checks, so a refusal from here on leaves an empty string in out.
  out[0] = '\0';
  if (body == nullptr || bodyLength < kLengthBytes) return 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(body);
  // Built byte by byte, so neither the host's byte order nor the body's alignment matters: 05 00
  // 00 00 gives 5.
  const uint32_t length = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                          (static_cast<uint32_t>(bytes[2]) << 16) |
                          (static_cast<uint32_t>(bytes[3]) << 24);
  // The subtraction cannot wrap, because bodies under four bytes were refused above. A 12-byte
  // body allows a name of at most 8 bytes.
  if (length == 0 || length > kMaxWorldNameLength || length > bodyLength - kLengthBytes) return 0;
  const char* text = reinterpret_cast<const char*>(bytes + kLengthBytes);
  // With a zero byte inside, the string functions below would see a shorter name than the length
  // says.
  if (std::memchr(text, '\0', length) != nullptr) return 0;
  const bool dotted = std::memchr(text, '.', length) != nullptr;
  // A '.' anywhere counts, even in a folder part. Without one, "track" needs 5 + 4 + 1 = 10 bytes
  // of out.
  const size_t extension = dotted ? 0 : std::strlen(kWorldExtension);
  if (length + extension + 1 > capacity) return 0;
  std::memcpy(out, text, length);
  out[length] = '\0';
  if (!dotted) std::strcat(out, kWorldExtension);
  // The name is a path below the data folder: it may not leave it.
  if (!Library::IsSafeName(out)) {
    out[0] = '\0';
    return 0;
  }
  return 1;
}

int ShowLoadingImage(ModelView* view, Image* image) {
  if (view == nullptr) return 0;
  Render3D* renderer = ViewSystem::GetRenderer(view);
  Display* display = ViewSystem::GetDisplay(view);
  if (renderer == nullptr) return 0;
  RenderSystem::ClearViewport(renderer, Render3D::kClearColour | Render3D::kClearDepth,
                              kLoadingClearColour, 0.0f);
  int32_t size[2] = {0, 0};
  // Without an image or a known display size only the cleared screen is presented.
  if (image != nullptr && DisplaySystem::GetSize(display, size) != 0) {
    // Centres by halving the spare room: a 256-wide image on a 640-wide display starts at 192. An
    // image wider than the display starts at a negative x.
    RenderSystem::DrawImage(renderer, (size[0] - image->width) / 2, (size[1] - image->height) / 2,
                            image->width, image->height, image, 0, 0, 0, 1.0f);
  }
  RenderSystem::Present(renderer);
  DisplaySystem::Flip(display, 1);
  return 1;
}

int OnServerWorldLoad(uint32_t header, const void* body, void*) {
  if (ServerMessage::Category(header) != ServerMessage::kSession ||
      ServerMessage::Code(header) != ServerMessage::kLoadWorld) {
    return 1;
  }
  ModelView* view = shellContext.view;
  Library* library = shellContext.library;
  Model3D* world = view != nullptr ? ViewSystem::GetModel(view) : nullptr;
  Render3D* renderer = view != nullptr ? ViewSystem::GetRenderer(view) : nullptr;
  Display* display = view != nullptr ? ViewSystem::GetDisplay(view) : nullptr;

  // The message may come from a peer: its name is checked before anything is touched.
  char name[kMaxWorldNameLength + 8];
  // The buffer's 264 + 8 bytes hold the longest name, the four-byte extension and the terminator.
  if (world == nullptr ||
      WorldNameFromMessage(body, ServerMessage::Length(header), name, sizeof name) == 0) {
    // A refused name is reported to the server as 0, and the view keeps the world it had.
    if (world != nullptr && GetModelServer(world) != nullptr) GetModelServer(world)->OnWorldLoaded(0);
    return 0;
  }

  {
    // The picture lives only in this block, so it is destroyed before the world load begins.
    Image loading;
    if (library != nullptr && library->Get(&loading, kLoadingImageName, 1) != nullptr) {
      ShowLoadingImage(view, &loading);
    }
  }
  // The view has no model while the world changes; there is no return between here and the
  // SetModel at the end, which puts it back.
  view->SetModel(nullptr);

  const int accelerated = RenderSystem::IsAccelerated(renderer);
  SetModelColourLoading(world, accelerated);
  const int worldLoaded = LoadWorld(world, name, library);
  if (worldLoaded != 0) {
    for (const char* box : kRaceAssetBoxes) {
      if (AddBox(world, box, library) == 0) break;
    }
  }
  // Runs before the fonts are merged, so whatever their boxes add keeps its images.
  if (worldLoaded != 0 && gameSettings.GetSetting(kSettingFirstImageOnly) == 0 && accelerated) {
    DropFirstImages(world);
  }

  int32_t size[2] = {0, 0};
  // An unknown display size falls back to the small font.
  const bool large = DisplaySystem::GetSize(display, size) != 0 && size[0] >= kLargeFontWidth;
  // The fonts are merged even when the world failed to load.
  AddBox(world, large ? kGameFontBox : kSmallGameFontBox, library);
  AddBox(world, kPlacesFontBox, library);
  const int countdownFont = AddBox(world, kCountdownFontBox, library);

  int result = countdownFont;
  // A missing countdown font takes the gamma path on either renderer, and the result is then 0.
  if (countdownFont == 0 || accelerated) {
    ApplyGammaToLibrary(world);
  } else {
    const bool singleTrack = gameSettings.GetSetting(kSettingEvent) == kEventSingleTrack;
    for (const char* box : kSoftwareOverlayBoxes) {
      if (box == kSoftwareOverlayBoxes[0] && !singleTrack) continue;
      // Each overlay overwrites the result, so only the last one's outcome is reported.
      result = OverlayModelFile(world, box, library);
    }
  }
  // A world that did not load is a failure whatever the later steps gave.
  if (worldLoaded == 0) result = 0;

  // The finishing places count from 1 on every newly loaded course.
  ResetFinishingPlaces();
  ++worldLoadCount;
  if (IServer* server = GetModelServer(world)) server->OnWorldLoaded(result);
  // Only the part after the last backslash becomes the model's name: "worlds\hill.3dd" gives
  // "hill.3dd".
  const char* slash = std::strrchr(name, '\\');
  SetModelName(world, slash != nullptr ? slash + 1 : name);
  view->SetModel(world);
  globalTimer.Tick();
  return result;
}
