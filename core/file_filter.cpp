// FileFilterInfo, FileFilter, FileFilterList and imageFilters: import and export of files
// through pluggable filters.
#include "core/file_filter.h"

// A bare filter made by record handles nothing; it exists so the class can be created by name
// like every other registered class.
static Type* NewFileFilter() {
  return new (std::nothrow) FileFilter(nullptr, nullptr, nullptr, 0);
}

CRF_REGISTER_TYPE(FileFilterInfo, "FileFilterInfo", DefaultFactory<FileFilterInfo>,
                  Type::ClassRecord());
CRF_REGISTER_TYPE(FileFilter, "FileFilter", NewFileFilter, ExternalModule::ClassRecord());
CRF_REGISTER_TYPE(FileFilterList, "FileFilterList", DefaultFactory<FileFilterList>,
                  List::ClassRecord());

// Built during static initialisation, destroyed once at exit; it holds references only, so
// destroying it leaves the filters alone.
FileFilterList imageFilters;

TypeRecord* FileFilterInfo::GetType() { return ClassRecord(); }

FileFilter::FileFilter(const char* description, const char* author, const char* handledType,
                       int32_t version)
    : ExternalModule(description, author, handledType, version, kInterfaceVersion),
      filePattern(""),
      capabilities(0) {}

FileFilter::~FileFilter() {}

TypeRecord* FileFilter::GetType() { return ClassRecord(); }

int FileFilter::Import(FileFilterInfo*) { return 0; }

int FileFilter::Export(FileFilterInfo*) { return 0; }

TypeRecord* FileFilterList::GetType() { return ClassRecord(); }

// Items of a filter list are filters; anything else that found its way in is skipped.
static FileFilter* AsFilter(Type* item) {
  if (item == nullptr || !IsKindOf(item->GetType(), FileFilter::ClassRecord())) return nullptr;
  return static_cast<FileFilter*>(item);
}

int FileFilterList::Import(FileFilterInfo* info) {
  if (info == nullptr) return 0;
  TypeRef walk;
  for (Type* item = walk.First(*this); item != nullptr; item = walk.Next()) {
    FileFilter* filter = AsFilter(item);
    if (filter == nullptr || (filter->capabilities & FileFilter::kCanImport) == 0) continue;
    const int result = filter->Import(info);
    if (result != 0) return result;
  }
  return 0;
}

int FileFilterList::Export(FileFilterInfo* info) {
  if (info == nullptr) return 0;
  TypeRef walk;
  for (Type* item = walk.First(*this); item != nullptr; item = walk.Next()) {
    FileFilter* filter = AsFilter(item);
    if (filter == nullptr || (filter->capabilities & FileFilter::kCanExport) == 0) continue;
    const int result = filter->Export(info);
    if (result != 0) return result;
  }
  return 0;
}

int RegisterImageFilter(FileFilter* filter) {
  if (filter == nullptr) return 0;
  return imageFilters.AppendRef(filter);
}
