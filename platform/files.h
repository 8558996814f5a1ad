// Files: opening, reading and writing data files by the game's own (Windows-style) path names.
#pragma once

#include <cstddef>
#include <cstdint>

// An open file. Each back-end derives its own record from it; callers only hold the pointer.
struct PlatformFile;

// Seek origins for FileSeek (the C run-time's SEEK_SET, SEEK_CUR, SEEK_END).
constexpr int FILE_SEEK_SET = 0;
constexpr int FILE_SEEK_CUR = 1;
constexpr int FILE_SEEK_END = 2;

// fopen-style modes: "rb", "wb", "ab", "r+b", "w+b", "a+b" and their text forms "r", "w", "a", "r+"...
// Text mode reads CR LF and LF alike as '\n' and writes bytes unchanged.
PlatformFile* FileOpen(const char* path, const char* mode);     // null on failure
int     FileClose(PlatformFile* f);                             // 0 ok, -1 error (always frees f)
size_t  FileRead(PlatformFile* f, void* buf, size_t n);         // bytes read (short at end or error)
size_t  FileWrite(PlatformFile* f, const void* buf, size_t n);  // bytes written
int     FileGetChar(PlatformFile* f);                           // next byte or -1 (end or error)
int     FileUngetChar(PlatformFile* f, int c);                  // pushes back one byte; c or -1
int     FileSeek(PlatformFile* f, int64_t offset, int whence);  // 0 ok, -1 error
int64_t FileTell(PlatformFile* f);                              // -1 on error
int     FileEof(PlatformFile* f);                               // nonzero after a read hit the end
int     FileError(PlatformFile* f);                             // nonzero after an I/O error
int     FileFlush(PlatformFile* f);                             // 0 ok
int     FileExists(const char* path);                           // 1 when a file or folder resolves
int     FileRemove(const char* path);                           // 0 ok, -1 error
// Moves the file from over to (replacing a file of that name in one step); 0 ok, -1 error.
int     FileRename(const char* from, const char* to);
// Safe save: writes the n bytes to path + ".new", flushes and closes it, then renames it over
// path. 1 when every step succeeded; on any failure the file beside is removed and the old file
// at path is left whole.
int     FileSaveWhole(const char* path, const void* bytes, size_t n);

// Maps a data path ("library\\Tracks\\Single Track 1.3dd", "D:\\install\\data") to the host path:
// backslashes become '/', each existing component is matched without regard to case, drive letters
// D: to Z: become /mnt/d to /mnt/z, ".." drops the component before it. A component that does not
// exist (a file about to be created) keeps its spelling. Writes the host path with its terminating
// zero into out; returns its length, or -1 when it does not fit in cap.
int     ResolvePath(const char* path, char* out, size_t cap);

// A file back-end. The free functions above route to the installed one; an open file stays with
// the back-end that opened it.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual PlatformFile* Open(const char* path, const char* mode) = 0;
    virtual int     Close(PlatformFile* f) = 0;
    virtual size_t  Read(PlatformFile* f, void* buf, size_t n) = 0;
    virtual size_t  Write(PlatformFile* f, const void* buf, size_t n) = 0;
    virtual int     GetChar(PlatformFile* f) = 0;
    virtual int     UngetChar(PlatformFile* f, int c) = 0;
    virtual int     Seek(PlatformFile* f, int64_t offset, int whence) = 0;
    virtual int64_t Tell(PlatformFile* f) = 0;
    virtual int     Eof(PlatformFile* f) = 0;
    virtual int     Error(PlatformFile* f) = 0;
    virtual int     Flush(PlatformFile* f) = 0;
    virtual int     Exists(const char* path) = 0;
    virtual int     Remove(const char* path) = 0;
    // Back-ends without renaming refuse (-1), so a safe save fails instead of overwriting.
    virtual int     Rename(const char* /*from*/, const char* /*to*/) { return -1; }
    virtual int     Resolve(const char* path, char* out, size_t cap) = 0;
};

// Installs a back-end (not owned); null restores the POSIX one.
void SetFileSystem(FileSystem* fs);
// The installed back-end.
FileSystem* GetFileSystem();

// What every back-end's file record starts with: the back-end that owns it.
struct PlatformFile {
    FileSystem* owner = nullptr;
    virtual ~PlatformFile() = default;
};

// The safe save of FileSaveWhole for a file written piece by piece: the bytes go to a new file
// beside it (the name with kSafeSaveSuffix added), which replaces the old file by a rename only
// once every byte was written, flushed and closed without error. On any failure the new file
// is removed and the old one is left whole.
//   SafeSave save;
//   if (!save.Begin(path, "wb")) return 0;
//   FileWrite(save.File(), bytes, n);  // as often as needed
//   return save.Commit();
class SafeSave {
public:
    static constexpr const char* kSafeSaveSuffix = ".new";

    SafeSave() = default;
    ~SafeSave();  // abandons a save that was begun and not committed
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;

    // Opens the new file beside path for writing with an fopen-style write mode ("w", "wb").
    // 1 ok; 0 when it cannot be made or a save is already under way (nothing changed).
    int Begin(const char* path, const char* mode);
    // The new file to write to; null when no save is under way.
    PlatformFile* File() const { return file_; }
    // Flushes and closes the new file and renames it over the old one. 1 when the old file was
    // replaced; 0 on any write, flush, close or rename failure (the old file is left whole).
    int Commit();
    // Closes and removes the new file; the old one is untouched.
    void Abandon();

private:
    void Release();

    PlatformFile* file_ = nullptr;
    char* path_ = nullptr;     // the file being saved
    char* newPath_ = nullptr;  // the file written beside it
};
