// Buffered input: the free functions, routed to the installed back-end (SDL by default).
#include "platform/buffered_input.h"

#include <atomic>

#include "platform/sdl/sdl_backends.h"

namespace {
// Keyboard and mouse calls pass through here to one replaceable back-end, after null handles and
// bad arguments are turned away. The pointer is read afresh on each call, so a device opened
// before a swap would be handed to a back-end that did not make it: install first, then open.
std::atomic<BufferedInput*> installed{nullptr};
}

void SetBufferedInput(BufferedInput* backend) { installed.store(backend); }

BufferedInput* GetBufferedInput() {
    BufferedInput* b = installed.load();
    return b ? b : SdlBufferedInputInstance();
}

InputDevice* InputOpen(PlatformWindow* window, int32_t kind) {
    if (kind != INPUT_KEYBOARD && kind != INPUT_MOUSE) return nullptr;
    return GetBufferedInput()->Open(window, kind);
}

void InputClose(InputDevice* device) {
    if (device) GetBufferedInput()->Close(device);
}

int InputAcquire(InputDevice* device) { return device ? GetBufferedInput()->Acquire(device) : INPUT_FAILED; }

void InputUnacquire(InputDevice* device) {
    if (device) GetBufferedInput()->Unacquire(device);
}

int InputRead(InputDevice* device, InputEvent* out, int32_t* count) {
    // A count of zero may come with a null buffer, but a positive count needs one, and a negative
    // count is refused.
    if (device == nullptr || count == nullptr || *count < 0 || (*count > 0 && out == nullptr))
        return INPUT_FAILED;
    return GetBufferedInput()->Read(device, out, count);
}
