// World loading: the world name taken from the message and checked (length, body, paths), the
// messages that are not world messages, and worlds of the demo set loaded as a race loads them:
// the loading picture, the merged boxes and fonts by display width, the software overlays,
// the server told the outcome, the model named after its file.
#include "game/race/world_loading.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/file_filter.h"
#include "core/filter_tga.h"
#include "core/image.h"
#include "core/library.h"
#include "game/race/game_behaviours.h"
#include "game/race/gate_exec.h"
#include "game/screens/shell_context.h"
#include "game/settings/game_settings.h"
#include "game/shell/program_flags.h"
#include "render/memory_display.h"
#include "render/model_view.h"
#include "render/soft/render_swiftmesh.h"
#include "scene/engine_models.h"
#include "scene/engine_objects.h"
#include "scene/iserver.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "tests/support/recording_server.h"

#ifndef CRF_DEMO_DATA_DIR
#define CRF_DEMO_DATA_DIR "data"
#endif

namespace {

// A world message body: the 32-bit length, then the bytes.
std::vector<uint8_t> Body(const std::string& name, uint32_t length) {
  std::vector<uint8_t> body(4 + name.size());
  body[0] = static_cast<uint8_t>(length);
  body[1] = static_cast<uint8_t>(length >> 8);
  body[2] = static_cast<uint8_t>(length >> 16);
  body[3] = static_cast<uint8_t>(length >> 24);
  std::memcpy(body.data() + 4, name.data(), name.size());
  return body;
}

TEST(WorldName, FromTheMessageBodyChecked) {
  const struct {
    const char* what;
    std::string name;
    int64_t length;  // -1: the name's own
    const char* expected;  // null: refused
  } cases[] = {
      {"no dot: .3dd appended", "tracks\\Single Track 1", -1, "tracks\\Single Track 1.3dd"},
      {"a dot anywhere: unchanged", "tracks\\v1.2\\Trials 4", -1, "tracks\\v1.2\\Trials 4"},
      {"with its extension", "tracks\\Downhill 2.3dd", -1, "tracks\\Downhill 2.3dd"},
      {"length beyond the body", "tracks\\Trials 1", 40, nullptr},
      {"length of 2^31", "tracks\\Trials 1", 0x80000000LL, nullptr},
      {"shorter length: its bytes only", "tracks\\Trials 12345", 15, "tracks\\Trials 1.3dd"},
      {"empty", "", -1, nullptr},
      {"a parent folder", "tracks\\..\\..\\secret", -1, nullptr},
      {"a parent folder with slashes", "../engine.gbl", -1, nullptr},
      {"absolute", "\\etc\\passwd", -1, nullptr},
      {"a drive", "C:\\world", -1, nullptr},
      {"a zero byte inside", std::string("tracks\\a\0b", 10), -1, nullptr},
      {"longer than 264 bytes", std::string(265, 'a'), -1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t length = c.length < 0 ? static_cast<uint32_t>(c.name.size())
                                         : static_cast<uint32_t>(c.length);
    const std::vector<uint8_t> body = Body(c.name, length);
    char out[kMaxWorldNameLength + 8];
    const int ok = WorldNameFromMessage(body.data(), body.size(), out, sizeof out);
    if (c.expected == nullptr) {
      EXPECT_EQ(ok, 0);
      EXPECT_STREQ(out, "");
    } else {
      EXPECT_EQ(ok, 1);
      EXPECT_STREQ(out, c.expected);
    }
  }
  // 264 bytes are allowed when they fit the caller's buffer.
  const std::string longest = std::string(260, 'b') + ".3dd";
  std::vector<uint8_t> body = Body(longest, 264);
  char out[kMaxWorldNameLength + 8];
  EXPECT_EQ(WorldNameFromMessage(body.data(), body.size(), out, sizeof out), 1);
  EXPECT_EQ(std::string(out), longest);
  // A body too short for its length word, or none at all.
  EXPECT_EQ(WorldNameFromMessage(body.data(), 3, out, sizeof out), 0);
  EXPECT_EQ(WorldNameFromMessage(nullptr, 10, out, sizeof out), 0);
  // An output buffer too small for the name and its extension.
  body = Body("tracks\\Trials 1", 15);
  char small[16];
  EXPECT_EQ(WorldNameFromMessage(body.data(), body.size(), small, sizeof small), 0);
}

// Records what the world loader tells the server.
class LoadServer : public RecordingServer {
public:
  void OnWorldLoaded(int ok) override { loaded.push_back(ok); }
  std::vector<int> loaded;
};

// The demo set in the current folder, a view on a memory display and the software renderer,
// the world model with its server, and shellContext pointing at them.
class WorldLoading : public ::testing::Test {
protected:
  void SetUp() override {
    static Filter_TGA tga;
    static bool installed = false;
    if (!installed) {
      RegisterImageFilter(&tga);
      InstallGameBehaviours();
      installed = true;
    }
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    const char* dir = std::getenv("CRF_DEMO_DATA");
    ASSERT_EQ(chdir(dir != nullptr && dir[0] != '\0' ? dir : CRF_DEMO_DATA_DIR), 0);
    ASSERT_EQ(library.Load("engine.gbl"), 1);
    gameSettings = GameSettings();
    ResetProgramFlags();
    shellContext = ShellContext();
    shellContext.view = &view;
    shellContext.library = &library;
    AttachModelServer(&world, &server);
    view.SetRenderer(&renderer);
    view.SetDisplay(&display);
    view.SetModel(&world);
  }
  void TearDown() override {
    view.SetModel(nullptr);
    view.SetRenderer(nullptr);
    view.SetDisplay(nullptr);
    world.SetServer(nullptr);
    shellContext = ShellContext();
    gameSettings = GameSettings();
    ResetProgramFlags();
    objectPool.Clear();
    ASSERT_EQ(chdir(cwd_), 0);
  }
  void Screen(int32_t width, int32_t height) {
    display.OfferMode(width, height, IPF_8_I);
    ASSERT_GT(display.EnumerateModes(0, 0, 0, 4096, 4096, 32), 0);
    ASSERT_EQ(display.SetMode(display.modes.Count() - 1), 1);
    renderer.SetPixelType(IPF_8_I);
    renderer.SetScreenSize(width, height);
  }
  int Load(const std::string& name) {
    const std::vector<uint8_t> body = Body(name, static_cast<uint32_t>(name.size()));
    return OnServerWorldLoad(ServerMessage::Header(0, 8, static_cast<uint32_t>(body.size())),
                             body.data(), nullptr);
  }
  bool HasMaterial(const char* name) { return FindMaterial(&world, -1, name) != nullptr; }

  char cwd_[4096] = {};
  Library library;
  MemoryDisplay display;
  RenderSwiftmesh renderer;
  ModelView view;
  Model3D world;
  LoadServer server;
};

TEST_F(WorldLoading, OtherMessagesPassUntouched) {
  Screen(640, 480);
  const std::vector<uint8_t> body = Body("tracks\\Trials 1", 15);
  const uint32_t headers[] = {ServerMessage::Header(5, 8, 19), ServerMessage::Header(5, 1, 19),
                              ServerMessage::Header(0, 7, 19), ServerMessage::Header(1, 8, 19),
                              ServerMessage::kEventClientJoined};
  for (uint32_t header : headers) {
    EXPECT_EQ(OnServerWorldLoad(header, body.data(), nullptr), 1) << std::hex << header;
  }
  EXPECT_TRUE(server.loaded.empty());
  EXPECT_EQ(GetModelName(&world), nullptr);
  EXPECT_EQ(display.flips, 0);
}

TEST_F(WorldLoading, ASingleTrackWorldWithItsBoxesFontsAndOverlays) {
  Screen(640, 480);
  gameSettings.SetSetting(kSettingEvent, kEventSingleTrack);
  nextPlace = 4;
  const int32_t flips = display.flips;
  const int result = Load("tracks\\Single Track 1");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(server.loaded, (std::vector<int>{1}));
  EXPECT_STREQ(GetModelName(&world), "Single Track 1.3dd");
  EXPECT_GT(world.GetObjectCount(), 10);
  EXPECT_NE(FindObject(&world, -1, "starting line"), nullptr);
  // The loading picture was shown centred and flipped waiting for the retrace.
  EXPECT_EQ(display.flips, flips + 1);
  // The fonts for a 640-pixel display, the places and countdown fonts.
  EXPECT_TRUE(HasMaterial("game font"));
  EXPECT_FALSE(HasMaterial("small game font"));
  EXPECT_TRUE(HasMaterial("places font"));
  EXPECT_TRUE(HasMaterial("countdown font"));
  // The first race boxes merged: skins, shadow, wheel, bikes.
  EXPECT_NE(FindSubModel(&world, -1, "shadow"), nullptr);
  EXPECT_NE(FindSubModel(&world, -1, "wheel"), nullptr);
  // The view shows the world again, and a new course hands out places from 1.
  EXPECT_EQ(view.model, &world);
  EXPECT_EQ(nextPlace, 1);
}

TEST_F(WorldLoading, AHardwareRendererGetsGammaInsteadOfTheSoftwareOverlays) {
  Screen(640, 480);
  gameSettings.SetSetting(kSettingEvent, kEventSingleTrack);
  // The software load: colours read as grey, the reduced overlays replacing their namesakes.
  ASSERT_EQ(Load("tracks\\Single Track 1"), 1);
  EXPECT_NE(world.flags & 0x800000, 0);
  std::vector<std::pair<std::string, int64_t>> software;
  for (int32_t i = 0; i < world.GetMaterialCount(); ++i) {
    Material* m = world.GetMaterial(i);
    Image* first = GetMaterialImage(m, 0);
    software.push_back({m->name.Text() != nullptr ? m->name.Text() : "",
                        first != nullptr ? int64_t{first->width} * first->height : 0});
  }
  renderer.kindFlags |= Render3D::kKindHardware;
  ASSERT_EQ(Load("tracks\\Single Track 1"), 1);
  renderer.kindFlags &= ~Render3D::kKindHardware;
  EXPECT_EQ(server.loaded, (std::vector<int>{1, 1}));
  EXPECT_EQ(world.flags & 0x800000, 0);  // colours kept
  // Without the overlays, some materials keep their full-size pictures.
  int32_t larger = 0;
  for (int32_t i = 0; i < world.GetMaterialCount(); ++i) {
    Material* m = world.GetMaterial(i);
    Image* first = GetMaterialImage(m, 0);
    const std::string name = m->name.Text() != nullptr ? m->name.Text() : "";
    for (const auto& [softName, pixels] : software) {
      if (softName == name && first != nullptr && int64_t{first->width} * first->height > pixels) ++larger;
    }
  }
  EXPECT_GT(larger, 0);
}

TEST_F(WorldLoading, ASmallDisplayTakesTheSmallGameFont) {
  Screen(512, 384);
  gameSettings.SetSetting(kSettingEvent, kEventTrials);
  EXPECT_EQ(Load("tracks\\Trials 1.3dd"), 1);
  EXPECT_TRUE(HasMaterial("small game font"));
  EXPECT_FALSE(HasMaterial("game font"));
  EXPECT_STREQ(GetModelName(&world), "Trials 1.3dd");
}

TEST_F(WorldLoading, AMissingWorldIsReportedAsAFailure) {
  Screen(640, 480);
  EXPECT_EQ(Load("tracks\\No Such Track 9"), 0);
  EXPECT_EQ(server.loaded, (std::vector<int>{0}));
  // The fonts were still tried; the view shows the (empty) world again.
  EXPECT_TRUE(HasMaterial("countdown font"));
  EXPECT_EQ(view.model, &world);
}

TEST_F(WorldLoading, ARefusedNameTouchesNothing) {
  Screen(640, 480);
  EXPECT_EQ(Load("tracks\\..\\..\\etc\\passwd"), 0);
  EXPECT_EQ(server.loaded, (std::vector<int>{0}));
  EXPECT_EQ(world.GetMaterialCount(), 0);
  EXPECT_EQ(display.flips, 0);
  // A length beyond the body from a peer.
  const std::vector<uint8_t> body = Body("tracks\\Trials 1", 4000);
  EXPECT_EQ(OnServerWorldLoad(ServerMessage::Header(0, 8, static_cast<uint32_t>(body.size())),
                              body.data(), nullptr),
            0);
  EXPECT_EQ(world.GetMaterialCount(), 0);
}

TEST_F(WorldLoading, TrackDataOnADriveIsReadFromItsPrefix) {
  Screen(640, 480);
  // The prefix names the folder the world is read from; the archive is not asked.
  std::snprintf(dataPrefix, kDataPrefixSize, "library\\");
  EXPECT_EQ(Load("tracks\\Downhill 1"), 1);
  EXPECT_STREQ(GetModelName(&world), "Downhill 1.3dd");
  std::snprintf(dataPrefix, kDataPrefixSize, "nowhere\\");
  EXPECT_EQ(Load("tracks\\Downhill 1"), 0);
  dataPrefix[0] = '\0';
}

TEST(LoadingImage, ClearedCentredPresentedAndFlipped) {
  MemoryDisplay display;
  display.OfferMode(64, 48, IPF_8_I);
  ASSERT_GT(display.EnumerateModes(0, 0, 0, 4096, 4096, 32), 0);
  ASSERT_EQ(display.SetMode(0), 1);
  RenderSwiftmesh renderer;
  renderer.SetPixelType(IPF_8_I);
  renderer.SetScreenSize(64, 48);
  ModelView view;
  view.SetRenderer(&renderer);
  view.SetDisplay(&display);
  Image picture(20, 10, IPF_8_I, nullptr);
  picture.Clear(7);
  const int32_t flips = display.flips;
  EXPECT_EQ(ShowLoadingImage(&view, &picture), 1);
  EXPECT_EQ(display.flips, flips + 1);
  // The picture lies centred on the black screen.
  EXPECT_EQ(display.GetPixel(22, 19), 7u);
  EXPECT_EQ(display.GetPixel(41, 28), 7u);
  EXPECT_EQ(display.GetPixel(21, 19), display.GetPixel(0, 0));
  EXPECT_EQ(display.GetPixel(42, 28), display.GetPixel(0, 0));
  EXPECT_NE(display.GetPixel(0, 0), 7u);
  // Without a picture only the clear and the flip; without a view nothing.
  EXPECT_EQ(ShowLoadingImage(&view, nullptr), 1);
  EXPECT_EQ(display.flips, flips + 2);
  EXPECT_EQ(ShowLoadingImage(nullptr, &picture), 0);
  view.SetRenderer(nullptr);
  view.SetDisplay(nullptr);
}

}  // namespace
