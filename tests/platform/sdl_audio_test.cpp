// Tests of our audio mixer (levels, pan, looping, seeking, shared samples, resampling) and of the
// SDL wave output under SDL's "disk" audio driver, and of voice changes while the audio thread
// mixes under the "dummy" driver.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl/sdl_audio_mixer.h"
#include "platform/sdl/sdl_audio_output.h"
#include "platform/wave_output.h"
#include "tests/support/temp_files.h"

namespace {

// Feeds generated waves to the software mixer and to the SDL-backed wave output, then judges the
// 16-bit stereo that comes back by its level, its zero crossings or single samples. The mixer
// tests pull frames themselves through Mix, so their results depend on no clock or audio thread.
// The output tests select a driver and install the SDL back-end before opening a device, then
// release their buffers before closing it, and the fixture's teardown uninstalls the back-end. A
// handle of 0 from the mixer means that no voice was made.
constexpr int kRate = 44100;
constexpr float kPi = 3.14159265f;

WaveFormat Format(int channels, int rate, int bits) {
  // Bytes per frame, from which the bytes per second follow: 16-bit stereo at 44100 gives 4 and
  // 176400. The division drops a remainder, so 12-bit mono gives 1.
  const int align = channels * bits / 8;
  return WaveFormat{channels, rate, rate * align, align, bits};
}

// 16-bit mono sine of the frequency and amplitude (0..1), frames long.
std::vector<uint8_t> Sine16(int rate, float hz, float amplitude, int frames) {
  std::vector<uint8_t> b(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    const int v = static_cast<int>(std::lround(amplitude * 32767.0f *
                                               std::sin(2.0f * kPi * hz * static_cast<float>(i) / static_cast<float>(rate))));
    // Samples are stored low byte first in two's complement, whatever the host's byte order: -2
    // becomes FE FF.
    b[2 * i] = static_cast<uint8_t>(v & 0xFF);
    b[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  }
  return b;
}

// Root mean square of one channel of interleaved 16-bit stereo, as 0..1.
float Rms(const std::vector<int16_t>& stereo, int channel, size_t from = 0) {
  double sum = 0;
  size_t n = 0;
  // from counts frames, so it is doubled to reach the interleaved sample, and channel 0 or 1 then
  // picks left or right.
  for (size_t i = from * 2 + static_cast<size_t>(channel); i < stereo.size(); i += 2, ++n) {
    const double v = stereo[i] / 32767.0;
    sum += v * v;
  }
  // With no samples in range the level is 0 instead of a division by zero.
  return n == 0 ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(n)));
}

// Rising zero crossings of the left channel.
int Crossings(const std::vector<int16_t>& stereo) {
  int n = 0;
  // The strict test on one side and the loose one on the other count a rise once even when a
  // sample is exactly zero. The first frame has no predecessor, so a tone's opening rise from zero
  // is not counted.
  for (size_t i = 2; i < stereo.size(); i += 2) n += (stereo[i - 2] < 0 && stereo[i] >= 0) ? 1 : 0;
  return n;
}

std::vector<int16_t> Mix(AudioMixer& m, int frames) {
  // The buffer starts out loud, so a mixer that left any frame untouched would not pass for
  // silent.
  std::vector<int16_t> out(static_cast<size_t>(frames) * 2, 0x7777);
  m.Mix(out.data(), frames);
  return out;
}

// ---- The mixer ----

TEST(AudioMixer, ToneAtFullAndReducedVolume) {
  AudioMixer m(kRate);
  const auto tone = Sine16(kRate, 1000.0f, 0.5f, kRate / 10);  // 100 whole periods
  const int32_t v = m.Create(Format(1, kRate, 16), tone.size());
  ASSERT_NE(v, 0);
  ASSERT_EQ(m.Write(v, 0, tone.data(), tone.size()), WAVE_OK);
  EXPECT_EQ(Rms(Mix(m, 1000), 0), 0.0f);  // stopped: silence (and the output is overwritten)
  ASSERT_EQ(m.Play(v, 1), WAVE_OK);
  std::vector<int16_t> out = Mix(m, kRate / 10);
  // A sine's root mean square is its amplitude over the square root of two, here about 0.354.
  EXPECT_NEAR(Rms(out, 0), 0.5f / std::sqrt(2.0f), 0.002f);
  EXPECT_NEAR(Rms(out, 1), 0.5f / std::sqrt(2.0f), 0.002f);
  // The tone has 100 periods but starts at zero, so only the 99 rises between periods are counted.
  EXPECT_EQ(Crossings(out), 99);
  // -600 hundredths of a decibel: a factor of 10^(-0.3).
  ASSERT_EQ(m.SetVolume(v, -600), WAVE_OK);
  out = Mix(m, kRate / 10);
  EXPECT_NEAR(Rms(out, 0) / (0.5f / std::sqrt(2.0f)), std::pow(10.0f, -0.3f), 0.005f);
  ASSERT_EQ(m.SetVolume(v, WAVE_VOLUME_SILENT), WAVE_OK);
  EXPECT_EQ(Rms(Mix(m, 1000), 0), 0.0f);
  // Volume only takes level away: 0 is full, and anything above it is refused.
  EXPECT_EQ(m.SetVolume(v, 1), WAVE_REFUSED);
}

// A positive pan weakens the left side and a negative one the right, in hundredths of a decibel:
// 1000 is 10 dB, a factor of about 0.316, and -2000 is 20 dB, a factor of 0.1. The favoured side
// must stay at full level.
TEST(AudioMixer, PanTakesItsDecibelsOffTheOtherSide) {
  const struct {
    int32_t pan;
    float left, right;
  } table[] = {{0, 1, 1},
               {1000, std::pow(10.0f, -0.5f), 1},
               {-2000, 1, 0.1f},
               {WAVE_PAN_RIGHT, 0, 1},
               {WAVE_PAN_LEFT, 1, 0}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.pan);
    AudioMixer m(kRate);
    const auto tone = Sine16(kRate, 1000.0f, 0.5f, kRate / 10);
    const int32_t v = m.Create(Format(1, kRate, 16), tone.size());
    m.Write(v, 0, tone.data(), tone.size());
    ASSERT_EQ(m.SetPan(v, row.pan), WAVE_OK);
    m.Play(v, 1);
    const auto out = Mix(m, kRate / 10);
    const float full = 0.5f / std::sqrt(2.0f);
    EXPECT_NEAR(Rms(out, 0) / full, row.left, 0.01f);
    EXPECT_NEAR(Rms(out, 1) / full, row.right, 0.01f);
  }
  AudioMixer m(kRate);
  const int32_t v = m.Create(Format(1, kRate, 8), 100);
  EXPECT_EQ(m.SetPan(v, 10001), WAVE_REFUSED);
}

TEST(AudioMixer, OncePlaysToItsEndAndGoesBackToTheStart) {
  AudioMixer m(kRate);
  std::vector<uint8_t> ones(200, 200);  // 8-bit: 72/128 above the middle
  const int32_t v = m.Create(Format(1, kRate, 8), ones.size());
  m.Write(v, 0, ones.data(), ones.size());
  m.Play(v, 0);
  const auto out = Mix(m, 300);
  // The middle of 8-bit samples is 128, so 200 is 72 above it, and 72 / 128 x 32767 = 18431.4 is
  // cut to 18431. Frame 199 is the last of the sound and frame 200 the first of silence.
  EXPECT_EQ(out[2 * 199], static_cast<int16_t>(72.0f / 128.0f * 32767.0f));
  EXPECT_EQ(out[2 * 200], 0);
  EXPECT_EQ(m.IsPlaying(v), 0);
  EXPECT_EQ(m.Position(v), 0u);
  // Looping runs on across its end.
  m.Play(v, 1);
  const auto looped = Mix(m, 500);
  EXPECT_NE(looped[2 * 450], 0);
  EXPECT_EQ(m.IsPlaying(v), 1);
  // Play starts at 0 because the finished run rewound the voice. 500 frames over a 200-frame loop
  // leave 100, and at one byte per frame that is also the byte position.
  EXPECT_EQ(m.Position(v), 100u);
}

TEST(AudioMixer, SeekAndStereoChannels) {
  AudioMixer m(kRate);
  // 16-bit stereo frames: left = frame index x 100, right = its negative.
  std::vector<uint8_t> b;
  for (int i = 0; i < 100; ++i) {
    for (int v : {i * 100, -i * 100}) {
      b.push_back(static_cast<uint8_t>(v & 0xFF));
      b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
  }
  const int32_t v = m.Create(Format(2, kRate, 16), b.size());
  m.Write(v, 0, b.data(), b.size());
  // Positions are in bytes: 162 lies inside the 4-byte frame that starts at 160, which is frame
  // 40, so the first left sample heard is 4000.
  ASSERT_EQ(m.SetPosition(v, 40 * 4 + 2), WAVE_OK);  // to the frame it lies in
  EXPECT_EQ(m.Position(v), 160u);
  EXPECT_EQ(m.SetPosition(v, b.size() + 1), WAVE_REFUSED);
  m.Play(v, 0);
  const auto out = Mix(m, 2);
  // Scaling by 32767 / 32768 turns 4000 into 3999.88, hence the tolerance of one.
  EXPECT_NEAR(out[0], 4000, 1);
  EXPECT_NEAR(out[1], -4000, 1);
  EXPECT_NEAR(out[2], 4100, 1);
}

TEST(AudioMixer, DuplicatesShareSamplesAndAddUp) {
  AudioMixer m(kRate);
  std::vector<uint8_t> b(400, 0);
  const int32_t v = m.Create(Format(1, kRate, 16), b.size());
  const int32_t d = m.Duplicate(v);
  ASSERT_NE(d, 0);
  // The samples are filled in only after the duplicate exists, so hearing them through it proves
  // shared storage and not a copy made at creation.
  for (size_t i = 0; i < b.size(); i += 2) b[i + 1] = 0x10;  // 4096
  m.Write(v, 0, b.data(), b.size());  // the duplicate sees it
  m.Play(d, 0);
  // Integer arithmetic cuts 4095.875 to 4095.
  EXPECT_EQ(Mix(m, 10)[0], 4096 * 32767 / 32768);
  m.Play(v, 0);
  const auto both = Mix(m, 10);
  // Twice 4095.875 is 8191.75; the tolerance allows for where the sum is rounded.
  EXPECT_NEAR(both[0], 8191, 1);
  // The samples stay while a voice uses them.
  m.Release(v);
  // The duplicate plays once over 200 frames and only 20 have been drawn so far, so it is still
  // sounding here.
  EXPECT_NEAR(Mix(m, 10)[0], 4095, 1);
  EXPECT_EQ(m.Voices(), 1);
  EXPECT_EQ(m.Duplicate(v), 0);
}

TEST(AudioMixer, ResamplesToTheDeviceRate) {
  const int rates[] = {11025, 22050, 8000, 48000};
  for (int rate : rates) {
    SCOPED_TRACE(rate);
    AudioMixer m(kRate);
    // One second at any source rate must come out as one second at 44100, which keeps both the 500
    // periods and the level. The rates cover exact ratios (a quarter and a half), an uneven one,
    // and one above the device's.
    const auto tone = Sine16(rate, 500.0f, 0.5f, rate);  // one second of 500 Hz
    const int32_t v = m.Create(Format(1, rate, 16), tone.size());
    m.Write(v, 0, tone.data(), tone.size());
    m.Play(v, 1);
    const auto out = Mix(m, kRate);
    EXPECT_NEAR(Crossings(out), 500, 1);
    EXPECT_NEAR(Rms(out, 0), 0.5f / std::sqrt(2.0f), 0.01f);
  }
}

TEST(AudioMixer, LostVoicesAreSilentUntilRestored) {
  AudioMixer m(kRate);
  std::vector<uint8_t> b(100, 255);
  const int32_t v = m.Create(Format(1, kRate, 8), b.size());
  m.Write(v, 0, b.data(), b.size());
  m.Play(v, 1);
  // Losing the voices also stops them, and Play and Write answer WAVE_LOST until Restore. Once the
  // output is closed, Restore is refused and no new voice can be made.
  m.LoseAll();
  EXPECT_EQ(m.IsPlaying(v), 0);
  EXPECT_EQ(m.Play(v, 1), WAVE_LOST);
  EXPECT_EQ(m.Write(v, 0, b.data(), 1), WAVE_LOST);
  EXPECT_EQ(m.Restore(v), WAVE_OK);
  EXPECT_EQ(m.Play(v, 1), WAVE_OK);
  m.CloseOutput();
  EXPECT_EQ(m.Restore(v), WAVE_REFUSED);
  EXPECT_EQ(m.Create(Format(1, kRate, 8), 100), 0);
}

TEST(AudioMixer, RefusesFormatsItCannotPlay) {
  AudioMixer m(kRate);
  EXPECT_EQ(m.Create(Format(3, kRate, 8), 100), 0);
  EXPECT_EQ(m.Create(Format(1, kRate, 12), 100), 0);
  EXPECT_EQ(m.Create(Format(1, 0, 8), 100), 0);
  // The frame size contradicts the rest: 16-bit stereo needs 4 bytes per frame, not 1.
  EXPECT_EQ(m.Create(WaveFormat{2, kRate, kRate, 1, 16}, 100), 0);
  EXPECT_EQ(m.Create(Format(1, kRate, 8), 2), 0);
  const int32_t v = m.Create(Format(1, kRate, 8), 100);
  uint8_t x[4] = {};
  // A write must fit whole: 98 + 4 runs past the 100 bytes, while 96 + 4 ends exactly on them.
  EXPECT_EQ(m.Write(v, 98, x, 4), WAVE_REFUSED);
  EXPECT_EQ(m.Write(v, 96, x, 4), WAVE_OK);
  EXPECT_EQ(m.Play(12345, 0), WAVE_REFUSED);
}

// ---- SDL audio ----

// The output through the installed SDL back-end, under the given driver.
class SdlOutputTest : public ::testing::Test {
protected:
  void Use(const char* driver) {
    // SDL reads this variable when its audio starts, so it has to be set before a device is
    // opened.
    setenv("SDL_AUDIODRIVER", driver, 1);
    SetWaveOutput(SdlWaveOutputBackend());
  }
  void TearDown() override { SetWaveOutput(nullptr); }
};

// Reads the disk driver's file once it holds at least bytes (the driver writes faster than
// real time); stops waiting after 20 s.
std::vector<int16_t> WaitForDiskOutput(const std::string& path, size_t bytes) {
  for (int i = 0; i < 2000; ++i) {
    if (ReadFile(path).size() >= bytes) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // If the wait runs out, whatever was written is returned, and the caller's size check reports
  // the shortfall. An odd last byte is dropped.
  const std::string data = ReadFile(path);
  std::vector<int16_t> out(data.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    // Going through uint8_t stops a negative char from sign-extending and setting the high byte's
    // bits.
    out[i] = static_cast<int16_t>(static_cast<uint8_t>(data[2 * i]) |
                                  static_cast<uint8_t>(data[2 * i + 1]) << 8);
  }
  return out;
}

TEST_F(SdlOutputTest, DiskDriverRendersATonePannedAtTheExpectedLevels) {
  const struct {
    int32_t volume, pan;
    float left, right;
  } table[] = {{0, 0, 1, 1}, {-600, 0, std::pow(10.0f, -0.3f), std::pow(10.0f, -0.3f)},
               {0, 600, std::pow(10.0f, -0.3f), 1}, {0, -2000, 1, 0.1f}};
  int run = 0;
  for (const auto& row : table) {
    SCOPED_TRACE(run);
    // Each row gets its own file, so samples of an earlier row cannot satisfy the wait.
    const std::string file = TempDir() + "/disk" + std::to_string(run++) + ".raw";
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);  // fast, yet a file of megabytes, not gigabytes
    Use("disk");
    int windowToken = 0;
    WaveOutputDevice* out = WaveOutputOpen(reinterpret_cast<PlatformWindow*>(&windowToken));
    ASSERT_NE(out, nullptr);
    const auto tone = Sine16(kRate, 1000.0f, 0.5f, kRate / 10);
    WaveBuffer* b = WaveBufferCreate(out, Format(1, kRate, 16), tone.size());
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(WaveBufferWrite(b, 0, tone.data(), tone.size()), WAVE_OK);
    ASSERT_EQ(WaveBufferSetVolume(b, row.volume), WAVE_OK);
    ASSERT_EQ(WaveBufferSetPan(b, row.pan), WAVE_OK);
    ASSERT_EQ(WaveBufferPlay(b, 1), WAVE_OK);
    // A second of output; the driver may write silence before Play, so a quarter second is
    // measured from a little after the tone starts.
    const auto samples = WaitForDiskOutput(file, kRate * 4);
    WaveBufferRelease(b);
    WaveOutputClose(out);
    size_t start = 0;
    while (start < samples.size() && samples[start] == 0 && samples[start + 1] == 0) start += 2;
    // The step of 4410 samples is even, so start still falls on a left sample.
    start += kRate / 10;  // 50 ms of stereo frames
    // The window is 22050 samples, or 11025 stereo frames: a quarter of a second.
    ASSERT_GE(samples.size(), start + kRate / 2);
    std::vector<int16_t> window(samples.begin() + static_cast<long>(start),
                                samples.begin() + static_cast<long>(start + kRate / 2));
    const float full = 0.5f / std::sqrt(2.0f);
    EXPECT_NEAR(Rms(window, 0) / full, row.left, 0.02f);
    EXPECT_NEAR(Rms(window, 1) / full, row.right, 0.02f);
    EXPECT_NEAR(Crossings(window), 250, 2);  // 1 kHz over a quarter second
  }
}

// Creates, changes and releases voices for 300 ms while SDL's own thread mixes. Most results are
// ignored, since the point is that the calls and the mixing can overlap.
TEST_F(SdlOutputTest, VoiceChangesWhileTheAudioThreadMixes) {
  Use("dummy");
  int windowToken = 0;
  WaveOutputDevice* out = WaveOutputOpen(reinterpret_cast<PlatformWindow*>(&windowToken));
  ASSERT_NE(out, nullptr);
  const auto tone = Sine16(22050, 440.0f, 0.3f, 2205);
  WaveBuffer* original = WaveBufferCreate(out, Format(1, 22050, 16), tone.size());
  ASSERT_NE(original, nullptr);
  WaveBufferWrite(original, 0, tone.data(), tone.size());
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  int i = 0;
  while (std::chrono::steady_clock::now() < until) {
    WaveBuffer* voice = WaveBufferDuplicate(out, original);
    ASSERT_NE(voice, nullptr);
    WaveBufferSetVolume(voice, -(i % 10000));
    // Steps of 37 sweep the whole pan range from -10000 to 10000: the first rounds give -10000,
    // -9963 and -9926.
    WaveBufferSetPan(voice, (i * 37) % 20001 - 10000);
    WaveBufferPlay(voice, i & 1);
    // The offset is even, so it falls on a 16-bit frame, and at most 1998, well inside the 4410
    // bytes of the tone.
    WaveBufferSetPosition(voice, static_cast<size_t>(i % 1000) * 2);
    WaveBufferPlay(original, 1);
    WaveBufferIsPlaying(voice);
    WaveBufferStop(original);
    // The pause lets the audio thread run while the voice is playing; the release that follows may
    // then hit a voice that still sounds.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    WaveBufferRelease(voice);
    ++i;
  }
  WaveBufferRelease(original);
  WaveOutputClose(out);
  EXPECT_GT(i, 10);
}

TEST_F(SdlOutputTest, NoAudioDeviceFailsToOpenAndTheProgramGoesOn) {
  Use("no-such-driver");
  int windowToken = 0;
  EXPECT_EQ(WaveOutputOpen(reinterpret_cast<PlatformWindow*>(&windowToken)), nullptr);
  // The second attempt shows that a failed open leaves nothing behind that changes the next
  // answer.
  EXPECT_EQ(WaveOutputOpen(reinterpret_cast<PlatformWindow*>(&windowToken)), nullptr);
}

}  // namespace
