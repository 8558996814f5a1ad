// DirectSoundWaveDevice: the wave sound device on the platform's wave output; binding a model turns
// its plain placeholders for wave files into WaveSounds.
#include "audio_net/direct_sound_wave_device.h"

#include <new>

#include "audio_net/wave_sound.h"
#include "platform/wave_output.h"

// Ties the platform's wave output to the sounds that play on it. SetWindow must come before Open,
// which refuses to run without a window; BindModel then fills the model with WaveSounds. Closing,
// also done by the destructor, empties the device's own list and gives the output back.
CRF_REGISTER_TYPE(DirectSoundWaveDevice, "DirectSoundWaveDevice",
                  DefaultFactory<DirectSoundWaveDevice>, SoundDevice::ClassRecord());

DirectSoundWaveDevice::DirectSoundWaveDevice() : output(nullptr), window(nullptr), open(0) {}

DirectSoundWaveDevice::~DirectSoundWaveDevice() { DirectSoundWaveDevice::Close(); }

Sound* DirectSoundWaveDevice::NewSound() { return new (std::nothrow) WaveSound(this); }

int DirectSoundWaveDevice::Open() {
  if (open) return 0;
  if (window == nullptr) return kRefused;
  output = WaveOutputOpen(window);
  if (output == nullptr) return kRefused;
  open = 1;
  return 0;
}

int DirectSoundWaveDevice::Close() {
  if (!open) return 0;
  // The list is emptied before the output is closed, so each sound is stopped and deleted while
  // the output is still open.
  while (Count() > 0) {
    Type* item = DetachAt(0);
    if (item != nullptr && IsKindOf(item->GetType(), Sound::ClassRecord())) {
      static_cast<Sound*>(item)->Stop();
    }
    delete item;
  }
  WaveOutputClose(output);
  output = nullptr;
  open = 0;
  return 0;
}

void DirectSoundWaveDevice::BindModel(Model3D* model) {
  ReplacePlaceholders(model, "wav", "waveSound");
}
