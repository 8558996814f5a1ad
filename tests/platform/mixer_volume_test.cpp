// Tests of the mixer volumes: control values held to their range, and the effects gain heard in the SDL output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/mixer_volume.h"
#include "platform/sdl/sdl_audio_output.h"
#include "platform/wave_output.h"
#include "tests/support/temp_files.h"

namespace {

TEST(MixerVolumeTest, ValuesAreHeldToTheControlRange) {
  MixerSetVolume(MIXER_LINE_MUSIC, 19660);
  EXPECT_EQ(MixerGetVolume(MIXER_LINE_MUSIC), 19660u);
  MixerSetVolume(MIXER_LINE_MUSIC, 70000);
  EXPECT_EQ(MixerGetVolume(MIXER_LINE_MUSIC), MIXER_VOLUME_MAX);
  EXPECT_EQ(MixerGain(MIXER_LINE_MUSIC), 1.0f);
  MixerSetVolume(7, 0);  // no such line
  EXPECT_EQ(MixerGetVolume(7), MIXER_VOLUME_MAX);
}

// The mean of the second half of the disk driver's output while a constant level plays.
float PlayedLevel(uint32_t effectsVolume, int run) {
  const std::string file = TempDir() + "/gain" + std::to_string(run) + ".raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);  // fast, yet a file of megabytes, not gigabytes
  SetWaveOutput(SdlWaveOutputBackend());
  MixerSetVolume(MIXER_LINE_EFFECTS, effectsVolume);
  int windowToken = 0;
  WaveOutputDevice* out = WaveOutputOpen(reinterpret_cast<PlatformWindow*>(&windowToken));
  if (out == nullptr) return -1.0f;
  constexpr int32_t kRate = 22050;
  const WaveFormat format{1, kRate, kRate * 2, 2, 16};
  std::vector<int16_t> level(kRate / 10, 16000);
  WaveBuffer* b = WaveBufferCreate(out, format, level.size() * 2);
  WaveBufferWrite(b, 0, level.data(), level.size() * 2);
  WaveBufferPlay(b, 1);
  std::string data;
  for (int i = 0; i < 2000 && data.size() < 200000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    data = ReadFile(file);
  }
  WaveBufferRelease(b);
  WaveOutputClose(out);
  SetWaveOutput(nullptr);
  MixerSetVolume(MIXER_LINE_EFFECTS, MIXER_VOLUME_MAX);
  double sum = 0;
  size_t count = 0;
  for (size_t i = data.size() / 2 & ~size_t(1); i + 1 < data.size(); i += 2, ++count)
    sum += static_cast<int16_t>(static_cast<uint8_t>(data[i]) | static_cast<uint8_t>(data[i + 1]) << 8);
  return count ? static_cast<float>(sum / count) : -1.0f;
}

TEST(MixerVolumeTest, TheEffectsGainScalesTheWaveOutput) {
  const float full = PlayedLevel(MIXER_VOLUME_MAX, 0);
  ASSERT_GT(full, 10000.0f);
  EXPECT_NEAR(PlayedLevel(32767, 1) / full, 0.5f, 0.01f);
  EXPECT_NEAR(PlayedLevel(0, 2), 0.0f, 1.0f);
}

}  // namespace
