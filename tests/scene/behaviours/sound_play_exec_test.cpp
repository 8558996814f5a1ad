// Tests of the sound player: its parameters, starting a voice in a one-machine session (plain
// or positioned, looping or once), retrying for a missing sound or a busy sound, and its own
// copy of the sound name.
#include "scene/behaviours/sound_play_exec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_net/local_server.h"
#include "audio_net/sound.h"
#include "core/str.h"
#include "scene/behaviours/standard_smart_solid_module.h"
#include "scene/engine_objects.h"
#include "scene/model3d.h"
#include "scene/object3d.h"

namespace {

// A sound that plays in memory and records where it was placed.
class FakeSound : public Sound {
public:
  explicit FakeSound(const char* soundName) { name.Assign(soundName); }
  int Play() override {
    flags |= kPlaying;
    ++plays;
    return 0;
  }
  int Stop() override {
    flags &= ~kPlaying;
    return 0;
  }
  Sound* Duplicate() override {
    auto* voice = new FakeSound(name.Text());
    children.Append(voice);
    return voice;
  }
  int SetVolume(float newVolume) override {
    volume = newVolume;
    ++volumeCalls;
    return 0;
  }
  int SetPosition3D(const Vec& newPosition) override {
    position = newPosition;
    ++placements;
    return 0;
  }
  // The voice comes to its end.
  void Finish() { flags &= ~kPlaying; }
  int plays = 0, volumeCalls = 0, placements = 0;
};

class SoundPlayer : public ::testing::Test {
protected:
  static void SetUpTestSuite() { StandardSmartSolidModule().Install(); }

  void SetUp() override {
    objectPool.Clear();
    world = new Model3D();
    world->InsertSubModel(new Model3D(Model3D::kConstructed, world), -1);
    world->SetServer(&server);
    server.AttachModel(world);
    wind = new FakeSound("wind");
    world->InsertSound(wind, -1);
  }
  void TearDown() override {
    world->SetServer(nullptr);
    server.AttachModel(nullptr);
    delete world;
    objectPool.Clear();
  }

  // A shared sound player at the position with the given parameter lines.
  Object3D* AddPlayer(const std::vector<std::string>& lines, const Vec& at = Vec(0, 0, 0)) {
    Object3D* object = CreateObject(world, nullptr);
    for (const std::string& line : lines) object->parameterLines.Append(new Str(line.c_str()));
    object->SetPosition(at);
    SetObjectBehaviour(object, SoundPlayCreator::kName);
    return AddObject(world, object);
  }
  static SoundPlayExec* PlayerOf(Object3D* object) {
    SmartSolid* behaviour = GetObjectBehaviour(object);
    EXPECT_NE(behaviour, nullptr);
    EXPECT_EQ(behaviour->GetType(), SoundPlayExec::ClassRecord());
    return static_cast<SoundPlayExec*>(behaviour);
  }

  LocalServer server;
  Model3D* world = nullptr;
  FakeSound* wind = nullptr;
};

TEST_F(SoundPlayer, ReadsItsParametersOnce) {
  struct Case {
    std::vector<std::string> lines;
    float ambient, quadratic, linear;
    int32_t loop;
    const char* sound;
  };
  const std::vector<Case> cases = {
      {{}, 1.0f, 0.0f, 0.0f, 0, nullptr},
      {{"sound wind", "ambient 0.25", "quadraticAtten 0.5", "linearAtten 2", "loop on"},
       0.25f, 0.5f, 2.0f, 1, "wind"},
      {{"loop ON"}, 1.0f, 0.0f, 0.0f, 0, nullptr},
      {{"loop on [comment]"}, 1.0f, 0.0f, 0.0f, 0, nullptr},
      {{"LOOP on", "Sound wind [help]"}, 1.0f, 0.0f, 0.0f, 1, "wind [help]"},
  };
  for (const Case& c : cases) {
    SoundPlayExec* player = PlayerOf(AddPlayer(c.lines));
    EXPECT_EQ(player->ambient, c.ambient);
    EXPECT_EQ(player->quadraticAtten, c.quadratic);
    EXPECT_EQ(player->linearAtten, c.linear);
    EXPECT_EQ(player->loop, c.loop);
    if (c.sound == nullptr) {
      EXPECT_EQ(player->SoundName(), nullptr);
    } else {
      EXPECT_STREQ(player->SoundName(), c.sound);
    }
  }
  // Second pass.
  Object3D* object = AddPlayer({});
  EXPECT_NE(object->flags & SmartSolid::kOwnerSecondPass, 0);
  EXPECT_EQ(object->flags & SmartSolid::kOwnerFirstPass, 0);
}

TEST_F(SoundPlayer, PlainVoiceStartsAtItsVolumeAndPlaysOnce) {
  SoundPlayExec* player = PlayerOf(AddPlayer({"sound wind", "ambient 0.5"}, Vec(3, 4, 5)));
  EXPECT_EQ(player->voice, wind);
  EXPECT_EQ(wind->plays, 1);
  EXPECT_NE(wind->IsPlaying(), 0);
  EXPECT_EQ(wind->volume, 0.5f);
  EXPECT_EQ(wind->IsLooping(), 0);
  EXPECT_EQ(wind->placements, 0);  // not a 3-D sound
  // The voice comes to its end: the player keeps it and does not start it again.
  wind->Finish();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(server.Update(0.1f), 1);
  EXPECT_EQ(player->voice, wind);
  EXPECT_EQ(wind->plays, 1);
  EXPECT_EQ(wind->IsPlaying(), 0);
}

TEST_F(SoundPlayer, PositionedVoiceIsPlacedAtItsObjectWhenItStarts) {
  // Only quadraticAtten or linearAtten being non-zero makes it 3-D; linear alone counts.
  SoundPlayExec* player = PlayerOf(
      AddPlayer({"sound wind", "ambient 2.0", "linearAtten 2.0", "loop on"}, Vec(3, 4, 5)));
  ASSERT_EQ(player->voice, wind);
  EXPECT_EQ(wind->referenceGain, 2.0f);
  EXPECT_EQ(wind->rolloff, 0.0f);
  EXPECT_EQ(wind->position.x, 3.0f);
  EXPECT_EQ(wind->position.y, 4.0f);
  EXPECT_EQ(wind->position.z, 5.0f);
  EXPECT_EQ(wind->volumeCalls, 0);
  EXPECT_NE(wind->IsLooping(), 0);
  EXPECT_NE(wind->IsPlaying(), 0);
  // The position is set once: moving the object later leaves the voice where it started.
  Object3D* owner = player->GetOwner();
  SetObjectPosition(owner, Vec(30, 40, 50));
  for (int i = 0; i < 2; ++i) ASSERT_EQ(server.Update(0.1f), 1);
  EXPECT_EQ(owner->GetPosition().x, 30.0f);
  EXPECT_EQ(wind->position.x, 3.0f);
  EXPECT_NE(wind->IsPlaying(), 0);  // a looping voice plays on
}

TEST_F(SoundPlayer, BusySoundGivesADuplicate) {
  wind->Play();
  SoundPlayExec* player = PlayerOf(AddPlayer({"sound wind", "quadraticAtten 0.5"}));
  ASSERT_NE(player->voice, nullptr);
  EXPECT_NE(player->voice, wind);
  EXPECT_EQ(wind->Children().IndexOf(player->voice), 0);
  EXPECT_NE(player->voice->IsPlaying(), 0);
  EXPECT_EQ(player->voice->rolloff, 0.5f);
}

TEST_F(SoundPlayer, MissingSoundStaysSilentAndIsRetriedEveryUpdate) {
  for (const char* line : {"sound breeze", "sound wind [sound database object name]",
                           "sound Wind"}) {
    SoundPlayExec* player = PlayerOf(AddPlayer({line}));
    EXPECT_EQ(player->voice, nullptr) << line;
  }
  SoundPlayExec* player = PlayerOf(AddPlayer({"sound gust", "loop on"}));
  ASSERT_EQ(server.Update(0.1f), 1);
  EXPECT_EQ(player->voice, nullptr);
  EXPECT_EQ(wind->plays, 0);
  // The sound arrives in the library: the next second-pass update starts it.
  auto* gust = new FakeSound("gust");
  world->InsertSound(gust, -1);
  ASSERT_EQ(server.Update(0.1f), 1);
  EXPECT_EQ(player->voice, gust);
  EXPECT_NE(gust->IsPlaying(), 0);
  EXPECT_NE(gust->IsLooping(), 0);
  EXPECT_EQ(wind->plays, 0);
}

TEST_F(SoundPlayer, WithEveryVoiceBusyItWaitsForOneToFallSilent) {
  wind->Play();
  for (int i = 0; i < SoundPlayExec::kMaxVoices; ++i) {
    Sound* voice = wind->Duplicate();
    voice->Play();
  }
  ASSERT_EQ(wind->Children().Count(), 255);
  SoundPlayExec* player = PlayerOf(AddPlayer({"sound wind"}));
  EXPECT_EQ(player->voice, nullptr);
  ASSERT_EQ(server.Update(0.1f), 1);
  EXPECT_EQ(player->voice, nullptr);
  EXPECT_EQ(wind->Children().Count(), 255);
  // One voice falls silent: it is taken, and no 256th is made.
  auto* freed = static_cast<FakeSound*>(wind->Children().At(100));
  freed->Finish();
  ASSERT_EQ(server.Update(0.1f), 1);
  EXPECT_EQ(player->voice, freed);
  EXPECT_NE(freed->IsPlaying(), 0);
  EXPECT_EQ(wind->Children().Count(), 255);
}

TEST_F(SoundPlayer, KeepsItsOwnCopyOfTheSoundName) {
  auto* gust = new FakeSound("gust");
  Object3D* object = AddPlayer({"sound gust"});
  SoundPlayExec* player = PlayerOf(object);
  ASSERT_EQ(player->voice, nullptr);
  // The line is freed and replaced while the player still waits for its sound.
  object->parameterLines.Clear();
  object->parameterLines.Append(new Str("sound XXXXXXXXXXXXXXXXXXXXXXXXXXXX"));
  EXPECT_STREQ(player->SoundName(), "gust");
  world->InsertSound(gust, -1);
  ASSERT_EQ(server.Update(0.1f), 1);
  EXPECT_EQ(player->voice, gust);
}

TEST_F(SoundPlayer, WithoutAWorldNothingPlays) {
  Object3D loose(nullptr);
  loose.parameterLines.Append(new Str("sound wind"));
  SoundPlayExec player(&loose);
  EXPECT_EQ(player.voice, nullptr);
  EXPECT_EQ(player.Update(0.1f), 1);
  EXPECT_EQ(player.voice, nullptr);
  SoundPlayExec orphan(nullptr);
  EXPECT_EQ(orphan.Update(0.1f), 1);
  EXPECT_EQ(wind->plays, 0);
}

}  // namespace
