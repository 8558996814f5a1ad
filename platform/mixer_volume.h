// Mixer volumes: the game's own music and effects gains, set as volume-control values.
#pragma once

#include <cstdint>

enum MixerLine : int32_t {
    MIXER_LINE_MUSIC = 0,    // the CD music and the MIDI stream
    MIXER_LINE_EFFECTS = 1,  // the wave output
};

// Full volume of a line's control; 0 is silence.
constexpr uint32_t MIXER_VOLUME_MAX = 65535;

// Sets a line's control value (held to 0..MIXER_VOLUME_MAX); an unknown line is ignored. Never
// touches the system mixer: the audio back-ends scale their output by MixerGain.
void MixerSetVolume(int32_t line, uint32_t value);
// The control value of a line; MIXER_VOLUME_MAX until set and for an unknown line.
uint32_t MixerGetVolume(int32_t line);
// The line's gain 0.0..1.0 (value / MIXER_VOLUME_MAX) for the audio back-ends; safe from any thread.
float MixerGain(int32_t line);
