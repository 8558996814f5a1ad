// Object3D's seams to Model3D, the collision queries and the renderer: the one place that reaches
// into those classes for placed objects.
//
// The model's side is wired to Model3D, the collision side to the queries and the processors to
// the releaser the renderer library installs. Each body keeps its contract
// (see object3d_model_seams.h), including a null model.
#include "scene/object3d_model_seams.h"

#include "scene/collision.h"
#include "scene/model3d.h"
#include "scene/object_node.h"
#include "scene/smart_solid.h"

Model3D* ModelSubModelAt(Model3D* model, int32_t index) {
  return model != nullptr ? model->GetSubModel(index) : nullptr;
}

int32_t ModelSubModelCount(Model3D* model) {
  return model != nullptr ? model->GetSubModelCount() : 0;
}

Material* ModelMaterialAt(Model3D* model, int32_t index) {
  if (model == nullptr || index < 0 || index >= model->GetMaterialCount()) return nullptr;
  return model->GetMaterial(index);
}

int32_t ModelVertexCount(Model3D* model) {
  return model != nullptr ? model->GetVertexCount() : 0;
}

bool ModelGetBounds(Model3D* model, Vec& boundsMin, Vec& boundsMax) {
  if (model == nullptr) return false;
  boundsMin = model->GetBoundsMin();
  boundsMax = model->GetBoundsMax();
  return true;
}

int32_t ModelFlags(Model3D* model) { return model != nullptr ? model->GetFlags() : 0; }

int32_t ModelKeyFrameCount(Model3D* model) {
  return model != nullptr ? model->GetKeyFrameCount() : 0;
}

KeyFrame* ModelKeyFrameAt(Model3D* model, int32_t index) {
  return model != nullptr ? model->GetKeyFrames().FrameAt(index) : nullptr;
}

Object3DList* ModelObjects(Model3D* model) {
  return model != nullptr ? &model->GetObjects() : nullptr;
}

void ModelAddBehaviourObject(Model3D* model, Object3D* object) {
  if (model != nullptr) model->AddBehaviourObject(object);
}

void ModelRemoveBehaviourObject(Model3D* model, Object3D* object) {
  if (model != nullptr) model->RemoveBehaviourObject(object);
}

IServer* ModelGetServer(Model3D* model) {
  return model != nullptr ? model->GetServer() : nullptr;
}

void ModelBindNode(ObjectNode* node, int32_t index, Model3D* subModel) {
  if (node != nullptr) node->BindModel(index, subModel);
}

int ModelIsPointInside(Model3D* model, const Vec& point) {
  return model != nullptr ? model->IsPointInside(point) : 0;
}

int ProbeBehaviourAtPoint(SmartSolid* behaviour, const Vec& point, Object3D* querying,
                          int32_t queryFlags) {
  if (behaviour == nullptr) return 0;
  Vec points[4] = {point, point, point, point};
  RayIntersectsData probe;
  probe.SetSegments(points, 1);
  probe.ignore = querying;
  probe.flags = static_cast<uint32_t>(queryFlags);
  return behaviour->OnRayHit(&probe);
}

namespace {
GeometryProcessorReleaser processorReleaser = nullptr;
}  // namespace

void SetGeometryProcessorReleaser(GeometryProcessorReleaser releaser) {
  processorReleaser = releaser;
}

void ReleaseGeometryProcessor(GeometryProcessor* processor) {
  // Without a renderer library no processor can have been made.
  if (processor != nullptr && processorReleaser != nullptr) processorReleaser(processor);
}
