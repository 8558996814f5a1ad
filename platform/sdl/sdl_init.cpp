// SdlSubsystems: one count per subsystem, so the back-ends start and stop SDL independently.
#include "platform/sdl/sdl_init.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

struct Counts {
  std::mutex lock;
  int video = 0, audio = 0, joystick = 0, events = 0;
  std::string lastError;
};

Counts& State() {
  static Counts counts;
  return counts;
}

int* CountOf(Counts& c, SdlPart part) {
  switch (part) {
    case kSdlVideo: return &c.video;
    case kSdlAudio: return &c.audio;
    case kSdlJoystick: return &c.joystick;
    case kSdlEvents: return &c.events;
  }
  return nullptr;
}

Uint32 SdlFlag(SdlPart part) {
  switch (part) {
    case kSdlVideo: return SDL_INIT_VIDEO;
    case kSdlAudio: return SDL_INIT_AUDIO;
    case kSdlJoystick: return SDL_INIT_JOYSTICK;
    case kSdlEvents: return SDL_INIT_EVENTS;
  }
  return 0;
}

// Whether the video driver SDL chose shows its windows, or was asked for by SDL_VIDEODRIVER.
bool VideoDriverAllowed() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return false;
  if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return true;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return asked != nullptr && asked[0] != '\0';
}

}  // namespace

int SdlAcquire(SdlPart part) {
  Counts& c = State();
  std::lock_guard<std::mutex> hold(c.lock);
  int* count = CountOf(c, part);
  if (count == nullptr) return 0;
  if (*count == 0) {
    // Ours is the only main function: SDL must not expect its own. Ctrl+C ends the program as
    // usual rather than becoming a close request the game may ignore.
    SDL_SetMainReady();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SdlFlag(part)) != 0) {
      c.lastError = SDL_GetError();
      return 0;
    }
    // Without a display SDL falls back to a video driver that shows nothing; a program would
    // then run unseen. Those drivers serve only when asked for by name.
    if (part == kSdlVideo && !VideoDriverAllowed()) {
      SDL_QuitSubSystem(SdlFlag(part));
      c.lastError = "no display (SDL_VIDEODRIVER=offscreen runs without one)";
      return 0;
    }
  }
  ++*count;
  return 1;
}

void SdlRelease(SdlPart part) {
  Counts& c = State();
  std::lock_guard<std::mutex> hold(c.lock);
  int* count = CountOf(c, part);
  if (count == nullptr || *count == 0) return;
  if (--*count > 0) return;
  SDL_QuitSubSystem(SdlFlag(part));
  if (c.video == 0 && c.audio == 0 && c.joystick == 0 && c.events == 0) SDL_Quit();
}

int SdlIsUp(SdlPart part) { return SdlUsers(part) > 0 ? 1 : 0; }

int SdlUsers(SdlPart part) {
  Counts& c = State();
  std::lock_guard<std::mutex> hold(c.lock);
  const int* count = CountOf(c, part);
  return count == nullptr ? 0 : *count;
}

const char* SdlLastError() {
  Counts& c = State();
  std::lock_guard<std::mutex> hold(c.lock);
  // The text lives in the static state, so the pointer stays valid until the next refusal.
  return c.lastError.c_str();
}
