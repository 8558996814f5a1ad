// Render3D: the renderer interface both renderers implement, with the state and tests they share.
#pragma once

#include <cstdint>

#include "core/arrays.h"
#include "core/matrix.h"
#include "core/type.h"
#include "core/vec.h"
#include "render/dirty_region.h"
#include "render/point.h"
#include "render/render_performance_data.h"
#include "render/view_transform.h"

class BSPTree;
class GeometryProcessor;
class GroupNode;
class Image;
class Material;
class Model3D;
class ModelView;
class Object3D;
class Plane;

// The abstract renderer. The base owns what the software and hardware renderers share: the
// camera, the bound view and model, screen size and viewport, fog and tint, scratch arrays sized
// to the model, one dirty region per buffer, and the box tests that skip what the camera cannot
// see. The base can be made by its factory: every drawing slot then does nothing.
//
// The 51 virtual operations keep their order: destroy, GetType, Read, Write (renderers do not
// persist: both 0), then the slots declared below.
class Render3D : public Type {
public:
  // Bits of kindFlags.
  static constexpr int32_t kKindSoftware = 2;
  static constexpr int32_t kKindHardware = 4;
  static constexpr int32_t kKindRenderer = 8;  // set by both renderers

  // Bit of options: binding a model also prepares its materials.
  static constexpr int32_t kAutoPrepare = 0x100000;
  // Bit of stateFlags: fog is on.
  static constexpr int32_t kFogOn = 0x4000;

  // ClearViewport flags.
  static constexpr int32_t kClearColour = 1;
  static constexpr int32_t kClearDepth = 2;

  // Three dirty regions; bufferIndex picks 0 or 1 of them.
  static constexpr int kDirtyRegionCount = 3;
  static constexpr int32_t kBufferCount = 2;

  // The lit-surface cache limit of the software renderer (1 MB).
  static constexpr int32_t kSurfaceCacheBudget = 0x100000;
  // Points are reserved this many above the model's vertex count when memory allows.
  static constexpr int32_t kPointSlack = 64;
  // SetAspect refuses values below this.
  static constexpr float kMinAspect = 1e-6f;
  // The camera a renderer starts with: projection kind 2.
  static constexpr int32_t kInitialProjectionKind = 2;

  // Object flag: the object turns about the vertical axis to face the camera.
  static constexpr int32_t kObjectBillboard = 0x40000;
  static constexpr double kBillboardDegreesPerRadian = 57.29577951308232;
  static constexpr double kBillboardTurn = 90.0;

  // The number of box corners a box test takes.
  static constexpr int kBoxCorners = 8;

  // Camera as above; no view or model; no kind, capabilities, options or state flags; tint
  // (1, 1, 1); surface cache budget 1 MB; fog start and end the camera's near and far; then the
  // base ModelChanged (-1, -1, 1), which with no model clears eyeLeaf.
  Render3D();
  // Deletes neither the view nor the model.
  ~Render3D() override;
  Render3D(const Render3D&) = delete;
  Render3D& operator=(const Render3D&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // ---- Virtual operations, in slot order (5 onwards) --------------------------------------

  virtual int32_t GetCapabilities();
  virtual int32_t GetExtraCapabilities();
  virtual int32_t GetOptions();
  // Pixel type of the colour buffer: 0 in the base.
  virtual int GetPixelType();
  // Re-creates the colour buffer in that type: 1 in the base.
  virtual int SetPixelType(int type);
  // Converts the model's material images to the renderer's pixel type: 1 in the base.
  virtual int PrepareModel(Model3D* model);
  // view = the argument, then SetModel (the view's model, null without a view); its result.
  virtual int SetModelView(ModelView* newView);
  // model = the argument, then ModelChanged (-1, -1, 1); 1.
  virtual int SetModel(Model3D* newModel);
  // Refits the per-model buffers; the arguments are not looked at (every change refits all).
  virtual void ModelChanged(int32_t index, int32_t kind, int32_t operation);
  // 0 unless both sizes are at least 1. Stores them, empties and resizes the dirty regions,
  // then SetViewport (0, 0, width, height); 1.
  virtual int SetScreenSize(int32_t width, int32_t height);
  // The rectangle cut to the screen (see the body); 0 when it lies outside or is left empty.
  virtual int SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
  virtual int SetProjectionKind(int32_t kind);  // 1
  virtual int SetZoom(float zoom);              // 1
  // The camera's position, then eyeLeaf = the BSP leaf that holds it (null without a tree).
  virtual void SetCameraPosition(const Vec* position);
  virtual void SetCameraAngles(const Vec* degrees);
  virtual int SetNearFar(float nearValue, float farValue);  // 1
  // The camera's matrix stack; 0 for a null matrix or when the stack cannot grow.
  virtual int PushPreMultiply(const Matrix* matrix);
  virtual int PushPostMultiply(const Matrix* matrix);
  virtual int PushLoad(const Matrix* matrix);
  virtual int PopMatrix();
  // Window clip planes of the camera; its results.
  virtual int SetClipPlanes(const Plane* planes, int32_t count);
  virtual int SetClipWindow(const Point* corners, int32_t count, int32_t windowFlags);
  virtual void ClearClipPlanes();
  // Stores the tint factors (1, 1, 1 is none); the implementations rebuild their tint tables.
  virtual void SetTint(float red, float green, float blue);
  // Renderer-specific fog set-up, called only by SetFog; 1 when the renderer does fog. The
  // base has no fog: 0.
  virtual int SetupFog(int on, float start, float end, uint32_t colour);
  // Clears the viewport: kClearColour to colour, kClearDepth to depth. Nothing in the base.
  virtual void ClearViewport(int32_t clearFlags, uint32_t colour, float depth);
  // Draws the bound view's model for the current camera into the back buffer. 0 in the base.
  virtual int RenderView(int32_t clear, uint32_t background);
  // Shows [x0, x1) x [y0, y1) of the drawn frame. The base advances bufferIndex and resets
  // drawnRect.
  virtual void PresentRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  // Shows the whole frame; the base as PresentRect.
  virtual void Present();
  // Pixel value of a 0xAARRGGBB colour in the colour buffer. Every renderer supplies it; the
  // base, which has no colour buffer, answers 0.
  virtual uint32_t ColourToPixel(uint32_t colour);
  // 2-D drawing relative to the viewport's top-left corner; nothing in the base.
  virtual void DrawLine2D(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel);
  virtual void FillRect2D(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel);
  virtual void SetPixel2D(int32_t x, int32_t y, uint32_t pixel);
  // Texture and blend mode for the drawing that follows; a null material uses flags and
  // opacity alone. 0 in the base.
  virtual int SetMaterial(Material* material, int32_t materialFlags, float opacity);
  // Textured screen rectangle (x, y, w, h) showing the texel rectangle (u, v, tw, th) of the
  // current material. Nothing in the base.
  virtual void DrawTexturedRect(float x, float y, float w, float h, float u, float v, float tw,
                                float th, float depth);
  // 2-D image with copy, colour-key, translucent or alpha blending. Nothing in the base.
  virtual void DrawImage(int32_t x, int32_t y, int32_t w, int32_t h, Image* image, int32_t sx,
                         int32_t sy, int32_t imageFlags, float alpha);
  // Projected points, clipped lines and triangles. Nothing in the base.
  virtual void DrawPoint(Point* p);
  virtual void DrawLine(Point* a, Point* b);
  virtual void DrawTriangle(Point* a, Point* b, Point* c);
  // Kept slot: no renderer implements it and nothing calls it.
  virtual void Reserved(int32_t a, int32_t b, int32_t c);
  // DrawPoint for each point, DrawLine for each pair (count pairs). Nothing in the base.
  virtual void DrawPoints(Point* points, int32_t count);
  virtual void DrawLines(Point* pairs, int32_t count);
  // Draws a model with the camera's current matrix. colourBytes points at 0x00RRGGBB words
  // (the vertex colours; the first word's bytes also give a light colour). The arguments
  // named unused are taken by neither renderer. 0 in the base.
  virtual int DrawModel(Model3D* model, int32_t unused1, int32_t drawFlags,
                        const int32_t* colourBytes, int32_t keyFrame, float time,
                        int32_t unused2, int32_t unused3, float unusedScale,
                        GeometryProcessor* processor);
  // Draws a placed object. 0 in the base.
  virtual int DrawObject(Object3D* object, int32_t flag);
  // Draws a scene-graph node; parallel and value are handed on to the recursive calls. 0.
  virtual int DrawNode(GroupNode* node, GroupNode* parallel, int32_t value);
  // Terrain from a height image. 0 in the base.
  virtual int DrawHeightField(int32_t tilesPerImage, Image* heights, const Matrix* transform);
  // The cubic Bezier p0, c1, c2, p3 in view space as segments points (ends included), each
  // projected with colour and joined by DrawLine. 1; 0 only when the points cannot be had.
  virtual int DrawBezier(const Vec& p0, const Vec& c1, const Vec& c2, const Vec& p3,
                         int32_t segments, uint32_t colour);

  // ---- Non-virtual operations ------------------------------------------------------------

  int32_t GetKindFlags() const { return kindFlags; }
  ModelView* GetModelView() const { return view; }
  ViewTransform* GetCamera() { return &camera; }
  // Sets or clears kAutoPrepare; the new option word.
  int32_t SetAutoPrepare(int on);
  int32_t GetScreenWidth() const { return screenWidth; }
  int32_t GetScreenHeight() const { return screenHeight; }
  int32_t GetViewportX() const { return viewportX; }
  int32_t GetViewportY() const { return viewportY; }
  int32_t GetViewportWidth() const { return viewportWidth; }
  int32_t GetViewportHeight() const { return viewportHeight; }
  Vec* GetEyePosition() { return &eyePosition; }
  Vec* GetLightDirection() { return &lightDirection; }
  // 0 when the value is below kMinAspect; else the camera's aspect and 1.
  int SetAspect(float aspect);

  // Fog on: the far plane moves to the fog end (the far distance of before the first switch
  // is kept), SetupFog (1, ...) decides whether fog is on; 1 when it is. Fog off: the kept far
  // distance comes back only when fog was on; the result is SetupFog (0, ...).
  int SetFog(int on, float start, float end, uint32_t colour);
  int IsFogOn() const { return (stateFlags & kFogOn) != 0 ? 1 : 0; }
  float GetFogStart() const { return fogStart; }
  float GetFogEnd() const { return fogEnd; }
  void GetFogColour(uint32_t* out) const {
    if (out != nullptr) *out = fogColour;
  }

  // Every dirty region becomes the whole screen.
  void InvalidateAll();
  // Removes [x0, x1) x [y0, y1) from the dirty region of the current buffer.
  void ValidateRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  // Bounds (x0, y0, x1, y1) of the current buffer's dirty region; its number of bands, 0 when
  // nothing is dirty.
  int GetDirtyBounds(int32_t out[4]);

  // The box of eight corners in the space of the camera's current matrix may be visible:
  // frustum (or window plane) tests, then with a BSP tree its visibility from the last view
  // selection. The corners are overwritten (with world positions when a tree is asked).
  int BoxVisible(Vec corners[kBoxCorners]);
  // The object's box through its matrix; a billboard object first turns to face the camera.
  int ObjectVisible(Object3D* object);
  // The node's box through its matrix (node space to the space of the camera's matrix).
  int NodeVisible(GroupNode* node);
  // DrawModel (model, 0, flags, null, -1, 0.0, -1, 0, 1.0, null).
  int DrawModelDefaults(Model3D* model, int32_t drawFlags);

  // The eight corners of the box min..max in the order the box tests use.
  static void BoxCorners(const Vec& boxMin, const Vec& boxMax, Vec corners[kBoxCorners]);

  // ---- Fields, in order --------------------------------------------------------------------

  ViewTransform camera;
  Matrix inverseView;        // inverse of the camera matrix, made by BoxVisible on demand
  int32_t inverseValid;      // 1 while inverseView is current; cleared every frame
  BSPTree* eyeLeaf;          // BSP leaf holding the camera position; null without a tree
  ModelView* view;           // not owned
  Model3D* model;            // not owned
  int32_t kindFlags;
  int32_t capabilities;      // nothing reads it
  int32_t extraCapabilities; // nothing reads it
  int32_t options;
  int32_t screenWidth, screenHeight;
  int32_t viewportX, viewportY, viewportWidth, viewportHeight;
  int32_t stateFlags;
  float savedFar;            // far distance of before fog was switched on
  float fogStart;
  float fogEnd;
  uint32_t fogColour;        // 0xAARRGGBB
  ByteArray marks;           // one byte per model element, for the BSP box test
  PointArray points;         // one Point per model vertex
  PointArray scratchPoints;  // for the implementations
  IntArray faceOrder;        // one int per model face, for the implementations
  RenderPerformanceData performance;
  Vec eyePosition;           // camera position of the current frame
  Vec lightDirection;        // normalised light direction of the current frame
  int32_t surfaceCacheUsed;
  int32_t surfaceCacheBudget;
  float tint[3];             // red, green, blue factors
  VStripList dirtyRegions[kDirtyRegionCount];
  int32_t bufferIndex;       // 0 or 1: the dirty region of the buffer being drawn
  int32_t drawnRect[4];      // x0, y0, x1, y1 drawn since the last present
};
