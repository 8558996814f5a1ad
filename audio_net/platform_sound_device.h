// PlatformSoundDevice: a sound device on the platform's wave output, which the device registry
// hands out for both the wave and the MIDI device of the program.
#pragma once

#include <cstdint>

#include "audio_net/sound_device.h"

struct PlatformWindow;
struct WaveOutputDevice;

// Opens the platform wave output for its window. Its sounds are plain Sounds on this device.
class PlatformSoundDevice : public SoundDevice {
public:
  // Open refused: no window, or the output could not be opened.
  static constexpr int kRefused = -8;

  PlatformSoundDevice();
  ~PlatformSoundDevice() override;  // closes when open

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // 0 when open (also when it already was); kRefused without window or output.
  int Open() override;
  // When open: every own sound is taken out, stopped and deleted, and the output is closed.
  // Always 0.
  int Close() override;

  void SetWindow(PlatformWindow* newWindow) { window = newWindow; }
  int IsOpen() const { return output != nullptr ? 1 : 0; }

  PlatformWindow* window;     // the window the output plays for; not owned
  WaveOutputDevice* output;   // the opened output; null while closed
};
