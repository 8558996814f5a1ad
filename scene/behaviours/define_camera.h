// DefineCamera: the camera marker behaviour that draws a camera icon where its object stands,
// and its creator "Define camera".
#pragma once

#include <cstdint>

#include "core/list.h"
#include "scene/smart_solid.h"

class Image;

// A marker for a camera position in a world. The renderer hands its draw to the behaviour,
// which draws the shared icon "camera.image" centred on the owner's projected position; the
// segment test is the owner's own.
class DefineCamera : public SmartSolid {
public:
  // Owner flags the marker sets: the behaviour draws and tests the owner, which is a camera
  // marker.
  static constexpr int32_t kOwnerDrawsSelf = SmartSolid::kOwnerDrawsSelf;  // 0x2000000
  static constexpr int32_t kOwnerCameraMarker = 0x4000000;
  // Draw flags and opacity of the icon.
  static constexpr int32_t kIconDrawFlags = 0x401;
  static constexpr const char* kIconFileName = "camera.image";

  explicit DefineCamera(Object3D* owner);

  static TypeRecord* ClassRecord();
  TypeRecord* GetType() override;

  // kPassTest: the owner's own segment test. kPassDraw (target a Render3D): the icon centred
  // on the owner's projected position when the position projects inside the view; 0. Other
  // passes: 0.
  int DrawOrTest(int zero, int pass, void* target) override;

  // Where an icon of that size starts so that it is centred on the screen position: the
  // position less half the size, each step truncated toward zero.
  static int32_t IconStart(float screenPosition, int32_t size);
};

// The icon every camera marker draws: empty until a marker's creation loads it; a failed load
// is tried again by the next marker created while it is still empty.
Image& CameraImage();

// The creator of DefineCamera behaviours: type name "Define camera".
class DefineCameraCreator : public SmartSolidCreator {
public:
  static constexpr const char* kName = "Define camera";
  static constexpr const char* kAuthor = "Vantelle";
  static constexpr int32_t kVersion = 256;

  DefineCameraCreator();
  // A new marker for the owner (null when memory runs out); the owner gains the draws-self and
  // camera-marker flags; the icon is loaded when it has no pixels yet.
  SmartSolid* Create(Object3D* owner) override;
  // No lines: 1.
  int DescribeParameters(StrList& lines) override;
};

// Builds the creator on the first call (it lives until program exit) and adds it to
// smartSolidCreators on every call.
void RegisterDefineCameraCreator();
