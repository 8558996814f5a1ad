// TimeInterval: the frame timer measuring seconds between ticks of the performance counter.
#pragma once

#include "core/type.h"

// Every timer shares one clock state (seconds per count and the count at the last tick of
// any timer), so a tick measures from the previous tick of whichever timer ticked last. The
// program uses the one globalTimer, ticked once per main-loop pass.
class TimeInterval : public Type {
public:
  // The first construction in the process (no frequency known yet) reads the counter
  // frequency and the current count; later constructions leave the shared state alone.
  TimeInterval();
  ~TimeInterval() override = default;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // Seconds since the previous tick (of any timer); 0 when the counter cannot be read, when
  // the frequency is unknown, or when the 32-bit count went backwards (wrapped).
  float Tick();

  // Forgets the shared clock state, as before the first construction, so that tests can
  // start a timer on an injected counter.
  static void ResetClock();

  // Seconds measured by the last tick that could read the counter.
  float lastInterval;
};

extern TimeInterval globalTimer;
