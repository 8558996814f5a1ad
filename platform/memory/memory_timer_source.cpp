// In-memory counter: a counter that tests set and advance by hand.
#include "platform/memory/memory_timer_source.h"

int MemoryTimerSource::QueryFrequency(uint64_t* frequency) {
    if (failFrequency_) return 0;
    *frequency = frequency_;
    return 1;
}

int MemoryTimerSource::QueryCounter(uint64_t* count) {
    ++counterQueries_;
    if (failCounter_) return 0;
    *count = count_;
    return 1;
}
