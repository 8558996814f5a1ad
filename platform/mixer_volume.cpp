// Mixer volumes: two control values kept here; the audio back-ends read them as gains.
#include "platform/mixer_volume.h"

#include <atomic>

namespace {
std::atomic<uint32_t> volumes[2] = {MIXER_VOLUME_MAX, MIXER_VOLUME_MAX};
}

void MixerSetVolume(int32_t line, uint32_t value) {
    if (line != MIXER_LINE_MUSIC && line != MIXER_LINE_EFFECTS) return;
    volumes[line].store(value > MIXER_VOLUME_MAX ? MIXER_VOLUME_MAX : value);
}

uint32_t MixerGetVolume(int32_t line) {
    if (line != MIXER_LINE_MUSIC && line != MIXER_LINE_EFFECTS) return MIXER_VOLUME_MAX;
    return volumes[line].load();
}

float MixerGain(int32_t line) {
    return static_cast<float>(MixerGetVolume(line)) / static_cast<float>(MIXER_VOLUME_MAX);
}
