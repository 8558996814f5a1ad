// SoundPlayExec: the behaviour that plays a sound of the world's library at its object, its
// creator "Sound play" and the creator's parameter lines.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/str.h"
#include "scene/smart_solid.h"

class Sound;

// Plays the named sound of the world's sound library once or looping, as a plain sound at a
// volume or, when an attenuation is non-zero, as a 3-D sound placed at the owner's position
// when it starts. Until the sound exists and a voice of it is free, it tries again in each
// second-pass update. The voice belongs to the library and is left playing when the behaviour
// goes.
class SoundPlayExec : public SmartSolid {
public:
  static constexpr float kDefaultAmbient = 1.0f;
  static constexpr float kDefaultAttenuation = 0.0f;
  // At most this many voices of one sound play at once.
  static constexpr int32_t kMaxVoices = 255;
  static constexpr const char* kLoopOn = "on";

  // Reads the parameter lines (a copy of the sound name is kept) and starts the voice.
  explicit SoundPlayExec(Object3D* owner);

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // Starts the voice while it has none; 1.
  int Update(float seconds) override;

  // Without a sound name, or when the library has no such sound or no free voice of it:
  // nothing. Otherwise the voice gets its attenuation and position (3-D) or its volume, its
  // looping, and plays.
  void StartVoice();

  const char* SoundName() const { return soundName.Text(); }

  // --- Fields, in declaration order -------------------------------------------------
  float ambient = kDefaultAmbient;              // volume, or the 3-D reference gain
  float quadraticAtten = kDefaultAttenuation;   // 3-D rolloff
  float linearAtten = kDefaultAttenuation;      // only whether it is non-zero counts
  int32_t loop = 0;                             // 1: the loop value is exactly "on"
  Sound* voice = nullptr;                       // owned by the library; null until obtained
  Str soundName;                                // own copy; null text when there is none
};

// The creator of SoundPlayExec behaviours: type name "Sound play".
class SoundPlayCreator : public SmartSolidCreator {
public:
  static constexpr const char* kName = "Sound play";
  static constexpr const char* kAuthor = "Vantelle";
  static constexpr int32_t kVersion = 256;

  SoundPlayCreator();
  // A new SoundPlayExec for the owner, or null when memory runs out.
  SmartSolid* Create(Object3D* owner) override;
  // AppendSoundPlayParameterLines.
  int DescribeParameters(StrList& lines) override;
};

inline constexpr int32_t kSoundPlayParameterLineCount = 5;

// Appends the five parameter lines in order; true when the list then holds exactly five.
bool AppendSoundPlayParameterLines(StrList& lines);

// Builds the creator on the first call (it lives until program exit) and adds it to
// smartSolidCreators on every call.
void RegisterSoundPlayCreator();
