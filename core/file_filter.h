// FileFilterInfo, FileFilter, FileFilterList and imageFilters: import and export of files
// through pluggable filters.
#pragma once

#include <cstdint>

#include "core/external_module.h"
#include "core/list.h"
#include "core/type.h"

// The argument of every filter call: which file, and which engine object to fill or to save.
// Neither is owned. Not persistent.
class FileFilterInfo : public Type {
public:
  FileFilterInfo() : fileName(nullptr), target(nullptr) {}
  FileFilterInfo(const char* fileName, Type* target) : fileName(fileName), target(target) {}

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  const char* fileName;
  Type* target;
};

// A module that imports files into engine objects and/or exports objects to files. Each filter
// decides from the file name in the info whether a file is its own.
class FileFilter : public ExternalModule {
public:
  // Capability bits.
  static constexpr int32_t kCanImport = 0x1;
  static constexpr int32_t kCanExport = 0x2;

  // The module with interface version 1, an empty pattern and no capabilities; a concrete
  // filter sets its pattern and capabilities in its own constructor.
  FileFilter(const char* description, const char* author, const char* handledType,
             int32_t version);
  ~FileFilter() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // Nonzero on success, 0 on failure; the base filter handles nothing and answers 0.
  virtual int Import(FileFilterInfo* info);
  virtual int Export(FileFilterInfo* info);

  const char* filePattern;  // e.g. "*.tga"; "" by default. Informational: lists do not use it.
  int32_t capabilities;     // kCanImport | kCanExport
};

// Filters asked in list order until one succeeds; the order of registration is the order of
// preference. Keeps the plain List item rules.
class FileFilterList : public List {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // Asks every filter with kCanImport (kCanExport) in turn; the first nonzero answer is returned
  // at once. 0 when no filter succeeded, also for an empty list or a null info.
  int Import(FileFilterInfo* info);
  int Export(FileFilterInfo* info);
};

// The image filters, consulted by Image::Load and Image::Save for every file that is not
// ".image". Holds its filters as references: it never destroys them.
extern FileFilterList imageFilters;

// Appends the filter to imageFilters as a reference; the caller keeps it alive for as long as
// images are loaded or saved. 1, or 0 for a null filter or when no list node can be had.
int RegisterImageFilter(FileFilter* filter);
