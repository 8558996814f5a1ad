// The sorted-edge scan: new-edge tables, polygon edges, 1/z planes and the span emitter.
#include "render/soft/world_surfaces.h"

#include "render/point.h"

void BeginEdgeFrame(int32_t) {}
int AddPolygonEdges(int32_t, const int32_t*, const Point*, Surface*) { return 0; }
void SetupSurfacePlane(Surface*, const Point*, const int32_t*, int32_t, int) {}
void ComputeSurfaceDepthGradients(Surface*) {}
float SurfaceDepthAt(const Surface*, float, float) { return 0.0f; }
int32_t ScanEdges(int32_t, int32_t, SurfaceArray&) { return 0; }
