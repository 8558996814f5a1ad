// MidiStreamCore: what every MIDI stream back-end shares: the queue of buffers, event timing from
// division and tempo, and callbacks delivered with no lock held, one at a time.
#include "platform/midi_stream_core.h"

#include <utility>

MidiStreamCore::MidiStreamCore(MidiStreamCallback callback, void* instance, Output output)
    : callback_(callback), instance_(instance), output_(std::move(output)) {}

int MidiStreamCore::SetDivision(uint32_t division) {
    if (division == 0 || division > MIDI_MAX_DIVISION) return MIDI_STREAM_REFUSED;
    std::lock_guard<std::mutex> hold(lock_);
    division_ = division;
    return MIDI_STREAM_OK;
}

int MidiStreamCore::Queue(MidiStreamBuffer* buffer) {
    std::lock_guard<std::mutex> hold(lock_);
    buffer->bytesUsed -= buffer->bytesUsed % MIDI_EVENT_BYTES;
    try {
        queue_.push_back(buffer);
    } catch (...) {
        return MIDI_STREAM_REFUSED;
    }
    return MIDI_STREAM_OK;
}

int MidiStreamCore::Restart() {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = true;
    return MIDI_STREAM_OK;
}

int MidiStreamCore::Stop() {
    std::unique_lock<std::mutex> hold(lock_);
    running_ = false;
    const bool inside = delivering_ && deliverer_ == std::this_thread::get_id();
    if (!inside) idle_.wait(hold, [this] { return !delivering_; });
    std::vector<Pending> calls;
    for (MidiStreamBuffer* b : queue_) calls.push_back(Pending{MIDI_STREAM_DONE, b});
    queue_.clear();
    eventIndex_ = 0;
    clock_ = lastDue_ = carry_ = ticks_ = 0;
    if (inside) {
        // The callback that called us returns first; its deliverer hands these back then.
        deferred_.insert(deferred_.end(), calls.begin(), calls.end());
        return MIDI_STREAM_OK;
    }
    Deliver(hold, calls);
    return MIDI_STREAM_OK;
}

uint32_t MidiStreamCore::Tempo() {
    std::lock_guard<std::mutex> hold(lock_);
    return tempo_;
}

uint32_t MidiStreamCore::Division() {
    std::lock_guard<std::mutex> hold(lock_);
    return division_;
}

uint64_t MidiStreamCore::Now() {
    std::lock_guard<std::mutex> hold(lock_);
    return clock_;
}

// Input: the queue from the front buffer's next event, the clock. Output: every event due by
// the clock played (channel messages to the output, tempo taken), finished buffers and position
// events in calls, in the order they happened.
void MidiStreamCore::PlayDue(std::vector<Pending>& calls) {
    while (!queue_.empty()) {
        MidiStreamBuffer* front = queue_.front();
        MidiStreamEvent e;
        if (!MidiStreamEventAt(*front, eventIndex_, e)) {
            queue_.pop_front();
            eventIndex_ = 0;
            calls.push_back(Pending{MIDI_STREAM_DONE, front});
            continue;
        }
        if (!running_) return;
        const uint64_t span = uint64_t{e.delta} * tempo_ + carry_;
        const uint64_t due = lastDue_ + span / division_;
        if (due > clock_) return;
        lastDue_ = due;
        carry_ = span % division_;
        ticks_ += e.delta;
        ++eventIndex_;
        const uint32_t type = e.event & MIDI_EVENT_TYPE;
        if (type == MIDI_EVENT_SHORT) {
            output_(e.event & MIDI_EVENT_PARAMETER, due, ticks_);
        } else if (type == MIDI_EVENT_TEMPO) {
            // A tempo of 0 would stop time: the previous one stays.
            const uint32_t tempo = e.event & MIDI_EVENT_PARAMETER;
            if (tempo != 0) tempo_ = tempo;
        }
        if ((e.event & MIDI_EVENT_CALLBACK) != 0) calls.push_back(Pending{MIDI_STREAM_POSITION, front});
    }
}

void MidiStreamCore::Deliver(std::unique_lock<std::mutex>& hold, std::vector<Pending>& calls) {
    // One deliverer at a time: a second waits for the first to finish.
    idle_.wait(hold, [this] { return !delivering_; });
    delivering_ = true;
    deliverer_ = std::this_thread::get_id();
    while (!calls.empty()) {
        hold.unlock();
        for (const Pending& p : calls) callback_(instance_, p.message, p.buffer);
        hold.lock();
        calls.clear();
        calls.swap(deferred_);
    }
    delivering_ = false;
    idle_.notify_all();
}

bool MidiStreamCore::Advance(uint64_t microseconds) {
    std::unique_lock<std::mutex> hold(lock_);
    idle_.wait(hold, [this] { return !delivering_; });
    if (running_) clock_ += microseconds;
    std::vector<Pending> calls;
    PlayDue(calls);
    const bool busy = !queue_.empty() || !calls.empty();
    Deliver(hold, calls);
    return busy;
}

uint64_t MidiStreamCore::NextDue() {
    std::lock_guard<std::mutex> hold(lock_);
    if (queue_.empty()) return UINT64_MAX;
    MidiStreamEvent e;
    if (!MidiStreamEventAt(*queue_.front(), eventIndex_, e)) return 0;
    if (!running_) return UINT64_MAX;
    const uint64_t due = lastDue_ + (uint64_t{e.delta} * tempo_ + carry_) / division_;
    return due > clock_ ? due - clock_ : 0;
}
