// Tests of the renderer interface: construction, model refit, screen and viewport, fog, dirty
// regions, the box, object and node tests, Bezier curves, and the behaviour draw pass.
#include "render/render3d.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "render/model_view.h"
#include "render/recording_render3d.h"
#include "scene/bsp_tree.h"
#include "scene/fac.h"
#include "scene/group_node.h"
#include "scene/model3d.h"
#include "scene/object3d.h"
#include "scene/plane.h"
#include "scene/smart_solid.h"
#include "scene/vec_array.h"

namespace {

using Rec = RecordingRender3D;

// A renderer whose camera is perspective and holds the identity matrix, so that box corners are
// given in normalised view space (x right, y depth, z up) and, through the inverse, in world
// space alike.
void UseViewSpace(Render3D& r) {
  // The order matters: RebuildView derives the camera matrix from the camera's settings, so the
  // identity has to be loaded after it or it would be replaced.
  r.SetScreenSize(320, 200);
  r.SetProjectionKind(ViewTransform::kPerspective);
  r.GetCamera()->RebuildView();
  Matrix identity;
  // A failed ASSERT in a helper returns from the helper only; the calling test goes on with
  // whatever matrix the camera then holds.
  ASSERT_EQ(r.PushLoad(&identity), 1);
}

// Corners of a view-space box.
void Box(Vec corners[8], Vec m, Vec M) { Render3D::BoxCorners(m, M, corners); }

// A tree split by the plane x = 0: the front (x >= 0) an empty leaf, the back a solid one.
BSPTree* SplitTree(Model3D* model) {
  BSPTree* root = new BSPTree(model);
  root->plane.normal = Vec(1, 0, 0);
  root->plane.distance = 0;
  root->front = root->NewChild();
  root->back = root->NewChild();
  root->front->flags = BSPTree::kEmpty;
  root->back->flags = BSPTree::kSolid;
  // Numbering comes after both children exist so that it takes in all three nodes. The selection
  // marks are kept per number, which is why the tree test asks for at least three of them.
  root->NumberNodes(0);
  return root;
}

}  // namespace

// ---- Construction ---------------------------------------------------------------------------

TEST(Render3DBuild, DefaultsAndRegistry) {
  Render3D r;
  EXPECT_STREQ(r.GetType()->name, "Render3D");
  EXPECT_EQ(r.GetType()->parent, Type::ClassRecord());
  // The class record creates the object on the heap and returns it as a Type, leaving the caller
  // to delete it.
  Type* made = Render3D::ClassRecord()->Create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), Render3D::ClassRecord());
  delete made;

  const ViewTransform* cam = r.GetCamera();
  EXPECT_EQ(cam->GetProjectionKind(), 2);
  EXPECT_EQ(cam->zoom, 1.0f);
  EXPECT_EQ(cam->near, 1.0f);
  EXPECT_EQ(cam->far, 1024.0f);
  EXPECT_EQ(r.savedFar, 1024.0f);
  EXPECT_EQ(r.GetFogStart(), 1.0f);
  EXPECT_EQ(r.GetFogEnd(), 1024.0f);
  // Starts nonzero so that the 0 read back shows that GetFogColour really wrote to it.
  uint32_t fog = 1;
  r.GetFogColour(&fog);
  EXPECT_EQ(fog, 0u);
  EXPECT_EQ(r.IsFogOn(), 0);
  EXPECT_EQ(r.tint[0], 1.0f);
  EXPECT_EQ(r.tint[1], 1.0f);
  EXPECT_EQ(r.tint[2], 1.0f);
  EXPECT_EQ(r.surfaceCacheBudget, 0x100000);
  EXPECT_EQ(r.eyeLeaf, nullptr);
  EXPECT_EQ(r.GetModelView(), nullptr);
  EXPECT_EQ(r.GetKindFlags(), 0);
  EXPECT_EQ(r.GetCapabilities(), 0);
  EXPECT_EQ(r.bufferIndex, 0);
}

// The base class draws nothing and tolerates the null arguments given here. Its drawing calls
// answer 0, while PrepareModel and SetPixelType answer 1.
TEST(Render3DBuild, BaseSlotResults) {
  Render3D r;
  EXPECT_EQ(r.GetPixelType(), 0);
  EXPECT_EQ(r.SetPixelType(4), 1);
  EXPECT_EQ(r.PrepareModel(nullptr), 1);
  EXPECT_EQ(r.SetupFog(1, 1, 2, 3), 0);
  EXPECT_EQ(r.RenderView(1, 0), 0);
  EXPECT_EQ(r.SetMaterial(nullptr, 0, 1.0f), 0);
  EXPECT_EQ(r.DrawModel(nullptr, 0, 0, nullptr, -1, 0, -1, 0, 1, nullptr), 0);
  EXPECT_EQ(r.DrawObject(nullptr, 0), 0);
  EXPECT_EQ(r.DrawNode(nullptr, nullptr, 0), 0);
  EXPECT_EQ(r.DrawHeightField(1, nullptr, nullptr), 0);
  EXPECT_EQ(r.ColourToPixel(0xFFFFFFFF), 0u);
  // The result is the state after the change, not before it: switching on yields the option bit,
  // switching off yields 0.
  EXPECT_EQ(r.SetAutoPrepare(1), Render3D::kAutoPrepare);
  EXPECT_EQ(r.GetOptions(), Render3D::kAutoPrepare);
  EXPECT_EQ(r.SetAutoPrepare(0), 0);
  r.SetTint(0.5f, 0.25f, 2.0f);
  EXPECT_EQ(r.tint[0], 0.5f);
  EXPECT_EQ(r.tint[1], 0.25f);
  // A tint above 1 is stored as given, not clamped.
  EXPECT_EQ(r.tint[2], 2.0f);
}

TEST(Render3DBuild, DrawModelDefaultsArguments) {
  Rec r;
  Model3D model;
  r.DrawModelDefaults(&model, 0x9F);
  const Rec::Call* call = r.LastCall(Rec::kCallDrawModel);
  ASSERT_NE(call, nullptr);
  // The log keeps ints, floats and pointers in separate lists, so one call is checked in three
  // parts.
  EXPECT_EQ(call->ints, (std::vector<int64_t>{0, 0x9F, -1, -1, 0}));
  EXPECT_EQ(call->floats, (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ(call->pointers, (std::vector<const void*>{&model, nullptr, nullptr}));
}

// ---- Model refit ----------------------------------------------------------------------------

TEST(Render3DModel, BindingRefitsEveryBuffer) {
  Model3D model;
  for (int i = 0; i < 5; ++i) model.InsertVertex(Vec(float(i), 0, 0), -1);
  for (int i = 0; i < 3; ++i) model.InsertFace(new Fac(&model.GetVertices(), 0, 0), -1);
  model.SizeFaceMarks();
  // Nonzero marks make the clearing done by the bind visible. The renderer's own mark buffer below
  // is likewise given one stale byte, 0xAA, which has to be both cleared and extended.
  for (int i = 0; i < 3; ++i) model.GetFaceMarks().data[i] = 0x55;

  Rec r;
  r.marks.SetCapacity(1);
  r.marks.count = 1;
  r.marks.data[0] = 0xAA;
  ASSERT_EQ(r.SetModel(&model), 1);
  EXPECT_EQ(r.Kinds(), (std::vector<int32_t>{Rec::kCallSetModel, Rec::kCallModelChanged}));
  // Binding passes through ModelChanged with -1 as the index, meaning no single element, where the
  // removal further down names vertex 4.
  EXPECT_EQ(r.LastCall(Rec::kCallModelChanged)->ints, (std::vector<int64_t>{-1, -1, 1}));

  EXPECT_EQ(r.marks.Count(), model.MaxElementCount());
  for (int32_t i = 0; i < r.marks.Count(); ++i) EXPECT_EQ(r.marks.data[i], 0) << i;
  EXPECT_EQ(r.points.Count(), 5);
  // The point buffer is sized past the five vertices, with room for at least kPointSlack more
  // points.
  EXPECT_GE(r.points.capacity, 5 + Render3D::kPointSlack);
  EXPECT_EQ(r.faceOrder.Count(), 3);
  ASSERT_EQ(model.GetFaceMarks().Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(model.GetFaceMarks().data[i], 0) << i;
  EXPECT_EQ(r.eyeLeaf, nullptr);

  // An unchanged face count leaves the face marks alone; fewer vertices keep the points.
  model.GetFaceMarks().data[1] = 7;
  Vec removed;
  model.RemoveVertexAt(removed, 4);
  // The test reports the removal itself. Four vertices remain, yet the point buffer is expected to
  // stay at 5, since it grows with the model but is not cut back.
  r.ModelChanged(4, ModelChange::kVertices, ModelChange::kRemoved);
  EXPECT_EQ(model.GetFaceMarks().data[1], 7);
  EXPECT_EQ(r.points.Count(), 5);

  // Unbinding clears the leaf and keeps the buffers.
  ASSERT_EQ(r.SetModel(nullptr), 1);
  EXPECT_EQ(r.model, nullptr);
  EXPECT_EQ(r.faceOrder.Count(), 3);
  EXPECT_EQ(r.SetModelView(nullptr), 1);
  EXPECT_EQ(r.GetModelView(), nullptr);
}

TEST(Render3DModel, ViewBindsItsModel) {
  Model3D model;
  ModelView view;
  view.model = &model;
  Rec r;
  EXPECT_EQ(r.SetModelView(&view), 1);
  EXPECT_EQ(r.GetModelView(), &view);
  EXPECT_EQ(r.model, &model);
  // Each call is logged before its base body runs, so the nested calls appear from the outside in:
  // the view binds its model, and that bind reports the change.
  EXPECT_EQ(r.Kinds(), (std::vector<int32_t>{Rec::kCallSetModelView, Rec::kCallSetModel,
                                             Rec::kCallModelChanged}));
  EXPECT_EQ(r.LastCall(Rec::kCallSetModel)->pointers, (std::vector<const void*>{&model}));
  // A view given the renderer binds it at once.
  Model3D other;
  ModelView second;
  second.model = &other;
  // The view calls back into the renderer, so both the view and its model change without a
  // separate SetModelView.
  second.SetRenderer(&r);
  EXPECT_EQ(r.GetModelView(), &second);
  EXPECT_EQ(r.model, &other);
}

TEST(Render3DModel, EyeLeafFollowsTheCamera) {
  Model3D model;
  model.bspTree = SplitTree(&model);
  Render3D r;
  Vec right(5, 0, 0), left(-5, 0, 0);
  // The position is stored even though there is no tree to search yet. SetModel then finds the
  // leaf from it, x = 5 being in front of the plane x = 0, with no further camera call.
  r.SetCameraPosition(&right);
  EXPECT_EQ(r.eyeLeaf, nullptr);  // no model yet
  r.SetModel(&model);
  EXPECT_EQ(r.eyeLeaf, model.bspTree->front);
  r.SetCameraPosition(&left);
  EXPECT_EQ(r.eyeLeaf, model.bspTree->back);
  EXPECT_EQ(r.GetCamera()->position.x, -5.0f);
  r.SetModel(nullptr);
  // The leaf belongs to the model's tree, so it must not outlive the binding.
  EXPECT_EQ(r.eyeLeaf, nullptr);
}

// ---- Screen and viewport --------------------------------------------------------------------

TEST(Render3DScreen, ScreenSizeSetsTheFullViewport) {
  Rec r;
  EXPECT_EQ(r.SetScreenSize(0, 200), 0);
  EXPECT_EQ(r.SetScreenSize(320, -1), 0);
  EXPECT_EQ(r.GetScreenWidth(), 0);
  // Drops the two refused calls, so that the log below shows the accepted one alone.
  r.ClearLog();
  ASSERT_EQ(r.SetScreenSize(320, 200), 1);
  // The viewport is set through the slot, so a renderer sees it.
  EXPECT_EQ(r.Kinds(), (std::vector<int32_t>{Rec::kCallSetScreenSize, Rec::kCallSetViewport}));
  EXPECT_EQ(r.LastCall(Rec::kCallSetViewport)->ints, (std::vector<int64_t>{0, 0, 320, 200}));
  EXPECT_EQ(r.GetViewportWidth(), 320);
  EXPECT_EQ(r.GetViewportHeight(), 200);
  for (const VStripList& region : r.dirtyRegions) {
    EXPECT_EQ(region.width, 320);
    EXPECT_EQ(region.height, 200);
  }
  int32_t bounds[4];
  // A new size gives the dirty regions their dimensions but marks nothing dirty. The bounds array
  // is not read when the answer is 0.
  EXPECT_EQ(r.GetDirtyBounds(bounds), 0);
}

TEST(Render3DScreen, ViewportIsCutToTheScreen) {
  struct Case {
    int32_t x, y, w, h;
    int result;
    int32_t ex, ey, ew, eh;  // expected viewport when accepted
  };
  // A negative origin moves to 0 and keeps its size, so -10 with width 100 gives 0 with 100, not
  // 90. A far edge past the screen is cut: 300 + 100 = 400 leaves 320 - 300 = 20. The row with x =
  // INT32_MAX matters because x + w would overflow 32 bits; it has to be refused, not wrap round
  // to a negative edge.
  const Case cases[] = {
      {-10, 0, 100, 50, 1, 0, 0, 100, 50},  // moved, not shortened
      {300, 0, 100, 50, 1, 300, 0, 20, 50},
      {0, 150, 10, 100, 1, 0, 150, 10, 50},
      {0, -30, 10, 100, 1, 0, 0, 10, 100},
      {320, 0, 10, 10, 0, 0, 0, 0, 0},
      {0, 200, 10, 10, 0, 0, 0, 0, 0},
      {-10, 0, 10, 10, 0, 0, 0, 0, 0},  // x + w <= 0
      {0, -10, 10, 10, 0, 0, 0, 0, 0},
      {0, 0, 0, 10, 0, 0, 0, 0, 0},
      {0, 0, 10, 0, 0, 0, 0, 0, 0},
      {100, 0, -5, 10, 0, 0, 0, 0, 0},  // a negative size is refused like an empty one
      {INT32_MAX, 0, 10, 10, 0, 0, 0, 0, 0},
      {-10, -10, INT32_MAX, INT32_MAX, 1, 0, 0, 320, 200},
      {10, 20, 30, 40, 1, 10, 20, 30, 40},
  };
  for (const Case& c : cases) {
    Render3D r;
    ASSERT_EQ(r.SetScreenSize(320, 200), 1);
    // A known viewport goes in first, so a refused rectangle can be told from one that reset the
    // viewport to zero or to the full screen.
    ASSERT_EQ(r.SetViewport(7, 8, 9, 10), 1);
    const int result = r.SetViewport(c.x, c.y, c.w, c.h);
    EXPECT_EQ(result, c.result) << c.x << "," << c.y << "," << c.w << "," << c.h;
    if (c.result == 0) {
      // A refused rectangle leaves the viewport and the camera as they were.
      EXPECT_EQ(r.GetViewportX(), 7);
      EXPECT_EQ(r.GetViewportHeight(), 10);
      EXPECT_EQ(r.GetCamera()->originX, 7);
      continue;
    }
    EXPECT_EQ(r.GetViewportX(), c.ex);
    EXPECT_EQ(r.GetViewportY(), c.ey);
    EXPECT_EQ(r.GetViewportWidth(), c.ew);
    EXPECT_EQ(r.GetViewportHeight(), c.eh);
    EXPECT_EQ(r.GetCamera()->originX, c.ex);
    EXPECT_EQ(r.GetCamera()->originY, c.ey);
    // The centre is measured from the viewport's own corner, not from the screen's: the case cut
    // to width 20 at x 300 has centreX 10, not 310.
    EXPECT_EQ(r.GetCamera()->centreX, c.ew * 0.5f);
    EXPECT_EQ(r.GetCamera()->centreY, c.eh * 0.5f);
  }
}

TEST(Render3DScreen, AspectAndCameraSlots) {
  Render3D r;
  EXPECT_EQ(r.SetAspect(0.0f), 0);
  EXPECT_EQ(r.SetAspect(-1.0f), 0);
  // Positive but too close to zero is refused too, so the check is against a small threshold and
  // not against 0.
  EXPECT_EQ(r.SetAspect(1e-7f), 0);
  EXPECT_EQ(r.GetCamera()->aspect, 1.0f);
  EXPECT_EQ(r.SetAspect(0.75f), 1);
  EXPECT_EQ(r.GetCamera()->aspect, 0.75f);
  EXPECT_EQ(r.SetZoom(2.0f), 1);
  EXPECT_EQ(r.GetCamera()->zoom, 2.0f);
  EXPECT_EQ(r.SetProjectionKind(0), 1);
  EXPECT_EQ(r.GetCamera()->GetProjectionKind(), 0);
  const Vec angles(10, 20, 30);
  r.SetCameraAngles(&angles);
  EXPECT_EQ(r.GetCamera()->angles.z, 30.0f);
  EXPECT_EQ(r.PushPreMultiply(nullptr), 0);
  // The null push was refused without saving a matrix, so there is still nothing to pop. The
  // accepted push below does save one, and its pop succeeds.
  EXPECT_EQ(r.PopMatrix(), 0);  // empty stack
  Matrix shift(Vec(1, 2, 3), Matrix::kTranslation);
  EXPECT_EQ(r.PushPostMultiply(&shift), 1);
  EXPECT_EQ(r.PopMatrix(), 1);
}

// ---- Fog ------------------------------------------------------------------------------------

TEST(Render3DFog, SwitchingKeepsTheFarOfBeforeTheFirstSwitch) {
  Rec r;
  // The base SetupFog answers 0, which SetFog takes as fog not being available. Forcing 1 makes
  // the double behave as a renderer that has fog.
  r.ForceResult(Rec::kCallSetupFog, 1);
  r.SetNearFar(1.0f, 4096.0f);
  EXPECT_EQ(r.SetFog(1, 100, 500, 0xFF102030), 1);
  EXPECT_EQ(r.IsFogOn(), 1);
  EXPECT_EQ(r.GetCamera()->far, 500.0f);
  EXPECT_EQ(r.GetFogStart(), 100.0f);
  EXPECT_EQ(r.GetFogEnd(), 500.0f);
  uint32_t colour = 0;
  r.GetFogColour(&colour);
  EXPECT_EQ(colour, 0xFF102030u);
  const Rec::Call* setup = r.LastCall(Rec::kCallSetupFog);
  EXPECT_EQ(setup->ints, (std::vector<int64_t>{1, 0xFF102030}));
  EXPECT_EQ(setup->floats, (std::vector<float>{100, 500}));

  // At this point the far plane is already 500. If this second switch saved it again, switching
  // off would restore 500 in place of 4096.
  EXPECT_EQ(r.SetFog(1, 100, 800, 0), 1);
  EXPECT_EQ(r.GetCamera()->far, 800.0f);
  // When switching off, the distances passed are not used for the far plane: it becomes the saved
  // 4096, not 2.
  EXPECT_EQ(r.SetFog(0, 1, 2, 3), 1);
  EXPECT_EQ(r.IsFogOn(), 0);
  EXPECT_EQ(r.GetCamera()->far, 4096.0f);
  EXPECT_EQ(r.GetCamera()->near, 1.0f);
  EXPECT_EQ(r.LastCall(Rec::kCallSetupFog)->ints[0], 0);
}

TEST(Render3DFog, SwitchingOffWithoutFogLeavesNearAndFar) {
  // The game sets its own far plane and then says "no fog": the plane stays.
  Rec r;
  r.ForceResult(Rec::kCallSetupFog, 1);
  r.SetNearFar(2.0f, 4096.0f);
  r.ClearLog();
  EXPECT_EQ(r.SetFog(0, 10, 20, 0), 1);
  EXPECT_EQ(r.GetCamera()->near, 2.0f);
  EXPECT_EQ(r.GetCamera()->far, 4096.0f);
  // Counting calls is stricter than comparing values: it shows that SetFog did not go through
  // SetNearFar at all, even to write the same planes back. SetupFog is still told.
  EXPECT_EQ(r.CountCalls(Rec::kCallSetNearFar), 0);
  EXPECT_EQ(r.CountCalls(Rec::kCallSetupFog), 1);
}

TEST(Render3DFog, RendererWithoutFog) {
  Rec r;  // SetupFog answers 0, as the base does
  r.SetNearFar(1.0f, 4096.0f);
  // SetFog passes on SetupFog's answer, and the fog state follows that answer rather than the
  // request. The far plane and the fog range have been set by then and are not rolled back.
  EXPECT_EQ(r.SetFog(1, 100, 500, 0), 0);
  EXPECT_EQ(r.IsFogOn(), 0);
  EXPECT_EQ(r.GetCamera()->far, 500.0f);  // the far plane stays at the fog end
  EXPECT_EQ(r.GetFogEnd(), 500.0f);
  // Fog never came on, so switching it off moves nothing.
  EXPECT_EQ(r.SetFog(0, 0, 0, 0), 0);
  EXPECT_EQ(r.GetCamera()->far, 500.0f);
}

// ---- Dirty regions and presenting -----------------------------------------------------------

TEST(Render3DDirty, InvalidateValidateAndBuffers) {
  Render3D r;
  r.SetScreenSize(320, 200);
  r.InvalidateAll();
  int32_t b[4];
  // A positive answer means the region is not empty and the array holds left, top, right and
  // bottom; for an empty region the answer is 0.
  EXPECT_GT(r.GetDirtyBounds(b), 0);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[2], 320);
  EXPECT_EQ(b[3], 200);

  // Clearing the top 100 rows over the full width leaves one block below, so the top bound moves
  // to 100 while the region stays dirty.
  r.ValidateRect(0, 0, 320, 100);
  EXPECT_GT(r.GetDirtyBounds(b), 0);
  EXPECT_EQ(b[1], 100);
  // This rectangle reaches past the screen on three sides and overlaps rows 90 to 99, which are
  // valid already. Both must be harmless, and nothing dirty remains.
  r.ValidateRect(-5, 90, 400, 250);
  EXPECT_EQ(r.GetDirtyBounds(b), 0);

  // The other buffer keeps its own region.
  r.Present();
  // GetDirtyBounds reads the region of the current buffer. Present moved the index to 1, whose
  // region has not been validated since InvalidateAll.
  EXPECT_EQ(r.bufferIndex, 1);
  EXPECT_GT(r.GetDirtyBounds(b), 0);
  EXPECT_EQ(b[3], 200);
  r.PresentRect(0, 0, 10, 10);
  // The index goes back to 0 and not on to 2, so buffer 0's emptied region is seen again and the
  // third one has to be read directly.
  EXPECT_EQ(r.bufferIndex, 0);
  EXPECT_EQ(r.GetDirtyBounds(b), 0);
  // The third region is whole too.
  EXPECT_GT(r.dirtyRegions[2].Bounds(b), 0);
}

TEST(Render3DDirty, PresentResetsTheDrawnRectangle) {
  Render3D r;
  r.SetScreenSize(64, 48);
  r.drawnRect[0] = 1;
  r.drawnRect[1] = 2;
  r.drawnRect[2] = 30;
  r.drawnRect[3] = 40;
  r.Present();
  // After presenting, the low edges sit at the screen size and the high edges at 0: an inside-out
  // rectangle that covers no pixel.
  EXPECT_EQ(r.drawnRect[0], 64);
  EXPECT_EQ(r.drawnRect[1], 48);
  EXPECT_EQ(r.drawnRect[2], 0);
  EXPECT_EQ(r.drawnRect[3], 0);
}

// ---- Box tests ------------------------------------------------------------------------------

TEST(Render3DBox, CornerOrder) {
  Vec c[8];
  Render3D::BoxCorners(Vec(1, 2, 3), Vec(4, 5, 6), c);
  // Corners 0 to 3 go round the bottom, and 4 to 7 go back round the top starting above 3, so
  // neighbours differ in one coordinate. Later tests rely on the order: corner 5 has all the
  // maxima, and corner 2 has the maximum x and y at the minimum z.
  const float expected[8][3] = {{1, 2, 3}, {1, 5, 3}, {4, 5, 3}, {4, 2, 3},
                                {4, 2, 6}, {4, 5, 6}, {1, 5, 6}, {1, 2, 6}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(c[i].x, expected[i][0]) << i;
    EXPECT_EQ(c[i].y, expected[i][1]) << i;
    EXPECT_EQ(c[i].z, expected[i][2]) << i;
  }
}

TEST(Render3DBox, FrustumTestsInPerspective) {
  struct Case {
    Vec m, M;
    int visible;
  };
  // A box is rejected when all eight corners lie outside the same side. The sides are x = -y, x =
  // y, z = -y and z = y, so at x from -0.9 to -0.6 the best corner is (-0.6, 0.6), just on the
  // left side, and touching counts as outside. From -0.9 to 0.9 some corners are outside left and
  // others outside right, but no side rejects them all, so the box counts as visible.
  const Case cases[] = {
      {Vec(-0.1f, 0.5f, -0.1f), Vec(0.1f, 0.6f, 0.1f), 1},    // straight ahead
      {Vec(-0.1f, -0.6f, -0.1f), Vec(0.1f, -0.5f, 0.1f), 0},  // behind the camera
      {Vec(-0.9f, 0.5f, -0.1f), Vec(-0.6f, 0.6f, 0.1f), 0},   // all x <= -y
      {Vec(-0.9f, 0.5f, -0.1f), Vec(-0.5f, 0.5f, 0.1f), 0},   // touching counts as outside
      {Vec(0.6f, 0.5f, -0.1f), Vec(0.9f, 0.6f, 0.1f), 0},     // all x >= y
      {Vec(-0.1f, 0.5f, 0.6f), Vec(0.1f, 0.6f, 0.9f), 0},     // above
      {Vec(-0.1f, 0.5f, -0.9f), Vec(0.1f, 0.6f, -0.6f), 0},   // below
      {Vec(-0.9f, 0.5f, -0.1f), Vec(0.9f, 0.6f, 0.1f), 1},    // wider than the view
      {Vec(-0.1f, -0.5f, -0.1f), Vec(0.1f, 0.5f, 0.1f), 1},   // around the camera
      {Vec(-0.1f, 2.0f, -0.1f), Vec(0.1f, 3.0f, 0.1f), 0},    // beyond the far plane
  };
  for (const Case& c : cases) {
    Render3D r;
    UseViewSpace(r);
    Vec corners[8];
    Box(corners, c.m, c.M);
    EXPECT_EQ(r.BoxVisible(corners), c.visible) << c.m.x << " " << c.m.y << " " << c.m.z;
  }
}

TEST(Render3DBox, FrustumTestsOrthographic) {
  struct Case {
    Vec m, M;
    int visible;
  };
  // Here the sides are fixed at -1 and 1 in x and z whatever the depth. A box starting at exactly
  // 1.0 is outside, while one from 0.9 to 1.5 reaches in and is visible.
  const Case cases[] = {
      {Vec(-0.5f, 0.1f, -0.5f), Vec(0.5f, 0.2f, 0.5f), 1},
      {Vec(1.0f, 0.1f, -0.5f), Vec(2.0f, 0.2f, 0.5f), 0},
      {Vec(-2.0f, 0.1f, -0.5f), Vec(-1.0f, 0.2f, 0.5f), 0},
      {Vec(-0.5f, 0.1f, 1.0f), Vec(0.5f, 0.2f, 2.0f), 0},
      {Vec(-0.5f, 0.1f, -3.0f), Vec(0.5f, 0.2f, -1.0f), 0},
      {Vec(0.9f, 0.1f, 0.9f), Vec(1.5f, 0.2f, 1.5f), 1},
  };
  for (const Case& c : cases) {
    Render3D r;
    r.SetScreenSize(320, 200);
    r.SetProjectionKind(ViewTransform::kOrthoTurnX);
    r.GetCamera()->RebuildView();
    Matrix identity;
    r.PushLoad(&identity);
    Vec corners[8];
    Box(corners, c.m, c.M);
    EXPECT_EQ(r.BoxVisible(corners), c.visible) << c.m.x << " " << c.m.z;
  }
}

TEST(Render3DBox, WindowPlanesReplaceTheFrustumSides) {
  Render3D r;
  UseViewSpace(r);
  // Window: x >= 0 only (the other two planes take in everything near the camera).
  Plane planes[3];
  planes[0].normal = Vec(1, 0, 0);
  planes[0].distance = 0;
  planes[1].normal = Vec(0, 1, 0);
  planes[1].distance = -10;
  planes[2].normal = Vec(0, 0, 1);
  planes[2].distance = -10;
  // A point is in front of a plane when the dot product with the normal exceeds the distance. With
  // the distance at -10, planes 1 and 2 have every test box in front, so plane 0 alone decides.
  ASSERT_EQ(r.SetClipPlanes(planes, 3), 1);
  Vec corners[8];
  // Wholly on the far side of the window plane: rejected by the clip codes.
  Box(corners, Vec(-0.3f, 0.5f, -0.1f), Vec(-0.1f, 0.6f, 0.1f));
  EXPECT_EQ(r.BoxVisible(corners), 0);
  // Reaching up to the plane: no corner is coded outside, yet none lies in front of it.
  Box(corners, Vec(-0.3f, 0.5f, -0.1f), Vec(0.0f, 0.6f, 0.1f));
  EXPECT_EQ(r.BoxVisible(corners), 0);
  Box(corners, Vec(-0.3f, 0.5f, -0.1f), Vec(0.05f, 0.6f, 0.1f));
  // The corners at x = 0.05 lie strictly in front of the window plane, and that is enough.
  EXPECT_EQ(r.BoxVisible(corners), 1);
  // Outside the frustum's sides but inside the window: the sides are not tested.
  Box(corners, Vec(0.7f, 0.5f, -0.1f), Vec(0.9f, 0.6f, 0.1f));
  // At x from 0.7 to 0.9 and y at most 0.6 every corner is past the side x = y, so without the
  // window this same box is rejected, as the last check shows.
  EXPECT_EQ(r.BoxVisible(corners), 1);
  r.ClearClipPlanes();
  // BoxVisible may write to the corners it is given, so they are built afresh before each test.
  Box(corners, Vec(0.7f, 0.5f, -0.1f), Vec(0.9f, 0.6f, 0.1f));
  EXPECT_EQ(r.BoxVisible(corners), 0);
}

TEST(Render3DBox, ModelWithoutTreeSeesEveryBoxInTheFrustum) {
  Model3D model;
  Render3D r;
  r.SetModel(&model);
  UseViewSpace(r);
  Vec corners[8];
  Box(corners, Vec(-0.1f, 0.5f, -0.1f), Vec(0.1f, 0.6f, 0.1f));
  EXPECT_EQ(r.BoxVisible(corners), 1);
  EXPECT_EQ(r.inverseValid, 0);  // no tree: the inverse is not needed
}

TEST(Render3DBox, TreeDecidesWithTheSelectionMarks) {
  Model3D model;
  model.bspTree = SplitTree(&model);
  Render3D r;
  r.SetModel(&model);
  UseViewSpace(r);
  ASSERT_GE(r.marks.Count(), 3);
  Vec corners[8];
  // Without a selection no node is marked visited: nothing is visible.
  Box(corners, Vec(0.1f, 0.5f, -0.1f), Vec(0.2f, 0.6f, 0.1f));
  // The box is inside the frustum and in the empty leaf, so the zeroed marks left by SetModel are
  // the only reason for the 0.
  EXPECT_EQ(r.BoxVisible(corners), 0);
  EXPECT_EQ(r.inverseValid, 1);

  // Marks every entry, so the test does not depend on which number each node received.
  for (int32_t i = 0; i < r.marks.Count(); ++i) r.marks.data[i] = BSPTree::kMarkNodeVisited;
  Box(corners, Vec(0.1f, 0.5f, -0.1f), Vec(0.2f, 0.6f, 0.1f));
  EXPECT_EQ(r.BoxVisible(corners), 1);  // in the empty front leaf
  Box(corners, Vec(-0.2f, 0.5f, -0.1f), Vec(-0.1f, 0.6f, 0.1f));
  // This node is marked as visited too, so a mark alone is not enough: a box lying only in solid
  // space is not visible.
  EXPECT_EQ(r.BoxVisible(corners), 0);  // in the solid back leaf

  // The corners come back in world space: through the inverse of the camera matrix as it was
  // at the first test of the frame.
  Box(corners, Vec(0.1f, 0.5f, -0.1f), Vec(0.2f, 0.6f, 0.1f));
  r.BoxVisible(corners);
  // Corner 5 holds the box's maxima. With the identity loaded, the way through the inverse must
  // return them apart from rounding.
  EXPECT_NEAR(corners[5].x, 0.2f, 1e-6f);
  EXPECT_NEAR(corners[5].y, 0.6f, 1e-6f);
}

TEST(Render3DBox, TreeAtAWorldCamera) {
  // A real camera: the inverse turns view positions back into world positions for the tree.
  Model3D model;
  model.bspTree = SplitTree(&model);
  Render3D r;
  r.SetScreenSize(320, 200);
  r.SetProjectionKind(ViewTransform::kPerspective);
  r.SetModel(&model);
  const Vec eye(0, -50, 0);
  r.SetCameraPosition(&eye);
  // The matrix must be rebuilt after the camera moves, because the view and the inverse used by
  // the tree test both come from it.
  r.GetCamera()->RebuildView();
  for (int32_t i = 0; i < r.marks.Count(); ++i) r.marks.data[i] = BSPTree::kMarkNodeVisited;
  Vec corners[8];
  // From y = -50 the camera looks along +y, so this box is about 50 units ahead and well within
  // the sides. What separates it from the second box is only the side of the plane x = 0.
  Render3D::BoxCorners(Vec(1, 0, -1), Vec(3, 2, 1), corners);
  EXPECT_EQ(r.BoxVisible(corners), 1);
  // Corner 2 goes in as (3, 2, -1). It is turned into view space and back, so it returns with a
  // rounding error, hence the wider tolerance.
  EXPECT_NEAR(corners[2].x, 3.0f, 1e-3f);
  EXPECT_NEAR(corners[2].y, 2.0f, 1e-3f);
  Render3D::BoxCorners(Vec(-3, 0, -1), Vec(-1, 2, 1), corners);
  EXPECT_EQ(r.BoxVisible(corners), 0);
}

TEST(Render3DBox, ObjectsAndNodesThroughTheirMatrices) {
  Render3D r;
  UseViewSpace(r);
  Object3D object;
  object.boundsMin = Vec(-0.05f, -0.05f, -0.05f);
  object.boundsMax = Vec(0.05f, 0.05f, 0.05f);
  // The bounds are local and the object's matrix places them: here y runs from 0.45 to 0.55 with x
  // within 0.05. At position x = 0.7 the box starts at 0.65, beyond y = 0.55, and fails the right
  // side.
  object.SetPosition(Vec(0, 0.5f, 0));
  EXPECT_EQ(r.ObjectVisible(&object), 1);
  object.SetPosition(Vec(0, -0.5f, 0));
  EXPECT_EQ(r.ObjectVisible(&object), 0);
  object.SetPosition(Vec(0.7f, 0.5f, 0));
  EXPECT_EQ(r.ObjectVisible(&object), 0);
  EXPECT_EQ(object.GetAngles().z, 0.0f);  // not a billboard: not turned
  EXPECT_EQ(r.ObjectVisible(nullptr), 0);

  GroupNode node;
  node.boundsMin = Vec(-0.05f, -0.05f, -0.05f);
  node.boundsMax = Vec(0.05f, 0.05f, 0.05f);
  node.SetTranslation(Vec(0, 0.5f, 0));
  EXPECT_EQ(r.NodeVisible(&node), 1);
  // The node's box now starts at z = 0.65, above the greatest depth of 0.55, so it fails the upper
  // side.
  node.SetTranslation(Vec(0, 0.5f, 0.7f));
  EXPECT_EQ(r.NodeVisible(&node), 0);
  EXPECT_EQ(r.NodeVisible(nullptr), 0);
}

TEST(Render3DBox, BillboardTurnsToFaceTheCamera) {
  for (float heading : {0.0f, 30.0f, 135.0f, -100.0f}) {
    Render3D r;
    r.SetScreenSize(320, 200);
    r.SetProjectionKind(ViewTransform::kPerspective);
    const Vec angles(0, 0, heading);
    r.SetCameraAngles(&angles);
    r.GetCamera()->RebuildView();
    Object3D object;
    object.flags |= Render3D::kObjectBillboard;
    // The z angle of 11 is to be replaced, while 5 and 7 have to survive: only the heading turns.
    object.SetAngles(Vec(5, 7, 11), 0);
    object.boundsMin = Vec(-1, -1, -1);
    object.boundsMax = Vec(1, 1, 1);
    // The answer does not matter here. The visibility test turns a billboard as a side effect, and
    // the new angle is what is examined.
    r.ObjectVisible(&object);
    const ViewTransform& cam = *r.GetCamera();
    // Column 1 of the camera matrix is the line of sight, and its negation points back at the
    // viewer. Subtracting 90 degrees accounts for measuring from the object's +y axis rather than
    // +x. At heading 0 the sight is (0, 1), so atan2 gives -90 and the angle is -180, which turns
    // +y to (0, -1). The result ranges from -270 to 90 and is compared without wrapping.
    const double expected =
        std::atan2(-double(cam.m[1][1]), -double(cam.m[0][1])) * 57.29577951308232 - 90.0;
    EXPECT_EQ(object.GetAngles().x, 5.0f);
    EXPECT_EQ(object.GetAngles().y, 7.0f);
    EXPECT_NEAR(object.GetAngles().z, expected, 1e-3) << heading;
    // The object's own +y axis now points back along the camera's line of sight.
    Matrix turn;
    turn.FromEuler(Vec(0, 0, object.GetAngles().z));
    Vec axis;
    turn.TransformVector(Vec(0, 1, 0), axis);
    const float fx = cam.m[0][1], fy = cam.m[1][1];
    // Only the direction in the ground plane counts, so the column is divided by its length there
    // before comparing it with the unit axis.
    const float length = std::sqrt(fx * fx + fy * fy);
    EXPECT_NEAR(axis.x, -fx / length, 1e-4f) << heading;
    EXPECT_NEAR(axis.y, -fy / length, 1e-4f) << heading;
  }
}

// ---- Bezier curves --------------------------------------------------------------------------

TEST(Render3DBezier, ProjectedPointsJoinedByLines) {
  Rec r;
  UseViewSpace(r);
  const Vec p0(-0.2f, 0.5f, 0), c1(-0.1f, 0.6f, 0.2f), c2(0.1f, 0.6f, -0.2f), p3(0.2f, 0.5f, 0);
  // Setting up the view logged calls of its own. Clearing them leaves DrawBezier as call 0 and the
  // first line as call 1, which the check on the ends relies on.
  r.ClearLog();
  ASSERT_EQ(r.DrawBezier(p0, c1, c2, p3, 4, 0xFF00FF00u), 1);
  ASSERT_EQ(r.CountCalls(Rec::kCallDrawLine), 3);

  VecArray curve;
  // The expected points come from the same curve routine and the same camera projection as the
  // drawing, so they can be compared exactly, without a tolerance. Four points make three lines.
  curve.AppendBezier(4, true, p0, c1, c2, p3);
  std::vector<Point> expected;
  for (int32_t i = 0; i < curve.Count(); ++i) {
    Point p;
    p.x = curve.data[i].x;
    p.y = curve.data[i].y;
    p.z = curve.data[i].z;
    r.GetCamera()->ProjectPoint(&p);
    expected.push_back(p);
  }
  int line = 0;
  for (const Rec::Call& call : r.calls) {
    if (call.kind != Rec::kCallDrawLine) continue;
    ASSERT_EQ(call.points.size(), 2u);
    for (int end = 0; end < 2; ++end) {
      const Point& got = call.points[end];
      // Line k joins points k and k + 1, so each inner point is checked twice: as the end of one
      // line and the start of the next.
      const Point& want = expected[line + end];
      EXPECT_EQ(got.x, want.x);
      EXPECT_EQ(got.y, want.y);
      EXPECT_EQ(got.z, want.z);
      EXPECT_EQ(got.screenX, want.screenX);
      EXPECT_EQ(got.screenY, want.screenY);
      EXPECT_EQ(got.clipCode, 0);
      EXPECT_EQ(got.colour, 0xFF00FF00u);
    }
    ++line;
  }
  // The ends are the control points themselves.
  EXPECT_EQ(r.calls[1].points[0].x, p0.x);
  EXPECT_EQ(r.calls.back().points[1].x, p3.x);
}

TEST(Render3DBezier, FewerThanTwoPointsDrawNothing) {
  for (int32_t n : {1, 0, -3}) {
    Rec r;
    UseViewSpace(r);
    r.ClearLog();
    // Too few points is not an error. The call still answers 1, negative counts included.
    EXPECT_EQ(r.DrawBezier(Vec(0, 0.5f, 0), Vec(), Vec(), Vec(0, 0.6f, 0), n, 1), 1) << n;
    EXPECT_EQ(r.CountCalls(Rec::kCallDrawLine), 0) << n;
  }
}

// ---- The behaviour draw pass ----------------------------------------------------------------

TEST(Render3DBehaviour, DrawPassDrawsTheOwnerOnTheRenderer) {
  Object3D owner;
  SmartSolid behaviour(&owner);
  Rec r;
  // The 0 does not tell whether anything was drawn, since the renderer's DrawObject answers 0 by
  // default as well; the log does.
  EXPECT_EQ(behaviour.DrawOrTest(0, SmartSolid::kPassDraw, &r), 0);
  const Rec::Call* call = r.LastCall(Rec::kCallDrawObject);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->pointers, (std::vector<const void*>{&owner}));
  EXPECT_EQ(call->ints, (std::vector<int64_t>{0}));
  // No target, no drawing.
  r.ClearLog();
  EXPECT_EQ(behaviour.DrawOrTest(0, SmartSolid::kPassDraw, nullptr), 0);
  EXPECT_EQ(r.CountCalls(Rec::kCallDrawObject), 0);
}

// ---- The recording double -------------------------------------------------------------------

TEST(RecordingRender3D, ForcedResultsAndLog) {
  Rec r;
  EXPECT_EQ(r.RenderView(1, 0xFFB4B4C0u), 0);
  // A forced result replaces the answer until it is cleared, but the call is logged all the same,
  // which is why three are counted.
  r.ForceResult(Rec::kCallRenderView, 1);
  EXPECT_EQ(r.RenderView(1, 0xFFB4B4C0u), 1);
  r.ClearForcedResult(Rec::kCallRenderView);
  EXPECT_EQ(r.RenderView(1, 0), 0);
  EXPECT_EQ(r.CountCalls(Rec::kCallRenderView), 3);
  EXPECT_EQ(r.LastCall(Rec::kCallRenderView)->ints, (std::vector<int64_t>{1, 0}));
  // The log widens arguments to 64 bits, so a colour with its top bit set stays a positive number
  // and does not turn negative.
  EXPECT_EQ(r.calls[0].ints[1], int64_t{0xFFB4B4C0u});
  // The double hands the colour back unchanged, where the base class answers 0.
  EXPECT_EQ(r.ColourToPixel(0x00123456u), 0x00123456u);
  EXPECT_EQ(r.LastCall(Rec::kCallPresent), nullptr);
  r.Present();
  EXPECT_EQ(r.bufferIndex, 1);  // the base body still runs
  Point pts[4];
  pts[3].x = 9;
  // The count is in lines, not points, so 2 makes the log copy four points; the marked last one
  // shows that none was cut off.
  r.DrawLines(pts, 2);
  ASSERT_EQ(r.LastCall(Rec::kCallDrawLines)->points.size(), 4u);
  EXPECT_EQ(r.LastCall(Rec::kCallDrawLines)->points[3].x, 9.0f);
}
