// SDL joystick: the first joysticks SDL finds, axes moved to 0..65535, the first four buttons.
#include <vector>

#include "platform/joystick.h"
#include "platform/sdl/sdl_backends.h"
#include "platform/sdl/sdl_init.h"

#include <SDL.h>

namespace {

// Answers joystick queries by index, starting SDL's joystick subsystem and opening each stick only
// when first asked for. Every query passes through Up, which holds a single reference on the
// subsystem, and the open handles are cached until Shutdown closes them and gives that reference
// back. A query after Shutdown starts everything again.
class SdlJoystickSource : public JoystickSource {
public:
    int Count() override {
        if (!Up()) return 0;
        return SDL_NumJoysticks() > 0 ? SDL_NumJoysticks() : 0;
    }

    int GetCaps(int32_t index, JoystickCaps* out) override {
        SDL_Joystick* stick = Stick(index);
        if (stick == nullptr || SDL_JoystickNumAxes(stick) < 2) return 0;
        out->xMin = out->yMin = 0;
        out->xMax = out->yMax = JOYSTICK_AXIS_MAX;
        out->buttons = SDL_JoystickNumButtons(stick);
        return 1;
    }

    int Read(int32_t index, JoystickState* out) override {
        SDL_Joystick* stick = Stick(index);
        if (stick == nullptr || SDL_JoystickNumAxes(stick) < 2) return 0;
        SDL_JoystickUpdate();
        // SDL axes run from -32768 to 32767, so the shift gives 0..65535 with the centre at 32768.
        out->x = SDL_JoystickGetAxis(stick, 0) + 32768;
        out->y = SDL_JoystickGetAxis(stick, 1) + 32768;
        out->buttons = 0;
        const int buttons = SDL_JoystickNumButtons(stick);
        // Button b sets bit b: buttons 0 and 2 held give 5.
        for (int b = 0; b < JOYSTICK_BUTTONS && b < buttons; ++b)
            if (SDL_JoystickGetButton(stick, b)) out->buttons |= 1u << b;
        return 1;
    }

    void Shutdown() override {
        if (!up_) return;
        // The handles are closed before the release, which may stop the subsystem they belong to.
        for (SDL_Joystick* s : sticks_)
            if (s) SDL_JoystickClose(s);
        sticks_.clear();
        SdlRelease(kSdlJoystick);
        up_ = false;
    }

private:
    bool Up() {
        if (!up_) up_ = SdlAcquire(kSdlJoystick) != 0;
        return up_;
    }

    SDL_Joystick* Stick(int32_t index) {
        if (index < 0 || index >= Count()) return nullptr;
        // Index 2 on an empty cache makes three slots, with 0 and 1 left null until they are asked
        // for. A failed open also leaves null and is tried again next time.
        if (sticks_.size() <= static_cast<size_t>(index)) sticks_.resize(index + 1, nullptr);
        if (sticks_[index] == nullptr) sticks_[index] = SDL_JoystickOpen(index);
        return sticks_[index];
    }

    bool up_ = false;
    std::vector<SDL_Joystick*> sticks_;
};

}  // namespace

JoystickSource* SdlJoystickSourceInstance() {
    // Never destroyed: displays left to the exit-time registries may still call it.
    static SdlJoystickSource* source = new SdlJoystickSource;
    return source;
}
