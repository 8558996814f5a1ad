// InteractionModeList: the stack of screens with its activation rules.
#include "game/screens/interaction_mode_list.h"

#include "game/screens/interaction_mode.h"

CRF_REGISTER_TYPE(InteractionModeList, "InteractionModeList", DefaultFactory<InteractionModeList>,
                  List::ClassRecord());

TypeRecord* InteractionModeList::GetType() { return ClassRecord(); }

InteractionMode* InteractionModeList::Top() {
  const int32_t count = Count();
  return count > 0 ? static_cast<InteractionMode*>(At(count - 1)) : nullptr;
}

int InteractionModeList::Push(InteractionMode* screen) {
  if (screen == nullptr) return 0;
  InteractionMode* top = Top();
  if (top != nullptr && top->Deactivate() == 0) return 0;
  if (screen->Activate() == 0) {
    // The old top stays and keeps receiving frames: it must be active again.
    if (top != nullptr) top->Activate();
    return 0;
  }
  if (AppendRef(screen) == 0) {
    screen->Deactivate();
    if (top != nullptr) top->Activate();
    return 0;
  }
  return 1;
}

int InteractionModeList::Pop() {
  InteractionMode* top = Top();
  if (top == nullptr) return 0;
  if (top->Deactivate() == 0) return 0;
  const int32_t count = Count();
  InteractionMode* below = count > 1 ? static_cast<InteractionMode*>(At(count - 2)) : nullptr;
  if (below != nullptr && below->Activate() == 0) {
    top->Activate();  // it stays the top
    return 0;
  }
  DetachAt(count - 1);  // a reference: the screen lives on with its owner
  return 1;
}

int InteractionModeList::Replace(InteractionMode* screen) {
  if (screen == nullptr || Top() == nullptr) return 0;
  if (Pop() == 0) return 0;
  return Push(screen);
}
