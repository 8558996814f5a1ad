// Writes the seed corpus of the sound list fuzzer: sound lists written by SoundList::Write, in
// binary and text form, and a stream whose second item has a kind no class reads.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "audio_net/sound.h"
#include "core/file_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"

namespace {

constexpr uint8_t kBinary = 0x01;

MemoryFileSystem files;

bool Seed(const char* folder, const std::string& name, uint8_t mode,
          const std::function<void(FileIO&)>& write) {
  FileIO io("stream.dat");
  if (!io.Open((mode & kBinary) ? TypeIO::kFormatBinary : TypeIO::kFormatText, TypeIO::kWrite)) {
    return false;
  }
  write(io);
  io.Close();
  std::string bytes(1, static_cast<char>(mode));
  std::string stream;
  files.GetFile("stream.dat", &stream);
  bytes += stream;
  const std::string path = std::string(folder) + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

Sound* Named(const char* name, const char* fileName) {
  Sound* s = new Sound();
  s->name.Assign(name);
  s->fileName.Assign(fileName);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  SetFileSystem(&files);
  bool ok = true;
  for (uint8_t format : {uint8_t{0}, kBinary}) {
    const std::string suffix = format ? "-bin" : "-txt";
    ok &= Seed(argv[1], "library" + suffix, format, [](FileIO& io) {
      SoundList list;
      list.Append(Named("engine", "sounds\\engine.wav"));
      list.Append(Named("crowd", "sounds\\crowd.waveSound"));
      list.Append(Named("music", "music\\title.mid"));
      list.Append(new Sound());
      list.Write(io);
    });
    ok &= Seed(argv[1], "empty" + suffix, format, [](FileIO& io) { SoundList().Write(io); });
    ok &= Seed(argv[1], "kinds" + suffix, format, [](FileIO& io) {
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
