// Benchmarks of the demo assets: a 256 x 256 texture painted and put into the palette, each
// box made, the five fonts drawn, and a rider on a bike drawn at 640 x 480 from the boxes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/font.h"
#include "core/image.h"
#include "scene/model3d.h"
#include "tools/lib/demo_boxes.h"
#include "tools/lib/demo_fonts.h"
#include "tools/lib/demo_mesh.h"
#include "tools/lib/demo_preview.h"
#include "tools/lib/demo_textures.h"

namespace {

void BM_Texture256(benchmark::State& state) {
  const int32_t kind = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    Image* texture = NewDemoTexture8(kind, kDemoTextureLarge, 1);
    benchmark::DoNotOptimize(texture);
    delete texture;
  }
}
BENCHMARK(BM_Texture256)->Arg(kTexGrass)->Arg(kTexDirt)->Arg(kTexLeaves)->Unit(benchmark::kMillisecond);

void BM_Box(benchmark::State& state) {
  const std::string& name = DemoBoxNames()[static_cast<size_t>(state.range(0))];
  state.SetLabel(name);
  for (auto _ : state) {
    Model3D box;
    benchmark::DoNotOptimize(MakeDemoBox(name, box));
  }
}
BENCHMARK(BM_Box)->DenseRange(0, 10)->Unit(benchmark::kMillisecond);

void BM_Fonts(benchmark::State& state) {
  for (auto _ : state) {
    for (const DemoFontStyle& style : DemoFontStyles()) {
      Image sheet;
      FontCellArray cells;
      benchmark::DoNotOptimize(MakeDemoFont(style, sheet, cells));
    }
  }
}
BENCHMARK(BM_Fonts)->Unit(benchmark::kMillisecond);

// The boxes a race merges, written once to a folder, then the whole picture per iteration
// (merging the boxes included).
void BM_RiderPicture(benchmark::State& state) {
  const std::string folder = "/tmp/crf_demo_assets_bench";
  const std::string command = "mkdir -p '" + folder + "/bikes'";
  if (std::system(command.c_str()) != 0) {
    state.SkipWithError("no folder");
    return;
  }
  for (const std::string& name : DemoBoxNames()) {
    Model3D box;
    std::string path = folder + "/" + name;
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    if (!MakeDemoBox(name, box) || !WriteDemoModelFile(path, box)) {
      state.SkipWithError("a box cannot be written");
      return;
    }
  }
  DemoRiderView view;
  view.width = 640;
  view.height = 480;
  view.pixelType = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    Image picture;
    std::string error;
    benchmark::DoNotOptimize(RenderDemoRider(folder, view, picture, error));
  }
}
BENCHMARK(BM_RiderPicture)->Arg(IPF_8_I)->Arg(IPF_565_RGB)->Unit(benchmark::kMillisecond);

}  // namespace
