// MainMenuMode: activation, the pages, drawing, mouse, keys and the race start.
#include "game/screens/main_menu.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include "audio_net/engine_sounds.h"
#include "core/image.h"
#include "core/library.h"
#include "core/palette.h"
#include "core/random.h"
#include "game/race/gamma.h"
#include "game/race/world_loading.h"
#include "game/screens/high_score.h"
#include "game/screens/interaction_mode_list.h"
#include "game/screens/previews.h"
#include "game/screens/race_screen.h"
#include "game/screens/shell_context.h"
#include "game/settings/game_settings.h"
#include "game/settings/key_bindings.h"
#include "game/shell/direct_input.h"
#include "game/shell/main_window.h"
#include "game/shell/program_flags.h"
#include "platform/window.h"
#include "render/display.h"
#include "render/model_view.h"
#include "render/render3d.h"
#include "render/render_wrappers.h"
#include "scene/engine_models.h"
#include "scene/iserver.h"
#include "scene/material.h"
#include "scene/model3d.h"

// Runs the menu as pages loaded by two-character codes. EnterMenu reads a page, copies its items
// and their settings into members and measures them by their pictures; Frame draws them and finds
// what the cursor is on. A mouse release repeats the same hit tests and edits the page's copies,
// which OK writes to the settings. Codes with an asterisk are mostly commands, such as starting
// the race. Pushing another screen runs Deactivate, which frees the menu's models, and Activate
// rebuilds them and reopens the page in currentCode.
CRF_REGISTER_TYPE(MainMenuMode, "MainMenuMode", nullptr, InteractionMode::ClassRecord());

// The gamma setting the loaded menu pictures were corrected with. EnterMenu compares it with the
// present setting to notice a change.
int32_t MainMenuMode::menuGammaLevel = -1;

namespace {

// StartRace also builds the world's path from these names, so changing one changes which world is
// asked for.
constexpr const char* kEventNames[MainMenuMode::kEventCount] = {"Trials", "Single Track",
                                                                "Downhill", "Gate Race"};
constexpr const char* kSoftwareStOverlay = "menus\\ST_s.BOX";
constexpr const char* kStBox = "menus\\ST.BOX";
constexpr const char* kSbBox = "menus\\SB.BOX";
constexpr const char* kSrBox = "menus\\SR.BOX";
constexpr const char* kPreviewBox = "menus\\menumodels.box";
constexpr const char* kSoftwarePreviewBox = "menus\\menumodels_s.box";
constexpr const char* kCapturePrompt = "Press the Key/Button for this command...";
constexpr const char* kCaptureMark = "???";
constexpr uint32_t kBlack = 0xFF000000u;
constexpr int32_t kMaxPictureName = 32;
// Keys the capture leaves waiting.
constexpr int32_t kKeyEscape = 27;
constexpr int32_t kKeyPrintScreen = 44;
constexpr int32_t kKeyF1 = 112;
constexpr int32_t kKeyF24 = 135;
// Rows of the key list whose joystick and mouse codes are axes (kept during a capture).
constexpr int32_t kFirstAxisRow = 2;
// Rows count from 0 and both ends belong to the range, so rows 2, 3, 4 and 5 are axis rows.
constexpr int32_t kLastAxisRow = 5;
// Race sizes by setting 6.
constexpr int32_t kRaceSizes[3][2] = {{320, 200}, {640, 480}, {800, 600}};
constexpr uint32_t kRaceMasterColour = 0xFFFFFF;
constexpr uint32_t kRaceFogColour = 0xDEDDBD;
constexpr float kRaceFogNear = 2048.0f;
constexpr float kRaceFogFar = 4096.0f;
// Pixel kinds the menu's display mode is tried with, in order.
constexpr int32_t kMenuKinds[] = {IPF_8_I, IPF_565_RGB, 0};

// Case matters, so "*t" and "*T" are different codes. Neither pointer may be null.
bool Same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// The target needs room for 3 bytes: two characters and the zero. A longer code is cut to two
// characters and a null one becomes empty.
void CopyCode(char* to, const char* from) {
  std::snprintf(to, 3, "%.2s", from != nullptr ? from : "");
}

}  // namespace

// Null outside 0..3, which StartRace uses as its range check for the event.
const char* MainMenuMode::EventName(int32_t event) {
  return event >= 0 && event < kEventCount ? kEventNames[event] : nullptr;
}

// Either screen may be null when memory runs out; the places that push them test for that. The
// race screen gets a plain pointer to the high score screen, and the menu stays the owner of both.
MainMenuMode::MainMenuMode(ShellContext* shell) : InteractionMode(shell) {
  cdPlayer.Prepare();
  CopyCode(currentCode, "MM");
  raceScreen = new (std::nothrow) CRFInteractionMode(shell);
  highScoreScreen = new (std::nothrow) HighScore(shell);
  if (raceScreen != nullptr) raceScreen->nextScreen = highScoreScreen;
}

MainMenuMode::~MainMenuMode() {
  cdPlayer.Stop();
  cdPlayer.Close();
  if (menuModels != nullptr) DestroyModelOrView(menuModels);
  if (menuImages != nullptr) DestroyModelOrView(menuImages);
  delete raceScreen;
  delete highScoreScreen;
  // The display refers to the palette it was given, so it must be moved to defaultPalette before
  // screenPalette is deleted. If the display uses another palette by now, that one is left alone.
  if (screenPalette != nullptr && context != nullptr && context->view != nullptr) {
    Display* display = ViewSystem::GetDisplay(context->view);
    if (display != nullptr && display->palette == screenPalette) display->SetPalette(defaultPalette);
  }
  delete screenPalette;
}

TypeRecord* MainMenuMode::GetType() { return ClassRecord(); }

Render3D* MainMenuMode::Renderer() const {
  return context != nullptr && context->view != nullptr ? ViewSystem::GetRenderer(context->view)
                                                        : nullptr;
}

bool MainMenuMode::IsCode(const char* code) const { return Same(currentCode, code); }

// The image belongs to the model, so a pointer taken here has to be fetched again once the model
// is destroyed or reloaded. A null model or an unknown name gives null, which DrawImageAt accepts.
Image* MainMenuMode::MaterialImage(Model3D* model, const char* name) {
  if (model == nullptr) return nullptr;
  Material* material = FindMaterial(model, -1, name);
  return material != nullptr ? GetMaterialImage(material, 0) : nullptr;
}

Image* MainMenuMode::PagePicture(const char* name) { return MaterialImage(menuModels, name); }

void MainMenuMode::DrawImageAt(Image* image, int32_t x, int32_t y) {
  if (image == nullptr) return;
  RenderSystem::DrawImage(Renderer(), x, y, image->width, image->height, image, 0, 0, 0, 1.0f);
}

void MainMenuMode::PlayOver() {
  if (overSound != nullptr) PlaySound(overSound, 0);
}

void MainMenuMode::PlayPick() {
  if (pickSound != nullptr) PlaySound(pickSound, 0);
}

// ---- Pictures ----------------------------------------------------------------------------

void MainMenuMode::TakeMenuImages() {
  // With menuImages null each lookup gives null. Deactivate relies on this: it destroys the model
  // and then calls here to clear the stale pointers.
  backgroundImage = MaterialImage(menuImages, "background");
  cursorImage = MaterialImage(menuImages, "cursor");
  exitImage = MaterialImage(menuImages, "exit_n");
  exitHoverImage = MaterialImage(menuImages, "exit_h");
  backImage = MaterialImage(menuImages, "back_n");
  backHoverImage = MaterialImage(menuImages, "back_h");
  okImage = MaterialImage(menuImages, "ok_n");
  okHoverImage = MaterialImage(menuImages, "ok_h");
  defaultsImage = MaterialImage(menuImages, "defaults_n");
  defaultsHoverImage = MaterialImage(menuImages, "defaults_h");
  leftArrowImage = MaterialImage(menuImages, "left");
  rightArrowImage = MaterialImage(menuImages, "right");
  upArrowImage = MaterialImage(menuImages, "up");
  downArrowImage = MaterialImage(menuImages, "down");
  overSound = menuImages != nullptr ? FindSound(menuImages, -1, "Over") : nullptr;
  pickSound = menuImages != nullptr ? FindSound(menuImages, -1, "Pick") : nullptr;
}

// The loading picture's palette becomes the default and, corrected, the display's; the
// picture is shown when asked.
void MainMenuMode::ReloadLoadingPalette(bool show) {
  if (context == nullptr || context->library == nullptr || context->view == nullptr) return;
  Image loading;
  if (context->library->Get(&loading, kLoadingMenuImage, 1) == nullptr) return;
  if (loading.palette != nullptr) {
    // This has to come before ApplyGamma, which corrects the image's own palette; afterwards the
    // uncorrected colours are gone.
    SetDefaultPalette(loading.palette);
    ApplyGamma(&loading);
    // The display refers to the palette it is given: the menu keeps the corrected copy.
    Palette* corrected = new (std::nothrow) Palette(*loading.palette);
    if (corrected != nullptr) {
      // The display changes to the new palette before the old one is deleted, so it is not left
      // referring to freed memory.
      DisplaySystem::SetPalette(ViewSystem::GetDisplay(context->view), corrected);
      delete screenPalette;
      screenPalette = corrected;
    }
  }
  if (show) ShowLoadingImage(context->view, &loading);
}

void MainMenuMode::LoadMenuImages() {
  // An existing model is filled again from the archive instead of being replaced. After a gamma
  // change the correction thus starts from the stored colours, not from already corrected ones.
  // Image pointers taken earlier must be refreshed with TakeMenuImages.
  if (menuImages == nullptr && CreateModel(&menuImages) != kApiOk) menuImages = nullptr;
  if (menuImages == nullptr) return;
  if (context != nullptr && context->library != nullptr) {
    context->library->Get(menuImages, kMenusBox, 1);
  }
  RenderSystem::PrepareModel(Renderer(), menuImages);
  ApplyGammaToLibrary(menuImages);
  // Recording the level here lets the EnterMenu call that follows in Activate see no change and
  // skip a second load.
  menuGammaLevel = gameSettings.GetSetting(kSettingGamma);
}

void MainMenuMode::EmptyWorld(const char* extraBox) {
  if (context == nullptr || context->view == nullptr) return;
  ModelView* view = context->view;
  Model3D* world = ViewSystem::GetModel(view);
  if (world == nullptr) return;
  // The view is detached while its world is refilled, and the same world object is put back at the
  // end.
  view->SetModel(nullptr);
  if (context->library != nullptr) context->library->Get(world, kEmptyBox, 1);
  // Preparation and gamma correction are done just for an added box. With a null extraBox the
  // world gets kEmptyBox alone.
  if (extraBox != nullptr) {
    AddModelFile(world, extraBox, context->library);
    RenderSystem::PrepareModel(Renderer(), world);
    ApplyGammaToLibrary(world);
  }
  view->SetModel(world);
}

// ---- Activation --------------------------------------------------------------------------

int MainMenuMode::Activate() {
  // Runs at the first start and again each time a screen above the menu is popped, so it sets up
  // display, palette, renderer state and pictures from scratch. The display mode comes first
  // because the later steps use the resulting display and renderer.
  inRace = 0;
  cdPlayer.Play(kMenuTrack, kMenuTrack + 1);
  bool switched = false;
  for (int32_t kind : kMenuKinds) {
    if (SwitchDisplayMode(kScreenWidth, kScreenHeight, kind) != 0) {
      switched = true;
      break;
    }
  }
  // The last resort is a call with zero size and any pixel kind. If that fails too, activation is
  // refused before settings, palette or pictures are touched.
  if (!switched && SwitchDisplayMode(0, 0, 0) == 0) return 0;
  // Settings must be loaded before the pictures, because LoadMenuImages records the gamma setting
  // as the level it corrected them with.
  LoadSettings();
  ReloadLoadingPalette(true);

  Render3D* renderer = Renderer();
  RenderSystem::SetViewport(renderer, 0, 0, RenderSystem::GetScreenWidth(renderer),
                            RenderSystem::GetScreenHeight(renderer));
  // A flag left from an earlier quit would make the first Frame pop the menu again.
  quitFlag = 0;
  RenderSystem::InvalidateAll(renderer);
  // Fog is switched off by the first argument alone; start, end and colour are read from the
  // renderer and written back unchanged.
  uint32_t fogColour = 0;
  RenderSystem::SetFog(renderer, 0, RenderSystem::GetFogStart(renderer),
                       RenderSystem::GetFogEnd(renderer),
                       *RenderSystem::GetFogColour(renderer, &fogColour));
  RenderSystem::SetTint(renderer, 1.0f, 1.0f, 1.0f);
  RenderSystem::SetSolidMode(renderer, 1);

  // The menu draws its own cursor at cursorX and cursorY, so both must match the point to which
  // the system pointer is moved.
  if (mainWindow != nullptr) WindowWarpMouse(mainWindow, kCursorStartX, kCursorStartY);
  cursorX = kCursorStartX;
  cursorY = kCursorStartY;

  if (menuModels != nullptr) DestroyModelOrView(menuModels);
  if (menuImages != nullptr) DestroyModelOrView(menuImages);
  menuModels = nullptr;
  menuImages = nullptr;
  LoadKeys();
  LoadMenuImages();
  backgroundImage = MaterialImage(menuImages, "background");
  // The constructor and StartRace leave "MM" in currentCode, so a race returns to that page. The
  // "*t" command leaves the code alone, so the page it was used on comes back.
  EnterMenu(currentCode);
  TakeMenuImages();
  EmptyWorld(nullptr);
  RenderSystem::PrepareModel(renderer, menuImages);
  RenderSystem::RenderView(renderer, 0, kBlack);
  captureRow = -1;
  return 1;
}

int MainMenuMode::Deactivate() {
  // The race's music: tracks 3 to 8, track 3 twice as likely.
  int32_t track = (RandomNext() * 7 - 1) / RANDOM_MAX + 2;
  // The draw above gives 2 to 8. A random 0 makes -1 / RANDOM_MAX, which truncates to 0 and gives
  // 2; RANDOM_MAX itself makes 6 and gives 8, where without the - 1 it would give 9. Folding 2
  // into the first race track gives that track two of the seven outcomes.
  if (track == 2) track = kFirstRaceTrack;
  cdPlayer.Play(track, track + 1);
  SaveSettings();
  if (menuModels != nullptr) DestroyModelOrView(menuModels);
  if (menuImages != nullptr) DestroyModelOrView(menuImages);
  menuModels = nullptr;
  menuImages = nullptr;
  TakeMenuImages();
  // The slots are only forgotten here; nothing is destroyed through them.
  for (Model3D*& slot : previewModels) slot = nullptr;
  return 1;
}

// ---- Pages -------------------------------------------------------------------------------

void MainMenuMode::EnterMenu(const char* code) {
  // The argument may point into currentCode, as it does from Activate, so it is copied into target
  // before the members are overwritten. Commands return before the page's items are touched.
  if (code == nullptr) return;
  FlushMouse();
  if (gameSettings.GetSetting(kSettingGamma) != menuGammaLevel) {
    ReloadLoadingPalette(false);
    if (menuImages != nullptr) {
      LoadMenuImages();
      TakeMenuImages();
    }
    // LoadMenuImages sets this as well, but not when menuImages is null. Without this line each
    // page change would then reload the palette again.
    menuGammaLevel = gameSettings.GetSetting(kSettingGamma);
  }
  // Quitting is deferred: the next Frame sees the flag and returns kFramePop.
  if (Same(code, "*X")) {
    quitFlag = 1;
    return;
  }
  // Saving on entry fixes the state that LoadKeys brings back when the page is left through Back.
  if (Same(code, "CK")) SaveKeys();
  // Shows the high score screen without a race. The result, track and event must be in place
  // before Push, because HighScore decides in its Activate whether they make a record. Track 1 is
  // the second track, since tracks count from 0.
  if (Same(code, "*t")) {
    raceResult = kTestResult;
    SetSetting(kSettingTrack, 1);
    SetSetting(kSettingEvent, 2);
    if (context != nullptr && context->modes != nullptr && highScoreScreen != nullptr) {
      context->modes->Push(highScoreScreen);
    }
    return;
  }
  if (Same(code, "*1")) {
    StartRace();
    return;
  }
  // "*2" stands for the page remembered by ClickItem on the "SP" page; other codes are used as
  // they are.
  char target[3];
  CopyCode(target, Same(code, "*2") ? rememberedCode : code);

  // Items are dropped before loading. If the page cannot be read, nothing of the old list can be
  // drawn or clicked, while the old buttons, pictures and currentCode stay.
  hoverElement = kHoverNone;
  itemCount = 0;
  MenuPage page;
  char message[160];
  const int read = LoadMenuPage(target, &page, message, sizeof message);
  // A negative result leaves without a word and 0 leaves after the message. A positive result
  // other than 1 prints the message and still shows the page.
  if (read < 0) return;
  if (read != 1) std::fprintf(stderr, "%s.mnu: %s\n", target, message);
  if (read == 0) return;

  CopyCode(currentCode, page.code);
  hasExit = page.hasExit;
  hasBack = page.hasBack;
  hasOk = page.hasOk;
  CopyCode(backCode, page.backCode);
  CopyCode(okCode, page.okCode);
  for (int i = 0; i < page.itemCount; ++i) {
    items[i] = page.items[i];
    itemTypes[i] = page.itemTypes[i];
    // Items with a value work on a copy of their setting; ValueWord is negative for types without
    // one. Clicks change the copy and OK writes it back, so leaving by Back discards the edits.
    const int valueWord = MenuItem::ValueWord(itemTypes[i]);
    if (valueWord >= 0) items[i].words[valueWord] = GetSetting(items[i].words[MenuItem::kSetting]);
  }
  itemCount = page.itemCount;
  // The defaults button depends on this list and not on the page data, unlike exit, back and ok. A
  // new page that needs the button must be added here.
  hasDefaults = IsCode("GO") || IsCode("GF") || IsCode("SO") || IsCode("CO") || IsCode("CK");

  // The prefix takes 6 characters and the zero 1, so 8 extra bytes hold the longest box name.
  char boxPath[MenuPage::kMaxBoxNameLength + 8];
  std::snprintf(boxPath, sizeof boxPath, "menus\\%s", page.boxName);
  if (menuModels != nullptr) DestroyModelOrView(menuModels);
  menuModels = nullptr;
  Render3D* renderer = Renderer();
  Library* library = context != nullptr ? context->library : nullptr;
  if (CreateModel(&menuModels) != kApiOk) menuModels = nullptr;
  if (menuModels != nullptr && library != nullptr) {
    library->Get(menuModels, boxPath, 1);
    // Without acceleration the "ST" box gets an overlay. It has to be added before the preparation
    // and gamma correction below, so that its pictures go through both.
    if (RenderSystem::IsAccelerated(renderer) == 0 && strcasecmp(boxPath, kStBox) == 0) {
      OverlayModelFile(menuModels, kSoftwareStOverlay, library);
    }
  }
  // These two pages need the preview models in the world. Other pages leave the world as it is.
  // The comparison ignores case because the box name comes from the page data.
  if (strcasecmp(boxPath, kSbBox) == 0 || strcasecmp(boxPath, kSrBox) == 0) {
    EmptyWorld(RenderSystem::IsAccelerated(renderer) != 0 ? kPreviewBox : kSoftwarePreviewBox);
  }
  if (menuModels != nullptr) {
    RenderSystem::PrepareModel(renderer, menuModels);
    ApplyGammaToLibrary(menuModels);
  }
  if (context != nullptr && context->view != nullptr) {
    Model3D* world = ViewSystem::GetModel(context->view);
    context->view->SetModel(nullptr);
    context->view->SetModel(world);
  }
  // With the limit switch off just item 0 remains, so the others are not drawn, hit or written by
  // OK. The stored setting is tested, so a switch flipped on the page has its effect at the next
  // entry.
  if ((IsCode("SK") || IsCode("TR")) && GetSetting(kSettingLimitSwitch) == 0 && itemCount > 1) {
    itemCount = 1;
  }
  for (int i = 0; i < itemCount; ++i) {
    char name[kMaxPictureName];
    // The normal picture gives an item its size: item 2 uses "2_n0" as a switch and "2_n"
    // otherwise, while a key list names its picture in its own text.
    if (itemTypes[i] == kItemKeyList) {
      std::snprintf(name, sizeof name, "%s", items[i].Text(MenuItem::kListPicture));
    } else {
      std::snprintf(name, sizeof name, itemTypes[i] == kItemSwitch ? "%d_n0" : "%d_n", i);
    }
    Image* sizing = PagePicture(name);
    // Without its picture an item has no area: it is neither drawn nor hit.
    items[i].words[MenuItem::kWidth] = sizing != nullptr ? sizing->width : 0;
    // The -1 is what OnItem tests. A zero width would not be enough, because an item's area
    // reaches to kItemRight whatever its width.
    items[i].words[MenuItem::kHeight] = sizing != nullptr ? sizing->height : -1;
  }
  if (IsCode("HS") && itemCount > 0) {
    // The table opens on event 0 instead of a setting's value, and -1 matches no event, so nothing
    // cached for an earlier visit counts as current.
    const int valueWord = MenuItem::ValueWord(itemTypes[0]);
    if (valueWord >= 0) items[0].words[valueWord] = 0;
    cachedTableEvent = -1;
  }
}

// The checks come first, then the race screen's fields, then Push, which deactivates the menu and
// activates the race. The world is handed to the server last, once the race screen is on top.
void MainMenuMode::StartRace() {
  // Both sounds belong to the menu pictures, freed when the menu deactivates.
  overSound = nullptr;
  pickSound = nullptr;
  const int32_t event = GetSetting(kSettingEvent);
  const int32_t track = GetSetting(kSettingTrack);
  // A bad choice leaves the player on the page with a message, whereas the failures further down
  // end the menu.
  if (EventName(event) == nullptr || track < 0 || track >= kTracksPerEvent) {
    std::fprintf(stderr, "The race needs an event and a track: choose them first.\n");
    return;
  }
  if (raceScreen == nullptr || context == nullptr || context->modes == nullptr) {
    quitFlag = 1;
    return;
  }
  raceScreen->regionFlags = 0;
  raceScreen->masterColour = kRaceMasterColour;
  raceScreen->fogColour = kRaceFogColour;
  raceScreen->fogNear = kRaceFogNear;
  raceScreen->fogFar = kRaceFogFar;
  const int32_t size = GetSetting(kSettingDisplaySize);
  // A size outside the range keeps the race screen's present dimensions. kRaceSizes has three
  // rows, so kDisplaySizeMax must not exceed 2; size 1 gives 640 by 480.
  if (size >= 0 && size <= kDisplaySizeMax) {
    raceScreen->raceWidth = kRaceSizes[size][0];
    raceScreen->raceHeight = kRaceSizes[size][1];
  }
  if (context->modes->Push(raceScreen) == 0) {
    // A Push refused by the race screen activates this menu again, and Activate clears quitFlag.
    // The flag therefore has to be set after the call.
    quitFlag = 1;
    return;
  }
  CopyCode(currentCode, "MM");
  char world[64];
  // Tracks count from 0 in the settings but from 1 in the names: event 3 with track 0 gives
  // "tracks\Gate Race 1".
  std::snprintf(world, sizeof world, "tracks\\%s %d", EventName(event), track + 1);
  Model3D* model = context->view != nullptr ? ViewSystem::GetModel(context->view) : nullptr;
  IServer* server = model != nullptr ? GetModelServer(model) : nullptr;
  if (server != nullptr) server->SetWorld(world);
}

// ---- Frame and drawing -------------------------------------------------------------------

int MainMenuMode::Frame(float seconds) {
  // The flag is tested before anything is drawn, since after a failed race start or a quit the
  // main loop only has to pop the menu.
  if (quitFlag != 0) return kFramePop;
  Render3D* renderer = Renderer();
  if (backgroundImage != nullptr) {
    RenderSystem::DrawImage(renderer, 0, 0, kScreenWidth, kScreenHeight, backgroundImage, 0, 0, 0,
                            1.0f);
  } else {
    RenderSystem::FillRect2D(renderer, 0, 0, kScreenWidth, kScreenHeight, kBlack);
  }
  DrawMenu(renderer, seconds);
  // Drawn after the background, items and buttons so that it lies on top of them.
  if (cursorImage != nullptr) {
    RenderSystem::DrawImage(renderer, cursorX, cursorY, kCursorWidth, kCursorHeight, cursorImage,
                            0, 0, kColourKeyFlag, 1.0f);
  }
  RenderSystem::Present(renderer);
  if (context != nullptr && context->view != nullptr) {
    DisplaySystem::Flip(ViewSystem::GetDisplay(context->view), 1);
  }
  return kFrameKeep;
}

// Both edges count as inside: a width of 16 at x = 100 covers 100 to 116, which is 17 columns.
// Neighbouring areas share an edge unless the caller subtracts 1, as the key list does.
bool MainMenuMode::PointInRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return x1 <= cursorX && cursorX <= x2 && y1 <= cursorY && cursorY <= y2;
}

// The area runs from the item's left edge to kItemRight, not just across its picture. A height of
// -1 marks an item without a picture, which cannot be hit.
bool MainMenuMode::OnItem(int i) {
  const int32_t y = kItemRows[i];
  return items[i].words[MenuItem::kHeight] >= 0 &&
         PointInRect(ItemLeft(i), y, kItemRight, y + items[i].words[MenuItem::kHeight]);
}

// Side 0 is left, any other is right. The page's own "%d_left" or "%d_right" picture gives only
// the size of the area; for a chooser DrawItem shows the shared arrow images there. A page without
// that picture has no such arrow.
bool MainMenuMode::HitLeftRight(int side, int i) {
  if (i < 0 || i >= itemCount) return false;
  char name[kMaxPictureName];
  std::snprintf(name, sizeof name, side == 0 ? "%d_left" : "%d_right", i);
  Image* arrow = PagePicture(name);
  if (arrow == nullptr) return false;
  const MenuItem& item = items[i];
  const bool chooser = itemTypes[i] == kItemChooser;
  // The two chooser types keep their arrow offsets in different words, counted from the item's top
  // left corner.
  const int32_t dx = item.words[chooser ? (side == 0 ? MenuItem::kChooserLeftX : MenuItem::kChooserRightX)
                                        : (side == 0 ? MenuItem::kPreviewLeftX : MenuItem::kPreviewRightX)];
  const int32_t dy = item.words[chooser ? MenuItem::kChooserArrowsY : MenuItem::kPreviewArrowsY];
  const int32_t x = ItemLeft(i) + dx;
  const int32_t y = kItemRows[i] + dy;
  return PointInRect(x, y, x + arrow->width, y + arrow->height);
}

bool MainMenuMode::HitUpDown(int side, int i) {
  if (i < 0 || i >= itemCount || itemTypes[i] != kItemNumber) return false;
  char name[kMaxPictureName];
  std::snprintf(name, sizeof name, side == 0 ? "%d_up" : "%d_down", i);
  Image* arrow = PagePicture(name);
  if (arrow == nullptr) return false;
  const MenuItem& item = items[i];
  const int32_t x = ItemLeft(i) + item.words[MenuItem::kNumberArrowsX];
  const int32_t y =
      kItemRows[i] + item.words[side == 0 ? MenuItem::kNumberUpY : MenuItem::kNumberDownY];
  return PointInRect(x, y, x + arrow->width, y + arrow->height);
}

// Draws one item and puts its index in candidate when the cursor is on it. Items drawn later
// overwrite the index, and DrawMenu's buttons may overwrite it again.
void MainMenuMode::DrawItem(Render3D* renderer, int i, float seconds, int32_t* candidate) {
  MenuItem& item = items[i];
  const int32_t x = ItemLeft(i);
  const int32_t y = kItemRows[i];
  const bool over = OnItem(i);
  if (over) *candidate = i;
  char name[kMaxPictureName];
  switch (itemTypes[i]) {
    case kItemLink:
      std::snprintf(name, sizeof name, over ? "%d_h" : "%d_n", i);
      DrawImageAt(PagePicture(name), x, y);
      break;
    case kItemSwitch:
      // Item 1 switched on gives "1_h1" under the cursor and "1_n1" elsewhere; switched off, the
      // last digit is 0.
      std::snprintf(name, sizeof name, over ? "%d_h%d" : "%d_n%d", i,
                    item.words[MenuItem::kSwitchValue] != 0 ? 1 : 0);
      DrawImageAt(PagePicture(name), x, y);
      break;
    case kItemChooser: {
      std::snprintf(name, sizeof name, over ? "%d_h" : "%d_n", i);
      DrawImageAt(PagePicture(name), x, y);
      const int32_t value = item.words[MenuItem::kChooserValue];
      if (IsCode("HS")) {
        DrawImageAt(MaterialImage(menuImages, "overlay"), 58, 186);
        if (const char* heading = HighScoreHeading(value)) {
          DrawText(60, 160, heading, kWholeText, nullptr, nullptr);
        }
        DrawHighScoreTable(value);
      } else {
        // On "ST" the picture depends on the event too: item 0 with value 2 and event 3 shows
        // "0_i2_3". Elsewhere "0_i2" is enough.
        if (IsCode("ST")) {
          std::snprintf(name, sizeof name, "%d_i%d_%d", i, value, GetSetting(kSettingEvent));
        } else {
          std::snprintf(name, sizeof name, "%d_i%d", i, value);
        }
        // These coordinates are screen positions, unlike the arrow offsets, which are added to the
        // item's corner.
        DrawImageAt(PagePicture(name), item.words[MenuItem::kPictureX],
                    item.words[MenuItem::kPictureY]);
      }
      if (HitLeftRight(0, i)) {
        DrawImageAt(leftArrowImage, x + item.words[MenuItem::kChooserLeftX],
                    y + item.words[MenuItem::kChooserArrowsY]);
      } else if (HitLeftRight(1, i)) {
        DrawImageAt(rightArrowImage, x + item.words[MenuItem::kChooserRightX],
                    y + item.words[MenuItem::kChooserArrowsY]);
      }
      break;
    }
    case kItemNumber: {
      std::snprintf(name, sizeof name, over ? "%d_h" : "%d_n", i);
      DrawImageAt(PagePicture(name), x, y);
      const int32_t arrowsX = x + item.words[MenuItem::kNumberArrowsX];
      if (HitUpDown(0, i)) {
        DrawImageAt(upArrowImage, arrowsX, y + item.words[MenuItem::kNumberUpY]);
      } else if (HitUpDown(1, i)) {
        DrawImageAt(downArrowImage, arrowsX, y + item.words[MenuItem::kNumberDownY]);
      }
      const int32_t value = item.words[MenuItem::kNumberValue];
      char text[24];
      int32_t shift = 0;
      // Only the text changes at the ends of the volume range; the value stays a number.
      if (IsCode("SO") && value == 1) {
        std::snprintf(text, sizeof text, "Off");
        shift = 5;
      } else if (IsCode("SO") && value == kVolumeMax) {
        std::snprintf(text, sizeof text, "Max");
        shift = 5;
      } else if (IsCode("TR") && i == 1) {
        std::snprintf(text, sizeof text, "%d:00", value);
      } else {
        std::snprintf(text, sizeof text, "%d", value);
      }
      // Each character moves the start 2 pixels left to keep the text roughly centred. "10" starts
      // at arrowsX - 2, and "Off", with its extra shift of 5, at arrowsX - 9.
      const int32_t length = static_cast<int32_t>(std::strlen(text));
      DrawText(arrowsX - 2 * length + 2 - shift, y + item.words[MenuItem::kNumberUpY] + 10, text,
               kWholeText, nullptr, nullptr);
      break;
    }
    case kItemPreviewChooser:
      DrawPreviewItem(renderer, i, seconds, candidate);
      break;
    case kItemKeyList: {
      const int32_t listX = item.words[MenuItem::kListX];
      const int32_t rows = item.words[MenuItem::kListRows];
      DrawImageAt(PagePicture(item.Text(MenuItem::kListPicture)), listX,
                  item.words[MenuItem::kListPictureY]);
      // The rows' area: its bottom edge belongs to the row below the list.
      if (PointInRect(listX, kKeyListTop, listX + item.words[MenuItem::kWidth],
                      kKeyListTop + kKeyRowHeight * rows - 1)) {
        // Integer division drops the cursor's offset within a row, so the bar jumps from row to
        // row. The test above ensures that the difference is not negative.
        DrawImageAt(MaterialImage(menuImages, "bar"), listX + 3,
                    kKeyListTop + kKeyRowHeight * ((cursorY - kKeyListTop) / kKeyRowHeight));
      }
      // The row count comes from the page data, so the second bound keeps the action names and
      // binding arrays within their range.
      for (int32_t r = 0; r < rows && r < KeyBindings::kActionCount; ++r) {
        const int32_t rowY = kKeyTextTop + kKeyRowHeight * r;
        DrawText(listX + 5, rowY, KeyBindings::ActionName(r), kWholeText, nullptr, nullptr);
        // Axis rows keep showing their joystick and mouse codes during a capture; just the
        // keyboard column gets the mark.
        const bool axisRow = r >= kFirstAxisRow && r <= kLastAxisRow;
        const bool capturing = r == captureRow;
        DrawText(item.words[MenuItem::kKeyColumnX], rowY,
                 capturing ? kCaptureMark : KeyName(keyBindings.keyboard[r]), kWholeText, nullptr,
                 nullptr);
        DrawText(item.words[MenuItem::kJoystickColumnX], rowY,
                 capturing && !axisRow ? kCaptureMark : JoystickCodeName(keyBindings.joystick[r]),
                 kWholeText, nullptr, nullptr);
        DrawText(item.words[MenuItem::kMouseColumnX], rowY,
                 capturing && !axisRow ? kCaptureMark : MouseCodeName(keyBindings.mouse[r]),
                 kWholeText, nullptr, nullptr);
      }
      if (captureRow >= 0) {
        DrawText(listX + 55,
                 item.words[MenuItem::kListPictureY] + item.words[MenuItem::kHeight] - 25,
                 kCapturePrompt, kWholeText, nullptr, nullptr);
      }
      break;
    }
    default:
      break;
  }
}

// DrawMenu and MouseEvent both use this test, so a button that lights up is the one a click
// reaches.
bool MainMenuMode::ButtonHit(Image* image, int32_t x, int32_t y) {
  return image != nullptr && PointInRect(x, y, x + image->width, y + image->height);
}

void MainMenuMode::DrawMenu(Render3D* renderer, float seconds) {
  const bool alternative = GetSetting(kSettingLimitSwitch) == 0 && IsCode("SP");
  Image* title = MaterialImage(menuModels, alternative ? "alttitle" : "title");
  if (title != nullptr) DrawImageAt(title, kScreenWidth - title->width, kTitleY);
  // Collects what lies under the cursor in drawing order. The result is compared with the last
  // frame's element further down.
  int32_t candidate = kHoverNone;
  for (int i = 0; i < itemCount; ++i) DrawItem(renderer, i, seconds, &candidate);
  // A button that is hidden or has no plain picture is skipped, so it cannot become the hover
  // element. Without a hover picture the plain one is drawn.
  auto button = [&](int32_t shown, Image* plain, Image* hover, int32_t x, int32_t y,
                    int32_t element) {
    if (shown == 0 || plain == nullptr) return;
    const bool over = ButtonHit(plain, x, y);
    if (over) candidate = element;
    DrawImageAt(over && hover != nullptr ? hover : plain, x, y);
  };
  // The null test is needed here because the image's width is read to work out x, before the
  // lambda can check anything. Exit and Back share the same right edge and row, so they take the
  // same corner of the screen.
  if (exitImage != nullptr) {
    button(hasExit, exitImage, exitHoverImage, kExitRight - exitImage->width, kButtonY, kHoverExit);
  }
  if (backImage != nullptr) {
    button(hasBack, backImage, backHoverImage, kExitRight - backImage->width, kButtonY, kHoverBack);
  }
  if (okImage != nullptr) {
    button(hasOk, okImage, okHoverImage, kOkRight - okImage->width, kButtonY, kHoverOk);
  }
  button(hasDefaults, defaultsImage, defaultsHoverImage, kDefaultsX, kDefaultsY, kHoverDefaults);
  // Plays once when the cursor enters an element, not on each frame it stays there, and not when
  // it leaves for empty space.
  if (candidate != hoverElement && candidate != kHoverNone) PlayOver();
  hoverElement = candidate;
  RenderSystem::SetViewport(renderer, 0, 0, kScreenWidth, kScreenHeight);
}

// ---- Input -------------------------------------------------------------------------------

void MainMenuMode::BackButton() {
  // The "SO" page applies volumes while they are being edited. Setting both from the stored
  // settings undoes that when the page is left without OK.
  SetWaveOutVolume(GetSetting(kSettingEffectsVolume));
  SetCdAudioVolume(GetSetting(kSettingCdVolume));
  // Drops bindings captured since they were last saved.
  if (IsCode("CK")) LoadKeys();
  PlayPick();
  char target[3];
  CopyCode(target, backCode);
  EnterMenu(target);
}

void MainMenuMode::ClickItem(int i) {
  MenuItem& item = items[i];
  switch (itemTypes[i]) {
    case kItemLink: {
      char target[MenuItem::kMaxTargetLength + 1];
      // Copied out because EnterMenu refills the items this text lies in.
      std::snprintf(target, sizeof target, "%s", item.Text(MenuItem::kTarget));
      // Remembers where "*2" should lead: a link to "ST" stores "SP" itself, while another link
      // stores its own target.
      if (IsCode("SP")) CopyCode(rememberedCode, Same(target, "ST") ? "SP" : target);
      // A link can store its own index in a setting, so the order of a page's links is also the
      // order of the values: the third link stores 2.
      if (item.words[MenuItem::kLinkSetting] != -1) SetSetting(item.words[MenuItem::kLinkSetting], i);
      PlayPick();
      // A link does not pass through OK, and EnterMenu builds new items, so edits made on this
      // page would be lost if they were not stored first.
      if (Same(target, "CK")) {
        // The controls page stores its joystick switch and its sensitivity first, when it
        // holds them where they belong.
        if (itemCount > 2 && itemTypes[0] == kItemSwitch && itemTypes[2] == kItemNumber) {
          SetSetting(items[0].words[MenuItem::kSetting], items[0].words[MenuItem::kSwitchValue]);
          SetSetting(items[2].words[MenuItem::kSetting], items[2].words[MenuItem::kNumberValue]);
        }
      }
      EnterMenu(target);
      return;
    }
    case kItemSwitch:
      item.words[MenuItem::kSwitchValue] = item.words[MenuItem::kSwitchValue] == 0 ? 1 : 0;
      PlayPick();
      return;
    case kItemChooser:
    case kItemPreviewChooser: {
      // The limits come from the item. At a limit the value stays put, though the pick sound still
      // plays; a click beside both arrows does nothing.
      int32_t& value = item.words[MenuItem::ValueWord(itemTypes[i])];
      if (HitLeftRight(0, i)) {
        if (value > item.words[MenuItem::kMinimum]) --value;
      } else if (HitLeftRight(1, i)) {
        if (value < item.words[MenuItem::kMaximum]) ++value;
      } else {
        return;
      }
      PlayPick();
      return;
    }
    case kItemNumber: {
      int32_t& value = item.words[MenuItem::kNumberValue];
      if (HitUpDown(0, i)) {
        if (value < item.words[MenuItem::kMaximum]) ++value;
      } else if (HitUpDown(1, i)) {
        if (value > item.words[MenuItem::kMinimum]) --value;
      } else {
        return;
      }
      // Volumes take effect at once so that the player hears them, while the settings wait for OK.
      // The roles depend on the item's place on the page: 1 is effects, 0 is CD.
      if (IsCode("SO") && i == 1) SetWaveOutVolume(value);
      if (IsCode("SO") && i == 0) SetCdAudioVolume(value);
      PlayPick();
      return;
    }
    case kItemKeyList: {
      const int32_t listX = item.words[MenuItem::kListX];
      const int32_t rows = item.words[MenuItem::kListRows];
      // Without the - 1 a click on the inclusive bottom edge would divide to a row number equal to
      // rows, one past the last.
      if (PointInRect(listX, kKeyListTop, listX + item.words[MenuItem::kWidth],
                      kKeyListTop + kKeyRowHeight * rows - 1)) {
        // From here the next mouse button release, allowed key or joystick button is bound to this
        // row. The release being handled now is not, because MouseEvent has already passed its
        // capture test.
        captureRow = (cursorY - kKeyListTop) / kKeyRowHeight;
        PlayPick();
      }
      return;
    }
    default:
      return;
  }
}

int MainMenuMode::MouseEvent(int32_t kind, int32_t x, int32_t y) {
  // While a capture waits, mouse events reach neither the cursor nor the page.
  if (captureRow >= 0) {
    // Binding waits for the release. If the press were bound, its release would arrive with the
    // capture over and act as a click on the page.
    if (kind == kMouseLeftUp || kind == kMouseRightUp) {
      Bind(kDeviceMouse, kind == kMouseLeftUp ? kMouseLeftButton : kMouseRightButton);
      captureRow = -1;
    }
    return 0;
  }
  cursorX = x;
  cursorY = y;
  if (kind != kMouseLeftUp) return 0;
  // The first item hit takes the click. The loop must end there, because ClickItem may have loaded
  // another page into items.
  for (int i = 0; i < itemCount; ++i) {
    if (OnItem(i)) {
      ClickItem(i);
      return 0;
    }
  }
  // Exit opens the page "QU" instead of quitting at once. It is tested before Back, which occupies
  // the same corner.
  if (hasExit != 0 && exitImage != nullptr &&
      ButtonHit(exitImage, kExitRight - exitImage->width, kButtonY)) {
    PlayPick();
    EnterMenu("QU");
  } else if (hasBack != 0 && backImage != nullptr &&
             ButtonHit(backImage, kExitRight - backImage->width, kButtonY)) {
    BackButton();
  } else if (hasOk != 0 && okImage != nullptr &&
             ButtonHit(okImage, kOkRight - okImage->width, kButtonY)) {
    PlayPick();
    // Writes the edited copies back, skipping items without a value and those whose setting is -1.
    // This must precede EnterMenu, which replaces the items and checks whether the gamma setting
    // has changed.
    for (int i = 0; i < itemCount; ++i) {
      const int valueWord = MenuItem::ValueWord(itemTypes[i]);
      if (valueWord >= 0 && items[i].words[MenuItem::kSetting] != -1) {
        SetSetting(items[i].words[MenuItem::kSetting], items[i].words[valueWord]);
      }
    }
    SaveKeys();
    char target[3];
    CopyCode(target, okCode);
    EnterMenu(target);
  } else if (hasDefaults != 0 && ButtonHit(defaultsImage, kDefaultsX, kDefaultsY)) {
    PlayPick();
    RestoreDefaults();
  }
  return 0;
}

int MainMenuMode::KeyEvent(int32_t state, int32_t code) {
  if (captureRow >= 0) {
    if (state != kKeyDown) return 0;
    // Returning with captureRow still set keeps the capture waiting, so Escape neither cancels it
    // nor acts as Back meanwhile.
    if (code == kKeyEscape || code == kKeyPrintScreen || (code >= kKeyF1 && code <= kKeyF24)) {
      return 0;
    }
    Bind(kDeviceKeyboard, code);
    captureRow = -1;
    return 0;
  }
  // Escape works as the Back button, on pages that have one.
  if (state == kKeyDown && code == kKeyEscape && hasBack != 0) BackButton();
  return 0;
}

// Overrides the button call itself because the base class passes no button number on to
// JoystickEvent, and the binding needs it. Outside a capture, joystick buttons do nothing in the
// menu.
int MainMenuMode::JoystickButton(int32_t state, int32_t button) {
  if (state == kJoystickButtonDown && captureRow >= 0 && button >= 0 && button < kJoystickButtonCount) {
    Bind(kDeviceJoystick, button);
    captureRow = -1;
  }
  return 0;
}

// ---- Settings and key bindings -----------------------------------------------------------

void MainMenuMode::SetSetting(int index, int32_t value) { gameSettings.SetSetting(index, value); }
// Gives the stored value; an edit on the current page is in items until OK writes it.
int32_t MainMenuMode::GetSetting(int index) { return gameSettings.GetSetting(index); }
void MainMenuMode::LoadSettings() { gameSettings.LoadSettings(); }
void MainMenuMode::SaveSettings() { gameSettings.SaveSettings(); }
void MainMenuMode::DefaultKeys() { keyBindings.DefaultKeys(); }
void MainMenuMode::SaveKeys() { keyBindings.SaveKeys(); }
void MainMenuMode::LoadKeys() { keyBindings.LoadKeys(); }
const char* MainMenuMode::KeyName(int32_t code) { return KeyBindings::KeyName(code); }
const char* MainMenuMode::MouseCodeName(int32_t code) { return KeyBindings::MouseCodeName(code); }
const char* MainMenuMode::JoystickCodeName(int32_t code) {
  return KeyBindings::JoystickCodeName(code);
}
// The row comes from captureRow, so callers reset that field only after this call.
void MainMenuMode::Bind(int device, int32_t code) { keyBindings.Bind(device, code, captureRow); }

void MainMenuMode::RestoreDefaults() {
  if (IsCode("CK")) {
    // Entering "CK" again below saves the keys, so the defaults are kept at once and Back does not
    // undo them.
    DefaultKeys();
  } else {
    gameSettings.RestoreDefaults(currentCode);
  }
  char code[3];
  // Loading the same page again copies the restored settings into its items; without it the old
  // values would stay on screen and OK would write them back.
  CopyCode(code, currentCode);
  EnterMenu(code);
}
