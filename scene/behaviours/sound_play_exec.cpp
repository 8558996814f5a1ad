// SoundPlayExec: the sound player behaviour, its creator "Sound play" and its parameter lines.
#include "scene/behaviours/sound_play_exec.h"

#include <cstring>
#include <new>

#include "audio_net/engine_sounds.h"
#include "scene/object3d.h"

CRF_REGISTER_TYPE(SoundPlayExec, "SoundPlayExec", nullptr, SmartSolid::ClassRecord());

namespace {

constexpr const char* kSoundPlayParameterLines[kSoundPlayParameterLineCount] = {
    "sound SOUND_NAME [sound database object name]",
    "ambient 1.0 [0.0 to 100.0 ambient sound volume]",
    "quadraticAtten 0.0 [0.0 to 100.0 quadratic attenuation rate]",
    "linearAtten 0.0 [0.0 to 100.0 linear attenuation rate]",
    "loop off [on=loop sound playback, off=play sound once]",
};

}  // namespace

SoundPlayExec::SoundPlayExec(Object3D* owner) : SmartSolid(owner) {
  RunInSecondPass();
  ambient = GetParamFloat("ambient", kDefaultAmbient);
  quadraticAtten = GetParamFloat("quadraticAtten", kDefaultAttenuation);
  linearAtten = GetParamFloat("linearAtten", kDefaultAttenuation);
  // The whole rest of the line, case-sensitive: "ON" or "on [comment]" do not loop.
  const char* loopValue = GetParamString("loop", nullptr);
  loop = loopValue != nullptr && std::strcmp(loopValue, kLoopOn) == 0 ? 1 : 0;
  // A copy: the owner's line may be replaced or freed while the behaviour lives.
  soundName.Assign(GetParamString("sound", nullptr));
  StartVoice();
}

TypeRecord* SoundPlayExec::GetType() { return ClassRecord(); }

void SoundPlayExec::StartVoice() {
  const char* name = soundName.Text();
  if (name == nullptr) return;
  Sound* sound = FindSound(GetModel(), -1, name);
  voice = sound != nullptr ? GetFreeSoundVoice(sound, kMaxVoices) : nullptr;
  if (voice == nullptr) return;
  if (quadraticAtten != 0.0f || linearAtten != 0.0f) {
    SetSoundAttenuation(voice, ambient, linearAtten, quadraticAtten);
    SetSoundPosition(voice, owner->GetPosition());
  } else {
    SetSoundVolume(voice, ambient);
  }
  SetSoundLooping(voice, loop);
  PlaySound(voice, 0);
}

int SoundPlayExec::Update(float) {
  if (soundName.Text() != nullptr && voice == nullptr) StartVoice();
  return 1;
}

SoundPlayCreator::SoundPlayCreator() : SmartSolidCreator(kName, kAuthor, kVersion) {}

SmartSolid* SoundPlayCreator::Create(Object3D* owner) {
  return new (std::nothrow) SoundPlayExec(owner);
}

int SoundPlayCreator::DescribeParameters(StrList& lines) {
  return AppendSoundPlayParameterLines(lines) ? 1 : 0;
}

bool AppendSoundPlayParameterLines(StrList& lines) {
  for (const char* text : kSoundPlayParameterLines) {
    Str* line = new (std::nothrow) Str(text);
    if (line != nullptr) lines.Append(line);  // a failed Append destroys the line
  }
  return lines.Count() == kSoundPlayParameterLineCount;
}

void RegisterSoundPlayCreator() {
  static SoundPlayCreator creator;  // built on the first call, destroyed at program exit
  RegisterSmartSolidCreator(&creator);
}
