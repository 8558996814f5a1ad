// Library and LibraryEntry: the asset archive ("engine.gbl") of named, shared engine objects.
#include "core/library.h"

#include <cstdio>
#include <cstring>

#include "core/font.h"
#include "core/image.h"
#include "core/palette.h"
// Models are assets too: the archive reaches up to the scene's model container for them.
#include "scene/model3d.h"

// Serves named assets on request, loading each one on first use and sharing a single object by
// count until its last share comes back. Library::Load names the archive and fills the table.
// After that a request passes from Get through FindEntry to LoadObject and ReadData, which reads
// at the entry's offset in the archive or from a loose file. Entries borrow their library's one
// archive stream, so opens and closes are counted and must balance. Objects obtained without a
// target go back through Release; a caller's own target is filled but never counted.
CRF_REGISTER_TYPE(LibraryEntry, "LibraryEntry", DefaultFactory<LibraryEntry>,
                  Type::ClassRecord());
CRF_REGISTER_TYPE(Library, "Library", DefaultFactory<Library>, List::ClassRecord());

namespace {

// Only A to Z change, so other bytes compare exactly and the locale has no influence.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Null equals nothing, not even another null.
bool EqualsNoCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  }
  // At least one text has ended here, so equality means that both did: "pal" against "palette"
  // compares the terminator with 'e' and fails.
  return *a == *b;
}

}  // namespace

// ---- LibraryEntry -----------------------------------------------------------------------

LibraryEntry::LibraryEntry(Library* owner)
    : dataOffset(0), kind(kKindNone), object(nullptr), shareCount(0), library(owner),
      looseFile(0) {}

// The object goes whenever the entry holds one: between FromFile and the first share the count
// is still 0, and the object would otherwise be lost.
LibraryEntry::~LibraryEntry() {
  // The share count is not consulted: pointers still held by callers become invalid with the
  // entry.
  delete object;
  object = nullptr;
}

// The kind is stored unchecked; an unknown value surfaces later, when ClassOfKind and CreateObject
// return null for it.
int LibraryEntry::Read(TypeIO& stream) {
  int32_t reserved = 0;
  stream.ReadInt(reserved);
  if (!stream.Good()) return 0;
  if (!name.Read(stream)) return 0;
  stream.ReadInt(dataOffset).ReadInt(kind);
  return stream.Good();
}

int LibraryEntry::Write(TypeIO& stream) {
  stream.WriteInt(0);
  if (!stream.Good() || !name.Write(stream)) return 0;
  stream.WriteInt(dataOffset).WriteInt(kind);
  return stream.Good();
}

// Only the text after the last dot counts: "tree.old.TGA" yields "TGA" and so an image, while
// "tree" and "tree." yield no kind.
int32_t LibraryEntry::KindOfName(const char* fileName) {
  if (fileName == nullptr) return kKindNone;
  const char* dot = std::strrchr(fileName, '.');
  if (dot == nullptr) return kKindNone;
  const char* extension = dot + 1;
  static const struct {
    const char* extension;
    int32_t kind;
  } kKinds[] = {
      {"tga", kKindImage}, {"bmp", kKindImage},   {"image", kKindImage}, {"3dd", kKindModel},
      {"box", kKindModel}, {"pal", kKindPalette}, {"font", kKindFont},
  };
  for (const auto& k : kKinds) {
    if (EqualsNoCase(extension, k.extension)) return k.kind;
  }
  return kKindNone;
}

// Must stay in step with CreateObject and LoadFile, whose casts rely on the class given here. A
// new kind needs a case in all three, and an extension in KindOfName if it can be a loose file.
TypeRecord* LibraryEntry::ClassOfKind(int32_t kind) {
  switch (kind) {
    case kKindImage: return Image::ClassRecord();
    case kKindModel: return Model3D::ClassRecord();
    case kKindPalette: return Palette::ClassRecord();
    case kKindFont: return FontCellArray::ClassRecord();
    default: return nullptr;
  }
}

Type* LibraryEntry::CreateObject(int32_t kind) {
  switch (kind) {
    case kKindImage: return new (std::nothrow) Image();
    case kKindModel: return new (std::nothrow) Model3D(Model3D::kConstructed, nullptr);
    case kKindPalette: return new (std::nothrow) Palette();
    case kKindFont: return new (std::nothrow) FontCellArray();
    default: return nullptr;
  }
}

int LibraryEntry::LoadFile(Type* target, int32_t kind, const char* path) {
  TypeRecord* record = ClassOfKind(kind);
  // The loaders below take the target as their own class.
  if (target == nullptr || path == nullptr || record == nullptr ||
      !IsKindOf(target->GetType(), record)) {
    return 0;
  }
  switch (kind) {
    case kKindImage: return static_cast<Image*>(target)->Load(path) ? 1 : 0;
    case kKindModel: {
      Model3D* model = static_cast<Model3D*>(target);
      // The model's Load is given no path, so the name has to be set before the call.
      model->fileName.Assign(path);
      return model->Load() ? 1 : 0;
    }
    case kKindPalette: return static_cast<Palette*>(target)->Load(path) ? 1 : 0;
    case kKindFont: return static_cast<FontCellArray*>(target)->Load(path) ? 1 : 0;
    default: return 0;
  }
}

int LibraryEntry::ReadData(Type* into) {
  if (looseFile) {
    char path[Library::kMaxLoosePath];
    // The path is rebuilt from the name on each read, so the name must keep the form that FromFile
    // accepted.
    if (!Library::LoosePath(name.Text(), path, sizeof path)) return 0;
    return LoadFile(into, kind, path);
  }
  // Opening comes last in this test, so a rejected entry leaves no open to balance; once it
  // succeeds, every path below reaches CloseArchive.
  if (library == nullptr || dataOffset < 0 || !library->OpenArchive()) return 0;
  FileIO& archive = library->archive;
  int ok = 0;
  if (archive.Seek(dataOffset)) {
    // Block transfers (a palette, image rows) set no stream flag: both results count.
    const int read = into->Read(archive);
    ok = read && archive.Good() ? 1 : 0;
  }
  library->CloseArchive();
  return ok;
}

Type* LibraryEntry::LoadObject(Type* target) {
  if (target != nullptr) {
    TypeRecord* record = ClassOfKind(kind);
    if (record == nullptr || !IsKindOf(target->GetType(), record)) return nullptr;
    return ReadData(target) ? target : nullptr;
  }
  // An object placed here by FromFile still has count 0, and its first share raises that to 1
  // without another read.
  if (object != nullptr) {
    ++shareCount;
    return object;
  }
  Type* loaded = CreateObject(kind);
  if (loaded == nullptr) return nullptr;
  if (!ReadData(loaded)) {
    delete loaded;
    return nullptr;
  }
  // The object is stored only after a complete read, so a failed load leaves the entry empty and
  // the next request tries again.
  object = loaded;
  ++shareCount;
  return object;
}

int LibraryEntry::FromFile(const char* fileName) {
  if (object != nullptr) return 0;
  name.Assign(fileName);
  if (fileName == nullptr || std::strchr(fileName, '.') == nullptr) return 0;
  const int32_t fileKind = KindOfName(fileName);
  if (fileKind == kKindNone) return 0;
  char path[Library::kMaxLoosePath];
  if (!Library::LoosePath(fileName, path, sizeof path)) return 0;
  // Kind and loose flag outlive the object: after the last share is released, LoadObject uses them
  // to create and fill a new one.
  kind = fileKind;
  looseFile = 1;
  Type* loaded = CreateObject(kind);
  if (loaded == nullptr) return 0;
  if (!LoadFile(loaded, kind, path)) {
    delete loaded;
    return 0;
  }
  object = loaded;
  return 1;
}

// ---- Library ------------------------------------------------------------------------------

Library::Library() : headerWord1(0), headerWord2(0), openCount(0) {}

// Members go before the base: the archive stream closes, then List destroys the entries.
Library::~Library() = default;

// The new entry gets this library as its owner, since ReadData reaches the archive through that
// pointer.
int Library::ReadItem(TypeIO& stream) {
  return ReadAndAppend(new (std::nothrow) LibraryEntry(this), stream);
}

// With Load holding the file at count 1, a nested operation makes it 2 and its close returns it to
// 1, leaving the file open. A failed open leaves the count at 0 and must not be paired with
// CloseArchive.
int Library::OpenArchive() {
  if (openCount == 0) {
    if (!archive.Open(TypeIO::kFormatBinary, TypeIO::kRead)) return 0;
    openCount = 1;
  } else {
    ++openCount;
  }
  return 1;
}

void Library::CloseArchive() {
  if (openCount <= 0) return;
  if (--openCount == 0) archive.Close();
}

int Library::Load(const char* path) {
  // The name stays set after loading, because later on-demand reads reopen the same file.
  archive.fileName.Assign(path);
  if (!OpenArchive()) return 0;
  archive.ReadInt(headerWord1).ReadInt(headerWord2);
  int ok = archive.Good();
  if (ok) ok = List::Read(archive) && archive.Good() ? 1 : 0;
  CloseArchive();
  return ok;
}

// Walks the table in order, so of two entries with equal names only the first can be reached by
// name.
LibraryEntry* Library::FindEntry(const char* assetName) {
  if (assetName == nullptr) return nullptr;
  TypeRef walk;
  for (Type* item = walk.First(*this); item != nullptr; item = walk.Next()) {
    // The exact class is checked before the cast; items of any other class are skipped.
    if (item->GetType() != LibraryEntry::ClassRecord()) continue;
    LibraryEntry* entry = static_cast<LibraryEntry*>(item);
    if (EqualsNoCase(entry->name.Text(), assetName)) return entry;
  }
  return nullptr;
}

Type* Library::Get(Type* target, const char* assetName, int allowLooseFile) {
  if (assetName == nullptr) return nullptr;
  // A name in the archive is served from it, whatever the result.
  if (LibraryEntry* entry = FindEntry(assetName)) return entry->LoadObject(target);
  if (!allowLooseFile) return nullptr;

  char path[kMaxLoosePath];
  if (!LoosePath(assetName, path, sizeof path)) return nullptr;
  {
    // A missing file ends the request before any entry is created, and the probe is closed before
    // a loader opens the same path.
    FileIO probe(path);
    if (!probe.Open(TypeIO::kFormatBinary, TypeIO::kRead)) return nullptr;
    probe.Close();
  }
  if (target != nullptr) {
    return LibraryEntry::LoadFile(target, LibraryEntry::KindOfName(assetName), path) ? target
                                                                                  : nullptr;
  }

  LibraryEntry* entry = new (std::nothrow) LibraryEntry(this);
  if (entry == nullptr) return nullptr;
  if (!entry->FromFile(assetName) || !Accepts(entry->GetType())) {
    delete entry;
    return nullptr;
  }
  // A failed Append destroys the entry: the object is held aside so that it goes too, and the
  // destroyed entry is never used.
  Type* loaded = entry->object;
  entry->object = nullptr;
  if (!Append(entry)) {
    delete loaded;
    return nullptr;
  }
  entry->object = loaded;
  // The object is already in place, so this only moves the count from 0 to 1; later requests find
  // the entry in the table.
  return entry->LoadObject(nullptr);
}

// Finds the entry by object address. A count of 2 drops to 1 and keeps the object, 1 drops to 0
// and deletes it, and an object with count 0 is left alone. The entry itself stays in the table.
void Library::Release(Type* sharedObject) {
  if (sharedObject == nullptr) return;
  TypeRef walk;
  for (Type* item = walk.First(*this); item != nullptr; item = walk.Next()) {
    if (item->GetType() != LibraryEntry::ClassRecord()) continue;
    LibraryEntry* entry = static_cast<LibraryEntry*>(item);
    if (entry->object != sharedObject) continue;
    if (entry->shareCount > 0 && --entry->shareCount == 0) {
      delete entry->object;
      entry->object = nullptr;
    }
    return;
  }
}

bool Library::IsSafeName(const char* assetName) {
  if (assetName == nullptr || assetName[0] == '\0') return false;
  if (assetName[0] == '\\' || assetName[0] == '/') return false;
  const char c = LowerAscii(assetName[0]);
  if (c >= 'a' && c <= 'z' && assetName[1] == ':') return false;
  // No ".." component anywhere: the path resolver would climb out of the folder.
  const char* component = assetName;
  // The terminator is treated like a separator so that the last component is tested too: "maps\.."
  // is refused, while "a..b" is one component of four characters and passes.
  for (const char* p = assetName;; ++p) {
    if (*p == '\\' || *p == '/' || *p == '\0') {
      if (p - component == 2 && component[0] == '.' && component[1] == '.') return false;
      if (*p == '\0') break;
      component = p + 1;
    }
  }
  return true;
}

int Library::LoosePath(const char* assetName, char* out, size_t capacity) {
  if (out == nullptr || capacity == 0) return 0;
  out[0] = '\0';
  if (!IsSafeName(assetName)) return 0;
  const int n = std::snprintf(out, capacity, "%s%s", kLooseFolder, assetName);
  // snprintf returns the length it needed without the terminator. The folder prefix takes 8
  // characters, so a 260-byte buffer holds names of up to 251; a longer one is refused because a
  // cut path would name a different file.
  if (n < 0 || static_cast<size_t>(n) >= capacity) {
    out[0] = '\0';
    return 0;
  }
  return 1;
}
