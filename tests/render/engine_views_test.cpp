// Tests of making views through the engine interface: argument codes, the bindings in their
// order, and the view's place in the list of handed-out models and views.
#include "render/engine_views.h"

#include <gtest/gtest.h>

#include "audio_net/sound_device.h"
#include "render/memory_display.h"
#include "render/model_view.h"
#include "render/recording_render3d.h"
#include "scene/engine_models.h"

namespace {

TEST(EngineViews, ArgumentCodes) {
  RecordingRender3D renderer;
  MemoryDisplay display;
  ModelView* view = nullptr;
  const int32_t before = apiModelsAndViews.Count();
  EXPECT_EQ(CreateView(&renderer, &display, nullptr, nullptr, nullptr), kApiNullArgument);
  EXPECT_EQ(CreateView(nullptr, &display, nullptr, nullptr, &view), kApiNullArgument);
  EXPECT_EQ(CreateView(&renderer, nullptr, nullptr, nullptr, &view), kApiNullArgument);
  EXPECT_EQ(view, nullptr);
  EXPECT_EQ(apiModelsAndViews.Count(), before);
}

TEST(EngineViews, ViewIsBoundAndListed) {
  RecordingRender3D renderer;
  MemoryDisplay display;
  SoundDevice wave;
  SoundDevice midi;
  ModelView* view = nullptr;
  const int32_t before = apiModelsAndViews.Count();
  ASSERT_EQ(CreateView(&renderer, &display, &wave, &midi, &view), kApiOk);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->changeMask, ModelView::kAllChanges);
  EXPECT_EQ(view->renderer, &renderer);
  EXPECT_EQ(view->display, &display);
  EXPECT_EQ(view->GetWaveDevice(), &wave);
  EXPECT_EQ(view->midiDevice, &midi);
  EXPECT_EQ(view->model, nullptr);
  // The renderer heard of its view.
  bool toldView = false;
  for (const auto& call : renderer.calls) {
    if (call.kind == RecordingRender3D::kCallSetModelView) toldView = true;
  }
  EXPECT_TRUE(toldView);
  EXPECT_EQ(apiModelsAndViews.Count(), before + 1);
  // Destroyed through the common list; a view not made here is refused.
  ModelView foreign;
  EXPECT_EQ(DestroyModelOrView(&foreign), kApiNotOurs);
  EXPECT_EQ(DestroyModelOrView(view), kApiOk);
  EXPECT_EQ(apiModelsAndViews.Count(), before);
  // Devices are optional.
  ASSERT_EQ(CreateView(&renderer, &display, nullptr, nullptr, &view), kApiOk);
  EXPECT_EQ(view->GetWaveDevice(), nullptr);
  EXPECT_EQ(DestroyModelOrView(view), kApiOk);
}

}  // namespace
