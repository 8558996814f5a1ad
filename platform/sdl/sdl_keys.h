// SDL key tables: SDL scan codes to set-1 scan codes, and SDL key codes to the game's virtual keys.
#pragma once

#include <cstdint>

// The set-1 scan code (extended keys + 0x80) of an SDL scan code; 0 for keys without one.
int32_t SdlScanCodeToSet1(int32_t sdlScanCode);
// The virtual-key code of an SDL key code; 0 for keys without one.
int32_t SdlKeyCodeToVirtualKey(int32_t sdlKeyCode);
