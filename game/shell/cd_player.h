// CdPlayer and the volume operations: the CD music tracks and the music and effects volumes.
#pragma once

#include <cstdint>

// The open parameters of the CD audio device.
struct CdPlayer {
  static constexpr int32_t kDeviceTypeCdAudio = 516;
  static constexpr int32_t kClosedId = -1;

  int32_t callback = 0;
  int32_t deviceId = 0;
  int32_t deviceType = 0;

  // Device id 0.
  void Prepare() { deviceId = 0; }
  // Plays from the start of track first to the start of track last. Without a CD drive the open
  // fails: "Couldn't open CD player" goes to standard error and the game goes on without music.
  void Play(int32_t first, int32_t last);
  // Stops the CD and closes the device.
  void Stop();
  // Closes the device unless its id is kClosedId.
  void Close();
};

inline constexpr const char* kCdOpenFailedText = "Couldn't open CD player";
// Volume levels run 0..10; a level maps to the control value level x 65535 / 10.
constexpr int32_t kVolumeLevelMax = 10;

// The control value of a level, held to 0..10 first.
uint32_t VolumeControlValue(int32_t level);
// Sets the music gain from a level; 0.
int SetCdAudioVolume(int level);
// Sets the effects gain from a level.
void SetWaveOutVolume(int level);
// Makes the settings' volume changes (10 and 11) reach these two.
void InstallVolumeSetters();
