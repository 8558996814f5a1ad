// MainMenuMode: the one screen behind every menu page (links, switches, choosers, numbers,
// previews, the key-binding list), its settings and key-binding operations, and the race start.
#pragma once

#include <cstdint>

#include "game/screens/interaction_mode.h"
#include "game/screens/menu_page.h"
#include "game/shell/cd_player.h"

class CRFInteractionMode;
class HighScore;
class Image;
class Model3D;
class Palette;
class Render3D;
class Sound;

class MainMenuMode : public InteractionMode {
public:
  // The page at 640 x 480.
  static constexpr int32_t kScreenWidth = 640;
  static constexpr int32_t kScreenHeight = 480;
  // Item rows, right edge, buttons, title and the key list.
  static constexpr int32_t kItemRows[MenuPage::kMaxItems] = {125, 172, 214, 256, 298};
  static constexpr int32_t kItemRight = 623;
  static constexpr int32_t kExitRight = 600;  // the exit and back buttons
  static constexpr int32_t kOkRight = 504;
  static constexpr int32_t kButtonY = 408;
  static constexpr int32_t kDefaultsX = 44;
  static constexpr int32_t kDefaultsY = 413;
  static constexpr int32_t kTitleY = 18;
  static constexpr int32_t kKeyListTop = 130;
  static constexpr int32_t kKeyRowHeight = 20;
  static constexpr int32_t kKeyTextTop = 132;
  static constexpr int32_t kCursorWidth = 11;
  static constexpr int32_t kCursorHeight = 19;
  static constexpr int32_t kCursorStartX = 320;
  static constexpr int32_t kCursorStartY = 200;
  static constexpr int32_t kColourKeyFlag = 0x100;
  // CD tracks: the menu's, and the first race track.
  static constexpr int32_t kMenuTrack = 2;
  static constexpr int32_t kFirstRaceTrack = 3;
  static constexpr int32_t kEventCount = 4;
  static constexpr int32_t kTracksPerEvent = 5;
  // Hover elements besides the item indices.
  static constexpr int32_t kHoverNone = -1;
  static constexpr int32_t kHoverExit = -2;
  static constexpr int32_t kHoverBack = -3;
  static constexpr int32_t kHoverOk = -4;
  static constexpr int32_t kHoverDefaults = -5;
  // The result "*t" tests the high-score entry with.
  static constexpr float kTestResult = 95.0f;
  // The preview slots: the rider, or the bike's frame, fork, wheels and gears.
  static constexpr int kPreviewSlots = 5;

  static constexpr const char* kMenusBox = "menus\\menus.box";
  static constexpr const char* kLoadingMenuImage = "LoadingMenu.tga";
  static constexpr const char* kEmptyBox = "empty.box";

  // The event names of the world names ("tracks\Downhill 3"); null outside 0..3.
  static const char* EventName(int32_t event);

  explicit MainMenuMode(ShellContext* context);
  // Stops and closes the CD; the race and high-score screens are deleted with the menu.
  ~MainMenuMode() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  int Activate() override;
  int Deactivate() override;
  int MouseEvent(int32_t kind, int32_t x, int32_t y) override;
  int KeyEvent(int32_t state, int32_t code) override;
  int JoystickButton(int32_t state, int32_t button) override;
  int Frame(float seconds) override;

  // Whether the cursor lies in [x1, x2] x [y1, y2] (bounds included).
  virtual bool PointInRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  virtual void DrawMenu(Render3D* renderer, float seconds);
  // Runs a command ("*X", "*1", "*2", "*t") or enters the page of that code.
  virtual void EnterMenu(const char* code);
  // Whether the cursor is on the left (side 0) or right (1) arrow of item i.
  virtual bool HitLeftRight(int side, int i);
  // Whether the cursor is on the up (side 0) or down (1) arrow of a number item i.
  virtual bool HitUpDown(int side, int i);
  virtual void SetSetting(int index, int32_t value);
  virtual int32_t GetSetting(int index);
  virtual void LoadSettings();
  virtual void SaveSettings();
  virtual void DefaultKeys();
  virtual void SaveKeys();
  virtual void LoadKeys();
  // previews.cpp: the turning rider and bike.
  virtual void DrawRiderPreview(ShellContext* shell, float seconds);
  virtual void DrawBikePreview(ShellContext* shell, float seconds, int count);
  virtual const char* KeyName(int32_t code);
  virtual const char* MouseCodeName(int32_t code);
  virtual const char* JoystickCodeName(int32_t code);
  // Binds a captured code of a device to captureRow's action.
  virtual void Bind(int device, int32_t code);
  // Resets the settings of the current page and enters it again.
  virtual void RestoreDefaults();
  // previews.cpp: the five records of an event.
  virtual void DrawHighScoreTable(int32_t event);
  // previews.cpp: a track's name; "" outside the events and tracks.
  virtual const char* TrackName(int32_t event, int32_t track);

  // --- Fields -----------------------------------------------------------------------------

  CdPlayer cdPlayer{};
  int32_t quitFlag = 0;
  Image* backgroundImage = nullptr;
  Image* cursorImage = nullptr;
  Image* exitImage = nullptr;
  Image* exitHoverImage = nullptr;
  Image* backImage = nullptr;
  Image* backHoverImage = nullptr;
  Image* okImage = nullptr;
  Image* okHoverImage = nullptr;
  Image* defaultsImage = nullptr;
  Image* defaultsHoverImage = nullptr;
  Image* leftArrowImage = nullptr;
  Image* rightArrowImage = nullptr;
  Image* upArrowImage = nullptr;
  Image* downArrowImage = nullptr;
  Sound* overSound = nullptr;
  Sound* pickSound = nullptr;
  Model3D* previewModels[kPreviewSlots] = {};
  int32_t cursorX = 0;
  int32_t cursorY = 0;
  Model3D* menuImages = nullptr;
  Model3D* menuModels = nullptr;
  int32_t cachedTableEvent = -1;
  int32_t hasExit = 0;
  int32_t hasBack = 0;
  int32_t hasOk = 0;
  int32_t hasDefaults = 0;
  int32_t captureRow = -1;
  int32_t itemCount = 0;
  int32_t itemTypes[MenuPage::kMaxItems] = {};
  MenuItem items[MenuPage::kMaxItems] = {};
  char rememberedCode[3] = {};
  char currentCode[3] = {};
  char backCode[3] = {};
  char okCode[3] = {};
  int32_t hoverElement = kHoverNone;
  CRFInteractionMode* raceScreen = nullptr;
  HighScore* highScoreScreen = nullptr;
  // The high-score records of cachedTableEvent.
  char cachedNames[kTracksPerEvent][17] = {};
  float cachedValues[kTracksPerEvent] = {};
  // The loading picture's palette, gamma-corrected: what the display shows the menu with.
  Palette* screenPalette = nullptr;

  // The gamma level the menu pictures were last loaded for; -1 before the first load.
  static int32_t menuGammaLevel;

  // The first image of the named material of a model; null when either is missing.
  static Image* MaterialImage(Model3D* model, const char* name);
  // A page picture of menuModels by name.
  Image* PagePicture(const char* name);

private:
  void TakeMenuImages();
  void LoadMenuImages();
  void ReloadLoadingPalette(bool show);
  void StartRace();
  void EmptyWorld(const char* extraBox);
  void DrawImageAt(Image* image, int32_t x, int32_t y);
  void PlayOver();
  void PlayPick();
  void BackButton();
  // The row top and left edge of item i.
  int32_t ItemLeft(int i) const { return kItemRight - items[i].words[MenuItem::kWidth]; }
  bool OnItem(int i);
  void DrawItem(Render3D* renderer, int i, float seconds, int32_t* candidate);
  void DrawPreviewItem(Render3D* renderer, int i, float seconds, int32_t* candidate);
  void ClickItem(int i);
  bool ButtonHit(Image* image, int32_t x, int32_t y);
  bool IsCode(const char* code) const;
  Render3D* Renderer() const;
};
