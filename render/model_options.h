// ModelOptions: the render options a model view hands to its renderer, with their stored record.
#pragma once

#include <cstdint>

#include "core/type.h"

class TypeIO;

// Colours are 0xAARRGGBB words. The record is the fifteen fields in order, 60 bytes in binary:
// seven int32, a float32, seven int32; no revision number.
class ModelOptions : public Type {
public:
  static constexpr int32_t kRecordBytes = 60;

  // Bits of drawFlags.
  static constexpr int32_t kDrawVertices = 1;  // the model's vertices are projected
  static constexpr int32_t kDrawWorld = 2;     // the world model (its vertices projected too)
  static constexpr int32_t kDrawObjects = 8;   // the placed objects
  // Bits of modeFlags.
  static constexpr int32_t kModeLines = 1;     // wire-frame drawing; the viewport is cleared first
  static constexpr int32_t kModeSolid = 4;     // solid drawing

  // Defaults.
  static constexpr int32_t kDefaultOption0 = 0;
  static constexpr uint32_t kDefaultBackgroundColour = 0xFFB4B4C0u;
  static constexpr uint32_t kDefaultSecondColour = 0xFFAAAAB6u;
  static constexpr uint32_t kDefaultThirdColour = 0xFF888888u;
  static constexpr int32_t kDefaultOption4 = 0;
  static constexpr int32_t kDefaultOption5 = 1;
  static constexpr int32_t kDefaultOption6 = 0x2B;
  static constexpr float kDefaultOption7 = 1.0f;
  static constexpr int32_t kDefaultDrawFlags = 0x9F;
  static constexpr int32_t kDefaultOption9 = 7;
  static constexpr int32_t kDefaultOption10 = 1;
  static constexpr int32_t kDefaultModeFlags = 9;
  static constexpr int32_t kDefaultOption12 = 0;
  static constexpr int32_t kDefaultOption13 = 8;
  static constexpr int32_t kDefaultOption14 = 0;

  // Every field at its default.
  ModelOptions();
  ~ModelOptions() override;

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override { return ClassRecord(); }

  // The record; 1 only when the stream is good after the first seven values and again at the
  // end. A failed Read leaves every field as it was.
  int Read(TypeIO& stream) override;
  int Write(TypeIO& stream) override;

  int32_t option0;
  uint32_t backgroundColour;  // clears the viewport; passed to Render3D::RenderView
  uint32_t secondColour;
  uint32_t thirdColour;
  int32_t option4;
  int32_t option5;
  int32_t option6;
  float option7;
  int32_t drawFlags;          // kDraw... bits
  int32_t option9;
  int32_t option10;           // non-zero turns off the software renderer's back-face test
  int32_t modeFlags;          // kMode... bits
  int32_t option12;
  int32_t option13;
  int32_t option14;
};
