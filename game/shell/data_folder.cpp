// Finding the track worlds: here first, then drives D: to Z: (mapped by the platform's files).
#include "game/shell/data_folder.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/message_box.h"

namespace {

constexpr const char* kLocalProbe = "library\\tracks\\single track 1.3dd";
constexpr const char* kDriveProbe = "%c:\\install\\data\\max\\library\\tracks\\single track 1.3dd";

bool Opens(const char* path) {
  PlatformFile* f = FileOpen(path, "rb");
  if (f == nullptr) return false;
  FileClose(f);
  return true;
}

// Cuts text after its backslash before the last one: "F:\a\b\tracks\x.3dd" -> "F:\a\b\".
void CutToLibraryFolder(char* text) {
  char* last = std::strrchr(text, '\\');
  if (last == nullptr) return;
  *last = '\0';
  last = std::strrchr(text, '\\');
  if (last != nullptr) last[1] = '\0';
}

}  // namespace

int LocateDataFolder(char* prefix, size_t capacity) {
  if (Opens(kLocalProbe)) {
    prefix[0] = '\0';
    return 1;
  }
  for (char drive = 'D'; drive <= 'Z'; ++drive) {
    std::snprintf(prefix, capacity, kDriveProbe, drive);
    if (Opens(prefix)) {
      CutToLibraryFolder(prefix);
      return 1;
    }
  }
  prefix[0] = '\0';
  MessageBoxShow(
      nullptr, "Required data files are missing or corrupted; you may need to reinstall Crestfall.",
      "Error", MESSAGE_BOX_ERROR);
  return 0;
}
