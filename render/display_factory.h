// Display and renderer factory: the one place that makes displays and renderers, keeping each in a registry.
#pragma once

#include "core/list.h"

class Display;
class Render3D;
struct PlatformWindow;

// Result codes.
constexpr int kFactoryOk = 0;
constexpr int kFactoryBadArgument = -9;  // a null argument or an object not in the registry
constexpr int kFactoryNoMemory = -11;    // the object cannot be made or registered

// What a program builds: its display for the window (windowed or full screen) and its renderer.
struct DisplayFactoryVariant {
  const char* name;
  Display* (*makeDisplay)(PlatformWindow* window, int windowed);
  Render3D* (*makeRenderSystem)();
};

// Every display and renderer made here, owned.
extern List displayRegistry;
extern List renderSystemRegistry;

// kFactoryOk and *out the new display; kFactoryBadArgument for a null out; kFactoryNoMemory when
// it cannot be made or registered (then it is deleted).
int CreateDisplay(PlatformWindow* window, int windowed, Display** out);
// kFactoryOk when found and removed (deleted); else kFactoryBadArgument.
int DestroyDisplay(Display* display);
int CreateRenderSystem(Render3D** out);
int DestroyRenderSystem(Render3D* renderer);
// Teardown: deletes every renderer, then every display, while the platform is still up.
void ClearFactoryRegistries();

// Installs the program's variant (not owned); null restores crf-soft's.
void SetDisplayFactoryVariant(const DisplayFactoryVariant* variant);
const DisplayFactoryVariant* GetDisplayFactoryVariant();
// crf-soft: the full-screen display or, windowed, the window display; the software renderer.
const DisplayFactoryVariant* CrfSoftFactoryVariant();
