// Loading a large world model from a ".3dd" file in binary and in text form.
//
// The world is a terrain grid of 200 x 200 vertices (39601 quad faces, 40000 vertices) with
// eight materials, a sub-model and 256 placed objects, written once by the engine's own writer.
// Each iteration is a full Model3D::Load into the same model; items are faces.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/file_io.h"
#include "core/str.h"
#include "scene/file_version.h"
#include "scene/model3d.h"

namespace {

constexpr int32_t kGrid = 200;
constexpr int32_t kObjects = 256;

void BuildWorld(Model3D& m) {
  m.name.Assign("bench world");
  for (int32_t i = 0; i < 8; ++i) {
    Material* material = new Material();
    material->name.Format("material %d", i);
    m.InsertMaterial(material, -1);
  }
  Model3D* tree = new Model3D(Model3D::kConstructed, &m);
  tree->name.Assign("tree");
  tree->vertices.Append(Vec(-1, -1, 0));
  tree->vertices.Append(Vec(1, 1, 6));
  m.InsertSubModel(tree, -1);

  // Vertices and faces go straight into their lists: building is not what is measured.
  m.SetBatch(0);
  for (int32_t y = 0; y < kGrid; ++y) {
    for (int32_t x = 0; x < kGrid; ++x) {
      const float h = static_cast<float>((x * 7 + y * 13) % 17) * 0.25f;
      m.vertices.Append(Vec(static_cast<float>(x) * 4.0f, static_cast<float>(y) * 4.0f, h));
    }
  }
  for (int32_t y = 0; y + 1 < kGrid; ++y) {
    for (int32_t x = 0; x + 1 < kGrid; ++x) {
      Fac* face = new Fac(&m.vertices, (x + y) % 8, 0);
      const int32_t v = y * kGrid + x;
      face->vertexIndices.Append(v);
      face->vertexIndices.Append(v + 1);
      face->vertexIndices.Append(v + kGrid + 1);
      face->vertexIndices.Append(v + kGrid);
      face->ComputePlane();
      m.faces.Append(face);
    }
  }
  for (int32_t i = 0; i < kObjects; ++i) {
    Object3D* object = new Object3D(&m, Object3D::kActive, nullptr, 0,
                                    Vec(static_cast<float>(i % 16) * 40.0f,
                                        static_cast<float>(i / 16) * 40.0f, 0.0f),
                                    Vec(0, 0, static_cast<float>(i)), Vec(1, 1, 1));
    object->name.Format("tree %d", i);
    m.objects.Append(object);
  }
  m.SetBatch(1);
  m.ComputeBounds(1);
}

// The world written once per form into a fresh folder.
const std::string& WorldFile(int format) {
  static std::string names[2];
  std::string& name = names[format == TypeIO::kFormatBinary ? 1 : 0];
  if (!name.empty()) return name;
  static std::string folder;
  if (folder.empty()) {
    char pattern[] = "/tmp/crf_model_bench_XXXXXX";
    const char* made = mkdtemp(pattern);
    folder = made != nullptr ? made : "/tmp";
  }
  name = folder + (format == TypeIO::kFormatBinary ? "/world.3dd" : "/world_text.3dd");
  Model3D world;
  BuildWorld(world);
  FileIO out(name.c_str());
  if (out.Open(format, TypeIO::kWrite)) {
    Str magic("R3DD");
    Str version(kCurrentFileVersion);
    magic.Write(out);
    version.Write(out);
    world.Write(out);
    out.Close();
  }
  return name;
}

void LoadWorld(benchmark::State& state, int format) {
  const std::string& file = WorldFile(format);
  Model3D m;
  m.fileName.Assign(file.c_str());
  for (auto _ : state) {
    if (m.Load() != 1) {
      state.SkipWithError("the world did not load");
      break;
    }
    benchmark::DoNotOptimize(m.GetFaceCount());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(m.GetFaceCount()));
  state.counters["faces"] = static_cast<double>(m.GetFaceCount());
}

void BM_LoadWorldBinary(benchmark::State& state) { LoadWorld(state, TypeIO::kFormatBinary); }
void BM_LoadWorldText(benchmark::State& state) { LoadWorld(state, TypeIO::kFormatText); }

BENCHMARK(BM_LoadWorldBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWorldText)->Unit(benchmark::kMillisecond);

}  // namespace
