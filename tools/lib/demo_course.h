// DemoCourse and DemoTerrain: the centre line, features and gates of a demo track, and the
// height-field terrain laid around it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/vec.h"
#include "game/settings/game_settings.h"

// The four events are the event setting's (kEventTrials .. kEventGateRace).
inline constexpr int32_t kDemoEventCount = 4;
inline constexpr int32_t kDemoTracksPerEvent = 5;
// "Trials", "Single Track", "Downhill", "Gate Race".
const char* DemoEventName(int32_t event);

// A small deterministic generator for the data tools: the same seed gives the same numbers on
// every machine and thread.
class DemoRandom {
public:
  explicit DemoRandom(uint32_t seed) : state_(seed * 2654435761u + 12345u) {}
  // In [0, 1).
  float Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(state_ >> 8) / 16777216.0f;
  }
  float In(float lo, float hi) { return lo + (hi - lo) * Next(); }

private:
  uint32_t state_;
};

// One point of a centre line: position (z the riding height), distance along the line and the
// unit direction of travel in the ground plane.
struct CoursePoint {
  Vec p;
  float s = 0.0f;
  float dx = 0.0f, dy = 1.0f;
};

// A line the riders follow, sampled every few feet.
struct CourseLine {
  std::vector<CoursePoint> points;
  bool loop = false;
  float length = 0.0f;

  // The point at distance s (wrapped round a loop, clamped on an open line), interpolated.
  CoursePoint At(float s) const;
  // The right-hand unit normal (dy, -dx) at a point.
  static Vec Right(const CoursePoint& c) { return Vec(c.dy, -c.dx, 0.0f); }
};

// A gate of a sequence: where along its line it stands, how far across (feet to the right of
// the line) and whether it ends the lap.
struct CourseGate {
  float s = 0.0f;
  float offset = 0.0f;
  bool isEnd = false;
  bool slalom = false;  // the narrow gate of a gate race
};

// A feature on the course: a table-top jump or a kicker, the bridge over the creek, a tunnel.
struct CourseFeature {
  enum Kind { kTableTop, kKicker, kBridge, kTunnel, kLogs };
  Kind kind = kTableTop;
  float s = 0.0f;
  float height = 4.0f;  // jump height
};

// A whole track: its lines, ridable half-width, gates and features.
struct DemoCourse {
  int32_t event = 0;
  int32_t track = 1;
  uint32_t seed = 1;
  CourseLine line;          // the player's course (for a gate race, the player's lane)
  CourseLine cpuLine;       // a gate race's computer lane; empty otherwise
  float halfWidth = 20.0f;  // flattened ground on each side of the line
  float startS = 40.0f;     // where the starting line stands on line
  std::vector<CourseGate> gates;
  std::vector<CourseGate> cpuGates;
  // A fork of the computer lane: the split at forkS, the two branch gates forkOffset either
  // side of the line at forkBranchS. forkS < 0: none.
  float forkS = -1.0f;
  float forkBranchS = -1.0f;
  float forkOffset = 14.0f;
  std::vector<CourseFeature> features;
  float creekS = -1.0f;     // where a creek crosses the line (the bridge stands there)
  float fogHollowS = -1.0f; // a hollow beside the line where a fog region lies
  std::string name;         // "Trials 1"
};

// The course of an event's track (1..5).
DemoCourse MakeDemoCourse(int32_t event, int32_t track);

// The terrain: a grid of heights quantised to 256 levels over a rectangle, as the height-field
// object stores it. Column c runs along y, row r along x.
class DemoTerrain {
public:
  // Lays terrain under the course: flat across the line, rising into hills away from it, a
  // creek channel where one crosses. cell is the grid spacing in feet.
  void Build(const DemoCourse& course, float cell);

  // Height of the quantised surface at (x, y), on the same two triangles per cell as the
  // collision test; outside the grid the nearest edge.
  float HeightAt(float x, float y) const;
  // The lowest and highest quantised height over a box in the ground plane.
  void RangeOver(float x0, float y0, float x1, float y1, float& lo, float& hi) const;
  // Slope (rise over run) of the surface at (x, y).
  float SlopeAt(float x, float y) const;

  int32_t Columns() const { return columns_; }
  int32_t Rows() const { return rows_; }
  int32_t LevelAt(int32_t column, int32_t row) const {
    return levels_[static_cast<size_t>(row) * columns_ + column];
  }
  // Distance of a grid point from the course's centre line (feet).
  float CourseDistanceAt(int32_t column, int32_t row) const {
    return distance_[static_cast<size_t>(row) * columns_ + column];
  }
  // The grid's corner (x, y at column 0, row 0, z of level 0) and its extent: the object's
  // translation and scale.
  Vec Origin() const { return origin_; }
  Vec Extent() const { return extent_; }
  Vec GridPoint(int32_t column, int32_t row) const;

private:
  int32_t columns_ = 0;
  int32_t rows_ = 0;
  Vec origin_;
  Vec extent_;
  std::vector<uint8_t> levels_;
  std::vector<float> distance_;
};

// The distance from (x, y) to the nearest point of a line, with that point.
float DistanceToLine(const CourseLine& line, float x, float y, CoursePoint* nearest);
