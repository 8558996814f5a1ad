// In-memory buffered input: the devices' buffers filled by the test.
#include "platform/memory/memory_input.h"

#include <algorithm>
#include <new>

// Hands out input devices whose event queues are filled through Key and Mouse and emptied, oldest
// first, by Read. Events reach only acquired devices of the matching kind, so a device must be
// opened and acquired before anything is fed to it. Losing or releasing a device drops what it had
// queued.
InputDevice* MemoryBufferedInput::Open(PlatformWindow*, int32_t kind) {
    if ((kind == INPUT_KEYBOARD && refuseKeyboard) || (kind == INPUT_MOUSE && refuseMouse)) return nullptr;
    MemoryInputDevice* d = new (std::nothrow) MemoryInputDevice;
    if (d == nullptr) return nullptr;
    d->kind = kind;
    devices.push_back(d);
    return d;
}

void MemoryBufferedInput::Close(InputDevice* device) {
    devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
    delete static_cast<MemoryInputDevice*>(device);
}

int MemoryBufferedInput::Acquire(InputDevice* device) {
    MemoryInputDevice* d = static_cast<MemoryInputDevice*>(device);
    ++d->acquires;
    // The attempt is already counted, and a refusal leaves the acquired flag as it was.
    if (refuseAcquire) return INPUT_LOST;
    d->acquired = true;
    return INPUT_OK;
}

void MemoryBufferedInput::Unacquire(InputDevice* device) {
    MemoryInputDevice* d = static_cast<MemoryInputDevice*>(device);
    ++d->unacquires;
    d->acquired = false;
    d->buffer.clear();
}

int MemoryBufferedInput::Read(InputDevice* device, InputEvent* out, int32_t* count) {
    MemoryInputDevice* d = static_cast<MemoryInputDevice*>(device);
    ++d->reads;
    if (!d->acquired) {
        *count = 0;
        return INPUT_LOST;
    }
    // count comes in as the room in out and goes back as the number taken: with 5 events queued
    // and room for 3, the oldest 3 leave and 2 stay for the next read.
    int32_t taken = 0;
    while (taken < *count && !d->buffer.empty()) {
        out[taken++] = d->buffer.front();
        d->buffer.pop_front();
    }
    *count = taken;
    return INPUT_OK;
}

void MemoryBufferedInput::Feed(int32_t kind, int32_t what, int32_t data) {
    // Each matching device gets its own copy; a full buffer drops the new event and keeps the
    // older ones.
    for (MemoryInputDevice* d : devices)
        if (d->kind == kind && d->acquired && static_cast<int32_t>(d->buffer.size()) < INPUT_BUFFER_EVENTS)
            d->buffer.push_back({what, data});
}

void MemoryBufferedInput::Key(int32_t scanCode, int pressed) {
    Feed(INPUT_KEYBOARD, scanCode, pressed ? INPUT_PRESSED : 0);
}

void MemoryBufferedInput::Mouse(int32_t what, int32_t data) { Feed(INPUT_MOUSE, what, data); }

void MemoryBufferedInput::LoseAll() {
    for (MemoryInputDevice* d : devices) {
        d->acquired = false;
        d->buffer.clear();
    }
}
