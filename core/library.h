// Library and LibraryEntry: the asset archive ("engine.gbl") of named, shared engine objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/file_io.h"
#include "core/list.h"
#include "core/str.h"
#include "core/type.h"
#include "core/type_io.h"

class Library;

// One named asset of an archive: where its data lies and, while it is shared, the object
// loaded from it with the number of shares handed out.
class LibraryEntry : public Type {
public:
  // Kinds of asset.
  static constexpr int32_t kKindNone = 0;     // cannot be loaded
  static constexpr int32_t kKindImage = 1;    // Image
  static constexpr int32_t kKindModel = 2;    // Model3D
  static constexpr int32_t kKindPalette = 3;  // Palette
  static constexpr int32_t kKindFont = 4;     // FontCellArray

  explicit LibraryEntry(Library* owner = nullptr);
  // Destroys the shared object it still holds, then the name.
  ~LibraryEntry() override;
  LibraryEntry(const LibraryEntry&) = delete;
  LibraryEntry& operator=(const LibraryEntry&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Record: int32 reserved (0 written, ignored on reading), name, int32 data offset, int32
  // kind. 1 when every field was transferred and the stream is good.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // With a target: the entry's data read into it (it must be of the entry's class); the target,
  // or null. Nothing is shared or counted. Without a target: one share of the entry's object,
  // loaded from the archive on first use; null when it cannot be loaded (nothing counted).
  Type* LoadObject(Type* target);
  // Makes this fresh entry the entry of the loose file "library\<name>": its kind from the
  // extension, its object loaded from the file (share count still 0). 1, or 0 when the entry
  // already holds an object, the name has no usable kind, is unsafe as a path, or the file does
  // not load. Once its last share is released the object is loaded from the file again.
  int FromFile(const char* fileName);

  // The kind of a file name from the extension after its last dot, without regard to case:
  // "tga", "bmp", "image" images; "3dd", "box" models; "pal" palettes; "font" fonts; else none.
  static int32_t KindOfName(const char* fileName);
  // The registered class of a kind; null for none.
  static TypeRecord* ClassOfKind(int32_t kind);
  // A new default object of a kind (a model stand-alone: flags 1, no parent); null for no kind
  // or when memory runs out.
  static Type* CreateObject(int32_t kind);
  // Loads the file at path into target by the loader of the kind. 1 or 0.
  static int LoadFile(Type* target, int32_t kind, const char* path);

  Str name;             // file name with extension, compared without regard to case
  int32_t dataOffset;   // absolute offset of the data in the archive; unused for loose files
  int32_t kind;         // kKind...
  Type* object;         // the shared object, or null
  int32_t shareCount;   // shares handed out and not yet released
  Library* library;     // the owner whose archive holds the data; not owned
  int32_t looseFile;    // 1 for the entry of a loose file: its data is read from that file

private:
  // Reads the entry's data into an object of its class: from the loose file, or from the
  // archive at the data offset. 1 when the object's Read succeeded and the stream is good.
  int ReadData(Type* into);
};

// The archive: header words, the table of entries (a list that owns them) and the archive file,
// open only while an operation reads from it. Names missing from the archive may be fetched as
// loose files from the folder "library\".
class Library : public List {
public:
  // Folder of loose files, and the longest path built for one.
  static constexpr const char* kLooseFolder = "library\\";
  static constexpr size_t kMaxLoosePath = 260;

  // Empty table, archive stream without a name, header words and open count 0.
  Library();
  // Closes and destroys the archive stream, then the entries (and their shared objects).
  ~Library() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // A new entry of this library, read and appended (owned).
  int ReadItem(TypeIO& stream) override;

  // Reads the header and the entry table of the archive at path; the objects are read on
  // demand. 1, or 0 when the file cannot be opened or the table is bad (entries read so far
  // stay).
  int Load(const char* path);
  // With a target: the named asset read into it, returned on success. Without: one share of
  // the library's object for the name, to be given back with Release. The name is looked up
  // without regard to case; a name not in the archive is fetched from "library\<name>" when
  // allowLooseFile is set. Null on any failure.
  Type* Get(Type* target, const char* assetName, int allowLooseFile);
  // Gives back one share of a shared object; the last share destroys it. A pointer that no
  // entry holds changes nothing.
  void Release(Type* sharedObject);
  // The first entry whose name equals the text without regard to case, or null.
  LibraryEntry* FindEntry(const char* assetName);

  // Opens the archive for one operation (a nested operation reuses the open file). 1, or 0
  // when the file cannot be opened.
  int OpenArchive();
  // Ends one operation; the file is closed when the last one ends.
  void CloseArchive();

  // Writes "library\<name>" into out: 1, or 0 when the name is null or empty, absolute (a
  // leading '\' or '/' or a drive letter), has a ".." component, or the path does not fit.
  static int LoosePath(const char* assetName, char* out, size_t capacity);
  // True for a name that LoosePath accepts as staying inside the loose-file folder.
  static bool IsSafeName(const char* assetName);

  int32_t headerWord1;  // kept, not interpreted
  int32_t headerWord2;  // kept, not interpreted
  FileIO archive;       // its fileName is the archive path
  int32_t openCount;    // operations using the open archive; open exactly while above 0
};
