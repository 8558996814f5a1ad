// The race screen on the demo data set through the in-memory display: a Single Track race with
// the player steered by scripted keys from the countdown to the result (HUD texts, places,
// crowd, raceResult and the high-score screen), the camera modes, the Trials time limit and
// the activation rules.
#include "game/screens/race_screen.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio_net/engine_sounds.h"
#include "audio_net/sound.h"
#include "core/palette.h"
#include "game/race/gamma.h"
#include "game/race/gate_exec.h"
#include "game/rider/crf_exec.h"
#include "tests/support/race_rig.h"
#include "tests/support/temp_files.h"

using race_rig::KeyDriver;
using race_rig::RaceRig;
using race_rig::TextLine;

namespace {

constexpr float kFrame = 1.0f / 30.0f;




// A screen that only counts its activations: the high-score screen the race hands over to.
class NextScreen : public InteractionMode {
public:
  explicit NextScreen(ShellContext* shell) : InteractionMode(shell) {}
  int Activate() override {
    ++activations;
    return 1;
  }
  int activations = 0;
};

// A world sound that counts how often it is played.
class CountingSound : public Sound {
public:
  explicit CountingSound(const char* soundName) { name.Assign(soundName); }
  int Play() override {
    ++plays;
    return 0;
  }
  int plays = 0;
};

// Adds the two crowd sounds to the loaded world (the world owns them).
std::pair<CountingSound*, CountingSound*> AddCrowd(Model3D* world) {
  auto* clap = new CountingSound("crowd_clap");
  auto* bummer = new CountingSound("crowd_bummer");
  for (Sound* s : {static_cast<Sound*>(clap), static_cast<Sound*>(bummer)}) {
    Sound* old = FindSound(world, -1, s->name.Text());
    if (old != nullptr) old->name.Assign("replaced crowd");
    world->InsertSound(s, -1);
  }
  return {clap, bummer};
}

// Frames until the player's rider is found (the world arrives, then the player object).
CRFExec* FramesUntilPlayer(RaceRig& rig) {
  for (int i = 0; i < 10; ++i) {
    if (rig.Frame(kFrame) != InteractionMode::kFrameKeep) return nullptr;
    if (CRFExec* p = rig.race->PlayerRider()) return p;
  }
  return nullptr;
}

bool HasLine(const std::vector<TextLine>& lines, const std::string& text) {
  for (const TextLine& line : lines) {
    if (line.text == text) return true;
  }
  return false;
}

std::string Joined(const std::vector<TextLine>& lines) {
  std::string all;
  for (const TextLine& line : lines) all += "[" + line.text + "]";
  return all;
}

// The sanitizer build races on a smaller screen with fewer opponents.
#if defined(__SANITIZE_ADDRESS__)
constexpr int32_t kRaceWidth = 160, kRaceHeight = 120, kOpponents = 1;
constexpr float kRaceFrame = 1.0f / 30.0f;
#else
constexpr int32_t kRaceWidth = 320, kRaceHeight = 200, kOpponents = 4;
constexpr float kRaceFrame = 1.0f / 30.0f;
#endif

TEST(RaceScreen, ScriptedSingleTrackRaceFromCountdownToResult) {
  NextScreen highScores(&shellContext);  // outlives the rig, whose stack may still hold it
  RaceRig rig(kRaceWidth, kRaceHeight, IPF_8_I);
  ASSERT_TRUE(rig.ok()) << "the demo data set is missing: " << race_rig::DataDir();
  rig.race->nextScreen = &highScores;
  ASSERT_TRUE(rig.Start(kEventSingleTrack, 1, 1, kOpponents));
  EXPECT_EQ(inRace, 1);
  CRFExec* player = FramesUntilPlayer(rig);
  ASSERT_NE(player, nullptr);
  ASSERT_NE(rig.race->gameFontCells, nullptr);
  ASSERT_NE(rig.race->placesFontCells, nullptr);
  ASSERT_NE(rig.race->countdownFontCells, nullptr);
  auto [clap, bummer] = AddCrowd(rig.world);

  // The countdown: its digit centred in the countdown font, the riders held at the line.
  std::vector<TextLine> digits = rig.CountdownText();
  ASSERT_EQ(digits.size(), 1u);
  EXPECT_EQ(digits[0].text, "5");
  const int32_t width = rig.race->countdownFontCells->TextWidth("5", 1);
  EXPECT_EQ(digits[0].x, (kRaceWidth - width) / 2);
  EXPECT_EQ(digits[0].y, (kRaceHeight - rig.race->countdownFontCells->data[0].height) / 2);
  EXPECT_EQ(player->flags & CRFExec::kReleased, 0);
  int32_t opponents = 0;
  for (Object3D* o : rig.race->opponents) {
    if (CRFExec* r = RiderOf(o)) {
      ++opponents;
      EXPECT_NE(r->flags & CRFExec::kComputer, 0);
    }
  }
  EXPECT_EQ(opponents, kOpponents);

  KeyDriver drive{rig.race, rig.world};
  std::vector<std::string> countdown;
  bool sawRidingHud = false, sawFinish = false;
  float finishedAt = -1.0f;
  int32_t finishedPlace = 0;
  float elapsed = 0.0f;
  float firstLap = 0.0f;
  std::vector<int32_t> finisherPlaces;  // the opponents that finished, as last seen
  int frames = 0;
  const int limit = static_cast<int>(200.0f / kRaceFrame);
  while (rig.modes.Top() == rig.race && frames < limit) {
    drive.Step(*player);
    ASSERT_EQ(rig.Frame(kRaceFrame), InteractionMode::kFrameKeep) << "frame " << frames;
    ++frames;
    elapsed += kRaceFrame;
    // The session ends with the race: the player's rider goes with it.
    if (rig.modes.Top() != rig.race) break;
    firstLap = player->lapTimes[0];
    finisherPlaces.clear();
    for (Object3D* o : rig.race->opponents) {
      CRFExec* r = RiderOf(o);
      if (r != nullptr && (r->flags & CRFExec::kFinished) != 0) finisherPlaces.push_back(r->place);
    }
    for (const TextLine& d : rig.CountdownText()) {
      if (countdown.empty() || countdown.back() != d.text) countdown.push_back(d.text);
    }
    const std::vector<TextLine> game = rig.GameText();
    if ((player->flags & CRFExec::kFinished) == 0 && rig.race->startCountdown < 0.0f) {
      // Riding: the standing in the places font, the lap's time and the lap above it.
      EXPECT_NE(player->flags & CRFExec::kReleased, 0);
      const std::vector<TextLine> place = rig.PlacesText();
      ASSERT_EQ(place.size(), 1u) << "frame " << frames;
      EXPECT_EQ(place[0].text, std::to_string(rig.race->standings.IndexOf(player->owner) + 1));
      EXPECT_EQ(place[0].x, 2);
      const int32_t seconds = static_cast<int32_t>(player->lapTimes[player->lap]);
      char time[32];
      std::snprintf(time, sizeof time, "Time: %02d:%02d", seconds / 60, seconds % 60);
      ASSERT_EQ(game.size(), 2u) << Joined(game);
      EXPECT_EQ(game[0].text, time);
      EXPECT_EQ(game[1].text, "Lap: 1 / 1");
      EXPECT_EQ(game[0].x, 2);
      EXPECT_EQ(game[1].y, game[0].y - rig.race->gameFontCells->data[0].height);
      sawRidingHud = true;
    }
    if ((player->flags & CRFExec::kFinished) != 0) {
      if (finishedAt < 0.0f) {
        finishedAt = elapsed;
        finishedPlace = player->place;
      }
      const std::string text = std::string("You finished in ") +
                               CRFInteractionMode::PlaceName(finishedPlace) + " place!";
      if (HasLine(game, text)) sawFinish = true;
    }
  }
  ASSERT_LT(frames, limit) << "the race did not end";
  EXPECT_EQ(countdown, (std::vector<std::string>{"5", "4", "3", "2", "1"}));
  EXPECT_TRUE(sawRidingHud);
  EXPECT_TRUE(sawFinish);
  EXPECT_GE(finishedPlace, 1);
  EXPECT_LE(finishedPlace, kOpponents + 1);
  // The finished screen stays for 5 seconds, then the high-score screen takes the race's place.
  EXPECT_NEAR(elapsed - finishedAt, 5.0f, 2.0f * kRaceFrame);
  EXPECT_EQ(rig.modes.Top(), &highScores);
  EXPECT_EQ(rig.modes.Count(), 1);
  EXPECT_EQ(highScores.activations, 1);
  EXPECT_EQ(inRace, 0);
  EXPECT_EQ(raceResult, firstLap);
  EXPECT_GT(raceResult, 10.0f);
  // The crowd is heard once: clapping for a winner, else the disappointed one.
  EXPECT_EQ(clap->plays + bummer->plays, 1);
  EXPECT_EQ(clap->plays, finishedPlace == 1 ? 1 : 0);
  // Every finisher has its own place.
  std::vector<int32_t> places = finisherPlaces;
  places.push_back(finishedPlace);
  std::sort(places.begin(), places.end());
  EXPECT_EQ(std::adjacent_find(places.begin(), places.end()), places.end());
}

// The camera's position and angles, read from the renderer.
struct CameraView {
  Vec position, angles;
};
CameraView Camera(RaceRig& rig) {
  return {*RenderSystem::GetCameraPosition(&rig.renderer), *RenderSystem::GetCameraAngles(&rig.renderer)};
}

void ExpectNear(const Vec& a, const Vec& b, float tolerance, const char* what) {
  EXPECT_NEAR(a.x, b.x, tolerance) << what;
  EXPECT_NEAR(a.y, b.y, tolerance) << what;
  EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

TEST(RaceScreen, CameraModes) {
  for (int32_t event : {kEventTrials, kEventSingleTrack}) {
    SCOPED_TRACE(event);
    RaceRig rig(320, 200, IPF_8_I);
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(rig.Start(event, 1, 1, 0));
    CRFExec* player = FramesUntilPlayer(rig);
    ASSERT_NE(player, nullptr);
    const float distance = event == kEventTrials ? 15.0f : 10.0f;
    EXPECT_EQ(rig.race->cameraDistance, distance);
    // The rider waits at the line through the countdown: its matrix stays put.
    const Matrix m = player->owner->GetMatrix();
    Vec target = player->owner->GetPosition();
    target.z += event == kEventTrials ? 12.0f : 8.0f;

    // F1, following on a leash: within the distance of the point above the rider, looking
    // down at 30 degrees towards it; the sound listener is at the camera.
    EXPECT_EQ(rig.race->KeyEvent(1, 112), 1);
    EXPECT_EQ(rig.race->cameraMode, CRFInteractionMode::kCameraFollow);
    for (int i = 0; i < 3; ++i) rig.Frame(kFrame);
    CameraView c = Camera(rig);
    EXPECT_LE(c.position.Distance(target), distance + 0.01f);
    EXPECT_FLOAT_EQ(c.angles.x, 30.0f);
    EXPECT_FLOAT_EQ(c.angles.y, 0.0f);
    const float heading =
        90.0f - std::atan2(target.y - c.position.y, target.x - c.position.x) * 57.29578f;
    EXPECT_NEAR(c.angles.z, heading, 0.01f);
    ExpectNear(rig.listener.listenerPosition, c.position, 1e-4f, "listener");
    ExpectNear(rig.listener.listenerAngles, c.angles, 1e-4f, "listener angles");

    // F3, ahead and above: the rider's matrix applied to (0, distance, 0), 10 feet higher.
    EXPECT_EQ(rig.race->KeyEvent(1, 114), 1);
    EXPECT_EQ(rig.race->cameraMode, CRFInteractionMode::kCameraAhead);
    rig.Frame(kFrame);
    Vec ahead;
    m.TransformPoint(Vec(0.0f, distance, 0.0f), ahead);
    ahead.z += 10.0f;
    ExpectNear(Camera(rig).position, ahead, 1e-3f, "ahead");
    EXPECT_FLOAT_EQ(Camera(rig).angles.x, 30.0f);

    // F2, a fixed point chosen once from the rider's matrix.
    EXPECT_EQ(rig.race->KeyEvent(1, 113), 1);
    EXPECT_EQ(rig.race->cameraMode, CRFInteractionMode::kCameraFixedPoint);
    rig.Frame(kFrame);
    Vec fixed;
    m.TransformPoint(Vec(20.0f, 40.0f, 10.0f), fixed);
    ExpectNear(Camera(rig).position, fixed, 1e-3f, "fixed");
    ExpectNear(rig.race->fixedCameraPoint, fixed, 1e-3f, "fixed point");
    rig.Frame(kFrame);
    ExpectNear(Camera(rig).position, fixed, 1e-3f, "fixed, still");
    // F2 again forgets the point; the next frame chooses it anew.
    rig.race->KeyEvent(1, 113);
    EXPECT_EQ(rig.race->fixedCameraPoint.Length(), 0.0f);

    // F4, the rider's eyes: the matrix applied to (0, -0.6, 5.46), the inverse's angles.
    EXPECT_EQ(rig.race->KeyEvent(1, 115), 1);
    EXPECT_EQ(rig.race->cameraMode, CRFInteractionMode::kCameraRiderEye);
    rig.Frame(kFrame);
    Vec eye;
    m.TransformPoint(Vec(0.0f, -0.6f, 5.46f), eye);
    Matrix inverse = m;
    inverse.Invert();
    Vec eyeAngles;
    inverse.ToEulerRotating(eyeAngles);
    ExpectNear(Camera(rig).position, eye, 1e-3f, "eye");
    ExpectNear(Camera(rig).angles, eyeAngles, 1e-3f, "eye angles");
    ExpectNear(rig.listener.listenerPosition, eye, 1e-3f, "listener at the eyes");
    EXPECT_EQ(player->owner->GetMatrix().GetTranslation().Distance(m.GetTranslation()), 0.0f);
  }
}

TEST(RaceScreen, TrialsEndsAtItsTimeLimit) {
  RaceRig rig(320, 200, IPF_8_I);
  ASSERT_TRUE(rig.ok());
  gameSettings.SetSetting(kSettingLimitSwitch, 1);
  gameSettings.SetSetting(kSettingTimeLimit, 4);
  ASSERT_TRUE(rig.Start(kEventTrials, 1, 1, 0));
  CRFExec* player = FramesUntilPlayer(rig);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(rig.race->timeLimit, 4);
  while (rig.race->startCountdown >= 0.0f) rig.Frame(0.5f);
  // Just short of four minutes the run goes on; at 240 seconds it is over.
  player->lapTimes[0] = 239.0f;
  rig.Frame(kFrame);
  EXPECT_EQ(player->flags & CRFExec::kFinished, 0);
  EXPECT_EQ(rig.race->endCountdown, 0.0f);
  player->score = 1234;
  player->lapTimes[0] = 240.0f;
  rig.Frame(kFrame);
  EXPECT_NE(player->flags & CRFExec::kFinished, 0);
  EXPECT_EQ(rig.race->endCountdown, 5.0f);
  const std::string text = std::string("You finished ") +
                           CRFInteractionMode::PlaceName(player->place) + " with 1234 points!";
  EXPECT_TRUE(HasLine(rig.GameText(), text)) << Joined(rig.GameText());
  int32_t score = player->score;  // the finished rider rides on and may still score
  for (int i = 0; i < 40 && rig.modes.Top() == rig.race; ++i) {
    score = player->score;
    rig.Frame(0.25f);
  }
  EXPECT_EQ(rig.modes.Top(), nullptr);  // no high-score screen here: the race only leaves
  EXPECT_EQ(raceResult, static_cast<float>(score));
  EXPECT_GE(score, 1234);
}

TEST(RaceScreen, TheTimeLimitIsTrialsOnly) {
  for (int32_t limitSwitch : {0, 1}) {
    RaceRig rig(320, 200, IPF_8_I);
    ASSERT_TRUE(rig.ok());
    gameSettings.SetSetting(kSettingLimitSwitch, limitSwitch);
    gameSettings.SetSetting(kSettingTimeLimit, 1);
    const int32_t event = limitSwitch == 0 ? kEventTrials : kEventSingleTrack;
    ASSERT_TRUE(rig.Start(event, 1, 1, 0));
    CRFExec* player = FramesUntilPlayer(rig);
    ASSERT_NE(player, nullptr);
    while (rig.race->startCountdown >= 0.0f) rig.Frame(0.5f);
    player->lapTimes[0] = 600.0f;
    player->lapTimes[player->lap] = 600.0f;
    rig.Frame(kFrame);
    EXPECT_EQ(player->flags & CRFExec::kFinished, 0) << "event " << event;
    EXPECT_EQ(rig.race->endCountdown, 0.0f);
  }
}

TEST(RaceScreen, KeysOnTheFinishedScreenTakeBackAnEscape) {
  RaceRig rig(320, 200, IPF_8_I);
  ASSERT_TRUE(rig.ok());
  ASSERT_TRUE(rig.Start(kEventDownhill, 1, 3, 1));
  CRFExec* player = FramesUntilPlayer(rig);
  ASSERT_NE(player, nullptr);
  // Downhill is one run, and the setting the riders count against says so.
  EXPECT_EQ(rig.race->laps, 1);
  EXPECT_EQ(gameSettings.GetSetting(kSettingLaps), 1);
  EXPECT_EQ(rig.race->KeyEvent(1, 27), 0);
  EXPECT_EQ(rig.race->leaveRequested, 1);
  player->FinishRace(1);
  rig.race->leaveRequested = 0;
  rig.Frame(kFrame);
  ASSERT_GT(rig.race->endCountdown, 0.0f);
  rig.race->leaveRequested = 1;
  EXPECT_EQ(rig.race->KeyEvent(1, 65), 1);
  EXPECT_EQ(rig.race->leaveRequested, 0);
  EXPECT_EQ(rig.Frame(kFrame), InteractionMode::kFrameKeep);
}

TEST(RaceScreen, EscapeWhileRidingPopsTheRaceAtTheNextFrame) {
  // The shell record is the program's one: one rig at a time.
  RaceRig again(320, 200, IPF_8_I);
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE(again.Start(kEventGateRace, 1, 1, 5));
  ASSERT_NE(FramesUntilPlayer(again), nullptr);
  EXPECT_EQ(again.race->opponentCount, 1);  // a gate race is a duel
  CRFExec* rival = RiderOf(again.race->opponents[0]);
  ASSERT_NE(rival, nullptr);
  EXPECT_EQ(rival->nextNode, 100);
  EXPECT_EQ(again.race->opponents[1], nullptr);
  again.race->KeyEvent(1, 27);
  EXPECT_EQ(again.Frame(kFrame), InteractionMode::kFramePop);
  EXPECT_EQ(again.modes.Top(), nullptr);
  EXPECT_EQ(inRace, 0);
}

TEST(RaceScreen, ActivationClampsTheOpponentsAndLaps) {
  const struct {
    int32_t opponents, laps;
    int32_t expectedOpponents, expectedLaps;
  } cases[] = {{20, 15, 12, 10}, {-3, 0, 0, 1}, {3, 3, 3, 3}};
  RaceRig rig(320, 200, IPF_8_I);
  ASSERT_TRUE(rig.ok());
  for (const auto& c : cases) {
    ASSERT_TRUE(rig.Start(kEventSingleTrack, 2, c.laps, c.opponents));
    EXPECT_EQ(rig.race->opponentCount, c.expectedOpponents);
    EXPECT_EQ(rig.race->laps, c.expectedLaps);
    ASSERT_NE(FramesUntilPlayer(rig), nullptr);
    int32_t made = 0;
    for (Object3D* o : rig.race->opponents) made += RiderOf(o) != nullptr ? 1 : 0;
    EXPECT_EQ(made, c.expectedOpponents);
    ASSERT_EQ(rig.modes.Pop(), 1);
  }
}

TEST(RaceScreen, GammaIsAppliedOnceToEachRacesOwnPalette) {
  RaceRig rig(320, 200, IPF_8_I);
  ASSERT_TRUE(rig.ok());
  Image original;
  ASSERT_NE(rig.library.Get(&original, "GamePalette.tga", 1), nullptr);
  ASSERT_NE(original.palette, nullptr);
  gameSettings.SetSetting(kSettingGamma, 10);
  for (int race = 0; race < 3; ++race) {
    ASSERT_TRUE(rig.Start(kEventSingleTrack, 1, 1, 0));
    ASSERT_NE(rig.race->racePalette, nullptr);
    // The display shows the screen's own corrected copy; the default palette stays as drawn.
    EXPECT_EQ(rig.display.palette, rig.race->racePalette->palette);
    for (int i = 0; i < Palette::kColourBytes; ++i) {
      const int expected = static_cast<int>(std::sqrt(original.palette->colours[i] / 256.0) * 255.99);
      ASSERT_EQ(rig.race->racePalette->palette->colours[i], expected) << "race " << race << " byte " << i;
      ASSERT_EQ(defaultPalette->colours[i], original.palette->colours[i]);
    }
    ASSERT_EQ(rig.modes.Pop(), 1);
  }
}

TEST(RaceScreen, RefusalsClearInRace) {
  {
    RaceRig rig(320, 200, IPF_8_I);
    ASSERT_TRUE(rig.ok());
    shellContext.localServer = nullptr;
    EXPECT_FALSE(rig.Start(kEventSingleTrack, 1, 1, 0));
    EXPECT_EQ(inRace, 0);
    EXPECT_EQ(rig.modes.Top(), nullptr);
  }
  {
    // No mode of the race's size or of 640 x 480 on a full-screen display.
    RaceRig rig(1024, 768, IPF_8_I);
    ASSERT_TRUE(rig.ok());
    rig.race->raceWidth = 800;
    rig.race->raceHeight = 600;
    gameSettings.SetSetting(kSettingEvent, kEventSingleTrack);
    EXPECT_EQ(rig.modes.Push(rig.race), 0);
    EXPECT_EQ(inRace, 0);
  }
  {
    // A race picture without a palette.
    RaceRig rig(320, 200, IPF_8_I);
    ASSERT_TRUE(rig.ok());
    const std::string folder = TempDir() + "/no_palette";
    mkdir(folder.c_str(), 0755);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    mkdir("library", 0755);
    Image picture(4, 4, IPF_888_RGB, nullptr);
    ASSERT_EQ(picture.Save("library\\GamePalette.tga"), 1);
    Library bare;
    shellContext.library = &bare;
    EXPECT_EQ(rig.modes.Push(rig.race), 0);
    EXPECT_EQ(inRace, 0);
    shellContext.library = &rig.library;
  }
}

TEST(RaceScreen, PlaceNamesAndResults) {
  const char* names[] = {"", "1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th",
                         "9th", "10th", "11th", "12th", "13th", ""};
  for (int32_t place = 0; place <= 14; ++place) {
    EXPECT_STREQ(CRFInteractionMode::PlaceName(place), names[place]) << place;
  }
  EXPECT_STREQ(CRFInteractionMode::PlaceName(-1), "");
  ShellContext shell;
  CRFInteractionMode race(&shell);
  CRFExec rider(nullptr);
  rider.lapTimes[0] = 60.0f;
  rider.lapTimes[1] = 70.0f;
  rider.lapTimes[2] = 80.0f;
  rider.score = 77;
  race.laps = 3;
  gameSettings.SetSetting(kSettingEvent, kEventSingleTrack);
  EXPECT_FLOAT_EQ(race.RaceResultOf(rider), 70.0f);
  race.laps = 1;
  EXPECT_FLOAT_EQ(race.RaceResultOf(rider), 60.0f);
  race.laps = 0;  // never a division by zero
  EXPECT_FLOAT_EQ(race.RaceResultOf(rider), 60.0f);
  gameSettings.SetSetting(kSettingEvent, kEventDownhill);
  EXPECT_FLOAT_EQ(race.RaceResultOf(rider), 60.0f);
  gameSettings.SetSetting(kSettingEvent, kEventTrials);
  EXPECT_FLOAT_EQ(race.RaceResultOf(rider), 77.0f);
  gameSettings = GameSettings();
}

TEST(RaceScreen, TheCrowdIsHeardOnceEvenAfterAnEmptyFrame) {
  RaceRig rig(320, 200, IPF_8_I);
  ASSERT_TRUE(rig.ok());
  ASSERT_TRUE(rig.Start(kEventSingleTrack, 1, 1, 0));
  CRFExec* player = FramesUntilPlayer(rig);
  ASSERT_NE(player, nullptr);
  auto [clap, bummer] = AddCrowd(rig.world);
  player->FinishRace(1);
  rig.Frame(kFrame);
  EXPECT_EQ(rig.race->endCountdown, 5.0f);
  rig.Frame(0.0f);
  EXPECT_EQ(rig.race->endCountdown, 5.0f);
  rig.Frame(kFrame);
  EXPECT_EQ(clap->plays, 1);  // alone in the race, so first
  EXPECT_EQ(bummer->plays, 0);
}

}  // namespace
