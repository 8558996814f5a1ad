// Tests of the random generator: its sequence, its range and its seeding.
#include "core/random.h"

#include <gtest/gtest.h>

namespace {

// Values of next = next * 1103515245 + 12345, (next / 65536) % 32768 worked out in Python.
constexpr int SEED_1[] = {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419, 16212, 4086};
constexpr int SEED_12345[] = {21468, 9988, 22117, 3498, 16927};

TEST(Random, UnseededRunsAsSeedOne) {
    for (int v : SEED_1) EXPECT_EQ(RandomNext(), v);
}

TEST(Random, SeedRestartsTheSequence) {
    for (int pass = 0; pass < 2; ++pass) {
        RandomSeed(12345);
        for (int v : SEED_12345) EXPECT_EQ(RandomNext(), v);
    }
    RandomSeed(1);
    for (int v : SEED_1) EXPECT_EQ(RandomNext(), v);
}

TEST(Random, StaysInTheFifteenBitRangeAndReachesBothEnds) {
    RandomSeed(1);
    int lowest = RANDOM_MAX, highest = 0;
    for (int i = 0; i < 1000000; ++i) {
        int v = RandomNext();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, RANDOM_MAX);
        if (v < lowest) lowest = v;
        if (v > highest) highest = v;
    }
    EXPECT_EQ(RANDOM_MAX, 32767);
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, RANDOM_MAX);
}

}  // namespace
