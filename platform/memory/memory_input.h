// In-memory buffered input: keyboard and mouse devices fed by the test, with injectable loss.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/buffered_input.h"

struct MemoryInputDevice : InputDevice {
    int32_t kind = INPUT_KEYBOARD;
    bool acquired = false;
    std::deque<InputEvent> buffer;
    int32_t acquires = 0, unacquires = 0, reads = 0;
};

class MemoryBufferedInput : public BufferedInput {
public:
    InputDevice* Open(PlatformWindow* window, int32_t kind) override;
    void Close(InputDevice* device) override;
    int Acquire(InputDevice* device) override;
    void Unacquire(InputDevice* device) override;
    int Read(InputDevice* device, InputEvent* out, int32_t* count) override;

    // Events as the system would collect them: kept only while the device is acquired, at most
    // INPUT_BUFFER_EVENTS of them.
    void Key(int32_t scanCode, int pressed);
    void Mouse(int32_t what, int32_t data);
    // Takes the devices away (as another program taking the input would): reads answer
    // INPUT_LOST until acquired again.
    void LoseAll();

    bool refuseKeyboard = false, refuseMouse = false, refuseAcquire = false;
    std::vector<MemoryInputDevice*> devices;

private:
    void Feed(int32_t kind, int32_t what, int32_t data);
};
