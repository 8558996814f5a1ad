// Start-up, the main loop and shutdown: the program's spine, shared by both programs.
#pragma once

class Display;
class Library;
class Model3D;
class ModelView;
class Render3D;
class SoundDevice;
class IServer;
class InteractionMode;
class InteractionModeList;

// What start-up makes and teardown destroys; each pointer is cleared when its destroy succeeds.
struct ProgramObjects {
  Display* display = nullptr;
  Render3D* renderSystem = nullptr;
  Model3D* model = nullptr;
  ModelView* view = nullptr;
  SoundDevice* waveDevice = nullptr;
  SoundDevice* midiDevice = nullptr;
  IServer* localServer = nullptr;
  IServer* remoteServer = nullptr;
  bool directInputUp = false;
};
extern ProgramObjects programObjects;

// The screen stack and the archive every screen shares.
extern InteractionModeList modeStack;
extern Library gameLibrary;

// The first screen start-up pushes. The program links the splash screen; tests may put
// another here before RunGame.
using FirstScreenFactory = InteractionMode* (*)();
void SetFirstScreenFactory(FirstScreenFactory factory);

// How a build differs: CRF-D3D requires a hardware Direct3D mode.
struct StartupVariant {
  int requireHardwareMode = 0;
};
void SetStartupVariant(const StartupVariant& variant);

// The program entry after the platform is up: seeds, registers, loads the archive and the
// palette, finds the data, splits the command line and runs the game; shows an error text in a
// box captioned "Error". Returns 0 when the game ran and quit normally, 1 otherwise (the process
// exit status).
int GameMain(const char* commandLine);

// Options, start-up, the first screen, the main loop and the in-loop shutdown. Null after a
// normal quit, or the error text of the first failed start-up step.
const char* RunGame(int argc, char** argv);

// Creates the display and switches to the start mode: null or a "Display:" text.
const char* InitDisplay();

// Destroys what start-up made, in the fixed order: servers, view and model, sound devices,
// render system, display, buffered input, window.
void TeardownProgram();

// One pass of the main loop; false when the loop is over (the quit message came).
bool MainLoopPass(float& elapsed);
