// Wave output: PCM sound buffers played on the audio device, with volume, pan and duplicates.
#pragma once

#include <cstddef>
#include <cstdint>

// The program's window, which the output plays for (the window service's own record).
struct PlatformWindow;

// Results of the buffer operations.
constexpr int WAVE_OK = 0;
constexpr int WAVE_REFUSED = -1;  // the back-end refused the call; nothing changed
constexpr int WAVE_LOST = -2;     // the buffer's memory was lost: restore it and write it again

// Buffer volume in hundredths of a decibel: 0 plays the samples as they are, -10000 is silence.
constexpr int32_t WAVE_VOLUME_FULL = 0;
constexpr int32_t WAVE_VOLUME_SILENT = -10000;
// Buffer pan in hundredths of a decibel taken off the other side: -10000 is the left channel
// alone, 10000 the right alone, 0 both at full level.
constexpr int32_t WAVE_PAN_LEFT = -10000;
constexpr int32_t WAVE_PAN_CENTRE = 0;
constexpr int32_t WAVE_PAN_RIGHT = 10000;

// Sizes a buffer may have, in bytes.
constexpr size_t WAVE_BUFFER_MIN_BYTES = 4;
constexpr size_t WAVE_BUFFER_MAX_BYTES = 0x0FFFFFFF;

// PCM layout of a buffer's samples (interleaved, little-endian, 8-bit unsigned or 16-bit signed).
struct WaveFormat {
    int32_t channels;          // 1 or 2
    int32_t samplesPerSecond;  // frames per second
    int32_t bytesPerSecond;    // samplesPerSecond x blockAlign
    int32_t blockAlign;        // bytes per frame: channels x bitsPerSample / 8
    int32_t bitsPerSample;     // 8 or 16
};

class WaveOutput;

// An opened output. Each back-end derives its own record from it; callers only hold the pointer.
struct WaveOutputDevice {
    WaveOutput* owner = nullptr;
    virtual ~WaveOutputDevice() = default;
};

// A buffer of samples made on an opened output. Stopped at its start, at full volume and centred
// when made. A buffer outlives a closed output only as a lost buffer that can be released.
struct WaveBuffer {
    WaveOutput* owner = nullptr;
    virtual ~WaveBuffer() = default;
};

// Opens the audio output for the window; null when there is no output or it is refused.
WaveOutputDevice* WaveOutputOpen(PlatformWindow* window);
// Closes an output (null is ignored). Buffers still made on it become lost.
void WaveOutputClose(WaveOutputDevice* device);

// A new silent buffer of the given size and format; null when the size or format is refused
// or memory runs out.
WaveBuffer* WaveBufferCreate(WaveOutputDevice* device, const WaveFormat& format, size_t bytes);
// A second buffer playing the same sample memory (the samples are not copied); it starts
// stopped at its start with its own position, volume and pan. Null when refused.
WaveBuffer* WaveBufferDuplicate(WaveOutputDevice* device, WaveBuffer* original);
// Releases a buffer (stopping it); the sample memory goes with the last buffer sharing it.
void WaveBufferRelease(WaveBuffer* buffer);
// Copies bytes into the samples at offset (a lock, the copy, the unlock): WAVE_OK, WAVE_REFUSED
// when the range is outside the buffer or the lock is refused, WAVE_LOST.
int WaveBufferWrite(WaveBuffer* buffer, size_t offset, const void* data, size_t bytes);
// Starts from the current position, once or looping: WAVE_OK, WAVE_REFUSED, WAVE_LOST.
int WaveBufferPlay(WaveBuffer* buffer, int looping);
// Stops where it is: WAVE_OK, WAVE_REFUSED.
int WaveBufferStop(WaveBuffer* buffer);
// 1 while playing (a buffer played once stops by itself at its end), else 0.
int WaveBufferIsPlaying(WaveBuffer* buffer);
// Moves the play position (bytes, at most the size): WAVE_OK, WAVE_REFUSED.
int WaveBufferSetPosition(WaveBuffer* buffer, size_t position);
// WAVE_VOLUME_SILENT..WAVE_VOLUME_FULL: WAVE_OK; outside it or refused: WAVE_REFUSED.
int WaveBufferSetVolume(WaveBuffer* buffer, int32_t volume);
// WAVE_PAN_LEFT..WAVE_PAN_RIGHT: WAVE_OK; outside it or refused: WAVE_REFUSED.
int WaveBufferSetPan(WaveBuffer* buffer, int32_t pan);
// Gives a lost buffer its memory back (the samples must be written again): WAVE_OK, or
// WAVE_REFUSED while the output cannot have it. A buffer that is not lost answers WAVE_OK.
int WaveBufferRestore(WaveBuffer* buffer);

// A wave output back-end. The free functions above route to the installed one; an output and its
// buffers stay with the back-end that made them.
class WaveOutput {
public:
    virtual ~WaveOutput() = default;

    virtual WaveOutputDevice* Open(PlatformWindow* window) = 0;
    virtual void Close(WaveOutputDevice* device) = 0;
    virtual WaveBuffer* CreateBuffer(WaveOutputDevice* device, const WaveFormat& format,
                                     size_t bytes) = 0;
    virtual WaveBuffer* DuplicateBuffer(WaveOutputDevice* device, WaveBuffer* original) = 0;
    virtual void ReleaseBuffer(WaveBuffer* buffer) = 0;
    virtual int Write(WaveBuffer* buffer, size_t offset, const void* data, size_t bytes) = 0;
    virtual int Play(WaveBuffer* buffer, int looping) = 0;
    virtual int Stop(WaveBuffer* buffer) = 0;
    virtual int IsPlaying(WaveBuffer* buffer) = 0;
    virtual int SetPosition(WaveBuffer* buffer, size_t position) = 0;
    virtual int SetVolume(WaveBuffer* buffer, int32_t volume) = 0;
    virtual int SetPan(WaveBuffer* buffer, int32_t pan) = 0;
    virtual int Restore(WaveBuffer* buffer) = 0;
};

// Installs a back-end (not owned); null restores the default one, which until a real audio
// back-end exists is a process-wide in-memory output.
void SetWaveOutput(WaveOutput* output);
// The installed back-end.
WaveOutput* GetWaveOutput();
