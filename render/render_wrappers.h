// RenderSystem and ViewSystem: the flat functions through which the game drives a renderer and a view.
#pragma once

#include <cstdint>

class Display;
class Image;
class Material;
class Matrix;
class Model3D;
class ModelView;
class Render3D;
class SoundDevice;
class ViewTransform;
struct Vec;

// Each function forwards to one operation of the renderer it is given, through its virtual
// table where the operation is virtual, so the same game code drives either renderer. None
// keeps state of its own.
namespace RenderSystem {

// Non-zero only for a hardware renderer (kind flag Render3D::kKindHardware).
int IsAccelerated(Render3D* renderer);
int SetPixelType(Render3D* renderer, int type);
// The new option word.
int SetAutoPrepare(Render3D* renderer, int flag);
int PrepareModel(Render3D* renderer, Model3D* model);
// The bound view's modeFlags lose the line and solid bits and gain solid (non-zero) or lines
// (0); the other bits stay. Nothing happens without a bound view.
void SetSolidMode(Render3D* renderer, int solid);
int GetScreenWidth(Render3D* renderer);
int GetScreenHeight(Render3D* renderer);
ViewTransform* GetCamera(Render3D* renderer);
int GetViewportX(Render3D* renderer);
int GetViewportY(Render3D* renderer);
int GetViewportWidth(Render3D* renderer);
int GetViewportHeight(Render3D* renderer);
int SetScreenSize(Render3D* renderer, int width, int height);
int SetViewport(Render3D* renderer, int x, int y, int width, int height);
void SetCameraPosition(Render3D* renderer, Vec* position);
void SetCameraAngles(Render3D* renderer, Vec* degrees);
int SetProjectionKind(Render3D* renderer, int kind);
// The camera's own position and angle vectors; writing through them does not mark the camera
// for rebuilding.
Vec* GetCameraPosition(Render3D* renderer);
Vec* GetCameraAngles(Render3D* renderer);
// 1 whatever the renderer answered (a refused aspect leaves the camera's).
int SetAspect(Render3D* renderer, float aspect);
int SetNearFar(Render3D* renderer, float nearValue, float farValue);
Vec* GetEyePosition(Render3D* renderer);
Vec* GetLightDirection(Render3D* renderer);
int SetFog(Render3D* renderer, int on, float start, float end, uint32_t colour);
float GetFogStart(Render3D* renderer);
float GetFogEnd(Render3D* renderer);
// The fog colour into out; returns out.
uint32_t* GetFogColour(Render3D* renderer, uint32_t* out);
// Render3D::kFogOn (0x4000) while fog is on, else 0.
int IsFogOn(Render3D* renderer);
// 1.
int SetTint(Render3D* renderer, float red, float green, float blue);
int SetMaterial(Render3D* renderer, Material* material, int flags, float opacity);
// 1 whatever the renderer answered.
int RenderView(Render3D* renderer, int clear, uint32_t background);
// Render3D::DrawModelDefaults.
void DrawModel(Render3D* renderer, Model3D* model, int flags);
// The renderer's clear has no result: 1.
int ClearViewport(Render3D* renderer, int flags, uint32_t colour, float depth);
// 1.
int Present(Render3D* renderer);
// The renderer's image drawing has no result: 1.
int DrawImage(Render3D* renderer, int x, int y, int w, int h, Image* image, int sx, int sy,
              int flags, float alpha);
// The renderer's rectangle fill has no result: 1.
int FillRect2D(Render3D* renderer, int x0, int y0, int x1, int y1, uint32_t colour);
void InvalidateAll(Render3D* renderer);
void ValidateRect(Render3D* renderer, int x0, int y0, int x1, int y1);
int GetDirtyBounds(Render3D* renderer, int32_t out[4]);
int PushPreMultiply(Render3D* renderer, Matrix* matrix);
int PushLoad(Render3D* renderer, Matrix* matrix);
int PopMatrix(Render3D* renderer);

}  // namespace RenderSystem

// The view's parts.
namespace ViewSystem {

Model3D* GetModel(ModelView* view);
Render3D* GetRenderer(ModelView* view);
Display* GetDisplay(ModelView* view);
SoundDevice* GetWaveDevice(ModelView* view);

}  // namespace ViewSystem
