// The SDL back-ends of the window, input, screen, canvas, joystick and message-box services.
#pragma once

class BufferedInput;
class CanvasPresenter;
class FullscreenSurfaces;
class JoystickSource;
class MessageBoxSink;
class WindowSystem;

WindowSystem* SdlWindowSystemInstance();
BufferedInput* SdlBufferedInputInstance();
FullscreenSurfaces* SdlFullscreenSurfacesInstance();
CanvasPresenter* SdlCanvasPresenterInstance();
JoystickSource* SdlJoystickSourceInstance();
MessageBoxSink* SdlMessageBoxSinkInstance();

struct PlatformWindow;
// The XRGB word shown at (x, y) of an SDL window's surface; 1, or 0 outside it or without one.
int SdlReadWindowPixel(PlatformWindow* window, int x, int y, unsigned* xrgb);
// Queues an SDL focus change for the window, as the system sends one (tests of lost surfaces).
void SdlPushFocusChange(PlatformWindow* window, int gained);
// Queues SDL input for the window as the system sends it (tests of the input paths): a key by its
// SDL scan code and key code, a mouse motion by its deltas, a left (0) or right (1) button.
void SdlPushKey(PlatformWindow* window, int scanCode, int keyCode, int down);
void SdlPushMouseMotion(PlatformWindow* window, int dx, int dy);
void SdlPushMouseButton(PlatformWindow* window, int button, int down);
