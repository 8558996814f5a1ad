// Writes the seed corpus of the sound list fuzzer: sound lists written by SoundList::Write, in
// binary and text form, and a stream whose second item has a kind no class reads.
#include <cstdint>
#include <functional>
#include <string>

#include "audio_net/sound.h"
#include "core/file_io.h"
#include "fuzz/fuzz_support.h"

namespace {


bool Seed(const char* folder, const std::string& name, uint8_t mode,
          const std::function<void(FileIO&)>& write) {
  std::string stream;
  if (!FuzzStream(FuzzFormat(mode), &stream, write)) return false;
  return WriteSeed(folder, name, mode, stream);
}

Sound* Named(const char* name, const char* fileName) {
  Sound* s = new Sound();
  s->name.Assign(name);
  s->fileName.Assign(fileName);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const char* folder = SeedFolder(argc, argv);
  if (folder == nullptr) return 2;
  bool ok = true;
  for (uint8_t format : {uint8_t{0}, kFuzzBinary}) {
    const std::string suffix = format ? "-bin" : "-txt";
    ok &= Seed(folder, "library" + suffix, format, [](FileIO& io) {
      SoundList list;
      list.Append(Named("engine", "sounds\\engine.wav"));
      list.Append(Named("crowd", "sounds\\crowd.waveSound"));
      list.Append(Named("music", "music\\title.mid"));
      list.Append(new Sound());
      list.Write(io);
    });
    ok &= Seed(folder, "empty" + suffix, format, [](FileIO& io) { SoundList().Write(io); });
    ok &= Seed(folder, "kinds" + suffix, format, [](FileIO& io) {
      // One item of each kind, and one of no kind, as the list writes them.
      const int32_t kinds[] = {SoundList::kKindSound, SoundList::kKindWaveSound,
                               SoundList::kKindMIDISound, 7};
      io.WriteInt(4);
      for (int32_t kind : kinds) {
        Sound item;
        item.name.Assign("v");
        item.fileName.Assign("v.wav");
        io.WriteInt(0).WriteInt(kind);
        item.Write(io);
      }
    });
  }
  SetFileSystem(nullptr);
  return ok ? 0 : 1;
}
