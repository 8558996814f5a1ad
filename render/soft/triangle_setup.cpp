// Triangle set-up: the affine and perspective triangle rasterisers of the software renderer.
#include "render/soft/render_swiftmesh.h"
#include "render/soft/span_functions.h"

void RenderSwiftmesh::RasterTriangleAffine8(Point*, Point*, Point*, Image*) {}
void RenderSwiftmesh::RasterTriangleAffine16(Point*, Point*, Point*, Image*) {}
void RenderSwiftmesh::RasterTrianglePerspective(Point*, Point*, Point*, Image*) {}
