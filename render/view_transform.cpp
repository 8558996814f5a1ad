// ViewTransform: camera set-up, view and frustum building, point projection, the matrix stack
// and the camera record; ViewTransformList registration.
#include "render/view_transform.h"

#include <cstring>

// Turns a camera's settings into the matrix, frustum and screen values used for drawing. Setters
// store a value and raise flag bits; RebuildView consumes those bits, refreshing the scales first,
// then the matrix, then the world-space corners, bounds and planes, each step reading the one
// before. The projection methods read the results without checking the flags, so RebuildView has
// to run after a setter and before them. The matrix stack works on the same matrix, so while a
// push is in effect ViewToWorld no longer inverts the plain camera view.
CRF_REGISTER_TYPE(ViewTransform, "ViewTransform", DefaultFactory<ViewTransform>,
                  Matrix::ClassRecord());
CRF_REGISTER_TYPE(ViewTransformList, "ViewTransformList", DefaultFactory<ViewTransformList>,
                  List::ClassRecord());

ViewTransform::ViewTransform()
    : Matrix(),
      position(),
      angles(),
      projectionKind(kPerspective),
      zoom(1.0f),
      inverseZoom(1.0f),
      aspect(1.0f),
      centreX(0.0f),
      centreY(0.0f),
      originX(0),
      originY(0),
      near(kDefaultNear),
      far(kDefaultFar),
      boundsMin(),
      boundsMax(),
      flags(kRebuildView | kRecomputeScales),
      scale(),
      inverseScale(),
      nearLimit(0.0f),
      farRatio(0.0f),
      matrixStack(),
      stackDepth(0),
      clipPlaneCount(0),
      name() {
  std::memset(clipPlanes, 0, sizeof(clipPlanes));
}

ViewTransform::ViewTransform(const Vec& position_, const Vec& angles_, int32_t kind, float zoom_,
                             float centreX_, float centreY_)
    : ViewTransform() {
  position = position_;
  angles = angles_;
  projectionKind = kind;
  zoom = zoom_;
  // The delegated constructor has already set inverseZoom to 1, so a zero zoom leaves it at 1
  // instead of dividing by zero.
  if (zoom != 0.0f) inverseZoom = 1.0f / zoom;
  centreX = centreX_;
  centreY = centreY_;
  matrixStack.SetCapacity(kMatrixFloats);
  flags |= kRebuildView | kRecomputeScales;
  RebuildView();
}

// ---- Record ------------------------------------------------------------------------------

int ViewTransform::Read(TypeIO& stream) {
  if (!position.Read(stream)) return 0;
  if (!angles.Read(stream)) return 0;
  // The kind waits in a local until the whole record has read cleanly, so a failed read keeps the
  // old projectionKind even though position, angles or zoom may already be replaced.
  int32_t kind = 0;
  stream.ReadInt(kind);
  if (!stream.GetFloat(&zoom)) return 0;
  if (!stream.GetFloat(&centreX)) return 0;
  if (!stream.GetFloat(&centreY)) return 0;
  if (!name.Read(stream)) return 0;
  if (!stream.Good()) return 0;
  if (zoom != 0.0f) inverseZoom = 1.0f / zoom;
  projectionKind = kind;
  // This clears kRecomputeScales, so only the view flag has to be raised afterwards.
  UpdateScales();
  flags |= kRebuildView;
  return 1;
}

int ViewTransform::Write(TypeIO& stream) {
  if (!position.Write(stream)) return 0;
  if (!angles.Write(stream)) return 0;
  stream.WriteInt(projectionKind);
  if (!stream.Good()) return 0;
  stream.WriteFloat(zoom).WriteFloat(centreX).WriteFloat(centreY);
  if (!name.Write(stream)) return 0;
  return stream.Good() ? 1 : 0;
}

// ---- Setters -----------------------------------------------------------------------------

void ViewTransform::SetPosition(const Vec& p) {
  position = p;
  flags |= kRebuildView;
}

void ViewTransform::SetAngles(const Vec& a) {
  angles = a;
  flags |= kRebuildView;
}

void ViewTransform::SetZoom(float z) {
  zoom = z;
  if (z != 0.0f) inverseZoom = 1.0f / z;  // a zero zoom keeps the last usable inverse
  flags |= kRebuildView | kRecomputeScales;
}

void ViewTransform::SetNearFar(float nearValue, float farValue) {
  near = nearValue;
  far = farValue;
  flags |= kRebuildView | kRecomputeScales;
}

void ViewTransform::SetAspect(float a) {
  aspect = a;
  flags |= kRebuildView | kRecomputeScales;
}

// The centre is more than a screen offset: its ratio enters scale.z in perspective and both values
// divide the orthographic scales, so the matrix goes stale too.
void ViewTransform::SetCentre(float cx, float cy) {
  centreX = cx;
  centreY = cy;
  flags |= kRebuildView | kRecomputeScales;
}

int ViewTransform::SetProjectionKind(int32_t kind) {
  if (kind != projectionKind) {
    projectionKind = kind;
    flags |= kRebuildView | kRecomputeScales;
  }
  return 1;
}

// The origin is added only when screen positions are computed, never in the matrix, so a change
// takes effect at the next projection without a rebuild.
void ViewTransform::SetViewportOrigin(int32_t x, int32_t y) {
  originX = x;
  originY = y;
}

// ---- Rebuilding --------------------------------------------------------------------------

void ViewTransform::UpdateScales() {
  float a;
  if (projectionKind == kPerspective) {
    // Depth is normalised by the far distance; x and z by the same factor times the zoom, and
    // z once more by the viewport's shape so that pixels come out square.
    a = 1.0f / far;
    // With zoom 2 and far 1024, x is scaled by 2/1024 and depth by 1/1024, so the side test x <= y
    // admits world offsets up to half the depth.
    scale = Vec(a * zoom, a, a * zoom);
    inverseScale = Vec(far * inverseZoom, far, far * inverseZoom);
    // A default camera has centre 0, and the test keeps the ratio from dividing by it. For a 640 x
    // 480 viewport the ratio is 320 / 240, which enlarges z by 4/3.
    if (centreY != 0.0f) {
      scale.z *= (centreX / centreY) * aspect;
      inverseScale.z = 1.0f / scale.z;
    }
  } else {
    // Both centre values must be non-zero here. With zoom 1 and centreX 320 the x factor is 0.025,
    // so a point 40 units off the axis lands on the edge x = 1.
    scale = Vec(kOrthoScale * zoom / centreX, 1.0f, kOrthoScale * zoom / centreY);
    inverseScale = Vec(1.0f / scale.x, 1.0f, 1.0f / scale.z);
    a = 1.0f / far;
  }
  nearLimit = a * near;
  farRatio = 1.0f / nearLimit;
  flags &= ~kRecomputeScales;
}

void ViewTransform::RebuildView() {
  if ((flags & (kRebuildView | kRecomputeScales)) == 0) return;
  if (flags & kRecomputeScales) UpdateScales();

  const bool perspective = projectionKind == kPerspective;
  // Starts the matrix afresh, discarding whatever a push or pop left in it; the saved stack
  // entries are not touched.
  MakeTranslation(Vec(-position.x, -position.y, -position.z));
  if (angles.x != 0.0f || angles.y != 0.0f || angles.z != 0.0f) {
    Matrix rotation;
    rotation.FromEulerRotating(angles);
    PostMultiply(rotation);
  }
  if (projectionKind == kOrthoTurnX) {
    Matrix turn;
    turn.MakeAxisRotation(kRotationX, 90.0f);
    PostMultiply(turn);
  } else if (projectionKind == kOrthoTurnZ) {
    Matrix turn;
    turn.MakeAxisRotation(kRotationZ, -90.0f);
    PostMultiply(turn);
  }
  // The scale comes last so that it acts on the turned view axes, and because ViewToWorld relies
  // on the rotation-then-scale order.
  Matrix scaling;
  scaling.MakeScale(scale);
  PostMultiply(scaling);
  flags &= ~kRebuildView;

  // Far corners in view space: top-left, bottom-left, bottom-right, top-right.
  const float e = perspective ? 1.0f : 0.0f;
  Vec view[kFrustumCorners];
  view[0] = Vec(-1.0f, e, 1.0f);
  view[1] = Vec(-1.0f, e, -1.0f);
  view[2] = Vec(1.0f, e, -1.0f);
  view[3] = Vec(1.0f, e, 1.0f);
  int used;
  if (perspective) {
    for (int i = 0; i < 4; ++i) ViewToWorld(corners[i], view[i]);
    corners[kCameraCorner] = position;
    used = 5;
  } else {
    // A box reaching kOrthoDepth in front of and behind the camera.
    for (int i = 0; i < 4; ++i) {
      // Orthographic depth has scale 1, so these y values are plain world units.
      view[4 + i] = view[i];
      view[i].y = kOrthoDepth;
      view[4 + i].y = -kOrthoDepth;
    }
    for (int i = 0; i < kFrustumCorners; ++i) ViewToWorld(corners[i], view[i]);
    used = kFrustumCorners;
  }

  // Only the first used corners count: in perspective corners 5 to 7 are not written here and
  // would spoil the box.
  boundsMin = corners[0];
  boundsMax = corners[0];
  for (int i = 1; i < used; ++i) {
    boundsMin.Min(corners[i]);
    boundsMax.Max(corners[i]);
  }

  // Top, left, bottom and right through two neighbouring far corners and the eye (or the
  // matching back corner), then the far plane; all face into the view volume.
  for (int i = 0; i < 4; ++i) {
    const Vec& third = perspective ? position : corners[4 + i];
    // For i = 0 this takes corners 3 and 0, the top edge; for i = 1 corners 0 and 1, the left
    // edge. The order of the points decides which way a plane faces, so swapping two would turn it
    // outwards.
    planes[i].SetFromPoints(corners[(i + 3) % 4], corners[i], third);
  }
  planes[4].SetFromPoints(corners[0], corners[3], corners[1]);
}

// ---- Projection --------------------------------------------------------------------------

float ViewTransform::WindowPlaneDistance(int k, const Vec& p) const {
  const float* e = clipPlanes[kMaxWindowPlanes - 1 - k];
  return e[0] * p.x + e[1] * p.y + e[2] * p.z - e[3];
}

int ViewTransform::ProjectPoint(Point* p) {
  const float sx0 = static_cast<float>(originX) + centreX;
  const float sy0 = static_cast<float>(originY) + centreY;
  const float x = p->x, y = p->y, z = p->z;
  if (!HasWindowPlanes()) {
    // Returning before the divisions keeps y away from zero; the screen position and invDepth keep
    // their old values.
    if (y < nearLimit) {
      p->clipCode = Point::kClipNear;
      return 0;
    }
    int32_t code = 0;
    if (y > 1.0f) code |= Point::kClipFar;
    if (x < -y) code |= Point::kClipLeft;
    else if (x > y) code |= Point::kClipRight;
    // Tested apart from left and right, since a point can be outside a side and a top or bottom
    // plane at once and needs both bits.
    if (z < -y) code |= Point::kClipBelow;
    else if (z > y) code |= Point::kClipAbove;
    // With origin 0 and centre (320, 240), the point (0.25, 0.5, -0.25) lands at (480, 360); z is
    // subtracted because screen y grows downwards. Points outside the sides get a position here
    // too, unlike in the window branch below.
    p->screenX = sx0 + centreX * (x / y);
    p->screenY = sy0 - centreY * (z / y);
    p->invDepth = nearLimit / y;
    p->clipCode = code;
    return code == 0 ? 1 : 0;
  }
  if (y < nearLimit) {
    p->clipCode = Point::kClipWindowNear;
    return 0;
  }
  int32_t code = y > 1.0f ? Point::kClipWindowFar : 0;
  // The count includes near and far, which the depth tests above have already handled.
  const int windowPlanes = clipPlaneCount - 2;
  for (int k = 0; k < windowPlanes; ++k) {
    if (WindowPlaneDistance(k, *p) < kWindowPlaneMargin) code |= Point::kClipWindowPlane0 >> k;
  }
  p->clipCode = code;
  if (code != 0) return 0;
  p->screenX = sx0 + centreX * (x / y);
  p->screenY = sy0 - centreY * (z / y);
  p->invDepth = nearLimit / y;
  return 1;
}

// p->y must not be zero; the caller has to have dealt with points at or behind the eye.
void ViewTransform::ProjectNoClip(Point* p) {
  const float sx0 = static_cast<float>(originX) + centreX;
  const float sy0 = static_cast<float>(originY) + centreY;
  p->screenX = sx0 + centreX * (p->x / p->y);
  p->screenY = sy0 - centreY * (p->z / p->y);
  p->invDepth = nearLimit / p->y;
}

int ViewTransform::TransformAndProject(const Vec& world, Point* p) {
  TransformPoint(world, *p);
  return ProjectPoint(p);
}

int ViewTransform::ViewToWorld(Vec& out, const Vec& in) const {
  // The view matrix is rotation x scale: dividing by the squared scale and applying the
  // transposed matrix undoes both.
  const Vec unscaled(in.x / (scale.x * scale.x), in.y / (scale.y * scale.y),
                     in.z / (scale.z * scale.z));
  // The transposed matrix still carries one factor of scale, hence the square above. Unrotated
  // with scale.x 0.5, a world offset of 10 is 5 in view space; 5 / 0.25 = 20, and the matrix
  // brings it back to 10.
  TransformVectorTransposed(unscaled, out);
  out.Add(position);
  return 1;
}

// The viewport origin is not subtracted, so x and y count from the viewport's top-left corner.
// With centreX 320, x = 480 gives 0.5. Both centre values must be non-zero.
void ViewTransform::ScreenToNormalised(Vec& out, float x, float y) const {
  out.x = (x - centreX) / centreX;
  out.y = projectionKind == kPerspective ? 1.0f : 0.0f;
  out.z = (centreY - y) / centreY;
}

// ---- Matrix stack ------------------------------------------------------------------------

int ViewTransform::PushSave() {
  const int32_t depth = stackDepth + kMatrixFloats;
  // Growth comes before any change, so a failed push leaves matrix and depth intact. Depth counts
  // floats: a second push needs 32.
  if (depth > matrixStack.capacity && !matrixStack.SetCapacity(depth)) return 0;
  std::memcpy(matrixStack.data + stackDepth, &m[0][0], sizeof(m));
  stackDepth = depth;
  matrixStack.count = depth;
  return 1;
}

int ViewTransform::PushPreMultiply(const Matrix& other) {
  if (!PushSave()) return 0;
  PreMultiply(other);
  return 1;
}

int ViewTransform::PushPostMultiply(const Matrix& other) {
  if (!PushSave()) return 0;
  PostMultiply(other);
  return 1;
}

int ViewTransform::PushLoad(const Matrix& other) {
  if (!PushSave()) return 0;
  Assign(other);
  return 1;
}

// Nothing is marked stale: if RebuildView ran between the push and this pop, the older view matrix
// returns with the flags clear.
int ViewTransform::PopMatrix() {
  if (stackDepth < kMatrixFloats) return 0;
  stackDepth -= kMatrixFloats;
  std::memcpy(&m[0][0], matrixStack.data + stackDepth, sizeof(m));
  matrixStack.count = stackDepth;
  return 1;
}
