// ExternalModule: descriptor of a pluggable module (file filters, behaviour creators).
#pragma once

#include <cstdint>

#include "core/type.h"

// A pluggable unit of functionality, described by a name, an author, what it handles and a
// version. The strings are not copied: they must outlive the module (string literals in
// practice). Modules are not persistent.
class ExternalModule : public Type {
public:
  // Every module speaks the first module interface.
  static constexpr int32_t kInterfaceVersion = 1;

  ExternalModule();  // every field 0
  ExternalModule(const char* name, const char* author, const char* category, int32_t version,
                 int32_t interfaceVersion);
  ~ExternalModule() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // Spare operation kept from the module interface; nothing overrides or calls it. Answers 0.
  virtual int Spare5();
  // Installs what the module provides; a module that installs several others overrides it.
  // Answers 1.
  virtual int Install();
  // Spare operation kept from the module interface; nothing overrides or calls it. Answers 1.
  virtual int Spare7();

  const char* description;  // human-readable name, e.g. "Targa TGA (.tga)"
  const char* author;
  const char* handledType;  // "Image", "SmartSolid" or "Multi"
  int32_t version;
  int32_t interfaceVersion;
  int32_t reserved;  // always 0
};
