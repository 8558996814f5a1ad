// RenderDirect3D: the renderer of CRF-D3D, drawing through the 3D device of a Direct3D display.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/matrix.h"
#include "d3d/image_caches.h"
#include "d3d/pointer_hash_map.h"
#include "d3d/render_states.h"
#include "render/render3d.h"
#include "scene/pointer_array.h"

#include "platform/device3d.h"

class Direct3DTexture;
class Direct3DTextureList;
class Image;
class LightMap;
class Material;
class PolygonNode;

// A device vertex with diffuse and specular colours and one coordinate pair (28 bytes). The
// specular alpha byte carries vertex fog.
struct D3DVertex {
  float x, y, z;
  uint32_t diffuse;
  uint32_t specular;
  float u, v;
};
static_assert(sizeof(D3DVertex) == 28);
// A light-mapped vertex: specular and two coordinate pairs, texture then light map (32 bytes).
struct D3DLightMapVertex {
  float x, y, z;
  uint32_t specular;
  float u0, v0, u1, v1;
};
static_assert(sizeof(D3DLightMapVertex) == 32);
// A 2-D image vertex: diffuse and one coordinate pair (24 bytes).
struct D3DImageVertex {
  float x, y, z;
  uint32_t diffuse;
  float u, v;
};
static_assert(sizeof(D3DImageVertex) == 24);

// The renderer. It has a device only while bound to a view whose display is a Direct3D display
// with a mode set; it owns its textures, image caches and arrays, never the device.
class RenderDirect3D : public Render3D {
public:
  // Bits ORed into the base's kind, capabilities and extra capabilities.
  static constexpr int32_t kCapabilities = 0x1CFF;
  static constexpr int32_t kExtraCapabilities = 0xDB;
  // Staging vertices kept ready; polygons with more grow the arrays.
  static constexpr int32_t kStagingVertices = 32;
  // A device texture limit of 0 counts as this.
  static constexpr int32_t kDefaultMaxTexture = 256;

  RenderDirect3D();
  ~RenderDirect3D() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // ---- Slots -------------------------------------------------------------------------------
  int SetModelView(ModelView* newView) override;
  int SetModel(Model3D* newModel) override;
  int SetScreenSize(int32_t width, int32_t height) override;
  int SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
  int SetupFog(int on, float start, float end, uint32_t colour) override;
  void ClearViewport(int32_t clearFlags, uint32_t colour, float depth) override;
  int RenderView(int32_t clear, uint32_t background) override;
  void PresentRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
  void Present() override;
  void FillRect2D(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel) override;
  int SetMaterial(Material* material, int32_t materialFlags, float opacity) override;
  void DrawTexturedRect(float x, float y, float w, float h, float u, float v, float tw, float th,
                        float depth) override;
  void DrawImage(int32_t x, int32_t y, int32_t w, int32_t h, Image* image, int32_t sx,
                 int32_t sy, int32_t imageFlags, float alpha) override;
  void DrawLine(Point* a, Point* b) override;
  void DrawTriangle(Point* a, Point* b, Point* c) override;
  int DrawModel(Model3D* model, int32_t unused1, int32_t drawFlags, const int32_t* colourBytes,
                int32_t keyFrame, float time, int32_t unused2, int32_t unused3,
                float unusedScale, GeometryProcessor* processor) override;
  int DrawObject(Object3D* object, int32_t flag) override;
  int DrawNode(GroupNode* node, GroupNode* parallel, int32_t value) override;
  int DrawHeightField(int32_t tilesPerImage, Image* heights, const Matrix* transform) override;

  // ---- Operations of the renderer's own ----------------------------------------------------
  // Takes over the display's interfaces (a null device detaches) and sets the device up.
  void AttachDevice(Device3DDraw* newDraw, Device3DDevice* newDevice, Device3DViewport* newViewport);
  void ReleaseImageCaches();
  void SetupDeviceTransforms();
  void DrawWorld();
  void ApplyRenderFlags(uint32_t flags, float opacity);
  void SelectMaterial(int32_t index, uint32_t flags, float opacity);
  void SubmitTriangle(Point* a, Point* b, Point* c);
  int DrawFaceStream(Model3D* drawn, Point* pts, int32_t materialIndex);
  void DrawWorldModel(Model3D* world);
  int DrawLightMappedFaces(Model3D* world, Point* pts, int32_t pointCount);
  void DrawPolygonNodes();
  void DrawPolygonNode(PolygonNode* node);

  Device3DDevice* GetDevice() const { return device; }
  Direct3DTextureList* GetTextures() const { return textures; }
  int IsInScene() const { return inScene; }
  float GetTextureScaleU() const { return textureScaleU; }
  const VertexFog& GetVertexFog() const { return fog; }
  int HasTableFog() const { return tableFog; }
  uint32_t GetCurrentFlags() const { return currentFlags; }
  uint32_t GetVertexAlpha() const { return vertexAlpha; }
  int32_t GetCurrentMaterialIndex() const { return currentMaterialIndex; }
  int32_t BlittedImageCount() const { return blittedImages.Count(); }
  int32_t SurfaceImageCount() const { return surfaceImages.Count(); }
  BlittedImage* FindBlittedImage(Image* image) const { return blittedMap.Find(image); }
  // Sends the triangles gathered since the last state change as one triangle list.
  void FlushTriangles();
  // Staging capacity in vertices (grows for larger polygons).
  int32_t StagingCapacity() const { return stagingCapacity; }

  // ---- Fields --------------------------------------------------------------------------------
  // The display's interfaces, none owned; device null = not attached.
  Device3DDraw* directDraw = nullptr;
  Device3DDevice* device = nullptr;
  Device3DViewport* viewport = nullptr;
  Device3DSurface* renderTarget = nullptr;
  Device3DSurface* depthSurface = nullptr;
  Device3DDescription hardwareDesc{};
  Device3DDescription emulationDesc{};
  int32_t blendStages = 0;
  uint32_t baseAlphaOp = DEVICE3D_TOP_SELECT_ARG2;
  int32_t maxTextureWidth = kDefaultMaxTexture;
  int32_t maxTextureHeight = kDefaultMaxTexture;
  int32_t tableFog = 0;
  VertexFog fog;
  float textureScaleU = 1.0f, textureScaleV = 1.0f;
  float currentOpacity = 1.0f;
  uint32_t currentFlags = 0;
  int32_t currentMaterialIndex = -1;
  uint32_t vertexAlpha = 0xFF000000u;
  float previousAlphaReference = -1.0f;
  float currentAlphaReference = 0.0f;
  Material* currentMaterial = nullptr;
  Direct3DTexture* currentTexture = nullptr;
  Direct3DTextureList* textures = nullptr;  // owned
  PointerArray<Direct3DTexture> materialSlots;
  PointerArray<Direct3DTexture> lightMapSlots;
  List blittedImages;  // BlittedImage, owned
  PointerHashMap<Image, BlittedImage> blittedMap;
  List surfaceImages;  // DDSurfaceObj, owned
  PointerHashMap<Image, DDSurfaceObj> surfaceMap;
  Matrix objectLighting;
  int32_t objectNesting = 0;
  int32_t inScene = 0;

private:
  // Starts the scene when not in one; false when the device refuses.
  bool EnsureScene();
  // Every device call but a batched triangle sends the pending triangles first.
  void RS(int32_t state, uint32_t value) {
    FlushTriangles();
    Device3DSetRenderState(device, state, value);
  }
  void TSS(int32_t stage, int32_t state, uint32_t value) {
    FlushTriangles();
    Device3DSetTextureStageState(device, stage, state, value);
  }
  void BindTexture(Direct3DTexture* texture);
  void ClearInterfaces();
  // Room for n staging vertices of both layouts; false when it cannot be had.
  bool ReserveStaging(int32_t n);
  void FillVertex(D3DVertex& out, const Point& p, bool fogged) const;
  // The near-plane position of a viewport pixel (x, y).
  void NearPlanePoint(float x, float y, float out[3]) const;
  void DrawImageTextured(int32_t x, int32_t y, int32_t w, int32_t h, Image* image, int32_t sx,
                         int32_t sy);
  void DrawImageBlit(int32_t x, int32_t y, int32_t w, int32_t h, Image* image, int32_t sx,
                     int32_t sy);
  Material* CachedMaterial(Model3D* from, int32_t index) const;
  GeometryProcessor* SelectObjectProcessor(Object3D* object, Model3D* sub, Material* material);
  GeometryProcessor* SelectNodeProcessor(class ObjectNode* node, Model3D* sub,
                                         Material* material);
  void LightProcessors(Model3D* from, Object3D* object);

  // Triangles of one state gathered for one draw call (kBatchVertices at most).
  static constexpr int32_t kBatchVertices = 3 * 1024;
  D3DVertex* batch = nullptr;
  int32_t batchCount = 0;
  D3DVertex* staging = nullptr;
  D3DLightMapVertex* lightStaging = nullptr;
  int32_t stagingCapacity = 0;
};
