// Display and renderer factory: registries that own what they made, emptied by teardown.
#include "render/display_factory.h"

#include "render/display.h"
#include "render/render3d.h"

// Makes displays and renderers through the installed variant and keeps them in registries that own
// them. Creation runs from the variant's function through Register, destruction through
// Unregister, which deletes the object, so callers hold borrowed pointers and must not delete
// them.
List displayRegistry;
List renderSystemRegistry;

namespace {

const DisplayFactoryVariant* installed = nullptr;

int Register(List& registry, Type* made) {
  if (made == nullptr) return kFactoryNoMemory;
  // A refused append has destroyed the object already (an owned insert).
  return registry.Append(made) ? kFactoryOk : kFactoryNoMemory;
}

int Unregister(List& registry, Type* item) {
  if (item == nullptr) return kFactoryBadArgument;
  // Only an object found in this registry is removed; one made elsewhere is refused and left
  // alone.
  const int32_t index = registry.IndexOf(item);
  if (index < 0) return kFactoryBadArgument;
  return registry.RemoveAt(index) ? kFactoryOk : kFactoryBadArgument;
}

}  // namespace

void SetDisplayFactoryVariant(const DisplayFactoryVariant* variant) { installed = variant; }

const DisplayFactoryVariant* GetDisplayFactoryVariant() {
  return installed != nullptr ? installed : CrfSoftFactoryVariant();
}

int CreateDisplay(PlatformWindow* window, int windowed, Display** out) {
  if (out == nullptr) return kFactoryBadArgument;
  Display* display = GetDisplayFactoryVariant()->makeDisplay(window, windowed);
  const int result = Register(displayRegistry, display);
  // The caller's pointer is written only on success and keeps its old value after a failure.
  if (result == kFactoryOk) *out = display;
  return result;
}

int DestroyDisplay(Display* display) { return Unregister(displayRegistry, display); }

int CreateRenderSystem(Render3D** out) {
  if (out == nullptr) return kFactoryBadArgument;
  Render3D* renderer = GetDisplayFactoryVariant()->makeRenderSystem();
  const int result = Register(renderSystemRegistry, renderer);
  if (result == kFactoryOk) *out = renderer;
  return result;
}

int DestroyRenderSystem(Render3D* renderer) { return Unregister(renderSystemRegistry, renderer); }

void ClearFactoryRegistries() {
  // Renderers go first, so none of them outlives the displays made here.
  renderSystemRegistry.Clear();
  displayRegistry.Clear();
}
