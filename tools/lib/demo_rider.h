// DemoRider: the jointed low-polygon rider and its animations (riding with seven steering poses,
// tricks, bunny hop, crashes), built as key-framed sub-models for "tricks.box".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Model3D;

// Riding animations hold a rest frame 0, then 7 steering poses (hard left to hard right) of
// 12 frames each: pose p at frames 12p - 11 .. 12p, its last frame following back to its
// first, so a position kept inside a pose's twelve frames plays that pose's pedalling loop.
constexpr int32_t kDemoSteeringPoses = 7;
constexpr int32_t kDemoFramesPerPose = 12;
constexpr int32_t kDemoRidingFrames = 1 + kDemoSteeringPoses * kDemoFramesPerPose;
// Fork angles of the seven poses, degrees (the hands follow the bars).
constexpr float kDemoForkAngles[kDemoSteeringPoses] = {24, 15, 7, 0, -7, -15, -24};
// The bunny hop's crouch: frames 1 to this one, the last following to frame 0 so that the
// rider's first pass ends there; the jump goes on from frame kDemoHopAirFrame.
constexpr int32_t kDemoHopCrouchEnd = 3;
constexpr int32_t kDemoHopAirFrame = 4;

// One animation model: its name and key-frame count.
struct DemoRiderModelInfo {
  std::string name;
  int32_t frames;
};

// Every model AddDemoRiderModels makes, in the order it adds them: for "m" then "f", the
// riding animations "_a_pedalsit" and "_a_pedalstand", the tricks "_t_barney", "_t_nacnac",
// "_t_saranwrap", "_t_splits", "_t_split_x", "_t_superman", "_t_tailflick", "_t_tailstand",
// "_t_bunnyhop", the crashes "_c_endover", "_c_fallbck", "_c_nutsmash", "_c_pancakeL",
// "_c_pancakeR"; then the debris "crash_tumble16" and "crash_slide16" (16 frames each).
std::vector<DemoRiderModelInfo> DemoRiderModels();

// Adds every model of DemoRiderModels to the top-level box, their faces on the box's material
// materialIndex (the rider's skin is the object's material at run time). 1, or 0 when memory
// runs out.
int AddDemoRiderModels(Model3D& box, int32_t materialIndex);

class DemoMesh;
// The rider's rest pose (seated, crank at 0, bars straight) as a mesh on the box's material
// materialIndex: what the menu's rider preview shows on its bike.
void BuildDemoRiderRestMesh(bool male, int32_t materialIndex, DemoMesh& mesh);
