// Rider tables: the bike table, animation names and rates, crash kinds, debris models, names.
#include "game/rider/rider_tables.h"

// Constant rows in the anonymous namespace are copied into the shared riderTables, and the lookups
// turn a state or an index into a name or a rate. InitRiderTables has to run before the state
// lookups give real data: until then riderTables is zero-filled, so names come back empty and
// rates as 0. The tables chain for a crash: state 6 has crash kind 12, whose male animation is
// m_c_fallbck and whose debris model is crash_slide16.
RiderTables riderTables;

namespace {

// power, key steering rate, brake, rolling resistance, air drag, side grip, frame, fork.
constexpr BikeSpec kBikeRows[kBikeCount] = {
    {33.0f, 100.0f, 0.5f, 0.45f, 0.005f, 0.7f, "frame1", "fork1"},
    {31.0f, 100.0f, 0.45f, 0.45f, 0.005f, 0.7f, "frame2", "fork2"},
    {30.0f, 100.0f, 0.5f, 0.47f, 0.005f, 0.7f, "frame3", "fork3"},
    {33.0f, 100.0f, 0.5f, 0.43f, 0.005f, 0.7f, "frame4", "fork4"},
    {35.0f, 100.0f, 0.5f, 0.45f, 0.005f, 0.7f, "frame5", "fork5"},
    {34.0f, 100.0f, 0.5f, 0.45f, 0.005f, 0.7f, "frame6", "fork6"},
    {33.0f, 100.0f, 0.55f, 0.43f, 0.005f, 0.7f, "frame7", "fork7"},
    {30.0f, 100.0f, 0.5f, 0.47f, 0.005f, 0.7f, "frame8", "fork8"},
};

// Indexed by state, so the order must follow the kState constants and match kFemaleAnimations
// entry by entry. Entries 0 and 10 are empty, 1 to 9 are the tricks and the bunny hop, 11 to 15
// the crashes.
constexpr const char* kMaleAnimations[kStateCount] = {
    "",              "m_t_barney",   "m_t_nacnac",   "m_t_saranwrap", "m_t_splits",
    "m_t_split_x",   "m_t_superman", "m_t_tailflick", "m_t_tailstand", "m_t_bunnyhop",
    "",              "m_c_endover",  "m_c_fallbck",  "m_c_nutsmash",  "m_c_pancakeL",
    "m_c_pancakeR",
};

constexpr const char* kFemaleAnimations[kStateCount] = {
    "",              "f_t_barney",   "f_t_nacnac",   "f_t_saranwrap", "f_t_splits",
    "f_t_split_x",   "f_t_superman", "f_t_tailflick", "f_t_tailstand", "f_t_bunnyhop",
    "",              "f_c_endover",  "f_c_fallbck",  "f_c_nutsmash",  "f_c_pancakeL",
    "f_c_pancakeR",
};

constexpr float kRates[kStateCount] = {10, 20, 20, 20, 20, 20, 30, 20, 20, 20, 20, 20, 20, 40, 20, 20};

// Tricks crash into the kind their pose falls into; the bunny hop and the hop's flight have
// no impact crash of their own (the sweep does not crash them) and map to the endover.
constexpr TrickState kCrashKinds[kStateCount] = {
    kStateEndover,      kStateEndover,      kStatePancakeLeft, kStatePancakeRight,
    kStateNutSmash,     kStateNutSmash,     kStateFallBack,    kStatePancakeLeft,
    kStatePancakeRight, kStateEndover,      kStateEndover,     kStateEndover,
    kStateFallBack,     kStateNutSmash,     kStatePancakeLeft, kStatePancakeRight,
};

constexpr const char* kTumble = "crash_tumble16";
constexpr const char* kSlide = "crash_slide16";

constexpr const char* kRiderNames[kRiderNameCount] = {
    "Gladys", "Ethel", "Verna", "June",  "Chasie", "Kim",
    "Count",  "Leroy", "Corky", "Larry", "Lars",   "Stymie",
};

bool InStateRange(TrickState state) { return state >= 0 && state < kStateCount; }

}  // namespace

void InitRiderTables() {
  for (int i = 0; i < kBikeCount; ++i) riderTables.bikes[i] = kBikeRows[i];
  for (int s = 0; s < kStateCount; ++s) {
    riderTables.maleAnimation[s] = kMaleAnimations[s];
    riderTables.femaleAnimation[s] = kFemaleAnimations[s];
    riderTables.animationRate[s] = kRates[s];
    riderTables.crashKindForState[s] = kCrashKinds[s];
    // Every entry is cleared first, so that only the five crash states assigned after the loop end
    // up with a model.
    riderTables.debrisModel[s] = nullptr;
  }
  riderTables.debrisModel[kStateEndover] = kTumble;
  riderTables.debrisModel[kStateFallBack] = kSlide;
  riderTables.debrisModel[kStateNutSmash] = kTumble;
  riderTables.debrisModel[kStatePancakeLeft] = kTumble;
  riderTables.debrisModel[kStatePancakeRight] = kTumble;
}

const char* AnimationNameFor(TrickState state, int isMale) {
  if (!InStateRange(state)) return "";
  // The pointer is null while InitRiderTables has not run; the next line turns that into an empty
  // string.
  const char* name = isMale ? riderTables.maleAnimation[state] : riderTables.femaleAnimation[state];
  return name != nullptr ? name : "";
}

float AnimationRateFor(TrickState state) {
  // Reads the constant array rather than riderTables, so an out-of-range state gets 10 even before
  // the tables are filled.
  if (!InStateRange(state)) return kRates[kStateRiding];
  return riderTables.animationRate[state];
}

// By the index formula, isMale 1 with skin 2 gives 6 + 2 - 1 = 7, which is Leroy.
const char* RiderName(int32_t index) {
  if (index < 0 || index >= kRiderNameCount) return nullptr;
  return kRiderNames[index];
}
