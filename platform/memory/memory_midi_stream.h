// In-memory MIDI stream: a recording sink that plays queued buffers only when a test pumps it,
// recording every message with its time, with refusals on request.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/midi_stream.h"

class MidiStreamCore;

// One message the sink played.
struct MidiPlayed {
    uint64_t microseconds;  // stream time it fell due at
    uint64_t ticks;         // absolute ticks since the stream started
    uint32_t message;       // status | data1 << 8 | data2 << 16
};

// One call the sink answered.
enum class MidiCallKind { Open, Close, Division, Queue, Restart, Stop, Reset, Volume };
struct MidiCall {
    MidiCallKind kind;
    uint32_t value;  // division, bytes queued, volume; else 0
};

// Deterministic: nothing plays by itself; Pump moves stream time on and delivers the callbacks on
// the pumping thread. Thread-safe, so a device's own threads may call it while a test pumps.
class MemoryMidiStream : public MidiStreamService {
public:
    MemoryMidiStream();
    ~MemoryMidiStream() override;  // closes whatever streams are left
    MemoryMidiStream(const MemoryMidiStream&) = delete;
    MemoryMidiStream& operator=(const MemoryMidiStream&) = delete;

    MidiStream* Open(MidiStreamCallback callback, void* instance) override;
    int Close(MidiStream* stream) override;
    int SetDivision(MidiStream* stream, uint32_t division) override;
    int Queue(MidiStream* stream, MidiStreamBuffer* buffer) override;
    int Restart(MidiStream* stream) override;
    int Stop(MidiStream* stream) override;
    int Reset(MidiStream* stream) override;
    int SetVolume(MidiStream* stream, uint32_t leftRight) override;

    // Moves every open stream's time on by microseconds (in steps no longer than step) and
    // delivers what that brings. Returns true while something is still queued.
    bool Pump(uint64_t microseconds, uint64_t step = 1000);
    // Pumps until nothing is queued, for at most limit microseconds of stream time.
    void PumpUntilIdle(uint64_t limit);

    // --- What happened -------------------------------------------------------------
    std::vector<MidiPlayed> Played();
    std::vector<MidiCall> Calls();
    void Clear();
    int OpenStreams();
    uint32_t Volume();    // the last volume set
    uint32_t Division();  // of the newest open stream; 0 without one

    // --- Hooks (each stays until cleared) ------------------------------------------
    void RefuseOpen(bool on);
    void RefuseDivision(bool on);
    void RefuseQueue(bool on);
    void RefuseRestart(bool on);
    void RefuseStop(bool on);
    void RefuseVolume(bool on);
    void RefuseClose(bool on);

private:
    struct Stream;
    void Record(MidiCallKind kind, uint32_t value);
    std::vector<Stream*> Streams();

    std::mutex lock_;
    std::vector<Stream*> streams_;
    std::vector<MidiPlayed> played_;
    std::vector<MidiCall> calls_;
    uint32_t volume_ = 0xFFFFFFFFu;
    bool refuseOpen_ = false, refuseDivision_ = false, refuseQueue_ = false,
         refuseRestart_ = false, refuseStop_ = false, refuseVolume_ = false, refuseClose_ = false;
};

// The sink the free functions use when no other is installed (kept until the process ends).
MemoryMidiStream* DefaultMemoryMidiStream();
