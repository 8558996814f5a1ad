// Test helpers that run the independent writer: Python programs under Debian's /usr/bin/python3.
#include "tests/support/python.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

// The PATH python3 is another build without Pillow; the tests name Debian's own.
constexpr const char* kPython = "/usr/bin/python3";
// Two lines, so line numbers in a Python traceback are 2 higher than in the caller's program.
constexpr const char* kPrelude = "import struct, sys\nout = sys.stdout.buffer\n";

}  // namespace

std::string Python(const std::string& program, int* status) {
  // Set first, so that the early returns below report -1.
  if (status != nullptr) *status = -1;
  char name[] = "/tmp/crf_test_py_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return "<no temp file>";
  FILE* script = fdopen(fd, "w");
  if (script == nullptr) {
    // When fdopen fails the descriptor is still open here; after success fclose closes it.
    close(fd);
    std::remove(name);
    return "<no temp file>";
  }
  std::fputs(kPrelude, script);
  std::fputs(program.c_str(), script);
  // Closing flushes the script to disk before the interpreter opens it.
  std::fclose(script);
  std::string result;
  FILE* p = popen((std::string(kPython) + " " + name).c_str(), "r");
  if (p != nullptr) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) result.append(buffer, n);
    // This is a wait status, not a bare exit code: on Linux, exit code 1 arrives as 256.
    const int closed = pclose(p);
    if (status != nullptr) *status = closed;
  }
  std::remove(name);
  return result;
}

std::string CheckedPython(const std::string& program) {
  int status = -1;
  std::string result = Python(program, &status);
  EXPECT_EQ(status, 0) << "the Python program failed:\n" << program;
  return result;
}

std::string PythonBytes(const std::string& expression) {
  // The expression must give a bytes-like value, since out is a binary stream.
  return CheckedPython("out.write(" + expression + ")\n");
}
