// Tests of the timer service: the injectable counter and the real one behind the routing.
#include "platform/timer.h"

#include <gtest/gtest.h>

#include "platform/memory/memory_timer_source.h"
#include "platform/posix/posix_timer_source.h"

namespace {

TEST(Timer, InjectedCounterAnswersAndFails) {
    MemoryTimerSource source(3579545);
    SetTimerSource(&source);
    uint64_t v = 7;
    EXPECT_EQ(TimerQueryFrequency(&v), 1);
    EXPECT_EQ(v, 3579545u);
    source.SetCounter(0xFFFFFFF0u);
    source.Advance(0x20);
    EXPECT_EQ(TimerQueryCounter(&v), 1);
    EXPECT_EQ(v, 0x100000010u);  // 64 bits wide; users take the low 32

    source.FailFrequency(true);
    source.FailCounter(true);
    v = 7;
    EXPECT_EQ(TimerQueryFrequency(&v), 0);
    EXPECT_EQ(TimerQueryCounter(&v), 0);
    EXPECT_EQ(v, 7u);  // left alone on failure
    EXPECT_EQ(source.CounterQueries(), 2);
    EXPECT_EQ(TimerQueryCounter(nullptr), 0);

    SetTimerSource(nullptr);
    EXPECT_EQ(GetTimerSource(), PosixTimerSourceInstance());
}

TEST(Timer, RealCounterRunsAtOneMegahertzAndNeverGoesBack) {
    uint64_t frequency = 0, a = 0, b = 0;
    EXPECT_EQ(TimerQueryFrequency(&frequency), 1);
    EXPECT_EQ(frequency, TIMER_REAL_FREQUENCY);
    EXPECT_EQ(TimerQueryCounter(&a), 1);
    EXPECT_EQ(TimerQueryCounter(&b), 1);
    EXPECT_GE(b, a);
}

}  // namespace
