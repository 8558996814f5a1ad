// Fuzzes Library::Load and every entry of the archive it read: shared loads, repeated shares
// and releases, loads into targets, and the entry names as loose-file lookups.
//
// The input is the whole "engine.gbl". After each operation the archive must be closed again,
// a share must hand out the object already held, and the last release must destroy it.
#include <cstddef>
#include <cstdint>

#include "core/library.h"
#include "core/type.h"
#include "fuzz/fuzz_support.h"
#include "scene/file_version.h"

namespace {

// Entries looked at per input; the table itself may be longer.
constexpr int32_t kMaxEntries = 64;

MemoryFileSystem& Files() {
  static MemoryFileSystem& files = [] () -> MemoryFileSystem& {
    MemoryFileSystem& made = FuzzFiles();
    // Loose files that names from the input may reach, inside the folder and outside it.
    const std::string palette(768, '\x11');
    made.AddFile("library/colours.pal", palette);
    made.AddFile("library/sub/colours.pal", palette);
    made.AddFile("outside.pal", palette);
    return made;
  }();
  return files;
}

void CheckClosed(Library& library) {
  Check(library.openCount == 0);
  Check(Files().OpenCount() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFileSystem& files = Files();
  files.AddFile("engine.gbl", data, size);
  // Archive models are bodies of the current version.
  fileVersion.Assign(kCurrentFileVersion);

  Library library;
  library.Load("engine.gbl");
  CheckClosed(library);

  Library looseOnly;
  const int32_t n = library.Count() < kMaxEntries ? library.Count() : kMaxEntries;
  for (int32_t i = 0; i < n; ++i) {
    LibraryEntry* entry = static_cast<LibraryEntry*>(library.At(i));
    const char* name = entry->name.Text();
    LibraryEntry* found = library.FindEntry(name);
    if (found == nullptr) continue;  // a null name

    Type* shared = library.Get(nullptr, name, 0);
    CheckClosed(library);
    if (shared != nullptr) {
      Check(found->object == shared && found->shareCount == 1);
      Check(library.Get(nullptr, name, 0) == shared);
      Check(found->shareCount == 2);
      library.Release(shared);
      library.Release(shared);
      Check(found->object == nullptr && found->shareCount == 0);
    } else {
      Check(found->object == nullptr && found->shareCount == 0);
    }

    Type* target = LibraryEntry::CreateObject(found->kind);
    if (target != nullptr) {
      Type* filled = library.Get(target, name, 0);
      Check(filled == nullptr || filled == target);
      Check(found->object == nullptr && found->shareCount == 0);
      CheckClosed(library);
      delete target;
    }

    // The same name as a loose file: only names inside the folder may reach a file.
    Type* loose = looseOnly.Get(nullptr, name, 1);
    if (loose != nullptr) {
      Check(Library::IsSafeName(name));
      looseOnly.Release(loose);
    }
    CheckClosed(looseOnly);
  }
  return 0;
}
