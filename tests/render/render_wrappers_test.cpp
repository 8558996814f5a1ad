// Tests of the RenderSystem and ViewSystem flat functions against a recording renderer.
#include "render/render_wrappers.h"

#include <gtest/gtest.h>

#include "core/matrix.h"
#include "render/memory_display.h"
#include "render/model_options.h"
#include "render/model_view.h"
#include "render/recording_render3d.h"
#include "render/soft/render_swiftmesh.h"
#include "scene/model3d.h"

namespace {

using R = RecordingRender3D;

TEST(RenderWrappersTest, ResultsThatAreFixedOrPassedOn) {
  // Slots whose renderer result is handed back, forced to a value the base never gives.
  struct Passed {
    // Identifies the recorded call; the same value forces its result and counts how often it was
    // reached.
    int32_t kind;
    int (*call)(Render3D*);
  };
  // Static storage lets the lambdas below name it without a capture. With a capture they would no
  // longer convert to the plain function pointer in call.
  static Matrix matrix;
  const Passed passed[] = {
      {R::kCallSetPixelType, [](Render3D* r) { return RenderSystem::SetPixelType(r, 4); }},
      {R::kCallPrepareModel, [](Render3D* r) { return RenderSystem::PrepareModel(r, nullptr); }},
      {R::kCallSetScreenSize, [](Render3D* r) { return RenderSystem::SetScreenSize(r, 8, 6); }},
      {R::kCallSetViewport, [](Render3D* r) { return RenderSystem::SetViewport(r, 0, 0, 4, 4); }},
      {R::kCallSetProjectionKind, [](Render3D* r) { return RenderSystem::SetProjectionKind(r, 0); }},
      {R::kCallSetNearFar, [](Render3D* r) { return RenderSystem::SetNearFar(r, 1.0f, 50.0f); }},
      {R::kCallSetMaterial,
       [](Render3D* r) { return RenderSystem::SetMaterial(r, nullptr, 1, 0.5f); }},
      {R::kCallPushPreMultiply, [](Render3D* r) { return RenderSystem::PushPreMultiply(r, &matrix); }},
      {R::kCallPushLoad, [](Render3D* r) { return RenderSystem::PushLoad(r, &matrix); }},
      {R::kCallPopMatrix, [](Render3D* r) { return RenderSystem::PopMatrix(r); }},
  };
  for (const Passed& p : passed) {
    // A fresh renderer for each row keeps forced results and call counts from leaking into the
    // next one.
    R r;
    r.ForceResult(p.kind, 7);
    // The 7 shows that the result is handed through unchanged, and the count below that the
    // wrapper reached the renderer exactly once.
    EXPECT_EQ(p.call(&r), 7) << p.kind;
    EXPECT_EQ(r.CountCalls(p.kind), 1) << p.kind;
  }

  // Slots whose result is 1 whatever the renderer does.
  struct Fixed {
    int32_t kind;
    int (*call)(Render3D*);
  };
  const Fixed fixed[] = {
      {R::kCallRenderView, [](Render3D* r) { return RenderSystem::RenderView(r, 1, 0); }},
      {R::kCallPresent, [](Render3D* r) { return RenderSystem::Present(r); }},
      {R::kCallSetTint, [](Render3D* r) { return RenderSystem::SetTint(r, 0.5f, 0.5f, 0.5f); }},
      {R::kCallClearViewport,
       [](Render3D* r) { return RenderSystem::ClearViewport(r, 3, 0xFF00FF00u, 1.0f); }},
      {R::kCallFillRect2D, [](Render3D* r) { return RenderSystem::FillRect2D(r, 0, 0, 2, 2, 5); }},
      {R::kCallDrawImage,
       [](Render3D* r) { return RenderSystem::DrawImage(r, 0, 0, 2, 2, nullptr, 0, 0, 0, 1.0f); }},
  };
  for (const Fixed& f : fixed) {
    R r;
    // Only this row has its renderer result forced. The wrapper must still answer 1 when the
    // renderer reports 0.
    if (f.kind == R::kCallRenderView) r.ForceResult(f.kind, 0);  // draws nothing
    EXPECT_EQ(f.call(&r), 1) << f.kind;
    EXPECT_EQ(r.CountCalls(f.kind), 1) << f.kind;
  }
}

TEST(RenderWrappersTest, AspectFogAndKind) {
  R r;
  // Kept to show that an aspect of 0 is ignored: the call still answers 1, but the camera holds
  // its earlier value.
  const float aspect = r.GetCamera()->aspect;
  EXPECT_EQ(RenderSystem::SetAspect(&r, 0.0f), 1);
  EXPECT_EQ(r.GetCamera()->aspect, aspect);
  EXPECT_EQ(RenderSystem::SetAspect(&r, 0.75f), 1);
  EXPECT_EQ(r.GetCamera()->aspect, 0.75f);

  EXPECT_EQ(RenderSystem::IsFogOn(&r), 0);
  r.ForceResult(R::kCallSetupFog, 1);
  EXPECT_EQ(RenderSystem::SetFog(&r, 1, 10.0f, 90.0f, 0xFF102030u), 1);
  // The on state comes back as the bit 0x4000, not as 1, so callers have to test for non-zero
  // rather than compare with 1.
  EXPECT_EQ(RenderSystem::IsFogOn(&r), 0x4000);
  EXPECT_EQ(RenderSystem::GetFogStart(&r), 10.0f);
  EXPECT_EQ(RenderSystem::GetFogEnd(&r), 90.0f);
  uint32_t colour = 0;
  // The result is the caller's own pointer, after the colour has been written through it.
  EXPECT_EQ(RenderSystem::GetFogColour(&r, &colour), &colour);
  EXPECT_EQ(colour, 0xFF102030u);

  EXPECT_EQ(RenderSystem::IsAccelerated(&r), 0);
  RenderSwiftmesh soft;
  EXPECT_EQ(RenderSystem::IsAccelerated(&soft), 0);
  r.kindFlags = Render3D::kKindHardware | Render3D::kKindRenderer;
  EXPECT_NE(RenderSystem::IsAccelerated(&r), 0);

  // The answer is the flag's state after the call: the kAutoPrepare bit when on, 0 when off.
  EXPECT_EQ(RenderSystem::SetAutoPrepare(&r, 1), Render3D::kAutoPrepare);
  EXPECT_EQ(RenderSystem::SetAutoPrepare(&r, 0), 0);
}

TEST(RenderWrappersTest, SolidModeKeepsTheOtherBits) {
  R r;
  ModelView view;
  r.view = &view;
  // 9 is 8 + 1 and 12 is 8 + 4: solid mode swaps the 1 for a 4 and leaves the 8 alone. Switching
  // it off brings back 9.
  view.options.modeFlags = 9;
  RenderSystem::SetSolidMode(&r, 1);
  EXPECT_EQ(view.options.modeFlags, 12);
  RenderSystem::SetSolidMode(&r, 0);
  EXPECT_EQ(view.options.modeFlags, 9);
  r.view = nullptr;
  RenderSystem::SetSolidMode(&r, 1);  // no view: nothing to change
}

TEST(RenderWrappersTest, CameraViewportAndGetters) {
  R r;
  ASSERT_EQ(RenderSystem::SetScreenSize(&r, 40, 30), 1);
  // All four numbers differ from each other and from the screen size, so a getter that reads the
  // wrong field is caught.
  ASSERT_EQ(RenderSystem::SetViewport(&r, 2, 3, 20, 10), 1);
  EXPECT_EQ(RenderSystem::GetScreenWidth(&r), 40);
  EXPECT_EQ(RenderSystem::GetScreenHeight(&r), 30);
  EXPECT_EQ(RenderSystem::GetViewportX(&r), 2);
  EXPECT_EQ(RenderSystem::GetViewportY(&r), 3);
  EXPECT_EQ(RenderSystem::GetViewportWidth(&r), 20);
  EXPECT_EQ(RenderSystem::GetViewportHeight(&r), 10);
  EXPECT_EQ(RenderSystem::GetCamera(&r), r.GetCamera());

  Vec position(1, 2, 3), angles(10, 20, 30);
  RenderSystem::SetCameraPosition(&r, &position);
  RenderSystem::SetCameraAngles(&r, &angles);
  EXPECT_EQ(r.CountCalls(R::kCallSetCameraPosition), 1);
  EXPECT_EQ(r.CountCalls(R::kCallSetCameraAngles), 1);
  // These getters return addresses inside the camera, not copies, so a write through them changes
  // the camera itself.
  Vec* p = RenderSystem::GetCameraPosition(&r);
  Vec* a = RenderSystem::GetCameraAngles(&r);
  EXPECT_EQ(p, &r.GetCamera()->position);
  EXPECT_EQ(a, &r.GetCamera()->angles);
  EXPECT_EQ(p->y, 2.0f);
  EXPECT_EQ(a->z, 30.0f);
  EXPECT_EQ(RenderSystem::GetEyePosition(&r), &r.eyePosition);
  EXPECT_EQ(RenderSystem::GetLightDirection(&r), &r.lightDirection);

  // Dirty region and model drawing go to the base operations.
  RenderSystem::InvalidateAll(&r);
  int32_t bounds[4] = {0, 0, 0, 0};
  // A positive result means that something is dirty. After InvalidateAll the third bound equals
  // the screen width, and validating the full 40 x 30 area brings the result back to 0.
  EXPECT_GT(RenderSystem::GetDirtyBounds(&r, bounds), 0);
  EXPECT_EQ(bounds[2], 40);
  RenderSystem::ValidateRect(&r, 0, 0, 40, 30);
  EXPECT_EQ(RenderSystem::GetDirtyBounds(&r, bounds), 0);
  Model3D model;
  RenderSystem::DrawModel(&r, &model, 0x2000);
  const R::Call* draw = r.LastCall(R::kCallDrawModel);
  // Stops the test before the dereference below if no DrawModel call was recorded.
  ASSERT_NE(draw, nullptr);
  EXPECT_EQ(draw->pointers[0], &model);
}

TEST(RenderWrappersTest, ViewParts) {
  ModelView view;
  Model3D model;
  R r;
  MemoryDisplay display;
  view.model = &model;
  view.renderer = &r;
  view.display = &display;
  EXPECT_EQ(ViewSystem::GetModel(&view), &model);
  EXPECT_EQ(ViewSystem::GetRenderer(&view), &r);
  EXPECT_EQ(ViewSystem::GetDisplay(&view), &display);
  EXPECT_EQ(ViewSystem::GetWaveDevice(&view), nullptr);
  // view is declared first and so destroyed last. Clearing the pointers keeps it from holding
  // addresses of locals that are already gone when its destructor runs.
  view.model = nullptr;
  view.renderer = nullptr;
  view.display = nullptr;
}

}  // namespace
