// Triangle clipping: recursive clippers against the frustum and the window planes.
#include "render/soft/render_swiftmesh.h"

void RenderSwiftmesh::ClipTriangle(Point*, Point*, Point*, int32_t, int32_t) {}
void RenderSwiftmesh::ClipTriangleUserPlane(Point*, Point*, Point*, int32_t, int32_t, int32_t) {}
