// POSIX file back-end: the game's data paths mapped onto the host's folders.
#pragma once

#include "platform/files.h"

// Files through the C library on the host file system, with paths resolved as ResolvePath says.
class PosixFileSystem : public FileSystem {
public:
    PlatformFile* Open(const char* path, const char* mode) override;
    int     Close(PlatformFile* f) override;
    size_t  Read(PlatformFile* f, void* buf, size_t n) override;
    size_t  Write(PlatformFile* f, const void* buf, size_t n) override;
    int     GetChar(PlatformFile* f) override;
    int     UngetChar(PlatformFile* f, int c) override;
    int     Seek(PlatformFile* f, int64_t offset, int whence) override;
    int64_t Tell(PlatformFile* f) override;
    int     Eof(PlatformFile* f) override;
    int     Error(PlatformFile* f) override;
    int     Flush(PlatformFile* f) override;
    int     Exists(const char* path) override;
    int     Remove(const char* path) override;
    int     Rename(const char* from, const char* to) override;
    int     Resolve(const char* path, char* out, size_t cap) override;
};

// The one POSIX back-end of the process (never destroyed, so files may close during exit).
FileSystem* PosixFileSystemInstance();
