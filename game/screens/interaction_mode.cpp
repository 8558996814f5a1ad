// InteractionMode: the base behaviour of a screen's operations and the shared last mouse and
// stick positions.
#include "game/screens/interaction_mode.h"

#include "game/screens/shell_context.h"
#include "render/render_wrappers.h"
#include "scene/engine_models.h"
#include "scene/iserver.h"

// Gives a screen its neutral answers: activation succeeds, input returns 0 and a frame keeps the
// screen. Mouse and stick calls are funnelled into MouseEvent and JoystickEvent, so a derived
// screen can handle moves and buttons alike by overriding those two. Moves store their position in
// statics shared between screens; button calls carry no position and reuse the stored one, which
// is current only if the move was delivered first.
CRF_REGISTER_TYPE(InteractionMode, "InteractionMode", nullptr, Type::ClassRecord());

bool InteractionMode::hardwareModesOnly = false;
int32_t InteractionMode::lastMouseX = 0;
int32_t InteractionMode::lastMouseY = 0;
int32_t InteractionMode::lastStickX = 0;
int32_t InteractionMode::lastStickY = 0;

InteractionMode::InteractionMode(ShellContext* shell) : context(shell) {}

InteractionMode::~InteractionMode() = default;

TypeRecord* InteractionMode::GetType() { return ClassRecord(); }

int InteractionMode::Read(TypeIO&) { return 0; }

int InteractionMode::Write(TypeIO&) { return 0; }

int InteractionMode::Activate() { return 1; }

int InteractionMode::Deactivate() { return 1; }

int InteractionMode::MouseEvent(int32_t, int32_t, int32_t) { return 0; }

int InteractionMode::KeyEvent(int32_t, int32_t) { return 0; }

int InteractionMode::JoystickEvent(int32_t, int32_t, int32_t) { return 0; }

int InteractionMode::MouseButton(int32_t kind) { return MouseEvent(kind, lastMouseX, lastMouseY); }

int InteractionMode::MouseMove(int32_t x, int32_t y, int32_t, int32_t) {
  lastMouseX = x;
  lastMouseY = y;
  return MouseEvent(kMouseMove, x, y);
}

int InteractionMode::JoystickButton(int32_t state, int32_t) {
  return JoystickEvent(state, lastStickX, lastStickY);
}

int InteractionMode::JoystickAxes(int32_t x, int32_t y, int32_t, int32_t) {
  lastStickX = x;
  lastStickY = y;
  return JoystickEvent(kJoystickAxes, x, y);
}

int InteractionMode::Reserved(int32_t, int32_t) { return 0; }

int InteractionMode::Frame(float) { return kFrameKeep; }

// Walks from the view to its world to that world's server. A null at any step gives 0, so the
// caller cannot tell a missing world from an Update that returned 0.
int InteractionMode::StepScene(float seconds) {
  ModelView* view = context != nullptr ? context->view : nullptr;
  Model3D* world = view != nullptr ? ViewSystem::GetModel(view) : nullptr;
  IServer* server = world != nullptr ? GetModelServer(world) : nullptr;
  if (server == nullptr) return 0;
  return server->Update(seconds);
}
