// File back-end helpers: the path resolution and mode parsing every file back-end shares.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What a back-end offers the resolver: its own view of folders and their entries.
class PathLister {
public:
    virtual ~PathLister() = default;
    // 1 when the host path names an existing file or folder.
    virtual int Exists(const std::string& hostPath) = 0;
    // Fills names with the entries of the folder (any order); 0 when it cannot be listed.
    virtual int List(const std::string& hostFolder, std::vector<std::string>* names) = 0;
};

// Maps a data path to a host path through the lister (see ResolvePath in files.h for the rules).
// 1 ok, 0 on a null path or when memory runs out.
int ResolveHostPath(PathLister& lister, const char* path, std::string* out);

// Copies a resolved path into a caller's buffer: its length, or -1 when it does not fit in cap.
int CopyResolvedPath(const std::string& path, char* out, size_t cap);

// An fopen-style mode taken apart.
struct FileMode {
    bool read = false;      // reading allowed
    bool write = false;     // writing allowed
    bool create = false;    // made when missing
    bool truncate = false;  // emptied on open
    bool append = false;    // every write goes to the end
    bool text = false;      // CR LF reads as LF
};

// 1 and the parts for a valid mode ("r", "w" or "a", then any of '+', 'b', 't'), else 0.
int ParseFileMode(const char* mode, FileMode* out);
