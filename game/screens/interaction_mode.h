// InteractionMode: one game screen (input events, a per-pass frame) and the operations every
// screen shares: switching the display mode, drawing bitmap-font text and stepping the scene.
#pragma once

#include <cstdint>

#include "core/type.h"

class FontCellArray;
class Image;
class Model3D;
struct ShellContext;

// A screen of the game. Only the top screen of the stack (InteractionModeList) receives input
// and frames. The screen's owner creates and deletes it; the stack never does.
//
// The virtual operations keep this order after Type's four: Activate, Deactivate, MouseEvent,
// KeyEvent, JoystickEvent, MouseButton, MouseMove, JoystickButton, JoystickAxes, Reserved,
// Frame. Screens that add operations add them after Frame.
class InteractionMode : public Type {
public:
  // MouseEvent kinds.
  static constexpr int32_t kMouseMove = 1;
  static constexpr int32_t kMouseLeftDown = 2;
  static constexpr int32_t kMouseLeftUp = 3;
  static constexpr int32_t kMouseLeftDoubleClick = 4;
  static constexpr int32_t kMouseRightDown = 5;
  static constexpr int32_t kMouseRightUp = 6;
  static constexpr int32_t kMouseRightDoubleClick = 7;
  // KeyEvent states.
  static constexpr int32_t kKeyDown = 1;
  static constexpr int32_t kKeyUp = 2;
  // JoystickEvent kinds (also the states JoystickButton takes).
  static constexpr int32_t kJoystickAxes = 0;
  static constexpr int32_t kJoystickButtonDown = 2;
  static constexpr int32_t kJoystickButtonUp = 3;
  // Frame results.
  static constexpr int32_t kFramePop = 1;   // the main loop pops the screen
  static constexpr int32_t kFrameKeep = 2;  // the screen stays

  // Pixel kinds of SwitchDisplayMode: 0 takes any; the two 16-bit layouts stand in for each
  // other.
  static constexpr int32_t kAnyPixelKind = 0;
  static constexpr int32_t kPixelKind1555 = 3;
  static constexpr int32_t kPixelKind565 = 4;

  // DrawText: a length of kWholeText draws up to the terminating zero.
  static constexpr int32_t kWholeText = -1;
  // Draw flags and opacity of a text cell.
  static constexpr int32_t kTextDrawFlags = 256;
  // The default font and the box whose first material's first image holds its glyphs.
  static constexpr const char* kDefaultFontName = "default.font";
  static constexpr const char* kDefaultFontBoxName = "default font.box";

  explicit InteractionMode(ShellContext* context);
  ~InteractionMode() override;
  InteractionMode(const InteractionMode&) = delete;
  InteractionMode& operator=(const InteractionMode&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;
  // Screens do not persist: both 0.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // The screen becomes the top; 0 refuses. Base: 1.
  virtual int Activate();
  // The screen stops being the top; 0 refuses. Base: 1.
  virtual int Deactivate();
  // A mouse event of kMouse... kind at (x, y). Base: 0.
  virtual int MouseEvent(int32_t kind, int32_t x, int32_t y);
  // A key went down (kKeyDown) or up (kKeyUp); code is the virtual-key code. Base: 0.
  virtual int KeyEvent(int32_t state, int32_t code);
  // kJoystickAxes with the stick position, or a button change with the last stick position.
  // Base: 0.
  virtual int JoystickEvent(int32_t kind, int32_t x, int32_t y);
  // A mouse button event: MouseEvent (kind, last mouse position).
  virtual int MouseButton(int32_t kind);
  // The mouse moved: stores the last mouse position, then MouseEvent (kMouseMove, x, y). The
  // client size is not used.
  virtual int MouseMove(int32_t x, int32_t y, int32_t width, int32_t height);
  // A joystick button changed: JoystickEvent (state, last stick position); the button number
  // is not passed on.
  virtual int JoystickButton(int32_t state, int32_t button);
  // The stick moved: stores the last stick position, then JoystickEvent (kJoystickAxes, x, y).
  // The ranges are not used.
  virtual int JoystickAxes(int32_t x, int32_t y, int32_t rangeX, int32_t rangeY);
  // Kept slot: nothing calls it. 0.
  virtual int Reserved(int32_t a, int32_t b);
  // Once per main-loop pass with the seconds since the last pass: kFrameKeep or kFramePop.
  // Base: kFrameKeep.
  virtual int Frame(float seconds);

  // Switches the view's display to a mode of that size and pixel kind (kAnyPixelKind: any):
  // nothing to do when the current mode already fits; else the first fitting hardware mode
  // (DisplayModeFlagHardware), or failing that the last fitting other mode, which the
  // hardware-only build refuses. The renderer then takes the display's size and the mode's
  // aspect. 1, or 0 when no mode fits or a step fails.
  int SwitchDisplayMode(int32_t width, int32_t height, int32_t kind);

  // Draws length characters of text (kWholeText: all) from (x, y) to the right with the
  // renderer's 2-D image drawing: a space advances 8 pixels, any other character draws its
  // font cell and advances by the cell's width; a character without a cell draws nothing.
  // Without a font the default font is used (loaded from the archive once). Nothing is drawn
  // without a font, a font image or a renderer.
  void DrawText(int32_t x, int32_t y, const char* text, int32_t length, FontCellArray* font,
                Image* fontImage);

  // One step of the view's world through its model's server (which runs the behaviours and
  // applies the queued changes): the server's Update result, 0 without a world or a server.
  int StepScene(float seconds);

  ShellContext* GetContext() const { return context; }

  // The hardware-only build (the Direct3D program) sets this at start-up: SwitchDisplayMode
  // then refuses modes without DisplayModeFlagHardware.
  static bool hardwareModesOnly;

  // Shared by every screen: the last mouse and stick positions.
  static int32_t lastMouseX;
  static int32_t lastMouseY;
  static int32_t lastStickX;
  static int32_t lastStickY;

protected:
  ShellContext* context;  // not owned
};

// The default font DrawText falls back on, as far as it loaded; all null before the first
// use and when the archive lacks it.
struct DefaultFont {
  FontCellArray* font = nullptr;  // shared archive object
  Model3D* box = nullptr;         // shared archive object
  Image* image = nullptr;         // the box's first material's first image
  bool tried = false;             // loaded at most once per run
};
DefaultFont& DefaultTextFont();
