// DemoContext and the demo-set steps: what `crf-data make DIR` runs to write the whole data set.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class Image;
class Model3D;
class Palette;
class Type;

// One object stored in the archive "engine.gbl": its entry name, kind (LibraryEntry::kKind...)
// and the object's binary persistence form.
struct ArchiveItem {
  std::string name;
  int32_t kind = 0;
  std::vector<uint8_t> bytes;
};

// What every step of the set shares: where the set goes, the set's palette, the archive being
// filled, progress and the worker count. Steps write loose files through it (paths in the
// game's form, "library\\tracks\\Trials 1.3dd", relative to the output folder) and add archive
// entries; the archive itself is written by the last step. The output calls are safe from
// several threads at once.
class DemoContext {
public:
  DemoContext(std::string outputDir, int threads, bool quiet);
  ~DemoContext();
  DemoContext(const DemoContext&) = delete;
  DemoContext& operator=(const DemoContext&) = delete;

  const std::string& OutputDir() const { return outputDir_; }
  int Threads() const { return threads_; }

  // The set's 256-colour palette. Until a step sets one, a default colour cube; the context
  // keeps its own copy.
  Palette& GetPalette() { return *palette_; }
  void SetPalette(const Palette& palette);

  // The host path of a game path below the output folder (backslashes become '/'); the
  // folders on the way are created. Empty when they cannot be.
  std::string HostPath(const std::string& gamePath);

  // Loose files. 1, or 0 with a message (Error) when the file cannot be written.
  int WriteBytes(const std::string& gamePath, const std::vector<uint8_t>& bytes);
  // A model file: the header (magic "R3DD", the current version) and the model's body.
  int WriteModel(const std::string& gamePath, Model3D& model);
  // An image in the form its extension names (".tga" through the TGA filter, ".image" native).
  int WriteImage(const std::string& gamePath, Image& image);

  // Named textures (the textures step adds them; the context owns them). Worlds take the ones
  // they find and draw the rest in flat colours. FindTexture gives null for an unknown name.
  void AddTexture(const std::string& name, Image* image);
  Image* FindTexture(const std::string& name);

  // Archive entries; an entry added twice under one name (any case) replaces the first.
  // The object's binary form is taken now.
  int AddToArchive(const std::string& name, int32_t kind, Type& object);
  std::vector<ArchiveItem> ArchiveItems();

  // A line of progress ("worlds: Trials 1 (3/20)") on standard error unless quiet.
  void Progress(const std::string& line);
  // Records a failure; the run fails at the end of its step.
  void Error(const std::string& message);
  bool Failed();
  std::vector<std::string> Errors();

  // Runs work(i) for i = 0..count-1, each index once, on up to Threads() threads. The engine's
  // lists share one node pool, so work on threads must not make or change engine lists (models,
  // materials, image lists); plain images and buffers are fine.
  void ParallelFor(int count, const std::function<void(int)>& work);
  // The same spread over up to Threads() worker processes, for work that builds whole models.
  // With more than one worker, work runs in a copy of the program: it may write files, report
  // progress and errors, but what it changes in memory (archive entries, textures) is lost.
  void ParallelProcesses(int count, const std::function<void(int)>& work);

private:
  std::string outputDir_;
  int threads_;
  bool quiet_;
  Palette* palette_;
  std::mutex mutex_;
  std::vector<ArchiveItem> archive_;
  std::vector<std::string> errors_;
  std::vector<std::pair<std::string, Image*>> textures_;
};

// One step of the set: a name for progress and the function that makes its part. Steps run in
// list order; each returns 1, or 0 after reporting through DemoContext::Error.
struct DemoStep {
  const char* name;
  int (*run)(DemoContext& context);
};

// The steps in order. Palette first (every image is made for it), the archive last.
const std::vector<DemoStep>& DemoSteps();

// Writes the whole set into outputDir. 1 on success; 0 after printing the failures.
int MakeDemoData(const std::string& outputDir, int threads, bool quiet);

// The built-in steps.
int MakeDemoTopLevelImages(DemoContext& context);  // "palette.tga", "GamePalette.tga", loading pictures
int MakeDemoWorlds(DemoContext& context);          // the twenty tracks
int WriteDemoArchive(DemoContext& context);        // "engine.gbl" from every entry added
// The asset steps: the set's palette (set on the context) and the shared textures by name
// ("grass", "dirt", "rock", "wood", "bark", "leaves", "sand", "water", "metal").
int MakeDemoPaletteAndTextures(DemoContext& context);
// The boxes a race merges, their software overlays and "empty.box" (loose under "library\\" and
// in the archive), and "camera.image".
int MakeDemoBoxes(DemoContext& context);
// The five bitmap fonts (".font" cells) and their boxes, in the archive and loose.
int MakeDemoFonts(DemoContext& context);
// The menu pages (".mnu"), their boxes, the preview models, the high-score and splash boxes.
int MakeDemoMenus(DemoContext& context);
