// Tests of the main menu on the demo set's menu data: every page file parses, clicking from
// "MM" to a race start, a key captured and saved, high scores entered and left alone, the
// safe save, and the main pages drawn at 640 x 480 and checked with Pillow.
#include "game/screens/main_menu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/file_filter.h"
#include "core/filter_tga.h"
#include "core/image.h"
#include "core/library.h"
#include "core/palette.h"
#include "game/screens/high_score.h"
#include "game/screens/interaction_mode_list.h"
#include "game/screens/menu_page.h"
#include "game/screens/previews.h"
#include "game/screens/race_screen.h"
#include "game/screens/shell_context.h"
#include "game/screens/splash_screen.h"
#include "game/settings/game_settings.h"
#include "game/settings/key_bindings.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "render/memory_display.h"
#include "render/model_view.h"
#include "render/soft/render_swiftmesh.h"
#include "scene/engine_models.h"
#include "scene/model3d.h"
#include "tests/support/python.h"
#include "tests/support/recording_server.h"
#include "tests/support/temp_files.h"
#include "tools/lib/demo_boxes.h"
#include "tools/lib/demo_data.h"
#include "tools/lib/demo_menus.h"
#include "tools/lib/demo_palette.h"

namespace {

// A server that accepts the race's session and records the world it is asked for.
class SessionServer : public RecordingServer {
public:
  int StartSession(const char*, const char*) override { return 1; }
};

// Reads 512 bytes at a time until FileRead returns 0, in binary mode, so zero bytes come back
// unchanged. A file that cannot be opened gives the same empty string as an empty one, so tests
// that cut fields out of the result check its size first: substr throws when it starts past the
// end.
std::string ReadAll(const char* name) {
  PlatformFile* f = FileOpen(name, "rb");
  if (f == nullptr) return {};
  std::string bytes;
  char buffer[512];
  size_t n;
  while ((n = FileRead(f, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
  FileClose(f);
  return bytes;
}

// The menu data made once into a folder of its own, which the tests run in.
class Menu : public ::testing::Test {
protected:
  // The order matters: the palette is set before pictures are made, each piece goes into the
  // archive before WriteDemoArchive, and the library loads only what has been written. The filter
  // and its flag are static, so a suite set up again in the same process does not register the
  // filter twice.
  static void SetUpTestSuite() {
    static Filter_TGA tga;
    static bool registered = false;
    if (!registered) RegisterImageFilter(&tga);
    registered = true;
    folder_ = new std::string(TempDir() + "/menu_data");
    DemoContext context(*folder_, 1, true);
    context.SetPalette(DemoPalette());
    Model3D empty;
    ASSERT_EQ(MakeDemoTopLevelImages(context), 1);
    ASSERT_EQ(MakeDemoFonts(context), 1);
    ASSERT_EQ(MakeDemoMenus(context), 1);
    ASSERT_EQ(MakeDemoBox("empty.box", empty), 1);
    ASSERT_EQ(context.AddToArchive("empty.box", LibraryEntry::kKindModel, empty), 1);
    ASSERT_EQ(WriteDemoArchive(context), 1);
    // One archive for the whole suite, as the game has one for the whole run: the default
    // font's shares stay valid from test to test.
    library_ = new Library();
    // The full path is needed because the working directory is still the test program's own; only
    // SetUp changes into the folder.
    ASSERT_EQ(library_->Load((*folder_ + "/engine.gbl").c_str()), 1);
  }
  static void TearDownTestSuite() {
    // The default text font may still hold a share in the library's font, so it is set back before
    // the library is deleted.
    DefaultTextFont() = DefaultFont();
    delete library_;
    library_ = nullptr;
    // Every test program makes its own set: it goes when the program is done with it.
    std::error_code ignored;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail the run.
    std::filesystem::remove_all(*folder_, ignored);
    delete folder_;
    folder_ = nullptr;
  }

  // Gives each test fresh files, settings and bindings before the menu is made, since the menu is
  // built on the filled shell. A menu made earlier could pick up what the test before it left
  // behind.
  void SetUp() override {
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(chdir(folder_->c_str()), 0);
    // These names are relative, so the removal must follow the chdir. Without it a key file or a
    // record saved by one test would be read by the next.
    FileRemove("CRF.CFG");
    FileRemove("CRF.KEY");
    FileRemove(kHighScoreFileName);
    display.OfferMode(640, 480, IPF_8_I);
    display.EnumerateModes(0, 0, 0, 4096, 4096, 32);
    ASSERT_EQ(CreateModel(&world), kApiOk);
    view.SetModel(world);
    view.SetDisplay(&display);
    view.SetRenderer(&renderer);
    shell.view = &view;
    shell.library = library_;
    shell.modes = &modes;
    shell.localServer = &server;
    AttachModelServer(world, &server);
    // Settings and bindings are globals that outlive the fixture, so they are reset by hand.
    gameSettings = GameSettings();
    keyBindings.DefaultKeys();
    menu = std::make_unique<MainMenuMode>(&shell);
    ASSERT_EQ(modes.Push(menu.get()), 1);
  }
  // Takes SetUp apart in reverse. The mode list holds a plain pointer to the menu, so it is
  // emptied before the menu is destroyed, and the view lets go of the world before the world is.
  void TearDown() override {
    while (modes.Top() != nullptr) modes.Pop();
    menu.reset();
    AttachModelServer(world, nullptr);
    view.SetRenderer(nullptr);
    view.SetDisplay(nullptr);
    view.SetModel(nullptr);
    DestroyModelOrView(world);
    // The next SetUp stores the working directory again; without this step it would store the data
    // folder, and Picture would save its shots there, to be deleted with the suite.
    ASSERT_EQ(chdir(cwd_), 0);
  }

  // The centre of item i and of the buttons, as the page lays them out.
  void ClickAt(int32_t x, int32_t y) {
    // A click here is a move and then a release, with no button-down between them, so the pages
    // have to act on the release.
    menu->MouseEvent(InteractionMode::kMouseMove, x, y);
    menu->MouseEvent(InteractionMode::kMouseLeftUp, x, y);
  }
  // Items are aligned on their right edge, so the centre is found by going left from kItemRight: a
  // picture 200 wide and 30 high is clicked 100 left of that edge and 15 below the row's top.
  // Sizes are read from the current page, so a click after a page change needs no set-up.
  void ClickItem(int i) {
    ClickAt(MainMenuMode::kItemRight - menu->items[i].words[MenuItem::kWidth] / 2,
            MainMenuMode::kItemRows[i] + menu->items[i].words[MenuItem::kHeight] / 2);
  }
  void ClickOk() {
    ClickAt(MainMenuMode::kOkRight - menu->okImage->width / 2, MainMenuMode::kButtonY + 10);
  }
  // Back is measured from kExitRight, but with the width of its own picture.
  void ClickBack() {
    ClickAt(MainMenuMode::kExitRight - menu->backImage->width / 2, MainMenuMode::kButtonY + 10);
  }
  // Side 0 is the left arrow and any other value the right one. The item must be a chooser or a
  // preview, because any type but a chooser is read with the preview's offsets. Offsets count from
  // the item's left edge, and the extra 4 pixels put the click inside the arrow: an offset of 24
  // is clicked at 28.
  void ClickArrow(int i, int side) {
    const MenuItem& item = menu->items[i];
    const int32_t left = MainMenuMode::kItemRight - item.words[MenuItem::kWidth];
    const bool chooser = menu->itemTypes[i] == kItemChooser;
    const int32_t dx = item.words[chooser ? (side == 0 ? MenuItem::kChooserLeftX : MenuItem::kChooserRightX)
                                          : (side == 0 ? MenuItem::kPreviewLeftX : MenuItem::kPreviewRightX)];
    const int32_t dy = item.words[chooser ? MenuItem::kChooserArrowsY : MenuItem::kPreviewArrowsY];
    ClickAt(left + dx + 4, MainMenuMode::kItemRows[i] + dy + 4);
  }

  // Draws two frames with the cursor at (x, y) and writes the last as a TGA with the display's
  // colours into shots.
  void Picture(const std::string& name, int32_t x, int32_t y, InteractionMode* screen = nullptr) {
    // Without a screen the menu is drawn and gets the cursor first; with one, x and y are not
    // used.
    if (screen == nullptr) {
      menu->MouseEvent(InteractionMode::kMouseMove, x, y);
      screen = menu.get();
    }
    // A failed assertion leaves only this helper, and does so before the shot is added to the
    // list, so CheckShots never looks for a picture that was not saved.
    ASSERT_EQ(screen->Frame(0.25f), InteractionMode::kFrameKeep);
    ASSERT_EQ(screen->Frame(0.25f), InteractionMode::kFrameKeep);
    Image& frame = renderer.colourBuffer;
    ASSERT_EQ(frame.width, 640);
    // The display has a palette only once one has been set on it; until then the default one gives
    // the colours.
    Palette* palette = display.palette != nullptr ? display.palette : defaultPalette;
    Image out;
    ASSERT_EQ(out.SetFormat(frame.width, frame.height, IPF_8_I, 1), 1);
    out.SetPalette(new Palette(*palette), 1);
    // Rows are copied one at a time because the two images may space their rows differently. The
    // pixels are 8-bit indices, so a row is exactly width bytes.
    for (int32_t row = 0; row < frame.height; ++row) {
      std::memcpy(out.PixelAddress(0, row), frame.PixelAddress(0, row), frame.width);
    }
    // The shot goes to the directory the program started in, as the current one is the data
    // folder, which is removed at the end.
    const std::string path = std::string(cwd_) + "/menu_" + name + ".tga";
    ASSERT_EQ(out.Save(path.c_str()), 1);
    shots.push_back(path);
  }
  // Pillow reads every shot: 640 x 480, at least 24 colours, no colour on more than 60 percent.
  void CheckShots() {
    // Builds the items of a Python list; the comma after the last one is allowed there.
    std::string list;
    for (const std::string& path : shots) list += "'" + path + "',";
    // Prints one line of four numbers for each shot. An 8-bit picture has at most 256 colours, so
    // getcolors stays below its limit and does not return None. The share is rounded down: of
    // 307200 pixels, 187391 in one colour still count as 60 percent and 187392 count as 61.
    const std::string result = CheckedPython(
        "from PIL import Image\n"
        "for path in [" + list + "]:\n"
        "    im = Image.open(path).convert('RGB')\n"
        "    counts = im.getcolors(1 << 16)\n"
        "    common = max(c for c, _ in counts)\n"
        "    print(im.size[0], im.size[1], len(counts), 100 * common // (im.size[0] * im.size[1]))\n");
    const char* at = result.c_str();
    for (const std::string& path : shots) {
      SCOPED_TRACE(path);
      int w = 0, h = 0, colours = 0, common = 0, used = 0;
      // The %n stores how many characters were read and does not add to the result of 4. Moving on
      // by that number leaves the pointer at the line break, which the next %d skips.
      ASSERT_EQ(std::sscanf(at, "%d %d %d %d%n", &w, &h, &colours, &common, &used), 4) << result;
      at += used;
      EXPECT_EQ(w, 640);
      EXPECT_EQ(h, 480);
      EXPECT_GE(colours, 24);
      EXPECT_LE(common, 60);
    }
    shots.clear();
  }

  std::vector<std::string> shots;
  static std::string* folder_;
  static Library* library_;
  char cwd_[4096] = {};
  MemoryDisplay display;
  RenderSwiftmesh renderer;
  ModelView view;
  Model3D* world = nullptr;
  InteractionModeList modes;
  SessionServer server;
  ShellContext shell;
  std::unique_ptr<MainMenuMode> menu;
};

std::string* Menu::folder_ = nullptr;
Library* Menu::library_ = nullptr;

TEST_F(Menu, EveryPageFileParsesIntoItsItems) {
  for (const std::string& code : DemoMenuCodes()) {
    MenuPage page;
    char message[160];
    ASSERT_EQ(LoadMenuPage(code.c_str(), &page, message, sizeof message), 1) << code << ": " << message;
    EXPECT_EQ(std::string(page.code), code);
    EXPECT_GT(page.itemCount, 0) << code;
    for (int i = 0; i < page.itemCount; ++i) {
      // The type is held twice, in itemTypes and in the item's own words. ClickArrow chooses its
      // offsets by the first, so the two must agree.
      EXPECT_EQ(page.itemTypes[i], page.items[i].words[MenuItem::kType]);
    }
    // Its box is in the archive, and every item has its sizing picture.
    menu->EnterMenu(code.c_str());
    ASSERT_NE(menu->menuModels, nullptr) << code;
    EXPECT_STREQ(menu->currentCode, code.c_str());
    for (int i = 0; i < menu->itemCount; ++i) {
      EXPECT_GT(menu->items[i].words[MenuItem::kWidth], 0) << code << " item " << i;
    }
    EXPECT_NE(menu->PagePicture("title"), nullptr) << code;
  }
  // The shared pictures and sounds.
  for (Image* image : {menu->backgroundImage, menu->cursorImage, menu->exitImage,
                       menu->exitHoverImage, menu->backImage, menu->backHoverImage, menu->okImage,
                       menu->okHoverImage, menu->defaultsImage, menu->defaultsHoverImage,
                       menu->leftArrowImage, menu->rightArrowImage, menu->upArrowImage,
                       menu->downArrowImage}) {
    EXPECT_NE(image, nullptr);
  }
  EXPECT_NE(menu->overSound, nullptr);
  EXPECT_NE(menu->pickSound, nullptr);
}

TEST_F(Menu, ClicksFromTheMainPageToARaceStart) {
  EXPECT_STREQ(menu->currentCode, "MM");
  ClickItem(0);  // RACE
  EXPECT_STREQ(menu->currentCode, "SP");
  ClickItem(1);  // SINGLE TRACK: the link sets the event to its index
  EXPECT_EQ(gameSettings.GetSetting(kSettingEvent), kEventSingleTrack);
  EXPECT_STREQ(menu->currentCode, "ST");
  // The page left behind is remembered, so that Back on the track page can return to it.
  EXPECT_STREQ(menu->rememberedCode, "SP");
  ClickArrow(0, 1);  // the next track
  ClickArrow(0, 1);
  // The chooser starts at 0, so two clicks on the right arrow give 2.
  EXPECT_EQ(menu->items[0].words[MenuItem::kChooserValue], 2);
  ClickOk();  // stores the track and starts the race
  EXPECT_EQ(gameSettings.GetSetting(kSettingTrack), 2);
  EXPECT_EQ(modes.Top(), menu->raceScreen);
  ASSERT_EQ(server.worlds.size(), 1u);
  // The setting counts tracks from 0 and the folder names count from 1, so track 2 asks for number
  // 3.
  EXPECT_EQ(server.worlds[0], "tracks\\Single Track 3");
  // The menu stays below the race in the mode list and has already gone back to its main page.
  EXPECT_STREQ(menu->currentCode, "MM");
}

// The track page is reached from more than one event, so its Back code is not a fixed page: "*2"
// stands for the one remembered on the way in.
TEST_F(Menu, BackFromTheTrackPageReturnsToTheRememberedPage) {
  ClickItem(0);
  ClickItem(3);  // GATE RACE
  EXPECT_STREQ(menu->currentCode, "ST");
  ClickBack();  // "*2"
  EXPECT_STREQ(menu->currentCode, "SP");
}

// "*1" is the command that starts a race. It has to refuse both a missing event and track 5, one
// past the last track, 4, and it must do so before the server is asked for a world.
TEST_F(Menu, RaceWithoutAValidEventDoesNotStart) {
  gameSettings.SetSetting(kSettingEvent, kEventNone);
  menu->EnterMenu("*1");
  EXPECT_EQ(modes.Top(), menu.get());
  EXPECT_TRUE(server.worlds.empty());
  gameSettings.SetSetting(kSettingEvent, 1);
  gameSettings.SetSetting(kSettingTrack, 5);
  menu->EnterMenu("*1");
  EXPECT_EQ(modes.Top(), menu.get());
  EXPECT_TRUE(server.worlds.empty());
}

TEST_F(Menu, AKeyCapturedIntoABindingIsSavedToTheKeyFile) {
  menu->EnterMenu("CO");
  ClickItem(1);  // KEYS AND BUTTONS
  ASSERT_STREQ(menu->currentCode, "CK");
  const MenuItem& list = menu->items[0];
  // Row 0 (Pedal): a click inside the list starts the capture.
  ClickAt(list.words[MenuItem::kListX] + 40, MainMenuMode::kKeyListTop + 5);
  EXPECT_EQ(menu->captureRow, 0);
  // Escape, Print Screen and the function keys leave it waiting.
  for (int32_t key : {27, 44, 112, 135}) menu->KeyEvent(InteractionMode::kKeyDown, key);
  EXPECT_EQ(menu->captureRow, 0);
  menu->KeyEvent(InteractionMode::kKeyDown, 'S');
  EXPECT_EQ(menu->captureRow, -1);
  EXPECT_EQ(keyBindings.keyboard[kActionPedal], 'S');
  // S was the default key of this action. A key serves one action at a time, so giving it to Pedal
  // leaves the hop unbound.
  EXPECT_EQ(keyBindings.keyboard[kActionBunnyHop], kCodeUnbound);
  // The row just below the list is not a row of it.
  ClickAt(list.words[MenuItem::kListX] + 40,
          MainMenuMode::kKeyListTop + MainMenuMode::kKeyRowHeight * list.words[MenuItem::kListRows]);
  // With 9 rows the click falls on row index 9, while the last row is 8.
  EXPECT_EQ(menu->captureRow, -1);
  ClickOk();
  EXPECT_STREQ(menu->currentCode, "CO");
  const std::string saved = ReadAll(kKeyBindingsFileName);
  // Each line holds an action's keyboard, mouse and joystick codes. Pedal now has 83, the code of
  // S, beside button 0 on both devices; the hop has lost its key, never had a mouse button, and
  // keeps joystick button 2, which gives "-1 -1 2".
  EXPECT_EQ(saved.substr(0, saved.find('\n')), "83 0 0");
  EXPECT_NE(saved.find("\n-1 -1 2\n"), std::string::npos) << saved;
}

TEST_F(Menu, BackOnTheKeyPageUndoesCaptures) {
  menu->EnterMenu("CK");  // saves the bindings
  // 25 pixels below the top of the list is in the second row.
  ClickAt(menu->items[0].words[MenuItem::kListX] + 40, MainMenuMode::kKeyListTop + 25);  // Brake
  menu->KeyEvent(InteractionMode::kKeyDown, 'Q');
  EXPECT_EQ(keyBindings.keyboard[kActionBrake], 'Q');
  // No capture is waiting now, so Escape is not ignored as it is during one. It brings back the
  // bindings saved on entry, where Brake is 90, the code of Z.
  menu->KeyEvent(InteractionMode::kKeyDown, 27);  // Escape acts as Back
  EXPECT_EQ(keyBindings.keyboard[kActionBrake], 90);
  EXPECT_STREQ(menu->currentCode, "CO");
}

TEST_F(Menu, ChooserClickBesideTheArrowsChangesNothing) {
  menu->EnterMenu("ST");
  const int32_t before = menu->items[0].words[MenuItem::kChooserValue];
  ClickAt(MainMenuMode::kItemRight - menu->items[0].words[MenuItem::kWidth] + 20,
          MainMenuMode::kItemRows[0] + 10);
  EXPECT_EQ(menu->items[0].words[MenuItem::kChooserValue], before);
}

// The number of items is settled when the page is entered, so the page is entered again after the
// switch changes.
TEST_F(Menu, TimeLimitPageShowsOnlyItsSwitchWhileTheLimitIsOff) {
  gameSettings.SetSetting(kSettingLimitSwitch, 0);
  menu->EnterMenu("TR");
  EXPECT_EQ(menu->itemCount, 1);
  gameSettings.SetSetting(kSettingLimitSwitch, 1);
  menu->EnterMenu("TR");
  EXPECT_EQ(menu->itemCount, 2);
}

TEST_F(Menu, TestCommandEntersAHighScoreUnderATypedName) {
  menu->EnterMenu("*t");  // 95 s in Downhill, track 1: beats the fresh 800.0
  ASSERT_EQ(modes.Top(), menu->highScoreScreen);
  HighScore* scores = menu->highScoreScreen;
  EXPECT_EQ(scores->done, 0);
  EXPECT_EQ(scores->Frame(0.1f), InteractionMode::kFrameKeep);
  // Letters come out small unless Shift, code 16, is held: A alone gives "a", B under Shift gives
  // "B", and C after its release gives "c". Enter, code 13, then finishes the entry.
  scores->KeyEvent(InteractionMode::kKeyDown, 'A');
  scores->KeyEvent(InteractionMode::kKeyDown, 16);
  scores->KeyEvent(InteractionMode::kKeyDown, 'B');
  scores->KeyEvent(InteractionMode::kKeyUp, 16);
  scores->KeyEvent(InteractionMode::kKeyDown, 'C');
  EXPECT_EQ(scores->KeyEvent(InteractionMode::kKeyDown, 13), 1);
  EXPECT_EQ(scores->Frame(0.1f), InteractionMode::kFramePop);
  // Frame only reports that the screen wants to go. No main loop runs here, so the test removes it
  // itself.
  modes.Pop();
  const std::string bytes = ReadAll(kHighScoreFileName);
  ASSERT_EQ(bytes.size(), kHighScoreFileBytes);
  // A record is 20 bytes, 16 for the name and 4 for the value, with five tracks to an event. Event
  // 2, track 1 therefore starts at (2 * 5 + 1) * 20 = 220 and its value at 236. The explicit
  // length keeps the padding zeros in the expected string.
  EXPECT_EQ(bytes.substr(220, 16), std::string("aBc\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
  float value;
  std::memcpy(&value, bytes.data() + 236, 4);
  EXPECT_EQ(value, 95.0f);
  // The page reads it back.
  menu->EnterMenu("HS");
  menu->DrawHighScoreTable(2);
  EXPECT_STREQ(menu->cachedNames[1], "aBc");
  EXPECT_EQ(menu->cachedValues[1], 95.0f);
}

TEST_F(Menu, AResultThatDoesNotBeatTheRecordLeavesTheFile) {
  // SetUp removed this file, so one of full size here was made anew along with the menu.
  const std::string before = ReadAll(kHighScoreFileName);
  ASSERT_EQ(before.size(), kHighScoreFileBytes);
  // Trials counts points, where more is better, so 795 loses to the fresh 800, while the 95
  // seconds in Downhill beat it. The screen is then done as soon as it is pushed and asks for no
  // name.
  raceResult = 795.0f;  // Trials points below 800
  gameSettings.SetSetting(kSettingEvent, kEventTrials);
  gameSettings.SetSetting(kSettingTrack, 3);
  ASSERT_EQ(modes.Push(menu->highScoreScreen), 1);
  EXPECT_EQ(menu->highScoreScreen->done, 1);
  EXPECT_EQ(menu->highScoreScreen->Frame(0.1f), InteractionMode::kFramePop);
  modes.Pop();
  EXPECT_EQ(ReadAll(kHighScoreFileName), before);
}

TEST_F(Menu, PicturesOfTheMainPages) {
  struct Shot {
    const char* name;
    const char* code;
    int32_t x, y;  // the cursor, over an item
  };
  const Shot shots[] = {{"main", "MM", 470, 190},
                        {"settings", "GF", 470, 235},
                        {"rider", "SR", 560, 140},
                        {"highscores", "HS", 400, 440}};
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.name);
    menu->EnterMenu(shot.code);
    Picture(shot.name, shot.x, shot.y);
  }
  // The name entry after a record.
  menu->EnterMenu("*t");
  ASSERT_EQ(modes.Top(), menu->highScoreScreen);
  menu->highScoreScreen->KeyEvent(InteractionMode::kKeyDown, 'V');
  Picture("newrecord", 0, 0, menu->highScoreScreen);
  CheckShots();
}

TEST_F(Menu, PicturesOfTheOtherPagesAreNotFlat) {
  gameSettings.SetSetting(kSettingEvent, kEventDownhill);
  const char* const codes[] = {"SB", "ST", "CK", "SO", "SP", "QU"};
  for (const char* code : codes) {
    SCOPED_TRACE(code);
    menu->EnterMenu(code);
    Picture(std::string("page_") + code, 470, 145);
  }
  CheckShots();
}

TEST_F(Menu, PreviewsFindTheirModelsAndTurn) {
  menu->EnterMenu("SR");
  // The angle is a global that other tests also move, so it starts from a known value. It turns 90
  // degrees a second: half a second gives 45, and the next half second 90.
  turntableAngle = 0.0f;
  ASSERT_EQ(menu->Frame(0.5f), InteractionMode::kFrameKeep);
  EXPECT_NE(menu->previewModels[0], nullptr);
  EXPECT_FLOAT_EQ(turntableAngle, 45.0f);
  // The bike page keeps the angle and fills all five slots.
  menu->EnterMenu("SB");
  ASSERT_EQ(menu->Frame(0.5f), InteractionMode::kFrameKeep);
  EXPECT_FLOAT_EQ(turntableAngle, 90.0f);
  for (Model3D* slot : menu->previewModels) EXPECT_NE(slot, nullptr);
  // A missing wheel leaves its slot empty and the rest is still drawn.
  menu->previewModels[2] = nullptr;
  menu->DrawBikePreview(&shell, 0.0f, MainMenuMode::kPreviewSlots);
}

TEST_F(Menu, SoundPageChangesVolumesAtOnceAndBackRestoresThem) {
  menu->EnterMenu("SO");
  ASSERT_EQ(menu->itemTypes[1], kItemNumber);
  const int32_t before = gameSettings.GetSetting(kSettingEffectsVolume);
  // This refers to a slot of the menu's item array, not to a copy. After Back the slot belongs to
  // page "OP", and its offsets are right again only once "SO" has been entered a second time.
  const MenuItem& item = menu->items[1];
  const int32_t left = MainMenuMode::kItemRight - item.words[MenuItem::kWidth];
  ClickAt(left + item.words[MenuItem::kNumberArrowsX] + 3,
          MainMenuMode::kItemRows[1] + item.words[MenuItem::kNumberDownY] + 3);
  EXPECT_EQ(menu->items[1].words[MenuItem::kNumberValue], before - 1);
  EXPECT_EQ(gameSettings.GetSetting(kSettingEffectsVolume), before);  // stored only by OK
  ClickBack();
  EXPECT_STREQ(menu->currentCode, "OP");
  EXPECT_EQ(gameSettings.GetSetting(kSettingEffectsVolume), before);
  menu->EnterMenu("SO");
  ClickAt(left + item.words[MenuItem::kNumberArrowsX] + 3,
          MainMenuMode::kItemRows[1] + item.words[MenuItem::kNumberDownY] + 3);
  ClickOk();
  EXPECT_EQ(gameSettings.GetSetting(kSettingEffectsVolume), before - 1);
}

TEST_F(Menu, DefaultsButtonResetsThePage) {
  menu->EnterMenu("GO");
  gameSettings.SetSetting(1, 0);
  gameSettings.SetSetting(4, 0);
  // Items take their values from the settings on entry, so the page must be entered again to show
  // the zeros just set.
  menu->EnterMenu("GO");
  EXPECT_EQ(menu->items[0].words[MenuItem::kSwitchValue], 0);
  ClickAt(MainMenuMode::kDefaultsX + 5, MainMenuMode::kDefaultsY + 5);
  EXPECT_EQ(gameSettings.GetSetting(1), 1);
  EXPECT_EQ(gameSettings.GetSetting(4), 1);
  EXPECT_EQ(menu->items[0].words[MenuItem::kSwitchValue], 1);
}

TEST_F(Menu, GammaChangeReloadsThePictures) {
  // The level is static and carries over from earlier tests, so the new one is chosen to differ
  // from it; an equal level would be no change to react to.
  const int32_t level = MainMenuMode::menuGammaLevel;
  gameSettings.SetSetting(kSettingGamma, level == 3 ? 4 : 3);
  menu->EnterMenu("OP");
  EXPECT_EQ(MainMenuMode::menuGammaLevel, gameSettings.GetSetting(kSettingGamma));
  EXPECT_NE(menu->backgroundImage, nullptr);
  EXPECT_NE(menu->cursorImage, nullptr);
}

TEST_F(Menu, ControlsLinkStoresOnlyItemsOfTheRightTypes) {
  menu->EnterMenu("CO");
  menu->items[0].words[MenuItem::kSwitchValue] = 1;
  menu->items[2].words[MenuItem::kNumberValue] = 7;
  ClickItem(1);
  EXPECT_EQ(gameSettings.GetSetting(kSettingJoystickInRace), 1);
  EXPECT_EQ(gameSettings.GetSetting(kSettingMouseSensitivity), 7);
  // A page whose items are not a switch and a number stores nothing.
  menu->EnterMenu("OP");
  const int32_t sensitivity = gameSettings.GetSetting(kSettingMouseSensitivity);
  // Turns this link into one to the key page, so the same jump is made from a page whose items
  // have other types.
  std::strcpy(reinterpret_cast<char*>(&menu->items[1].words[MenuItem::kTarget]), "CK");
  ClickItem(1);
  EXPECT_STREQ(menu->currentCode, "CK");
  EXPECT_EQ(gameSettings.GetSetting(kSettingMouseSensitivity), sensitivity);
}

TEST_F(Menu, HighScorePageStartsAtTheFirstEvent) {
  menu->EnterMenu("HS");
  EXPECT_EQ(menu->items[0].words[MenuItem::kChooserValue], 0);
  // -1 means that no table has been read yet. The arrow changes only the chooser, and the next
  // Frame reads the table for it.
  EXPECT_EQ(menu->cachedTableEvent, -1);
  ClickArrow(0, 1);
  EXPECT_EQ(menu->items[0].words[MenuItem::kChooserValue], 1);
  ASSERT_EQ(menu->Frame(0.1f), InteractionMode::kFrameKeep);
  EXPECT_EQ(menu->cachedTableEvent, 1);
  menu->EnterMenu("HS");
  EXPECT_EQ(menu->items[0].words[MenuItem::kChooserValue], 0);
}

TEST_F(Menu, NameEntryKeys) {
  menu->EnterMenu("*t");
  HighScore* scores = menu->highScoreScreen;
  ASSERT_EQ(modes.Top(), scores);
  // The name field has 16 bytes and the last is kept for the closing zero, so 15 characters fit.
  // Code 8 below is Backspace.
  for (int i = 0; i < 16; ++i) scores->KeyEvent(InteractionMode::kKeyDown, '0' + i % 10);
  EXPECT_EQ(scores->nameLength, 15);  // the sixteenth is not taken
  scores->KeyEvent(InteractionMode::kKeyDown, 8);
  EXPECT_EQ(scores->nameLength, 14);
  scores->KeyEvent(InteractionMode::kKeyDown, 27);  // Escape: "VORN" whatever was typed
  EXPECT_STREQ(scores->name, "VORN");
  EXPECT_EQ(scores->done, 1);
  modes.Pop();
  const std::string bytes = ReadAll(kHighScoreFileName);
  // The fifth byte checks that a zero closes the name, since the typed digits were longer than the
  // four letters that replace them.
  EXPECT_EQ(bytes.substr(220, 5), std::string("VORN\0", 5));
}

TEST_F(Menu, QuitLinkEndsTheMenu) {
  menu->EnterMenu("QU");
  ClickItem(0);  // "*X"
  EXPECT_EQ(menu->Frame(0.1f), InteractionMode::kFramePop);
}

// The splash is a local object and the list keeps only a pointer to it, so it is popped before the
// test ends; otherwise TearDown would pop an object that no longer exists.
TEST_F(Menu, PictureOfTheSplash) {
  modes.Pop();
  SplashScreenMode splash(&shell);
  ASSERT_EQ(modes.Push(&splash), 1);
  Picture("splash", 0, 0, &splash);
  CheckShots();
  modes.Pop();
  ASSERT_EQ(modes.Push(menu.get()), 1);
}

TEST(HighScoreFile, SaveThatFailsLeavesTheOldFileWhole) {
  MemoryFileSystem files;
  SetFileSystem(&files);
  ShellContext shell;
  HighScore scores(&shell);  // makes the file
  std::string before;
  ASSERT_EQ(files.GetFile(kHighScoreFileName, &before), 1);
  ASSERT_EQ(before.size(), kHighScoreFileBytes);
  gameSettings.SetSetting(kSettingEvent, 1);
  gameSettings.SetSetting(kSettingTrack, 4);
  std::strcpy(scores.name, "rider");
  raceResult = 12.5f;
  // The file has 400 bytes, so the write breaks off a quarter of the way through.
  files.FailWritesAfter(100);
  EXPECT_EQ(scores.SaveRecord(), 0);
  files.ClearFaults();
  std::string after;
  ASSERT_EQ(files.GetFile(kHighScoreFileName, &after), 1);
  EXPECT_EQ(after, before);
  EXPECT_EQ(files.FileCount(), 1);  // nothing left beside it
  EXPECT_EQ(scores.SaveRecord(), 1);
  ASSERT_EQ(files.GetFile(kHighScoreFileName, &after), 1);
  // Event 1, track 4 starts at (1 * 5 + 4) * 20 = 180.
  EXPECT_EQ(after.substr(180, 6), std::string("rider\0", 6));
  // A cut-off file is made anew rather than compared with unread bytes; no event, no record.
  files.AddFile(kHighScoreFileName, before.substr(0, 150));
  gameSettings.SetSetting(kSettingEvent, kEventNone);
  EXPECT_EQ(scores.SaveRecord(), 0);
  gameSettings.SetSetting(kSettingEvent, 3);
  gameSettings.SetSetting(kSettingTrack, 4);
  EXPECT_EQ(scores.SaveRecord(), 1);
  ASSERT_EQ(files.GetFile(kHighScoreFileName, &after), 1);
  EXPECT_EQ(after.size(), kHighScoreFileBytes);
  EXPECT_EQ(HighScoreOffset(2, 1), 220);
  EXPECT_EQ(HighScoreOffset(-1, 0), -1);
  EXPECT_EQ(HighScoreOffset(0, 5), -1);
  // The file system is a local object, so the global pointer to it is cleared before it goes.
  SetFileSystem(nullptr);
}

TEST(HighScoreFile, FreshFileRecordsCompareByEvent) {
  uint8_t bytes[kHighScoreFileBytes];
  NewHighScoreBytes(bytes);
  for (int32_t e = 0; e < 4; ++e)
    for (int32_t t = 0; t < 5; ++t) EXPECT_EQ(HighScoreRecordAt(bytes, e, t).value, 800.0f);
  PutHighScoreRecord(bytes, 0, 0, "a very long name indeed", 1.0f);
  // Fifteen characters are kept, and byte 15 is the closing zero.
  EXPECT_STREQ(HighScoreRecordAt(bytes, 0, 0).name, "a very long nam");
  EXPECT_EQ(bytes[15], 0);
}

TEST(Previews, TrackNamesAndTheTurntable) {
  EXPECT_STREQ(TrackNameOf(0, 0), "Wyoming Flats");
  EXPECT_STREQ(TrackNameOf(3, 4), "7X Switchback");
  // A track out of range gives an empty string, whereas the rider and bike lookups below give
  // null, so their callers have to check.
  EXPECT_STREQ(TrackNameOf(2, 5), "");
  EXPECT_STREQ(TrackNameOf(-1, 0), "");
  turntableAngle = 0.0f;
  EXPECT_FLOAT_EQ(AdvanceTurntable(1.0f), 90.0f);
  EXPECT_FLOAT_EQ(AdvanceTurntable(3.5f), 45.0f);  // 405 wraps
  // Each step adds 63 degrees, so the angle passes 360 many times and must come back into range
  // each time.
  for (int i = 0; i < 1000; ++i) AdvanceTurntable(0.7f);
  EXPECT_GE(turntableAngle, 0.0f);
  EXPECT_LT(turntableAngle, 360.0f);
  EXPECT_STREQ(RiderFactsOf(11)->name, "STYMIE");
  EXPECT_EQ(RiderFactsOf(12), nullptr);
  EXPECT_EQ(BikeCatalogueOf(8), nullptr);
  EXPECT_STREQ(HighScoreHeading(3), "GATE RACING");
}

}  // namespace
