// The sound device registry: the program's one wave device and one MIDI device, made and opened
// at start-up and kept until they are released at teardown.
#include "audio_net/sound_device_registry.h"

#include <new>

#include "audio_net/direct_sound_wave_device.h"
#include "audio_net/midi_device.h"
#include "audio_net/sound_device.h"

List soundDeviceRegistry;

namespace {

SoundDevice* currentWaveDevice = nullptr;
SoundDevice* currentMIDIDevice = nullptr;

// A new closed wave device for the window.
SoundDevice* MakeWaveDevice(PlatformWindow* window) {
  DirectSoundWaveDevice* device = new (std::nothrow) DirectSoundWaveDevice();
  if (device != nullptr) device->SetWindow(window);
  return device;
}

// A new closed MIDI device for the window.
SoundDevice* MakeMIDIDevice(PlatformWindow* window) {
  MIDIDevice* device = new (std::nothrow) MIDIDevice();
  if (device != nullptr) device->SetWindow(window);
  return device;
}

int Acquire(SoundDevice*& current, SoundDevice* (*make)(PlatformWindow*), PlatformWindow* window,
            SoundDevice** out) {
  if (out == nullptr) return SOUND_DEVICE_BAD_ARGUMENT;
  if (current == nullptr) {
    SoundDevice* device = make(window);
    if (device == nullptr) return SOUND_DEVICE_NO_MEMORY;
    if (device->Open() != 0) {
      delete device;
      return SOUND_DEVICE_OPEN_FAILED;
    }
    // A refused append has deleted the device already.
    if (!soundDeviceRegistry.Append(device)) return SOUND_DEVICE_NO_MEMORY;
    current = device;
  }
  *out = current;
  return SOUND_DEVICE_OK;
}

int Release(SoundDevice* device) {
  if (device == nullptr) return SOUND_DEVICE_BAD_ARGUMENT;
  const int32_t index = soundDeviceRegistry.IndexOf(device);
  if (index < 0) return SOUND_DEVICE_BAD_ARGUMENT;
  Type* item = soundDeviceRegistry.DetachAt(index);
  if (item == nullptr) return SOUND_DEVICE_BAD_ARGUMENT;
  // Either release function may be handed either device: no current pointer outlives it.
  if (currentWaveDevice == device) currentWaveDevice = nullptr;
  if (currentMIDIDevice == device) currentMIDIDevice = nullptr;
  delete item;  // its destructor closes it
  return SOUND_DEVICE_OK;
}

}  // namespace

int AcquireWaveDevice(PlatformWindow* window, SoundDevice** out) {
  return Acquire(currentWaveDevice, MakeWaveDevice, window, out);
}

SoundDevice* CurrentWaveDevice() { return currentWaveDevice; }

int ReleaseWaveDevice(SoundDevice* device) { return Release(device); }

int AcquireMIDIDevice(PlatformWindow* window, SoundDevice** out) {
  return Acquire(currentMIDIDevice, MakeMIDIDevice, window, out);
}

SoundDevice* CurrentMIDIDevice() { return currentMIDIDevice; }

int ReleaseMIDIDevice(SoundDevice* device) { return Release(device); }
