// crf-data: describes engine data files as JSON ("dump"), converts images ("convert") and makes
// the demo data set ("make").
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/file_filter.h"
#include "core/filter_tga.h"
#include "game/race/game_behaviours.h"
#include "tools/crf_data/convert.h"
#include "tools/crf_data/dump.h"
#include "tools/crf_data/json_writer.h"
#include "core/image.h"
#include "tools/lib/demo_data.h"
#include "tools/lib/demo_preview.h"
#include "tools/lib/world_render.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitBadFile = 1;
constexpr int kExitUsage = 2;

int Usage() {
  std::fputs(
      "usage: crf-data dump FILE       describe a .3dd, .box, .image, .tga, .pal, .font, .gbl, .wav "
      "or .mid file as JSON\n"
      "       crf-data convert IN OUT  convert between .tga and .image\n"
      "       crf-data make DIR [-j N] [-q]  write the demo data set into DIR (N workers)\n"
      "       crf-data render WORLD OUT.tga [WIDTH HEIGHT [8]]  draw WORLD from its camera 0 with\n"
      "                        the software renderer (5-6-5, or 8-bit); run from the data folder\n"
      "       crf-data rider OUT.tga [ANIMATION [FRAME [YAW [BIKE [SKIN]]]]]  draw a rider on a\n"
      "                        bike from the boxes (\"m_a_pedalsit\" 1 60 1 mskin1); run from the\n"
      "                        data folder\n",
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

// make DIR [-j N] [-q]: the whole demo set; threads default to the machine's cores.
int Make(int argc, char** argv) {
  int threads = static_cast<int>(std::thread::hardware_concurrency());
  bool quiet = false;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "-j") == 0 && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
      if (threads < 1 || threads > 256) return Usage();
    } else if (std::strcmp(argv[i], "-q") == 0) {
      quiet = true;
    } else {
      return Usage();
    }
  }
  return MakeDemoData(argv[2], threads, quiet) ? kExitOk : kExitBadFile;
}

// render WORLD OUT.tga [WIDTH HEIGHT [8]]: 640 x 480 in 5-6-5 unless told otherwise.
int Render(int argc, char** argv) {
  int32_t width = 640;
  int32_t height = 480;
  int32_t type = IPF_565_RGB;
  if (argc != 4 && argc != 6 && argc != 7) return Usage();
  if (argc >= 6) {
    width = std::atoi(argv[4]);
    height = std::atoi(argv[5]);
    if (width < 16 || height < 16 || width > 4096 || height > 4096) return Usage();
  }
  if (argc == 7) {
    if (std::strcmp(argv[6], "8") != 0) return Usage();
    type = IPF_8_I;
  }
  std::string error;
  if (!RenderWorldPicture(argv[2], argv[3], width, height, type, error)) return Fail(nullptr, error);
  return kExitOk;
}

// rider OUT.tga [ANIMATION [FRAME [YAW [BIKE [SKIN]]]]]: a 640 x 480 5-6-5 picture.
int Rider(int argc, char** argv) {
  if (argc < 3 || argc > 8) return Usage();
  DemoRiderView view;
  view.width = 640;
  view.height = 480;
  if (argc > 3) view.animation = argv[3];
  if (argc > 4) view.keyFrame = static_cast<float>(std::atof(argv[4]));
  if (argc > 5) view.yaw = static_cast<float>(std::atof(argv[5]));
  if (argc > 6) {
    view.bike = std::atoi(argv[6]) - 1;
    if (view.bike < 0 || view.bike > 7) return Usage();
  }
  if (argc > 7) view.skin = argv[7];
  Image picture;
  std::string error;
  if (!RenderDemoRider("library", view, picture, error)) return Fail(nullptr, error);
  if (!picture.Save(argv[2])) return Fail(argv[2], "cannot write the picture");
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // Images other than ".image" go through the image filters, as in the game.
  static Filter_TGA tgaFilter;
  RegisterImageFilter(&tgaFilter);
  // Worlds load with their objects' behaviours bound, as in the game: the standard module
  // with the game's gate and crash-debris creators, then the rider's.
  InstallGameBehaviours();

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
  if (argc >= 3 && std::strcmp(argv[1], "make") == 0) return Make(argc, argv);
  if (argc >= 4 && std::strcmp(argv[1], "render") == 0) return Render(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "rider") == 0) return Rider(argc, argv);
  return Usage();
}
