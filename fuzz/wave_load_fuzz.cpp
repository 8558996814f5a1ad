// Fuzzes WaveSound::Load of RIFF WAVE files: a load either fails and leaves the sound's format
// and samples as they were (or empties them after a short read), or gives a playable layout whose
// samples fit in the file, which saves and reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio_net/wave_sound.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzFiles().AddFile("fuzz.wav", data, size);
  WaveSound sound(nullptr);
  sound.channels = 1;
  sound.samplesPerSecond = 8000;
  sound.bytesPerSecond = 8000;
  sound.blockAlign = 1;
  sound.bitsPerSample = 8;
  for (uint8_t b : {1, 2, 3}) sound.samples.Append(b);

  const int loaded = sound.Load("fuzz.wav");
  if (loaded != 0) {
    const bool kept = sound.channels == 1 && sound.samples.Count() == 3;
    const bool emptied = sound.channels == 0 && sound.samples.Count() == 0;
    Check(loaded == WaveSound::kOpenFailed || loaded == WaveSound::kFormatError ||
          loaded == WaveSound::kReadFailed || loaded == WaveSound::kNoMemory);
    Check(kept || (loaded == WaveSound::kReadFailed && emptied));
    return 0;
  }
  Check(sound.HasPlayableFormat());
  Check(static_cast<size_t>(sound.samples.Count()) <= size);
  Check(sound.Seek(0.5f) == 0);  // no buffer: nothing to move
  Check(sound.Save("back.wav") == 0);
  WaveSound back(nullptr);
  Check(back.Load("back.wav") == 0);
  Check(back.samples.Count() == sound.samples.Count());
  Check(back.samples.Count() == 0 ||
        std::memcmp(back.samples.data, sound.samples.data, static_cast<size_t>(back.samples.Count())) == 0);
  Check(back.channels == sound.channels && back.bitsPerSample == sound.bitsPerSample);
  return 0;
}
