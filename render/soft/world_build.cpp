// World surfaces: entering the visible faces of a light-mapped model as surfaces and edges.
#include "render/soft/world_surfaces.h"

#include "render/point.h"

void BuildWorldSurfaces(RenderSwiftmesh*, PointArray&, const IntArray&, int32_t, int32_t,
                        const ByteArray&, const ByteArray&, const IntArray*,
                        const PointerArray<LightMap>&) {}
int32_t SelectLitMipLevel(const Material*, float, float) { return 0; }
