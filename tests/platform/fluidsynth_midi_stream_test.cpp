// Tests of the FluidSynth MIDI stream: one rendering of a one-note file through the MIDI device
// (it loads the 148 MB General MIDI font, so only once), and a missing font.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio_net/midi_device.h"
#include "audio_net/midi_sound.h"
#include "platform/fluidsynth/fluidsynth_midi_stream.h"
#include "platform/midi_stream.h"
#include "tests/support/temp_files.h"

namespace {

std::string OneNoteFile() {
  // Format 0, division 96: piano, middle C for a quarter note, at 120 quarters a minute.
  const unsigned char bytes[] = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
      'M', 'T', 'r', 'k', 0, 0, 0, 15,
      0x00, 0xC0, 0x00,        // program 0
      0x00, 0x90, 0x3C, 0x64,  // note on
      0x60, 0x80, 0x3C, 0x00,  // note off a quarter later
      0x00, 0xFF, 0x2F, 0x00};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

double Rms(const std::vector<int16_t>& v) {
  double sum = 0;
  for (int16_t s : v) sum += static_cast<double>(s) * s;
  return v.empty() ? 0 : std::sqrt(sum / static_cast<double>(v.size())) / 32767.0;
}

TEST(FluidSynthMidiStream, RendersAOneNoteFileToSound) {
  MidiStreamService* service = NewOfflineFluidSynthMidiStream(FLUIDSYNTH_DEFAULT_SOUND_FONT);
  ASSERT_NE(service, nullptr);
  SetMidiStreamService(service);
  {
    MIDIDevice device;
    ASSERT_EQ(device.Open(), 0) << "the sound font " << FLUIDSYNTH_DEFAULT_SOUND_FONT << " is needed";
    const std::string file = TempDir() + "/one note.mid";
    WriteFile(file, OneNoteFile());
    MIDISound* sound = new MIDISound(&device);
    device.Append(sound);
    ASSERT_EQ(sound->Load(file.c_str()), 0);
    ASSERT_EQ(sound->Play(), 0);

    // Half a second holds the note; the second after its release fades out.
    std::vector<int16_t> note(FLUIDSYNTH_RATE / 2 * 2), after(FLUIDSYNTH_RATE * 2 * 2);
    for (size_t at = 0; at < note.size(); at += 2 * 441) {
      ASSERT_EQ(FluidSynthRender(device.stream, note.data() + at, 441), 0);
    }
    for (size_t at = 0; at < after.size(); at += 2 * 441) {
      FluidSynthRender(device.stream, after.data() + at, 441);
      device.WaitForEndHandling();
    }
    EXPECT_GT(Rms(note), 0.01);
    std::vector<int16_t> tail(after.end() - FLUIDSYNTH_RATE / 10 * 2, after.end());
    EXPECT_LT(Rms(tail), Rms(note) / 10);
    EXPECT_EQ(sound->IsPlaying(), 0);  // the music ended by itself
  }
  SetMidiStreamService(nullptr);
  DeleteOfflineFluidSynthMidiStream(service);
}

TEST(FluidSynthMidiStream, WithoutTheSoundFontNothingOpens) {
  MidiStreamService* service = NewOfflineFluidSynthMidiStream("/no/such/font.sf2");
  SetMidiStreamService(service);
  MIDIDevice device;
  EXPECT_EQ(device.Open(), -3);
  SetMidiStreamService(nullptr);
  DeleteOfflineFluidSynthMidiStream(service);
}

}  // namespace
