// Shared by the fuzz targets and their seed writers: the in-memory file system, the trap check,
// the encoding and version bytes of an input, write-and-read-back through files in memory, and
// seed files. Header-only: fuzz programs link only the engine libraries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/file_io.h"
#include "core/type_io.h"
#include "platform/files.h"
#include "platform/memory/memory_file_system.h"
#include "scene/file_version.h"

// Bit 0 of an input's mode byte: set reads binary, clear reads text.
constexpr uint8_t kFuzzBinary = 0x01;

// The files of the program, installed as the file system on first use.
inline MemoryFileSystem& FuzzFiles() {
  static MemoryFileSystem files;
  static const bool installed = (SetFileSystem(&files), true);
  (void)installed;
  return files;
}

// A broken promise is a crash the fuzzer reports.
inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The encoding a mode byte selects.
inline int FuzzFormat(uint8_t mode) {
  return (mode & kFuzzBinary) ? TypeIO::kFormatBinary : TypeIO::kFormatText;
}

// fileVersion by index into the version list, oldest first; outside the list, the string given.
inline void SetFuzzVersion(int index, const char* outside) {
  fileVersion.Assign(index >= 0 && index < kFileVersionCount ? kFileVersions[index] : outside);
}

// Writes object into the in-memory file name; the write must work.
template <class T>
void FuzzWriteOut(T& object, int format, const char* name = "back.dat") {
  FileIO out(name);
  Check(out.Open(format, TypeIO::kWrite) == 1);
  Check(object.Write(out) == 1);
  out.Close();
}

// Reads object from the in-memory file name, which must open; returns the read's result.
template <class T>
int FuzzReadBack(T& object, int format, const char* name = "back.dat") {
  FileIO in(name);
  Check(in.Open(format, TypeIO::kRead) == 1);
  return object.Read(in);
}

// What was read, written in the current layout and read back into `back` under the current
// version; returns the read-back's result.
template <class T>
int FuzzRewrite(T& object, T& back, int format) {
  fileVersion.Assign(kCurrentFileVersion);
  FuzzWriteOut(object, format);
  return FuzzReadBack(back, format);
}

// ---- Seed writers -------------------------------------------------------------------------------

// The corpus folder a seed writer is given, or null after telling how to call it.
inline const char* SeedFolder(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return nullptr;
  }
  return argv[1];
}

// What write(io) puts into a fresh in-memory file of the given format; false when the file does
// not open.
template <class Write>
bool FuzzStream(int format, std::string* bytes, Write write, const char* name = "stream.dat") {
  MemoryFileSystem& files = FuzzFiles();
  FileIO io(name);
  if (!io.Open(format, TypeIO::kWrite)) return false;
  write(io);
  io.Close();
  bytes->clear();
  return files.GetFile(name, bytes) == 1;
}

// Stores bytes as the seed file folder/name.
inline bool WriteSeed(const char* folder, const std::string& name, const std::string& bytes) {
  const std::string path = std::string(folder) + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A seed: the mode byte, then the stream.
inline bool WriteSeed(const char* folder, const std::string& name, uint8_t mode,
                      const std::string& stream) {
  return WriteSeed(folder, name, std::string(1, static_cast<char>(mode)) + stream);
}
