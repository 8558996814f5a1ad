// RenderSwiftmesh: the software renderer - its buffers, working state and frame.
#pragma once

#include <cstdint>

#include "core/image.h"
#include "core/matrix.h"
#include "render/render3d.h"
#include "render/soft/texture_mappers.h"
#include "render/soft/world_surfaces.h"
#include "scene/lit_surface_pool.h"

class GroupNode;
class Material;
class Model3D;
class Object3D;
class PolygonNode;
struct Point;

// Render3D entirely in software. It owns a colour buffer and a 16-bit depth buffer and draws a
// frame of the bound model in a fixed order: world polygons through the sorted-edge span
// rasteriser (front to back, no overdraw), then placed objects and polygon nodes as
// depth-buffered triangles, then the fog and tint passes. The finished colour buffer goes to
// the bound view's Display.
//
// The stages live in their own files of render/soft/ (frame set-up here; world surfaces and
// edge scan, world spans, triangles, span functions, height fields and polygon nodes, fog and
// tint, 2-D drawing, objects and nodes elsewhere); this object is the one working state they
// share.
class RenderSwiftmesh : public Render3D {
public:
  // A triangle rasteriser: draws a projected triangle with the given texture.
  using TriangleRasteriser = void (RenderSwiftmesh::*)(Point* a, Point* b, Point* c,
                                                       Image* texture);

  // Bits of capabilities, extraCapabilities and kindFlags set at construction.
  static constexpr int32_t kCapabilities = 0x1DDF;
  static constexpr int32_t kExtraCapabilities = 0x1D3;
  static constexpr int32_t kKindFlags = kKindSoftware | kKindRenderer;  // 0xA

  // Surfaces per frame including the background entry 0.
  static constexpr int32_t kSurfaceCount = 4096;
  // Flags of the background surface (entry 0).
  static constexpr int32_t kBackgroundSurfaceFlags = 1;
  // Entries of each polygon clip index buffer; a clip result with kClipResultInB went into
  // clipIndexB, any other into clipIndexA.
  static constexpr int32_t kClipIndexCount = 32;
  static constexpr int32_t kClipResultInB = 0x200;
  // Size of the 8-bit tint remap.
  static constexpr int32_t kTintRemapSize = 256;

  // Mark bytes: a visible vertex, a visible face; both when the model has no tree.
  static constexpr uint8_t kMarkVertex = 0x01;
  static constexpr uint8_t kMarkFace = 0x02;
  static constexpr uint8_t kMarkAll = kMarkVertex | kMarkFace;

  // Model shading kinds the frame tells apart.
  static constexpr int32_t kShadingVertex = 1;     // vertex-shaded mesh, drawn as triangles
  static constexpr int32_t kShadingLightMap = 2;   // light-mapped world polygons
  // Texture-coordinate mode bit: coordinates per vertex.
  static constexpr int32_t kTexCoordsPerVertex = 0x1;

  // Object flags the frame reads.
  static constexpr int32_t kObjectDrawn = 0x40;
  static constexpr int32_t kObjectHeightField = 0x200;
  static constexpr int32_t kObjectLightingStale = 0x8000000;
  // Objects with any of these flags are not drawn by DrawObject from the frame.
  static constexpr int32_t kObjectNotDrawnMask = 0x2 | 0x4 | 0x8 | 0x10 | 0x20;

  // Height fields are drawn with one tile per image unless their behaviour says otherwise.
  static constexpr int32_t kDefaultTilesPerImage = 1;

  // Material flags used when preparing a model.
  static constexpr int32_t kMaterialTranslucent = 0x1;
  static constexpr int32_t kMaterialAlpha = 0x400;

  // Line mode clears a full-screen non-5-6-5 buffer to this pixel value.
  static constexpr uint32_t kLineModeClearPixel = 15;
  // Depth-buffer value of the ClearViewport depth 1.0.
  static constexpr float kDepthClearScale = 65535.99f;
  // The mip-scale formula takes a 320-pixel-wide viewport as its reference.
  static constexpr float kMipReferenceWidth = 320.0f;
  // Colour of the two ambient geometry processors during the world pass.
  static constexpr uint32_t kAmbientProcessorColour = 0x00FFFFFF;

  // Base, an 8-bit 0 x 0 colour buffer with the default palette, a 0 x 0 depth buffer, 4,096
  // surfaces (0 when that fails), the 8-bit affine rasteriser.
  RenderSwiftmesh();
  // Destroys surfaces, depth buffer, colour buffer, then the Render3D body.
  ~RenderSwiftmesh() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // ---- Render3D slots replaced here, in slot order ------------------------------------------

  int GetPixelType() override;
  // colourBuffer re-formatted to type at its size; picks the affine rasteriser for the type;
  // 1 when the buffer kept its width and (unless it is empty) has its pixels.
  int SetPixelType(int type) override;
  // Converts material images to the colour buffer's type (32-bit ARGB first images kept);
  // 8-bit buffers also get translucency tables. 1.
  int PrepareModel(Model3D* model) override;
  // Render3D::SetModel, then PrepareModel with automatic preparation.
  int SetModel(Model3D* newModel) override;
  void ModelChanged(int32_t index, int32_t kind, int32_t operation) override;
  // Render3D::SetScreenSize, then both buffers re-formatted to w x h and the rasterisers
  // pointed at them again; 1 when all succeed.
  int SetScreenSize(int32_t width, int32_t height) override;
  // Render3D::SetViewport; projected positions stay relative to the viewport's corner.
  int SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void SetTint(float red, float green, float blue) override;                 // fog and tint
  int SetupFog(int on, float start, float end, uint32_t colour) override;    // fog and tint
  void ClearViewport(int32_t clearFlags, uint32_t colour, float depth) override;
  // Grows drawnRect, clears in line mode, then RenderFrame; 1.
  int RenderView(int32_t clear, uint32_t background) override;
  void PresentRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
  void Present() override;
  uint32_t ColourToPixel(uint32_t colour) override;
  // 2-D drawing.
  void DrawLine2D(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel) override;
  void FillRect2D(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel) override;
  void SetPixel2D(int32_t x, int32_t y, uint32_t pixel) override;
  // Triangles.
  int SetMaterial(Material* material, int32_t materialFlags, float opacity) override;
  // 2-D drawing.
  void DrawTexturedRect(float x, float y, float w, float h, float u, float v, float tw, float th,
                        float depth) override;
  void DrawImage(int32_t x, int32_t y, int32_t w, int32_t h, Image* image, int32_t sx, int32_t sy,
                 int32_t imageFlags, float alpha) override;
  void DrawPoint(Point* p) override;
  void DrawLine(Point* a, Point* b) override;
  // Triangles.
  void DrawTriangle(Point* a, Point* b, Point* c) override;
  // 2-D drawing.
  void DrawPoints(Point* points, int32_t count) override;
  void DrawLines(Point* pairs, int32_t count) override;
  // Objects, models and nodes.
  int DrawModel(Model3D* model, int32_t unused1, int32_t drawFlags, const int32_t* colourBytes,
                int32_t keyFrame, float time, int32_t unused2, int32_t unused3, float unusedScale,
                GeometryProcessor* processor) override;
  int DrawObject(Object3D* object, int32_t flag) override;
  int DrawNode(GroupNode* node, GroupNode* parallel, int32_t value) override;
  // Height fields.
  int DrawHeightField(int32_t tilesPerImage, Image* heights, const Matrix* transform) override;

  // ---- Added after the Render3D slots -------------------------------------------------------

  // The frame in its fixed order; reached only through RenderView.
  virtual int RenderFrame(int32_t clear, uint32_t background);

  // ---- Triangle stage (set-up, clipping, blend modes) ---------------------------------------

  // Blend mode 0..4 from material flags and opacity; hands it to the rasteriser state.
  void SelectBlendMode(int32_t materialFlags, float opacity, const uint8_t* translucencyTable);
  // Draws a vertex-shaded model's face stream from points; 0 for other shading kinds.
  int DrawModelTriangles(Model3D* drawnModel, int32_t materialOverride);
  // Recursive clippers ending in triangleRasteriser.
  void ClipTriangle(Point* a, Point* b, Point* c, int32_t planeBit, int32_t interpolationFlags);
  void ClipTriangleUserPlane(Point* a, Point* b, Point* c, int32_t planeBit,
                             int32_t interpolationFlags, int32_t planeCount);
  // The triangle rasterisers.
  void RasterTriangleAffine8(Point* a, Point* b, Point* c, Image* texture);
  void RasterTriangleAffine16(Point* a, Point* b, Point* c, Image* texture);
  void RasterTrianglePerspective(Point* a, Point* b, Point* c, Image* texture);

  // ---- Objects stage ------------------------------------------------------------------------

  // Light colour at an object's position from the model's lights.
  void SampleObjectLight(Model3D* fromModel, Object3D* object, float out[3]);

  // ---- Frame helpers -------------------------------------------------------------------------

  // Points the triangle rasterisers at the viewport of both buffers (at nothing while a buffer
  // has no pixels or does not cover the viewport).
  void ApplyRasterTarget();
  // tintRemap from the tint and the colour buffer's palette; nothing unless the buffer is 8-bit.
  void RebuildTintRemap();
  // Frame step for a vertex-shaded or key-framed world model: its points shaded by the static
  // Gouraud processor, then drawn as depth-buffered triangles.
  void DrawWorldTriangles(Material** cache, int32_t cacheCount);
  // Both buffers have pixels and hold the whole viewport.
  bool BuffersCoverViewport() const;
  // The depth-buffer value of a clear depth (0..1 onto 0..65535, NaN to 0).
  static uint32_t DepthClearValue(float depth);

  // ---- Fields, in order (after the Render3D fields) ----------------------------------------

  int32_t fogTableBuilt;          // 1 once the 8-bit fog fade table exists
  Image colourBuffer;             // the frame: pixel type 1 (defaultPalette), 3 or 4
  Image depthBuffer;              // type 4 as unsigned 16-bit 65536 x invDepth; 0 = nothing
  int32_t lineMode;               // polygons drawn as outlines (view modeFlags bit 0x1)
  int32_t cullingOff;             // view option10: no back-face test of world polygons
  float mipScale;                 // near / zoom x 320 / viewportWidth, per frame
  int32_t clipIndexA[kClipIndexCount];  // polygon clip results without kClipResultInB
  int32_t clipIndexB[kClipIndexCount];  // polygon clip results with kClipResultInB
  uint32_t backgroundPixel;       // the frame's background as a colourBuffer pixel
  Image* currentTexture;          // texture the triangle rasterisers read
  Material* currentMaterial;      // material last bound by SetMaterial
  uint8_t tintRemap[kTintRemapSize];  // palette index remap of the 8-bit tint pass
  int32_t tintPassOn;             // 1 when a tint factor below 1 is set
  SurfaceArray surfaces;          // world polygon records; entry 0 is the background
  Surface* surfaceCursor;         // next free entry of surfaces during a frame
  Material** materialCache;       // the bound model's material table, per frame
  TriangleRasteriser triangleRasteriser;  // current triangle rasteriser
  int32_t blendMode;              // 0..4, set by SelectBlendMode
  Matrix objectWorldMatrix;       // model-to-world transform of what is drawn; identity between
  int32_t drawNesting;            // depth of nested DrawObject calls

  // Working state of the world pass's span mappers, held here so that each renderer draws
  // with its own: the size the wrapping mappers address, and the mapper set it draws with
  // (worldSpanMappers; a test may put a reference set in its place).
  SpanTextureSize spanTexture;
  const WorldMapperSet* worldMappers = &worldSpanMappers;

  // Lit surfaces given back over the cache budget wait here for the next surfaces of their
  // size, so that a camera moving through the world rebuilds surfaces without new memory.
  // What the light maps hold is still what counts against surfaceCacheBudget; the pool holds
  // at most kLitSurfacePoolBytes more, four times what driving the benchmark town leaves in it
  // at once (4 MB in 5-6-5), and frees the oldest surfaces beyond that.
  static constexpr int64_t kLitSurfacePoolBytes = int64_t{16} << 20;
  LitSurfacePool litSurfacePool{kLitSurfacePoolBytes};

  // The world faces in view while their surfaces are built: face index and stream position of
  // each face's record (grown to the model's face count once, then reused every frame).
  IntArray worldFacesInView;
};

// 5-6-5 and 1-5-5-5 pixels of a 0xAARRGGBB colour (1-5-5-5 sets bit 15 from the colour's
// top bit).
uint32_t PackColour565(uint32_t colour);
uint32_t PackColour555(uint32_t colour);

// ---- Stage entry points the frame calls (each defined in its stage's file) -------------------

// Rasteriser target of the triangle stage: the viewport's size, the addresses of its top-left
// pixel in the colour and depth buffers, both row pitches in bytes and the colour pixel type.
void SetRasterTarget(int32_t width, int32_t height, uint8_t* colour, uint8_t* depth,
                     int32_t colourPitch, int32_t depthPitch, int32_t pixelType);
// Blend state of the triangle span functions: mode 0..4, the 64 KB translucency table (or
// none), two-sided triangles when twoSided is non-zero.
void SetRasterBlend(int32_t mode, const uint8_t* translucencyTable, int32_t twoSided);
// One polygon node as depth-buffered triangles.
void DrawPolygonNode(RenderSwiftmesh* renderer, PolygonNode* node);
// The frame's last passes over the viewport: fog by depth, then the tint.
void ApplyFog(RenderSwiftmesh* renderer);
void ApplyTint(RenderSwiftmesh* renderer);
