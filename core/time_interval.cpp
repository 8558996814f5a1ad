// TimeInterval: the frame timer and the program's one globalTimer.
#include "core/time_interval.h"

#include <cstdint>

#include "platform/timer.h"

namespace {

// Shared by every timer: 0 seconds per count until the frequency is known.
double secondsPerTick = 0.0;
double previousCount = 0.0;

// The counter is used through its low 32 bits, read as unsigned, so its wrap behaves the
// same whatever the width of the underlying clock.
double Low32(uint64_t value) { return static_cast<double>(static_cast<uint32_t>(value)); }

}  // namespace

CRF_REGISTER_TYPE(TimeInterval, "TimeInterval", DefaultFactory<TimeInterval>,
                  Type::ClassRecord());

// Built during static initialisation after the registry records of this file; destroyed at
// exit.
TimeInterval globalTimer;

TimeInterval::TimeInterval() : lastInterval(0.0f) {
  if (secondsPerTick != 0.0) return;
  uint64_t frequency = 0;
  // A frequency whose low 32 bits are 0 would give infinite seconds per count: treat it as
  // a failed query, which leaves every tick at 0.
  if (TimerQueryFrequency(&frequency) && Low32(frequency) != 0.0)
    secondsPerTick = 1.0 / Low32(frequency);
  uint64_t count = 0;
  if (TimerQueryCounter(&count)) previousCount = Low32(count);
}

TypeRecord* TimeInterval::GetType() { return ClassRecord(); }

float TimeInterval::Tick() {
  uint64_t raw = 0;
  if (!TimerQueryCounter(&raw)) return 0.0f;
  const double count = Low32(raw);
  float interval = static_cast<float>((count - previousCount) * secondsPerTick);
  previousCount = count;
  // A count below the previous one means the 32-bit value wrapped.
  if (interval < 0.0f) interval = 0.0f;
  lastInterval = interval;
  return interval;
}

void TimeInterval::ResetClock() {
  secondsPerTick = 0.0;
  previousCount = 0.0;
}
