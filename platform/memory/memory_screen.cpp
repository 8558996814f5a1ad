// In-memory full-screen surfaces: losses counted by flip, refusals by flag.
#include "platform/memory/memory_screen.h"

#include <cstddef>

// Acts as a display whose modes, refusals, busy answers and page losses are scripted through
// counters and flags. FlipBusy decides from those counters whether a flip succeeds, is busy or
// finds the pages lost, while Present keeps a copy of the latest frame.
void MemoryScreen::Offer(int32_t w, int32_t h, int32_t b, uint32_t greenMask) {
    ScreenModeReport mode{w, h, b, b == 8 ? 1 : 0, 0, 0, 0};
    if (b == 16) {
        mode.greenMask = greenMask;
        // 0x07E0 is six bits of green, which puts red at bit 11; any other mask is treated as five
        // bits, with red at bit 10.
        mode.redMask = greenMask == 0x07E0 ? 0xF800 : 0x7C00;
        mode.blueMask = 0x001F;
    } else if (b > 16) {
        mode.redMask = 0xFF0000;
        mode.greenMask = 0x00FF00;
        mode.blueMask = 0x0000FF;
    }
    modes.push_back(mode);
}

int MemoryScreen::ApplyMode(PlatformWindow*, int32_t w, int32_t h, int32_t b) {
    if (refuseModes) return SCREEN_FAILED;
    width = w;
    height = h;
    bits = b;
    return SCREEN_OK;
}

int MemoryScreen::AllowRestore(PlatformWindow*) {
    ++restores;
    if (restoreFailures > 0) {
        --restoreFailures;
        return SCREEN_FAILED;
    }
    return SCREEN_OK;
}

int MemoryScreen::LockBusy() {
    ++lockCalls;
    if (busyLocks == 0) return SCREEN_OK;
    // Only a positive count runs down, so a negative one stays busy for good.
    if (busyLocks > 0) --busyLocks;
    return SCREEN_STILL_DRAWING;
}

int MemoryScreen::FlipBusy() {
    ++flipCalls;
    // With loseOnFlip 3 and loseAgain 1, flips 3 and 4 are lost and flip 5 reaches the busy check.
    if (loseOnFlip > 0 && flipCalls == loseOnFlip) {
        ++mark_;
        lossesLeft_ = loseAgain;
        return SCREEN_LOST;
    }
    if (lossesLeft_ != 0) {
        if (lossesLeft_ > 0) --lossesLeft_;
        ++mark_;
        return SCREEN_LOST;
    }
    if (busyFlips == 0) return SCREEN_OK;
    if (busyFlips > 0) --busyFlips;
    return SCREEN_STILL_DRAWING;
}

void MemoryScreen::Present(PlatformWindow*, const uint32_t* xrgb, int32_t w, int32_t h) {
    frame.assign(xrgb, xrgb + static_cast<size_t>(w) * h);
    frameWidth = w;
    frameHeight = h;
    ++presents;
}
