// Attachment, AttachmentList, ModelView and ModelViewList: active items, the views of a model and
// their nested redraw protocol.
#include "render/model_view.h"

#include "audio_net/sound_device.h"
#include "render/display.h"
#include "render/render3d.h"
#include "scene/model3d.h"

// Keeps lists of items with one selected entry, and ties a model to a renderer, a display and
// sound devices so that a change ends in one redraw. A view operation raises nesting, marks work
// in redrawPending and rebuildPending, lowers nesting and calls Finish, which acts only at level
// 0. Finish rebuilds the camera first and then calls Update, which draws and, with a display
// bound, presents. A view list hands its model to joining views and passes model changes on to
// them.
CRF_REGISTER_TYPE(Attachment, "Attachment", DefaultFactory<Attachment>, Type::ClassRecord());
CRF_REGISTER_TYPE(AttachmentList, "AttachmentList", DefaultFactory<AttachmentList>,
                  List::ClassRecord());
CRF_REGISTER_TYPE(ModelView, "ModelView", DefaultFactory<ModelView>, Type::ClassRecord());
CRF_REGISTER_TYPE(ModelViewList, "ModelViewList", DefaultFactory<ModelViewList>,
                  Type::ClassRecord());

// ---- Attachment ----------------------------------------------------------------------------

Attachment::Attachment(AttachmentList* owner) : active(0), owner(owner) {}

Attachment::~Attachment() = default;

int Attachment::Update() { return 1; }

// The item may be any attachment, not just this one; it only decides which update comes last.
int Attachment::UpdateAll(Attachment* item) {
  if (owner == nullptr) return 0;
  return owner->UpdateAllEndingWith(item);
}

// This body cannot refuse. An override may return 0, which Select takes as a refusal.
int Attachment::Activate() {
  active = 1;
  return 1;
}

int Attachment::Deactivate() {
  active = 0;
  return 1;
}

// ---- AttachmentList ------------------------------------------------------------------------

AttachmentList::AttachmentList() : selected(kNoSelection) {}

AttachmentList::~AttachmentList() = default;

// Consumes nothing from the stream.
int AttachmentList::ReadItem(TypeIO& stream) {
  (void)stream;
  return 0;
}

// A null item fails the cast as well, so it is turned away before the list sees it.
int AttachmentList::Append(Type* item) {
  Attachment* attachment = dynamic_cast<Attachment*>(item);
  if (attachment == nullptr) return 0;
  attachment->owner = this;
  return List::Append(item);
}

int AttachmentList::AppendRef(Type* item) {
  Attachment* attachment = dynamic_cast<Attachment*>(item);
  if (attachment == nullptr) return 0;
  attachment->owner = this;
  return List::AppendRef(item);
}

Attachment* AttachmentList::AttachmentAt(int32_t index) {
  return dynamic_cast<Attachment*>(At(index));
}

// With three attachments and index 1 the order is 0, 2, 1. The last one is looked up before the
// walk starts, so updates made during the walk do not change which one it is.
int AttachmentList::UpdateAllEndingAt(int32_t index) {
  Attachment* last = AttachmentAt(index);
  TypeRef walk;
  int32_t at = 0;
  // The position counts items that are not attachments too, because index refers to places in the
  // whole list.
  for (Type* item = walk.First(*this); item != nullptr; item = walk.Next(), ++at) {
    Attachment* attachment = dynamic_cast<Attachment*>(item);
    if (attachment != nullptr && at != index) attachment->Update();
  }
  return last != nullptr ? last->Update() : 1;
}

// Compares by pointer, not by place: an item held twice is skipped both times and updated once at
// the end. The item need not be in the list to be updated.
int AttachmentList::UpdateAllEndingWith(Attachment* item) {
  TypeRef walk;
  for (Type* each = walk.First(*this); each != nullptr; each = walk.Next()) {
    Attachment* attachment = dynamic_cast<Attachment*>(each);
    if (attachment != nullptr && attachment != item) attachment->Update();
  }
  if (item != nullptr) item->Update();
  return 1;
}

int AttachmentList::Select(int32_t index) {
  if (index < 0 || index >= Count()) return 0;
  if (index == selected) return 1;
  Attachment* current = AttachmentAt(selected);
  // The old item must let go before the new one is tried, so a refusal here leaves nothing to
  // undo.
  if (current != nullptr && current->Deactivate() == 0) return 0;
  Attachment* next = AttachmentAt(index);
  if (next != nullptr && next->Activate() != 0) {
    selected = index;
    return 1;
  }
  // The previous item is already inactive by now, so the selection cannot fall back to it. An
  // entry that is not an attachment ends here too.
  selected = kNoSelection;
  return 0;
}

int AttachmentList::DeactivateCurrent() {
  Attachment* current = AttachmentAt(selected);
  if (current == nullptr) return 0;
  return current->Deactivate();
}

// ---- ModelView -----------------------------------------------------------------------------

ModelView::ModelView(int32_t changeMask)
    : Attachment(nullptr),
      lastChange(kNoChangeSeen),
      refreshCount(0),
      nesting(0),
      rebuildPending(1),
      redrawPending(0),
      changeMask(changeMask),
      options(),
      model(nullptr),
      renderer(nullptr),
      display(nullptr),
      waveDevice(nullptr),
      midiDevice(nullptr) {}

// Renderer and display belong to their registries, the rest to the callers.
ModelView::~ModelView() = default;

// The pending fields are counts, but any number of requests gives one redraw: three nested
// requests leave redrawPending at 3, and a single Update clears it.
int ModelView::Finish() {
  if (nesting != 0) return 0;
  if (redrawPending != 0 || rebuildPending != 0) {
    if (rebuildPending != 0) {
      // The camera must be current before Update draws with it. Without a renderer the request is
      // dropped; SetRenderer raises it again.
      if (renderer != nullptr) renderer->GetCamera()->RebuildView();
      rebuildPending = 0;
    }
    Update();
    redrawPending = 0;
  }
  return 1;
}

int ModelView::Update() {
  if (nesting != 0 || renderer == nullptr) return 0;
  if (model == nullptr) return 1;
  // Drawing does not depend on a display; only presenting the result does.
  renderer->RenderView(1, options.backgroundColour);
  if (display != nullptr) renderer->Present();
  return 1;
}

// The model is stored before the renderer is told, so a renderer that looks at the view finds the
// new one. Null is passed on to the devices as well, which is how RemoveAt unbinds them.
int ModelView::SetModel(Model3D* newModel) {
  model = newModel;
  if (renderer != nullptr) renderer->SetModelView(this);
  if (waveDevice != nullptr) waveDevice->BindModel(model);
  if (midiDevice != nullptr) midiDevice->BindModel(model);
  return nesting == 0 ? 1 : 0;
}

int ModelView::ModelChanged(int32_t index, int32_t kind, int32_t operation) {
  // Without a model there is no change counter to compare and nothing to redraw.
  if (model == nullptr) return 0;
  const int32_t counter = model->GetChangeCount();
  if (counter == lastChange) return 0;
  // Recorded before the mask test, so a change the mask rejects counts as seen. With mask 4, kind
  // 1 at counter 7 returns 0, and so does a later kind 4 at counter 7.
  lastChange = counter;
  if ((kind & changeMask) == 0) return 0;
  // While the level is raised, Update returns 0, so a renderer calling back into the view cannot
  // draw before it has handled the change.
  ++nesting;
  ++redrawPending;
  ++rebuildPending;
  if (renderer != nullptr) renderer->ModelChanged(index, kind, operation);
  --nesting;
  return Finish();
}

int ModelView::Refresh() {
  ++refreshCount;
  if (nesting != 0) return 0;
  return Finish();
}

void ModelView::Reserved() {}

int ModelView::SetRenderer(Render3D* newRenderer) {
  // Holds back drawing while the new renderer is being bound to this view.
  ++nesting;
  // The old renderer stays with the renderer registry, which destroys it at shutdown.
  renderer = newRenderer;
  if (renderer != nullptr) renderer->SetModelView(this);
  ++refreshCount;
  ++redrawPending;
  ++rebuildPending;
  --nesting;
  return Finish();
}

int ModelView::SetDisplay(Display* newDisplay) {
  ++nesting;
  // The old display stays with the display registry.
  display = newDisplay;
  ++refreshCount;
  ++redrawPending;
  ++rebuildPending;
  --nesting;
  return Finish();
}

int ModelView::SetWaveDevice(SoundDevice* device) {
  waveDevice = device;
  if (device != nullptr && model != nullptr) device->BindModel(model);
  return 1;
}

int ModelView::SetMIDIDevice(SoundDevice* device) {
  midiDevice = device;
  if (device != nullptr && model != nullptr) device->BindModel(model);
  return 1;
}

// ---- ModelViewList -------------------------------------------------------------------------

ModelViewList::ModelViewList() : model(nullptr) {}

ModelViewList::~ModelViewList() = default;

ModelView* ModelViewList::ViewAt(int32_t index) { return dynamic_cast<ModelView*>(At(index)); }

int ModelViewList::Append(Type* item) {
  ModelView* view = dynamic_cast<ModelView*>(item);
  if (view == nullptr) return 0;
  view->SetModel(model);
  return AttachmentList::Append(item);
}

int ModelViewList::AppendRef(Type* item) {
  ModelView* view = dynamic_cast<ModelView*>(item);
  if (view == nullptr) return 0;
  view->SetModel(model);
  return AttachmentList::AppendRef(item);
}

int ModelViewList::RemoveAt(int32_t index) {
  ModelView* view = ViewAt(index);
  // Unbinding comes first, while index still names this view.
  if (view != nullptr) view->SetModel(nullptr);
  return List::RemoveAt(index);
}

int ModelViewList::NotifyModelChanged(int32_t index, int32_t kind, int32_t operation) {
  int any = 0;
  TypeRef walk;
  for (Type* item = walk.First(*this); item != nullptr; item = walk.Next()) {
    ModelView* view = dynamic_cast<ModelView*>(item);
    // Every view is asked, even after one has answered, because each keeps its own counter and
    // mask.
    if (view != nullptr && view->ModelChanged(index, kind, operation) != 0) any = 1;
  }
  return any;
}
