// Tests of TimeInterval on an injected counter.
#include "core/time_interval.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/memory/memory_timer_source.h"
#include "platform/timer.h"

namespace {

// Drives interval timers from a counter that the tests set by hand, so elapsed times are exact:
// seconds are counts divided by frequency. The frequency and the previous count are shared by all
// timers, while each timer keeps its own last interval. The first construction after ResetClock
// takes the shared values, so a test must set up the counter before it creates a timer.
constexpr uint64_t kMHz = 1000000;

// Each test starts the shared clock afresh on its own counter and gives the real counter
// back afterwards.
class TimeIntervalTest : public testing::Test {
protected:
  void SetUp() override {
    // The source is replaced before the reset, so that the next timer constructed starts from the
    // test counter.
    SetTimerSource(&counter);
    TimeInterval::ResetClock();
  }
  void TearDown() override {
    SetTimerSource(nullptr);
    TimeInterval::ResetClock();
    // Constructing a timer here sets up the shared clock again, so later users of the global timer
    // do not find it reset.
    TimeInterval restart;  // reads the real frequency again
  }
  MemoryTimerSource counter{kMHz};
};

TEST_F(TimeIntervalTest, FirstTickMeasuresFromConstruction) {
  counter.SetCounter(5000);
  TimeInterval timer;
  EXPECT_EQ(timer.lastInterval, 0.0f);
  counter.Advance(250000);
  EXPECT_FLOAT_EQ(timer.Tick(), 0.25f);
  EXPECT_FLOAT_EQ(timer.lastInterval, 0.25f);
  counter.Advance(16667);
  EXPECT_FLOAT_EQ(timer.Tick(), 0.016667f);
}

TEST_F(TimeIntervalTest, TicksInSuccessionGiveZero) {
  TimeInterval timer;
  counter.Advance(1000);
  timer.Tick();
  EXPECT_EQ(timer.Tick(), 0.0f);
  EXPECT_EQ(timer.lastInterval, 0.0f);
}

TEST_F(TimeIntervalTest, LaterConstructionKeepsTheSharedState) {
  TimeInterval first;
  counter.Advance(500000);
  // 1000000 counts at the first frequency make 1.0 second. Taking either the new frequency or the
  // new count would give 0.5.
  counter.SetFrequency(2 * kMHz);
  TimeInterval second;  // neither the frequency nor the previous count is taken again
  counter.Advance(500000);
  EXPECT_FLOAT_EQ(second.Tick(), 1.0f);
  EXPECT_EQ(first.lastInterval, 0.0f);
}

TEST_F(TimeIntervalTest, TimersShareThePreviousCount) {
  TimeInterval a;
  TimeInterval b;
  counter.Advance(100000);
  EXPECT_FLOAT_EQ(a.Tick(), 0.1f);
  counter.Advance(300000);
  EXPECT_FLOAT_EQ(b.Tick(), 0.3f);  // from a's tick, not from b's construction
  counter.Advance(200000);
  EXPECT_FLOAT_EQ(a.Tick(), 0.2f);
}

TEST_F(TimeIntervalTest, CountGoingBackGivesZeroThenMeasuresFromIt) {
  counter.SetCounter(900000);
  TimeInterval timer;
  // The count is now below the previous one. That tick gives 0 but still stores 100000, from which
  // the next 400000 counts are measured.
  counter.SetCounter(100000);
  EXPECT_EQ(timer.Tick(), 0.0f);
  EXPECT_EQ(timer.lastInterval, 0.0f);
  counter.Advance(400000);
  EXPECT_FLOAT_EQ(timer.Tick(), 0.4f);
}

TEST_F(TimeIntervalTest, OnlyTheLow32BitsCount) {
  const uint64_t wrap = uint64_t(1) << 32;
  // The low word starts 100000 below its wrap. The first advance stays below it and the second
  // passes it, leaving 50000, which looks like a count going back and gives 0.
  counter.SetCounter((uint64_t(7) << 40) + wrap - 100000);
  TimeInterval timer;
  counter.Advance(50000);
  EXPECT_FLOAT_EQ(timer.Tick(), 0.05f);  // high bits ignored
  counter.Advance(100000);               // low 32 bits wrap past 0
  EXPECT_EQ(timer.Tick(), 0.0f);
  counter.Advance(1000000);
  EXPECT_FLOAT_EQ(timer.Tick(), 1.0f);
}

TEST_F(TimeIntervalTest, FailedCounterQueryChangesNothing) {
  TimeInterval timer;
  counter.Advance(100000);
  EXPECT_FLOAT_EQ(timer.Tick(), 0.1f);
  counter.Advance(200000);
  counter.FailCounter(true);
  // A failed query returns 0 but keeps both the last interval and the shared count, so the next
  // good tick covers 200000 + 100000 counts.
  EXPECT_EQ(timer.Tick(), 0.0f);
  EXPECT_FLOAT_EQ(timer.lastInterval, 0.1f);
  counter.FailCounter(false);
  counter.Advance(100000);
  EXPECT_FLOAT_EQ(timer.Tick(), 0.3f);  // still from the last good tick
}

TEST_F(TimeIntervalTest, UnknownFrequencyGivesZeroTicks) {
  for (bool failQuery : {true, false}) {
    SCOPED_TRACE(failQuery ? "query fails" : "frequency 0");
    // Without this the second pass would keep the frequency state of the first, since a later
    // construction does not query again.
    TimeInterval::ResetClock();
    counter.FailFrequency(failQuery);
    counter.SetFrequency(failQuery ? kMHz : 0);
    TimeInterval timer;
    counter.Advance(1000000);
    EXPECT_EQ(timer.Tick(), 0.0f);
    counter.Advance(1000000);
    EXPECT_EQ(timer.Tick(), 0.0f);
  }
}

TEST_F(TimeIntervalTest, FrequencyUsesItsLow32Bits) {
  // Only the low word, 1000, is used, so 500 counts make half a second.
  counter.SetFrequency((uint64_t(1) << 32) + 1000);
  TimeInterval timer;
  counter.Advance(500);
  EXPECT_FLOAT_EQ(timer.Tick(), 0.5f);
}

TEST(TimeIntervalGlobal, RegisteredAndTickingOnTheRealCounter) {
  EXPECT_STREQ(TimeInterval::ClassRecord()->name, "TimeInterval");
  EXPECT_EQ(TimeInterval::ClassRecord()->parent, Type::ClassRecord());
  EXPECT_EQ(globalTimer.GetType(), TimeInterval::ClassRecord());
  Type* made = TimeInterval::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), TimeInterval::ClassRecord());
  delete made;

  // This tick takes up the time passed so far; real time varies, so the next one is only required
  // not to be negative.
  globalTimer.Tick();
  EXPECT_GE(globalTimer.Tick(), 0.0f);
  EXPECT_GE(globalTimer.lastInterval, 0.0f);
}

}  // namespace
