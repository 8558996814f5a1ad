// Joystick input: start-up limits and the main loop's reading of buttons and axes.
#include "game/shell/joystick_input.h"

#include <cstdio>

#include "game/screens/interaction_mode.h"
#include "game/shell/main_window.h"
#include "platform/files.h"
#include "platform/joystick.h"
#include "platform/message_box.h"

// Stays at zero limits when InitJoystick fails, though the centre is set even then.
JoystickLimits joystickLimits;

namespace {
// The buttons as last reported. Starting from 0 means a button already held at the first poll is
// sent as a press.
uint32_t lastButtons = 0;
}

int InitJoystick() {
  int32_t size[2] = {0, 0};
  WindowGetClientSize(mainWindow, size);
  joystickLimits = JoystickLimits();
  joystickLimits.centreX = size[0] / 2;
  joystickLimits.centreY = size[1] / 2;
  lastButtons = 0;
  if (JoystickCount() < 1) {
    MessageBoxShow(mainWindow, kNoJoystickText, kMessageBoxDefaultCaption, MESSAGE_BOX_WARNING);
    return 0;
  }
  JoystickCaps caps;
  // Limits that cannot be read, or that span nothing, leave no usable axes.
  if (!JoystickGetCaps(0, &caps) || caps.xMax <= caps.xMin || caps.yMax <= caps.yMin) return 0;
  joystickLimits.xMin = caps.xMin;
  joystickLimits.xMax = caps.xMax;
  joystickLimits.yMin = caps.yMin;
  joystickLimits.yMax = caps.yMax;
  if (PlatformFile* f = FileOpen(kJoystickInfoFile, "w")) {
    char text[160];
    const int n = std::snprintf(text, sizeof(text),
                                "joyDevCaps.wXmin: %d\njoyDevCaps.wYmin: %d\njoyDevCaps.wXmax: %d\n"
                                "joyDevCaps.wYmax: %d\n",
                                caps.xMin, caps.yMin, caps.xMax, caps.yMax);
    if (n > 0) FileWrite(f, text, static_cast<size_t>(n));
    FileClose(f);
  }
  return 1;
}

void PollJoystick() {
  InteractionMode* top = TopScreen();
  JoystickState state;
  // Leaving early keeps lastButtons, so a change made meanwhile is still reported by the next
  // successful poll.
  if (top == nullptr || !JoystickRead(0, &state)) return;
  for (int32_t b = 0; b < JOYSTICK_BUTTONS; ++b) {
    const uint32_t bit = 1u << b;
    // With 1 before and 3 now only bit 1 differs, so button 1 goes down and button 0 stays silent.
    if ((state.buttons & bit) == (lastButtons & bit)) continue;
    top->JoystickButton((state.buttons & bit) ? InteractionMode::kJoystickButtonDown
                                              : InteractionMode::kJoystickButtonUp,
                        b);
  }
  const JoystickLimits& l = joystickLimits;
  // Limits 100 to 900 and a reading of 500 give position 400 in a range of 800.
  top->JoystickAxes(state.x - l.xMin, state.y - l.yMin, l.xMax - l.xMin, l.yMax - l.yMin);
  // Keeps just the bits the loop above compares.
  lastButtons = state.buttons & ((1u << JOYSTICK_BUTTONS) - 1);
}
