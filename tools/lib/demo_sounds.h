// Demo sounds: the game's sound effects, voices and ambient loops synthesised from code, the
// music as a Standard MIDI File of our own, and the sound boxes that hold them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DemoContext;
class Model3D;

// One synthesised sound: 16-bit mono PCM at its rate.
struct DemoWave {
  std::string name;         // the name the game looks it up by
  int32_t rate = 22050;
  std::vector<int16_t> samples;
};

// Voices used in the riders' sound names: the player's rider % 6 and the computer riders'
// skins 1..6; cheers are numbered 1..7 and wipeouts 1..3 (the top numbers come up only when the
// generator gives its largest value).
constexpr int kDemoVoices = 7;
constexpr int kDemoCheers = 7;
constexpr int kDemoWipeouts = 3;

// Names of the race's effect sounds ("sounds.box"), in box order.
std::vector<std::string> DemoRaceSoundNames();
// Names of the ambient sounds the tracks' sound players name ("ambient sounds.box"), waves
// first, then the music.
std::vector<std::string> DemoAmbientSoundNames();
// The music's sound name and its file.
constexpr const char* kDemoMusicName = "ambient music";

// The wave of a sound by name (any name of the lists above except the music, or "Over", "Pick",
// "clap", "click"); empty samples for an unknown name. Deterministic.
DemoWave MakeDemoWave(const std::string& name);
// The music: format 1, a tempo track and three instrument tracks, looping cleanly.
std::vector<uint8_t> MakeDemoMusic();

// The file a sound of the set is loaded from, in the game's form ("library\\sounds\\x.wav").
std::string DemoSoundFile(const std::string& name, const char* extension);

// Adds the menus' sounds "Over" and "Pick" (to "menus\\menus.box") and the high-score screen's
// "clap" and "click" (to "menus\\HighScore.box") as wave sounds holding their samples: those
// boxes are never bound to a sound device. 1, or 0 without memory.
int AddDemoMenuSounds(Model3D& box);
int AddDemoHighScoreSounds(Model3D& box);

// The step: the sound files under "library\\sounds\\", "sounds.box" and "ambient sounds.box"
// (placeholders naming those files, which the wave and MIDI devices load when a race binds the
// world), loose and in the archive.
int MakeDemoSounds(DemoContext& context);
