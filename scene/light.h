// Light, LightList and LightFaceSelector: a model's lights, the faces each one reaches and the
// light they give at a point.
#pragma once

#include <cstdint>

#include "core/arrays.h"
#include "core/list.h"
#include "core/str.h"
#include "core/type.h"
#include "core/type_io.h"
#include "core/vec.h"
#include "scene/bsp_tree.h"

class ByteArray;
class Fac;
class FacList;
class LightList;
class MaterialList;
class Model3D;

// What lights and light maps read from their model: its flags, faces, tree, face marks, lights
// and material library. LightModelDataOf fills it from a model; tools and tests that hold faces
// without a model fill it themselves. Every pointer may be null.
struct LightModelData {
  int32_t modelFlags = 0;
  FacList* faces = nullptr;          // the model's faces, by face index
  BSPTree* bspTree = nullptr;        // root of the model's tree
  ByteArray* faceMarks = nullptr;    // one mark byte per face
  LightList* staticLights = nullptr;
  LightList* dynamicLights = nullptr;
  MaterialList* materials = nullptr; // the top-level model's material library

  // Model flag bits that lighting tests.
  static constexpr int32_t kModelHasTree = 0x40;      // a BSP tree is present
  static constexpr int32_t kModelVisibility = 0x80;   // the tree carries visibility data
  static constexpr int32_t kModelShadows = 0x40000;   // lights cast shadows through the model
  static constexpr int32_t kModelColour = 0x100000;   // light maps in RGB565 colour
};

// The parts of a model that lighting reads; empty data for a null model.
LightModelData LightModelDataOf(Model3D* model);

// A point or directional light of a model, optionally limited to a cone and optionally casting
// shadows, with a linear fall-off beyond a range. It keeps the ascending list of the model's
// faces it can reach (litFaces), which light maps use.
class Light : public Type {
public:
  static constexpr int32_t kRevision = 1;

  // Flag bits.
  static constexpr int32_t kOn = 0x1;
  static constexpr int32_t kPoint = 0x2;          // clear: directional
  static constexpr int32_t kFactoryBit = 0x8;     // part of the factory's flags; tested nowhere
  static constexpr int32_t kCastsShadows = 0x10;
  static constexpr int32_t kFactoryFlags = 27;    // the registry's light

  // Defaults.
  static constexpr uint32_t kWhite = 0xFFFFFFFFu;
  static constexpr float kDefaultIntensity = 1.0f;
  static constexpr float kNoCone = 180.0f;        // a cone angle at or above this: no cone
  static constexpr float kDefaultRange = 32.0f;
  static constexpr float kDegreesToRadians = 0.017453292f;
  // A directional light's shadow segment runs this far against its direction.
  static constexpr float kDirectionalShadowLength = 1024.0f;
  // A shadow hit within this squared distance of the lit point does not shadow it.
  static constexpr float kShadowHitMinDistanceSquared = 0.01f;
  // Grey level weights of the colour bytes.
  static constexpr float kGreyRed = 0.3f;
  static constexpr float kGreyGreen = 0.59f;
  static constexpr float kGreyBlue = 0.11f;

  // The defaults: position 0, direction (1, 1, 1), intensity 1, white, no cone, range 32, no
  // fall-off, no lit faces, no leaf, no name.
  explicit Light(int32_t flags = kFactoryFlags, Model3D* model = nullptr);
  Light(const Vec& position, const Vec& direction, float intensity, float coneAngle, float range,
        float attenuation, int32_t flags, Model3D* model);
  ~Light() override = default;
  Light(const Light&) = delete;
  Light& operator=(const Light&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Record: [revision], position, direction, intensity, coneAngle, range, attenuation, flags,
  // colour, name, litFaces; then the leaf is looked up again in the model's tree. 0 at the
  // first stream error.
  int Read(TypeIO& stream) override;
  int Read(TypeIO& stream, const LightModelData& data);
  int Write(TypeIO& stream) override;

  // range + 1 / attenuation, or FLT_MAX without fall-off.
  float CutOffDistance() const;
  // The light's position lies in front of the face's plane and, with fall-off, within the
  // cut-off distance of the plane and of the polygon widened by it.
  bool ReachesFace(const Fac& face) const;

  // Empties litFaces and enters every face the light reaches, ascending: through the tree's
  // range selection when there is a tree, else testing every face in index order. 1.
  int CollectFaces();
  int CollectFaces(const LightModelData& data);
  // Enters a face index into litFaces before the first larger index, else at the end.
  void InsertLitFace(int32_t faceIndex);
  // leaf = the tree's leaf holding position, or null without a tree.
  void UpdateLeaf(const LightModelData& data);

  // The model's change notification for kinds faces, lights and BSP tree (ModelChange bits):
  // a changed tree looks up the leaf and collects again, as does a change of this light;
  // added and removed faces shift litFaces. 1 when the faces were collected again, else 0.
  int OnListChanged(int32_t index, int32_t kind, int32_t operation, Model3D* model);
  int OnListChanged(int32_t index, int32_t kind, int32_t operation, const LightModelData& data);

  // Light falling on a surface at point with unit normal: 0 when off, outside the cone or in
  // shadow (kCastsShadows and the model's kModelShadows), else the cosine of incidence times
  // the intensity less the fall-off beyond range. A light at the point itself, or a directional
  // light without a direction, has no direction to arrive from and gives 0; a cone without an
  // axis rejects nothing.
  float IntensityAt(const Vec& point, const Vec& normal);
  float IntensityAt(const Vec& point, const Vec& normal, const LightModelData& data) const;
  // (0.3 red + 0.59 green + 0.11 blue) / 255 of the colour bytes.
  float GreyLevel() const;
  // The red, green and blue bytes of the colour, 0..255 each.
  Vec ColourBytes() const;

  Vec position;
  Vec direction;
  float intensity;
  int32_t colour;  // 0xAARRGGBB; the alpha byte does not count
  float coneAngle;
  float range;
  float attenuation;
  int32_t flags;
  IntArray litFaces;  // ascending face indices
  BSPTree* leaf;      // not owned; null without a tree
  Model3D* model;     // not owned
  Str name;
};

// Registered "LightList": a model's lights. Accepts any object; reads by making lights with
// flags 0 for ownerModel.
class LightList : public List {
public:
  explicit LightList(Model3D* ownerModel = nullptr);

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  int ReadItem(TypeIO& stream) override;

  // The light at an index; null when out of range or not a Light.
  Light* LightAt(int32_t index);

  // Sum over the lights of IntensityAt times the light's grey level; each light reads its own
  // model, or the given data.
  float IntensityAt(const Vec& point, const Vec& normal);
  float IntensityAt(const Vec& point, const Vec& normal, const LightModelData& data);
  // Sum over the lights of the colour bytes (0..255 each) times IntensityAt.
  Vec ColorAt(const Vec& point, const Vec& normal);
  Vec ColorAt(const Vec& point, const Vec& normal, const LightModelData& data);

  // Dynamic light at a point with unit normal, summed over the lights (null: none) with
  // d = (L - p) . n x intensity, reduced beyond range by the fall-off, divided by the distance.
  // The intensity sum is limited to 1; the colour sum adds d / distance times the colour bytes
  // to out (the caller starts it at zero) without a limit.
  static float DynamicIntensityAt(LightList* lights, const Vec& point, const Vec& normal);
  static void DynamicColorAt(LightList* lights, const Vec& point, const Vec& normal, Vec& out);

  Model3D* ownerModel;  // not owned
};

// The range selection a light hands to BSPTree::SelectRange: the sphere of its cut-off
// distance around its position. Mode kCollect enters the reached faces into the light's
// litFaces; mode kMark sets kFaceMarkLit in the face marks of faces whose widened polygon holds
// the light's position.
class LightFaceSelector : public BSPRangeSelectInfo {
public:
  static constexpr int32_t kCollect = 0;
  static constexpr int32_t kMark = 1;
  static constexpr uint8_t kFaceMarkLit = 0x1;

  LightFaceSelector(Light* light, int32_t mode, const LightModelData& data);

  void Visit(const IntArray& faceIndices) override;

  Light* light;
  int32_t mode;
  const LightModelData* data;  // the faces and marks; not owned
};
