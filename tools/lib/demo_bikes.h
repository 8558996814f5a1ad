// DemoBikes: the demo set's bikes (eight frames and forks, the gears), the wheel, the shadow,
// the missed-gate marker, the rider skin materials and the camera marker's picture.
#pragma once

#include <cstdint>
#include <string>

class Image;
class Material;
class Model3D;

constexpr int32_t kDemoBikeCount = 8;
constexpr int32_t kDemoSkinsPerGender = 6;

// The bike models of row i (0..7): "frame1".."frame8" and "fork1".."fork8".
std::string DemoBikeFrameName(int32_t row);
std::string DemoBikeForkName(int32_t row);
// The skin material of a rider: "mskin1".."mskin6", "fskin1".."fskin6".
std::string DemoSkinName(bool male, int32_t skin);

// Index of the box's material of that name, adding a new one made by make when it has none;
// -1 when it cannot be added.
int32_t DemoMaterialIndex(Model3D& box, const std::string& name);

// Each adds its materials and sub-models to a top-level box; reduced gives the software
// overlays' versions (smaller textures, fewer sides). 1, or 0 when memory runs out.
int AddDemoBikes(Model3D& box, bool reduced);          // frames, forks, "gears"
int AddDemoWheel(Model3D& box, bool reduced);          // "wheel"
int AddDemoShadow(Model3D& box);                       // "shadow"
int AddDemoMissedGateMarker(Model3D& box, bool reduced);  // "missed gate marker"
int AddDemoSkins(Model3D& box, bool reduced);          // the twelve skin materials

class DemoMesh;
// The whole bike of row (0..7) as one mesh, as a race puts it together: the frame, the fork
// with its bars straight, both wheels at their axles and the gears; its materials are added to
// the box. 1, or 0 when memory runs out or the row is not a bike's.
int AddDemoBikeMesh(Model3D& box, int32_t row, bool reduced, DemoMesh& mesh);

// The camera marker's picture: a 32 x 32 8-bit camera icon on index 0 (transparent).
Image* NewDemoCameraImage();
