// Object3D's seams to Model3D and to the renderer and collision services it calls.
#pragma once

#include <cstdint>

#include "core/vec.h"

class GeometryProcessor;
class IServer;
class KeyFrame;
class Material;
class Model3D;
class Object3D;
class Object3DList;
class ObjectNode;
class SmartSolid;

// Every use that placed objects (and the behaviour framework on their behalf) make of a
// model's body goes through these functions, defined together in object3d_model_seams.cpp.
// Each one accepts a null model and then answers as a model without any such part would.

// --- Model3D --------------------------------------------------------------------------------

// Model3D::GetSubModel: the library's sub-model at index; null for a null model or an index
// outside 0 .. count - 1.
Model3D* ModelSubModelAt(Model3D* model, int32_t index);
// Number of sub-models in the model's library; 0 without one.
int32_t ModelSubModelCount(Model3D* model);
// The library's material at index; null for a null model or an index out of range.
Material* ModelMaterialAt(Model3D* model, int32_t index);
// Number of vertices of the model.
int32_t ModelVertexCount(Model3D* model);
// Model3D::GetBoundsMin / GetBoundsMax; false (outputs untouched) for a null model.
bool ModelGetBounds(Model3D* model, Vec& boundsMin, Vec& boundsMax);
// Model3D flags; 0 for a null model.
int32_t ModelFlags(Model3D* model);
// Key frames of the model: their count, and the frame at index (null out of range).
int32_t ModelKeyFrameCount(Model3D* model);
KeyFrame* ModelKeyFrameAt(Model3D* model, int32_t index);
// The model's placed objects; null for a null model.
Object3DList* ModelObjects(Model3D* model);
// Model3D::AddBehaviourObject / RemoveBehaviourObject: the behaviour list joined unless
// listed, left if listed. RemoveBehaviourObject is also called by an object's destructor, so
// it must be safe while the model is emptying its object list.
void ModelAddBehaviourObject(Model3D* model, Object3D* object);
void ModelRemoveBehaviourObject(Model3D* model, Object3D* object);
// Model3D::GetServer.
IServer* ModelGetServer(Model3D* model);
// ObjectNode::BindModel (index, sub-model): binds the node to the sub-model at index of the
// library (subModel is that sub-model, or null when there is none).
void ModelBindNode(ObjectNode* node, int32_t index, Model3D* subModel);

// --- Collision queries ------------------------------------------------------------------

// Model3D::IsPointInside: non-zero when the point (in the model's space) is in solid space.
int ModelIsPointInside(Model3D* model, const Vec& point);
// The probe of Object3D::TestPoint: a RayIntersectsData with one segment whose ends are both
// the world point, the querying object as the one that asks and the flags, handed to the
// behaviour's SmartSolid::OnRayHit. Returns the behaviour's answer.
int ProbeBehaviourAtPoint(SmartSolid* behaviour, const Vec& point, Object3D* querying,
                          int32_t queryFlags);

// --- Renderer ---------------------------------------------------------------------------

// Deletes an object's or node's geometry processor when the processor's own flag bit 0 says
// the holder owns it; otherwise leaves it alone. Processors are render objects: the renderer
// library installs the releaser, so the scene layer needs no renderer header.
void ReleaseGeometryProcessor(GeometryProcessor* processor);
using GeometryProcessorReleaser = void (*)(GeometryProcessor* processor);
void SetGeometryProcessorReleaser(GeometryProcessorReleaser releaser);
