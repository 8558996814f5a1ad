// MIDI stream: buffers of timed MIDI events played in order by a scheduler, each handed back to
// its owner through a callback once played.
#pragma once

#include <cstdint>

// Results.
constexpr int MIDI_STREAM_OK = 0;
constexpr int MIDI_STREAM_REFUSED = -1;

// Callback messages.
constexpr int MIDI_STREAM_DONE = 1;      // a queued buffer was played (or handed back by a stop)
constexpr int MIDI_STREAM_POSITION = 2;  // an event with MIDI_EVENT_CALLBACK was played

// A stream event in a buffer: three little-endian uint32, the delta time in ticks since the
// previous event, a stream id (0), and the event word: type in bits 24..29 (MIDI_EVENT_TYPE),
// parameter in the low 24 bits.
constexpr uint32_t MIDI_EVENT_BYTES = 12;
constexpr uint32_t MIDI_EVENT_SHORT = 0x00000000;     // status | data1 << 8 | data2 << 16
constexpr uint32_t MIDI_EVENT_TEMPO = 0x01000000;     // microseconds per quarter note
constexpr uint32_t MIDI_EVENT_NOP = 0x02000000;
constexpr uint32_t MIDI_EVENT_CALLBACK = 0x40000000;  // raise MIDI_STREAM_POSITION when played
constexpr uint32_t MIDI_EVENT_TYPE = 0x3F000000;
constexpr uint32_t MIDI_EVENT_PARAMETER = 0x00FFFFFF;

// Tempo before the first tempo event: 120 quarter notes a minute.
constexpr uint32_t MIDI_DEFAULT_TEMPO = 500000;
// Largest division a stream takes (ticks per quarter note; SMPTE divisions are not played).
constexpr uint32_t MIDI_MAX_DIVISION = 0x7FFF;

// A buffer the caller owns and fills with events; the stream only reads it while it is queued.
struct MidiStreamBuffer {
    uint8_t* data = nullptr;
    uint32_t capacity = 0;   // bytes at data
    uint32_t bytesUsed = 0;  // whole events: a multiple of MIDI_EVENT_BYTES
    void* user = nullptr;    // for the owner
};

// An opened stream. Each back-end derives its own record from it; callers only hold the pointer.
struct MidiStream;

// Runs on the stream's scheduler thread, or on the thread of a MidiStreamStop (while that call
// waits); never with a lock of the stream held, and never twice at once for one stream. A stop
// called from inside a callback hands its buffers back after that callback returns.
using MidiStreamCallback = void (*)(void* instance, int message, MidiStreamBuffer* buffer);

// A stream on the default MIDI output, paused, division 96, tempo MIDI_DEFAULT_TEMPO; null when
// there is no output.
MidiStream* MidiStreamOpen(MidiStreamCallback callback, void* instance);
// Stops (handing every buffer back), joins the scheduler and frees the stream. Null is ignored.
int MidiStreamClose(MidiStream* stream);
// Ticks per quarter note, 1..MIDI_MAX_DIVISION.
int MidiStreamSetDivision(MidiStream* stream, uint32_t division);
// Appends a buffer to the queue (bytesUsed is rounded down to whole events). An empty buffer is
// handed back as done at once, from the scheduler.
int MidiStreamQueue(MidiStream* stream, MidiStreamBuffer* buffer);
// Starts or resumes playing the queue.
int MidiStreamRestart(MidiStream* stream);
// Stops playing, silences every note and hands every queued buffer back (MIDI_STREAM_DONE)
// before it returns; the time goes back to 0. A later restart plays what is queued after it.
int MidiStreamStop(MidiStream* stream);
// Silences every note and resets the controllers.
int MidiStreamReset(MidiStream* stream);
// Output volume: left channel in the low 16 bits, right in the high 16, each 0..0xFFFF.
int MidiStreamSetVolume(MidiStream* stream, uint32_t leftRight);

// A MIDI stream back-end. The free functions route to the installed one; a stream stays with the
// back-end that opened it.
class MidiStreamService {
public:
    virtual ~MidiStreamService() = default;
    virtual MidiStream* Open(MidiStreamCallback callback, void* instance) = 0;
    virtual int Close(MidiStream* stream) = 0;
    virtual int SetDivision(MidiStream* stream, uint32_t division) = 0;
    virtual int Queue(MidiStream* stream, MidiStreamBuffer* buffer) = 0;
    virtual int Restart(MidiStream* stream) = 0;
    virtual int Stop(MidiStream* stream) = 0;
    virtual int Reset(MidiStream* stream) = 0;
    virtual int SetVolume(MidiStream* stream, uint32_t leftRight) = 0;
};

struct MidiStream {
    MidiStreamService* owner = nullptr;
    virtual ~MidiStream() = default;
};

// Installs a back-end (not owned); null restores the default, the in-memory recording sink.
void SetMidiStreamService(MidiStreamService* service);
MidiStreamService* GetMidiStreamService();

// The event word's fields and a whole event as it lies in a buffer.
struct MidiStreamEvent {
    uint32_t delta;
    uint32_t streamId;
    uint32_t event;
};
// Reads event index i of the buffer (no range check beyond bytesUsed: false past the end).
bool MidiStreamEventAt(const MidiStreamBuffer& buffer, uint32_t i, MidiStreamEvent& out);
