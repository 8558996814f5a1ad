// Attachment, AttachmentList, ModelView and ModelViewList: a model bound to its renderer, display
// and sound devices, redrawn on request or when the model changes.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/type.h"
#include "render/model_options.h"

class AttachmentList;
class Display;
class Model3D;
class Render3D;
class SoundDevice;

// An item of a list that has one active item. Not persistent (Read and Write are Type's: 0).
class Attachment : public Type {
public:
  // Inactive; the factory gives no owner.
  explicit Attachment(AttachmentList* owner = nullptr);
  ~Attachment() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // 1.
  virtual int Update();
  // The owner list updates every item, item last (AttachmentList::UpdateAllEndingWith); 0
  // without an owner.
  virtual int UpdateAll(Attachment* item);
  // active = 1 / 0; 1.
  virtual int Activate();
  virtual int Deactivate();

  int32_t active;         // 0 or 1
  AttachmentList* owner;  // the list the item was appended to; not owned
};

// A list of attachments with the index of the selected (active) one. Items that are not
// attachments (put in through the plain list operations) are skipped by the operations here.
// It cannot be read from a stream: its item reader returns 0.
class AttachmentList : public List {
public:
  static constexpr int32_t kNoSelection = -1;

  AttachmentList();
  ~AttachmentList() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  int ReadItem(TypeIO& stream) override;  // 0
  // The item's owner becomes this list, then List::Append / List::AppendRef. 0 for an item
  // that is not an attachment (left to the caller), or as the list operation fails.
  int Append(Type* item) override;
  int AppendRef(Type* item) override;

  // Update of every item but the one at index, in list order, then of that one, whose result
  // is returned; 1 when index lies outside the list.
  virtual int UpdateAllEndingAt(int32_t index);
  // Update of every item other than item, in list order, then of item when it is not null; 1.
  virtual int UpdateAllEndingWith(Attachment* item);
  // Makes the item at index the active one: 0 outside 0..count-1; 1 at once when it is the
  // selected one. Otherwise the selected item (when there is one) is deactivated (its refusal
  // gives 0 with the selection unchanged) and the new one activated: selected = index and 1 on
  // success, selected = kNoSelection and 0 on refusal.
  virtual int Select(int32_t index);
  // Deactivate of the selected item, its result; 0 when none is selected.
  virtual int DeactivateCurrent();

  // The attachment at an index; null when out of range or not an attachment.
  Attachment* AttachmentAt(int32_t index);

  int32_t selected;  // index of the active item, or kNoSelection
};

// A model bound to the things that present it: renderer, display, wave and MIDI devices, with
// the view's render options. Operations that may redraw nest: a redraw asked for while nested
// waits until the outermost operation ends ("finish": rebuild the camera when asked, then
// Update). Those operations return 1 when they end at nesting level 0.
//
// The view owns none of what it refers to: the renderer and display belong to their registries,
// which destroy them at shutdown; the model and devices belong to their callers. Replacing a
// renderer or display only lets go of the old one.
class ModelView : public Attachment {
public:
  static constexpr int32_t kAllChanges = -1;
  static constexpr int32_t kNoChangeSeen = -1;

  // changeMask: the model change kinds (ModelChange bits) the view reacts to; the factory
  // gives kAllChanges.
  explicit ModelView(int32_t changeMask = kAllChanges);
  // Deletes nothing it refers to.
  ~ModelView() override;
  ModelView(const ModelView&) = delete;
  ModelView& operator=(const ModelView&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // 0 while nested or without renderer; 1 without a model. Otherwise the renderer draws the
  // view (RenderView (1, backgroundColour)) and presents it when a display is bound; 1.
  int Update() override;
  // Binds the model: the renderer (when set) gets SetModelView (this), each sound device
  // BindModel (model).
  virtual int SetModel(Model3D* newModel);
  // A change of the model: 0 when the model's change counter is the one seen last, or when
  // kind lies outside changeMask (the counter is recorded). Otherwise the renderer hears of it
  // and the view redraws at the end.
  virtual int ModelChanged(int32_t index, int32_t kind, int32_t operation);
  // Counts the request and redraws when not nested.
  virtual int Refresh();
  // Kept slot: does nothing.
  virtual void Reserved();

  // New renderer (given SetModelView (this) when not null) or display; the old one is let go,
  // not deleted. Then a redraw with a camera rebuild.
  int SetRenderer(Render3D* newRenderer);
  int SetDisplay(Display* newDisplay);
  // Stores the device; a device given while a model is bound gets BindModel (model). 1.
  int SetWaveDevice(SoundDevice* device);
  SoundDevice* GetWaveDevice() const { return waveDevice; }
  int SetMIDIDevice(SoundDevice* device);

  int32_t lastChange;      // model change counter seen last
  int32_t refreshCount;    // refresh requests so far
  int32_t nesting;         // depth of nested operations
  int32_t rebuildPending;  // rebuild the renderer's camera before the next redraw
  int32_t redrawPending;   // redraw when the nesting ends
  int32_t changeMask;      // ModelChange kinds the view reacts to
  ModelOptions options;
  Model3D* model;          // not owned
  Render3D* renderer;      // owned by the renderer registry
  Display* display;        // owned by the display registry
  SoundDevice* waveDevice; // not owned
  SoundDevice* midiDevice; // not owned

private:
  // The redraw at the end of an operation; 1 when nesting is 0.
  int Finish();
};

// The views that show one model. Views join with the list's model bound and leave with it
// unbound.
class ModelViewList : public AttachmentList {
public:
  ModelViewList();
  ~ModelViewList() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // A view gets SetModel (model) first, then joins as in AttachmentList. 0 for an item that is
  // not a view (left to the caller).
  int Append(Type* item) override;
  int AppendRef(Type* item) override;
  // The view at index gets SetModel (null), then List::RemoveAt.
  int RemoveAt(int32_t index) override;
  // ModelChanged on every view in list order; 1 when any of them answered non-zero.
  virtual int NotifyModelChanged(int32_t index, int32_t kind, int32_t operation);

  // The view at an index; null when out of range or not a view.
  ModelView* ViewAt(int32_t index);

  Model3D* model;  // the model every view shows; not owned
};
