// SplashScreenMode: the first screen, one picture centred on black for a few seconds, which
// then makes the main menu and gives it its place on the screen stack.
#pragma once

#include <cstdint>

#include "game/screens/interaction_mode.h"

class Image;
class MainMenuMode;
class Model3D;

class SplashScreenMode : public InteractionMode {
public:
  static constexpr float kShowSeconds = 6.0f;
  static constexpr int32_t kWidth = 640;
  static constexpr int32_t kHeight = 480;
  static constexpr int32_t kKeyEnter = 13;
  static constexpr int32_t kKeyEscape = 27;
  static constexpr const char* kBoxName = "menus\\Splash Screen.box";
  static constexpr const char* kMaterialName = "Splash Screen 640x480";

  explicit SplashScreenMode(ShellContext* context);
  // Deletes the main menu it made.
  ~SplashScreenMode() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  int Activate() override;
  // Releases the splash box.
  int Deactivate() override;
  // Enter and Escape end the wait.
  int KeyEvent(int32_t state, int32_t code) override;
  // Shows the picture; once the time is up the main menu replaces the splash (kFrameKeep), or
  // kFramePop when the picture is missing or the menu cannot take the place.
  int Frame(float seconds) override;

  float remaining = kShowSeconds;
  MainMenuMode* mainMenu = nullptr;
  Model3D* splashBox = nullptr;  // a share of the archive's object
  Image* splashImage = nullptr;
};
