// In-memory full-screen surfaces: scripted modes and injected refusals, losses and busy answers.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/paged_screen.h"

// The modes a test gives it (as a driver reports them); every flip's frame is kept as XRGB.
class MemoryScreen : public PagedScreen {
public:
    // Losses: the flip numbered loseOnFlip (1 = the first flip) finds the pages lost, and so do
    // the next loseAgain flips after each restore (-1: every one, so a loss can last).
    int32_t loseOnFlip = 0;
    int32_t loseAgain = 0;
    int32_t restoreFailures = 0;    // restores refused before one succeeds
    int32_t busyLocks = 0;          // locks answered SCREEN_STILL_DRAWING first (-1: always)
    int32_t busyFlips = 0;          // flips answered SCREEN_STILL_DRAWING first (-1: always)
    bool refuseOpen = false;
    bool refuseModes = false;
    int refusePrimary = 0;          // the error CreatePrimary reports, 0 for none
    bool refuseBackBuffer = false;
    bool refusePalette = false;

    std::vector<ScreenModeReport> modes;
    std::vector<uint32_t> frame;    // the last flipped frame
    int32_t frameWidth = 0, frameHeight = 0;
    int32_t flipCalls = 0, presents = 0, restores = 0, lockCalls = 0;
    int32_t width = 0, height = 0, bits = 0;  // the mode set last

    void Offer(int32_t w, int32_t h, int32_t bits, uint32_t greenMask = 0x07E0);

protected:
    int OpenScreen(PlatformWindow*) override { return refuseOpen ? 0 : 1; }
    void CloseScreen(PlatformWindow*) override {}
    void ListModes(PlatformWindow*, std::vector<ScreenModeReport>& out) override { out = modes; }
    int ApplyMode(PlatformWindow*, int32_t w, int32_t h, int32_t b) override;
    int AllowPrimary() override { return refusePrimary; }
    int AllowBackBuffer() override { return refuseBackBuffer ? 0 : 1; }
    int AllowPalette() override { return refusePalette ? 0 : 1; }
    uint32_t LossMark(PlatformWindow*) override { return mark_; }
    int AllowRestore(PlatformWindow*) override;
    int LockBusy() override;
    int FlipBusy() override;
    void Present(PlatformWindow*, const uint32_t* xrgb, int32_t w, int32_t h) override;

private:
    uint32_t mark_ = 0;
    int32_t lossesLeft_ = 0;
};
