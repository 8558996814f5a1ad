// MidiStreamCore: what every MIDI stream back-end shares: the queue of buffers, event timing from
// division and tempo, and callbacks delivered with no lock held, one at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/midi_stream.h"

class MidiStreamCore {
public:
    // Receives every played channel message (status | data1 << 8 | data2 << 16) with its time in
    // microseconds and absolute ticks since the stream started; called with the core's lock held.
    using Output = std::function<void(uint32_t message, uint64_t microseconds, uint64_t ticks)>;

    MidiStreamCore(MidiStreamCallback callback, void* instance, Output output);

    int SetDivision(uint32_t division);
    int Queue(MidiStreamBuffer* buffer);
    int Restart();
    // Hands every queued buffer back before returning (after a callback in progress on another
    // thread has returned; from inside a callback, once it has returned). Time goes back to 0.
    int Stop();
    // Plays what falls due in the next microseconds of stream time and then delivers the
    // callbacks; empty buffers come back even while stopped. Returns false when nothing is
    // queued and nothing is waiting to be delivered.
    bool Advance(uint64_t microseconds);
    // Microseconds until the next event falls due (0 when one is due or a buffer is waiting to
    // come back; UINT64_MAX when nothing is queued or the stream is stopped).
    uint64_t NextDue();
    uint32_t Tempo();
    uint32_t Division();
    uint64_t Now();

private:
    struct Pending {
        int message;
        MidiStreamBuffer* buffer;
    };
    // With the lock held: every event due by clock_; collects the callbacks to make.
    void PlayDue(std::vector<Pending>& calls);
    // Without the lock: delivers calls in order, then whatever stops inside them deferred.
    void Deliver(std::unique_lock<std::mutex>& hold, std::vector<Pending>& calls);

    const MidiStreamCallback callback_;
    void* const instance_;
    const Output output_;

    std::mutex lock_;
    std::condition_variable idle_;
    bool delivering_ = false;
    std::thread::id deliverer_;
    std::vector<Pending> deferred_;

    std::deque<MidiStreamBuffer*> queue_;
    uint32_t eventIndex_ = 0;  // next event of the front buffer
    bool running_ = false;
    uint32_t division_ = 96;
    uint32_t tempo_ = MIDI_DEFAULT_TEMPO;
    uint64_t clock_ = 0;       // microseconds of stream time
    uint64_t lastDue_ = 0;     // time of the last played event
    uint64_t carry_ = 0;       // remainder of tick x tempo / division
    uint64_t ticks_ = 0;       // absolute ticks of the last played event
};
