// Model faces: materials and blend modes, single triangles and a model's face stream as triangles.
#include "render/soft/render_swiftmesh.h"
#include "render/soft/span_functions.h"

int RenderSwiftmesh::SetMaterial(Material*, int32_t, float) { return 1; }
void RenderSwiftmesh::SelectBlendMode(int32_t, float, const uint8_t*) {}
void RenderSwiftmesh::DrawTriangle(Point*, Point*, Point*) {}
int RenderSwiftmesh::DrawModelTriangles(Model3D*, int32_t) { return 0; }
