// World span drawing: texture preparation with the lit-surface cache, mapping and depths.
#include "render/soft/world_surfaces.h"

void DrawWorldSpans(RenderSwiftmesh*) {}
void ComputeSurfaceTextureGradients(Surface*, float, float) {}
