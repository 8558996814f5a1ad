// Benchmarks of the software renderer's placed objects: frame time of a field of key-framed
// meshes (blended every frame) at 320 x 200 in 16-bit colour, by mesh size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "core/image.h"
#include "render/memory_display.h"
#include "render/model_options.h"
#include "render/model_view.h"
#include "render/soft/render_swiftmesh.h"
#include "render/view_transform.h"
#include "scene/key_frame.h"
#include "scene/material.h"
#include "scene/model3d.h"
#include "scene/object3d.h"

namespace {

// A strip mesh of columns x 2 vertices facing the camera, with two key frames that breathe in
// and out; 64 copies placed on an 8 x 8 grid in front of the camera.
void BuildField(Model3D& world, int32_t columns) {
  Model3D* sub = new Model3D(Model3D::kConstructed, &world);
  world.GetSubModels()->Append(sub);
  Material* material = new Material();
  Image* texture = new Image(16, 16, IPF_565_RGB, nullptr);
  // Mid grey in 5-6-5: red 15, green 31, blue 15.
  texture->Clear(0x7BEF);
  material->images.Append(texture);
  world.GetMaterials()->Append(material);
  sub->shadingKind = RenderSwiftmesh::kShadingVertex;
  sub->texCoordMode = RenderSwiftmesh::kTexCoordsPerVertex;
  KeyFrame* frames[2] = {new KeyFrame(), new KeyFrame()};
  frames[0]->nextFrame = 1;
  for (int32_t i = 0; i < columns; ++i) {
    // Spreads the columns evenly from -1 to 1, so at least two are needed or the divisor is zero.
    const float x = -1.0f + 2.0f * static_cast<float>(i) / static_cast<float>(columns - 1);
    for (int32_t row = 0; row < 2; ++row) {
      const Vec v(x, 0.0f, row == 0 ? -1.0f : 1.0f);
      sub->vertices.Append(v);
      sub->vertexNormals.Append(Vec(0, -1, 0));
      sub->vertexTexCoords.Append(((i & 15) << 20) | (row << 20));
      // Both key frames receive a position for each vertex in the same order as the vertex list,
      // so blending pairs the right points.
      frames[0]->positions.Append(v);
      frames[1]->positions.Append(Vec(v.x * 1.2f, 0.3f * std::sin(x * 3.0f), v.z * 1.2f));
    }
  }
  sub->GetKeyFrames().Append(frames[0]);
  sub->GetKeyFrames().Append(frames[1]);
  IntArray& stream = sub->GetFaceStream();
  stream.Append(0);
  // Each gap between columns gives two triangles: 16 columns make 30, followed by 90 vertex
  // indices.
  stream.Append(2 * (columns - 1));
  for (int32_t i = 0; i + 1 < columns; ++i) {
    const int32_t a = 2 * i;
    // Column i owns vertices 2i and 2i + 1, so i = 1 writes triangles 2, 4, 3 and 3, 4, 5, which
    // share an edge.
    for (int32_t w : {a, a + 2, a + 1, a + 1, a + 2, a + 3}) stream.Append(w);
  }
  sub->ComputeBounds(0);
  world.RebuildCaches();
  sub->RebuildCaches();
  for (int32_t gy = 0; gy < 8; ++gy) {
    for (int32_t gx = 0; gx < 8; ++gx) {
      Object3D* object = new Object3D(&world);
      object->SetSubModel(0, 1);
      // The grid runs from -10.5 to 10.5 in x. Each further row lies 2 deeper in y, from 12 to 26,
      // and 2 higher in z, from -8 to 6, so that rows do not line up behind one another.
      object->SetPosition(Vec(-10.5f + 3.0f * gx, 12.0f + 2.0f * gy, -8.0f + 2.0f * gy));
      world.GetObjects().Append(object);
    }
  }
}

// Frames of the field with every object's key-frame position moving on.
void BM_KeyFramedObjectField(benchmark::State& state) {
  const int32_t columns = static_cast<int32_t>(state.range(0));
  Model3D world;
  BuildField(world, columns);
  MemoryDisplay display;
  display.OfferMode(320, 200, IPF_565_RGB);
  display.EnumerateModes(1, 1, 1, 4096, 4096, 32);
  display.SetMode(0);
  RenderSwiftmesh renderer;
  renderer.SetPixelType(IPF_565_RGB);
  // Pixel type and size repeat those of the display mode above; change them together.
  renderer.SetScreenSize(320, 200);
  renderer.SetProjectionKind(ViewTransform::kPerspective);
  ModelView view;
  view.options.modeFlags = 0;
  view.SetModel(&world);
  view.SetDisplay(&display);
  view.SetRenderer(&renderer);
  // Limits the drawing to placed objects, so the time follows the meshes.
  view.options.drawFlags = ModelOptions::kDrawObjects;
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.05f;
    // Stays between 0.01 and 0.99, so the position never rests exactly on a key frame and blending
    // is needed in every frame.
    const float position = 0.5f + 0.49f * std::sin(t);
    for (int32_t i = 0; i < world.GetObjectCount(); ++i) {
      world.GetObjects().ItemAt(i)->keyFramePosition = position;
    }
    benchmark::DoNotOptimize(renderer.RenderView(1, 0xFF202040u));
  }
  // Items are objects, 64 per frame, whatever the mesh size.
  state.SetItemsProcessed(state.iterations() * world.GetObjectCount());
  state.counters["vertices_per_mesh"] = static_cast<double>(2 * columns);
  // The view lets go of the renderer and display while both still exist.
  view.SetRenderer(nullptr);
  view.SetDisplay(nullptr);
}
// The arguments are columns, giving 32, 512 and 2048 vertices per mesh.
BENCHMARK(BM_KeyFramedObjectField)->Arg(16)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
