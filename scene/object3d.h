// Object3D and Object3DList: placed instances of sub-models in a model, and a model's list of them.
#pragma once

#include <cstdint>

#include "core/arrays.h"
#include "core/list.h"
#include "core/matrix.h"
#include "core/str.h"
#include "core/type.h"
#include "core/type_io.h"
#include "core/vec.h"
#include "scene/brush_surface_override.h"
#include "scene/vec_array.h"

class GeometryProcessor;
class Image;
class Model3D;
class ObjectNode;
class RayIntersectsData;
class SmartSolid;

// Told when an object leaves its model or is destroyed, so that whatever keeps objects by
// pointer outside the model (the regions' touched lists) forgets it before the object comes
// back from the pool as another. The region behaviour installs it; null: nothing to tell.
class Object3D;
using ObjectLeavingHook = void (*)(Object3D* object);
void SetObjectLeavingHook(ObjectLeavingHook hook);

// One placed instance of a sub-model of a model: its own transform, material overrides, lit
// vertex colours, key-frame position, an optional scene-node tree, a name, and a behaviour
// made from its type name and parameter lines. The sub-model is named by its index in the
// model's sub-model library. The object owns its behaviour, node tree and lists; the model
// is not owned.
class Object3D : public Type {
public:
  // Revision of the record this build writes, and the revisions that brought in its fields.
  static constexpr int32_t kRevision = 7;
  static constexpr int32_t kBehaviourNameRevision = 2;    // type name as text (else an index)
  static constexpr int32_t kNodeRevision = 3;             // node tree
  static constexpr int32_t kBoundsRevision = 4;           // stored bounds
  static constexpr int32_t kKeyFrameRevision = 5;         // key-frame position
  static constexpr int32_t kLastLegacyVertexRevision = 6; // placement from stored vertices

  // Bits of flags.
  static constexpr int32_t kActive = 0x1;                // lit, relit, converted, drawn, tested
  static constexpr int32_t kConstructed = 0x40;          // set by every constructor
  static constexpr int32_t kHeightField = 0x200;         // material's first image: terrain cells
  static constexpr int32_t kCollidable = 0x4000;         // collided by queries (node trees too)
  static constexpr int32_t kFullBright = 0x2000;         // lit colours all white
  static constexpr int32_t kHasNode = 0x10000;           // the object has a node tree
  static constexpr int32_t kPlayer = 0x80000;            // a player object (servers)
  static constexpr int32_t kFirstPass = 0x100000;        // first behaviour pass
  static constexpr int32_t kSecondPass = 0x200000;       // second behaviour pass
  static constexpr int32_t kTriggerParticipant = 0x400000;
  static constexpr int32_t kPointTested = 0x800000;      // queries test their points too
  static constexpr int32_t kReadGrey = 0x1000000;        // read option: colours to grey
  static constexpr int32_t kBehaviourDraws = 0x2000000;  // behaviour draws and segment-tests
  static constexpr int32_t kCameraMarker = 0x4000000;    // set with kBehaviourDraws
  static constexpr int32_t kLightingStale = 0x8000000;   // vertexColours must be recomputed
  static constexpr int32_t kShared = static_cast<int32_t>(0x80000000u);  // server-replicated
  static constexpr int32_t kDefaultFlags = kActive | kConstructed;       // 0x41

  static constexpr int32_t kNoMaterial = -1;
  static constexpr int32_t kNoSubModel = -1;
  // The scale of a new object, and of one whose scale is reset.
  static inline const Vec kUnitScale{1.0f, 1.0f, 1.0f};
  // The colour of every entry of a colour array that has just been sized.
  static constexpr int32_t kWhite = static_cast<int32_t>(0xFFFFFFFFu);

  // Sub-model flags under which TestPoint also asks whether the point is in solid space.
  static constexpr int32_t kSubModelPointSolid = 0x1000 | 0x2000;
  // Query flags of TestPoint: the probe phase hands the point to the behaviour, marked as a
  // point probe.
  static constexpr int32_t kQueryProbe = 0x2;
  static constexpr int32_t kQueryPointProbe = 0x4;

  // Terrain cells of a height-field object: 32-bit pixels of its material's first image whose
  // second byte is the cell's material index, kNoCellMaterial for none.
  static constexpr int32_t kTerrainPixelType = 6;  // IPF_8888_ARGB
  static constexpr int32_t kTerrainPixelBytes = 4;
  static constexpr int32_t kCellMaterialByte = 1;
  static constexpr int32_t kNoCellMaterial = 255;

  // True when the image holds terrain cells: 32-bit pixels with rows that hold the whole width.
  static bool HoldsTerrainCells(const Image* image);
  // Shifts every cell's material byte that is not kNoCellMaterial and at or above index by
  // delta (+1 a material was added, -1 one was removed). Heights stay.
  static void ShiftTerrainMaterials(Image& image, int32_t index, int32_t delta);
  // True when a cell names the material (kNoCellMaterial names none).
  static bool TerrainUsesMaterial(const Image& image, int32_t index);

  // Type names of records before kBehaviourNameRevision, by their stored index; null entries
  // name no type. An index outside the table names no type either.
  static constexpr int32_t kOldTypeCount = 15;
  static const char* const kOldTypeNames[kOldTypeCount];
  static const char* OldTypeName(int32_t index);

  // The grey of a 0x00RRGGBB colour: g | g << 8 | g << 16 with g = 0.3 red + 0.59 green +
  // 0.11 blue in single precision, truncated (the top byte becomes 0).
  static int32_t GreyOf(int32_t colour);

  // The placement that maps a sub-model with box s0..s1 onto stored vertices with box lo..hi:
  // translation by -s0, scaling by scale x (hi - lo) / (s1 - s0) (a zero size counts as 1),
  // translation by lo, the rotation of angles, translation by position, in that order.
  static Matrix LegacyPlacement(const Vec& lo, const Vec& hi, const Vec& s0, const Vec& s1,
                                const Vec& scale, const Vec& angles, const Vec& position);

  // Default object: flags kDefaultFlags, zero angles and position, unit scale, identity
  // matrix, sub-model 0 (without bounds refresh), no material, node, processor, type or
  // behaviour; a new networkId.
  explicit Object3D(Model3D* model = nullptr);
  // flags | kConstructed; the three vectors and the matrix built from them; no material; the
  // sub-model set with bounds refresh; the behaviour made from the type name (null: none).
  Object3D(Model3D* model, int32_t flags, const char* typeName, int32_t subModelIndex,
           const Vec& position, const Vec& angles, const Vec& scale);
  // Everything of other (see CopyFrom), in the given model or else other's; a new networkId.
  Object3D(const Object3D& other, Model3D* model);
  Object3D(const Object3D&) = delete;
  Object3D& operator=(const Object3D&) = delete;
  // Releases the processor it owns, deletes the behaviour and the node tree, and leaves its
  // model's behaviour list.
  ~Object3D() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // The object record (revision 7) followed by the behaviour's data. Read returns 0 at the
  // first stream error, when a node cannot be made, and when a type name that asks for a
  // behaviour (see NamesNoBehaviour) finds no creator; an empty name and "Polygon Mesh" load
  // without behaviour. Write clears kHasNode first when there is no node.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // The same copy onto this object (a pooled object reused from a template): its own lists
  // are emptied first, an existing node tree is replaced, the model becomes other's; the
  // networkId stays this object's.
  void CopyFrom(const Object3D& other);

  // --- Transform and bounds ----------------------------------------------------------

  // Each stores the vector, passes it to the node and rebuilds matrix; the angle and scale
  // setters update the bounds when refresh is set.
  void SetPosition(const Vec& value);
  void SetAngles(const Vec& value, int refresh);
  void SetScale(const Vec& value, int refresh);
  // Keeps the matrix itself and takes position, scale and angles out of it (the angles from
  // the rows divided by their lengths); the node gets the matrix too.
  void SetMatrix(const Matrix& value);
  const Matrix& GetMatrix() const { return matrix; }
  const Vec& GetPosition() const { return position; }
  const Vec& GetAngles() const { return angles; }
  const Vec& GetScale() const { return scale; }
  // Local bounds from the sub-model (or its current key frame), the centre offset and the
  // centre's z, which it returns. Without a sub-model only localCentreZ changes (to 0).
  float UpdateBounds();
  // With a node the fields are refreshed from the node's box first.
  const Vec& GetBoundsMin();
  const Vec& GetBoundsMax();

  // --- Sub-model, material and key frame --------------------------------------------

  void SetSubModel(int32_t index, int refresh);
  // The model's sub-model at subModelIndex; null without a model or for an index out of range.
  Model3D* GetSubModel() const;
  int32_t GetSubModelIndex() const { return subModelIndex; }
  // materialIndex := index, also the node's override.
  void SetMaterial(int32_t index);
  int32_t GetMaterial() const { return materialIndex; }
  void SetKeyFramePosition(float value, int refresh);
  float GetKeyFramePosition() const { return keyFramePosition; }
  // The key frame of the sub-model to draw: trunc(keyFramePosition) when it names one of its
  // frameCount frames, else -1 (positions come from files and callers).
  int32_t KeyFrameIndex(int32_t frameCount) const;

  // --- Behaviour and model ----------------------------------------------------------

  // Same name with a behaviour: nothing. Otherwise the old behaviour goes, the name is
  // stored (a copy; null allowed) and CreateSmartSolid makes the new one (null when none).
  void SetBehaviourType(const char* typeName);
  const char* GetBehaviourType() const { return behaviourType.Text(); }
  SmartSolid* GetBehaviour() const { return behaviour; }
  // The behaviour's Update; false without a behaviour.
  bool UpdateBehaviour(float seconds);
  // Leaves the old model's behaviour list, binds the node tree to the new model, resets the
  // behaviour and joins the new model's behaviour list (with or without a behaviour).
  void SetModel(Model3D* newModel);
  Model3D* GetModel() const { return model; }
  void SetNetworkId(uint32_t id) {
    networkId = id;
    ++networkIdChanges;
  }
  uint32_t GetNetworkId() const { return networkId; }
  // A fresh identity for an object handed out again, so messages meant for its former self
  // no longer find it.
  void RenewNetworkId() {
    networkId = NewNetworkId();
    ++networkIdChanges;
  }
  // Advances whenever an object's network id is set after construction, so that an index of
  // objects by id knows it is out of date.
  static uint32_t networkIdChanges;
  GeometryProcessor* GetGeometryProcessor() const { return geometryProcessor; }

  // --- Node tree --------------------------------------------------------------------

  // A new root ObjectNode with the material override, bound to the sub-model and placed at
  // the object's transform; sets kHasNode. True when the object has a node afterwards.
  bool EnsureNode();
  // Deletes the node tree and clears kHasNode.
  void DropNode();
  ObjectNode* GetNode() const { return node; }

  // --- Changes and queries ------------------------------------------------------------

  // Follows a change of the model's lists (ModelChange kinds and operations): lights,
  // materials (also surface overrides and a height field's terrain cells) and sub-models.
  void OnListChanged(int32_t index, int32_t kind, int32_t operation);
  // True when the object (or its node tree) uses the material or sub-model at index.
  bool Uses(int32_t index, int32_t kind);
  // For an active object that is not yet stale: the node hears of the change, the object
  // becomes stale and so do the objects of its sub-model, recursively. An object already
  // stale stops the walk, so a sub-model that contains itself ends.
  void MarkLightingStale();
  // 0 when the world point lies in the object's local bounds (boundaries included) and, for
  // sub-models with kSubModelPointSolid, in solid space; else -1. In the probe phase the
  // behaviour is handed the point.
  int TestPoint(const Vec& point, Object3D* querying, int32_t queryFlags);
  // The query's segments against this object (its behaviour, node tree, height field or
  // sub-model), in the space of the object's model: the hit code (-1 none; -2 and -3 touch
  // answers of a trigger participant's behaviour). allowBehaviourTest 0 keeps an object whose
  // behaviour answers its tests from asking the behaviour again.
  int32_t SegmentTest(RayIntersectsData& query, int allowBehaviourTest);

  // Static lighting with the matrix that places the object in the world: a height field's
  // terrain cells get their lit values, any other object one colour per sub-model vertex (or
  // face corner). An inactive object is left alone. 1, or 0 without a sub-model or when the
  // colours cannot grow.
  int ComputeLighting(const Matrix& placement);

  bool IsActive() const { return (flags & kActive) != 0; }
  // True when the type name asks for a behaviour (see NamesNoBehaviour) and none was made.
  bool LacksBehaviour() const;

  // --- Fields, in declaration order -------------------------------------------------

  int32_t flags = kDefaultFlags;
  Vec angles;                 // degrees
  Vec scale = kUnitScale;
  Vec position;
  Matrix matrix;              // from angles, position and scale
  IntArray userInts;          // kept, copied and saved
  Vec centreOffset;           // centre of the local bounds through matrix, minus position
  float localCentreZ = 0.0f;
  Vec boundsMin, boundsMax;   // local bounds
  Str behaviourType;          // the creator's name; null for none
  SmartSolid* behaviour = nullptr;  // owned
  StrList parameterLines;     // read by the behaviour
  IntArray vertexColours;     // lit colours 0x00RRGGBB
  int32_t subModelIndex = kNoSubModel;  // kNoSubModel only while being built
  float keyFramePosition = 0.0f;  // frame index + blend fraction
  BrushSurfaceOverrideList surfaceOverrides;
  VecArray legacyVertices;    // placement of old files, converted on reading
  ObjectNode* node = nullptr;  // owned root of the node tree, or null
  GeometryProcessor* geometryProcessor = nullptr;  // see ReleaseGeometryProcessor
  uint32_t behaviourPass = 0;  // the last behaviour pass that updated this object (run time)
  uint32_t networkId = NewNetworkId();  // unique among the objects of the process; compared only
  Str name;
  int32_t materialIndex = kNoMaterial;  // whole-object override, kNoMaterial none
  Model3D* model;             // not owned

private:
  // The next network identity of this process (never 0).
  static uint32_t NewNetworkId();
  // The copy shared by the copy constructor and CopyFrom; this object's lists are empty.
  void CopyContent(const Object3D& other);
  // matrix := SetTransform(angles, position, scale).
  void RebuildMatrix();
  // Scale back to (1, 1, 1), also in the node; matrix and bounds rebuilt.
  void ResetScale();
  // MarkLightingStale for every object of the current sub-model.
  void MarkSubModelObjectsStale();
  // The first image of the object's material when it holds terrain cells.
  Image* TerrainImage() const;
  // Placement from the stored vertices of an old record (see Read).
  void ConvertLegacyVertices();
};

// A model's objects: accepts exactly Object3D and reads each into a new object of the owner
// model. The grey option makes every new object convert its colours to grey while reading.
class Object3DList : public List {
public:
  Object3DList() : ownerModel(nullptr), greyOption(0) {}

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  bool Accepts(TypeRecord* record) override;
  // A new object of ownerModel (flags 1, no type, sub-model 0, zero vectors), with kReadGrey
  // under the grey option, is read and appended. A stream error or a refused object deletes it
  // and gives 0. An object that reads cleanly but whose behaviour cannot be made stays in the
  // list and the result is 0, so the list read ends there.
  int ReadItem(TypeIO& stream) override;

  // The first object whose name equals the text exactly, else null.
  Object3D* FindByName(const char* text);
  Object3D* ItemAt(int32_t index) { return static_cast<Object3D*>(At(index)); }

  void SetGreyOption(int on) { greyOption = on; }

  Model3D* ownerModel;  // not owned
  int greyOption;
};
