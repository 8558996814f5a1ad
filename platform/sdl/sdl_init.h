// SdlSubsystems: SDL's subsystems started and stopped by reference count, shared by every SDL back-end.
#pragma once

#include <cstdint>

// The subsystems a back-end can ask for (our own bits; mapped to SDL's inside).
enum SdlPart : uint32_t {
  kSdlVideo = 1,
  kSdlAudio = 2,
  kSdlJoystick = 4,
  kSdlEvents = 8,
};

// Starts the subsystem on its first user and counts every further one. 1 when it is up, 0 when
// SDL refused it (nothing counted; SdlLastError says why). Thread-safe.
int SdlAcquire(SdlPart part);
// Drops one user; the last user stops the subsystem, and when no subsystem is left SDL itself
// is shut down. A release without an acquire is ignored.
void SdlRelease(SdlPart part);
// 1 while the subsystem has users (its SDL objects are valid), else 0.
int SdlIsUp(SdlPart part);
// Users of the subsystem.
int SdlUsers(SdlPart part);
// SDL's text for the last refusal (never null).
const char* SdlLastError();
