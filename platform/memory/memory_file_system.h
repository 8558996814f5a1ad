// In-memory file back-end: files held by name in memory, with hooks that make opens, writes and reads fail.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/files.h"

// Files and folders kept in memory under their host names, resolved like the POSIX back-end
// (backslashes, case-insensitive components, drive letters, ".."). Relative and absolute names
// are separate trees; the folders "" and "/" always exist. Everything is deterministic.
class MemoryFileSystem : public FileSystem {
public:
    MemoryFileSystem();
    ~MemoryFileSystem() override;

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

    // Fixtures take host names as spelt ("Library/Tracks/x.3dd", "/mnt/d/data"), '/' separated,
    // without resolution, so names differing only in case can be made.
    // Puts a file (replacing the bytes of one of the same name) and every folder above it; 1 ok,
    // 0 on a bad name or when a folder of that name is in the way.
    int AddFile(const char* path, const std::string& bytes);
    int AddFile(const char* path, const void* data, size_t n);
    // Puts a folder and every folder above it; 1 ok, 0 when a file of that name is in the way.
    int AddFolder(const char* path);
    // The bytes of the file the data path resolves to (as an open would); 1 ok, 0 when there is none.
    int GetFile(const char* path, std::string* bytes);
    // Files stored, and files open at the moment.
    int FileCount();
    int OpenCount();

    // Fault hooks (they stay until cleared unless said otherwise).
    // The next open fails (once).
    void FailNextOpen();
    // The next rename fails (once), leaving both files as they are.
    void FailNextRename();
    // From now on only this many more bytes are written (over all files); a write beyond them is
    // cut short and sets the file's error flag, as on a full disk.
    void FailWritesAfter(size_t bytes);
    // Reads see every file as if it ended at this offset (a short or cut-off file).
    void TruncateReads(size_t limit);
    void ClearFaults();

private:
    int ResolveLocked(const char* path, std::string* host);
    int MakeFolders(const std::string& host);

    std::mutex lock_;
    std::map<std::string, std::shared_ptr<std::string>> files_;
    std::set<std::string> folders_;
    int openCount_ = 0;
    bool failNextOpen_ = false;
    bool failNextRename_ = false;
    bool limitWrites_ = false;
    size_t writeBudget_ = 0;
    bool limitReads_ = false;
    size_t readLimit_ = 0;
};
