// The engine interface for views: making a view and binding its renderer, display and devices.
#include "render/engine_views.h"

#include <new>

#include "render/model_view.h"
#include "scene/engine_models.h"

int CreateView(Render3D* renderer, Display* display, SoundDevice* waveDevice,
               SoundDevice* midiDevice, ModelView** out) {
  if (out == nullptr || display == nullptr || renderer == nullptr) return kApiNullArgument;
  ModelView* view = new (std::nothrow) ModelView(ModelView::kAllChanges);
  if (view == nullptr) return kApiNoMemory;
  // A failed append has destroyed the view already.
  if (apiModelsAndViews.Append(view) == 0) return kApiNoMemory;
  view->SetRenderer(renderer);
  view->SetDisplay(display);
  view->SetWaveDevice(waveDevice);
  view->SetMIDIDevice(midiDevice);
  *out = view;
  return kApiOk;
}
