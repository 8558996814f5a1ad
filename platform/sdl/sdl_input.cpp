// SDL buffered input: keyboard and mouse devices collecting the pump's key and mouse events.
#include <algorithm>
#include <deque>
#include <new>
#include <vector>

#include "platform/buffered_input.h"
#include "platform/sdl/sdl_backends.h"
#include "platform/sdl/sdl_window.h"

namespace {

// Key and mouse events are pushed in by the window pump and polled out by the game. The pump calls
// the two feed functions, Feed copies each event into every acquired device of the matching kind,
// and Read pumps once more before handing out the oldest events. All of them work on one shared
// device list that has no lock, so opening, feeding, reading and closing must not overlap between
// threads.
struct SdlInputDevice : InputDevice {
    PlatformWindow* window = nullptr;
    int32_t kind = INPUT_KEYBOARD;
    bool acquired = false;
    std::deque<InputEvent> buffer;
};

std::vector<SdlInputDevice*>& Devices() {
    static std::vector<SdlInputDevice*> devices;
    return devices;
}

void Feed(int32_t kind, int32_t what, int32_t data) {
    for (SdlInputDevice* d : Devices()) {
        if (d->kind != kind || !d->acquired) continue;
        // A full buffer keeps what it has: later events are dropped, as a buffered device does.
        if (static_cast<int32_t>(d->buffer.size()) < INPUT_BUFFER_EVENTS) d->buffer.push_back({what, data});
    }
}

class SdlBufferedInput : public BufferedInput {
public:
    InputDevice* Open(PlatformWindow* window, int32_t kind) override {
        if (window == nullptr) return nullptr;
        SdlInputDevice* d = new (std::nothrow) SdlInputDevice;
        if (d == nullptr) return nullptr;
        d->window = window;
        d->kind = kind;
        Devices().push_back(d);
        return d;
    }
    void Close(InputDevice* base) override {
        SdlInputDevice* device = static_cast<SdlInputDevice*>(base);
        auto& all = Devices();
        all.erase(std::remove(all.begin(), all.end(), device), all.end());
        delete device;
    }
    int Acquire(InputDevice* base) override {
        SdlInputDevice* device = static_cast<SdlInputDevice*>(base);
        device->acquired = true;
        return INPUT_OK;
    }
    // Drops what is still buffered, so the next Acquire starts empty and cannot replay old
    // presses.
    void Unacquire(InputDevice* base) override {
        SdlInputDevice* device = static_cast<SdlInputDevice*>(base);
        device->acquired = false;
        device->buffer.clear();
    }
    // On entry count is the room in out, on return the number of events written. What does not fit
    // stays queued: with 5 events buffered and room for 3, the other 2 wait for the next call.
    int Read(InputDevice* base, InputEvent* out, int32_t* count) override {
        SdlInputDevice* device = static_cast<SdlInputDevice*>(base);
        if (!device->acquired) {
            *count = 0;
            return INPUT_LOST;
        }
        SdlPump();
        int32_t taken = 0;
        while (taken < *count && !device->buffer.empty()) {
            out[taken++] = device->buffer.front();
            device->buffer.pop_front();
        }
        *count = taken;
        return INPUT_OK;
    }
};

}  // namespace

// Scan code 0 means the key has no set-1 code, so no device hears of it.
void SdlInputFeedKey(int32_t scanCode, int pressed) {
    if (scanCode != 0) Feed(INPUT_KEYBOARD, scanCode, pressed ? INPUT_PRESSED : 0);
}

void SdlInputFeedMouse(int32_t what, int32_t data) { Feed(INPUT_MOUSE, what, data); }

BufferedInput* SdlBufferedInputInstance() {
    // Never destroyed: displays left to the exit-time registries may still call it.
    static SdlBufferedInput* input = new SdlBufferedInput;
    return input;
}
