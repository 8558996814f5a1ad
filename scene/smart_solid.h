// SmartSolid, SmartSolidCreator and the creator list: behaviours of placed objects, the modules
// that make them, the lookup by type name, parameter-line readers and behaviour messages.
#pragma once

#include <cstdint>

#include "core/external_module.h"
#include "core/list.h"
#include "core/str.h"
#include "core/type.h"
#include "core/vec.h"

class IServer;
class Model3D;
class Object3D;
class RayIntersectsData;
class Render3D;

// The conduct of one placed object: a per-frame step, answers to collisions and rays, an
// activation by another behaviour, a command channel from the game and optional extra data in
// the model file. The owner object owns its behaviour; the behaviour only points back.
//
// Every behaviour class keeps the virtual operations in this order and adds its own after
// Command.
class SmartSolid : public Type {
public:
  // Owner flag bits the behaviour framework sets or relies on.
  static constexpr int32_t kOwnerFirstPass = 0x100000;   // updated in the first behaviour pass
  static constexpr int32_t kOwnerSecondPass = 0x200000;  // updated in the second behaviour pass
  static constexpr int32_t kOwnerDrawsSelf = 0x2000000;  // DrawOrTest draws and tests the owner

  // The pass argument of DrawOrTest.
  static constexpr int kPassDraw = 0;  // target is the renderer (Render3D)
  static constexpr int kPassTest = 1;  // target is the query (RayIntersectsData)

  SmartSolid();  // no owner
  // Stores the owner; an owner that belongs to a model joins that model's behaviour list.
  explicit SmartSolid(Object3D* owner);
  // Takes the owner out of its model's behaviour list.
  ~SmartSolid() override;
  SmartSolid(const SmartSolid&) = delete;
  SmartSolid& operator=(const SmartSolid&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // Behaviour data stored right after the owner's record in a model file; the base has none
  // and answers 0 to both.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // Called each time the owner is put into a model. 1.
  virtual int Reset();
  // Per-frame step; non-zero when it acted. 0.
  virtual int Update(float seconds);
  // Trigger from another behaviour. 0.
  virtual int Activate();
  // Kept slots: no class overrides them and nothing calls them. 0.
  virtual int Reserved7();
  virtual int Reserved8();
  // A segment start..end met the owner. zero is always 0. hitPoint and hitNormal are the
  // query's nearest hit, which a behaviour may change. The meaning of the answer (-1 ignore,
  // -2 pass through and tell later, -3 block and tell later, 0 or more a hit) belongs to the
  // collision queries. 0.
  virtual int Hit(const Vec& start, const Vec& end, int zero, Vec& hitPoint, Vec& hitNormal,
                  Object3D* querying, int queryFlags);
  // Unpacks the query into Hit: its first segment point, the point after it, 0, its hit point
  // and normal, its querying object and its flags.
  virtual int OnRayHit(RayIntersectsData* query);
  // kPassDraw: asks the renderer to draw the owner and answers 0. kPassTest: the owner's own
  // segment test, without calling the behaviour again. Any other pass: 0.
  virtual int DrawOrTest(int zero, int pass, void* target);
  // Kept slot: no override, no caller.
  virtual void Reserved12(int value);
  // A message from the game or the server. 0.
  virtual int Command(int code, void* data);

  // The value of the owner's parameter line for key (a pointer into the line, valid while the
  // line lives), or the default. See ParameterValue.
  const char* GetParamString(const char* key, const char* defaultText);
  // The value read as a leading decimal integer, or the default. See ParameterInt.
  int32_t GetParamInt(const char* key, int32_t defaultValue);
  // The value read as a leading decimal number, or the default. See ParameterFloat.
  float GetParamFloat(const char* key, float defaultValue);

  // Owner flags := (flags without the clear bits) with the set bits.
  void ModifyOwnerFlags(int32_t set, int32_t clear);
  // Chooses the behaviour pass in which the owner is updated.
  void RunInFirstPass();
  void RunInSecondPass();

  Object3D* GetOwner() const { return owner; }
  // The owner's model; null without an owner or when the owner is in no model.
  Model3D* GetModel() const;
  // The server of the owner's model; null when there is none.
  IServer* GetServer() const;

  Object3D* owner;  // not owned: the object owns the behaviour
};

// A pluggable module of category "SmartSolid" that makes one behaviour class. Its module name
// (ExternalModule::description) is the type name objects ask for. Creators are static objects
// of their modules and are never destroyed by the creator list.
class SmartSolidCreator : public ExternalModule {
public:
  static constexpr const char* kCategory = "SmartSolid";

  SmartSolidCreator();  // no name, no author, version 0
  // The strings are not copied: they must outlive the creator (string literals in practice).
  SmartSolidCreator(const char* name, const char* author, int32_t version);
  ~SmartSolidCreator() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // A new behaviour for the owner, or null. The base makes none.
  virtual SmartSolid* Create(Object3D* owner);
  // Appends the class's default parameter lines (which double as its documentation) to lines;
  // 1 when all were added. The base has none: 1.
  virtual int DescribeParameters(StrList& lines);

  // The type name this creator answers to (null for a factory-made creator).
  const char* Name() const { return description; }
};

// The creators, in registration order, held as references. Never read from a file.
class SmartSolidCreatorList : public List {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // Appends the creator as a reference (no check for duplicates).
  void AddCreator(SmartSolidCreator* creator);
  // The first creator, in list order, whose name equals name exactly (case-sensitive) makes
  // the behaviour for the owner. Null when none matches; a null or empty name matches none.
  SmartSolid* FindAndCreate(const char* name, Object3D* owner);
  // The first creator of that exact name, or null.
  SmartSolidCreator* Find(const char* name);
};

// Every registered creator. Modules register theirs when they are installed at start-up (not
// from static initialisers: the list itself is a static object).
extern SmartSolidCreatorList smartSolidCreators;

// The type name of objects that are plain meshes: it names no behaviour.
inline constexpr const char* kPlainMeshTypeName = "Polygon Mesh";

// Appends the creator to smartSolidCreators without taking ownership. A creator registered
// twice is listed twice; the first stays the one found.
void RegisterSmartSolidCreator(SmartSolidCreator* creator);

// True when the type name asks for no behaviour at all: null, empty or "Polygon Mesh". Any
// other name asks for a behaviour, and no creator of that name is a failure for the caller.
bool NamesNoBehaviour(const char* typeName);

// The behaviour for owner made from the type name: null for a null name and for "Polygon Mesh"
// (exact, case-sensitive), else smartSolidCreators.FindAndCreate.
SmartSolid* CreateSmartSolid(Object3D* owner, const char* typeName);

// Behaviour commands from the game: Command(code, null) and Command(code, data). A null
// behaviour receives nothing.
void SendBehaviourMessage(SmartSolid* behaviour, int code);
void SendBehaviourMessageData(SmartSolid* behaviour, int code, void* data);

// ---- Parameter lines ------------------------------------------------------------------------
// One setting per line: key, white space, value, optionally white space and a bracketed help
// text, as in "fogNear 32.0 [0.1-65535.99 fog start distance]".

// The value of the first line whose first strlen(key) characters equal key without regard to
// letter case and are followed by a white-space character (space, \t, \n, \v, \f, \r). The
// value starts past the line's first white-space run and runs to the end of the line, help
// text included. Null when no line matches (also for null lines or a null key).
const char* ParameterValue(StrList* lines, const char* key);

// The leading decimal integer of text: white space and a sign may come before the digits;
// 0 when there are no digits. A value beyond the 32-bit range saturates at its limit.
int32_t ParameterInt(const char* text);

// The leading decimal number of text (white space, sign, digits with an optional fraction and
// exponent); 0 when there is none. Only the decimal form is read: no hex, inf or nan.
float ParameterFloat(const char* text);

// ---- The renderer seam --------------------------------------------------------------------
// The draw pass hands its target (a Render3D*) to this hook, which draws the owner with
// Render3D::DrawObject (owner, 0). The renderer library installs it at start-up, so the scene
// library names the renderer only by declaration; while no hook is installed (no renderer is
// linked) the draw pass draws nothing.
using ObjectDrawHook = int (*)(Render3D* renderer, Object3D* object, int flag);
void SetObjectDrawHook(ObjectDrawHook hook);
