// WaveSound: a PCM sound read from and written to RIFF WAVE files or the engine's persistence
// form, played through a buffer of the platform's wave output made on first play.
#pragma once

#include <cstdint>

#include "audio_net/sound.h"
#include "core/arrays.h"

struct WaveBuffer;
class DirectSoundWaveDevice;

class WaveSound : public Sound {
public:
  // Result codes.
  static constexpr int kOk = 0;
  static constexpr int kOpenFailed = -3;     // no file, not RIFF WAVE, no readable "fmt "; persistence save
  static constexpr int kReadFailed = -4;
  static constexpr int kWriteFailed = -5;    // writing a RIFF file
  static constexpr int kFormatError = -6;    // not PCM, no "data", a layout we cannot play
  static constexpr int kDeviceError = -8;    // no device, another device class, or the output refused
  static constexpr int kBadVolume = -9;
  static constexpr int kNoMemory = -11;      // also: the output cannot make the buffer
  static constexpr int kLockRefused = -14;

  // waveFlags bits.
  static constexpr int32_t kNoDuplicates = 0x1;

  // PCM format tag, and the one written before the format in the persistence form.
  static constexpr uint16_t kFormatPCM = 1;
  static constexpr int32_t kPersistVersion = 1;
  // Longest file name Save accepts.
  static constexpr int kMaxFileName = 259;
  // Volume and pan of the output buffer, in hundredths of a decibel.
  static constexpr int32_t kVolumeScale = 10000;

  WaveSound();  // on the registry's current wave device
  explicit WaveSound(SoundDevice* device);
  ~WaveSound() override;  // stops and releases the buffer; the samples go with it

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Sound part, int32 1, the five format values, samples (ByteArray), waveFlags. The stream's
  // Good; 0 for a format that is neither empty nor playable.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // ".wav" (any case) as RIFF WAVE; any other name as a persistence file. Name and fileName
  // stay as they are.
  int Load(const char* fileName) override;
  int Save(const char* fileName) override;
  int Play() override;
  int Stop() override;
  int IsPlaying() override;
  int Seek(float fraction) override;
  Sound* Duplicate() override;
  int SetVolume(float newVolume) override;
  int SetPan(float newPan) override;

  // The sample layout as the output takes it.
  bool HasPlayableFormat() const;
  // Byte count of one sample frame; 0 without a format.
  int32_t FrameBytes() const;
  // Forgets format and samples and releases the buffer.
  void ClearFormat();

  int32_t channels;
  int32_t samplesPerSecond;
  int32_t bytesPerSecond;
  int32_t blockAlign;
  int32_t bitsPerSample;
  ByteArray samples;   // the PCM data; empty in a duplicate, which shares its original's buffer
  int32_t waveFlags;
  WaveBuffer* buffer;  // null until first played
  int32_t sharedBytes; // a duplicate's buffer size (its samples stay empty); 0 otherwise

private:
  // The device as the exact class that plays wave sounds, or null.
  DirectSoundWaveDevice* PlayingDevice() const;
  // Releases the old buffer, makes a new one of the samples' size and copies them in:
  // kOk, kNoMemory, kLockRefused.
  int MakeBuffer(DirectSoundWaveDevice* waveDevice);
  // Applies volume (with attenuation) and pan to the buffer: kOk or kDeviceError.
  int ApplyVolume();
  int ApplyPan();
  int LoadRiff(const char* fileName);
  int SaveRiff(const char* fileName);
};

// Whether the text after the last dot of name equals extension, without regard to case.
bool HasExtension(const char* name, const char* extension);
