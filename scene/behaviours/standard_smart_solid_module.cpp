// StandardSmartSolidModule: installs the standard creators and the game's two in their order.
#include "scene/behaviours/standard_smart_solid_module.h"

#include "scene/behaviours/define_camera.h"
#include "scene/behaviours/height_field_exec.h"
#include "scene/behaviours/projectile_exec.h"
#include "scene/behaviours/region_exec.h"
#include "scene/behaviours/sound_play_exec.h"

namespace {

// Fills the creator list by calling registration functions in a fixed order, two of them through
// these pointers. They belong to the file and not to a module object, so they outlast each
// short-lived module. Install reads them as it runs, so a pointer set afterwards counts only from
// the next Install.
CreatorRegistration gateRegistration = nullptr;
CreatorRegistration crashDebrisRegistration = nullptr;

}  // namespace

StandardSmartSolidModule::StandardSmartSolidModule()
    : ExternalModule(kName, kAuthor, kCategory, kVersion, kInterfaceVersion) {}

TypeRecord* StandardSmartSolidModule::GetType() { return ExternalModule::ClassRecord(); }

int StandardSmartSolidModule::Install() {
  RegisterRegionCreator();
  RegisterSoundPlayCreator();
  RegisterDefineCameraCreator();
  RegisterHeightFieldCreator();
  // A null hook is skipped silently and the result is still 1, so callers cannot tell from it that
  // a creator was left out.
  if (gateRegistration != nullptr) gateRegistration();
  RegisterProjectileCreator();
  if (crashDebrisRegistration != nullptr) crashDebrisRegistration();
  return 1;
}

void SetGateCreatorRegistration(CreatorRegistration registration) {
  gateRegistration = registration;
}

void SetCrashDebrisCreatorRegistration(CreatorRegistration registration) {
  crashDebrisRegistration = registration;
}

CreatorRegistration GateCreatorRegistration() { return gateRegistration; }

CreatorRegistration CrashDebrisCreatorRegistration() { return crashDebrisRegistration; }
