// HeightFieldExec: the height-field behaviour, its creator "Height Field" and its parameter line.
#include "scene/behaviours/height_field_exec.h"

#include <new>

#include "scene/object3d.h"

CRF_REGISTER_TYPE(HeightFieldExec, "HeightFieldExec", nullptr, SmartSolid::ClassRecord());

HeightFieldExec::HeightFieldExec(Object3D* owner) : SmartSolid(owner) {
  RunInSecondPass();
  ModifyOwnerFlags(kOwnerHeightField, 0);
  tilesPerImage = GetParamInt("tilesPerImage", kDefaultTilesPerImage);
  // The renderers divide the image over this many cells: zero or less would divide by zero
  // or mirror the terrain.
  if (tilesPerImage < kMinTilesPerImage) tilesPerImage = kMinTilesPerImage;
}

HeightFieldExec::~HeightFieldExec() { ModifyOwnerFlags(0, kOwnerHeightField); }

TypeRecord* HeightFieldExec::GetType() { return ClassRecord(); }

int32_t HeightFieldTilesPerImage(Object3D* object) {
  SmartSolid* behaviour = object != nullptr ? object->GetBehaviour() : nullptr;
  if (behaviour == nullptr || !IsKindOf(behaviour->GetType(), HeightFieldExec::ClassRecord())) {
    return HeightFieldExec::kDefaultTilesPerImage;
  }
  return static_cast<HeightFieldExec*>(behaviour)->tilesPerImage;
}

HeightFieldCreator::HeightFieldCreator() : SmartSolidCreator(kName, kAuthor, kVersion) {}

SmartSolid* HeightFieldCreator::Create(Object3D* owner) {
  return new (std::nothrow) HeightFieldExec(owner);
}

int HeightFieldCreator::DescribeParameters(StrList& lines) {
  return AppendHeightFieldParameterLines(lines) ? 1 : 0;
}

bool AppendHeightFieldParameterLines(StrList& lines) {
  Str* line = new (std::nothrow) Str(kHeightFieldParameterLine);
  if (line != nullptr) lines.Append(line);  // a failed Append destroys the line
  return lines.Count() == kHeightFieldParameterLineCount;
}

void RegisterHeightFieldCreator() {
  static HeightFieldCreator creator;  // built on the first call, destroyed at program exit
  RegisterSmartSolidCreator(&creator);
}
