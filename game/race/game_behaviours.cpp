// The game's behaviour creators: the standard module's hooks and the rider's creator.
#include "game/race/game_behaviours.h"

#include "game/race/gate_exec.h"
#include "game/rider/crf_exec.h"
#include "game/rider/wipeout_exec.h"
#include "scene/behaviours/standard_smart_solid_module.h"

void InstallGameBehaviourHooks() {
  SetGateCreatorRegistration(&RegisterGateCreator);
  SetCrashDebrisCreatorRegistration(&RegisterWipeoutCreator);
}

void InstallGameBehaviours() {
  InstallGameBehaviourHooks();
  StandardSmartSolidModule module;
  module.Install();
  RegisterCRFCreator();
}
