// Where the track worlds are: the local "library\" folder or a drive's install folder.
#pragma once

#include <cstddef>

// Sets prefix (capacity bytes, at least 64) to the folder prefix of the track worlds: empty for
// the local "library\" folder, else a drive letter, a colon and "\install\data\max\library\".
// 1 when "library\tracks\single track 1.3dd" opens here or on the first of the drives D: to Z:
// that holds it under "\install\data\max\library\"; otherwise shows its own message box and
// returns 0.
int LocateDataFolder(char* prefix, size_t capacity);
