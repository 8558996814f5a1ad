// Model3D static lighting: vertex normals and the static shading of vertex-shaded meshes.
//
// The container calls these when vertices or lights change. Until the static lighting is
// written they leave the arrays as they are: no normal is computed and no vertex is shaded.
#include "scene/model3d.h"

int Model3D::VertexNormal(int32_t index, Vec& out) {
  (void)index;
  out = Vec(0.0f, 0.0f, 1.0f);
  return 0;
}

int Model3D::ComputeVertexNormals(StatusMsg* status) {
  (void)status;
  return 0;
}

void Model3D::ComputeShading(StatusMsg* status) { (void)status; }

void Model3D::LightIntensityAt(const Vec& point, const Vec& normal, float& out, int32_t which) {
  (void)point;
  (void)normal;
  (void)which;
  out = 0.0f;
}

void Model3D::LightColourAt(const Vec& point, const Vec& normal, Vec& out, int32_t which) {
  (void)point;
  (void)normal;
  (void)which;
  out = Vec();
}
