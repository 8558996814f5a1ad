// Timer: the free counter queries, routed to the installed counter (the real clock by default).
#include "platform/timer.h"

#include <atomic>

#include "platform/posix/posix_timer_source.h"

namespace {
std::atomic<TimerSource*> installed{nullptr};
}

void SetTimerSource(TimerSource* source) { installed.store(source); }

TimerSource* GetTimerSource() {
    TimerSource* s = installed.load();
    return s ? s : PosixTimerSourceInstance();
}

int TimerQueryFrequency(uint64_t* frequency) {
    return frequency ? GetTimerSource()->QueryFrequency(frequency) : 0;
}

int TimerQueryCounter(uint64_t* count) {
    return count ? GetTimerSource()->QueryCounter(count) : 0;
}
