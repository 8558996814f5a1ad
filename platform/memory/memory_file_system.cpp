// In-memory file back-end: files held by name in memory, with hooks that make opens, writes and reads fail.
#include "platform/memory/memory_file_system.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/file_backend.h"

namespace {

// Keeps files as byte strings keyed by normalised path, beside a set of folder keys, and serves
// stdio-like handles over them. Calls that take a path resolve it through a MemoryLister and turn
// the result into a key with KeyOf; AddFile and AddFolder take the spelling literally through
// HostKey. A handle shares its bytes with the map entry but has its own position, one-byte
// pushback and flags. Public methods hold lock_ while they touch this state, and the helpers rely
// on that. Fault settings are shared by all handles and consulted by Open, Rename, Write and the
// reading calls.
struct MemoryFile : PlatformFile {
    std::shared_ptr<std::string> data;  // shared with the name, so other handles see writes
    FileMode mode;
    // Raw offset into the stored bytes, even in text mode. A pending pushback is not subtracted
    // here; Tell, Seek and Write allow for it.
    size_t pos = 0;
    int pushback = -1;  // a byte handed back by UngetChar, or -1
    // Set when a read finds too few bytes; cleared by UngetChar or a successful Seek.
    bool eof = false;
    // Sticky: nothing clears it during the handle's life, so Flush keeps failing once it is set.
    bool error = false;
    bool lostWrite = false;  // bytes of a write did not reach the file
};

// Unchecked cast: the handle must have come from this back-end's Open and not yet been closed.
MemoryFile* AsMemory(PlatformFile* f) { return static_cast<MemoryFile*>(f); }

// "a/b" gives "a", "/a" gives "/", and a bare "a" gives the empty key of the relative root.
std::string ParentOf(const std::string& key) {
    size_t slash = key.rfind('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return key.substr(0, slash);
}

// Neither root is ever stored in folders_, so callers must test for it separately.
bool IsRoot(const std::string& key) { return key.empty() || key == "/"; }

// A resolved host name as a key: "." is the relative root, a trailing '/' asks for a folder.
std::string KeyOf(const std::string& host, bool* wantFolder) {
    std::string key = host;
    *wantFolder = false;
    // The size test keeps "/" whole. Stripping comes before the "." test, so "./" also becomes the
    // relative root.
    if (key.size() > 1 && key.back() == '/') {
        key.pop_back();
        *wantFolder = true;
    }
    if (key == ".") key.clear();
    return key;
}

// A host name given by a test as a key: separators are '/', repeated or trailing ones are dropped,
// "." and ".." are refused (the name is taken as spelt, without resolution).
bool HostKey(const char* path, std::string* key) {
    if (!path) return false;
    std::string in(path), out;
    bool absolute = !in.empty() && in[0] == '/';
    size_t at = 0;
    // The bound is inclusive so that the last name, or an empty one after a trailing slash, gets
    // its pass; "/a//b/" yields "/a/b".
    while (at <= in.size()) {
        size_t end = in.find('/', at);
        if (end == std::string::npos) end = in.size();
        std::string name = in.substr(at, end - at);
        at = end + 1;
        if (name.empty()) continue;
        if (name == "." || name == "..") return false;
        if (!out.empty() || absolute) out += '/';
        out += name;
    }
    if (out.empty() && absolute) out = "/";
    *key = std::move(out);
    return true;
}

// Borrows the maps by reference, so it must be used while lock_ is held and must not outlive them.
class MemoryLister : public PathLister {
public:
    MemoryLister(const std::map<std::string, std::shared_ptr<std::string>>& files,
                 const std::set<std::string>& folders)
        : files_(files), folders_(folders) {}

    int Exists(const std::string& hostPath) override {
        return (IsRoot(hostPath) || files_.count(hostPath) || folders_.count(hostPath)) ? 1 : 0;
    }
    // Appends the last component of each direct child: with file "a/x" and folder "a/b", listing
    // "a" adds "x" and "b". An unknown folder gives 0, an empty known one gives 1.
    int List(const std::string& hostFolder, std::vector<std::string>* names) override {
        std::string folder = hostFolder == "." ? std::string() : hostFolder;
        if (!IsRoot(folder) && !folders_.count(folder)) return 0;
        auto collect = [&](const std::string& key) {
            if (ParentOf(key) != folder) return;
            size_t slash = key.rfind('/');
            names->push_back(slash == std::string::npos ? key : key.substr(slash + 1));
        };
        for (const auto& f : files_) collect(f.first);
        for (const auto& d : folders_) collect(d);
        return 1;
    }

private:
    const std::map<std::string, std::shared_ptr<std::string>>& files_;
    const std::set<std::string>& folders_;
};

// End of the bytes reads may see.
size_t ReadEnd(const MemoryFile* mf, bool limitReads, size_t readLimit) {
    // The limit is an offset in the file, not a count per call: a limit of 10 makes a 25-byte file
    // end at 10 for reads.
    size_t end = mf->data->size();
    return (limitReads && readLimit < end) ? readLimit : end;
}

// One byte as the mode presents it: text mode turns CR LF into LF.
int ModeGet(MemoryFile* mf, size_t end) {
    // Served before the end test, so a byte handed back at the end can still be read. pos stays
    // put because it already counted this byte.
    if (mf->pushback >= 0) {
        int c = mf->pushback;
        mf->pushback = -1;
        return c;
    }
    if (mf->pos >= end) {
        mf->eof = true;
        return -1;
    }
    const std::string& d = *mf->data;
    int c = static_cast<unsigned char>(d[mf->pos++]);
    // "a\r\nb" comes out as 'a', '\n', 'b' while pos advances by 4. A CR that is the last readable
    // byte is returned as it is.
    if (c == '\r' && mf->mode.text && mf->pos < end && d[mf->pos] == '\n') {
        ++mf->pos;
        return '\n';
    }
    return c;
}

}  // namespace

MemoryFileSystem::MemoryFileSystem() = default;
MemoryFileSystem::~MemoryFileSystem() = default;

// The caller must already hold lock_; the mutex is not recursive, so helpers must not lock again.
int MemoryFileSystem::ResolveLocked(const char* path, std::string* host) {
    MemoryLister lister(files_, folders_);
    return ResolveHostPath(lister, path, host);
}

// For "a/b/c" adds "a" and "a/b", leaving the last component to the caller. The search starts at 1
// to pass over a leading slash. Fails when a file stands where a folder is needed.
int MemoryFileSystem::MakeFolders(const std::string& key) {
    for (size_t slash = key.find('/', 1); slash != std::string::npos; slash = key.find('/', slash + 1)) {
        std::string prefix = key.substr(0, slash);
        if (files_.count(prefix)) return 0;
        folders_.insert(prefix);
    }
    return 1;
}

PlatformFile* MemoryFileSystem::Open(const char* path, const char* mode) {
    std::lock_guard<std::mutex> hold(lock_);
    // One-shot: the fault is used up even when the path or mode would have been refused anyway.
    if (failNextOpen_) {
        failNextOpen_ = false;
        return nullptr;
    }
    FileMode m;
    std::string host;
    if (!ParseFileMode(mode, &m) || !ResolveLocked(path, &host)) return nullptr;
    bool wantFolder;
    std::string key = KeyOf(host, &wantFolder);
    if (wantFolder || IsRoot(key) || folders_.count(key)) return nullptr;
    try {
        std::shared_ptr<std::string> data;
        auto it = files_.find(key);
        if (it == files_.end()) {
            std::string parent = ParentOf(key);
            // Unlike AddFile, opening does not make missing folders: the parent must already
            // exist.
            if (!m.create || !(IsRoot(parent) || folders_.count(parent))) return nullptr;
            data = std::make_shared<std::string>();
            files_[key] = data;
        } else {
            data = it->second;
            // Clears the shared string, so other handles on this file see it empty at once while
            // keeping their positions.
            if (m.truncate) data->clear();
        }
        MemoryFile* mf = new (std::nothrow) MemoryFile;
        if (!mf) return nullptr;
        mf->owner = this;
        mf->data = std::move(data);
        mf->mode = m;
        ++openCount_;
        return mf;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Like a buffered file whose last flush fails: a handle that saw an error reports it at close.
int MemoryFileSystem::Close(PlatformFile* f) {
    std::lock_guard<std::mutex> hold(lock_);
    MemoryFile* mf = AsMemory(f);
    // Only lost bytes count: reading a write-only handle sets error but still closes with 0. Taken
    // before the delete because it lives in the handle.
    const int rc = mf->lostWrite ? -1 : 0;
    delete mf;
    --openCount_;
    return rc;
}

size_t MemoryFileSystem::Read(PlatformFile* f, void* buf, size_t n) {
    std::lock_guard<std::mutex> hold(lock_);
    MemoryFile* mf = AsMemory(f);
    if (n == 0) return 0;
    if (!mf->mode.read) {
        mf->error = true;
        return 0;
    }
    size_t end = ReadEnd(mf, limitReads_, readLimit_);
    unsigned char* out = static_cast<unsigned char*>(buf);
    size_t got = 0;
    // Goes byte by byte because CR LF shrinks to one byte; n counts bytes after conversion.
    if (mf->mode.text) {
        while (got < n) {
            int c = ModeGet(mf, end);
            if (c < 0) break;
            out[got++] = static_cast<unsigned char>(c);
        }
        return got;
    }
    if (mf->pushback >= 0) {
        out[got++] = static_cast<unsigned char>(mf->pushback);
        mf->pushback = -1;
    }
    // Seek may leave pos beyond the end, or a read limit may fall below it; the test keeps the
    // unsigned subtraction from wrapping.
    size_t avail = mf->pos < end ? end - mf->pos : 0;
    size_t take = (n - got) < avail ? (n - got) : avail;
    if (take > 0) std::memcpy(out + got, mf->data->data() + mf->pos, take);
    mf->pos += take;
    got += take;
    // Reading exactly the remaining bytes leaves eof clear; only asking for more sets it. With 2
    // bytes left, n = 2 does not set it and n = 3 does.
    if (got < n) mf->eof = true;
    return got;
}

// Stores bytes unchanged, even in text mode, directly in the shared string, so other handles see
// them without a flush.
size_t MemoryFileSystem::Write(PlatformFile* f, const void* buf, size_t n) {
    std::lock_guard<std::mutex> hold(lock_);
    MemoryFile* mf = AsMemory(f);
    if (n == 0) return 0;
    if (!mf->mode.write) {
        mf->error = true;
        return 0;
    }
    if (mf->pushback >= 0) {
        // A byte handed back counts as not yet read: write over it.
        mf->pushback = -1;
        if (mf->pos > 0) --mf->pos;
    }
    std::string& d = *mf->data;
    // Done at every write, so appended data lands at the current end even after a Seek or growth
    // through another handle.
    if (mf->mode.append) mf->pos = d.size();
    size_t allowed = n;
    // The budget is shared by all handles. With 10 left, two writes of 6 store 6 and then 4, and
    // the second reports an error.
    if (limitWrites_) {
        if (allowed > writeBudget_) allowed = writeBudget_;
        writeBudget_ -= allowed;
    }
    if (allowed > 0) {
        // Compared by subtraction because pos + allowed could wrap after a far Seek.
        if (mf->pos > d.max_size() - allowed) {
            mf->error = mf->lostWrite = true;
            return 0;
        }
        size_t newEnd = mf->pos + allowed;
        try {
            // Grows but never shrinks, so overwriting the middle keeps the tail. Writing 2 bytes
            // at 8 in a 5-byte file gives size 10 with zeros at 5 to 7.
            if (newEnd > d.size()) d.resize(newEnd, '\0');
        } catch (const std::bad_alloc&) {
            mf->error = mf->lostWrite = true;
            return 0;
        }
        std::memcpy(&d[mf->pos], buf, allowed);
        mf->pos = newEnd;
    }
    if (allowed < n) mf->error = mf->lostWrite = true;
    return allowed;
}

int MemoryFileSystem::GetChar(PlatformFile* f) {
    std::lock_guard<std::mutex> hold(lock_);
    MemoryFile* mf = AsMemory(f);
    if (!mf->mode.read) {
        mf->error = true;
        return -1;
    }
    return ModeGet(mf, ReadEnd(mf, limitReads_, readLimit_));
}

// There is one slot: a second byte is refused until the first is read or dropped by Seek or Write.
// The stored file is not changed.
int MemoryFileSystem::UngetChar(PlatformFile* f, int c) {
    std::lock_guard<std::mutex> hold(lock_);
    MemoryFile* mf = AsMemory(f);
    if (c < 0 || mf->pushback >= 0) return -1;
    mf->pushback = c & 0xFF;
    mf->eof = false;
    return mf->pushback;
}

int MemoryFileSystem::Seek(PlatformFile* f, int64_t offset, int whence) {
    std::lock_guard<std::mutex> hold(lock_);
    MemoryFile* mf = AsMemory(f);
    int64_t base;
    switch (whence) {
        case FILE_SEEK_SET: base = 0; break;
        case FILE_SEEK_CUR:
            // A pending pushback puts the caller one byte back: with pos 5 and a byte pending, an
            // offset of 2 leads to 6.
            base = static_cast<int64_t>(mf->pos) - ((mf->pushback >= 0 && mf->pos > 0) ? 1 : 0);
            break;
        case FILE_SEEK_END: base = static_cast<int64_t>(mf->data->size()); break;
        default: return -1;
    }
    // Only a positive offset can overflow, since base is not negative. Past the end is allowed; a
    // refused seek leaves position, pushback and eof untouched.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
    mf->pos = static_cast<size_t>(base + offset);
    mf->pushback = -1;
    mf->eof = false;
    return 0;
}

int64_t MemoryFileSystem::Tell(PlatformFile* f) {
    std::lock_guard<std::mutex> hold(lock_);
    MemoryFile* mf = AsMemory(f);
    size_t at = mf->pos;
    if (mf->pushback >= 0 && at > 0) --at;
    return static_cast<int64_t>(at);
}

int MemoryFileSystem::Eof(PlatformFile* f) {
    std::lock_guard<std::mutex> hold(lock_);
    return AsMemory(f)->eof ? 1 : 0;
}

int MemoryFileSystem::Error(PlatformFile* f) {
    std::lock_guard<std::mutex> hold(lock_);
    return AsMemory(f)->error ? 1 : 0;
}

// Nothing is buffered, so this only reports the sticky error flag.
int MemoryFileSystem::Flush(PlatformFile* f) {
    std::lock_guard<std::mutex> hold(lock_);
    return AsMemory(f)->error ? -1 : 0;
}

int MemoryFileSystem::Exists(const char* path) {
    std::lock_guard<std::mutex> hold(lock_);
    std::string host;
    if (!ResolveLocked(path, &host) || host.empty()) return 0;
    bool wantFolder;
    std::string key = KeyOf(host, &wantFolder);
    if (IsRoot(key) || folders_.count(key)) return 1;
    // A trailing slash asks for a folder, so "name/" does not match a file called "name".
    return (!wantFolder && files_.count(key)) ? 1 : 0;
}

int MemoryFileSystem::Remove(const char* path) {
    std::lock_guard<std::mutex> hold(lock_);
    std::string host;
    if (!ResolveLocked(path, &host)) return -1;
    bool wantFolder;
    std::string key = KeyOf(host, &wantFolder);
    if (wantFolder) return -1;
    // Drops only the name: open handles share the bytes and can go on using them. Folders are not
    // in files_, so they give -1.
    return files_.erase(key) ? 0 : -1;
}

int MemoryFileSystem::Rename(const char* from, const char* to) {
    std::lock_guard<std::mutex> hold(lock_);
    if (failNextRename_) {
        failNextRename_ = false;
        return -1;
    }
    std::string hostFrom, hostTo;
    if (!ResolveLocked(from, &hostFrom) || !ResolveLocked(to, &hostTo)) return -1;
    bool fromFolder, toFolder;
    std::string keyFrom = KeyOf(hostFrom, &fromFolder);
    std::string keyTo = KeyOf(hostTo, &toFolder);
    if (fromFolder || toFolder || folders_.count(keyTo)) return -1;
    auto found = files_.find(keyFrom);
    if (found == files_.end()) return -1;
    // Must come before the erase below, which would otherwise delete the only entry.
    if (keyFrom == keyTo) return 0;
    try {
        // Replaces an existing target, whose open handles keep the old bytes. The new name is
        // added before the old one is erased, so a failed allocation leaves the source in place.
        files_[keyTo] = found->second;
    } catch (...) {
        return -1;
    }
    files_.erase(keyFrom);
    return 0;
}

int MemoryFileSystem::Resolve(const char* path, char* out, size_t cap) {
    std::lock_guard<std::mutex> hold(lock_);
    std::string host;
    if (!ResolveLocked(path, &host)) return -1;
    return CopyResolvedPath(host, out, cap);
}

int MemoryFileSystem::AddFile(const char* path, const std::string& bytes) {
    // Takes no lock here because the other overload does; locking twice would deadlock.
    return AddFile(path, bytes.data(), bytes.size());
}

int MemoryFileSystem::AddFile(const char* path, const void* data, size_t n) {
    std::lock_guard<std::mutex> hold(lock_);
    try {
        std::string key;
        // MakeFolders runs last, so a name refused by the earlier tests creates no folders.
        if (!HostKey(path, &key) || IsRoot(key) || folders_.count(key) || !MakeFolders(key))
            return 0;
        const char* bytes = static_cast<const char*>(data);
        auto it = files_.find(key);
        // Assigns in place rather than swapping the pointer, so handles already open see the new
        // contents.
        if (it != files_.end()) it->second->assign(bytes, n);
        else files_[key] = std::make_shared<std::string>(bytes, n);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int MemoryFileSystem::AddFolder(const char* path) {
    std::lock_guard<std::mutex> hold(lock_);
    try {
        std::string key;
        if (!HostKey(path, &key) || files_.count(key) || !MakeFolders(key)) return 0;
        // Adding a root or an existing folder succeeds and changes nothing.
        if (!IsRoot(key)) folders_.insert(key);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Copies the whole stored content, ignoring any read limit.
int MemoryFileSystem::GetFile(const char* path, std::string* bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    std::string host;
    if (!bytes || !ResolveLocked(path, &host)) return 0;
    bool wantFolder;
    std::string key = KeyOf(host, &wantFolder);
    auto it = files_.find(key);
    if (wantFolder || it == files_.end()) return 0;
    *bytes = *it->second;
    return 1;
}

int MemoryFileSystem::FileCount() {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(files_.size());
}

int MemoryFileSystem::OpenCount() {
    std::lock_guard<std::mutex> hold(lock_);
    return openCount_;
}

void MemoryFileSystem::FailNextOpen() {
    std::lock_guard<std::mutex> hold(lock_);
    failNextOpen_ = true;
}

void MemoryFileSystem::FailNextRename() {
    std::lock_guard<std::mutex> hold(lock_);
    failNextRename_ = true;
}

// The count starts from this call; with 0 the next non-empty write already fails.
void MemoryFileSystem::FailWritesAfter(size_t bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    limitWrites_ = true;
    writeBudget_ = bytes;
}

// Also applies to handles already open. The stored bytes and the end used by Seek are unaffected.
void MemoryFileSystem::TruncateReads(size_t limit) {
    std::lock_guard<std::mutex> hold(lock_);
    limitReads_ = true;
    readLimit_ = limit;
}

// Resets only the shared settings: a handle that has already lost bytes still fails at Close.
void MemoryFileSystem::ClearFaults() {
    std::lock_guard<std::mutex> hold(lock_);
    failNextOpen_ = false;
    failNextRename_ = false;
    limitWrites_ = false;
    writeBudget_ = 0;
    limitReads_ = false;
    readLimit_ = 0;
}
