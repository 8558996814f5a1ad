// ShellContext: the record of engine objects that start-up hands to every screen.
#pragma once

class IServer;
class InteractionModeList;
class Library;
class ModelView;

// What a screen works with. Start-up fills the one instance, shellContext; the record owns
// none of what it points at.
struct ShellContext {
  ModelView* view = nullptr;             // the world model, the renderer, the display, sounds
  Library* library = nullptr;            // gameLibrary, the archive "engine.gbl"
  InteractionModeList* modes = nullptr;  // modeStack
  IServer* remoteServer = nullptr;       // the TCP server (made, never started by a screen)
  IServer* localServer = nullptr;        // the one-machine server the race runs on
  int argc = 0;                          // command-line arguments, without the program name
  char** argv = nullptr;
};

extern ShellContext shellContext;
