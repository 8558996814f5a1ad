// Rider physics constants: the wheel points, ground casts, probes, steering limits, impact
// and attitude crash thresholds, and the wind sound.
#pragma once

#include <cstdint>

#include "core/vec.h"

namespace rider_physics {

// Wheel ground points along the frame's forward axis, and their lift above the ground line.
constexpr float kFrontWheelAhead = 0.9f;
constexpr float kRearWheelBehind = 2.91f;
constexpr float kWheelBase = 3.81f;
constexpr float kWheelLift = 0.01f;
// The origin's share of the way from the rear point to the front point (2.91 / 3.81).
constexpr float kOriginShare = 0.76378f;

// Downward ground casts: from kCastRaise above the wheel point to kCastDepth below it; a
// wheel within kContactTolerance of the ground touches it.
constexpr float kCastRaise = 4.0f;
constexpr float kCastDepth = 2048.0f;
constexpr float kContactTolerance = 0.2f;
// The shadow's offset from the front hit point, in the rider's space.
inline const Vec kShadowFromFrontHit(-1.5f, -4.9f, 0.2f);

// Ground damping applies above this squared ground speed; side grip ignores slips within
// (kGripLow, kGripHigh); a sideways grip change beyond kSlideCrash crashes the rider.
constexpr float kMovingSquared = 0.01f;
constexpr float kGripLow = -0.0001f;
constexpr float kGripHigh = 0.001f;
constexpr float kSlideCrash = 30.0f;

// Radians of lean per (feet per second x degree of steering): the bike leans by
// |velocity| x steerAngle / 150 degrees.
constexpr float kLeanPerSpeedSteer = 0.000116355f;

// Air control in degrees per second, and steering limits in degrees.
constexpr float kAirRate = 40.0f;
constexpr float kSteerLimit = 45.0f;
constexpr float kFastSteerLimit = 25.0f;
constexpr float kFastSpeedSquared = 1225.0f;  // 35 ft/s
constexpr float kSlowSpeedSquared = 225.0f;   // 15 ft/s
constexpr float kSlowSpeed = 15.0f;
constexpr float kSteerDecay = 0.7f;
constexpr float kSteerRest = 0.01f;
// Keys turn a rider in the air this many times faster.
constexpr float kAirKeyTurn = 10.0f;

// Attitude limits in degrees.
constexpr float kPitchLimit = 50.0f;
constexpr float kRollLimit = 40.0f;

// Query flags of the probe sweep: trigger participants asked, plus the sweep bits.
constexpr uint32_t kSweepQueryFlags = 0x10a;

// After an impact the probes stop this far in front of what they hit (feet). A probe left
// touching a surface finds it again at once when the rider slides along it, and the rider
// never moves again. A placed object is tested in its own units, where the touching tolerance
// is 0.001: an object scaled by s needs more than s x 0.001 (the demo set's trees are scaled
// by up to 36).
constexpr float kImpactClearance = 0.1f;

// Impact crash thresholds in feet per second (rider space).
constexpr float kSideImpactCrash = 40.0f;
constexpr float kHeadOnCrash = -20.0f;
constexpr float kSideKnockCrash = 10.0f;
// Landing sounds: above kHardLanding a grunt or trick landing, above kSoftLanding a chain
// slap.
constexpr float kHardLanding = 17.0f;
constexpr float kSoftLanding = 6.0f;

// The wind sound's volume: kWindBase + |velocity| / kWindSpeed, times the effects gain.
constexpr float kWindBase = 0.8f;
constexpr float kWindSpeed = 150.0f;
inline constexpr const char* kWindSoundName = "WindLoop";

// Probe points in the frame node's space; probes 1-4 and 6-9 lie on circles of radius 1
// round the wheel centres at height 1.0833 (the wheel radius).
inline const Vec kProbePoints[9] = {
    Vec(0.0f, 1.6071f, 1.7904f),   Vec(0.0f, 1.9f, 1.0833f),    Vec(0.0f, 1.6071f, 0.3762f),
    Vec(0.0f, 0.9f, 0.0833f),      Vec(-1.0f, 1.6071f, 0.3762f), Vec(0.0f, -2.2029f, 1.7904f),
    Vec(0.0f, -1.91f, 1.0833f),    Vec(0.0f, -2.2029f, 0.3762f), Vec(0.0f, -2.91f, 0.0833f),
};

}  // namespace rider_physics
