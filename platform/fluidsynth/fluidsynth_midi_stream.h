// FluidSynthMidiStream: the MIDI stream played into FluidSynth with a General MIDI sound font,
// timed by a scheduler thread and heard through the SDL wave output's mixer.
#pragma once

#include <cstdint>

#include "platform/midi_stream.h"

// Debian's General MIDI sound font (package fluid-soundfont-gm).
constexpr const char* FLUIDSYNTH_DEFAULT_SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr int FLUIDSYNTH_RATE = 44100;

// The process's real-time back-end (made on first use, kept until exit): each stream has a
// scheduler thread and feeds the SDL wave output. Without the sound font opening fails, with one
// line on standard error for the whole run, and the game plays no music.
MidiStreamService* FluidSynthMidiStreamBackend();

// A back-end without threads or audio output, for rendering in tests: nothing plays until
// FluidSynthRender moves a stream's time on. The font is loaded from fontPath.
MidiStreamService* NewOfflineFluidSynthMidiStream(const char* fontPath);
void DeleteOfflineFluidSynthMidiStream(MidiStreamService* service);
// Plays what falls due in the next frames (at FLUIDSYNTH_RATE) and renders them as interleaved
// 16-bit stereo into out. 0, or -1 for a stream of another back-end.
int FluidSynthRender(MidiStream* stream, int16_t* out, int frames);
