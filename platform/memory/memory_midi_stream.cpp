// In-memory MIDI stream: a recording sink that plays queued buffers only when a test pumps it,
// recording every message with its time, with refusals on request.
#include "platform/memory/memory_midi_stream.h"

#include <algorithm>
#include <new>

#include "platform/midi_stream_core.h"

// Wraps one MidiStreamCore per open stream and logs the calls made and the messages played.
// Stopping, queueing, restarting and advancing a core happen with lock_ released, because the
// message callback given to the core takes that same non-recursive mutex. Time moves only through
// Pump, which advances the cores step by step while their messages collect in played_.
struct MemoryMidiStream::Stream : MidiStream {
    std::unique_ptr<MidiStreamCore> core;
};

MemoryMidiStream::MemoryMidiStream() = default;

MemoryMidiStream::~MemoryMidiStream() {
    // Streams returns a copy, which matters here because Close erases from streams_ while the loop
    // runs.
    for (Stream* s : Streams()) Close(s);
}

std::vector<MemoryMidiStream::Stream*> MemoryMidiStream::Streams() {
    std::lock_guard<std::mutex> hold(lock_);
    return streams_;
}

// The caller must hold lock_, since calls_ is changed here without taking it.
void MemoryMidiStream::Record(MidiCallKind kind, uint32_t value) {
    try {
        calls_.push_back(MidiCall{kind, value});
    } catch (...) {
        // The log is for tests; a lost entry does not change what the sink did.
    }
}

MidiStream* MemoryMidiStream::Open(MidiStreamCallback callback, void* instance) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (refuseOpen_) return nullptr;
    }
    Stream* s = new (std::nothrow) Stream();
    if (s == nullptr) return nullptr;
    // The core passes the message first, while MidiPlayed starts with the time, hence the changed
    // order in the callback.
    s->core.reset(new (std::nothrow) MidiStreamCore(
        callback, instance, [this](uint32_t message, uint64_t microseconds, uint64_t ticks) {
            std::lock_guard<std::mutex> hold(lock_);
            try {
                played_.push_back(MidiPlayed{microseconds, ticks, message});
            } catch (...) {
            }
        }));
    std::lock_guard<std::mutex> hold(lock_);
    // The core is allocated without throwing, so a failure shows up only as a null pointer and is
    // caught before the stream is listed.
    if (!s->core) {
        delete s;
        return nullptr;
    }
    try {
        streams_.push_back(s);
    } catch (...) {
        delete s;
        return nullptr;
    }
    Record(MidiCallKind::Open, 0);
    return s;
}

int MemoryMidiStream::Close(MidiStream* stream) {
    Stream* s = static_cast<Stream*>(stream);
    {
        std::lock_guard<std::mutex> hold(lock_);
        // A handle that is not in the list is refused without being dereferenced.
        if (std::find(streams_.begin(), streams_.end(), s) == streams_.end()) return MIDI_STREAM_REFUSED;
        if (refuseClose_) return MIDI_STREAM_REFUSED;
    }
    // Runs before the delete and outside lock_, so a message that reaches the callback meanwhile
    // can still take the lock.
    s->core->Stop();
    std::lock_guard<std::mutex> hold(lock_);
    // Looked up again because the lock was let go in between and the list may have shifted.
    streams_.erase(std::find(streams_.begin(), streams_.end(), s));
    Record(MidiCallKind::Close, 0);
    delete s;
    return MIDI_STREAM_OK;
}

int MemoryMidiStream::SetDivision(MidiStream* stream, uint32_t division) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // A refused call leaves no log entry and does not reach the core. An accepted one is
        // logged before the core answers, so it stays in the log whatever the core returns; Queue,
        // Restart and Stop keep the same order.
        if (refuseDivision_) return MIDI_STREAM_REFUSED;
        Record(MidiCallKind::Division, division);
    }
    return static_cast<Stream*>(stream)->core->SetDivision(division);
}

int MemoryMidiStream::Queue(MidiStream* stream, MidiStreamBuffer* buffer) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (refuseQueue_) return MIDI_STREAM_REFUSED;
        Record(MidiCallKind::Queue, buffer->bytesUsed);
    }
    return static_cast<Stream*>(stream)->core->Queue(buffer);
}

int MemoryMidiStream::Restart(MidiStream* stream) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (refuseRestart_) return MIDI_STREAM_REFUSED;
        Record(MidiCallKind::Restart, 0);
    }
    return static_cast<Stream*>(stream)->core->Restart();
}

int MemoryMidiStream::Stop(MidiStream* stream) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (refuseStop_) return MIDI_STREAM_REFUSED;
        Record(MidiCallKind::Stop, 0);
    }
    return static_cast<Stream*>(stream)->core->Stop();
}

int MemoryMidiStream::Reset(MidiStream*) {
    std::lock_guard<std::mutex> hold(lock_);
    // Shares its refusal flag with Stop.
    if (refuseStop_) return MIDI_STREAM_REFUSED;
    Record(MidiCallKind::Reset, 0);
    return MIDI_STREAM_OK;
}

int MemoryMidiStream::SetVolume(MidiStream*, uint32_t leftRight) {
    std::lock_guard<std::mutex> hold(lock_);
    if (refuseVolume_) return MIDI_STREAM_REFUSED;
    // One volume serves the whole sink, whichever stream is named; a refused call keeps the old
    // value.
    volume_ = leftRight;
    Record(MidiCallKind::Volume, leftRight);
    return MIDI_STREAM_OK;
}

bool MemoryMidiStream::Pump(uint64_t microseconds, uint64_t step) {
    // A step of 0 would never bring done closer to microseconds, and the loop would not end.
    if (step == 0) step = 1;
    bool busy = false;
    for (uint64_t done = 0; done < microseconds;) {
        // The last step is cut to what remains: 2500 with a step of 1000 runs as 1000, 1000 and
        // 500.
        const uint64_t n = std::min(step, microseconds - done);
        busy = false;
        // Advance stands left of the || so that every stream moves on even after one has reported
        // busy; the other way round, short-circuiting would hold the rest back. The list is
        // fetched anew each step, so streams opened or closed between steps are noticed.
        for (Stream* s : Streams()) busy = s->core->Advance(n) || busy;
        done += n;
    }
    return busy;
}

void MemoryMidiStream::PumpUntilIdle(uint64_t limit) {
    const uint64_t step = 1000;
    for (uint64_t done = 0; done < limit; done += step) {
        if (!Pump(step, step)) return;
    }
}

std::vector<MidiPlayed> MemoryMidiStream::Played() {
    std::lock_guard<std::mutex> hold(lock_);
    return played_;
}

std::vector<MidiCall> MemoryMidiStream::Calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
}

void MemoryMidiStream::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    played_.clear();
    calls_.clear();
}

int MemoryMidiStream::OpenStreams() {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(streams_.size());
}

uint32_t MemoryMidiStream::Volume() {
    std::lock_guard<std::mutex> hold(lock_);
    return volume_;
}

uint32_t MemoryMidiStream::Division() {
    Stream* newest = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (streams_.empty()) return 0;
        // Opening appends and erasing keeps the order, so the last entry is the newest stream
        // still open.
        newest = streams_.back();
    }
    return newest->core->Division();
}

// Builds one setter per refusal flag; each writes under lock_ because calls on other threads read
// the flags under it.
#define CRF_MIDI_HOOK(Name, field)                  \
    void MemoryMidiStream::Name(bool on) {          \
        std::lock_guard<std::mutex> hold(lock_);    \
        field = on;                                 \
    }
CRF_MIDI_HOOK(RefuseOpen, refuseOpen_)
CRF_MIDI_HOOK(RefuseDivision, refuseDivision_)
CRF_MIDI_HOOK(RefuseQueue, refuseQueue_)
CRF_MIDI_HOOK(RefuseRestart, refuseRestart_)
CRF_MIDI_HOOK(RefuseStop, refuseStop_)
CRF_MIDI_HOOK(RefuseVolume, refuseVolume_)
CRF_MIDI_HOOK(RefuseClose, refuseClose_)
#undef CRF_MIDI_HOOK

MemoryMidiStream* DefaultMemoryMidiStream() {
    // Created once on first use, even when threads race for it, and never deleted, so it stays
    // usable while other static objects are destroyed.
    static MemoryMidiStream* sink = new MemoryMidiStream();
    return sink;
}
