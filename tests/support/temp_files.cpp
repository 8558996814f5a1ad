// Test helpers for host files: one fresh folder per test program, whole-file writes and reads.
#include "tests/support/temp_files.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

// The folder and the process that made it: only that process removes it at exit (a forked child
// ending must not take its parent's files).
std::string madeDir;
pid_t maker = 0;

void RemoveTempDir() {
  if (madeDir.empty() || getpid() != maker) return;
  std::error_code ignored;
  std::filesystem::remove_all(madeDir, ignored);
}

}  // namespace

std::string TempDir() {
  static const std::string dir = [] {
    char name[] = "/tmp/crf_test_XXXXXX";
    const char* made = mkdtemp(name);
    if (made == nullptr) return std::string("/tmp");
    madeDir = made;
    maker = getpid();
    atexit(RemoveTempDir);
    return madeDir;
  }();
  return dir;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
