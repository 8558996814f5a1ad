// Files: the free functions, routed to the installed back-end (the POSIX one by default).
#include "platform/files.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "platform/posix/posix_file_system.h"

namespace {
// Routes file calls to a back-end: calls by path go to the one installed at that moment, calls on
// an open file to the one recorded as its owner when it was opened. Switching back-ends therefore
// leaves open files working, as long as the old back-end outlives them. This pointer is the only
// shared state here, and null stands for the POSIX back-end. Both safe saves are built on the same
// calls: they write a file beside the target, flush, check and close it, and only then rename it
// over the target.
std::atomic<FileSystem*> installed{nullptr};
}

void SetFileSystem(FileSystem* fs) { installed.store(fs); }

FileSystem* GetFileSystem() {
    FileSystem* fs = installed.load();
    return fs ? fs : PosixFileSystemInstance();
}

PlatformFile* FileOpen(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    FileSystem* fs = GetFileSystem();
    PlatformFile* f = fs->Open(path, mode);
    // Set here for every back-end; the calls below go through owner without checking it, so it
    // must be in place before the file is handed out.
    if (f) f->owner = fs;
    return f;
}

int FileClose(PlatformFile* f) { return f ? f->owner->Close(f) : -1; }

size_t FileRead(PlatformFile* f, void* buf, size_t n) {
    return (f && buf) ? f->owner->Read(f, buf, n) : 0;
}

size_t FileWrite(PlatformFile* f, const void* buf, size_t n) {
    return (f && buf) ? f->owner->Write(f, buf, n) : 0;
}

int FileGetChar(PlatformFile* f) { return f ? f->owner->GetChar(f) : -1; }

int FileUngetChar(PlatformFile* f, int c) { return f ? f->owner->UngetChar(f, c) : -1; }

int FileSeek(PlatformFile* f, int64_t offset, int whence) {
    return f ? f->owner->Seek(f, offset, whence) : -1;
}

int64_t FileTell(PlatformFile* f) { return f ? f->owner->Tell(f) : -1; }

int FileEof(PlatformFile* f) { return f ? f->owner->Eof(f) : 0; }

// A null file counts as an error but not as an end: 1 here, 0 from FileEof.
int FileError(PlatformFile* f) { return f ? f->owner->Error(f) : 1; }

int FileFlush(PlatformFile* f) { return f ? f->owner->Flush(f) : -1; }

int FileExists(const char* path) { return path ? GetFileSystem()->Exists(path) : 0; }

int FileRemove(const char* path) { return path ? GetFileSystem()->Remove(path) : -1; }

int FileRename(const char* from, const char* to) {
    return (from && to) ? GetFileSystem()->Rename(from, to) : -1;
}

int FileSaveWhole(const char* path, const void* bytes, size_t n) {
    if (!path || (!bytes && n > 0)) return 0;
    std::string beside = std::string(path) + ".new";
    PlatformFile* f = FileOpen(beside.c_str(), "wb");
    if (!f) return 0;
    const char empty = 0;
    // An empty save may come with null bytes; the address of a dummy byte stands in for them, and
    // with n at 0 none of it is to be written.
    bool ok = FileWrite(f, n > 0 ? bytes : &empty, n) == n;
    // The flush stands first in the condition so that it runs even after a short write. The close
    // below is placed likewise, so f is released on every path.
    ok = FileFlush(f) == 0 && ok && FileError(f) == 0;
    ok = FileClose(f) == 0 && ok;
    if (ok && FileRename(beside.c_str(), path) == 0) return 1;
    // Reached after a failed rename as well as a failed write, so no partial file is left beside
    // the target.
    FileRemove(beside.c_str());
    return 0;
}

int ResolvePath(const char* path, char* out, size_t cap) {
    return (path && out) ? GetFileSystem()->Resolve(path, out, cap) : -1;
}

// ---- SafeSave ----

namespace {

// A new copy of a and b joined; null when memory runs out.
char* JoinedCopy(const char* a, const char* b) {
    const size_t na = std::strlen(a);
    const size_t nb = std::strlen(b);
    char* out = new (std::nothrow) char[na + nb + 1];
    if (!out) return nullptr;
    std::memcpy(out, a, na);
    // Copies b's terminating zero along with it.
    std::memcpy(out + na, b, nb + 1);
    return out;
}

}  // namespace

SafeSave::~SafeSave() { Abandon(); }

// Clearing the pointers makes a second call harmless, as when the destructor follows Commit or
// Abandon.
void SafeSave::Release() {
    delete[] path_;
    delete[] newPath_;
    path_ = nullptr;
    newPath_ = nullptr;
}

int SafeSave::Begin(const char* path, const char* mode) {
    // Without an open file both names are null too, since every path that ends a save calls
    // Release; the assignments below therefore leak nothing.
    if (file_ || !path || !mode || !*path || mode[0] != 'w') return 0;
    path_ = JoinedCopy(path, "");
    newPath_ = JoinedCopy(path, kSafeSaveSuffix);
    // If either copy failed, file_ stays null and Release frees the other one.
    if (path_ && newPath_) file_ = FileOpen(newPath_, mode);
    if (!file_) {
        Release();
        return 0;
    }
    return 1;
}

int SafeSave::Commit() {
    if (!file_) return 0;
    const bool written = FileFlush(file_) == 0 && FileError(file_) == 0;
    // A statement of its own, so the file is closed even when the flush failed.
    const bool closed = FileClose(file_) == 0;
    file_ = nullptr;
    // Short-circuits, so the old file is replaced only after a full write and a good close. The
    // names are still needed here and for the removal, hence Release comes last.
    const bool renamed = written && closed && FileRename(newPath_, path_) == 0;
    if (!renamed) FileRemove(newPath_);
    Release();
    return renamed ? 1 : 0;
}

void SafeSave::Abandon() {
    if (file_) {
        FileClose(file_);
        file_ = nullptr;
        FileRemove(newPath_);
    }
    Release();
}
