// BuildDemoWorld: one track world of the demo set, built in memory.
#pragma once

#include <cstdint>
#include <string>

class Model3D;

// What a world was made of.
struct DemoWorldStats {
  int32_t faces = 0;
  int32_t nodes = 0;
  int32_t brushes = 0;
  int32_t mendedVertices = 0;
  int32_t gates = 0;
  int64_t visibleNodes = 0;  // entries of every leaf's visibleNodes
  int64_t visibleFaces = 0;
};

// Fills the empty top-level world with the track (event 0..3, track 1..5): materials, terrain,
// compiled and light-mapped geometry, sub-models, gates, markers, lights and camera 0. 1, or 0
// with a message in error.
int BuildDemoWorld(int32_t event, int32_t track, Model3D& world, DemoWorldStats* stats,
                   std::string& error);

// "library\tracks\<event> <n>.3dd".
std::string DemoWorldPath(int32_t event, int32_t track);
