// crf-data: describes engine data files as JSON ("dump") and converts images ("convert").
#include <cstdio>
#include <cstring>
#include <string>

#include "core/file_filter.h"
#include "core/filter_tga.h"
#include "tools/crf_data/convert.h"
#include "tools/crf_data/dump.h"
#include "tools/crf_data/json_writer.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitBadFile = 1;
constexpr int kExitUsage = 2;

int Usage() {
  std::fputs(
      "usage: crf-data dump FILE       describe a .3dd, .box, .image, .tga, .pal, .font or .gbl "
      "file as JSON\n"
      "       crf-data convert IN OUT  convert between .tga and .image\n",
      stderr);
  return kExitUsage;
}

int Fail(const char* path, const std::string& message) {
  if (path != nullptr) {
    std::fprintf(stderr, "crf-data: %s: %s\n", path, message.c_str());
  } else {
    std::fprintf(stderr, "crf-data: %s\n", message.c_str());
  }
  return kExitBadFile;
}

}  // namespace

int main(int argc, char** argv) {
  // Images other than ".image" go through the image filters, as in the game.
  static Filter_TGA tgaFilter;
  RegisterImageFilter(&tgaFilter);

  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) {
    JsonWriter json;
    std::string error;
    if (!DumpFile(argv[2], json, error)) return Fail(argv[2], error);
    std::fputs(json.Text().c_str(), stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 ? kExitOk : Fail(nullptr, "cannot write the output");
  }
  if (argc == 4 && std::strcmp(argv[1], "convert") == 0) {
    std::string error;
    if (!ConvertImage(argv[2], argv[3], error)) return Fail(nullptr, error);
    return kExitOk;
  }
  return Usage();
}
