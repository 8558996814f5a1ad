// Buffered input: the system keyboard and mouse read as buffers of events since the last read.
#pragma once

#include <cstdint>

struct PlatformWindow;

// The back-end's record of an opened device; each back-end derives its own.
struct InputDevice {
    virtual ~InputDevice() = default;
};

enum InputDeviceKind : int32_t {
    INPUT_KEYBOARD = 0,
    INPUT_MOUSE = 1,
};

// Events a device keeps between reads; later events are dropped while the buffer is full.
constexpr int32_t INPUT_BUFFER_EVENTS = 16;

// Read results.
constexpr int INPUT_OK = 0;
constexpr int INPUT_LOST = -1;    // not acquired (or taken away): acquire again
constexpr int INPUT_FAILED = -2;  // a bad device or argument

// Keyboard events: what is the set-1 scan code (extended keys + 0x80), data INPUT_PRESSED or 0.
// Mouse events: what is one of the INPUT_MOUSE_... parts, data the motion in counts or, for a
// button, INPUT_PRESSED or 0.
constexpr int32_t INPUT_PRESSED = 0x80;
constexpr int32_t INPUT_MOUSE_X = 0;
constexpr int32_t INPUT_MOUSE_Y = 4;
constexpr int32_t INPUT_MOUSE_WHEEL = 8;
constexpr int32_t INPUT_MOUSE_BUTTON0 = 12;
constexpr int32_t INPUT_MOUSE_BUTTON1 = 13;

struct InputEvent {
    int32_t what;
    int32_t data;
};

// Opens the keyboard or the mouse for the window (not acquired); null when there is none.
InputDevice* InputOpen(PlatformWindow* window, int32_t kind);
// Closes a device (null is ignored).
void InputClose(InputDevice* device);
// Starts collecting events: INPUT_OK, or INPUT_LOST while the window may not have input.
int InputAcquire(InputDevice* device);
// Stops collecting and empties the buffer.
void InputUnacquire(InputDevice* device);
// Takes up to *count events, oldest first; *count becomes the number taken. INPUT_OK, INPUT_LOST
// while not acquired (nothing taken), INPUT_FAILED for a null device or count.
int InputRead(InputDevice* device, InputEvent* out, int32_t* count);

// A buffered-input back-end; the free functions route to the installed one.
class BufferedInput {
public:
    virtual ~BufferedInput() = default;
    virtual InputDevice* Open(PlatformWindow* window, int32_t kind) = 0;
    virtual void Close(InputDevice* device) = 0;
    virtual int Acquire(InputDevice* device) = 0;
    virtual void Unacquire(InputDevice* device) = 0;
    virtual int Read(InputDevice* device, InputEvent* out, int32_t* count) = 0;
};

// Installs a back-end (not owned); null restores the SDL one.
void SetBufferedInput(BufferedInput* input);
BufferedInput* GetBufferedInput();
