// POSIX counter: the monotonic clock counted in microseconds.
#pragma once

#include "platform/timer.h"

// The monotonic clock presented as a counter of TIMER_REAL_FREQUENCY counts per second.
class PosixTimerSource : public TimerSource {
public:
    int QueryFrequency(uint64_t* frequency) override;
    int QueryCounter(uint64_t* count) override;
};

// The one real counter of the process (never destroyed, so it answers during exit too).
TimerSource* PosixTimerSourceInstance();
