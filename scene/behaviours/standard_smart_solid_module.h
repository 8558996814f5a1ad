// StandardSmartSolidModule: the module that installs the standard behaviour creators, and the
// hooks through which the game adds its gate and crash-debris creators in their places.
#pragma once

#include <cstdint>

#include "core/external_module.h"

// Installs, in this order: Region, Sound play, Define camera, Height Field, Gate, Projectile,
// Wipeout. Each run appends them to smartSolidCreators again; the creators themselves are
// built once. Programs build the module on the stack, install it and drop it, both at start-up
// and before a tool loads worlds (objects whose behaviour has no creator do not load).
class StandardSmartSolidModule : public ExternalModule {
public:
  static constexpr const char* kName = "Standard SmartSolid classes";
  static constexpr const char* kAuthor = "Vantelle";
  static constexpr const char* kCategory = "Multi";
  static constexpr int32_t kVersion = 517;

  StandardSmartSolidModule();
  // ExternalModule's record: the module is no class of its own.
  TypeRecord* GetType() override;
  // Registers the creators in the order above; 1.
  int Install() override;
};

// ---- The game's creators ---------------------------------------------------------------------
// "Gate" (GateExec) and "Wipeout" (WipeoutExec) belong to the game, which the scene library must
// not name. The game installs its registration functions here (RegisterGateCreator and the
// crash-debris creator's) before the module is installed, at program start and in tools that
// load worlds; Install then calls them in their places. While a hook is unset its creator is
// simply left out of the list. A hook is called on every Install, so it must build its creator
// once and add it to smartSolidCreators on every call, as the standard Register... functions do.
using CreatorRegistration = void (*)();
void SetGateCreatorRegistration(CreatorRegistration registration);
void SetCrashDebrisCreatorRegistration(CreatorRegistration registration);
CreatorRegistration GateCreatorRegistration();
CreatorRegistration CrashDebrisCreatorRegistration();
