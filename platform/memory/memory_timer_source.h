// In-memory counter: a counter that tests set and advance by hand.
#pragma once

#include "platform/timer.h"

// Answers with the frequency and count it is given; either query can be made to fail.
class MemoryTimerSource : public TimerSource {
public:
    // Starts at count 0 with the real back-end's frequency.
    MemoryTimerSource() = default;
    explicit MemoryTimerSource(uint64_t frequency) : frequency_(frequency) {}

    int QueryFrequency(uint64_t* frequency) override;
    int QueryCounter(uint64_t* count) override;

    void SetFrequency(uint64_t frequency) { frequency_ = frequency; }
    void SetCounter(uint64_t count) { count_ = count; }
    void Advance(uint64_t counts) { count_ += counts; }
    uint64_t Counter() const { return count_; }
    // While set, the query fails and leaves its out value alone.
    void FailFrequency(bool fail) { failFrequency_ = fail; }
    void FailCounter(bool fail) { failCounter_ = fail; }
    // Number of counter queries answered or refused so far.
    int CounterQueries() const { return counterQueries_; }

private:
    uint64_t frequency_ = TIMER_REAL_FREQUENCY;
    uint64_t count_ = 0;
    bool failFrequency_ = false;
    bool failCounter_ = false;
    int counterQueries_ = 0;
};
