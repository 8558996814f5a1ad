// POSIX counter: the monotonic clock counted in microseconds.
#include "platform/posix/posix_timer_source.h"

#include <time.h>

namespace {
constexpr uint64_t NANOSECONDS_PER_SECOND = 1000000000;
// The division must come out whole for the counter to match its stated frequency; at 1,000,000
// counts per second it gives 1000.
constexpr uint64_t NANOSECONDS_PER_COUNT = NANOSECONDS_PER_SECOND / TIMER_REAL_FREQUENCY;
}

TimerSource* PosixTimerSourceInstance() {
    static PosixTimerSource* instance = new PosixTimerSource;
    return instance;
}

int PosixTimerSource::QueryFrequency(uint64_t* frequency) {
    *frequency = TIMER_REAL_FREQUENCY;
    return 1;
}

// With microsecond counts, 2 s and 500,000 ns give 2,000,000 + 500 = 2,000,500. On failure it
// returns 0 and leaves count untouched.
int PosixTimerSource::QueryCounter(uint64_t* count) {
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    *count = static_cast<uint64_t>(ts.tv_sec) * TIMER_REAL_FREQUENCY +
             static_cast<uint64_t>(ts.tv_nsec) / NANOSECONDS_PER_COUNT;
    return 1;
}
