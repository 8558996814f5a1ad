// MIDITrack and MIDISound: a Standard MIDI File read track by track through 1,024-byte windows,
// its tracks merged by time and converted into the MIDI stream's buffers.
#include "audio_net/midi_sound.h"

#include <cstring>
#include <mutex>
#include <new>

#include "audio_net/midi_device.h"
#include "audio_net/sound_device_registry.h"
#include "audio_net/wave_sound.h"
#include "core/type_io.h"

// Reads a Standard MIDI File and merges its tracks into one stream of events in time order.
// ReadFile checks the header and has each track load its first window. During play FillBuffer
// picks the track whose next event is due first, NextEvent decodes that event, and AddEvent writes
// it to the buffer as a distance from lastTime. The device's callback calls FillBuffer with the
// conversion lock held, so whoever moves or drops the tracks must hold that lock or stop the
// device first. Starting to play does not rewind; Rewind does.
CRF_REGISTER_TYPE(MIDITrack, "MIDITrack", DefaultFactory<MIDITrack>, Type::ClassRecord());
CRF_REGISTER_TYPE(MIDISound, "MIDISound", DefaultFactory<MIDISound>, Sound::ClassRecord());

using namespace midi;

namespace {

constexpr int32_t kHeaderBytes = 6;
constexpr uint32_t kSmpteDivision = 0x8000;
constexpr float kRewindFraction = 0.00001f;

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void PutLe32(uint8_t* p, uint32_t v) {
  // Written byte by byte, so the layout does not depend on the byte order of the machine.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool IsChannelStatus(uint8_t status) { return status >= 0x80 && status <= 0xEF; }

// Data bytes of a channel message.
int DataBytes(uint8_t status) { return (status >= 0xC0 && status <= 0xDF) ? 1 : 2; }

}  // namespace

// ---- MIDIEvent ----

void MIDIEvent::Clear() {
  delete[] heap;
  heap = nullptr;
  time = 0;
  status = data1 = data2 = metaType = 0;
  parameterLength = 0;
}

bool MIDIEvent::Reserve(uint32_t n) {
  if (n <= kInlineParameters) return true;
  // The old pointer is overwritten without being freed, so Clear must have run before; NextEvent
  // does that first.
  heap = new (std::nothrow) uint8_t[n];
  return heap != nullptr;
}

// ---- MIDITrack ----

MIDITrack::MIDITrack() : MIDITrack(0) {}

MIDITrack::MIDITrack(int32_t index)
    : ended(0),
      length(0),
      available(0),
      cursor(0),
      nextTime(0),
      runningStatus(0),
      dataStart(0),
      nextOffset(0),
      remaining(0),
      index(index) {}

int MIDITrack::Read(TypeIO& stream) {
  if (!window.Read(stream)) return 0;
  length = available = window.Count();
  cursor = 0;
  remaining = 0;
  return stream.Good();
}

int MIDITrack::Write(TypeIO& stream) { return window.Write(stream); }

// Counts the unread part of the window plus what is still in the file: 1,024 available, cursor at
// 1,000 and 1,976 remaining make 2,000.
int64_t MIDITrack::BytesLeft() const { return int64_t{available} - cursor + remaining; }

int MIDITrack::ReadWindow(FileIO& file, int32_t offset, int32_t bytes) {
  // The tracks share one file and take turns reading, so the file position means nothing between
  // calls and is set each time.
  if (!file.Seek(offset)) return kReadFailed;
  if (bytes > 0 && !file.GetBytes(window.data, bytes)) return kReadFailed;
  window.count = bytes;
  available = bytes;
  cursor = 0;
  return kOk;
}

int MIDITrack::Refill(FileIO& file) {
  // A track of 3,000 bytes starts with a window of 1,024 and 1,976 remaining; the first refill
  // takes 1,024 and the second the last 952.
  const int32_t bytes = remaining < kWindowBytes ? remaining : kWindowBytes;
  const int result = ReadWindow(file, nextOffset, bytes);
  if (result != kOk) return result;
  remaining -= bytes;
  nextOffset += bytes;
  return kOk;
}

int MIDITrack::ReadByte(FileIO& file, uint8_t& out) {
  if (cursor >= available) {
    if (remaining <= 0) return kDeviceError;
    const int refilled = Refill(file);
    if (refilled != kOk) return refilled;
    if (available == 0) return kDeviceError;
  }
  out = window.data[cursor++];
  return kOk;
}

int MIDITrack::ReadQuantity(FileIO& file, uint32_t& out) {
  out = 0;
  for (int n = 0; n < kMaxQuantityBytes; ++n) {
    uint8_t b = 0;
    const int read = ReadByte(file, b);
    if (read != kOk) return read;
    // Each byte adds seven bits, high ones first, and a clear top bit ends the number: 0x81 0x48
    // gives 1 x 128 + 72 = 200.
    out = out << 7 | (b & 0x7Fu);
    if ((b & 0x80) == 0) return kOk;
  }
  // A fifth byte would overflow 28 bits: the file is damaged.
  return kFormatError;
}

int MIDITrack::Load(FileIO& file) {
  if (window.capacity < kWindowBytes && !window.SetCapacity(kWindowBytes)) return kNoMemory;
  uint8_t header[8];
  if (!file.GetBytes(header, sizeof header)) return kReadFailed;
  if (std::memcmp(header, "MTrk", 4) != 0) return kFormatError;
  const uint32_t size = Be32(header + 4);
  dataStart = file.Tell();
  const int32_t fileBytes = file.Length();
  // A track claiming more bytes than the file holds is cut off: refuse it now.
  if (dataStart < 0 || fileBytes < dataStart || size > static_cast<uint32_t>(fileBytes - dataStart)) {
    return kReadFailed;
  }
  // The check against the bytes left in the file also guarantees that the size fits a signed
  // 32-bit value.
  length = static_cast<int32_t>(size);
  return StartOver(file);
}

int MIDITrack::Rewind(FileIO& file) {
  if (file.file == nullptr) return kReadFailed;
  return StartOver(file);
}

int MIDITrack::StartOver(FileIO& file) {
  const int32_t first = length < kWindowBytes ? length : kWindowBytes;
  const int read = ReadWindow(file, dataStart, first);
  if (read != kOk) return read;
  remaining = length - first;
  nextOffset = dataStart + first;
  runningStatus = 0;
  nextTime = 0;
  ended = length == 0 ? kEnded : 0;
  // A track whose first delta time cannot be read counts as ended; the load itself still succeeds
  // and the other tracks play.
  if (!ended && ReadQuantity(file, nextTime) != kOk) ended = kEnded;
  // Reading the window and the delta moved the file position. Load must leave it just behind this
  // chunk, where ReadFile expects the header of the next track.
  if (!file.Seek(dataStart + length)) return kReadFailed;
  return kOk;
}

int MIDITrack::NextEvent(FileIO& file, MIDIEvent& event) {
  event.Clear();
  if ((ended & kEnded) != 0 || BytesLeft() <= 0) return kDeviceError;
  uint8_t b = 0;
  int read = ReadByte(file, b);
  if (read != kOk) return read;

  if (IsChannelStatus(b)) {
    // Kept for later events that leave out their status byte: after 0x90 0x3C 0x40, the bytes 0x3E
    // 0x40 are read as another 0x90 message.
    runningStatus = b;
    event.status = b;
    if (ReadByte(file, event.data1) != kOk ||
        (DataBytes(b) == 2 && ReadByte(file, event.data2) != kOk)) {
      ended = kEnded;
      return kFormatError;
    }
  } else if (b == kSysEx || b == kSysExEscape || b == kMeta) {
    event.status = b;
    if (b == kMeta && ReadByte(file, event.metaType) != kOk) {
      ended = kEnded;
      return kReadFailed;
    }
    uint32_t n = 0;
    // The length is checked against what the track still holds before anything is allocated.
    if (ReadQuantity(file, n) != kOk || int64_t{n} > BytesLeft()) {
      ended = kEnded;
      return b == kMeta ? kReadFailed : kFormatError;
    }
    if (!event.Reserve(n)) return kNoMemory;
    uint8_t* into = event.Parameters();
    for (uint32_t i = 0; i < n; ++i) {
      if (ReadByte(file, into[i]) != kOk) {
        ended = kEnded;
        return b == kMeta ? kReadFailed : kFormatError;
      }
    }
    event.parameterLength = n;
    if (b == kMeta && event.metaType == kMetaEndOfTrack) ended = kEnded;
  } else if (b >= 0x80) {
    return kFormatError;
  } else {
    // A data byte with no earlier channel status has nothing to belong to, so the track is refused
    // as damaged.
    if (runningStatus == 0) return kFormatError;
    event.status = runningStatus;
    event.data1 = b;
    if (DataBytes(runningStatus) == 2 && ReadByte(file, event.data2) != kOk) {
      ended = kEnded;
      return 1;
    }
  }

  // nextTime still holds the time of this event; only afterwards does it move on to the following
  // one. With nextTime 96 and a delta of 48, this event gets 96 and the next is due at 144.
  event.time = nextTime;
  if (!(ended & kEnded)) {
    uint32_t delta = 0;
    // A track without its end-of-track event ends after its last event.
    if (BytesLeft() <= 0 || ReadQuantity(file, delta) != kOk) {
      ended = kEnded;
    } else {
      nextTime += delta;
    }
  }
  return kOk;
}

// ---- MIDISound ----

MIDISound::MIDISound() : MIDISound(CurrentMIDIDevice()) {}

MIDISound::MIDISound(SoundDevice* device)
    : Sound(device),
      fileLength(0),
      division(0),
      format(0),
      currentTrack(nullptr),
      conversionState(0),
      lastTime(0),
      endedByDevice(0),
      loopingWhenPlayed(0) {}

MIDISound::~MIDISound() {
  MIDIDevice* midiDevice = PlayingDevice();
  // The device must let go of the sound before it disappears: playback is stopped first, then the
  // pointer cleared, and only then are the tracks and the file the callback reads from closed.
  if (midiDevice != nullptr && midiDevice->currentSound.load() == this) {
    midiDevice->Stop();
    midiDevice->currentSound.store(nullptr);
  }
  CloseFile();
}

MIDIDevice* MIDISound::PlayingDevice() const {
  // The type must match exactly; a class derived from MIDIDevice is not accepted. Callers treat
  // null as having no device to play on.
  if (device == nullptr || device->GetType() != MIDIDevice::ClassRecord()) return nullptr;
  return static_cast<MIDIDevice*>(device);
}

int MIDISound::Read(TypeIO& stream) {
  if (!Sound::Read(stream)) return 0;
  int32_t count = 0;
  stream.ReadInt(fileLength);
  stream.ReadInt(division);
  stream.ReadInt(format);
  stream.ReadInt(count);
  if (!stream.Good() || count < 0 || !stream.CanHold(count, 4)) return 0;
  tracks.Clear();
  for (int32_t i = 0; i < count; ++i) {
    MIDITrack* track = new (std::nothrow) MIDITrack(i);
    if (track == nullptr) return 0;
    if (!track->Read(stream)) {
      delete track;
      return 0;
    }
    if (!tracks.Append(track)) return 0;
  }
  return stream.Good();
}

int MIDISound::Write(TypeIO& stream) {
  if (!Sound::Write(stream)) return 0;
  stream.WriteInt(fileLength);
  stream.WriteInt(division);
  stream.WriteInt(format);
  stream.WriteInt(tracks.Count());
  if (!stream.Good()) return 0;
  TypeRef walk;
  for (Type* t = walk.First(tracks); t != nullptr; t = walk.Next()) {
    if (!t->Write(stream)) return 0;
  }
  return stream.Good();
}

int MIDISound::Load(const char* path) {
  if (path == nullptr) return kOpenFailed;
  if (!HasExtension(path, "MID")) {
    FileIO stream(path);
    if (!stream.Open(TypeIO::kFormatBinary, TypeIO::kRead)) return kOpenFailed;
    const Str keepName(name);
    const Str keepFile(fileName);
    const int good = Read(stream);
    stream.Close();
    name = keepName;
    fileName = keepFile;
    if (!good) return kReadFailed;
  }
  return ReadFile(path);
}

int MIDISound::Save(const char* path) {
  if (path == nullptr) return kOpenFailed;
  if (HasExtension(path, "MID")) return kNotSupported;
  FileIO stream(path);
  if (!stream.Open(TypeIO::kFormatBinary, TypeIO::kWrite)) return kOpenFailed;
  const int good = Write(stream);
  // The file is closed whether or not the writing worked, and a failed close also makes the save
  // fail.
  const int closed = stream.Close();
  return good && closed ? kOk : kWriteFailed;
}

int MIDISound::ReadFile(const char* path) {
  MIDIDevice* midiDevice = PlayingDevice();
  // The music the device plays is not read again under it.
  if (midiDevice != nullptr && midiDevice->currentSound.load() == this) midiDevice->Stop();
  CloseFile();
  file.fileName.Assign(path);
  if (!file.Open(TypeIO::kFormatBinary, TypeIO::kRead)) return kOpenFailed;
  fileLength = file.Length();
  if (fileLength < 0) {
    CloseFile();
    return kOpenFailed;
  }
  uint8_t chunk[8];
  if (!file.GetBytes(chunk, sizeof chunk)) {
    CloseFile();
    return kReadFailed;
  }
  if (std::memcmp(chunk, "MThd", 4) != 0) {
    CloseFile();
    return kFormatError;
  }
  const uint32_t headerLength = Be32(chunk + 4);
  uint8_t header[kHeaderBytes];
  if (headerLength < static_cast<uint32_t>(kHeaderBytes) || !file.GetBytes(header, sizeof header)) {
    CloseFile();
    return kReadFailed;
  }
  format = header[0] << 8 | header[1];
  const int32_t trackCount = header[2] << 8 | header[3];
  // The header fields are big-endian: 0x01 0xE0 gives 1 x 256 + 224 = 480 ticks per quarter note.
  division = header[4] << 8 | header[5];
  // Ticks per quarter note only: no division, or SMPTE frames, cannot be timed.
  if (division == 0 || (static_cast<uint32_t>(division) & kSmpteDivision) != 0) {
    CloseFile();
    return kFormatError;
  }
  // A longer header is allowed and its extra bytes are skipped: with a length of 10 the first
  // track is looked for at offset 18.
  if (headerLength > static_cast<uint32_t>(kHeaderBytes) &&
      (headerLength > static_cast<uint32_t>(fileLength) || !file.Seek(static_cast<int32_t>(8 + headerLength)))) {
    CloseFile();
    return kReadFailed;
  }
  lastTime = 0;
  for (int32_t i = 0; i < trackCount; ++i) {
    MIDITrack* track = new (std::nothrow) MIDITrack(i);
    if (track == nullptr) {
      CloseFile();
      return kNoMemory;
    }
    const int loaded = track->Load(file);
    if (loaded != kOk) {
      delete track;
      CloseFile();
      return loaded;
    }
    if (!tracks.Append(track)) {
      CloseFile();
      return kNoMemory;
    }
  }
  // The file stays open after success, because the tracks refill their windows from it while the
  // music plays. The failure paths above close it.
  return kOk;
}

int MIDISound::RewindTracks() {
  lastTime = 0;
  TypeRef walk;
  for (Type* t = walk.First(tracks); t != nullptr; t = walk.Next()) {
    const int result = static_cast<MIDITrack*>(t)->Rewind(file);
    if (result != kOk) return result;
  }
  return kOk;
}

int MIDISound::Rewind() {
  MIDIDevice* midiDevice = PlayingDevice();
  if (midiDevice == nullptr) return kDeviceError;
  // The callback converts from the same tracks under this lock, so they must not be moved without
  // it. RewindTracks takes no lock itself.
  std::lock_guard<std::mutex> hold(midiDevice->conversion);
  return RewindTracks();
}

int MIDISound::AddEvent(MIDIBuffer& buffer) {
  MIDIDevice* midiDevice = PlayingDevice();
  if (midiDevice == nullptr) return kDeviceError;
  // With startTime equal to lastTime the time test below cannot fail for the first event, so time
  // alone does not turn an event away from an empty buffer.
  if (buffer.bytesUsed == 0) buffer.startTime = lastTime;
  if (lastTime - buffer.startTime > midiDevice->ticksPerBuffer.load()) {
    // The first event past the limit still goes in and only the next is turned away. With a limit
    // of 57 ticks, start 0 and the last stored event at 60, this call sets overflow and the next
    // returns kBufferFull.
    if (!buffer.overflow) {
      buffer.overflow = 1;
    } else {
      buffer.overflow = 0;
      return kBufferFull;
    }
  }
  // Measured from the last event actually written. Events left out do not move lastTime, so the
  // next one written covers their time as well.
  const uint32_t delta = event.time - lastTime;
  const uint32_t room = buffer.capacity - buffer.bytesUsed;
  uint32_t word = 0;
  if (IsChannelStatus(event.status)) {
    if (room < MIDI_EVENT_BYTES) return kBufferFull;
    // Status in the lowest byte, then the two data bytes: 0x90 0x3C 0x40 gives 0x403C90 before the
    // flag bits. A message with one data byte has data2 at 0 from Clear.
    word = MIDI_EVENT_SHORT | event.status | static_cast<uint32_t>(event.data1) << 8 |
           static_cast<uint32_t>(event.data2) << 16;
    // A channel-volume controller is reported back as it plays.
    if ((event.status & 0xF0) == 0xB0 && event.data1 == 7) word |= MIDI_EVENT_CALLBACK;
  } else if (event.status == kSysEx || event.status == kSysExEscape) {
    return kOk;
  } else if (event.status == kMeta && event.metaType == kMetaTempo && event.parameterLength >= 3) {
    if (room < MIDI_EVENT_BYTES) return kBufferFull;
    const uint8_t* p = event.Parameters();
    const uint32_t newTempo = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    // A tempo of 0 would divide by zero: the previous tempo stays.
    if (newTempo == 0) return kEventDropped;
    const uint32_t percent = midiDevice->tempoPercent > 0 ? static_cast<uint32_t>(midiDevice->tempoPercent)
                                                          : MIDIDevice::kDefaultTempoPercent;
    // A percentage above 100 shortens the quarter note: 500,000 microseconds at 200 percent become
    // 250,000, twice the speed.
    word = MIDI_EVENT_TEMPO | ((static_cast<uint64_t>(newTempo) * 100 / percent) & MIDI_EVENT_PARAMETER);
    midiDevice->tempo.store(newTempo);
    // With division 480 and tempo 500,000 this gives 480 x 60,000 / 500,000 = 57 ticks, rounded
    // down.
    midiDevice->ticksPerBuffer.store(static_cast<uint32_t>(
        static_cast<uint64_t>(division) * MIDIDevice::kTicksPerBufferScale / newTempo));
  } else {
    return kEventDropped;
  }
  uint8_t* at = buffer.header.data + buffer.bytesUsed;
  PutLe32(at, delta);
  PutLe32(at + 4, 0);
  PutLe32(at + 8, word);
  lastTime = event.time;
  buffer.bytesUsed += MIDI_EVENT_BYTES;
  buffer.header.bytesUsed = buffer.bytesUsed;
  return kOk;
}

int MIDISound::FillBuffer(int reset, MIDIBuffer& buffer) {
  buffer.bytesUsed = 0;
  buffer.header.bytesUsed = 0;
  if (reset) {
    // A reset forgets the waiting event and any end or error but leaves the tracks where they
    // stand. To play from the start they must have been loaded or rewound before.
    conversionState = 0;
    event.Clear();
    currentTrack = nullptr;
  }
  if (conversionState & kAllEnded) return kMusicEnded;
  if (conversionState & kReadError) return kConversionStopped;
  if (conversionState & kEventWaiting) {
    conversionState &= ~kEventWaiting;
    const bool endOfTrack = event.status == kMeta && event.metaType == kMetaEndOfTrack;
    if (!endOfTrack) {
      const int added = AddEvent(buffer);
      if (added == kBufferFull) {
        // The track has already been read past this event, so it stays in the event field until
        // the next buffer; reading on would lose it.
        conversionState |= kEventWaiting;
        return kOk;
      }
      if (added != kOk && added != kEventDropped) return 1;
    }
  }
  for (;;) {
    MIDITrack* next = nullptr;
    TypeRef walk;
    for (Type* t = walk.First(tracks); t != nullptr; t = walk.Next()) {
      MIDITrack* track = static_cast<MIDITrack*>(t);
      if (track->ended & MIDITrack::kEnded) continue;
      // Only a strictly earlier time replaces the choice, so at equal times the track that comes
      // first in the list goes first.
      if (next == nullptr || track->nextTime < next->nextTime) next = track;
    }
    currentTrack = next;
    if (next == nullptr) {
      // Returns kOk so that the events already in this buffer are still played; the next call
      // reports kMusicEnded.
      conversionState = kAllEnded;
      return kOk;
    }
    if (next->NextEvent(file, event) != kOk) {
      conversionState = kReadError;
      return kConversionFailed;
    }
    if (event.status == kMeta && event.metaType == kMetaEndOfTrack) continue;
    const int added = AddEvent(buffer);
    if (added == kOk || added == kEventDropped) continue;
    if (added == kBufferFull) {
      conversionState |= kEventWaiting;
      return kOk;
    }
    return 1;
  }
}

void MIDISound::CloseFile() {
  tracks.Clear();
  event.Clear();
  currentTrack = nullptr;
  if (file.file != nullptr) file.Close();
}

int MIDISound::Play() {
  MIDIDevice* midiDevice = PlayingDevice();
  if (midiDevice == nullptr) return kDeviceError;
  if (IsPlaying()) return kOk;
  flags |= kPlaying;
  // Cleared before the device starts. Clearing it afterwards could wipe out the end of a piece so
  // short that it is over by then.
  endedByDevice.store(0);
  loopingWhenPlayed.store(IsLooping());
  int result = midiDevice->Play(this);
  if (result == kOk) result = midiDevice->Restart();
  if (result != kOk) flags &= ~kPlaying;
  return result;
}

int MIDISound::Stop() {
  MIDIDevice* midiDevice = PlayingDevice();
  if (midiDevice == nullptr) return kDeviceError;
  // Only the music this sound plays is stopped.
  if (midiDevice->currentSound.load() == this) {
    const int stopped = midiDevice->Stop();
    // If the device could not stop, the flags stay as they were and the sound still reads as
    // playing.
    if (stopped != kOk) return stopped;
  }
  flags &= ~(kPlaying | kTreePaused);
  endedByDevice.store(0);
  return kOk;
}

int MIDISound::IsPlaying() {
  // Refreshed on each call, so a change of looping during play reaches the end thread through this
  // copy.
  loopingWhenPlayed.store(IsLooping());
  // Reading and clearing in one step means an end reported by the other thread in between is not
  // lost.
  if (endedByDevice.exchange(0) != 0) flags &= ~kPlaying;
  return Sound::IsPlaying();
}

int MIDISound::Seek(float fraction) {
  if (PlayingDevice() == nullptr) return kDeviceError;
  // Only going back to the start of a silent sound is supported. Seek(0.5f), or a seek during
  // play, moves nothing and returns 0.
  if (!IsPlaying() && fraction < kRewindFraction) {
    Rewind();
    return 1;
  }
  return 0;
}
