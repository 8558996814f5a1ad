// ViewTransform and ViewTransformList: the camera and a model's list of named cameras.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/matrix.h"
#include "core/str.h"
#include "core/type.h"
#include "core/type_io.h"
#include "core/vec.h"
#include "render/clip.h"
#include "render/point.h"
#include "scene/fixed_array.h"
#include "scene/plane.h"

// The camera: its Matrix part maps world points into normalised view space, where x runs to
// the right, y forward (depth) and z up, and a visible point satisfies -y <= x <= y,
// -y <= z <= y and nearLimit <= y <= 1 in perspective (-1 <= x, z <= 1 orthographically).
// Setters only mark what is stale; RebuildView recomputes scales, matrix, corners, bounds and
// planes in one go and is called by the owners before drawing.
class ViewTransform : public Matrix {
public:
  // Projection kinds: 0 is perspective, every other value orthographic; 2 and 4 also turn the
  // view a quarter turn about X and Z.
  static constexpr int32_t kPerspective = 0;
  static constexpr int32_t kOrthoTurnX = 2;
  static constexpr int32_t kOrthoTurnZ = 4;

  // Flag bits.
  static constexpr int32_t kRebuildView = 1;      // the view matrix must be rebuilt
  static constexpr int32_t kRecomputeScales = 2;  // the scales must be recomputed
  static constexpr int32_t kWindowClip = 4;       // window clip planes active

  static constexpr float kDefaultNear = 1.0f;
  static constexpr float kDefaultFar = 1024.0f;
  // Orthographic views reach this far in front of and behind the camera.
  static constexpr float kOrthoDepth = 2048.0f;
  // View-space extent that orthographic zoom maps onto half the viewport.
  static constexpr float kOrthoScale = 8.0f;

  static constexpr int32_t kMatrixFloats = 16;  // one saved matrix on the stack
  static constexpr int kFrustumPlanes = 5;      // top, left, bottom, right, far
  static constexpr int kFrustumCorners = 8;
  static constexpr int kCameraCorner = 4;       // perspective: corner 4 is the camera position

  // Window clip planes: at most 14, stored from the last table entry downwards.
  static constexpr int kMaxWindowPlanes = 14;
  // A point is outside a window plane below this signed distance.
  static constexpr float kWindowPlaneMargin = -1e-6f;
  // A window's own plane must lie at least this far from the eye.
  static constexpr float kMinWindowDistance = 0.00001f;
  // SetClipWindow flag bits: any of kWindowFlagsCounted reserves a plane for the window
  // itself; kWindowOwnPlane stores it.
  static constexpr int32_t kWindowOwnPlane = 1;
  static constexpr int32_t kWindowFlagsCounted = 3;

  // Identity matrix, position and angles 0, perspective, zoom 1, aspect 1, centre and origin 0,
  // near 1, far 1024, empty stack, no clip planes; flags 3 so the first use rebuilds everything.
  ViewTransform();
  // The given values with near 1 and far 1024, 16 floats reserved on the stack, view built.
  ViewTransform(const Vec& position, const Vec& angles, int32_t kind, float zoom, float centreX,
                float centreY);
  ~ViewTransform() override = default;
  ViewTransform(const ViewTransform&) = delete;
  ViewTransform& operator=(const ViewTransform&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
  // Record (no revision): position, angles (three float32 each), int32 projectionKind,
  // float32 zoom, centreX, centreY, then the name. The view matrix, near, far, aspect and
  // origin are not part of it. Read refreshes inverseZoom and the scales and marks the view
  // for rebuilding; it returns 0 on a stream error, leaving the fields read so far.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // --- Setters ------------------------------------------------------------------------

  void SetPosition(const Vec& p);                 // flag 1
  void SetAngles(const Vec& a);                   // flag 1
  void SetZoom(float z);                          // flags 1, 2; inverseZoom only when z != 0
  void SetNearFar(float nearValue, float farValue);  // flags 1, 2
  void SetAspect(float a);                        // flags 1, 2
  void SetCentre(float cx, float cy);             // flags 1, 2
  int SetProjectionKind(int32_t kind);            // flags 1, 2 when the kind changes; 1
  void SetViewportOrigin(int32_t x, int32_t y);   // marks nothing

  int32_t GetProjectionKind() const { return projectionKind; }
  bool IsPerspective() const { return projectionKind == kPerspective; }
  bool HasWindowPlanes() const { return (flags & kWindowClip) != 0; }

  // --- Rebuilding ---------------------------------------------------------------------

  // Scale factors of the normalised view space, nearLimit and farRatio; clears flag 2.
  void UpdateScales();
  // Does nothing unless flag 1 or 2 is set. Otherwise: scales when stale, the matrix
  // (translation by -position, rotating Euler angles, the quarter turn of kinds 2 and 4, the
  // scale), then the frustum corners, bounds and planes in world space; clears flag 1.
  void RebuildView();

  // --- Projection ---------------------------------------------------------------------

  // Gives p (already in normalised view space) its clip code and, as the code allows, its
  // screen position and depth value; 1 when the code is 0.
  int ProjectPoint(Point* p);
  // The screen position and depth value without any test or code.
  void ProjectNoClip(Point* p);
  // TransformPoint of world into p's position, then ProjectPoint.
  int TransformAndProject(const Vec& world, Point* p);
  // Maps a normalised view point back to world space; 1.
  int ViewToWorld(Vec& out, const Vec& in) const;
  // Normalised coordinates of a screen position: ((x - cx) / cx, 1 or 0, (cy - y) / cy).
  void ScreenToNormalised(Vec& out, float x, float y) const;

  // --- Matrix stack -------------------------------------------------------------------
  // Each push saves the 16 elements of the matrix (not its kind) and then combines:
  // PreMultiply matrix = other x matrix, PostMultiply matrix = matrix x other, Load copies
  // other. A push returns 0 and changes nothing when the stack cannot grow. PopMatrix restores
  // the last saved elements (the kind stays); on an empty stack it returns 0 and leaves the
  // matrix as it is. Pushes do not mark the view stale.

  int PushPreMultiply(const Matrix& other);
  int PushPostMultiply(const Matrix& other);
  int PushLoad(const Matrix& other);
  int PopMatrix();

  // --- Point arrays and clipping --------------------------------------------------------

  // Transforms in[i] into out[i], gives it a clip code and, where the code allows, its screen
  // position, for every i whose mask byte has its low bit set (every i without a mask).
  // Returns the AND of the codes of the processed points: non-zero means every point lies
  // outside one plane (63 or 0xFFFF when none was processed).
  int32_t TransformPoints(const Vec* in, Point* out, int32_t n, const uint8_t* mask);

  // Clips a polygon whose points have clip codes; new points go into points from nextFree
  // on, with colour and texture coordinates interpolated. buffers holds kClipBufferEntries
  // ints. Returns 0 when nothing is left, count when nothing needed clipping (the input list
  // stands), else the new count | kClipInFirstList (list at buffers) or | kClipInSecondList
  // (list at buffers + kClipListEntries).
  int32_t ClipPolygon(Point* points, const int32_t* indices, int32_t count, int32_t nextFree,
                      int32_t* buffers);
  // ClipPolygon for a face of a model's face stream: first unpacks each vertex's attributes
  // from packed (per vertex: a texture word with kClipAttrTexture, a light-map word with
  // kClipAttrLight, a colour word with kClipAttrColour), then clips with the given flags.
  int32_t ClipFace(Point* points, const int32_t* indices, int32_t count, const int32_t* packed,
                   int32_t attrFlags, int32_t nextFree, int32_t* buffers);
  // Clip a segment in place (position and code only) and project the new ends; 2, or 0 when
  // nothing is left. ClipLine uses the window planes when they are set.
  int ClipLine(Point* a, Point* b);
  int ClipLineOrtho(Point* a, Point* b);
  int ClipLineWindow(Point* a, Point* b);

  // Window clipping through a convex window given by its corners in view space (in the order
  // of the frustum corners: top-left, bottom-left, bottom-right, top-right for an upright
  // rectangle). 0 in orthographic views, for fewer than 3 corners or more than 14 planes, or
  // when the window's own plane (flag kWindowOwnPlane) lies too close to the eye; the table
  // is then as it was. 1 when set.
  int SetClipWindow(const Point* corners, int32_t count, int32_t windowFlags);
  // Window planes given directly: 0 in orthographic views or unless 3 <= count <= 14.
  int SetClipPlanes(const Plane* clip, int32_t count);
  void ClearClipPlanes();
  const float (*GetClipPlanes() const)[4] { return clipPlanes; }
  int32_t GetClipPlaneCount() const { return clipPlaneCount; }

  // --- Clipping building blocks ---------------------------------------------------------

  // Gives a point made on frustum plane bit kClipMade plus the tests of the planes not yet
  // processed (the bits below bit). The orthographic form has no far test.
  void RecomputeClipCode(Point* p, int32_t bit) const;
  void RecomputeClipCodeOrtho(Point* p, int32_t bit) const;
  // out = the intersection of p0 -> p1 with the frustum plane in flags & 0x3F, with the
  // attributes flags asks for.
  void IntersectEdge(const Point* p0, const Point* p1, Point* out, int32_t flags,
                     float nearPlane) const;
  void IntersectEdgeOrtho(const Point* p0, const Point* p1, Point* out, int32_t flags) const;
  // The same against the near, far or a window plane (plane bit in flags & 0xFFFF).
  void IntersectEdgeWindow(const Point* p0, const Point* p1, Point* out, int32_t flags) const;
  // One Sutherland-Hodgman pass against the plane bit in flags; writes at most capacity
  // indices into out and returns their number.
  int32_t ClipPolygonPlane(Point* points, const int32_t* in, int32_t count, int32_t* out,
                           int32_t capacity, ClipState* state, int32_t flags) const;
  int32_t ClipPolygonWindowPlane(Point* points, const int32_t* in, int32_t count, int32_t* out,
                                 int32_t capacity, ClipState* state, int32_t flags) const;
  // Every pass the codes call for, then the projection of the points made; the result is
  // tagged with the list it ended in, or 0.
  int32_t ClipPolygonFrustum(int32_t orCodes, Point* points, const int32_t* indices,
                             int32_t count, int32_t nextFree, int32_t* buffers, int32_t attrFlags);
  int32_t ClipPolygonWindow(int32_t orCodes, Point* points, const int32_t* indices,
                            int32_t count, int32_t nextFree, int32_t* buffers, int32_t attrFlags);

  // Signed distance of a view point to window plane k (table entry 13 - k).
  float WindowPlaneDistance(int k, const Vec& p) const;

  // --- Fields (after the Matrix part) ---------------------------------------------------

  Vec position;        // camera position in world space
  Vec angles;          // rotating Euler angles in degrees
  int32_t projectionKind;
  float zoom;
  float inverseZoom;   // 1 / zoom, refreshed only when zoom is non-zero
  float aspect;        // vertical correction from the display mode
  float centreX, centreY;  // half the viewport size in pixels
  int32_t originX, originY;  // viewport top-left on the screen
  float near, far;     // clipping distances
  Vec boundsMin, boundsMax;  // world-space box around the view volume
  Plane planes[kFrustumPlanes];  // world-space frustum planes, facing inwards
  Vec corners[kFrustumCorners];  // frustum corners in world space
  int32_t flags;
  Vec scale;           // per-axis scale of the normalised view space
  Vec inverseScale;
  float nearLimit;     // normalised depth of the near plane (near / far)
  float farRatio;      // 1 / nearLimit
  FixedArray matrixStack;  // saved matrices, kMatrixFloats each
  int32_t stackDepth;      // floats in use on the stack
  int32_t clipPlaneCount;  // 0, or the number of window planes + 2
  float clipPlanes[kMaxWindowPlanes][4];  // normal x, y, z, distance; window plane k is 13 - k
  Str name;            // camera name ("Start" for the camera a new model gets)

private:
  int32_t ClipPolygonPasses(int32_t orCodes, Point* points, const int32_t* indices,
                            int32_t count, int32_t nextFree, int32_t* buffers, int32_t attrFlags,
                            bool window);
  void ProjectMade(Point* p);
  int PushSave();
};

// A model's cameras. Reading creates a default ViewTransform per item and keeps it only when
// it read cleanly (ListOf destroys an item whose Read fails).
class ViewTransformList : public ListOf<ViewTransform> {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
};
