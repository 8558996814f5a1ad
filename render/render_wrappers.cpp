// RenderSystem and ViewSystem: each function forwards to one renderer or view operation.
#include "render/render_wrappers.h"

#include "render/model_options.h"
#include "render/model_view.h"
#include "render/render3d.h"
#include "render/view_transform.h"

namespace RenderSystem {

// The result is the masked flag bit itself, not reduced to 1, so test it against 0. The renderer
// is dereferenced unchecked, here and in the functions below, so callers must pass a live one.
int IsAccelerated(Render3D* renderer) {
  return renderer->GetKindFlags() & Render3D::kKindHardware;
}

int SetPixelType(Render3D* renderer, int type) { return renderer->SetPixelType(type); }

int SetAutoPrepare(Render3D* renderer, int flag) { return renderer->SetAutoPrepare(flag); }

int PrepareModel(Render3D* renderer, Model3D* model) { return renderer->PrepareModel(model); }

void SetSolidMode(Render3D* renderer, int solid) {
  ModelView* view = renderer->GetModelView();
  if (view == nullptr) return;
  // A reference, so the two edits below land directly in the bound view's options.
  int32_t& mode = view->options.modeFlags;
  // Both bits go first so that exactly one mode remains: a view in lines mode given solid = 1
  // would otherwise end with both set. Any non-zero solid, such as 5, selects solid.
  mode &= ~(ModelOptions::kModeLines | ModelOptions::kModeSolid);
  mode |= solid != 0 ? ModelOptions::kModeSolid : ModelOptions::kModeLines;
}

int GetScreenWidth(Render3D* renderer) { return renderer->GetScreenWidth(); }
int GetScreenHeight(Render3D* renderer) { return renderer->GetScreenHeight(); }
ViewTransform* GetCamera(Render3D* renderer) { return renderer->GetCamera(); }
int GetViewportX(Render3D* renderer) { return renderer->GetViewportX(); }
int GetViewportY(Render3D* renderer) { return renderer->GetViewportY(); }
int GetViewportWidth(Render3D* renderer) { return renderer->GetViewportWidth(); }
int GetViewportHeight(Render3D* renderer) { return renderer->GetViewportHeight(); }

int SetScreenSize(Render3D* renderer, int width, int height) {
  return renderer->SetScreenSize(width, height);
}

int SetViewport(Render3D* renderer, int x, int y, int width, int height) {
  return renderer->SetViewport(x, y, width, height);
}

void SetCameraPosition(Render3D* renderer, Vec* position) {
  renderer->SetCameraPosition(position);
}

void SetCameraAngles(Render3D* renderer, Vec* degrees) { renderer->SetCameraAngles(degrees); }

int SetProjectionKind(Render3D* renderer, int kind) { return renderer->SetProjectionKind(kind); }

// Points into the camera itself rather than at a copy, so the pointer must not outlive that
// camera, and GetCamera must not return null.
Vec* GetCameraPosition(Render3D* renderer) { return &renderer->GetCamera()->position; }
Vec* GetCameraAngles(Render3D* renderer) { return &renderer->GetCamera()->angles; }

int SetAspect(Render3D* renderer, float aspect) {
  renderer->SetAspect(aspect);
  return 1;
}

int SetNearFar(Render3D* renderer, float nearValue, float farValue) {
  return renderer->SetNearFar(nearValue, farValue);
}

Vec* GetEyePosition(Render3D* renderer) { return renderer->GetEyePosition(); }
Vec* GetLightDirection(Render3D* renderer) { return renderer->GetLightDirection(); }

int SetFog(Render3D* renderer, int on, float start, float end, uint32_t colour) {
  return renderer->SetFog(on, start, end, colour);
}

float GetFogStart(Render3D* renderer) { return renderer->GetFogStart(); }
float GetFogEnd(Render3D* renderer) { return renderer->GetFogEnd(); }

// The caller owns out; handing it back lets the call sit inside a larger expression.
uint32_t* GetFogColour(Render3D* renderer, uint32_t* out) {
  renderer->GetFogColour(out);
  return out;
}

// Turns any non-zero answer into the one flag value: a renderer answering 1 yields 0x4000, so
// comparing the result with 1 fails.
int IsFogOn(Render3D* renderer) { return renderer->IsFogOn() != 0 ? Render3D::kFogOn : 0; }

int SetTint(Render3D* renderer, float red, float green, float blue) {
  renderer->SetTint(red, green, blue);
  return 1;
}

int SetMaterial(Render3D* renderer, Material* material, int flags, float opacity) {
  return renderer->SetMaterial(material, flags, opacity);
}

int RenderView(Render3D* renderer, int clear, uint32_t background) {
  renderer->RenderView(clear, background);
  return 1;
}

// Nothing comes back, so a caller cannot tell from this call whether the model was drawn.
void DrawModel(Render3D* renderer, Model3D* model, int flags) {
  renderer->DrawModelDefaults(model, flags);
}

int ClearViewport(Render3D* renderer, int flags, uint32_t colour, float depth) {
  renderer->ClearViewport(flags, colour, depth);
  return 1;
}

int Present(Render3D* renderer) {
  renderer->Present();
  return 1;
}

// One w and h serve both source and destination, so the image is not scaled. RenderSwiftmesh clips
// to the viewport and the image, moving the source start along with a cut left or top edge: x =
// -10, w = 50, sx = 0 becomes x = 0, w = 40, sx = 10. The result is 1 even when everything is
// clipped away.
int DrawImage(Render3D* renderer, int x, int y, int w, int h, Image* image, int sx, int sy,
              int flags, float alpha) {
  renderer->DrawImage(x, y, w, h, image, sx, sy, flags, alpha);
  return 1;
}

// Takes two corners, not a position and a size. RenderSwiftmesh adds the viewport origin, so x0 =
// 10 with viewportX = 100 starts at buffer column 110, and it hands colour to the buffer without
// the ColourToPixel conversion that DrawPoint applies.
int FillRect2D(Render3D* renderer, int x0, int y0, int x1, int y1, uint32_t colour) {
  renderer->FillRect2D(x0, y0, x1, y1, colour);
  return 1;
}

void InvalidateAll(Render3D* renderer) { renderer->InvalidateAll(); }

void ValidateRect(Render3D* renderer, int x0, int y0, int x1, int y1) {
  renderer->ValidateRect(x0, y0, x1, y1);
}

// The array parameter is really a pointer, so the compiler does not enforce its size; callers must
// supply room for four values.
int GetDirtyBounds(Render3D* renderer, int32_t out[4]) { return renderer->GetDirtyBounds(out); }

int PushPreMultiply(Render3D* renderer, Matrix* matrix) {
  return renderer->PushPreMultiply(matrix);
}

int PushLoad(Render3D* renderer, Matrix* matrix) { return renderer->PushLoad(matrix); }

// Nothing here balances pushes with pops; the caller must pair them.
int PopMatrix(Render3D* renderer) { return renderer->PopMatrix(); }

}  // namespace RenderSystem

namespace ViewSystem {

// Reads the view's field directly, as do the next two: view must not be null, and a part the view
// lacks comes back as null.
Model3D* GetModel(ModelView* view) { return view->model; }
Render3D* GetRenderer(ModelView* view) { return view->renderer; }
Display* GetDisplay(ModelView* view) { return view->display; }
SoundDevice* GetWaveDevice(ModelView* view) { return view->GetWaveDevice(); }

}  // namespace ViewSystem
