// InteractionModeList: the stack of screens; the last screen is the top.
#pragma once

#include "core/list.h"

class InteractionMode;

// Holds its screens as references: it never owns or deletes one. A screen refusing Activate or
// Deactivate makes Push, Pop and Replace fail (0); the stack is then left with the same top as
// before, and that top active.
class InteractionModeList : public List {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // Deactivates the top (a refusal fails, nothing changes), activates the screen and appends
  // it. When the new screen refuses, the old top is activated again and stays the top.
  int Push(InteractionMode* screen);
  // Empty stack: 0. Deactivates the top (a refusal fails), activates the screen below if any
  // (a refusal fails: the top is activated again and stays), detaches the top. 1.
  int Pop();
  // Pops the top as Pop does, then deactivates the screen now on top if any, activates the new
  // screen and appends it. Empty stack: 0. When the new screen refuses, the screen now on top
  // is activated again (the popped screen stays off the stack).
  int Replace(InteractionMode* screen);
  // The top screen, or null when the stack is empty.
  InteractionMode* Top();
};
