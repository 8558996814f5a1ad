// Tests of the demo set's sounds: every name the game looks up, deterministic non-silent waves,
// seamless loops, the music read by mido and converted to the end, and the sound boxes that
// bind to the wave and MIDI devices.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audio_net/direct_sound_wave_device.h"
#include "audio_net/midi_device.h"
#include "audio_net/midi_sound.h"
#include "audio_net/wave_sound.h"
#include "platform/memory/memory_midi_stream.h"
#include "platform/memory/memory_wave_output.h"
#include "platform/midi_stream.h"
#include "platform/wave_output.h"
#include "scene/model3d.h"
#include "tests/support/python.h"
#include "tests/support/temp_files.h"
#include "tools/lib/demo_data.h"
#include "tools/lib/demo_sounds.h"

namespace {

// The pattern is a printf format that takes one or two ints. A pattern with a single %d ignores b,
// which is why b can default to 0. For example "m%dyahoo%d" with 3 and 4 gives "m3yahoo4". Text
// past 63 characters would be cut off.
std::string Name(const char* pattern, int a, int b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

TEST(DemoSounds, EveryNameTheGameLooksUpIsInTheRaceBox) {
  const std::vector<std::string> list = DemoRaceSoundNames();
  const std::set<std::string> names(list.begin(), list.end());
  EXPECT_EQ(names.size(), list.size());  // no name twice
  for (const char* fixed : {"WindLoop", "landBunnyHop", "LandTrick", "chainslap", "crash_tumble",
                            "crowd_clap", "crowd_bummer"}) {
    EXPECT_TRUE(names.count(fixed)) << fixed;
  }
  // Voices: the player's rider % 6 (0..5) and the computer riders' skins 1..6; cheers
  // floor(1 + 6 x r / 32767) and wipeouts floor(1 + 2 x r / 32767) for r up to 32767.
  for (const char* g : {"m", "f"}) {
    for (int voice = 0; voice <= 6; ++voice) {
      EXPECT_TRUE(names.count(Name((std::string(g) + "%dLandGrunt").c_str(), voice))) << g << voice;
      // The draws sit at the edges of the floor formulas. 5461 still gives cheer 1 (1 + 32766 /
      // 32767), 16000 gives 3, 32766 gives 6, and only 32767 reaches 7. The same draws give
      // wipeouts 1, 1, 1, 2 and 3, so the rare top names must be in the box too.
      for (int r : {0, 5461, 16000, 32766, 32767}) {
        const int cheer = static_cast<int>(std::floor(1.0f + 6.0f * r / 32767.0f));
        const int wipeout = static_cast<int>(std::floor(1.0f + 2.0f * r / 32767.0f));
        EXPECT_TRUE(names.count(Name((std::string(g) + "%dyahoo%d").c_str(), voice, cheer)));
        EXPECT_TRUE(names.count(Name((std::string(g) + "%dwipeout%d").c_str(), voice, wipeout)));
      }
    }
  }
  const std::vector<std::string> ambient = DemoAmbientSoundNames();
  for (const char* track : {"ambient creek", "ambient birds", "ambient crowd", "ambient wind",
                            "ambient music"}) {
    EXPECT_NE(std::find(ambient.begin(), ambient.end(), track), ambient.end()) << track;
  }
}

TEST(DemoSounds, WavesAreDeterministicAudibleAndWithinTheirPeak) {
  std::vector<std::string> names = DemoRaceSoundNames();
  // These come from the ambient and menu sets, which the race list does not supply. "ambient
  // music" stays out because it is a MIDI piece from MakeDemoMusic, not a wave.
  for (const char* more : {"ambient creek", "ambient birds", "ambient crowd", "ambient wind", "Over",
                           "Pick", "clap", "click"}) {
    names.push_back(more);
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const DemoWave a = MakeDemoWave(name);
    // Fatal on failure, because the mean square below divides by the number of samples.
    ASSERT_GT(a.samples.size(), 100u);
    EXPECT_EQ(a.rate, 22050);
    int peak = 0;
    double sum = 0;
    for (int16_t s : a.samples) {
      peak = std::max(peak, std::abs(static_cast<int>(s)));
      sum += static_cast<double>(s) * s;
    }
    // 0.8 x 32768 is 26214.4, so 26215 leaves room for rounding up. The lower bound that follows
    // rejects a wave left far below that level.
    EXPECT_LE(peak, 26215);  // 0.8 of full scale
    EXPECT_GT(peak, 20000);
    // The root mean square catches a wave that is nearly silent but for a click. One sample of
    // 26000 among 22050 zeros passes both peak checks, yet its value here is only about 175.
    EXPECT_GT(std::sqrt(sum / a.samples.size()), 500.0);
    // Different sounds, the same every time.
    if (name == "m0yahoo1" || name == "WindLoop") {
      EXPECT_EQ(MakeDemoWave(name).samples, a.samples);
    }
  }
  EXPECT_NE(MakeDemoWave("m0yahoo1").samples, MakeDemoWave("m0yahoo2").samples);
  EXPECT_NE(MakeDemoWave("m2LandGrunt").samples, MakeDemoWave("f2LandGrunt").samples);
  // An unknown name is answered with an empty wave, so callers can test for it by the sample
  // count.
  EXPECT_TRUE(MakeDemoWave("no such sound").samples.empty());
}

TEST(DemoSounds, LoopsJoinWithoutAStep) {
  for (const char* name : {"WindLoop", "ambient creek", "ambient birds", "ambient crowd", "ambient wind"}) {
    SCOPED_TRACE(name);
    const DemoWave w = MakeDemoWave(name);
    // The jump from the last sample to the first is no larger than the steps inside.
    int largest = 0;
    // Starts at 1 since each step is measured from the sample before. The int16_t operands are
    // promoted to int, so even a step from -32768 to 32767 does not overflow.
    for (size_t i = 1; i < w.samples.size(); ++i) {
      largest = std::max(largest, std::abs(w.samples[i] - w.samples[i - 1]));
    }
    EXPECT_LE(std::abs(w.samples.front() - w.samples.back()), largest);
  }
}

TEST(DemoSounds, TheMusicIsAStandardMIDIFileThatConvertsToItsEnd) {
  const std::vector<uint8_t> music = MakeDemoMusic();
  EXPECT_EQ(MakeDemoMusic(), music);
  const std::string file = TempDir() + "/music.mid";
  WriteFile(file, std::string(music.begin(), music.end()));
  // A note_on with velocity 0 means note off in MIDI, so the script leaves it out. The count over
  // the converted buffers below uses the same rule, or the two totals could not be compared.
  const std::string mido = CheckedPython(
      "import mido\n"
      "f = mido.MidiFile('" + file + "')\n"
      "notes = sum(1 for t in f.tracks for m in t if m.type == 'note_on' and m.velocity > 0)\n"
      "out.write(b'%d %d %d %d' % (f.type, f.ticks_per_beat, len(f.tracks), notes))\n");
  int format = 0, division = 0, tracks = 0, notes = 0;
  ASSERT_EQ(std::sscanf(mido.c_str(), "%d %d %d %d", &format, &division, &tracks, &notes), 4) << mido;
  EXPECT_EQ(format, 1);
  EXPECT_EQ(tracks, 5);
  EXPECT_GT(notes, 500);

  MIDIDevice device;
  MIDISound sound(&device);
  // Load of a sound returns 0 on success, while Load of a Model3D returns 1.
  ASSERT_EQ(sound.Load(file.c_str()), 0);
  EXPECT_EQ(sound.division, division);
  std::vector<uint8_t> block(midi::kBufferBytes);
  MIDIBuffer b;
  // The buffer only points at the vector's memory, so block must stay alive and keep its size
  // while b is in use.
  b.header.data = block.data();
  b.header.capacity = b.capacity = midi::kBufferBytes;
  int r = 0, buffers = 0, ons = 0;
  // The first argument is true for the first buffer only; later calls carry on from where the last
  // one stopped. Any non-zero result leaves the loop, so the check after it has to tell the end of
  // the music from an error.
  while ((r = sound.FillBuffer(buffers == 0, b)) == 0) {
    ++buffers;
    // A short stream event takes 12 bytes: three 32-bit words for delta time, stream id and the
    // event itself.
    for (uint32_t i = 0; i < b.bytesUsed / 12; ++i) {
      MidiStreamEvent e;
      MidiStreamEventAt(b.header, i, e);
      // The status is in the low byte, with the channel in its lower four bits, and the velocity
      // is in the third byte. 0x00643C90 is thus a note on for channel 0, note 0x3C, velocity 100,
      // and is counted.
      if ((e.event & 0xF0) == 0x90 && ((e.event >> 16) & 0xFF) != 0) ++ons;
    }
  }
  EXPECT_EQ(r, midi::kMusicEnded);
  // Equal totals show that no note was lost or doubled where one buffer ends and the next begins.
  EXPECT_EQ(ons, notes);
  EXPECT_GT(buffers, 20);
}

// The step run into a folder of its own, as `crf-data make` runs it.
class DemoSoundStep : public ::testing::Test {
protected:
  // Runs once for all tests of the fixture, which then share the written folder and the item list
  // through the static pointers. The tests only read them, so their order does not matter.
  static void SetUpTestSuite() {
    dir = new std::string(TempDir() + "/set");
    DemoContext context(*dir, 1, true);
    ASSERT_EQ(MakeDemoSounds(context), 1);
    ASSERT_FALSE(context.Failed());
    // A vector of its own, because the context is destroyed when this function returns.
    items = new std::vector<ArchiveItem>(context.ArchiveItems());
  }
  // If the setup stopped early, items is still null, and deleting a null pointer does nothing.
  static void TearDownTestSuite() {
    delete dir;
    delete items;
  }
  // Loads a box and binds it to the devices from inside the set's folder, as the game does.
  static std::unique_ptr<Model3D> LoadAndBind(const std::string& box, SoundDevice& device) {
    auto model = std::make_unique<Model3D>();
    model->fileName.Assign((*dir + "/library/" + box).c_str());
    EXPECT_EQ(model->Load(), 1) << box;
    char here[4096];
    EXPECT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(chdir(dir->c_str()), 0);
    device.BindModel(model.get());
    EXPECT_EQ(chdir(here), 0);
    return model;
  }
  static std::string* dir;
  static std::vector<ArchiveItem>* items;
};
std::string* DemoSoundStep::dir = nullptr;
std::vector<ArchiveItem>* DemoSoundStep::items = nullptr;

TEST_F(DemoSoundStep, TheRaceBoxBindsToWaveSoundsWithTheirSamples) {
  MemoryWaveOutput output;
  SetWaveOutput(&output);
  {
    // The inner block makes the device go away before the output is unregistered and destroyed.
    DirectSoundWaveDevice device;
    int token = 0;
    // There is no real window here; the address of a local int serves as a non-null handle.
    device.SetWindow(reinterpret_cast<PlatformWindow*>(&token));
    ASSERT_EQ(device.Open(), 0);
    std::unique_ptr<Model3D> box = LoadAndBind("sounds.box", device);
    const std::vector<std::string> names = DemoRaceSoundNames();
    ASSERT_EQ(box->GetSoundCount(), static_cast<int32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
      Sound* s = box->GetSound(static_cast<int32_t>(i));
      ASSERT_NE(s, nullptr);
      EXPECT_STREQ(s->name.Text(), names[i].c_str());
      // Confirms the class before the static_cast below, which does no check of its own.
      ASSERT_EQ(s->GetType(), WaveSound::ClassRecord()) << names[i];
      const WaveSound* w = static_cast<WaveSound*>(s);
      // The bound sound counts bytes, two for each 16-bit sample: 22050 samples make 44100.
      EXPECT_EQ(w->samples.Count(), static_cast<int32_t>(MakeDemoWave(names[i]).samples.size() * 2));
    }
    Sound* wind = box->FindSoundByName("WindLoop");
    ASSERT_NE(wind, nullptr);
    wind->SetLooping(1);
    EXPECT_EQ(wind->Play(), 0);
    // The box is released while the device its sounds are bound to still exists, even though
    // WindLoop is still playing.
    box.reset();
  }
  SetWaveOutput(nullptr);
  // Files sox reads.
  const std::string wav = *dir + "/library/sounds/m3yahoo4.wav";
  // soxi prints one value a line: sample rate, channels, then bits per sample.
  EXPECT_EQ(CheckedPython("import subprocess\nfor o in ['-r', '-c', '-b']:\n"
                          "    out.write(subprocess.run(['soxi', o, '" + wav +
                          "'], stdout=subprocess.PIPE).stdout)\n"),
            "22050\n1\n16\n");
}

TEST_F(DemoSoundStep, TheAmbientBoxHoldsTheTrackSoundsAndTheMusicLoops) {
  MemoryMidiStream sink;
  SetMidiStreamService(&sink);
  {
    MIDIDevice device;
    ASSERT_EQ(device.Open(), 0);
    std::unique_ptr<Model3D> box = LoadAndBind("ambient sounds.box", device);
    Sound* music = box->FindSoundByName("ambient music");
    ASSERT_NE(music, nullptr);
    ASSERT_EQ(music->GetType(), MIDISound::ClassRecord());
    EXPECT_EQ(static_cast<MIDISound*>(music)->tracks.Count(), 5);
    EXPECT_EQ(box->FindSoundByName("ambient creek")->GetType(), Sound::ClassRecord());  // for the wave device
    music->SetLooping(1);
    ASSERT_EQ(music->Play(), 0);
    // Past the end of the 80-second piece: it starts again.
    for (int i = 0; i < 20; ++i) {
      sink.Pump(10000000, 20000);
      // Waits in each round until the device has dealt with an end of the music, so that a restart
      // is in place before the next pump.
      device.WaitForEndHandling();
    }
    EXPECT_EQ(music->IsPlaying(), 1);
    // The playing flag alone could stay set on music that had stalled, so the events that reached
    // the sink are counted as well: more than 3400.
    EXPECT_GT(sink.Played().size(), 1700u * 2);
    EXPECT_EQ(music->Stop(), 0);
    box.reset();
  }
  SetMidiStreamService(nullptr);
}

TEST_F(DemoSoundStep, BothBoxesAreInTheArchive) {
  std::set<std::string> names;
  for (const ArchiveItem& item : *items) names.insert(item.name);
  EXPECT_TRUE(names.count("sounds.box"));
  EXPECT_TRUE(names.count("ambient sounds.box"));
}

TEST(DemoSounds, MenuBoxesCarryTheirSamples) {
  Model3D menus, scores;
  ASSERT_EQ(AddDemoMenuSounds(menus), 1);
  ASSERT_EQ(AddDemoHighScoreSounds(scores), 1);
  // Only the first entry spells out std::pair; the element type is deduced from it, and the other
  // braces are converted to that type.
  for (auto [box, name] : {std::pair{&menus, "Over"}, {&menus, "Pick"}, {&scores, "clap"}, {&scores, "click"}}) {
    Sound* s = box->FindSoundByName(name);
    ASSERT_NE(s, nullptr) << name;
    // No device is bound in this test, so the sounds must be WaveSounds with samples as soon as
    // they are added. In the race box test the same check comes after a bind.
    ASSERT_EQ(s->GetType(), WaveSound::ClassRecord());
    EXPECT_GT(static_cast<WaveSound*>(s)->samples.Count(), 100);
  }
}

}  // namespace
