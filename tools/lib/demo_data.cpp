// DemoContext and the demo-set steps: what `crf-data make DIR` runs to write the whole data set.
#include "tools/lib/demo_data.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <new>
#include <atomic>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include "core/file_filter.h"
#include "core/filter_tga.h"
#include "core/image.h"
#include "core/palette.h"
#include "core/str.h"
#include "platform/files.h"
#include "scene/file_version.h"
#include "scene/model3d.h"
#include "tools/lib/archive_writer.h"
#include "tools/lib/demo_sounds.h"
#include "tools/lib/memory_writer.h"

namespace {

// The palette every image is made for until the palette step sets the set's own: a 6 x 7 x 6
// colour cube after four greys.
void FillDefaultPalette(Palette& palette) {
  // Colours are stored blue, green, red, three bytes to an entry. The four greys and the 6 * 7 * 6
  // = 252 cube entries fill exactly 256, so a changed loop bound needs another changed to match.
  uint8_t bgr[Palette::kColourBytes] = {};
  int i = 0;
  for (; i < 4; ++i) {
    const uint8_t v = static_cast<uint8_t>(i * 85);
    bgr[3 * i] = bgr[3 * i + 1] = bgr[3 * i + 2] = v;
  }
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 7; ++g)
      for (int b = 0; b < 6; ++b, ++i) {
        bgr[3 * i] = static_cast<uint8_t>(b * 51);
        // Multiplying before dividing keeps the uneven step exact enough to reach full green: the
        // seven levels are 0, 42, 85, 127, 170, 212 and 255.
        bgr[3 * i + 1] = static_cast<uint8_t>(g * 255 / 6);
        bgr[3 * i + 2] = static_cast<uint8_t>(r * 51);
      }
  palette.SetColours(bgr, 0, Palette::kColourCount);
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower is only defined for EOF and unsigned char values, so a byte above 127 goes through
    // unsigned char first.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

// A thread count below 1 becomes 1, which makes ParallelFor and ParallelProcesses run all the work
// on the caller.
DemoContext::DemoContext(std::string outputDir, int threads, bool quiet)
    : outputDir_(std::move(outputDir)), threads_(std::max(1, threads)), quiet_(quiet),
      palette_(new Palette()) {
  FillDefaultPalette(*palette_);
}

DemoContext::~DemoContext() {
  for (auto& texture : textures_) delete texture.second;
  delete palette_;
}

void DemoContext::SetPalette(const Palette& palette) {
  // The colours are copied into the existing object, so a reference taken earlier from GetPalette
  // stays valid and shows the new colours.
  palette_->SetColours(palette.colours, 0, Palette::kColourCount);
}

std::string DemoContext::HostPath(const std::string& gamePath) {
  std::string relative = gamePath;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  const std::filesystem::path path = std::filesystem::path(outputDir_) / relative;
  std::error_code error;
  // With an error_code argument a failure is reported here and not thrown; folders that already
  // exist are no error.
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return std::string();
  return path.string();
}

int DemoContext::WriteBytes(const std::string& gamePath, const std::vector<uint8_t>& bytes) {
  const std::string path = HostPath(gamePath);
  PlatformFile* file = path.empty() ? nullptr : FileOpen(path.c_str(), "wb");
  if (file == nullptr) {
    Error(gamePath + ": cannot be created");
    return 0;
  }
  const bool written = FileWrite(file, bytes.data(), bytes.size()) == bytes.size();
  // The file is closed even after a short write, and the close result counts too, since buffered
  // bytes may only fail to reach the disk at that point.
  const bool closed = FileClose(file) == 0;
  if (!written || !closed) {
    FileRemove(path.c_str());
    Error(gamePath + ": cannot be written");
    return 0;
  }
  return 1;
}

int DemoContext::WriteModel(const std::string& gamePath, Model3D& model) {
  MemoryWriter stream;
  Str magic(kModelMagics[0]);
  Str version(kCurrentFileVersion);
  // The order of the writes is the file's layout, and the chain stops at the first failure. All of
  // it goes to memory first, so a model that fails to write leaves no file behind.
  if (!magic.Write(stream) || !version.Write(stream) || !model.Write(stream) || !stream.Good()) {
    Error(gamePath + ": the model cannot be written");
    return 0;
  }
  return WriteBytes(gamePath, stream.Bytes());
}

int DemoContext::WriteImage(const std::string& gamePath, Image& image) {
  const std::string path = HostPath(gamePath);
  if (path.empty() || !image.Save(path.c_str())) {
    if (!path.empty()) FileRemove(path.c_str());
    Error(gamePath + ": the image cannot be written");
    return 0;
  }
  return 1;
}

int DemoContext::AddToArchive(const std::string& name, int32_t kind, Type& object) {
  ArchiveItem item;
  item.name = name;
  item.kind = kind;
  MemoryWriter stream;
  // The object is written out before the lock is taken. Threads then do not wait for each other's
  // objects, and Error, which locks the same non-recursive mutex, is not called while it is held.
  if (!object.Write(stream) || !stream.Good()) {
    Error(name + ": cannot be stored in the archive");
    return 0;
  }
  item.bytes = std::move(stream.Bytes());
  std::lock_guard<std::mutex> lock(mutex_);
  for (ArchiveItem& existing : archive_) {
    if (SameNameIgnoringCase(existing.name, name)) {
      // The new bytes take the old entry's place in the list, so the archive order is that of the
      // first adding.
      existing = std::move(item);
      return 1;
    }
  }
  archive_.push_back(std::move(item));
  return 1;
}

std::vector<ArchiveItem> DemoContext::ArchiveItems() {
  std::lock_guard<std::mutex> lock(mutex_);
  return archive_;
}

void DemoContext::AddTexture(const std::string& name, Image* image) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& texture : textures_) {
    // Unlike archive names, texture names must match in case. Replacing deletes the old image, so
    // a pointer FindTexture gave for it must not be kept across this call.
    if (texture.first == name) {
      delete texture.second;
      texture.second = image;
      return;
    }
  }
  textures_.emplace_back(name, image);
}

Image* DemoContext::FindTexture(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& texture : textures_) {
    if (texture.first == name) return texture.second;
  }
  return nullptr;
}

void DemoContext::Progress(const std::string& line) {
  if (quiet_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  std::fprintf(stderr, "crf-data make: %s\n", line.c_str());
}

void DemoContext::Error(const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  errors_.push_back(message);
}

bool DemoContext::Failed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !errors_.empty();
}

std::vector<std::string> DemoContext::Errors() {
  std::lock_guard<std::mutex> lock(mutex_);
  return errors_;
}

void DemoContext::ParallelFor(int count, const std::function<void(int)>& work) {
  const int workers = std::min(threads_, count);
  if (workers <= 1) {
    for (int i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < workers; ++t) {
    pool.emplace_back([&]() {
      // The shared counter gives each index to one thread, and a thread that finishes early simply
      // takes the next. A thread stops when the number it draws is count or more.
      for (int i = next++; i < count; i = next++) work(i);
    });
  }
  // The threads use next, count and work by reference, so they must all end before this call
  // returns.
  for (std::thread& thread : pool) thread.join();
}

void DemoContext::ParallelProcesses(int count, const std::function<void(int)>& work) {
  const int workers = std::min(threads_, count);
  if (workers <= 1) {
    for (int i = 0; i < count; ++i) work(i);
    return;
  }
  // A forked child inherits a copy of unwritten output buffers; without these flushes the same
  // text could be printed more than once.
  std::fflush(stdout);
  std::fflush(stderr);
  std::vector<pid_t> children;
  for (int w = 0; w < workers; ++w) {
    // Processes share no counter, so the split is fixed: with 20 indices and 8 workers, worker 3
    // does 3, 11 and 19.
    const pid_t pid = fork();
    if (pid == 0) {
      // The worker: every workers-th index from its own, then its errors as its status.
      for (int i = w; i < count; i += workers) work(i);
      const std::vector<std::string> errors = Errors();
      for (const std::string& error : errors) std::fprintf(stderr, "crf-data make: %s\n", error.c_str());
      std::fflush(stderr);
      // _exit leaves out the exit handlers and static destructors copied from the parent. It does
      // not flush stdio either, hence the fflush before it.
      _exit(errors.empty() ? 0 : 1);
    }
    if (pid < 0) {
      // No more processes: the rest of the indices run here.
      for (int i = w; i < count; i += workers) work(i);
      continue;
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    // A child killed by a signal counts as failed, as does one with a non-zero status. Only the
    // failure reaches this process's error list, not the child's messages.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      Error("a worker failed (its messages are above)");
  }
}

int WriteDemoArchive(DemoContext& context) {
  return context.WriteBytes("engine.gbl", BuildArchive(context.ArchiveItems()));
}

const std::vector<DemoStep>& DemoSteps() {
  // Each part of the set is one step; a new part adds its line here.
  static const std::vector<DemoStep> steps = {
      {"palette and textures", MakeDemoPaletteAndTextures},
      {"loading pictures and palettes", MakeDemoTopLevelImages},
      {"boxes", MakeDemoBoxes},
      {"fonts", MakeDemoFonts},
      {"menus", MakeDemoMenus},
      {"worlds", MakeDemoWorlds},
      {"sounds and music", MakeDemoSounds},
      {"archive", WriteDemoArchive},
  };
  return steps;
}

int MakeDemoData(const std::string& outputDir, int threads, bool quiet) {
  // Pictures are written through the image filters: the TGA filter must be among them.
  static Filter_TGA tgaFilter;
  // The comma expression registers the filter and yields true; as a static initialiser it runs
  // once however often this function is called. The filter is static as well, so it outlives the
  // call.
  static const bool registered = (RegisterImageFilter(&tgaFilter), true);
  (void)registered;
  DemoContext context(outputDir, threads, quiet);
  for (const DemoStep& step : DemoSteps()) {
    context.Progress(std::string(step.name) + "...");
    const int ok = step.run(context);
    // Both tests matter: an error recorded through the context stops the run even when the step
    // itself returns 1.
    if (!ok || context.Failed()) {
      for (const std::string& error : context.Errors())
        std::fprintf(stderr, "crf-data make: %s\n", error.c_str());
      if (context.Errors().empty())
        std::fprintf(stderr, "crf-data make: step \"%s\" failed\n", step.name);
      return 0;
    }
  }
  return 1;
}
