// SmartSolid, SmartSolidCreator and the creator list: behaviours of placed objects, the modules
// that make them, the lookup by type name, parameter-line readers and behaviour messages.
#include "scene/smart_solid.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "scene/collision.h"
#include "scene/object3d.h"
#include "scene/object3d_model_seams.h"

CRF_REGISTER_TYPE(SmartSolid, "SmartSolid", DefaultFactory<SmartSolid>, Type::ClassRecord());
CRF_REGISTER_TYPE(SmartSolidCreator, "SmartSolidCreator", DefaultFactory<SmartSolidCreator>,
                  Type::ClassRecord());
CRF_REGISTER_TYPE(SmartSolidCreatorList, "SmartSolidCreatorList",
                  DefaultFactory<SmartSolidCreatorList>, List::ClassRecord());

SmartSolidCreatorList smartSolidCreators;

namespace {

// ---- Contact with placed objects, models, the renderer and queries ---------------------------
// These few functions are the framework's only uses of Object3D, Model3D, Render3D and
// RayIntersectsData. The owner's fields are read here; the model's services go through the
// placed objects' model seams, the renderer's through the object draw hook.

// The owner's model (Object3D::model); null when it is in none.
Model3D* ModelOf(Object3D* owner) { return owner->model; }

// The owner's flag word (Object3D::flags).
int32_t* FlagsOf(Object3D* owner) { return &owner->flags; }

// The owner's parameter lines (Object3D::parameterLines).
StrList* ParameterLinesOf(Object3D* owner) { return &owner->parameterLines; }

// Model3D::AddBehaviourObject: the object joins the model's behaviour list unless listed.
void JoinBehaviourList(Model3D* model, Object3D* owner) { ModelAddBehaviourObject(model, owner); }

// Model3D::RemoveBehaviourObject: the object leaves the model's behaviour list if listed.
void LeaveBehaviourList(Model3D* model, Object3D* owner) {
  ModelRemoveBehaviourObject(model, owner);
}

// Model3D::GetServer.
IServer* ServerOf(Model3D* model) { return ModelGetServer(model); }

// Installed by the renderer library; null until then.
ObjectDrawHook objectDrawHook = nullptr;

// Render3D::DrawObject (owner, 0) on the renderer handed to the draw pass.
void DrawOwner(void* renderer, Object3D* owner) {
  if (objectDrawHook != nullptr) objectDrawHook(static_cast<Render3D*>(renderer), owner, 0);
}

// Object3D::SegmentTest (query, 0): the owner's own test, which must not call the behaviour
// again. -1 is no hit.
int OwnerSegmentTest(Object3D* owner, void* query) {
  return owner->SegmentTest(*static_cast<RayIntersectsData*>(query), 0);
}

// What SmartSolid::Hit is given for a query.
struct QueryHitArgs {
  const Vec* start;    // RayIntersectsData::points[0]
  const Vec* end;      // RayIntersectsData::points[1]
  Vec* hitPoint;       // &RayIntersectsData::hitPoint
  Vec* hitNormal;      // &RayIntersectsData::hitNormal
  Object3D* querying;  // RayIntersectsData::ignore, the object that asks
  int flags;           // RayIntersectsData::flags
};

// Fills args from the query; false when the query holds no segment.
bool UnpackQuery(RayIntersectsData* query, QueryHitArgs& args) {
  if (query->segmentCount < 1 || query->points == nullptr) return false;
  args.start = &query->points[0];
  args.end = &query->points[1];
  args.hitPoint = &query->hitPoint;
  args.hitNormal = &query->hitNormal;
  Type* ignore = query->ignore;
  // Only an object can be the one that asks; a face left to be ignored is not.
  args.querying = ignore != nullptr && IsKindOf(ignore->GetType(), Object3D::ClassRecord())
                      ? static_cast<Object3D*>(ignore)
                      : nullptr;
  args.flags = static_cast<int>(query->flags);
  return true;
}

// ---- Parameter-line scanning ----------------------------------------------------------------

// The six characters the C library calls white space, independent of any locale.
bool IsParamSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when line begins with the n characters of key (letters compared without case) followed
// by white space.
bool LineHasKey(const char* line, const char* key, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (line[i] == '\0' || AsciiLower(line[i]) != AsciiLower(key[i])) return false;
  }
  return IsParamSpace(line[n]);
}

}  // namespace

void SetObjectDrawHook(ObjectDrawHook hook) { objectDrawHook = hook; }

// ---- SmartSolid -----------------------------------------------------------------------------

SmartSolid::SmartSolid() : owner(nullptr) {}

SmartSolid::SmartSolid(Object3D* owner) : owner(owner) {
  if (Model3D* model = GetModel()) JoinBehaviourList(model, owner);
}

SmartSolid::~SmartSolid() {
  if (Model3D* model = GetModel()) LeaveBehaviourList(model, owner);
}

TypeRecord* SmartSolid::GetType() { return ClassRecord(); }

int SmartSolid::Read(TypeIO&) { return 0; }

int SmartSolid::Write(TypeIO&) { return 0; }

int SmartSolid::Reset() { return 1; }

int SmartSolid::Update(float) { return 0; }

int SmartSolid::Activate() { return 0; }

int SmartSolid::Reserved7() { return 0; }

int SmartSolid::Reserved8() { return 0; }

int SmartSolid::Hit(const Vec&, const Vec&, int, Vec&, Vec&, Object3D*, int) { return 0; }

int SmartSolid::OnRayHit(RayIntersectsData* query) {
  QueryHitArgs args{};
  if (query == nullptr || !UnpackQuery(query, args)) return 0;
  return Hit(*args.start, *args.end, 0, *args.hitPoint, *args.hitNormal, args.querying,
             args.flags);
}

int SmartSolid::DrawOrTest(int, int pass, void* target) {
  if (pass == kPassDraw) {
    if (target != nullptr && owner != nullptr) DrawOwner(target, owner);
    return 0;
  }
  if (pass == kPassTest) {
    if (target == nullptr || owner == nullptr) return -1;
    return OwnerSegmentTest(owner, target);
  }
  return 0;
}

void SmartSolid::Reserved12(int) {}

int SmartSolid::Command(int, void*) { return 0; }

const char* SmartSolid::GetParamString(const char* key, const char* defaultText) {
  const char* value = ParameterValue(owner != nullptr ? ParameterLinesOf(owner) : nullptr, key);
  return value != nullptr ? value : defaultText;
}

int32_t SmartSolid::GetParamInt(const char* key, int32_t defaultValue) {
  const char* value = ParameterValue(owner != nullptr ? ParameterLinesOf(owner) : nullptr, key);
  return value != nullptr ? ParameterInt(value) : defaultValue;
}

float SmartSolid::GetParamFloat(const char* key, float defaultValue) {
  const char* value = ParameterValue(owner != nullptr ? ParameterLinesOf(owner) : nullptr, key);
  return value != nullptr ? ParameterFloat(value) : defaultValue;
}

void SmartSolid::ModifyOwnerFlags(int32_t set, int32_t clear) {
  if (owner == nullptr) return;
  if (int32_t* flags = FlagsOf(owner)) *flags = (*flags & ~clear) | set;
}

void SmartSolid::RunInFirstPass() { ModifyOwnerFlags(kOwnerFirstPass, kOwnerSecondPass); }

void SmartSolid::RunInSecondPass() { ModifyOwnerFlags(kOwnerSecondPass, kOwnerFirstPass); }

Model3D* SmartSolid::GetModel() const { return owner != nullptr ? ModelOf(owner) : nullptr; }

IServer* SmartSolid::GetServer() const {
  Model3D* model = GetModel();
  return model != nullptr ? ServerOf(model) : nullptr;
}

// ---- SmartSolidCreator ----------------------------------------------------------------------

SmartSolidCreator::SmartSolidCreator() : SmartSolidCreator(nullptr, nullptr, 0) {}

SmartSolidCreator::SmartSolidCreator(const char* name, const char* author, int32_t version)
    : ExternalModule(name, author, kCategory, version, kInterfaceVersion) {}

SmartSolidCreator::~SmartSolidCreator() {}

TypeRecord* SmartSolidCreator::GetType() { return ClassRecord(); }

SmartSolid* SmartSolidCreator::Create(Object3D*) { return nullptr; }

int SmartSolidCreator::DescribeParameters(StrList&) { return 1; }

// ---- SmartSolidCreatorList ------------------------------------------------------------------

TypeRecord* SmartSolidCreatorList::GetType() { return ClassRecord(); }

void SmartSolidCreatorList::AddCreator(SmartSolidCreator* creator) { AppendRef(creator); }

SmartSolidCreator* SmartSolidCreatorList::Find(const char* name) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  TypeRef walk;
  for (Type* item = walk.First(*this); item != nullptr; item = walk.Next()) {
    // The list takes any object; only creators can answer to a name.
    if (!IsKindOf(item->GetType(), SmartSolidCreator::ClassRecord())) continue;
    SmartSolidCreator* creator = static_cast<SmartSolidCreator*>(item);
    if (creator->Name() != nullptr && std::strcmp(creator->Name(), name) == 0) return creator;
  }
  return nullptr;
}

SmartSolid* SmartSolidCreatorList::FindAndCreate(const char* name, Object3D* owner) {
  SmartSolidCreator* creator = Find(name);
  return creator != nullptr ? creator->Create(owner) : nullptr;
}

// ---- Free functions -------------------------------------------------------------------------

void RegisterSmartSolidCreator(SmartSolidCreator* creator) {
  smartSolidCreators.AddCreator(creator);
}

bool NamesNoBehaviour(const char* typeName) {
  return typeName == nullptr || typeName[0] == '\0' ||
         std::strcmp(typeName, kPlainMeshTypeName) == 0;
}

SmartSolid* CreateSmartSolid(Object3D* owner, const char* typeName) {
  if (typeName == nullptr || std::strcmp(typeName, kPlainMeshTypeName) == 0) return nullptr;
  return smartSolidCreators.FindAndCreate(typeName, owner);
}

void SendBehaviourMessage(SmartSolid* behaviour, int code) {
  if (behaviour != nullptr) behaviour->Command(code, nullptr);
}

void SendBehaviourMessageData(SmartSolid* behaviour, int code, void* data) {
  if (behaviour != nullptr) behaviour->Command(code, data);
}

// ---- Parameter lines ------------------------------------------------------------------------

const char* ParameterValue(StrList* lines, const char* key) {
  if (lines == nullptr || key == nullptr) return nullptr;
  const size_t n = std::strlen(key);
  TypeRef walk;
  for (Type* item = walk.First(*lines); item != nullptr; item = walk.Next()) {
    const char* line = static_cast<Str*>(item)->Text();
    if (line == nullptr || !LineHasKey(line, key, n)) continue;
    // The value starts after the line's first word and the white space that follows it.
    const char* p = line;
    while (*p != '\0' && !IsParamSpace(*p)) ++p;
    while (IsParamSpace(*p)) ++p;
    return p;
  }
  return nullptr;
}

int32_t ParameterInt(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (IsParamSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  // Accumulate in 64 bits and saturate, as a 32-bit strtol does.
  int64_t magnitude = 0;
  const int64_t limit = negative ? -int64_t{INT32_MIN} : int64_t{INT32_MAX};
  for (; IsDigit(*p); ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > limit) magnitude = limit;
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

float ParameterFloat(const char* text) {
  if (text == nullptr) return 0.0f;
  const char* p = text;
  while (IsParamSpace(*p)) ++p;
  const char* start = p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  // Find the end of the decimal form: digits, an optional fraction, an optional exponent.
  bool digits = false;
  while (IsDigit(*p)) {
    ++p;
    digits = true;
  }
  if (*p == '.') {
    ++p;
    while (IsDigit(*p)) {
      ++p;
      digits = true;
    }
  }
  if (!digits) return 0.0f;  // also keeps "inf" and "nan" out
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    if (IsDigit(*e)) {
      while (IsDigit(*e)) ++e;
      p = e;
    }
  }
  // The engine runs in the C locale, where strtod reads exactly this decimal form. Where
  // strtod reads further, the text was a hexadecimal number whose decimal prefix is a zero.
  char* end = nullptr;
  const int savedErrno = errno;
  const double value = std::strtod(start, &end);
  errno = savedErrno;
  if (end != p) return negative ? -0.0f : 0.0f;
  // Beyond the float range the nearest float is an infinity, as in any float conversion.
  return static_cast<float>(value);
}
