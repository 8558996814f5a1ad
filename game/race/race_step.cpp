// The race's frame step: the clamped simulation time and the server step.
#include "game/race/race_step.h"

#include "scene/iserver.h"

float RaceStepSeconds(float frameSeconds) {
  if (!(frameSeconds > 0.0f)) return 0.0f;  // also not-a-number
  return frameSeconds > kMaxRaceStep ? kMaxRaceStep : frameSeconds;
}

int StepRace(IServer* server, float frameSeconds) {
  if (server == nullptr) return 0;
  return server->Update(RaceStepSeconds(frameSeconds));
}
