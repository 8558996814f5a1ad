// What both programs' entry points share: the command line rebuilt from the arguments, the
// splash screen as the first screen, and the game's start-up.
#pragma once

#include <new>
#include <string>

#include "game/screens/shell_context.h"
#include "game/screens/splash_screen.h"
#include "game/shell/startup.h"
#include "platform/fluidsynth/fluidsynth_midi_stream.h"
#include "platform/midi_stream.h"
#include "platform/sdl/sdl_audio_output.h"
#include "platform/wave_output.h"

inline InteractionMode* MakeSplashScreen() {
  return new (std::nothrow) SplashScreenMode(&shellContext);
}

// The arguments as one command line, as the system hands it to the game: an argument holding
// white space or nothing travels in double quotes.
inline std::string JoinArguments(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!line.empty()) line += ' ';
    const bool quote = arg.empty() || arg.find_first_of(" \t\r\n") != std::string::npos;
    line += quote ? "\"" + arg + "\"" : arg;
  }
  return line;
}

inline int RunProgram(int argc, char** argv, const StartupVariant& variant) {
  // The real sound back-ends: SDL audio with our mixer, FluidSynth for music. Without a device
  // or the sound font each says so once and the game runs silent.
  SetWaveOutput(SdlWaveOutputBackend());
  SetMidiStreamService(FluidSynthMidiStreamBackend());
  SetStartupVariant(variant);
  SetFirstScreenFactory(MakeSplashScreen);
  return GameMain(JoinArguments(argc, argv).c_str());
}
