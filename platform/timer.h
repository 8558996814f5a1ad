// Timer: the high-resolution performance counter behind the engine's frame timer.
#pragma once

#include <cstdint>

// Counts per second of the real counter: 1 MHz keeps the wrap of its low 32 bits about 71 minutes
// apart.
constexpr uint64_t TIMER_REAL_FREQUENCY = 1000000;

// Counts per second of the counter; 1 ok, 0 when the query fails (the value is then left alone).
int TimerQueryFrequency(uint64_t* frequency);
// Current counter value; 1 ok, 0 when the query fails (the value is then left alone).
int TimerQueryCounter(uint64_t* count);

// A counter back-end; the free functions route to the installed one.
class TimerSource {
public:
    virtual ~TimerSource() = default;
    virtual int QueryFrequency(uint64_t* frequency) = 0;
    virtual int QueryCounter(uint64_t* count) = 0;
};

// Installs a counter back-end (not owned); null restores the real one.
void SetTimerSource(TimerSource* source);
// The installed back-end.
TimerSource* GetTimerSource();
