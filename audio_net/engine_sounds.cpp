// The engine interface for the sounds of a model's sound library.
#include "audio_net/engine_sounds.h"

#include "audio_net/sound.h"
#include "scene/model3d.h"

namespace {

// The sounds of the model's library, in order; items that are not sounds are passed over.
template <class Visit>
void ForEachSound(Model3D* model, Visit visit) {
  SoundList* sounds = model != nullptr ? model->GetSounds() : nullptr;
  if (sounds == nullptr) return;
  // The step to node->next comes after visit returns, so visit must not take the current item out
  // of the list.
  for (TypeRef* node = sounds->Head(); node != nullptr; node = node->next) {
    Type* item = node->item;
    if (item != nullptr && IsKindOf(item->GetType(), Sound::ClassRecord())) {
      visit(static_cast<Sound*>(item));
    }
  }
}

}  // namespace

Sound* FindSound(Model3D* model, int32_t index, const char* name) {
  if (model == nullptr) return nullptr;
  // A name takes precedence: the index is then ignored, even when no sound has that name.
  if (name != nullptr) return model->FindSoundByName(name);
  SoundList* sounds = model->GetSounds();
  if (sounds == nullptr || index < 0 || index >= sounds->Count()) return nullptr;
  return sounds->SoundAt(index);
}

void PauseModelSounds(Model3D* model) {
  ForEachSound(model, [](Sound* sound) { sound->PauseTree(); });
}

void ResumeModelSounds(Model3D* model) {
  ForEachSound(model, [](Sound* sound) { sound->ResumeTree(); });
}

void StopModelSounds(Model3D* model) {
  ForEachSound(model, [](Sound* sound) {
    // Stop comes first because a sound may refuse to seek while it plays, as MIDISound::Seek does.
    sound->Stop();
    sound->Seek(0.0f);
  });
}

Sound* PlaySound(Sound* sound, int newVoice) {
  if (sound == nullptr) return nullptr;
  if (newVoice == 0) {
    sound->Play();
    return sound;
  }
  // The original is not stopped here, so it can sound on beside the new voice.
  Sound* voice = sound->Duplicate();
  if (voice == nullptr) return nullptr;
  voice->Play();
  return voice;
}

Sound* GetFreeSoundVoice(Sound* sound, int32_t maximumVoices) {
  if (sound == nullptr) return nullptr;
  if (sound->IsPlaying() == 0) return sound;
  List& children = sound->Children();
  for (TypeRef* node = children.Head(); node != nullptr; node = node->next) {
    Type* item = node->item;
    if (item == nullptr || !IsKindOf(item->GetType(), Sound::ClassRecord())) continue;
    Sound* child = static_cast<Sound*>(item);
    if (child->IsPlaying() == 0) {
      // A voice used again starts without the looping its last use may have left on; the sound
      // itself, returned further up, keeps its setting.
      child->SetLooping(0);
      return child;
    }
  }
  // The sound itself is not counted: with a maximum of 2, one busy child leads to a new duplicate
  // and two busy children to null.
  if (children.Count() >= maximumVoices) return nullptr;
  return sound->Duplicate();
}

// This setter and the three after it use the pointer unchecked, so the caller must pass a sound
// that is not null.
void SetSoundLooping(Sound* sound, int on) { sound->SetLooping(on); }

void SetSoundVolume(Sound* sound, float volume) { sound->SetVolume(volume); }

void SetSoundAttenuation(Sound* sound, float referenceGain, float ignored, float rolloff) {
  sound->SetAttenuation(referenceGain, ignored, rolloff);
}

void SetSoundPosition(Sound* sound, const Vec& position) { sound->SetPosition3D(position); }
