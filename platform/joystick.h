// Joystick: the first joystick's axis ranges, position and four buttons.
#pragma once

#include <cstdint>

struct JoystickCaps {
    int32_t xMin, xMax;
    int32_t yMin, yMax;
    int32_t buttons;
};

struct JoystickState {
    int32_t x, y;
    uint32_t buttons;  // bit i set while button i is held (i 0..3)
};

// Axis range of the real back-end: 0 at one end, 65535 at the other.
constexpr int32_t JOYSTICK_AXIS_MAX = 65535;
constexpr int32_t JOYSTICK_BUTTONS = 4;

// Number of joysticks attached; 0 is a normal answer.
int JoystickCount();
// Limits of joystick index; 1, or 0 when it cannot be read.
int JoystickGetCaps(int32_t index, JoystickCaps* out);
// Position and buttons of joystick index; 1, or 0 when it cannot be read.
int JoystickRead(int32_t index, JoystickState* out);
// Lets go of every opened joystick.
void JoystickShutdown();

// A joystick back-end; the free functions route to the installed one.
class JoystickSource {
public:
    virtual ~JoystickSource() = default;
    virtual int Count() = 0;
    virtual int GetCaps(int32_t index, JoystickCaps* out) = 0;
    virtual int Read(int32_t index, JoystickState* out) = 0;
    virtual void Shutdown() = 0;
};

// Installs a back-end (not owned); null restores the SDL one.
void SetJoystickSource(JoystickSource* source);
JoystickSource* GetJoystickSource();
