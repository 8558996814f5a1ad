// RenderDirect3D: construction, attaching the device, screen size and viewport, the frame and
// world pass, clears, tint, present, render states, materials and fog.
#include "d3d/render_direct3d.h"

#include <cmath>
#include <cstring>
#include <new>

#include "d3d/direct3d_display.h"
#include "d3d/direct3d_texture.h"
#include "render/display.h"
#include "render/model_view.h"
#include "scene/behaviours/height_field_exec.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/object3d.h"

// Draws a model through a Direct3D device that the view's display provides. SetModelView and
// SetScreenSize fetch the device interfaces and pass them to AttachDevice, which drops what was
// built for the old device and sets up the new one. RenderView then clears, opens the scene and
// runs DrawWorld; the scene stays open until Present or PresentRect ends it. Triangles gather in a
// batch that has to be flushed while the scene is open and before a texture, transform or clear
// changes. The current flags, opacity, texture and material mirror the device's state, so
// ApplyRenderFlags and SelectMaterial send differences only.
CRF_REGISTER_TYPE(RenderDirect3D, "RenderDirect3D", DefaultFactory<RenderDirect3D>,
                  Render3D::ClassRecord());

namespace {

// The light direction of every frame, before normalising.
const Vec kFrameLight(-1.0f, -1.0f, 1.0f);
// Object flag: the object is drawn (the base's visibility bit).
constexpr int32_t kObjectHeightField = Object3D::kHeightField;
// Object flags that keep an object out of the frame (as in the software renderer): camera
// markers and other editing aids carry them, so a race does not show their icons.
constexpr int32_t kObjectHiddenMask = 0x2 | 0x4 | 0x8 | 0x10 | 0x20;

// The view's display when it is a Direct3D display.
Direct3DDisplay* Direct3DDisplayOf(ModelView* view) {
  // A null result means there is no Direct3D display here; the type check is what makes the
  // downcast below valid.
  if (view == nullptr || view->display == nullptr) return nullptr;
  if (!IsKindOf(view->display->GetType(), Direct3DDisplay::ClassRecord())) return nullptr;
  return static_cast<Direct3DDisplay*>(view->display);
}

Vec Normalised(const Vec& v) {
  const float length = v.Length();
  // Written as a negated test so that a NaN length is caught along with zero. Such a vector comes
  // back unchanged instead of being divided. The frame light (-1, -1, 1) has length about 1.732
  // and becomes about (-0.577, -0.577, 0.577).
  if (!(length > 0.0f)) return v;
  return Vec(v.x / length, v.y / length, v.z / length);
}

}  // namespace

RenderDirect3D::RenderDirect3D() {
  kindFlags |= kKindHardware | kKindRenderer;
  capabilities |= kCapabilities;
  extraCapabilities |= kExtraCapabilities;
  // The allocations do not throw, so the texture list can be null after construction; the methods
  // below test it before use.
  textures = new (std::nothrow) Direct3DTextureList();
  batch = new (std::nothrow) D3DVertex[kBatchVertices];
  ReserveStaging(kStagingVertices);
}

RenderDirect3D::~RenderDirect3D() {
  // Has to run before the texture list is deleted, because the tiles of the blitted images belong
  // to that list and are released through it.
  ReleaseImageCaches();
  delete textures;
  delete[] batch;
  delete[] staging;
  delete[] lightStaging;
}

// Grows the two staging arrays together so that one capacity describes both. The old contents are
// not copied, so room must be reserved before vertices are written. Requests above 1 << 20
// (1,048,576) vertices are refused.
bool RenderDirect3D::ReserveStaging(int32_t n) {
  if (n <= stagingCapacity) return true;
  if (n < 0 || n > (1 << 20)) return false;
  D3DVertex* grown = new (std::nothrow) D3DVertex[static_cast<size_t>(n)];
  D3DLightMapVertex* grownLight = new (std::nothrow) D3DLightMapVertex[static_cast<size_t>(n)];
  // If either array fails, both new ones are dropped and the old pair stays in use with its old
  // capacity. Deleting a null pointer does nothing, so it need not be known which one failed.
  if (grown == nullptr || grownLight == nullptr) {
    delete[] grown;
    delete[] grownLight;
    return false;
  }
  delete[] staging;
  delete[] lightStaging;
  staging = grown;
  lightStaging = grownLight;
  stagingCapacity = n;
  return true;
}

bool RenderDirect3D::EnsureScene() {
  if (device == nullptr) return false;
  // The scene is begun once and shared by all drawing until a present ends it, so repeated calls
  // cost nothing.
  if (inScene) return true;
  if (Device3DBeginScene(device) != DEVICE3D_OK) {
    Device3DEndScene(device);
    return false;
  }
  inScene = 1;
  return true;
}

void RenderDirect3D::BindTexture(Direct3DTexture* texture) {
  // The queued triangles were meant for the texture bound until now, so they must be drawn before
  // it is replaced. The record in currentTexture is left to the caller.
  FlushTriangles();
  if (device != nullptr) Device3DSetTexture(device, 0, texture != nullptr ? texture->texture : nullptr);
}

void RenderDirect3D::FlushTriangles() {
  if (batchCount == 0) return;
  // Without a device or an open scene the queued vertices are discarded, since the count is reset
  // either way. Callers that want them drawn must have called EnsureScene first.
  if (device != nullptr && inScene)
    Device3DDrawPrimitive(device, DEVICE3D_PT_TRIANGLE_LIST, DEVICE3D_FVF_LIT_TEX1, batch,
                          batchCount, 0);
  batchCount = 0;
}

// ---- Binding --------------------------------------------------------------------------------

void RenderDirect3D::ClearInterfaces() {
  batchCount = 0;  // nothing goes to a device that is let go
  // The pointers are only forgotten here; no interface is released.
  directDraw = nullptr;
  device = nullptr;
  viewport = nullptr;
  renderTarget = nullptr;
  depthSurface = nullptr;
  inScene = 0;
}

void RenderDirect3D::AttachDevice(Device3DDraw* newDraw, Device3DDevice* newDevice,
                                  Device3DViewport* newViewport) {
  ReleaseImageCaches();
  // The slots hold pointers into the texture list, so they must be nulled when the list is
  // emptied. They keep their count, and SelectMaterial refills a null slot when its material is
  // next used.
  if (textures != nullptr && textures->Count() > 0) {
    textures->Clear();
    for (int32_t i = 0; i < materialSlots.Count(); ++i) materialSlots.Set(i, nullptr);
    for (int32_t i = 0; i < lightMapSlots.Count(); ++i) lightMapSlots.Set(i, nullptr);
  }
  currentTexture = nullptr;
  currentMaterial = nullptr;
  currentMaterialIndex = -1;
  // A null device is the way to detach: the caches and textures are already gone by now, and only
  // the interface pointers remain to be dropped.
  if (newDevice == nullptr) {
    ClearInterfaces();
    return;
  }
  directDraw = newDraw;
  device = newDevice;
  viewport = newViewport;
  inScene = 0;
  renderTarget = Device3DDeviceGetRenderTarget(device);
  depthSurface = nullptr;
  if (renderTarget != nullptr) {
    Device3DSurface* z = nullptr;
    if (Device3DSurfaceGetAttached(renderTarget, DEVICE3D_CAPS_Z_BUFFER, &z) == DEVICE3D_OK)
      depthSurface = z;
    Device3DSurfaceSetColourKey(renderTarget, DEVICE3D_CKEY_SRC_BLT, Device3DColourKey{0, 0});
  }
  std::memset(&hardwareDesc, 0, sizeof(hardwareDesc));
  std::memset(&emulationDesc, 0, sizeof(emulationDesc));
  // The structure sizes are filled in before the query, as Direct3D expects of its caller.
  hardwareDesc.size = emulationDesc.size = DEVICE3D_DEVICE_DESC_SIZE;
  Device3DDeviceGetCaps(device, &hardwareDesc, &emulationDesc);
  blendStages = hardwareDesc.maxTextureBlendStages;
  // The stage count is capped at DEVICE3D_STAGES, which bounds the filter loop further down.
  if (blendStages > DEVICE3D_STAGES) blendStages = DEVICE3D_STAGES;
  // A driver may report no texture limit. Zero would leave no usable maximum for splitting images
  // into tiles, so a default takes its place.
  if (hardwareDesc.maxTextureWidth == 0) hardwareDesc.maxTextureWidth = kDefaultMaxTexture;
  if (hardwareDesc.maxTextureHeight == 0) hardwareDesc.maxTextureHeight = kDefaultMaxTexture;
  maxTextureWidth = static_cast<int32_t>(hardwareDesc.maxTextureWidth);
  maxTextureHeight = static_cast<int32_t>(hardwareDesc.maxTextureHeight);
  if (textures != nullptr) textures->BuildFormatMap(directDraw, device);
  // A hardware description with a zero colour model means the device is not a hardware one, so the
  // capabilities are then read from the emulation description.
  const Device3DDescription& chosen = hardwareDesc.colorModel != 0 ? hardwareDesc : emulationDesc;
  // Stage 0 has the texture as argument 1 and the diffuse colour as argument 2. The base operation
  // therefore takes alpha from the vertices where the device can select argument 2, and from the
  // texture otherwise.
  baseAlphaOp = (chosen.textureOpCaps & DEVICE3D_TOP_CAPS_SELECT_ARG2) != 0
                    ? DEVICE3D_TOP_SELECT_ARG2
                    : DEVICE3D_TOP_SELECT_ARG1;
  // Anything still queued was built for the previous device and is discarded, before
  // SetupDeviceTransforms below would flush it to the new one.
  batchCount = 0;
  Device3DSetLightState(device, DEVICE3D_LS_AMBIENT, 0);
  RS(DEVICE3D_RS_SPECULAR_ENABLE, 0);
  TSS(0, DEVICE3D_TSS_TEX_COORD_INDEX, 0);
  TSS(0, DEVICE3D_TSS_COLOR_ARG1, DEVICE3D_TA_TEXTURE);
  TSS(0, DEVICE3D_TSS_COLOR_ARG2, DEVICE3D_TA_DIFFUSE);
  TSS(0, DEVICE3D_TSS_COLOR_OP, DEVICE3D_TOP_MODULATE);
  TSS(0, DEVICE3D_TSS_ALPHA_ARG1, DEVICE3D_TA_TEXTURE);
  TSS(0, DEVICE3D_TSS_ALPHA_ARG2, DEVICE3D_TA_DIFFUSE);
  TSS(0, DEVICE3D_TSS_ALPHA_OP, baseAlphaOp);
  TSS(1, DEVICE3D_TSS_COLOR_OP, DEVICE3D_TOP_DISABLE);
  TSS(1, DEVICE3D_TSS_ALPHA_OP, DEVICE3D_TOP_DISABLE);
  for (int32_t stage = 0; stage < blendStages; ++stage) {
    TSS(stage, DEVICE3D_TSS_MIN_FILTER, DEVICE3D_TFILTER_LINEAR);
    TSS(stage, DEVICE3D_TSS_MAG_FILTER, DEVICE3D_TFILTER_LINEAR);
    TSS(stage, DEVICE3D_TSS_MIP_FILTER, DEVICE3D_TFILTER_MIP_POINT);
  }
  RS(DEVICE3D_RS_TEXTURE_PERSPECTIVE, 1);
  RS(DEVICE3D_RS_Z_ENABLE, 1);
  RS(DEVICE3D_RS_Z_FUNC, DEVICE3D_CMP_LESS_EQUAL);
  tableFog = (chosen.triCaps.rasterCaps & DEVICE3D_RASTER_FOG_TABLE) != 0 ? 1 : 0;
  RS(DEVICE3D_RS_DITHER_ENABLE, 1);
  SetupDeviceTransforms();
}

int RenderDirect3D::SetModelView(ModelView* newView) {
  // The base call comes first because the display is then looked up through the view member. When
  // it is not a Direct3D display the three pointers stay null and AttachDevice detaches the
  // renderer.
  const int result = Render3D::SetModelView(newView);
  ReleaseImageCaches();
  Direct3DDisplay* display = Direct3DDisplayOf(view);
  Device3DDraw* draw = nullptr;
  Device3DDevice* dev = nullptr;
  Device3DViewport* port = nullptr;
  if (display != nullptr) display->GetDeviceInterfaces(&draw, &dev, &port);
  AttachDevice(draw, dev, port);
  return result;
}

int RenderDirect3D::SetModel(Model3D* newModel) {
  const int result = Render3D::SetModel(newModel);
  // With no model left, everything made from its materials goes: image caches, textures, slots and
  // the record of the current selection, which would otherwise point at released textures.
  if (model == nullptr) {
    ReleaseImageCaches();
    if (textures != nullptr) textures->Clear();
    materialSlots.Clear();
    lightMapSlots.Clear();
    currentTexture = nullptr;
    currentMaterial = nullptr;
    currentMaterialIndex = -1;
  }
  return result;
}

int RenderDirect3D::SetScreenSize(int32_t width, int32_t height) {
  Direct3DDisplay* display = Direct3DDisplayOf(view);
  if (display != nullptr) {
    DisplayMode* mode = display->modes.ItemAt(display->modeIndex);
    // Only a mode of 0 by 0 has its device rebuilt; a mode with a size of its own keeps the device
    // it has.
    if (mode != nullptr && mode->width == 0 && mode->height == 0) {
      // The device is rebuilt for the new window size. The old interfaces are let go first,
      // so that a failed rebuild leaves no released device behind.
      Model3D* kept = model;
      // Taking the model off runs the release path of SetModel while the old device still exists.
      // Putting it back loads nothing yet, as textures are made again on first use.
      SetModel(nullptr);
      SetModel(kept);
      ClearInterfaces();
      const int32_t index = display->modeIndex;
      display->Close();
      // On failure the interfaces are already cleared and the base's screen size has not been
      // touched.
      if (!display->SetMode(index)) return 0;
    }
    Device3DDraw* draw = nullptr;
    Device3DDevice* dev = nullptr;
    Device3DViewport* port = nullptr;
    display->GetDeviceInterfaces(&draw, &dev, &port);
    if (dev != nullptr) {
      AttachDevice(draw, dev, port);
    } else {
      ClearInterfaces();
    }
    int32_t size[2] = {width, height};
    // The size the display reports replaces the requested one, so the base works with what was
    // actually obtained.
    if (display->GetSize(size)) {
      width = size[0];
      height = size[1];
    }
  }
  return Render3D::SetScreenSize(width, height) != 0 ? 1 : 0;
}

int RenderDirect3D::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (viewport != nullptr) {
    Device3DViewportDesc desc{};
    desc.size = DEVICE3D_VIEWPORT_DESC_SIZE;
    // The current description is read first so that fields not set below keep their values. The
    // scales are half the size: 640 by 480 gives 320 and 240. A failed device call returns before
    // the base is told, so the base does not record a viewport the device refused.
    if (Device3DViewportGet(viewport, &desc) != DEVICE3D_OK) return 0;
    desc.x = x;
    desc.y = y;
    desc.width = width;
    desc.height = height;
    desc.scaleX = static_cast<float>(width) * 0.5f;
    desc.scaleY = static_cast<float>(height) * 0.5f;
    if (Device3DViewportSet(viewport, desc) != DEVICE3D_OK) return 0;
  }
  return Render3D::SetViewport(x, y, width, height) != 0 ? 1 : 0;
}

void RenderDirect3D::SetupDeviceTransforms() {
  if (device == nullptr) return;
  // Queued vertices are transformed when they are drawn, so they must go out under the old
  // matrices.
  FlushTriangles();
  Matrix viewMatrix;
  DeviceViewMatrix(camera, &viewMatrix);
  Device3DSetTransform(device, DEVICE3D_TRANSFORM_VIEW, &viewMatrix.m[0][0]);
  Matrix projection;
  // When no projection can be made from the camera, the device keeps the one it had.
  if (DeviceProjectionMatrix(camera, &projection))
    Device3DSetTransform(device, DEVICE3D_TRANSFORM_PROJECTION, &projection.m[0][0]);
}

// ---- Frame -------------------------------------------------------------------------------

int RenderDirect3D::RenderView(int32_t clear, uint32_t background) {
  if (device == nullptr) return 0;
  // Depth is cleared on each frame, colour only on request. The depth of 0 given here becomes 1,
  // the far end, in ClearViewport.
  ClearViewport((clear != 0 ? kClearColour : 0) | kClearDepth, background, 0.0f);
  performance.Reset();
  if (!EnsureScene()) return 0;
  DrawWorld();

  // The tint is a quad over the whole viewport whose colour multiplies the picture: source times
  // destination, plus destination times zero. A quad channel at half strength turns a pixel value
  // of 200 into about 100. A tint of 1, 1, 1 would change nothing and is skipped.
  if (tint[0] != 1.0f || tint[1] != 1.0f || tint[2] != 1.0f) {
    // Has to precede the two blend settings, because switching translucency on sets the ordinary
    // alpha blend factors, which the tint then overrides.
    ApplyRenderFlags(kD3DFlagTranslucent | kD3DFlagUntextured, 1.0f);
    RS(DEVICE3D_RS_SRC_BLEND, DEVICE3D_BLEND_DEST_COLOR);
    RS(DEVICE3D_RS_DEST_BLEND, DEVICE3D_BLEND_ZERO);
    const uint32_t colour = TintColourOf(tint);
    const float corners[4][2] = {{0.0f, 0.0f},
                                 {0.0f, static_cast<float>(viewportHeight)},
                                 {static_cast<float>(viewportWidth),
                                  static_cast<float>(viewportHeight)},
                                 {static_cast<float>(viewportWidth), 0.0f}};
    D3DVertex quad[4];
    for (int i = 0; i < 4; ++i) {
      float p[3];
      NearPlanePoint(corners[i][0], corners[i][1], p);
      quad[i] = D3DVertex{p[0], p[1], p[2], colour, 0, 0.0f, 0.0f};
    }
    FlushTriangles();
    Device3DDrawPrimitive(device, DEVICE3D_PT_TRIANGLE_FAN, DEVICE3D_FVF_LIT_TEX1, quad, 4,
                          DEVICE3D_DP_DONOT_CLIP);
    ApplyRenderFlags(0, 1.0f);
  }
  // The last triangles need their texture, so they are drawn before it is unbound. The selection
  // is then forgotten, or SelectMaterial would take an unchanged index to mean the texture is
  // still bound.
  FlushTriangles();
  Device3DSetTexture(device, 0, nullptr);
  Device3DSetTexture(device, 1, nullptr);
  currentTexture = nullptr;
  currentMaterial = nullptr;
  currentMaterialIndex = -1;
  return 1;
}

void RenderDirect3D::NearPlanePoint(float x, float y, float out[3]) const {
  Vec n;
  camera.ScreenToNormalised(n, x, y);
  out[0] = n.x * camera.nearLimit;
  out[1] = n.y * camera.nearLimit;
  out[2] = n.z * camera.nearLimit;
}

void RenderDirect3D::DrawWorld() {
  // The view must be rebuilt before the device matrices are taken from the camera.
  camera.RebuildView();
  SetupDeviceTransforms();
  inverseValid = 0;
  lightDirection = Normalised(kFrameLight);
  eyePosition = camera.position;

  ApplyRenderFlags(0, 1.0f);
  currentOpacity = 1.0f;
  currentFlags = 0;
  currentMaterialIndex = -1;
  // The two references are made to differ so that ApplyRenderFlags sends the value at its next
  // call, unless SelectMaterial has replaced the pair by then.
  previousAlphaReference = -1.0f;
  currentAlphaReference = 0.0f;
  currentMaterial = nullptr;
  vertexAlpha = 0xFF000000u;
  // These states are sent outright instead of by difference, so that the device agrees with the
  // reset records whatever was set on it between frames.
  RS(DEVICE3D_RS_Z_WRITE_ENABLE, 1);
  RS(DEVICE3D_RS_CULL_MODE, DEVICE3D_CULL_CW);
  TSS(0, DEVICE3D_TSS_COLOR_OP, DEVICE3D_TOP_MODULATE);
  TSS(0, DEVICE3D_TSS_COLOR_ARG1, DEVICE3D_TA_TEXTURE);
  TSS(0, DEVICE3D_TSS_COLOR_ARG2, DEVICE3D_TA_DIFFUSE);
  TSS(0, DEVICE3D_TSS_ALPHA_OP, baseAlphaOp);
  TSS(0, DEVICE3D_TSS_ALPHA_ARG1, DEVICE3D_TA_TEXTURE);
  TSS(0, DEVICE3D_TSS_ALPHA_ARG2, DEVICE3D_TA_DIFFUSE);
  RS(DEVICE3D_RS_ALPHA_TEST_ENABLE, 0);
  RS(DEVICE3D_RS_ALPHA_FUNC, DEVICE3D_CMP_ALWAYS);
  RS(DEVICE3D_RS_ALPHA_REF, 0);

  if (model != nullptr) DrawWorldModel(model);

  currentOpacity = 1.0f;
  // Only the record changes here. The next textured ApplyRenderFlags sees the untextured bit
  // differ and sends the stage 0 operations again.
  currentFlags = kD3DFlagUntextured;
  currentMaterialIndex = -1;
  currentMaterial = nullptr;
  vertexAlpha = 0xFF000000u;
  previousAlphaReference = -1.0f;
  currentAlphaReference = 0.0f;

  if (model == nullptr) return;
  Object3DList& objects = model->GetObjects();
  for (int32_t i = 0; i < objects.Count(); ++i) {
    Object3D* object = objects.ItemAt(i);
    if (object == nullptr) continue;
    // Tested before the hidden mask, so the hidden bits have no effect on a height field. One
    // without a material is skipped; one whose material has no images is drawn with a null height
    // image.
    if ((object->flags & kObjectHeightField) != 0) {
      Material* material = CachedMaterial(model, object->materialIndex);
      if (material == nullptr) continue;
      if (object->flags & Object3D::kLightingStale) object->ComputeLighting(objectLighting);
      Image* heights = material->images.Count() > 0 ? material->images.ItemAt(0) : nullptr;
      DrawHeightField(HeightFieldTilesPerImage(object), heights, &object->GetMatrix());
    } else if ((object->flags & kObjectHiddenMask) == 0) {
      DrawObject(object, 1);
    }
  }
  DrawPolygonNodes();
}

Material* RenderDirect3D::CachedMaterial(Model3D* from, int32_t index) const {
  if (from == nullptr) return nullptr;
  // An object without a material of its own is given the model's first one.
  if (index == Object3D::kNoMaterial) index = 0;
  PointerArray<Material>& cache = from->GetMaterialCache();
  if (cache.Count() == 0) from->RebuildCaches();
  return cache.At(index);
}

// ---- Clears and present --------------------------------------------------------------------

void RenderDirect3D::ClearViewport(int32_t clearFlags, uint32_t colour, float depth) {
  if (device == nullptr) return;
  if (viewport == nullptr) return;
  const Device3DRect rect{viewportX, viewportY, viewportX + viewportWidth,
                          viewportY + viewportHeight};
  uint32_t flags = 0;
  if (clearFlags & kClearColour) flags |= DEVICE3D_CLEAR_TARGET;
  if (clearFlags & kClearDepth) flags |= DEVICE3D_CLEAR_Z_BUFFER;
  FlushTriangles();
  // Callers count depth from the far end, the device from the near end: 0 becomes 1.0 and 1
  // becomes 0.0.
  Device3DViewportClear(viewport, 1, &rect, flags, colour, 1.0f - depth, 0);
}

void RenderDirect3D::FillRect2D(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                uint32_t pixel) {
  if (device == nullptr) return;
  // The left and top edges are held at both ends, the right and bottom only at the upper one. With
  // a width of 640, -10 to 700 becomes 0 to 640, while a right edge of -5 stays below the left
  // edge and fails the test that follows.
  auto hold = [](int32_t v, int32_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
  x0 = hold(x0, viewportWidth);
  y0 = hold(y0, viewportHeight);
  if (x1 > viewportWidth) x1 = viewportWidth;
  if (y1 > viewportHeight) y1 = viewportHeight;
  if (x0 < x1 && y0 < y1 && viewport != nullptr) {
    const Device3DRect rect{x0, y0, x1, y1};
    FlushTriangles();
    Device3DViewportClear(viewport, 1, &rect, DEVICE3D_CLEAR_TARGET, pixel, 0.0f, 0);
  }
}

void RenderDirect3D::PresentRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // The flush must come while inScene is still set, or the batch would be discarded; the scene is
  // then ended before the base presents.
  FlushTriangles();
  if (inScene && device != nullptr) Device3DEndScene(device);
  inScene = 0;
  Render3D::PresentRect(x0, y0, x1, y1);
}

void RenderDirect3D::Present() {
  FlushTriangles();
  if (inScene && device != nullptr) Device3DEndScene(device);
  inScene = 0;
  Render3D::Present();
}

void RenderDirect3D::ReleaseImageCaches() {
  while (blittedImages.Count() > 0) {
    BlittedImage* entry = static_cast<BlittedImage*>(blittedImages.DetachAt(0));
    if (entry == nullptr) break;
    // The map holds a plain pointer to the entry, so the key is removed before the entry is
    // deleted.
    blittedMap.Remove(entry->source);
    // Building from a null image hands the tiles back to the texture list. Deleting the entry
    // alone would not, since its destructor is the default one.
    entry->Build(nullptr, 0, 0, 0, textures);
    delete entry;
  }
  blittedMap.Clear();
  while (surfaceImages.Count() > 0) {
    DDSurfaceObj* entry = static_cast<DDSurfaceObj*>(surfaceImages.DetachAt(0));
    if (entry == nullptr) break;
    surfaceMap.Remove(entry->image);
    // The destructor releases the surface, so no separate step is needed as for the tiles above.
    delete entry;
  }
  surfaceMap.Clear();
}

// ---- Render states -------------------------------------------------------------------------

void RenderDirect3D::ApplyRenderFlags(uint32_t flags, float opacity) {
  if (device != nullptr) {
    // The exclusive or leaves the bits that differ: going from 5 to 6 gives 3, so the two low bits
    // are sent and the third is left alone.
    const uint32_t changed = flags ^ currentFlags;
    if (changed & kD3DFlagUntextured) {
      if (flags & kD3DFlagUntextured) {
        TSS(0, DEVICE3D_TSS_COLOR_OP, DEVICE3D_TOP_DISABLE);
        TSS(0, DEVICE3D_TSS_ALPHA_OP, DEVICE3D_TOP_DISABLE);
        // The texture and the selection are forgotten together, so that the next textured
        // SelectMaterial binds again even for the same index.
        if (currentTexture != nullptr) {
          FlushTriangles();
          Device3DSetTexture(device, 0, nullptr);
          currentTexture = nullptr;
          currentMaterial = nullptr;
          currentMaterialIndex = -1;
        }
      } else {
        TSS(0, DEVICE3D_TSS_COLOR_OP, DEVICE3D_TOP_MODULATE);
        // Restores the alpha operation for the old flags. If the modulation bit changes in this
        // same call, the later test on it sends the new operation.
        TSS(0, DEVICE3D_TSS_ALPHA_OP,
            (currentFlags & kD3DFlagAlphaModulated) != 0 ? DEVICE3D_TOP_MODULATE : baseAlphaOp);
      }
    }
    if (changed & kD3DFlagColourKey)
      RS(DEVICE3D_RS_COLOR_KEY_ENABLE, (flags & kD3DFlagColourKey) != 0 ? 1 : 0);
    if (changed & kD3DFlagAlphaTestMask) {
      const D3DCompare f = AlphaTestFunction(flags);
      RS(DEVICE3D_RS_ALPHA_TEST_ENABLE, f != D3DCompare::always ? 1 : 0);
      RS(DEVICE3D_RS_ALPHA_FUNC, static_cast<uint32_t>(f));
    }
    // The alpha reference is not part of the flags, so it has its own comparison, kept up by
    // SelectMaterial.
    if (previousAlphaReference != currentAlphaReference)
      RS(DEVICE3D_RS_ALPHA_REF, static_cast<uint32_t>(DeviceAlphaReference(currentAlphaReference)));
    if (changed & kD3DFlagNoDepthWrite)
      RS(DEVICE3D_RS_Z_WRITE_ENABLE, (flags & kD3DFlagNoDepthWrite) == 0 ? 1 : 0);
    if (changed & kD3DFlagNoDepthTest)
      RS(DEVICE3D_RS_Z_FUNC,
         (flags & kD3DFlagNoDepthTest) != 0 ? DEVICE3D_CMP_ALWAYS : DEVICE3D_CMP_LESS_EQUAL);
    if (changed & kD3DFlagTranslucent) {
      const bool on = (flags & kD3DFlagTranslucent) != 0;
      RS(DEVICE3D_RS_ALPHA_BLEND_ENABLE, on ? 1 : 0);
      // The factors are sent only when translucency is switched on; with blending off they have no
      // effect.
      if (on) {
        RS(DEVICE3D_RS_SRC_BLEND, DEVICE3D_BLEND_SRC_ALPHA);
        RS(DEVICE3D_RS_DEST_BLEND, DEVICE3D_BLEND_INV_SRC_ALPHA);
      }
    }
    if (changed & kD3DFlagAlphaModulated)
      TSS(0, DEVICE3D_TSS_ALPHA_OP,
          (flags & kD3DFlagAlphaModulated) != 0 ? DEVICE3D_TOP_MODULATE : baseAlphaOp);
    if (changed & kD3DFlagTwoSided)
      RS(DEVICE3D_RS_CULL_MODE, (flags & kD3DFlagTwoSided) != 0 ? DEVICE3D_CULL_NONE
                                                                : DEVICE3D_CULL_CW);
  }
  // The records are updated even without a device, so vertexAlpha still follows the opacity.
  currentFlags = flags;
  currentOpacity = opacity;
  vertexAlpha = VertexAlphaOf(opacity);
}

int RenderDirect3D::SetMaterial(Material* material, int32_t materialFlags, float opacity) {
  // A null material leaves the index at -1, which makes SelectMaterial keep the current material
  // and apply only the flags and opacity.
  int32_t index = -1;
  if (material != nullptr && model != nullptr && model->GetMaterials() != nullptr)
    index = model->GetMaterials()->IndexOf(material);
  SelectMaterial(index, static_cast<uint32_t>(materialFlags), opacity);
  return 1;
}

void RenderDirect3D::SelectMaterial(int32_t index, uint32_t flags, float opacity) {
  // The texture work is skipped for no index, for the material already selected and for untextured
  // drawing; the flags and opacity are still handled below.
  if (index != -1 && index != currentMaterialIndex && (flags & kD3DFlagUntextured) == 0 &&
      model != nullptr) {
    currentMaterialIndex = index;
    const int32_t count = model->GetMaterialCount();
    // A count that differs from the model's means the slots do not match its materials, so they
    // start over as nulls. If the reserve fails they stay empty.
    if (materialSlots.Count() != count) {
      materialSlots.Clear();
      if (materialSlots.Reserve(count)) {
        for (int32_t i = 0; i < count; ++i) materialSlots.Append(nullptr);
      }
      if (model->GetMaterialCache().Count() == 0) model->RebuildCaches();
    }
    currentMaterial = model->GetMaterialCache().At(index);
    Direct3DTexture* slot = materialSlots.At(index);
    if (currentMaterial != nullptr && textures != nullptr) {
      // A texture is made the first time its material is selected. Later a material marked as
      // changed is acknowledged and its existing texture reloaded in place, so the slot pointer
      // stays valid.
      if (slot == nullptr) {
        slot = textures->AddMaterial(currentMaterial);
        materialSlots.Set(index, slot);
      } else if (currentMaterial->flags & Material::kChanged) {
        currentMaterial->AcknowledgeChange();
        slot->Load();
      }
    }
    // A texture that cannot be made leaves the one bound before.
    if (slot != nullptr) {
      currentTexture = slot;
      BindTexture(slot);
    }
  }
  if (currentMaterial != nullptr) {
    // Shifting the old reference down lets ApplyRenderFlags see a change. Selecting a material
    // with an equal reference makes the pair equal again, and nothing more is sent.
    previousAlphaReference = currentAlphaReference;
    currentAlphaReference = currentMaterial->alphaReference;
  }
  if (flags != currentFlags || opacity != currentOpacity ||
      previousAlphaReference != currentAlphaReference)
    ApplyRenderFlags(flags, opacity);
}

int RenderDirect3D::SetupFog(int on, float start, float end, uint32_t colour) {
  if (device != nullptr) RS(DEVICE3D_RS_FOG_ENABLE, on != 0 ? 1 : 0);
  // Switching fog off leaves the earlier colour and range in place.
  if (!on) return 1;
  ComputeVertexFog(start, camera.far, &fog);
  if (device != nullptr) {
    RS(DEVICE3D_RS_FOG_COLOR, colour);
    if (tableFog) {
      uint32_t startBits, endBits;
      // Render states take 32-bit words, so the float's bits are copied, not its value converted:
      // 1.0 is passed as 0x3F800000.
      std::memcpy(&startBits, &start, sizeof(startBits));
      std::memcpy(&endBits, &end, sizeof(endBits));
      RS(DEVICE3D_RS_FOG_TABLE_MODE, DEVICE3D_FOG_LINEAR);
      RS(DEVICE3D_RS_FOG_TABLE_START, startBits);
      RS(DEVICE3D_RS_FOG_TABLE_END, endBits);
    } else {
      RS(DEVICE3D_RS_FOG_TABLE_MODE, DEVICE3D_FOG_NONE);
    }
  }
  return 1;
}
