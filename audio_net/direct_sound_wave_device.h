// DirectSoundWaveDevice: the wave sound device on the platform's wave output; binding a model turns
// its plain placeholders for wave files into WaveSounds.
#pragma once

#include <cstdint>

#include "audio_net/sound_device.h"

struct PlatformWindow;
struct WaveOutputDevice;

class DirectSoundWaveDevice : public SoundDevice {
public:
  // Open refused: no window, or the output could not be opened.
  static constexpr int kRefused = -8;

  DirectSoundWaveDevice();
  ~DirectSoundWaveDevice() override;  // closes when open

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // A null model empties the own list. Otherwise every library item of the exact class Sound
  // whose file has the extension "wav" or "waveSound" is replaced, at its index, by a WaveSound
  // on this device loaded from that file (one that fails to load stays silent).
  void BindModel(Model3D* model) override;
  Sound* NewSound() override;  // a WaveSound on this device
  // 0 when open (also when it already was); kRefused without window or output.
  int Open() override;
  // When open: every own sound is taken out, stopped and deleted, and the output closed. 0.
  int Close() override;

  void SetWindow(PlatformWindow* newWindow) { window = newWindow; }
  int IsOpen() const { return open; }

  WaveOutputDevice* output;  // the opened output; null while closed
  PlatformWindow* window;    // the window the output plays for; not owned
  int open;
};
