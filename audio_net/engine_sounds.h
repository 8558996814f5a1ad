// The engine interface for the sounds of a model's sound library: lookup, pausing, resuming
// and stopping them all, playing with new voices and the per-sound settings.
#pragma once

#include <cstdint>

#include "core/vec.h"

class Model3D;
class Sound;

// The first sound of the library with that name (byte for byte), else null; without a name the
// sound at the index, null when the index is out of range.
Sound* FindSound(Model3D* model, int32_t index, const char* name);
// PauseTree / ResumeTree on every sound of the library, in order.
void PauseModelSounds(Model3D* model);
void ResumeModelSounds(Model3D* model);
// Every sound of the library stopped and wound back to its start (duplicates are not visited).
void StopModelSounds(Model3D* model);
// newVoice 0 plays the sound itself and returns it; otherwise a duplicate is played and
// returned, null when none could be made.
Sound* PlaySound(Sound* sound, int newVoice);
// A voice of the sound that is not playing: the sound itself, else its first silent duplicate
// (looping cleared), else a new duplicate while it has fewer than maximumVoices; else null.
Sound* GetFreeSoundVoice(Sound* sound, int32_t maximumVoices);
void SetSoundLooping(Sound* sound, int on);
void SetSoundVolume(Sound* sound, float volume);
void SetSoundAttenuation(Sound* sound, float referenceGain, float ignored, float rolloff);
void SetSoundPosition(Sound* sound, const Vec& position);
