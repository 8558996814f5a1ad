// SDL window internals shared by the SDL back-ends: the window record, the event pump, frame showing.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <deque>

#include "platform/window.h"

struct SdlWindow : PlatformWindow {
    SDL_Window* window = nullptr;
    uint32_t id = 0;
    int32_t flags = 0;
    std::deque<WindowMessage> queue;
    uint32_t lossMark = 0;  // advanced whenever a full-screen window loses the focus
    bool relativeMouse = false;
    SDL_Surface* staging = nullptr;  // frames that do not fit the window surface go through it
};

inline SdlWindow* Sdl(PlatformWindow* window) { return static_cast<SdlWindow*>(window); }

// Moves every waiting SDL event into the windows' queues and the buffered input devices.
void SdlPump();
// The window's SDL handle (the OpenGL back-end makes its context on it); null for null.
SDL_Window* SdlWindowHandle(PlatformWindow* window);
// Shows a frame of XRGB words in the window, scaled to its surface when the sizes differ.
void SdlPresentXrgb(PlatformWindow* window, const uint32_t* xrgb, int32_t width, int32_t height);

// Called by the pump for the buffered devices: a key (set-1 code) or a mouse part changed.
void SdlInputFeedKey(int32_t scanCode, int pressed);
void SdlInputFeedMouse(int32_t what, int32_t data);
