// File back-end helpers: the path resolution and mode parsing every file back-end shares.
#include "platform/file_backend.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Drive letters the game's data can name; each maps to a folder under /mnt.
constexpr char FIRST_MAPPED_DRIVE = 'd';
constexpr char LAST_MAPPED_DRIVE = 'z';

// Folds only A to Z, independent of the locale; bytes outside ASCII have to match exactly.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
    // Equal sizes keep b[i] in range in the loop below.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// Adds a separator only where one is missing, so the base "/" is not doubled and an empty base
// gives a relative path: "/mnt/d" with "data" and "a" gives "/mnt/d/data/a".
std::string Join(const std::string& base, const std::vector<std::string>& parts, size_t count) {
    std::string s = base;
    for (size_t i = 0; i < count; ++i) {
        if (!s.empty() && s.back() != '/') s += '/';
        s += parts[i];
    }
    return s;
}

// Walks the path from left to right, replacing each component by the spelling the host has. parts
// and found grow and shrink together, one flag per component. Running out of memory leaves as an
// exception, which ResolveHostPath turns into 0.
int Resolve(PathLister& lister, const char* path, std::string* out) {
    std::string rest(path);
    for (char& c : rest)
        if (c == '\\') c = '/';

    // The base the components hang from: "" (current folder), "/" or a mapped drive.
    std::string base;
    bool absolute = false;
    if (rest.size() >= 2 && rest[1] == ':') {
        char drive = LowerAscii(rest[0]);
        // A letter outside the range is not treated as a drive: "c:/x" stays relative, with "c:"
        // as an ordinary component.
        if (drive >= FIRST_MAPPED_DRIVE && drive <= LAST_MAPPED_DRIVE) {
            base = std::string("/mnt/") + drive;
            absolute = true;
            // The rest hangs from the drive's folder with or without a separator, so "D:data" and
            // "D:/data" both give "/mnt/d/data".
            rest.erase(0, 2);
        }
    }
    if (!absolute && !rest.empty() && rest[0] == '/') {
        base = "/";
        absolute = true;
    }
    // Noted now because the split below drops empty components; the separator is put back at the
    // end.
    bool trailingSeparator = !rest.empty() && rest.back() == '/';

    std::vector<std::string> parts;
    std::vector<bool> found;  // whether each output component exists on the host
    size_t at = 0;
    // at may equal the size once, which yields an empty last component that is skipped; at then
    // moves past the size and the loop ends.
    while (at <= rest.size()) {
        size_t end = rest.find('/', at);
        if (end == std::string::npos) end = rest.size();
        std::string name = rest.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == ".") continue;
        // Whether the folder this component lives in exists, so its entries can be searched.
        bool folderExists = found.empty() ? true : found.back();
        // Worked out on the text alone, without asking the host. A relative path keeps the ".."
        // components that have nothing before them, while an absolute one drops them at its root.
        if (name == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
                found.pop_back();
            } else if (!absolute) {
                parts.push_back(name);
                found.push_back(folderExists);
            }
            continue;
        }
        bool exists = false;
        // After the first missing component the later ones keep their spelling, and the host is
        // not asked again.
        if (folderExists) {
            std::string folder = Join(base, parts, parts.size());
            std::string exact = Join(folder, {name}, 1);
            // The exact spelling wins over other matches and saves listing the folder.
            if (lister.Exists(exact)) {
                exists = true;
            } else {
                std::vector<std::string> names;
                if (lister.List(folder.empty() ? std::string(".") : folder, &names)) {
                    // Several spellings may match; take the smallest so the choice is repeatable.
                    const std::string* best = nullptr;
                    for (const std::string& n : names)
                        if (EqualNoCase(n, name) && (!best || n < *best)) best = &n;
                    if (best) {
                        // The host's spelling replaces the caller's, so the result also opens on a
                        // file system that tells cases apart.
                        name = *best;
                        exists = true;
                    }
                }
            }
        }
        parts.push_back(name);
        found.push_back(exists);
    }

    std::string s = Join(base, parts, parts.size());
    if (s.empty() && !rest.empty()) s = ".";  // "a\\.." is the current folder
    if (trailingSeparator && !s.empty() && s.back() != '/') s += '/';
    *out = std::move(s);
    return 1;
}

}  // namespace

int ResolveHostPath(PathLister& lister, const char* path, std::string* out) {
    if (!path || !out) return 0;
    try {
        // out is assigned only as the last step, so it is unchanged when memory runs out.
        return Resolve(lister, path, out);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int CopyResolvedPath(const std::string& path, char* out, size_t cap) {
    // The >= leaves room for the terminating zero: 7 characters need a cap of 8. The second limit
    // keeps the length within the int returned.
    if (!out || cap == 0 || path.size() >= cap || path.size() > static_cast<size_t>(INT32_MAX))
        return -1;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return static_cast<int>(path.size());
}

int ParseFileMode(const char* mode, FileMode* out) {
    if (!mode || !out) return 0;
    // Built aside, so a mode refused halfway leaves out untouched.
    FileMode m;
    switch (mode[0]) {
        case 'r': m.read = true; break;
        case 'w': m.write = m.create = m.truncate = true; break;
        case 'a': m.write = m.create = m.append = true; break;
        default: return 0;
    }
    bool binary = false;
    for (const char* p = mode + 1; *p; ++p) {
        switch (*p) {
            // Adds access but keeps what the first letter decided: "r+" still does not create a
            // file, and "w+" still empties it.
            case '+': m.read = m.write = true; break;
            case 'b': binary = true; break;
            case 't': m.text = true; break;
            default: return 0;
        }
    }
    // 'b' and 't' together are refused; with neither, the file is opened as text.
    if (binary && m.text) return 0;
    m.text = !binary;
    *out = m;
    return 1;
}
