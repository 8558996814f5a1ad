// ModelChange: the kinds and operations with which a model announces changes to its parts.
#pragma once

#include <cstdint>

// The kind argument has one bit per part of the model; the operation says what happened at
// the index. An index of -1 with a kind of -1 announces that everything changed.
struct ModelChange {
  // Kinds.
  static constexpr int32_t kVertices = 1;
  static constexpr int32_t kFaces = 2;
  static constexpr int32_t kLights = 4;
  static constexpr int32_t kObjects = 8;
  static constexpr int32_t kPaths = 16;
  static constexpr int32_t kBSPTree = 32;
  static constexpr int32_t kGroups = 64;
  static constexpr int32_t kCameras = 128;
  static constexpr int32_t kMaterials = 0x800000;
  static constexpr int32_t kSubModels = 0x1000000;
  static constexpr int32_t kSounds = 0x2000000;
  static constexpr int32_t kEverything = -1;

  // Operations.
  static constexpr int32_t kAdded = 1;
  static constexpr int32_t kRemoved = 2;
  static constexpr int32_t kModified = 4;

  // The index that goes with kEverything.
  static constexpr int32_t kAllIndices = -1;
};
