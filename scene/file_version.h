// Model stream versions: the ten version strings, the global fileVersion and the record revision field.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "core/type_io.h"

// The version strings in the order of the engine's releases, oldest first. The order is that
// of this list, not of the numbers in the strings.
inline constexpr const char* kFileVersionV7_7_96 = "V7.7.96";
inline constexpr const char* kFileVersionV6_2_97 = "V6.2.97";
inline constexpr const char* kFileVersionV6_17_97 = "V6.17.97";
inline constexpr const char* kFileVersionV6_32_97 = "V6.32.97";
inline constexpr const char* kFileVersionV7_5_97 = "V7.5.97";
inline constexpr const char* kFileVersionV7_6_97 = "V7.6.97";
inline constexpr const char* kFileVersionV7_13_97 = "V7.13.97";
inline constexpr const char* kFileVersionV7_30_97 = "V7.30.97";
inline constexpr const char* kFileVersionV8_1_97 = "V8.1.97";
inline constexpr const char* kFileVersionV8_14_97 = "V8.14.97";

// The version this build writes; records of it begin with their revision.
inline constexpr const char* kCurrentFileVersion = kFileVersionV8_14_97;

inline constexpr int kFileVersionCount = 10;
// The ten strings, oldest first; the last is the current version.
extern const char* const kFileVersions[kFileVersionCount];

// Version string of the model stream being read. Set by the model file's header check and by
// a server before it reads saved object records; compared byte for byte.
extern Str fileVersion;

// Position of a version string in the list (0 oldest .. 9 current); -1 for a null text or a
// string that is not in the list.
int VersionIndex(const Str& version);
int VersionIndex(const char* version);

// True when fileVersion is one of the nine older strings: its records carry no revision.
bool FileVersionIsOlder();

// True when fileVersion is the given version or a newer one in the list's order. A fileVersion
// that is not in the list counts as the current version, as it does for the revision field;
// a version argument that is not in the list gives false.
bool FileVersionAtLeast(const char* version);

// Begins a record: when fileVersion is none of the nine older strings, reads the int32
// revision; otherwise sets revision to 0 and reads nothing. 1, or 0 when the read fails (the
// stream then has kErrRead).
int ReadRevision(TypeIO& stream, int32_t& revision);

// Begins a record of the current layout with its class's current revision. 1 when the
// stream is good afterwards.
int WriteRevision(TypeIO& stream, int32_t revision);
