// Image conversion of crf-data: ".tga" and ".image" files through the engine's loaders and savers.
#include "tools/crf_data/convert.h"

#include "core/image.h"
#include "platform/files.h"
#include "tools/crf_data/dump.h"

int ConvertImage(const char* in, const char* out, std::string& error) {
  if (DataFileKindOf(in) != DataFileKind::kImage || DataFileKindOf(out) != DataFileKind::kImage) {
    error = "convert takes a .tga or .image file and writes a .tga or .image file";
    return 0;
  }
  Image image;
  if (!image.Load(in)) {
    error = std::string(in) + ": not an image file, or cut short";
    return 0;
  }
  if (!image.Save(out)) {
    FileRemove(out);
    error = std::string(out) + ": the image cannot be written in this form";
    return 0;
  }
  return 1;
}
