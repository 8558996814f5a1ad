// Tests of the engine interface for a model's sounds: lookups, pausing, resuming and stopping
// the library, playing with new voices and finding a free voice.
#include "audio_net/engine_sounds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_net/sound.h"
#include "scene/model3d.h"

namespace {

// A sound that plays in memory and keeps a journal of the calls it got.
class FakeSound : public Sound {
public:
  explicit FakeSound(const char* soundName, std::vector<std::string>* log = nullptr)
      : log(log) {
    name.Assign(soundName);
  }
  int Play() override {
    flags |= kPlaying;
    Note("play");
    return 0;
  }
  int Stop() override {
    flags &= ~kPlaying;
    Note("stop");
    return 0;
  }
  int Seek(float fraction) override {
    Note("seek " + std::to_string(static_cast<int>(fraction)));
    return 0;
  }
  Sound* Duplicate() override {
    if (!canDuplicate) return nullptr;
    auto* voice = new FakeSound(name.Text(), log);
    children.Append(voice);
    return voice;
  }
  int SetVolume(float newVolume) override {
    volume = newVolume;
    return 0;
  }
  void Note(const std::string& what) {
    if (log != nullptr) log->push_back(std::string(name.Text()) + " " + what);
  }
  std::vector<std::string>* log;
  bool canDuplicate = true;
};

class EngineSoundsTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"wind", "bell", "wind"}) {
      auto* sound = new FakeSound(name, &log);
      sounds.push_back(sound);
      world.InsertSound(sound, -1);
    }
  }
  Model3D world;
  std::vector<FakeSound*> sounds;
  std::vector<std::string> log;
};

TEST_F(EngineSoundsTest, LookupsByNameAndIndex) {
  EXPECT_EQ(FindSound(&world, 2, "wind"), sounds[0]);  // the first of the name; index unused
  EXPECT_EQ(FindSound(&world, 0, "Wind"), nullptr);
  EXPECT_EQ(FindSound(&world, 1, nullptr), sounds[1]);
  for (int32_t index : {-1, 3, 100}) EXPECT_EQ(FindSound(&world, index, nullptr), nullptr);
  EXPECT_EQ(FindSound(nullptr, 0, nullptr), nullptr);
}

TEST_F(EngineSoundsTest, LibraryWidePauseResumeAndStop) {
  sounds[0]->Play();
  sounds[2]->Play();
  Sound* voice = sounds[1]->Duplicate();
  voice->Play();
  log.clear();
  PauseModelSounds(&world);
  // Every playing sound of the library, with its voices, stops; the silent ones stay silent.
  EXPECT_EQ(log, (std::vector<std::string>{"wind stop", "bell stop", "wind stop"}));
  log.clear();
  ResumeModelSounds(&world);
  EXPECT_EQ(log, (std::vector<std::string>{"wind play", "bell play", "wind play"}));
  log.clear();
  StopModelSounds(&world);
  // Each library sound stopped and wound back; voices are not visited.
  EXPECT_EQ(log, (std::vector<std::string>{"wind stop", "wind seek 0", "bell stop", "bell seek 0",
                                           "wind stop", "wind seek 0"}));
  EXPECT_NE(voice->IsPlaying(), 0);
}

TEST_F(EngineSoundsTest, PlayingWithNewVoices) {
  FakeSound* bell = sounds[1];
  EXPECT_EQ(PlaySound(bell, 0), bell);
  EXPECT_NE(bell->IsPlaying(), 0);
  Sound* voice = PlaySound(bell, 1);
  ASSERT_NE(voice, nullptr);
  EXPECT_NE(voice, bell);
  EXPECT_NE(voice->IsPlaying(), 0);
  bell->canDuplicate = false;
  EXPECT_EQ(PlaySound(bell, 1), nullptr);
  EXPECT_EQ(PlaySound(nullptr, 0), nullptr);
}

TEST_F(EngineSoundsTest, FreeVoices) {
  FakeSound* bell = sounds[1];
  EXPECT_EQ(GetFreeSoundVoice(bell, 0), bell);  // silent: the sound itself
  bell->Play();
  // Playing, no voices, maximum 0: none.
  EXPECT_EQ(GetFreeSoundVoice(bell, 0), nullptr);
  // Below the maximum: a new voice, not yet playing.
  Sound* first = GetFreeSoundVoice(bell, 2);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->IsPlaying(), 0);
  EXPECT_EQ(bell->Children().Count(), 1);
  // A silent voice is handed out again, with its looping cleared.
  first->SetLooping(1);
  EXPECT_EQ(GetFreeSoundVoice(bell, 2), first);
  EXPECT_EQ(first->IsLooping(), 0);
  first->Play();
  Sound* second = GetFreeSoundVoice(bell, 2);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  second->Play();
  // Every voice plays and the maximum is reached.
  EXPECT_EQ(GetFreeSoundVoice(bell, 2), nullptr);
  EXPECT_EQ(bell->Children().Count(), 2);
  EXPECT_EQ(GetFreeSoundVoice(nullptr, 2), nullptr);
}

TEST_F(EngineSoundsTest, Settings) {
  FakeSound* wind = sounds[0];
  SetSoundLooping(wind, 1);
  EXPECT_EQ(wind->IsLooping(), 1);
  SetSoundLooping(wind, 0);
  EXPECT_EQ(wind->IsLooping(), 0);
  SetSoundVolume(wind, 0.5f);
  EXPECT_FLOAT_EQ(wind->volume, 0.5f);
  // Without a device a position changes nothing; the attenuation values are stored.
  SetSoundAttenuation(wind, 2.0f, 9.0f, 0.25f);
  EXPECT_FLOAT_EQ(wind->referenceGain, 2.0f);
  EXPECT_FLOAT_EQ(wind->rolloff, 0.25f);
  SetSoundPosition(wind, Vec(1, 2, 3));
  EXPECT_EQ(wind->flags & Sound::kPositioned3D, 0u);
}

}  // namespace
