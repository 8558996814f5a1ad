// Random: the engine's seedable pseudo-random generator with the C run-time's 15-bit range.
#include "core/random.h"

#include <cstdint>

namespace {

// The classic linear congruential step with 32-bit wrap; the upper bits carry the value.
constexpr uint32_t RANDOM_MULTIPLIER = 1103515245u;
constexpr uint32_t RANDOM_INCREMENT = 12345u;
constexpr uint32_t RANDOM_SHIFT_DIVISOR = 65536u;
constexpr uint32_t RANDOM_MODULUS = static_cast<uint32_t>(RANDOM_MAX) + 1;

uint32_t state = 1;

}  // namespace

void RandomSeed(unsigned seed) { state = static_cast<uint32_t>(seed); }

int RandomNext() {
    state = state * RANDOM_MULTIPLIER + RANDOM_INCREMENT;
    return static_cast<int>((state / RANDOM_SHIFT_DIVISOR) % RANDOM_MODULUS);
}
