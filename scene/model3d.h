// Model3D and Model3DList: the scene's one container class (worlds and sub-models) and the
// sub-model library.
#pragma once

#include <cstdint>

#include "audio_net/sound.h"
#include "core/arrays.h"
#include "core/file_filter.h"
#include "core/list.h"
#include "core/str.h"
#include "core/type.h"
#include "core/type_io.h"
#include "core/vec.h"
#include "render/view_transform.h"
#include "scene/bsp_tree.h"
#include "scene/fac.h"
#include "scene/group.h"
#include "scene/key_frame.h"
#include "scene/light.h"
#include "scene/light_map.h"
#include "scene/material.h"
#include "scene/model_change.h"
#include "scene/object3d.h"
#include "scene/path.h"
#include "scene/pointer_array.h"
#include "scene/polygon_node.h"
#include "scene/vec_array.h"

class FileIO;
class GroupNode;
class IServer;
class Model3D;
class RayIntersectsData;
class StatusMsg;

// A top-level model's library of sub-models. Reading makes each sub-model share the owner's
// libraries and load with the owner's load options.
class Model3DList : public List {
public:
  Model3DList() : ownerModel(nullptr), loadOptions(0) {}
  explicit Model3DList(Model3D* owner) : ownerModel(owner), loadOptions(0) {}

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Takes any object.
  bool Accepts(TypeRecord* record) override;
  // A Model3D with flags 1 and ownerModel as parent, plus loadOptions, read and appended; 0
  // with the sub-model deleted when the read fails or the list refuses it.
  int ReadItem(TypeIO& stream) override;

  // Index of the first sub-model whose name equals the text byte for byte, else -1.
  int32_t IndexOfName(const char* text);
  // The item at index when it is a Model3D, else null.
  Model3D* ModelAt(int32_t index);

  Model3D* ownerModel;  // the top-level model whose library this is; not owned
  int32_t loadOptions;  // Model3D::kLoadOptions bits the owner was read with
};

// The world and every sub-model. A top-level model (kTopLevel) owns the material, sub-model and
// sound libraries that its sub-models share; every list field owns its elements except
// behaviourObjects. Every change is announced through Changed, which keeps faces, lights,
// objects, paths, groups, the BSP tree and the sub-models in step.
class Model3D : public Type {
public:
  // Revision of the body this build writes.
  static constexpr int32_t kRevision = 13;

  // Flag bits of flags.
  static constexpr int32_t kConstructed = 0x1;          // stored by every constructor call
  static constexpr int32_t kTopLevel = 0x8;             // owns the libraries
  static constexpr int32_t kUnchanged = 0x20;           // cleared when faces, objects or sub-models change
  static constexpr int32_t kHasBSPTree = 0x40;
  static constexpr int32_t kBSPTreeExtra = 0x80;        // cleared with kHasBSPTree when the tree goes
  static constexpr int32_t kResetClearA = 0x100;        // cleared by Reset
  static constexpr int32_t kStreamsBuilt = 0x200;       // the face stream is requested / built
  static constexpr int32_t kResetClearB = 0x400;        // cleared by Reset and VertexModified
  static constexpr int32_t kOldFlag800 = 0x800;         // replaced by kFlag4000 in old files
  static constexpr int32_t kFlag4000 = 0x4000;
  static constexpr int32_t kColourLightingA = 0x80000;
  static constexpr int32_t kColourLighting = 0x100000;  // lighting in colour
  static constexpr int32_t kColourLightingBits = kColourLightingA | kColourLighting;
  static constexpr int32_t kJustReset = 0x200000;       // reset and not yet read or written
  static constexpr int32_t kLoadOption400000 = 0x400000;
  static constexpr int32_t kLoadGrey = 0x800000;        // convert colour data to grey while reading
  static constexpr int32_t kLoadOptions = kLoadOption400000 | kLoadGrey;
  static constexpr int32_t kBatching = 0x40000000;      // Changed only advances the counter
  static constexpr int32_t kLoadFailed = static_cast<int32_t>(0x80000000u);

  // Shading kinds and normal modes.
  static constexpr int32_t kShadingVertex = 1;     // vertex-shaded triangle mesh
  static constexpr int32_t kShadingLightMapped = 2;
  static constexpr int32_t kNormalsPerVertex = 1;
  static constexpr int32_t kNormalsPerCorner = 2;

  // Defaults of a new model.
  static constexpr int32_t kDefaultTexCoordMode = 10;
  static constexpr int32_t kDefaultUserValueA = 256;
  static constexpr int32_t kDefaultUserValueB = static_cast<int32_t>(0xFF000000u);
  static constexpr int32_t kNoKeyFrame = -1;

  // texCoordMode bit: run-layout triangles carry three packed coordinates (6 ints, else 3).
  static constexpr int32_t kTexCoordCorners = 0x2;

  // The default light of a new or reset model.
  static constexpr float kDefaultLightHeight = 20.0f;
  static constexpr float kDefaultLightIntensity = 1.0f;
  static constexpr float kDefaultLightCone = 180.0f;
  static constexpr float kDefaultLightRange = 16.0f;
  static constexpr float kDefaultLightAttenuation = 0.1f;
  static constexpr int32_t kDefaultLightFlags = 0x13;

  // Mark bits IsUsed sets in the users' bytes.
  static constexpr uint8_t kUsedByFace = 0x2;
  static constexpr uint8_t kUsedByObject = 0x8;
  static constexpr uint8_t kUsedBySubModel = 0x40;
  static constexpr uint8_t kUsedByMaterial = 0x80;

  // A top-level model without a parent: Model3D(kConstructed, null).
  Model3D();
  // Stores flags without kTopLevel; with a parent shares its libraries, without one creates
  // three empty libraries and sets kTopLevel. Adds the camera "default camera", the light
  // "Default" and the group "Default", then announces that everything changed.
  Model3D(int32_t flags, Model3D* parent);
  // Resets, empties lights, cameras and groups and, at top level, deletes the libraries.
  ~Model3D() override;
  Model3D(const Model3D&) = delete;
  Model3D& operator=(const Model3D&) = delete;

  static TypeRecord* ClassRecord();

  // ---- Virtual operations, in slot order (destroy is slot 0) ----------------------------

  TypeRecord* GetType() override { return ClassRecord(); }  // 1
  // The body of a model file: every item under its gate. 0 at the first stream error, when a
  // needed object cannot be made, when an item fails, or for a sub-model record that claims
  // the libraries; else 1.
  int Read(TypeIO& stream) override;  // 2
  // The body of the current version; 0 at the first stream error, else 1 (kJustReset cleared).
  int Write(TypeIO& stream) override;  // 3
  // The one change notification (ModelChange kinds and operations); advances changeCount.
  // 1 while batching, else 0.
  virtual int Changed(int32_t index, int32_t kind, int32_t operation);  // 4
  virtual int VertexModified(int32_t index);                            // 5
  virtual int PathModified(int32_t index);                              // 6
  virtual int LightModified(int32_t index);                             // 7
  // Updates every behaviour object whose flags share a bit with mask; true when any update
  // returned non-zero.
  virtual int UpdateBehaviours(float seconds, int32_t mask);  // 8
  virtual int Lock();                                         // 9
  virtual int Unlock();                                       // 10
  virtual int OnUnlocked();                                   // 11
  virtual void Reset();                                       // 12

  virtual int32_t InsertVertex(const Vec& vertex, int32_t index);  // 13
  virtual Vec& RemoveVertexAt(Vec& out, int32_t index);            // 14
  virtual Vec* GetVertex(int32_t index);                           // 15
  virtual bool IsVertexUsed(int32_t index);                        // 16

  virtual int32_t InsertFace(Fac* face, int32_t index);  // 17
  virtual Fac* DetachFace(Fac* face);                    // 18
  virtual Fac* DetachFaceAt(int32_t index);              // 19
  virtual Fac* GetFace(int32_t index);                   // 20

  virtual int32_t InsertLight(Light* light, int32_t index);  // 21
  virtual Light* DetachLight(Light* light);                  // 22
  virtual Light* DetachLightAt(int32_t index);               // 23
  virtual Light* GetLight(int32_t index);                    // 24

  virtual int32_t InsertObject(Object3D* object, int32_t index);  // 25
  virtual Object3D* DetachObject(Object3D* object);               // 26
  virtual Object3D* DetachObjectAt(int32_t index);                // 27
  virtual Object3D* GetObject(int32_t index);                     // 28

  virtual int32_t InsertPath(Path* path, int32_t index);  // 29
  virtual Path* DetachPath(Path* path);                   // 30
  virtual Path* DetachPathAt(int32_t index);              // 31
  virtual Path* GetPath(int32_t index);                   // 32

  virtual int32_t InsertGroup(Group* group, int32_t index);  // 33
  virtual Group* DetachGroup(Group* group);                  // 34
  virtual Group* DetachGroupAt(int32_t index);               // 35
  virtual Group* GetGroup(int32_t index);                    // 36

  virtual int32_t InsertCamera(ViewTransform* camera, int32_t index);  // 37
  virtual ViewTransform* DetachCamera(ViewTransform* camera);          // 38
  virtual ViewTransform* DetachCameraAt(int32_t index);                // 39
  virtual ViewTransform* GetCamera(int32_t index);                     // 40

  virtual BSPTree* GetBSPTree();     // 41
  virtual BSPTree* DetachBSPTree();  // 42

  virtual int32_t InsertMaterial(Material* material, int32_t index);  // 43
  virtual Material* DetachMaterialAt(int32_t index);                  // 44
  virtual Material* GetMaterial(int32_t index);                       // 45 unchecked
  virtual Material* FindMaterialByName(const char* text);             // 46
  virtual bool IsMaterialUsed(int32_t index);                         // 47

  virtual int32_t InsertSubModel(Model3D* subModel, int32_t index);  // 48
  virtual Model3D* DetachSubModelAt(int32_t index);                  // 49
  virtual Model3D* GetSubModel(int32_t index);                       // 50
  virtual Model3D* FindSubModelByName(const char* text);             // 51
  virtual bool IsSubModelUsed(int32_t index);                        // 52

  virtual int32_t InsertSound(Sound* sound, int32_t index);  // 53
  virtual Sound* DetachSoundAt(int32_t index);               // 54
  virtual Sound* GetSound(int32_t index);                    // 55
  virtual Sound* FindSoundByName(const char* text);          // 56

  virtual int Reserved57(int value);  // 57: 0
  // The largest element count (vertices, faces, static lights, objects, paths, cameras,
  // groups, materials, sub-models, sounds, BSP node numbers): the size of a mark array.
  virtual int32_t MaxElementCount();  // 58

  // ---- Libraries, flags, server, behaviours ---------------------------------------------

  // Top level: kTopLevel cleared and the libraries deleted. With a model: share its
  // libraries; with null: three new empty libraries and kTopLevel.
  void SetParent(Model3D* model);
  Model3D* GetParent() const { return parent; }
  bool IsTopLevel() const { return (flags & kTopLevel) != 0; }
  // flags := set | (flags & ~clear); returns the new flags.
  int32_t ModifyFlags(int32_t set, int32_t clear);
  // Non-zero propagates changes again (kBatching cleared); zero batches them.
  void SetBatch(int propagate);
  void SetServer(IServer* newServer) { server = newServer; }
  IServer* GetServer() const { return server; }
  // Joins / leaves the behaviour list (not owned); 1 either way.
  int AddBehaviourObject(Object3D* object);
  int RemoveBehaviourObject(Object3D* object);

  // ---- Bounds, use, marks, normals, caches ------------------------------------------------

  // The box of the vertices grown by every object's box; at top level and when asked, every
  // sub-model then computes its own (without recursion).
  void ComputeBounds(int includeSubModels);
  // Whether (or, with marks, which) elements use element index of the kind (kVertices,
  // kMaterials, kSubModels). marks, when given, gets the users' bits and the result is false;
  // filter, when given, limits the walk to elements whose filter byte has the bit.
  bool IsUsed(int32_t index, int32_t kind, const uint8_t* filter, uint8_t* marks);
  // faceMarks gets one byte per face; 0 when it cannot grow.
  int SizeFaceMarks();
  // Every mark byte shifted left by one bit.
  void ShiftFaceMarks();
  // faceNormals gets each face's plane normal; 0 when it cannot grow.
  int ComputeFaceNormals();
  // The three renderer caches from the libraries and faces; 0 when one cannot grow.
  int RebuildCaches();
  // Refreshes one face's light-map cache entry when the cache is filled; 0 when the face is
  // not in the model.
  int UpdateFaceLightMapCache(Fac* face);

  // ---- Index remapping after libraries were merged ----------------------------------------

  // Old index to new index per library (either map may be null: no change).
  void RemapIndices(const IntArray* materialMap, const IntArray* subModelMap);
  // The material override (and, with mapModelIndex, the sub-model index) of an ObjectNode is
  // mapped and the node bound again; then every GroupNode child with mapModelIndex on.
  void RemapNodeIndices(GroupNode* node, const IntArray* materialMap,
                        const IntArray* subModelMap, int mapModelIndex);

  // ---- The model file ----------------------------------------------------------------------

  // Loads fileName: ".3dd"/".box" natively, anything else through modelImportFilters.
  // 1 on success; 0 otherwise, with kLoadFailed when the header was accepted but the body not.
  int Load();

  // ---- Static lighting (vertex normals and shading) ----------------------------------------

  // out := the normalised sum of the plane normals of the faces using the vertex, (0, 0, 1)
  // when none; the number of faces found.
  int VertexNormal(int32_t index, Vec& out);
  // vertexNormals gets one normal per vertex; 1 (0 when it cannot grow).
  int ComputeVertexNormals(StatusMsg* status);
  // The static shading of every vertex from the static lights.
  void ComputeShading(StatusMsg* status);
  // Which lists the light sums take: the static lights, the dynamic lights.
  static constexpr int32_t kSumStaticLights = 0x1;
  static constexpr int32_t kSumDynamicLights = 0x2;
  // out := the sum of LightList::IntensityAt (LightList::ColorAt) over the chosen lists,
  // starting from 0.
  void LightIntensityAt(const Vec& point, const Vec& normal, float& out, int32_t which);
  void LightColourAt(const Vec& point, const Vec& normal, Vec& out, int32_t which);

  // ---- Collision queries ------------------------------------------------------------------

  // Sweeps a box of half-size radius (a plain segment for radius 0) from start to end through
  // the model and its objects. The thing hit (object, model or tree), with its hit point and
  // normal in outPoint and outNormal; null when nothing was hit.
  Type* SweepQuery(const Vec& start, const Vec& end, float radius, Vec& outPoint, Vec& outNormal,
                   Type* ignore, uint32_t queryFlags);
  // The query's segments (mapped into this model's space) against the model's own geometry,
  // then its objects; trigger participants touched on the way are told at the end. The last
  // hit code other than -1, else -1.
  int32_t QueryObjects(RayIntersectsData& query);
  // The mapped segments against the BSP tree or, without one, the faces (query.ignore may name
  // a face to pass over): the code of the nearest hit that beat the query's nearest, or -1.
  int32_t SegmentsVsModel(RayIntersectsData& query);
  // One segment against the BSP tree (the node number) or the faces (the face index, skipFace
  // passed over); -1 for no hit. The radius plays no part.
  int32_t SegmentQuery(const Vec& start, const Vec& end, float radius, Vec& outPoint,
                       Vec& outNormal, int32_t skipFace);
  // Non-zero when the point is in solid space: in a solid leaf of the BSP tree, or, without a
  // tree, when the faces crossed straight below it, down to kInsideDepth, are even in number
  // (none included: under open ground).
  int IsPointInside(const Vec& point);
  static constexpr float kInsideDepth = 2048.0f;

  // ---- Face stream ------------------------------------------------------------------------

  // Build flags: one packed coordinate per vertex in per-face records; the run layout. Bit
  // 0x1 is carried along and has no effect on the builder.
  static constexpr int32_t kBuildPassThrough = 0x1;
  static constexpr int32_t kBuildOneCoord = 0x2;
  static constexpr int32_t kBuildRuns = 0x4;
  // texCoordMode bits: planar per-vertex coordinates; (kTexCoordCorners above) corner
  // coordinates of run-layout triangles; a run-layout build carried corner coordinates.
  static constexpr int32_t kTexCoordPlanar = 0x1;
  static constexpr int32_t kTexCoordRunCorners = 0x8;
  // A per-face record's indices and coordinates are assembled in this many ints: at most
  // 42 vertices with two coordinates per vertex, 64 with one. Larger faces are refused.
  static constexpr int32_t kStreamScratchInts = 128;
  // Ints reserved per face before a build.
  static constexpr int32_t kStreamReservePerFace = 10;

  // Builds the streams of this model and, at top level, of every sub-model; 1, or 0 when a
  // build fails or the progress report is cancelled.
  int CompressModels(int32_t buildFlags, StatusMsg* progress);
  // Builds this model's stream (per-face records, or with kBuildRuns runs of triangles by
  // material); 1 (also when the stream is already up to date), or 0 with the stream emptied.
  int BuildStream(int32_t buildFlags);
  // vertexTexCoords := a top view of the vertices' box (u along x, v towards -z) unless it
  // already has coordinates; 1, or 0 when the array cannot grow.
  int ComputePlanarTexCoords();
  // Empties the stream (scope 0 this model; 1 every sub-model too; 2 sub-models of shading
  // kind 2; 3 those of shading kind 1).
  void DiscardStreams(int32_t scope);
  bool HasStreams() const { return (flags & kStreamsBuilt) != 0; }
  IntArray& GetFaceStream() { return faceStream; }
  IntArray& GetFaceOffsets() { return streamOffsets; }

  // ---- Counts and accessors ----------------------------------------------------------------

  int32_t GetVertexCount() const { return vertices.Count(); }
  int32_t GetFaceCount() const { return faces.Count(); }
  int32_t GetLightCount() const { return staticLights.Count(); }
  int32_t GetObjectCount() const { return objects.Count(); }
  int32_t GetPathCount() const { return paths.Count(); }
  int32_t GetGroupCount() const { return groups.Count(); }
  int32_t GetCameraCount() const { return cameras.Count(); }
  int32_t GetKeyFrameCount() const { return keyFrames.Count(); }
  int32_t GetMaterialCount() const { return materials != nullptr ? materials->Count() : 0; }
  int32_t GetSubModelCount() const { return subModels != nullptr ? subModels->Count() : 0; }
  int32_t GetSoundCount() const { return sounds != nullptr ? sounds->Count() : 0; }

  VecArray& GetVertices() { return vertices; }
  VecArray& GetVertexNormals() { return vertexNormals; }
  IntArray& GetVertexTexCoords() { return vertexTexCoords; }
  IntArray& GetVertexShading() { return vertexShading; }
  FacList& GetFaces() { return faces; }
  FacList& GetExtraFaces() { return extraFaces; }
  LightMapList& GetLightMaps() { return lightMaps; }
  LightList& GetLights() { return staticLights; }
  LightList& GetDynamicLights() { return dynamicLights; }
  Object3DList& GetObjects() { return objects; }
  Object3DList& GetBehaviourObjects() { return behaviourObjects; }
  PathList& GetPaths() { return paths; }
  GroupList& GetGroups() { return groups; }
  ViewTransformList& GetCameras() { return cameras; }
  KeyFrameList& GetKeyFrames() { return keyFrames; }
  PolygonNodeList& GetPolygonNodes() { return polygonNodes; }
  ByteArray& GetFaceMarks() { return faceMarks; }
  VecArray& GetFaceNormals() { return faceNormals; }
  MaterialList* GetMaterials() const { return materials; }
  Model3DList* GetSubModels() const { return subModels; }
  SoundList* GetSounds() const { return sounds; }

  KeyFrame* GetKeyFrame(int32_t index) { return keyFrames.FrameAt(index); }
  KeyFrame* FindKeyFrameByName(const char* text) { return keyFrames.FindByName(text); }
  bool HasKeyFrames() const { return keyFrames.Count() > 0; }
  int32_t GetCurrentKeyFrame() const { return currentKeyFrame; }
  int32_t GetShadingKind() const { return shadingKind; }
  int32_t GetNormalMode() const { return normalMode; }
  int32_t GetTexCoordMode() const { return texCoordMode; }
  int32_t GetStreamCoordPairs() const { return streamCoordPairs; }
  const Vec& GetBoundsMin() const { return boundsMin; }
  const Vec& GetBoundsMax() const { return boundsMax; }
  int32_t GetFlags() const { return flags; }
  int32_t GetChangeCount() const { return changeCount; }
  const char* GetName() const { return name.Text(); }

  PointerArray<Material>& GetMaterialCache() { return materialCache; }
  PointerArray<Model3D>& GetSubModelCache() { return subModelCache; }
  PointerArray<LightMap>& GetFaceLightMapCache() { return faceLightMapCache; }

  // ---- Fields, in declaration order -------------------------------------------------------

  int32_t changeCount;
  int32_t lockCount;
  IServer* server;          // not owned
  Model3D* parent;          // the top-level model whose libraries this one shares
  MaterialList* materials;  // owned at top level
  Model3DList* subModels;   // owned at top level
  SoundList* sounds;        // owned at top level
  VecArray vertices;
  Vec boundsMin, boundsMax;
  VecArray vertexNormals;
  IntArray vertexTexCoords;  // packed u << 16 | v per vertex
  IntArray vertexShading;    // 0xFFRRGGBB per vertex
  int32_t texCoordMode;
  int32_t streamCoordPairs;
  KeyFrameList keyFrames;
  int32_t currentKeyFrame;
  FacList faces;
  FacList extraFaces;  // kept, saved and notified; nothing draws or queries it
  LightMapList lightMaps;
  ByteArray faceMarks;    // run time only
  VecArray faceNormals;   // run time only
  PolygonNodeList polygonNodes;
  IntArray userIntsA;
  int32_t userInt;
  ByteArray userBytes;
  IntArray userIntsB;
  LightList staticLights;
  LightList dynamicLights;  // never saved
  int32_t shadingKind;
  int32_t normalMode;
  Object3DList objects;
  Object3DList behaviourObjects;  // references, in joining order
  IntArray objectInts;
  PathList paths;
  ViewTransformList cameras;
  BSPTree* bspTree;  // owned; null when none
  GroupList groups;
  IntArray faceStream;
  IntArray streamOffsets;
  int32_t streamExtra;
  int32_t flags;
  int32_t userValueA;
  int32_t userValueB;
  PointerArray<Material> materialCache;    // run time: material per library index
  PointerArray<Model3D> subModelCache;     // run time: sub-model per library index
  PointerArray<LightMap> faceLightMapCache;  // run time: light map per face index
  Str name;
  Str userText;
  Str fileName;

private:
  // The behaviour pass in progress: the index in behaviourObjects of the next object to visit,
  // or -1 between passes. RemoveBehaviourObject keeps it on the same next object.
  int32_t behaviourWalkIndex = -1;
  void Construct(int32_t newFlags, Model3D* newParent);
  // Creates the three libraries this model then owns; false when one cannot be made (the
  // others are kept).
  bool CreateLibraries();
  void DeleteLibraries();
  void AddDefaultLight();
  void AddCamera(const char* cameraName);
  void AddDefaultGroup();
  void DropBSPTree();
  // Changed, steps 5: material numbers of the face stream follow a library change.
  void ShiftStreamMaterials(int32_t index, int32_t operation);
  // Maps the material number of every record of the run or per-face stream in place.
  void MapStreamMaterials(const IntArray& map);
  // The objects' bounds grow the box; used by ComputeBounds.
  void GrowBoundsByObjects();
  int ReadBody(TypeIO& stream);
  int ConvertOldStream();
  int RebuildStreamOffsets();
};

// Import filters for model files that are not ".3dd" or ".box"; none is registered here.
// Holds its filters as references.
extern FileFilterList modelImportFilters;

// Checks a model file's header (magic and version) and leaves the stream just after it, in
// text form when the file is a text file. 1 when accepted; fileVersion holds what was read.
int CheckModelHeader(FileIO& stream);

// The three magics a model file may begin with.
inline constexpr const char* kModelMagics[] = {"R3DD", "R3DO", "R3DW"};
