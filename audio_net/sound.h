// Sound and SoundList: the base of every playable sound, and the model's library of sounds.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/str.h"
#include "core/type.h"
#include "core/vec.h"

class Model3D;
class SoundDevice;
class TypeIO;

// A named sound with its volume, pan and distance attenuation. The base class is the
// placeholder a model's library holds until a device replaces it by a sound of its own kind;
// it plays nothing, and its playing operations answer kNotSupported.
class Sound : public Type {
public:
  // flags bits.
  static constexpr uint32_t kPlaying = 0x1;
  static constexpr uint32_t kLooping = 0x2;
  static constexpr uint32_t kPositioned3D = 0x8;  // entered in its device's active list
  static constexpr uint32_t kTreePaused = 0x10;   // stopped by PauseTree, restarted by ResumeTree

  // Result of an operation the class does not have.
  static constexpr int kNotSupported = -10;

  // Values at construction.
  static constexpr float kDefaultVolume = 1.0f;
  static constexpr float kDefaultPan = 0.0f;
  static constexpr float kDefaultReferenceGain = 1.0f;
  static constexpr float kDefaultRolloff = 0.0005f;
  static constexpr float kDefaultAttenuation = 1.0f;
  // A positioned sound whose volume x attenuation falls below this is silenced.
  static constexpr float kAudibleLevel = 0.5f;

  Sound();  // without device
  explicit Sound(SoundDevice* device);
  // Leaves the device's active list when positioned in 3-D; the children go with it.
  ~Sound() override;
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // int32 (0 written, ignored when read), name, fileName. The stream's Good, and 0 when a name
  // could not be read.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  virtual int Load(const char* fileName);   // kNotSupported
  virtual int Save(const char* fileName);   // kNotSupported
  virtual int Play();                       // kNotSupported
  virtual int Stop();                       // kNotSupported
  virtual int IsPlaying();                  // flags & kPlaying
  virtual int Seek(float fraction);         // kNotSupported
  virtual Sound* Duplicate();               // null
  virtual int SetVolume(float volume);      // kNotSupported
  virtual int SetPan(float pan);            // kNotSupported
  // Pan and attenuation from the position in the device's listener space; 0, or kNotSupported
  // (nothing changed) without device.
  virtual int SetPosition3D(const Vec& newPosition);

  void SetOwner(Model3D* model) { owner = model; }
  // Stores the reference gain and rolloff, then positions the sound again where it is; the
  // second value is not used. The result of SetPosition3D.
  int SetAttenuation(float newReferenceGain, float unused, float newRolloff);
  void SetLooping(int on);
  int IsLooping() const { return (flags & kLooping) != 0 ? 1 : 0; }
  List& Children() { return children; }
  // Stops this sound and then its children, depth first, where playing and not yet paused,
  // marking them kTreePaused; ResumeTree plays again exactly the marked ones.
  void PauseTree();
  void ResumeTree();

  SoundDevice* device;     // the device that plays it, or null
  uint32_t flags;
  float volume;            // 0..1
  float pan;               // -1 left .. 1 right
  Vec position;            // world position of a 3-D sound
  float referenceGain;     // gain at zero distance
  float rolloff;           // distance factor
  float attenuation;       // current distance attenuation, 0..referenceGain
  Model3D* owner;          // the model whose library holds it; not owned
  List children;           // duplicates of this sound (voices), owned
  Str name;                // what the game looks the sound up by
  Str fileName;            // file it was loaded from
};

// A list of sounds that owns its items and stores each with its kind, so that reading makes
// the right class:   int32 0, int32 kind, the item's own data.
class SoundList : public List {
public:
  // Kinds.
  static constexpr int32_t kKindSound = 0;
  static constexpr int32_t kKindWaveSound = 1;
  static constexpr int32_t kKindMIDISound = 2;
  static constexpr int32_t kKindOther = -1;  // written for any other class; never read back

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  int WriteItem(Type* item, TypeIO& stream) override;
  // Makes a Sound, WaveSound or MIDISound without device for kinds 0, 1, 2 and reads it; 0 for
  // any other kind, a kind whose class is not in this program, a failed read or append.
  int ReadItem(TypeIO& stream) override;

  // The kind written for an object of that exact class.
  static int32_t KindOf(const TypeRecord* record);
  // The item at an index when it is a Sound (or a subclass), else null.
  Sound* SoundAt(int32_t index);
};
