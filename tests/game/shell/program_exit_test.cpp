// The real program where it cannot run: in a folder without the data, and on a machine without
// a display. Each ends at once with its message and exit status 1.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_files.h"

#ifndef CRF_DEMO_DATA_DIR
#define CRF_DEMO_DATA_DIR "data"
#endif

namespace {

namespace fs = std::filesystem;

std::string Program() {
  return fs::absolute(fs::path(CRF_DEMO_DATA_DIR).parent_path() / "game" / "crf-soft").string();
}

// Runs the program in folder without a display (and silent); its exit status and standard error.
int RunWithoutDisplay(const std::string& folder, std::string* errors) {
  const std::string log = TempDir() + "/program_exit.log";
  const std::string command = "cd '" + folder +
                              "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "
                              "SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 timeout 30 '" +
                              Program() + "' -windowed > /dev/null 2> '" + log + "'";
  const int status = std::system(command.c_str());
  *errors = ReadFile(log);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProgramExit, WithoutTheDataItSaysSoAndEnds) {
  if (!fs::exists(Program())) GTEST_SKIP() << "no " << Program();
  const std::string folder = TempDir() + "/no_data";
  fs::create_directories(folder);
  std::string errors;
  EXPECT_EQ(RunWithoutDisplay(folder, &errors), 1);
  EXPECT_NE(errors.find("Required data files are missing or corrupted; please reinstall Crestfall."),
            std::string::npos)
      << errors;
}

TEST(ProgramExit, WithoutADisplayItSaysSoAndEnds) {
  if (!fs::exists(Program())) GTEST_SKIP() << "no " << Program();
  if (!fs::exists(std::string(CRF_DEMO_DATA_DIR) + "/engine.gbl")) GTEST_SKIP() << "no demo data";
  const std::string folder = TempDir() + "/no_display";
  fs::remove_all(folder);
  fs::copy(CRF_DEMO_DATA_DIR, folder, fs::copy_options::recursive);
  std::string errors;
  EXPECT_EQ(RunWithoutDisplay(folder, &errors), 1);
  // The window stage's text in the "Error" box, which without a display is standard error.
  EXPECT_NE(errors.find("Error: Window: CreateWindowEx failed."), std::string::npos) << errors;
}

}  // namespace
