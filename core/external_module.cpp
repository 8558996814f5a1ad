// ExternalModule: descriptor of a pluggable module (file filters, behaviour creators).
#include "core/external_module.h"

// Registers the module class under Type and fills its descriptor fields at construction; the
// virtual operations defined here do no work and return fixed answers.
CRF_REGISTER_TYPE(ExternalModule, "ExternalModule", DefaultFactory<ExternalModule>,
                  Type::ClassRecord());

ExternalModule::ExternalModule()
    : description(nullptr),
      author(nullptr),
      handledType(nullptr),
      version(0),
      interfaceVersion(0),
      reserved(0) {}

// The name argument lands in description and category in handledType; in author(author) the member
// takes the parameter.
ExternalModule::ExternalModule(const char* name, const char* author, const char* category,
                               int32_t version, int32_t interfaceVersion)
    : description(name),
      author(author),
      handledType(category),
      version(version),
      interfaceVersion(interfaceVersion),
      reserved(0) {}

ExternalModule::~ExternalModule() {}

// FileFilter overrides this with its own record, which AsFilter tests before casting a list item.
TypeRecord* ExternalModule::GetType() { return ClassRecord(); }

int ExternalModule::Spare5() { return 0; }

int ExternalModule::Install() { return 1; }

int ExternalModule::Spare7() { return 1; }
