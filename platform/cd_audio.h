// CD audio: the CD drive's audio tracks. This machine has no CD drive, so the device never opens.
#pragma once

#include <cstdint>

// The id of a device that is not open.
constexpr int32_t CD_DEVICE_NONE = 0;

// Opens the CD audio device into *deviceId: 1, or 0 (id CD_DEVICE_NONE) when there is none,
// which is always the answer here.
int CdAudioOpen(int32_t* deviceId);
// Counts tracks, minutes, seconds and frames: 1, or 0 for a device that is not open.
int CdAudioSetTrackFormat(int32_t deviceId);
// Plays from the start of track first to the start of track last: 1, or 0 without a device.
int CdAudioPlay(int32_t deviceId, int32_t first, int32_t last);
// Stops playing: 1, or 0 without a device.
int CdAudioStop(int32_t deviceId);
// Closes the device (an id that is not open is ignored).
void CdAudioClose(int32_t deviceId);
// Open attempts made so far in this run.
int32_t CdAudioOpenAttempts();
