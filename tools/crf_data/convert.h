// Image conversion of crf-data: ".tga" and ".image" files through the engine's loaders and savers.
#pragma once

#include <string>

// Loads the image in, then saves it as out; each name's extension (".tga" or ".image", any
// letter case) picks the engine's native form or the TGA filter. 1, or 0 with a message in
// error; a save that fails removes what it wrote of out.
int ConvertImage(const char* in, const char* out, std::string& error);
