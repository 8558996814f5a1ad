// GeometryProcessor and its seven variants: registration, the colour and texture-coordinate
// fills, and the static instances.
#include "render/geometry_processor.h"

#include <cmath>

#include "render/render3d.h"
#include "scene/object3d_model_seams.h"

// Fills the colour and, in some variants, the texture coordinates of an array of points from
// parallel arrays that hold one entry per vertex. The Process of a variant first settles the empty
// and null cases, then uses the small fill helpers in the unnamed namespace; the environment map
// works out its coordinates itself. Directional light goes through DirectionalLightColour, fed by
// the renderer's light direction and the scales last given to SetLightColour. Those scales and the
// ambient colours are state of the instance, so they must be set before the Process call that is
// to use them.
CRF_REGISTER_TYPE(GeometryProcessor, "GeometryProcessor", DefaultFactory<GeometryProcessor>,
                  Type::ClassRecord());
CRF_REGISTER_TYPE(GP_VertexTexture_AmbientGouraud, "GP_VertexTexture_AmbientGouraud",
                  DefaultFactory<GP_VertexTexture_AmbientGouraud>,
                  GeometryProcessor::ClassRecord());
CRF_REGISTER_TYPE(GP_VertexTexture_StaticGouraud, "GP_VertexTexture_StaticGouraud",
                  DefaultFactory<GP_VertexTexture_StaticGouraud>,
                  GeometryProcessor::ClassRecord());
CRF_REGISTER_TYPE(GP_VertexTexture_UniDynamicGouraud, "GP_VertexTexture_UniDynamicGouraud",
                  DefaultFactory<GP_VertexTexture_UniDynamicGouraud>,
                  GeometryProcessor::ClassRecord());
CRF_REGISTER_TYPE(GP_FacetTexture_AmbientGouraud, "GP_FacetTexture_AmbientGouraud",
                  DefaultFactory<GP_FacetTexture_AmbientGouraud>,
                  GeometryProcessor::ClassRecord());
CRF_REGISTER_TYPE(GP_FacetTexture_StaticGouraud, "GP_FacetTexture_StaticGouraud",
                  DefaultFactory<GP_FacetTexture_StaticGouraud>,
                  GeometryProcessor::ClassRecord());
CRF_REGISTER_TYPE(GP_FacetTexture_DynamicGouraud, "GP_FacetTexture_DynamicGouraud",
                  DefaultFactory<GP_FacetTexture_DynamicGouraud>,
                  GeometryProcessor::ClassRecord());
CRF_REGISTER_TYPE(GP_EnvironmentMap, "GP_EnvironmentMap", DefaultFactory<GP_EnvironmentMap>,
                  GeometryProcessor::ClassRecord());

// The base constructor sets flags to 0, so these instances do not carry kOwnedByHolder and
// ReleaseOwnedProcessor leaves them alone. Setting that bit on one of them would make a holder
// call delete on an object with static storage.
GP_VertexTexture_AmbientGouraud gpVertexTextureAmbientGouraud;
GP_VertexTexture_StaticGouraud gpVertexTextureStaticGouraud;
GP_VertexTexture_UniDynamicGouraud gpVertexTextureUniDynamicGouraud;
GP_FacetTexture_AmbientGouraud gpFacetTextureAmbientGouraud;
GP_FacetTexture_StaticGouraud gpFacetTextureStaticGouraud;
GP_FacetTexture_DynamicGouraud gpFacetTextureDynamicGouraud;
GP_EnvironmentMap gpEnvironmentMap;

namespace {

// Objects and scene nodes delete the processors they own through this.
void ReleaseOwnedProcessor(GeometryProcessor* processor) {
  // Ownership is decided by the flag alone, so a processor made with new needs kOwnedByHolder set
  // by whoever hands it over, or it is not deleted here. The flag is read through the pointer, so
  // null must not be passed.
  if (processor->flags & GeometryProcessor::kOwnedByHolder) delete processor;
}
// Registers the release function from a constructor, which lets it happen during static
// initialisation without an explicit setup call.
struct ProcessorReleaserInstaller {
  ProcessorReleaserInstaller() { SetGeometryProcessorReleaser(&ReleaseOwnedProcessor); }
};
// Exists only for the side effect of its constructor; nothing reads it, but removing it would
// leave the releaser unregistered.
ProcessorReleaserInstaller processorReleaserInstaller;

constexpr uint32_t kCoordShift = 16;
constexpr uint32_t kCoordMask = 0xFFFF;
constexpr int kRedShift = 16;
constexpr int kGreenShift = 8;

// One channel of the directional light: limited to [32, 255] (a NaN falls to the floor, so the
// conversion below is always defined) and rounded half up.
uint32_t LightChannel(float value) {
  if (value > kDynamicLightCeiling) value = kDynamicLightCeiling;
  // The negated comparison is what catches a NaN: it fails both value > ceiling and value >=
  // floor, so it is replaced here, whereas value < floor would let it through to the integer
  // conversion.
  if (!(value >= kDynamicLightFloor)) value = kDynamicLightFloor;
  // The value is positive by now, so adding a half and taking the floor rounds half up: 127.5
  // becomes 128 and 127.4 becomes 127. The ceiling of 255 stays 255, so the result fits in eight
  // bits.
  return static_cast<uint32_t>(std::floor(value + 0.5f));
}

// Texture coordinates of the VertexTexture variants: u from the high, v from the low 16 bits.
void FillPackedCoords(Point* points, int32_t count, const int32_t* packed) {
  for (int32_t i = 0; i < count; ++i) {
    // Made unsigned before the shift so that a set top bit is not carried down as a sign.
    // 0x80004000 gives u = 32768 and v = 16384; a signed shift would make u negative.
    const uint32_t word = static_cast<uint32_t>(packed[i]);
    points[i].u = static_cast<float>(word >> kCoordShift);
    points[i].v = static_cast<float>(word & kCoordMask);
  }
}

void FillColour(Point* points, int32_t count, uint32_t colour) {
  for (int32_t i = 0; i < count; ++i) points[i].colour = colour;
}

void FillStoredColours(Point* points, int32_t count, const int32_t* colours) {
  for (int32_t i = 0; i < count; ++i) points[i].colour = static_cast<uint32_t>(colours[i]);
}

// The directional light of the renderer at every vertex. False when the light cannot be had.
bool FillDirectionalLight(Render3D* renderer, Point* points, int32_t count, const Vec* normals,
                          float redScale, float greenScale, float blueScale) {
  // Checked before any write, so on failure the points keep the colours they had and the caller
  // can report 0.
  if (renderer == nullptr || normals == nullptr) return false;
  // Copied once before the loop, so one call lights all its vertices with the same vector.
  const Vec light = *renderer->GetLightDirection();
  for (int32_t i = 0; i < count; ++i) {
    points[i].colour =
        DirectionalLightColour(light, normals[i], redScale, greenScale, blueScale);
  }
  return true;
}

}  // namespace

// Takes the dot product of light and normal as the brightness and scales it per channel. Neither
// vector is normalised here, so their lengths affect the result. With d = 0.5 and scales 255, 255,
// 0 the channels are 128, 128 and 32, giving 0x808020; the zero scale still ends at the floor.
uint32_t DirectionalLightColour(const Vec& light, const Vec& normal, float redScale,
                                float greenScale, float blueScale) {
  const float d = light.x * normal.x + light.y * normal.y + light.z * normal.z;
  const uint32_t red = LightChannel(d * redScale);
  const uint32_t green = LightChannel(d * greenScale);
  const uint32_t blue = LightChannel(d * blueScale);
  // LightChannel keeps each channel within 255, so the shifted values cannot overlap and the top
  // byte stays 0.
  return red << kRedShift | green << kGreenShift | blue;
}

// ---- Base ----------------------------------------------------------------------------------

int GeometryProcessor::Process(Render3D*, const Vec*, Point*, int32_t, int32_t, const int32_t*,
                               const int32_t*, const Vec*, Material*) {
  return 0;
}

int GeometryProcessor::PrepareLighting(const Vec& eye, const Vec& light, Vec& eyeOut,
                                       Vec& lightOut) {
  eyeOut = eye;
  lightOut = light;
  return 0;
}

// ---- VertexTexture variants ----------------------------------------------------------------

int GP_VertexTexture_AmbientGouraud::Process(Render3D*, const Vec*, Point* points,
                                             int32_t count, int32_t, const int32_t* packedCoords,
                                             const int32_t*, const Vec*, Material*) {
  // An empty batch counts as success even with a null points array, while null points with a
  // positive count fail. So count 0 answers 1, and null points with count 5 answer 0. The other
  // variants open with the same test.
  if (points == nullptr || count <= 0) return count <= 0 ? 1 : 0;
  // Written before the coordinates are checked, so the points are coloured even when the call then
  // returns 0 for missing packed coordinates.
  FillColour(points, count, colour);
  if (packedCoords == nullptr) return 0;
  FillPackedCoords(points, count, packedCoords);
  return 1;
}

int GP_VertexTexture_StaticGouraud::Process(Render3D*, const Vec*, Point* points, int32_t count,
                                            int32_t, const int32_t* packedCoords,
                                            const int32_t* colours, const Vec*, Material*) {
  if (points == nullptr || count <= 0) return count <= 0 ? 1 : 0;
  // The two attributes are handled independently: a missing array clears the result but does not
  // stop the other from being filled. A return of 0 therefore does not mean that the points are
  // unchanged.
  int result = 1;
  if (colours != nullptr) FillStoredColours(points, count, colours);
  else result = 0;
  if (packedCoords != nullptr) FillPackedCoords(points, count, packedCoords);
  else result = 0;
  return result;
}

// Folds the factor of 255 into the scales once, so the vertex loop needs one multiplication per
// channel. A component of 0.5 stores 127.5, which at d = 1 yields 128. Nothing is clamped here;
// LightChannel limits the product later.
void GP_VertexTexture_UniDynamicGouraud::SetLightColour(float r, float g, float b) {
  redScale = r * kLightFullScale;
  greenScale = g * kLightFullScale;
  blueScale = b * kLightFullScale;
}

int GP_VertexTexture_UniDynamicGouraud::Process(Render3D* renderer, const Vec*, Point* points,
                                                int32_t count, int32_t,
                                                const int32_t* packedCoords, const int32_t*,
                                                const Vec* normals, Material*) {
  if (points == nullptr || count <= 0) return count <= 0 ? 1 : 0;
  int result = 1;
  // A null renderer or null normals leave the colours as they were, but the coordinates below are
  // still filled.
  if (!FillDirectionalLight(renderer, points, count, normals, redScale, greenScale, blueScale)) {
    result = 0;
  }
  if (packedCoords != nullptr) FillPackedCoords(points, count, packedCoords);
  else result = 0;
  return result;
}

// ---- FacetTexture variants -----------------------------------------------------------------

int GP_FacetTexture_AmbientGouraud::Process(Render3D*, const Vec*, Point* points, int32_t count,
                                            int32_t, const int32_t*, const int32_t*, const Vec*,
                                            Material*) {
  if (points == nullptr || count <= 0) return count <= 0 ? 1 : 0;
  // Only the colour is written; u and v keep whatever the points held.
  FillColour(points, count, colour);
  return 1;
}

int GP_FacetTexture_StaticGouraud::Process(Render3D*, const Vec*, Point* points, int32_t count,
                                           int32_t, const int32_t*, const int32_t* colours,
                                           const Vec*, Material*) {
  if (points == nullptr || count <= 0) return count <= 0 ? 1 : 0;
  if (colours == nullptr) return 0;
  FillStoredColours(points, count, colours);
  return 1;
}

// These scales are separate from those of GP_VertexTexture_UniDynamicGouraud, so a caller that
// draws with both kinds has to set the light colour on both.
void GP_FacetTexture_DynamicGouraud::SetLightColour(float r, float g, float b) {
  redScale = r * kLightFullScale;
  greenScale = g * kLightFullScale;
  blueScale = b * kLightFullScale;
}

int GP_FacetTexture_DynamicGouraud::Process(Render3D* renderer, const Vec*, Point* points,
                                            int32_t count, int32_t, const int32_t*,
                                            const int32_t*, const Vec* normals, Material*) {
  if (points == nullptr || count <= 0) return count <= 0 ? 1 : 0;
  return FillDirectionalLight(renderer, points, count, normals, redScale, greenScale, blueScale)
             ? 1
             : 0;
}

// ---- Environment map -----------------------------------------------------------------------

int GP_EnvironmentMap::Process(Render3D* renderer, const Vec* positions, Point* points,
                               int32_t count, int32_t, const int32_t*, const int32_t*,
                               const Vec* normals, Material*) {
  if (points == nullptr || count <= 0) return count <= 0 ? 1 : 0;
  // Comes before the null checks, so the points turn white even if the call returns 0 and leaves u
  // and v untouched.
  FillColour(points, count, kColour);
  if (renderer == nullptr || positions == nullptr || normals == nullptr) return 0;
  const Vec eye = *renderer->GetEyePosition();
  for (int32_t i = 0; i < count; ++i) {
    const Vec& p = positions[i];
    const Vec& n = normals[i];
    // The view direction reflected about the normal.
    const Vec d(p.x - eye.x, p.y - eye.y, p.z - eye.z);
    const float length = d.Length();
    // A vertex on the eye has no view direction: it reflects nothing.
    const float k = length > 0.0f ? 2.0f * (d.x * n.x + d.y * n.y + d.z * n.z) / length : 0.0f;
    const Vec r(d.x - k * n.x, d.y - k * n.y, d.z - k * n.z);
    // Sphere map: (0, 0, -1) has no finite image and goes to the centre with every other
    // direction whose denominator is not a positive number.
    const float rz = r.z + 1.0f;
    // Adding 1 to z before taking the length is the usual sphere-map construction. For r = (1, 0,
    // 0) the denominator is about 1.414.
    const float denominator = std::sqrt(r.x * r.x + r.y * r.y + rz * rz);
    // The comparison is false for zero and for NaN alike, so both give m = 0 and avoid a division
    // that has no usable result.
    const float m = denominator > 0.0f ? kSphereCentre / denominator : 0.0f;
    // The denominator is at least as large as the size of r.x or r.y, so for finite r the offset
    // stays within kSphereCentre and u and v lie in 0 .. 32767, apart from rounding. For r = (1,
    // 0, 0), m is about 11584.9, so u is about 27968.4 and v is 16383.5.
    points[i].u = kSphereCentre + r.x * m;
    // Subtracted rather than added, so v shrinks as the reflected direction turns towards +y.
    points[i].v = kSphereCentre - r.y * m;
  }
  return 1;
}
