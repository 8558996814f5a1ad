// BrushWorld and CompileBSP: brush faces, their union, and the solid/empty tree built over them.
#include "tools/lib/bsp_compiler.h"

#include "scene/bsp_tree.h"
#include "scene/fac.h"
#include "scene/vec_array.h"

int BrushWorld::AddBox(const Vec&, const Vec&, int32_t) { return 0; }

int BrushWorld::AddConvexBrush(const std::vector<Plane>&, int32_t) { return 0; }

bool BrushWorld::IsInside(const Vec&, float) const { return false; }

float BrushWorld::DistanceToNearestPlane(const Vec&) const { return 0.0f; }

int BrushWorld::GetBounds(Vec&, Vec&) const { return 0; }

int CompileBSP(const BrushWorld&, VecArray&, FacList&, BSPTree&, BSPCompileStats*) { return 0; }

int BuildFaceStream(FacList&, IntArray&, IntArray&) { return 0; }
