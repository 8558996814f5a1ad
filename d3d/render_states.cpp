// Render states of the Direct3D renderer: alpha-test table, fog, vertex alpha, tint and the
// camera's device transforms.
#include "d3d/render_states.h"

#include <cmath>

#include "core/vec.h"
#include "render/view_transform.h"

namespace {

// The table's order is not the device numbering, so the index cannot simply be cast to D3DCompare.
// Flags 0x40000 give index 2, which is lessEqual, device number 4.
constexpr D3DCompare kAlphaTestTable[kAlphaTestEntries] = {
    D3DCompare::always,  D3DCompare::less,    D3DCompare::lessEqual,   D3DCompare::equal,
    D3DCompare::notEqual, D3DCompare::greater, D3DCompare::greaterEqual,
};

constexpr float kQuarterTurn = 90.0f;
constexpr int32_t kMaxByte = 255;

int32_t HoldByte(float value) {
  // The negated test also sends a NaN to 0. Both bounds come before the cast because converting an
  // out-of-range float to an integer is undefined.
  if (!(value > 0.0f)) return 0;
  if (value >= static_cast<float>(kMaxByte)) return kMaxByte;
  return static_cast<int32_t>(value);
}

}  // namespace

D3DCompare AlphaTestFunction(uint32_t flags) {
  const uint32_t index = (flags & kD3DFlagAlphaTestMask) >> kD3DFlagAlphaTestShift;
  if (index >= static_cast<uint32_t>(kAlphaTestEntries)) return D3DCompare::always;
  return kAlphaTestTable[index];
}

int32_t DeviceAlphaReference(float reference) {
  return HoldByte(reference * kAlphaReferenceScale);
}

uint32_t VertexAlphaOf(float opacity) {
  // The byte becomes unsigned before the shift, since 255 << 24 does not fit a signed 32-bit
  // integer. Opacity 0.5 gives 127.5, cut to 127, hence 0x7F000000.
  return static_cast<uint32_t>(HoldByte(opacity * kOpacityToAlpha)) << 24;
}

bool ComputeVertexFog(float start, float far, VertexFog* out) {
  if (out == nullptr || !(far > 0.0f) || !std::isfinite(far) || !std::isfinite(start))
    return false;
  const float s = start / far;
  out->startFraction = s;
  // A start at, beyond or almost at far gives scale 0, which avoids a zero or negative divisor and
  // leaves every vertex unfogged. Start 50 over far 100 gives fraction 0.5 and scale 510.
  out->scale = 1.0f - s > kFogMinRange ? kFogFullAlpha / (1.0f - s) : 0.0f;
  return true;
}

uint32_t VertexFogSpecular(float depth, const VertexFog& fog) {
  if (!(depth > fog.startFraction)) return static_cast<uint32_t>(kMaxByte) << 24;
  const float faded = std::nearbyint((depth - fog.startFraction) * fog.scale);
  const float alpha = kFogFullAlpha - faded;
  // With fraction 0.5 and scale 510, depth 0.75 fades by 127.5, rounded to 128, leaving alpha 127.
  // Depths past the far plane go negative here and are held at 0.
  return static_cast<uint32_t>(HoldByte(alpha)) << 24;
}

uint32_t TintColourOf(const float tint[3]) {
  const uint32_t r = static_cast<uint32_t>(HoldByte(tint[0] * kTintScale));
  const uint32_t g = static_cast<uint32_t>(HoldByte(tint[1] * kTintScale));
  const uint32_t b = static_cast<uint32_t>(HoldByte(tint[2] * kTintScale));
  return 0xFF000000u | r << 16 | g << 8 | b;
}

void DeviceViewMatrix(const ViewTransform& camera, Matrix* out) {
  Matrix m;
  m.MakeAxisRotation(Matrix::kRotationX, kQuarterTurn);
  Matrix flip;
  // Exchanging the forward and up axes is a reflection, which a rotation alone cannot produce, so
  // the quarter turn needs this mirrored y.
  flip.MakeScale(Vec(1.0f, -1.0f, 1.0f));
  m.PostMultiply(flip);
  const float h = camera.inverseScale.x;
  const float f = camera.inverseScale.y;
  Matrix unscale;
  unscale.MakeScale(Vec(h, f, h));
  // The unscaling goes in front because its factors belong to the axes before the turn, where y is
  // forward and carries the far distance.
  m.PreMultiply(unscale);
  *out = m;
}

bool DeviceProjectionMatrix(const ViewTransform& camera, Matrix* out) {
  if (!camera.IsPerspective()) return false;
  const float n = camera.near;
  const float f = camera.far;
  if (!(n > 0.0f) || !(f > n) || !std::isfinite(f)) return false;
  const float r = camera.inverseZoom;
  const float q = f / (f - n);
  const float w = 2.0f * r * n;
  const float d = w / n;
  const float invD = 1.0f / d;
  Matrix m;
  for (auto& row : m.m) {
    for (float& e : row) e = 0.0f;
  }
  m.m[0][0] = 2.0f * invD;
  m.m[1][1] = 2.0f * invD;
  // The terms reduce to 1/r on both screen axes, Q here and -Q x near below. Near 1 and far 5 give
  // Q 1.25: depth 1 maps to 0, and depth 5 to (6.25 - 1.25) / 5 = 1.
  m.m[2][2] = invD * q * d;
  m.m[2][3] = 1.0f;
  m.m[3][2] = -invD * q * w;
  m.kind = Matrix::kRotation | Matrix::kScale | Matrix::kTranslation;
  *out = m;
  return true;
}
