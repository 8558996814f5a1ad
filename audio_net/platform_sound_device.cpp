// PlatformSoundDevice: a sound device on the platform's wave output, which the device registry
// hands out for both the wave and the MIDI device of the program.
#include "audio_net/platform_sound_device.h"

#include "platform/wave_output.h"

CRF_REGISTER_TYPE(PlatformSoundDevice, "PlatformSoundDevice", DefaultFactory<PlatformSoundDevice>,
                  SoundDevice::ClassRecord());

PlatformSoundDevice::PlatformSoundDevice() : window(nullptr), output(nullptr) {}

PlatformSoundDevice::~PlatformSoundDevice() { PlatformSoundDevice::Close(); }

int PlatformSoundDevice::Open() {
  if (output != nullptr) return 0;
  if (window == nullptr) return kRefused;
  output = WaveOutputOpen(window);
  return output != nullptr ? 0 : kRefused;
}

int PlatformSoundDevice::Close() {
  if (output == nullptr) return 0;
  while (Count() > 0) {
    Type* item = DetachAt(0);
    if (Sound* sound = IsKindOf(item->GetType(), Sound::ClassRecord()) ? static_cast<Sound*>(item)
                                                                        : nullptr) {
      sound->Stop();
    }
    delete item;
  }
  WaveOutputClose(output);
  output = nullptr;
  return 0;
}
