// Test helpers for records: in-memory files for FileIO and an independent writer (Python).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/file_io.h"
#include "core/type.h"
#include "core/type_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"

// Runs a Python program (struct imported, out = binary stdout) and returns what it printed.
inline std::string Python(const std::string& program) {
  char name[] = "/tmp/crf_render_py_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return "<no temp file>";
  FILE* f = fdopen(fd, "w");
  std::fputs("import struct, sys\nout = sys.stdout.buffer\n", f);
  std::fputs(program.c_str(), f);
  std::fclose(f);
  std::string result;
  FILE* p = popen((std::string("/usr/bin/python3 ") + name).c_str(), "r");
  if (p != nullptr) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) result.append(buffer, n);
    pclose(p);
  }
  std::remove(name);
  return result;
}

// A fixture whose FileIO streams live in memory.
class RecordStream : public ::testing::Test {
protected:
  void SetUp() override { SetFileSystem(&files); }
  void TearDown() override { SetFileSystem(nullptr); }

  // What object.Write puts into a fresh file, in the given format.
  std::string Written(Type& object, int format = TypeIO::kFormatBinary) {
    files.Remove("out.dat");
    FileIO io("out.dat");
    EXPECT_EQ(io.Open(format, TypeIO::kWrite), 1);
    EXPECT_EQ(object.Write(io), 1);
    EXPECT_TRUE(io.Good());
    io.Close();
    std::string bytes;
    EXPECT_EQ(files.GetFile("out.dat", &bytes), 1);
    return bytes;
  }

  // object.Read over the given bytes.
  int ReadFrom(Type& object, const std::string& bytes, int format = TypeIO::kFormatBinary) {
    files.AddFile("in.dat", bytes);
    FileIO io("in.dat");
    EXPECT_EQ(io.Open(format, TypeIO::kRead), 1);
    return object.Read(io);
  }

  MemoryFileSystem files;
};
