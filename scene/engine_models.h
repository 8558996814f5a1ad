// The engine interface on the model side: the list of models and views handed out, model
// names and loading, merging model files into a world's libraries, library lookups, the
// collision entry points and the default palette. Views are made in render/engine_views.h and
// the sound calls are in audio_net/engine_sounds.h.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/vec.h"

class IServer;
class Image;
class KeyFrame;
class Library;
class Material;
class Model3D;
class Object3D;
class Palette;
class RayIntersectsData;
class Type;

// Result codes.
constexpr int kApiOk = 0;
constexpr int kApiNotOurs = -8;         // not a handle made here
constexpr int kApiNullArgument = -9;    // a required argument is null
constexpr int kApiNoMemory = -11;
constexpr int kApiShadeTableFailed = -13;

// Owns every model made by CreateModel and every view made by CreateView; what is still in it
// is destroyed at exit.
extern List apiModelsAndViews;

// ---- Models and views ---------------------------------------------------------------------------

// A new top-level model (flags 1, no parent) in apiModelsAndViews: *out and 0; -9 for a null
// out; -11 when it cannot be made or listed (a made model is destroyed).
int CreateModel(Model3D** out);
// Destroys a model or view of apiModelsAndViews: 0; -9 for null; -8 when it is not listed or
// cannot be removed (nothing destroyed).
int DestroyModelOrView(Type* modelOrView);
// Copies the palette's colours into the default palette and rebuilds the shade table: 0; -9 for
// a null palette (or no default palette); -13 when the shade table cannot be built.
int SetDefaultPalette(Palette* palette);

// ---- Model properties and loading ---------------------------------------------------------------

const char* GetModelName(Model3D* model);  // null when never set
void SetModelName(Model3D* model, const char* text);
// Non-zero keeps colours (clears both load-option bits); zero sets both, so the next read
// converts colour data to grey.
void SetModelColourLoading(Model3D* model, int keepColours);
// fileName := name, then Model3D::Load; its result.
int LoadModelFile(Model3D* model, const char* fileName);
// Merges a model file (from the library, or the file itself without one) into the model's
// libraries: materials, sub-models and sounds whose names are new are appended, namesakes are
// dropped, and every index inside the added parts is translated. 1, or 0 when the file does not
// load or an insertion fails (what was merged before stays).
int AddModelFile(Model3D* model, const char* name, Library* library);
// Merges a model file replacing the libraries' materials and sub-models of the same name in
// place (new names are appended); the file's sounds are not taken. 1, or 0 when the file does not
// load or memory runs out.
int OverlayModelFile(Model3D* model, const char* name, Library* library);
// Binds the model to a server (null unbinds the model side only).
void AttachModelServer(Model3D* model, IServer* server);
IServer* GetModelServer(Model3D* model);
const Vec* GetModelBoundsMin(Model3D* model);
const Vec* GetModelBoundsMax(Model3D* model);

// ---- Lookups (names compare byte for byte; with a name the index is not used) -------------------

Material* FindMaterial(Model3D* model, int32_t index, const char* name);
Model3D* FindSubModel(Model3D* model, int32_t index, const char* name);
KeyFrame* FindKeyFrame(Model3D* model, int32_t index, const char* name);
int32_t GetModelKeyFrameCount(Model3D* model);
// The image at the index of the material's image list; null out of range.
Image* GetMaterialImage(Material* material, int32_t index);
float GetMaterialOpacity(Material* material);

// ---- Collision entry points ---------------------------------------------------------------------

// Sweeps start..end with the radius through the model; *outThing is the object hit when the thing
// hit is exactly an Object3D, else null. True when anything was hit.
bool SweepModel(Model3D* model, Object3D** outThing, const Vec& start, const Vec& end, float radius,
                Vec& hitPoint, Vec& hitNormal, Type* ignore, uint32_t queryFlags);
int IsPointInModel(Model3D* model, const Vec& point);
int32_t QueryModelObjects(Model3D* model, RayIntersectsData* query);
