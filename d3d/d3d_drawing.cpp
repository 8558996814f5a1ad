// RenderDirect3D drawing: single triangles, the face streams of vertex-shaded meshes, the
// light-mapped world in two passes, polygon nodes and lines.
#include <cstring>

#include "core/image.h"
#include "core/palette.h"

#include "d3d/direct3d_texture.h"
#include "d3d/render_direct3d.h"
#include "platform/device3d.h"
#include "render/clip.h"
#include "render/view_transform.h"
#include "scene/bsp_tree.h"
#include "scene/light_map.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/polygon_node.h"

namespace {

constexpr uint8_t kMarkVertex = 0x1;
constexpr uint8_t kMarkFace = 0x2;
constexpr uint8_t kMarkAll = kMarkVertex | kMarkFace;
// Face streams: a run's material and triangle count, then 3 or 6 ints per triangle.
constexpr int32_t kRunHeader = 2;
constexpr int32_t kTriangleIndices = 3;
constexpr int32_t kTriangleWithCorners = 6;
// Packed coordinates of meshes: 65536 per texture repeat, or 256 with run corners.
constexpr float kPackedScale = 1.0f / 65536.0f;
constexpr float kRunCornerScale = 1.0f / 256.0f;
// World coordinates: texture 256 per repeat, light map 32767 over its texture.
constexpr float kWorldTextureScale = 1.0f / 256.0f;
constexpr float kLightMapCoordScale = 1.0f / 32767.0f;
// The world stream has two packed words (texture, light map) per vertex.
constexpr int32_t kWorldCoordPairs = 2;
// Light-map flags and face marks that call for a rebuild of the map's texture.
constexpr uint32_t kLightMapRebuild = LightMap::kStale | LightMap::kAddDynamic;
constexpr uint8_t kFaceMarkRebuild = 0x3;
constexpr uint8_t kFaceMarkDynamic = 0x1;
// Fog colour of the light-map pass, which multiplies the frame: white changes nothing.
constexpr uint32_t kLightPassFogColour = 0xFFFFFFFFu;
// Model flags cleared when the world streams are rebuilt for two coordinate pairs.
constexpr int32_t kStreamFlagsCleared = 0x400200;
// Room after the vertices for the points clipping makes.
constexpr int32_t kClipPointRoom = kClipMaxPlanes * kClipListEntries;
constexpr uint32_t kPackedVMask = 0xFFFF;
constexpr int kPackedUShift = 16;

// Grey light maps are 8-bit intensities: their texture images read them through a grey ramp.
Palette* GreyRamp() {
  static Palette grey;
  static bool made = false;
  if (!made) {
    uint8_t colours[Palette::kColourBytes];
    for (int i = 0; i < Palette::kColourCount; ++i) {
      colours[3 * i] = colours[3 * i + 1] = colours[3 * i + 2] = static_cast<uint8_t>(i);
    }
    grey.SetColours(colours, 0, Palette::kColourCount);
    grey.AddRef();  // never released: the ramp lives as long as the program
    made = true;
  }
  return &grey;
}

}  // namespace

void RenderDirect3D::FillVertex(D3DVertex& out, const Point& p, bool fogged) const {
  out.x = p.x;
  out.y = p.y;
  out.z = p.z;
  out.diffuse = (p.colour & 0x00FFFFFFu) | vertexAlpha;
  out.specular = fogged && !tableFog ? VertexFogSpecular(p.y, fog) : 0u;
  out.u = p.u * textureScaleU;
  out.v = p.v * textureScaleV;
}

void RenderDirect3D::SubmitTriangle(Point* a, Point* b, Point* c) {
  if (device == nullptr) return;
  if (batch == nullptr) {
    D3DVertex v[3];
    FillVertex(v[0], *a, true);
    FillVertex(v[1], *b, true);
    FillVertex(v[2], *c, true);
    Device3DDrawPrimitive(device, DEVICE3D_PT_TRIANGLE_FAN, DEVICE3D_FVF_LIT_TEX1, v, 3, 0);
    return;
  }
  // Triangles of one state go to the device together, as one list: the states do not change
  // between them, so the picture is the one single fans would give.
  if (batchCount + 3 > kBatchVertices) FlushTriangles();
  FillVertex(batch[batchCount], *a, true);
  FillVertex(batch[batchCount + 1], *b, true);
  FillVertex(batch[batchCount + 2], *c, true);
  batchCount += 3;
}

int RenderDirect3D::DrawFaceStream(Model3D* drawn, Point* pts, int32_t materialIndex) {
  if (drawn == nullptr || pts == nullptr || drawn->GetShadingKind() != Model3D::kShadingVertex)
    return 0;
  const int32_t mode = drawn->GetTexCoordMode();
  // The stream carries corner coordinates (6 ints per triangle) when the model was built with
  // them; they are used unless the mesh maps itself per vertex.
  const int32_t perTriangle =
      (mode & Model3D::kTexCoordCorners) ? kTriangleWithCorners : kTriangleIndices;
  const bool cornerCoords =
      perTriangle == kTriangleWithCorners && (mode & Model3D::kTexCoordPlanar) == 0;
  textureScaleU = textureScaleV = (mode & Model3D::kTexCoordRunCorners) ? kRunCornerScale
                                                                        : kPackedScale;
  PointerArray<Material>& cache = model != nullptr ? model->GetMaterialCache()
                                                   : drawn->GetMaterialCache();
  auto select = [&](int32_t index) {
    Material* m = cache.At(index < 0 ? 0 : index);
    if (m == nullptr) return false;
    SelectMaterial(index < 0 ? 0 : index, static_cast<uint32_t>(m->flags), m->opacity);
    // Texture scales hold for this mesh whatever the material change did.
    return true;
  };
  if (materialIndex != -1 && !select(materialIndex)) return 0;

  IntArray& stream = drawn->GetFaceStream();
  const int32_t* data = stream.data;
  const int64_t length = data != nullptr ? stream.Count() : 0;
  const int64_t pointCount = drawn->GetVertexCount();
  int64_t pos = 0;
  while (pos + kRunHeader <= length) {
    const int32_t runMaterial = data[pos];
    const int64_t triangles = data[pos + 1];
    pos += kRunHeader;
    if (triangles < 0 || triangles > (length - pos) / perTriangle) break;
    if (materialIndex == -1 && !select(runMaterial)) {
      pos += triangles * perTriangle;
      continue;
    }
    const bool environment =
        currentMaterial != nullptr && (currentMaterial->flags & Material::kEnvironmentMapped);
    for (int64_t t = 0; t < triangles; ++t, pos += perTriangle) {
      const int32_t* tri = data + pos;
      if (tri[0] < 0 || tri[0] >= pointCount || tri[1] < 0 || tri[1] >= pointCount ||
          tri[2] < 0 || tri[2] >= pointCount)
        continue;
      Point* a = pts + tri[0];
      Point* b = pts + tri[1];
      Point* c = pts + tri[2];
      if (cornerCoords && !environment) {
        Point* corners[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
          const uint32_t packed = static_cast<uint32_t>(tri[3 + k]);
          corners[k]->u = static_cast<float>(packed >> kPackedUShift);
          corners[k]->v = static_cast<float>(packed & kPackedVMask);
        }
      }
      if (a->clipCode & b->clipCode & c->clipCode) continue;
      SubmitTriangle(a, b, c);
    }
  }
  performance.polygonCount += drawn->GetFaceCount();
  return 1;
}

// ---- The light-mapped world ------------------------------------------------------------------

void RenderDirect3D::DrawWorldModel(Model3D* world) {
  if (world == nullptr || world->GetShadingKind() == Model3D::kShadingVertex) return;
  const int32_t vertexCount = world->GetVertexCount();
  if (vertexCount <= 0 || vertexCount > INT32_MAX - kClipPointRoom) return;
  if (marks.Count() < vertexCount) {
    if (marks.capacity < vertexCount && !marks.SetCapacity(vertexCount)) return;
    marks.count = vertexCount;
    std::memset(marks.data, 1, static_cast<size_t>(vertexCount));
  }
  if (points.capacity < vertexCount + kClipPointRoom &&
      !points.SetCapacity(vertexCount + kClipPointRoom))
    return;
  points.count = vertexCount;
  BSPTree* tree = world->GetBSPTree();
  if (tree != nullptr && faceOrder.Count() >= world->GetFaceCount()) {
    tree->SelectViewVolume(eyeLeaf, &camera, marks.data, marks.Count(), faceOrder.data);
  } else {
    std::memset(marks.data, kMarkAll, static_cast<size_t>(marks.Count()));
  }
  camera.TransformPoints(world->GetVertices().data, points.data, vertexCount, marks.data);
  if (world->GetFaceLightMapCache().Count() == 0 ||
      lightMapSlots.Count() != world->GetFaceCount())
    world->RebuildCaches();
  DrawLightMappedFaces(world, points.data, vertexCount);
}

int RenderDirect3D::DrawLightMappedFaces(Model3D* world, Point* pts, int32_t pointCount) {
  if (device == nullptr || world == nullptr || pts == nullptr) return 1;
  if (world->GetFaceStream().Count() == 0 || world->GetStreamCoordPairs() != kWorldCoordPairs) {
    world->ModifyFlags(0, kStreamFlagsCleared);
    world->DiscardStreams(2);
    world->CompressModels(0, nullptr);
  }
  const int32_t materialCount = world->GetMaterialCount();
  const int32_t faceCount = world->GetFaceCount();
  auto resize = [](PointerArray<Direct3DTexture>& slots, int32_t n) {
    if (slots.Count() == n) return;
    slots.Clear();
    if (!slots.Reserve(n)) return;
    for (int32_t i = 0; i < n; ++i) slots.Append(nullptr);
  };
  resize(materialSlots, materialCount);
  resize(lightMapSlots, faceCount);

  RS(DEVICE3D_RS_ALPHA_BLEND_ENABLE, 0);
  RS(DEVICE3D_RS_SRC_BLEND, DEVICE3D_BLEND_DEST_COLOR);
  RS(DEVICE3D_RS_DEST_BLEND, DEVICE3D_BLEND_ZERO);
  const bool fogged = IsFogOn() != 0;
  const bool vertexFog = fogged && tableFog == 0;

  PointerArray<Material>& materials = world->GetMaterialCache();
  PointerArray<LightMap>& lightMaps = world->GetFaceLightMapCache();
  ByteArray& faceMarks = world->GetFaceMarks();
  const IntArray& stream = world->GetFaceStream();
  const int32_t* data = stream.data;
  const int64_t length = data != nullptr ? stream.Count() : 0;
  int32_t clipLists[kClipBufferEntries];
  int32_t previousMaterial = -2;
  Direct3DTexture* materialTexture = nullptr;
  int64_t at = 0;
  for (int32_t face = 0; face < faceCount; ++face) {
    if (length - at < 2) break;
    const int32_t m = data[at];
    const int64_t n = data[at + 1];
    if (n < 0 || n > (length - at - 2) / (1 + kWorldCoordPairs)) break;
    const int32_t* indices = data + at + 2;
    const int32_t* packed = indices + n;
    at += 2 + n * (1 + kWorldCoordPairs);
    if (face >= marks.Count() || (marks.data[face] & kMarkFace) == 0) continue;
    if (n < 3 || n > kClipMaxFaceVertices) continue;
    bool good = true;
    for (int64_t k = 0; k < n; ++k) good = good && indices[k] >= 0 && indices[k] < pointCount;
    if (!good) continue;
    // Clipping appends its points after the vertices (points has the room).
    const int32_t clipped =
        camera.ClipFace(pts, indices, static_cast<int32_t>(n), packed,
                        kClipAttrTexture | kClipAttrLight, pointCount, clipLists);
    const int32_t count = clipped & kClipCountMask;
    if (count < 3) continue;
    const int32_t* list = indices;
    if (clipped & kClipInFirstList) list = clipLists;
    if (clipped & kClipInSecondList) list = clipLists + kClipListEntries;

    Material* material = materials.At(m);
    if (material == nullptr) continue;
    if (m != previousMaterial) {
      previousMaterial = m;
      Direct3DTexture* slot = materialSlots.At(m);
      if (slot == nullptr) {
        slot = textures != nullptr ? textures->AddMaterial(material) : nullptr;
        materialSlots.Set(m, slot);
        if (material->flags & Material::kChanged) material->AcknowledgeChange();
      } else if (material->flags & Material::kChanged) {
        material->AcknowledgeChange();
        slot->Load();
      }
      materialTexture = slot;
    }
    // A face whose material has no texture is not drawn (nor its light map).
    if (materialTexture == nullptr) continue;
    BindTexture(materialTexture);
    if (material->flags & Material::kPlanarMapped)
      material->ProjectTexCoords(camera, pts, count, list, 0x100);
    if (!ReserveStaging(count)) continue;
    for (int32_t k = 0; k < count; ++k) {
      const Point& p = pts[list[k]];
      // Without table fog the specular alpha is the vertex's fog: 0 would fog the whole
      // world fully.
      const uint32_t specular = vertexFog ? VertexFogSpecular(p.y, fog) : 0u;
      lightStaging[k] = D3DLightMapVertex{p.x,
                                          p.y,
                                          p.z,
                                          specular,
                                          p.u * kWorldTextureScale,
                                          p.v * kWorldTextureScale,
                                          p.lightU * kLightMapCoordScale,
                                          p.lightV * kLightMapCoordScale};
    }
    FlushTriangles();
    Device3DDrawPrimitive(device, DEVICE3D_PT_TRIANGLE_FAN, DEVICE3D_FVF_LIGHTMAPPED,
                          lightStaging, count, DEVICE3D_DP_DONOT_CLIP);
    ++performance.polygonCount;

    LightMap* map = lightMaps.At(face);
    if (map == nullptr) continue;
    const uint8_t faceMark = face < faceMarks.Count() ? faceMarks.data[face] : 0;
    if (map->surface == nullptr || (map->flags & kLightMapRebuild) != 0 ||
        (faceMark & kFaceMarkRebuild) != 0) {
      if (faceMark & kFaceMarkDynamic) map->flags |= kLightMapRebuild;
      map->BuildTextureImage(LightMap::kTexturePowerOfTwo, model);
      if (map->surface != nullptr && map->surface->pixelType == IPF_8_I &&
          map->surface->palette == nullptr)
        map->surface->SetPalette(GreyRamp(), 0);
      Direct3DTexture* slot = lightMapSlots.At(face);
      if (slot != nullptr) {
        // A map whose image was made anew or resized gets a new texture: the old one would be
        // loaded from an image that is gone or larger than its surface.
        Device3DSurfaceDesc desc{};
        desc.size = DEVICE3D_SURFACE_DESC_SIZE;
        const bool same = slot->image == map->surface && map->surface != nullptr &&
                          Device3DSurfaceGetDesc(slot->surface, &desc) == DEVICE3D_OK &&
                          desc.width == map->surface->width && desc.height == map->surface->height;
        if (same) {
          slot->Load();
        } else {
          const int32_t at = textures != nullptr ? textures->IndexOf(slot) : -1;
          if (at >= 0) textures->RemoveAt(at);
          lightMapSlots.Set(face, nullptr);
        }
      }
    }
    Direct3DTexture* lightTexture = lightMapSlots.At(face);
    if (lightTexture == nullptr && map->surface != nullptr && textures != nullptr) {
      lightTexture = textures->AddImage(map->surface);
      lightMapSlots.Set(face, lightTexture);
    }
    if (lightTexture == nullptr) continue;
    BindTexture(lightTexture);
    RS(DEVICE3D_RS_ALPHA_BLEND_ENABLE, 1);
    TSS(0, DEVICE3D_TSS_TEX_COORD_INDEX, 1);
    TSS(0, DEVICE3D_TSS_ADDRESS, DEVICE3D_TADDRESS_CLAMP);
    // The frame is already fogged: a light map fogged toward the fog colour as well would
    // multiply the fog in twice (a fully fogged face would come out as the fog colour squared).
    // Toward white it fades into no change where the fog is thick.
    if (fogged) RS(DEVICE3D_RS_FOG_COLOR, kLightPassFogColour);
    Device3DDrawPrimitive(device, DEVICE3D_PT_TRIANGLE_FAN, DEVICE3D_FVF_LIGHTMAPPED,
                          lightStaging, count, DEVICE3D_DP_DONOT_CLIP);
    if (fogged) RS(DEVICE3D_RS_FOG_COLOR, fogColour);
    RS(DEVICE3D_RS_ALPHA_BLEND_ENABLE, 0);
    TSS(0, DEVICE3D_TSS_TEX_COORD_INDEX, 0);
    TSS(0, DEVICE3D_TSS_ADDRESS, DEVICE3D_TADDRESS_WRAP);
  }
  RS(DEVICE3D_RS_ALPHA_BLEND_ENABLE, 0);
  RS(DEVICE3D_RS_SRC_BLEND, DEVICE3D_BLEND_ONE);
  RS(DEVICE3D_RS_DEST_BLEND, DEVICE3D_BLEND_ZERO);
  // The stage-0 texture is no longer the current material's.
  currentTexture = nullptr;
  currentMaterialIndex = -1;
  currentMaterial = nullptr;
  return 1;
}

// ---- Polygon nodes ---------------------------------------------------------------------------

void RenderDirect3D::DrawPolygonNodes() {
  if (model == nullptr) return;
  const float keptU = textureScaleU, keptV = textureScaleV;
  PolygonNodeList& nodes = model->GetPolygonNodes();
  for (int32_t i = 0; i < nodes.Count(); ++i) {
    Type* item = nodes.At(i);
    if (item != nullptr && IsKindOf(item->GetType(), PolygonNode::ClassRecord()))
      DrawPolygonNode(static_cast<PolygonNode*>(item));
  }
  textureScaleU = keptU;
  textureScaleV = keptV;
}

void RenderDirect3D::DrawPolygonNode(PolygonNode* node) {
  if (node == nullptr || device == nullptr || model == nullptr) return;
  const int32_t count = node->points.Count();
  if (count < 3 || count > INT32_MAX - kClipPointRoom) return;
  if (scratchPoints.capacity < count + kClipPointRoom &&
      !scratchPoints.SetCapacity(count + kClipPointRoom))
    return;
  scratchPoints.count = count;
  Point* pts = scratchPoints.data;
  int32_t orCodes = 0;
  for (int32_t i = 0; i < count; ++i) {
    const Point& from = node->points.data[i];
    camera.TransformAndProject(from, &pts[i]);
    pts[i].colour = from.colour;
    pts[i].u = from.u;
    pts[i].v = from.v;
    orCodes |= pts[i].clipCode;
  }
  int32_t identity[kClipListEntries];
  int32_t buffers[kClipBufferEntries];
  const int32_t* list = nullptr;
  int32_t n = count;
  if (orCodes != 0) {
    if (count > kClipMaxFaceVertices) return;
    for (int32_t i = 0; i < count; ++i) identity[i] = i;
    const int32_t r = camera.ClipPolygon(pts, identity, count, count, buffers);
    if (r == 0) return;
    n = r & kClipCountMask;
    list = identity;
    if (r & kClipInFirstList) list = buffers;
    if (r & kClipInSecondList) list = buffers + kClipListEntries;
  }
  if (n < 3 || !ReserveStaging(n)) return;
  const int32_t materialCount = model->GetMaterialCount();
  for (int32_t side = 0; side < PolygonNode::kSides; ++side) {
    int32_t pair[2] = {PolygonNode::kNoMaterial, 0};
    float opacity = 1.0f;
    if (!node->GetSide(side, pair, &opacity) || pair[0] == PolygonNode::kNoMaterial) break;
    if (pair[0] < 0 || pair[0] >= materialCount) break;
    SelectMaterial(pair[0], static_cast<uint32_t>(pair[1]), opacity);
    for (int32_t k = 0; k < n; ++k) {
      const Point& p = pts[list != nullptr ? list[k] : k];
      staging[k] = D3DVertex{p.x, p.y, p.z, (p.colour & 0x00FFFFFFu) | vertexAlpha, 0u, p.u, p.v};
    }
    FlushTriangles();
    Device3DDrawPrimitive(device, DEVICE3D_PT_TRIANGLE_FAN, DEVICE3D_FVF_LIT_TEX1, staging, n, 0);
    ++performance.polygonCount;
  }
}

// ---- Lines and single triangles ----------------------------------------------------------------

void RenderDirect3D::DrawLine(Point* a, Point* b) {
  if (a == nullptr || b == nullptr || !EnsureScene()) return;
  if (a->clipCode & b->clipCode) return;
  Point ca = *a, cb = *b;
  if (a->clipCode | b->clipCode) {
    const int kept = camera.IsPerspective() ? camera.ClipLine(&ca, &cb)
                                            : camera.ClipLineOrtho(&ca, &cb);
    if (kept == 0) return;
  }
  D3DVertex v[2];
  FillVertex(v[0], ca, false);
  FillVertex(v[1], cb, false);
  FlushTriangles();
  Device3DDrawPrimitive(device, DEVICE3D_PT_LINE_LIST, DEVICE3D_FVF_LIT_TEX1, v, 2, 0);
}

void RenderDirect3D::DrawTriangle(Point* a, Point* b, Point* c) {
  if (a == nullptr || b == nullptr || c == nullptr || !EnsureScene()) return;
  Point* corners[3] = {a, b, c};
  Vec saved[3];
  const float keptU = textureScaleU, keptV = textureScaleV;
  for (int i = 0; i < 3; ++i) {
    saved[i] = *corners[i];
    Vec viewed;
    camera.TransformPoint(saved[i], viewed);
    corners[i]->x = viewed.x;
    corners[i]->y = viewed.y;
    corners[i]->z = viewed.z;
  }
  textureScaleU = textureScaleV = 1.0f;
  SubmitTriangle(a, b, c);
  textureScaleU = keptU;
  textureScaleV = keptV;
  for (int i = 0; i < 3; ++i) {
    corners[i]->x = saved[i].x;
    corners[i]->y = saved[i].y;
    corners[i]->z = saved[i].z;
  }
}
