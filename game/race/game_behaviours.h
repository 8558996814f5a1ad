// The game's behaviour creators in the standard module's order: the hooks for "Gate" and
// "Wipeout", installed before the module, and the rider's "CRF" creator after it.
#pragma once

// Points the standard module's gate and crash-debris hooks at RegisterGateCreator and
// RegisterWipeoutCreator. Start-up and tools that load race worlds call it before installing
// the module.
void InstallGameBehaviourHooks();

// Installs the hooks, the standard module (Region, Sound play, Define camera, Height Field,
// Gate, Projectile, Wipeout) and then the "CRF" creator, as start-up does.
void InstallGameBehaviours();
