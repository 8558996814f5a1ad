// Sound and SoundList: the base of every playable sound, and the model's library of sounds.
#include "audio_net/sound.h"

#include <cmath>
#include <cstring>

#include "audio_net/sound_device.h"
#include "core/type_io.h"

CRF_REGISTER_TYPE(Sound, "Sound", DefaultFactory<Sound>, Type::ClassRecord());
CRF_REGISTER_TYPE(SoundList, "SoundList", DefaultFactory<SoundList>, List::ClassRecord());

namespace {

// Class names of the playable sounds a list may hold; their classes live with their devices
// and are found by name, so a program without one of them simply cannot read that kind.
constexpr const char* kWaveSoundName = "WaveSound";
constexpr const char* kMIDISoundName = "MIDISound";

// The newest registered record of that name, or null.
TypeRecord* FindRegistered(const char* name) {
  for (TypeRecord* record = typeRegistry; record != nullptr; record = record->next) {
    if (record->name != nullptr && std::strcmp(record->name, name) == 0) return record;
  }
  return nullptr;
}

}  // namespace

// ---- Sound ----

Sound::Sound() : Sound(nullptr) {}

Sound::Sound(SoundDevice* device)
    : device(device),
      flags(0),
      volume(kDefaultVolume),
      pan(kDefaultPan),
      position(0.0f, 0.0f, 0.0f),
      referenceGain(kDefaultReferenceGain),
      rolloff(kDefaultRolloff),
      attenuation(kDefaultAttenuation),
      owner(nullptr) {}

Sound::~Sound() {
  if ((flags & kPositioned3D) != 0 && device != nullptr) device->SetActive3D(this, 0);
}

int Sound::Read(TypeIO& stream) {
  int32_t reserved = 0;
  stream.ReadInt(reserved);
  if (!stream.Good()) return 0;
  // A name that cannot be read leaves the stream at an unknown place: the sound fails.
  if (!name.Read(stream)) return 0;
  if (!fileName.Read(stream)) return 0;
  return stream.Good();
}

int Sound::Write(TypeIO& stream) {
  stream.WriteInt(0);
  if (!stream.Good()) return 0;
  if (!name.Write(stream)) return 0;
  if (!fileName.Write(stream)) return 0;
  return stream.Good();
}

int Sound::Load(const char*) { return kNotSupported; }
int Sound::Save(const char*) { return kNotSupported; }
int Sound::Play() { return kNotSupported; }
int Sound::Stop() { return kNotSupported; }
int Sound::IsPlaying() { return (flags & kPlaying) != 0 ? 1 : 0; }
int Sound::Seek(float) { return kNotSupported; }
Sound* Sound::Duplicate() { return nullptr; }
int Sound::SetVolume(float) { return kNotSupported; }
int Sound::SetPan(float) { return kNotSupported; }

int Sound::SetPosition3D(const Vec& newPosition) {
  if (device == nullptr) return kNotSupported;
  flags |= kPositioned3D;
  device->SetActive3D(this, 1);

  position = newPosition;
  Vec p;
  device->listenerMatrix.TransformPoint(position, p);
  const float distanceSquared = p.x * p.x + p.y * p.y + p.z * p.z;
  const float distance = std::sqrt(distanceSquared);

  SetPan(distance != 0.0f ? device->panScale * p.x / distance : 0.0f);

  attenuation = referenceGain / (rolloff * distanceSquared + 1.0f);
  if (volume * attenuation < kAudibleLevel) attenuation = 0.0f;
  // The playable sound combines the stored volume with the new attenuation.
  SetVolume(volume);
  return 0;
}

int Sound::SetAttenuation(float newReferenceGain, float, float newRolloff) {
  referenceGain = newReferenceGain;
  rolloff = newRolloff;
  return SetPosition3D(position);
}

void Sound::SetLooping(int on) {
  if (on) {
    flags |= kLooping;
  } else {
    flags &= ~kLooping;
  }
}

void Sound::PauseTree() {
  if (IsPlaying() && (flags & kTreePaused) == 0) {
    Stop();
    flags |= kTreePaused;
  }
  TypeRef walk;
  for (Type* child = walk.First(children); child != nullptr; child = walk.Next()) {
    static_cast<Sound*>(child)->PauseTree();
  }
}

void Sound::ResumeTree() {
  if ((flags & kTreePaused) != 0) {
    Play();
    flags &= ~kTreePaused;
  }
  TypeRef walk;
  for (Type* child = walk.First(children); child != nullptr; child = walk.Next()) {
    static_cast<Sound*>(child)->ResumeTree();
  }
}

// ---- SoundList ----

int32_t SoundList::KindOf(const TypeRecord* record) {
  if (record == nullptr) return kKindOther;
  if (record == Sound::ClassRecord()) return kKindSound;
  if (record == FindRegistered(kWaveSoundName)) return kKindWaveSound;
  if (record == FindRegistered(kMIDISoundName)) return kKindMIDISound;
  return kKindOther;
}

int SoundList::WriteItem(Type* item, TypeIO& stream) {
  stream.WriteInt(0);
  stream.WriteInt(KindOf(item->GetType()));
  if (!stream.Good()) return 0;
  return item->Write(stream);
}

int SoundList::ReadItem(TypeIO& stream) {
  int32_t reserved = 0;
  int32_t kind = kKindOther;
  stream.ReadInt(reserved);
  stream.ReadInt(kind);
  if (!stream.Good()) return 0;

  Type* item = nullptr;
  if (kind == kKindSound) {
    item = new (std::nothrow) Sound();
  } else if (kind == kKindWaveSound || kind == kKindMIDISound) {
    TypeRecord* record = FindRegistered(kind == kKindWaveSound ? kWaveSoundName : kMIDISoundName);
    // Only a Sound may be made here: whatever reads the list takes its items as sounds.
    if (record == nullptr || !IsKindOf(record, Sound::ClassRecord())) return 0;
    item = record->Create();
  } else {
    return 0;
  }
  // Deletes the item when it cannot be read or kept.
  return ReadAndAppend(item, stream);
}

Sound* SoundList::SoundAt(int32_t index) {
  Type* item = At(index);
  if (item == nullptr || !IsKindOf(item->GetType(), Sound::ClassRecord())) return nullptr;
  return static_cast<Sound*>(item);
}
