// Gamma correction: the 256-entry lookup built from the gamma setting, applied in place to one
// image or to every image of a model's materials.
#pragma once

#include <cstdint>

class Image;
class Model3D;

constexpr int32_t kGammaLevels = 11;  // setting 20 runs from 0 to 10
// The exponent of each level: level 5 keeps the curve straight, higher levels brighten.
extern const float kGammaExponents[kGammaLevels];
// Materials whose names begin with this and whose first image is 32-bit are left alone.
inline constexpr const char* kTerrainPrefix = "Terrain";

// The lookup for the current setting 20: clamps the setting into 0..10 (writing a clamped
// value back) and rebuilds the table when the level changed. entry i = int((i / 256)^e x 255.99).
const uint8_t* PrepareGammaLookup();
// The level the lookup was last built for; -1 before the first build.
int32_t GammaBuiltLevel();

// Corrects the image's pixels in place through the lookup, channel by channel at each pixel
// type's widths; an 8-bit image with a palette has its palette corrected instead. Alpha
// channels and the 1-5-5-5 top bit are kept; 8-bit alpha images are not touched. Null, empty
// or unknown images are left as they are.
void ApplyGamma(Image* image);
// ApplyGamma on every image of every material of the model, in material order, each
// material's images in order up to the first missing one; a material named "Terrain..." whose
// first image is 32-bit (a height field's height image) is skipped whole.
void ApplyGammaToLibrary(Model3D* model);
