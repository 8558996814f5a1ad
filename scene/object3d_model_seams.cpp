// Object3D's seams to Model3D, the collision queries and the renderer: the one place that reaches
// into those classes for placed objects.
//
// Until the model container lands these answer as for a model without any part: no
// sub-models, materials, vertices, key frames or objects, no server, no solid space. Each
// body keeps its final contract (see object3d_model_seams.h), including a null model.
#include "scene/object3d_model_seams.h"

#include "scene/object_node.h"

Model3D* ModelSubModelAt(Model3D* model, int32_t index) {
  (void)model;
  (void)index;
  return nullptr;
}

int32_t ModelSubModelCount(Model3D* model) {
  (void)model;
  return 0;
}

Material* ModelMaterialAt(Model3D* model, int32_t index) {
  (void)model;
  (void)index;
  return nullptr;
}

int32_t ModelVertexCount(Model3D* model) {
  (void)model;
  return 0;
}

bool ModelGetBounds(Model3D* model, Vec& boundsMin, Vec& boundsMax) {
  (void)model;
  (void)boundsMin;
  (void)boundsMax;
  return false;
}

int32_t ModelFlags(Model3D* model) {
  (void)model;
  return 0;
}

int32_t ModelKeyFrameCount(Model3D* model) {
  (void)model;
  return 0;
}

KeyFrame* ModelKeyFrameAt(Model3D* model, int32_t index) {
  (void)model;
  (void)index;
  return nullptr;
}

Object3DList* ModelObjects(Model3D* model) {
  (void)model;
  return nullptr;
}

void ModelAddBehaviourObject(Model3D* model, Object3D* object) {
  (void)model;
  (void)object;
}

void ModelRemoveBehaviourObject(Model3D* model, Object3D* object) {
  (void)model;
  (void)object;
}

IServer* ModelGetServer(Model3D* model) {
  (void)model;
  return nullptr;
}

void ModelBindNode(ObjectNode* node, int32_t index, Model3D* subModel) {
  if (node == nullptr) return;
  // Without the model's bounds the node can only remember what it is to show and wait for
  // ObjectNode::Bind.
  node->modelIndex = index;
  node->model = subModel;
  node->nodeFlags |= ObjectNode::kUnbound;
}

int ModelIsPointInside(Model3D* model, const Vec& point) {
  (void)model;
  (void)point;
  return 0;
}

int ProbeBehaviourAtPoint(SmartSolid* behaviour, const Vec& point, Object3D* querying,
                          int32_t queryFlags) {
  (void)behaviour;
  (void)point;
  (void)querying;
  (void)queryFlags;
  return 0;
}

void ReleaseGeometryProcessor(GeometryProcessor* processor) {
  // No processor class exists yet, so no object can hold one it owns.
  (void)processor;
}
