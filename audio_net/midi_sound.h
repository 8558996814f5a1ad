// MIDITrack and MIDISound: a Standard MIDI File read track by track through 1,024-byte windows,
// its tracks merged by time and converted into the MIDI stream's buffers.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio_net/sound.h"
#include "core/arrays.h"
#include "core/file_io.h"
#include "core/list.h"

class MIDIDevice;
struct MIDIBuffer;

// Result codes of the MIDI operations.
namespace midi {
constexpr int kOk = 0;
constexpr int kOpenFailed = -3;
constexpr int kReadFailed = -4;
constexpr int kWriteFailed = -5;
constexpr int kFormatError = -6;
constexpr int kDeviceError = -8;  // also: a track without bytes left
constexpr int kNotSupported = -10;
constexpr int kNoMemory = -11;
constexpr int kVolumeRefused = -14;
// Conversion results of FillBuffer and AddEvent.
constexpr int kConversionFailed = -101;  // a read error stopped the conversion
constexpr int kConversionStopped = -102;  // it stopped earlier
constexpr int kMusicEnded = -103;         // every track has ended
constexpr int kBufferFull = -104;
constexpr int kEventDropped = -105;

// Bytes of a track window and of a stream buffer.
constexpr int32_t kWindowBytes = 1024;
constexpr uint32_t kBufferBytes = 1024;
// Parameter bytes an event keeps inside its record.
constexpr uint32_t kInlineParameters = 64;
// Longest variable-length quantity, in bytes.
constexpr int kMaxQuantityBytes = 4;

constexpr uint8_t kSysEx = 0xF0;
constexpr uint8_t kSysExEscape = 0xF7;
constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaTempo = 0x51;
}  // namespace midi

// The event being converted: time, status, data bytes and parameter bytes (sysex and meta).
struct MIDIEvent {
  MIDIEvent() = default;
  ~MIDIEvent() { Clear(); }
  MIDIEvent(const MIDIEvent&) = delete;
  MIDIEvent& operator=(const MIDIEvent&) = delete;

  // Time 0, no parameter bytes; a heap block goes back to the record's own bytes.
  void Clear();
  // Room for n parameter bytes; false without memory.
  bool Reserve(uint32_t n);
  uint8_t* Parameters() { return heap != nullptr ? heap : inlineBytes; }

  uint32_t time = 0;
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  uint8_t metaType = 0;
  uint32_t parameterLength = 0;
  uint8_t inlineBytes[midi::kInlineParameters] = {};
  uint8_t* heap = nullptr;
};

class MIDITrack : public Type {
public:
  // ended bits.
  static constexpr uint32_t kEnded = 0x1;

  MIDITrack();
  explicit MIDITrack(int32_t index);

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // The window as a ByteArray; read back, the window is the whole track.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // Reads the "MTrk" header at the file's position, the first window and the first delta time,
  // and leaves the file at the next chunk.
  int Load(FileIO& file);
  int Rewind(FileIO& file);
  // The track's next event into event: kOk, or a failure code (the track may then have ended).
  int NextEvent(FileIO& file, MIDIEvent& event);
  // Reads the next window of the track from the file.
  int Refill(FileIO& file);

  // Bytes of the track not read yet (in the window and in the file).
  int64_t BytesLeft() const;

  uint32_t ended;
  int32_t length;
  int32_t available;
  ByteArray window;
  int32_t cursor;
  uint32_t nextTime;
  uint8_t runningStatus;
  int32_t dataStart;
  int32_t nextOffset;
  int32_t remaining;
  int32_t index;

private:
  int ReadByte(FileIO& file, uint8_t& out);
  // A variable-length quantity of at most four bytes.
  int ReadQuantity(FileIO& file, uint32_t& out);
  int ReadWindow(FileIO& file, int32_t offset, int32_t bytes);
  // Reads the first window and the first delta time of the track, and leaves the file at the
  // next chunk.
  int StartOver(FileIO& file);
};

class MIDISound : public Sound {
public:
  // conversionState bits.
  static constexpr uint32_t kAllEnded = 0x1;
  static constexpr uint32_t kReadError = 0x2;
  static constexpr uint32_t kEventWaiting = 0x4;

  MIDISound();  // on the registry's current MIDI device
  explicit MIDISound(SoundDevice* device);
  // A sound the device is playing is stopped first.
  ~MIDISound() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Sound part, fileLength, division, format, track count, each track.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;
  // A name without the extension "mid" is first read as a persistence file; then the MIDI file.
  int Load(const char* fileName) override;
  // "mid" is not supported; other names write the persistence form.
  int Save(const char* fileName) override;
  int Play() override;
  int Stop() override;
  // Sound::IsPlaying, once the device's report of an end it handled itself is taken in.
  int IsPlaying() override;
  // Not playing and a fraction below 0.00001: rewinds and gives 1; otherwise 0.
  int Seek(float fraction) override;

  int ReadFile(const char* fileName);
  int Rewind();
  // Converts the next events into the buffer; kOk, or one of the conversion results.
  int FillBuffer(int reset, MIDIBuffer& buffer);
  int AddEvent(MIDIBuffer& buffer);
  void CloseFile();

  // The device as the exact class that plays MIDI sounds, or null.
  MIDIDevice* PlayingDevice() const;

  int32_t fileLength;
  int32_t division;
  int32_t format;
  List tracks;
  FileIO file;
  MIDIEvent event;
  MIDITrack* currentTrack;
  uint32_t conversionState;
  uint32_t lastTime;
  // Set by the device's own thread when the music ended or another sound took the device; the
  // main thread then clears the playing flag.
  std::atomic<int> endedByDevice;
  // The looping flag as the main thread last saw it, for the device's own thread.
  std::atomic<int> loopingWhenPlayed;

private:
  int RewindTracks();
};
