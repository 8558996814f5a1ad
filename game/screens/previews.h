// Menu previews: the rider facts and the bike catalogue the rider and bike pages show, the
// track names, and the turntable's angle.
#pragma once

#include <cstdint>

constexpr int32_t kPreviewRiderCount = 12;
constexpr int32_t kPreviewBikeCount = 8;

struct RiderFacts {
  const char* name;
  const char* age;
  const char* bestEvent;
};

struct BikeCatalogueRow {
  const char* displayName;  // "Vorn: " and the model's name
  const char* line1;
  const char* line2;
  const char* frameModel;   // the sub-models of the race's bike table
  const char* forkModel;
};

// The facts of rider value 0..11; null outside.
const RiderFacts* RiderFactsOf(int32_t rider);
// The catalogue row of bike value 0..7; null outside.
const BikeCatalogueRow* BikeCatalogueOf(int32_t bike);
// The name of track 0..4 of event 0..3; "" outside.
const char* TrackNameOf(int32_t event, int32_t track);
// The heading of the high-score page for event 0..3; null outside.
const char* HighScoreHeading(int32_t event);

// Degrees per second the previews turn at.
constexpr float kTurntableRate = 90.0f;
// The angle both previews share, kept in [0, 360).
extern float turntableAngle;
// Advances the angle by the rate over the seconds and wraps it into [0, 360).
float AdvanceTurntable(float seconds);
