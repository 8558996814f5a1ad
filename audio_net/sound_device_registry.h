// The sound device registry: the program's one wave device and one MIDI device, made and opened
// at start-up and kept until they are released at teardown.
#pragma once

#include "core/list.h"

class SoundDevice;
struct PlatformWindow;

// Results.
constexpr int SOUND_DEVICE_OK = 0;
constexpr int SOUND_DEVICE_BAD_ARGUMENT = -9;   // null out or device, or a device not held here
constexpr int SOUND_DEVICE_NO_MEMORY = -11;     // no memory, or the registry could not take it
constexpr int SOUND_DEVICE_OPEN_FAILED = -14;   // the device did not open

// Every device made here, owned (whatever is left is deleted at program exit).
extern List soundDeviceRegistry;

// *out = the current wave device, made for the window and opened when there is none yet;
// SOUND_DEVICE_OK or one of the codes above (*out unchanged then).
int AcquireWaveDevice(PlatformWindow* window, SoundDevice** out);
// The current wave device, or null.
SoundDevice* CurrentWaveDevice();
// Removes and deletes a device of the registry; a current device that goes is forgotten.
// SOUND_DEVICE_OK, or SOUND_DEVICE_BAD_ARGUMENT for null or a device not held here.
int ReleaseWaveDevice(SoundDevice* device);

// The same for the MIDI device.
int AcquireMIDIDevice(PlatformWindow* window, SoundDevice** out);
SoundDevice* CurrentMIDIDevice();
int ReleaseMIDIDevice(SoundDevice* device);
