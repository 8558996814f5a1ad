// Model stream versions: the version list, fileVersion and the revision field every record begins with.
#include "scene/file_version.h"

#include <cstring>

// Maps a stream's version text to its position in this table, so that age goes by list order and
// not by digits: V7.7.96 is 0 and V8.14.97 is 9. ReadRevision must come first in a record; for
// positions 0 to 8 it takes nothing from the stream and reports revision 0.
const char* const kFileVersions[kFileVersionCount] = {
    kFileVersionV7_7_96,  kFileVersionV6_2_97,  kFileVersionV6_17_97, kFileVersionV6_32_97,
    kFileVersionV7_5_97,  kFileVersionV7_6_97,  kFileVersionV7_13_97, kFileVersionV7_30_97,
    kFileVersionV8_1_97,  kFileVersionV8_14_97};

Str fileVersion;

namespace {
constexpr int kCurrentIndex = kFileVersionCount - 1;
}  // namespace

int VersionIndex(const char* version) {
  if (version == nullptr) return -1;
  for (int i = 0; i < kFileVersionCount; ++i) {
    if (std::strcmp(version, kFileVersions[i]) == 0) return i;
  }
  return -1;
}

int VersionIndex(const Str& version) { return VersionIndex(version.Text()); }

bool FileVersionIsOlder() {
  const int index = VersionIndex(fileVersion);
  return index >= 0 && index < kCurrentIndex;
}

bool FileVersionAtLeast(const char* version) {
  const int wanted = VersionIndex(version);
  if (wanted < 0) return false;
  int index = VersionIndex(fileVersion);
  // An unlisted text counts as position 9, in line with FileVersionIsOlder, which is false for -1.
  if (index < 0) index = kCurrentIndex;
  return index >= wanted;
}

int ReadRevision(TypeIO& stream, int32_t& revision) {
  revision = 0;
  if (FileVersionIsOlder()) return 1;
  int32_t stored = 0;
  stream.ReadInt(stored);
  if (!stream.Good()) return 0;
  revision = stored;
  return 1;
}

int WriteRevision(TypeIO& stream, int32_t revision) {
  stream.WriteInt(revision);
  return stream.Good() ? 1 : 0;
}
