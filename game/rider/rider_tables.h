// Rider tables: the bike table, the trick and crash states with their animation models and
// rates, the crash kind of an impact during a trick, debris models, rider names and fork angles.
#pragma once

#include <cstdint>

// One row of the bike table. Units: power in feet per second squared along the steered
// heading; key steering rate in degrees per second; brake and rolling resistance per second
// (velocity damping); air drag per second; side grip the fraction of sideways slip removed
// per frame.
struct BikeSpec {
  float power;
  float keySteerRate;
  float brake;
  float rollingResistance;
  float airDrag;
  float sideGrip;
  const char* frameModel;  // sub-model names of the bike's frame and fork
  const char* forkModel;
};

// The rider's trick or crash state.
using TrickState = int32_t;
constexpr TrickState kStateRiding = 0;
constexpr TrickState kStateFirstTrick = 1;
constexpr TrickState kStateLastTrick = 8;
constexpr TrickState kStateBunnyHop = 9;
constexpr TrickState kStateHopAirborne = 10;
constexpr TrickState kStateEndover = 11;
constexpr TrickState kStateFallBack = 12;
constexpr TrickState kStateNutSmash = 13;
constexpr TrickState kStatePancakeLeft = 14;
constexpr TrickState kStatePancakeRight = 15;
constexpr int32_t kStateCount = 16;
// Trick numbers a command or the computer control may ask for.
constexpr int32_t kFirstTrickNumber = 1;
constexpr int32_t kLastTrickNumber = 9;

constexpr int32_t kBikeCount = 8;
constexpr int32_t kRiderNameCount = 12;
constexpr int32_t kPoseCount = 7;
constexpr int32_t kFramesPerPose = 12;

// The tables, filled by InitRiderTables.
struct RiderTables {
  BikeSpec bikes[kBikeCount];
  const char* maleAnimation[kStateCount];    // "" for states without a model
  const char* femaleAnimation[kStateCount];
  float animationRate[kStateCount];          // key frames per second
  TrickState crashKindForState[kStateCount]; // the crash an impact during the state causes
  const char* debrisModel[kStateCount];      // null for states that are no crash
};

extern RiderTables riderTables;

// Fills riderTables; every rider's constructor calls it and it writes the same values again.
void InitRiderTables();

// The animation model name of a state for the gender ("" for none); "" for a state outside
// 0..15.
const char* AnimationNameFor(TrickState state, int isMale);
// The animation rate of a state; the riding rate for a state outside 0..15.
float AnimationRateFor(TrickState state);

// "Gladys" ... "Stymie" by isMale x 6 + skin - 1; null outside 0..11.
const char* RiderName(int32_t index);

// The riding animation models.
inline constexpr const char* kMaleSitAnimation = "m_a_pedalsit";
inline constexpr const char* kFemaleSitAnimation = "f_a_pedalsit";
inline constexpr const char* kMaleStandAnimation = "m_a_pedalstand";
inline constexpr const char* kFemaleStandAnimation = "f_a_pedalstand";

// The fork's turn for poses 1 to 7 (index pose - 1), degrees.
inline constexpr float kForkAngles[kPoseCount] = {24.0f, 15.0f, 7.0f, 0.0f, -7.0f, -15.0f, -24.0f};
