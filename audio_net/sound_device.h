// SoundDevice: the abstract sound output with its own sounds, master volume and pan, the
// listener, and the sounds positioned in 3-D that follow it.
#pragma once

#include <cstdint>

#include "audio_net/sound.h"
#include "core/list.h"
#include "core/matrix.h"
#include "core/vec.h"

class Model3D;

class SoundDevice : public SoundList {
public:
  static constexpr float kDefaultPan = 0.0f;
  static constexpr float kDefaultVolume = 1.0f;
  // Pan of a sound one unit to the right per unit of distance.
  static constexpr float kDefaultPanScale = 0.1f;

  SoundDevice();
  // The device's own sounds are deleted; the base device does not close (it has nothing open).
  ~SoundDevice() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Binding a model lets a device turn the model's placeholders into sounds of its own kind.
  virtual void BindModel(Model3D* model);    // nothing
  virtual Sound* NewSound();                 // a plain Sound on this device; null without memory
  virtual int SetVolume(float newVolume);    // Sound::kNotSupported
  virtual int SetPan(float newPan);          // Sound::kNotSupported
  virtual int Open();                        // Sound::kNotSupported; 0 means open
  virtual int Close();                       // Sound::kNotSupported

  // Stores the listener and makes listenerMatrix the inverse of its transform (Euler angles in
  // degrees, the position, unit scale); then every playing 3-D sound is positioned again and
  // every one that stopped leaves active3D (keeping its kPositioned3D flag).
  void SetListener(const Vec& newPosition, const Vec& newAngles);
  // on: the sound joins active3D unless it is there; off: it leaves when it is there.
  void SetActive3D(Sound* sound, int on);

  float pan;                // master pan, -1..1
  float volume;             // master volume, 0..1
  Vec listenerPosition;
  Vec listenerAngles;       // degrees
  Matrix listenerMatrix;    // world to listener space
  float panScale;
  List active3D;            // positioned sounds following the listener; not owned

protected:
  // BindModel of a device with sounds of its own kind: a null model clears the device's sounds;
  // otherwise every plain Sound placeholder of the model whose file name ends in extension or
  // kindExtension becomes a NewSound() loaded from that file (a file that does not load leaves a
  // silent sound), with the placeholder's names and owner, in the placeholder's place.
  void ReplacePlaceholders(Model3D* model, const char* extension, const char* kindExtension);
};

// Moves the listener of a device (the race screen does it every frame with the camera).
// SOUND_DEVICE_OK, or SOUND_DEVICE_BAD_ARGUMENT when there is no device (the program runs on
// without sound).
int SetSoundListener(SoundDevice* device, const Vec& position, const Vec& angles);
