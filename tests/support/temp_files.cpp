// Test helpers for host files: one fresh folder per test program, whole-file writes and reads.
#include "tests/support/temp_files.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

std::string TempDir() {
  static const std::string dir = [] {
    char name[] = "/tmp/crf_test_XXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made != nullptr ? made : "/tmp");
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
