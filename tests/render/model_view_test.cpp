// Tests of attachments, model views and view lists: selection, update order, the nested redraw
// protocol, bindings to renderer, display and sound devices, and what the view leaves alive.
#include "render/model_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_net/sound_device.h"
#include "core/str.h"
#include "core/type_io.h"
#include "render/display.h"
#include "render/recording_render3d.h"
#include "scene/model3d.h"
#include "scene/model_change.h"

namespace {

using Log = std::vector<std::string>;

// An attachment that logs its operations and answers as told.
class Probe : public Attachment {
public:
  // Several probes share one log, so it records the order of calls across items and not just for
  // each item.
  Probe(Log* log, std::string name) : log(log), name(std::move(name)) {}
  int Update() override {
    log->push_back(name + ".Update");
    return updateResult;
  }
  // The call is logged even when the probe refuses. A refusal returns 0 without running the base
  // method, so the active flag stays as it was.
  int Activate() override {
    log->push_back(name + ".Activate");
    return activateResult != 0 ? Attachment::Activate() : 0;
  }
  // Refuses in the same way as Activate: logged, answered with 0, and active left set.
  int Deactivate() override {
    log->push_back(name + ".Deactivate");
    return deactivateResult != 0 ? Attachment::Deactivate() : 0;
  }

  Log* log;
  std::string name;
  // Returned by Update as it stands, so an unusual number shows whose answer a list passes on.
  int updateResult = 1;
  int activateResult = 1;
  int deactivateResult = 1;
};

// A sound device that remembers what it was bound to, and how many views a list held then.
class BindingDevice : public SoundDevice {
public:
  void BindModel(Model3D* model) override {
    bound.push_back(model);
    // The count is taken during the call because the list may change straight afterwards; -1 means
    // that no list was being watched.
    listCountAtBind.push_back(watched != nullptr ? watched->Count() : -1);
  }
  std::vector<Model3D*> bound;
  std::vector<int32_t> listCountAtBind;
  List* watched = nullptr;
};

// A renderer that notes its destruction, and can call back into its view while the view is
// nested inside ModelChanged.
class ProbeRenderer : public RecordingRender3D {
public:
  // The flag is optional; the destructor writes to it only when one was given.
  explicit ProbeRenderer(bool* destroyed = nullptr) : destroyed(destroyed) {}
  ~ProbeRenderer() override {
    if (destroyed != nullptr) *destroyed = true;
  }
  void ModelChanged(int32_t index, int32_t kind, int32_t operation) override {
    // The call is recorded before the view is re-entered, so it comes first in the log ahead of
    // anything the nested calls might cause.
    RecordingRender3D::ModelChanged(index, kind, operation);
    if (reenter != nullptr) {
      nestedUpdate = reenter->Update();
      nestedRefresh = reenter->Refresh();
    }
  }
  bool* destroyed;
  ModelView* reenter = nullptr;
  // -1 means that the nested call never happened, which keeps it apart from a real answer of 0 or
  // 1.
  int nestedUpdate = -1;
  int nestedRefresh = -1;
};

class NotingDisplay : public Display {
public:
  // The flag is required here: the destructor writes through the pointer without a check.
  explicit NotingDisplay(bool* destroyed) : destroyed(destroyed) {}
  ~NotingDisplay() override { *destroyed = true; }
  bool* destroyed;
};

// True while the camera still has to rebuild its view. SetPosition raises the flag, and binding
// the renderer to a view is expected to clear it.
bool CameraStale(Render3D& r) { return (r.GetCamera()->flags & ViewTransform::kRebuildView) != 0; }

// ---- Registration and construction ------------------------------------------------------

TEST(ModelViewTypes, RecordsAndFactories) {
  struct Case {
    TypeRecord* record;
    const char* name;
    TypeRecord* parent;
  };
  // AttachmentList is registered under List, but ModelViewList is registered directly under Type.
  const Case cases[] = {
      {Attachment::ClassRecord(), "Attachment", Type::ClassRecord()},
      {AttachmentList::ClassRecord(), "AttachmentList", List::ClassRecord()},
      {ModelView::ClassRecord(), "ModelView", Type::ClassRecord()},
      {ModelViewList::ClassRecord(), "ModelViewList", Type::ClassRecord()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.record->name, c.name);
    EXPECT_EQ(c.record->parent, c.parent);
    Type* made = c.record->Create();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetType(), c.record);
    delete made;
  }

  Type* made = ModelView::ClassRecord()->Create();
  ModelView* view = static_cast<ModelView*>(made);
  // A mask of -1 has every bit set, so a new view reacts to all kinds of change.
  EXPECT_EQ(view->changeMask, -1);
  EXPECT_EQ(view->lastChange, -1);
  EXPECT_EQ(view->refreshCount, 0);
  EXPECT_EQ(view->nesting, 0);
  // A new view starts with a rebuild pending, so its first refresh with a renderer brings the
  // camera up to date.
  EXPECT_EQ(view->rebuildPending, 1);
  EXPECT_EQ(view->redrawPending, 0);
  EXPECT_EQ(view->active, 0);
  EXPECT_EQ(view->owner, nullptr);
  EXPECT_EQ(view->model, nullptr);
  EXPECT_EQ(view->renderer, nullptr);
  EXPECT_EQ(view->display, nullptr);
  EXPECT_EQ(view->GetWaveDevice(), nullptr);
  EXPECT_EQ(view->midiDevice, nullptr);
  EXPECT_EQ(view->options.backgroundColour, ModelOptions::kDefaultBackgroundColour);
  delete made;

  ModelView masked(ModelChange::kFaces);
  EXPECT_EQ(masked.changeMask, ModelChange::kFaces);

  Type* list = AttachmentList::ClassRecord()->Create();
  // -1 stands for no selection.
  EXPECT_EQ(static_cast<AttachmentList*>(list)->selected, -1);
  delete list;
  Type* views = ModelViewList::ClassRecord()->Create();
  EXPECT_EQ(static_cast<ModelViewList*>(views)->model, nullptr);
  delete views;
}

// ---- Attachments and their list ---------------------------------------------------------

TEST(AttachmentTest, OwnAnswersAndUpdateAllWithoutOwner) {
  // The plain attachment agrees to every operation and only switches its active flag. UpdateAll
  // has to go through the owning list, so without an owner it answers 0.
  Attachment a;
  EXPECT_EQ(a.Update(), 1);
  EXPECT_EQ(a.Activate(), 1);
  EXPECT_EQ(a.active, 1);
  EXPECT_EQ(a.Deactivate(), 1);
  EXPECT_EQ(a.active, 0);
  EXPECT_EQ(a.UpdateAll(&a), 0);
  TypeIO stream;
  EXPECT_EQ(a.Read(stream), 0);
  EXPECT_EQ(a.Write(stream), 0);
}

TEST(AttachmentListTest, AppendSetsOwnerAndRefusesOthers) {
  Log log;
  AttachmentList list;
  // Append takes over an object made with new, while AppendRef only refers to one that lives
  // elsewhere, here on the stack. Both set the owner.
  Probe* owned = new Probe(&log, "a");
  Probe held(&log, "b");
  EXPECT_EQ(list.Append(owned), 1);
  EXPECT_EQ(list.AppendRef(&held), 1);
  EXPECT_EQ(owned->owner, &list);
  EXPECT_EQ(held.owner, &list);
  EXPECT_EQ(list.AttachmentAt(1), &held);

  // This object is on the stack, so the refusal matters: a list that took it through Append would
  // later delete it.
  Str notAnAttachment;
  EXPECT_EQ(list.Append(&notAnAttachment), 0);
  EXPECT_EQ(list.AppendRef(&notAnAttachment), 0);
  EXPECT_EQ(list.Append(nullptr), 0);
  EXPECT_EQ(list.Count(), 2);
  // Put in through the plain list, it is skipped by the attachment operations.
  ASSERT_EQ(list.InsertRefAt(&notAnAttachment, 0), 1);
  // The foreign item stays in the list but is not returned as an attachment. Updating with its
  // index still answers 1, while selecting it fails and leaves the selection empty.
  EXPECT_EQ(list.AttachmentAt(0), nullptr);
  EXPECT_EQ(list.UpdateAllEndingAt(0), 1);
  EXPECT_EQ(list.Select(0), 0);
  EXPECT_EQ(list.selected, -1);
  // Detaching returns the item and moves later ones down: with [string, a, b], removing index 0
  // puts b at index 1. b must leave the list here because it is declared later and so is destroyed
  // before the list.
  EXPECT_EQ(list.DetachAt(0), &notAnAttachment);
  EXPECT_EQ(list.DetachAt(1), &held);
}

TEST(AttachmentListTest, UpdateOrders) {
  Log log;
  AttachmentList list;
  Probe a(&log, "a"), b(&log, "b"), c(&log, "c"), outside(&log, "x");
  for (Probe* p : {&a, &b, &c}) ASSERT_EQ(list.AppendRef(p), 1);
  // b answers 7 while the others answer 1, so the result of a pass shows whether the answer of the
  // item updated last is returned.
  b.updateResult = 7;

  struct Case {
    int32_t index;
    Log order;
    int result;
  };
  // The item at the given index is held back and updated last: for index 1 the order is a, c, b
  // and the answer is b's 7. An index outside the list holds nothing back, so the pass runs in
  // list order and b's 7 is not returned.
  const Case atCases[] = {
      {1, {"a.Update", "c.Update", "b.Update"}, 7},
      {0, {"b.Update", "c.Update", "a.Update"}, 1},
      {2, {"a.Update", "b.Update", "c.Update"}, 1},
      {3, {"a.Update", "b.Update", "c.Update"}, 1},
      {-1, {"a.Update", "b.Update", "c.Update"}, 1},
  };
  for (const Case& k : atCases) {
    SCOPED_TRACE(k.index);
    log.clear();
    EXPECT_EQ(list.UpdateAllEndingAt(k.index), k.result);
    EXPECT_EQ(log, k.order);
  }

  log.clear();
  EXPECT_EQ(list.UpdateAllEndingWith(&a), 1);
  EXPECT_EQ(log, (Log{"b.Update", "c.Update", "a.Update"}));
  log.clear();
  // An item that is not in the list is still updated, after all the members; a null pointer adds
  // no call.
  EXPECT_EQ(list.UpdateAllEndingWith(&outside), 1);
  EXPECT_EQ(log, (Log{"a.Update", "b.Update", "c.Update", "x.Update"}));
  log.clear();
  EXPECT_EQ(list.UpdateAllEndingWith(nullptr), 1);
  EXPECT_EQ(log, (Log{"a.Update", "b.Update", "c.Update"}));
  // An item asks its owner.
  log.clear();
  // The answer here is 1 although b, updated last, returns 7: this route reports success and not
  // b's own result.
  EXPECT_EQ(c.UpdateAll(&b), 1);
  EXPECT_EQ(log, (Log{"a.Update", "c.Update", "b.Update"}));
  while (list.Count() > 0) list.DetachAt(0);
}

TEST(AttachmentListTest, SelectAndDeactivate) {
  Log log;
  AttachmentList list;
  Probe a(&log, "a"), b(&log, "b"), c(&log, "c");
  for (Probe* p : {&a, &b, &c}) ASSERT_EQ(list.AppendRef(p), 1);

  // With nothing selected, or with an index outside the list, the answer is 0 and no item is
  // called.
  EXPECT_EQ(list.DeactivateCurrent(), 0);
  EXPECT_EQ(list.Select(3), 0);
  EXPECT_EQ(list.Select(-1), 0);
  EXPECT_TRUE(log.empty());

  EXPECT_EQ(list.Select(0), 1);
  EXPECT_EQ(log, (Log{"a.Activate"}));
  EXPECT_EQ(list.selected, 0);
  EXPECT_EQ(a.active, 1);

  // Already selected: no calls at all.
  log.clear();
  EXPECT_EQ(list.Select(0), 1);
  EXPECT_TRUE(log.empty());

  log.clear();
  // The old item is deactivated before the new one is activated, so two items are never active
  // together during the change.
  EXPECT_EQ(list.Select(1), 1);
  EXPECT_EQ(log, (Log{"a.Deactivate", "b.Activate"}));
  EXPECT_EQ(a.active, 0);
  EXPECT_EQ(b.active, 1);

  // The current item refuses to go: nothing changes.
  b.deactivateResult = 0;
  log.clear();
  // Since b refuses, c is not asked at all, and b remains both selected and active.
  EXPECT_EQ(list.Select(2), 0);
  EXPECT_EQ(log, (Log{"b.Deactivate"}));
  EXPECT_EQ(list.selected, 1);
  EXPECT_EQ(c.active, 0);
  // The same refusal reaches a direct DeactivateCurrent. The selection survives it, as the next
  // Select shows by deactivating b again.
  EXPECT_EQ(list.DeactivateCurrent(), 0);
  b.deactivateResult = 1;

  // The new item refuses to come: no selection.
  c.activateResult = 0;
  log.clear();
  // By the time c refuses, b has already been deactivated. The list does not go back to b, so the
  // selection ends at -1 and there is nothing left to deactivate.
  EXPECT_EQ(list.Select(2), 0);
  EXPECT_EQ(log, (Log{"b.Deactivate", "c.Activate"}));
  EXPECT_EQ(list.selected, -1);
  EXPECT_EQ(list.DeactivateCurrent(), 0);

  EXPECT_EQ(list.Select(0), 1);
  log.clear();
  EXPECT_EQ(list.DeactivateCurrent(), 1);
  EXPECT_EQ(log, (Log{"a.Deactivate"}));
  while (list.Count() > 0) list.DetachAt(0);
}

// ---- The view's redraw protocol ------------------------------------------------------------

TEST(ModelViewTest, UpdateAnswers) {
  ModelView view;
  EXPECT_EQ(view.Update(), 0);  // no renderer

  RecordingRender3D renderer;
  EXPECT_EQ(view.SetRenderer(&renderer), 1);
  EXPECT_EQ(renderer.GetModelView(), &view);
  // Drops the calls made while binding, so the counts below belong to Update alone.
  renderer.ClearLog();
  // No model: 1, nothing drawn.
  EXPECT_EQ(view.Update(), 1);
  EXPECT_EQ(renderer.CountCalls(RecordingRender3D::kCallRenderView), 0);

  Model3D model;
  // The field is set directly instead of through SetModel, which would refresh the view and draw
  // on its own.
  view.model = &model;
  view.options.backgroundColour = 0xFF102030u;
  EXPECT_EQ(view.Update(), 1);
  ASSERT_EQ(renderer.CountCalls(RecordingRender3D::kCallRenderView), 1);
  // The colour is expected as a positive 64-bit value; a signed 32-bit step on the way would turn
  // it negative.
  EXPECT_EQ(renderer.LastCall(RecordingRender3D::kCallRenderView)->ints,
            (std::vector<int64_t>{1, 0xFF102030u}));
  // Without a display the image is rendered but not presented.
  EXPECT_EQ(renderer.CountCalls(RecordingRender3D::kCallPresent), 0);

  Display display;
  view.display = &display;
  renderer.ClearLog();
  EXPECT_EQ(view.Update(), 1);
  EXPECT_EQ(renderer.CountCalls(RecordingRender3D::kCallRenderView), 1);
  EXPECT_EQ(renderer.CountCalls(RecordingRender3D::kCallPresent), 1);

  // Raising the counter by hand imitates a call from inside ModelChanged: Update answers 0 and
  // does not touch the renderer.
  view.nesting = 1;
  renderer.ClearLog();
  EXPECT_EQ(view.Update(), 0);
  EXPECT_TRUE(renderer.calls.empty());
  view.nesting = 0;
  view.model = nullptr;
}

// The set-up order of the game: renderer, display, devices, then a model once a world loads.
TEST(ModelViewTest, FirstRedrawWithModelRebuildsTheCamera) {
  Model3D model;
  ModelView view;
  // There is no renderer yet, so this neither draws nor counts as a refresh; the rebuild stays
  // pending until SetRenderer.
  view.SetModel(&model);

  RecordingRender3D renderer;
  // Moving the camera makes its view stale. The ASSERT confirms this first, since the check after
  // SetRenderer would otherwise prove nothing.
  renderer.GetCamera()->SetPosition(Vec(1.0f, 2.0f, 3.0f));
  ASSERT_TRUE(CameraStale(renderer));
  EXPECT_EQ(view.SetRenderer(&renderer), 1);
  EXPECT_FALSE(CameraStale(renderer));
  EXPECT_EQ(renderer.LastCall(RecordingRender3D::kCallSetModelView)->pointers,
            (std::vector<const void*>{&view}));
  // The renderer picks up the model from the view it is bound to.
  EXPECT_EQ(renderer.model, &model);
  EXPECT_EQ(renderer.CountCalls(RecordingRender3D::kCallRenderView), 1);
  EXPECT_EQ(renderer.CountCalls(RecordingRender3D::kCallPresent), 0);
  // One refresh, from SetRenderer. It has done the pending rebuild and redraw, so both flags are
  // clear again.
  EXPECT_EQ(view.refreshCount, 1);
  EXPECT_EQ(view.rebuildPending, 0);
  EXPECT_EQ(view.redrawPending, 0);

  Display display;
  renderer.ClearLog();
  // Setting a display refreshes the view once more, and now the image is both drawn and presented.
  EXPECT_EQ(view.SetDisplay(&display), 1);
  EXPECT_EQ(view.display, &display);
  EXPECT_EQ(renderer.CountCalls(RecordingRender3D::kCallRenderView), 1);
  EXPECT_EQ(renderer.CountCalls(RecordingRender3D::kCallPresent), 1);
  EXPECT_EQ(view.refreshCount, 2);

  // A refresh with nothing pending only counts.
  renderer.ClearLog();
  EXPECT_EQ(view.Refresh(), 1);
  EXPECT_EQ(view.refreshCount, 3);
  EXPECT_EQ(renderer.CountCalls(RecordingRender3D::kCallRenderView), 0);
  // The renderer is declared after the view and is destroyed before it, so the view lets go of it
  // first.
  view.SetRenderer(nullptr);
}

TEST(ModelViewTest, NewViewWithoutModelDrawsNothing) {
  ModelView view;
  RecordingRender3D renderer;
  renderer.GetCamera()->SetPosition(Vec(0.0f, 5.0f, 0.0f));
  // The pending rebuild does not depend on a model: the camera is refreshed although nothing is
  // drawn.
  EXPECT_EQ(view.SetRenderer(&renderer), 1);
  EXPECT_FALSE(CameraStale(renderer));
  EXPECT_EQ(renderer.CountCalls(RecordingRender3D::kCallRenderView), 0);
  EXPECT_EQ(view.Update(), 1);
  EXPECT_EQ(renderer.CountCalls(RecordingRender3D::kCallRenderView), 0);
}

TEST(ModelViewTest, ModelChangedRedrawsOncePerCounter) {
  Model3D model;
  // Only faces and vertices are in the mask; the lights used further down are outside it.
  ModelView view(ModelChange::kFaces | ModelChange::kVertices);
  RecordingRender3D renderer;
  view.SetRenderer(&renderer);
  view.SetModel(&model);
  // Advances the model's change counter. The view is not in any list here, so the test delivers
  // the notification itself.
  model.Changed(0, ModelChange::kFaces, ModelChange::kAdded);
  renderer.ClearLog();

  EXPECT_EQ(view.ModelChanged(0, ModelChange::kFaces, ModelChange::kAdded), 1);
  EXPECT_EQ(view.lastChange, model.GetChangeCount());
  // The renderer hears of the change before it draws, so the picture can already reflect it.
  EXPECT_EQ(renderer.Kinds(), (std::vector<int32_t>{RecordingRender3D::kCallModelChanged,
                                                    RecordingRender3D::kCallRenderView}));
  EXPECT_EQ(renderer.LastCall(RecordingRender3D::kCallModelChanged)->ints,
            (std::vector<int64_t>{0, ModelChange::kFaces, ModelChange::kAdded}));
  EXPECT_EQ(view.redrawPending, 0);
  EXPECT_EQ(view.rebuildPending, 0);

  // The same counter again: nothing.
  renderer.ClearLog();
  // lastChange already equals the model's counter, which marks this as a repeat of a change that
  // has been handled.
  EXPECT_EQ(view.ModelChanged(0, ModelChange::kFaces, ModelChange::kAdded), 0);
  EXPECT_TRUE(renderer.calls.empty());

  // A kind outside the mask: the counter is recorded, nothing else.
  model.Changed(2, ModelChange::kLights, ModelChange::kModified);
  // The view has now seen this counter although it did no work for it.
  EXPECT_EQ(view.ModelChanged(2, ModelChange::kLights, ModelChange::kModified), 0);
  EXPECT_EQ(view.lastChange, model.GetChangeCount());
  EXPECT_TRUE(renderer.calls.empty());
  EXPECT_EQ(view.redrawPending, 0);
  EXPECT_EQ(view.rebuildPending, 0);

  // Without a model there is no counter to compare: nothing.
  view.model = nullptr;
  // Kind -1 matches every bit of the mask, so only the missing model can explain the answer 0.
  EXPECT_EQ(view.ModelChanged(-1, -1, ModelChange::kModified), 0);
  EXPECT_TRUE(renderer.calls.empty());
}

TEST(ModelViewTest, NestedCallsWaitForTheOutermost) {
  Model3D model;
  ModelView view;
  ProbeRenderer renderer;
  view.SetModel(&model);
  view.SetRenderer(&renderer);
  // Set only after the renderer is bound, so the callback runs during the ModelChanged call below
  // and not during set-up.
  renderer.reenter = &view;
  renderer.ClearLog();
  model.Changed(-1, ModelChange::kEverything, ModelChange::kModified);

  EXPECT_EQ(view.ModelChanged(-1, ModelChange::kEverything, ModelChange::kModified), 1);
  // Inside, the view was nested: no drawing, both answered 0.
  EXPECT_EQ(renderer.nestedUpdate, 0);
  // A nested refresh is still counted, but it leaves the drawing to the outer call.
  EXPECT_EQ(renderer.nestedRefresh, 0);
  EXPECT_EQ(view.refreshCount, 2);  // SetRenderer and the nested refresh
  // One redraw at the end.
  EXPECT_EQ(renderer.CountCalls(RecordingRender3D::kCallRenderView), 1);
  // The nesting counter has to return to 0, because the view would refuse every later Update
  // otherwise.
  EXPECT_EQ(view.nesting, 0);
  renderer.reenter = nullptr;
}

TEST(ModelViewTest, ModelAndSoundDevices) {
  Model3D model;
  ModelView view;
  BindingDevice wave, midi;
  // The devices are remembered even without a model; binding waits until SetModel supplies one.
  EXPECT_EQ(view.SetWaveDevice(&wave), 1);
  EXPECT_EQ(view.SetMIDIDevice(&midi), 1);
  EXPECT_EQ(view.GetWaveDevice(), &wave);
  EXPECT_EQ(view.midiDevice, &midi);
  EXPECT_TRUE(wave.bound.empty());  // no model yet
  EXPECT_TRUE(midi.bound.empty());

  RecordingRender3D renderer;
  view.SetRenderer(&renderer);
  renderer.ClearLog();
  EXPECT_EQ(view.SetModel(&model), 1);
  EXPECT_EQ(view.model, &model);
  // A new model makes the view register with its renderer again, and that is how the renderer gets
  // the new model.
  EXPECT_EQ(renderer.LastCall(RecordingRender3D::kCallSetModelView)->pointers,
            (std::vector<const void*>{&view}));
  EXPECT_EQ(renderer.model, &model);
  EXPECT_EQ(wave.bound, (std::vector<Model3D*>{&model}));
  EXPECT_EQ(midi.bound, (std::vector<Model3D*>{&model}));

  // A device given while a model is bound binds it at once.
  BindingDevice later;
  EXPECT_EQ(view.SetWaveDevice(&later), 1);
  EXPECT_EQ(later.bound, (std::vector<Model3D*>{&model}));
  EXPECT_EQ(view.SetMIDIDevice(nullptr), 1);
  EXPECT_EQ(view.midiDevice, nullptr);
  // Removing the model is passed on as a null binding, so the device does not keep a pointer to a
  // model the view no longer has.
  view.SetModel(nullptr);
  EXPECT_EQ(later.bound, (std::vector<Model3D*>{&model, nullptr}));
}

// The registries own renderers and displays: replacing one or destroying the view deletes
// neither (a delete here would also be a double delete under the sanitiser).
TEST(ModelViewTest, ReplacedRendererAndDisplayStayAlive) {
  // Each flag turns true only when its object is destroyed, so a wrong deletion can be traced to
  // the object concerned.
  bool firstGone = false, secondGone = false, displayGone = false, otherDisplayGone = false;
  ProbeRenderer first(&firstGone), second(&secondGone);
  NotingDisplay display(&displayGone), otherDisplay(&otherDisplayGone);
  {
    // The view is on the heap so that it can be deleted at a chosen moment while the renderers and
    // displays are still in scope.
    ModelView* view = new ModelView();
    view->SetRenderer(&first);
    view->SetDisplay(&display);
    EXPECT_EQ(view->SetRenderer(&second), 1);
    EXPECT_EQ(view->SetDisplay(&otherDisplay), 1);
    EXPECT_FALSE(firstGone);
    EXPECT_FALSE(displayGone);
    EXPECT_EQ(view->renderer, &second);
    EXPECT_EQ(view->display, &otherDisplay);
    EXPECT_EQ(second.GetModelView(), view);
    EXPECT_EQ(view->SetRenderer(nullptr), 1);
    EXPECT_EQ(view->SetDisplay(nullptr), 1);
    EXPECT_FALSE(secondGone);
    EXPECT_FALSE(otherDisplayGone);
    // Bound once more, so that the delete happens while the view holds both a renderer and a
    // display.
    view->SetRenderer(&second);
    view->SetDisplay(&display);
    delete view;
  }
  EXPECT_FALSE(firstGone);
  EXPECT_FALSE(secondGone);
  EXPECT_FALSE(displayGone);
  EXPECT_FALSE(otherDisplayGone);
  // Both renderers still work.
  EXPECT_EQ(first.SetScreenSize(8, 8), 1);
  // Using both renderers after the view is gone shows that neither was destroyed with it.
  EXPECT_EQ(second.SetScreenSize(8, 8), 1);
}

// ---- View lists ------------------------------------------------------------------------------

TEST(ModelViewListTest, JoinBindsAndRemoveUnbindsFirst) {
  Model3D model;
  ModelViewList list;
  list.model = &model;
  BindingDevice device;
  // Lets the device record how long the list was at each binding, which fixes the order of
  // unbinding and removal below.
  device.watched = &list;

  ModelView held;
  // The list has a model but the view does not yet, so the device stays unbound until the view
  // joins.
  held.SetWaveDevice(&device);
  ModelView* owned = new ModelView();
  EXPECT_EQ(list.AppendRef(&held), 1);
  EXPECT_EQ(list.Append(owned), 1);
  // Joining gives the view the list's model as well as its owner, whichever of the two methods was
  // used.
  EXPECT_EQ(held.model, &model);
  EXPECT_EQ(owned->model, &model);
  EXPECT_EQ(held.owner, &list);
  EXPECT_EQ(owned->owner, &list);
  EXPECT_EQ(list.ViewAt(0), &held);
  EXPECT_EQ(device.bound, (std::vector<Model3D*>{&model}));

  // Not a view: refused, left to the caller.
  Attachment plain;
  EXPECT_EQ(list.Append(&plain), 0);
  EXPECT_EQ(list.AppendRef(&plain), 0);
  EXPECT_EQ(list.Count(), 2);

  // The view loses its model while it is still in the list.
  EXPECT_EQ(list.RemoveAt(0), 1);
  // held is only referred to, so it can still be examined after its removal.
  EXPECT_EQ(held.model, nullptr);
  EXPECT_EQ(device.bound, (std::vector<Model3D*>{&model, nullptr}));
  // A count of 2 at the last binding means that the model was taken away before the list shrank to
  // 1.
  EXPECT_EQ(device.listCountAtBind.back(), 2);
  EXPECT_EQ(list.Count(), 1);
  // An index outside the list answers 0 and removes nothing.
  EXPECT_EQ(list.RemoveAt(5), 0);
  EXPECT_EQ(list.RemoveAt(0), 1);  // the owned view goes with it
  EXPECT_EQ(list.Count(), 0);
}

TEST(ModelViewListTest, NotifyModelChanged) {
  Model3D model;
  ModelViewList list;
  list.model = &model;
  RecordingRender3D r1, r2;
  // The masks do not overlap, so one change of faces concerns exactly one of the two views.
  ModelView faces(ModelChange::kFaces), lights(ModelChange::kLights);
  faces.SetRenderer(&r1);
  lights.SetRenderer(&r2);
  ASSERT_EQ(list.AppendRef(&faces), 1);
  ASSERT_EQ(list.AppendRef(&lights), 1);
  // Joining the list has already bound the model and caused calls, which must not be counted
  // below.
  r1.ClearLog();
  r2.ClearLog();

  model.Changed(0, ModelChange::kFaces, ModelChange::kModified);
  // The answer is 1 although only one of the two views reacted: a single view is enough.
  EXPECT_EQ(list.NotifyModelChanged(0, ModelChange::kFaces, ModelChange::kModified), 1);
  EXPECT_EQ(r1.CountCalls(RecordingRender3D::kCallRenderView), 1);
  EXPECT_EQ(r2.CountCalls(RecordingRender3D::kCallRenderView), 0);
  // The view of the lights has recorded the counter without drawing.
  EXPECT_EQ(lights.lastChange, model.GetChangeCount());
  // Nothing new: no view answers.
  EXPECT_EQ(list.NotifyModelChanged(0, ModelChange::kFaces, ModelChange::kModified), 0);
  model.Changed(0, ModelChange::kObjects, ModelChange::kModified);
  // The counter is new this time, but objects are in neither mask, so no view reacts and the
  // answer is 0.
  EXPECT_EQ(list.NotifyModelChanged(0, ModelChange::kObjects, ModelChange::kModified), 0);

  ModelViewList empty;
  // With no views there is nobody to answer, and the missing model does no harm.
  EXPECT_EQ(empty.NotifyModelChanged(-1, -1, ModelChange::kModified), 0);
  while (list.Count() > 0) list.RemoveAt(0);
}

TEST(ModelViewListTest, CannotBeReadFromAStream) {
  // Both kinds of list override the reading of single items with a refusal, so their contents have
  // to be put together in code.
  AttachmentList list;
  TypeIO stream;
  EXPECT_EQ(list.ReadItem(stream), 0);
  ModelViewList views;
  EXPECT_EQ(views.ReadItem(stream), 0);
}

}  // namespace
