// GeometryProcessor and its seven variants: vertex colours and texture coordinates of
// transformed points, shared by both renderers, with one static instance of each variant.
#pragma once

#include <cstdint>

#include "core/type.h"
#include "core/vec.h"
#include "render/point.h"

class Material;
class Render3D;

// Fills what transformed points still lack before a mesh is rasterised: the colour the
// rasteriser shades with and, for per-vertex textured meshes, the texture coordinates.
// Processors are not persisted (Read and Write answer 0).
class GeometryProcessor : public Type {
public:
  // Bit of flags: owned by the object or node that holds it and deleted with it.
  static constexpr int32_t kOwnedByHolder = 0x1;

  GeometryProcessor() : flags(0) {}

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Fills point i (0 .. count - 1) from position i, packed coordinate i (u in the high and v in
  // the low 16 bits, both unsigned), colour i (0x00RRGGBB) and normal i. zero is always 0 and
  // the material is not used. A variant returns 1, or 0 when an array it reads is null (the
  // attribute that array feeds is then left as it was). The base does nothing and returns 0.
  virtual int Process(Render3D* renderer, const Vec* positions, Point* points, int32_t count,
                      int32_t zero, const int32_t* packedCoords, const int32_t* colours,
                      const Vec* normals, Material* material);
  // eyeOut = eye, lightOut = light; 0. No variant replaces it.
  virtual int PrepareLighting(const Vec& eye, const Vec& light, Vec& eyeOut, Vec& lightOut);

  int32_t flags;
};

// Constant colour, texture coordinates from the packed per-vertex coordinates.
class GP_VertexTexture_AmbientGouraud : public GeometryProcessor {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
  int Process(Render3D* renderer, const Vec* positions, Point* points, int32_t count,
              int32_t zero, const int32_t* packedCoords, const int32_t* colours,
              const Vec* normals, Material* material) override;

  uint32_t colour = 0xFFFFFFFFu;  // set by the renderer each frame
};

// The vertex's stored colour, texture coordinates from the packed per-vertex coordinates.
class GP_VertexTexture_StaticGouraud : public GeometryProcessor {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
  int Process(Render3D* renderer, const Vec* positions, Point* points, int32_t count,
              int32_t zero, const int32_t* packedCoords, const int32_t* colours,
              const Vec* normals, Material* material) override;
};

// A directional light's colour scale at full strength (colour component 1.0).
constexpr float kLightFullScale = 255.0f;

// One directional light (the renderer's light direction), texture coordinates from the packed
// per-vertex coordinates.
class GP_VertexTexture_UniDynamicGouraud : public GeometryProcessor {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
  int Process(Render3D* renderer, const Vec* positions, Point* points, int32_t count,
              int32_t zero, const int32_t* packedCoords, const int32_t* colours,
              const Vec* normals, Material* material) override;
  // Light colour components in 0 .. 1: each scale = component x 255.
  void SetLightColour(float r, float g, float b);

  float redScale = kLightFullScale;
  float greenScale = kLightFullScale;
  float blueScale = kLightFullScale;
};

// Constant colour; texture coordinates come with the face stream.
class GP_FacetTexture_AmbientGouraud : public GeometryProcessor {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
  int Process(Render3D* renderer, const Vec* positions, Point* points, int32_t count,
              int32_t zero, const int32_t* packedCoords, const int32_t* colours,
              const Vec* normals, Material* material) override;

  uint32_t colour = 0xFFFFFFFFu;  // set by the renderer each frame
};

// The vertex's stored colour; texture coordinates come with the face stream.
class GP_FacetTexture_StaticGouraud : public GeometryProcessor {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
  int Process(Render3D* renderer, const Vec* positions, Point* points, int32_t count,
              int32_t zero, const int32_t* packedCoords, const int32_t* colours,
              const Vec* normals, Material* material) override;
};

// One directional light; texture coordinates come with the face stream.
class GP_FacetTexture_DynamicGouraud : public GeometryProcessor {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
  int Process(Render3D* renderer, const Vec* positions, Point* points, int32_t count,
              int32_t zero, const int32_t* packedCoords, const int32_t* colours,
              const Vec* normals, Material* material) override;
  void SetLightColour(float r, float g, float b);

  float redScale = kLightFullScale;
  float greenScale = kLightFullScale;
  float blueScale = kLightFullScale;
};

// White, with sphere-map texture coordinates of the view direction reflected about the normal.
class GP_EnvironmentMap : public GeometryProcessor {
public:
  // Centre and radius of the sphere map in texture units.
  static constexpr float kSphereCentre = 16383.5f;
  static constexpr uint32_t kColour = 0xFFFFFFFFu;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
  // Needs the renderer (its eye position), positions and normals; a vertex whose reflected
  // direction points straight down -z, or that sits on the eye, maps to the map's centre.
  int Process(Render3D* renderer, const Vec* positions, Point* points, int32_t count,
              int32_t zero, const int32_t* packedCoords, const int32_t* colours,
              const Vec* normals, Material* material) override;
};

// Directional light: each channel d x scale (d = light . normal) limited to [32, 255] and
// rounded to the nearest integer; colour red << 16 | green << 8 | blue, alpha 0.
constexpr float kDynamicLightFloor = 32.0f;
constexpr float kDynamicLightCeiling = 255.0f;
uint32_t DirectionalLightColour(const Vec& light, const Vec& normal, float redScale,
                                float greenScale, float blueScale);

// The static instances both renderers use, built at program start and destroyed at exit. The
// dynamic ones start white; the renderers set the ambient colours each frame.
extern GP_VertexTexture_AmbientGouraud gpVertexTextureAmbientGouraud;
extern GP_VertexTexture_StaticGouraud gpVertexTextureStaticGouraud;
extern GP_VertexTexture_UniDynamicGouraud gpVertexTextureUniDynamicGouraud;
extern GP_FacetTexture_AmbientGouraud gpFacetTextureAmbientGouraud;
extern GP_FacetTexture_StaticGouraud gpFacetTextureStaticGouraud;
extern GP_FacetTexture_DynamicGouraud gpFacetTextureDynamicGouraud;
extern GP_EnvironmentMap gpEnvironmentMap;
