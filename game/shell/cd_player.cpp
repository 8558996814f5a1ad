// CdPlayer: the CD device's open, play, stop and close; the volume levels as our own gains.
#include "game/shell/cd_player.h"

#include <cstdio>

#include "game/settings/game_settings.h"
#include "platform/cd_audio.h"
#include "platform/mixer_volume.h"

// Plays a range of CD tracks and turns volume levels into mixer gains. Play keeps the opened
// device's id in deviceId, which Stop and Close then use. InstallVolumeSetters must run before
// GameSettings can pass volume changes on to the mixer.
void CdPlayer::Play(int32_t first, int32_t last) {
  deviceType = kDeviceTypeCdAudio;
  int32_t id = CD_DEVICE_NONE;
  if (!CdAudioOpen(&id)) {
    std::fprintf(stderr, "%s\n", kCdOpenFailedText);
    deviceId = CD_DEVICE_NONE;
    return;
  }
  deviceId = id;
  if (!CdAudioSetTrackFormat(deviceId)) {
    CdAudioClose(deviceId);
    return;
  }
  CdAudioPlay(deviceId, first, last);
}

void CdPlayer::Stop() {
  CdAudioStop(deviceId);
  CdAudioClose(deviceId);
}

void CdPlayer::Close() {
  if (deviceId != kClosedId) CdAudioClose(deviceId);
}

uint32_t VolumeControlValue(int32_t level) {
  // Clamping comes before the unsigned cast, where a negative level would become huge. Multiplying
  // before dividing keeps the steps between 0 and MIXER_VOLUME_MAX.
  if (level < 0) level = 0;
  if (level > kVolumeLevelMax) level = kVolumeLevelMax;
  return static_cast<uint32_t>(level) * MIXER_VOLUME_MAX / kVolumeLevelMax;
}

int SetCdAudioVolume(int level) {
  MixerSetVolume(MIXER_LINE_MUSIC, VolumeControlValue(level));
  // The setter type needs an int result, but GameSettings ignores it.
  return 0;
}

void SetWaveOutVolume(int level) { MixerSetVolume(MIXER_LINE_EFFECTS, VolumeControlValue(level)); }

void InstallVolumeSetters() { GameSettings::SetVolumeSetters(SetCdAudioVolume, SetWaveOutVolume); }
