// AnimationSetNode and AnimationSetPosition: key-framed transforms that drive a scene-node tree.
#pragma once

#include <cstdint>

#include "core/matrix.h"
#include "core/type.h"
#include "core/type_io.h"
#include "scene/fixed_array.h"
#include "scene/group_node.h"

// A tree of the same shape as the scene tree it drives: the set at position i among a set's
// children drives the i-th query-taking child of the scene node. keys holds one key after
// another, stride floats each; a key has, in this order, a rotation quaternion (w, x, y, z), a
// scale and a translation, each present when its layoutFlags bit is set.
class AnimationSetNode : public GroupNode {
public:
  // Revision of the record this build writes.
  static constexpr int32_t kRevision = 0;

  // layoutFlags.
  static constexpr int32_t kKeyRotation = 0x1;
  static constexpr int32_t kKeyScale = 0x2;
  static constexpr int32_t kKeyTranslation = 0x4;
  static constexpr int32_t kRotationFloats = 4;
  static constexpr int32_t kScaleFloats = 3;
  static constexpr int32_t kTranslationFloats = 3;

  // Keys whose quaternions are closer than this (1 - cos) are blended linearly.
  static constexpr float kLinearBlendLimit = 0.05f;

  // A default group part, no keys, layoutFlags 0, userValue 0.
  AnimationSetNode();
  // The group part as GroupNode's copy, layoutFlags, userValue and the keys (none when their
  // storage cannot be had).
  AnimationSetNode(const AnimationSetNode& other);
  AnimationSetNode& operator=(const AnimationSetNode&) = delete;
  ~AnimationSetNode() override = default;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Record: int32 revision (ignored), group part, layoutFlags, userValue, keys. 1 when the
  // stream has no error afterwards and the keys were read; 0 when the key array cannot be
  // sized (a negative or huge count) or any part fails.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  // Floats per key (0 when layoutFlags names no part).
  int32_t Stride() const;
  // Whole keys held (the remainder of the array is ignored).
  int32_t KeyCount() const;

  // Sets out to the transform at t in [0, 1): rotation (spherical blend on the shorter arc,
  // linear for nearly equal keys), then scale, then translation, between the two keys around
  // t. 1 when out was set; 0, with out untouched, for t outside [0, 1) (or NaN), and for a
  // set with fewer than two keys or no key parts.
  int Evaluate(Matrix& out, float t) const;

  FixedArray keys;
  int32_t layoutFlags;
  int32_t userValue;  // carried by the record and by copies
};

// A set paired with a time; a GroupNode may point to one through its animation field. Not
// persistent; made by its registered factory, zero-filled.
class AnimationSetPosition : public Type {
public:
  AnimationSetPosition() : time(0.0f), set(nullptr) {}
  ~AnimationSetPosition() override = default;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }
  int Read(TypeIO& stream) override;   // 0: not persistent
  int Write(TypeIO& stream) override;  // 0: not persistent

  float GetTime() const { return time; }

  float time;             // in [0, 1)
  AnimationSetNode* set;  // not owned
};
