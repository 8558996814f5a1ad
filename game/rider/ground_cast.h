// CastToGround: the downward ray that finds the solid ground under a wheel or a gate marker,
// passing through trigger volumes (regions, gates) that only mark the world.
#pragma once

#include "core/vec.h"

class Model3D;
class Type;

// The segment start..end against the world's solid things, ignoring the object; true with the
// nearest hit point and normal. Objects that take part in queries only as triggers (flag
// 0x400000 without the collidable flag 0x4000) are not ground: a rider would otherwise ride on
// the top of a water region's box.
bool CastToGround(Model3D* world, const Vec& start, const Vec& end, Type* ignore, Vec& hitPoint,
                  Vec& hitNormal);
