// CD audio: no CD drive here, so every open fails as on a machine without one.
#include "platform/cd_audio.h"

#include <atomic>

namespace {
std::atomic<int32_t> openAttempts{0};
}

int CdAudioOpen(int32_t* deviceId) {
    ++openAttempts;
    if (deviceId) *deviceId = CD_DEVICE_NONE;
    return 0;
}

int CdAudioSetTrackFormat(int32_t) { return 0; }
int CdAudioPlay(int32_t, int32_t, int32_t) { return 0; }
int CdAudioStop(int32_t) { return 0; }
void CdAudioClose(int32_t) {}
int32_t CdAudioOpenAttempts() { return openAttempts.load(); }
