// The engine interface for views: a view made for a renderer, display and sound devices and
// listed (owned) in apiModelsAndViews with the models; DestroyModelOrView destroys it.
#pragma once

class Display;
class ModelView;
class Render3D;
class SoundDevice;

// A new view reacting to every change, listed in apiModelsAndViews, then given the renderer,
// the display, the wave device and the MIDI device (either device may be null), in this order;
// it has no model until the caller binds one. *out and 0; -9 when out, the display or the
// renderer is null; -11 when it cannot be made or listed (a made view is destroyed).
int CreateView(Render3D* renderer, Display* display, SoundDevice* waveDevice,
               SoundDevice* midiDevice, ModelView** out);
