// In-memory joystick: limits and positions set by the test.
#pragma once

#include <cstdint>

#include "platform/joystick.h"

// Answers joystick queries from plain public fields, so a changed field shows in the next call.
// Every index from 0 to count - 1 shares the same caps and state.
class MemoryJoystick : public JoystickSource {
public:
    int Count() override { return count; }
    int GetCaps(int32_t index, JoystickCaps* out) override {
        if (index < 0 || index >= count || failCaps) return 0;
        *out = caps;
        return 1;
    }
    int Read(int32_t index, JoystickState* out) override {
        // Counted before the checks, so failed reads show up in the tally too.
        ++reads;
        if (index < 0 || index >= count || failRead) return 0;
        *out = state;
        return 1;
    }
    void Shutdown() override { ++shutdowns; }

    int32_t count = 0;
    bool failCaps = false, failRead = false;
    JoystickCaps caps{0, JOYSTICK_AXIS_MAX, 0, JOYSTICK_AXIS_MAX, JOYSTICK_BUTTONS};
    JoystickState state{JOYSTICK_AXIS_MAX / 2, JOYSTICK_AXIS_MAX / 2, 0};
    int32_t reads = 0, shutdowns = 0;
};
