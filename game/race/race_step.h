// The race's frame step: the seconds a race frame simulates and the server step that runs it.
#pragma once

class IServer;

// The longest step a race simulates, seconds: a longer frame (a stall, a slow machine) slows
// the game instead of reversing velocities through the damping and tunnelling through gates.
inline constexpr float kMaxRaceStep = 0.1f;

// The frame's seconds held to [0, kMaxRaceStep]; a negative or not-a-number time gives 0.
float RaceStepSeconds(float frameSeconds);

// Steps the world's server by RaceStepSeconds (frameSeconds): IServer::Update's result, 0
// without a server. The race screen steps its world through this.
int StepRace(IServer* server, float frameSeconds);
