// RegionExec: the trigger-volume behaviour (water, lava, fog, rain, world warps, activation of
// another object), its creator "Region" and the creator's parameter lines.
#include "scene/behaviours/region_exec.h"

#include <new>

#include "scene/engine_objects.h"
#include "scene/iserver.h"
#include "scene/object3d.h"

// Turns the owner's parameter lines into flags, colours and a target name once, in the
// constructor, then answers collision queries from them. With edge triggering, a query registers
// the object in touchedObjects, and a query that finds it there takes it out and fires; without
// it, a notify query fires directly. Live regions form a linked list, so that an object leaving
// the world can be taken out of each one's touchedObjects.
CRF_REGISTER_TYPE(RegionExec, "RegionExec", nullptr, SmartSolid::ClassRecord());

namespace {

TypeRecord* riderClassRecord = nullptr;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whole texts equal without regard to ASCII letter case; null equals nothing.
bool EqualsIgnoringCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  }
  // The loop stops at the first terminator, so this is true only when both texts end together:
  // "fog" against "fogs" compares the terminator with 's' and fails.
  return *a == *b;
}

// Replaces the three colour bytes of a colour word, keeping its top byte.
uint32_t WithChannels(uint32_t colour, int32_t red, int32_t green, int32_t blue) {
  // Each channel is cut to its low 8 bits, not clamped: 256 becomes 0 and -1 becomes 255.
  const uint32_t bytes = ((static_cast<uint32_t>(red) & 0xFFu) << 16) |
                         ((static_cast<uint32_t>(green) & 0xFFu) << 8) |
                         (static_cast<uint32_t>(blue) & 0xFFu);
  // Channels 255, 128, 0 turn kColourUnset into 0xFFFF8000 but the water preset into 0x00FF8000,
  // as the top byte comes from the old colour.
  return (colour & ~RegionExec::kColourBytes) | bytes;
}

struct RegionType {
  const char* name;
  uint32_t flags;
  uint32_t fogColour;     // kColourUnset: no preset
  uint32_t masterColour;  // kColourUnset: no preset
};

// In the order the type value is compared with them; the first equal one counts.
constexpr RegionType kRegionTypes[] = {
    {"warpFile", RegionExec::kWarpFile, RegionExec::kColourUnset, RegionExec::kColourUnset},
    {"warpLocal", RegionExec::kWarpLocal, RegionExec::kColourUnset, RegionExec::kColourUnset},
    {"activate", RegionExec::kActivate, RegionExec::kColourUnset, RegionExec::kColourUnset},
    {"plain_water", RegionExec::kWater, RegionExec::kColourUnset, RegionExec::kColourUnset},
    {"plain_lava", RegionExec::kLava, RegionExec::kColourUnset, RegionExec::kColourUnset},
    {"water", RegionExec::kTypeWater, RegionExec::kWaterFogColour,
     RegionExec::kWaterMasterColour},
    {"lava", RegionExec::kTypeLava, RegionExec::kLavaFogColour, RegionExec::kColourUnset},
    {"fog", RegionExec::kTypeFog, RegionExec::kFogFogColour, RegionExec::kColourUnset},
};

// The array length is the declared count: an extra line does not compile, while a missing one
// leaves a null entry at the end. The defaults quoted here are repeated in the constructor's
// reads, so change both together.
constexpr const char* kRegionParameterLines[kRegionParameterLineCount] = {
    "type (water, fog, warpFile, warpLocal, activate)",
    "warpToName FILE_NAME",
    "activateName OBJECT_NAME",
    "edgeTriggerRequired 0 [0=continously trigger, 1=trigger once]",
    "healthAffect 0 [-100 to 100 hit points]",
    "rain 0 [0=no rain, 1=rain on]",
    "fog 0 [0=no fog, 1=fog on]",
    "fogR 255 [0-255 red channel value]",
    "fogG 255 [0-255 green channel value]",
    "fogB 255 [0-255 blue channel value]",
    "fogNear 32.0 [0.1-65535.99 fog start distance]",
    "fogFar 64.0 [32.0-65535.99 fog end distance]",
    "masterRGB 0 [0=no master RGB change, 1=enable master RGB change]",
    "masterR 255 [0-255] red channel value",
    "masterG 255 [0-255] green channel value",
    "masterB 255 [0-255] blue channel value",
    "bufferClear off [off|on]",
};

}  // namespace

// ---- RegionExec ---------------------------------------------------------------------------

namespace {
RegionExec* firstRegion = nullptr;
}  // namespace

RegionExec::RegionExec(Object3D* owner) : SmartSolid(owner) {
  // Pushes the region at the front. Its previousRegion is still null, which is how the destructor
  // recognises the head of the list.
  nextRegion = firstRegion;
  if (firstRegion != nullptr) firstRegion->previousRegion = this;
  firstRegion = this;
  SetObjectLeavingHook(&RegionExec::ForgetObject);
  RunInFirstPass();
  ModifyOwnerFlags(kOwnerTrigger | kOwnerPointTested, 0);

  const char* type = GetParamString("type", nullptr);
  // A missing or unknown type matches no row and leaves typeFlags 0. "water" sets 1 | 4 | 16 = 21
  // and both preset colours, while "plain_water" sets only 1.
  for (const RegionType& t : kRegionTypes) {
    if (!EqualsIgnoringCase(type, t.name)) continue;
    typeFlags = t.flags;
    if (t.fogColour != kColourUnset) fogColour = t.fogColour;
    if (t.masterColour != kColourUnset) masterColour = t.masterColour;
    break;
  }

  if (GetParamInt("rain", 0) != 0) typeFlags |= kRain;
  // With this switched on, all three channels replace the preset's, a missing one counting as 255.
  // Left off, a preset colour stays and the distances keep 32 and 64, even for type "fog".
  if (GetParamInt("fog", 0) != 0) {
    typeFlags |= kFog;
    fogColour = WithChannels(fogColour, GetParamInt("fogR", kDefaultChannel),
                             GetParamInt("fogG", kDefaultChannel),
                             GetParamInt("fogB", kDefaultChannel));
    fogNear = GetParamFloat("fogNear", kDefaultFogNear);
    fogFar = GetParamFloat("fogFar", kDefaultFogFar);
  }
  if (GetParamInt("masterRGB", 0) != 0) {
    typeFlags |= kMasterColour;
    masterColour = WithChannels(masterColour, GetParamInt("masterR", kDefaultChannel),
                                GetParamInt("masterG", kDefaultChannel),
                                GetParamInt("masterB", kDefaultChannel));
  }
  // A null value leaves the name empty.
  targetName.Assign(GetParamString(typeFlags == kActivate ? "activateName" : "warpToName", ""));
  if (EqualsIgnoringCase(GetParamString("bufferClear", "off"), "on")) typeFlags |= kBufferClear;

  edgeTriggerRequired = GetParamInt("edgeTriggerRequired", 0);
  // Overrides the parameter, so a warp fires once per registration and not on every notification.
  if (typeFlags == kWarpFile || typeFlags == kWarpLocal) edgeTriggerRequired = 1;
}

RegionExec::~RegionExec() {
  touchedObjects.Clear();  // references: the objects stay
  if (previousRegion != nullptr) {
    previousRegion->nextRegion = nextRegion;
  } else {
    firstRegion = nextRegion;
  }
  if (nextRegion != nullptr) nextRegion->previousRegion = previousRegion;
}

void RegionExec::ForgetObject(Object3D* object) {
  for (RegionExec* region = firstRegion; region != nullptr; region = region->nextRegion) {
    // Searches afresh after each removal, since the indexes shift, and goes on until no entry for
    // the object is left.
    for (int32_t index = region->touchedObjects.IndexOf(object); index >= 0;
         index = region->touchedObjects.IndexOf(object)) {
      region->touchedObjects.RemoveAt(index);  // a reference: the object stays
    }
  }
}

TypeRecord* RegionExec::GetType() { return ClassRecord(); }

// The record is read at each query, so installing it also affects regions that already exist. The
// pointer is only kept here, so the record must stay alive.
void RegionExec::SetRiderClassRecord(TypeRecord* record) { riderClassRecord = record; }

TypeRecord* RegionExec::RiderClassRecord() { return riderClassRecord; }

bool RegionExec::IsRider(Object3D* object) const {
  if (riderClassRecord == nullptr) return false;
  SmartSolid* behaviour = GetObjectBehaviour(object);
  return behaviour != nullptr && IsKindOf(behaviour->GetType(), riderClassRecord);
}

int RegionExec::Hit(const Vec& start, const Vec&, int, Vec&, Vec&, Object3D* querying,
                    int queryFlags) {
  // Compares the record itself, so an object whose class has a record of its own is ignored, even
  // if derived.
  if (querying == nullptr || querying->GetType() != GetObjectClassRecord()) return kIgnore;
  // Stands before the registration below, so a non-rider never enters touchedObjects of such a
  // region.
  if (typeFlags == kWarpFile && !IsRider(querying)) return kIgnore;

  // A point query does not register the object. With edge triggering it can therefore fire only
  // for one registered by an earlier query of the other kind.
  if ((queryFlags & kQueryPoint) != 0) {
    if (owner == nullptr || !IsPointInObject(owner, start, nullptr, 0)) return kIgnore;
  } else {
    // The search keeps one entry per object, so a single removal ends its registration. For
    // example, flags 0xA (probe and register) add the object and return -2; a following 0x4 finds
    // it, removes it and fires; a second 0x4 finds nothing.
    if ((queryFlags & kQueryRegister) != 0 && edgeTriggerRequired != 0 &&
        touchedObjects.IndexOf(querying) < 0) {
      touchedObjects.AppendRef(querying);  // no node to be had: not registered
    }
    if ((queryFlags & kQueryProbe) != 0) return kPassThrough;
  }

  // The notify bit counts only without edge triggering. With it, the entry alone decides, so flags
  // 0x8 without the probe bit register and fire in the same call.
  if (edgeTriggerRequired == 0) {
    if ((queryFlags & kQueryNotify) == 0) return kIgnore;
  } else {
    const int32_t index = touchedObjects.IndexOf(querying);
    if (index < 0) return kIgnore;
    // Taken out before Fire, so a query set off by the action does not find the entry again.
    touchedObjects.RemoveAt(index);  // a reference: the object stays
  }
  Fire();
  return kIgnore;
}

void RegionExec::Fire() {
  const char* name = targetName.Text();
  // Both tests compare the whole word, not a bit: 64 alone loads a world, while 64 with rain is 72
  // and does nothing here. Media, fog and kWarpLocal have no action either.
  if (typeFlags == kWarpFile) {
    if (name == nullptr || name[0] == '\0') return;
    if (IServer* server = GetServer()) server->SetWorld(name);
  } else if (typeFlags == kActivate) {
    Model3D* model = GetModel();
    if (model == nullptr || name == nullptr) return;
    // Looked up by name at each firing and not cached, so no pointer to a target is held between
    // firings.
    Object3D* target = FindObject(model, -1, name);
    if (target == nullptr) return;
    if (SmartSolid* behaviour = GetObjectBehaviour(target)) behaviour->Activate();
  }
}

// ---- RegionCreator ------------------------------------------------------------------------

RegionCreator::RegionCreator() : SmartSolidCreator(kName, kAuthor, kVersion) {}

SmartSolid* RegionCreator::Create(Object3D* owner) { return new (std::nothrow) RegionExec(owner); }

int RegionCreator::DescribeParameters(StrList& lines) {
  return AppendRegionParameterLines(lines) ? 1 : 0;
}

bool AppendRegionParameterLines(StrList& lines) {
  for (const char* text : kRegionParameterLines) {
    Str* line = new (std::nothrow) Str(text);
    if (line != nullptr) lines.Append(line);  // a failed Append destroys the line
  }
  // A line that could not be built or appended is skipped and the rest still follow, so failure
  // shows only in the count. A list that already held one line ends at 18 and also gives false.
  return lines.Count() == kRegionParameterLineCount;
}

void RegisterRegionCreator() {
  static RegionCreator creator;  // built on the first call, destroyed at program exit
  RegisterSmartSolidCreator(&creator);
}
