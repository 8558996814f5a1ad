// POSIX file back-end: the game's data paths mapped onto the host's folders.
#include "platform/posix/posix_file_system.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "platform/file_backend.h"

namespace {

// The last transfer on a file; C streams need a flush or seek between reading and writing.
enum class LastOp { None, Read, Write };

// Keeps its own end and error flags beside the C stream's, because a byte in pushback is unknown
// to the stream. While pushback is set, the caller's position is one byte before the stream's.
struct PosixFile : PlatformFile {
    FILE* fp = nullptr;
    FileMode mode;
    int pushback = -1;  // a byte handed back by UngetChar, or -1
    bool eof = false;
    bool error = false;
    LastOp last = LastOp::None;
};

// An unchecked cast, valid for files that this back-end's Open returned.
PosixFile* AsPosix(PlatformFile* f) { return static_cast<PosixFile*>(f); }

// Gives ResolveHostPath its view of the host's disk.
class HostLister : public PathLister {
public:
    int Exists(const std::string& hostPath) override {
        struct stat st;
        // lstat does not follow links, so a link whose target is gone still counts as existing
        // here.
        return lstat(hostPath.c_str(), &st) == 0 ? 1 : 0;
    }
    int List(const std::string& hostFolder, std::vector<std::string>* names) override {
        DIR* dir = opendir(hostFolder.c_str());
        // 0 tells a folder that cannot be opened from an empty one, which returns 1 with no names
        // added.
        if (!dir) return 0;
        while (dirent* e = readdir(dir)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names->push_back(std::move(n));
        }
        closedir(dir);
        return 1;
    }
};

int HostPath(const char* path, std::string* out) {
    HostLister lister;
    return ResolveHostPath(lister, path, out);
}

// Readies the stream for reading after a write (C requires a flush in between).
bool BeginRead(PosixFile* pf) {
    if (!pf->mode.read) {
        pf->error = true;
        return false;
    }
    if (pf->last == LastOp::Write && fflush(pf->fp) != 0) {
        pf->error = true;
        return false;
    }
    pf->last = LastOp::Read;
    return true;
}

// Readies the stream for writing after a read (C requires a seek in between).
bool BeginWrite(PosixFile* pf) {
    if (!pf->mode.write) {
        pf->error = true;
        return false;
    }
    if (pf->last == LastOp::Read || pf->pushback >= 0) {
        // A byte handed back counts as not yet read: write over it.
        off_t back = pf->pushback >= 0 ? -1 : 0;
        pf->pushback = -1;
        // Even a move by 0 is needed, since it is the seek that lets C switch from reading to
        // writing. With a byte handed back it moves by -1: after reading two bytes and returning
        // one, the write lands at offset 1.
        if (fseeko(pf->fp, back, SEEK_CUR) != 0) {
            pf->error = true;
            return false;
        }
    }
    pf->last = LastOp::Write;
    return true;
}

// One raw byte, or -1 at the end or on an error (flags set accordingly).
int RawGet(PosixFile* pf) {
    int c = getc(pf->fp);
    // EOF stands for both the end and a failure, so ferror decides which flag to set.
    if (c == EOF) {
        if (ferror(pf->fp)) pf->error = true;
        else pf->eof = true;
        return -1;
    }
    return c;
}

// One byte as the mode presents it: text mode turns CR LF into LF.
int ModeGet(PosixFile* pf) {
    if (pf->pushback >= 0) {
        int c = pf->pushback;
        pf->pushback = -1;
        return c;
    }
    int c = RawGet(pf);
    if (c == '\r' && pf->mode.text) {
        // A CR needs a look at the next byte. CR LF gives one LF; for CR followed by A, the A goes
        // back into the C stream and the CR is returned. That slot is separate from pushback, so
        // UngetChar still has room afterwards.
        int d = getc(pf->fp);
        if (d == '\n') return '\n';
        if (d != EOF) ungetc(d, pf->fp);
        else if (ferror(pf->fp)) pf->error = true;
    }
    return c;
}

}  // namespace

FileSystem* PosixFileSystemInstance() {
    // Made on first use and never deleted, so it stays valid while other static objects are being
    // destroyed.
    static PosixFileSystem* instance = new PosixFileSystem;
    return instance;
}

PlatformFile* PosixFileSystem::Open(const char* path, const char* mode) {
    FileMode m;
    std::string host;
    if (!ParseFileMode(mode, &m) || !HostPath(path, &host) || host.empty()) return nullptr;
    // The stream is opened as binary in each case, because ModeGet does the text conversion
    // itself. Append is tested first, then truncate; what remains, "r+be" or "rbe", needs an
    // existing file.
    const char* cmode = m.append ? (m.read ? "a+be" : "abe")
                      : m.truncate ? (m.read ? "w+be" : "wbe")
                      : (m.write ? "r+be" : "rbe");
    FILE* fp = fopen(host.c_str(), cmode);
    if (!fp) return nullptr;
    // A folder opens for reading on POSIX; as a data file it is no file at all.
    struct stat st;
    if (fstat(fileno(fp), &st) != 0 || S_ISDIR(st.st_mode)) {
        fclose(fp);
        return nullptr;
    }
    PosixFile* pf = new (std::nothrow) PosixFile;
    if (!pf) {
        fclose(fp);
        return nullptr;
    }
    pf->owner = this;
    pf->fp = fp;
    pf->mode = m;
    return pf;
}

int PosixFileSystem::Close(PlatformFile* f) {
    PosixFile* pf = AsPosix(f);
    // fclose ends the stream even when it fails, so the object is deleted either way. A result of
    // -1 can mean that buffered data did not reach the disk.
    int rc = fclose(pf->fp) == 0 ? 0 : -1;
    delete pf;
    return rc;
}

size_t PosixFileSystem::Read(PlatformFile* f, void* buf, size_t n) {
    PosixFile* pf = AsPosix(f);
    if (n == 0 || !BeginRead(pf)) return 0;
    unsigned char* out = static_cast<unsigned char*>(buf);
    size_t got = 0;
    // Text goes byte by byte because CR LF pairs shrink: n counts the bytes delivered, not those
    // taken from the file.
    if (pf->mode.text) {
        while (got < n) {
            int c = ModeGet(pf);
            if (c < 0) break;
            out[got++] = static_cast<unsigned char>(c);
        }
        return got;
    }
    if (pf->pushback >= 0) {
        out[got++] = static_cast<unsigned char>(pf->pushback);
        pf->pushback = -1;
    }
    size_t r = fread(out + got, 1, n - got, pf->fp);
    got += r;
    // A short count means the end or an error. With one byte handed back, two left in the file and
    // n = 4, got is 3 and eof is set. With n = 1 the returned byte is enough, and eof stays clear.
    if (got < n) {
        if (ferror(pf->fp)) pf->error = true;
        else pf->eof = true;
    }
    return got;
}

size_t PosixFileSystem::Write(PlatformFile* f, const void* buf, size_t n) {
    PosixFile* pf = AsPosix(f);
    if (n == 0 || !BeginWrite(pf)) return 0;
    // Bytes go out unchanged in text mode too; an LF is not expanded to CR LF.
    size_t w = fwrite(buf, 1, n, pf->fp);
    if (w < n) pf->error = true;
    return w;
}

int PosixFileSystem::GetChar(PlatformFile* f) {
    PosixFile* pf = AsPosix(f);
    if (!BeginRead(pf)) return -1;
    return ModeGet(pf);
}

int PosixFileSystem::UngetChar(PlatformFile* f, int c) {
    PosixFile* pf = AsPosix(f);
    // There is room for one byte, so a second call before a read, a write or a successful seek
    // fails.
    if (c < 0 || pf->pushback >= 0) return -1;
    pf->pushback = c & 0xFF;
    // There is a byte to read again, so the file is no longer at its end.
    pf->eof = false;
    return pf->pushback;
}

int PosixFileSystem::Seek(PlatformFile* f, int64_t offset, int whence) {
    PosixFile* pf = AsPosix(f);
    int w;
    switch (whence) {
        case FILE_SEEK_SET: w = SEEK_SET; break;
        case FILE_SEEK_CUR: w = SEEK_CUR; break;
        case FILE_SEEK_END: w = SEEK_END; break;
        default: return -1;
    }
    // With the stream at 10 and a byte handed back, the caller stands at 9; moving by 3 becomes a
    // stream move of 2, ending at 12.
    if (w == SEEK_CUR && pf->pushback >= 0) {
        // Subtracting 1 from the smallest value would overflow.
        if (offset == INT64_MIN) return -1;
        offset -= 1;  // measured from the byte handed back
    }
    if (fseeko(pf->fp, static_cast<off_t>(offset), w) != 0) return -1;
    // Reached after a successful seek, so a failed one keeps the returned byte and the flags. The
    // seek also meets C's rule for changing direction, hence LastOp::None. An earlier error stays
    // set.
    pf->pushback = -1;
    pf->eof = false;
    pf->last = LastOp::None;
    return 0;
}

int64_t PosixFileSystem::Tell(PlatformFile* f) {
    PosixFile* pf = AsPosix(f);
    off_t at = ftello(pf->fp);
    if (at < 0) return -1;
    // Reports the caller's position: stream offset 10 with a byte handed back gives 9. The test on
    // at keeps a byte handed back at the very start from giving -1.
    if (pf->pushback >= 0 && at > 0) at -= 1;
    return static_cast<int64_t>(at);
}

// Set once a read has run into the end, not by merely standing there.
int PosixFileSystem::Eof(PlatformFile* f) { return AsPosix(f)->eof ? 1 : 0; }

int PosixFileSystem::Error(PlatformFile* f) { return AsPosix(f)->error ? 1 : 0; }

int PosixFileSystem::Flush(PlatformFile* f) {
    PosixFile* pf = AsPosix(f);
    if (fflush(pf->fp) != 0) {
        pf->error = true;
        return -1;
    }
    return 0;
}

int PosixFileSystem::Exists(const char* path) {
    std::string host;
    if (!HostPath(path, &host) || host.empty()) return 0;
    struct stat st;
    // stat follows links, so a broken link does not exist here, while a folder does.
    return stat(host.c_str(), &st) == 0 ? 1 : 0;
}

int PosixFileSystem::Remove(const char* path) {
    std::string host;
    if (!HostPath(path, &host) || host.empty()) return -1;
    return unlink(host.c_str()) == 0 ? 0 : -1;
}

int PosixFileSystem::Rename(const char* from, const char* to) {
    std::string hostFrom, hostTo;
    if (!HostPath(from, &hostFrom) || hostFrom.empty() || !HostPath(to, &hostTo) || hostTo.empty())
        return -1;
    // POSIX rename replaces an existing target file, and fails between different file systems.
    return rename(hostFrom.c_str(), hostTo.c_str()) == 0 ? 0 : -1;
}

// Unlike the calls above, this passes an empty host path on to CopyResolvedPath, whose result is
// returned as it is.
int PosixFileSystem::Resolve(const char* path, char* out, size_t cap) {
    std::string host;
    if (!HostPath(path, &host)) return -1;
    return CopyResolvedPath(host, out, cap);
}
