// Joystick: the free functions, routed to the installed back-end (SDL by default).
#include "platform/joystick.h"

#include <atomic>

#include "platform/sdl/sdl_backends.h"

namespace {
std::atomic<JoystickSource*> installed{nullptr};
}

void SetJoystickSource(JoystickSource* backend) { installed.store(backend); }

JoystickSource* GetJoystickSource() {
    // One load into a local, so the pointer tested is the pointer returned even if another thread
    // installs a back-end in between.
    JoystickSource* b = installed.load();
    return b ? b : SdlJoystickSourceInstance();
}

int JoystickCount() { return GetJoystickSource()->Count(); }

// A null out gives 0 here, so it does not reach the back-end.
int JoystickGetCaps(int32_t index, JoystickCaps* out) { return out ? GetJoystickSource()->GetCaps(index, out) : 0; }

int JoystickRead(int32_t index, JoystickState* out) { return out ? GetJoystickSource()->Read(index, out) : 0; }

void JoystickShutdown() { GetJoystickSource()->Shutdown(); }
