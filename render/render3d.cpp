// Render3D: the shared renderer state, its default slots, fog, dirty regions and the box tests.
#include "render/render3d.h"

#include <cmath>
#include <cstring>

#include "render/model_view.h"
#include "scene/bsp_tree.h"
#include "scene/group_node.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/smart_solid.h"
#include "scene/vec_array.h"

// Keeps the state that renderers share and answers the virtual slots with defaults that mostly
// draw nothing. Binding runs downwards: SetModelView calls SetModel, which calls ModelChanged, and
// that refits the arrays BoxVisible later depends on. The screen size has to be set before a
// viewport, because SetViewport cuts against it and refuses every rectangle while it is zero.
// ObjectVisible and NodeVisible turn a box into eight corners, take them through their own matrix
// and leave the verdict to BoxVisible, which asks the camera first and the bound model's tree
// second. Dirty regions are kept per buffer, and presenting moves bufferIndex on.
CRF_REGISTER_TYPE(Render3D, "Render3D", DefaultFactory<Render3D>, Type::ClassRecord());

namespace {

// The behaviour framework's draw pass reaches the renderer through this hook, so that the scene
// library needs no renderer header. Installed whenever this file is linked.
int DrawObjectOnRenderer(Render3D* renderer, Object3D* object, int flag) {
  return renderer->DrawObject(object, flag);
}

// The constructor does the work: the one static instance below installs the hook during static
// initialisation, so no set-up call is needed.
struct ObjectDrawHookInstaller {
  ObjectDrawHookInstaller() { SetObjectDrawHook(&DrawObjectOnRenderer); }
};
ObjectDrawHookInstaller objectDrawHookInstaller;

BSPTree* TreeOf(Model3D* model) { return model != nullptr ? model->GetBSPTree() : nullptr; }

}  // namespace

// The fog distances and savedFar are read from camera, which works because camera is declared
// before them and members are initialised in declaration order.
Render3D::Render3D()
    : camera(Vec(0.0f, 0.0f, 0.0f), Vec(0.0f, 0.0f, 0.0f), kInitialProjectionKind, 1.0f, 0.0f,
             0.0f),
      inverseValid(0),
      eyeLeaf(nullptr),
      view(nullptr),
      model(nullptr),
      kindFlags(0),
      capabilities(0),
      extraCapabilities(0),
      options(0),
      screenWidth(0),
      screenHeight(0),
      viewportX(0),
      viewportY(0),
      viewportWidth(0),
      viewportHeight(0),
      stateFlags(0),
      savedFar(camera.far),
      fogStart(camera.near),
      fogEnd(camera.far),
      fogColour(0),
      surfaceCacheUsed(0),
      surfaceCacheBudget(kSurfaceCacheBudget),
      tint{1.0f, 1.0f, 1.0f},
      bufferIndex(0),
      drawnRect{0, 0, 0, 0} {
  // A virtual call would not reach a derived override during construction, and the qualified name
  // makes that plain. With model still null the call ends after clearing eyeLeaf.
  Render3D::ModelChanged(-1, -1, 1);
}

Render3D::~Render3D() = default;

// ---- Default slots -------------------------------------------------------------------------

int32_t Render3D::GetCapabilities() { return capabilities; }
int32_t Render3D::GetExtraCapabilities() { return extraCapabilities; }
int32_t Render3D::GetOptions() { return options; }
int Render3D::GetPixelType() { return 0; }
int Render3D::SetPixelType(int) { return 1; }
int Render3D::PrepareModel(Model3D*) { return 1; }

// view is stored before SetModel runs, so an override of SetModel or ModelChanged already sees the
// new view. A null view unbinds the model too.
int Render3D::SetModelView(ModelView* newView) {
  view = newView;
  return SetModel(newView != nullptr ? newView->model : nullptr);
}

int Render3D::SetModel(Model3D* newModel) {
  model = newModel;
  ModelChanged(-1, -1, 1);
  return 1;
}

void Render3D::ModelChanged(int32_t, int32_t, int32_t) {
  // Input: the bound model. Output: marks, points and faceOrder sized to it, eyeLeaf found,
  // and the model's face marks sized and cleared when its face count changed.
  if (model == nullptr) {
    eyeLeaf = nullptr;
    return;
  }
  const int32_t elements = model->MaxElementCount();
  // marks grows but does not shrink here: going from 100 elements to 40 keeps all 100 bytes with
  // their values, and they are zeroed only when the array is enlarged.
  if (marks.Count() < elements) {
    if (!marks.SetCapacity(elements)) {
      // An array too small for the tree must not reach the box test: without marks the box
      // test skips the tree.
      marks.Clear();
      return;
    }
    marks.count = elements;
    std::memset(marks.data, 0, static_cast<size_t>(elements));
  }
  const int32_t vertexCount = model->GetVertexCount();
  if (points.Count() < vertexCount) {
    // The first test keeps the sum below from overflowing int32_t. A model of 1000 vertices asks
    // for room for 1064 points and, if that fails, for exactly 1000; count becomes 1000 either
    // way, so the slack stays outside the counted range.
    const bool roomy = vertexCount <= INT32_MAX - kPointSlack &&
                       points.SetCapacity(vertexCount + kPointSlack) != 0;
    if (roomy || points.SetCapacity(vertexCount) != 0) points.count = vertexCount;
  }
  BSPTree* tree = TreeOf(model);
  // The leaf depends on both the tree and the camera position, so it is looked up here for a new
  // model and again in SetCameraPosition for a new position.
  eyeLeaf = tree != nullptr ? tree->FindLeaf(camera.position) : nullptr;
  const int32_t faceCount = model->GetFaceCount();
  // Unlike marks and points, faceOrder follows the face count downwards as well as upwards. Its
  // count also serves as the record of the last size, which decides whether the model's face marks
  // are resized and zeroed.
  if (faceCount != faceOrder.Count()) {
    if (faceOrder.SetCapacity(faceCount) != 0) faceOrder.count = faceCount;
    model->SizeFaceMarks();
    ByteArray& faceMarks = model->GetFaceMarks();
    if (faceMarks.data != nullptr && faceMarks.Count() > 0) {
      std::memset(faceMarks.data, 0, static_cast<size_t>(faceMarks.Count()));
    }
  }
}

int Render3D::SetScreenSize(int32_t width, int32_t height) {
  // Refusing before anything is stored leaves the old size, regions and viewport intact.
  if (width < 1 || height < 1) return 0;
  screenWidth = width;
  screenHeight = height;
  for (VStripList& region : dirtyRegions) {
    region.Clear();
    region.SetSize(width, height);
  }
  // The new screen size must already be stored, since SetViewport cuts against it. The full-screen
  // rectangle also recentres the camera.
  SetViewport(0, 0, width, height);
  return 1;
}

int Render3D::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  // 64-bit sums: the corners of a caller's rectangle may lie anywhere.
  int64_t x0 = x;
  int64_t y0 = y;
  int64_t w = width;
  int64_t h = height;
  // A rectangle that merely touches an edge counts as outside: on a 640 wide screen x = 640 is
  // refused, and so is x = -100 with width 100.
  if (x0 >= screenWidth || y0 >= screenHeight || x0 + w <= 0 || y0 + h <= 0) return 0;
  // Overhang on the left or top moves the rectangle without shortening it, while overhang on the
  // right or bottom is cut off. On a 640 wide screen x = -10 with width 100 gives 0 to 100, and x
  // = 600 with width 100 gives width 40.
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x0 + w > screenWidth) w = screenWidth - x0;
  if (y0 + h > screenHeight) h = screenHeight - y0;
  // A negative size cannot be drawn into any more than an empty one.
  if (w <= 0 || h <= 0) return 0;
  viewportX = static_cast<int32_t>(x0);
  viewportY = static_cast<int32_t>(y0);
  viewportWidth = static_cast<int32_t>(w);
  viewportHeight = static_cast<int32_t>(h);
  camera.SetViewportOrigin(viewportX, viewportY);
  // The centre is half the size and leaves the origin out: a 640 by 480 viewport has centre (320,
  // 240) wherever it sits on the screen.
  camera.SetCentre(static_cast<float>(viewportWidth) * 0.5f,
                   static_cast<float>(viewportHeight) * 0.5f);
  return 1;
}

int Render3D::SetProjectionKind(int32_t kind) {
  camera.SetProjectionKind(kind);
  return 1;
}

int Render3D::SetZoom(float zoom) {
  camera.SetZoom(zoom);
  return 1;
}

void Render3D::SetCameraPosition(const Vec* position) {
  if (position == nullptr) return;
  // The position goes in first because the leaf lookup below reads it back from the camera.
  camera.SetPosition(*position);
  BSPTree* tree = TreeOf(model);
  eyeLeaf = tree != nullptr ? tree->FindLeaf(camera.position) : nullptr;
}

void Render3D::SetCameraAngles(const Vec* degrees) {
  if (degrees != nullptr) camera.SetAngles(*degrees);
}

int Render3D::SetNearFar(float nearValue, float farValue) {
  camera.SetNearFar(nearValue, farValue);
  return 1;
}

int Render3D::PushPreMultiply(const Matrix* matrix) {
  // A null matrix pushes nothing, so no PopMatrix is due after it.
  return matrix != nullptr ? camera.PushPreMultiply(*matrix) : 0;
}

int Render3D::PushPostMultiply(const Matrix* matrix) {
  return matrix != nullptr ? camera.PushPostMultiply(*matrix) : 0;
}

int Render3D::PushLoad(const Matrix* matrix) {
  return matrix != nullptr ? camera.PushLoad(*matrix) : 0;
}

int Render3D::PopMatrix() { return camera.PopMatrix(); }

int Render3D::SetClipPlanes(const Plane* planes, int32_t count) {
  return planes != nullptr ? camera.SetClipPlanes(planes, count) : 0;
}

int Render3D::SetClipWindow(const Point* corners, int32_t count, int32_t windowFlags) {
  return corners != nullptr ? camera.SetClipWindow(corners, count, windowFlags) : 0;
}

void Render3D::ClearClipPlanes() { camera.ClearClipPlanes(); }

void Render3D::SetTint(float red, float green, float blue) {
  tint[0] = red;
  tint[1] = green;
  tint[2] = blue;
}

int Render3D::SetupFog(int, float, float, uint32_t) { return 0; }
void Render3D::ClearViewport(int32_t, uint32_t, float) {}
int Render3D::RenderView(int32_t, uint32_t) { return 0; }

void Render3D::PresentRect(int32_t, int32_t, int32_t, int32_t) {
  // The index alternates 0, 1, 0, so ValidateRect and GetDirtyBounds refer to the other buffer
  // from here on.
  bufferIndex = (bufferIndex + 1) % kBufferCount;
  // An inside-out rectangle stands for nothing drawn: on a 640 by 480 screen it is (640, 480, 0,
  // 0), so growing it by minimum and maximum takes on the first drawn rectangle exactly.
  drawnRect[0] = screenWidth;
  drawnRect[1] = screenHeight;
  drawnRect[2] = 0;
  drawnRect[3] = 0;
}

// The qualified call stays in the base, so an override of PresentRect is not entered from here.
void Render3D::Present() { Render3D::PresentRect(0, 0, screenWidth, screenHeight); }

uint32_t Render3D::ColourToPixel(uint32_t) { return 0; }
void Render3D::DrawLine2D(int32_t, int32_t, int32_t, int32_t, uint32_t) {}
void Render3D::FillRect2D(int32_t, int32_t, int32_t, int32_t, uint32_t) {}
void Render3D::SetPixel2D(int32_t, int32_t, uint32_t) {}
int Render3D::SetMaterial(Material*, int32_t, float) { return 0; }
void Render3D::DrawTexturedRect(float, float, float, float, float, float, float, float, float) {}
void Render3D::DrawImage(int32_t, int32_t, int32_t, int32_t, Image*, int32_t, int32_t, int32_t,
                         float) {}
void Render3D::DrawPoint(Point*) {}
void Render3D::DrawLine(Point*, Point*) {}
void Render3D::DrawTriangle(Point*, Point*, Point*) {}
void Render3D::Reserved(int32_t, int32_t, int32_t) {}
void Render3D::DrawPoints(Point*, int32_t) {}
void Render3D::DrawLines(Point*, int32_t) {}

int Render3D::DrawModel(Model3D*, int32_t, int32_t, const int32_t*, int32_t, float, int32_t,
                        int32_t, float, GeometryProcessor*) {
  return 0;
}

int Render3D::DrawObject(Object3D*, int32_t) { return 0; }
int Render3D::DrawNode(GroupNode*, GroupNode*, int32_t) { return 0; }
int Render3D::DrawHeightField(int32_t, Image*, const Matrix*) { return 0; }

int Render3D::DrawBezier(const Vec& p0, const Vec& c1, const Vec& c2, const Vec& p3,
                         int32_t segments, uint32_t colour) {
  // A single point has no line to draw, which counts as success rather than failure.
  if (segments < 2) return 1;
  VecArray curve;
  if (!curve.AppendBezier(segments, true, p0, c1, c2, p3)) return 0;
  PointArray projected;
  if (!projected.SetCapacity(curve.Count())) return 0;
  projected.count = curve.Count();
  for (int32_t i = 0; i < curve.Count(); ++i) {
    Point& p = projected.data[i];
    // Starting from a default Point gives the fields not set below a defined value before the
    // camera projects the point in place.
    p = Point();
    p.x = curve.data[i].x;
    p.y = curve.data[i].y;
    p.z = curve.data[i].z;
    p.colour = colour;
    camera.ProjectPoint(&p);
  }
  // Neighbouring points share an end, so 8 points give 7 lines. DrawLine is virtual, which lets a
  // renderer that supplies just that slot draw curves through this body.
  for (int32_t i = 0; i + 1 < projected.Count(); ++i) {
    DrawLine(&projected.data[i], &projected.data[i + 1]);
  }
  return 1;
}

// ---- Options, aspect and fog ---------------------------------------------------------------

int32_t Render3D::SetAutoPrepare(int on) {
  if (on != 0) options |= kAutoPrepare;
  else options &= ~kAutoPrepare;
  return options;
}

int Render3D::SetAspect(float aspect) {
  // Zero and negative values are refused here too, before the camera is touched.
  if (aspect < kMinAspect) return 0;
  camera.SetAspect(aspect);
  return 1;
}

int Render3D::SetFog(int on, float start, float end, uint32_t colour) {
  const bool wasOn = (stateFlags & kFogOn) != 0;
  // The bit is dropped first and set again only after SetupFog agrees, so IsFogOn answers 0 while
  // SetupFog runs.
  stateFlags &= ~kFogOn;
  if (on == 0) {
    // Only a far plane that fog moved goes back; one the game set itself stays.
    if (wasOn) SetNearFar(camera.near, savedFar);
    return SetupFog(0, start, end, colour);
  }
  // Changing fog that is already on must not save the fog's own far plane. With far at 1000, fog
  // to 200 and then fog to 300 both leave 1000 in savedFar, and switching off brings 1000 back.
  if (!wasOn) savedFar = camera.far;
  SetNearFar(camera.near, end);
  // The fog fields are stored ahead of SetupFog, so an implementation can read them as well as its
  // arguments.
  fogStart = start;
  fogEnd = end;
  fogColour = colour;
  if (SetupFog(1, start, end, colour) != 0) {
    stateFlags |= kFogOn;
    return 1;
  }
  return 0;
}

// ---- Dirty regions -------------------------------------------------------------------------

void Render3D::InvalidateAll() {
  for (VStripList& region : dirtyRegions) {
    region.Clear();
    region.AddRect(0, 0, screenWidth, screenHeight);
  }
}

void Render3D::ValidateRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // The other buffer still holds its own older picture, so its region is left alone. The call has
  // to come before the present that switches bufferIndex.
  dirtyRegions[bufferIndex].SubtractRect(x0, y0, x1, y1);
}

int Render3D::GetDirtyBounds(int32_t out[4]) { return dirtyRegions[bufferIndex].Bounds(out); }

// ---- Box tests -----------------------------------------------------------------------------

void Render3D::BoxCorners(const Vec& m, const Vec& M, Vec corners[kBoxCorners]) {
  // Each corner differs from the one before it in a single coordinate; the first four lie at the
  // minimum z and the last four at the maximum. The tree's box test receives its corners in this
  // order.
  corners[0] = Vec(m.x, m.y, m.z);
  corners[1] = Vec(m.x, M.y, m.z);
  corners[2] = Vec(M.x, M.y, m.z);
  corners[3] = Vec(M.x, m.y, m.z);
  corners[4] = Vec(M.x, m.y, M.z);
  corners[5] = Vec(M.x, M.y, M.z);
  corners[6] = Vec(m.x, M.y, M.z);
  corners[7] = Vec(m.x, m.y, M.z);
}

int Render3D::BoxVisible(Vec corners[kBoxCorners]) {
  // Input: corners in the space of the camera's current matrix. Output: 0 when the box is
  // certainly out of sight; corners overwritten.
  Point p[kBoxCorners];
  if (camera.TransformPoints(corners, p, kBoxCorners, nullptr) != 0) return 0;

  const int32_t planeCount = camera.GetClipPlaneCount();
  if (planeCount != 0) {
    // The last two planes of the list are left out, so six planes test k from 0 to 3. A box is
    // rejected only when all eight corners fail the same plane; corners that fail different planes
    // leave it possibly visible.
    for (int k = 0; k < planeCount - 2; ++k) {
      bool allOutside = true;
      for (const Point& c : p) {
        if (camera.WindowPlaneDistance(k, c) > 0.0f) {
          allOutside = false;
          break;
        }
      }
      if (allOutside) return 0;
    }
  } else {
    // One flag per side: does every corner lie on or beyond it?
    bool left = true, right = true, below = true, above = true;
    const bool perspective = camera.GetProjectionKind() == ViewTransform::kPerspective;
    for (const Point& c : p) {
      // In perspective the view widens with depth y: at y = 10 a corner at x = -12 is beyond the
      // left side and one at x = -8 is not. Otherwise the sides stand at -1 and 1 whatever the
      // depth.
      const float limit = perspective ? c.y : 1.0f;
      left = left && c.x <= -limit;
      right = right && c.x >= limit;
      below = below && c.z <= -limit;
      above = above && c.z >= limit;
    }
    if (left || right || below || above) return 0;
  }

  BSPTree* tree = TreeOf(model);
  // With nothing further to ask, a box that passed the camera tests counts as visible.
  if (tree == nullptr || marks.Count() == 0) return 1;
  // The inversion waits until a box gets this far, and its result serves later boxes while the
  // flag stays 1.
  if (inverseValid == 0) {
    inverseView.Assign(camera);
    inverseView.Invert();
    inverseValid = 1;
  }
  // The tree is asked about positions before the camera transform, so the view-space points are
  // taken back through the inverse. This is what overwrites the caller's corners.
  for (int i = 0; i < kBoxCorners; ++i) inverseView.TransformPoint(p[i], corners[i]);
  return tree->IsBoxVisible(marks.data, corners);
}

int Render3D::ObjectVisible(Object3D* object) {
  if (object == nullptr) return 0;
  Vec corners[kBoxCorners];
  BoxCorners(object->GetBoundsMin(), object->GetBoundsMax(), corners);
  // The test changes the object: its z angle is replaced before GetMatrix is called below, so the
  // corners are placed with the new facing.
  if ((object->flags & kObjectBillboard) != 0) {
    // Turn about the vertical axis to face the camera; the box is not measured again.
    const double m01 = camera.m[0][1];
    const double m11 = camera.m[1][1];
    // The result lies between -270 and 90 degrees. For m01 = 0 and m11 = 1 the arctangent is -90
    // and z becomes -180; for m01 = -1 and m11 = 0 it is 0 and z becomes -90.
    const double z = std::atan2(-m11, -m01) * kBillboardDegreesPerRadian - kBillboardTurn;
    const Vec& a = object->GetAngles();
    object->SetAngles(Vec(a.x, a.y, static_cast<float>(z)), 0);
  }
  object->GetMatrix().TransformPoints(corners, kBoxCorners);
  return BoxVisible(corners);
}

int Render3D::NodeVisible(GroupNode* node) {
  if (node == nullptr) return 0;
  Vec corners[kBoxCorners];
  BoxCorners(node->boundsMin, node->boundsMax, corners);
  // The corners are a local copy, so overwriting them here and in BoxVisible leaves the node's
  // stored bounds as they were.
  node->GetMatrix().TransformPoints(corners, kBoxCorners);
  return BoxVisible(corners);
}

int Render3D::DrawModelDefaults(Model3D* drawn, int32_t drawFlags) {
  // The call is virtual, so the renderer's own DrawModel does the drawing; in the base the answer
  // is 0.
  return DrawModel(drawn, 0, drawFlags, nullptr, -1, 0.0f, -1, 0, 1.0f, nullptr);
}
