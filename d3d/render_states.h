// Render states of the Direct3D renderer: the render-flag bits it reads, the alpha-test table,
// and the arithmetic of fog, vertex alpha, tint and the camera's device transforms.
#pragma once

#include <cstdint>

#include "core/matrix.h"

class ViewTransform;

// Render-flag bits as the Direct3D renderer reads them (the material flag word).
constexpr uint32_t kD3DFlagTranslucent = 0x1;
constexpr uint32_t kD3DFlagUntextured = 0x2;
constexpr uint32_t kD3DFlagTwoSided = 0x80;
constexpr uint32_t kD3DFlagColourKey = 0x100;
constexpr uint32_t kD3DFlagAlphaModulated = 0x400;
constexpr uint32_t kD3DFlagAlphaTestMask = 0xE0000;
constexpr int kD3DFlagAlphaTestShift = 17;
constexpr uint32_t kD3DFlagNoDepthWrite = 0x100000;
constexpr uint32_t kD3DFlagNoDepthTest = 0x200000;

// Comparison functions of the alpha and depth tests, numbered as the device numbers them.
enum class D3DCompare : int32_t {
  never = 1,
  less = 2,
  equal = 3,
  lessEqual = 4,
  greater = 5,
  notEqual = 6,
  greaterEqual = 7,
  always = 8,
};

// Entries of the alpha-test table (index 0 is off).
constexpr int kAlphaTestEntries = 7;

// The alpha-test function of a flag word's bits 17-19. Index 7 has no entry and counts as off.
D3DCompare AlphaTestFunction(uint32_t flags);

// The device alpha reference of a material's 0..1 reference: trunc(reference x 256), held to
// 0..255 (a reference of 1.0 would otherwise name 256).
constexpr float kAlphaReferenceScale = 256.0f;
int32_t DeviceAlphaReference(float reference);

// Vertex alpha of an opacity: trunc(opacity x 255) in bits 24-31, the opacity held to 0..1.
constexpr float kOpacityToAlpha = 255.0f;
uint32_t VertexAlphaOf(float opacity);

// Vertex fog: the start as a fraction of the far distance and the alpha scale beyond it.
struct VertexFog {
  float startFraction = 0.0f;
  float scale = 0.0f;
};
// Fog scale is 255 / (1 - s) while 1 - s exceeds this.
constexpr float kFogMinRange = 0.0001f;
constexpr float kFogFullAlpha = 255.0f;
// The start fraction and scale for fog from start over far. A far of 0 or less (or values that
// are not finite) gives no fraction: false, and fog is left as it was.
bool ComputeVertexFog(float start, float far, VertexFog* out);
// The specular word of a vertex at normalised depth y: 255 up to the start, falling to 0 at
// the far plane, in the alpha byte (round to nearest, ties to even).
uint32_t VertexFogSpecular(float depth, const VertexFog& fog);

// The tint colour 0xFF000000 | r << 16 | g << 8 | b of three factors, each trunc(f x 255.99)
// held to 0..255 so that a factor above 1 cannot spill into the next byte.
constexpr float kTintScale = 255.99f;
uint32_t TintColourOf(const float tint[3]);

// The camera's view transform for the device: the far and zoom scaling taken out of the
// normalised view space and its axes (x right, y forward, z up) turned into the device's
// (x right, y up, z forward).
void DeviceViewMatrix(const ViewTransform& camera, Matrix* out);
// The perspective projection with Q = far / (far - near). False (out untouched) unless the
// camera is perspective, near > 0 and far > near.
bool DeviceProjectionMatrix(const ViewTransform& camera, Matrix* out);
