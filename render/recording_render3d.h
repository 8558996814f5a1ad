// RecordingRender3D: a renderer for tests that keeps the base renderer's state and logs every call.
#pragma once

#include <cstdint>
#include <vector>

#include "render/point.h"
#include "render/render3d.h"

// Every virtual slot is logged with its arguments and then runs the base body, so the state
// (camera, viewport, fog, dirty regions, buffers) moves as in a base renderer. A slot's result
// can be forced (for instance a SetupFog that answers 1, or a RenderView that succeeds).
// Points handed to the point, line and triangle slots are copied into the log.
class RecordingRender3D : public Render3D {
public:
  // What each logged call was: one kind per slot, in slot order.
  enum CallKind : int32_t {
    kCallGetCapabilities,
    kCallGetExtraCapabilities,
    kCallGetOptions,
    kCallGetPixelType,
    kCallSetPixelType,
    kCallPrepareModel,
    kCallSetModelView,
    kCallSetModel,
    kCallModelChanged,
    kCallSetScreenSize,
    kCallSetViewport,
    kCallSetProjectionKind,
    kCallSetZoom,
    kCallSetCameraPosition,
    kCallSetCameraAngles,
    kCallSetNearFar,
    kCallPushPreMultiply,
    kCallPushPostMultiply,
    kCallPushLoad,
    kCallPopMatrix,
    kCallSetClipPlanes,
    kCallSetClipWindow,
    kCallClearClipPlanes,
    kCallSetTint,
    kCallSetupFog,
    kCallClearViewport,
    kCallRenderView,
    kCallPresentRect,
    kCallPresent,
    kCallColourToPixel,
    kCallDrawLine2D,
    kCallFillRect2D,
    kCallSetPixel2D,
    kCallSetMaterial,
    kCallDrawTexturedRect,
    kCallDrawImage,
    kCallDrawPoint,
    kCallDrawLine,
    kCallDrawTriangle,
    kCallReserved,
    kCallDrawPoints,
    kCallDrawLines,
    kCallDrawModel,
    kCallDrawObject,
    kCallDrawNode,
    kCallDrawHeightField,
    kCallDrawBezier,
    kCallKindCount
  };

  // One logged call: integer arguments (colours and pixels as their 32-bit patterns), float
  // arguments and pointer arguments, each in argument order. A vector or matrix argument is
  // logged by address and, when not null, its components (x, y, z; the 16 elements row by row)
  // join the floats. points holds copies of the Points a point, line or triangle slot was given.
  struct Call {
    int32_t kind;
    std::vector<int64_t> ints;
    std::vector<float> floats;
    std::vector<const void*> pointers;
    std::vector<Point> points;
  };

  RecordingRender3D();
  ~RecordingRender3D() override;

  // Not registered: a test class, made directly.

  int32_t GetCapabilities() override;
  int32_t GetExtraCapabilities() override;
  int32_t GetOptions() override;
  int GetPixelType() override;
  int SetPixelType(int type) override;
  int PrepareModel(Model3D* prepared) override;
  int SetModelView(ModelView* newView) override;
  int SetModel(Model3D* newModel) override;
  void ModelChanged(int32_t index, int32_t kind, int32_t operation) override;
  int SetScreenSize(int32_t width, int32_t height) override;
  int SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
  int SetProjectionKind(int32_t kind) override;
  int SetZoom(float zoom) override;
  void SetCameraPosition(const Vec* position) override;
  void SetCameraAngles(const Vec* degrees) override;
  int SetNearFar(float nearValue, float farValue) override;
  int PushPreMultiply(const Matrix* matrix) override;
  int PushPostMultiply(const Matrix* matrix) override;
  int PushLoad(const Matrix* matrix) override;
  int PopMatrix() override;
  int SetClipPlanes(const Plane* planes, int32_t count) override;
  int SetClipWindow(const Point* corners, int32_t count, int32_t windowFlags) override;
  void ClearClipPlanes() override;
  void SetTint(float red, float green, float blue) override;
  int SetupFog(int on, float start, float end, uint32_t colour) override;
  void ClearViewport(int32_t clearFlags, uint32_t colour, float depth) override;
  int RenderView(int32_t clear, uint32_t background) override;
  void PresentRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
  void Present() override;
  // The base answers 0; the double answers the colour itself unless forced.
  uint32_t ColourToPixel(uint32_t colour) override;
  void DrawLine2D(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel) override;
  void FillRect2D(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t pixel) override;
  void SetPixel2D(int32_t x, int32_t y, uint32_t pixel) override;
  int SetMaterial(Material* material, int32_t materialFlags, float opacity) override;
  void DrawTexturedRect(float x, float y, float w, float h, float u, float v, float tw, float th,
                        float depth) override;
  void DrawImage(int32_t x, int32_t y, int32_t w, int32_t h, Image* image, int32_t sx,
                 int32_t sy, int32_t imageFlags, float alpha) override;
  void DrawPoint(Point* p) override;
  void DrawLine(Point* a, Point* b) override;
  void DrawTriangle(Point* a, Point* b, Point* c) override;
  void Reserved(int32_t a, int32_t b, int32_t c) override;
  // Logged with copies of the points (count points, or count pairs).
  void DrawPoints(Point* pointArray, int32_t count) override;
  void DrawLines(Point* pairs, int32_t count) override;
  int DrawModel(Model3D* drawn, int32_t unused1, int32_t drawFlags, const int32_t* colourBytes,
                int32_t keyFrame, float time, int32_t unused2, int32_t unused3, float unusedScale,
                GeometryProcessor* processor) override;
  int DrawObject(Object3D* object, int32_t flag) override;
  int DrawNode(GroupNode* node, GroupNode* parallel, int32_t value) override;
  int DrawHeightField(int32_t tilesPerImage, Image* heights, const Matrix* transform) override;
  // Logged with the four control points in floats (x, y, z each), then the base drawing.
  int DrawBezier(const Vec& p0, const Vec& c1, const Vec& c2, const Vec& p3, int32_t segments,
                 uint32_t colour) override;

  // The slot of that kind answers value from now on (integer slots; ColourToPixel takes the
  // bit pattern), instead of the base result.
  void ForceResult(int32_t kind, int64_t value);
  // Back to the base result.
  void ClearForcedResult(int32_t kind);

  // Calls of one kind in the log; the last one of a kind, or null.
  int32_t CountCalls(int32_t kind) const;
  const Call* LastCall(int32_t kind) const;
  // The kinds of the log, in order.
  std::vector<int32_t> Kinds() const;
  void ClearLog() { calls.clear(); }

  std::vector<Call> calls;

private:
  Call& Log(int32_t kind);
  // The forced result of the kind when there is one, else base.
  int64_t Result(int32_t kind, int64_t base) const;

  bool forced[kCallKindCount];
  int64_t forcedValue[kCallKindCount];
};
