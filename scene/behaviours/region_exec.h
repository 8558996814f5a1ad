// RegionExec: the trigger-volume behaviour (water, lava, fog, rain, world warps, activation of
// another object), its creator "Region" and the creator's parameter lines.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/str.h"
#include "scene/smart_solid.h"

// A behaviour whose owner marks a part of the world: its medium (water, lava), its fog and
// master colours, rain and buffer clearing, or an action fired when an object passes through
// it (loading another world, activating another object's behaviour). It configures itself once
// from the owner's parameter lines. In collision queries it is a trigger participant: it never
// blocks and never counts as a hit.
class RegionExec : public SmartSolid {
public:
  // typeFlags bits.
  static constexpr uint32_t kWater = 0x1;
  static constexpr uint32_t kLava = 0x2;
  static constexpr uint32_t kFog = 0x4;
  static constexpr uint32_t kRain = 0x8;
  static constexpr uint32_t kMasterColour = 0x10;
  static constexpr uint32_t kBufferClear = 0x20;
  static constexpr uint32_t kWarpFile = 64;    // load the world named targetName
  static constexpr uint32_t kWarpLocal = 128;  // no action of its own
  static constexpr uint32_t kActivate = 256;   // activate the object named targetName

  // typeFlags of the type values with presets.
  static constexpr uint32_t kTypeWater = kWater | kFog | kMasterColour;  // 21
  static constexpr uint32_t kTypeLava = kLava | kFog;                    // 6
  static constexpr uint32_t kTypeFog = kFog;

  // Colour words: blue bits 0-7, green 8-15, red 16-23.
  static constexpr uint32_t kColourUnset = 0xFFFFFFFFu;
  static constexpr uint32_t kColourBytes = 0x00FFFFFFu;
  static constexpr uint32_t kWaterFogColour = 0x00A77F4Eu;
  static constexpr uint32_t kWaterMasterColour = 0x00A77C4Eu;
  static constexpr uint32_t kLavaFogColour = 0x00D54413u;
  static constexpr uint32_t kFogFogColour = 0x003F3F3Fu;

  static constexpr float kDefaultFogNear = 32.0f;
  static constexpr float kDefaultFogFar = 64.0f;
  static constexpr int32_t kDefaultChannel = 255;

  // Owner flags a region sets: it takes part in queries as a trigger and is point-tested.
  static constexpr int32_t kOwnerTrigger = 0x400000;
  static constexpr int32_t kOwnerPointTested = 0x800000;

  // Query flags Hit reads.
  static constexpr int kQueryProbe = 0x2;     // probe phase: pass through, tell later
  static constexpr int kQueryNotify = 0x4;    // notification of a touch
  static constexpr int kQueryRegister = 0x8;  // register the querying object for edge triggering
  static constexpr int kQueryPoint = 0x10;    // point test

  // Answers of Hit.
  static constexpr int kIgnore = -1;
  static constexpr int kPassThrough = -2;

  // Reads the owner's parameter lines (see the creator's parameter lines for the keys).
  explicit RegionExec(Object3D* owner);
  // Empties touchedObjects without destroying the objects.
  ~RegionExec() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // The region's answer to a query of object querying: -2 in a probe (after registering the
  // querying object when edge triggering asks for it), else -1, after firing when the firing
  // condition holds.
  int Hit(const Vec& start, const Vec& end, int zero, Vec& hitPoint, Vec& hitNormal,
          Object3D* querying, int queryFlags) override;

  // The class record of rider behaviours: only riders fire a "warpFile" region. The rider
  // class lives in the game layer, which installs its record here; null (the default) means
  // no behaviour is a rider.
  static void SetRiderClassRecord(TypeRecord* record);
  static TypeRecord* RiderClassRecord();
  // Takes the object out of every region's touchedObjects: an object that left the world must
  // not fire a region when it comes back from the pool as another object.
  static void ForgetObject(Object3D* object);

  // --- Fields, in declaration order -------------------------------------------------

  Str targetName;                   // object to activate, or world to load
  uint32_t typeFlags = 0;
  int32_t edgeTriggerRequired = 0;  // non-zero: fire once per registration
  List touchedObjects;              // Object3D references registered and not yet fired for
  uint32_t fogColour = kColourUnset;
  float fogNear = kDefaultFogNear;
  float fogFar = kDefaultFogFar;
  uint32_t masterColour = kColourUnset;

private:
  bool IsRider(Object3D* object) const;
  void Fire();

  // Every live region, so that ForgetObject reaches them all.
  RegionExec* previousRegion = nullptr;
  RegionExec* nextRegion = nullptr;
};

// The creator of RegionExec behaviours: type name "Region".
class RegionCreator : public SmartSolidCreator {
public:
  static constexpr const char* kName = "Region";
  static constexpr const char* kAuthor = "Vantelle";
  static constexpr int32_t kVersion = 256;

  RegionCreator();
  // A new RegionExec for the owner, or null when memory runs out.
  SmartSolid* Create(Object3D* owner) override;
  // AppendRegionParameterLines.
  int DescribeParameters(StrList& lines) override;
};

// The number of lines AppendRegionParameterLines adds.
inline constexpr int32_t kRegionParameterLineCount = 17;

// Appends the region's 17 default parameter lines; true when the list then holds exactly 17
// lines (so only for a list that was empty).
bool AppendRegionParameterLines(StrList& lines);

// Builds the region creator on the first call (it lives until program exit) and adds it to
// smartSolidCreators on every call.
void RegisterRegionCreator();
