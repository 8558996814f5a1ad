// WaveSound: a PCM sound read from and written to RIFF WAVE files or the engine's persistence
// form, played through a buffer of the platform's wave output made on first play.
#include "audio_net/wave_sound.h"

#include <cmath>
#include <cstring>
#include <new>

#include "audio_net/direct_sound_wave_device.h"
#include "audio_net/sound_device_registry.h"
#include "core/file_io.h"
#include "core/type_io.h"
#include "platform/files.h"
#include "platform/wave_output.h"

// Keeps PCM samples in memory and plays them through an output buffer that holds a copy. Load and
// Save choose by extension between RIFF chunks and the persistence form; both routes fill or write
// the same format fields and samples. Play builds the buffer when there is none, then applies
// volume and pan, so values set earlier take effect at that point. Duplicate gives a copy a buffer
// derived from this one but no samples, so buffer sizes come from sharedBytes there. A changed
// sound must drop its buffer, because Play reuses the one it finds.
CRF_REGISTER_TYPE(WaveSound, "WaveSound", DefaultFactory<WaveSound>, Sound::ClassRecord());

namespace {

// Four id bytes and a four-byte size; the size does not count these eight bytes.
constexpr uint32_t kChunkHeaderBytes = 8;
constexpr uint32_t kFmtBytes = 16;
// Stands in the "fact" chunk until SaveRiff has written the data and puts the real count over it.
constexpr uint32_t kUnknownFact = 0xFFFFFFFFu;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened before its shift: a top byte of 0x80 or more shifted by 24 as a signed int
// would run into the sign bit.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
// Bits above the low 16 are dropped, which lets PutLe32 pass its whole value for the lower half.
void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  PutLe16(p, v);
  PutLe16(p + 2, v >> 16);
}

// Folds ASCII letters only, so the result does not depend on the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Closes the file when the scope ends.
struct FileCloser {
  PlatformFile* file;
  ~FileCloser() {
    if (file != nullptr) FileClose(file);
  }
};

// A short read counts as failure, so callers never go on to parse a partly filled block.
bool ReadExact(PlatformFile* file, void* into, size_t bytes) {
  return FileRead(file, into, bytes) == bytes;
}

bool WriteExact(PlatformFile* file, const void* from, size_t bytes) {
  return FileWrite(file, from, bytes) == bytes;
}

// A chunk found inside the form: where its data starts and how long it is.
struct Chunk {
  int64_t data = 0;
  uint32_t size = 0;
};

// Walks the chunks between start and end (each padded to an even size) for the id.
bool FindChunk(PlatformFile* file, int64_t start, int64_t end, const char* id, Chunk& found) {
  int64_t at = start;
  // A header must fit whole before the end. The size of the chunk found is not checked here; the
  // caller compares it with the file.
  while (at + kChunkHeaderBytes <= end) {
    uint8_t header[kChunkHeaderBytes];
    if (FileSeek(file, at, FILE_SEEK_SET) != 0 || !ReadExact(file, header, sizeof header)) {
      return false;
    }
    const uint32_t size = Le32(header + 4);
    if (std::memcmp(header, id, 4) == 0) {
      found.data = at + kChunkHeaderBytes;
      found.size = size;
      return true;
    }
    // A chunk at 12 with size 5 puts the next one at 12 + 8 + 5 + 1 = 26. The sum is 64-bit, so a
    // huge size cannot wrap round to an earlier place, and each step advances at least 8 bytes, so
    // the walk ends.
    at += kChunkHeaderBytes + int64_t{size} + (size & 1u);
  }
  return false;
}

// NaN is the one value that does not equal itself.
bool IsNumber(float v) { return v == v; }

}  // namespace

// The extension is passed without its dot. Both texts must end together: "a.b.WAV" matches "wav",
// while "a.wave" does not. A null argument or a name without a dot gives false.
bool HasExtension(const char* name, const char* extension) {
  if (name == nullptr || extension == nullptr) return false;
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr) return false;
  const char* a = dot + 1;
  const char* b = extension;
  while (*a != '\0' && *b != '\0') {
    if (Lower(*a) != Lower(*b)) return false;
    ++a;
    ++b;
  }
  return *a == '\0' && *b == '\0';
}

// The current device is looked up once, at construction. It is null when no wave device has been
// acquired, and Play then answers kDeviceError.
WaveSound::WaveSound() : WaveSound(CurrentWaveDevice()) {}

// All zeros with no samples is the empty sound, which Read accepts although HasPlayableFormat
// refuses it.
WaveSound::WaveSound(SoundDevice* device)
    : Sound(device),
      channels(0),
      samplesPerSecond(0),
      bytesPerSecond(0),
      blockAlign(0),
      bitsPerSample(0),
      waveFlags(0),
      buffer(nullptr),
      sharedBytes(0) {}

// Handles the buffer directly because Stop returns before touching it when there is no playing
// device.
WaveSound::~WaveSound() {
  if (buffer != nullptr) {
    WaveBufferStop(buffer);
    WaveBufferRelease(buffer);
    buffer = nullptr;
  }
}

// 16-bit stereo needs a blockAlign of 2 * 16 / 8 = 4. bytesPerSecond takes no part in the test.
bool WaveSound::HasPlayableFormat() const {
  if (channels != 1 && channels != 2) return false;
  if (bitsPerSample != 8 && bitsPerSample != 16) return false;
  return blockAlign == channels * bitsPerSample / 8 && samplesPerSecond > 0;
}

// Zero marks an unplayable layout, so callers must test the result before dividing by it.
int32_t WaveSound::FrameBytes() const {
  return HasPlayableFormat() ? channels * bitsPerSample / 8 : 0;
}

// The buffer goes too because it holds the old samples in the old layout. waveFlags stays as it
// was.
void WaveSound::ClearFormat() {
  if (buffer != nullptr) {
    WaveBufferStop(buffer);
    WaveBufferRelease(buffer);
    buffer = nullptr;
  }
  channels = samplesPerSecond = bytesPerSecond = blockAlign = bitsPerSample = 0;
  samples.Clear();
}

DirectSoundWaveDevice* WaveSound::PlayingDevice() const {
  // Compares the exact type record, so a device class with a record of its own is refused even if
  // it derives from this one. Callers treat null as having nothing to play on.
  if (device == nullptr || device->GetType() != DirectSoundWaveDevice::ClassRecord()) return nullptr;
  return static_cast<DirectSoundWaveDevice*>(device);
}

// ---- Persistence ----

int WaveSound::Read(TypeIO& stream) {
  // The order of the fields is the file format: it must stay in step with Write.
  if (!Sound::Read(stream)) return 0;
  int32_t version = 0;
  stream.ReadInt(version);
  stream.ReadInt(channels);
  stream.ReadInt(samplesPerSecond);
  stream.ReadInt(bytesPerSecond);
  stream.ReadInt(blockAlign);
  stream.ReadInt(bitsPerSample);
  if (!stream.Good()) return 0;
  if (!samples.Read(stream)) return 0;
  stream.ReadInt(waveFlags);
  if (!stream.Good()) return 0;
  // A stored layout the output cannot play would divide by a zero frame size later.
  const bool empty = channels == 0 && bitsPerSample == 0 && blockAlign == 0 && samples.Count() == 0;
  if (!empty && !HasPlayableFormat()) {
    // Leaves the sound empty rather than holding a layout that was just refused.
    ClearFormat();
    return 0;
  }
  return stream.Good();
}

int WaveSound::Write(TypeIO& stream) {
  if (!Sound::Write(stream)) return 0;
  stream.WriteInt(kPersistVersion);
  stream.WriteInt(channels);
  stream.WriteInt(samplesPerSecond);
  stream.WriteInt(bytesPerSecond);
  stream.WriteInt(blockAlign);
  stream.WriteInt(bitsPerSample);
  if (!stream.Good()) return 0;
  if (!samples.Write(stream)) return 0;
  stream.WriteInt(waveFlags);
  return stream.Good();
}

// ---- Files ----

int WaveSound::Load(const char* path) {
  if (path == nullptr) return kOpenFailed;
  if (HasExtension(path, "WAV")) return LoadRiff(path);
  FileIO stream(path);
  if (!stream.Open(TypeIO::kFormatBinary, TypeIO::kRead)) return kOpenFailed;
  // Name and file name belong to the sound as the library knows it, not to the file.
  const Str keepName(name);
  const Str keepFile(fileName);
  const int good = Read(stream);
  stream.Close();
  // Put back whether or not Read succeeded.
  name = keepName;
  fileName = keepFile;
  return good ? kOk : kReadFailed;
}

// Fields change only after all reads have succeeded. A file refused before its data is examined
// leaves the previous sound as it was; a data size beyond the limits or a failed data read clears
// it.
int WaveSound::LoadRiff(const char* path) {
  PlatformFile* file = FileOpen(path, "rb");
  if (file == nullptr) return kOpenFailed;
  FileCloser closer{file};
  if (FileSeek(file, 0, FILE_SEEK_END) != 0) return kOpenFailed;
  const int64_t fileLength = FileTell(file);
  if (fileLength < 0 || FileSeek(file, 0, FILE_SEEK_SET) != 0) return kOpenFailed;

  // "RIFF" at 0, the form size at 4 and "WAVE" at 8; the chunks follow at 12.
  uint8_t riff[12];
  if (!ReadExact(file, riff, sizeof riff)) return kOpenFailed;
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return kOpenFailed;
  }
  // The form ends where its size says, or at the end of a shorter file.
  int64_t formEnd = int64_t{kChunkHeaderBytes} + Le32(riff + 4);
  if (formEnd > fileLength) formEnd = fileLength;
  const int64_t formStart = sizeof riff;

  Chunk fmt;
  // A longer "fmt " chunk is accepted, but just its first 16 bytes are read.
  if (!FindChunk(file, formStart, formEnd, "fmt ", fmt) || fmt.size < kFmtBytes) return kOpenFailed;
  uint8_t format[kFmtBytes];
  if (FileSeek(file, fmt.data, FILE_SEEK_SET) != 0 || !ReadExact(file, format, sizeof format)) {
    return kOpenFailed;
  }
  if (Le16(format) != kFormatPCM) return kFormatError;
  const int32_t newChannels = Le16(format + 2);
  // Dropping the top bit keeps the value from turning negative in an int32. A rate of 0x80000000
  // becomes 0 and is refused below.
  const int32_t newRate = static_cast<int32_t>(Le32(format + 4) & 0x7FFFFFFF);
  const int32_t newBytesPerSecond = static_cast<int32_t>(Le32(format + 8) & 0x7FFFFFFF);
  const int32_t newBlockAlign = Le16(format + 12);
  const int32_t newBits = Le16(format + 14);
  // Only layouts the output plays: seeking and saving divide by the frame size.
  const bool playable = (newChannels == 1 || newChannels == 2) &&
                        (newBits == 8 || newBits == 16) &&
                        newBlockAlign == newChannels * newBits / 8 && newRate > 0;
  if (!playable) return kFormatError;

  Chunk data;
  // The search starts again from the first chunk, so "data" may also stand before "fmt ".
  if (!FindChunk(file, formStart, formEnd, "data", data)) return kFormatError;
  // A size beyond the bytes the file holds is a short read: refuse it before allocating.
  if (data.data + int64_t{data.size} > fileLength || data.size > 0x7FFFFFF0u) {
    ClearFormat();
    return kReadFailed;
  }
  // Filled apart from samples, so a refused allocation leaves the old sound playable.
  ByteArray read;
  if (data.size > 0 && !read.SetCapacity(static_cast<int32_t>(data.size))) return kNoMemory;
  // A "data" chunk of size 0 is accepted. The sound then has a format but no samples, and
  // MakeBuffer refuses it.
  read.count = static_cast<int32_t>(data.size);
  if (FileSeek(file, data.data, FILE_SEEK_SET) != 0 ||
      (data.size > 0 && !ReadExact(file, read.data, data.size))) {
    ClearFormat();
    return kReadFailed;
  }
  // The buffer still holds the previous samples; without it the next Play builds one from the new
  // ones.
  if (buffer != nullptr) {
    WaveBufferStop(buffer);
    WaveBufferRelease(buffer);
    buffer = nullptr;
  }
  samples.TakeFrom(read);
  channels = newChannels;
  samplesPerSecond = newRate;
  bytesPerSecond = newBytesPerSecond;
  blockAlign = newBlockAlign;
  bitsPerSample = newBits;
  return kOk;
}

int WaveSound::Save(const char* path) {
  if (path == nullptr) return kOpenFailed;
  if (HasExtension(path, "WAV")) return SaveRiff(path);
  FileIO stream(path);
  if (!stream.Open(TypeIO::kFormatBinary, TypeIO::kWrite)) return kOpenFailed;
  const int good = Write(stream);
  const int closed = stream.Close();
  // The stream is closed even after a failed Write, and success needs both, since buffered data
  // may fail to reach the file as late as the close.
  return good && closed ? kOk : kOpenFailed;
}

int WaveSound::SaveRiff(const char* path) {
  if (std::strlen(path) > static_cast<size_t>(kMaxFileName)) return kWriteFailed;
  // A layout without frames has no sample count to write.
  if (!HasPlayableFormat()) return kFormatError;
  const uint32_t dataBytes = static_cast<uint32_t>(samples.Count());
  // Chunks start at even offsets, so odd data gets one zero byte after it. That byte counts in the
  // form size but not in the "data" size.
  const uint32_t pad = dataBytes & 1u;

  // RIFF header, "fmt ", "fact" with a placeholder, "data" header.
  uint8_t head[12 + 8 + kFmtBytes + 8 + 4 + 8];
  uint8_t* p = head;
  std::memcpy(p, "RIFF", 4);
  PutLe32(p + 4, 0);  // completed below
  std::memcpy(p + 8, "WAVE", 4);
  p += 12;
  std::memcpy(p, "fmt ", 4);
  PutLe32(p + 4, kFmtBytes);
  PutLe16(p + 8, kFormatPCM);
  PutLe16(p + 10, static_cast<uint32_t>(channels));
  PutLe32(p + 12, static_cast<uint32_t>(samplesPerSecond));
  PutLe32(p + 16, static_cast<uint32_t>(bytesPerSecond));
  PutLe16(p + 20, static_cast<uint32_t>(blockAlign));
  PutLe16(p + 22, static_cast<uint32_t>(bitsPerSample));
  p += 8 + kFmtBytes;
  // p stands at 12 + 24 = 36 here, so the count lies at byte 44 of the file.
  const size_t factValueAt = static_cast<size_t>(p - head) + 8;
  std::memcpy(p, "fact", 4);
  PutLe32(p + 4, 4);
  PutLe32(p + 8, kUnknownFact);
  p += 12;
  std::memcpy(p, "data", 4);
  PutLe32(p + 4, dataBytes);

  // "wb" empties an existing file, so the path and layout checks come before it.
  PlatformFile* file = FileOpen(path, "wb");
  if (file == nullptr) return kWriteFailed;
  // After the first failure ok skips the remaining writes, but control still reaches FileClose.
  bool ok = WriteExact(file, head, sizeof head);
  if (ok && dataBytes > 0) ok = WriteExact(file, samples.data, dataBytes);
  if (ok && pad != 0) {
    const uint8_t zero = 0;
    ok = WriteExact(file, &zero, 1);
  }
  // Complete the form's size, then the real sample count (all channels counted).
  uint8_t value[4];
  // The form size leaves out its own 8 header bytes. With 5 data bytes the header block is 56
  // bytes, giving 56 - 8 + 5 + 1 = 54.
  PutLe32(value, static_cast<uint32_t>(sizeof head) - kChunkHeaderBytes + dataBytes + pad);
  ok = ok && FileSeek(file, 4, FILE_SEEK_SET) == 0 && WriteExact(file, value, 4);
  // 400 bytes of 16-bit data give 400 * 8 / 16 = 200. The product is 64-bit because 512 MiB times
  // 8 no longer fits in 32 bits. The divisor is 8 or 16 after the check at the top.
  PutLe32(value, static_cast<uint32_t>(uint64_t{dataBytes} * 8 / static_cast<uint32_t>(bitsPerSample)));
  ok = ok && FileSeek(file, static_cast<int64_t>(factValueAt), FILE_SEEK_SET) == 0 &&
       WriteExact(file, value, 4);
  ok = ok && FileFlush(file) == 0;
  if (FileClose(file) != 0) ok = false;
  return ok ? kOk : kWriteFailed;
}

// ---- Playing ----

int WaveSound::MakeBuffer(DirectSoundWaveDevice* waveDevice) {
  if (buffer != nullptr) {
    WaveBufferStop(buffer);
    WaveBufferRelease(buffer);
    buffer = nullptr;
  }
  // An empty sound or unplayable layout also answers kNoMemory. The old buffer is gone by then, so
  // a duplicate, having no samples, must not come here to rebuild.
  if (!HasPlayableFormat() || samples.Count() <= 0) return kNoMemory;
  const WaveFormat format{channels, samplesPerSecond, bytesPerSecond, blockAlign, bitsPerSample};
  buffer = WaveBufferCreate(waveDevice->output, format, static_cast<size_t>(samples.Count()));
  if (buffer == nullptr) return kNoMemory;
  if (WaveBufferWrite(buffer, 0, samples.data, static_cast<size_t>(samples.Count())) != WAVE_OK) {
    return kLockRefused;
  }
  return kOk;
}

int WaveSound::Play() {
  DirectSoundWaveDevice* waveDevice = PlayingDevice();
  if (waveDevice == nullptr) return kDeviceError;
  if (buffer == nullptr) {
    const int made = MakeBuffer(waveDevice);
    if (made != kOk) return made;
  }
  // A newly made buffer knows neither volume nor pan. Their results are ignored: a refused setting
  // does not keep the sound from starting.
  SetVolume(volume);
  ApplyPan();
  int started = WaveBufferPlay(buffer, (flags & kLooping) != 0 ? 1 : 0);
  if (started == WAVE_LOST) {
    if (WaveBufferRestore(buffer) == WAVE_OK) {
      Seek(0.0f);
      // A duplicate has no samples of its own: its original refills the shared memory.
      if (samples.Count() > 0) MakeBuffer(waveDevice);
      return kDeviceError;
    }
  }
  // SetActive3D lists a sound once however often it is played. SetListener drops it again when it
  // finds it not playing.
  if ((flags & kPositioned3D) != 0) waveDevice->SetActive3D(this, 1);
  if (started != WAVE_OK) return kDeviceError;
  flags |= kPlaying;
  return kOk;
}

int WaveSound::Stop() {
  DirectSoundWaveDevice* waveDevice = PlayingDevice();
  if (waveDevice == nullptr) return kDeviceError;
  TypeRef walk;
  // Duplicates hang in children, so stopping an original stops its copies first, even when the
  // original itself is not playing. Their results are not reported.
  for (Type* child = walk.First(children); child != nullptr; child = walk.Next()) {
    static_cast<Sound*>(child)->Stop();
  }
  if (buffer != nullptr && (flags & kPlaying) != 0) {
    if (WaveBufferStop(buffer) != WAVE_OK) return kDeviceError;
    // Cleared only after the output has accepted the stop, so a refused Stop can be repeated.
    flags &= ~(kPlaying | kTreePaused);
    waveDevice->SetActive3D(this, 0);
  }
  return kOk;
}

int WaveSound::IsPlaying() {
  if (PlayingDevice() == nullptr || buffer == nullptr) return 0;
  // Asks the buffer instead of testing kPlaying, because a sound without looping ends by itself
  // and the flag does not follow.
  return WaveBufferIsPlaying(buffer) ? 1 : 0;
}

int WaveSound::Seek(float fraction) {
  if (buffer == nullptr) return 0;
  // NaN passes every range comparison as false, so it is tested by itself; it seeks to the start
  // like a negative fraction.
  if (!IsNumber(fraction) || fraction < 0.0f) fraction = 0.0f;
  if (fraction > 1.0f) fraction = 1.0f;
  const int32_t frame = FrameBytes();
  // A duplicate has no samples of its own; its buffer has its original's size.
  const size_t bytes = static_cast<size_t>(samples.Count() > 0 ? samples.Count() : sharedBytes);
  size_t position = static_cast<size_t>(fraction * static_cast<float>(bytes));
  // Rounds down to a whole frame, since starting inside one would mix up channels or sample bytes.
  // With 1000 bytes and 4-byte frames, 0.3335 gives 333, then 332.
  if (frame > 0) position -= position % static_cast<size_t>(frame);
  return WaveBufferSetPosition(buffer, position) == WAVE_OK ? 0 : kDeviceError;
}

int WaveSound::SetVolume(float newVolume) {
  if (!IsNumber(newVolume) || newVolume < 0.0f || newVolume > 1.0f) return kBadVolume;
  // Stored before the device is checked: kDeviceError still leaves the new volume in place,
  // whereas kBadVolume leaves the old one.
  volume = newVolume;
  if (PlayingDevice() == nullptr) return kDeviceError;
  if (buffer == nullptr) return 0;
  return ApplyVolume();
}

// Needs a buffer; callers check for it. Attenuation scales the level sent out and leaves volume
// itself unchanged.
int WaveSound::ApplyVolume() {
  float level = volume;
  if ((flags & kPositioned3D) != 0) level *= attenuation;
  // The level maps straight onto hundredths of a decibel, not onto amplitude: 1 gives 0, and 0.5
  // gives -5000, which is -50 dB.
  int32_t hundredths = static_cast<int32_t>((level - 1.0f) * static_cast<float>(kVolumeScale));
  if (hundredths < WAVE_VOLUME_SILENT) hundredths = WAVE_VOLUME_SILENT;
  if (hundredths > WAVE_VOLUME_FULL) hundredths = WAVE_VOLUME_FULL;
  return WaveBufferSetVolume(buffer, hundredths) == WAVE_OK ? 0 : kDeviceError;
}

int WaveSound::SetPan(float newPan) {
  // Unlike SetVolume, a missing device leaves the stored value untouched. Range is not checked
  // here, as ApplyPan limits what it sends.
  if (PlayingDevice() == nullptr) return kDeviceError;
  // Kept even before the buffer exists: the first play applies it.
  pan = newPan;
  if (buffer == nullptr) return 0;
  return ApplyPan();
}

int WaveSound::ApplyPan() {
  float p = pan;
  if (!IsNumber(p)) p = 0.0f;
  const float scaled = p * static_cast<float>(kVolumeScale);
  // Limited while still a float, because converting a float too large for an int32 is undefined. A
  // pan of 0.25 gives 2500.
  int32_t value = scaled <= static_cast<float>(WAVE_PAN_LEFT)    ? WAVE_PAN_LEFT
                  : scaled >= static_cast<float>(WAVE_PAN_RIGHT) ? WAVE_PAN_RIGHT
                                                                 : static_cast<int32_t>(scaled);
  return WaveBufferSetPan(buffer, value) == WAVE_OK ? 0 : kDeviceError;
}

Sound* WaveSound::Duplicate() {
  if (device == nullptr || (waveFlags & kNoDuplicates) != 0) return nullptr;
  DirectSoundWaveDevice* waveDevice = PlayingDevice();
  if (waveDevice == nullptr) return nullptr;
  // A sound that never played has no buffer to share yet.
  if (buffer == nullptr && MakeBuffer(waveDevice) != kOk) return nullptr;
  Sound* made = device->NewSound();
  if (made == nullptr) return nullptr;
  // NewSound is virtual and may return another kind of sound, so the exact class is checked before
  // the cast.
  if (made->GetType() != WaveSound::ClassRecord()) {
    delete made;
    return nullptr;
  }
  WaveSound* copy = static_cast<WaveSound*>(made);
  // The copy starts out stopped but keeps flags such as looping and 3-D positioning.
  copy->flags = flags & ~kPlaying;
  copy->name = name;
  copy->channels = channels;
  copy->samplesPerSecond = samplesPerSecond;
  copy->bytesPerSecond = bytesPerSecond;
  copy->blockAlign = blockAlign;
  copy->bitsPerSample = bitsPerSample;
  copy->waveFlags = waveFlags;
  // A duplicate of a duplicate passes the size on, since neither has samples to count.
  copy->sharedBytes = samples.Count() > 0 ? samples.Count() : sharedBytes;
  copy->buffer = WaveBufferDuplicate(waveDevice->output, buffer);
  if (copy->buffer == nullptr) {
    delete copy;
    return nullptr;
  }
  // A refused append has deleted the copy.
  if (!children.Append(copy)) return nullptr;
  // The copy stays in children, where Stop reaches it.
  return copy;
}
