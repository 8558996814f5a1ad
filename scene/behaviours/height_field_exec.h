// HeightFieldExec: the behaviour that makes its owner height-field terrain, its creator
// "Height Field" and the creator's parameter line.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "scene/smart_solid.h"

// Marks its owner as a height field (the material's first image holds the terrain cells) for
// as long as it lives, and tells the renderers how many terrain cells one repetition of the
// material's image covers. Updated in the second behaviour pass; reads its parameter once.
class HeightFieldExec : public SmartSolid {
public:
  static constexpr int32_t kOwnerHeightField = 0x200;
  static constexpr int32_t kDefaultTilesPerImage = 1;
  static constexpr int32_t kMinTilesPerImage = 1;

  // Second pass, the owner's height-field flag, tilesPerImage from the parameter line (at
  // least 1: a repetition covers at least one cell).
  explicit HeightFieldExec(Object3D* owner);
  // The owner stops being a height field.
  ~HeightFieldExec() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  int32_t tilesPerImage = kDefaultTilesPerImage;
};

// The tiles per image a renderer draws the object's height field with: its HeightFieldExec's
// tilesPerImage, 1 for an object with any other behaviour or none.
int32_t HeightFieldTilesPerImage(Object3D* object);

// The creator of HeightFieldExec behaviours: type name "Height Field".
class HeightFieldCreator : public SmartSolidCreator {
public:
  static constexpr const char* kName = "Height Field";
  static constexpr const char* kAuthor = "Vantelle";
  static constexpr int32_t kVersion = 256;

  HeightFieldCreator();
  // A new HeightFieldExec for the owner, or null when memory runs out.
  SmartSolid* Create(Object3D* owner) override;
  // AppendHeightFieldParameterLines.
  int DescribeParameters(StrList& lines) override;
};

inline constexpr int32_t kHeightFieldParameterLineCount = 1;
inline constexpr const char* kHeightFieldParameterLine =
    "tilesPerImage 1 [material covers 1-16 terrain triangles]";

// Appends the one parameter line; true when the list then holds exactly one line.
bool AppendHeightFieldParameterLines(StrList& lines);

// Builds the creator on the first call (it lives until program exit) and adds it to
// smartSolidCreators on every call.
void RegisterHeightFieldCreator();
