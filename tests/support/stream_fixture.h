// Test fixture for records: FileIO streams over files held in memory.
//
// Header-only on purpose: test_support comes after the engine libraries on the link line, so
// what it holds must not need them; inline code is compiled into each test program instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/file_io.h"
#include "core/type.h"
#include "core/type_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"

// Every file a test opens lives in `files` for the length of the test.
class RecordStream : public ::testing::Test {
protected:
  void SetUp() override { SetFileSystem(&files); }
  void TearDown() override { SetFileSystem(nullptr); }

  // The bytes that write(io) leaves in a fresh file opened in the given format; the stream must
  // still be good after it.
  template <class Write>
  std::string WrittenWith(int format, Write write) {
    files.Remove("out.dat");
    FileIO io("out.dat");
    EXPECT_EQ(io.Open(format, TypeIO::kWrite), 1);
    write(io);
    EXPECT_TRUE(io.Good());
    io.Close();
    std::string bytes;
    EXPECT_EQ(files.GetFile("out.dat", &bytes), 1);
    return bytes;
  }

  // What object.Write puts into a fresh file, in the given format.
  std::string Written(Type& object, int format = TypeIO::kFormatBinary) {
    return WrittenWith(format, [&object](FileIO& io) { EXPECT_EQ(object.Write(io), 1); });
  }

  // Opens io for reading over the bytes.
  void OpenOn(FileIO& io, const std::string& bytes, int format = TypeIO::kFormatBinary) {
    files.AddFile("in.dat", bytes);
    io.fileName.Assign("in.dat");
    ASSERT_EQ(io.Open(format, TypeIO::kRead), 1);
  }

  // object.Read over the bytes; *tail, when asked, gets the int32 that follows the record.
  int ReadFrom(Type& object, const std::string& bytes, int format = TypeIO::kFormatBinary,
               int32_t* tail = nullptr) {
    files.AddFile("in.dat", bytes);
    FileIO io("in.dat");
    EXPECT_EQ(io.Open(format, TypeIO::kRead), 1);
    const int result = object.Read(io);
    if (tail != nullptr) {
      EXPECT_EQ(io.GetInt(tail), 1);
    }
    return result;
  }

  // object.Read over the bytes; *good gets the stream's state afterwards.
  int ReadFrom(Type& object, const std::string& bytes, int format, bool* good) {
    files.AddFile("in.dat", bytes);
    FileIO io("in.dat");
    EXPECT_EQ(io.Open(format, TypeIO::kRead), 1);
    const int result = object.Read(io);
    *good = io.Good() != 0;
    return result;
  }

  MemoryFileSystem files;
};
