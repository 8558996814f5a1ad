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
