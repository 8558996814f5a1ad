// RenderSwiftmesh::RenderFrame: one frame of the bound model, its stages in their fixed order.
#include <cstring>

#include "core/palette.h"
#include "render/geometry_processor.h"
#include "render/model_view.h"
#include "render/soft/render_swiftmesh.h"
#include "render/soft/texture_mappers.h"
#include "render/soft/world_surfaces.h"
#include "scene/behaviours/height_field_exec.h"
#include "scene/bsp_tree.h"
#include "scene/fac.h"
#include "scene/key_frame.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/polygon_node.h"

namespace {

// The frame's light comes from above, behind the viewer's left.
constexpr float kLightX = -1.0f;
constexpr float kLightY = -1.0f;
constexpr float kLightZ = 1.0f;

// The material a placed object is drawn with: its override, else material 0.
Material* ObjectMaterial(Material* const* cache, int32_t cacheCount, const Object3D* object) {
  if (cache == nullptr || cacheCount <= 0) return nullptr;
  const int32_t index = object->GetMaterial();
  if (index >= 0 && index < cacheCount) return cache[index];
  return cache[0];
}

// Whether the image is one run of pixels of whole bytes with no row padding: its pixel n
// then lies n pixels from its first.
bool PackedRows(const Image& image) {
  const int32_t bytes = image.bitsPerPixel == 8 ? 1 : image.bitsPerPixel == 16 ? 2 : 0;
  return image.pixels != nullptr && image.firstRow == image.pixels && bytes != 0 &&
         image.stride == image.width * bytes;
}

// Image::Clear of the pixels from pixel first on, for an image of packed rows.
void ClearFromPixel(Image& image, int32_t first, uint32_t value) {
  const int32_t total = image.width * image.height;
  if (first < 0) first = 0;
  if (first >= total) return;
  if (image.bitsPerPixel == 8) {
    std::memset(image.firstRow + first, static_cast<int>(value & 0xFF),
                static_cast<size_t>(total - first));
  } else {
    FillSpan16(image.firstRow + static_cast<size_t>(first) * 2, total - first, value);
  }
}

Image* FirstImage(Material* material) {
  if (material == nullptr || material->images.Count() <= 0) return nullptr;
  return material->images.ItemAt(0);
}

}  // namespace

int RenderSwiftmesh::RenderFrame(int32_t clear, uint32_t background) {
  // Input: the bound view and model, the camera, the viewport. Output: the viewport of
  // colourBuffer holds the world (front to back, every pixel once), then the depth-tested
  // objects and polygon nodes, then fog and tint; depthBuffer holds what the objects need.
  if (view == nullptr || model == nullptr) return 0;
  const ModelOptions& viewOptions = view->options;

  // 1-3: camera, statistics, ambient processors, light and eye.
  camera.RebuildView();
  inverseValid = 0;
  performance.Reset();
  gpVertexTextureAmbientGouraud.colour = kAmbientProcessorColour;
  gpFacetTextureAmbientGouraud.colour = kAmbientProcessorColour;
  lightDirection = Vec(kLightX, kLightY, kLightZ);
  lightDirection.Scale(1.0f / lightDirection.Length());
  eyePosition = camera.position;

  // 4-5: the view's modes and the background pixel.
  lineMode = viewOptions.modeFlags & ModelOptions::kModeLines;
  if (lineMode == 0) {
    switch (colourBuffer.pixelType) {
      case IPF_8_I:
        backgroundPixel = defaultPalette != nullptr
                              ? static_cast<uint32_t>(defaultPalette->NearestIndex(background))
                              : 0;
        break;
      case IPF_565_RGB:
        backgroundPixel = PackColour565(background);
        break;
      case IPF_1555_ARGB:
        backgroundPixel = PackColour555(background);
        break;
      default:
        backgroundPixel = colourBuffer.ColourToPixel(background);
        break;
    }
  }
  cullingOff = viewOptions.option10;

  // 6: world visibility (marks 0x02 faces, 0x01 vertices; faceOrder front to back).
  BSPTree* tree = model->GetBSPTree();
  if (marks.data != nullptr && marks.Count() > 0) {
    if (tree != nullptr) {
      tree->SelectViewVolume(eyeLeaf, &camera, marks.data, marks.Count(), faceOrder.data);
    } else {
      std::memset(marks.data, kMarkAll, static_cast<size_t>(marks.Count()));
    }
  }

  // 7: the rasterisers draw into this viewport.
  ApplyRasterTarget();

  // 8: surfaces from entry 1; points for the vertices with room for clipping after them.
  surfaceCursor = surfaces.Count() > 1 ? surfaces.data + 1 : nullptr;
  const int32_t vertexCount = model->GetVertexCount();
  // Only growth allocates: a larger array (from clipping or an earlier model) is kept.
  bool pointsReady = true;
  if (vertexCount > INT32_MAX - kPointSlack) {
    pointsReady = points.capacity >= vertexCount || points.SetCapacity(vertexCount) != 0;
  } else if (points.capacity < vertexCount + kPointSlack &&
             points.SetCapacity(vertexCount + kPointSlack) == 0) {
    // Without the clipping room the vertices alone must still fit.
    pointsReady = points.capacity >= vertexCount || points.SetCapacity(vertexCount) != 0;
  }
  if (pointsReady) points.count = vertexCount;

  // 9: the material table of this frame.
  if (model->GetMaterialCache().Count() != model->GetMaterialCount()) model->RebuildCaches();
  PointerArray<Material>& cache = model->GetMaterialCache();
  materialCache = const_cast<Material**>(cache.Data());
  const int32_t cacheCount = cache.Count();

  // 10: texture density for the mip choice of lit surfaces.
  mipScale = 0.0f;
  if (camera.zoom != 0.0f && viewportWidth > 0) {
    mipScale = camera.near / camera.zoom * kMipReferenceWidth / static_cast<float>(viewportWidth);
  }

  // 11: project the world vertices.
  const int32_t drawFlags = viewOptions.drawFlags;
  const bool drawWorld = (drawFlags & ModelOptions::kDrawWorld) != 0;
  if (pointsReady && vertexCount > 0 &&
      (drawFlags & (ModelOptions::kDrawVertices | ModelOptions::kDrawWorld)) != 0) {
    const bool marked = marks.data != nullptr && marks.Count() >= vertexCount;
    camera.TransformPoints(model->GetVertices().data, points.data, vertexCount,
                           marked ? marks.data : nullptr);
  }

  // 12: empty edge tables for the viewport's lines.
  BeginEdgeFrame(viewportHeight);

  // 13: the background (drawing into buffers that do not hold the viewport is skipped).
  const bool buffersReady = BuffersCoverViewport();
  const int32_t shading = model->GetShadingKind();
  // The world pass needs its surface records, a viewport the scan tables can hold and points.
  const bool worldPassReady = buffersReady && pointsReady && surfaces.Count() > 1 &&
                              viewportHeight <= EdgeScanTables::kMaxLines;
  const bool drawSpans = lineMode == 0 && model->GetFaceCount() > 0 &&
                         shading == kShadingLightMap && worldPassReady;
  // The world's spans write every pixel of the viewport once, depths too. When the viewport
  // is the whole of both buffers and nothing draws before the spans, clearing first would
  // only be overwritten: the clear is left to what the spans did not reach.
  const bool clearAfterSpans =
      clear != 0 && lineMode == 0 && drawSpans && !model->HasKeyFrames() && viewportX == 0 &&
      viewportY == 0 && viewportWidth == colourBuffer.width &&
      viewportHeight == colourBuffer.height && viewportWidth == depthBuffer.width &&
      viewportHeight == depthBuffer.height && PackedRows(colourBuffer) && PackedRows(depthBuffer);
  if (clear != 0 && lineMode == 0 && !clearAfterSpans) {
    colourBuffer.Clear(backgroundPixel);
    depthBuffer.Clear(0);
  }

  // 14: the world model, as triangles or as light-mapped surfaces.
  if (drawWorld && buffersReady && pointsReady) {
    if (shading == kShadingVertex || model->HasKeyFrames()) {
      DrawWorldTriangles(cache.Count() > 0 ? materialCache : nullptr, cacheCount);
    } else if (worldPassReady) {
      if (model->GetStreamCoordPairs() != 1) {
        model->DiscardStreams(0);
        model->CompressModels(3, nullptr);
      }
      BuildWorldSurfaces(this, points, model->GetFaceStream(), model->GetFaceCount(),
                         vertexCount, marks, model->GetFaceMarks(),
                         tree != nullptr ? &faceOrder : nullptr, model->GetFaceLightMapCache());
    }
  }

  // 15: the world's spans, front to back.
  if (drawSpans) {
    const int32_t written = DrawWorldSpans(this);
    if (clearAfterSpans) {
      ClearFromPixel(colourBuffer, written, backgroundPixel);
      ClearFromPixel(depthBuffer, written, 0);
    }
  }

  // 16: placed objects, depth-buffered.
  if ((drawFlags & ModelOptions::kDrawObjects) != 0 && buffersReady) {
    Object3DList& objects = model->GetObjects();
    for (int32_t i = 0; i < objects.Count(); ++i) {
      Object3D* object = static_cast<Object3D*>(objects.At(i));
      if (object == nullptr) continue;
      const int32_t objectFlags = object->flags;
      if ((objectFlags & kObjectHeightField) != 0 && (objectFlags & kObjectDrawn) != 0) {
        // A height field's terrain cells are the 32-bit ARGB texels of its material's image.
        Image* heights = FirstImage(ObjectMaterial(materialCache, cacheCount, object));
        if (heights == nullptr || heights->pixelType != IPF_8888_ARGB) continue;
        if ((objectFlags & kObjectLightingStale) != 0) object->ComputeLighting(objectWorldMatrix);
        DrawHeightField(HeightFieldTilesPerImage(object), heights, &object->GetMatrix());
      } else if ((objectFlags & kObjectNotDrawnMask) == 0) {
        DrawObject(object, 1);
      }
    }
  }

  // 17: polygon nodes.
  PolygonNodeList& polygonNodes = model->GetPolygonNodes();
  if (buffersReady) {
    for (int32_t i = 0; i < polygonNodes.Count(); ++i) {
      PolygonNode* node = static_cast<PolygonNode*>(polygonNodes.At(i));
      if (node != nullptr) DrawPolygonNode(this, node);
    }
  }

  // 18-19: fog, then tint, over the finished viewport.
  if (buffersReady && lineMode == 0 && (stateFlags & kFogOn) != 0) ApplyFog(this);
  if (buffersReady && tintPassOn != 0) ApplyTint(this);
  return 1;
}

void RenderSwiftmesh::DrawWorldTriangles(Material** cache, int32_t cacheCount) {
  // Input: a vertex-shaded or key-framed world model and its projected points. Output: its
  // triangles drawn with the static vertex shading, depth-buffered.
  Model3D* world = model;
  const Vec* positions = world->GetVertices().data;
  int32_t positionCount = world->GetVertexCount();
  const int32_t current = world->GetCurrentKeyFrame();
  if (world->HasKeyFrames() && current != -1) {
    KeyFrame* frame = world->GetKeyFrame(current);
    if (frame != nullptr) {
      positions = frame->positions.data;
      positionCount = frame->positions.Count();
    }
  }
  // Points are indexed like the positions: never process more than there are points.
  if (positionCount > points.Count()) positionCount = points.Count();
  if (positions == nullptr || positionCount <= 0) return;
  if (world->GetVertexShading().Count() != world->GetVertexCount()) world->ComputeShading(nullptr);

  GeometryProcessor* processor = (world->GetTexCoordMode() & kTexCoordsPerVertex) != 0
                                     ? static_cast<GeometryProcessor*>(&gpVertexTextureStaticGouraud)
                                     : static_cast<GeometryProcessor*>(&gpFacetTextureStaticGouraud);
  if (scratchPoints.capacity < points.Count() && scratchPoints.SetCapacity(points.Count()) == 0)
    return;
  std::memcpy(scratchPoints.data, points.data, static_cast<size_t>(points.Count()) * sizeof(Point));
  scratchPoints.count = points.Count();

  // An attribute array shorter than the positions is not handed on (the processor then leaves
  // that attribute as the projection made it).
  IntArray& coords = world->GetVertexTexCoords();
  IntArray& shades = world->GetVertexShading();
  VecArray& normals = world->GetVertexNormals();
  const int32_t* packed = coords.Count() >= positionCount ? coords.data : nullptr;
  const int32_t* colours = shades.Count() >= positionCount ? shades.data : nullptr;
  const Vec* normalData = normals.Count() >= positionCount ? normals.data : nullptr;
  Material* material = nullptr;
  if (cache != nullptr && cacheCount > 0) {
    FacList& faces = world->GetFaces();
    const Fac* first = faces.Count() > 0 ? faces.ItemAt(0) : nullptr;
    const int32_t index = first != nullptr ? first->material : 0;
    material = cache[index >= 0 && index < cacheCount ? index : 0];
  }
  processor->Process(this, positions, scratchPoints.data, positionCount, 0, packed, colours,
                     normalData, material);
  DrawModelTriangles(world, -1);
}
