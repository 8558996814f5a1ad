// RecordingRender3D: logging of every renderer slot over the base renderer's bodies.
#include "render/recording_render3d.h"

namespace {

// A null vector adds nothing, so an empty list of floats differs from a logged zero vector, which
// adds three zeros.
void AddVec(std::vector<float>& floats, const Vec* v) {
  if (v == nullptr) return;
  floats.push_back(v->x);
  floats.push_back(v->y);
  floats.push_back(v->z);
}

// Elements go in row by row, so the first row of the matrix comes first in the log.
void AddMatrix(std::vector<float>& floats, const Matrix* m) {
  if (m == nullptr) return;
  for (const auto& row : m->m) {
    for (float e : row) floats.push_back(e);
  }
}

// Stores a copy of the whole point, so the entry keeps its values when the caller later reuses or
// changes the point.
void AddPoint(std::vector<Point>& points, const Point* p) {
  if (p != nullptr) points.push_back(*p);
}

}  // namespace

// Starts with no slot forced, so Result hands back the base value until ForceResult is called.
RecordingRender3D::RecordingRender3D() {
  for (int i = 0; i < kCallKindCount; ++i) {
    forced[i] = false;
    forcedValue[i] = 0;
  }
}

RecordingRender3D::~RecordingRender3D() = default;

// The returned reference points into the calls vector and holds only until the next entry is
// added, which may move the storage. For that reason the slots fill in their entry before they
// call the base body, which might log further calls.
RecordingRender3D::Call& RecordingRender3D::Log(int32_t kind) {
  calls.push_back(Call{kind, {}, {}, {}, {}});
  return calls.back();
}

// The range test stands before the array access and guards it. The base value is an argument, so
// the base body has already run by the time it is replaced: forcing a result changes what the
// caller sees, not what the renderer does.
int64_t RecordingRender3D::Result(int32_t kind, int64_t base) const {
  return kind >= 0 && kind < kCallKindCount && forced[kind] ? forcedValue[kind] : base;
}

// The value stays in force for every later call of that kind until ClearForcedResult. It is held
// in 64 bits and narrowed by the slot to its own return type. For a slot that returns void it has
// no effect.
void RecordingRender3D::ForceResult(int32_t kind, int64_t value) {
  if (kind < 0 || kind >= kCallKindCount) return;
  forced[kind] = true;
  forcedValue[kind] = value;
}

// Only the flag is cleared; the old value stays stored, but Result no longer reads it.
void RecordingRender3D::ClearForcedResult(int32_t kind) {
  if (kind >= 0 && kind < kCallKindCount) forced[kind] = false;
}

int32_t RecordingRender3D::CountCalls(int32_t kind) const {
  int32_t n = 0;
  for (const Call& call : calls) {
    if (call.kind == kind) ++n;
  }
  return n;
}

// Searches from the newest entry backwards. The pointer leads into the calls vector, so it must
// not be kept across another logged call; null means that no call of this kind was logged.
const RecordingRender3D::Call* RecordingRender3D::LastCall(int32_t kind) const {
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
    if (it->kind == kind) return &*it;
  }
  return nullptr;
}

// One kind per call, oldest first and with repeats kept, so the order of calls can be compared as
// a plain list.
std::vector<int32_t> RecordingRender3D::Kinds() const {
  std::vector<int32_t> kinds;
  kinds.reserve(calls.size());
  for (const Call& call : calls) kinds.push_back(call.kind);
  return kinds;
}

// ---- Slots ---------------------------------------------------------------------------------

int32_t RecordingRender3D::GetCapabilities() {
  // Queries are logged like any other slot, so they show up in Kinds between the drawing calls.
  Log(kCallGetCapabilities);
  return static_cast<int32_t>(Result(kCallGetCapabilities, Render3D::GetCapabilities()));
}

int32_t RecordingRender3D::GetExtraCapabilities() {
  Log(kCallGetExtraCapabilities);
  return static_cast<int32_t>(
      Result(kCallGetExtraCapabilities, Render3D::GetExtraCapabilities()));
}

int32_t RecordingRender3D::GetOptions() {
  Log(kCallGetOptions);
  return static_cast<int32_t>(Result(kCallGetOptions, Render3D::GetOptions()));
}

int RecordingRender3D::GetPixelType() {
  Log(kCallGetPixelType);
  return static_cast<int>(Result(kCallGetPixelType, Render3D::GetPixelType()));
}

int RecordingRender3D::SetPixelType(int type) {
  Log(kCallSetPixelType).ints = {type};
  // With a forced result the caller may be told 0 although the base renderer has taken the type,
  // or the reverse.
  return static_cast<int>(Result(kCallSetPixelType, Render3D::SetPixelType(type)));
}

int RecordingRender3D::PrepareModel(Model3D* prepared) {
  // Only the address is kept. The entry says which model was passed, not what it contained at the
  // time.
  Log(kCallPrepareModel).pointers = {prepared};
  return static_cast<int>(Result(kCallPrepareModel, Render3D::PrepareModel(prepared)));
}

int RecordingRender3D::SetModelView(ModelView* newView) {
  Log(kCallSetModelView).pointers = {newView};
  return static_cast<int>(Result(kCallSetModelView, Render3D::SetModelView(newView)));
}

int RecordingRender3D::SetModel(Model3D* newModel) {
  Log(kCallSetModel).pointers = {newModel};
  return static_cast<int>(Result(kCallSetModel, Render3D::SetModel(newModel)));
}

void RecordingRender3D::ModelChanged(int32_t index, int32_t kind, int32_t operation) {
  Log(kCallModelChanged).ints = {index, kind, operation};
  // There is no result to force here; the base body runs on every call.
  Render3D::ModelChanged(index, kind, operation);
}

int RecordingRender3D::SetScreenSize(int32_t width, int32_t height) {
  Log(kCallSetScreenSize).ints = {width, height};
  return static_cast<int>(Result(kCallSetScreenSize, Render3D::SetScreenSize(width, height)));
}

int RecordingRender3D::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  Log(kCallSetViewport).ints = {x, y, width, height};
  return static_cast<int>(Result(kCallSetViewport, Render3D::SetViewport(x, y, width, height)));
}

int RecordingRender3D::SetProjectionKind(int32_t kind) {
  Log(kCallSetProjectionKind).ints = {kind};
  return static_cast<int>(Result(kCallSetProjectionKind, Render3D::SetProjectionKind(kind)));
}

int RecordingRender3D::SetZoom(float zoom) {
  Log(kCallSetZoom).floats = {zoom};
  return static_cast<int>(Result(kCallSetZoom, Render3D::SetZoom(zoom)));
}

void RecordingRender3D::SetCameraPosition(const Vec* position) {
  Call& call = Log(kCallSetCameraPosition);
  call.pointers = {position};
  // The coordinates are copied beside the address, so they can be read after the caller's vector
  // is gone.
  AddVec(call.floats, position);
  Render3D::SetCameraPosition(position);
}

void RecordingRender3D::SetCameraAngles(const Vec* degrees) {
  Call& call = Log(kCallSetCameraAngles);
  call.pointers = {degrees};
  AddVec(call.floats, degrees);
  Render3D::SetCameraAngles(degrees);
}

int RecordingRender3D::SetNearFar(float nearValue, float farValue) {
  Log(kCallSetNearFar).floats = {nearValue, farValue};
  return static_cast<int>(Result(kCallSetNearFar, Render3D::SetNearFar(nearValue, farValue)));
}

int RecordingRender3D::PushPreMultiply(const Matrix* matrix) {
  // The matrix is logged by address and by value; a null matrix leaves floats empty while pointers
  // still holds the null.
  Call& call = Log(kCallPushPreMultiply);
  call.pointers = {matrix};
  AddMatrix(call.floats, matrix);
  return static_cast<int>(Result(kCallPushPreMultiply, Render3D::PushPreMultiply(matrix)));
}

int RecordingRender3D::PushPostMultiply(const Matrix* matrix) {
  Call& call = Log(kCallPushPostMultiply);
  call.pointers = {matrix};
  AddMatrix(call.floats, matrix);
  return static_cast<int>(Result(kCallPushPostMultiply, Render3D::PushPostMultiply(matrix)));
}

int RecordingRender3D::PushLoad(const Matrix* matrix) {
  Call& call = Log(kCallPushLoad);
  call.pointers = {matrix};
  AddMatrix(call.floats, matrix);
  return static_cast<int>(Result(kCallPushLoad, Render3D::PushLoad(matrix)));
}

int RecordingRender3D::PopMatrix() {
  Log(kCallPopMatrix);
  return static_cast<int>(Result(kCallPopMatrix, Render3D::PopMatrix()));
}

// The planes themselves are not copied, only their address and count. Do not read them through the
// logged pointer once the caller's array may have changed or gone.
int RecordingRender3D::SetClipPlanes(const Plane* planes, int32_t count) {
  Call& call = Log(kCallSetClipPlanes);
  call.ints = {count};
  call.pointers = {planes};
  return static_cast<int>(Result(kCallSetClipPlanes, Render3D::SetClipPlanes(planes, count)));
}

int RecordingRender3D::SetClipWindow(const Point* corners, int32_t count, int32_t windowFlags) {
  Call& call = Log(kCallSetClipWindow);
  call.ints = {count, windowFlags};
  // Unlike the drawing slots, this one does not copy the corners into points; that list stays
  // empty.
  call.pointers = {corners};
  return static_cast<int>(
      Result(kCallSetClipWindow, Render3D::SetClipWindow(corners, count, windowFlags)));
}

void RecordingRender3D::ClearClipPlanes() {
  Log(kCallClearClipPlanes);
  Render3D::ClearClipPlanes();
}

void RecordingRender3D::SetTint(float red, float green, float blue) {
  Log(kCallSetTint).floats = {red, green, blue};
  Render3D::SetTint(red, green, blue);
}

int RecordingRender3D::SetupFog(int on, float start, float end, uint32_t colour) {
  Call& call = Log(kCallSetupFog);
  // The entry's integers are wide enough for both signed values and unsigned colour words, so
  // 0xFF000000 is logged as 4278190080 and not as a negative number.
  call.ints = {on, colour};
  call.floats = {start, end};
  return static_cast<int>(Result(kCallSetupFog, Render3D::SetupFog(on, start, end, colour)));
}

void RecordingRender3D::ClearViewport(int32_t clearFlags, uint32_t colour, float depth) {
  Call& call = Log(kCallClearViewport);
  call.ints = {clearFlags, colour};
  call.floats = {depth};
  Render3D::ClearViewport(clearFlags, colour, depth);
}

int RecordingRender3D::RenderView(int32_t clear, uint32_t background) {
  // Logged before the base body runs, so any slot that body calls in turn appears after this
  // entry.
  Log(kCallRenderView).ints = {clear, background};
  return static_cast<int>(Result(kCallRenderView, Render3D::RenderView(clear, background)));
}

void RecordingRender3D::PresentRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  Log(kCallPresentRect).ints = {x0, y0, x1, y1};
  Render3D::PresentRect(x0, y0, x1, y1);
}

void RecordingRender3D::Present() {
  Log(kCallPresent);
  Render3D::Present();
}

// The one slot that does not call its base body: unless a result is forced, the colour word itself
// is the pixel value. A forced -1 comes back as 0xFFFFFFFF.
uint32_t RecordingRender3D::ColourToPixel(uint32_t colour) {
  Log(kCallColourToPixel).ints = {colour};
  return static_cast<uint32_t>(Result(kCallColourToPixel, colour));
}

void RecordingRender3D::DrawLine2D(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                   uint32_t pixel) {
  // The pixel value follows the four coordinates, at position 4; FillRect2D uses the same layout.
  Log(kCallDrawLine2D).ints = {x0, y0, x1, y1, pixel};
  Render3D::DrawLine2D(x0, y0, x1, y1, pixel);
}

void RecordingRender3D::FillRect2D(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                   uint32_t pixel) {
  Log(kCallFillRect2D).ints = {x0, y0, x1, y1, pixel};
  Render3D::FillRect2D(x0, y0, x1, y1, pixel);
}

void RecordingRender3D::SetPixel2D(int32_t x, int32_t y, uint32_t pixel) {
  Log(kCallSetPixel2D).ints = {x, y, pixel};
  Render3D::SetPixel2D(x, y, pixel);
}

// The arguments are sorted by type, so each list here has one element: the flags, the opacity and
// the material's address.
int RecordingRender3D::SetMaterial(Material* material, int32_t materialFlags, float opacity) {
  Call& call = Log(kCallSetMaterial);
  call.ints = {materialFlags};
  call.floats = {opacity};
  call.pointers = {material};
  return static_cast<int>(
      Result(kCallSetMaterial, Render3D::SetMaterial(material, materialFlags, opacity)));
}

void RecordingRender3D::DrawTexturedRect(float x, float y, float w, float h, float u, float v,
                                         float tw, float th, float depth) {
  // All nine values are floats and keep the order of the parameters, so depth is at position 8.
  Log(kCallDrawTexturedRect).floats = {x, y, w, h, u, v, tw, th, depth};
  Render3D::DrawTexturedRect(x, y, w, h, u, v, tw, th, depth);
}

void RecordingRender3D::DrawImage(int32_t x, int32_t y, int32_t w, int32_t h, Image* image,
                                  int32_t sx, int32_t sy, int32_t imageFlags, float alpha) {
  Call& call = Log(kCallDrawImage);
  // The image sits among the parameters but is logged with the pointers, so sx and sy follow h
  // directly at positions 4 and 5, and imageFlags is at 6.
  call.ints = {x, y, w, h, sx, sy, imageFlags};
  call.floats = {alpha};
  call.pointers = {image};
  Render3D::DrawImage(x, y, w, h, image, sx, sy, imageFlags, alpha);
}

void RecordingRender3D::DrawPoint(Point* p) {
  Call& call = Log(kCallDrawPoint);
  call.pointers = {p};
  // Copied before the base body receives the same writable pointer, so the entry shows the point
  // as the caller passed it.
  AddPoint(call.points, p);
  Render3D::DrawPoint(p);
}

void RecordingRender3D::DrawLine(Point* a, Point* b) {
  Call& call = Log(kCallDrawLine);
  call.pointers = {a, b};
  // A null end adds no point, so points can be shorter than pointers; check pointers to tell which
  // end is present.
  AddPoint(call.points, a);
  AddPoint(call.points, b);
  Render3D::DrawLine(a, b);
}

void RecordingRender3D::DrawTriangle(Point* a, Point* b, Point* c) {
  Call& call = Log(kCallDrawTriangle);
  call.pointers = {a, b, c};
  AddPoint(call.points, a);
  AddPoint(call.points, b);
  AddPoint(call.points, c);
  Render3D::DrawTriangle(a, b, c);
}

void RecordingRender3D::Reserved(int32_t a, int32_t b, int32_t c) {
  Log(kCallReserved).ints = {a, b, c};
  Render3D::Reserved(a, b, c);
}

// Three points give three copies in array order. A null array or a count of 0 or less adds none,
// while the count is logged as given.
void RecordingRender3D::DrawPoints(Point* pointArray, int32_t count) {
  Call& call = Log(kCallDrawPoints);
  call.ints = {count};
  call.pointers = {pointArray};
  if (pointArray != nullptr) {
    for (int32_t i = 0; i < count; ++i) AddPoint(call.points, &pointArray[i]);
  }
  Render3D::DrawPoints(pointArray, count);
}

void RecordingRender3D::DrawLines(Point* pairs, int32_t count) {
  Call& call = Log(kCallDrawLines);
  call.ints = {count};
  call.pointers = {pairs};
  if (pairs != nullptr) {
    // The count is in lines, with two points each: 3 lines copy points 0 to 5, and line k has its
    // ends at 2k and 2k + 1.
    for (int32_t i = 0; i < 2 * count; ++i) AddPoint(call.points, &pairs[i]);
  }
  Render3D::DrawLines(pairs, count);
}

int RecordingRender3D::DrawModel(Model3D* drawn, int32_t unused1, int32_t drawFlags,
                                 const int32_t* colourBytes, int32_t keyFrame, float time,
                                 int32_t unused2, int32_t unused3, float unusedScale,
                                 GeometryProcessor* processor) {
  Call& call = Log(kCallDrawModel);
  // The lists follow the parameter order within each type, not across types: drawFlags is at
  // position 1 and keyFrame at 2, while time opens the floats. The colour bytes are logged by
  // address alone.
  call.ints = {unused1, drawFlags, keyFrame, unused2, unused3};
  call.floats = {time, unusedScale};
  call.pointers = {drawn, colourBytes, processor};
  return static_cast<int>(
      Result(kCallDrawModel, Render3D::DrawModel(drawn, unused1, drawFlags, colourBytes,
                                                 keyFrame, time, unused2, unused3, unusedScale,
                                                 processor)));
}

int RecordingRender3D::DrawObject(Object3D* object, int32_t flag) {
  Call& call = Log(kCallDrawObject);
  call.ints = {flag};
  call.pointers = {object};
  return static_cast<int>(Result(kCallDrawObject, Render3D::DrawObject(object, flag)));
}

int RecordingRender3D::DrawNode(GroupNode* node, GroupNode* parallel, int32_t value) {
  Call& call = Log(kCallDrawNode);
  call.ints = {value};
  // Both nodes are logged even when null, so parallel is at position 1 in each entry.
  call.pointers = {node, parallel};
  return static_cast<int>(Result(kCallDrawNode, Render3D::DrawNode(node, parallel, value)));
}

int RecordingRender3D::DrawHeightField(int32_t tilesPerImage, Image* heights,
                                       const Matrix* transform) {
  Call& call = Log(kCallDrawHeightField);
  call.ints = {tilesPerImage};
  call.pointers = {heights, transform};
  // The transform is copied element by element, but the height image is known by its address only.
  AddMatrix(call.floats, transform);
  return static_cast<int>(
      Result(kCallDrawHeightField, Render3D::DrawHeightField(tilesPerImage, heights, transform)));
}

int RecordingRender3D::DrawBezier(const Vec& p0, const Vec& c1, const Vec& c2, const Vec& p3,
                                  int32_t segments, uint32_t colour) {
  Call& call = Log(kCallDrawBezier);
  call.ints = {segments, colour};
  // The four points arrive as references, so none can be missing and floats holds exactly 12
  // values: p0 at 0 to 2, c1 at 3 to 5, c2 at 6 to 8 and p3 at 9 to 11. Their addresses are not
  // logged.
  AddVec(call.floats, &p0);
  AddVec(call.floats, &c1);
  AddVec(call.floats, &c2);
  AddVec(call.floats, &p3);
  return static_cast<int>(
      Result(kCallDrawBezier, Render3D::DrawBezier(p0, c1, c2, p3, segments, colour)));
}
