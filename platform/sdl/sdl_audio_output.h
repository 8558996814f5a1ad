// SdlWaveOutput: the wave output on an SDL2 audio device, mixed by our own AudioMixer.
#pragma once

#include "platform/wave_output.h"

// The process's SDL wave output back-end (made on first use, kept until exit). Install it with
// SetWaveOutput. Opening it without a usable audio device fails, with one line on standard error
// for the whole run, and the program goes on silent.
WaveOutput* SdlWaveOutputBackend();

// Frames per second and per callback the output asks SDL for.
constexpr int SDL_WAVE_OUTPUT_RATE = 44100;
constexpr int SDL_WAVE_OUTPUT_FRAMES = 1024;

// Another source mixed into the output after the wave voices (the music synthesiser): render
// writes frames of interleaved float stereo (-1..1) at SDL_WAVE_OUTPUT_RATE into out. Called on
// the audio thread; once SdlWaveOutputSetMusic returns with null, render is never called again.
using SdlMusicRender = void (*)(void* user, float* out, int frames);
void SdlWaveOutputSetMusic(SdlMusicRender render, void* user);
