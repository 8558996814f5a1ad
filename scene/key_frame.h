// KeyFrame and KeyFrameList: named poses of a model's mesh and the model's list of them.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/str.h"
#include "core/type.h"
#include "core/type_io.h"
#include "scene/vec_array.h"

// One pose: a position per vertex of the model, and the index of the frame that follows.
class KeyFrame : public Type {
public:
  // Revision of the record this build writes.
  static constexpr int32_t kRevision = 0;
  // nextFrame value of a frame that nothing follows (frame 0 never follows another).
  static constexpr int32_t kNoNextFrame = 0;
  // blendLength is in tenths of the drawing time unit.
  static constexpr float kBlendLengthUnit = 0.1f;

  // tag 0, no following frame, empty name, blend length 0, no positions.
  KeyFrame();
  ~KeyFrame() override;
  KeyFrame(const KeyFrame&) = delete;
  KeyFrame& operator=(const KeyFrame&) = delete;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Record: the revision (current version only; ignored), tag, nextFrame, name, blendLength,
  // positions. 1, or 0 at the first failure; fields read before it keep their new values.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  int32_t tag;        // kept for the file, read by nothing
  int32_t nextFrame;  // index in the same list, kNoNextFrame for none
  Str name;
  float blendLength;
  VecArray positions;
};

// A model's key frames. Every class is accepted; reading creates key frames.
class KeyFrameList : public List {
public:
  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // Creates a frame, reads and appends it; a frame whose read fails or leaves a stream
  // error, or that cannot be appended, is destroyed and the result is 0.
  int ReadItem(TypeIO& stream) override;

  // Index of the first frame whose name equals the text byte for byte, else -1 (a null text
  // never matches).
  int32_t IndexOfName(const char* text);
  KeyFrame* FindByName(const char* text);

  // The key frame at the index, or null when the index is out of range or the item is not a
  // key frame.
  KeyFrame* FrameAt(int32_t index);
  // The frame that follows the frame at index: null when there is none (nextFrame 0), or
  // when either index lies outside the list (nextFrame comes from the file).
  KeyFrame* FollowingFrame(int32_t index);
};
