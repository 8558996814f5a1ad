// Model3D face stream: discarding the stream; building it.
//
// Building (CompressModels) waits for the stream builder: until it is written no stream is
// built and the call fails, so renderers find no stream and callers see 0.
#include "scene/model3d.h"

int Model3D::CompressModels(int32_t buildFlags, StatusMsg* progress) {
  (void)buildFlags;
  (void)progress;
  return 0;
}

void Model3D::DiscardStreams(int32_t scope) {
  flags &= ~kStreamsBuilt;
  faceStream.Clear();
  streamOffsets.Clear();
  streamExtra = 0;
  if (scope < 1 || scope > 3 || !IsTopLevel() || subModels == nullptr) return;
  TypeRef walk;
  for (Type* item = walk.First(*subModels); item != nullptr; item = walk.Next()) {
    if (item == this || !IsKindOf(item->GetType(), Model3D::ClassRecord())) continue;
    Model3D* subModel = static_cast<Model3D*>(item);
    const bool selected = scope == 1 ||
                          (scope == 2 && subModel->shadingKind == kShadingLightMapped) ||
                          (scope == 3 && subModel->shadingKind == kShadingVertex);
    if (selected) subModel->DiscardStreams(0);
  }
}

int Model3D::BuildStream(int32_t buildFlags) {
  (void)buildFlags;
  return 0;
}

int Model3D::ComputePlanarTexCoords() { return 0; }
