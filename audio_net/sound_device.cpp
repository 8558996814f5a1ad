// SoundDevice: the abstract sound output with its own sounds, master volume and pan, the
// listener, and the sounds positioned in 3-D that follow it.
#include "audio_net/sound_device.h"

#include "audio_net/sound_device_registry.h"
#include "audio_net/wave_sound.h"
#include "core/type_io.h"
#include "scene/model3d.h"

CRF_REGISTER_TYPE(SoundDevice, "SoundDevice", DefaultFactory<SoundDevice>,
                  SoundList::ClassRecord());

namespace {
const Vec kUnitScale(1.0f, 1.0f, 1.0f);
}

SoundDevice::SoundDevice()
    : pan(kDefaultPan),
      volume(kDefaultVolume),
      listenerPosition(0.0f, 0.0f, 0.0f),
      listenerAngles(0.0f, 0.0f, 0.0f),
      panScale(kDefaultPanScale) {}

SoundDevice::~SoundDevice() {
  // The own sounds go while active3D still exists: a positioned sound leaves it as it goes.
  List::Clear();
  active3D.Clear();
}

void SoundDevice::BindModel(Model3D*) {}

void SoundDevice::ReplacePlaceholders(Model3D* model, const char* extension,
                                      const char* kindExtension) {
  if (model == nullptr) {
    List::Clear();
    return;
  }
  SoundList* sounds = model->GetSounds();
  if (sounds == nullptr) return;
  for (int32_t index = 0; index < sounds->Count(); ++index) {
    Type* item = sounds->At(index);
    if (item == nullptr || item->GetType() != Sound::ClassRecord()) continue;
    Sound* placeholder = static_cast<Sound*>(item);
    const char* file = placeholder->fileName.Text();
    if (!HasExtension(file, extension) && !HasExtension(file, kindExtension)) continue;
    Sound* made = NewSound();
    if (made == nullptr) return;
    // A file that does not load leaves a silent sound.
    made->Load(file);
    made->name = placeholder->name;
    made->fileName = placeholder->fileName;
    made->SetOwner(placeholder->owner);
    sounds->DetachAt(index);
    if (!sounds->InsertAt(made, index)) {
      // The list could not keep the new sound (it is gone): keep the placeholder in its place.
      sounds->InsertAt(placeholder, index);
      continue;
    }
    delete placeholder;
  }
}

Sound* SoundDevice::NewSound() { return new (std::nothrow) Sound(this); }

int SoundDevice::SetVolume(float) { return Sound::kNotSupported; }
int SoundDevice::SetPan(float) { return Sound::kNotSupported; }
int SoundDevice::Open() { return Sound::kNotSupported; }
int SoundDevice::Close() { return Sound::kNotSupported; }

void SoundDevice::SetListener(const Vec& newPosition, const Vec& newAngles) {
  listenerPosition = newPosition;
  listenerAngles = newAngles;
  listenerMatrix.SetTransform(listenerAngles, listenerPosition, kUnitScale);
  listenerMatrix.InvertInPlace();

  int32_t index = 0;
  while (index < active3D.Count()) {
    Sound* sound = static_cast<Sound*>(active3D.At(index));
    if (sound->IsPlaying()) {
      sound->SetPosition3D(sound->position);
      ++index;
    } else {
      // Its kPositioned3D flag stays: playing it again brings it back.
      active3D.RemoveAt(index);
    }
  }
}

void SoundDevice::SetActive3D(Sound* sound, int on) {
  const int32_t index = active3D.IndexOf(sound);
  if (on) {
    if (index < 0) active3D.AppendRef(sound);
  } else if (index >= 0) {
    active3D.RemoveAt(index);
  }
}

int SetSoundListener(SoundDevice* device, const Vec& position, const Vec& angles) {
  if (device == nullptr) return SOUND_DEVICE_BAD_ARGUMENT;
  device->SetListener(position, angles);
  return SOUND_DEVICE_OK;
}
